// The PRUDP pieces one at a time: sequence order, window, dispatch queue,
// round-trip estimate, wire bytes, checksum and signatures, the stream's
// stateless SYN answer and signature check, and an end point fed packets
// directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/crypto/key.h"
#include "net/runtime/globals.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_high_level_stream.h"
#include "net/transport/prudp_nat_probe_stream.h"
#include "net/transport/prudp_signature.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/prudp_timeout_queue.h"
#include "net/transport/prudp_window.h"
#include "net/runtime/stream_settings.h"
#include "net_test_support.h"
#include "prudp_test_support.h"
#include "transport_test_support.h"

using net::Buffer;
using net::PacketIn;
using net::PacketOut;
using net::PRUDPEndPoint;
using nettest::Bytes;
using nettest::CoreFixture;
using nettest::FakeClock;

namespace {

// The checksum as the wire format defines it, written out again: 32-bit
// little-endian words summed with wrap, the tail bytes added to the seed, then
// the four bytes of the word sum.
std::uint8_t ReferenceChecksum(const Bytes& data, std::uint8_t seed)
{
    // Unsigned 32-bit arithmetic wraps by definition, so the carry out of the top bit is lost
    // here, just as the wire format wants.
    std::uint32_t words = 0;
    // Integer division rounds down to whole words: for 7 bytes, 7 / 4 * 4 = 4, so bytes 0 to 3
    // form one word and bytes 4 to 6 are left for the tail loop. With fewer than four bytes the
    // word loop does not run and the word sum stays 0.
    std::size_t whole = data.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4)
        words += std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 | std::uint32_t{data[i + 2]} << 16 |
                 std::uint32_t{data[i + 3]} << 24;
    std::uint8_t sum = seed;
    for (std::size_t i = whole; i < data.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    // Folds in the word sum one byte at a time, lowest byte first. The cast keeps the low 8 bits
    // of each sum, so the higher bits of the shifted word do no harm.
    for (int shift = 0; shift < 32; shift += 8)
        sum = static_cast<std::uint8_t>(sum + (words >> shift));
    return sum;
}

TEST(PRUDPSequence, LaterAndDistanceAcrossTheWrap)
{
    // Each row holds two 16-bit numbers, whether the first counts as later, and the signed
    // distance from the second to the first. Across the wrap 100 - 65500 = -65400, and adding
    // 65536 gives 136. At exactly half the number space, 32768 apart, both directions are equally
    // long; the rows fix that tie so that 0 is later than 32768 and not the other way round, which
    // keeps the order free of contradictions.
    const struct {
        std::uint16_t a, b;
        bool later;
        std::int32_t distance;
    } cases[] = {
        {2, 1, true, 1},           {1, 2, false, -1},          {0, 65535, true, 1},
        {65535, 0, false, -1},     {5, 5, false, 0},           {32767, 0, true, 32767},
        {32768, 0, false, -32768}, {0, 32768, true, 32768},    {100, 65500, true, 136},
        {65500, 100, false, -136},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net::PRUDPSequence::IsLater(c.a, c.b), c.later) << c.a << " vs " << c.b;
        EXPECT_EQ(net::PRUDPSequence::Distance(c.a, c.b), c.distance) << c.a << " - " << c.b;
    }
}

// The caller owns the one reference of the new packet. The tests release it right after Add and go
// on using the packet through the window, so the window must hold a reference of its own.
PacketOut* DataPacket()
{
    return new PacketOut(net::PacketData, net::FlagReliable | net::FlagNeedAck);
}

TEST(SlidingWindow, TheNinthPacketWaitsForTheFirstAnswer)
{
    // The window is 8 numbers wide. Add takes more packets than that and numbers them from 1; the
    // width limits only what TakeNextToSend hands out.
    net::SlidingWindow window(8);
    for (int i = 0; i < 9; ++i) {
        PacketOut* packet = DataPacket();
        ASSERT_TRUE(window.Add(packet));
        EXPECT_EQ(packet->GetSequenceID(), i + 1);
        packet->ReleaseRef();
    }
    std::vector<std::uint16_t> sent;
    // TakeNextToSend yields a packet once and null when the next one lies outside the window. The
    // packets handed out stay in the window until they are answered, which is why the count below
    // is still 9.
    while (PacketOut* packet = window.TakeNextToSend())
        sent.push_back(packet->GetSequenceID());
    EXPECT_EQ(sent, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(window.GetDataCount(), 9u);

    // An answer to a later packet does not move the window.
    EXPECT_TRUE(window.Remove(3));
    // Packet 3 is gone, but 1 is still the oldest unanswered one, so the window covers 1 to 8 and
    // packet 9 has to wait.
    EXPECT_EQ(window.TakeNextToSend(), nullptr);
    EXPECT_EQ(window.GetOldestUnacknowledged(), 1);
    EXPECT_TRUE(window.Remove(1));
    EXPECT_EQ(window.GetOldestUnacknowledged(), 2);
    // With 1 answered the window covers 2 to 9. The gap left by 3 does not widen it further.
    PacketOut* ninth = window.TakeNextToSend();
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->GetSequenceID(), 9);
    // A second answer to 3 finds nothing and changes nothing. Nine packets less 1 and 3 leave
    // seven.
    EXPECT_FALSE(window.Remove(3));
    EXPECT_EQ(window.GetDataCount(), 7u);
}

TEST(SlidingWindow, NumbersAcrossTheWrap)
{
    net::SlidingWindow window(8);
    // Restart sets the number the next added packet gets, so four packets run over the wrap:
    // 65534, 65535, 0, 1.
    window.Restart(65534);
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < 4; ++i) {
        PacketOut* packet = DataPacket();
        window.Add(packet);
        ids.push_back(packet->GetSequenceID());
        packet->ReleaseRef();
    }
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{65534, 65535, 0, 1}));
    std::vector<std::uint16_t> order;
    // ForEach has to walk in sequence order. Sorting by plain value would put 0 and 1 in front of
    // 65534.
    window.ForEach([&](PacketOut* p) { order.push_back(p->GetSequenceID()); });
    EXPECT_EQ(order, ids);
    window.Remove(65534);
    EXPECT_EQ(window.GetOldestUnacknowledged(), 65535);
    // The next oldest after 65535 is 0. A comparison by plain value would pick the wrong packet
    // here, and resending and window movement both rest on this number.
    window.Remove(65535);
    EXPECT_EQ(window.GetOldestUnacknowledged(), 0);
}

// Builds a reliable DATA packet as if it had come off the wire. The caller owns the reference, and
// the queue keeps its own for a packet it accepts.
PacketIn* Received(std::uint16_t id)
{
    PacketIn* packet = new PacketIn;
    packet->SetType(net::PacketData);
    packet->SetFlags(net::FlagReliable | net::FlagNeedAck);
    packet->SetSequenceID(id);
    return packet;
}

TEST(DispatchQueue, DeliversInOrderAcrossTheWrapAndDropsDuplicates)
{
    net::DispatchQueue queue;
    queue.Restart(65534);
    // The ids come out of order, and 65535 comes twice while the first copy is still waiting. The
    // queue keeps one copy, so five packets leave four entries.
    for (std::uint16_t id : {0, 65535, 1, 65534, 65535}) {
        PacketIn* packet = Received(id);
        queue.Add(packet);
        packet->ReleaseRef();
    }
    EXPECT_EQ(queue.GetCount(), 4u);
    std::vector<std::uint16_t> out;
    // TakeNext stops at the first gap in the numbers and passes the packet's reference to the
    // caller, hence the release in the loop.
    while (net::Packet* packet = queue.TakeNext()) {
        out.push_back(packet->GetSequenceID());
        packet->ReleaseRef();
    }
    EXPECT_EQ(out, (std::vector<std::uint16_t>{65534, 65535, 0, 1}));
    // This duplicate comes after delivery, so there is no waiting copy to compare it with. It is
    // refused because 65535 lies behind the next expected number, 2.
    PacketIn* old = Received(65535);
    EXPECT_FALSE(queue.Add(old));
    old->ReleaseRef();
    EXPECT_EQ(queue.GetNextExpected(), 2);
}

