// The well-known object that stands for the session itself: mastered by the
// session master, duplicated on every participant. It carries the shared
// description of the session, its name and id, a one-byte session state and
// a word of application state, and offers the URLs of a station and the
// synchronisation of termination. CreateSession and Join are the two ways
// into a session.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "net/objdup/objects/root_do.h"
#include "net/runtime/net_string.h"
#include "net/runtime/station_url.h"

namespace net {

class CallContext;
class Extension;
class SessionDescription;

// Told of every station created here: first that one is about to be made,
// then its handle.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    virtual void OnStationCreating() {}
    virtual void OnStationCreated(DOHandle station) = 0;
};

struct SharedSessionDescription {
    static constexpr const char* kTypeName = "SharedSessionDescription";
    static constexpr std::uint32_t kAttributesSize = 1024;
    static constexpr std::uint32_t kTextSize = 128;
    String m_szAttributes;
    String m_szSecondText;
    String m_szFirstText;
    static constexpr auto Fields()
    {
        using C = SharedSessionDescription;
        return std::make_tuple(ddl::MakeField("m_szAttributes", &C::m_szAttributes),
                               ddl::MakeField("m_szSecondText", &C::m_szSecondText),
                               ddl::MakeField("m_szFirstText", &C::m_szFirstText));
    }
};

struct SessionInfo {
    static constexpr const char* kTypeName = "SessionInfo";
    static constexpr std::uint32_t kNameSize = 128;
    std::uint32_t m_dohRootMulticastGroup = 0;
    String m_szSessionName;
    std::uint32_t m_uiSessionID = 0;
    static constexpr auto Fields()
    {
        using C = SessionInfo;
        return std::make_tuple(ddl::MakeField("m_dohRootMulticastGroup", &C::m_dohRootMulticastGroup),
                               ddl::MakeField("m_szSessionName", &C::m_szSessionName),
                               ddl::MakeField("m_uiSessionID", &C::m_uiSessionID));
    }
};

struct SessionStateRecord {
    static constexpr const char* kTypeName = "SessionState";
    std::uint8_t m_bySessionState = 0;
    static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_bySessionState", &SessionStateRecord::m_bySessionState)); }
};

struct UserDefinedState {
    static constexpr const char* kTypeName = "UserDefinedState";
    std::uint32_t m_uiUserDefinedState = 0;
    static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_uiUserDefinedState", &UserDefinedState::m_uiUserDefinedState)); }
};

class Session : public ddl::DDLObject<Session, RootDO> {
public:
    static constexpr const char* kClassName = "Session";
    // The session state in which the session ends without a successor:
    // removals send no DELETE and faults are no longer processed.
    static constexpr std::uint32_t kStateEnding = 3;
    // Codes of a join's outcome.
    static constexpr std::uint32_t kJoined = 1;
    static constexpr std::uint32_t kJoinFailed = 2;
    static constexpr std::uint32_t kJoinDenied = 3;
    static constexpr std::uint32_t kClusterJoinDenied = 0xE0030011;
    static constexpr std::uint32_t kClusterJoinFailed = 0xE0030012;
    static constexpr std::uint32_t kMissingWellKnown = 0xE003000A;
    static constexpr std::uint32_t kInvalidWellKnownCreation = 0xE003000B;
    // A synchronous join waits at most this long (the join job's deadline
    // plus the connection's disconnect).
    static constexpr std::int32_t kJoinWaitMs = 40000;

    bool HasFirstClassFlag() const override { return true; }
    bool IsAcceptedWhileJoining() const override { return true; }
    void OperationBracket(Operation& operation, std::uint32_t phase) override;
    void OnOperationBegin(Operation& operation) override;
    void OnOperationEnd(Operation& operation) override;

    // The session object of the current store, or null.
    static Session* GetInstance();
    static Session* GetSession() { return GetInstance(); }
    static DOHandle GetWellKnownHandle();
    static void SetWellKnownHandle(DOHandle handle);
    // 0 no session object, 1 mastered here, 2 a duplica here.
    static std::uint32_t GetMasterState();

