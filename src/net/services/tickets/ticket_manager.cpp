/*
 * Runs logins and ticket requests as jobs made of steps. The manager's two entry points start the
 * caller's call, queue a job and return; the job then moves on as its own calls complete and at
 * last ends the caller's call by its ID. A login leaves its key in the client's cipher, and ticket
 * requests open their replies with that same cipher. Results reach the caller's variables only
 * while its call is still pending. The ticket cache is shared by the jobs and used under the core
 * lock.
 */
#include "net/services/tickets/ticket_manager.h"

#include <algorithm>
#include <string>

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/common/pending_calls.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/login_proof.h"

namespace net {

namespace {

// A fresh context for each wait, so one used before carries nothing over.
void renewCall(CallContext*& call)
{
    if (call)
        call->ReleaseRef();
    call = new CallContext;
}

// The login as a chain: InitiateLogin, ProveKey when there is a challenge to answer, SendLogin,
// ProcessLoginResult, DeriveKey, ValidateKey. Each step either names the next one, waits for a
// call that leads to it, or finishes through End. Answers land in the job's own members first, so
// a late reply never writes through a pointer of a caller that has stopped waiting.
class JobTicketManagerLogin : public StepSequenceJob {
public:
    JobTicketManagerLogin(std::uint32_t callID, TicketManager* manager, Result* loginOutcome, const String& userName,
                          const char* password, std::uint32_t* pid, ConnectionData* connectionData,
                          const DataHolder& extra, String* text, LoginTrust* trust)
        : StepSequenceJob("JobTicketManagerLogin"), m_uiCallID(callID), m_pManager(manager),
          m_pLoginOutcome(loginOutcome), m_strUserName(userName), m_password(password ? password : ""),
          m_pPID(pid), m_pConnectionData(connectionData), m_extra(extra), m_pText(text), m_pTrust(trust),
          m_pHash(new CallContext), m_pCall(new ProtocolCallContext), m_pTicketData(new Buffer(1024))
    {
        // Copied now, while the caller is still inside Login. Later steps work from the copies and
        // reach the caller's trust only through Tell.
        if (trust) {
            m_pinnedKey = trust->pinnedKey;
            // A token of another size is none the back end gave.
            if (trust->deviceToken.size() == LoginProof::kTokenSize)
                m_deviceToken = trust->deviceToken;
        }
        SetStep(Step(&JobTicketManagerLogin::InitiateLogin, "JobTicketManagerLogin::InitiateLogin"));
    }

    ~JobTicketManagerLogin() override
    {
        std::fill(m_password.begin(), m_password.end(), '\0');
        std::fill(m_contents.secret.begin(), m_contents.secret.end(), 0);
        if (m_pHash)
            m_pHash->ReleaseRef();
        m_pCall->ReleaseRef();
        m_pTicketData->ReleaseRef();
    }

    void InitiateLogin()
    {
        AuthenticationClient* client = m_pManager->GetClient();
        if (!client->IsBound() || !client->GetProtocol()) {
            End(CallContext::CallFailure, Result(BackEndCode::kAlreadyAuthenticated));
            return;
        }
        // A back end that sent a challenge gives its ticket only to a login
        // that proves the account key with it; the caller's own extra data
        // takes the place of the proof.
        std::vector<std::uint8_t> named;
        m_challenge = client->TakeLoginChallenge(&named);
        // On this path m_bProven stays false, so DeriveKey later makes the user key from the
        // password.
        if (m_challenge.empty() || m_extra.HasValue()) {
            SetStep(Step(&JobTicketManagerLogin::SendLogin, "JobTicketManagerLogin::SendLogin"));
            return;
        }
        // The proof goes sealed to the key this game trusts: one the back end
        // names that is not the pinned one may be an impostor's, and without
        // any key the proof would go bare for a listener to test guesses on.
        m_serverKey = m_pinnedKey.empty() ? named : m_pinnedKey;
        // With key A pinned, a back end naming B ends the login, while one naming A or nothing
        // goes on with A. With nothing pinned, a named B is used. With neither there is no key to
        // seal to, and the login ends.
        if (m_serverKey.empty() || (!named.empty() && named != m_serverKey)) {
            End(CallContext::CallFailure, Result(BackEndCode::kEncryptionFailure));
            return;
        }
        // This key does not depend on the principal ID, which is still unknown here, so it can be
        // made before the login is sent. DeriveKey builds on it afterwards.
        if (!MD5KeyDerivation::DeriveKeyFromStringDefault(m_pHash, m_password.c_str(), &m_accountKey)) {
            End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pHash, Step(&JobTicketManagerLogin::ProveKey, "JobTicketManagerLogin::ProveKey"));
    }