TEST(DispatchQueue, RefusesIdsFarAheadOfTheWindow)
{
    net::DispatchQueue queue;
    // A new queue expects number 1, and the limit counts numbers from there: 1 to 256 are 0 to 255
    // ahead and pass, while 257 is 256 ahead and is refused.
    EXPECT_TRUE(queue.IsAcceptable(1, 256));
    EXPECT_TRUE(queue.IsAcceptable(256, 256));
    EXPECT_FALSE(queue.IsAcceptable(257, 256));
    EXPECT_FALSE(queue.IsAcceptable(30000, 256));
    // Duplicates of what was delivered are answered again.
    queue.Restart(500);
    EXPECT_TRUE(queue.IsAcceptable(499, 256));
}

TEST(RoundTripEstimator, StartsAtTheInitialEstimateAndFollowsSamples)
{
    // The estimator keeps its values scaled, the smoothed time by 8 and the variation by 4, so
    // that integer arithmetic loses less. An initial estimate of 250 means 2000 in the scaled
    // smoothed time and a variation of 0.
    net::RoundTripEstimator estimator(250);
    EXPECT_EQ(estimator.GetTimeout(), 250u);
    // err = 100 - 250: smoothed*8 = 1850, variation*4 = 150 -> 231 + 148.
    estimator.AddSample(100);
    EXPECT_EQ(estimator.GetSmoothedTimes8(), 1850);
    EXPECT_EQ(estimator.GetVariationTimes4(), 150);
    // The variation is divided by 4 before it is multiplied back, and the division truncates: 150
    // / 4 = 37, and 37 * 4 = 148. With 1850 / 8 = 231 that makes 379; using the stored 150
    // directly would make 381.
    EXPECT_EQ(estimator.GetTimeout(), 379u);
    // err = 100 - 231: smoothed*8 = 1719, variation*4 = 150 + 131 - 37 -> 214 + 244.
    estimator.AddSample(100);
    EXPECT_EQ(estimator.GetSmoothedTimes8(), 1719);
    EXPECT_EQ(estimator.GetVariationTimes4(), 244);
    // The timeout rises from 379 to 458 although the sample was the same again. The smoothed time
    // falls slowly, while the variation still grows from the distance between the estimate and the
    // samples.
    EXPECT_EQ(estimator.GetTimeout(), 458u);
    EXPECT_EQ(estimator.GetLastSample(), 100);
}

// Wire bytes of every packet type, written with stream type 6 and the
// checksum seed of the key "abc".
class PRUDPWire : public ::testing::Test {
protected:
    // The settings are shared by everything that uses stream type 6, so TearDown has to undo this;
    // otherwise later tests in the same process would run with the seed of this key.
    void SetUp() override { net::StreamSettings::GetSettings(6).SetAccessKeySum("abc"); }
    void TearDown() override { net::StreamSettings::GetSettings(6).SetAccessKeySum(""); }

    // Every header field gets a distinct value whatever the packet type, even those the type does
    // not write. The expected bytes thus show both which fields a type carries and that the others
    // stay out. The payload buffer is released once the packet has it, and the bytes are copied
    // out before the datagram goes.
    Bytes Write(std::uint8_t type, std::uint8_t flags, const Bytes& payload)
    {
        PacketOut* packet = new PacketOut(type, flags);
        // Source and destination hold the stream type in the high four bits and the stream id in
        // the low four: 0x63 is type 6, id 3, and 0x6E is type 6, id 14.
        packet->SetSource(0x63);
        packet->SetDestination(0x6E);
        packet->SetSessionID(0x5A);
        packet->SetPacketSignature(0x11223344);
        packet->SetSequenceID(0xBEEF);
        packet->SetConnectionSignature(0xCAFEBABE);
        packet->SetFragmentID(9);
        if (!payload.empty()) {
            Buffer* b = nettest::MakeBuffer(payload);
            packet->SetPayload(b);
            b->ReleaseRef();
        }
        Buffer* datagram = new Buffer(64);
        EXPECT_TRUE(packet->WriteTo(*datagram));
        Bytes bytes = nettest::BufferBytes(*datagram);
        datagram->ReleaseRef();
        packet->ReleaseRef();
        return bytes;
    }
};

TEST_F(PRUDPWire, KnownBytesOfEveryPacketType)
{
    const Bytes ab = {0xAA, 0xBB};
    // A body begins with source, destination, a byte joining type and flags, session, packet
    // signature and sequence number, with the wider fields in little-endian order. SYN and CONNECT
    // then add the connection signature and DATA the fragment number, before any payload. In the
    // joined byte the type takes the low three bits: a DATA acknowledgement is 0x08 | 2 = 0x0A,
    // and reliable DATA wanting an answer is 0x30 | 2 = 0x32.
    const struct {
        const char* name;
        std::uint8_t type;
        std::uint8_t flags;
        Bytes payload;
        Bytes body;  // without the checksum byte
    } cases[] = {
        {"SYN", net::PacketSyn, net::FlagNeedAck, {},
         {0x63, 0x6E, 0x20, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xBE, 0xBA, 0xFE, 0xCA}},
        {"CONNECT", net::PacketConnect, net::FlagReliable | net::FlagNeedAck, ab,
         {0x63, 0x6E, 0x31, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xBE, 0xBA, 0xFE, 0xCA, 0xAA, 0xBB}},
        {"DATA", net::PacketData, net::FlagReliable | net::FlagNeedAck, ab,
         {0x63, 0x6E, 0x32, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0x09, 0xAA, 0xBB}},
        {"DATA with V", net::PacketData, net::FlagV, ab,
         {0x63, 0x6E, 0x82, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0x09, 0xAA, 0xBB}},
        {"DISCONNECT", net::PacketDisconnect, net::FlagReliable | net::FlagNeedAck, {},
         {0x63, 0x6E, 0x33, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE}},
        {"PING", net::PacketPing, net::FlagNeedAck, {}, {0x63, 0x6E, 0x24, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE}},
        {"USER", net::PacketUser, 0, ab, {0x63, 0x6E, 0x05, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xAA, 0xBB}},
        {"ACK", net::PacketAck, 0, {}, {0x63, 0x6E, 0x06, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE}},
        {"DATA acknowledgement", net::PacketData, net::FlagAck, {},
         {0x63, 0x6E, 0x0A, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0x09}},
        {"CONNECT acknowledgement", net::PacketConnect, net::FlagAck, ab,
         {0x63, 0x6E, 0x09, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xBE, 0xBA, 0xFE, 0xCA, 0xAA, 0xBB}},
    };
    for (const auto& c : cases) {
        Bytes expected = c.body;
        // The checksum covers the whole body, header and payload, and is the last byte of the
        // datagram. It comes from the reference function, so an error in the production checksum
        // cannot hide by appearing on both sides.
        expected.push_back(ReferenceChecksum(c.body, 0x26));
        EXPECT_EQ(Write(c.type, c.flags, c.payload), expected) << c.name;
    }
    // A RAW packet goes out as its payload alone: the header fields set by Write leave no trace
    // and no checksum follows.
    EXPECT_EQ(Write(net::PacketRaw, 0, ab), ab) << "RAW";
}

