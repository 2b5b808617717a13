// Named components with a small state machine for initialisation, use and
// termination.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/runtime/result.h"

namespace net {

class ComponentGroup;

// Identifies a class for IsAKindOf: a name and the record of the base class.
struct ClassRecord {
    const char* name;
    const ClassRecord* base;
};

class SystemComponent : public RefCountedObject {
public:
    enum State : std::uint32_t {
        Uninitialized = 1,
        Initializing = 2,
        Ready = 4,
        ReadyInUse = 8,
        Terminating = 16,
        TerminatingInUse = 32,
        Terminated = 64,
        Faulty = 128,
        Unknown = 256,
    };

    static const ClassRecord s_class;

    explicit SystemComponent(const char* name);

    virtual const char* GetClassNameString() const;
    virtual bool IsAKindOf(const ClassRecord* record) const;
    virtual void ReportDiagnostic(std::uint32_t reason);
    virtual void OnStateChange(std::uint32_t newState);
    virtual void PreInitialize();
    virtual void PreTerminate();
    // True when the step is done at once.
    virtual bool BeginInitialization();
    virtual bool EndInitialization();
    virtual bool BeginTermination();
    virtual bool EndTermination();
    virtual bool CanTransitionTo(std::uint32_t state) const;
    virtual bool IsReady() const;
    virtual std::uint32_t TestState();
    // Driven on every TestState by components that advance themselves.
    virtual void Step();

    // Unless forced, a change the transition table refuses returns false.
    bool SetState(std::uint32_t state, bool force = false);
    // Both return the state reached.
    std::uint32_t Initialize();
    std::uint32_t Terminate();
    Result WaitForTerminatedState(std::int32_t timeoutMs);
    void ReportState(std::uint32_t reason, bool enabled);

    std::uint32_t GetState() const { return m_uiState.load(std::memory_order_acquire); }
    std::uint32_t GetUseCount() const { return m_uiUseCount.load(std::memory_order_acquire); }
    const String& GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }
    ComponentGroup* GetGroup() const { return m_pGroup; }
    void SetGroup(ComponentGroup* group) { m_pGroup = group; }
    std::uint32_t GetDiagnostic() const { return m_uiDiagnostic; }
    void ClearDiagnostic() { m_uiDiagnostic = 0; }

    static const char* GetStateName(std::uint32_t state);

    // A scoped use: held only when the component was ready.
    class UseLock {
    public:
        explicit UseLock(SystemComponent& component);
        ~UseLock();
        UseLock(const UseLock&) = delete;
        UseLock& operator=(const UseLock&) = delete;
        bool IsAcquired() const { return m_bAcquired; }

    private:
        SystemComponent& m_component;
        bool m_bAcquired;
    };

protected:
    std::uint32_t m_uiDiagnostic = 0;

private:
    String m_strName;
    std::atomic<std::uint32_t> m_uiState{Uninitialized};
    std::atomic<std::uint32_t> m_uiUseCount{0};
    ComponentGroup* m_pGroup = nullptr;
};

}  // namespace net
