// A duplicated object: mastered by one station of the session and held as a
// duplica by others. Every change of its life is an operation run through
// ProcessOperation and the object's life-cycle state machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "net/objdup/core/do_handle.h"
#include "net/objdup/core/do_set.h"
#include "net/objdup/objects/state_machine.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

class DOCallContext;
class DOClass;
class Message;
class Operation;

namespace ResultCode {
constexpr std::uint32_t kInvalidOnDuplica = 0xE0030000;
constexpr std::uint32_t kInvalidOnMaster = 0xE0030001;
constexpr std::uint32_t kObjectNotFoundWarning = 0xA0030004;
constexpr std::uint32_t kCannotEmigrate = 0xE0030006;
constexpr std::uint32_t kInvalidConstruction = 0xE0030007;
constexpr std::uint32_t kAlreadyPublished = 0xE0030008;
constexpr std::uint32_t kMismatchedTypes = 0xE003000C;
constexpr std::uint32_t kWellKnownCreated = 0xE003000D;
constexpr std::uint32_t kClusterNotInitialized = 0xE0030015;
constexpr std::uint32_t kAccessDenied = 0xE000001B;
// Call outcomes.
constexpr std::uint32_t kStationNotReached = 0x80060001;
constexpr std::uint32_t kTargetStationDisconnect = 0x80060002;
constexpr std::uint32_t kLocalStationLeaving = 0x80060003;
constexpr std::uint32_t kObjectNotFound = 0x80060004;
constexpr std::uint32_t kInvalidRole = 0x80060005;
constexpr std::uint32_t kCallTimeout = 0x80060006;
constexpr std::uint32_t kRMCDispatchFailed = 0x80060007;
constexpr std::uint32_t kMigrationInProgress = 0x80060008;
constexpr std::uint32_t kNoAuthority = 0x80060009;
constexpr std::uint32_t kErrorAccessDenied = 0x80010006;
constexpr std::uint32_t kInvalidParameters = 0x8001000A;
}  // namespace ResultCode

class DuplicatedObject : public DORefTarget, public StateMachine {
public:
    enum Flags : std::uint8_t {
        FlagConstructed = 1,     // constructed and not deleted
        FlagCreatedByClass = 4,  // made by its class for publishing or duplication
        FlagBeingDestroyed = 8,
        FlagFetching = 16,       // asks its master for its data
        FlagPublished = 32,      // master or duplica
        FlagRemovalPending = 64, // goes once its emigration is done
    };
    static constexpr std::uint8_t kLevelUnknown = 255;
    using SessionTimeSource = TimeValue (*)();

    DuplicatedObject();
    ~DuplicatedObject() override;

    // True for the classes the teardown leaves out of the well-known core
    // objects (sessions, generators, the referee, the application's classes).
    virtual bool HasFirstClassFlag() const;
    virtual bool IsAStation() const;
    // Whether a master may be handed to another station when this one leaves.
    virtual bool CanEmigrate(std::uint32_t mode) const;
    // Called when the object enters the store while already counted.
    virtual void OnEnterStore();
    // An estimate of this object towards another; -1 when there is none.
    virtual float EstimateTo(DuplicatedObject* other);
    // Phase 0 before, 1 after the core of an operation that asks for it.
    virtual void OperationBracket(Operation& operation, std::uint32_t phase);
    virtual bool ApproveOperation(Operation& operation);
    virtual void OnOperationBegin(Operation& operation);
    virtual void OnOperationEnd(Operation& operation);
    virtual float GetSecondEstimate();
    // Writes the object to the trace log when its flag word holds every bit
    // of the argument.
    virtual void Trace(std::uint32_t flags);
    virtual void OnOperationCompleted(Operation& operation);
    virtual bool IsWellKnown() const;
    // Whether a station that is still joining takes the object.
    virtual bool IsAcceptedWhileJoining() const;

    // Master and duplica.
    DOHandle GetMasterStation() const { return m_uiMasterStation.load(std::memory_order_acquire); }
    void SetMasterStation(DOHandle station);
    // The number of the last change of master applied.
    std::uint8_t GetMasterLevel() const { return m_byMasterLevel.load(std::memory_order_acquire); }
    void SetMasterLevel(std::uint8_t level) { m_byMasterLevel.store(level, std::memory_order_release); }
    // No master: false. No local station yet, or the local station masters it:
    // true.
    bool IsADuplicationMaster() const override;
    // A master is known, a local station is known and they differ.
    bool IsADuplica() const;
    // Binds the master reference to the master's Station object (a station
    // that masters itself holds itself this way), and drops it again.
    void ResolveMasterReference();
    void ReleaseMasterReference();

    // Flags.
    std::uint8_t GetFlags() const { return GetFlagByte(); }
    bool HasFlags(std::uint8_t mask) const { return (GetFlagByte() & mask) == mask; }
    void SetFlags(std::uint8_t mask) { SetFlagByte(static_cast<std::uint8_t>(GetFlagByte() | mask)); }
    void ClearFlags(std::uint8_t mask) { SetFlagByte(static_cast<std::uint8_t>(GetFlagByte() & ~mask)); }
    bool IsPublished() const { return HasFlags(FlagPublished); }

    // Classes.
    bool IsOfClass(std::uint32_t classID) const { return HandleClassID(GetHandle()) == classID; }
    bool IsAKindOf(std::uint32_t classID) const;
    DOClass* GetDOClass() const;
    const char* GetClassNameString() const;
    bool IsWellKnownOrStation() const;
    bool IsWellKnownOrFlagged() const;