TEST(PRUDPChecksum, KnownSumsForShortInputs)
{
    const Bytes data = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7};
    // seed 0x26 plus the byte sum (one word or none cannot carry).
    const std::uint8_t expected[8] = {0x26, 0xA7, 0x39, 0xDC, 0x90, 0x55, 0x2B, 0x12};
    // The lengths 0 to 7 cover no data, tail bytes alone, one whole word, and a word with one to
    // three tail bytes. For n = 2 the sum is 0x26 + 0x81 + 0x92 = 0x139, of which 0x39 is kept.
    for (std::uint32_t n = 0; n <= 7; ++n) {
        Bytes prefix(data.begin(), data.begin() + n);
        EXPECT_EQ(ReferenceChecksum(prefix, 0x26), expected[n]) << n;
        EXPECT_EQ(Buffer::Checksum(prefix.data(), n, 0x26), expected[n]) << n;
    }
    // Two words carry out of 32 bits: the sum of bytes would give 0xF8.
    const Bytes ones(8, 0xFF);
    // The two words add up to 0xFFFFFFFE after the wrap. Its bytes give 0xFE + 3 * 0xFF = 0x3FB,
    // so 0xFB remains. This input tells a true word sum from a plain byte sum, which the shorter
    // inputs above cannot do.
    EXPECT_EQ(ReferenceChecksum(ones, 0), 0xFB);
    EXPECT_EQ(Buffer::Checksum(ones.data(), 8, 0), 0xFB);
}

TEST(PRUDPSignature, KnownSignaturesUnderAFixedKey)
{
    // A fixed key, the bytes 1 to 16, makes the signatures repeatable so that they can be compared
    // with constants.
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    net::TransportSignatureGenerator generator(net::Key(bytes, 16));
    ASSERT_TRUE(generator.IsKeyed());
    // HMAC-MD5 of 01 00 00 7F 8F 23 and of 03 02 01 0A 50 00, first four bytes.
    EXPECT_EQ(generator.ComputeSignature(0x7F000001, 9103), 0x42472F9Du);
    EXPECT_EQ(generator.ComputeSignature(0x0A010203, 80), 0xC4AE10CDu);
    // The first question asked again after another one: the generator must carry no hash state
    // from call to call, since the stream computes a signature afresh whenever it checks a packet.
    EXPECT_EQ(generator.ComputeSignature(0x7F000001, 9103), 0x42472F9Du);
    EXPECT_NE(generator.ComputeSignature(0x7F000001, 9104), 0x42472F9Du);
}

TEST(PRUDPSignature, EachGeneratorHasItsOwnRandomKey)
{
    // Built without a key, both generators still report that they are keyed. Each agrees with
    // itself, and they disagree with each other on the same address and port, so a signature
    // counts only with the generator that made it.
    net::TransportSignatureGenerator a;
    net::TransportSignatureGenerator b;
    ASSERT_TRUE(a.IsKeyed());
    EXPECT_EQ(a.ComputeSignature(0x7F000001, 4000), a.ComputeSignature(0x7F000001, 4000));
    EXPECT_NE(a.ComputeSignature(0x7F000001, 4000), b.ComputeSignature(0x7F000001, 4000));
    EXPECT_NE(a.ComputeSignature(0x7F000001, 4000), a.ComputeSignature(0x7F000001, 4001));
}

TEST(StreamSettings, KeySumAndRefusedTimings)
{
    // GetSettings returns a reference to shared settings, so changes outlive the test. Type 9 is
    // not used by the other tests here, and the key sum and timings are put back below.
    net::StreamSettings& settings = net::StreamSettings::GetSettings(9);
    settings.SetAccessKeySum("abc");
    // The key sum is the low byte of the sum of the characters: 0x61 + 0x62 + 0x63 = 0x126, which
    // leaves 0x26. This is the seed the wire tests use.
    EXPECT_EQ(settings.GetKeySum(), 0x26);
    settings.SetAccessKeySum("");
    EXPECT_EQ(settings.GetKeySum(), 0);
    EXPECT_FALSE(settings.SetWindowSize(0));
    // 40000 numbers would span more than half of the 16-bit sequence space, and past half the
    // order of two numbers turns round.
    EXPECT_FALSE(settings.SetWindowSize(40000));
    EXPECT_FALSE(settings.SetMaxTransmissions(0));
    // Comparisons with NaN are false, so a check that only looks for values below a minimum would
    // let it through; the setter has to refuse it explicitly.
    EXPECT_FALSE(settings.SetResendFactors(std::nanf(""), 1.0f, 50));
    EXPECT_TRUE(settings.SetWindowSize(16));
    EXPECT_EQ(settings.GetWindowSize(), 16u);
    // Puts the defaults back after the accepted change to 16. The checks that follow pin those
    // defaults, which would also show a refused value that had been stored after all.
    settings.ResetTimings();
    EXPECT_EQ(settings.GetWindowSize(), 8u);
    EXPECT_EQ(settings.GetMaxTransmissions(), 20u);
    EXPECT_EQ(settings.GetInitialRoundTrip(), 250u);
}

TEST(TimeoutQueue, FiresInTimeOrderWhenDueOrPastItsDeadline)
{
    // The fake clock stands still between calls, so the fire times and the times passed to Expire
    // are exact to the millisecond.
    FakeClock clock;
    net::TimeoutQueue queue;
    PacketOut* early = new PacketOut(net::PacketData, net::FlagNeedAck);
    PacketOut* late = new PacketOut(net::PacketData, net::FlagNeedAck);
    PacketOut* plain = new PacketOut(net::PacketData, 0);
    // Only packets that want an answer are queued for a timeout. This one lacks FlagNeedAck, so it
    // is refused and the queue takes no reference.
    EXPECT_FALSE(queue.Add(plain, 10));
    // The later packet is added first, so that firing order cannot be mistaken for the order of
    // adding.
    EXPECT_TRUE(queue.Add(late, 100));
    EXPECT_TRUE(queue.Add(early, 10));
    EXPECT_EQ(early->GetRefCount(), 2u);
    // Due means the fire time lies before now.
    queue.Expire(net::Time::GetTime() + 10);
    EXPECT_EQ(queue.GetCount(), 2u);
    queue.Expire(net::Time::GetTime() + 11);
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_EQ(early->GetRefCount(), 1u);
    // A passed deadline takes the first entry out before its time.
    late->GetResendTimer()->deadline = net::Time::GetTime();
    queue.Expire(net::Time::GetTime());
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_TRUE(queue.Add(early, 5));
    // Adding a packet that is already queued moves its entry and does not make a second one. Two
    // entries for one packet would fire twice and leave one behind after Remove.
    EXPECT_TRUE(queue.Add(early, 50));
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_TRUE(queue.Remove(early));
    EXPECT_FALSE(queue.Remove(early));
    for (PacketOut* p : {early, late, plain})
        p->ReleaseRef();
}

