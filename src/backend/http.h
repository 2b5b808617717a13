// The version answer: GET of any path ending in "/versions/zeptvyt.txt"
// (the query after it is the client's cache buster) answers the newest build
// number in decimal; anything else gets 404. Served by libmicrohttpd on a
// thread of its own, every connection at once, each bounded: so many at a
// time from all and from one address, and a connection lasts the time-out
// at most, whether it is silent or sends a byte now and then. A connection
// past either limit is closed as soon as it is accepted, never left waiting
// in the listening queue: a fresh client is served or refused at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct MHD_Daemon;
struct MHD_Connection;

namespace backend {

struct HttpLimits {
    // Connections served at once; more are closed as they come. Held to
    // what the process may open (its file limit, raised as far as it goes).
    std::uint32_t connections = 4096;
    // Of those, from one address.
    std::uint32_t connectionsPerAddress = 32;
    // A connection ends this long after it came, answered or not: the
    // request has that long to arrive.
    std::uint32_t timeoutSeconds = 5;
};

class HttpResponder {
public:
    static constexpr const char* kVersionPath = "/versions/zeptvyt.txt";
    // The memory one connection may take: its request line and headers, and
    // the answer's headers.
    static constexpr std::size_t kConnectionMemory = 16384;

    using Limits = HttpLimits;

    explicit HttpResponder(std::uint32_t latestBuild, Limits limits = Limits()) :
        m_uiLatestBuild(latestBuild), m_limits(limits)
    {
    }
    ~HttpResponder() { Stop(); }
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    // On the IPv4 address (host order, 0 for every interface); port 0
    // takes a free one.
    bool Start(std::uint32_t address, std::uint16_t port, std::string* error);
    void Stop();
    int GetPort() const { return m_iPort; }
    // A reload's newest build, answered from the next request on.
    void SetLatestBuild(std::uint32_t build) { m_uiLatestBuild.store(build); }
    // The connections served at once, as the file limit allowed.
    std::uint32_t GetConnectionLimit() const { return m_uiConnectionLimit; }
    // Connections closed as they came, past a limit.
    std::uint64_t GetRefusedCount() const { return m_uiRefused.load(); }

    // The status and body for a request's method and path (without its
    // query).
    int Answer(const std::string& method, const std::string& path, std::string* body) const;

private:
    struct Tracked;
    // The library's callbacks.
    struct Callbacks;
    void Run();
    // Ends the connections whose time is up.
    void Sweep();

    std::atomic<std::uint32_t> m_uiLatestBuild;
    Limits m_limits;
    std::uint32_t m_uiConnectionLimit = 0;
    std::atomic<std::uint64_t> m_uiRefused{0};
    // Open connections by peer address (IPv4, network order); touched only
    // on the serving thread.
    std::unordered_map<std::uint32_t, std::uint32_t> m_mapByAddress;
    MHD_Daemon* m_pDaemon = nullptr;
    int m_iPort = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    // The open connections; touched only on the serving thread (and by
    // Stop after it ended).
    std::unordered_set<Tracked*> m_setOpen;
};

}  // namespace backend
