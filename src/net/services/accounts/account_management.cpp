/*
 * Creates accounts and changes passwords on the back end, with jobs that move from step to step as
 * the calls they wait for complete. CreateAccount, ChangePassword and RegisterNewAccount start the
 * caller's call and queue a job. JobManageAccount derives the key, sends it sealed through
 * AccountManagementProtocol and ends the call. JobCreateAccount wraps this for a player without an
 * account: guest login, creation through a client of its own, guest logout. Jobs know the caller's
 * call by its ID; replies land in job fields, and End copies them out under the core lock if the
 * call is still in progress.
 */
#include "net/services/accounts/account_management.h"

#include <algorithm>
#include <string>

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/common/pending_calls.h"
#include "net/services/common/wire.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/runtime/buffer.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"

namespace net {

namespace {

// One job serves both requests and the user name picks between them: with a name it creates an
// account, with an empty one it changes the password. The path is hash, remote call, CompleteJob;
// a hash that completes without success goes straight to CompleteJob.
class JobManageAccount : public StepSequenceJob {
public:
    JobManageAccount(std::uint32_t callID, AccountManagementProtocol* protocol, const char* userName,
                     const char* password, std::uint32_t value, const char* email, Result* outcome,
                     const std::vector<std::uint8_t>& serverKey, const char* oldPassword = nullptr,
                     bool* changed = nullptr)
        : StepSequenceJob("JobManageAccount"), m_uiCallID(callID), m_pProtocol(protocol), m_serverKey(serverKey),
          m_strUserName(userName ? userName : ""), m_password(password ? password : ""),
          m_oldPassword(oldPassword ? oldPassword : ""), m_bHasOldPassword(oldPassword != nullptr), m_uiValue(value),
          m_strEmail(email ? email : ""), m_pOutcome(outcome), m_pChanged(changed), m_pHash(new CallContext),
          m_pRemote(new ProtocolCallContext)
    {
        // The job holds a reference of its own, since the client releases the protocol in its
        // destructor and may be deleted while this job still exists.
        m_pProtocol->AcquireRef();
        SetStep(Step(&JobManageAccount::PasswordInitialHash, "JobManageAccount::PasswordInitialHash"));
    }

    ~JobManageAccount() override
    {
        std::fill(m_password.begin(), m_password.end(), '\0');
        std::fill(m_oldPassword.begin(), m_oldPassword.end(), '\0');
        m_pHash->ReleaseRef();
        m_pRemote->ReleaseRef();
        m_pProtocol->ReleaseRef();
    }

private:
    void PasswordInitialHash()
    {
        // The key goes into a field, not a local, because it must outlive this step: the result is
        // only looked at once m_pHash has completed.
        if (!MD5KeyDerivation::DeriveKeyFromStringDefault(m_pHash, m_password.c_str(), &m_key)) {
            End(CallContext::CallFailure, Result(BackEndCode::kCallNotStarted));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pHash, Step(&JobManageAccount::PasswordInitialHashCompletion,
                                               "JobManageAccount::PasswordInitialHashCompletion"));
    }

    void PasswordInitialHashCompletion()
    {
        // After a failed hash m_pRemote has not been used, which is why CompleteJob has to look at
        // m_pHash as well.
        if (m_pHash->GetState() != CallContext::CallSuccess)
            SetStep(Step(&JobManageAccount::CompleteJob, "JobManageAccount::CompleteJob"));
        else if (m_strUserName.GetLength() != 0)
            SetStep(Step(&JobManageAccount::CallCreateAccount, "JobManageAccount::CallCreateAccount"));
        else
            SetStep(Step(&JobManageAccount::CallChangePassword, "JobManageAccount::CallChangePassword"));
    }

    // The key travels sealed to the back end's public key, never bare: a
    // listener must not get what logs in as the new player. Without the
    // back end's key nothing is sent.
    void CallCreateAccount()
    {
        m_pRemote->Reset();
        std::vector<std::uint8_t> key(m_key.GetData(), m_key.GetData() + m_key.GetLength());
        std::vector<std::uint8_t> sealed = PublicSeal::Seal(m_serverKey, key);
        // This is a second plain copy of m_key, needed only as input for Seal, so it is
        // overwritten as soon as the sealed form exists.
        std::fill(key.begin(), key.end(), 0);
        // An empty result counts as a failed seal. The || then stops before the protocol is
        // called, so nothing goes out.
        if (sealed.empty() ||
            !m_pProtocol->CallCreateAccount(m_pRemote, m_strUserName, Key(sealed.data(), static_cast<std::uint32_t>(sealed.size())).ToString(),
                                            m_uiValue, m_strEmail, &m_rServerOutcome)) {
            End(CallContext::CallFailure, Result(BackEndCode::kCallNotStarted));
            return;
        }
        WaitForRemote();
    }

