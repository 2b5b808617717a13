// One side of one PRUDP connection: the SYN/CONNECT handshake, reliable
// packets numbered and resent through a sliding window, acknowledgements,
// in-order delivery through the dispatch queue, reassembly of fragmented
// messages, keep-alive PINGs, a fault on silence and the DISCONNECT close.
// The PRUDPStream of its stream type owns it and drives its timers.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/runtime/result.h"
#include "net/transport/end_point.h"
#include "net/runtime/inet_address.h"
#include "net/transport/packet.h"
#include "net/transport/prudp_window.h"

namespace net {

class PRUDPStream;

namespace PRUDPCode {
constexpr std::uint32_t kNotAllowed = 0x80050002;     // not in this state
constexpr std::uint32_t kCallFailed = 0x80050007;     // a pending connect or disconnect failed
constexpr std::uint32_t kTimedOut = 0x80050008;       // a synchronous connect or disconnect timed out
constexpr std::uint32_t kTooLarge = 0x8001000A;       // payload too large, or none
constexpr std::uint32_t kListenerSet = 0x8001000E;
// A connect the peer refused for want of room: every place its address may
// hold is taken, or every place it has.
constexpr std::uint32_t kRefusedAddressFull = 0x8005000B;
constexpr std::uint32_t kRefusedFull = 0x8005000C;
}  // namespace PRUDPCode

class PRUDPEndPoint : public EndPoint {
public:
    enum State : std::uint32_t { Idle = 0, Connecting = 1, Connected = 2, Disconnecting = 3, Faulty = 4 };
    // Why an end point faulted, as its listener is told.
    enum FaultReason : std::uint32_t {
        FaultSessionMismatch = 0,
        FaultTimeout = 2,
        // A reliable packet went out as often as allowed without an answer.
        FaultResendsExhausted = 3,
        // The peer's fragments made a message larger than the end point takes.
        FaultMessageTooLarge = 4,
        // Its stream let it go: a pending connection whose time ran out, or
        // that gave way to a new one.
        FaultDropped = 5,
    };
    enum SendOptions : std::uint32_t { SendReliable = 1, SendFlagV = 2 };
    // A -1 time-out of Connect and Disconnect means this long.
    static constexpr std::uint32_t kInfiniteTimeoutMs = 10000000;
    static constexpr std::uint32_t kDisconnectInterval = 500;
    // Resends wait at least this long: a timer pass comes every 26 ms, and a
    // busy machine answers late without anything being lost.
    static constexpr std::uint32_t kMinRetransmitTimeout = 50;
    static constexpr std::uint32_t kMaxBackoff = 30000;
    // The silence that faults a connection follows its line: this many
    // round-trip time-outs, never below the stream's setting and never above
    // twice it, so that a slow, lossy line is not taken for a gone peer.
    static constexpr std::uint32_t kSilentRoundTrips = 8;
    // While a reliable packet waits for its answer, a peer quiet for a
    // round-trip time-out (at least this long, at most the keep-alive
    // interval) gets a ping: the resends back off, the pings do not.
    static constexpr std::uint32_t kMinProbeInterval = 100;
    // How many of the oldest unanswered packets a send looks at for a due
    // resend.
    static constexpr std::size_t kResendScan = 4;
    // Per-packet room the header, the size field, the checksum and a payload
    // transform's marker may take from a datagram.
    static constexpr std::uint32_t kPacketOverhead = 18 + 8;
    // The largest reassembled message taken from a peer by default.
    static constexpr std::uint32_t kDefaultMaxMessageSize = 1 << 20;

    PRUDPEndPoint(PRUDPStream* stream, const StationURL& url);
    ~PRUDPEndPoint() override;

    std::uint32_t GetState() const override { return m_uiState.load(std::memory_order_acquire); }
    bool IsIdle() const { return GetState() == Idle; }
    bool IsConnecting() const { return GetState() == Connecting; }
    bool IsConnected() const override { return GetState() == Connected; }
    bool IsDisconnecting() const { return GetState() == Disconnecting; }
    bool IsFaulty() const override { return GetState() == Faulty; }
    bool IsAccepted() const { return m_bAccepted.load(std::memory_order_acquire); }
    bool IsNotAccepted() const { return !IsAccepted(); }
    void MarkAccepted() { m_bAccepted.store(true, std::memory_order_release); }
    void ClearAccepted() { m_bAccepted.store(false, std::memory_order_release); }

