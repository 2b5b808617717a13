// A participant of the session as a duplicated object: every station masters
// its own Station object and holds duplicas of the others'. The object
// carries the station's end point and the bundles of what is sent to it.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/objects/estimates.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/protocol/message_bundle.h"
#include "net/runtime/result.h"
#include "net/runtime/net_string.h"

namespace net {

class EndPoint;
class Message;
class Operation;
class StationURLList;

// How to reach the station: its URLs and link figures.
struct StationConnectionInfo {
    static constexpr const char* kTypeName = "ConnectionInfo";
    static constexpr std::uint32_t kURLSlots = 5;
    String m_strStationURL1;
    String m_strStationURL2;
    String m_strStationURL3;
    String m_strStationURL4;
    String m_strStationURL5;
    std::uint32_t m_uiInputBandwidth = 0;
    std::uint32_t m_uiInputLatency = 0;
    std::uint32_t m_uiOutputBandwidth = 0;
    std::uint32_t m_uiOutputLatency = 0;
    // Slot 0..4; null past the end.
    String* Slot(std::uint32_t index);
    const String* Slot(std::uint32_t index) const;
    static constexpr auto Fields()
    {
        using C = StationConnectionInfo;
        return std::make_tuple(ddl::MakeField("m_strStationURL1", &C::m_strStationURL1),
                               ddl::MakeField("m_strStationURL2", &C::m_strStationURL2),
                               ddl::MakeField("m_strStationURL3", &C::m_strStationURL3),
                               ddl::MakeField("m_strStationURL4", &C::m_strStationURL4),
                               ddl::MakeField("m_strStationURL5", &C::m_strStationURL5),
                               ddl::MakeField("m_uiInputBandwidth", &C::m_uiInputBandwidth),
                               ddl::MakeField("m_uiInputLatency", &C::m_uiInputLatency),
                               ddl::MakeField("m_uiOutputBandwidth", &C::m_uiOutputBandwidth),
                               ddl::MakeField("m_uiOutputLatency", &C::m_uiOutputLatency));
    }
};

struct StationIdentification {
    static constexpr const char* kTypeName = "StationIdentification";
    String m_strIdentificationToken;
    String m_strProcessName;
    std::uint32_t m_uiProcessType = 0;
    std::uint32_t m_uiProductVersion = 0;
    static constexpr auto Fields()
    {
        using C = StationIdentification;
        return std::make_tuple(ddl::MakeField("m_strIdentificationToken", &C::m_strIdentificationToken),
                               ddl::MakeField("m_strProcessName", &C::m_strProcessName),
                               ddl::MakeField("m_uiProcessType", &C::m_uiProcessType),
                               ddl::MakeField("m_uiProductVersion", &C::m_uiProductVersion));
    }
};

struct StationInfo {
    static constexpr const char* kTypeName = "StationInfo";
    std::uint32_t m_hObserver = 0;
    std::uint32_t m_uiMachineUID = 0;
    static constexpr auto Fields()
    {
        return std::make_tuple(ddl::MakeField("m_hObserver", &StationInfo::m_hObserver),
                               ddl::MakeField("m_uiMachineUID", &StationInfo::m_uiMachineUID));
    }
};

struct StationStateRecord {
    static constexpr const char* kTypeName = "StationState";
    std::uint16_t m_ui16State = 0;
    static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_ui16State", &StationStateRecord::m_ui16State)); }
};

struct StationIdentificationRecord;

class Station : public ddl::DDLObject<Station, RootDO> {
public:
    static constexpr const char* kClassName = "Station";
    enum State : std::uint16_t {
        Unknown = 0,
        JoiningSession = 1,
        CreatingSession = 2,
        Participating = 3,
        Leaving = 4,
        LeavingOnFault = 5,
    };

    Station();
    ~Station() override;

    bool IsAStation() const override { return true; }
    bool IsAcceptedWhileJoining() const override { return true; }
    // Keeps received states to the transitions a station can make; a station
    // that failed starts the fault processing here.
    void OperationBracket(Operation& operation, std::uint32_t phase) override;
    bool ApproveOperation(Operation& operation) override;
    void OnOperationEnd(Operation& operation) override;
    void Trace(std::uint32_t flags) override;