    void ProveKey()
    {
        if (m_pHash->GetState() != CallContext::CallSuccess) {
            End(CallContext::CallFailure, m_pHash->GetOutcome());
            return;
        }
        std::vector<std::uint8_t> sealed;
        // The contents stay in the job after sealing, because DeriveKey needs their secret for the
        // answer key. If either call fails, sealed stays empty and the one check below catches
        // both.
        if (LoginProof::Make(m_accountKey, m_challenge, m_deviceToken, &m_contents))
            sealed = LoginProof::Seal(m_serverKey, m_contents);
        auto* proof = sealed.empty() ? nullptr : new ChallengeProof(LoginProof::kTypeName, std::move(sealed));
        if (!proof) {
            End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
            return;
        }
        // The proof takes the place of the extra data, which was empty on this path. The job then
        // drops its own reference and leaves the record to the holder.
        m_extra = DataHolder(proof);
        proof->ReleaseRef();
        // Set only once the proof is in place; DeriveKey and ValidateKey choose their path by it.
        m_bProven = true;
        SetStep(Step(&JobTicketManagerLogin::SendLogin, "JobTicketManagerLogin::SendLogin"));
    }

    void SendLogin()
    {
        AuthenticationClient* client = m_pManager->GetClient();
        // The answer is written to these members when the call completes, so they have to live as
        // long as the job waits. CopyReply passes them on afterwards.
        if (!client->GetProtocol() ||
            !client->GetProtocol()->CallLogin(m_pCall, m_strUserName, m_extra, &m_rLoginOutcome, &m_uiPID,
                                               m_pTicketData, &m_connectionData, &m_strText)) {
            End(CallContext::CallFailure, Result(BackEndCode::kCallNotStarted));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pCall,
                                 Step(&JobTicketManagerLogin::ProcessLoginResult,
                                      "JobTicketManagerLogin::ProcessLoginResult"));
    }

    void ProcessLoginResult()
    {
        // Comes before the checks, so that the caller also gets the outcome and the text of a
        // refused login.
        CopyReply();
        if (m_pCall->GetState() != CallContext::CallSuccess) {
            End(CallContext::CallFailure, m_pCall->GetOutcome());
            return;
        }
        // The call itself went through but the login was refused. The caller's call therefore ends
        // with the state of the protocol call, and the reason stands in the login outcome that
        // CopyReply has passed on.
        if (!m_rLoginOutcome.IsSuccess()) {
            if (m_rLoginOutcome.GetReturnCode() == BackEndCode::kTooManyUsers)
                Tell([&](LoginTrust& trust) { trust.waitSeconds = LoginProof::WaitSeconds(m_strText.CStr()); });
            End(m_pCall->GetState(), m_pCall->GetOutcome());
            return;
        }
        SetStep(Step(&JobTicketManagerLogin::DeriveKey, "JobTicketManagerLogin::DeriveKey"));
    }

    void DeriveKey()
    {
        // The account key, when the proof made it, needs only the
        // principal's share of the rounds (pid mod 1,024).
        // A sealed login's answers are sealed with the user key and the
        // login's secret together.
        if (m_bProven) {
            Key user;
            // No call context is given, and the key is used in the very next condition, so there
            // is nothing to wait for and the next step is set directly. An empty answer key counts
            // as a failure too.
            if (!MD5KeyDerivation::DeriveKeyFromKey(nullptr, m_uiPID, m_accountKey, &user) ||
                (m_userKey = LoginProof::AnswerKey(user, m_contents.secret)).IsEmpty()) {
                End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
                return;
            }
            SetStep(Step(&JobTicketManagerLogin::ValidateKey, "JobTicketManagerLogin::ValidateKey"));
            return;
        }
        renewCall(m_pHash);
        // The principal ID goes into this key, so the work can start only after the answer. The
        // job waits for it, and ValidateKey checks how it ended.
        if (!m_pHash || !MD5KeyDerivation::DeriveKeyFromString(m_pHash, m_uiPID, m_password.c_str(), &m_userKey)) {
            End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pHash,
                                 Step(&JobTicketManagerLogin::ValidateKey, "JobTicketManagerLogin::ValidateKey"));
    }

