// The operations of the object life cycle. CallMethod and CallProtocolMethod
// live with the calls they carry.
#pragma once

#include <cstdint>
#include <vector>

#include "net/objdup/operations/operation.h"

namespace net {

class Message;

// A forced change of master to a station elected after the old master
// failed.
class FaultRecoveryOperation : public Operation {
public:
    FaultRecoveryOperation(DOHandle station, DuplicatedObject* target, DOHandle newMaster, std::uint8_t level);
    std::uint32_t GetType() const override { return FaultRecovery; }
    const char* GetName() const override { return "FaultRecovery"; }
    bool Concerns(std::uint8_t) const override { return false; }

    DOHandle GetNewMaster() const { return m_uiNewMaster; }
    std::uint8_t GetLevel() const { return m_byLevel; }
    // The station that failed (the master when the operation was made).
    DOHandle GetFailedStation() const { return m_uiFailedStation; }

private:
    CountedRef m_refNewMaster;
    DOHandle m_uiNewMaster;
    std::uint8_t m_byLevel;
    DOHandle m_uiFailedStation;
};

class AddToStoreOperation : public Operation {
public:
    // The creation message, when given, is read but not kept.
    AddToStoreOperation(DOHandle station, DuplicatedObject* target, bool localPublishing,
                        Message* creation = nullptr);
    std::uint32_t GetType() const override { return AddToStore; }
    const char* GetName() const override { return "AddToStore"; }
    bool Concerns(std::uint8_t) const override { return true; }

    bool IsLocalPublishing() const { return m_byLocalPublishing != 0; }
    Message* GetCreationMessage() const { return m_pCreation; }

private:
    std::uint8_t m_byLocalPublishing;
    Message* m_pCreation;
};

class UpdateDataSetOperation : public Operation {
public:
    // The message is read from its read position; it is not kept.
    UpdateDataSetOperation(DOHandle station, DuplicatedObject* target, bool allDataSets, std::uint8_t index,
                           Message* message);
    std::uint32_t GetType() const override { return UpdateDataSet; }
    const char* GetName() const override { return "UpdateDataSet"; }
    bool Concerns(std::uint8_t index) const override { return m_byAll != 0 || index == m_byIndex; }

    bool IsAllDataSets() const { return m_byAll != 0; }
    std::uint8_t GetDataSetIndex() const { return m_byIndex; }
    Message* GetMessage() const { return m_pMessage; }
    // For the dataset hooks of the target: a value kept from phase 0 to 1.
    std::uint32_t m_uiPreviousValue = 0;

private:
    std::uint8_t m_byAll;
    std::uint8_t m_byIndex;
    Message* m_pMessage;
};

class RemoveFromStoreOperation : public Operation {
public:
    RemoveFromStoreOperation(DOHandle station, DuplicatedObject* target, bool notifyDuplicas, bool second);
    std::uint32_t GetType() const override { return RemoveFromStore; }
    const char* GetName() const override { return "RemoveFromStore"; }
    bool GetBooleanProperty() const override { return true; }

    // A DELETE goes to the duplication set.
    bool NotifiesDuplicas() const { return m_byNotify != 0; }
    bool GetSecondFlag() const { return m_bySecond != 0; }

private:
    std::uint8_t m_byNotify;
    std::uint8_t m_bySecond;
};

class ChangeMasterStationOperation : public Operation {
public:
    // The closing flag set: a change that arrives late is dropped, and the
    // old master keeps a duplica.
    ChangeMasterStationOperation(DOHandle station, DuplicatedObject* target, DOHandle newMaster,
                                 std::vector<DOHandle> stations, std::uint8_t changeNumber, bool closing);
    std::uint32_t GetType() const override { return ChangeMasterStation; }
    const char* GetName() const override { return "ChangeMasterStation"; }
    // The new master, unless the target is mastered here or it is the local
    // station.
    DOHandle GetParameterStation() const override;
    Operation* Clone() const override;

    DOHandle GetNewMaster() const { return m_uiNewMaster; }
    DOHandle GetOldMaster() const { return m_uiOldMaster; }
    const std::vector<DOHandle>& GetStations() const { return m_vStations; }
    std::uint8_t GetChangeNumber() const { return static_cast<std::uint8_t>(m_uiChangeNumber); }
    bool IsClosing() const { return m_uiClosing != 0; }

private:
    CountedRef m_refNewMaster;
    DOHandle m_uiNewMaster;
    DOHandle m_uiOldMaster;
    std::vector<DOHandle> m_vStations;
    std::uint32_t m_uiChangeNumber;
    std::uint32_t m_uiClosing;
};

class ChangeDupSetOperation : public Operation {
public:
    ChangeDupSetOperation(DOHandle station, DuplicatedObject* target, DOHandle dupStation, bool add,
                          std::uint32_t value = 0);
    std::uint32_t GetType() const override { return ChangeDupSet; }
    const char* GetName() const override { return "ChangeDupSet"; }
    // The station added; none for a removal.
    DOHandle GetParameterStation() const override;
    Operation* Clone() const override;

    DOHandle GetDupStation() const { return m_uiDupStation; }
    bool IsAdd() const { return m_byAdd != 0; }
    // On a removal, the duplicas are told to forget the station.
    bool NotifiesDuplicas() const { return m_byNotify != 0; }
    void SetNotifiesDuplicas(bool on) { m_byNotify = on ? 1 : 0; }
    std::uint32_t GetValue() const { return m_uiValue; }

private:
    CountedRef m_refStation;
    DOHandle m_uiDupStation;
    std::uint8_t m_byAdd;
    std::uint16_t m_uiReserved = 0;
    std::uint32_t m_uiValue;
    std::uint8_t m_byNotify = 1;
};

class LeaveSessionOperation : public Operation {
public:
    // Station 0: the local station.
    explicit LeaveSessionOperation(DOHandle leavingStation);
    std::uint32_t GetType() const override { return LeaveSession; }
    const char* GetName() const override { return "LeaveSession"; }
    DOHandle GetLeavingStation() const { return GetStation(); }
};

class CreateMasterOperation : public Operation {
public:
    CreateMasterOperation(DOHandle station, DuplicatedObject* target, std::uint32_t objectID);
    std::uint32_t GetType() const override { return CreateMaster; }
    const char* GetName() const override { return "CreateMaster"; }
    bool Concerns(std::uint8_t) const override { return false; }
    std::uint32_t GetObjectID() const { return m_uiObjectID; }

private:
    std::uint32_t m_uiObjectID;
};

}  // namespace net
