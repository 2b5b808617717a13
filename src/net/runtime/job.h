// An asynchronous task run by the scheduler. The state word tells the
// scheduler where to file the job after each execution.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/runtime/time_value.h"

namespace net {

class Job : public RefCountedObject {
public:
    enum State : std::uint32_t {
        StateNew = 0,
        StateDelayed = 1,
        StateWaiting = 2,
        StateReady = 3,
        StateRunning = 4,  // also suspended: not filed
        StateComplete = 5,
    };
    // Called when the job completes, with the address of its context word.
    using CompletionCallback = void (*)(Job* job, void** context);

    // Jobs are traced by their steps; the name is not kept.
    explicit Job(const String& name);
    explicit Job(const char* name = nullptr);

    // The job's work.
    virtual void Execute() = 0;
    // Called once per scheduler pass while the job is waiting.
    virtual void OnWaitingPass();
    // Called when Execute returned with the job still running; completes it.
    virtual void FinishAfterExecution();
    // Whether a delayed job may be taken before its time (in the scheduler's
    // early-wake mode).
    virtual bool CanReleaseEarly();

    // Complete runs the completion callback.
    void SetState(std::uint32_t state);
    void SetReady() { SetState(StateReady); }
    void SetDelayed(std::uint32_t delayMs);
    void SetWaiting() { SetState(StateWaiting); }
    void SetRunning() { m_uiState.store(StateRunning, std::memory_order_release); }
    void ResetState() { m_uiState.store(StateNew, std::memory_order_release); }
    void Complete() { SetState(StateComplete); }

    // The scheduler's entry.
    void Run(TimeValue now);
    // True when the job is complete; -1 waits without limit, 0 only tests.
    bool WaitForCompletion(std::int32_t timeoutMs);

    std::uint32_t GetState() const { return m_uiState.load(std::memory_order_acquire); }
    std::uint32_t GetDelay() const { return m_uiDelay.load(std::memory_order_acquire); }
    std::uint32_t GetExecutionCount() const { return m_uiExecutionCount.load(std::memory_order_acquire); }
    TimeValue GetLastExecutionTime() const { return m_tLastExecution.load(std::memory_order_acquire); }
    bool NeedsInstanceLock() const { return m_byInstanceLock != 0; }
    void SetNeedsInstanceLock(bool on) { m_byInstanceLock = on ? 1 : 0; }
    void SetCompletionCallback(CompletionCallback callback, void* context);

private:
    CompletionCallback m_pfnCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    std::atomic<std::uint32_t> m_uiState{StateNew};
    std::atomic<std::uint32_t> m_uiDelay{0};
    std::atomic<std::uint32_t> m_uiExecutionCount{0};
    std::atomic<TimeValue> m_tLastExecution{0};
    std::uint8_t m_byInstanceLock = 0;
};

}  // namespace net