TEST(ProbeRegistry, AnswersAndFreshness)
{
    FakeClock clock;
    net::ProbeRegistry registry;
    net::StationURL url("prudp:/address=10.0.0.7;port=9103");
    // The second argument is a deadline in milliseconds from now, as the checks at 1000 and 1001
    // below show. The test keeps its own reference until the end and so can look at the entry
    // after handing it to the registry.
    net::ProbeEntry* entry = new net::ProbeEntry(url, 1000, 3);
    registry.Add(entry);
    // The search compares URLs by content, not by object, and the port is part of the match.
    EXPECT_EQ(registry.Find(net::StationURL("prudp:/address=10.0.0.7;port=9103")), entry);
    EXPECT_EQ(registry.Find(net::StationURL("prudp:/address=10.0.0.7;port=9104")), nullptr);
    EXPECT_FALSE(registry.RecordAnswer(net::StationURL("prudp:/address=10.0.0.8;port=9103"), 0));

    EXPECT_TRUE(entry->IsStale(net::Time::GetTime()));
    // The comparison is strict: a deadline at now + 1000 lies before now + 1001 but not before now
    // + 1000.
    EXPECT_TRUE(entry->IsDeadlineBefore(net::Time::GetTime() + 1001));
    EXPECT_FALSE(entry->IsDeadlineBefore(net::Time::GetTime() + 1000));
    // A sent time of 0 marks the answer but measures nothing.
    FakeClock::Advance(40);
    EXPECT_TRUE(registry.RecordAnswer(url, 0));
    // -1 means that nothing has been measured yet. Zero could not serve for that, as it is a
    // possible round trip.
    EXPECT_EQ(entry->GetRoundTrip(), -1);
    EXPECT_NE(entry->GetLastAnswer(), 0u);
    net::TimeValue sent = net::Time::GetTime();
    FakeClock::Advance(25);
    EXPECT_TRUE(registry.RecordAnswer(url, sent));
    // The round trip is the time of the answer less the sent time handed back with it, here the 25
    // ms the clock was moved.
    EXPECT_EQ(entry->GetRoundTrip(), 25);
    net::TimeValue answered = net::Time::GetTime();
    // An answer stays fresh for 60000 ms inclusive and is stale from the next millisecond on.
    EXPECT_FALSE(entry->IsStale(answered + 60000));
    EXPECT_TRUE(entry->IsStale(answered + 60001));
    for (int i = 0; i < 10; ++i)
        entry->CountAttempt();
    net::ProbeEntry unanswered(url, 0, 0);
    for (int i = 0; i < 9; ++i)
        unanswered.CountAttempt();
    // An entry without any answer is judged by its attempts and not by its age: with nine counted
    // it is stale, with ten it no longer is. Code that probes stale entries therefore stops after
    // ten tries at a silent peer.
    EXPECT_TRUE(unanswered.IsStale(0));
    unanswered.CountAttempt();
    EXPECT_FALSE(unanswered.IsStale(0));
    entry->ReleaseRef();
}

// A PRUDP station and a raw station whose recording stream plays the peer.
class PRUDPStreamFixture : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the clock and the core are
    // there before the stations and outlast them.
    FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
    // The local stream has type 6 and id 1. The peer has the same type with id 4, and the tests
    // combine these into the source and destination bytes.
    nettest::PrudpStation m_local{6, 1};
    nettest::LoopbackStation m_peer{6, 4};

    // The signature depends on the sender's address and on the key of the local stream. A packet
    // from the peer passes the check only if it carries this value.
    std::uint32_t SignatureForPeer() { return m_local.stream().ComputeSignature(m_peer.Address()); }

    // A packet from the peer straight into the local stream.
    PacketOut* FromPeer(std::uint8_t type, std::uint8_t flags, std::uint32_t signature)
    {
        PacketOut* packet = new PacketOut(type, flags);
        packet->SetSource(static_cast<std::uint8_t>(6 << 4 | m_peer.streamId()));
        packet->SetDestination(static_cast<std::uint8_t>(6 << 4 | 1));
        // The packet is not sent, so the address here stands for where it came from. The local
        // stream checks the signature against it and looks up the end point by it.
        packet->SetAddress(m_peer.Address());
        packet->SetPacketSignature(signature);
        packet->SetSessionID(0x77);
        packet->SetSequenceID(1);
        // The caller gets the reference. ReceivePacket takes it over when it returns true; after
        // false the caller still has to release it.
        return packet;
    }
};

TEST_F(PRUDPStreamFixture, ASynIsAnsweredWithoutState)
{
    net::PacketOut* syn = new PacketOut(net::PacketSyn, net::FlagNeedAck);
    syn->SetSequenceID(77);
    syn->SetAddress(m_local.Address());
    // This packet travels through the real loopback transport, unlike those from FromPeer, so the
    // answer can be watched arriving at the peer's recording stream.
    ASSERT_TRUE(m_peer.transport().SendPacket(m_peer.port(), 6, m_peer.streamId(), 1, syn));
    syn->ReleaseRef();
    ASSERT_TRUE(nettest::Pump([&] {
        for (const auto& r : m_peer.stream().Received())
            if (r.type == net::PacketSyn)
                return true;
        return false;
    }));
    // Looked at only after the answer has arrived, so the count shows that answering itself
    // created no end point.
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 0u);
    bool answered = false;
    for (const auto& r : m_peer.stream().Received()) {
        if (r.type != net::PacketSyn)
            continue;
        answered = true;
        // The answer has FlagAck and no other flag, so it asks for no answer in turn. Source and
        // destination are those of the SYN swapped round.
        EXPECT_EQ(r.flags, net::FlagAck);
        EXPECT_EQ(r.destination, 6 << 4 | m_peer.streamId());
        EXPECT_EQ(r.source, 6 << 4 | 1);
    }
    EXPECT_TRUE(answered);
}

TEST_F(PRUDPStreamFixture, WrongSignaturesAreDroppedExceptOnUserDatagrams)
{
    nettest::TraceCapture trace;
    // One more than the right value: everything else in the packet is correct, so only the
    // signature can be the reason for the refusal.
    PacketOut* data = FromPeer(net::PacketData, net::FlagReliable | net::FlagNeedAck, SignatureForPeer() + 1);
    // Refused: the reference stays with the caller.
    EXPECT_FALSE(m_local.stream().ReceivePacket(m_local.port(), m_peer.streamId(), data));
    data->ReleaseRef();
    EXPECT_TRUE(trace.Contains(": Bad Signature ("));
    EXPECT_TRUE(trace.Contains("), Packet size 18 from 127.0.0.1:" + std::to_string(m_peer.port()) + ", Dropped !"));

    PacketOut* user = FromPeer(net::PacketUser, 0, 12345);
    Buffer* payload = nettest::MakeBuffer({1, 2, 3});
    user->SetPayload(payload);
    payload->ReleaseRef();
    // The signature 12345 is arbitrary and the datagram still gets through to the acceptor. It was
    // accepted, so there is no ReleaseRef here.
    EXPECT_TRUE(m_local.stream().ReceivePacket(m_local.port(), m_peer.streamId(), user));
    ASSERT_EQ(m_local.acceptor().UserDatagrams().size(), 1u);
    EXPECT_EQ(m_local.acceptor().UserDatagrams()[0], (Bytes{1, 2, 3}));
}

TEST_F(PRUDPStreamFixture, ARefusedConnectionLeavesNoEndPoint)
{
    m_local.acceptor().SetAccept(false);
    PacketOut* connect = FromPeer(net::PacketConnect, net::FlagReliable | net::FlagNeedAck, SignatureForPeer());
    // True means that the packet was dealt with, not that the connection was accepted. The
    // acceptor was asked once and said no.
    EXPECT_TRUE(m_local.stream().ReceivePacket(m_local.port(), m_peer.streamId(), connect));
    EXPECT_EQ(m_local.acceptor().RequestCount(), 1);
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 0u);
    // The end point made for the request is out of the table at once but is destroyed only by a
    // later Service, so code still running on it during the call does not lose it.
    EXPECT_EQ(m_local.stream().GetPendingDeletionCount(), 1u);
    m_local.stream().Service();
    EXPECT_EQ(m_local.stream().GetPendingDeletionCount(), 0u);
}

