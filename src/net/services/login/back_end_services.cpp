/*
 * Logs a client in to and out of the back end with jobs that run one step at a time. Login, Logout
 * and Terminate start the caller's call, queue a job that knows the call by its ID, and return;
 * the job later ends that call. The jobs share the services' credentials, which hold the stream
 * manager, the clients and the end points. A failed login undoes its work through a logout. Before
 * a step each job checks that its services still exist, since it keeps only a plain pointer to
 * them.
 */
#include "net/services/login/back_end_services.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/common/pending_calls.h"
#include "net/services/login/credentials.h"
#include "net/services/notifications/notification_events.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/services/stream/secure_end_point.h"
#include "net/services/stream/secure_stream.h"
#include "net/services/stream/stream_manager.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/ticket_manager.h"
#include "net/transport/end_point.h"
#include "net/transport/network.h"

namespace net {

namespace {

constexpr std::uint32_t kStreamType = BackEndServices::kStreamType;
constexpr std::uint32_t kStreamID = 1;
constexpr std::uint32_t kURLType = 2;
constexpr std::uint32_t kTerminationRetryMs = 50;
constexpr std::uint32_t kPendingJobRetryMs = 100;

// The services that exist, by serial, under the core lock (jobs run under
// it): a job that outlives its services ends without touching them.
std::set<std::uint64_t> liveServices;
// Serials are handed out once and not reused, so new services at an old address cannot be taken
// for the ones a job was made for.
std::atomic<std::uint64_t> nextServicesSerial{1};

// A null slot counts as idle. A finished job can still sit in its slot until Busy clears it, so a
// non-null pointer alone does not mean that work is going on.
bool isRunning(Job* job)
{
    return job && job->GetState() != Job::StateComplete;
}

// Passes null along from credentials or manager, so callers need to test just the final result.
SecureStream* secureStreamOf(Credentials* credentials)
{
    StreamManager* manager = credentials ? credentials->GetStreamManager() : nullptr;
    return manager ? manager->GetSecureStream() : nullptr;
}

ConnectionManager* connectionManagerOf(Credentials* credentials)
{
    StreamManager* manager = credentials ? credentials->GetStreamManager() : nullptr;
    return manager ? manager->GetConnectionManager() : nullptr;
}

// Fresh for each wait, so a context reused across steps never carries an
// old call's callbacks or state.
void renew(CallContext*& call)
{
    // Only this slot's reference goes; anyone else holding the old context keeps it. The slot then
    // owns one reference to the new context, which the job's destructor gives back.
    if (call)
        call->ReleaseRef();
    call = new ProtocolCallContext;
}

}  // namespace

class JobBackEndServicesLogin;

// Cancels what a login still waits for once its time is up.
class LoginWatchdog : public Job {
public:
    explicit LoginWatchdog(JobBackEndServicesLogin* login);
    ~LoginWatchdog() override;
    void Execute() override;

private:
    JobBackEndServicesLogin* m_pLogin;
};

// The login as a chain of steps: check the arguments, connect to the authentication service,
// authenticate, connect to the secure service, connect to the special one if there is one,
// register the URL, complete. A step that starts a call names the step that will read its result.
// Success and failure both leave through AbortLogin, except when the services are gone.
class JobBackEndServicesLogin : public StepSequenceJob {
public:
    // The strings are copied, but credentials, outcome, text and trust stay the caller's variables
    // and must last until its call ends. A null password is remembered apart from an empty one.
    JobBackEndServicesLogin(BackEndServices* services, std::uint32_t callID, Result* outcome, const char* userName,
                            const char* password, const char* host, std::uint16_t port, Credentials** credentials,
                            const DataHolder* extra, String* text, LoginTrust* trust, std::uint32_t timeoutMs)
        : StepSequenceJob("JobBackEndServicesLogin"), m_uiCallID(callID), m_pServices(services),
          m_uiServicesSerial(services->m_uiSerial),
          m_strUserName(userName ? userName : ""), m_bHasPassword(password != nullptr),
          m_password(password ? password : ""), m_strHost(host ? host : ""), m_uiPort(port),
          m_ppCredentials(credentials), m_pOutcome(outcome), m_pText(text), m_pTrust(trust),
          m_tDeadline(Time::GetTime() + timeoutMs)
    {
        if (extra)
            m_extra = *extra;
        // Only the pinned key and the device token go in; Finish hands back the token, the server
        // key and the wait time.
        if (trust) {
            m_trust.pinnedKey = trust->pinnedKey;
            m_trust.deviceToken = trust->deviceToken;
        }
        SetStep(Step(&JobBackEndServicesLogin::ValidateArguments, "JobBackEndServicesLogin::ValidateArguments"));
        m_pWatchdog = new LoginWatchdog(this);
        if (m_pWatchdog) {
            // This reference belongs to m_pWatchdog, so Finish can still use the pointer after the
            // watchdog has run. The login and the watchdog hold each other from here on, and
            // Finish breaks that circle.
            m_pWatchdog->AcquireRef();
            m_pWatchdog->SetDelayed(timeoutMs);
            // If the watchdog cannot be queued the login runs without it; its connects are still
            // limited by TimeLeft.
            if (!QueueJob(m_pWatchdog)) {
                m_pWatchdog->ReleaseRef();
                m_pWatchdog = nullptr;
            }
        }
    }

    ~JobBackEndServicesLogin() override
    {
        // Overwrites the characters before the string gives its memory back.
        std::fill(m_password.begin(), m_password.end(), '\0');
        for (CallContext* call : {m_pAuthConnect, m_pSecureConnect, m_pSpecialConnect, m_pAuthCall,
                                  m_pRegisterCall, m_pLogoutCall})
            if (call)
                call->ReleaseRef();
        // What is still in these slots was never passed on to the credentials: TakeConnected
        // empties a slot when it hands an end point over, so none is released twice.
        for (EndPoint* endPoint : {m_pAuthEndPoint, m_pSecureEndPoint, m_pSpecialEndPoint})
            ConnectionManager::ReleaseEndPoint(endPoint);
        if (m_pAuthAnswer)
            m_pAuthAnswer->ReleaseRef();
    }

    // The watchdog's call: the pending step's call is cancelled and the
    // login fails with the time-out once it resumes.
    void OnDeadline()
    {
        // An abort already under way may be waiting for its logout. Cutting in would stop the
        // clean-up, which is also why m_pLogoutCall is missing from the list below.
        if (m_bAborting)
            return;
        // PreStep acts on this flag, so a login caught between two calls, with nothing to cancel,
        // fails with the time-out as well.
        m_bTimedOut = true;
        for (CallContext* call : {m_pAuthConnect, m_pSecureConnect, m_pSpecialConnect, m_pAuthCall, m_pRegisterCall})
            if (call && call->GetState() == CallContext::CallInProgress)
                call->SetState(CallContext::CallCancelled, Result(BackEndCode::kTimedOut), true);
    }

