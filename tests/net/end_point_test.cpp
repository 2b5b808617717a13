/*
 * Checks what an end point keeps itself and what it passes on to its stream. A recording stream
 * logs releases, attachments and detachments in order, so the tests can compare whole call
 * sequences. Listeners are invented addresses used for identity and never dereferenced in this
 * code, and a null stream serves where no stream call is expected. The tests drop their references
 * by hand, the stream's after the end point's, because destroying an end point still calls its
 * stream.
 */
#include "net/transport/end_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/transport/transport.h"

namespace {

// A stream that records what its end points ask of it.
class Journal : public net::TransportStream {
public:
    bool ReceivePacket(std::uint16_t, std::uint8_t, net::Packet*) override { return false; }
    void ReleaseEndPoint(net::EndPoint*) override { calls.push_back("release"); }
    void AttachListener(net::TransportListener* l, net::EndPoint*) override { calls.push_back("attach listener " + Id(l)); }
    void DetachListener(net::TransportListener* l, net::EndPoint*) override { calls.push_back("detach listener " + Id(l)); }
    void AttachStation(std::uint32_t s, net::EndPoint*) override { calls.push_back("attach station " + std::to_string(s)); }
    void DetachStation(std::uint32_t s, net::EndPoint*) override { calls.push_back("detach station " + std::to_string(s)); }
    // The value needs more than 32 bits, so narrowing it on the way through the end point would
    // give 2 and fail the comparison.
    std::uint64_t GetConnectionStatus(net::EndPoint*) override { return 0x100000002ull; }

    // Names a listener by the low four bits of its address, so 0x13 is logged as 3. The pointer
    // itself is not followed.
    static std::string Id(net::TransportListener* l) { return std::to_string(reinterpret_cast<std::uintptr_t>(l) & 0xF); }
    std::vector<std::string> calls;
};

net::TransportListener* Listener(std::uintptr_t n)
{
    return reinterpret_cast<net::TransportListener*>(n);
}

TEST(EndPoint, KeepsThePeerURLAndCountsItsUsers)
{
    Journal* stream = new Journal;
    net::EndPoint* endPoint = new net::EndPoint(stream, net::StationURL("prudp:/address=1.2.3.4;port=5;sid=2"));
    EXPECT_STREQ(endPoint->GetPeerURL().GetText(), "prudp:/address=1.2.3.4;port=5;sid=2");
    EXPECT_EQ(endPoint->GetStream(), stream);
    EXPECT_FALSE(endPoint->IsInUse());
    endPoint->IncrementUseCount();
    endPoint->IncrementUseCount();
    // Two uses less one leave one, so the end point still counts as in use until the second
    // decrement.
    endPoint->DecrementUseCount();
    EXPECT_TRUE(endPoint->IsInUse());
    endPoint->DecrementUseCount();
    EXPECT_FALSE(endPoint->IsInUse());
    endPoint->SetSecureContext(44);
    EXPECT_EQ(endPoint->GetSecureContext(), 44u);
    EXPECT_EQ(endPoint->GetConnectionStatus(), 0x100000002ull);
    // Release asks the stream to let the end point go and leaves the object alive; ReleaseRef
    // below gives up the test's reference.
    endPoint->Release();
    EXPECT_EQ(stream->calls, std::vector<std::string>{"release"});
    endPoint->ReleaseRef();
    stream->ReleaseRef();
}

TEST(EndPoint, TheListenerIsSetOnce)
{
    net::EndPoint* endPoint = new net::EndPoint(nullptr, net::StationURL());
    EXPECT_TRUE(endPoint->SetListener(Listener(0x11)).IsSuccess());
    // The second listener is refused with an error code and the first stays in place.
    EXPECT_EQ(endPoint->SetListener(Listener(0x22)).GetReturnCode(), 0x8001000Eu);
    EXPECT_EQ(endPoint->GetListener(), Listener(0x11));
    endPoint->ReleaseRef();
}

TEST(EndPoint, AttachingGoesThroughTheStream)
{
    Journal* stream = new Journal;
    net::EndPoint* endPoint = new net::EndPoint(stream, net::StationURL());
    endPoint->AttachStation(5);
    endPoint->AttachStation(6);
    // Station 0 means none: station 6 is detached and no attach call follows. Moving from 5 to 6
    // likewise detaches the old station before attaching the new one.
    endPoint->AttachStation(0);
    EXPECT_EQ(endPoint->GetStation(), 0u);
    endPoint->AttachListener(Listener(0x13));
    endPoint->AttachStation(8);
    EXPECT_EQ(stream->calls, (std::vector<std::string>{"attach station 5", "detach station 5", "attach station 6",
                                                       "detach station 6", "attach listener 3", "attach station 8"}));
    stream->calls.clear();
    // Destroying it detaches both.
    endPoint->ReleaseRef();
    // The station goes before the listener, the reverse of nothing but a fixed order that the
    // comparison enforces.
    EXPECT_EQ(stream->calls, (std::vector<std::string>{"detach station 8", "detach listener 3"}));
    stream->ReleaseRef();
}

TEST(EndPoint, TheBaseHasNoConnectionToOffer)
{
    net::EndPoint* endPoint = new net::EndPoint(nullptr, net::StationURL());
    EXPECT_EQ(endPoint->Connect(nullptr, nullptr, nullptr, nullptr, 10).GetReturnCode(), 0x80050002u);
    EXPECT_EQ(endPoint->Disconnect(nullptr, nullptr, 10).GetReturnCode(), 0x80050002u);
    EXPECT_EQ(endPoint->SendData(nullptr, 1).GetReturnCode(), 0x80050002u);
    EXPECT_FALSE(endPoint->IsConnected());
    EXPECT_FALSE(endPoint->IsFaulty());
    endPoint->ReleaseRef();
}

}  // namespace
