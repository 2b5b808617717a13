// The last step of a join request that the session master processed with
// success: the carried operation ends and the job completes.
#pragma once

#include <cstdint>

#include "net/runtime/job.h"

namespace net {

// The operation a join request carries, as its steps see it.
class JoinOperation {
public:
    virtual ~JoinOperation() = default;
    // Announces the end of the operation; 1 for success.
    virtual void End(std::uint32_t value) = 0;
};

class JobProcessJoinRequest : public Job {
public:
    static constexpr const char* kJoinSuccessStep = "JobProcessJoinRequest::JoinSuccess";
    // Told of every operation end before the operation itself.
    using OperationHook = void (*)(JoinOperation* operation, std::uint32_t value);

    // Takes over the operation (null for none).
    explicit JobProcessJoinRequest(JoinOperation* operation);
    ~JobProcessJoinRequest() override;

    static void SetOperationHook(OperationHook hook);
    static OperationHook GetOperationHook();

    void Execute() override;
    // Ends the join operation with success and completes the job.
    void JoinSuccess();

    const char* GetStepName() const { return m_szStep; }
    JoinOperation* GetJoinOperation() const { return m_pOperation; }

private:
    JoinOperation* m_pOperation;
    const char* m_szStep = kJoinSuccessStep;
};

}  // namespace net
