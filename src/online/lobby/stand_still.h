// Whether this game itself stood still (stopped, all of it, its network too)
// rather than its main thread waiting: a thread of its own notes the time
// ten times a second, so a pass far later than asked is a stand-still of the
// whole game, never a wait of the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class StandStillWatch {
public:
    // A pass this much later than the last one is a stand-still.
    static constexpr std::int64_t kStillMs = 1000;

    StandStillWatch() = default;
    ~StandStillWatch() { Stop(); }
    StandStillWatch(const StandStillWatch&) = delete;
    StandStillWatch& operator=(const StandStillWatch&) = delete;

    void Start();
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // Between then and now (the networking layer's clock, ms): true when the
    // game stood still, or when the watch has not passed lately (it stands
    // still now, or has just come back), or when no watch runs.
    bool StoodStillSince(std::uint64_t then, std::uint64_t now) const;

private:
    void Run();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::atomic<std::uint64_t> m_tLastPass{0};
    std::atomic<std::uint64_t> m_tStillEnded{0};
};
