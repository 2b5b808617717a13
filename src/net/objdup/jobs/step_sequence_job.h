// Jobs whose work is a chain of steps: each step is a member function of the
// concrete job, named "Class::Step" for diagnostics. A step sets the next
// step and, to end the execution, a new state (ready, delayed, waiting or
// complete); a step that changes nothing runs again at once.
#pragma once

#include <cstdint>

#include "net/objdup/jobs/context_job.h"
#include "net/runtime/time_value.h"

namespace net {

class CallContext;
class Operation;
class SystemComponent;

class StepSequenceJob : public ContextJob {
public:
    using StepFunction = void (StepSequenceJob::*)();
    struct StepRecord {
        StepFunction function = nullptr;
        const char* name = nullptr;
    };
    // The record of Class::Step.
    template <class J>
    static StepRecord Step(void (J::*function)(), const char* name)
    {
        return {static_cast<StepFunction>(function), name};
    }

    explicit StepSequenceJob(const char* name);

    // The step loop.
    void ExecuteInCore() override;
    // Called before every step; a job may switch to a failure step here.
    virtual void PreStep();

    // The next step; stamps the step start time. The state is left alone.
    void SetStep(const StepRecord& record);
    // Terminates the component; once it is Terminated the record becomes the
    // next step, until then the job comes back in 50 ms.
    void SetStepWhenTerminated(SystemComponent* component, const StepRecord& record);
    // The job (set waiting by the caller) resumes at the step when the call
    // finishes; it holds a reference on itself until then.
    void ContinueOnCallCompletion(CallContext* call, const StepRecord& record);
    void ResumeAtStep(const StepRecord& record);

    const char* GetStepName() const { return m_step.name; }
    std::uint32_t GetStepCount() const { return m_uiStepCount; }
    TimeValue GetStepStartTime() const { return m_tStepStart; }

private:
    StepRecord m_step;
    std::uint32_t m_uiStepCount = 0;
    TimeValue m_tStepStart = 0;
};

// Runs a queued operation later on the object it names, once.
class JobExecuteDelayedOperation : public ContextJob {
public:
    // Takes the operation over.
    explicit JobExecuteDelayedOperation(Operation* operation);
    ~JobExecuteDelayedOperation() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;
    // Forwards the value to the held operation (notice 4).
    virtual void ForwardValue(std::uint32_t value);
    Operation* GetOperation() const { return m_pOperation; }

private:
    Operation* m_pOperation;
};

}  // namespace net
