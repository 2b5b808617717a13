#include "net/objdup/jobs/context_job.h"

#include "net/objdup/core/do_core.h"

namespace net {

ContextJob::ContextJob(const char* name) : Job(name), m_pCore(DOCore::GetInstance()) {}

void ContextJob::Execute()
{
    if (m_pCore && !DOCore::IsAlive(m_pCore)) {
        Complete();
        return;
    }
    DOCore::Scope scope(m_pCore);
    ExecuteInCore();
}

}  // namespace net
