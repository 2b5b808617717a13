/*
 * Reads the answers of the messaging protocols and of protocols 20 and 24, takes in messages the
 * back end delivers, and ties the protocols to their clients. A delivery enters through
 * DispatchCall, is decoded by the shared prototype registry and goes to the listener under the
 * core lock. Each client creates its protocols in the constructor, binds them in
 * RegisterProtocols, and in the destructor unregisters them before dropping its references.
 */
#include "net/services/messaging/messaging_client.h"

#include <algorithm>

#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/data/dynamic_data.h"

namespace net {

namespace {

constexpr std::int32_t kRegistrationTraceLevel = 6;

void traceFailure(const char* text)
{
    TraceLog& trace = TraceLog::GetInstance();
    // The level has to reach the threshold: with level 6, a threshold of 6 or lower lets the text
    // through and 7 drops it.
    if (trace.GetThreshold() <= kRegistrationTraceLevel)
        trace.Trace(kRegistrationTraceLevel, "%s", text);
}

// Serves as the success test after RegisterProtocol, whose own result is ignored. A protocol
// already in the client's list therefore counts as registered.
bool listed(const ServiceClient& client, Protocol* protocol)
{
    return std::find(client.GetProtocols().begin(), client.GetProtocols().end(), protocol) !=
           client.GetProtocols().end();
}

}  // namespace

bool MessagingProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1:
        reader.OneData() && reader.U32List();
        return true;
    case 2: case 7:
        reader.U32();
        return true;
    case 3:
        reader.Records<IdTextRecord>();
        return true;
    case 4: case 5:
        reader.DataList();
        return true;
    // Method 6 is known but answers no values, so nothing is read.
    case 6:
        return true;
    default:
        return false;
    }
}

MessageDeliveryServer::MessageDeliveryServer()
{
    SetProtocolID(27);
}

MessageDeliveryServer* MessageDeliveryServer::Create()
{
    return new MessageDeliveryServer;
}

void MessageDeliveryServer::SetListener(MessageListener* listener)
{
    // DispatchCall holds the same lock around its callback, so the listener cannot change between
    // the null test there and its use.
    CoreLock lock;
    m_pListener = listener;
}

void MessageDeliveryServer::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint*)
{
    std::uint32_t method = ExtractMethodID(request);
    if (method != 1) {
        SetCallOutcome(Result(BackEndCode::kUnknownMethod));
        // An unknown method gets no response, while a message that cannot be read, below, still
        // asks for one.
        responseWanted = false;
        return;
    }
    TypedRecord* message = nullptr;
    if (!DataPrototypeRegistry::ReadRecord(request, &message)) {
        SetCallOutcome(Result(BackEndCode::kInvalidParameters));
        responseWanted = true;
        return;
    }
    {
        CoreLock lock;
        // A read can succeed and still leave no record; the listener is then skipped, but the
        // delivery is answered as usual.
        if (message && m_pListener)
            m_pListener->OnMessageDelivered(message);
    }
    // Drops the reference from the read, so a listener that keeps the message beyond its callback
    // needs a reference of its own.
    if (message)
        message->ReleaseRef();
    // The answer holds just the method id, 1 with the response bit set.
    responseWanted = AddMethodID(result, ServiceProtocol::kResponseBit | 1);
}

MessagingClient::MessagingClient(bool delivery)
    : ServiceClient(KindMessaging), m_pMessaging(new MessagingProtocol),
      m_pDeliveryServer(new MessageDeliveryServer), m_pDeliveryClient(new MessageDeliveryProtocol),
      m_bDelivery(delivery)
{
    if (m_bDelivery) {
        TypedRecord* prototypes[] = {new UserMessage, new TextMessage};
        // As in MatchMakingClient, only a refused prototype is released here.
        for (TypedRecord* prototype : prototypes)
            if (prototype && !DataPrototypeRegistry::Register(prototype))
                prototype->ReleaseRef();
    }
}

MessagingClient::~MessagingClient()
{
    if (m_bDelivery) {
        DataPrototypeRegistry::Unregister("UserMessage");
        DataPrototypeRegistry::Unregister("TextMessage");
    }
    // Cleared first, so a delivery that comes in during the teardown finds no listener to call.
    m_pDeliveryServer->SetListener(nullptr);
    UnregisterAllProtocols();
    m_pMessaging->ReleaseRef();
    m_pDeliveryServer->ReleaseRef();
    m_pDeliveryClient->ReleaseRef();
}

bool MessagingClient::RegisterProtocols()
{
    RegisterProtocol(m_pMessaging);
    if (!listed(*this, m_pMessaging)) {
        traceFailure("MessagingClient: Failed to register MessagingProtocolClient protocol");
        return false;
    }
    // Without the delivery flag only protocol 23 is bound; the two delivery objects exist all the
    // same, and the destructor releases them.
    if (!m_bDelivery)
        return true;
    RegisterProtocol(m_pDeliveryServer);
    if (!listed(*this, m_pDeliveryServer)) {
        traceFailure("MessagingClient: Failed to register MessageDeliveryServer protocol");
        return false;
    }
    RegisterProtocol(m_pDeliveryClient);
    if (!listed(*this, m_pDeliveryClient)) {
        traceFailure("MessagingClient: Failed to register MessageDeliveryClient protocol");
        return false;
    }
    return true;
}

bool Protocol20::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    // Methods 1 to 8 all answer a single bool; 0 and anything above 10 fall through to the false
    // at the end.
    if (method >= 1 && method <= 8) {
        reader.Bool();
        return true;
    }
    if (method == 9) {
        reader.U32List();
        return true;
    }
    if (method == 10) {
        reader.Records<IdTextFlagRecord>();
        return true;
    }
    return false;
}

bool Protocol24::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1:
        reader.Records<IdTextRecord>();
        return true;
    case 2: case 3:
        reader.Bool();
        return true;
    case 4:
        // The bytes are read only when Bool() returns true.
        reader.Bool() && reader.Bytes();
        return true;
    case 5:
        return true;
    case 6:
        reader.OneRecord<IdTextRecord>();
        return true;
    case 7:
        reader.DataList();
        return true;
    default:
        return false;
    }
}

ServiceClientKind10::ServiceClientKind10() : ServiceClient(KindService10), m_pProtocol(new Protocol20) {}

ServiceClientKind10::~ServiceClientKind10()
{
    UnregisterAllProtocols();
    m_pProtocol->ReleaseRef();
}

bool ServiceClientKind10::RegisterProtocols()
{
    RegisterProtocol(m_pProtocol);
    return listed(*this, m_pProtocol);
}

ServiceClientKind13::ServiceClientKind13() : ServiceClient(KindService13), m_pProtocol(new Protocol24) {}

ServiceClientKind13::~ServiceClientKind13()
{
    UnregisterAllProtocols();
    m_pProtocol->ReleaseRef();
}

bool ServiceClientKind13::RegisterProtocols()
{
    // The result is taken from the list rather than from this call, as in MessagingClient.
    RegisterProtocol(m_pProtocol);
    return listed(*this, m_pProtocol);
}

}  // namespace net
