#include "backend/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace backend {

namespace {

constexpr int kPollMs = 100;
constexpr int kClientTimeoutMs = 2000;

std::string response(const char* status, const std::string& body)
{
    return std::string("HTTP/1.0 ") + status +
           "\r\nContent-Type: text/plain\r\nCache-Control: no-cache\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

bool HttpResponder::Start(std::uint32_t bindAddress, std::uint16_t port, std::string* error)
{
    m_iListen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_iListen < 0) {
        *error = "cannot make the HTTP socket";
        return false;
    }
    int yes = 1;
    ::setsockopt(m_iListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindAddress);
    socklen_t length = sizeof address;
    if (::bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_iListen, 16) != 0 ||
        ::getsockname(m_iListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = "cannot listen on HTTP port " + std::to_string(port);
        ::close(m_iListen);
        m_iListen = -1;
        return false;
    }
    m_iPort = ntohs(address.sin_port);
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void HttpResponder::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_iListen >= 0)
        ::close(m_iListen);
    m_iListen = -1;
}

void HttpResponder::Run()
{
    while (!m_bStop) {
        pollfd entry{m_iListen, POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) <= 0)
            continue;
        int client = ::accept(m_iListen, nullptr, nullptr);
        if (client < 0)
            continue;
        Serve(client);
        ::close(client);
    }
}

void HttpResponder::Serve(int client)
{
    std::string request;
    char chunk[1024];
    while (request.size() < kMaxRequest && request.find("\r\n\r\n") == std::string::npos &&
           request.find("\n\n") == std::string::npos) {
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, kClientTimeoutMs) <= 0)
            return;
        ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    std::string answer = Answer(request);
    std::size_t sent = 0;
    while (sent < answer.size()) {
        ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string HttpResponder::Answer(const std::string& request) const
{
    std::size_t lineEnd = request.find_first_of("\r\n");
    std::string line = request.substr(0, lineEnd);
    if (line.compare(0, 4, "GET ") != 0)
        return response("400 Bad Request", "");
    std::size_t pathEnd = line.find(' ', 4);
    std::string target = line.substr(4, pathEnd == std::string::npos ? std::string::npos : pathEnd - 4);
    std::string path = target.substr(0, target.find('?'));
    std::size_t length = std::strlen(kVersionPath);
    if (path.size() < length || path.compare(path.size() - length, length, kVersionPath) != 0)
        return response("404 Not Found", "");
    return response("200 OK", std::to_string(m_uiLatestBuild));
}

}  // namespace backend