// A CONNECT from the address and stream of a live accepted end point: a
// repeat of the one that made it goes to it; one of a new session (the peer
// started over on the same port) faults the old end point, so its listener
// hears of it, before a new one takes its place.
TEST_F(PRUDPStreamFixture, ANewConnectionFromALiveAcceptedPeerFaultsTheOldEndPointFirst)
{
    struct Case {
        const char* name;
        std::uint8_t session;  // of the second CONNECT; the first is 0x77
        bool held;             // the accepted end point held by its user, as a station holds it
        bool replaced;
    };
    const Case cases[] = {
        {"a repeat of the accepting CONNECT", 0x77, true, false},
        {"a new session, the end point held", 0x78, true, true},
        {"a new session, the end point not held", 0x78, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh station for each case, so that the counts of requests, faults and end points
        // start at zero. The peer of the fixture lends only its address and id.
        nettest::PrudpStation local(6, 1);
        // FromPeer cannot be used here, because it signs with the stream of m_local; the signature
        // must come from the station that checks it. Both CONNECTs carry sequence number 1, so the
        // session id is all that tells them apart.
        auto connect = [&](std::uint8_t session) {
            PacketOut* packet = new PacketOut(net::PacketConnect, net::FlagReliable | net::FlagNeedAck);
            packet->SetSource(static_cast<std::uint8_t>(6 << 4 | m_peer.streamId()));
            packet->SetDestination(static_cast<std::uint8_t>(6 << 4 | 1));
            packet->SetAddress(m_peer.Address());
            packet->SetPacketSignature(local.stream().ComputeSignature(m_peer.Address()));
            packet->SetSessionID(session);
            packet->SetSequenceID(1);
            EXPECT_TRUE(local.stream().ReceivePacket(local.port(), m_peer.streamId(), packet));
        };
        connect(0x77);
        PRUDPEndPoint* first = local.stream().FindEndPoint(m_peer.Address(), m_peer.streamId());
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->IsAccepted());
        // The test's own reference keeps the first end point readable after the stream has dropped
        // it.
        first->AcquireRef();
        if (c.held)
            local.stream().HoldEndPoint(first);

        connect(c.session);
        PRUDPEndPoint* second = local.stream().FindEndPoint(m_peer.Address(), m_peer.streamId());
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->IsAccepted());
        EXPECT_EQ(second != first, c.replaced);
        // A repeat is not offered to the acceptor again. A new session is a new request, so the
        // count goes to 2.
        EXPECT_EQ(local.acceptor().RequestCount(), c.replaced ? 2 : 1);
        const std::vector<std::uint32_t> faults =
            c.replaced ? std::vector<std::uint32_t>{PRUDPEndPoint::FaultSessionMismatch} : std::vector<std::uint32_t>{};
        EXPECT_EQ(local.listener().Faults(), faults);
        EXPECT_EQ(first->IsFaulty(), c.replaced);
        // The replaced end point is no longer counted, even while its user still holds it.
        EXPECT_EQ(local.stream().GetEndPointCount(), 1u);

        // The hold is given back before Service, so that the deletion list can be emptied in the
        // held case too.
        if (c.held)
            first->Release();
        local.stream().Service();
        EXPECT_EQ(local.stream().GetPendingDeletionCount(), 0u);
        // A replaced end point is left with the test's reference alone. In the repeat case the
        // stream still keeps it, which makes two.
        EXPECT_EQ(first->GetRefCount(), c.replaced ? 1u : 2u) << "the stream let the replaced one go";
        first->ReleaseRef();
    }
}

TEST_F(PRUDPStreamFixture, TheTimerPassRunsAtMostEveryTwentySixMilliseconds)
{
    PacketOut* packet = new PacketOut(net::PacketData, net::FlagNeedAck);
    net::PRUDPStream& stream = m_local.stream();
    stream.Service();  // the first pass only notes the time
    // With a delay of 0 the packet is overdue at the first Service below. That it stays in the
    // queue after 10 ms is due only to the limit on how often the pass runs.
    ASSERT_TRUE(stream.GetTimeoutQueue().Add(packet, 0));
    FakeClock::Advance(10);
    stream.Service();
    EXPECT_EQ(stream.GetTimeoutQueue().GetCount(), 1u);
    // 10 + 16 = 26 ms since the first pass, which is just enough for the next one.
    FakeClock::Advance(16);
    stream.Service();
    EXPECT_EQ(stream.GetTimeoutQueue().GetCount(), 0u);
    packet->ReleaseRef();
}

TEST_F(PRUDPStreamFixture, ARemovedEndPointLivesUntilTheNextTimerPass)
{
    PRUDPEndPoint* endPoint = m_local.stream().CreateEndPoint(m_peer.Url());
    ASSERT_NE(endPoint, nullptr);
    // Creating an end point for a URL that already has one returns the existing end point, so
    // there is one for each peer.
    EXPECT_EQ(m_local.stream().CreateEndPoint(m_peer.Url()), endPoint);
    m_local.stream().HoldEndPoint(endPoint);
    // A held end point is only marked for removal: it stays in the table until the last Release,
    // which then completes the removal.
    m_local.stream().RemoveEndPoint(endPoint);
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 1u) << "in use";
    endPoint->AcquireRef();
    endPoint->Release();
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 0u);
    EXPECT_EQ(m_local.stream().GetPendingDeletionCount(), 1u);
    // One reference belongs to the test, the other to the stream's list of end points waiting for
    // deletion.
    EXPECT_EQ(endPoint->GetRefCount(), 2u);
    m_local.stream().Service();
    EXPECT_EQ(endPoint->GetRefCount(), 1u);
    // Left without its stream, it refuses work.
    Buffer* b = nettest::MakeBuffer({1});
    EXPECT_EQ(endPoint->SendData(b, PRUDPEndPoint::SendReliable).GetReturnCode(), net::PRUDPCode::kNotAllowed);
    b->ReleaseRef();
    endPoint->ReleaseRef();
}

TEST_F(PRUDPStreamFixture, TheNumberOfEndPointsIsBounded)
{
    for (std::size_t i = 0; i < net::PRUDPStream::kMaxEndPoints; ++i) {
        net::StationURL url("prudp:/address=127.0.0.1;sid=1");
        // The port alone makes the URLs differ. With equal ones CreateEndPoint would return the
        // same end point and the table would not fill up.
        url.SetPortNumber(static_cast<std::uint16_t>(1000 + i));
        ASSERT_NE(m_local.stream().CreateEndPoint(url), nullptr) << i;
    }
    EXPECT_EQ(m_local.stream().CreateEndPoint(m_peer.Url()), nullptr);
    // A CONNECT from one more peer finds no room and is not answered.
    PacketOut* connect = FromPeer(net::PacketConnect, net::FlagReliable | net::FlagNeedAck, SignatureForPeer());
    // The packet is taken and dropped without a word. The acceptor is not asked, since there would
    // be no place for a connection it accepted.
    EXPECT_TRUE(m_local.stream().ReceivePacket(m_local.port(), m_peer.streamId(), connect));
    EXPECT_EQ(m_local.acceptor().RequestCount(), 0);
    EXPECT_EQ(m_local.stream().GetEndPointCount(), net::PRUDPStream::kMaxEndPoints);
}

// A stream that listens for anyone: what strangers' connections may hold.
class GuardedStreamFixture : public PRUDPStreamFixture {
protected:
    static constexpr std::uint32_t kAddressA = 0x7F000002u;
    static constexpr std::uint32_t kAddressB = 0x7F000003u;

