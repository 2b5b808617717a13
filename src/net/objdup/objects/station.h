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

namespace net {

class EndPoint;
class Message;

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

    void SetEndPoint(EndPoint* endPoint);
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    // Flushes and hands the end point back, clearing the field.
    EndPoint* TakeEndPoint();

    // Through the bundles when bundling is on; to the protocol itself for the
    // local station.
    Result Send(Message& message, std::uint32_t sendFlags);
    Result Flush(bool restartWaterMark);
    static void FlushAll();

    void SetEndOfStream() { m_byEndOfStream = 1; }
    void ClearEndOfStream() { m_byEndOfStream = 0; }
    bool IsEndOfStream() const { return m_byEndOfStream != 0; }

    // The station's state and process type; the session layer keeps them in
    // the station's datasets.
    std::uint16_t GetStationState() const { return m_ui16State; }
    void SetStationState(std::uint16_t state) { m_ui16State = state; }
    std::uint32_t GetProcessType() const { return m_uiProcessType; }
    void SetProcessType(std::uint32_t type) { m_uiProcessType = type; }

    // What the extrapolated datasets last sent to this station.
    StationUpdateMarks& GetUpdateMarks() { return m_oUpdateMarks; }

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }

private:
    EndPoint* m_pEndPoint = nullptr;
    StationUpdateMarks m_oUpdateMarks;
    std::uint8_t m_byEndOfStream = 0;
    MessageBundle m_aBundles[2];
    std::uint16_t m_ui16State = Unknown;
    std::uint32_t m_uiProcessType = 0;
};

using StationDOClass = ddl::DDLClass<Station, RootDOClass>;

}  // namespace net
