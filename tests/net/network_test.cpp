/*
 * Checks the Network component, the ordering and grouping of station URLs, and the NAT traversal
 * engine. Most engine tests run on a fake clock with no transport: messages are passed straight to
 * OnMessage, Service is called by hand after moving time, and what goes out is collected by a
 * recording channel or hook. That makes round trips and probe counts exact. The last test instead
 * lets two engines talk over loopback in real time, in both threading modes. Several tests change
 * process-wide settings and put them back at their end, since later tests in the process share
 * them.
 */
#include "net/transport/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/runtime/globals.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"
#include "net_test_support.h"
#include "transport_test_support.h"

using net::NATTraversalEngine;
using net::Network;
using net::StationURL;
using net::StationURLList;
using nettest::CoreFixture;

namespace {

// Turns the list into plain strings, so that a comparison covers both content and order and a
// failure prints readable URLs.
std::vector<std::string> Texts(const StationURLList& list)
{
    std::vector<std::string> out;
    for (const StationURL& url : list)
        out.emplace_back(url.GetText());
    return out;
}

TEST(Network, OneComponentPerContextThatOwnsTheTransport)
{
    CoreFixture core(CoreFixture::SingleThread);
    Network* network = Network::AcquireInstance();
    ASSERT_NE(network, nullptr);
    // The second acquire gives the same instance and counts as another use, so the first release
    // below leaves it in place and the second one ends it.
    EXPECT_EQ(Network::AcquireInstance(), network);
    EXPECT_EQ(Network::GetInstance(), network);
    ASSERT_NE(network->GetTransport(), nullptr);
    EXPECT_TRUE(network->GetTransport()->HasJob());
    ASSERT_NE(network->GetNATTraversalEngine(), nullptr);
    // Streams 2 and 3 share the one compression object inside the Network, while stream 1 carries
    // its payloads untransformed. These pointers are why the component has to clear the settings
    // when it goes.
    EXPECT_EQ(net::StreamSettings::GetSettings(2).GetPayloadTransform(), &network->GetCompression());
    EXPECT_EQ(net::StreamSettings::GetSettings(3).GetPayloadTransform(), &network->GetCompression());
    EXPECT_EQ(net::StreamSettings::GetSettings(1).GetPayloadTransform(), nullptr);
    Network::ReleaseInstance();
    EXPECT_EQ(Network::GetInstance(), network);
    Network::ReleaseInstance();
    EXPECT_EQ(Network::GetInstance(), nullptr);
    // Nothing points at the compression of a component that is gone.
    EXPECT_EQ(net::StreamSettings::GetSettings(2).GetPayloadTransform(), nullptr);
    EXPECT_EQ(net::StreamSettings::GetSettings(3).GetPayloadTransform(), nullptr);
}

TEST(Network, TheCompressionSwitchCanKeepPayloadsPlain)
{
    CoreFixture core(CoreFixture::SingleThread);
    // Set before the acquire, because the transform is put into the stream settings as the
    // component comes up. The switch belongs to the process, so it goes back to 1 at the end.
    net::ProcessSettings().lzoCompression = 0;
    ASSERT_NE(Network::AcquireInstance(), nullptr);
    EXPECT_EQ(net::StreamSettings::GetSettings(2).GetPayloadTransform(), nullptr);
    Network::ReleaseInstance();
    net::ProcessSettings().lzoCompression = 1;
}

WsaInterfaceRecord interfaces[2] = {
    {0x0A000005u, 0xFFFFFF00u, WSA_IFF_UP | WSA_IFF_BROADCAST},
    {0x7F000001u, 0xFF000000u, WSA_IFF_UP | WSA_IFF_LOOPBACK},
};
// Copies no more records than the caller has room for and returns how many were written, so a max
// of 1 yields the first interface alone.
int twoInterfaces(WsaInterfaceRecord* out, int max)
{
    int n = max < 2 ? max : 2;
    std::memcpy(out, interfaces, sizeof(WsaInterfaceRecord) * static_cast<std::size_t>(n));
    return n;
}

TEST(Network, OpenPortsAnnounceALocalURLPerInterface)
{
    CoreFixture core(CoreFixture::WorkerThread);
    // Installed before the network exists, so that no real interface of the machine gets into the
    // result. The null at the end of the test removes it again.
    wsaSetInterfaceSource(twoInterfaces);
    Network* network = Network::AcquireInstance();
    net::UDPTransport* transport = network->GetTransport();
    std::uint16_t port = 0;
    // Asks for port 0 and reads the opened port back through the pointer. The number is not known
    // beforehand, so the expected URL is put together from it at run time.
    ASSERT_TRUE(transport->OpenPort(0, &port, true, 0));
    EXPECT_EQ(transport->GetPrimaryPort(), port);
    StationURLList local;
    network->GetLocalURLs(local);
    EXPECT_EQ(Texts(local), std::vector<std::string>{"prudp:/address=10.0.0.5;port=" + std::to_string(port)});
    EXPECT_TRUE(transport->ClosePort(port));
    // The list still holds the URL from the first call. It must come back empty, so GetLocalURLs
    // has to replace the content and not append to it.
    network->GetLocalURLs(local);
    EXPECT_TRUE(local.empty());
    EXPECT_FALSE(network->RemoveLocalURL(StationURL("prudp:/address=1.1.1.1")));
    Network::ReleaseInstance();
    wsaSetInterfaceSource(nullptr);
}

TEST(Network, PeerURLsAreOrderedByExternalAddress)
{
    CoreFixture core(CoreFixture::SingleThread);
    Network* network = Network::AcquireInstance();
    network->AddLocalURL(StationURL("prudp:/address=192.168.0.2;port=9103"));
    network->AddLocalURL(StationURL("prudp:/address=80.1.1.1;port=9103;type=2"));
    const struct {
        std::vector<const char*> peer;
        std::vector<std::string> sorted;
    } cases[] = {
        // Behind the same external address: private first.
        {{"prudp:/address=80.1.1.1;port=7;type=2", "prudp:/address=192.168.0.9;port=7"},
         {"prudp:/address=192.168.0.9;port=7", "prudp:/address=80.1.1.1;port=7;type=2"}},
        // Elsewhere: only the external ones.
        {{"prudp:/address=192.168.0.9;port=7", "prudp:/address=90.2.2.2;port=7;type=3"},
         {"prudp:/address=90.2.2.2;port=7;type=3"}},
        // No external URL: unchanged.
        {{"prudp:/address=192.168.0.9;port=7", "prudp:/address=10.0.0.1;port=7"},
         {"prudp:/address=192.168.0.9;port=7", "prudp:/address=10.0.0.1;port=7"}},
    };
    // SortPeerURLs works in place and may also shorten the list: the second case goes in with two
    // URLs and comes out with one, because a private address is of no use from elsewhere.
    for (const auto& c : cases) {
        StationURLList peer;
        for (const char* text : c.peer)
            peer.emplace_back(text);
        network->SortPeerURLs(peer);
        EXPECT_EQ(Texts(peer), c.sorted);
    }
    Network::ReleaseInstance();
}

TEST(StationURLSet, KeepsOneConnectionID)
{
    net::StationURLSet set;
    // A URL without an id is accepted and leaves the set's id open. The first one with an id fixes
    // it at 5, so the URL with 6 is refused and the later one with 5 fits, which leaves a, b and
    // d.
    EXPECT_TRUE(set.Add(StationURL("prudp:/address=a")));
    EXPECT_TRUE(set.Add(StationURL("prudp:/address=b;GXCID=5")));
    EXPECT_FALSE(set.Add(StationURL("prudp:/address=c;GXCID=6")));
    EXPECT_TRUE(set.Add(StationURL("prudp:/address=d;GXCID=5")));
    EXPECT_EQ(set.GetConnectionID(), 5u);
    EXPECT_EQ(set.GetList().size(), 3u);
}

// Keeps what the engine sends instead of sending it.
struct RecordingChannel : net::NATProbeChannel {
    struct Sent {
        std::string url;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> sent;
    bool SendTo(const StationURL& url, net::Buffer& message) override
    {
        // Both parts are copied out, so a record does not depend on the buffer after the call. The
        // result is true throughout, so the engine sees each send succeed.
        sent.push_back({url.GetText(), nettest::BufferBytes(message)});
        return true;
    }
};

// Appends what is reported and does not replace it, so a target reported twice shows up as a
// longer list. Only the sender is overwritten.
struct RecordingObserver : net::NATObserver {
    std::vector<std::string> plain;
    std::vector<std::string> secure;
    std::string sender;
    void OnSecureURLs(const StationURLList& urls, const StationURL& senderURL) override
    {
        for (const StationURL& url : urls)
            secure.emplace_back(url.GetText());
        sender = senderURL.GetText();
    }
    void OnURLs(const StationURLList& urls) override
    {
        for (const StationURL& url : urls)
            plain.emplace_back(url.GetText());
    }
};

// Builds the 13-byte message the engine exchanges: one byte of kind, then the id in four bytes and
// the time in eight, both lowest byte first. Id 7 becomes 07 00 00 00. Kind 0 asks and kind 1
// answers; the tests use it for input as well as for the expected output.
std::vector<std::uint8_t> Probe(std::uint8_t kind, std::uint32_t id, std::uint64_t time)
{
    std::vector<std::uint8_t> m{kind};
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        m.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
    return m;
}

class Engine : public ::testing::Test {
protected:
    Engine()
    {
        m_engine.SetProbeChannel(&m_channel);
        m_engine.SetLocalConnectionID(0x33);
    }
    // The order of these members matters. The clock comes first so that the core and the engine
    // start on fake time, and the engine comes last so that it is destroyed before the channel and
    // the observer it points to.
    nettest::FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
    RecordingChannel m_channel;
    RecordingObserver m_observer;
    // No transport: what the engine sends has to go through the channel set in the constructor, or
    // through a sender hook.
    NATTraversalEngine m_engine{nullptr};
};

TEST_F(Engine, AProbeIsAnsweredWithItsOwnTime)
{
    // The eight bytes of the time all differ, so a swapped or cut field would show in the answer.
    std::vector<std::uint8_t> probe = Probe(0, 7, 0x0102030405060708ull);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000;stream=5;sid=1"), probe.data(),
                       static_cast<std::uint32_t>(probe.size()));
    ASSERT_EQ(m_channel.sent.size(), 1u);
    EXPECT_EQ(m_channel.sent[0].url, "prudp:/address=10.0.0.9;port=4000;stream=5;sid=1");
    // The answer carries the engine's own id 0x33, not the 7 of the asker, and the time unchanged.
    // The asker can thus work out the round trip from its own clock alone.
    EXPECT_EQ(m_channel.sent[0].bytes, Probe(1, 0x33, 0x0102030405060708ull));

