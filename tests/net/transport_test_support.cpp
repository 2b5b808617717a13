/*
 * Gives the transport tests a real UDP station on loopback and a loop that drives it. A station
 * opens a port and registers a stream on it; a packet from SendUser goes through the transport to
 * the other station's stream, which copies out what it saw and lets the packet go. Tests read that
 * record as a copy taken under the lock, so a transport thread can go on adding to it. PumpUntil
 * runs the jobs that move packets and checks the test's condition after each round.
 */
#include "transport_test_support.h"

#include <chrono>
#include <thread>

#include "net/runtime/scheduler.h"
#include "net_test_support.h"

namespace nettest {

bool RecordingStream::ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, net::Packet* packet)
{
    if (m_refuse.load()) {
        m_refused.fetch_add(1);
        return false;
    }
    ReceivedPacket record;
    record.type = packet->GetType();
    record.flags = packet->GetFlags();
    record.source = packet->GetSource();
    record.destination = packet->GetDestination();
    record.sourceStreamId = sourceStreamId;
    record.socketPort = socketPort;
    if (packet->GetPayload())
        record.payload = BufferBytes(*packet->GetPayload());
    record.from = packet->GetAddress();
    // Taking the packet takes over its reference, so it is dropped here, once payload and address
    // are copied. The refusing path returns false with the reference untouched.
    packet->ReleaseRef();
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.push_back(record);
    return true;
}

std::vector<ReceivedPacket> RecordingStream::Received()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::size_t RecordingStream::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received.size();
}

LoopbackStation::LoopbackStation(std::uint8_t streamType, std::uint8_t streamId)
    : m_pTransport(new net::UDPTransport), m_pStream(new RecordingStream), m_uiStreamType(streamType)
{
    // EXPECT rather than ASSERT, which returns from its function and so cannot stand in a
    // constructor. Port 0 leaves the choice to the system, and m_uiPort receives it.
    EXPECT_TRUE(m_pTransport->Start().IsSuccess());
    EXPECT_TRUE(m_pTransport->OpenPort(0, &m_uiPort, true, 0));
    EXPECT_NE(m_uiPort, 0);
    EXPECT_TRUE(m_pTransport->RegisterStream(m_pStream, streamType, streamId, &m_uiStreamId));
}

LoopbackStation::~LoopbackStation()
{
    m_pTransport->UnregisterStream(m_uiStreamType, m_uiStreamId);
    m_pTransport->ReleaseRef();
    m_pStream->ReleaseRef();
}

net::StationURL LoopbackStation::Url() const
{
    net::StationURL url;
    url.SetAddress("127.0.0.1");
    url.SetPortNumber(m_uiPort);
    url.SetStreamType(m_uiStreamType);
    url.SetStreamID(m_uiStreamId);
    return url;
}

bool LoopbackStation::SendUser(const LoopbackStation& to, const std::vector<std::uint8_t>& payload)
{
    net::PacketOut* packet = new net::PacketOut(net::PacketUser, 0);
    // One byte over the payload, so that an empty payload still asks for a buffer of non-zero
    // size.
    net::Buffer* buffer = new net::Buffer(static_cast<std::uint32_t>(payload.size() + 1));
    buffer->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
    packet->SetPayload(buffer);
    buffer->ReleaseRef();
    packet->SetAddress(to.Address());
    bool sent = m_pTransport->SendPacket(m_uiPort, m_uiStreamType, m_uiStreamId, to.streamId(), packet);
    packet->ReleaseRef();
    return sent;
}

bool PumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, std::uint64_t advanceMs)
{
    // The deadline is real time, so moving the FakeClock cannot use it up. The condition is tested
    // before the deadline, so even a timeoutMs of 0 gets one full round.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        net::Scheduler::RunPeriodicJobsNow();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (advanceMs)
            FakeClock::Advance(advanceMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::uint8_t> BufferBytes(const net::Buffer& buffer)
{
    return std::vector<std::uint8_t>(buffer.GetContentPtr(), buffer.GetContentPtr() + buffer.GetContentSize());
}

}  // namespace nettest