    // The new key travels sealed with the old one, which proves that the
    // player knows the old password (the back end takes no bare key). Without
    // the old password nothing is sent.
    void CallChangePassword()
    {
        m_pRemote->Reset();
        Key oldKey;
        Buffer sealed(64);
        KerberosAuthentication cipher;
        // The operands run in order and stop at the first failure: derive the old key, key the
        // cipher with it, write the new key into the buffer, seal the buffer in place. The
        // derivation gets no call context here, because the next operand already needs oldKey
        // filled.
        const bool ready = m_bHasOldPassword &&
                           MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, m_oldPassword.c_str(), &oldKey) &&
                           cipher.SetKey(oldKey) && sealed.Write(m_key.GetData(), m_key.GetLength(), 0) &&
                           cipher.Seal(sealed);
        if (!ready ||
            !m_pProtocol->CallChangePassword(m_pRemote,
                                             Key(sealed.GetContentPtr(), sealed.GetContentSize()).ToString(),
                                             &m_bChanged)) {
            End(CallContext::CallFailure, Result(BackEndCode::kCallNotStarted));
            return;
        }
        WaitForRemote();
    }

    // Both remote calls continue in the same step; CompleteJob tells them apart by the user name
    // again.
    void WaitForRemote()
    {
        SetWaiting();
        ContinueOnCallCompletion(m_pRemote, Step(&JobManageAccount::CompleteJob, "JobManageAccount::CompleteJob"));
    }

    // Turns the two contexts into one result. For a creation, CallSuccess means only that the back
    // end answered: a refusal can still arrive in m_rServerOutcome, so the caller has to check
    // both. For a password change, m_pRemote in CallSuccess with m_bChanged false ends as
    // CallFailure with kInvalidPassword.
    void CompleteJob()
    {
        // A change the back end answered false (the old key not proven) is
        // no success for the player.
        if (m_pHash->GetState() == CallContext::CallSuccess && m_strUserName.GetLength() == 0 &&
            m_pRemote->GetState() == CallContext::CallSuccess && !m_bChanged)
            End(CallContext::CallFailure, Result(BackEndCode::kInvalidPassword));
        else if (m_pHash->GetState() == CallContext::CallSuccess)
            End(m_pRemote->GetState(), m_pRemote->GetOutcome());
        else
            End(m_pHash->GetState(), m_pHash->GetOutcome());
    }

    // Delivers the result from whichever step ends the job. When the call is no longer found, or
    // is no longer in progress, nothing is written, because the caller's pointers may not be valid
    // any more.
    void End(std::uint32_t state, const Result& outcome)
    {
        Complete();
        CoreLock lock;
        CallContext* call = FindPendingCall(m_uiCallID);
        if (call && call->GetState() == CallContext::CallInProgress) {
            // The out values are written before SetState, since whoever waits for the call may
            // read them as soon as it has ended.
            if (m_pOutcome)
                *m_pOutcome = m_rServerOutcome;
            if (m_pChanged)
                *m_pChanged = m_bChanged;
            call->SetState(state, outcome, true);
        }
    }

