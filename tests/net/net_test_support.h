// Shared pieces of the networking tests: a clock the test drives, and a
// fixture that brings a Core up in single-thread or worker-thread mode.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/runtime/core.h"
#include "net/runtime/log.h"

namespace nettest {

// Replaces the performance counter and Sleep: time moves only when the test
// advances it or when code sleeps. Only for single-thread tests: a worker
// thread's waits use real time.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static void Advance(std::uint64_t ms);
    static std::uint64_t Now();
    static std::uint64_t TotalSlept();
};

// Brings a Core up: without threads (single-thread mode) or with one worker.
class CoreFixture {
public:
    enum Mode { SingleThread, WorkerThread };

    explicit CoreFixture(Mode mode);
    ~CoreFixture();
    CoreFixture(const CoreFixture&) = delete;
    CoreFixture& operator=(const CoreFixture&) = delete;

    net::Core& core() { return *m_pCore; }
    net::Scheduler& scheduler() { return m_pCore->GetScheduler(); }

private:
    net::Core* m_pCore;
};

// A log device that keeps every line.
class CaptureDevice : public net::LogDevice {
public:
    void Write(const net::LogEntry& entry) override;
    std::vector<std::string> Lines();

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Keeps the lines of the process trace log while it exists.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::vector<std::string> Lines();
    bool Contains(const std::string& text);

private:
    CaptureDevice* m_pDevice;
};

// A thread-safe record of the order in which things happened.
class Journal {
public:
    void Add(const std::string& entry);
    std::vector<std::string> Entries();

private:
    std::mutex m_lock;
    std::vector<std::string> m_entries;
};

}  // namespace nettest