    // Without a callback the call waits for the outcome (running the
    // scheduler when no worker does); with one it returns at once and the
    // callback gets the outcome. The response buffer receives the peer's
    // answer to the connect payload.
    Result Connect(Buffer* connectPayload, Buffer* responseBuffer, CompletionCallback callback, void* argument,
                   std::int32_t timeoutMs) override;
    // The DISCONNECT leaves after every reliable DATA packet was answered.
    // The end point is Idle afterwards; the outcome is a success only when
    // the peer answered the DISCONNECT in time.
    Result Disconnect(CompletionCallback callback, void* argument, std::int32_t timeoutMs) override;
    // Option SendReliable splits large payloads into fragments and delivers
    // them once and in order; an unreliable payload must fit one packet.
    Result SendData(Buffer* payload, std::uint32_t options) override;
    void Fault(std::uint32_t reason);

    // From the stream: a packet of this connection that passed the signature
    // check. From the timeout queue: a packet's timer fired.
    void ProcessPacket(Packet* packet);
    void OnTimeout(PacketOut* packet);

    // The largest payload one DATA packet carries.
    std::uint32_t GetMaxPayloadSize() const;
    // The largest message taken from the peer; a larger one faults the
    // connection. Messages to send are held to the same bound.
    void SetMaxMessageSize(std::uint32_t bytes) { m_uiMaxMessageSize = bytes; }
    std::uint32_t GetMaxMessageSize() const { return m_uiMaxMessageSize; }

    const InetAddress& GetPeerAddress() const { return m_peerAddress; }
    const InetAddress* GetAddressPtr() const { return &m_peerAddress; }
    std::uint8_t GetDestinationStreamID() const { return m_uiDestinationID; }
    std::uint16_t GetSocketTag() const { return m_uiSocketTag; }
    void SetSocketTag(std::uint16_t tag) { m_uiSocketTag = tag; }
    std::uint8_t GetOwnSessionID() const { return m_uiOwnSession; }
    std::uint8_t GetPeerSessionID() const { return m_uiPeerSession; }
    std::uint32_t GetOutgoingSignature() const { return m_uiOutgoingSignature; }
    // The estimator's time-out, held to the floor and to the backed-off
    // time-out while no clean sample has come.
    std::uint32_t GetRetransmitTimeout() const;
    const RoundTripEstimator& GetRoundTripEstimator() const { return m_rtt; }
    // Whether the estimator holds a round trip of this line, not its guess.
    bool IsRoundTripMeasured() const { return m_bRoundTripMeasured; }
    // How long the peer may stay silent before the connection faults (ms).
    std::uint32_t GetSilenceLimit() const;
    // How long the peer may stay quiet before the keep-alive pings it (ms):
    // shorter while reliable packets wait for their answer.
    std::uint32_t GetQuietLimit() const;
    // When the peer's last datagram came (the core's clock, ms; 0 before
    // any). Under the core's lock.
    TimeValue GetLastReceiveTime() const { return m_tLastReceive; }
    // From the stream, for an end point it accepted: the time from its answer
    // to the peer's SYN to the peer's CONNECT, a round trip measured before
    // anything of ours needs a time-out.
    void TakeHandshakeRoundTrip(std::int64_t ms);
    SlidingWindow& GetSlidingWindow() { return m_window; }
    DispatchQueue& GetDispatchQueue() { return m_dispatch; }
    PRUDPStream* GetPRUDPStream() const { return m_pPRUDPStream; }

