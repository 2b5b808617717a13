// The jobs of the receive path: one per received message, and the job that
// runs a postponed remote method call again.
#pragma once

#include "net/objdup/jobs/context_job.h"
#include "net/runtime/do_ref.h"

namespace net {

class CallMethodOperation;
class EndPoint;
class Message;
class ObjDupProtocol;

class JobProcessMessage : public ContextJob {
public:
    // Takes the message over.
    JobProcessMessage(ObjDupProtocol* protocol, Message* message);
    ~JobProcessMessage() override;
    void ExecuteInCore() override;
    // Forgets the message; its new owner frees it.
    Message* ReleaseMessage();
    Message* GetMessage() const { return m_pMessage; }
    // Held back behind a station's connection or its older messages.
    bool IsHeldBack() const { return m_bHeldBack; }
    void SetHeldBack(bool held) { m_bHeldBack = held; }

private:
    bool m_bHeldBack = false;
    ObjDupProtocol* m_pProtocol;
    Message* m_pMessage;
    EndPoint* m_pEndPoint;  // referenced while the message may name it
};

// A remote method call that postponed itself: runs it again after its delay
// until it answers, then sends the response.
class JobExecuteDelayedRMC : public ContextJob {
public:
    // Takes both over.
    JobExecuteDelayedRMC(CallMethodOperation* operation, Message* message, DOHandle source);
    ~JobExecuteDelayedRMC() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;

private:
    CallMethodOperation* m_pOperation;
    Message* m_pMessage;
    DOHandle m_uiSource;
};

}  // namespace net
