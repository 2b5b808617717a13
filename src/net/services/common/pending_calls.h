// What the back-end jobs do with their callers' calls: find one again by its
// id (a caller that gave up has none), end it once, and queue a job.
#pragma once

#include <cstdint>

#include "net/runtime/call_context.h"

namespace net {

class Job;

// Null when the call has gone.
CallContext* FindPendingCall(std::uint32_t callID);
// Under the core lock: the call ends with the state and outcome when it is
// still in progress. True when it did.
bool EndPendingCall(std::uint32_t callID, std::uint32_t state, const Result& outcome);
// Files the job on the current scheduler; without one the job is let go and
// false returned.
bool QueueJob(Job* job);

}  // namespace net
