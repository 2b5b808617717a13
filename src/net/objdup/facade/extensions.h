// The optional components the facade registers: the adapter extension (a
// work queue in the Core's group), the session clock extension (the
// "Session" group is Ready only once the clock is synchronised) and the
// global discovery extension (every object is duplicated on every
// participating station).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "net/objdup/operations/operation.h"
#include "net/runtime/memory.h"
#include "net/runtime/system_component.h"

namespace net {

class DuplicatedObject;
class Station;

// An item of the adapter's queue; what it does is the poster's.
class AdapterWorkItem : public RefCountedObject {
public:
    virtual void Execute() = 0;
};

class AdapterExtension : public SystemComponent {
public:
    AdapterExtension();
    ~AdapterExtension() override;
    const char* GetClassNameString() const override { return "AdapterExtension"; }
    bool BeginTermination() override;

    // False when the context has one already or the Core has no group.
    static bool Register();
    static AdapterExtension* GetInstance();

    // Refused once closing.
    bool Post(AdapterWorkItem* item);
    // Runs the queued items; true when the queue was drained.
    bool Process();
    std::size_t GetPendingCount();

private:
    std::mutex m_lock;
    std::deque<AdapterWorkItem*> m_dItems;
    bool m_bClosing = false;
};

class SessionClockExtension : public SystemComponent {
public:
    SessionClockExtension();
    const char* GetClassNameString() const override { return "SessionClockExtension"; }
    bool BeginInitialization() override;
    bool EndInitialization() override;
    bool BeginTermination() override;
    static bool Register();
};

// The duplication rule: stations that join or change state get every object
// mastered here that they take; objects published here go to every
// participating station.
class GlobalDiscoveryRule : public OperationObserver {
public:
    static constexpr std::int32_t kPriority = 600;
    void OnOperation(Operation& operation) override;
    // Adds the station to every object mastered here that it takes.
    static void DuplicateOnStation(Station& station);
    // Adds every participating station that takes the object.
    static void DuplicateObject(DuplicatedObject& object);
    static bool IsEligible(DuplicatedObject& object);
};

class GlobalDiscoveryExtension : public SystemComponent {
public:
    GlobalDiscoveryExtension();
    ~GlobalDiscoveryExtension() override;
    const char* GetClassNameString() const override { return "GlobalDiscoveryExtension"; }
    bool BeginInitialization() override;
    bool BeginTermination() override;
    static bool Register();
    // Whether the context's rule is in force.
    static bool IsActive();

private:
    GlobalDiscoveryRule m_rule;
    std::uint32_t m_uiValue = 500;
    bool m_bInstalled = false;
};

}  // namespace net
