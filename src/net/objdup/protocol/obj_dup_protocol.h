// The station-to-station protocol of the duplicated-object layer: its
// messages, the receive path that turns a received buffer into a scheduler
// job, the dispatcher and its handlers, and sending to a station or to the
// local station itself.
#pragma once

#include <deque>
#include <map>

#include <cstdint>
#include <utility>
#include <vector>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/protocol/participation_manager.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/result.h"
#include "net/runtime/station_url.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class DOCore;
class EndPoint;
class JobProcessMessage;
class Message;
class String;
struct JoinAuthenticationInfo;
struct StationIdentificationRecord;

// The join steps that wait for the master's answers (set while a join runs).
class JoinResponseListener {
public:
    virtual ~JoinResponseListener() = default;
    // A welcome (1) carries the new station's handle, the master's handle
    // and the master's table of station URLs; any other response comes
    // alone. The message is positioned after what was read (extension data).
    virtual void OnJoinResponse(std::uint8_t response, DOHandle station, DOHandle master,
                                const std::vector<std::pair<DOHandle, StationURLList>>& urls, Message& message) = 0;
    virtual void OnParticipantsResponse(Message& message, std::uint8_t accepted) = 0;
};

// The master side of a join: told of every JOIN_REQUEST that arrives.
class JoinRequestProcessor {
public:
    virtual ~JoinRequestProcessor() = default;
    virtual void ProcessJoinRequest(DOHandle source, EndPoint* endPoint, const JoinAuthenticationInfo& info,
                                    const StationIdentificationRecord& identification) = 0;
};

class ObjDupProtocol : public TransportListener {
public:
    enum MessageType : std::uint8_t {
        JoinRequest = 0,
        JoinResponse = 1,
        Update = 2,
        Delete = 4,
        Action = 5,
        CallOutcome = 8,
        RMCCall = 10,
        RMCResponse = 11,
        Fetch = 13,
        MessageBundle = 15,
        DOProtocol = 16,
        GetParticipantsRequest = 20,
        GetParticipantsResponse = 21,
        Ignored = 254,
        EndOfStream = 255,
    };
    enum Options : std::uint32_t { OptionFurther = 1, OptionSkipNameCheck = 2, OptionExtensionData = 4 };
    enum SendFlags : std::uint32_t { SendReliable = 1, SendFlag2 = 2, SendAtOnce = 8 };
    // Whatever a record carries, it cannot be smaller than this on the wire.
    static constexpr std::uint32_t kMinURLSize = 2;
    static constexpr std::uint32_t kBufferCapacity = 1024;
    // The payload an end point takes when it cannot say.
    static constexpr std::uint32_t kDefaultMaxPayload = 1364;

    explicit ObjDupProtocol(DOCore* core);
    ~ObjDupProtocol() override;

    // A buffer from the transport (or, without an end point, from this
    // station itself): checked and queued as a message job.
    void ProcessMessage(EndPoint* endPoint, Buffer* buffer) override;
    // The end point failed: the station is lost.
    void OnEndPointFault(EndPoint* endPoint, std::uint32_t reason) override;
    void OnPeerDisconnect(EndPoint* endPoint) override;
    std::uint32_t GetContextIndex() const { return m_uiContext; }
    bool RemoveParticipant(DOHandle station) { return m_participation.RemoveParticipant(station); }

    // Builders: a new message that the caller owns.
    static Message* BuildJoinRequest(const JoinAuthenticationInfo& info,
                                     const StationIdentificationRecord& identification);
    static Message* BuildJoinResponse(std::uint8_t response);
    static Message* BuildUpdateMessage(DOHandle object, std::uint8_t dataSetIndex);
    static Message* BuildDeleteMessage(DOHandle object);
    static Message* BuildActionMessage(DOHandle object, std::uint16_t methodID);
    static Message* BuildCallOutcome(std::uint16_t callID, std::uint32_t outcome);
    static Message* BuildRMCCall(std::uint16_t callID, std::uint32_t flags, DOHandle source, DOHandle target,
                                 std::uint16_t methodID);
    static Message* BuildRMCResponse(std::uint16_t callID);
    static Message* BuildFetchMessage(std::uint16_t callID, DOHandle object, DOHandle source);
    static Message* BuildDOProtocolMessage();
    static Message* BuildGetParticipantsRequest();
    bool SendParticipantsResponse(DOHandle requester, Message& request);

