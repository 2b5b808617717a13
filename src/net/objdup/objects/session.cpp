/*
 * Runs the life of a session on this station: creating or joining one, sharing its description and
 * state, following changes of master and agreeing the order in which stations leave. The session
 * object is found through a process-wide handle in the current core's store, while discovery, the
 * local description and a copy of the session state belong to the core. On the master, data goes
 * from the local description into the datasets; on a duplica, the operation hooks carry received
 * datasets back to the core. CreateSession publishes its objects in a fixed order, whereas
 * JoinSession hands the work to a job and reports through a call context.
 */
#include "net/objdup/objects/session.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/join_authentication.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/session/join_jobs.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/extension_registry.h"
#include "net/runtime/log.h"
#include "net/runtime/platform.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// Zero means that no handle has been set, and GetInstance() then returns null without searching
// the store.
std::atomic<DOHandle> wellKnownHandle{0};
// When a change of master made this station the session master (ms), and
// how long after it joins wait.
std::atomic<TimeValue> masteredSince{0};
std::atomic<std::uint32_t> joinDelayMs{0};

// A text cut to its capacity (zero included).
void clamp(String& text, std::uint32_t capacity)
{
    const char* value = text.CStr();
    // One place is kept for the terminating zero. With a capacity of 128, a text of 127 characters
    // stays whole and one of 128 is cut to 127.
    if (value && std::strlen(value) >= capacity)
        text = std::string(value, capacity - 1).c_str();
}

SystemComponent* sessionGroup()
{
    Core* core = Core::GetInstance();
    SystemComponentGroup* top = core ? core->GetSystemComponents() : nullptr;
    return top ? top->FindMember("Session") : nullptr;
}

bool concernsLocalStation(Operation& operation)
{
    DOHandle local = Station::GetLocalStationHandle();
    if (operation.GetStation() == local)
        return true;
    // A change of master concerns two stations, the one the operation names and the new master.
    // For other operation types the cast gives null and just the first test counts.
    auto* change = dynamic_cast<ChangeMasterStationOperation*>(&operation);
    return change && change->GetNewMaster() == local;
}

}  // namespace

// The object is looked up afresh on each call, so a session that has left the store is no longer
// returned. An object of another class under the handle also gives null.
Session* Session::GetInstance()
{
    DOCore* core = DOCore::GetInstance();
    DOHandle handle = wellKnownHandle.load();
    if (!core || !core->GetStore() || !handle)
        return nullptr;
    return dynamic_cast<Session*>(core->GetStore()->Find(handle));
}

DOHandle Session::GetWellKnownHandle()
{
    return wellKnownHandle.load();
}

void Session::SetWellKnownHandle(DOHandle handle)
{
    wellKnownHandle.store(handle);
}

std::uint32_t Session::GetMasterState()
{
    Session* session = GetInstance();
    if (!session)
        return 0;
    return session->IsADuplicationMaster() ? 1 : 2;
}

std::uint32_t Session::GetSessionState()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetSessionState() : 0;
}

void Session::SetSessionState(std::uint32_t state)
{
    if (DOCore* core = DOCore::GetInstance())
        core->SetSessionState(state);
}

// The state is held twice, in the dataset that travels to the duplicas and in the core, where
// GetSessionState() reads it. Both are written under the core lock. On a duplica or before
// publication the change stays local, as nothing is sent.
void Session::SetState(std::uint8_t state)
{
    CoreLock lock;
    m_dsSessionState.m_bySessionState = state;
    SetSessionState(state);
    if (IsADuplicationMaster() && IsPublished())
        Update(&m_dsSessionState);
}

void Session::SetName(const char* name)
{
    m_dsSessionInfo.m_szSessionName = name ? name : "";
    clamp(m_dsSessionInfo.m_szSessionName, SessionInfo::kNameSize);
}

