// The handle a caller holds for one asynchronous operation: its state, its
// outcome, completion callbacks and a wait with a time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "net/runtime/memory.h"
#include "net/runtime/result.h"

namespace net {

class CallContext;
class EndPoint;

// Told when the call it belongs to is cancelled; released with the context.
class CallCompletion : public RefCountedObject {
public:
    virtual void OnCallCancelled(CallContext* context) = 0;
};

class CallContext : public RefCountedObject {
public:
    enum State : std::uint32_t {
        Available = 0,
        CallInProgress = 1,
        CallSuccess = 2,
        CallFailure = 3,
        CallCancelled = 4,
    };
    enum Flags : std::uint32_t {
        ReleaseOnCompletion = 2,
        BlockingCheck = 4,
        NotReady = 8,
    };
    using Callback = void (*)(CallContext* context, void* userContext);

    CallContext();
    ~CallContext() override;

    virtual bool IsReadyToProceed();
    virtual void OnStateChange(std::uint32_t state, const Result& outcome, bool notify);
    virtual void OnCompletion();

    // Refused (false) when the transition table does not allow the change, so
    // a finished call is never finished twice.
    bool SetState(std::uint32_t state, const Result& outcome, bool notify);
    bool SetStateToCallSuccess(const Result& outcome);
    bool SetStateToCallFailure(const Result& outcome);
    bool SignalSuccess() { return SetStateToCallSuccess(Result(ResultCode::kSuccess)); }
    bool SetStateToCallInProgress();
    // Enters the call in the Core's table of pending calls.
    bool Start();
    // Refused with 0xE000000E while in progress.
    bool Reset();
    bool Cancel(std::uint32_t targetState = CallCancelled);
    void RegisterCallback(Callback callback, void* userContext, bool last = true);
    // True when the call has finished; -1 waits forever.
    bool Wait(std::int32_t timeoutMs);

    std::uint32_t GetState() const { return m_uiState.load(std::memory_order_acquire); }
    Result GetOutcome() const;
    std::uint32_t GetCallID() const { return m_uiCallID.load(std::memory_order_acquire); }
    bool IsFinished() const;
    static bool CanTransition(std::uint32_t from, std::uint32_t to);
    static const char* GetStateName(std::uint32_t state);

    void SetFlag(std::uint32_t bits) { m_uiFlags.fetch_or(bits); }
    void ClearFlag(std::uint32_t bits) { m_uiFlags.fetch_and(~bits); }
    bool FlagIsSet(std::uint32_t bits) const { return (m_uiFlags.load() & bits) == bits; }
    std::uint32_t GetFlags() const { return m_uiFlags.load(); }

    void SetParameter(std::uint32_t index, std::uint32_t value);
    // Null past the last parameter set.
    std::uint32_t* GetParameterSlot(std::uint32_t index);
    void SetTargetEndPoint(EndPoint* endPoint, std::uint32_t companion);
    EndPoint* GetTargetEndPoint() const { return m_pTargetEndPoint; }
    std::uint32_t GetTargetCompanion() const { return m_uiTargetCompanion; }
    // Takes over the caller's reference.
    void SetCompletionObject(CallCompletion* completion);

protected:
    // mayRelease false: used from destructors, where releasing would delete
    // the object twice.
    bool ChangeState(std::uint32_t state, const Result& outcome, bool notify, bool mayRelease);

private:

    std::atomic<std::uint32_t> m_uiFlags{0};
    std::atomic<std::uint32_t> m_uiState{Available};
    std::list<std::pair<Callback, void*>> m_lCallbacks;
    std::vector<std::uint32_t> m_vParameters;
    Result m_rOutcome;
    std::atomic<std::uint32_t> m_uiCallID{0};
    EndPoint* m_pTargetEndPoint = nullptr;
    std::uint32_t m_uiTargetCompanion = 0;
    CallCompletion* m_pCompletion = nullptr;
};

// A call whose response fields are extracted into the caller's variables.
class ProtocolCallContext : public CallContext {
public:
    ProtocolCallContext() = default;
    ~ProtocolCallContext() override;

    void OnStateChange(std::uint32_t state, const Result& outcome, bool notify) override;

    void AddReturnValuePointer(void* pointer) { m_vReturnValues.push_back(pointer); }
    // Null when none was registered at that index.
    void* GetReturnValuePointer(std::uint32_t index) const;
    std::size_t GetReturnValueCount() const { return m_vReturnValues.size(); }
    void SetCallerFlag(bool* flag) { m_pCallerFlag = flag; }
    void SetCallerResult(Result* result) { m_pCallerResult = result; }

private:
    std::vector<void*> m_vReturnValues;
    bool* m_pCallerFlag = nullptr;
    Result* m_pCallerResult = nullptr;
};

}  // namespace net
