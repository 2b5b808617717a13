// The run-time description of a class of duplicated objects: it creates
// objects, names the class and its datasets, writes and reads datasets, sends
// updates and dispatches incoming remote methods. Generated classes (ddl.h)
// fill the class-specific operations.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "net/runtime/do_ref.h"
#include "net/runtime/net_string.h"
#include "net/runtime/time_value.h"

namespace net {

class CallMethodOperation;
class DuplicatedObject;
class Message;
class RMCContext;

// Writes and reads one dataset's fields, in declaration order.
class DataSetHandler {
public:
    virtual ~DataSetHandler();
    // A handler that sends its dataset itself (and returns the number of
    // stations reached from SendByItself).
    virtual bool SendsByItself() const;
    virtual std::uint32_t SendByItself(DuplicatedObject* object, const void* dataSet, TimeValue time);
    // The send flags of an update of this dataset (1: reliable).
    virtual std::uint32_t GetSendFlags(DuplicatedObject* object, std::uint8_t index) const;
    virtual bool Write(DuplicatedObject* object, const void* dataSet, Message& message, std::uint32_t flag) = 0;
    // A failed read leaves the dataset as it was.
    virtual bool Read(DuplicatedObject* object, void* dataSet, Message& message, std::uint32_t flag) = 0;
    // Writes the named field (or the whole dataset for its member name) into
    // out; false when the name is none of its own.
    virtual bool TraceMember(const void* dataSet, const char* name, String& out) const;
};

// Asked before an update of a dataset goes out; the first that refuses
// stops it. Told afterwards how many stations were reached.
class UpdateFilter {
public:
    virtual ~UpdateFilter() = default;
    virtual bool Test(DuplicatedObject* object, std::uint8_t index, TimeValue time) = 0;
    virtual void Notify(DuplicatedObject* object, std::uint8_t index, std::uint32_t stations);
};

// Asked per station of the duplication set whether it gets the update.
class StationUpdateFilter {
public:
    virtual ~StationUpdateFilter() = default;
    virtual void Stamp(std::uint32_t updateCounter);
    virtual bool Test(DuplicatedObject* object, std::uint8_t index, DOHandle station) = 0;
    virtual void Notify(DuplicatedObject* object, std::uint8_t index, DOHandle station);
};

// One dataset of a class: its handler and the update fan-out.
class DataSetEntry {
public:
    explicit DataSetEntry(std::uint8_t index) : m_byIndex(index) {}
    ~DataSetEntry();
    DataSetEntry(const DataSetEntry&) = delete;
    DataSetEntry& operator=(const DataSetEntry&) = delete;

    std::uint8_t GetIndex() const { return m_byIndex; }
    DataSetHandler* GetHandler() const { return m_pHandler; }
    // Takes the handler over; a replaced one is destroyed.
    void SetHandler(DataSetHandler* handler);
    void AddUpdateFilter(UpdateFilter* filter) { m_vObjectFilters.push_back(filter); }
    void AddStationFilter(StationUpdateFilter* filter) { m_vStationFilters.push_back(filter); }
    std::uint32_t GetUpdateCounter() const { return m_uiUpdateCounter; }

    bool Write(DuplicatedObject* object, const void* dataSet, Message& message);
    // u8 1 and the fields when every station filter lets the station have it
    // (station 0: no filtering), else u8 0.
    bool WriteWithPresence(DuplicatedObject* object, const void* dataSet, Message& message, DOHandle station);
    bool ReadWithPresence(DuplicatedObject* object, void* dataSet, Message& message);
    bool Read(DuplicatedObject* object, void* dataSet, Message& message);
    // UPDATE: handle, index, fields. Null for an unpublished handle.
    Message* BuildUpdate(DuplicatedObject* object, const void* dataSet);
    // The fan-out of one update to the duplication set.
    bool SendUpdate(DuplicatedObject* object, const void* dataSet, TimeValue time);

private:
    std::uint8_t m_byIndex;
    DataSetHandler* m_pHandler = nullptr;
    std::vector<UpdateFilter*> m_vObjectFilters;
    std::vector<StationUpdateFilter*> m_vStationFilters;
    std::uint32_t m_uiUpdateCounter = 0;
};

class DOClass {
public:
    static constexpr std::uint32_t kNextIDFromGenerator = 0xFFFFFFFFu;
    static constexpr std::uint32_t kLastObjectID = 0x3FFFFE;