    void Guard(std::size_t maxEndPoints, std::size_t perAddress, std::size_t pendingPerAddress, std::uint32_t lifeMs)
    {
        net::PRUDPStream::AdmissionLimits limits;
        limits.maxEndPoints = maxEndPoints;
        limits.perAddress = perAddress;
        limits.pendingPerAddress = pendingPerAddress;
        limits.pendingLifeMs = lifeMs;
        // With makeRoom set, a connection that meets a limit pushes out the oldest pending one and
        // is refused only if there is none to push out. All tests of this fixture rely on it.
        limits.makeRoom = true;
        m_local.stream().SetAdmissionLimits(limits);
    }

    // A CONNECT from the address and port; the end point it made, or null.
    PRUDPEndPoint* ConnectFrom(std::uint32_t address, std::uint16_t port)
    {
        const net::InetAddress from(address, port);
        PacketOut* connect = new PacketOut(net::PacketConnect, net::FlagReliable | net::FlagNeedAck);
        connect->SetSource(static_cast<std::uint8_t>(6 << 4 | 4));
        connect->SetDestination(static_cast<std::uint8_t>(6 << 4 | 1));
        connect->SetAddress(from);
        connect->SetPacketSignature(m_local.stream().ComputeSignature(from));
        connect->SetSessionID(0x77);
        connect->SetSequenceID(1);
        // The result is not looked at: the lookup that follows tells whether the connection got a
        // place, and returns null if not.
        m_local.stream().ReceivePacket(m_local.port(), 4, connect);
        return m_local.stream().FindEndPoint(from, 4);
    }
    bool Holds(std::uint32_t address, std::uint16_t port)
    {
        return m_local.stream().FindEndPoint(net::InetAddress(address, port), 4) != nullptr;
    }
    // Counts the end points pushed out or timed out, as their listener heard of it. Other fault
    // reasons are left aside; the comparison adds 1 for a match and 0 otherwise.
    std::size_t Dropped()
    {
        std::size_t count = 0;
        for (std::uint32_t reason : m_local.listener().Faults())
            count += reason == PRUDPEndPoint::FaultDropped;
        return count;
    }
};

TEST_F(GuardedStreamFixture, AnAddressHoldsFewPendingConnectionsAndTheOldestMakesRoom)
{
    Guard(64, 100, 3, 0);
    // Five connections against a limit of three pending: 2003 pushes out 2000, and 2004 pushes out
    // 2001.
    for (std::uint16_t port = 2000; port < 2005; ++port)
        ASSERT_NE(ConnectFrom(kAddressA, port), nullptr) << port;
    EXPECT_FALSE(Holds(kAddressA, 2000));
    EXPECT_FALSE(Holds(kAddressA, 2001));
    EXPECT_TRUE(Holds(kAddressA, 2002) && Holds(kAddressA, 2003) && Holds(kAddressA, 2004));
    EXPECT_EQ(Dropped(), 2u) << "their listener heard of it";
    EXPECT_EQ(m_local.stream().GetDroppedCount(), 2u);
    // One vouched for is no longer pending: it stays, and the address has
    // room for three pending besides.
    PRUDPEndPoint* player = m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2002), 4);
    m_local.stream().Vouch(player);
    EXPECT_FALSE(m_local.stream().IsPending(player));
    // After the vouching only 2003 and 2004 are pending, so 2005 still fits. Then 2006 to 2009
    // push out 2003, 2004, 2005 and 2006 in turn, which leaves 2007 to 2009.
    for (std::uint16_t port = 2005; port < 2010; ++port)
        ASSERT_NE(ConnectFrom(kAddressA, port), nullptr) << port;
    EXPECT_TRUE(Holds(kAddressA, 2002));
    EXPECT_EQ(m_local.stream().GetPendingCount(), 3u);
    EXPECT_TRUE(Holds(kAddressA, 2007) && Holds(kAddressA, 2008) && Holds(kAddressA, 2009));
    // Another address is not touched.
    ASSERT_NE(ConnectFrom(kAddressB, 2000), nullptr);
    EXPECT_EQ(m_local.stream().GetPendingCount(), 4u);
    // The one vouched for, three pending from the first address and one from the second.
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 5u);
}

TEST_F(GuardedStreamFixture, AFullTableGivesTheOldestPendingPlaceToANewConnection)
{
    // Only the size of the table, 4, can be reached here; the limits for each address are set far
    // above it.
    Guard(4, 100, 100, 0);
    for (std::uint16_t port = 2000; port < 2004; ++port)
        ASSERT_NE(ConnectFrom(kAddressA, port), nullptr);
    m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2000), 4));
    // The oldest pending one (not the one vouched for) makes room.
    ASSERT_NE(ConnectFrom(kAddressB, 3000), nullptr);
    EXPECT_TRUE(Holds(kAddressA, 2000));
    EXPECT_FALSE(Holds(kAddressA, 2001));
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 4u);
    // A table of connections vouched for has no room for a stranger.
    for (std::uint16_t port : {2002, 2003})
        m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressA, port), 4));
    m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressB, 3000), 4));
    // Noted before the attempt, because the earlier connections have already raised the count.
    const int asked = m_local.acceptor().RequestCount();
    EXPECT_EQ(ConnectFrom(kAddressB, 3001), nullptr);
    EXPECT_EQ(m_local.acceptor().RequestCount(), asked) << "not even offered";
    EXPECT_EQ(m_local.stream().GetEndPointCount(), 4u);
}

TEST_F(GuardedStreamFixture, AnAddressHoldsABoundedShareOfTheTable)
{
    // An address may have two connections in all, and the table is far from full, so every refusal
    // below comes from the share of the address.
    Guard(64, 2, 2, 0);
    ASSERT_NE(ConnectFrom(kAddressA, 2000), nullptr);
    ASSERT_NE(ConnectFrom(kAddressA, 2001), nullptr);
    m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2000), 4));
    // At its share, a new connection takes a pending one's place, never one
    // vouched for.
    ASSERT_NE(ConnectFrom(kAddressA, 2002), nullptr);
    EXPECT_FALSE(Holds(kAddressA, 2001));
    m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2002), 4));
    // Both places of the first address are now vouched for, so there is nothing to push out. The
    // other address has its own share and gets in.
    EXPECT_EQ(ConnectFrom(kAddressA, 2003), nullptr);
    ASSERT_NE(ConnectFrom(kAddressB, 2003), nullptr);
    // One that leaves gives its place back.
    PRUDPEndPoint* leaving = m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2000), 4);
    // Closing frees the place at once. No Service is needed before the next connection can use it.
    m_local.stream().CloseEndPoint(leaving, PRUDPEndPoint::FaultTimeout);
    EXPECT_NE(ConnectFrom(kAddressA, 2004), nullptr);
}

TEST_F(GuardedStreamFixture, APendingConnectionLivesItsTimeAndNoLonger)
{
    Guard(64, 100, 100, 1000);
    m_local.stream().Service();  // the first pass only notes the time
    ASSERT_NE(ConnectFrom(kAddressA, 2000), nullptr);
    ASSERT_NE(ConnectFrom(kAddressA, 2001), nullptr);
    m_local.stream().Vouch(m_local.stream().FindEndPoint(net::InetAddress(kAddressA, 2001), 4));
    // 990 ms is long enough for a timer pass to run but short of the 1000 ms a pending connection
    // may live.
    FakeClock::Advance(990);
    m_local.stream().Service();
    EXPECT_TRUE(Holds(kAddressA, 2000));
    // Now 1020 ms old, and 30 ms after the last pass, more than the 26 ms between two passes. A
    // smaller step could pass the lifetime and still see no pass.
    FakeClock::Advance(30);
    m_local.stream().Service();
    EXPECT_FALSE(Holds(kAddressA, 2000));
    EXPECT_TRUE(Holds(kAddressA, 2001)) << "vouched for";
    EXPECT_EQ(Dropped(), 1u);
    // The pass that ends a connection puts it on the deletion list; the following Service lets it
    // go.
    m_local.stream().Service();
    EXPECT_EQ(m_local.stream().GetPendingDeletionCount(), 0u);
}