    // Without an id of its own the engine does not answer; short, long and
    // zero-id messages are ignored.
    m_engine.SetLocalConnectionID(0);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), probe.data(), 13);
    // Complete in length, so the zero id is the one reason to ignore it. The local id is set again
    // before it is sent, since otherwise the missing id would explain the silence.
    std::vector<std::uint8_t> zeroID = Probe(0, 0, 5);
    m_engine.SetLocalConnectionID(0x33);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), zeroID.data(), 13);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), probe.data(), 12);
    probe.push_back(0);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), probe.data(), 14);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), probe.data(), 1);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4000"), nullptr, 13);
    // Still the single answer from the start of the test; none of the six calls since then added
    // one.
    EXPECT_EQ(m_channel.sent.size(), 1u);
}

TEST_F(Engine, ARepliesRoundTripAndAnsweringPortAreRecorded)
{
    ASSERT_TRUE(m_engine.Attach(&m_observer));
    EXPECT_FALSE(m_engine.Attach(&m_observer));
    StationURL target("prudp:/address=10.0.0.9;port=4000;GXCID=7");
    EXPECT_TRUE(m_engine.ProbeURL(target));
    // Only the port differs from the known target, and that is not enough for a new one. It fits
    // the reply below, which comes from port 4111 and is still credited to the target with port
    // 4000.
    EXPECT_FALSE(m_engine.ProbeURL(StationURL("prudp:/address=10.0.0.9;port=5000;GXCID=7")));
    // -1 stands for no reply so far, which keeps it apart from a measured 0 ms.
    EXPECT_EQ(m_engine.GetRoundTrip(target), -1);

    // Taken before the clock moves, this becomes the echoed time of a hand-made reply: now minus
    // sent is exactly 42 ms.
    net::TimeValue sent = net::Time::GetTime();
    nettest::FakeClock::Advance(42);
    std::vector<std::uint8_t> reply = Probe(1, 7, sent);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4111;stream=5;sid=1"), reply.data(), 13);
    EXPECT_EQ(m_engine.GetRoundTrip(target), 42);
    StationURL answering;
    ASSERT_TRUE(m_engine.GetAnsweringURL(target, &answering));
    // The observed port 4111 takes the place of 4000 and the target's id is kept, but the stream
    // and sid of the reply's sender are left out.
    EXPECT_STREQ(answering.GetText(), "prudp:/address=10.0.0.9;port=4111;GXCID=7");

    net::StationURLSet set;
    set.Add(target);
    // This one was never probed and has no round trip, so it must not win over the answered URL.
    set.Add(StationURL("prudp:/address=10.0.0.10;port=4000;GXCID=7"));
    set.PickFastest(m_engine);
    // The best URL is the one that answered, with port 4111, and not the text that was added to
    // the set.
    EXPECT_STREQ(set.GetBest().GetText(), "prudp:/address=10.0.0.9;port=4111;GXCID=7");
    EXPECT_EQ(set.GetBestRoundTrip(), 42u);

    // An echoed time from the future does not make a negative round trip.
    std::vector<std::uint8_t> odd = Probe(1, 7, sent + 100000);
    m_engine.OnMessage(StationURL("prudp:/address=10.0.0.9;port=4111"), odd.data(), 13);
    EXPECT_EQ(m_engine.GetRoundTrip(target), 0);
    EXPECT_TRUE(m_engine.Detach());
    EXPECT_FALSE(m_engine.Detach());
}

