#include "backend/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace backend {

namespace {

// The serving thread looks at the stop flag and the connections' times at
// least this often.
constexpr int kPollMs = 100;
// Descriptors the rest of the process needs besides the HTTP connections
// (the database, the UDP ports, the library's own).
constexpr rlim_t kOtherFiles = 256;
// The library's own connection limit lies above ours, so that it never stops
// accepting (a connection past its limit would sit unanswered in the
// listening queue): ours refuses first.
constexpr unsigned kLibraryMargin = 64;

// The connections the file limit lets the process hold, after raising the
// soft limit as far as the hard one allows.
std::uint32_t connectionsAllowed(std::uint32_t wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return wanted;
    const rlim_t needed = static_cast<rlim_t>(wanted) + kLibraryMargin + kOtherFiles;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= needed)
        return wanted;
    const rlim_t room = files.rlim_cur > kLibraryMargin + kOtherFiles + 16 ? files.rlim_cur - kLibraryMargin - kOtherFiles
                                                                          : 16;
    return static_cast<std::uint32_t>(std::min<rlim_t>(room, wanted));
}

std::uint32_t addressOf(const sockaddr* address, socklen_t length)
{
    if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// One open connection: its socket, its peer's address and when it came.
struct HttpResponder::Tracked {
    int fd = -1;
    std::uint32_t address = 0;
    Clock::time_point since;
    bool ended = false;
};

struct HttpResponder::Callbacks {
    static MHD_Result Request(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char*, std::size_t*, void**)
    {
        auto* responder = static_cast<HttpResponder*>(self);
        std::string body;
        const int status = responder->Answer(method ? method : "", url ? url : "", &body);
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        // One answer a connection: it holds nothing once answered.
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // Each accepted connection, before the library keeps it: closed at once
    // when the places, or its address's share, are taken.
    static MHD_Result Accept(void* self, const sockaddr* address, socklen_t length)
    {
        auto* responder = static_cast<HttpResponder*>(self);
        const std::uint32_t peer = addressOf(address, length);
        auto found = responder->m_mapByAddress.find(peer);
        const std::uint32_t ofAddress = found == responder->m_mapByAddress.end() ? 0 : found->second;
        if (responder->m_setOpen.size() >= responder->m_uiConnectionLimit ||
            ofAddress >= responder->m_limits.connectionsPerAddress) {
            ++responder->m_uiRefused;
            return MHD_NO;
        }
        return MHD_YES;
    }

    static void Connection(void* self, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode what)
    {
        auto* responder = static_cast<HttpResponder*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            auto* tracked = new Tracked;
            tracked->fd = info ? info->connect_fd : -1;
            tracked->address = peer ? addressOf(peer->client_addr, sizeof(sockaddr_in)) : 0;
            tracked->since = Clock::now();
            responder->m_setOpen.insert(tracked);
            ++responder->m_mapByAddress[tracked->address];
            *context = tracked;
        } else if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* tracked = static_cast<Tracked*>(*context);
            if (tracked) {
                responder->m_setOpen.erase(tracked);
                auto found = responder->m_mapByAddress.find(tracked->address);
                if (found != responder->m_mapByAddress.end() && --found->second == 0)
                    responder->m_mapByAddress.erase(found);
                delete tracked;
            }
            *context = nullptr;
        }
    }
};

bool HttpResponder::Start(std::uint32_t bindAddress, std::uint16_t port, std::string* error)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindAddress);
    const unsigned timeout = std::max<std::uint32_t>(m_limits.timeoutSeconds, 1);
    const std::uint32_t wanted = std::max<std::uint32_t>(m_limits.connections, 1);
    m_uiConnectionLimit = connectionsAllowed(wanted);
    if (m_uiConnectionLimit < wanted)
        std::fprintf(stderr, "zept-backend: the file limit holds the HTTP connections to %u (of %u)\n",
                     m_uiConnectionLimit, wanted);
    // The library's own polling is driven from this class's thread, which
    // also ends the connections whose time is up: the library's time-out
    // counts silence only, and a byte now and then would keep a connection.
    // The port is this server's alone (no SO_REUSEPORT): another listener on
    // it would take a share of the requests unseen, and a port in use must
    // refuse the start.
    m_pDaemon = MHD_start_daemon(
        MHD_USE_EPOLL, port, &Callbacks::Accept, this, &Callbacks::Request, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<const sockaddr*>(&address), MHD_OPTION_LISTENING_ADDRESS_REUSE, 0u,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_uiConnectionLimit) + kLibraryMargin,
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_CONNECTION_TIMEOUT, timeout,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(kConnectionMemory), MHD_OPTION_NOTIFY_CONNECTION,
        static_cast<MHD_NotifyConnectionCallback>(&Callbacks::Connection), this, MHD_OPTION_END);
    const MHD_DaemonInfo* bound = m_pDaemon ? MHD_get_daemon_info(m_pDaemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    if (!bound || bound->port == 0) {
        *error = "cannot listen on HTTP port " + std::to_string(port);
        Stop();
        return false;
    }
    m_iPort = bound->port;
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void HttpResponder::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_pDaemon)
        MHD_stop_daemon(m_pDaemon);
    m_pDaemon = nullptr;
    for (Tracked* tracked : m_setOpen)
        delete tracked;
    m_setOpen.clear();
    m_mapByAddress.clear();
}

void HttpResponder::Run()
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_pDaemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int events = info ? info->epoll_fd : -1;
    while (!m_bStop) {
        int wait = kPollMs;
        MHD_UNSIGNED_LONG_LONG due = 0;
        if (MHD_get_timeout(m_pDaemon, &due) == MHD_YES)
            wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, kPollMs));
        pollfd entry{events, POLLIN, 0};
        ::poll(&entry, events >= 0 ? 1 : 0, wait);
        MHD_run(m_pDaemon);
        Sweep();
    }
}

void HttpResponder::Sweep()
{
    const Clock::time_point oldest = Clock::now() - std::chrono::seconds(m_limits.timeoutSeconds);
    bool ended = false;
    for (Tracked* tracked : m_setOpen) {
        if (tracked->ended || tracked->since > oldest || tracked->fd < 0)
            continue;
        // The library sees the connection end and closes it; the socket is
        // still its own until then (this thread runs the library).
        ::shutdown(tracked->fd, SHUT_RDWR);
        tracked->ended = true;
        ended = true;
    }
    if (ended)
        MHD_run(m_pDaemon);
}

int HttpResponder::Answer(const std::string& method, const std::string& path, std::string* body) const
{
    body->clear();
    const std::size_t length = std::strlen(kVersionPath);
    const bool version = path.size() >= length && path.compare(path.size() - length, length, kVersionPath) == 0;
    if ((method != "GET" && method != "HEAD") || !version)
        return MHD_HTTP_NOT_FOUND;
    *body = std::to_string(m_uiLatestBuild.load());
    return MHD_HTTP_OK;
}

}  // namespace backend
