/*
 * Serves one client at a time on a background thread: it reads the request up to the end of its
 * headers, records it, sends the current answer and closes the connection. The lock guards the
 * answer and the recorded requests, which the test's thread uses at the same time.
 */
#include "support/http_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

HttpResponder::HttpResponder()
{
    m_iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picks a free one and getsockname tells which.
    if (m_iListen < 0 || bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_iListen, 8) != 0 || getsockname(m_iListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_iPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

HttpResponder::~HttpResponder()
{
    // Run sees the flag within the 20 ms of its poll, or after the client it is serving. The
    // socket is closed only after the join, as Run still uses it until then.
    m_bStop = true;
    m_thread.join();
    close(m_iListen);
}

void HttpResponder::SetAnswer(int status, const std::string& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_iStatus = status;
    m_strBody = body;
}

std::string HttpResponder::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_iPort) + path;
}

std::vector<std::string> HttpResponder::Requests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_vRequests;
}

void HttpResponder::Run()
{
    while (!m_bStop) {
        pollfd wait{m_iListen, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0)
            continue;
        const int client = accept(m_iListen, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string request;
        char buffer[1024];
        // Stops at the blank line after the headers, without waiting for a body, or once 16384
        // bytes are reached.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd in{client, POLLIN, 0};
            if (poll(&in, 1, 2000) <= 0)
                break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before the answer goes out, so a client that has its answer finds its
            // request in Requests().
            m_vRequests.push_back(request);
            answer = "HTTP/1.0 " + std::to_string(m_iStatus) + " Answer\r\nContent-Length: " +
                     std::to_string(m_strBody.size()) + "\r\nConnection: close\r\n\r\n" + m_strBody;
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // MSG_NOSIGNAL turns a client that has gone into an error here instead of a SIGPIPE
            // that would end the test program.
            const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        close(client);
    }
}
