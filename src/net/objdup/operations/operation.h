// Operations: the description of one change the layer makes on behalf of a
// station (its type, name, station and target object), asked for approval
// and announced to the observers before it happens.
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "net/objdup/objects/counted_ref.h"
#include "net/objdup/objects/state_machine.h"
#include "net/runtime/do_ref.h"

namespace net {

class DuplicatedObject;

class Operation {
public:
    enum Type : std::uint32_t {
        FaultRecovery = 5,
        AddToStore = 6,
        CallMethod = 7,
        UpdateDataSet = 8,
        RemoveFromStore = 9,
        ChangeMasterStation = 13,
        ChangeDupSet = 14,
        JoinSession = 15,
        LeaveSession = 16,
        CallProtocolMethod = 17,
        CreateMaster = 18,
    };
    // Codes of the two-argument hook.
    enum Notice : std::uint32_t {
        NoticeBegin = 0,
        NoticeEnd = 1,
        NoticeApproved = 2,
        NoticeDenied = 3,
        NoticeCustom = 4,  // also: refused by the object (value 1)
    };

    // Station 0 stands for the local station.
    Operation(DOHandle station, DuplicatedObject* target);
    Operation(DOHandle station, DOHandle target);
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual std::uint32_t GetTypeQuery() const { return GetType(); }
    virtual std::uint32_t GetType() const = 0;
    virtual const char* GetName() const = 0;
    virtual void OnNotice();
    virtual void OnNotice(std::uint32_t code, std::uint32_t value);
    // The station that must be connected before the operation runs; 0 for
    // none.
    virtual DOHandle GetParameterStation() const;
    // A full copy for an operation that must wait; null when it has none.
    virtual Operation* Clone() const;
    // Whether the operation concerns the dataset.
    virtual bool Concerns(std::uint8_t dataSetIndex) const;
    virtual bool GetBooleanProperty() const;

    DOHandle GetStation() const { return m_uiStation; }
    bool IsFromLocalStation() const;
    DuplicatedObject* GetTarget() const { return m_refTarget.Get(); }
    DOHandle GetTargetHandle() const;
    void SetTarget(DuplicatedObject* target) { m_refTarget.Assign(target); }

    bool IsStarted() const { return m_bStarted; }
    bool IsDone() const { return m_bDone; }
    bool IsDenied() const { return m_bDenied; }
    void MarkStarted() { m_bStarted = true; }
    void MarkDone() { m_bDone = true; }
    void MarkDenied() { m_bDenied = true; }

    // Calls the trace hook with the event when the trace log's flag word has
    // bit 0x10 set.
    void TraceEvent(std::uint32_t event);
    void TraceCustom(std::uint32_t value);
    using TraceFilter = bool (*)(Operation& operation);
    static void SetTraceFilter(TraceFilter filter);

protected:
    void CopyBaseFrom(const Operation& other);

private:
    std::uint32_t m_auiApproval[3] = {0, 0, 0};
    DOHandle m_uiStation;
    CountedRef m_refTarget;
    bool m_bStarted = false;
    bool m_bDone = false;
    bool m_bDenied = false;
};

// An operation on its way through an object's state machine; its signal is
// the operation's type. The state that consumes it leaves the effect's result.
class OperationEvent : public StateEvent {
public:
    explicit OperationEvent(Operation& operation)
        : StateEvent(static_cast<std::uint16_t>(operation.GetType())), m_operation(operation)
    {
    }
    Operation& GetOperation() const { return m_operation; }

    bool m_bResult = false;

private:
    Operation& m_operation;
};

// Told about operations, in priority order.
class OperationObserver {
public:
    virtual ~OperationObserver() = default;
    virtual void OnOperation(Operation& operation) = 0;
};

// Observers kept in ascending priority; a new one goes after every observer
// of equal or lower priority.
class OperationObserverList {
public:
    void Add(OperationObserver* observer, std::int32_t priority);
    bool Remove(OperationObserver* observer);
    // Tells the observers whose priority lies in low..high.
    void Notify(Operation& operation, std::int32_t low, std::int32_t high) const;
    std::size_t GetSize() const { return m_lObservers.size(); }

private:
    std::list<std::pair<std::int32_t, OperationObserver*>> m_lObservers;
};

// The operations being executed, innermost last. Observers of negative
// priority hear of a push, positive ones of a pop; priority 0 never.
class OperationStack {
public:
    void Push(Operation* operation);
    void Pop();
    Operation* Top() const { return m_vOperations.empty() ? nullptr : m_vOperations.back(); }
    std::size_t GetDepth() const { return m_vOperations.size(); }
    OperationObserverList& GetObservers() { return m_observers; }

private:
    std::vector<Operation*> m_vOperations;
    OperationObserverList m_observers;
};

}  // namespace net
