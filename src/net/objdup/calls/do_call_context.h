// Calls made on behalf of duplicated objects. While a reply is awaited the
// context sits in the protocol's call register under a 16-bit call id; the
// flag word chooses the recipients and says how the call behaves.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/call_context.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/time_value.h"

namespace net {

class CallRegister;
class Message;

class DOCallContext : public CallContext {
public:
    enum DOFlags : std::uint32_t {
        FlagOneWay = 4,                // no reply: done once sent
        FlagUnreliable = 8,            // sent without send flag 1
        FlagSendFlag8 = 16,            // adds send flag 8
        FlagWaitForCompletion = 32,    // the issuing thread waits for the call
        FlagTargetMustBeMaster = 64,
        FlagNeedsAuthority = 128,
        FlagKeepMessage = 256,
        FlagToDuplicationSet = 512,
        FlagToMasterStation = 1024,
        FlagToTargetStation = 2048,
        FlagToAllStations = 4096,
        FlagToLocalStation = 8192,
        FlagSendFlag2 = 16384,         // adds send flag 2
    };
    enum Kind : std::uint8_t { KindOther = 0, KindObjectCall = 1, KindSystemCall = 2 };

    explicit DOCallContext(bool waitForCompletion);
    ~DOCallContext() override;

    // Unready, beyond the base test: flag 512 on an object not mastered here;
    // flags 64 or 128 without 1024.
    bool IsReadyToProceed() override;
    virtual std::uint8_t GetKind() const;
    // Sends the message to the recipients the flags select (with the target
    // object's master station or the local station as the target station of
    // a call that expects a reply); false when it did not leave.
    virtual bool SendMessage();
    // Reads a response (RMC_RESPONSE) of the call; the call is completed or
    // failed by it.
    virtual void ProcessResponse(Message& response);
    // The target station went away: fails with 0x80060002.
    virtual void OnCancel();
    // The core found a fault: fails with 0x80010001.
    virtual void OnFault(std::uint32_t flag);
    // Runs the call again after its object's master changed: a failure
    // outcome fails it; otherwise a kept message is sent again.
    virtual void Retry(const Result& outcome);

    // Points the call at a station: flag 2048 with a nonzero handle, cleared
    // with 0.
    void SetTargetStation(DOHandle station);
    DOHandle GetTargetStation() const { return m_uiTargetStation; }
    DOHandle GetSourceStation() const { return m_uiSourceStation; }
    void SetTargetObject(DOHandle handle);
    DOHandle GetTargetObject() const { return m_uiTargetObject; }
    std::uint16_t GetDOCallID() const { return m_uiDOCallID; }
    void SetDOCallID(std::uint16_t id) { m_uiDOCallID = id; }
    // Takes the message over.
    void SetMessage(Message* message);
    Message* GetMessage() const { return m_pMessage; }
    // 0: no time limit.
    void SetTimeout(std::uint32_t ms);
    bool IsPastDeadline() const;

    // Sends the call: false when it did not leave (the call then fails with
    // 0x80060001). A one-way call completes at once; any other is entered in
    // the register for its reply.
    bool Send();
    // Sends and, for a waited call that expects a reply, waits for it: true
    // only when the call succeeded.
    bool Call();
    // Only from CallInProgress; 0xE000000E otherwise.
    bool SetStateWithOutcome(std::uint32_t state, const Result& outcome);
    bool Fail(std::uint32_t state) { return SetStateWithOutcome(state, Result(ResultCode::kUnknownOutcome)); }
    // Through the station's send path, when the Station object exists and is
    // usable.
    static bool SendToStation(Message& message, DOHandle station, std::uint32_t sendFlags);
    // The send flags the call flags select.
    std::uint32_t GetSendFlags() const;
    // A parameter could not be written: the call fails with 0x8001000A
    // instead of being sent.
    void MarkParameterFailure() { m_bParameterFailure = true; }
    void OnStateChange(std::uint32_t state, const Result& outcome, bool notify) override;
    CallRegister* GetRegister() const { return m_pRegister; }
    void SetRegister(CallRegister* callRegister) { m_pRegister = callRegister; }

protected:
    // Enters the call in progress and in the register (unless one-way).
    bool BeginCall();
    void FinishSend(bool sent);

private:
    std::uint16_t m_uiDOCallID = 0;
    DOHandle m_uiTargetObject = 0;
    DOHandle m_uiTargetStation = 0;
    DOHandle m_uiSourceStation = 0;
    Message* m_pMessage = nullptr;
    TimeValue m_tDeadline = 0;
    bool m_bParameterFailure = false;
    CallRegister* m_pRegister = nullptr;
};

// The context of remote method calls: the RMC_CALL under construction, and
// the addresses the results of the response go to, in order.
class RMCContext : public DOCallContext {
public:
    // No target, flag 32 set.
    RMCContext();
    ~RMCContext() override;

    std::uint8_t GetKind() const override { return KindObjectCall; }
    // Starts the RMC_CALL (a new call id, flags, source, target, method id);
    // 0xE000000E when the context cannot start a call.
    bool Prepare(DOHandle target, std::uint16_t methodID);
    void ProcessResponse(Message& response) override;

    std::uint16_t GetMethodID() const { return m_uiMethodID; }
    void AddReturnValue(void* address) { m_vReturnValues.push_back(address); }
    // Null past the last one registered.
    void* GetReturnValue(std::uint32_t index) const;
    std::size_t GetReturnValueCount() const { return m_vReturnValues.size(); }
    void ClearReturnValues() { m_vReturnValues.clear(); }

    // A reset forgets the return addresses.
    void OnStateChange(std::uint32_t state, const Result& outcome, bool notify) override;

private:
    std::uint16_t m_uiMethodID = 0;
    std::vector<void*> m_vReturnValues;
};

// Obtains a copy of an object from its master (FETCH); completes when the
// object has arrived or the master answered that it cannot have it.
class DOFetchContext : public DOCallContext {
public:
    DOFetchContext();
    ~DOFetchContext() override;
    std::uint8_t GetKind() const override { return KindObjectCall; }
    // 0xE000000E while the core terminates or when the call cannot start.
    bool Fetch(DOHandle object);
    void OnCompletion() override;

private:
    bool m_bSent = false;
};

// Hands the mastership of an object mastered here to another station.
// Releases itself when done.
class DOSystemCallContext : public DOCallContext {
public:
    DOSystemCallContext();
    std::uint8_t GetKind() const override { return KindSystemCall; }
    bool Migrate(DOHandle object, DOHandle newMaster);
    bool SendMessage() override;
    void OnCompletion() override;

private:
    std::uint8_t m_bySequence = 0;
};

}  // namespace net