    // The session state of the current core (0 without one).
    static std::uint32_t GetSessionState();
    static void SetSessionState(std::uint32_t state);
    // Sets the state in the dataset and sends it.
    void SetState(std::uint8_t state);

    // Makes the calling station the master of a new session. False (with the
    // step's error as the thread's error) when any step fails, the local
    // station's publication included.
    static bool CreateSession(const char* name, bool startProtocol);
    // A synchronous join: false with 0xE0030011 when denied, 0xE0030012 when
    // the master did not answer (or the wait ran out).
    static bool Join(const StationURLList& urls);
    // With a call context: starts the join job, which ends the call.
    static bool JoinSession(CallContext* call, const StationURLList& urls);
    static bool CanAcceptJoin();

    const char* GetName() const { return m_dsSessionInfo.m_szSessionName.CStr() ? m_dsSessionInfo.m_szSessionName.CStr() : ""; }
    std::uint32_t GetSessionID() const { return m_dsSessionInfo.m_uiSessionID; }
    void SetName(const char* name);

    // The registry's local description from the session's name and id and
    // the local station's first URL.
    static void RefreshLocalDescription();
    // The local description into the shared dataset, sent (master only).
    void PublishDescription();

    // The discovery techniques and the local description, in the core's
    // discovery registry.
    static void AddDiscoveryTechnique(Extension* technique, bool isDefault);
    static void RemoveDiscoveryTechnique(Extension* technique);
    static SessionDescription* GetLocalSessionDescription();
    // The context's station observer (null for none) and its notification.
    static void SetStationObserver(StationObserver* observer);
    static void NotifyObservers(DOHandle station);
    // The creators a new session runs for this context, each once, in the
    // order they came.
    using RegisteredEntry = bool (*)();
    static void AddRegisteredEntry(RegisteredEntry entry);
    static void RemoveRegisteredEntries(RegisteredEntry entry);

    // The methods on the master.
    void OnRetrieveURLs(CallMethodOperation& op, std::uint32_t station, std::uint32_t* count, String* url1,
                        String* url2, String* url3, String* url4, String* url5);
    void OnSynchronizeTermination(CallMethodOperation& op, std::uint32_t station, bool* answer);
    bool SynchronizeTermination(DOHandle station);

    static constexpr auto Methods()
    {
        return std::make_tuple(ddl::Call<&Session::OnRetrieveURLs>{"RetrieveURLs"},
                               ddl::Call<&Session::OnSynchronizeTermination>{"SynchronizeTermination"});
    }
    static constexpr auto DataSets()
    {
        return std::make_tuple(ddl::DataSet<&Session::m_dsSessionDiscoveryDescription>{1, "m_dsSessionDiscoveryDescription"},
                               ddl::DataSet<&Session::m_dsSessionInfo>{2, "m_dsSessionInfo"},
                               ddl::DataSet<&Session::m_dsSessionState>{3, "m_dsSessionState"},
                               ddl::DataSet<&Session::m_dsUserDefinedState>{4, "m_dsUserDefinedState"});
    }

    SharedSessionDescription m_dsSessionDiscoveryDescription;
    SessionInfo m_dsSessionInfo;
    SessionStateRecord m_dsSessionState;
    UserDefinedState m_dsUserDefinedState;

private:
    // The fixed capacities of the received texts.
    void ClampTexts();
    void ApplySharedDescription();
    static bool CreateLocalStation();

    // Whether a probe may find the session here: only while it is mastered
    // here.
    static void SetDiscoverable(bool discoverable);

    // The stations that passed the termination synchronisation and that the
    // master waits for before it goes itself.
    std::vector<DOHandle> m_vTerminationWaitList;
    DOHandle m_uiDepartingMaster = 0;
    DOHandle m_uiLastSynchronized = 0;
};

using SessionDOClass = ddl::DDLClass<Session, RootDOClass>;

}  // namespace net
