/*
 * Counts traffic samples in named records, and gives listeners and streams default handlers that
 * do nothing, so a derived class overrides just what it needs. ReceivePacket has no default, so a
 * concrete stream must supply it.
 */
#include "net/transport/transport.h"

namespace net {

void StatisticRecord::AddSample(std::int64_t value, TimeValue time)
{
    // The four fields change one after another, so a concurrent reader may see the new count with
    // the old total. Count and total still lose no sample when threads add at once.
    m_uiCount.fetch_add(1, std::memory_order_relaxed);
    m_iTotal.fetch_add(value, std::memory_order_relaxed);
    m_iLast.store(value, std::memory_order_relaxed);
    m_tLast.store(time, std::memory_order_relaxed);
}

TransportCounters::TransportCounters()
{
    // The position is the record number, so the order must follow Index. Eight names serve Count =
    // 9 records, and record 8 keeps its default name.
    static const char* const names[] = {"bits sent",
                                        "bits received",
                                        "packets sent",
                                        "packets received",
                                        "packets lost",
                                        "unreliable packets xmit",
                                        "reliable packets xmit",
                                        "reliable packets rexmit"};
    for (std::uint32_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        m_records[i].SetName(names[i]);
}

void TransportCounters::AddSample(std::uint32_t index, std::int64_t value, TimeValue time)
{
    if (index < Count)
        m_records[index].AddSample(value, time);
}

void TransportListener::ProcessMessage(EndPoint*, Buffer*) {}

void TransportListener::OnEndPointFault(EndPoint*, std::uint32_t) {}

void TransportListener::OnPeerDisconnect(EndPoint*) {}

void TransportStream::Service() {}

bool TransportStream::IsSchemeSupported(const StationURL&) const
{
    return false;
}

const char* TransportStream::GetName() const
{
    return "";
}

void TransportStream::ReleaseEndPoint(EndPoint*) {}

void TransportStream::AttachListener(TransportListener*, EndPoint*) {}

void TransportStream::DetachListener(TransportListener*, EndPoint*) {}

void TransportStream::AttachStation(std::uint32_t, EndPoint*) {}

void TransportStream::DetachStation(std::uint32_t, EndPoint*) {}

std::uint64_t TransportStream::GetConnectionStatus(EndPoint*)
{
    return 0;
}

}  // namespace net