    void ValidateKey()
    {
        // After a proof the user key was made without this call, so its state is looked at only on
        // the password path.
        if (!m_bProven && m_pHash->GetState() != CallContext::CallSuccess) {
            End(CallContext::CallFailure, m_pHash->GetOutcome());
            return;
        }
        KerberosAuthentication* cipher = m_pManager->GetClient()->GetCipher();
        // Opening deciphers the buffer in place, so it works on a copy and the received ticket
        // data stays as it came.
        Buffer* copy = Buffer::BufferCopy(*m_pTicketData);
        // This is the password check: a wrong password gives another key, and the data does not
        // open. The key set here is also the one later ticket requests rely on, as they set none
        // of their own.
        bool opened = copy && cipher && cipher->SetKey(m_userKey) && cipher->Open(*copy);
        // The login's ticket data carries the device's token in the place of
        // a ticket.
        Key unused;
        std::uint32_t target = 0;
        Buffer token(64);
        // The session key and target are read only to get at the token behind them. Data that
        // opens but does not parse this way still counts as a successful login; the trust is then
        // left unchanged.
        if (opened && m_bProven && TicketLayout::ReadTicketReply(*copy, &unused, &target, &token)) {
            std::vector<std::uint8_t> kept(token.GetContentPtr(), token.GetContentPtr() + token.GetContentSize());
            // A token of another size is passed on as empty, which replaces the one the trust
            // held; the next login then sends none.
            if (kept.size() != LoginProof::kTokenSize)
                kept.clear();
            Tell([&](LoginTrust& trust) {
                trust.deviceToken = kept;
                // Reported only after the answer has opened. The answer key is made with the
                // secret that went out sealed to this server key, so an answer that opens shows
                // that its sender could read the proof.
                trust.serverKey = m_serverKey;
            });
        }
        if (copy)
            copy->ReleaseRef();
        if (opened) {
            End(m_pCall->GetState(), Result(BackEndCode::kSuccess));
        } else {
            // CopyReply has already reported the service's success, so the outcome is overwritten
            // here. This must come before End, because SetLoginOutcome writes only while the call
            // is pending.
            SetLoginOutcome(Result(BackEndCode::kInvalidPassword));
            End(CallContext::CallSuccess, Result(BackEndCode::kEncryptionFailure));
        }
    }

private:
    // The reply goes to the caller's variables only while the caller waits.
    void CopyReply()
    {
        // The lookup and the writes share one hold of the lock, so the call found pending is still
        // pending when its variables are written. SetLoginOutcome takes the lock again inside, so
        // it must be one that the same thread can enter twice.
        CoreLock lock;
        if (!FindPendingCall(m_uiCallID))
            return;
        SetLoginOutcome(m_rLoginOutcome);
        if (m_pPID)
            *m_pPID = m_uiPID;
        if (m_pConnectionData)
            *m_pConnectionData = m_connectionData;
        if (m_pText)
            *m_pText = m_strText;
    }

    // What the login learned goes to the caller's trust while it waits.
    template <class Change>
    void Tell(Change change)
    {
        // The change runs under the core lock and is skipped without a trust or a waiting caller,
        // so it should be short and nothing else may depend on its having run.
        CoreLock lock;
        if (m_pTrust && FindPendingCall(m_uiCallID))
            change(*m_pTrust);
    }

    void SetLoginOutcome(const Result& outcome)
    {
        CoreLock lock;
        if (m_pLoginOutcome && FindPendingCall(m_uiCallID))
            *m_pLoginOutcome = outcome;
    }

