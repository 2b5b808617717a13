// What the runtime's fault recovery needs of duplicated objects and
// stations. The duplicated-object layer's classes build on these.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/do_ref.h"

namespace net {

class DuplicatedObject : public DORefTarget {
public:
    static constexpr std::uint8_t kLevelUnknown = 255;

    DOHandle GetMasterStation() const { return m_uiMasterStation.load(std::memory_order_acquire); }
    void SetMasterStation(DOHandle station) { m_uiMasterStation.store(station, std::memory_order_release); }
    std::uint8_t GetMasterLevel() const { return m_byMasterLevel.load(std::memory_order_acquire); }
    void SetMasterLevel(std::uint8_t level) { m_byMasterLevel.store(level, std::memory_order_release); }

    // True when the master station is the local station, or when no local
    // station is known yet; false when the object has no master.
    bool IsADuplicationMaster() const override;

    // Writes the object to the trace log when the log's flags ask for it.
    virtual void Trace(std::uint32_t flags);

    // False at once when the object takes no part in master changes (flag
    // bit 0 clear); otherwise runs its fault-recovery operation, a forced
    // change of master to the new master at that level, and returns its
    // outcome.
    bool RecoverFromFault(DOHandle newMaster, std::uint8_t level);

protected:
    virtual bool ExecuteFaultRecovery(DOHandle newMaster, std::uint8_t level) = 0;

private:
    std::atomic<DOHandle> m_uiMasterStation{0};
    std::atomic<std::uint8_t> m_byMasterLevel{0};
};

class Station : public DuplicatedObject {
public:
    // The local station of the current context; false (and 0) when none is
    // known yet.
    static bool GetLocalStationHandle(DOHandle* handle);
    static void SetLocalStationHandle(DOHandle handle);

    // True when the station's connection end point exists and reports
    // Faulty. A station without an end point is not faulty.
    virtual bool IsConnectionFaulty();
};

}  // namespace net
