/*
 * Builds a mesh of stations inside one process, each pair linked directly, so that objects can be
 * duplicated without a transport. The constructor works in passes: the cores first, then the
 * connected end points, then the session and station objects in each core, which need both. Work
 * for station i runs inside a DOCore::Scope on core i. A failed step clears m_bComplete but does
 * not stop the setting up.
 */
#include "net/objdup/protocol/loopback_session.h"

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"

namespace net {

namespace {

// A copy of an object mastered by another station, as if it had arrived.
bool addDuplica(DOHandle handle, DOHandle master)
{
    DuplicatedObject* copy = DuplicatedObject::CreateDuplica(handle, master);
    if (!copy)
        return false;
    AddToStoreOperation add(master, copy, false);
    return copy->ProcessOperation(add);
}

}  // namespace

DOHandle LoopbackSession::StationHandle(std::uint32_t i)
{
    // Index 0 becomes object id 1 and index 2 becomes id 3. The constructor creates the master
    // Station objects with the same i + 1, and the two must stay in agreement.
    return Station::MakeHandle(i + 1);
}

LoopbackSession::LoopbackSession(std::uint32_t stations)
{
    for (std::uint32_t i = 0; i < stations; ++i) {
        m_vCores.push_back(std::make_unique<DOCore>(DOCore::Unregistered));
        DOCore::Scope scope(m_vCores[i].get());
        Station::SetLocalStationHandle(StationHandle(i));
        m_vCores[i]->SetReady();
    }
    m_vLinks.assign(stations, std::vector<LoopbackEndPoint*>(stations, nullptr));
    for (std::uint32_t i = 0; i < stations; ++i) {
        // Starting above i joins each pair once: three stations give (0,1), (0,2) and (1,2), so
        // six end points. The diagonal of m_vLinks stays null.
        for (std::uint32_t j = i + 1; j < stations; ++j) {
            auto* a = new LoopbackEndPoint(m_vCores[i].get());
            auto* b = new LoopbackEndPoint(m_vCores[j].get());
            LoopbackEndPoint::Connect(a, b);
            a->SetListener(m_vCores[i]->GetProtocol());
            b->SetListener(m_vCores[j]->GetProtocol());
            // Each end carries the handle of the station at its far side, which the protocol takes
            // as the source of what arrives there.
            a->AttachStation(StationHandle(j));
            b->AttachStation(StationHandle(i));
            m_vLinks[i][j] = a;
            m_vLinks[j][i] = b;
        }
    }
    DOHandle session = Session::GetWellKnownHandle();
    for (std::uint32_t i = 0; i < stations; ++i) {
        DOCore::Scope scope(m_vCores[i].get());
        if (i == 0) {
            DuplicatedObject* master = DuplicatedObject::CreateWellKnown(session);
            // m_bComplete stands last so that the step still runs after an earlier failure.
            m_bComplete = master && master->Publish() && m_bComplete;
        } else {
            m_bComplete = addDuplica(session, StationHandle(0)) && m_bComplete;
        }
        DuplicatedObject* local = DuplicatedObject::CreateMasterWithID(CoreClassIDs::Station(), i + 1);
        m_bComplete = local && local->Publish() && m_bComplete;
        if (local)
            static_cast<Station*>(local)->SetStationState(Station::Participating);
        for (std::uint32_t j = 0; j < stations; ++j) {
            if (j == i)
                continue;
            bool added = addDuplica(StationHandle(j), StationHandle(j));
            m_bComplete = added && m_bComplete;
            if (Station* station = Station::Find(StationHandle(j))) {
                station->SetEndPoint(m_vLinks[i][j]);
                station->SetStationState(Station::Participating);
            }
        }
    }
}

LoopbackSession::~LoopbackSession()
{
    for (auto& core : m_vCores)
        core.reset();
    for (auto& row : m_vLinks)
        for (LoopbackEndPoint* link : row)
            if (link)
                link->ReleaseRef();
}

bool LoopbackSession::Duplicate(std::uint32_t i, DuplicatedObject* object, std::uint32_t j)
{
    // The object must be non-null and live in core i, because the operation runs on it in that
    // core's scope.
    DOCore::Scope scope(m_vCores[i].get());
    ChangeDupSetOperation add(StationHandle(i), object, StationHandle(j), true);
    return object->ProcessOperation(add);
}

}  // namespace net
