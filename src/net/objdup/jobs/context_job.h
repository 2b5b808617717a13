// A job that belongs to the duplicated-object core current when it was made
// and runs with that core current. When the core goes first, its jobs give
// back what they hold of its objects and complete without running.
#pragma once

#include "net/runtime/job.h"

namespace net {

class DOCore;

class ContextJob : public Job {
public:
    explicit ContextJob(const char* name);
    ~ContextJob() override;
    void Execute() final;
    // The job's work, with its core current.
    virtual void ExecuteInCore() = 0;
    // The core is going: let go of its objects (called with the core
    // current, under the core lock).
    virtual void ReleaseCoreResources();
    DOCore* GetCore() const;

private:
    friend class DOCore;
    DOCore* m_pCore;
    bool m_bHadCore;
};

}  // namespace net