    // Copies the message into a new buffer with its checksum and hands it to
    // the end point.
    Result SendToStation(EndPoint* endPoint, Message& message, std::uint32_t sendFlags);
    // The same bytes straight to this protocol's receive path.
    void SendToLocalStation(Message& message);
    // The end of a station's stream, queued behind everything received.
    void PostEOS(DOHandle station);
    // Takes the message over.
    void QueueMessageJob(Message* message, DOHandle source, EndPoint* endPoint, bool toFront);
    // True when a handler took the message (or its type is 254).
    bool DispatchMessage(Message& message, std::uint8_t type, bool execute, String* trace);
    // The body of a message job, under the core lock.
    void ProcessReceivedMessage(JobProcessMessage* job, Message* message);

    // The checksum a sent buffer ends with.
    static std::uint8_t ComputeChecksum(const std::uint8_t* data, std::uint32_t size);
    // The payload an end point can carry in one piece.
    static std::uint32_t GetMaxPayload(EndPoint* endPoint);
    // The station a received message came from (0 when unknown).
    static DOHandle GetSourceStation(Message& message);
    static void SetSourceStation(Message& message, DOHandle station);

    DOCore* GetCore() const { return m_pCore; }
    CallRegister& GetCallRegister() { return m_callRegister; }
    ParticipationManager& GetParticipationManager() { return m_participation; }
    JoinResponseListener* GetJoinJob() const { return m_pJoinJob; }
    void SetJoinJob(JoinResponseListener* job) { m_pJoinJob = job; }
    void SetJoinRequestProcessor(JoinRequestProcessor* processor) { m_pJoinProcessor = processor; }
    JoinRequestProcessor* GetJoinRequestProcessor() const { return m_pJoinProcessor; }
    std::uint32_t GetOptions() const { return m_uiOptions; }
    void SetOptions(std::uint32_t options) { m_uiOptions = options; }
    std::uint32_t GetAcceptedOptions() const { return m_uiAcceptedOptions; }
    void SetAcceptedOptions(std::uint32_t mask) { m_uiAcceptedOptions = mask; }
    // Asked by the participants request: whether participants are accepted
    // yet (null: as soon as the local station masters the session).
    using ParticipantsGate = bool (*)();
    void SetParticipantsGate(ParticipantsGate gate) { m_pfnParticipantsGate = gate; }

    // Counted per type for the ones that arrive (0..255), for diagnostics.
    std::uint32_t GetReceivedCount(std::uint8_t type) const { return m_auiReceived[type]; }

private:
    static bool IsStationBound(std::uint8_t type);

    bool HandleJoinRequest(Message& m, bool execute, String* trace);
    bool HandleJoinResponse(Message& m, bool execute, String* trace);
    bool HandleUpdate(Message& m, bool execute, String* trace);
    bool HandleDelete(Message& m, bool execute, String* trace);
    bool HandleAction(Message& m, bool execute, String* trace);
    bool HandleCallOutcome(Message& m, bool execute, String* trace);
    bool HandleRMCCall(Message& m, bool execute, String* trace);
    bool HandleRMCResponse(Message& m, bool execute, String* trace);
    bool HandleFetch(Message& m, bool execute, String* trace);
    bool HandleMessageBundle(Message& m, bool execute, String* trace);
    bool HandleDOProtocol(Message& m, bool execute, String* trace);
    bool HandleGetParticipantsRequest(Message& m, bool execute, String* trace);
    bool HandleGetParticipantsResponse(Message& m, bool execute, String* trace);
    bool HandleEOS(Message& m, bool execute, String* trace);
    // A reply for a call of the register: only from the station the call
    // went to.
    DOCallContext* FindReplyTarget(std::uint16_t callID, DOHandle source);
    // Lets the oldest held-back message of the station run.
    void WakeHeldBack(DOHandle station);
    // A held-back job that is processed no further leaves its queue.
    void DropHeldBack(JobProcessMessage* job, DOHandle station);
    void ReleaseHeldBack();

    DOCore* m_pCore;
    CallRegister m_callRegister;
    JoinResponseListener* m_pJoinJob = nullptr;
    JoinRequestProcessor* m_pJoinProcessor = nullptr;
    ParticipationManager m_participation;
    std::uint32_t m_uiContext = 0;
    std::uint32_t m_uiOptions = 0;
    std::uint32_t m_uiAcceptedOptions = 7;
    ParticipantsGate m_pfnParticipantsGate = nullptr;
    std::uint32_t m_auiReceived[256] = {};
    // Set by a handler that hands the message on to a job of its own.
    bool m_bMessageTaken = false;
    // Per station, the message jobs held back while it is being connected,
    // oldest first: a station's messages are processed in the order they
    // came, and nothing newer passes one that waits.
    std::map<DOHandle, std::deque<JobProcessMessage*>> m_mapHeldBack;
};

}  // namespace net