    void PreStep() override
    {
        // This test comes before the time-out test because AbortOnTimeout reads m_pServices, which
        // no longer points to anything once the services are gone.
        if (!BackEndServices::IsAlive(m_uiServicesSerial) && GetState() == StateRunning) {
            SetStep(Step(&JobBackEndServicesLogin::Abandon, "JobBackEndServicesLogin::Abandon"));
            return;
        }
        // Without the m_bAborting test a timed-out login would have CompleteLogout replaced by
        // another abort and would not reach its end.
        if (m_bTimedOut && !m_bAborting && GetState() == StateRunning)
            SetStep(Step(&JobBackEndServicesLogin::AbortOnTimeout, "JobBackEndServicesLogin::AbortLogin"));
    }

private:
    void AbortOnTimeout() { AbortLogin(Result(BackEndCode::kTimedOut)); }

    std::int32_t TimeLeft() const
    {
        // The subtraction is signed so that a deadline already passed comes out negative. With
        // 1500 ms left the result is 1500; at 200 ms too late it is -200, which the clamp raises
        // to 1, so a connect is not given a zero or negative time-out.
        std::int64_t left = static_cast<std::int64_t>(m_tDeadline) - static_cast<std::int64_t>(Time::GetTime());
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 1, 0x7FFFFFFF));
    }

    // The next step runs when the call ends, whether it succeeded or not, so the steps that need a
    // result look at the call's state first.
    void WaitOn(CallContext* call, const StepRecord& next)
    {
        SetWaiting();
        ContinueOnCallCompletion(call, next);
    }

    // Returns false with no wait set up when the connect cannot start, and the caller must then
    // abort. On true the job is waiting, and the step should return without setting another. The
    // slot and the answer are filled later, so they have to be members of the job, not locals.
    bool ConnectTo(CallContext*& call, const StationURL& url, EndPoint** slot, const StepRecord& next,
                   Buffer* request = nullptr, Buffer* answer = nullptr)
    {
        ConnectionManager* manager = connectionManagerOf(m_pServices->m_pCredentials);
        renew(call);
        StationURLList urls;
        urls.push_back(url);
        // The connect gets what remains of the whole login's time, so several slow connects
        // together still keep to the one deadline.
        if (!manager || !call ||
            !manager->ConnectEndPoint(call, request, urls, slot, static_cast<std::uint32_t>(TimeLeft()), answer))
            return false;
        WaitOn(call, next);
        return true;
    }

    void ValidateArguments()
    {
        // An empty password is let through; only a null one is refused, together with an empty or
        // null user name.
        if (m_strUserName.GetLength() == 0 || !m_bHasPassword) {
            AbortLogin(Result(BackEndCode::kInvalidParameters));
            return;
        }
        SetStep(Step(&JobBackEndServicesLogin::ConnectToAuthenticationService,
                     "JobBackEndServicesLogin::ConnectToAuthenticationService"));
    }

    void ConnectToAuthenticationService()
    {
        String text;
        // The port given is that of the authentication service. The secure service is looked for
        // one port higher when the back end names no URL for it.
        text.Format("prudp:/address=%s;port=%d;stream=%d;sid=%d;type=%d", m_strHost.CStr(), m_uiPort, kStreamType,
                    kStreamID, kURLType);
        // The connect asks for the challenge the login proves the account
        // key with; the answer brings it.
        auto* request = new Buffer(16);
        m_pAuthAnswer = new Buffer(64);
        bool asked = false;
        if (request) {
            BitStream out;
            // The stream only borrows the buffer: it is attached for the write and let go again
            // before the connect uses it.
            out.AttachBuffer(request);
            asked = TicketLayout::WriteU32(out, LoginProof::kChallengeRequest);
            out.ReleaseBuffer();
        }
        const bool started = asked && m_pAuthAnswer &&
                             ConnectTo(m_pAuthConnect, StationURL(text.CStr()), &m_pAuthEndPoint,
                                       Step(&JobBackEndServicesLogin::ProcessAuthConnectionResult,
                                            "JobBackEndServicesLogin::ProcessAuthConnectionResult"),
                                       request, m_pAuthAnswer);
        // The request is needed only to start the connect, so this reference goes either way. The
        // answer buffer stays with the job, as the next step reads it.
        if (request)
            request->ReleaseRef();
        if (!started)
            AbortLogin(Result(BackEndCode::kCallNotStarted));
    }

    // The end point a connect made, or null when the login fails with the
    // connect's outcome.
    EndPoint* TakeConnected(CallContext* call, EndPoint*& slot)
    {
        // On null the login has already been aborted: its next step is set or it has finished. The
        // caller must return at once and not set a step of its own.
        if (call->GetState() != CallContext::CallSuccess || !slot || !m_pServices->m_pCredentials) {
            ReleaseEndPoint(slot);
            AbortLogin(call->GetOutcome());
            return nullptr;
        }
        // The hold on the end point moves to the caller, who gives it to the credentials. Emptying
        // the slot keeps the destructor from releasing it as well.
        EndPoint* endPoint = slot;
        slot = nullptr;
        return endPoint;
    }

    void ProcessAuthConnectionResult()
    {
        // Used below without a null test because TakeConnected returns an end point only while the
        // services have credentials.
        Credentials* credentials = m_pServices->m_pCredentials;
        EndPoint* endPoint = TakeConnected(m_pAuthConnect, m_pAuthEndPoint);
        if (!endPoint)
            return;
        credentials->SetAuthenticationEndPoint(endPoint);
        if (AuthenticationClient* client = m_pServices->GetAuthenticationClient()) {
            client->Bind(credentials);
            std::vector<std::uint8_t> challenge, serverKey;
            // With an empty answer both vectors stay empty, and they are passed on all the same,
            // so that a challenge from an earlier login is not left in the client.
            if (m_pAuthAnswer && m_pAuthAnswer->GetContentSize() > 0) {
                BitStream in;
                in.AttachBuffer(m_pAuthAnswer);
                LoginProof::ReadChallenge(in, &challenge, &serverKey);
                in.ReleaseBuffer();
            }
            client->SetLoginChallenge(std::move(challenge), std::move(serverKey));
        }
        SetStep(Step(&JobBackEndServicesLogin::Authenticate, "JobBackEndServicesLogin::Authenticate"));
    }

    void Authenticate()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        SecureStream* stream = secureStreamOf(credentials);
        AuthenticationClient* client = m_pServices->GetAuthenticationClient();
        // The stream carries credentials from ProcessAuthenticationResult until a logout clears
        // them, so finding them here means that a login is already in force.
        if (stream && stream->GetCredentials()) {
            AbortLogin(Result(BackEndCode::kAlreadyAuthenticated));
            return;
        }
        if (!client || !client->IsBound()) {
            AbortLogin(Result(BackEndCode::kNotAuthenticated));
            return;
        }
        renew(m_pAuthCall);
        // The results are written into members, which live as long as the job does. The trust
        // passed is the job's own copy; the caller's is not touched before Finish.
        if (!m_pAuthCall || !client->GetTicketManager()->Login(m_pAuthCall, &m_rLoginOutcome, m_strUserName,
                                                                m_password.c_str(), &m_uiPID, &m_connectionData,
                                                                m_extra, m_pText, &m_trust)) {
            AbortLogin(Result(BackEndCode::kCallNotStarted));
            return;
        }
        WaitOn(m_pAuthCall, Step(&JobBackEndServicesLogin::ProcessAuthenticationResult,
                                 "JobBackEndServicesLogin::ProcessAuthenticationResult"));
    }

    void ProcessAuthenticationResult()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        if (m_pAuthCall->GetState() != CallContext::CallSuccess) {
            // The login outcome was never written: the call's own outcome
            // says what went wrong.
            AbortLogin(m_pAuthCall->GetOutcome());
            return;
        }
        // Two results are checked in turn: whether the call itself went through, and then what the
        // back end answered. A call can succeed and still bring a refusal.
        if (!m_rLoginOutcome.IsSuccess() || !credentials) {
            AbortLogin(m_rLoginOutcome);
            return;
        }
        credentials->m_uiPrincipalID = m_uiPID;
        if (AuthenticationClient* client = m_pServices->GetAuthenticationClient())
            client->SetPrincipalID(m_uiPID);
        // Marks the stream as authenticated, which is what Authenticate tests on a further login.
        if (SecureStream* stream = secureStreamOf(credentials))
            stream->SetCredentials(credentials);
        SetStep(Step(&JobBackEndServicesLogin::ConnectToSecureConnectionService,
                     "JobBackEndServicesLogin::ConnectToSecureConnectionService"));
    }

    void ConnectToSecureConnectionService()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        // An account with the secure service's own ID does not connect to that service. It takes
        // connection ID 1 and goes straight to the end, where m_bSkippedSecure says that there is
        // no registration call to read.
        if (m_uiPID == kSecureServicePID) {
            credentials->m_uiConnectionID = 1;
            m_bSkippedSecure = true;
            SetStep(Step(&JobBackEndServicesLogin::CompleteLogin, "JobBackEndServicesLogin::CompleteLogin"));
            return;
        }
        StationURL url = m_connectionData.secureURL;
        // A URL sent by the back end comes first. Without one, the same host is used with the next
        // port: a login at port 21000 gives 21001 here.
        if (!url.GetText() || !*url.GetText()) {
            String text;
            text.Format("prudps:/address=%s;port=%d;stream=%d;sid=%d;PID=%d;CID=1;type=%d", m_strHost.CStr(),
                        m_uiPort + 1, kStreamType, kStreamID, kSecureServicePID, kURLType);
            url = StationURL(text.CStr());
        }
        if (!ConnectTo(m_pSecureConnect, url, &m_pSecureEndPoint,
                       Step(&JobBackEndServicesLogin::ProcessSecConnConnectionResult,
                            "JobBackEndServicesLogin::ProcessSecConnConnectionResult")))
            AbortLogin(Result(BackEndCode::kCallNotStarted));
    }

    void ProcessSecConnConnectionResult()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        EndPoint* endPoint = TakeConnected(m_pSecureConnect, m_pSecureEndPoint);
        if (!endPoint)
            return;
        credentials->SetSecureEndPoint(endPoint);
        // The client must be bound before RegisterURLs, which sends its call through it.
        if (SecureConnectionClient* client = m_pServices->GetSecureConnectionClient())
            client->Bind(credentials);
        SetStep(Step(&JobBackEndServicesLogin::ConnectToSpecialConnection,
                     "JobBackEndServicesLogin::ConnectToSpecialConnection"));
    }

    void ConnectToSpecialConnection()
    {
        // The special connection is optional: with no URL for it the chain moves straight on to
        // the registration.
        const char* special = m_connectionData.specialURL.GetText();
        if (!special || !*special) {
            SetStep(Step(&JobBackEndServicesLogin::RegisterURLs, "JobBackEndServicesLogin::RegisterURLs"));
            return;
        }
        if (!ConnectTo(m_pSpecialConnect, m_connectionData.specialURL, &m_pSpecialEndPoint,
                       Step(&JobBackEndServicesLogin::ProcessSpecialConnResult,
                            "JobBackEndServicesLogin::ProcessSpecialConnResult")))
            AbortLogin(Result(BackEndCode::kCallNotStarted));
    }

    void ProcessSpecialConnResult()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        EndPoint* endPoint = TakeConnected(m_pSpecialConnect, m_pSpecialEndPoint);
        if (!endPoint)
            return;
        credentials->SetSpecialEndPoint(endPoint);
        // The list of special URLs reaches the credentials only along with a working special
        // connection.
        credentials->m_lSpecialURLs = m_connectionData.urls;
        SetStep(Step(&JobBackEndServicesLogin::RegisterURLs, "JobBackEndServicesLogin::RegisterURLs"));
    }

    void RegisterURLs()
    {
        SecureConnectionClient* client = m_pServices->GetSecureConnectionClient();
        renew(m_pRegisterCall);
        // The back end's challenge answered in the registration's extra
        // data, when the caller gave none.
        DataHolder extra = m_extra;
        // The cast gives null for an end point of another kind, and the registration then goes out
        // without a proof. Extra data from the caller is likewise sent as it is.
        auto* secure = dynamic_cast<SecureEndPoint*>(m_pServices->m_pCredentials->GetSecureEndPoint());
        if (!extra.HasValue() && secure && !secure->GetSessionProof().empty()) {
            auto* proof = new ChallengeProof(ChallengeProof::kSessionType, secure->GetSessionProof());
            extra = DataHolder(proof);
            // The holder keeps the proof from here on, so the reference that came with new is
            // given back.
            proof->ReleaseRef();
        }
        if (!client || !m_pRegisterCall ||
            !client->CallRegisterURLs(m_pRegisterCall, &m_rRegisterOutcome, &m_registeredURL, extra)) {
            AbortLogin(Result(BackEndCode::kCallNotStarted));
            return;
        }
        WaitOn(m_pRegisterCall, Step(&JobBackEndServicesLogin::CompleteLogin, "JobBackEndServicesLogin::CompleteLogin"));
    }

    void CompleteLogin()
    {
        Credentials* credentials = m_pServices->m_pCredentials;
        // When the secure connection was skipped m_pRegisterCall is still null, so it must not be
        // read.
        if (!m_bSkippedSecure) {
            if (m_pRegisterCall->GetState() != CallContext::CallSuccess) {
                AbortLogin(m_pRegisterCall->GetOutcome());
                return;
            }
            if (!m_rRegisterOutcome.IsSuccess()) {
                AbortLogin(m_rRegisterOutcome);
                return;
            }
        }
        if (!m_rLoginOutcome.IsSuccess() || !credentials) {
            AbortLogin(m_rLoginOutcome);
            return;
        }
        // Stamps the URL with the connection's ID. ForgetCredentials later searches the network's
        // list for this ID to find the URL it has to remove.
        m_registeredURL.SetGXCID(credentials->m_uiConnectionID);
        if (Network* network = Network::GetInstance()) {
            StationURLList own;
            network->GetLocalURLs(own);
            // Added only if not yet listed: the logout removes the first match and stops, so a
            // second copy would stay behind.
            bool present = std::any_of(own.begin(), own.end(),
                                       [&](const StationURL& url) { return url.IsEqual(m_registeredURL); });
            if (!present)
                network->AddLocalURL(m_registeredURL);
        }
        {
            CoreLock lock;
            // The caller's variable is written only while its call is still pending, since it may
            // be gone afterwards. No reference is added, so the caller gets a borrowed pointer
            // that the services keep alive.
            if (m_ppCredentials && FindPendingCall(m_uiCallID))
                *m_ppCredentials = credentials;
        }
        // The result is not looked at: a login counts as complete even if the notification manager
        // could not be registered.
        m_pServices->RegisterNotificationEventManager();
        AbortLogin(Result(BackEndCode::kSuccess));
    }

    // Ends the login for any outcome. A failure with credentials left first starts a logout and
    // waits; that logout releases the services' credentials, so when CompleteLogout comes back
    // here with the same outcome the test below is false and the login finishes. A success goes to
    // Finish directly.
    void AbortLogin(const Result& outcome)
    {
        m_bAborting = true;
        m_rFinal = outcome;
        if (!outcome.IsSuccess() && m_pServices->m_pCredentials) {
            renew(m_pLogoutCall);
            // StartLogout is used because Logout refuses while a login is running, and this login
            // still is.
            if (m_pLogoutCall && m_pServices->StartLogout(m_pLogoutCall, m_pServices->m_pCredentials)) {
                WaitOn(m_pLogoutCall,
                       Step(&JobBackEndServicesLogin::CompleteLogout, "JobBackEndServicesLogin::CompleteLogout"));
                return;
            }
            // No logout could be started, so the credentials are dropped directly and the login
            // can still end.
            m_pServices->ReleaseCredentials();
        }
        Finish();
    }

    void CompleteLogout() { AbortLogin(m_rFinal); }

    // The services are gone: the caller hears of the time-out.
    void Abandon()
    {
        // Goes to Finish and not to AbortLogin, because Finish uses nothing of the services while
        // AbortLogin reads their credentials.
        m_rFinal = Result(BackEndCode::kTimedOut);
        Finish();
    }

    void Finish()
    {
        {
            CoreLock lock;
            // The call is looked up by its ID. If it has ended or been given up, nothing is
            // written through the caller's pointers, which may no longer be valid.
            CallContext* call = FindPendingCall(m_uiCallID);
            if (call && call->GetState() == CallContext::CallInProgress) {
                // The results are stored before the state changes, so whoever is waiting on the
                // call finds them in place when it ends.
                if (m_pOutcome)
                    *m_pOutcome = m_rFinal;
                if (m_pTrust) {
                    m_pTrust->deviceToken = m_trust.deviceToken;
                    m_pTrust->serverKey = m_trust.serverKey;
                    m_pTrust->waitSeconds = m_trust.waitSeconds;
                }
                call->SetState(m_rFinal.IsSuccess() ? CallContext::CallSuccess : CallContext::CallFailure, m_rFinal,
                               true);
            }
        }
        if (m_pWatchdog) {
            // Takes the waiting watchdog out of the scheduler so that it does not keep the
            // finished login alive until the time-out. Releasing it also ends the circle of
            // references between the two jobs.
            if (Scheduler* scheduler = Scheduler::GetCurrent())
                scheduler->RemoveJob(m_pWatchdog);
            m_pWatchdog->ReleaseRef();
            m_pWatchdog = nullptr;
        }
        Complete();
    }

    void ReleaseEndPoint(EndPoint*& endPoint)
    {
        // The slot is cleared after the release because the destructor goes through the same slots
        // again.
        ConnectionManager::ReleaseEndPoint(endPoint);
        endPoint = nullptr;
    }

    // An ID and not a pointer, so the job can find out whether the caller's call still exists.
    std::uint32_t m_uiCallID;
    BackEndServices* m_pServices;
    // A copy, so that IsAlive can be asked without reading anything through m_pServices.
    std::uint64_t m_uiServicesSerial;
    String m_strUserName;
    bool m_bHasPassword;
    std::string m_password;
    String m_strHost;
    std::uint16_t m_uiPort;
    Credentials** m_ppCredentials;
    Result* m_pOutcome;
    DataHolder m_extra;
    String* m_pText;
    // The caller's trust, written when its call ends; the login's own copy
    // meanwhile.
    LoginTrust* m_pTrust;
    LoginTrust m_trust;
    CallContext* m_pAuthConnect = nullptr;
    CallContext* m_pSecureConnect = nullptr;
    CallContext* m_pSpecialConnect = nullptr;
    CallContext* m_pAuthCall = nullptr;
    CallContext* m_pRegisterCall = nullptr;
    CallContext* m_pLogoutCall = nullptr;
    Result m_rLoginOutcome{BackEndCode::kSuccess};
    Result m_rRegisterOutcome{BackEndCode::kSuccess};
    Result m_rFinal{BackEndCode::kSuccess};
    std::uint32_t m_uiPID = 0;
    ConnectionData m_connectionData;
    StationURL m_registeredURL;
    Buffer* m_pAuthAnswer = nullptr;
    // Filled by the connects and emptied by TakeConnected. An end point is the job's to release
    // only while it is in one of these slots.
    EndPoint* m_pAuthEndPoint = nullptr;
    EndPoint* m_pSecureEndPoint = nullptr;
    EndPoint* m_pSpecialEndPoint = nullptr;
    // A fixed point in time, set once when the job is made, from which TimeLeft works out what
    // remains for each connect.
    TimeValue m_tDeadline;
    bool m_bSkippedSecure = false;
    bool m_bTimedOut = false;
    bool m_bAborting = false;
    LoginWatchdog* m_pWatchdog = nullptr;
};

