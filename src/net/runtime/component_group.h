// A component that owns member components and derives its life cycle from
// theirs: Ready when every member is Ready, Terminated when every member is
// Terminated. Polling its state advances it.
#pragma once

#include <list>

#include "net/runtime/system_component.h"

namespace net {

class ComponentGroup : public SystemComponent {
public:
    static const ClassRecord s_class;

    explicit ComponentGroup(const char* name);
    ~ComponentGroup() override;

    const char* GetClassNameString() const override;
    bool IsAKindOf(const ClassRecord* record) const override;
    void ReportDiagnostic(std::uint32_t reason) override;
    bool BeginInitialization() override;
    bool EndInitialization() override;
    bool BeginTermination() override;
    bool EndTermination() override;
    void Step() override;

    // Takes over the caller's reference; null adds nothing.
    void Add(SystemComponent* member);
    bool Remove(SystemComponent* member);
    std::size_t GetMemberCount() const { return m_lMembers.size(); }
    SystemComponent* FindMember(const char* name) const;

    // The state the members add up to.
    std::uint32_t GetAggregateState() const;

private:
    bool DriveMembersToReady();
    bool DriveMembersToTerminated();

    std::list<SystemComponent*> m_lMembers;
};

}  // namespace net
