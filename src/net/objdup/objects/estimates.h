// Small records that the extrapolated datasets lean on: a cached estimate
// between two objects, and the marks a station keeps per object and key of
// what it was last sent.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "net/objdup/operations/operation.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/time_value.h"

namespace net {

class PairEstimate {
public:
    static constexpr float kInvalid = -1.0f;
    static constexpr std::uint32_t kLifetimeMs = 1000;

    // The first object's estimate towards the second; the same pair asked
    // again within a second gets the cached value. -1 when either object is
    // missing (0xA0030004) or of no known class (0xE003000C).
    float Get(DOHandle a, DOHandle b);
    std::uint32_t GetComputations() const { return m_uiComputations; }

private:
    float m_fValue = kInvalid;
    DOHandle m_uiA = 0;
    DOHandle m_uiB = 0;
    TimeValue m_tComputed = 0;
    std::uint32_t m_uiComputations = 0;
};

class StationUpdateMarks {
public:
    void Set(DOHandle object, std::uint32_t key, std::uint32_t mark) { m_map[{object, key}] = mark; }
    // 0 when there is none.
    std::uint32_t Get(DOHandle object, std::uint32_t key) const;
    void EraseObject(DOHandle object);
    std::size_t GetCount() const { return m_map.size(); }

private:
    std::map<std::pair<DOHandle, std::uint32_t>, std::uint32_t> m_map;
};

// Keeps the stations' marks clean: a station that leaves an object's
// duplication set, and every station of it when the object goes or changes
// master here, forget the object.
class StationUpdateMarksObserver : public OperationObserver {
public:
    static constexpr std::int32_t kPriority = -100;  // before the effect empties the set
    void OnOperation(Operation& operation) override;
};

}  // namespace net