LoginWatchdog::LoginWatchdog(JobBackEndServicesLogin* login) : Job("LoginWatchdog"), m_pLogin(login)
{
    // Keeps the login in memory until the watchdog is destroyed, so Execute can read its state
    // even if the login finished long before.
    m_pLogin->AcquireRef();
}

LoginWatchdog::~LoginWatchdog()
{
    m_pLogin->ReleaseRef();
}

void LoginWatchdog::Execute()
{
    {
        CoreLock lock;
        // Tested under the core lock, under which the login's steps run too, so the login cannot
        // finish between this test and the cancelling.
        if (m_pLogin->GetState() != StateComplete)
            m_pLogin->OnDeadline();
    }
    Complete();
}

// The logout as a chain of steps: disconnect the authentication, special and secure connections in
// that order, unregister the notifications, clear the credentials, then terminate the stream
// manager and wait for it. Trouble with either of the first two connections leads to
// CompleteLogoutFailure, which does the remaining clean-up at once.
class JobBackEndServicesLogout : public StepSequenceJob {
public:
    JobBackEndServicesLogout(BackEndServices* services, std::uint32_t callID, Credentials* credentials)
        : StepSequenceJob("JobBackEndServicesLogout"), m_uiCallID(callID), m_pServices(services),
          m_uiServicesSerial(services->m_uiSerial), m_pCredentials(credentials)
    {
        // The job's own hold lets it go on using the credentials after the services have dropped
        // theirs, up to its destructor.
        m_pCredentials->AcquireRef();
        SetStep(Step(&JobBackEndServicesLogout::DisconnectFromAuthenticationService,
                     "JobBackEndServicesLogout::DisconnectFromAuthenticationService"));
    }