    // The local station of the current core; false (and 0) when none is
    // known yet.
    static bool GetLocalStationHandle(DOHandle* handle);
    static DOHandle GetLocalStationHandle();
    static void SetLocalStationHandle(DOHandle handle);
    // Null when the handle resolves to no object of the store.
    static Station* GetLocalStation();
    static Station* Find(DOHandle handle);
    static DOHandle MakeHandle(std::uint32_t objectID);

    bool IsLocal() const;
    bool IsRemote() const { return !IsLocal(); }
    // True when the station's end point exists and reports Faulty.
    virtual bool IsConnectionFaulty();
    bool IsConnected() const;
    bool IsConnecting() const;

    void SetEndPoint(EndPoint* endPoint);
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    // Flushes and hands the end point back, clearing the field.
    EndPoint* TakeEndPoint();

    // Through the bundles when bundling is on; to the protocol itself for the
    // local station.
    Result Send(Message& message, std::uint32_t sendFlags);
    Result Flush(bool restartWaterMark);
    static void FlushAll();
    // The longest round-trip time-out measured on the lines to the other
    // stations (ms); 0 while none has been measured.
    static std::uint32_t PeersRoundTripTimeout();

    void SetEndOfStream() { m_byEndOfStream = 1; }
    void ClearEndOfStream() { m_byEndOfStream = 0; }
    bool IsEndOfStream() const { return m_byEndOfStream != 0; }

    // The state in the "StationState" dataset: SetStationState only stores
    // it; SetState also readies join processing (for Participating) and
    // sends it from the master.
    std::uint16_t GetStationState() const { return m_dsStationState.m_ui16State; }
    void SetStationState(std::uint16_t state) { m_dsStationState.m_ui16State = state; }
    void SetState(std::uint16_t state);
    void SetLeaving() { SetState(Leaving); }
    // State 5, sent, then the object goes.
    void SetLeavingOnFault();
    std::uint32_t GetProcessType() const { return m_dsIdentification.m_uiProcessType; }
    void SetProcessType(std::uint32_t type) { m_dsIdentification.m_uiProcessType = type; }
    void SetIdentification(const StationIdentificationRecord& record);
    std::uint32_t GetInputLatency() const { return m_dsConnectionInfo.m_uiInputLatency; }
    std::uint32_t GetOutputLatency() const { return m_dsConnectionInfo.m_uiOutputLatency; }
    std::uint32_t GetMachineUID() const { return m_dsInfo.m_uiMachineUID; }
    const StationIdentification& GetIdentification() const { return m_dsIdentification; }

    // The URL slots from the network's local URLs (a URL seen from outside
    // goes first), then the machine id.
    void UpdateConnectionInfo();
    // Stores the URLs in the slots (the first five).
    void SetURLs(const StationURLList& urls);
    // Slot text; "" for an empty slot or an index past 4.
    const char* GetURL(std::uint32_t index) const;
    // The slots in order up to the first empty one.
    void GetURLs(StationURLList& list) const;
    // Whether the station takes the object in its state.
    bool AcceptsObject(const DuplicatedObject& object) const;

    // What the extrapolated datasets last sent to this station.
    StationUpdateMarks& GetUpdateMarks() { return m_oUpdateMarks; }

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(ddl::DataSet<&Station::m_dsConnectionInfo>{1, "m_dsConnectionInfo"},
                               ddl::DataSet<&Station::m_dsIdentification>{2, "m_dsIdentification"},
                               ddl::DataSet<&Station::m_dsInfo>{3, "m_dsInfo"},
                               ddl::DataSet<&Station::m_dsStationState>{4, "m_dsStationState"});
    }

    // Whether the state filter lets a received state stand.
    static bool IsValidTransition(std::uint16_t previous, std::uint16_t received);

    StationConnectionInfo m_dsConnectionInfo;
    StationIdentification m_dsIdentification;
    StationInfo m_dsInfo;
    StationStateRecord m_dsStationState;

private:
    EndPoint* m_pEndPoint = nullptr;
    StationUpdateMarks m_oUpdateMarks;
    std::uint8_t m_byEndOfStream = 0;
    MessageBundle m_aBundles[2];
    std::uint16_t m_ui16PreviousState = Unknown;
};

using StationDOClass = ddl::DDLClass<Station, RootDOClass>;

}  // namespace net
