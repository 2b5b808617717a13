// The two structures a Core keeps for the calls of its protocols: the table
// of pending calls, which numbers every started call and ends calls in bulk,
// and the per-thread stack of the callers (PID, CID) being served, which the
// log header prints.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>

#include "net/runtime/critical_section.h"

namespace net {

class CallContext;
class EndPoint;

// Used under the core lock.
class PendingCallTable {
public:
    PendingCallTable() = default;
    ~PendingCallTable();
    PendingCallTable(const PendingCallTable&) = delete;
    PendingCallTable& operator=(const PendingCallTable&) = delete;

    // Ids start at 1 and are never reused within the table's life; the u32
    // skips 0 when it wraps.
    std::uint32_t Register(CallContext* context);
    void Unregister(std::uint32_t callID);
    CallContext* Find(std::uint32_t callID) const;
    std::size_t GetCount() const { return m_mapCalls.size(); }

    // Fails with 0x80010004 every call in progress that was sent through the
    // end point or, when cid is not 0, to that connection id. The calls are
    // collected first, so ending one may change the table.
    void EndCallsTo(const EndPoint* endPoint, std::uint32_t cid);
    // Cancels every call left (outcome 0x80010001) and empties the table.
    void CancelAllOnTeardown();

private:
    std::map<std::uint32_t, CallContext*> m_mapCalls;
    std::uint32_t m_uiNextCallID = 1;
};

class CallerContextStack {
public:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;  // PID, CID

    CallerContextStack();
    virtual ~CallerContextStack();
    CallerContextStack(const CallerContextStack&) = delete;
    CallerContextStack& operator=(const CallerContextStack&) = delete;

    virtual void ClearAll();
    virtual void ClearCurrentThread();

    void Push(std::uint32_t pid, std::uint32_t cid);
    // Nothing when the thread's list is empty.
    void Pop();
    // 0 when the calling thread's list is empty.
    std::uint32_t TopPID();
    std::uint32_t TopCID();
    void SetDefault(const std::list<Pair>& pairs);

    // The log-header sources: the current Core's stack, 0 without a Core.
    static std::uint32_t CurrentPID();
    static std::uint32_t CurrentCID();

private:
    std::list<Pair>& ThreadList();

    std::list<Pair> m_lDefault;
    CriticalSection m_cs{kLockLevelLeaf};
    std::map<std::uint32_t, std::list<Pair>> m_mapThreads;
};

}  // namespace net
