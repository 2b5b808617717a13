/*
 * Ends the join operation a job carries, after telling an optional process-wide hook, and
 * completes the job. The operation stays alive until the job's destructor deletes it.
 */
#include "net/objdup/jobs/join_success.h"

#include <atomic>

namespace net {

namespace {
std::atomic<JobProcessJoinRequest::OperationHook> operationHook{nullptr};
}  // namespace

JobProcessJoinRequest::JobProcessJoinRequest(JoinOperation* operation)
    : Job("JobProcessJoinRequest"), m_pOperation(operation)
{
}

JobProcessJoinRequest::~JobProcessJoinRequest()
{
    delete m_pOperation;
}

void JobProcessJoinRequest::SetOperationHook(OperationHook hook)
{
    operationHook.store(hook);
}

JobProcessJoinRequest::OperationHook JobProcessJoinRequest::GetOperationHook()
{
    return operationHook.load();
}

void JobProcessJoinRequest::Execute()
{
    JoinSuccess();
}

void JobProcessJoinRequest::JoinSuccess()
{
    m_szStep = kJoinSuccessStep;
    if (m_pOperation) {
        // Loaded once into a local, so a hook cleared by another thread cannot turn null between
        // the test and the call.
        if (OperationHook hook = operationHook.load())
            hook(m_pOperation, 1);
        m_pOperation->End(1);
    }
    Complete();
}

}  // namespace net
