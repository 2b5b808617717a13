// The calls of a protocol that await a reply, by 16-bit call id, and the
// sweeps that end them: expired calls, calls to a station that left, and
// every call when the local station leaves.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "net/runtime/do_ref.h"
#include "net/runtime/result.h"

namespace net {

class DOCallContext;
class Job;

class CallRegister {
public:
    static constexpr std::uint32_t kExpiryPeriodMs = 100;

    CallRegister();
    // Every entry is unregistered.
    ~CallRegister();
    CallRegister(const CallRegister&) = delete;
    CallRegister& operator=(const CallRegister&) = delete;

    // The id to use; the next id is the first value after it that is neither
    // 0 nor registered.
    std::uint16_t NewCallID();
    // Takes a reference and enters the context under its call id.
    bool Register(DOCallContext* call);
    bool AssignAndRegister(DOCallContext* call);
    // Removes the entry, clears the call id, drops the register's reference.
    void Unregister(DOCallContext* call);
    // With a new reference, or null.
    DOCallContext* Find(std::uint16_t id);
    std::size_t GetCount() const { return m_mapCalls.size(); }

    // Each walks a snapshot: a call may leave the register meanwhile.
    void CancelAll();
    void CheckExpiredCalls();
    void CancelCallToStation(DOHandle station);
    void NotifyAll(std::uint32_t flag);
    void RetryCallsOnObject(DOHandle object, const Result& outcome);
    // The first call of the kind in progress aimed at the object (and at the
    // station when one is given), with a reference; null when there is none.
    DOCallContext* FindCallInProgress(std::uint8_t kind, DOHandle object, DOHandle station);

    // A job that sweeps expired calls every 100 ms while it lives.
    void QueueCheckExpiredCalls();
    void StopCheckExpiredCalls();
    // A one-shot job for CancelCallToStation.
    void QueueCancelCallToStation(DOHandle station);

private:
    std::vector<DOCallContext*> Snapshot();

    std::map<std::uint16_t, DOCallContext*> m_mapCalls;
    std::uint16_t m_uiNextID = 1;
    Job* m_pExpiryJob = nullptr;
};

}  // namespace net