    ~JobBackEndServicesLogout() override
    {
        if (m_pCall)
            m_pCall->ReleaseRef();
        if (m_pStreamManager)
            m_pStreamManager->ReleaseRef();
        m_pCredentials->ReleaseRef();
    }

    void PreStep() override
    {
        // A stop in the middle of the chain goes to Abandon, which clears up without the services.
        if (!BackEndServices::IsAlive(m_uiServicesSerial) && GetState() == StateRunning)
            SetStep(Step(&JobBackEndServicesLogout::Abandon, "JobBackEndServicesLogout::Abandon"));
    }

private:
    AuthenticationClient* AuthClient() const
    {
        // Reached through the job's own credentials and not through m_pServices. Once the stream
        // manager has been taken out of them the answer is null, so callers test it.
        SecureStream* stream = secureStreamOf(m_pCredentials);
        return stream ? stream->GetAuthenticationClient() : nullptr;
    }

    SecureConnectionClient* SecureClient() const
    {
        SecureStream* stream = secureStreamOf(m_pCredentials);
        return stream ? stream->GetSecureConnectionClient() : nullptr;
    }

    // The connections of the login, each held once for it.
    enum Connection : std::uint32_t { AuthenticationConnection = 1, SecureConnection = 2, SpecialConnection = 4 };

