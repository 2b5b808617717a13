/*
 * Runs a job as a loop over member-function steps until one leaves the running state. A step can
 * also wait for a component to terminate or for a call to finish; in the latter case a
 * StepCompletion carries the next step and leads back through ResumeAtStep. A second kind of job
 * holds a single operation and runs it on its target.
 */
#include "net/objdup/jobs/step_sequence_job.h"

#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/operations/operation.h"
#include "net/runtime/call_context.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/system_component.h"

namespace net {

namespace {

constexpr std::uint32_t kTerminationRetryMs = 50;

// Resumes a job at a step when a call finishes.
class StepCompletion {
public:
    StepCompletion(StepSequenceJob* job, const StepSequenceJob::StepRecord& record) : m_pJob(job), m_record(record) {}
    virtual ~StepCompletion() = default;
    virtual void Invoke() { m_pJob->ResumeAtStep(m_record); }

    // The completion frees itself after use, so a registered callback may run only once.
    static void OnCall(CallContext*, void* context)
    {
        auto* completion = static_cast<StepCompletion*>(context);
        completion->Invoke();
        delete completion;
    }

private:
    StepSequenceJob* m_pJob;
    StepSequenceJob::StepRecord m_record;
};

}  // namespace

StepSequenceJob::StepSequenceJob(const char* name) : ContextJob(name) {}

void StepSequenceJob::PreStep() {}

void StepSequenceJob::ExecuteInCore()
{
    for (;;) {
        PreStep();
        // Checked after PreStep, which may have changed the state or replaced the step.
        if (GetState() != StateRunning || !m_step.function)
            return;
        (this->*m_step.function)();
        ++m_uiStepCount;
        if (GetState() != StateRunning)
            return;
    }
}

void StepSequenceJob::SetStep(const StepRecord& record)
{
    m_step = record;
    m_tStepStart = Time::GetTime();
}

void StepSequenceJob::SetStepWhenTerminated(SystemComponent* component, const StepRecord& record)
{
    if (component)
        component->Terminate();
    // Until the component has terminated the current step stays set, so a step that calls this
    // runs again after the delay and asks once more.
    if (!component || component->GetState() == SystemComponent::Terminated)
        SetStep(record);
    else
        SetDelayed(kTerminationRetryMs);
}

void StepSequenceJob::ContinueOnCallCompletion(CallContext* call, const StepRecord& record)
{
    if (!call)
        return;
    // Keeps the job alive while the call holds a bare pointer to it; ResumeAtStep gives the
    // reference back on both paths below.
    AcquireRef();
    auto* completion = new StepCompletion(this, record);
    // Tested and registered under the lock the call finishes under: a call
    // that has finished already resumes the job at once.
    CoreLock lock;
    if (call->IsFinished()) {
        completion->Invoke();
        delete completion;
        return;
    }
    call->RegisterCallback(&StepCompletion::OnCall, completion);
}

void StepSequenceJob::ResumeAtStep(const StepRecord& record)
{
    SetReady();
    SetStep(record);
    // Comes last, since it may drop the final reference and destroy the job.
    ReleaseRef();
}

JobExecuteDelayedOperation::JobExecuteDelayedOperation(Operation* operation)
    : ContextJob("JobExecuteDelayedOperation"), m_pOperation(operation)
{
}

JobExecuteDelayedOperation::~JobExecuteDelayedOperation()
{
    delete m_pOperation;
}

void JobExecuteDelayedOperation::ReleaseCoreResources()
{
    delete m_pOperation;
    m_pOperation = nullptr;
}

void JobExecuteDelayedOperation::ExecuteInCore()
{
    Operation* operation = m_pOperation;
    // Cleared before the operation runs, so neither the destructor nor ReleaseCoreResources can
    // delete it a second time.
    m_pOperation = nullptr;
    if (operation) {
        if (DuplicatedObject* target = operation->GetTarget())
            target->ProcessOperation(*operation);
        delete operation;
    }
}

void JobExecuteDelayedOperation::ForwardValue(std::uint32_t value)
{
    if (m_pOperation)
        m_pOperation->OnNotice(Operation::NoticeCustom, value);
}

}  // namespace net