TEST_F(Engine, AnUnansweredTargetGetsTenProbesAndThenExpires)
{
    ASSERT_TRUE(m_engine.Attach(&m_observer));
    StationURL target("prudp:/address=10.0.0.9;port=4000");
    ASSERT_TRUE(m_engine.ProbeURL(target));
    // 40 passes of 250 ms cover 10 s. With a service every 500 ms that makes 20 runs but just 10
    // probes, so probing does not go on with each run for as long as the target exists.
    for (int pass = 0; pass < 40; ++pass) {
        nettest::FakeClock::Advance(250);
        m_engine.Service();
    }
    // 40 passes a quarter second apart: the service ran every other one.
    ASSERT_EQ(m_channel.sent.size(), 10u);
    EXPECT_EQ(m_channel.sent[0].url, "prudp:/address=10.0.0.9;port=4000;stream=5;sid=1");
    EXPECT_EQ(m_channel.sent[0].bytes[0], 0);
    EXPECT_EQ(m_engine.GetTargetCount(), 1u);
    // Dropped once 60 s have passed since it was last asked for.
    nettest::FakeClock::Advance(50000);
    // 10 s of passes plus 50 s make exactly 60000 ms since ProbeURL, and at the limit itself the
    // target is still kept.
    m_engine.Service();
    EXPECT_EQ(m_engine.GetTargetCount(), 1u);
    // Brings the total to 60501 ms. The step is more than 500 ms so that Service does a real run
    // here and does not skip the pass.
    nettest::FakeClock::Advance(501);
    m_engine.Service();
    EXPECT_EQ(m_engine.GetTargetCount(), 0u);
}