void Session::ClampTexts()
{
    clamp(m_dsSessionDiscoveryDescription.m_szAttributes, SharedSessionDescription::kAttributesSize);
    clamp(m_dsSessionDiscoveryDescription.m_szSecondText, SharedSessionDescription::kTextSize);
    clamp(m_dsSessionDiscoveryDescription.m_szFirstText, SharedSessionDescription::kTextSize);
    clamp(m_dsSessionInfo.m_szSessionName, SessionInfo::kNameSize);
}

// The reverse of PublishDescription(): the dataset's texts go into the core's local description.
// Without a core or a description it does nothing.
void Session::ApplySharedDescription()
{
    DOCore* core = DOCore::GetInstance();
    SessionDescription* description = core ? core->GetLocalDescription() : nullptr;
    if (!description)
        return;
    description->AttributesFromText(m_dsSessionDiscoveryDescription.m_szAttributes.CStr());
    description->SetSecondText(m_dsSessionDiscoveryDescription.m_szSecondText.CStr());
    description->SetFirstText(m_dsSessionDiscoveryDescription.m_szFirstText.CStr());
}

void Session::RefreshLocalDescription()
{
    DOCore* core = DOCore::GetInstance();
    SessionDescription* description = core ? core->GetLocalDescription() : nullptr;
    if (!description)
        return;
    description->SetApplicationName(GetApplicationName());
    description->SetVersion(JoinAuthenticationInfo::kVersionWord, JoinAuthenticationInfo::kBuildWord);
    // Session and station are optional here. If either is absent, its part of the description
    // keeps the value it had.
    if (Session* session = GetInstance()) {
        description->SetSessionName(session->GetName());
        description->SetSessionNumber(session->GetSessionID());
    }
    if (Station* local = Station::GetLocalStation())
        description->SetHostURL(local->GetURL(0));
}

void Session::PublishDescription()
{
    DOCore* core = DOCore::GetInstance();
    SessionDescription* description = core ? core->GetLocalDescription() : nullptr;
    // A duplica must not write this dataset, since its copy comes from the master.
    if (!description || !IsADuplicationMaster())
        return;
    char attributes[SharedSessionDescription::kAttributesSize];
    description->AttributesToText(attributes, sizeof attributes);
    m_dsSessionDiscoveryDescription.m_szAttributes = attributes;
    m_dsSessionDiscoveryDescription.m_szSecondText = description->GetSecondText();
    m_dsSessionDiscoveryDescription.m_szFirstText = description->GetFirstText();
    // The second and first texts come from the description at any length, so they are cut to the
    // dataset's capacities before they are sent.
    ClampTexts();
    // Before publication the dataset is filled but not sent.
    if (IsPublished())
        Update(&m_dsSessionDiscoveryDescription);
}

void Session::OperationBracket(Operation& operation, std::uint32_t phase)
{
    std::uint32_t type = operation.GetType();
    // Texts are cut before they are used, as they may have come from another station.
    if (phase == 1 && (type == Operation::UpdateDataSet || type == Operation::AddToStore)) {
        ClampTexts();
        // The numbers are the dataset ids from DataSets(): 1 is the shared description, 3 the
        // session state. AddToStore counts as both, since the whole object is new here. The master
        // skips the description because its own local description is the source.
        if (operation.Concerns(1) || type == Operation::AddToStore)
            if (!IsADuplicationMaster())
                ApplySharedDescription();
        if (operation.Concerns(3) || type == Operation::AddToStore)
            SetSessionState(m_dsSessionState.m_bySessionState);
    }
    DuplicatedObject::OperationBracket(operation, phase);
}

void Session::OnOperationBegin(Operation& operation)
{
    // This must happen at the start of the operation, while this station is still a duplica and
    // GetMasterStation() still names the station being replaced. SynchronizeTermination() later
    // holds other stations back while the handle noted here is in the store.
    if (operation.GetType() == Operation::ChangeMasterStation && concernsLocalStation(operation) && IsADuplica()) {
        Station* master = Station::Find(GetMasterStation());
        if (master && (master->GetStationState() == Station::Leaving ||
                       master->GetStationState() == Station::LeavingOnFault))
            m_uiDepartingMaster = master->GetHandle();
    }
    DuplicatedObject::OnOperationBegin(operation);
}

