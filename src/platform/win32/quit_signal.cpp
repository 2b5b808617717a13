#include "platform/win32/quit_signal.h"

#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win32/messages.h"

namespace {

constexpr int quitSignals[] = {SIGINT, SIGTERM};
constexpr char wakeByte = 1;
constexpr char stopByte = 0;

// Touched by the handler: lock-free atomics and a descriptor, nothing more.
std::atomic<bool> pending{false};
std::atomic<int> noted{0};
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The pipe lives as long as the process: a handler that began before the
// handlers were removed may still write to it.
struct Waker {
    std::mutex lock;
    std::atomic<bool> installed{false};
    int pipe[2] = {-1, -1};
    std::thread thread;
    std::atomic<std::thread::id> owner;
    struct sigaction previous[std::size(quitSignals)] = {};
};

// Never destroyed, for the same reason.
Waker& waker()
{
    static Waker* w = new Waker;
    return *w;
}

void onSignal(int)
{
    const int savedErrno = errno;
    pending.store(true);
    noted.fetch_add(1);
    const int fd = wakeFd.load();
    if (fd >= 0) {
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t written = write(fd, &wakeByte, 1);
    }
    errno = savedErrno;
}

void wakeLoop(int fd)
{
    pthread_setname_np(pthread_self(), "signals");
    for (;;) {
        char byte = stopByte;
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == stopByte)
            return;
        messagesWake();
    }
}

// Empties the pipe of wake-ups that came after the thread stopped.
void drain(int fd)
{
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

bool quitSignalsInstall()
{
    Waker& w = waker();
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.installed)
        return true;
    // SDL would install handlers of its own where it finds the default.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The handler never blocks on a pipe that the thread is slow to read.
    if (w.pipe[0] < 0 && pipe2(w.pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // The thread alone reads, and sleeps while it waits.
    fcntl(w.pipe[0], F_SETFL, fcntl(w.pipe[0], F_GETFL) & ~O_NONBLOCK);
    try {
        w.thread = std::thread(wakeLoop, w.pipe[0]);
    } catch (const std::system_error&) {
        return false;
    }
    wakeFd.store(w.pipe[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(quitSignals); ++i)
        sigaction(quitSignals[i], &action, &w.previous[i]);
    w.owner = std::this_thread::get_id();
    pending.store(false);
    noted.store(0);
    w.installed = true;
    return true;
}

void quitSignalsRemove()
{
    Waker& w = waker();
    std::lock_guard<std::mutex> hold(w.lock);
    if (!w.installed)
        return;
    for (std::size_t i = 0; i < std::size(quitSignals); ++i)
        sigaction(quitSignals[i], &w.previous[i], nullptr);
    wakeFd.store(-1);
    // The stop byte goes after every wake-up already written; a full pipe
    // is read down by the thread until it fits.
    fcntl(w.pipe[1], F_SETFL, fcntl(w.pipe[1], F_GETFL) & ~O_NONBLOCK);
    ssize_t sent;
    do {
        sent = write(w.pipe[1], &stopByte, 1);
    } while (sent < 0 && errno == EINTR);
    fcntl(w.pipe[1], F_SETFL, fcntl(w.pipe[1], F_GETFL) | O_NONBLOCK);
    if (sent == 1)
        w.thread.join();
    else
        w.thread.detach();  // cannot be told to stop; it ends with the process
    fcntl(w.pipe[0], F_SETFL, fcntl(w.pipe[0], F_GETFL) | O_NONBLOCK);
    drain(w.pipe[0]);
    w.installed = false;
}

bool quitSignalTake()
{
    Waker& w = waker();
    if (!w.installed || std::this_thread::get_id() != w.owner)
        return false;
    return pending.exchange(false);
}

int quitSignalCount()
{
    return noted.load();
}
