/*
 * Runs a set of member components as one component. Initialization and termination are passed on
 * to the members not yet there, and the member states are folded into one value that decides
 * whether the group may follow. The begin and end hooks and Step each make one pass over the list,
 * so slower members are brought along over repeated calls. The group holds one reference for each
 * list entry, taken over in Add and given back in Remove.
 */
#include "net/runtime/component_group.h"

#include "net/runtime/log.h"

namespace net {

const ClassRecord ComponentGroup::s_class = {"ComponentGroup", &SystemComponent::s_class};

ComponentGroup::ComponentGroup(const char* name) : SystemComponent(name) {}

ComponentGroup::~ComponentGroup()
{
    // Remove finds the front entry at once, so each round shortens the list by one and releases
    // that member.
    while (!m_lMembers.empty())
        Remove(m_lMembers.front());
}

const char* ComponentGroup::GetClassNameString() const
{
    return "ComponentGroup";
}

bool ComponentGroup::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

void ComponentGroup::ReportDiagnostic(std::uint32_t reason)
{
    SystemComponent::ReportDiagnostic(reason);
    TraceLevelGuard indent(2);
    for (SystemComponent* member : m_lMembers)
        member->ReportState(reason, true);
}

std::uint32_t ComponentGroup::GetAggregateState() const
{
    // The states are OR-ed as bits, so the tests below ask which states occur at all, and their
    // order sets the priority: one Faulty member outweighs the rest. Ready with Initializing gives
    // Initializing; Ready with Terminated gives Terminating.
    std::uint32_t bits = 0;
    for (SystemComponent* member : m_lMembers)
        bits |= member->GetState();
    std::uint32_t state;
    if (bits & Faulty)
        state = Faulty;
    else if (bits & Unknown)
        state = Unknown;
    else if (bits == Uninitialized || bits == Terminated)
        state = bits;
    else if ((bits & ~(Ready | ReadyInUse)) == 0)
        state = Ready;
    else if ((bits & ~(Uninitialized | Initializing | Ready | ReadyInUse)) == 0)
        state = Initializing;
    else if (bits & ~(Ready | ReadyInUse | Terminating | TerminatingInUse | Terminated))
        state = Unknown;
    else
        state = Terminating;
    // While the group itself is in use, a state with no in-use form, even Terminated, is reported
    // as Unknown.
    if (GetUseCount() > 0) {
        if (state == Ready || state == ReadyInUse)
            return ReadyInUse;
        if (state == Terminating || state == TerminatingInUse)
            return TerminatingInUse;
        return Unknown;
    }
    return state;
}

// A group is driven through its members: each step drives the ones not
// there yet, and the group follows once all are.
bool ComponentGroup::BeginInitialization()
{
    return DriveMembersToReady();
}

bool ComponentGroup::EndInitialization()
{
    return DriveMembersToReady();
}

// An empty group has nothing to wait for.
bool ComponentGroup::BeginTermination()
{
    return DriveMembersToTerminated();
}

bool ComponentGroup::EndTermination()
{
    return DriveMembersToTerminated();
}

bool ComponentGroup::DriveMembersToReady()
{
    for (SystemComponent* member : m_lMembers)
        if (!member->IsReady())
            member->Initialize();
    // Read after the pass, so members that became ready inside Initialize count in this same call.
    // A group in use gets ReadyInUse at best, which does not pass this test.
    return GetAggregateState() == Ready;
}

bool ComponentGroup::DriveMembersToTerminated()
{
    for (SystemComponent* member : m_lMembers)
        if (member->GetState() != Terminated)
            member->Terminate();
    return m_lMembers.empty() || GetAggregateState() == Terminated;
}

void ComponentGroup::Step()
{
    // The aggregate is read before the members are driven, so the group changes state on a later
    // Step than the one that finished them. An empty group moves on at once.
    switch (GetState()) {
    case Terminating:
        if (GetAggregateState() != Terminated && !m_lMembers.empty()) {
            for (SystemComponent* member : m_lMembers)
                if (member->TestState() != Terminated)
                    member->Terminate();
        } else {
            SetState(Terminated);
        }
        break;
    case Initializing:
        if (GetAggregateState() != Ready && !m_lMembers.empty()) {
            for (SystemComponent* member : m_lMembers)
                if (!member->IsReady())
                    member->Initialize();
        } else {
            SetState(Ready);
        }
        break;
    default:
        break;
    }
}

void ComponentGroup::Add(SystemComponent* member)
{
    if (!member)
        return;
    m_lMembers.push_back(member);
    member->SetGroup(this);
    TestState();
}

bool ComponentGroup::Remove(SystemComponent* member)
{
    for (auto it = m_lMembers.begin(); it != m_lMembers.end(); ++it) {
        if (*it == member) {
            m_lMembers.erase(it);
            // The member may have joined another group since, and that link must stay.
            if (member->GetGroup() == this)
                member->SetGroup(nullptr);
            // Comes last because it may delete the member.
            member->ReleaseRef();
            return true;
        }
    }
    return false;
}

SystemComponent* ComponentGroup::FindMember(const char* name) const
{
    // The earliest added member wins when names repeat, and the caller gets no reference of its
    // own.
    for (SystemComponent* member : m_lMembers)
        if (member->GetName().IsEqual(name))
            return member;
    return nullptr;
}

}  // namespace net
