// Recovers the objects of a station that failed: elects and applies a new
// master for each object the station mastered, one group after another (the
// referee first, then the other objects, then the stations).
#pragma once

#include <cstdint>
#include <list>

#include "net/objdup/jobs/context_job.h"
#include "net/runtime/do_ref.h"

namespace net {

class DuplicatedObject;
class ObjectFaultRecovery;

class JobProcessFault : public ContextJob {
public:
    static constexpr std::uint32_t kNotReadyDelayMs = 1500;
    static constexpr std::uint32_t kRetryDelayMs = 100;

    explicit JobProcessFault(DOHandle station);
    ~JobProcessFault() override;

    // Runs at once when the fault can be processed now, else after 1.5 s.
    static void Queue(DOHandle station);
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;
    // One more object to recover; one that does not qualify is removed.
    void ProcessFault(DuplicatedObject* object);
    // Ready when the core is terminated; not while both stations are known
    // and the session is not participating.
    bool IsReady() const;
    // Objects that the failed station mastered are still here.
    bool HasOrphans() const;

    DOHandle GetFaultyStation() const { return m_uiStation; }
    std::size_t GetRecordCount() const { return m_lRecords.size(); }

private:
    bool CollectObjects();

    DOHandle m_uiStation;
    DORef m_refFaultyStation;
    std::list<ObjectFaultRecovery*> m_lRecords;
};

}  // namespace net
