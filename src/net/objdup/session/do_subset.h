// A component over a part of the object store. Terminating it purges the
// objects: calls still aimed at them are answered, masters go (emigrating
// where they can), duplicas are dropped, and whatever is left after the
// grace period is reported and forced out.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/system_component.h"
#include "net/runtime/time_value.h"

namespace net {

class DOFilter;
class DuplicatedObject;

class DOSubset : public SystemComponent {
public:
    static const ClassRecord s_class;
    // The subset is what the filter selects; the subset owns it.
    DOSubset(const char* name, DOFilter* filter);
    ~DOSubset() override;
    // The application's objects: handles of the user classes.
    static DOFilter* CreateUserObjectsFilter();
    const char* GetClassNameString() const override { return "DOSubset"; }
    bool IsAKindOf(const ClassRecord* record) const override;
    bool BeginTermination() override;
    // The purge; true once no master of the subset is left.
    bool EndTermination() override;

    void SetGracePeriod(std::uint32_t ms) { m_uiGracePeriod = ms; }
    bool Admits(const DuplicatedObject& object) const;
    // The objects of the subset in one set of the store (ObjectStore kinds).
    std::vector<DuplicatedObject*> Select(std::uint32_t set) const;

private:
    DOFilter* m_pFilter;
    std::uint32_t m_uiGracePeriod = 0;
    TimeValue m_tGraceEnd = 0;
};

}  // namespace net
