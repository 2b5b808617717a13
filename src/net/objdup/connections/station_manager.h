// The core's bookkeeping of the other stations: at most one connection or
// disconnection job runs per station (a newer request waits behind it), the
// URLs the session master told of, and the stations that left.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "net/objdup/core/do_core.h"
#include "net/runtime/system_component.h"
#include "net/runtime/station_url.h"

namespace net {

class EndPoint;
class Job;
class Message;
class Operation;
class Station;
class StationJob;

class StationManager : public SystemComponent, public StationConnections {
public:
    static const ClassRecord s_class;
    enum ConnectionState : std::uint32_t { NotConnected = 0, Connected = 2 };

    StationManager();
    ~StationManager() override;
    const char* GetClassNameString() const override { return "StationManager"; }
    bool IsAKindOf(const ClassRecord* record) const override;
    // TerminatingInUse: calls in flight to other stations are cancelled.
    void OnStateChange(std::uint32_t state) override;

    static StationManager* GetInstance();

    // 0 nothing to do, 1 refused, 2 a job runs or waits.
    std::uint32_t ConnectStation(DOHandle station) override;
    void DeferOperation(DOHandle station, Operation* operation) override;
    void DeferJob(DOHandle station, Job* job) override;
    // The disconnection job of the station (running or new).
    StationJob* DisconnectStation(Station* station);

    void SetJob(StationJob* job);
    void OnJobComplete(StationJob* job);
    StationJob* GetJob(DOHandle station);
    // Whether any connection or disconnection job is still running.
    bool HasJobs() const { return !m_mapStations.empty(); }
    std::uint32_t GetConnectionState(DOHandle station);

    void AddDeparted(DOHandle station);
    bool HasDeparted(DOHandle station) const;

    void SetInitialEndPoint(DOHandle masterStation, EndPoint* endPoint);
    DOHandle GetMasterStation() const { return m_uiMasterStation; }
    EndPoint* GetInitialEndPoint() const { return m_pInitialEndPoint; }
    void ClearInitialEndPoint() { m_pInitialEndPoint = nullptr; }

    // u16 count, then per station of the store its handle, a u32 URL count
    // and the URLs.
    bool WriteURLTable(Message& message);
    // The same layout; a count the message cannot hold is refused, and the
    // lists read so far are kept.
    bool ReadURLTable(Message& message);
    void SetURLs(DOHandle station, const StationURLList& urls);
    bool GetURLs(DOHandle station, StationURLList& urls) const;

    // A connected end point of the core's stream that belongs to the station.
    EndPoint* FindEndPointOf(DOHandle station);

private:
    struct StationRecord {
        StationJob* current = nullptr;
        StationJob* next = nullptr;
    };

    std::map<DOHandle, StationURLList> m_mapURLs;
    std::map<DOHandle, StationRecord> m_mapStations;
    DOHandle m_uiMasterStation = 0;
    EndPoint* m_pInitialEndPoint = nullptr;
    std::list<DOHandle> m_lDeparted;
    // Work that waits for a station whose connection job has not started.
    std::multimap<DOHandle, Job*> m_mapWaiting;
};

}  // namespace net
