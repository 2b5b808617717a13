/*
 * Tracks calls awaiting an outcome by number, and keeps a stack of caller pairs for each thread. A
 * call enters the table through Register and leaves through Unregister or teardown; ending one can
 * change the table, which shapes both loops that end calls. The table takes no lock itself, so its
 * callers must serialise access, while CallerContextStack guards its map with m_cs.
 */
#include "net/runtime/pending_call_table.h"

#include <vector>

#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"

namespace net {

PendingCallTable::~PendingCallTable() = default;

std::uint32_t PendingCallTable::Register(CallContext* context)
{
    std::uint32_t id = m_uiNextCallID++;
    // After 0xFFFFFFFF the numbering continues at 1, so wrapping does not hand out 0.
    if (m_uiNextCallID == 0)
        m_uiNextCallID = 1;
    m_mapCalls[id] = context;
    return id;
}

void PendingCallTable::Unregister(std::uint32_t callID)
{
    m_mapCalls.erase(callID);
}

CallContext* PendingCallTable::Find(std::uint32_t callID) const
{
    auto found = m_mapCalls.find(callID);
    return found == m_mapCalls.end() ? nullptr : found->second;
}

void PendingCallTable::EndCallsTo(const EndPoint* endPoint, std::uint32_t cid)
{
    // Matching calls are gathered first because ending a call can remove its entry and upset a
    // running iteration. The reference taken on each keeps it alive until its turn in the second
    // loop.
    std::vector<CallContext*> ending;
    for (auto& entry : m_mapCalls) {
        CallContext* call = entry.second;
        if (call->GetState() != CallContext::CallInProgress)
            continue;
        // A cid of 0 means no match by companion; otherwise every call whose companion is 0 would
        // be ended too.
        if (call->GetTargetEndPoint() == endPoint || (cid != 0 && call->GetTargetCompanion() == cid)) {
            call->AcquireRef();
            ending.push_back(call);
        }
    }
    for (CallContext* call : ending) {
        call->SetStateToCallFailure(Result(0x80010004));
        call->ReleaseRef();
    }
}

void PendingCallTable::CancelAllOnTeardown()
{
    TraceLog& trace = TraceLog::GetInstance();
    if (!m_mapCalls.empty() && trace.GetThreshold() < 5)
        trace.Trace(LogError, "%s", "Canceling pending calls on teardown.");
    // Starts again from the first entry each round, since no iterator can be trusted to survive
    // SetState. Erasing by id does nothing if the entry is already gone, and otherwise guarantees
    // progress.
    while (!m_mapCalls.empty()) {
        std::uint32_t id = m_mapCalls.begin()->first;
        CallContext* call = m_mapCalls.begin()->second;
        // Cancelling removes the entry; one that cannot be cancelled any more
        // leaves the table all the same.
        call->SetState(CallContext::CallCancelled, Result(), true);
        m_mapCalls.erase(id);
    }
}

CallerContextStack::CallerContextStack() = default;

CallerContextStack::~CallerContextStack() = default;

// Must be called with m_cs held, and the reference used only while it is. A thread's first use
// copies the default list, so a later SetDefault does not reach it until its list is cleared.
std::list<CallerContextStack::Pair>& CallerContextStack::ThreadList()
{
    std::uint32_t thread = GetCurrentThreadId();
    auto found = m_mapThreads.find(thread);
    if (found == m_mapThreads.end())
        found = m_mapThreads.emplace(thread, m_lDefault).first;
    return found->second;
}

void CallerContextStack::ClearAll()
{
    ScopedCS guard(m_cs);
    m_mapThreads.clear();
}

void CallerContextStack::ClearCurrentThread()
{
    ScopedCS guard(m_cs);
    m_mapThreads.erase(GetCurrentThreadId());
}

void CallerContextStack::Push(std::uint32_t pid, std::uint32_t cid)
{
    ScopedCS guard(m_cs);
    // The front of the list is the top of the stack, where Pop and the Top methods look.
    ThreadList().emplace_front(pid, cid);
}

void CallerContextStack::Pop()
{
    ScopedCS guard(m_cs);
    std::list<Pair>& list = ThreadList();
    // Popping an empty stack does nothing; pairs copied from the default can be popped like pushed
    // ones.
    if (!list.empty())
        list.pop_front();
}

std::uint32_t CallerContextStack::TopPID()
{
    ScopedCS guard(m_cs);
    std::list<Pair>& list = ThreadList();
    return list.empty() ? 0 : list.front().first;
}

std::uint32_t CallerContextStack::TopCID()
{
    ScopedCS guard(m_cs);
    std::list<Pair>& list = ThreadList();
    return list.empty() ? 0 : list.front().second;
}

void CallerContextStack::SetDefault(const std::list<Pair>& pairs)
{
    ScopedCS guard(m_cs);
    m_lDefault = pairs;
}

// Gives 0 when there is no Core or it has no caller contexts, the same answer as for an empty
// stack.
std::uint32_t CallerContextStack::CurrentPID()
{
    Core* core = Core::GetInstance();
    return core && core->GetCallerContexts() ? core->GetCallerContexts()->TopPID() : 0;
}

std::uint32_t CallerContextStack::CurrentCID()
{
    Core* core = Core::GetInstance();
    return core && core->GetCallerContexts() ? core->GetCallerContexts()->TopCID() : 0;
}

}  // namespace net
