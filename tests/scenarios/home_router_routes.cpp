// Preloaded into a game that a test puts behind a home router on loopback:
// there nothing passes a router unless it is sent there, so a datagram for a
// routed port (a peer's outside port) goes to the inside port the router gave
// for it. A route to port 0 marks a port that does not exist out here
// (another home's inside address): what is sent there is lost on the way.
// ZEPT_HOME_ROUTES lists the routes as "PORT>TO,PORT>TO".
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxRoutes = 16;

struct Route {
    std::uint16_t from;
    std::uint16_t to;
};

Route routes[kMaxRoutes];
int routeCount = 0;

// Read once, before any thread sends; a malformed list routes nothing.
__attribute__((constructor)) void readRoutes()
{
    const char* text = std::getenv("ZEPT_HOME_ROUTES");
    while (text && *text && routeCount < kMaxRoutes) {
        char* end = nullptr;
        const unsigned long from = std::strtoul(text, &end, 10);
        if (end == text || *end != '>')
            break;
        text = end + 1;
        const unsigned long to = std::strtoul(text, &end, 10);
        if (end == text || from == 0 || from > 65535 || to > 65535)
            break;
        routes[routeCount++] = {static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to)};
        text = *end == ',' ? end + 1 : end;
    }
}

// The routed copy of an address in `to`; false when it is not routed.
bool routed(const void* name, socklen_t length, sockaddr_in* to)
{
    if (!name || length < sizeof(sockaddr_in))
        return false;
    std::memcpy(to, name, sizeof *to);
    if (to->sin_family != AF_INET)
        return false;
    for (int i = 0; i < routeCount; ++i)
        if (routes[i].from == ntohs(to->sin_port)) {
            to->sin_port = htons(routes[i].to);
            return true;
        }
    return false;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::size_t payloadSize(const msghdr& message)
{
    std::size_t size = 0;
    for (std::size_t i = 0; message.msg_iov && i < message.msg_iovlen; ++i)
        size += message.msg_iov[i].iov_len;
    return size;
}

}  // namespace

using RealSendMsg = ssize_t (*)(int, const struct msghdr*, int);

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    static const RealSendMsg real = next<RealSendMsg>("sendmsg");
    sockaddr_in to{};
    if (message && routed(message->msg_name, message->msg_namelen, &to)) {
        if (to.sin_port == 0)
            return static_cast<ssize_t>(payloadSize(*message));
        msghdr copy = *message;
        copy.msg_name = &to;
        copy.msg_namelen = sizeof to;
        return real(fd, &copy, flags);
    }
    return real(fd, message, flags);
}

// One by one, so that a lost datagram takes its place in the count.
extern "C" int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags)
{
    int sent = 0;
    for (unsigned int i = 0; messages && i < count; ++i) {
        const ssize_t size = sendmsg(fd, &messages[i].msg_hdr, flags);
        if (size < 0)
            return sent > 0 ? sent : -1;
        messages[i].msg_len = static_cast<unsigned int>(size);
        ++sent;
    }
    return sent;
}

extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address,
                          socklen_t length)
{
    using Real = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Real real = next<Real>("sendto");
    sockaddr_in to{};
    if (!routed(address, length, &to))
        return real(fd, data, size, flags, address, length);
    if (to.sin_port == 0)
        return static_cast<ssize_t>(size);
    return real(fd, data, size, flags, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
