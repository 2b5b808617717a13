/*
 * Carries received messages and postponed calls through the scheduler. JobProcessMessage hands its
 * message to ProcessReceivedMessage, which may set the job waiting and see it again later;
 * JobExecuteDelayedRMC repeats its call until Execute returns true. Both release their message in
 * the destructor, unless ReleaseMessage has given it away.
 */
#include "net/objdup/protocol/message_jobs.h"

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/transport/end_point.h"

namespace net {

JobProcessMessage::JobProcessMessage(ObjDupProtocol* protocol, Message* message)
    : ContextJob("JobProcessMessage"),
      m_pProtocol(protocol),
      m_pMessage(message),
      m_pEndPoint(message ? message->GetEndPoint() : nullptr)
{
    if (m_pEndPoint)
        m_pEndPoint->AcquireRef();
}

JobProcessMessage::~JobProcessMessage()
{
    if (m_pMessage)
        m_pMessage->ReleaseRef();
    if (m_pEndPoint)
        m_pEndPoint->ReleaseRef();
}

void JobProcessMessage::ExecuteInCore()
{
    if (m_pProtocol && m_pMessage)
        m_pProtocol->ProcessReceivedMessage(this, m_pMessage);
}

Message* JobProcessMessage::ReleaseMessage()
{
    // Clearing the pointer keeps the destructor from releasing a reference that now belongs to
    // someone else.
    Message* message = m_pMessage;
    m_pMessage = nullptr;
    return message;
}

JobExecuteDelayedRMC::JobExecuteDelayedRMC(CallMethodOperation* operation, Message* message, DOHandle source)
    : ContextJob("ExecuteDelayedRMC"), m_pOperation(operation), m_pMessage(message), m_uiSource(source)
{
}

JobExecuteDelayedRMC::~JobExecuteDelayedRMC()
{
    delete m_pOperation;
    if (m_pMessage)
        m_pMessage->ReleaseRef();
}

void JobExecuteDelayedRMC::ReleaseCoreResources()
{
    // The null pointer makes a later ExecuteInCore complete at once and the destructor's delete do
    // nothing.
    delete m_pOperation;
    m_pOperation = nullptr;
}

void JobExecuteDelayedRMC::ExecuteInCore()
{
    if (!m_pOperation) {
        Complete();
        return;
    }
    // HandleRMCCall detached the message before it made this job, so it is attached again for the
    // run.
    m_pOperation->SetMessage(m_pMessage);
    if (!m_pOperation->Execute()) {
        // Postponed once more: the same job comes back after the new delay, still owning both.
        SetDelayed(m_pOperation->GetDelay());
        return;
    }
    Message* response = m_pOperation->TakeResponse();
    if (response) {
        if (!(m_pOperation->GetCallFlags() & CallMethodOperation::NoResponse))
            if (Station* station = Station::Find(m_uiSource))
                station->Send(*response, ObjDupProtocol::SendReliable);
        response->ReleaseRef();
    }
    Complete();
}

}  // namespace net