    // Counting. A relevance reference holds the object; the last one takes it
    // out of the store, and it is destroyed when no reference is left.
    void AcquireRelevance();
    void Release();
    void AddHolder();
    void RemoveHolder();
    std::uint16_t GetHolderCount() const { return m_uiHolders; }

    // Duplication sets: the stations holding a duplica (kept on the master)
    // and, on a duplica, those it knows of.
    DOSet& GetDuplicationSet() { return m_oDuplicationSet; }
    DOSet& GetCachedDuplicationSet() { return m_oCachedDuplicationSet; }
    bool IsInDuplicationSet(DOHandle station) const { return m_oDuplicationSet.Contains(station); }
    bool HoldsDuplicaOn(DOHandle station) const;
    bool RemoveFromDuplicationSet(DOHandle station) { return m_oDuplicationSet.Remove(station); }
    bool RemoveFromCachedDuplicationSet(DOHandle station) { return m_oCachedDuplicationSet.Remove(station); }

    // The object's own operations.
    bool Publish(std::int32_t timeoutMs = -1);
    // Master only: every dataset, or the given dataset member.
    bool Update();
    bool Update(const void* dataSet);
    // Duplica only.
    bool Refresh();
    bool Delete();
    // An ACTION for a remote method of this object; the caller appends the
    // parameters. Null when the handle is not published.
    Message* BuildAction(std::uint16_t methodID);
    // To the duplication set (master only) or to the master (duplica only);
    // the message is consumed.
    bool SendAction(bool toDuplicationSet, Message* message);
    // Runs a call of the call register aimed at this object.
    bool IssueCall(DOCallContext* call);
    // Asks the master for the object's data (30 s time-out).
    bool Fetch();
    // Asks that the mastership move to the station; the call releases itself.
    bool EmigrateTo(DOHandle station);
    void EmigrateOrDelete();
    bool ReAddToStore();
    bool ChangeMasterStation(DOHandle origin, DOHandle newMaster, const std::vector<DOHandle>& stations,
                             std::uint8_t changeNumber, bool closing);
    // False at once when the object is not constructed (flag bit 0 clear);
    // otherwise a forced change of master to the elected station.
    bool RecoverFromFault(DOHandle newMaster, std::uint8_t level);

    // The pipeline every operation on the object runs through.
    bool ProcessOperation(Operation& operation);
    void ProcessUpdate(Operation& operation);

    // The dataset of an UPDATE message, for the duplica of the handle.
    static void ReceiveUpdate(Message& message, DOHandle handle, std::uint8_t dataSetIndex, DOHandle source);
    // Creation of objects.
    static DuplicatedObject* CreateMaster(std::uint32_t classID, std::int32_t timeoutMs = -1);
    static DuplicatedObject* CreateMasterWithID(std::uint32_t classID, std::uint32_t objectID);
    static DuplicatedObject* CreateMasterObject(DOHandle station, std::uint32_t classID, std::uint32_t objectID);
    static DuplicatedObject* CreateWellKnown(DOHandle wellKnownHandle);
    static DuplicatedObject* CreateDuplica(DOHandle handle, DOHandle masterStation);
    // Removes a station from every duplication set of the store.
    static void ForgetStation(DOHandle station);
    // A remote, connected, participating station that may take objects over.
    static DOHandle FindEmigrationStation();
    static void SetSessionTimeSource(SessionTimeSource source);
    static TimeValue GetSessionTime();

    // Operation effects, run by the life-cycle states.
    bool RunAddToStore(Operation& operation);
    bool RunRemoveFromStore(Operation& operation);
    bool RunChangeDupSet(Operation& operation);
    bool RunChangeMaster(Operation& operation);
    bool RunFaultRecovery(Operation& operation);

    // The object's life-cycle states.
    static StateHandler DOState(StateMachine& m, StateEvent& e);
    static StateHandler Invalid(StateMachine& m, StateEvent& e);
    static StateHandler Created(StateMachine& m, StateEvent& e);
    static StateHandler MasterSide(StateMachine& m, StateEvent& e);
    static StateHandler MasterCreated(StateMachine& m, StateEvent& e);
    static StateHandler MasterCreatedWithoutID(StateMachine& m, StateEvent& e);
    static StateHandler Master(StateMachine& m, StateEvent& e);
    static StateHandler MasterRemoved(StateMachine& m, StateEvent& e);
    static StateHandler DuplicaSide(StateMachine& m, StateEvent& e);
    static StateHandler Duplicated(StateMachine& m, StateEvent& e);
    static StateHandler Duplica(StateMachine& m, StateEvent& e);
    static StateHandler DuplicaFetching(StateMachine& m, StateEvent& e);
    static StateHandler DuplicaRemoved(StateMachine& m, StateEvent& e);

protected:
    // The recovery of an object whose master failed.
    virtual bool ExecuteFaultRecovery(DOHandle newMaster, std::uint8_t level);

private:
    friend class ObjectStore;
    static StateHandler InitialState(StateMachine& m, StateEvent& e);
    bool SendUpdate(const void* dataSet);
    // Gives back what the object holds of others, without destroying it.
    void DropHeldReferences();

    std::uint16_t m_uiHolders = 0;
    std::atomic<DOHandle> m_uiMasterStation{0};
    DORef m_refMaster;  // bound to the master's Station object on demand
    std::atomic<std::uint8_t> m_byMasterLevel{0};
    DOSet m_oDuplicationSet{DOSet::HoldsRelevance | DOSet::CountsHolders};
    DOSet m_oCachedDuplicationSet{0};
};

}  // namespace net