TEST_F(PRUDPStreamFixture, EndPointsAreFoundByListenerAndStation)
{
    PRUDPEndPoint* endPoint = m_local.stream().CreateEndPoint(m_peer.Url());
    endPoint->AttachStation(0x1234);
    endPoint->AttachListener(&m_local.listener());
    EXPECT_EQ(m_local.stream().FindStationEndPoint(0x1234), endPoint);
    EXPECT_EQ(m_local.stream().FindListenerEndPoint(&m_local.listener()), endPoint);
    // Nobody holds this end point, so it is removed at once and both lookups must stop finding it,
    // even before it is destroyed.
    m_local.stream().RemoveEndPoint(endPoint);
    EXPECT_EQ(m_local.stream().FindStationEndPoint(0x1234), nullptr);
    EXPECT_EQ(m_local.stream().FindListenerEndPoint(&m_local.listener()), nullptr);
    // The scheme is compared without regard to case but as a whole: "prudps" begins with "prudp"
    // and is still refused.
    EXPECT_TRUE(m_local.stream().IsSchemeSupported(net::StationURL("PRUDP:/address=1.2.3.4")));
    EXPECT_FALSE(m_local.stream().IsSchemeSupported(net::StationURL("prudps:/address=1.2.3.4")));
    EXPECT_FALSE(m_local.stream().IsSchemeSupported(net::StationURL("udp:/address=1.2.3.4")));
}

TEST_F(PRUDPStreamFixture, UserDatagramsAreBoundedAndAddressed)
{
    Buffer* small = nettest::MakeBuffer({9, 8, 7});
    EXPECT_TRUE(m_local.stream().SendUserDatagram(m_peer.Url(), small).IsSuccess());
    // A URL without an address has its own error code. A missing buffer and one that is too large
    // share another.
    EXPECT_EQ(m_local.stream().SendUserDatagram(net::StationURL("prudp:/port=5"), small).GetReturnCode(),
              0x80050003u);
    EXPECT_EQ(m_local.stream().SendUserDatagram(m_peer.Url(), nullptr).GetReturnCode(), 0x8001000Au);
    Buffer* large = nettest::MakeBuffer(Bytes(2000, 1));
    EXPECT_EQ(m_local.stream().SendUserDatagram(m_peer.Url(), large).GetReturnCode(), 0x8001000Au);
    // Only the first of the four datagrams was accepted, so it must be the first to arrive at the
    // peer.
    ASSERT_TRUE(nettest::Pump([&] { return m_peer.stream().Count() >= 1; }));
    auto got = m_peer.stream().Received();
    EXPECT_EQ(got[0].type, net::PacketUser);
    EXPECT_EQ(got[0].payload, (Bytes{9, 8, 7}));
    EXPECT_EQ(got[0].source, 6 << 4 | 1);
    small->ReleaseRef();
    large->ReleaseRef();
}

TEST_F(PRUDPStreamFixture, AHighLevelStreamAddressesTheURLsStreamAndId)
{
    nettest::LoopbackStation other(3, 2);
    // The stream has type 5 and id 3 of its own, while the target has type 3 and id 2. All four
    // numbers must come out in the right place: 0x32 as destination, taken from the URL, and 0x53
    // as source.
    net::HighLevelStream high(5, 3, &m_peer.transport());
    ASSERT_TRUE(high.IsRegistered());
    Buffer* payload = nettest::MakeBuffer({4, 5});
    net::StationURL to = other.Url();
    ASSERT_TRUE(high.SendTo(to, payload).IsSuccess());
    payload->ReleaseRef();
    ASSERT_TRUE(nettest::Pump([&] { return other.stream().Count() == 1; }));
    EXPECT_EQ(other.stream().Received()[0].destination, 0x32);
    EXPECT_EQ(other.stream().Received()[0].source, 0x53);
    high.Unregister();
}

// An end point fed packets directly, as the stream would after the signature
// check; its answers go to the peer's recording stream.
class InjectedEndPoint : public PRUDPStreamFixture {
protected:
    void SetUp() override
    {
        m_endPoint = m_local.stream().CreateEndPoint(m_peer.Url());
        ASSERT_NE(m_endPoint, nullptr);
        // The hold keeps the end point in the table for the whole test, even if it is faulted or
        // removed; TearDown gives it back.
        m_local.stream().HoldEndPoint(m_endPoint);
        m_endPoint->SetListener(&m_local.listener());
    }
    void TearDown() override { m_endPoint->Release(); }

    void Inject(std::uint8_t type, std::uint8_t flags, std::uint16_t id, std::uint8_t fragment,
                const Bytes& payload, std::uint8_t session = 0x77)
    {
        PacketIn* packet = new PacketIn;
        packet->SetType(type);
        packet->SetFlags(flags);
        packet->SetSequenceID(id);
        packet->SetFragmentID(fragment);
        packet->SetSessionID(session);
        packet->SetAddress(m_peer.Address());
        packet->GetPayload()->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
        // ProcessPacket does not take over the caller's reference, unlike ReceivePacket of the
        // stream, so it is released here. The dispatch queue takes its own for a packet it has to
        // keep.
        m_endPoint->ProcessPacket(packet);
        packet->ReleaseRef();
    }

    void InjectData(std::uint16_t id, std::uint8_t fragment, const Bytes& payload)
    {
        Inject(net::PacketData, net::FlagReliable | net::FlagNeedAck, id, fragment, payload);
    }

    // The acknowledgements of DATA that reached the peer.
    std::size_t Acks()
    {
        // The condition is never met, so Pump runs for its full time and lets answers still on
        // their way arrive. Checks for zero answers need this as much as the others.
        nettest::Pump([] { return false; }, 30);
        std::size_t count = 0;
        for (const auto& r : m_peer.stream().Received())
            if (r.type == net::PacketData && r.flags == net::FlagAck)
                ++count;
        return count;
    }

    PRUDPEndPoint* m_endPoint = nullptr;
};

TEST_F(InjectedEndPoint, FragmentsAreDeliveredOnceWholeAndDuplicatesOnlyAnswered)
{
    m_endPoint->MarkAccepted();
    // Fragments count up from 1 and the last has number 0. A message that fits in one packet
    // therefore has only a fragment 0.
    InjectData(1, 1, {1, 2});
    // Packet 3 comes before packet 2 and waits in the dispatch queue. When 2 arrives, both are
    // delivered and the message is complete.
    InjectData(3, 0, {5});
    InjectData(2, 2, {3, 4});
    InjectData(2, 2, {3, 4});  // a repeat of a delivered packet
    ASSERT_EQ(m_local.listener().Messages().size(), 1u);
    EXPECT_EQ(m_local.listener().Messages()[0], (Bytes{1, 2, 3, 4, 5}));
    // Four packets came and four were answered, the repeat included: if its first answer was lost,
    // the sender would otherwise go on resending.
    EXPECT_EQ(Acks(), 4u);
    EXPECT_EQ(m_endPoint->GetDispatchQueue().GetNextExpected(), 4);
}

