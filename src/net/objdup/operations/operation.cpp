/*
 * Supplies the default answers of an operation and runs the structures that announce it. A push or
 * pop on the stack hands the operation to the observer list, which calls the observers in one
 * priority band. Trace events pass a process-wide filter on their way to the operation's own
 * notice hook. Stack and list hold bare pointers, so an operation or observer must outlive its
 * entry.
 */
#include "net/objdup/operations/operation.h"

#include <atomic>

#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"
#include "net/runtime/log.h"

namespace net {

namespace {
std::atomic<Operation::TraceFilter> traceFilter{nullptr};

DOHandle stationOrLocal(DOHandle station)
{
    return station ? station : Station::GetLocalStationHandle();
}
}  // namespace

Operation::Operation(DOHandle station, DuplicatedObject* target) : m_uiStation(stationOrLocal(station))
{
    m_refTarget.Assign(target);
}

Operation::Operation(DOHandle station, DOHandle target) : m_uiStation(stationOrLocal(station))
{
    m_refTarget.AssignHandle(target);
}

Operation::~Operation() = default;

void Operation::OnNotice() {}

void Operation::OnNotice(std::uint32_t, std::uint32_t) {}

DOHandle Operation::GetParameterStation() const
{
    return 0;
}

Operation* Operation::Clone() const
{
    return nullptr;
}

bool Operation::Concerns(std::uint8_t) const
{
    return false;
}

bool Operation::GetBooleanProperty() const
{
    return false;
}

bool Operation::IsFromLocalStation() const
{
    DOHandle local = Station::GetLocalStationHandle();
    // Without the zero test, an operation built while the local handle is 0 would match, as its
    // station stays 0 too.
    return local != 0 && m_uiStation == local;
}

DOHandle Operation::GetTargetHandle() const
{
    return m_refTarget.Get() ? m_refTarget.Get()->GetHandle() : m_refTarget.GetHandle();
}

void Operation::TraceEvent(std::uint32_t event)
{
    if (!TraceLog::GetInstance().HasFlags(0x10))
        return;
    // Loaded once, so a filter cleared by another thread between the test and the call does no
    // harm here.
    TraceFilter filter = traceFilter.load();
    if (filter && !filter(*this))
        return;
    OnNotice(event, 16);
}

void Operation::TraceCustom(std::uint32_t value)
{
    OnNotice(NoticeCustom, value);
}

void Operation::SetTraceFilter(TraceFilter filter)
{
    traceFilter.store(filter);
}

void Operation::CopyBaseFrom(const Operation& other)
{
    // The started, done and denied marks are not copied: a clone begins with all three false.
    for (int i = 0; i < 3; ++i)
        m_auiApproval[i] = other.m_auiApproval[i];
}

void OperationObserverList::Add(OperationObserver* observer, std::int32_t priority)
{
    if (!observer)
        return;
    auto it = m_lObservers.begin();
    // Equal priorities keep their order of arrival: adding 3 to -5, 3, 7 puts it between 3 and 7.
    while (it != m_lObservers.end() && it->first <= priority)
        ++it;
    m_lObservers.insert(it, {priority, observer});
}

bool OperationObserverList::Remove(OperationObserver* observer)
{
    for (auto it = m_lObservers.begin(); it != m_lObservers.end(); ++it) {
        // One entry goes per call, so an observer added twice needs two removals.
        if (it->second == observer) {
            m_lObservers.erase(it);
            return true;
        }
    }
    return false;
}

void OperationObserverList::Notify(Operation& operation, std::int32_t low, std::int32_t high) const
{
    // A copy: an observer may leave the list while it is told.
    auto observers = m_lObservers;
    // An observer removed during the round is still called from the copy and must live until the
    // round ends.
    for (auto& entry : observers)
        if (entry.first >= low && entry.first <= high)
            entry.second->OnOperation(operation);
}

void OperationStack::Push(Operation* operation)
{
    // Stacked before the notice, so observers find it on top. A null entry is announced to no one
    // but still needs its pop.
    m_vOperations.push_back(operation);
    if (operation)
        m_observers.Notify(*operation, -1024, -1);
}

void OperationStack::Pop()
{
    if (m_vOperations.empty())
        return;
    // The operation is still on top while observers run. Whatever they push they must pop before
    // returning, or the last line removes the wrong entry.
    if (Operation* operation = m_vOperations.back())
        m_observers.Notify(*operation, 1, 1024);
    m_vOperations.pop_back();
}

}  // namespace net