void Session::SetDiscoverable(bool discoverable)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetDiscovery())
        return;
    // A null description withdraws the one published before.
    core->GetDiscovery()->SetPublishedDescription(discoverable ? core->GetLocalDescription() : nullptr);
}

void Session::OnOperationEnd(Operation& operation)
{
    DOCore* core = DOCore::GetInstance();
    switch (operation.GetType()) {
    case Operation::AddToStore:
        // A duplica's description is the master's, received with the
        // dataset; only the master answers probes.
        SetDiscoverable(IsADuplicationMaster());
        RefreshLocalDescription();
        break;
    case Operation::ChangeMasterStation:
    case Operation::FaultRecovery:
        // Changes of master between other stations leave discovery here as it is.
        if (!concernsLocalStation(operation))
            break;
        if (IsADuplicationMaster()) {
            // The promoted station answers probes from now on, with the
            // description that the old master published.
            RefreshLocalDescription();
            // The order matters for the description: RefreshLocalDescription() has just put in
            // this station's own URL and the session's name and id, and PublishDescription() then
            // packs the attributes and texts for the duplicas.
            SetDiscoverable(true);
            PublishDescription();
            // From this moment CanAcceptJoin() counts its delay.
            masteredSince.store(Time::GetTime());
            if (core && core->GetStationManager())
                core->GetStationManager()->SetInitialEndPoint(Station::GetLocalStationHandle(), nullptr);
        } else {
            SetDiscoverable(false);
        }
        break;
    default: break;
    }
    DuplicatedObject::OnOperationEnd(operation);
}

bool Session::CanAcceptJoin()
{
    DOCore* core = DOCore::GetInstance();
    ComponentState* joins = core ? core->GetJoinProcessing() : nullptr;
    if (!joins)
        return false;
    // The lock holds the join component in use while the answer is worked out. If it can't be
    // acquired, no join is accepted.
    SystemComponent::UseLock use(*joins);
    if (!use.IsAcquired() || GetMasterState() != 1)
        return false;
    // Zero means that no change of master brought the session here, as on the station that created
    // it, so there is nothing to wait for. Otherwise joins are accepted from the moment
    // masteredSince plus the delay is reached.
    TimeValue since = masteredSince.load();
    return since == 0 || Time::GetTime() >= since + joinDelayMs.load();
}

void Session::AddDiscoveryTechnique(Extension* technique, bool isDefault)
{
    DOCore* core = DOCore::GetInstance();
    if (core && core->GetDiscovery() && technique)
        core->GetDiscovery()->Add(technique, isDefault);
}

void Session::RemoveDiscoveryTechnique(Extension* technique)
{
    DOCore* core = DOCore::GetInstance();
    if (core && core->GetDiscovery() && technique)
        core->GetDiscovery()->Remove(technique);
}

SessionDescription* Session::GetLocalSessionDescription()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetLocalDescription() : nullptr;
}

void Session::SetStationObserver(StationObserver* observer)
{
    if (DOCore* core = DOCore::GetInstance())
        core->SetStationObserver(observer);
}

void Session::NotifyObservers(DOHandle station)
{
    DOCore* core = DOCore::GetInstance();
    if (StationObserver* observer = core ? core->GetStationObserver() : nullptr)
        observer->OnStationCreated(station);
}

void Session::AddRegisteredEntry(RegisteredEntry entry)
{
    DOCore* core = DOCore::GetInstance();
    // A null entry is ignored, so the core's list holds no null creator from here.
    if (core && entry)
        core->AddObjectCreator(entry);
}

void Session::RemoveRegisteredEntries(RegisteredEntry entry)
{
    if (DOCore* core = DOCore::GetInstance())
        core->RemoveObjectCreator(entry);
}