    // Registers itself in the class table under the id.
    explicit DOClass(std::uint32_t classID);
    virtual ~DOClass();
    DOClass(const DOClass&) = delete;
    DOClass& operator=(const DOClass&) = delete;

    virtual std::uint32_t GetClassProperty() const;
    // Flag 0 at registration: creates the dataset entries; 1 at clearing.
    virtual bool DeclareDatasets(std::uint32_t flag);
    virtual DuplicatedObject* CreateObject() = 0;
    virtual void DestroyObject(DuplicatedObject* object);
    virtual bool IsAStation(DuplicatedObject* object);
    virtual bool CanEmigrate(DuplicatedObject* object, std::uint32_t mode);
    virtual void Trace(DuplicatedObject* object, std::uint32_t flags);
    // Every dataset, each behind a presence byte (station: the one the
    // message goes to, for the station filters; 0 for none).
    virtual bool WriteDataSets(DuplicatedObject* object, Message& message, DOHandle station = 0);
    virtual bool ReadDataSets(DuplicatedObject* object, Message& message);
    virtual bool ReadDataSet(DuplicatedObject* object, std::uint8_t index, Message& message);
    // Null for every dataset. A pointer that is none of the object's
    // datasets: 0xE0000016.
    virtual bool SendUpdate(DuplicatedObject* object, const void* dataSet, TimeValue time);
    virtual bool Refresh(DuplicatedObject* object, const void* dataSet, TimeValue time);
    virtual bool IsAKindOf(std::uint32_t classID) const = 0;
    virtual const char* GetClassNameString() const = 0;
    virtual const char* GetDataSetName(std::uint8_t index) const;
    virtual bool FindDataSetMember(DuplicatedObject* object, const char* name, String& out);
    // An incoming ACTION; false when no method of the class has the id.
    virtual bool DispatchMethod(DuplicatedObject* object, std::uint16_t methodID, Message& message);
    // An incoming remote call with results; an id the class does not have
    // records 0x80060007.
    virtual bool DispatchCall(CallMethodOperation& operation);
    // The response of a call this class made; false when the id is none of
    // its own.
    virtual bool DispatchResponse(RMCContext& call, Message& response);
    bool IsClassID(std::uint32_t classID) const { return classID == m_uiClassID; }

    std::uint32_t GetClassID() const { return m_uiClassID; }
    bool Setup() { return DeclareDatasets(0); }
    DataSetEntry* FindOrCreateDataSetEntry(std::uint8_t index);
    DataSetEntry* FindDataSetEntry(std::uint8_t index) const;
    void SetDataSetHandler(DataSetEntry* entry, DataSetHandler* handler);

    // Object ids: 1, 2, 3 ... here until the class's generator exists, from
    // the generator afterwards.
    bool GenerateObjectID(std::uint32_t* id, std::int32_t timeoutMs);
    std::uint32_t GetNextObjectID() const { return m_uiNextObjectID; }
    bool CreateIDGenerator();
    bool SetIDRange(std::uint32_t firstID);

protected:
    // Records 0x80060007 on the call.
    static bool ReportDispatchFailure(CallMethodOperation& operation);

private:
    std::uint32_t m_uiClassID;
    std::uint32_t m_uiNextObjectID = 1;
    std::map<std::uint8_t, DataSetEntry*> m_mapDataSets;
};

}  // namespace net