    EndPoint* EndPointOf(Connection connection) const
    {
        switch (connection) {
        case AuthenticationConnection: return m_pCredentials->GetAuthenticationEndPoint();
        case SecureConnection: return m_pCredentials->GetSecureEndPoint();
        case SpecialConnection: return m_pCredentials->GetSpecialEndPoint();
        }
        return nullptr;
    }

    // The disconnect takes over the connection's hold.
    bool Disconnect(Connection connection, const StepRecord& next)
    {
        ConnectionManager* manager = connectionManagerOf(m_pCredentials);
        EndPoint* endPoint = EndPointOf(connection);
        renew(m_pCall);
        // A false return means that nothing was handed over and no wait was set up, so the caller
        // has to choose the next step itself.
        if (!manager || !endPoint || !m_pCall || !manager->DisconnectEndPoint(m_pCall, endPoint))
            return false;
        // Set only once the disconnect has been accepted. With the authentication (1) and secure
        // (2) connections handed over the value is 3, and bit 4 for the special one is still
        // clear; ForgetCredentials reads the bits to see what it must release itself.
        m_uiHandedOver |= connection;
        SetWaiting();
        ContinueOnCallCompletion(m_pCall, next);
        return true;
    }

    void DisconnectFromAuthenticationService()
    {
        AuthenticationClient* client = AuthClient();
        // An unbound client has no connection to close, as after a login that failed at its first
        // connect, so the chain moves on.
        if (!client || !client->IsBound()) {
            SetStep(Step(&JobBackEndServicesLogout::DisconnectFromSpecialSecureConnection,
                         "JobBackEndServicesLogout::DisconnectFromSpecialSecureConnection"));
            return;
        }
        if (!Disconnect(AuthenticationConnection,
                        Step(&JobBackEndServicesLogout::ProcessAuthDisconnectionResult,
                             "JobBackEndServicesLogout::ProcessAuthDisconnectionResult")))
            SetStep(Step(&JobBackEndServicesLogout::CompleteLogoutFailure,
                         "JobBackEndServicesLogout::CompleteLogoutFailure"));
    }

    void ProcessAuthDisconnectionResult()
    {
        if (m_pCall->GetState() != CallContext::CallSuccess) {
            SetStep(Step(&JobBackEndServicesLogout::CompleteLogoutFailure,
                         "JobBackEndServicesLogout::CompleteLogoutFailure"));
            return;
        }
        if (AuthenticationClient* client = AuthClient()) {
            // The cached tickets and the principal ID belong to the account that is leaving and
            // must not serve the next login through this client.
            client->GetTicketManager()->ClearCache();
            client->SetPrincipalID(0);
            client->Unbind();
        }
        // The disconnect took over the hold on this end point, so the pointer is only cleared, not
        // released.
        m_pCredentials->SetAuthenticationEndPoint(nullptr);
        SetStep(Step(&JobBackEndServicesLogout::DisconnectFromSpecialSecureConnection,
                     "JobBackEndServicesLogout::DisconnectFromSpecialSecureConnection"));
    }

    void DisconnectFromSpecialSecureConnection()
    {
        SecureConnectionClient* client = SecureClient();
        if (!client) {
            SetStep(Step(&JobBackEndServicesLogout::MarkCredentialsInvalid,
                         "JobBackEndServicesLogout::MarkCredentialsInvalid"));
            return;
        }
        if (!client->IsBound()) {
            SetStep(Step(&JobBackEndServicesLogout::UnregisterAllProtocols,
                         "JobBackEndServicesLogout::UnregisterAllProtocols"));
            return;
        }
        EndPoint* special = m_pCredentials->GetSpecialEndPoint();
        // Both pointers may name the same end point. It is then left to the next step, so that it
        // is disconnected only once.
        if (special && special != m_pCredentials->GetSecureEndPoint()) {
            if (!Disconnect(SpecialConnection,
                            Step(&JobBackEndServicesLogout::ProcessSpecialDisconnectionResult,
                                 "JobBackEndServicesLogout::ProcessSpecialDisconnectionResult")))
                SetStep(Step(&JobBackEndServicesLogout::CompleteLogoutFailure,
                             "JobBackEndServicesLogout::CompleteLogoutFailure"));
            return;
        }
        SetStep(Step(&JobBackEndServicesLogout::DisconnectFromSecureConnectionService,
                     "JobBackEndServicesLogout::DisconnectFromSecureConnectionService"));
    }

    void ProcessSpecialDisconnectionResult()
    {
        if (m_pCall->GetState() != CallContext::CallSuccess) {
            SetStep(Step(&JobBackEndServicesLogout::CompleteLogoutFailure,
                         "JobBackEndServicesLogout::CompleteLogoutFailure"));
            return;
        }
        m_pCredentials->SetSpecialEndPoint(nullptr);
        SetStep(Step(&JobBackEndServicesLogout::DisconnectFromSecureConnectionService,
                     "JobBackEndServicesLogout::DisconnectFromSecureConnectionService"));
    }

    void DisconnectFromSecureConnectionService()
    {
        SecureConnectionClient* client = SecureClient();
        if (!client) {
            SetStep(Step(&JobBackEndServicesLogout::MarkCredentialsInvalid,
                         "JobBackEndServicesLogout::MarkCredentialsInvalid"));
            return;
        }
        // The step is skipped only when the client is unbound and there is no end point either.
        if (!client->IsBound() && !m_pCredentials->GetSecureEndPoint()) {
            SetStep(Step(&JobBackEndServicesLogout::UnregisterAllProtocols,
                         "JobBackEndServicesLogout::UnregisterAllProtocols"));
            return;
        }
        StepRecord next = Step(&JobBackEndServicesLogout::ProcessSecConnDisconnectionResult,
                               "JobBackEndServicesLogout::ProcessSecConnDisconnectionResult");
        // A disconnect that cannot start goes on to the same step as one that ended, so the secure
        // connection does not turn the logout into a failure.
        if (!Disconnect(SecureConnection, next))
            SetStep(next);
    }