    // Each way out of the job goes through here, and the step returns right after: first the
    // caller's call ends, then the job.
    void End(std::uint32_t state, const Result& outcome)
    {
        EndPendingCall(m_uiCallID, state, outcome);
        Complete();
    }

    // An ID and not a pointer: it is looked up before each write to the caller, so a call that is
    // gone is simply not found.
    std::uint32_t m_uiCallID;
    // Not owned; the manager has to outlive its queued jobs.
    TicketManager* m_pManager;
    Result* m_pLoginOutcome;
    String m_strUserName;
    std::string m_password;
    std::uint32_t* m_pPID;
    ConnectionData* m_pConnectionData;
    DataHolder m_extra;
    String* m_pText;
    LoginTrust* m_pTrust;
    std::vector<std::uint8_t> m_pinnedKey;
    std::vector<std::uint8_t> m_deviceToken;
    CallContext* m_pHash;
    // The login's challenge, the key its proof is sealed to, the account key
    // that proved it (MD5 65,000 times over the password) and what the
    // sealed proof holds.
    std::vector<std::uint8_t> m_challenge;
    std::vector<std::uint8_t> m_serverKey;
    Key m_accountKey;
    LoginProofContents m_contents;
    bool m_bProven = false;
    // The key the answers are sealed with: the user key, or, after a sealed
    // proof, the answer key.
    Key m_userKey;
    ProtocolCallContext* m_pCall;
    Buffer* m_pTicketData;
    // If the call fails before filling these, the caller is given this unknown outcome and a
    // principal ID of 0.
    Result m_rLoginOutcome{BackEndCode::kUnknownOutcome};
    std::uint32_t m_uiPID = 0;
    ConnectionData m_connectionData;
    String m_strText;
};

// Gets one ticket in two steps. PrepareCall answers from the cache or asks the service;
// ProcessResponse opens the reply, builds the ticket, caches it and hands it out.
class JobTicketManagerAcquireTicket : public StepSequenceJob {
public:
    JobTicketManagerAcquireTicket(std::uint32_t callID, TicketManager* manager, std::uint32_t requester,
                                  std::uint32_t target, Ticket** ticket)
        : StepSequenceJob("JobTicketManagerAcquireTicket"), m_uiCallID(callID), m_pManager(manager),
          m_uiRequester(requester), m_uiTarget(target), m_ppTicket(ticket), m_pCall(new ProtocolCallContext),
          m_pReply(new Buffer(256))
    {
        SetStep(Step(&JobTicketManagerAcquireTicket::PrepareCall, "JobTicketManagerAcquireTicket::PrepareCall"));
    }

    ~JobTicketManagerAcquireTicket() override
    {
        m_pCall->ReleaseRef();
        m_pReply->ReleaseRef();
    }

    void PrepareCall()
    {
        {
            CoreLock lock;
            // The lookup gives no reference, so the lock is held until HandOut has taken one for
            // the caller; otherwise ClearCache could release the ticket in between.
            if (Ticket* cached = m_pManager->FindCached(m_uiTarget)) {
                HandOut(cached);
                End(CallContext::CallSuccess, Result(BackEndCode::kSuccess));
                return;
            }
        }
        AuthenticationProtocol* protocol = m_pManager->GetClient()->GetProtocol();
        if (!protocol ||
            !protocol->CallRequestTicket(m_pCall, m_uiRequester, m_uiTarget, &m_rOutcome, m_pReply)) {
            End(CallContext::CallFailure, Result(BackEndCode::kCallNotStarted));
            return;
        }
        SetWaiting();
        ContinueOnCallCompletion(m_pCall, Step(&JobTicketManagerAcquireTicket::ProcessResponse,
                                               "JobTicketManagerAcquireTicket::ProcessResponse"));
    }

