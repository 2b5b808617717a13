/*
 * Carries NAT probe messages between the transport and the traversal engine, and keeps a registry
 * of probed addresses. Incoming payloads go to the engine under the core lock until Retire cuts
 * the link; outgoing ones are sent to the fixed probe stream of the target. The registry has its
 * own lock and matches entries by address text and port.
 */
#include "net/transport/prudp_nat_probe_stream.h"

#include <cstring>

#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"

namespace net {

NATProbeStream::NATProbeStream(NATTraversalEngine* engine, UDPTransport* transport)
    : HighLevelStream(kStreamType, kStreamID, transport), m_pEngine(engine)
{
}

// The lock is the one OnReceive takes, so no message is being handed to the engine while the
// pointer is cleared.
void NATProbeStream::Retire()
{
    CoreLock lock;
    Unregister();
    m_pEngine = nullptr;
}

bool NATProbeStream::SendTo(const StationURL& url, Buffer& message)
{
    if (!IsRegistered())
        return false;
    // The stream type and id are set on a copy, which leaves the caller's URL as it was.
    StationURL target(url);
    if (!target.SetStreamType(kStreamType).IsSuccess() || !target.SetStreamID(kStreamID).IsSuccess())
        return false;
    return HighLevelStream::SendTo(target, &message).IsSuccess();
}

void NATProbeStream::OnReceive(const StationURL& url, Buffer* payload)
{
    CoreLock lock;
    if (!m_pEngine || !payload)
        return;
    ++m_uiReceived;
    m_pEngine->OnMessage(url, payload->GetContentPtr(), payload->GetContentSize());
}

void NATProbeStream::Service()
{
    // An observer may detach (and so retire this stream) from inside.
    AcquireRef();
    if (m_pEngine)
        m_pEngine->Service();
    ReleaseRef();
}

ProbeEntry::ProbeEntry(const StationURL& url, std::uint32_t timeMs, std::uint8_t flag)
    : m_url(url), m_tDeadline(Time::GetTime() + timeMs), m_byFlag(flag)
{
}

void ProbeEntry::SetDeadline(std::uint32_t timeMs)
{
    m_tDeadline = Time::GetTime() + timeMs;
}

bool ProbeEntry::IsStale(TimeValue now) const
{
    if (m_iRoundTrip < 0)
        return m_uiAttempts < kMaxUnansweredAttempts;
    // The + 1 makes the bound strict: an answer at 1000 is still fresh at 61000 and stale from
    // 61001.
    return now >= m_tLastAnswer + kFreshnessMs + 1;
}

ProbeRegistry::~ProbeRegistry()
{
    for (ProbeEntry* entry : m_lEntries)
        entry->ReleaseRef();
}

void ProbeRegistry::Add(ProbeEntry* entry)
{
    if (!entry)
        return;
    ScopedCS guard(m_cs);
    entry->AcquireRef();
    m_lEntries.push_back(entry);
    ++m_uiCount;
}

std::uint32_t ProbeRegistry::GetCount()
{
    ScopedCS guard(m_cs);
    return m_uiCount;
}

// The caller holds m_cs. Addresses compare as text, and of two entries with the same address and
// port the one added first is found.
ProbeEntry* ProbeRegistry::FindLocked(const StationURL& url)
{
    char address[StationURL::kValueSize];
    if (!url.GetAddress(address, sizeof address).IsSuccess())
        return nullptr;
    std::uint16_t port = url.GetPortNumber();
    for (ProbeEntry* entry : m_lEntries) {
        char other[StationURL::kValueSize];
        if (entry->m_url.GetAddress(other, sizeof other).IsSuccess() && std::strcmp(address, other) == 0 &&
            entry->m_url.GetPortNumber() == port)
            return entry;
    }
    return nullptr;
}

// The pointer outlives the lock because entries stay referenced until the registry is destroyed.
ProbeEntry* ProbeRegistry::Find(const StationURL& url)
{
    ScopedCS guard(m_cs);
    return FindLocked(url);
}

bool ProbeRegistry::RecordAnswer(const StationURL& url, TimeValue sentTime)
{
    ScopedCS guard(m_cs);
    ProbeEntry* entry = FindLocked(url);
    if (!entry)
        return false;
    char address[StationURL::kValueSize];
    if (url.GetAddress(address, sizeof address).IsSuccess())
        entry->m_url.SetAddress(address);
    TimeValue now = Time::GetTime();
    // With a sent time of 0 the round trip stays as it was, so an entry not yet measured remains
    // at -1 and IsStale goes on judging it by its attempts.
    if (sentTime != 0) {
        // The sent time may come from the wire: keep the result in range.
        TimeValue elapsed = now > sentTime ? now - sentTime : 0;
        entry->m_iRoundTrip = static_cast<std::int32_t>(elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : elapsed);
    }
    entry->m_tLastAnswer = now;
    return true;
}

}  // namespace net
