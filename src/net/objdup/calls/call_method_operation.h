// An incoming remote method call on an object: run once per attempt, and
// again after a postponement, until it answers.
#pragma once

#include <cstdint>

#include "net/objdup/operations/operation.h"
#include "net/runtime/result.h"

namespace net {

class Message;

class CallMethodOperation : public Operation {
public:
    // Call flags the callee tests.
    enum CallFlags : std::uint32_t { NoResponse = 4, TargetMustBeMaster = 64, NeedsAuthority = 128 };

    // The message's read position sits at the parameters; it stays with the
    // caller.
    CallMethodOperation(DOHandle caller, DOHandle target, std::uint16_t callID, std::uint32_t flags,
                        std::uint16_t methodID, Message* message);
    ~CallMethodOperation() override;
    std::uint32_t GetType() const override { return CallMethod; }
    const char* GetName() const override { return "CallMethod"; }
    bool GetBooleanProperty() const override { return false; }

    // One attempt: starts the response, runs the method, writes a failure's
    // code. True when the method answered (not postponed).
    bool Execute();
    // The method dispatch of one attempt.
    void Run();
    void Postpone(std::uint32_t delayMs);
    // A successful method: the outcome (0x00060001 unless set) is written and
    // the response returned for the results to follow.
    Message* WriteOutcome();

    std::uint16_t GetCallID() const { return m_uiCallID; }
    std::uint16_t GetMethodID() const { return m_uiMethodID; }
    std::uint32_t GetCallFlags() const { return m_uiFlags; }
    Message* GetMessage() const { return m_pMessage; }
    void SetMessage(Message* message) { m_pMessage = message; }
    Message* GetResponse() const { return m_pResponse; }
    // Hands the response over (null afterwards).
    Message* TakeResponse();
    void DiscardResponse();
    const Result& GetOutcome() const { return m_rOutcome; }
    void SetOutcome(const Result& outcome) { m_rOutcome = outcome; }
    std::uint32_t GetEntryCount() const { return m_uiEntryCount; }
    bool IsPostponed() const { return m_bPostponed; }
    std::uint32_t GetDelay() const { return m_uiDelay; }
    void SetUserWord(std::uint32_t word) { m_uiUserWord = word; }
    std::uint32_t GetUserWord() const { return m_uiUserWord; }
    // The read position of the parameters, restored before every attempt.
    void SetParameterPosition(std::uint32_t position) { m_uiParameterPosition = position; }

private:
    std::uint16_t m_uiCallID;
    std::uint16_t m_uiMethodID;
    Message* m_pMessage;
    std::uint32_t m_uiFlags;
    Message* m_pResponse = nullptr;
    Result m_rOutcome;
    std::uint32_t m_uiEntryCount = 0;
    bool m_bPostponed = false;
    std::uint32_t m_uiDelay = 0;
    std::uint32_t m_uiUserWord = 0;
    std::uint32_t m_uiParameterPosition = 0;
};

}  // namespace net
