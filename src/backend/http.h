// The version answer: a small HTTP/1.0 responder on its own thread that
// answers GET of any path ending in "/versions/zeptvyt.txt" (the query
// after it is the client's cache buster) with the newest build number in
// decimal; anything else gets 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace backend {

class HttpResponder {
public:
    static constexpr const char* kVersionPath = "/versions/zeptvyt.txt";
    static constexpr std::size_t kMaxRequest = 8192;

    explicit HttpResponder(std::uint32_t latestBuild) : m_uiLatestBuild(latestBuild) {}
    ~HttpResponder() { Stop(); }
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    // On the IPv4 address (host order, 0 for every interface); port 0
    // takes a free one.
    bool Start(std::uint32_t address, std::uint16_t port, std::string* error);
    void Stop();
    int GetPort() const { return m_iPort; }

    // The whole answer to one request text (the status line, the headers,
    // the body).
    std::string Answer(const std::string& request) const;

private:
    void Run();
    void Serve(int client);

    std::uint32_t m_uiLatestBuild;
    int m_iListen = -1;
    int m_iPort = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace backend