    // Runs whether the disconnect succeeded, failed or did not start, so it does not look at the
    // call's state.
    void ProcessSecConnDisconnectionResult()
    {
        if (SecureConnectionClient* client = SecureClient())
            client->Unbind();
        m_pCredentials->SetSecureEndPoint(nullptr);
        // Removes the text handler while its broker still exists. The flag stays 0 afterwards, so
        // it has to be set again if the next login is to have the handler.
        m_pServices->SetNotificationFlag(0);
        SetStep(Step(&JobBackEndServicesLogout::UnregisterAllProtocols,
                     "JobBackEndServicesLogout::UnregisterAllProtocols"));
    }

    void UnregisterAllProtocols()
    {
        // Has to come before the stream manager is terminated, since the notification manager is
        // registered with that manager's broker.
        m_pServices->UnregisterNotificationEventManager();
        SetStep(Step(&JobBackEndServicesLogout::MarkCredentialsInvalid,
                     "JobBackEndServicesLogout::MarkCredentialsInvalid"));
    }

    void MarkCredentialsInvalid()
    {
        // Also moves the stream manager from the credentials into m_pStreamManager, which the next
        // two steps work on.
        ForgetCredentials();
        SetStep(Step(&JobBackEndServicesLogout::TerminateStreamManager,
                     "JobBackEndServicesLogout::TerminateStreamManager"));
    }

    void TerminateStreamManager()
    {
        if (m_pStreamManager)
            m_pStreamManager->Terminate();
        SetStep(Step(&JobBackEndServicesLogout::WaitForStreamManagerTermination,
                     "JobBackEndServicesLogout::WaitForStreamManagerTermination"));
    }

    void WaitForStreamManagerTermination()
    {
        // Termination takes time, so this step leaves itself as the current one and looks again
        // after 50 ms. The reference is kept until the manager reports that it is done.
        if (m_pStreamManager && !m_pStreamManager->IsTerminated()) {
            SetDelayed(kTerminationRetryMs);
            return;
        }
        if (m_pStreamManager)
            m_pStreamManager->ReleaseRef();
        m_pStreamManager = nullptr;
        SetStep(Step(&JobBackEndServicesLogout::CompleteLogout, "JobBackEndServicesLogout::CompleteLogout"));
    }

    void CompleteLogout() { End(CallContext::CallSuccess, Result(BackEndCode::kSuccess)); }

    // The caller hears of a failed logout too; what the login made goes all
    // the same.
    void CompleteLogoutFailure()
    {
        // Does in one step what the normal chain spreads over several, and does not wait for the
        // stream manager to finish. The notifications go first, while their broker is still there.
        m_pServices->UnregisterNotificationEventManager();
        if (AuthenticationClient* client = AuthClient())
            client->Unbind();
        if (SecureConnectionClient* client = SecureClient())
            client->Unbind();
        ForgetCredentials();
        if (m_pStreamManager) {
            m_pStreamManager->Terminate();
            m_pStreamManager->ReleaseRef();
            m_pStreamManager = nullptr;
        }
        End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
    }

    // The services are gone: what the login made goes all the same.
    void Abandon()
    {
        // Works only on what the job holds itself. The notification managers belong to the
        // services, and their destructor has them to remove.
        ForgetCredentials();
        if (m_pStreamManager) {
            m_pStreamManager->Terminate();
            m_pStreamManager->ReleaseRef();
            m_pStreamManager = nullptr;
        }
        EndPendingCall(m_uiCallID, CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
        Complete();
    }

    // The station URL of the login leaves the network's list; the stream
    // manager leaves the credentials.
    void ForgetCredentials()
    {
        // An ID of 0 means that no connection was registered, so there is no URL to look for.
        if (std::uint32_t cid = m_pCredentials->m_uiConnectionID) {
            if (Network* network = Network::GetInstance()) {
                StationURLList own;
                // Fills a list of our own, so removing a URL from the network does not disturb the
                // loop. The search ends at the first match.
                network->GetLocalURLs(own);
                for (const StationURL& url : own) {
                    if (url.GetGXCID() == cid) {
                        network->RemoveLocalURL(url);
                        break;
                    }
                }
            }
        }
        // Must happen before TakeStreamManager, because the stream is reached through the manager
        // in the credentials.
        if (SecureStream* stream = secureStreamOf(m_pCredentials))
            stream->SetCredentials(nullptr);
        // A connection no disconnect took (a failed or abandoned logout) is
        // let go here, or its end point outlives the login.
        for (Connection connection : {AuthenticationConnection, SecureConnection, SpecialConnection}) {
            if (!(m_uiHandedOver & connection))
                ConnectionManager::ReleaseEndPoint(EndPointOf(connection));
            // After the loop all three bits are set (1 + 2 + 4 = 7), so a second pass, as when
            // Abandon follows MarkCredentialsInvalid, releases nothing again.
            m_uiHandedOver |= connection;
        }
        m_pCredentials->SetAuthenticationEndPoint(nullptr);
        m_pCredentials->SetSecureEndPoint(nullptr);
        m_pCredentials->SetSpecialEndPoint(nullptr);
        // On a second pass the manager taken the first time is kept and not replaced by null.
        if (!m_pStreamManager)
            m_pStreamManager = m_pCredentials->TakeStreamManager();
    }

    void End(std::uint32_t state, const Result& outcome)
    {
        {
            CoreLock lock;
            // The services may hold other credentials than the ones logged out here, and those
            // must stay. The release comes before the call ends, so a caller who logs in again at
            // once starts with new credentials.
            if (m_pServices->m_pCredentials == m_pCredentials)
                m_pServices->ReleaseCredentials();
            EndPendingCall(m_uiCallID, state, outcome);
        }
        Complete();
    }

    std::uint32_t m_uiCallID;
    BackEndServices* m_pServices;
    std::uint64_t m_uiServicesSerial;
    Credentials* m_pCredentials;
    StreamManager* m_pStreamManager = nullptr;
    CallContext* m_pCall = nullptr;
    // The connections a disconnect took over (Connection bits).
    std::uint32_t m_uiHandedOver = 0;
};

// Ends the services' activity in order: wait for a running login or logout, log out if credentials
// remain, then end the caller's call with the logout's result.
class JobBackEndServicesTerminate : public StepSequenceJob {
public:
    // The job makes the context for its inner logout itself and owns it until the destructor,
    // apart from the caller's call, which it knows only by ID.
    JobBackEndServicesTerminate(BackEndServices* services, std::uint32_t callID)
        : StepSequenceJob("JobBackEndServicesTerminate"), m_uiCallID(callID), m_pServices(services),
          m_uiServicesSerial(services->m_uiSerial), m_pLogoutCall(new CallContext)
    {
        SetStep(Step(&JobBackEndServicesTerminate::StepWaitOnPendingJobs,
                     "JobBackEndServicesTerminate::StepWaitOnPendingJobs"));
    }

    ~JobBackEndServicesTerminate() override { m_pLogoutCall->ReleaseRef(); }

