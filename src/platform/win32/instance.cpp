/*
 * Lets one process at a time hold a name through an flock on a file, and lets other processes
 * reach the holder through a Unix socket beside that file. A claim goes from directory to stem to
 * lock, and once the lock is won the socket is bound and a listener thread is started for that
 * claim. A nudge builds the socket path from the same name, so both sides must agree on the
 * directory. The claims and the directory setting share one mutex, while the handler is an atomic
 * that listener threads read without it.
 */
#include "platform/win32/instance.h"

#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using NudgeHandler = InstanceNudgeHandler;

// The listener thread keeps a pointer to its Claim, so the record must stay at one address until
// that thread is joined. The list of unique_ptrs gives this even when the vector grows.
struct Claim {
    std::string name;
    pid_t owner = 0;  // a forked child inherits the record, not the claim
    int lockFd = -1;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::string socketPath;
    std::thread listener;
};

struct InstanceState {
    std::mutex lock;
    std::string directory;  // empty: the default
    std::vector<std::unique_ptr<Claim>> claims;

    ~InstanceState()
    {
        // Destroying a Claim whose thread is still joinable would terminate the program, so our
        // own claims are stopped first and a forked child's copies are leaked instead of
        // destroyed.
        for (auto& claim : claims) {
            if (claim->owner == getpid())
                stop(*claim);
            else
                (void)claim.release();  // a forked child's copy: its thread is not ours to join
        }
    }

    static void stop(Claim& claim);
};

std::atomic<NudgeHandler> nudgeHandler{nullptr};

InstanceState& state()
{
    static InstanceState s;
    return s;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void InstanceState::stop(Claim& claim)
{
    if (claim.owner != getpid())
        return;  // another process's record, copied by fork
    if (claim.listener.joinable()) {
        const char byte = 0;
        if (write(claim.stopPipe[1], &byte, 1) < 0) {
            // The listener also stops when the pipe closes.
        }
        closeFd(claim.stopPipe[1]);
        // The join waits for a handler call still in progress, so stop must not run on the
        // listener thread or under a lock that the handler needs.
        claim.listener.join();
    }
    closeFd(claim.stopPipe[0]);
    closeFd(claim.stopPipe[1]);
    // The socket goes while the lock is still held. Once the lock is dropped a new holder could
    // bind the same path, and this unlink would remove its socket.
    if (claim.listenFd >= 0) {
        closeFd(claim.listenFd);
        unlink(claim.socketPath.c_str());
    }
    // The lock file stays: removing it could let two processes lock two files
    // of one name.
    closeFd(claim.lockFd);
}

// A directory only this user can use.
bool privateDirectory(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link fails the directory test whatever it points
    // to. The mask 022 rejects write access for group and others: modes 0700 and 0755 pass, 0775
    // does not.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 022) == 0;
}

// A directory set by instanceSetDirectory is taken as given; the other two must pass
// privateDirectory. For user id 1000 the fallback is /tmp/zept-1000, and it may exist from an
// earlier run, so EEXIST is no failure. An empty result means no directory is usable. The caller
// holds s.lock.
std::string directoryOf(const InstanceState& s)
{
    if (!s.directory.empty())
        return s.directory;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && privateDirectory(runtime))
        return runtime;
    const std::string fallback = "/tmp/zept-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return privateDirectory(fallback) ? fallback : std::string();
}

std::string stemOf(const std::string& directory, const char* name)
{
    // A slash in the name becomes '_', so a name cannot lead out of the directory: "a/b c" ends in
    // "zept-a_b_c".
    std::string stem = directory + "/zept-";
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        stem += plain ? c : '_';
    }
    return stem;
}

bool socketAddress(const std::string& path, sockaddr_un* address)
{
    // sun_path must hold the ending zero too, so a path exactly as long as the array is already
    // too long.
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads the process id that instanceClaim writes as text, such as "4321\n"; strtol stops at the
// newline. The buffer's last byte stays zero to end the string. An empty file, as seen between the
// holder's truncate and write, gives 0.
DWORD readHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return value > 0 && end != text ? static_cast<DWORD>(value) : 0;
}