    // The stream lets the end point go: timers stop, queues empty, the end
    // point no longer refers to the stream, and a pending connect or
    // disconnect fails.
    void Close();
    void CloseOnRefusal() override;

private:
    // The connect's failure code a refusing DISCONNECT names; 0 for any
    // other packet.
    static std::uint32_t RefusalOf(Packet* packet);
    // Every outgoing packet: addressed, signed, and through the window when
    // reliable.
    void Send(PacketOut* packet);
    void SendWindow();
    // Resends of the oldest packets that have come due leave now, with what
    // the end point sends anyway, instead of at the stream's next timer pass.
    // So do those that left before a packet answered on its first
    // transmission and have waited a whole time-out.
    void ResendDue();
    // Resends now those of the oldest few unanswered packets (queued, sent,
    // past the window's gate) that pick(packet, timer) chooses.
    template <typename Pick>
    void ResendOldestWhere(Pick pick);
    // Once the peer is heard after a silence of a round-trip time-out, the
    // line carries again: the oldest packets that left before that hearing,
    // unanswered for a time-out and whose backed-off resend is still more
    // than a time-out away, go now. Once per packet per hearing, and never
    // its last transmission: a line that stays silent keeps the back-off.
    void ResendOnHearing();
    // The estimator's time-out held to the floor, without the back-off.
    std::uint32_t GetLineTimeout() const;
    void TransmitWithTimer(PacketOut* packet);
    void Transmit(PacketOut* packet);
    void SendAcknowledgement(Packet* packet);
    void ProcessAcknowledgement(Packet* packet);
    void KeepAliveCheck();
    // The first measured round trip replaces the starting estimate; later
    // ones are smoothed into it.
    void AddRoundTripSample(std::int64_t ms);
    void StartKeepAlive();
    void DeliverReliable(Packet* packet);
    void Deliver(Buffer* message);
    // gaveUp: a DISCONNECT that ran out of time or transmissions.
    void SetState(std::uint32_t state, bool gaveUp = false);
    // Timers of the window stop and the window empties.
    void DropWindow(bool restartNumbering);
    void StopTimers();
    Result WaitWhile(std::uint32_t state, const char* condition, std::int32_t timeoutMs);
    std::int32_t DispatchAheadLimit() const;

    PRUDPStream* m_pPRUDPStream;
    std::uint8_t m_uiStreamType;
    std::atomic<std::uint32_t> m_uiState{Idle};
    std::atomic<bool> m_bAccepted{false};
    std::uint16_t m_uiSocketTag = 0;
    std::uint8_t m_uiDestinationID;
    InetAddress m_peerAddress;
    DispatchQueue m_dispatch;
    SlidingWindow m_window;
    PacketOut* m_pKeepAlive = nullptr;
    PacketOut* m_pSyn = nullptr;
    // The answer sent last, kept for the next.
    PacketOut* m_pAck = nullptr;
    bool m_bConnectSent = false;
    // What a connect ends with when it does not connect: a failure, or the
    // peer's refusal.
    std::uint32_t m_uiConnectFailure = PRUDPCode::kCallFailed;
    // The refusal that ended the last connect, 0 for none.
    std::uint32_t m_uiLastRefusal = 0;
    bool m_bDisconnectAnswered = false;
    RoundTripEstimator m_rtt;
    bool m_bRoundTripMeasured = false;
    bool m_bRoundTripFromHandshake = false;
    // Doubled when a packet sent under the current time-out is resent
    // without any packet having been answered on its first transmission
    // since it left; cleared by the next such answer.
    std::uint32_t m_uiBackoff = 0;
    TimeValue m_tBackoffSet = 0;
    TimeValue m_tLastCleanSample = 0;
    // When the latest packet answered on its first transmission left.
    TimeValue m_tAnsweredSentAt = 0;
    TimeValue m_tLastReliableSend = 0;
    TimeValue m_tLastReceive = 0;
    // When the peer was last heard after a silence.
    TimeValue m_tHeardAgain = 0;
    std::uint16_t m_uiUnreliableCounter = 0;
    std::uint16_t m_uiNextUnreliable = 0;
    Buffer* m_pReassembly = nullptr;
    std::uint8_t m_uiExpectedFragment = 1;
    bool m_bDiscarding = false;
    std::uint32_t m_uiTimeOut;
    std::uint32_t m_uiKeepAliveInterval;
    std::uint32_t m_uiMaxTransmissions;
    std::uint32_t m_uiLateResendThreshold;
    float m_fResendFactor;
    float m_fLateResendFactor;
    std::uint32_t m_uiSampleBound;
    std::uint32_t m_uiOutgoingSignature = 0;
    std::uint8_t m_uiPeerSession = 0;
    std::uint8_t m_uiOwnSession;
    std::uint32_t m_uiMaxMessageSize = kDefaultMaxMessageSize;
    // The pending connect or disconnect.
    Buffer* m_pResponse = nullptr;
    Buffer* m_pConnectPayload = nullptr;
    CompletionCallback m_pfnCallback = nullptr;
    void* m_pCallbackArgument = nullptr;
    // On the accepting side: the answer given to the first CONNECT, echoed
    // to the peer's repeats of it.
    Buffer* m_pAcceptAnswer = nullptr;
};

}  // namespace net
