/*
 * Puts fixed, observable pieces behind process-wide services for as long as a helper object lives.
 * FakeClock swaps in a time source read from two atomics shared by its instances, CoreFixture sets
 * the threading switches around a Core, and TraceCapture routes the trace log into a
 * CaptureDevice. Their destructors set defaults again rather than the earlier values, so nested
 * helpers of one kind would disturb each other.
 */
#include "net_test_support.h"

#include <thread>

#include "net/runtime/globals.h"
#include "platform/win32/timers.h"

namespace nettest {

namespace {

std::atomic<std::uint64_t> fakeNowMs{0};
std::atomic<std::uint64_t> sleptMs{0};

// In nanoseconds, like the system counter, so either frequency reading fits.
BOOL fakeCounter(LARGE_INTEGER* count)
{
    // 1 ms is 1000000 counts at the frequency below, so the starting 1000000 ms reads as 1000 s.
    count->QuadPart = static_cast<LONGLONG>(fakeNowMs.load() * 1000000ull);
    return TRUE;
}

BOOL fakeFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = 1000000000;
    return TRUE;
}

DWORD fakeTick()
{
    // Keeps the low 32 bits, so the tick wraps at 2^32 ms like a real one.
    return static_cast<DWORD>(fakeNowMs.load());
}

void fakeSleep(DWORD ms)
{
    sleptMs.fetch_add(ms);
    fakeNowMs.fetch_add(ms);
    std::this_thread::yield();
}

const Win32TimeSource fakeSource{fakeTick, fakeTick, fakeCounter, fakeFrequency, fakeSleep};

}  // namespace

FakeClock::FakeClock()
{
    fakeNowMs.store(1000000);
    sleptMs.store(0);
    win32SetTimeSource(&fakeSource);
    net::Time::ResetClock();
}

FakeClock::~FakeClock()
{
    win32SetTimeSource(nullptr);
    net::Time::ResetClock();
}

void FakeClock::Advance(std::uint64_t ms)
{
    fakeNowMs.fetch_add(ms);
}

std::uint64_t FakeClock::Now()
{
    return fakeNowMs.load();
}

std::uint64_t FakeClock::TotalSlept()
{
    return sleptMs.load();
}

CoreFixture::CoreFixture(Mode mode)
{
    // The mode is set before the Core is acquired, and cleared only after its release, so it stays
    // the same throughout the Core's life.
    net::ClearSingleThreadMode();
    net::ProcessSettings().useThreads.store(mode == WorkerThread);
    net::ProcessSettings().threadSafe.store(mode == WorkerThread);
    m_pCore = net::Core::AcquireInstance();
}

CoreFixture::~CoreFixture()
{
    net::Core::ReleaseInstance();
    net::ProcessSettings().useThreads.store(false);
    net::ProcessSettings().threadSafe.store(false);
    net::ClearSingleThreadMode();
}

void CaptureDevice::Write(const net::LogEntry& entry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.emplace_back(entry.GetText());
}

std::vector<std::string> CaptureDevice::Lines()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

TraceCapture::TraceCapture() : m_pDevice(new CaptureDevice)
{
    // A second reference, dropped in the destructor, keeps the device readable here whatever the
    // log does with its own.
    m_pDevice->AcquireRef();
    net::TraceLog::GetInstance().SetDevice(m_pDevice);
}

TraceCapture::~TraceCapture()
{
    net::TraceLog::GetInstance().SetDevice(new net::ConsoleLogDevice);
    m_pDevice->ReleaseRef();
}

std::vector<std::string> TraceCapture::Lines()
{
    return m_pDevice->Lines();
}

bool TraceCapture::Contains(const std::string& text)
{
    // Searches a snapshot; lines written during the loop are not seen.
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void Journal::Add(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(entry);
}

std::vector<std::string> Journal::Entries()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
}

}  // namespace nettest
