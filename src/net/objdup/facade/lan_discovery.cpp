/*
 * Finds sessions on the local network by broadcasting a probe and collecting the replies, and
 * answers the probes of others with the locally published session. Outgoing messages are built,
 * sealed with a digest, encrypted and sent as user datagrams on one stream; incoming ones reach
 * ReceivePacket through the Receiver, which undoes the sealing and dispatches on the message type.
 * A reply counts only if it carries the stamp of the latest probe. Port, switch and probe address
 * are process-wide settings shared by the instances, while found descriptions wait in a locked
 * list until TakeFound or the next probe.
 */
#include "net/objdup/facade/lan_discovery.h"

#include <atomic>
#include <cstring>

#include "net/crypto/checksum.h"
#include "net/crypto/md5.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

constexpr std::uint8_t kStreamType = 6;
constexpr std::uint8_t kStreamID = 1;
constexpr const char* kPassPhrase = "QJX";

// A new port reaches a listening socket only through UpdatePort, but SendProbe uses it at once as
// the destination.
std::atomic<std::uint16_t> configuredPort{LANSessionDiscovery::kDefaultPort};
// Turning this off suppresses probes and keeps the constructor and UpdatePort from starting; a
// stream that is already open stays open.
std::atomic<bool> enabled{true};
std::mutex addressLock;
std::string probeAddress = "255.255.255.255";

std::uint32_t stampNow()
{
    // The cut to 32 bits is harmless because stamps are compared only for equality, never for
    // order.
    return static_cast<std::uint32_t>(Time::GetTime());
}

}  // namespace

// Hands USER datagrams of the discovery stream to the technique.
class LANSessionDiscovery::Receiver : public ConnectionListener {
public:
    explicit Receiver(LANSessionDiscovery* owner) : m_pOwner(owner) {}
    // The stream passes both pointers as integers; an event lacking either one is dropped.
    void NotifyStream(std::uintptr_t, std::uintptr_t url, std::uintptr_t payload) override
    {
        auto* buffer = reinterpret_cast<Buffer*>(payload);
        auto* source = reinterpret_cast<StationURL*>(url);
        if (buffer && source)
            m_pOwner->ReceivePacket(*buffer, *source);
    }

private:
    LANSessionDiscovery* m_pOwner;
};

void LANSessionDiscovery::SetPort(std::uint16_t port)
{
    configuredPort.store(port);
}

std::uint16_t LANSessionDiscovery::GetConfiguredPort()
{
    return configuredPort.load();
}

void LANSessionDiscovery::SetEnabled(bool on)
{
    enabled.store(on);
}

void LANSessionDiscovery::SetProbeAddress(const char* address)
{
    std::lock_guard<std::mutex> guard(addressLock);
    // Null restores the limited broadcast address.
    probeAddress = address ? address : "255.255.255.255";
}

LANSessionDiscovery::LANSessionDiscovery() : m_pCipher(new RC4Encryption)
{
    Network::AcquireInstance();
    MD5Checksum md5;
    // Both ends must derive the same key from phrase and iteration count, otherwise the digest
    // check in ReceivePacket fails and they ignore each other.
    m_pCipher->SetKey(md5.ComputeOverString(kPassPhrase, kKeyIterations));
    if (enabled.load() && configuredPort.load() != 0) {
        m_uiPort = configuredPort.load();
        Start();
    }
}

LANSessionDiscovery::~LANSessionDiscovery()
{
    // Stopping comes first so that no packet can add to the list while it is released, and the
    // Network goes last because Stop closes the port through it.
    Stop();
    for (SessionDescription* found : m_lFound)
        found->ReleaseRef();
    m_pCipher->ReleaseRef();
    Network::ReleaseInstance();
}