// Makes, fills and publishes the station object for this process, then ties the objects that name
// it as master to it. CreateSession() calls it after the id generators exist and the well-known
// objects are published.
bool Session::CreateLocalStation()
{
    DOCore* observed = DOCore::GetInstance();
    if (StationObserver* observer = observed ? observed->GetStationObserver() : nullptr)
        observer->OnStationCreating();
    DuplicatedObject* object = DuplicatedObject::CreateMaster(CoreClassIDs::Station(), 0);
    auto* station = dynamic_cast<Station*>(object);
    // An object that is not a Station is deleted here, since nobody else gets to know of it.
    if (!station) {
        if (object)
            object->Delete();
        return false;
    }
    DOCore* core = DOCore::GetInstance();
    if (core)
        station->SetIdentification(core->GetIdentification());
    // Identification, state and connection info are set before Publish(), so the station is
    // complete when it is published.
    station->SetStationState(Station::CreatingSession);
    station->UpdateConnectionInfo();
    // The station takes the handle of object id 1, which the session's
    // well-known objects name as their master.
    if (!station->Publish(0)) {
        station->Delete();
        return false;
    }
    // CreateSession() has already set the handle, so this applies when none was set.
    if (!Station::GetLocalStationHandle())
        Station::SetLocalStationHandle(station->GetHandle());
    station->ResolveMasterReference();
    NotifyObservers(station->GetHandle());
    // These objects were published before their master station existed, so their references to it
    // can be resolved only now.
    if (core && core->GetStore())
        for (DuplicatedObject* other : core->GetStore()->Snapshot(ObjectStore::AllObjects))
            if (other->GetMasterStation() == station->GetHandle())
                other->ResolveMasterReference();
    // If a different local handle was set beforehand, the new station must have received the same
    // one. Otherwise the objects that name that handle would have no master, and the result is
    // false.
    return station->GetHandle() == Station::GetLocalStationHandle();
}

// The steps build on each other: the local handle, the session, the referee, the id generators,
// the registered creators, the local station and last the description. The core lock is held
// throughout.
bool Session::CreateSession(const char* name, bool startProtocol)
{
    DOCore* core = DOCore::GetInstance();
    if (!core)
        return false;
    CoreLock lock;
    if (startProtocol && core->GetStream() && !core->StartTransport())
        return false;
    // Each failure after the transport's start leaves through here, so that a transport started
    // for this session is stopped again. A caller that passed startProtocol as false keeps its
    // transport running.
    auto fail = [&] {
        if (startProtocol)
            core->StopTransport();
        return false;
    };
    // A processor that is already installed is kept.
    if (core->GetProtocol() && !core->GetProtocol()->GetJoinRequestProcessor())
        core->GetProtocol()->SetJoinRequestProcessor(&JoinRequestHandler::Instance());
    // The local handle is set before any object is made, although the station itself comes much
    // later, because the well-known objects name it as their master.
    Station::SetLocalStationHandle(Station::MakeHandle(1));
    DuplicatedObject* object = DuplicatedObject::CreateWellKnown(GetWellKnownHandle());
    auto* session = dynamic_cast<Session*>(object);
    if (!session) {
        if (object)
            object->Delete();
        SystemError::SignalError(ResultCode::kInvalidConstruction);
        return fail();
    }
    session->SetName(name);
    // Name and id are set before Publish(), so the published session carries them from the start.
    session->m_dsSessionInfo.m_uiSessionID = Platform::GetRandomNumber(0xFFFFFFFFu);
    if (!session->Publish(0))
        return fail();
    DuplicatedObject* referee = DuplicatedObject::CreateWellKnown(PromotionReferee::GetRefereeHandle());
    if (!referee || !referee->Publish(0))
        return fail();
    // Every class hands out its object ids from a generator of the session.
    for (std::uint32_t classID = 0; classID < DOClassesTable::GetSize(); ++classID)
        if (DOClass* doClass = DOClassesTable::GetDOClass(classID))
            if (!IDGenerator::Find(classID) && !doClass->CreateIDGenerator())
                return fail();
    if (!core->RunObjectCreators())
        return fail();
    // Tested after the creators have run, so that well-known objects made by them count.
    if (!WellKnownObject::AllExist()) {
        SystemError::SignalError(kMissingWellKnown);
        return fail();
    }
    if (!CreateLocalStation())
        return fail();
    Station::GetLocalStation()->SetState(Station::Participating);
    core->SetReady();
    // Needs the local station, whose first URL goes into the description, and the session for its
    // name and id.
    RefreshLocalDescription();
    if (core->GetDiscovery())
        core->GetDiscovery()->SetPublishedDescription(core->GetLocalDescription());
    session->PublishDescription();
    if (SystemComponent* group = sessionGroup())
        group->Initialize();
    return true;
}

