/*
 * A thread stamps the clock about every 100 ms; a gap of kStillMs or more between two stamps
 * records the later one as the end of a stand-still, which StoodStillSince compares with the
 * caller's interval. The stamps are atomics, so that query takes no lock.
 */
#include "online/lobby/stand_still.h"

#include <chrono>

#include "net/runtime/time_value.h"

namespace {

constexpr auto passInterval = std::chrono::milliseconds(100);

}  // namespace

void StandStillWatch::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = false;
    }
    m_tLastPass.store(net::Time::GetTime());
    m_tStillEnded.store(0);
    m_thread = std::thread(&StandStillWatch::Run, this);
}

void StandStillWatch::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StandStillWatch::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_bStop) {
        m_wake.wait_for(guard, passInterval, [this] { return m_bStop; });
        const std::uint64_t now = net::Time::GetTime();
        const std::uint64_t last = m_tLastPass.exchange(now);
        if (now - last >= static_cast<std::uint64_t>(kStillMs))
            m_tStillEnded.store(now);
    }
}

bool StandStillWatch::StoodStillSince(std::uint64_t then, std::uint64_t now) const
{
    if (!m_thread.joinable())
        return true;
    const std::uint64_t last = m_tLastPass.load();
    // Covers a freeze not yet stamped: last 5000 and now 6200 give 1200 ms. The now > last test
    // keeps the unsigned subtraction from wrapping.
    return m_tStillEnded.load() > then || (now > last && now - last >= static_cast<std::uint64_t>(kStillMs));
}