// Expects m_uiPort to hold the wanted port and no stream to be running. On success m_uiPort holds
// the port really opened.
bool LANSessionDiscovery::Start()
{
    CoreLock lock;
    Network* network = Network::GetInstance();
    UDPTransport* transport = network ? network->GetTransport() : nullptr;
    if (!transport)
        return false;
    std::uint16_t opened = 0;
    // A socket of its own: the streams that take "any port" must not end up
    // on the discovery port, where a second game on the machine may be bound.
    constexpr std::uint32_t kind = UDPTransport::kOwnSocketKind;
    // If the wanted port cannot be opened, port 0 lets the system pick one. Such a station can
    // still probe, since replies go to the port the probe came from.
    if (!transport->OpenPort(m_uiPort, &opened, false, kind) && !transport->OpenPort(0, &opened, false, kind)) {
        m_uiPort = 0;
        return false;
    }
    m_uiPort = opened;
    m_pStream = new PRUDPStream(kStreamType, transport);
    m_pReceiver = new Receiver(this);
    m_pStream->SetConnectionListener(m_pReceiver);
    m_pStream->SetUserPort(m_uiPort);
    if (!m_pStream->Start(kStreamID)) {
        // Undoes the steps above; a null m_pStream is what tells Stop and SendDatagram that
        // nothing is running.
        m_pStream->ReleaseRef();
        m_pStream = nullptr;
        delete m_pReceiver;
        m_pReceiver = nullptr;
        transport->ClosePort(m_uiPort);
        m_uiPort = 0;
        return false;
    }
    return true;
}

void LANSessionDiscovery::Stop()
{
    CoreLock lock;
    if (!m_pStream)
        return;
    // The stream is stopped and unhooked before the receiver is deleted, so it cannot call a dead
    // listener.
    m_pStream->Stop();
    m_pStream->SetConnectionListener(nullptr);
    m_pStream->ReleaseRef();
    m_pStream = nullptr;
    delete m_pReceiver;
    m_pReceiver = nullptr;
    if (Network* network = Network::GetInstance())
        if (network->GetTransport())
            network->GetTransport()->ClosePort(m_uiPort);
    m_uiPort = 0;
}

bool LANSessionDiscovery::UpdatePort()
{
    if (!enabled.load())
        return false;
    // After a fallback to another port the two differ, so each call tries the configured port
    // again.
    if (m_pStream && m_uiPort == configuredPort.load())
        return true;
    Stop();
    m_uiPort = configuredPort.load();
    return Start();
}

// The digest covers the plain content and is encrypted along with it. With a 16-byte digest, a
// 40-byte message becomes 56 bytes. The caller releases the result.
Buffer* LANSessionDiscovery::Seal(const Message& message)
{
    const Buffer* source = message.GetBuffer();
    if (!source)
        return nullptr;
    auto* sealed = new Buffer(source->GetContentSize() + kDigestSize);
    sealed->Write(source->GetContentPtr(), source->GetContentSize());
    std::uint8_t digest[kDigestSize];
    MD5::Compute(sealed->GetContentPtr(), sealed->GetContentSize(), digest);
    sealed->Write(digest, kDigestSize);
    m_pCipher->Encrypt(*sealed);
    return sealed;
}

Message* LANSessionDiscovery::BuildProbe(std::uint32_t stamp)
{
    auto* message = new Message;
    message->AppendU32(Probe);
    message->AppendU32(stamp);
    return message;
}

Message* LANSessionDiscovery::BuildReply(std::uint32_t stamp)
{
    auto* message = new Message;
    message->AppendU32(Reply);
    message->AppendU32(stamp);
    DiscoveredEntry* published = GetPublishedDescription();
    // The cast gives null both when nothing is published and when the entry is of another kind;
    // the reply then holds just type and stamp.
    if (auto* description = dynamic_cast<SessionDescription*>(published))
        description->Write(*message);
    if (published)
        published->ReleaseRef();
    return message;
}

bool LANSessionDiscovery::SendDatagram(const Message& message, const char* address, std::uint16_t port)
{
    if (!m_pStream)
        return false;
    Buffer* sealed = Seal(message);
    if (!sealed)
        return false;
    StationURL url;
    url.SetAddress(address);
    url.SetPortNumber(port);
    url.SetStreamType(kStreamType);
    url.SetStreamID(kStreamID);
    // Success means the stream took the datagram, not that it arrived.
    bool sent = m_pStream->SendUserDatagram(url, sealed).IsSuccess();
    sealed->ReleaseRef();
    return sent;
}