    void PreStep() override
    {
        if (!BackEndServices::IsAlive(m_uiServicesSerial) && GetState() == StateRunning)
            SetStep(Step(&JobBackEndServicesTerminate::Abandon, "JobBackEndServicesTerminate::Abandon"));
    }

private:
    void StepWaitOnPendingJobs()
    {
        // Looks again every 100 ms until both are idle. A failing login stays running until its
        // own logout is over, so that case is covered as well.
        if (isRunning(m_pServices->m_pLoginJob) || isRunning(m_pServices->m_pLogoutJob)) {
            SetDelayed(kPendingJobRetryMs);
            return;
        }
        SetStep(Step(&JobBackEndServicesTerminate::StepInitLogoutIfRequired,
                     "JobBackEndServicesTerminate::StepInitLogoutIfRequired"));
    }

    void StepInitLogoutIfRequired()
    {
        // Having no credentials counts as success, and so does a logout that is refused at the
        // start.
        if (!m_pServices->m_pCredentials || !m_pServices->StartLogout(m_pLogoutCall, m_pServices->m_pCredentials)) {
            End(CallContext::CallSuccess, Result(BackEndCode::kSuccess));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pLogoutCall, Step(&JobBackEndServicesTerminate::StepLogoutComplete,
                                                     "JobBackEndServicesTerminate::StepLogoutComplete"));
    }

    void StepLogoutComplete() { End(m_pLogoutCall->GetState(), m_pLogoutCall->GetOutcome()); }

    // End touches only the pending call and the job, so it can also be used after the services are
    // gone.
    void Abandon() { End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome)); }

    void End(std::uint32_t state, const Result& outcome)
    {
        EndPendingCall(m_uiCallID, state, outcome);
        Complete();
    }

    std::uint32_t m_uiCallID;
    BackEndServices* m_pServices;
    std::uint64_t m_uiServicesSerial;
    CallContext* m_pLogoutCall;
};

BackEndServices::BackEndServices() : m_uiSerial(nextServicesSerial.fetch_add(1))
{
    // The core and the network are held for as long as the services exist, and the destructor
    // releases them in the reverse order.
    Core::AcquireInstance();
    Network::AcquireInstance();
    CoreLock lock;
    liveServices.insert(m_uiSerial);
}

bool BackEndServices::IsAlive(std::uint64_t serial)
{
    // Takes no lock itself, so the caller must hold the core lock; the jobs do when their PreStep
    // asks.
    return liveServices.count(serial) != 0;
}

BackEndServices::~BackEndServices()
{
    bool loginRunning = false;
    {
        CoreLock lock;
        loginRunning = isRunning(m_pLoginJob);
        // A login would hold the terminate up to its own time-out.
        if (loginRunning)
            static_cast<JobBackEndServicesLogin*>(m_pLoginJob)->OnDeadline();
    }
    // A running login is enough reason to terminate, even with no credentials left to log out.
    if (m_pCredentials || loginRunning) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() <= LogError)
            trace.Trace(LogError, "%s",
                        "BackEndServices is destroyed with valid credentials, a blocking Terminate will now be done.  "
                        "You should call Logout or Terminate prior to the object destruction.");
        CallContext* call = new CallContext;
        // Waits outside the core lock, because the jobs need that lock to get on. The wait is
        // limited by kDestroyWaitMs, so the destructor goes on even if the terminate has not
        // ended.
        if (call && Terminate(call))
            call->Wait(kDestroyWaitMs);
        if (call)
            call->ReleaseRef();
    }
    {
        CoreLock lock;
        // Comes after the wait so that the terminate job can run its normal steps. From here on a
        // job still queued sees that its services are gone and abandons itself at its next step.
        liveServices.erase(m_uiSerial);
    }
    // Gives back only the references of the slots; a job that still has work to do is not
    // cancelled here.
    for (Job** slot : {&m_pLoginJob, &m_pLogoutJob, &m_pTerminateJob}) {
        if (*slot)
            (*slot)->ReleaseRef();
        *slot = nullptr;
    }
    // Both handlers are unregistered from the stream manager's broker, so they have to go before
    // the credentials that hold the manager.
    UnregisterNotificationEventManager();
    DestroyNotificationHandler();
    ReleaseCredentials();
    Network::ReleaseInstance();
    Core::ReleaseInstance();
}

// More than a question: a finished job is released and its slot emptied, which leaves the slot
// free for the next job. The caller must hold the core lock.
bool BackEndServices::Busy(Job** slot)
{
    if (isRunning(*slot))
        return true;
    if (*slot)
        (*slot)->ReleaseRef();
    *slot = nullptr;
    return false;
}

