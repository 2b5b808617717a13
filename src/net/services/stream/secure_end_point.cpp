/*
 * Connects a secure end point and keeps it tied to the PRUDP end point that does the real
 * transport. Connect queues a job that gathers a ticket and station URLs, opens the inner
 * connection with the ticket and a sealed authenticator as its payload, and checks the answer.
 * Only an answer that proves the session key leads to Link, after which state queries, sends and
 * disconnects go to the inner end point. Link also enters the pair in the stream manager's table,
 * so that incoming events are reported for the outer end point, and Unlink undoes both.
 */
#include "net/services/stream/secure_end_point.h"

#include "net/crypto/key.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/scheduler.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/login/credentials.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/services/stream/secure_stream.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/ticket_manager.h"

namespace net {

namespace {

constexpr std::uint32_t kNotAllowed = 0x80050002;

// Draws the number that the peer must return increased by one. The length is checked before the
// four bytes are read, and they are joined with the lowest byte first: bytes 1, 2, 0, 0 give 1 + 2
// * 256 = 513.
std::uint32_t freshCheckValue()
{
    Key bytes = Key::GenerateRandom(4);
    if (bytes.GetLength() != 4)
        return static_cast<std::uint32_t>(Time::GetTime() * 2654435761u);
    const std::uint8_t* p = bytes.GetData();
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

// m_uiState names the step to run next and survives a wait, so Execute can return and later
// re-enter at the right case. The job holds references to the end point, its three calls, the
// ticket and both buffers until it is destroyed.
class JobConnectSecureEndPoint : public Job {
public:
    // The usual path is start, check, request, check, connect, process, completed. Check and
    // request may alternate several times, because each call that ends wakes the job for another
    // look.
    enum State : std::uint32_t {
        StStartJob = 0,
        StRequestConnectionData = 1,
        StCheckConnectionData = 2,
        StPerformConnect = 3,
        StProcessConnectResult = 4,
        StCompleted = 5,
    };

    // The deadline counts from construction, so the ticket and URL lookups use up part of the time
    // left for connecting: with 10000 ms and lookups that take 3000, the connect gets about 7000.
    // A negative time-out counts as 60000.
    JobConnectSecureEndPoint(SecureEndPoint* endPoint, std::int32_t timeoutMs, EndPoint::CompletionCallback callback,
                             void* argument)
        : Job("JobConnectSecureEndPoint"), m_pEndPoint(endPoint), m_url(endPoint->GetPeerURL()),
          m_pfnCallback(callback), m_pArgument(argument), m_pTicketCall(new CallContext),
          m_pURLCall(new ProtocolCallContext), m_pConnectCall(new CallContext),
          m_tDeadline(Time::GetTime() + static_cast<std::uint64_t>(timeoutMs < 0 ? 60000 : timeoutMs))
    {
        m_pEndPoint->AcquireRef();
    }

    ~JobConnectSecureEndPoint() override
    {
        if (m_pTicket)
            m_pTicket->ReleaseRef();
        // Still set here when a connection came up but its answer failed the proof; after a
        // successful connect ProcessConnectResult has cleared it, because the secure end point
        // then owns it.
        ConnectionManager::ReleaseEndPoint(m_pRemote);
        if (m_pData)
            m_pData->ReleaseRef();
        if (m_pAnswer)
            m_pAnswer->ReleaseRef();
        m_pTicketCall->ReleaseRef();
        m_pURLCall->ReleaseRef();
        m_pConnectCall->ReleaseRef();
        m_pEndPoint->ReleaseRef();
    }

    // Under the core lock, so a call that ends meanwhile finds the job
    // waiting.
    void Execute() override
    {
        CoreLock lock;
        for (;;) {
            switch (m_uiState) {
            case StStartJob: StartJob(); break;
            case StCheckConnectionData: CheckConnectionData(); break;
            case StRequestConnectionData:
                if (!RequestConnectionData())
                    return;
                break;
            case StPerformConnect:
                if (!PerformConnect())
                    return;
                break;
            // OnCall clears m_bWaiting for the connect call alone, so the answer is not read while
            // that call is still writing it.
            case StProcessConnectResult:
                if (m_bWaiting)
                    return;
                ProcessConnectResult();
                break;
            default:
                return;
            }
            // Finish completes the job, which takes it out of the running state and ends the loop;
            // otherwise the next step follows at once.
            if (GetState() != StateRunning)
                return;
        }
    }

    const Result& GetOutcome() const { return m_rOutcome; }

private:
    // Takes the target from the URL. Address, port and stream ID must all be present for a direct
    // connect; if one is missing, as in a "prudps:/" URL with just "CID" and "PID", the URLs are
    // looked up by those two numbers.
    void StartJob()
    {
        m_uiTargetPID = m_url.GetPID();
        m_uiTargetCID = m_url.GetCID();
        char address[StationURL::kValueSize];
        if (m_url.GetAddress(address, sizeof address).IsSuccess() && m_url.GetPortNumber() != 0 &&
            m_url.GetStreamID() != 0) {
            // The URL to dial carries the transport parts alone; the principal and connection IDs
            // stay in m_uiTargetPID and m_uiTargetCID for the ticket and the lookup.
            StationURL plain;
            plain.SetAddress(address);
            plain.SetPortNumber(m_url.GetPortNumber());
            plain.SetStreamID(m_url.GetStreamID());
            m_urls.push_back(plain);
            m_bHaveURLs = true;
        }
        // A station named by its principal alone is looked up (method 2).
        if (!m_bHaveURLs && m_uiTargetPID == 0) {
            Finish(Result(BackEndCode::kNoUsableURL));
            return;
        }
        m_uiState = StCheckConnectionData;
    }

    // Goes on to the connect once principal, URLs and ticket are all there. It runs again after
    // every wake-up, since the two calls may end in either order.
    void CheckConnectionData()
    {
        m_uiState = (m_uiTargetPID != 0 && m_bHaveURLs && m_pTicket) ? StPerformConnect : StRequestConnectionData;
    }

    // False when the job waits.
    bool RequestConnectionData()
    {
        SecureStream* stream = m_pEndPoint->GetSecureStream();
        AuthenticationClient* authentication = stream ? stream->GetAuthenticationClient() : nullptr;
        if (m_uiTargetPID != 0 && !m_pTicket && !m_bTicketRequested) {
            // Set before the call starts, so that later passes through this step, made while the
            // other call is still running, do not ask for a second ticket.
            m_bTicketRequested = true;
            // The call writes straight into m_pTicket, which stays valid because WaitFor holds a
            // reference to the job until the call ends.
            if (!authentication ||
                !WaitFor(m_pTicketCall, [&] {
                    return authentication->GetTicketManager()->AcquireTicket(
                        m_pTicketCall, authentication->GetPrincipalID(), m_uiTargetPID, &m_pTicket);
                })) {
                Finish(Result(BackEndCode::kCallNotStarted));
                return true;
            }
        }
        if (!m_bHaveURLs && !m_bURLsRequested) {
            m_bURLsRequested = true;
            SecureConnectionClient* client = stream ? stream->GetSecureConnectionClient() : nullptr;
            if (!client || !WaitFor(m_pURLCall, [&] {
                    return client->CallMethod2(m_pURLCall, m_uiTargetCID, m_uiTargetPID, &m_bFound, &m_urls);
                })) {
                Finish(Result(BackEndCode::kCallNotStarted));
                return true;
            }
        }
        // Both calls run side by side. If the ticket arrives while the URL lookup is still going,
        // the job wakes, passes the check, comes back here and waits again.
        if (m_pTicketCall->GetState() == CallContext::CallInProgress ||
            m_pURLCall->GetState() == CallContext::CallInProgress) {
            m_uiState = StCheckConnectionData;
            SetWaiting();
            return false;
        }
        // A lookup that succeeds with an empty list counts as having found nothing.
        if (m_pURLCall->GetState() == CallContext::CallSuccess && !m_urls.empty())
            m_bHaveURLs = true;
        // No call is running any more, so whatever is lacking will not arrive; ending here keeps
        // the job from circling between the check and request steps for ever.
        if (!(m_uiTargetPID != 0 && m_bHaveURLs && m_pTicket)) {
            Finish(Result(BackEndCode::kCallNotStarted));
            return true;
        }
        m_uiState = StCheckConnectionData;
        return true;
    }

    bool PerformConnect()
    {
        if (m_urls.empty()) {
            Finish(Result(BackEndCode::kNoUsableURL));
            return true;
        }
        if (!BuildConnectionData()) {
            Finish(Result(BackEndCode::kConnectFailed));
            return true;
        }
        SecureStream* stream = m_pEndPoint->GetSecureStream();
        StreamManager* manager = stream ? stream->GetStreamManager() : nullptr;
        // The difference is signed, so a deadline already past gives a negative number and not a
        // huge one. With a deadline of 61000 and a clock at 61500 it is -500, and the connect is
        // given 1 ms.
        std::int64_t left = static_cast<std::int64_t>(m_tDeadline) - static_cast<std::int64_t>(Time::GetTime());
        // State and flag are set before the call starts, because WaitFor runs OnCall at once for a
        // call that has already ended. The flag is then clear again below, and the loop goes on to
        // the result without waiting.
        m_uiState = StProcessConnectResult;
        m_bWaiting = true;
        bool started = manager && WaitFor(m_pConnectCall, [&] {
            return manager->GetConnectionManager()->ConnectEndPoint(
                m_pConnectCall, m_pData, m_urls, &m_pRemote, static_cast<std::uint32_t>(left > 0 ? left : 1), m_pAnswer);
        });
        if (!started) {
            m_bWaiting = false;
            Finish(Result(BackEndCode::kCallNotStarted));
            return true;
        }
        if (m_bWaiting) {
            SetWaiting();
            return false;
        }
        return true;
    }

    // Accepts the connection only if the answer starts with the check value plus one: for 41 sent,
    // 42 must come back. The sum wraps in 32 bits, so 0xFFFFFFFF expects 0.
    void ProcessConnectResult()
    {
        if (m_pConnectCall->GetState() != CallContext::CallSuccess || !m_pRemote) {
            Finish(Result(BackEndCode::kConnectFailed));
            return;
        }
        BitStream answer;
        answer.AttachBuffer(m_pAnswer);
        std::uint32_t proof = 0;
        if (!TicketLayout::ReadU32(answer, &proof) || proof != m_uiCheck + 1) {
            Finish(Result(BackEndCode::kKeyNotProven));
            return;
        }
        // A challenge after it asks the connection's first call to prove the
        // session key (a back end without one asks nothing).
        Buffer challenge(64);
        if (m_pTicket && answer.ReadBuffer(challenge)) {
            const std::uint8_t* bytes = challenge.GetContentPtr();
            m_pEndPoint->SetSessionProof(ChallengeProof::Make(
                m_pTicket->GetSessionKey(), std::vector<std::uint8_t>(bytes, bytes + challenge.GetContentSize())));
        }
        // Link takes over the job's hold on the remote end point, so the pointer is cleared to
        // keep the destructor from releasing it a second time.
        m_pEndPoint->Link(m_pRemote);
        m_pRemote = nullptr;
        Finish(Result(BackEndCode::kSuccess));
    }

    // Writes the connect payload: the ticket's data first, then an authenticator with our
    // principal ID, connection ID and check value, sealed with the session key. Without
    // credentials the connection ID is 0. A false return means that nothing may be sent.
    bool BuildConnectionData()
    {
        SecureStream* stream = m_pEndPoint->GetSecureStream();
        AuthenticationClient* authentication = stream ? stream->GetAuthenticationClient() : nullptr;
        if (!authentication || !m_pTicket)
            return false;
        if (m_pData)
            m_pData->ReleaseRef();
        if (m_pAnswer)
            m_pAnswer->ReleaseRef();
        m_pData = new Buffer(256);
        m_pAnswer = new Buffer(64);
        if (!m_pData || !m_pAnswer)
            return false;
        m_uiCheck = freshCheckValue();
        Credentials* credentials = stream->GetCredentials();
        Buffer authenticator(64);
        KerberosAuthentication session;
        // The order matters: the authenticator is written in plain form, the key is set, and Seal
        // then works on the finished content.
        if (!TicketLayout::WriteAuthenticator(authenticator, authentication->GetPrincipalID(),
                                              credentials ? credentials->m_uiConnectionID : 0, m_uiCheck) ||
            !session.SetKey(m_pTicket->GetSessionKey()) || !session.Seal(authenticator))
            return false;
        BitStream data;
        data.AttachBuffer(m_pData);
        return data.WriteBuffer(m_pTicket->GetData()) && data.WriteBuffer(authenticator);
    }

    // Starts a call and makes the job ready when it ends; false when it
    // could not start.
    template <class Start>
    bool WaitFor(CallContext* call, Start start)
    {
        if (!start())
            return false;
        // This reference belongs to the pending call and is dropped in OnCall, on both paths
        // below. A start that failed takes none, since no callback will follow.
        AcquireRef();
        if (call->IsFinished()) {
            OnCall(call, this);
            return true;
        }
        call->RegisterCallback(&JobConnectSecureEndPoint::OnCall, this);
        return true;
    }

    // Runs once for each started call. A job that is still inside Execute, or has already
    // finished, is not made ready; it just loses the call's reference.
    static void OnCall(CallContext* call, void* argument)
    {
        auto* job = static_cast<JobConnectSecureEndPoint*>(argument);
        if (call == job->m_pConnectCall)
            job->m_bWaiting = false;
        if (job->GetState() == StateWaiting)
            job->SetReady();
        job->ReleaseRef();
    }

    // The outcome is stored before Complete, because a thread waiting in Connect reads it as soon
    // as the job is complete. The callback runs last, still under the core lock that Execute took.
    void Finish(const Result& outcome)
    {
        m_rOutcome = outcome;
        m_uiState = StCompleted;
        Complete();
        if (m_pfnCallback)
            m_pfnCallback(m_rOutcome, m_pArgument);
    }

    SecureEndPoint* m_pEndPoint;
    StationURL m_url;
    EndPoint::CompletionCallback m_pfnCallback;
    void* m_pArgument;
    std::uint32_t m_uiState = StStartJob;
    std::uint32_t m_uiTargetPID = 0;
    std::uint32_t m_uiTargetCID = 0;
    StationURLList m_urls;
    bool m_bHaveURLs = false;
    bool m_bFound = false;
    Ticket* m_pTicket = nullptr;
    bool m_bTicketRequested = false;
    bool m_bURLsRequested = false;
    CallContext* m_pTicketCall;
    ProtocolCallContext* m_pURLCall;
    CallContext* m_pConnectCall;
    bool m_bWaiting = false;
    Result m_rOutcome{BackEndCode::kSuccess};
    std::uint32_t m_uiCheck = 0;
    Buffer* m_pData = nullptr;
    Buffer* m_pAnswer = nullptr;
    EndPoint* m_pRemote = nullptr;
    TimeValue m_tDeadline;
};

SecureEndPoint::SecureEndPoint(SecureStream* stream, const StationURL& url)
    : EndPoint(stream, url), m_pSecureStream(stream)
{
}

// The stream manager's table holds a bare pointer to this object, so the link has to go before the
// object does.
SecureEndPoint::~SecureEndPoint()
{
    Unlink();
}

std::uint32_t SecureEndPoint::GetState() const
{
    return m_pInner ? m_pInner->GetState() : 0;
}

bool SecureEndPoint::IsConnected() const
{
    return m_pInner && m_pInner->IsConnected();
}

bool SecureEndPoint::IsFaulty() const
{
    return m_pInner && m_pInner->IsFaulty();
}

// Refused while an inner end point is linked; Unlink has to come before another connect. Without a
// callback the calling thread blocks until the job completes or the time runs out.
Result SecureEndPoint::Connect(Buffer*, Buffer*, CompletionCallback callback, void* argument, std::int32_t timeoutMs)
{
    if (m_pInner)
        return Result(kNotAllowed);
    Scheduler* scheduler = Scheduler::GetCurrent();
    auto* job = new JobConnectSecureEndPoint(this, timeoutMs, callback, argument);
    if (!job || !scheduler) {
        if (job)
            job->ReleaseRef();
        return Result(BackEndCode::kConnectFailed);
    }
    if (callback) {
        scheduler->Queue(job);
        return Result(BackEndCode::kSuccess);
    }
    // The extra reference keeps the job alive until its outcome has been copied, even if the
    // scheduler is done with it earlier. kTimedOut is produced here and not by the job.
    job->AcquireRef();
    scheduler->Queue(job);
    bool done = job->WaitForCompletion(timeoutMs);
    Result outcome = done ? job->GetOutcome() : Result(BackEndCode::kTimedOut);
    job->ReleaseRef();
    return outcome;
}

Result SecureEndPoint::Disconnect(CompletionCallback callback, void* argument, std::int32_t timeoutMs)
{
    if (!m_pInner)
        return Result(kNotAllowed);
    return m_pInner->Disconnect(callback, argument, timeoutMs);
}

Result SecureEndPoint::SendData(Buffer* payload, std::uint32_t options)
{
    if (!m_pInner)
        return Result(kNotAllowed);
    return m_pInner->SendData(payload, options);
}

// The stream's ReleaseEndPoint unlinks the inner end point at once and then drops the reference,
// even if others still hold this object.
void SecureEndPoint::Release()
{
    if (m_pSecureStream)
        m_pSecureStream->ReleaseEndPoint(this);
    else
        ReleaseRef();
}

// Drops an earlier inner end point first, so passing null does the same as Unlink. The table entry
// is made last, when the inner end point already has its secure context and station.
void SecureEndPoint::Link(EndPoint* inner)
{
    Unlink();
    m_pInner = inner;
    if (!inner)
        return;
    inner->SetSecureContext(1);
    if (std::uint32_t station = GetStation())
        inner->AttachStation(station);
    if (StreamManager* manager = m_pSecureStream ? m_pSecureStream->GetStreamManager() : nullptr)
        manager->LinkEndPoints(inner, this);
}

// m_pInner is cleared first, so a nested call finds nothing left to undo. The table entry goes
// before the inner end point is released, which keeps the table from naming a dead one.
void SecureEndPoint::Unlink()
{
    EndPoint* inner = m_pInner;
    m_pInner = nullptr;
    if (!inner)
        return;
    if (StreamManager* manager = m_pSecureStream ? m_pSecureStream->GetStreamManager() : nullptr)
        manager->UnlinkEndPoint(inner);
    inner->SetSecureContext(0);
    inner->AttachStation(0);
    ConnectionManager::ReleaseEndPoint(inner);
}

}  // namespace net