void serveNudges(Claim* claim)
{
    pthread_setname_np(pthread_self(), "instance");
    for (;;) {
        pollfd waits[2] = {{claim->listenFd, POLLIN, 0}, {claim->stopPipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so a waiting connection cannot hold up a stop.
        if (waits[1].revents)
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int peer = accept4(claim->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            continue;
        // A peer that says nothing soon is dropped.
        pollfd readable{peer, POLLIN, 0};
        char request[16] = {};
        ssize_t n = 0;
        if (poll(&readable, 1, 200) > 0)
            n = read(peer, request, sizeof request - 1);
        close(peer);
        // The first five bytes decide; the newline that instanceNudge sends after them is not
        // needed. The handler is loaded for each request, so a new one takes effect with the next
        // nudge.
        if (n >= 5 && std::memcmp(request, "raise", 5) == 0) {
            if (NudgeHandler handler = nudgeHandler.load())
                handler(claim->name.c_str());
        }
    }
}

void startListening(Claim& claim, const std::string& stem)
{
    sockaddr_un address;
    claim.socketPath = stem + ".sock";
    if (!socketAddress(claim.socketPath, &address))
        return;  // no nudges, but the claim stands
    // We hold the lock, so a socket left here belongs to a copy that is gone.
    unlink(claim.socketPath.c_str());
    claim.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim.listenFd < 0)
        return;
    if (bind(claim.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(claim.listenFd, 4) != 0 || pipe2(claim.stopPipe, O_CLOEXEC) != 0) {
        closeFd(claim.listenFd);
        return;
    }
    // Started last, because the thread reads the name and both descriptors without a lock.
    claim.listener = std::thread(serveNudges, &claim);
}

Claim* findClaim(InstanceState& s, const char* name)
{
    for (auto& claim : s.claims) {
        if (claim->owner == getpid() && claim->name == name)
            return claim.get();
    }
    return nullptr;
}

}  // namespace

InstanceClaim instanceClaim(const char* name, DWORD* holderProcess)
{
    if (holderProcess)
        *holderProcess = 0;
    if (!name || !*name)
        return InstanceClaim::Failed;
    InstanceState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // A repeated claim is answered from the list. Opening the file again and locking it would
    // conflict with our own lock and look like another holder.
    if (findClaim(s, name))
        return InstanceClaim::Claimed;
    const std::string directory = directoryOf(s);
    if (directory.empty())
        return InstanceClaim::Failed;
    const std::string stem = stemOf(directory, name);
    const std::string lockPath = stem + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceClaim::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read at once, before pread and close can change it.
        const bool held = errno == EWOULDBLOCK;
        if (held && holderProcess)
            *holderProcess = readHolder(fd);
        close(fd);
        return held ? InstanceClaim::HeldElsewhere : InstanceClaim::Failed;
    }
    // Whatever an earlier holder left in the file is replaced.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(length), 0) != length) {
        // The process id is only informative.
    }
    auto claim = std::make_unique<Claim>();
    claim->name = name;
    claim->owner = getpid();
    claim->lockFd = fd;
    startListening(*claim, stem);
    s.claims.push_back(std::move(claim));
    return InstanceClaim::Claimed;
}

void instanceRelease(const char* name)
{
    if (!name)
        return;
    InstanceState& s = state();
    // The record leaves the list under the lock but is stopped after it: a handler still running
    // on the listener may call instanceIsClaimed and wait for that same lock.
    std::unique_ptr<Claim> released;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        for (auto it = s.claims.begin(); it != s.claims.end(); ++it) {
            if ((*it)->owner == getpid() && (*it)->name == name) {
                released = std::move(*it);
                s.claims.erase(it);
                break;
            }
        }
    }
    if (released)
        InstanceState::stop(*released);
}

bool instanceIsClaimed(const char* name)
{
    if (!name)
        return false;
    InstanceState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return findClaim(s, name) != nullptr;
}

bool instanceNudge(const char* name)
{
    if (!name || !*name)
        return false;
    std::string directory;
    {
        InstanceState& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        directory = directoryOf(s);
    }
    sockaddr_un address;
    if (directory.empty() || !socketAddress(stemOf(directory, name) + ".sock", &address))
        return false;
    // Non-blocking, so a holder with a full backlog makes connect fail at once instead of delaying
    // the caller. A true result means that the six bytes were handed to the socket, not that a
    // window came forward.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        sent = send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6;
    close(fd);
    return sent;
}

InstanceNudgeHandler instanceSetNudgeHandler(InstanceNudgeHandler handler)
{
    return nudgeHandler.exchange(handler);
}

void instanceSetDirectory(const char* directory)
{
    InstanceState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.directory = directory ? directory : "";
}