// False means that the call was not started and no outcome will follow. True means that the
// outcome comes through the call, even when the login fails right here.
bool BackEndServices::Login(CallContext* call, Result* outcome, const char* userName, const char* password,
                            const char* host, std::uint16_t port, Credentials** credentials, const DataHolder* extra,
                            String* text, LoginTrust* trust)
{
    CoreLock lock;
    // Asked before the call is started, so a refused login leaves the caller's context unused.
    if (Busy(&m_pTerminateJob) || Busy(&m_pLoginJob) || Busy(&m_pLogoutJob))
        return false;
    if (!call || !call->Start())
        return false;
    // Credentials still held by the services are used again; otherwise a new stream is set up,
    // with the credentials as its holder.
    if (!m_pCredentials) {
        StreamManager* manager = CreateSecureStream();
        if (manager) {
            m_pCredentials = new Credentials(manager);
            // The new credentials keep the manager, so the reference from CreateSecureStream is
            // given back.
            manager->ReleaseRef();
        }
        if (!m_pCredentials) {
            call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
            return true;
        }
    }
    // A flag set before there were credentials could not create the handler, as there was no
    // broker to register it with, so it is done now.
    if (m_uiNotificationFlag)
        CreateNotificationHandler();
    m_pCredentials->m_strUserName = userName ? userName : "";
    auto* job = new JobBackEndServicesLogin(this, call->GetCallID(), outcome, userName, password, host, port,
                                            credentials, extra, text, trust, m_uiLoginTimeoutMs);
    if (!job) {
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
        return true;
    }
    // The slot's own reference, which keeps the job readable for isRunning after the scheduler is
    // done with it. Busy or the destructor gives it back.
    job->AcquireRef();
    m_pLoginJob = job;
    if (!QueueJob(job))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

bool BackEndServices::Logout(CallContext* call, Credentials* credentials)
{
    CoreLock lock;
    // Refuses while a login runs. The login's own clean-up gets round this by calling StartLogout.
    if (Busy(&m_pTerminateJob) || Busy(&m_pLoginJob))
        return false;
    return StartLogout(call, credentials);
}

// Shared by Logout, a failing login and the terminate job, so it checks only for another logout.
// Logout already holds the core lock when it calls this, so the lock has to allow being taken
// twice by one thread.
bool BackEndServices::StartLogout(CallContext* call, Credentials* credentials)
{
    CoreLock lock;
    if (Busy(&m_pLogoutJob))
        return false;
    if (!call || !call->Start())
        return false;
    // With nothing to log out the call succeeds at once and no job is made.
    if (!credentials) {
        call->SetStateToCallSuccess(Result(BackEndCode::kSuccess));
        return true;
    }
    auto* job = new JobBackEndServicesLogout(this, call->GetCallID(), credentials);
    if (!job) {
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
        return true;
    }
    job->AcquireRef();
    m_pLogoutJob = job;
    if (!QueueJob(job))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

bool BackEndServices::Terminate(CallContext* call)
{
    CoreLock lock;
    // Unlike Logout this does not refuse while a login or logout runs; the job waits for them
    // instead.
    if (Busy(&m_pTerminateJob))
        return false;
    if (!call || !call->Start())
        return false;
    auto* job = new JobBackEndServicesTerminate(this, call->GetCallID());
    if (!job) {
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
        return true;
    }
    job->AcquireRef();
    m_pTerminateJob = job;
    if (!QueueJob(job))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

bool BackEndServices::IsLoggedIn() const
{
    CoreLock lock;
    SecureStream* stream = secureStreamOf(m_pCredentials);
    // Both clients must be bound, so this is false during a login until the secure connection is
    // up, and false again once a logout has unbound the first of them.
    return stream && stream->GetAuthenticationClient()->IsBound() && stream->GetSecureConnectionClient()->IsBound();
}

bool BackEndServices::IsLoginPending() const
{
    CoreLock lock;
    return isRunning(m_pLoginJob);
}

bool BackEndServices::IsLogoutPending() const
{
    CoreLock lock;
    return isRunning(m_pLogoutJob);
}

AuthenticationClient* BackEndServices::GetAuthenticationClient() const
{
    // Null when there are no credentials or no stream. The client is borrowed from the stream and
    // no reference is added for the caller.
    SecureStream* stream = secureStreamOf(m_pCredentials);
    return stream ? stream->GetAuthenticationClient() : nullptr;
}

SecureConnectionClient* BackEndServices::GetSecureConnectionClient() const
{
    SecureStream* stream = secureStreamOf(m_pCredentials);
    return stream ? stream->GetSecureConnectionClient() : nullptr;
}

bool BackEndServices::RegisterNotificationHandler(NotificationHandler* handler)
{
    // The manager exists only between a completed login and its logout. Outside that time this
    // returns false and the handler is not remembered for later.
    return m_pNotificationManager && m_pNotificationManager->RegisterHandler(handler);
}

bool BackEndServices::UnregisterNotificationHandler(NotificationHandler* handler)
{
    return m_pNotificationManager && m_pNotificationManager->UnregisterHandler(handler);
}

bool BackEndServices::RegisterNotificationEventManager()
{
    CoreLock lock;
    // One manager at a time: a second registration returns false and leaves the first in place.
    if (m_pNotificationManager)
        return false;
    StreamManager* manager = m_pCredentials ? m_pCredentials->GetStreamManager() : nullptr;
    NotificationEventManager* notifications = NotificationEventManager::Create(nullptr);
    if (!notifications)
        return false;
    notifications->SetProtocolID(NotificationEventManager::kProtocolID);
    if (!manager || !manager->GetBroker()->RegisterProtocol(notifications)) {
        // The broker did not take it or there is none, so the only reference is given back and
        // m_pNotificationManager stays null.
        notifications->ReleaseRef();
        return false;
    }
    m_pNotificationManager = notifications;
    return true;
}

void BackEndServices::UnregisterNotificationEventManager()
{
    CoreLock lock;
    if (!m_pNotificationManager)
        return;
    // If the broker is gone or of another kind there is nothing to unregister from, and the
    // manager is only released.
    if (auto* broker = dynamic_cast<ProtocolRequestBroker*>(m_pNotificationManager->GetRequestBroker()))
        broker->UnregisterProtocol(m_pNotificationManager);
    m_pNotificationManager->ReleaseRef();
    m_pNotificationManager = nullptr;
}

void BackEndServices::SetAccessKey(const char* key)
{
    // Handed to a static function, so the key is not kept per object.
    StreamManager::SetAccessKey(key);
}

void BackEndServices::SetNotificationFlag(std::uint32_t flag)
{
    CoreLock lock;
    // Remembered even when no handler can be made yet; Login looks at it once the credentials
    // exist.
    m_uiNotificationFlag = flag;
    if (flag)
        CreateNotificationHandler();
    else
        DestroyNotificationHandler();
}

String BackEndServices::GetLastText() const
{
    CoreLock lock;
    return m_strLastText;
}

void BackEndServices::OnText(const String& text, void* owner)
{
    // The owner is the services object that CreateNotificationHandler passed, so the handler has
    // to be destroyed before that object is.
    auto* services = static_cast<BackEndServices*>(owner);
    services->m_strLastText = text;
}

// Returns a started manager with its secure stream attached and one reference for the caller, or
// null with nothing left held here.
StreamManager* BackEndServices::CreateSecureStream()
{
    auto* manager = new ClientStreamManager(static_cast<std::uint8_t>(kStreamType));
    if (!manager)
        return nullptr;
    // Bit 2 of the flags is cleared for this start and the others pass: 7 becomes 5, while 5 stays
    // 5. m_uiFlags itself is not changed.
    if (!manager->Start(m_uiInstanceHandle, m_byInstanceFlag, m_uiFlags & ~2u)) {
        manager->ReleaseRef();
        return nullptr;
    }
    auto* stream = new SecureStream(manager);
    if (!stream) {
        manager->ReleaseRef();
        return nullptr;
    }
    manager->AttachSecureStream(stream);
    if (ConnectionManager* connections = manager->GetConnectionManager())
        stream->InstallConnectionCheck(*connections);
    // The manager holds the stream once it is attached, so the reference from new is no longer
    // needed.
    stream->ReleaseRef();
    return manager;
}

void BackEndServices::CreateNotificationHandler()
{
    // Does nothing if a handler exists or there is no stream manager yet, so it can be called
    // again at any stage of a login.
    if (m_pTextProtocol || !m_pCredentials || !m_pCredentials->GetStreamManager())
        return;
    auto* protocol = new BackEndTextProtocol(&BackEndServices::OnText, this);
    if (!protocol)
        return;
    if (!m_pCredentials->GetStreamManager()->GetBroker()->RegisterProtocol(protocol)) {
        // A protocol the broker refused is dropped, and m_pTextProtocol stays null so that a later
        // call can try again.
        protocol->ReleaseRef();
        return;
    }
    m_pTextProtocol = protocol;
}

void BackEndServices::DestroyNotificationHandler()
{
    if (!m_pTextProtocol)
        return;
    // The broker is asked to forget the protocol before the release, or it could go on passing
    // texts to an object that is gone.
    if (auto* broker = dynamic_cast<ProtocolRequestBroker*>(m_pTextProtocol->GetRequestBroker()))
        broker->UnregisterProtocol(m_pTextProtocol);
    m_pTextProtocol->ReleaseRef();
    m_pTextProtocol = nullptr;
}

void BackEndServices::ReleaseCredentials()
{
    CoreLock lock;
    // The handler is registered with the broker of these credentials' stream manager, so it goes
    // first. With neither handler nor credentials the whole call has no effect.
    DestroyNotificationHandler();
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
    m_pCredentials = nullptr;
}

}  // namespace net