    // Kept instead of a pointer, so that End can find out whether the call still exists.
    std::uint32_t m_uiCallID;
    AccountManagementProtocol* m_pProtocol;
    std::vector<std::uint8_t> m_serverKey;
    String m_strUserName;
    std::string m_password;
    std::string m_oldPassword;
    // Tells an empty old password from one that was not given: CreateAccount leaves the argument
    // null, ChangePassword passes at least an empty string.
    bool m_bHasOldPassword;
    std::uint32_t m_uiValue;
    String m_strEmail;
    // This and m_pChanged belong to the caller and may be null; they have to stay valid while the
    // call is in progress.
    Result* m_pOutcome;
    bool* m_pChanged;
    // Stays false until a reply sets it, so a missing answer does not read as a changed password.
    bool m_bChanged = false;
    Key m_key;
    CallContext* m_pHash;
    ProtocolCallContext* m_pRemote;
    // Copied to the caller even when no reply came, who then sees kUnknownOutcome.
    Result m_rServerOutcome{BackEndCode::kUnknownOutcome};
};

// Runs guest login, creation and guest logout one after another. A failure before the guest is
// logged in ends the job at once. After that, failures are noted in m_rOverall and the job still
// goes to LogoutGuest, so that the guest's session is not left open.
class JobCreateAccount : public StepSequenceJob {
public:
    JobCreateAccount(std::uint32_t callID, const char* guestPassword, const char* host, std::uint16_t port,
                     const char* userName, const char* password, std::uint32_t value, const char* email,
                     const std::vector<std::uint8_t>& pinnedKey, std::vector<std::uint8_t>* seenKey)
        : StepSequenceJob("JobCreateAccount"), m_uiCallID(callID), m_pinnedKey(pinnedKey), m_pSeenKey(seenKey),
          m_guestPassword(guestPassword ? guestPassword : ""),
          m_strHost(host ? host : ""), m_uiPort(port), m_strUserName(userName ? userName : ""),
          m_password(password ? password : ""), m_uiValue(value), m_strEmail(email ? email : ""),
          m_pServices(new BackEndServices), m_pClient(new AccountManagementClient)
    {
        // Login, creation and logout each get their own context, so the outcome of one stays
        // readable after the next has started.
        for (CallContext*& call : m_apCalls)
            call = new CallContext;
        // The guest's login proof goes sealed to the pinned key too.
        m_guestTrust.pinnedKey = pinnedKey;
        SetStep(Step(&JobCreateAccount::LoginGuest, "JobCreateAccount::LoginGuest"));
    }

    ~JobCreateAccount() override
    {
        std::fill(m_password.begin(), m_password.end(), '\0');
        // The client goes before the services, as it may still be bound to the credentials their
        // Login gave. The pointer is null here if ProcessCreateAccountResult has already deleted
        // the client.
        delete m_pClient;
        delete m_pServices;
        for (CallContext* call : m_apCalls)
            call->ReleaseRef();
    }

private:
    CallContext* LoginCall() const { return m_apCalls[0]; }
    CallContext* CreateCall() const { return m_apCalls[1]; }
    CallContext* LogoutCall() const { return m_apCalls[2]; }

