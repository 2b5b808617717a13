// A small HTTP/1.0 responder on loopback for the tests of the HTTP request:
// it answers every request with the status and body it was given and keeps
// the request texts it got.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpResponder {
public:
    HttpResponder();
    ~HttpResponder();
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    // What the next requests get.
    void SetAnswer(int status, const std::string& body);
    int Port() const { return m_iPort; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests();

private:
    void Run();

    int m_iListen = -1;
    int m_iPort = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    int m_iStatus = 200;
    std::string m_strBody;
    std::vector<std::string> m_vRequests;
    std::thread m_thread;
};