    void ProcessResponse()
    {
        std::uint32_t state = m_pCall->GetState();
        if (state != CallContext::CallSuccess) {
            End(state, m_pCall->GetOutcome());
            return;
        }
        // A completed call may still carry a refusal, so the service's own outcome is checked
        // apart from the call's state.
        if (!m_rOutcome.IsSuccess()) {
            End(CallContext::CallFailure, m_rOutcome);
            return;
        }
        KerberosAuthentication* cipher = m_pManager->GetClient()->GetCipher();
        Key sessionKey;
        std::uint32_t target = 0;
        Buffer ticketData(256);
        // Uses the key already in the client's cipher. The reply is opened in place, since it is
        // read only this once.
        if (!cipher || !cipher->Open(*m_pReply) ||
            !TicketLayout::ReadTicketReply(*m_pReply, &sessionKey, &target, &ticketData)) {
            End(CallContext::CallFailure, Result(BackEndCode::kEncryptionFailure));
            return;
        }
        // The target is the one named in the opened reply, and Cache files the ticket under it.
        Ticket* ticket = new Ticket(m_uiRequester, target, sessionKey, ticketData);
        if (!ticket) {
            End(CallContext::CallFailure, Result(BackEndCode::kUnknownOutcome));
            return;
        }
        {
            // One hold covers both steps. The new ticket starts with the job's reference, the
            // cache adds one and a waiting caller another; the job's own is dropped below, leaving
            // two, or one when the caller is gone.
            CoreLock lock;
            m_pManager->Cache(ticket);
            HandOut(ticket);
        }
        ticket->ReleaseRef();
        End(CallContext::CallSuccess, Result(BackEndCode::kSuccess));
    }

private:
    void HandOut(Ticket* ticket)
    {
        if (!m_ppTicket || !FindPendingCall(m_uiCallID))
            return;
        // Taken before the old ticket is released, in case the caller's variable already holds
        // this same ticket. That variable must be null or hold a counted reference on entry.
        ticket->AcquireRef();
        if (*m_ppTicket)
            (*m_ppTicket)->ReleaseRef();
        *m_ppTicket = ticket;
    }

    void End(std::uint32_t state, const Result& outcome)
    {
        EndPendingCall(m_uiCallID, state, outcome);
        Complete();
    }

    std::uint32_t m_uiCallID;
    TicketManager* m_pManager;
    std::uint32_t m_uiRequester;
    std::uint32_t m_uiTarget;
    Ticket** m_ppTicket;
    ProtocolCallContext* m_pCall;
    Buffer* m_pReply;
    Result m_rOutcome{BackEndCode::kUnknownOutcome};
};

}  // namespace

TicketManager::TicketManager(AuthenticationClient* client) : m_pClient(client) {}

TicketManager::~TicketManager()
{
    ClearCache();
}

bool TicketManager::Login(CallContext* call, Result* loginOutcome, const String& userName, const char* password,
                          std::uint32_t* pid, ConnectionData* connectionData, const DataHolder& extra, String* text,
                          LoginTrust* trust)
{
    CoreLock lock;
    // False means that no call was started. Once started, a job that cannot be queued is reported
    // through the call itself, and the method still returns true.
    if (!call || !call->Start())
        return false;
    if (!QueueJob(new JobTicketManagerLogin(call->GetCallID(), this, loginOutcome, userName, password, pid,
                                         connectionData, extra, text, trust)))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

bool TicketManager::AcquireTicket(CallContext* call, std::uint32_t requester, std::uint32_t target, Ticket** ticket)
{
    CoreLock lock;
    if (!call || !call->Start())
        return false;
    if (!QueueJob(new JobTicketManagerAcquireTicket(call->GetCallID(), this, requester, target, ticket)))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

Ticket* TicketManager::FindCached(std::uint32_t target) const
{
    auto found = m_mapCache.find(target);
    return found == m_mapCache.end() ? nullptr : found->second;
}

void TicketManager::Cache(Ticket* ticket)
{
    if (!ticket)
        return;
    // Taken before the older entry is released: caching the same ticket again goes from one
    // reference to two and back, never through zero.
    ticket->AcquireRef();
    auto found = m_mapCache.find(ticket->GetTarget());
    if (found != m_mapCache.end()) {
        found->second->ReleaseRef();
        found->second = ticket;
    } else {
        m_mapCache.emplace(ticket->GetTarget(), ticket);
    }
}

void TicketManager::ClearCache()
{
    CoreLock lock;
    // Drops only the cache's references; tickets already handed out live on through their holders'
    // own.
    for (auto& entry : m_mapCache)
        entry.second->ReleaseRef();
    m_mapCache.clear();
}

}  // namespace net