// Wraps JoinSession() in a call context and blocks on it. If JoinSession() itself returns false,
// there is no wait and the error it signalled, if any, stands.
bool Session::Join(const StationURLList& urls)
{
    auto* call = new CallContext;
    bool ok = JoinSession(call, urls);
    if (ok) {
        call->Wait(kJoinWaitMs);
        // The code is read before Cancel(), which may change the call's state. If the 40000 ms run
        // out, the call is still in progress, the code becomes kJoinFailed, the call is cancelled
        // and kClusterJoinFailed is signalled.
        std::uint32_t code = call->GetState() == CallContext::CallInProgress ? kJoinFailed
                                                                              : call->GetOutcome().GetReturnCode();
        if (call->GetState() == CallContext::CallInProgress)
            call->Cancel();
        if (code == kJoinDenied) {
            SystemError::SignalError(kClusterJoinDenied);
            ok = false;
        } else if (code == kJoinFailed || call->GetState() != CallContext::CallSuccess) {
            SystemError::SignalError(kClusterJoinFailed);
            ok = false;
        }
    }
    // The context is counted by reference, so it is released and not deleted.
    call->ReleaseRef();
    return ok;
}

// Checks the request and queues the join job. True does not mean that the station has joined: that
// result comes through the call.
bool Session::JoinSession(CallContext* call, const StationURLList& urls)
{
    std::uint32_t cid = 0;
    for (const StationURL& url : urls) {
        std::uint32_t id = url.GetGXCID();
        // All URLs that carry an id must carry the same one, and zero means none. Ids 0, 7, 7
        // pass, while 7, 9 are refused before the call is started.
        if (id && cid && id != cid) {
            SystemError::SignalError(0xE0000016);
            return false;
        }
        if (id)
            cid = id;
    }
    DOCore* core = DOCore::GetInstance();
    CoreLock lock;
    if (!core || !call || !call->Start())
        return false;
    // A join needs a store without well-known objects, because the session's own arrive from its
    // master. From here on the call has been started, so each refusal must also end it, or a
    // waiting caller would sit out its full time.
    if (WellKnownObject::AnyExists()) {
        SystemError::SignalError(kInvalidWellKnownCreation);
        call->SetState(CallContext::CallFailure, Result(ResultCode::kUnknownOutcome), true);
        return false;
    }
    if (core->GetStream() && !core->StartTransport()) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 5)
            trace.Trace(LogError, "%s", "JoinSession - The ObjDupProtocol cannot be started");
        call->SetState(CallContext::CallFailure, Result(ResultCode::kUnknownOutcome), true);
        return false;
    }
    // The job gets the call's id and not its pointer.
    auto* job = new JobJoinSession(urls, call->GetCallID());
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(job);
    else
        job->ReleaseRef();
    return true;
}

void Session::OnRetrieveURLs(CallMethodOperation& op, std::uint32_t station, std::uint32_t* count, String* url1,
                             String* url2, String* url3, String* url4, String* url5)
{
    DOCore* core = DOCore::GetInstance();
    DuplicatedObject* object = core && core->GetStore() ? core->GetStore()->Find(station) : nullptr;
    // An unknown handle and a handle of something other than a station give different outcomes. In
    // both cases the count and the URLs are left untouched.
    if (!object) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        op.SetOutcome(Result(ResultCode::kObjectNotFound));
        return;
    }
    auto* target = dynamic_cast<Station*>(object);
    if (!target) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        op.SetOutcome(Result(ResultCode::kInvalidParameters));
        return;
    }
    // URL i goes to slot i, and the count is 5 whatever the station holds.
    String* slots[] = {url1, url2, url3, url4, url5};
    *count = 5;
    for (std::uint32_t i = 0; i < 5; ++i)
        *slots[i] = target->GetURL(i);
}