// Answers reuse one packet once it has left: none may carry what an earlier
// answer had, such as the payload echoed to a CONNECT.
TEST_F(InjectedEndPoint, EachAnswerCarriesOnlyItsOwnFields)
{
    // The CONNECT uses up sequence number 1, so the data starts at 2. Its echoed payload comes
    // first so that a leftover would show in the answers to DATA.
    Inject(net::PacketConnect, net::FlagReliable | net::FlagNeedAck, 1, 0, {9, 9});
    InjectData(2, 0, {1});
    InjectData(3, 0, {2});
    nettest::Pump([] { return false; }, 30);
    struct Answer {
        std::uint8_t type;
        Bytes payload;
        bool operator==(const Answer& other) const { return type == other.type && payload == other.payload; }
    };
    std::vector<Answer> answers;
    for (const auto& r : m_peer.stream().Received())
        if (r.flags == net::FlagAck)
            answers.push_back({r.type, r.payload});
    const std::vector<Answer> expected = {
        {net::PacketConnect, {9, 9}}, {net::PacketData, {}}, {net::PacketData, {}}};
    EXPECT_TRUE(answers == expected) << answers.size() << " answers";
    EXPECT_EQ(m_local.listener().Messages(), (std::vector<Bytes>{{1}, {2}}));
}

TEST_F(InjectedEndPoint, PacketsFarAheadAreNeitherHeldNorAnswered)
{
    m_endPoint->MarkAccepted();
    // The queue expects 1, so 300 is too far ahead. It gets no answer, because an answer would
    // tell the sender that the packet had been taken.
    InjectData(300, 0, {1});
    EXPECT_EQ(m_endPoint->GetDispatchQueue().GetCount(), 0u);
    EXPECT_EQ(Acks(), 0u);
    // 9 is within reach, so it is held and answered, but not delivered while 1 to 8 are missing.
    InjectData(9, 0, {2});
    EXPECT_EQ(m_endPoint->GetDispatchQueue().GetCount(), 1u);
    EXPECT_EQ(Acks(), 1u);
    EXPECT_EQ(m_local.listener().MessageCount(), 0u);
}

TEST_F(InjectedEndPoint, DeliversAcrossTheSequenceWrap)
{
    m_endPoint->MarkAccepted();
    m_endPoint->GetDispatchQueue().Restart(65535);
    // 0 is the number after 65535, so it waits as a packet from the future and is not taken for an
    // old one. The arrival of 65535 then delivers both.
    InjectData(0, 0, {2});
    InjectData(65535, 0, {1});
    auto messages = m_local.listener().Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (Bytes{1}));
    EXPECT_EQ(messages[1], (Bytes{2}));
}

TEST_F(InjectedEndPoint, AMessageBeyondTheLimitFaultsTheConnectionOnce)
{
    m_endPoint->MarkAccepted();
    m_endPoint->SetMaxMessageSize(1500);
    // 900 bytes fit within 1500, but the second fragment would make 1800 and raises the fault. The
    // third must not raise it again, so exactly one fault is expected.
    InjectData(1, 1, Bytes(900, 1));
    InjectData(2, 2, Bytes(900, 2));
    InjectData(3, 0, Bytes(900, 3));
    EXPECT_EQ(m_local.listener().Faults(), (std::vector<std::uint32_t>{PRUDPEndPoint::FaultMessageTooLarge}));
    EXPECT_TRUE(m_endPoint->IsFaulty());
    EXPECT_EQ(m_local.listener().MessageCount(), 0u);
}

TEST_F(InjectedEndPoint, OutOfStepFragmentsDropTheWholeMessage)
{
    m_endPoint->MarkAccepted();
    InjectData(1, 1, {1});
    InjectData(2, 3, {3});  // fragment 2 never came
    InjectData(3, 4, {4});
    // This ends the broken message and must be dropped with it; otherwise {9} would be delivered
    // as if it were a whole message. Assembly starts afresh with packet 5.
    InjectData(4, 0, {9});
    InjectData(5, 0, {7});
    auto messages = m_local.listener().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{7}));
}

TEST_F(InjectedEndPoint, ASessionMismatchFaultsOnConnectAndDropsOtherwise)
{
    m_endPoint->MarkAccepted();
    // The first packet settles the session as 0x77, and later ones are measured against it.
    InjectData(1, 0, {1});
    // Data of another session is dropped without a fault, so a stray packet from an earlier
    // connection cannot end this one. A CONNECT with another session is different: it shows that
    // the peer has started over.
    Inject(net::PacketData, net::FlagReliable | net::FlagNeedAck, 2, 0, {2}, 0x78);
    EXPECT_EQ(m_local.listener().MessageCount(), 1u);
    EXPECT_FALSE(m_endPoint->IsFaulty());
    Inject(net::PacketConnect, net::FlagReliable | net::FlagNeedAck, 1, 0, {}, 0x78);
    EXPECT_TRUE(m_endPoint->IsFaulty());
    EXPECT_EQ(m_local.listener().Faults(), (std::vector<std::uint32_t>{PRUDPEndPoint::FaultSessionMismatch}));
}

TEST_F(InjectedEndPoint, UnreliableDataIsDeliveredAtOnceAndCountsLosses)
{
    m_endPoint->MarkAccepted();
    Inject(net::PacketData, 0, 0, 0, {1});
    Inject(net::PacketData, 0, 3, 0, {2});
    Inject(net::PacketData, 0, 2, 0, {3});
    EXPECT_EQ(m_local.listener().MessageCount(), 3u);
    const net::StatisticRecord* lost =
        m_local.transport().GetTransportCounters().GetRecord(net::TransportCounters::PacketsLost);
    EXPECT_EQ(lost->GetSampleCount(), 3u);
    // The samples are 0 for the first packet, 2 when the numbers jump from 0 to 3, and -1 when 2
    // comes late after all. The total of 1 is the one packet really missing, number 1.
    EXPECT_EQ(lost->GetTotal(), 0 + 2 - 1);
}

TEST_F(InjectedEndPoint, RefusesWorkInTheWrongState)
{
    Buffer* payload = nettest::MakeBuffer({1});
    EXPECT_EQ(m_endPoint->SendData(payload, PRUDPEndPoint::SendReliable).GetReturnCode(), net::PRUDPCode::kNotAllowed);
    EXPECT_EQ(m_endPoint->Disconnect(nullptr, nullptr, 100).GetReturnCode(), net::PRUDPCode::kNotAllowed);
    m_endPoint->MarkAccepted();
    Buffer* big = nettest::MakeBuffer(Bytes(2000, 7));
    // Without SendReliable the data has to fit in one packet, so 2000 bytes are refused. The same
    // buffer sent reliably is split into fragments.
    EXPECT_EQ(m_endPoint->SendData(big, 0).GetReturnCode(), net::PRUDPCode::kTooLarge);
    // A missing buffer gets the same code as one that is too large.
    EXPECT_EQ(m_endPoint->SendData(nullptr, 1).GetReturnCode(), net::PRUDPCode::kTooLarge);
    EXPECT_TRUE(m_endPoint->SendData(big, PRUDPEndPoint::SendReliable).IsSuccess());
    // The 2000 bytes need three fragments, so one packet carries fewer than 1000 bytes of payload.
    EXPECT_EQ(m_endPoint->GetSlidingWindow().GetCount(), 3u);
    // SetUp has already set a listener. A second call is refused even with the same one.
    EXPECT_TRUE(m_endPoint->SetListener(&m_local.listener()).GetReturnCode() == net::PRUDPCode::kListenerSet);
    payload->ReleaseRef();
    big->ReleaseRef();
}

}  // namespace