void LANSessionDiscovery::SendProbe()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Results of the previous probe are dropped here, and its late replies fail the stamp
        // check: after probes 1000 and 6000, a reply with 1000 is ignored.
        for (SessionDescription* found : m_lFound)
            found->ReleaseRef();
        m_lFound.clear();
    }
    m_uiProbeStamp = stampNow();
    Message* probe = BuildProbe(m_uiProbeStamp);
    std::string address;
    {
        std::lock_guard<std::mutex> guard(addressLock);
        // Copied so that the lock is not held while sending.
        address = probeAddress;
    }
    if (enabled.load())
        SendDatagram(*probe, address.c_str(), configuredPort.load());
    probe->ReleaseRef();
}

// Returns false only for an incomplete message; datagrams that are too short or fail the digest
// are dropped with true.
bool LANSessionDiscovery::ReceivePacket(const Buffer& payload, const StationURL& source)
{
    std::uint32_t size = payload.GetContentSize();
    if (size < 4 + 8 + kDigestSize)
        return true;
    // Decryption works in place and the payload is const, hence the copy.
    auto* copy = new Buffer(size < 1024 ? 1024 : size);
    copy->Write(payload.GetContentPtr(), size);
    m_pCipher->Decrypt(*copy);
    std::uint8_t digest[kDigestSize];
    // For 100 bytes and a 16-byte digest, the first 84 are hashed and compared with the last 16.
    MD5::Compute(copy->GetContentPtr(), size - kDigestSize, digest);
    if (std::memcmp(digest, copy->GetContentPtr() + size - kDigestSize, kDigestSize) != 0) {
        copy->ReleaseRef();
        return true;
    }
    // Cuts the digest off so that it is not parsed as message content.
    copy->SetContentSize(size - kDigestSize);
    auto* message = new Message;
    message->MessageFromBuffer(copy);
    copy->ReleaseRef();
    if (!message->IsComplete()) {
        message->ReleaseRef();
        return false;
    }
    std::uint32_t type = 0;
    if (message->ExtractU32(&type)) {
        if (type == Probe)
            ProcessProbe(*message, source);
        else if (type == Reply)
            ProcessReply(*message, source);
    }
    message->ReleaseRef();
    return true;
}

void LANSessionDiscovery::ProcessProbe(Message& message, const StationURL& source)
{
    std::uint32_t stamp = 0;
    if (!message.ExtractU32(&stamp))
        return;
    DiscoveredEntry* published = GetPublishedDescription();
    // A station with no published session stays silent.
    if (!published)
        return;
    published->ReleaseRef();
    Message* reply = BuildReply(stamp);
    char address[64] = {};
    if (source.GetAddress(address, sizeof address).IsSuccess())
        SendDatagram(*reply, address, source.GetPortNumber());
    reply->ReleaseRef();
}

void LANSessionDiscovery::ProcessReply(Message& message, const StationURL& source)
{
    std::uint32_t stamp = 0;
    if (!message.ExtractU32(&stamp) || stamp != m_uiProbeStamp)
        return;
    auto* description = new SessionDescription;
    if (!description->Read(message)) {
        description->ReleaseRef();
        return;
    }
    // A host that left its URL empty is given the address the reply came from.
    if (!*description->GetHostURL()) {
        char address[64] = {};
        source.GetAddress(address, sizeof address);
        description->SetHostURL(address);
    }
    // Runs before the duplicate check and outside m_lock, so repeated replies from one session are
    // reported each time.
    ReportDiscovered(description);
    std::lock_guard<std::mutex> guard(m_lock);
    for (SessionDescription* found : m_lFound)
        if (found->GetSessionNumber() == description->GetSessionNumber()) {
            description->ReleaseRef();
            return;
        }
    // The list takes over the reference; the first description per session number is kept.
    m_lFound.push_back(description);
}

// The caller receives the references and must release them; the list is left empty.
std::list<SessionDescription*> LANSessionDiscovery::TakeFound()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::list<SessionDescription*> found;
    found.swap(m_lFound);
    return found;
}

std::size_t LANSessionDiscovery::GetFoundCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lFound.size();
}

}  // namespace net
