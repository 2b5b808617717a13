/*
 * Ties a job to the core current at its construction: the constructor attaches it, each run looks
 * the core up again, and the destructor detaches it.
 */
#include "net/objdup/jobs/context_job.h"

#include "net/objdup/core/do_core.h"

namespace net {

ContextJob::ContextJob(const char* name) : Job(name), m_pCore(DOCore::GetInstance()), m_bHadCore(m_pCore != nullptr)
{
    if (m_pCore && !m_pCore->AttachJob(this))
        m_pCore = nullptr;
}

ContextJob::~ContextJob()
{
    DOCore::DetachJob(this);
}

DOCore* ContextJob::GetCore() const
{
    return DOCore::CoreOfJob(this);
}

void ContextJob::ReleaseCoreResources() {}

void ContextJob::Execute()
{
    DOCore* core = GetCore();
    // Tells a job whose core has gone, or refused it, from one made without a core, which still
    // runs.
    if (m_bHadCore && !core) {
        Complete();
        return;
    }
    DOCore::Scope scope(core);
    ExecuteInCore();
}

}  // namespace net