    void LoginGuest()
    {
        // The results go into fields because later steps need them: m_pCredentials for the binding
        // and the logout, m_strLoginText for the back end's key.
        if (!m_pServices->Login(LoginCall(), nullptr, AccountManagementClient::kGuestName, m_guestPassword.c_str(),
                                m_strHost.CStr(), m_uiPort, &m_pCredentials, nullptr, &m_strLoginText,
                                &m_guestTrust)) {
            End(LoginCall()->GetOutcome());
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(LoginCall(), Step(&JobCreateAccount::ProcessLoginGuestResult,
                                                   "JobCreateAccount::ProcessLoginGuestResult"));
    }

    void ProcessLoginGuestResult()
    {
        // Without a login there is no session to close, so this skips LogoutGuest.
        if (LoginCall()->GetState() != CallContext::CallSuccess) {
            End(LoginCall()->GetOutcome());
            return;
        }
        SetStep(Step(&JobCreateAccount::CreateAccount, "JobCreateAccount::CreateAccount"));
    }

    void CreateAccount()
    {
        // The guest login's text names the key the new account's key is
        // sealed to. One other than the key the player's game knows may be
        // an impostor's: nothing is sealed to it.
        m_serverKey = PublicSeal::KeyFromText(m_strLoginText.CStr());
        // With an empty pinned key the comparison is skipped and the named key is used as it is.
        // With a pinned key, a login text that names none fails too, since an empty key differs
        // from it. Clearing m_serverKey makes End report an empty key.
        if (!m_pinnedKey.empty() && m_serverKey != m_pinnedKey) {
            m_serverKey.clear();
            m_rOverall = Result(BackEndCode::kEncryptionFailure);
            SetStep(Step(&JobCreateAccount::LogoutGuest, "JobCreateAccount::LogoutGuest"));
            return;
        }
        // Has to come before CreateAccount, which copies the client's key into the job it queues.
        m_pClient->SetServerKey(m_serverKey);
        if (!m_pClient->Bind(m_pCredentials) ||
            !m_pClient->CreateAccount(CreateCall(), &m_rCreation, m_strUserName.CStr(), m_password.c_str(),
                                      m_uiValue, m_strEmail.CStr())) {
            // Available means that the creation call was never started, for instance because Bind
            // failed. It has no outcome of its own then, so kCallNotStarted is noted.
            m_rOverall = CreateCall()->GetState() == CallContext::Available ? Result(BackEndCode::kCallNotStarted)
                                                                            : CreateCall()->GetOutcome();
            SetStep(Step(&JobCreateAccount::LogoutGuest, "JobCreateAccount::LogoutGuest"));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(CreateCall(), Step(&JobCreateAccount::ProcessCreateAccountResult,
                                                    "JobCreateAccount::ProcessCreateAccountResult"));
    }

    // Keeps a failed call apart from a creation the back end refused, because JobManageAccount can
    // end the call in CallSuccess for the latter. Either reason is kept in m_rOverall across the
    // logout.
    void ProcessCreateAccountResult()
    {
        // A refused call has no outcome value: its own code is the answer.
        if (CreateCall()->GetState() != CallContext::CallSuccess)
            m_rOverall = CreateCall()->GetOutcome();
        else if (!m_rCreation.IsSuccess())
            m_rOverall = m_rCreation;
        else
            m_bCreated = true;
        // Setting the pointer to null keeps the destructor from deleting the client a second time.
        delete m_pClient;
        m_pClient = nullptr;
        SetStep(Step(&JobCreateAccount::LogoutGuest, "JobCreateAccount::LogoutGuest"));
    }

    void LogoutGuest()
    {
        if (!m_pServices->Logout(LogoutCall(), m_pCredentials)) {
            End(LogoutCall()->GetOutcome());
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(LogoutCall(), Step(&JobCreateAccount::ProcessLogoutGuestResult,
                                                    "JobCreateAccount::ProcessLogoutGuestResult"));
    }

    void ProcessLogoutGuestResult()
    {
        // The credentials were handed to Logout, so the job only forgets the pointer and does not
        // delete it.
        m_pCredentials = nullptr;
        End(LogoutCall()->GetOutcome());
    }

    // Settles the caller's call from m_bCreated first, then m_rOverall, then the outcome passed
    // in. If the back end refused the account and the logout went well, the call fails with the
    // refusal. If the guest login failed, m_rOverall is still kSuccess and the login's outcome is
    // reported.
    void End(const Result& outcome)
    {
        {
            CoreLock lock;
            CallContext* call = FindPendingCall(m_uiCallID);
            if (call && call->GetState() == CallContext::CallInProgress) {
                // Written for failed calls too, and before SetState, after which the caller may
                // read it.
                if (m_pSeenKey)
                    *m_pSeenKey = m_serverKey;
                // The account exists once the back end said so: a guest
                // logout that goes unanswered on a lossy line changes nothing.
                if (m_bCreated)
                    call->SetState(CallContext::CallSuccess, Result(BackEndCode::kSuccess), true);
                else if (outcome.IsSuccess() && m_rOverall.IsSuccess())
                    call->SetState(CallContext::CallSuccess, outcome, true);
                else
                    call->SetState(CallContext::CallFailure, m_rOverall.IsSuccess() ? outcome : m_rOverall, true);
            }
        }
        Complete();
    }

    std::uint32_t m_uiCallID;
    std::vector<std::uint8_t> m_pinnedKey;
    std::vector<std::uint8_t>* m_pSeenKey;
    std::vector<std::uint8_t> m_serverKey;
    Credentials* m_pCredentials = nullptr;
    std::string m_guestPassword;
    String m_strHost;
    std::uint16_t m_uiPort;
    String m_strUserName;
    std::string m_password;
    std::uint32_t m_uiValue;
    String m_strEmail;
    String m_strLoginText;
    LoginTrust m_guestTrust;
    // Filled by the inner JobManageAccount through the pointer handed to the client's
    // CreateAccount.
    Result m_rCreation{BackEndCode::kUnknownOutcome};
    // The failure noted after the guest login; kSuccess means that none was noted.
    Result m_rOverall{BackEndCode::kSuccess};
    bool m_bCreated = false;
    BackEndServices* m_pServices;
    AccountManagementClient* m_pClient;
    CallContext* m_apCalls[4] = {};
};

}  // namespace

// Reads the return values in the order they arrive, which has to match the targets listed by the
// Call functions. The result says only whether the method number is known: a value that cannot be
// read does not turn it false.
bool AccountManagementProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1: case 2: case 3: case 11: case 12: case 13:
        reader.ResultCode();
        return true;
    case 4: case 5: case 20:
        reader.Bool();
        return true;
    case 6: case 18:
        reader.Text();
        return true;
    case 7:
        // The && keeps the record from being read when reading the result code returned false.
        reader.ResultCode() && reader.OneRecord<AccountRecord>();
        return true;
    case 8: case 9:
        reader.Bool() && reader.OneData();
        return true;
    case 10:
        reader.Bool() && reader.DataList();
        return true;
    case 14:
        reader.Records<IdTextRecord>();
        return true;
    // Known methods for which no return value is read.
    case 15: case 16: case 17:
        return true;
    case 19:
        reader.Times(3);
        return true;
    default:
        return false;
    }
}

// The appends fix the order of the arguments in the message. The lambda captures by reference, so
// it is valid only while Call runs, whereas the outcome target has to last until the reply.
bool AccountManagementProtocol::CallCreateAccount(CallContext* call, const String& userName, const String& keyText,
                                                  std::uint32_t value, const String& email, Result* outcome)
{
    return Call(
        call, CreateAccount,
        [&](Message& m) {
            return wire::AppendString(m, userName) && wire::AppendString(m, keyText) && m.AppendU32(value) &&
                   wire::AppendString(m, email);
        },
        {outcome});
}

bool AccountManagementProtocol::CallChangePassword(CallContext* call, const String& keyText, bool* done)
{
    return Call(call, ChangePassword, [&](Message& m) { return wire::AppendString(m, keyText); }, {done});
}

bool AccountManagementProtocol::CallLookUpAccount(CallContext* call, std::uint32_t id, String* text)
{
    return Call(call, LookUpAccount, [&](Message& m) { return m.AppendU32(id); }, {text});
}

AccountManagementClient::AccountManagementClient()
    : ServiceClient(KindAccountManagement), m_pProtocol(new AccountManagementProtocol)
{
}

AccountManagementClient::~AccountManagementClient()
{
    // The list of registered protocols holds m_pProtocol, so it is cleared before the reference is
    // dropped.
    UnregisterAllProtocols();
    if (m_pProtocol)
        m_pProtocol->ReleaseRef();
}

bool AccountManagementClient::RegisterProtocols()
{
    if (!m_pProtocol)
        return false;
    RegisterProtocol(m_pProtocol);
    // Success is judged by finding the protocol in the list after registration.
    return std::find(GetProtocols().begin(), GetProtocols().end(), m_pProtocol) != GetProtocols().end();
}

// Returns false only when nothing was started: no protocol, no call, or a call that cannot start.
// From then on it returns true, even if the job cannot be queued; that failure is reported through
// the call.
bool AccountManagementClient::CreateAccount(CallContext* call, Result* outcome, const char* userName,
                                            const char* password, std::uint32_t value, const char* email)
{
    // Held from Start to QueueJob, so that other threads taking the lock do not see a started call
    // without its job.
    CoreLock lock;
    if (!m_pProtocol || !call || !call->Start())
        return false;
    if (!QueueJob(new JobManageAccount(call->GetCallID(), m_pProtocol, userName, password, value, email, outcome,
                                       m_serverKey)))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

// Uses the same job with an empty user name and no outcome pointer. A null old password becomes an
// empty string, which the job counts as given.
bool AccountManagementClient::ChangePassword(CallContext* call, bool* changed, const char* oldPassword,
                                             const char* newPassword)
{
    CoreLock lock;
    if (!m_pProtocol || !call || !call->Start())
        return false;
    if (!QueueJob(new JobManageAccount(call->GetCallID(), m_pProtocol, "", newPassword, 0, "", nullptr, m_serverKey,
                                       oldPassword ? oldPassword : "", changed)))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

// Static, since the job builds the services and the client it needs. The passwords are copied into
// the job, but `seenKey` has to stay valid until the call ends. The return value follows the same
// rule as in CreateAccount.
bool AccountManagementClient::RegisterNewAccount(CallContext* call, const char* guestPassword, const char* host,
                                                 std::uint16_t port, const char* userName, const char* password,
                                                 std::uint32_t value, const char* email,
                                                 const std::vector<std::uint8_t>& pinnedKey,
                                                 std::vector<std::uint8_t>* seenKey)
{
    // The process lock comes before the core lock. Code that takes both has to keep this order, or
    // two threads can block each other.
    ScopedCS instance(Core::GetProcessCoreLock());
    CoreLock lock;
    if (!call || !call->Start())
        return false;
    if (!QueueJob(new JobCreateAccount(call->GetCallID(), guestPassword, host, port, userName, password, value, email,
                                         pinnedKey, seenKey)))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

bool AccountManagementClient::CallLookUpAccount(CallContext* call, std::uint32_t id, String* text)
{
    return m_pProtocol && m_pProtocol->CallLookUpAccount(call, id, text);
}

}  // namespace net
