// A job that belongs to the duplicated-object core current when it was made
// and runs with that core current. A job whose core has gone completes
// without running.
#pragma once

#include "net/runtime/job.h"

namespace net {

class DOCore;

class ContextJob : public Job {
public:
    explicit ContextJob(const char* name);
    void Execute() final;
    // The job's work, with its core current.
    virtual void ExecuteInCore() = 0;
    DOCore* GetCore() const { return m_pCore; }

private:
    DOCore* m_pCore;
};

}  // namespace net