TEST_F(Engine, TheTargetTableIsBounded)
{
    ASSERT_TRUE(m_engine.Attach(&m_observer));
    for (std::size_t i = 0; i < NATTraversalEngine::kMaxTargets + 10; ++i) {
        StationURL url;
        url.SetAddress(("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str());
        m_engine.ProbeURL(url);
    }
    EXPECT_EQ(m_engine.GetTargetCount(), NATTraversalEngine::kMaxTargets);
}

TEST_F(Engine, TargetsWithAConnectionIDAreReportedBySchemeOnce)
{
    struct Hook : net::NATSenderHook {
        // Two bytes that go in front of the 13-byte probe, which gives the 15 bytes checked below.
        bool GetPrefix(const StationURL&, net::Buffer& prefix) override { return prefix.Write("PF", 2); }
        bool Send(const StationURL& url, net::Buffer& datagram) override
        {
            sent.push_back({url.GetText(), nettest::BufferBytes(datagram)});
            return true;
        }
        std::vector<RecordingChannel::Sent> sent;
    } hook;
    // GetURL gives access to the hook's own URL, which the observer later receives as the sender
    // of the secure URLs.
    hook.GetURL() = StationURL("prudps:/address=hook");
    m_engine.SetSenderHook(&hook);
    ASSERT_TRUE(m_engine.Attach(&m_observer));
    // Three schemes take three ways: prudp with an id goes to OnURLs, prudps with an id to
    // OnSecureURLs, and udp to the hook.
    m_engine.ProbeURL(StationURL("prudp:/address=1.1.1.1;GXCID=4"));
    m_engine.ProbeURL(StationURL("prudps:/address=2.2.2.2;GXCID=4"));
    m_engine.ProbeURL(StationURL("udp:/address=3.3.3.3;port=5"));
    // More than the 500 ms service interval, so that the next call really does its work.
    nettest::FakeClock::Advance(600);
    m_engine.Service();
    EXPECT_EQ(m_observer.plain, std::vector<std::string>{"prudp:/address=1.1.1.1;GXCID=4"});
    EXPECT_EQ(m_observer.secure, std::vector<std::string>{"prudps:/address=2.2.2.2;GXCID=4"});
    EXPECT_EQ(m_observer.sender, "prudps:/address=hook");
    // The "udp" target went through the hook, with its prefix.
    ASSERT_EQ(hook.sent.size(), 1u);
    EXPECT_EQ(hook.sent[0].bytes.size(), 15u);
    EXPECT_EQ(hook.sent[0].bytes[0], 'P');
    nettest::FakeClock::Advance(600);
    m_engine.Service();
    // After a second run the list still has one entry, so the report is not repeated.
    EXPECT_EQ(m_observer.plain.size(), 1u);
    EXPECT_EQ(m_channel.sent.size(), 2u);  // now probed like any other
}

TEST_F(Engine, AURLMessageGoesToItsHandler)
{
    struct Handler : net::NATURLMessageHandler {
        std::string url;
        void OnURLMessage(const StationURL& u) override { url = u.GetText(); }
    } handler;
    std::string text = "prudps:/address=5.5.5.5;port=1";
    // Kind 2, followed by the URL text and a closing zero byte.
    std::vector<std::uint8_t> message{2};
    message.insert(message.end(), text.begin(), text.end());
    message.push_back(0);
    // No handler is set yet, so the engine has to get through a well-formed message without
    // calling one.
    m_engine.OnMessage(StationURL(), message.data(), static_cast<std::uint32_t>(message.size()));
    EXPECT_TRUE(handler.url.empty());
    m_engine.SetURLMessageHandler(&handler);
    // The zero is overwritten and not removed, so the length stays the same and only the missing
    // terminator can cause the refusal.
    message.back() = 'x';  // unterminated
    m_engine.OnMessage(StationURL(), message.data(), static_cast<std::uint32_t>(message.size()));
    EXPECT_TRUE(handler.url.empty());
    message.back() = 0;
    m_engine.OnMessage(StationURL(), message.data(), static_cast<std::uint32_t>(message.size()));
    // The engine adds its own local id to the URL: 51 is the 0x33 set by the fixture, in decimal.
    EXPECT_EQ(handler.url, "prudps:/address=5.5.5.5;port=1;GXCID=51");
    // There is one slot for this handler: a second set fails while it is taken, and a second clear
    // fails once it is empty.
    EXPECT_TRUE(m_engine.SetMessageHandler(reinterpret_cast<net::NATMessageHandler*>(&handler)));
    EXPECT_FALSE(m_engine.SetMessageHandler(reinterpret_cast<net::NATMessageHandler*>(&handler)));
    EXPECT_TRUE(m_engine.ClearMessageHandler());
    EXPECT_FALSE(m_engine.ClearMessageHandler());
}

class NATOverLoopback : public ::testing::TestWithParam<CoreFixture::Mode> {
protected:
    // This test waits in real time, so the service runs every 10 ms here. TearDown sets 500 again,
    // on which the fake-clock tests count.
    void SetUp() override { net::ProcessSettings().natServiceIntervalMs = 10; }
    void TearDown() override { net::ProcessSettings().natServiceIntervalMs = 500; }
    CoreFixture m_core{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Modes, NATOverLoopback,
                         ::testing::Values(CoreFixture::SingleThread, CoreFixture::WorkerThread),
                         [](const auto& info) {
                             // GoogleTest makes this part of the test's name, which allows only
                             // letters, digits and underscores.
                             return info.param == CoreFixture::SingleThread ? "SingleThread" : "Threaded";
                         });

TEST_P(NATOverLoopback, TwoEnginesMeasureTheirRoundTrip)
{
    nettest::LoopbackStation a(6);
    nettest::LoopbackStation b(6);
    RecordingObserver observerA;
    RecordingObserver observerB;
    NATTraversalEngine* engineA = new NATTraversalEngine(&a.transport());
    NATTraversalEngine* engineB = new NATTraversalEngine(&b.transport());
    engineA->SetLocalConnectionID(7);
    engineB->SetLocalConnectionID(9);
    ASSERT_TRUE(engineA->Attach(&observerA));
    ASSERT_TRUE(engineB->Attach(&observerB));
    StationURL target;
    target.SetAddress("127.0.0.1");
    target.SetPortNumber(b.port());
    // Has to match the id of engine B, since an answer carries the id of the one who answers. With
    // another id the reply would not belong to this target.
    target.SetGXCID(9);
    EXPECT_TRUE(engineA->ProbeURL(target));
    // Zero counts as an answer, as a loopback round trip may take less than a millisecond.
    EXPECT_TRUE(nettest::PumpUntil([&] { return engineA->GetRoundTrip(target) >= 0; }));
    // Deleted here, while the stations and observers the engines point to still exist.
    delete engineA;
    delete engineB;
}

}  // namespace