void Session::OnSynchronizeTermination(CallMethodOperation&, std::uint32_t station, bool* answer)
{
    *answer = SynchronizeTermination(station);
}

// Answers whether the station may leave now. False means not yet, and the station has to ask
// again. Only the session master can say yes, and it lets itself go after the stations it has let
// pass.
bool Session::SynchronizeTermination(DOHandle station)
{
    CoreLock lock;
    if (!IsADuplicationMaster())
        return false;
    DOCore* core = DOCore::GetInstance();
    ObjectStore* store = core ? core->GetStore() : nullptr;
    CallRegister* calls = core && core->GetProtocol() ? &core->GetProtocol()->GetCallRegister() : nullptr;
    auto resolves = [&](DOHandle handle) { return store && store->Find(handle) != nullptr; };
    auto callPending = [&](DOHandle object) {
        DOCallContext* call = calls ? calls->FindCallInProgress(DOCallContext::KindObjectCall, object, 0) : nullptr;
        // The search hands out a reference, which is given back at once. After that the pointer is
        // only compared with null.
        if (call)
            call->ReleaseRef();
        return call != nullptr;
    };
    if (callPending(GetHandle()))
        return false;
    // A departing master or the last station that passed holds the others
    // back while it is still here; the station itself asking again (its
    // answer was lost) is not held back by itself.
    bool held = false;
    // The loop runs over the addresses of the two members so that it can clear them: a remembered
    // station that has left the store is set to zero and holds nobody back any more. If station A
    // is remembered and still here, B gets false, while A can go on.
    for (DOHandle* remembered : {&m_uiDepartingMaster, &m_uiLastSynchronized}) {
        if (!*remembered)
            continue;
        if (!resolves(*remembered))
            *remembered = 0;
        else if (*remembered != station)
            held = true;
    }
    if (held)
        return false;
    PromotionReferee* referee = dynamic_cast<PromotionReferee*>(store ? store->Find(PromotionReferee::GetRefereeHandle()) : nullptr);
    // Without a referee nothing further is checked, and the wait list is left alone.
    if (!referee)
        return true;
    bool refereeBusy = !referee->IsADuplicationMaster() || callPending(referee->GetHandle());
    if (refereeBusy && TraceLog::GetInstance().HasFlags(1)) {
        referee->Trace(1);
        Trace(1);
    }
    // A busy referee stops just the station that masters it. Other stations can pass meanwhile.
    if (station == referee->GetMasterStation() && refereeBusy)
        return false;
    if (station != GetMasterStation()) {
        // The master goes last: it waits for every station that passed.
        if (std::find(m_vTerminationWaitList.begin(), m_vTerminationWaitList.end(), station) ==
            m_vTerminationWaitList.end())
            m_vTerminationWaitList.push_back(station);
        return true;
    }
    // Reached when the master itself asks. Stations that have gone are erased, and the first one
    // still here ends the walk with false. With B gone and C present, B is erased and the answer
    // is no; once C has gone too, the list empties and the master passes.
    for (auto it = m_vTerminationWaitList.begin(); it != m_vTerminationWaitList.end();) {
        if (DuplicatedObject* waiting = store ? store->Find(*it) : nullptr) {
            if (TraceLog::GetInstance().HasFlags(0x1000))
                waiting->Trace(0x1000);
            return false;
        }
        it = m_vTerminationWaitList.erase(it);
    }
    // Only the master's own pass is remembered. While it is still in the store, the loop above
    // refuses every other station.
    m_uiLastSynchronized = station;
    return true;
}

}  // namespace net
