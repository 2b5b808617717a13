/*
 * Checks the wire format of packets in both directions, and the list that queues them. The format
 * tests build a PacketOut with Make, turn it into bytes with Write or PrepareWire, and compare the
 * bytes with hand-counted layouts or feed them to PacketIn::ReadFrom. Checksum seed, size field
 * and payload transform depend on settings shared by the whole process and picked by stream type,
 * so what one test sets can reach the next; TearDown clears the keys and transforms. Packets and
 * buffers are reference counted, and the list tests follow those counts through adding, removing
 * and clearing.
 */
#include "net/transport/packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/transport/compression.h"
#include "net/runtime/stream_settings.h"

using net::Buffer;
using net::Packet;
using net::PacketIn;
using net::PacketOut;
using net::StreamSettings;

namespace {

// Copies the content out, so the result stays valid after the Buffer is cleared or released. The
// end is counted from the start of the Buffer, not from the offset, so the offset must not exceed
// the content size.
std::vector<std::uint8_t> Bytes(const Buffer& b, std::uint32_t from = 0)
{
    return std::vector<std::uint8_t>(b.GetContentPtr() + from, b.GetContentPtr() + b.GetContentSize());
}

// Resets the settings the tests change.
class PacketFormat : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone. A transform set there is the address of such a
    // local, so the pointer has to be cleared before another test writes or reads a packet of that
    // stream type.
    void TearDown() override
    {
        for (std::uint32_t type = 0; type < StreamSettings::kTypeCount; ++type) {
            StreamSettings& settings = StreamSettings::GetSettings(type);
            settings.SetAccessKeySum("");
            settings.SetPayloadTransform(nullptr);
        }
        m_datagram->ReleaseRef();
    }

    // Returns a packet whose one reference belongs to the caller; Write gives it back. The fixed
    // field values have distinct bytes, so a swapped byte order shows. An empty payload normally
    // means no payload Buffer at all; withPayload forces an empty Buffer instead.
    PacketOut* Make(std::uint8_t type, std::uint8_t flags, std::uint8_t streamType,
                    const std::vector<std::uint8_t>& payload = {}, bool withPayload = false)
    {
        PacketOut* packet = new PacketOut(type, flags);
        // The stream type fills the high four bits and the stream id the low four: type 2 gives
        // 0x23 here and 0x2E for the destination.
        packet->SetSource(static_cast<std::uint8_t>(streamType << 4 | 3));
        packet->SetDestination(static_cast<std::uint8_t>(streamType << 4 | 14));
        packet->SetSessionID(0x5A);
        packet->SetPacketSignature(0x11223344);
        packet->SetSequenceID(0xBEEF);
        packet->SetConnectionSignature(0xCAFEBABE);
        packet->SetFragmentID(9);
        if (withPayload || !payload.empty()) {
            // One byte more than the payload, so that an empty payload still asks for a Buffer of
            // nonzero capacity.
            Buffer* b = new Buffer(static_cast<std::uint32_t>(payload.size() + 1));
            b->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
            packet->SetPayload(b);
            // The packet keeps its own reference to the payload, so the local one can go.
            b->ReleaseRef();
        }
        return packet;
    }

    // Writes a packet alone into the datagram and returns its bytes.
    std::vector<std::uint8_t> Write(PacketOut* packet)
    {
        m_datagram->Clear();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(packet->WriteTo(*m_datagram));
        // Uses up the caller's reference, so a packet handed to Write must not be touched
        // afterwards. The datagram keeps its content, which lets a test call ReadFrom on it next.
        packet->ReleaseRef();
        return Bytes(*m_datagram);
    }

    // Starts smaller than some of the content written to it, such as the two packets of 17 and 13
    // bytes that share it in one test, so those writes depend on the Buffer growing.
    Buffer* m_datagram = new Buffer(16);
};

// Without a payload the length is the common 10 bytes, the fields of the type and one checksum
// byte. SYN and CONNECT add a 4-byte connection signature (10 + 4 + 1 = 15), DATA a 1-byte
// fragment id (12), and the size field 2 more bytes (14 for DATA, 17 for SYN).
TEST_F(PacketFormat, HeaderLengthsByTypeAndSizeField)
{
    const struct {
        std::uint8_t type;
        std::uint8_t flags;
        std::size_t length;
    } cases[] = {
        {net::PacketSyn, 0, 15},          {net::PacketConnect, 0, 15},     {net::PacketData, 0, 12},
        {net::PacketDisconnect, 0, 11},   {net::PacketPing, 0, 11},        {net::PacketUser, 0, 11},
        {net::PacketData, net::FlagHasSize, 14}, {net::PacketSyn, net::FlagHasSize, 17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Write(Make(c.type, c.flags, 1)).size(), c.length) << int(c.type);
}

TEST_F(PacketFormat, WireBytesOfADataPacket)
{
    std::vector<std::uint8_t> bytes = Write(Make(net::PacketData, net::FlagReliable | net::FlagNeedAck, 2, {0xAA, 0xBB}));
    // In order: source, destination, type with flags (2 | 0x10 | 0x20 = 0x32), session id,
    // signature and sequence id with the low byte first, fragment id, payload. The checksum covers
    // all of these and comes last.
    std::vector<std::uint8_t> expected = {0x23, 0x2E, 0x32, 0x5A, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0x09, 0xAA, 0xBB};
    expected.push_back(Buffer::Checksum(expected.data(), static_cast<std::uint32_t>(expected.size()), 0));
    EXPECT_EQ(bytes, expected);
}

TEST_F(PacketFormat, EveryTypeReadsBackAsWritten)
{
    for (std::uint8_t type : {net::PacketSyn, net::PacketConnect, net::PacketData, net::PacketDisconnect,
                              net::PacketPing, net::PacketUser}) {
        // Runs both layouts, without and with the size field. Without it the payload can only be
        // bounded by the end of the datagram.
        for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{net::FlagAck | net::FlagHasSize}}) {
            std::vector<std::uint8_t> payload = {1, 2, 3, std::uint8_t(type)};
            std::vector<std::uint8_t> bytes = Write(Make(type, flags, 4, payload));
            PacketIn* in = new PacketIn;
            std::uint32_t length = 0;
            ASSERT_TRUE(in->ReadFrom(*m_datagram, 0, &length)) << int(type);
            EXPECT_EQ(length, bytes.size());
            EXPECT_EQ(in->GetType(), type);
            EXPECT_EQ(in->GetFlags(), flags);
            EXPECT_EQ(in->GetSource(), 0x43);
            EXPECT_EQ(in->GetDestination(), 0x4E);
            EXPECT_EQ(in->GetSessionID(), 0x5A);
            EXPECT_EQ(in->GetPacketSignature(), 0x11223344u);
            EXPECT_EQ(in->GetSequenceID(), 0xBEEF);
            // Only these two types carry the connection signature, and only DATA the fragment id,
            // so for other types the value set by Make is not sent and cannot be compared.
            if (type == net::PacketSyn || type == net::PacketConnect) {
                EXPECT_EQ(in->GetConnectionSignature(), 0xCAFEBABEu);
            }
            if (type == net::PacketData) {
                EXPECT_EQ(in->GetFragmentID(), 9);
            }
            EXPECT_EQ(Bytes(*in->GetPayload()), payload);
            in->ReleaseRef();
        }
    }
}

// A raw packet has no header and no checksum: three payload bytes in, three bytes out.
TEST_F(PacketFormat, ARawPacketIsItsPayload)
{
    EXPECT_EQ(Write(Make(net::PacketRaw, 0, 0, {7, 8, 9})), (std::vector<std::uint8_t>{7, 8, 9}));
}

// The size field is what lets the reader find the end of the first packet: 10 + 1 + 2 + 3 + 1 = 17
// bytes, after which the PING starts.
TEST_F(PacketFormat, TwoSizedPacketsShareADatagram)
{
    m_datagram->Clear();
    PacketOut* first = Make(net::PacketData, net::FlagHasSize, 1, {1, 2, 3});
    PacketOut* second = Make(net::PacketPing, net::FlagHasSize, 1);
    ASSERT_TRUE(first->WriteTo(*m_datagram));
    std::uint32_t firstLength = m_datagram->GetContentSize();
    ASSERT_TRUE(second->WriteTo(*m_datagram));
    first->ReleaseRef();
    second->ReleaseRef();

    PacketIn* a = new PacketIn;
    PacketIn* b = new PacketIn;
    std::uint32_t length = 0;
    ASSERT_TRUE(a->ReadFrom(*m_datagram, 0, &length));
    EXPECT_EQ(length, firstLength);
    // The offset is passed by value, so the same variable can serve as the start of the second
    // packet and receive its length.
    ASSERT_TRUE(b->ReadFrom(*m_datagram, length, &length));
    EXPECT_EQ(a->GetType(), net::PacketData);
    EXPECT_EQ(b->GetType(), net::PacketPing);
    EXPECT_EQ(b->GetPayload()->GetContentSize(), 0u);
    a->ReleaseRef();
    b->ReleaseRef();
}

TEST_F(PacketFormat, TheSizeFieldFollowsTheStreamTypeSetting)
{
    // Starting the send period of stream type 1 makes the writer add the size flag by itself:
    // flags 0 go in, yet the DATA packet grows from 12 to 14 bytes. Type 3 keeps 12, so the choice
    // is made per stream type.
    StreamSettings::GetSettings(1).GetSendPeriod().StartPeriod(0);
    std::vector<std::uint8_t> bytes = Write(Make(net::PacketData, 0, 1));
    EXPECT_EQ(bytes.size(), 14u);
    EXPECT_TRUE(bytes[2] & net::FlagHasSize);
    EXPECT_EQ(Write(Make(net::PacketData, 0, 3)).size(), 12u);
}

TEST_F(PacketFormat, TheChecksumSeedComesFromTheAccessKey)
{
    StreamSettings::GetSettings(6).SetAccessKeySum("abc");
    // The key sum is the low byte of the added characters: 97 + 98 + 99 = 294 = 0x126, which
    // leaves 0x26.
    EXPECT_EQ(StreamSettings::GetSettings(6).GetKeySum(), 0x26);
    std::vector<std::uint8_t> seeded = Write(Make(net::PacketPing, 0, 6));
    std::vector<std::uint8_t> plain = Write(Make(net::PacketPing, 0, 5));
    EXPECT_EQ(seeded.back(), Buffer::Checksum(seeded.data(), 10, 0x26));

    // The other type's seed makes the packet unreadable.
    StreamSettings::GetSettings(6).SetAccessKeySum("abd");
    Buffer* datagram = new Buffer(32);
    datagram->Write(seeded.data(), static_cast<std::uint32_t>(seeded.size()), 0);
    PacketIn* in = new PacketIn;
    std::uint32_t length = 0;
    EXPECT_FALSE(in->ReadFrom(*datagram, 0, &length));
    // The length is reported even though the read fails, since the checksum is only compared once
    // the packet's extent is known. Layout errors report 0 instead.
    EXPECT_EQ(length, seeded.size());
    in->ReleaseRef();
    datagram->ReleaseRef();
}

// A datagram leaves gathered from the wire's pieces: the checksum over them
// must be the one the reader computes over the whole, at every alignment of
// the payload behind the header, and the payload goes out of its own Buffer.
TEST_F(PacketFormat, TheGatheredPiecesAreTheWholePacket)
{
    StreamSettings::GetSettings(4).SetAccessKeySum("abc");
    const struct {
        std::uint8_t type;
        std::uint8_t flags;
        std::uint32_t header;
    } kinds[] = {
        {net::PacketPing, 0, 10}, {net::PacketData, 0, 11},   {net::PacketPing, net::FlagHasSize, 12},
        {net::PacketData, net::FlagHasSize, 13}, {net::PacketSyn, 0, 14}, {net::PacketConnect, net::FlagHasSize, 16},
    };
    for (const auto& kind : kinds) {
        // Sizes 0 to 9 cover an empty payload, payloads too short to complete a word begun in the
        // header, and ones with whole words plus a tail.
        for (std::uint32_t size = 0; size < 10; ++size) {
            std::vector<std::uint8_t> payload(size);
            for (std::uint32_t i = 0; i < size; ++i)
                payload[i] = static_cast<std::uint8_t>(0xF7 - 13 * i);
            PacketOut* packet = Make(kind.type, kind.flags, 4, payload, true);
            net::PacketWire wire;
            ASSERT_TRUE(packet->PrepareWire(wire));
            EXPECT_EQ(wire.headerLength, kind.header);
            EXPECT_EQ(wire.payload, packet->GetPayload()) << "the payload is not copied";
            std::vector<std::uint8_t> whole(wire.header, wire.header + wire.headerLength);
            whole.insert(whole.end(), payload.begin(), payload.end());
            EXPECT_EQ(wire.checksum, Buffer::Checksum(whole.data(), static_cast<std::uint32_t>(whole.size()), 0x26))
                << int(kind.type) << " with " << size << " payload bytes";
            whole.push_back(wire.checksum);
            // Writing into one Buffer must give the same bytes as the gathered pieces. It comes
            // last because Write releases the packet.
            EXPECT_EQ(Write(packet), whole);
        }
    }
}

TEST_F(PacketFormat, MalformedDatagramsAreRefusedWithoutOverRead)
{
    // 18 bytes: a 10-byte common part, the fragment id at 10, the size field at 11 and 12, the
    // payload from 13 and the checksum at 17. The offsets changed below rely on this.
    std::vector<std::uint8_t> good = Write(Make(net::PacketData, net::FlagHasSize, 1, {1, 2, 3, 4}));
    auto read = [](const std::vector<std::uint8_t>& bytes, std::uint32_t* length) {
        // Exactly as large as the bytes, so a read beyond shows up under the
        // sanitizers.
        Buffer* datagram = new Buffer(static_cast<std::uint32_t>(bytes.size() ? bytes.size() : 1));
        datagram->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
        PacketIn* in = new PacketIn;
        bool ok = in->ReadFrom(*datagram, 0, length);
        in->ReleaseRef();
        datagram->ReleaseRef();
        return ok;
    };
    std::uint32_t length = 0;
    ASSERT_TRUE(read(good, &length));

    // Every cut of the packet fails.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(read(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), &length))
            << n;

    // A size field that claims more than the datagram holds.
    std::vector<std::uint8_t> claims = good;
    claims[11] = 0xFF;
    claims[12] = 0xFF;
    EXPECT_FALSE(read(claims, &length));
    EXPECT_EQ(length, 0u);

    // A source stream type above 7 is refused before the checksum.
    std::vector<std::uint8_t> typed = good;
    // The high four bits hold the stream type, so 0x81 means type 8 with stream id 1.
    typed[0] = 0x81;
    EXPECT_FALSE(read(typed, &length));
    EXPECT_EQ(length, 0u);

    // Any flipped byte breaks the checksum (8-bit sums can collide, so try
    // each byte with one value).
    int caught = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::vector<std::uint8_t> flipped = good;
        flipped[i] ^= 0x01;
        if (i == 2 || i == 11 || i == 12)
            continue;  // type, size: a different layout
        caught += !read(flipped, &length);
    }
    // Three of the 18 positions are skipped, so 15 flips have to be refused.
    EXPECT_EQ(caught, static_cast<int>(good.size()) - 3);
}

TEST_F(PacketFormat, TheTransformOfTheStreamTypeRunsBothWays)
{
    net::LZOCompression lzo;
    StreamSettings::GetSettings(2).SetPayloadTransform(&lzo);
    std::vector<std::uint8_t> payload(600, 'z');
    std::vector<std::uint8_t> bytes = Write(Make(net::PacketData, net::FlagHasSize, 2, payload));
    EXPECT_LT(bytes.size(), 100u);
    // Offset 13 is the first payload byte: 10 common bytes, the fragment id and the 2-byte size
    // field. The transform puts its marker there.
    EXPECT_EQ(bytes[13], net::LZOCompression::kMarkerCompressed);
    PacketIn* in = new PacketIn;
    std::uint32_t length = 0;
    ASSERT_TRUE(in->ReadFrom(*m_datagram, 0, &length));
    EXPECT_EQ(Bytes(*in->GetPayload()), payload);
    in->ReleaseRef();

    // A payload the transform refuses drops the packet.
    std::vector<std::uint8_t> broken = {0x23, 0x2E, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF};
    broken.push_back(Buffer::Checksum(broken.data(), static_cast<std::uint32_t>(broken.size()), 0));
    Buffer* datagram = new Buffer(32);
    datagram->Write(broken.data(), static_cast<std::uint32_t>(broken.size()), 0);
    in = new PacketIn;
    EXPECT_FALSE(in->ReadFrom(*datagram, 0, &length));
    in->ReleaseRef();
    datagram->ReleaseRef();
}

TEST(PacketList, QueuesByReferenceOnceAndInOrder)
{
    net::PacketList list("Test Queue");
    Packet* a = new Packet;
    Packet* b = new Packet;
    EXPECT_TRUE(list.Add(a));
    EXPECT_FALSE(list.Add(a));
    EXPECT_TRUE(list.Add(b));
    // One reference from new and one from the list. The refused second Add must not take another,
    // or the packet would never be freed.
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_TRUE(a->IsQueued());
    EXPECT_NE(a->GetQueueTime(), 0u);
    EXPECT_EQ(list.GetWaterMark().GetValue(), 2);
    Packet* head = list.AcquireHead();
    EXPECT_EQ(head, a);
    // AcquireHead hands out a reference of its own and leaves the packet queued, so the caller has
    // to release it.
    head->ReleaseRef();
    EXPECT_TRUE(list.Remove(a));
    EXPECT_FALSE(list.Remove(a));
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(a->GetQueueTime(), 0u);
    net::PacketList other("Other Queue");
    // The packet is queued, but in another list. Remove must notice that and leave both the list
    // and the reference count alone.
    EXPECT_FALSE(other.Remove(b));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(b->GetRefCount(), 1u);
    a->ReleaseRef();
    b->ReleaseRef();
}

TEST(PacketList, RefusesPacketsBeyondItsBound)
{
    net::PacketList list("Bounded Queue");
    std::vector<Packet*> packets;
    for (std::uint32_t i = 0; i < net::PacketList::kMaxPackets; ++i) {
        packets.push_back(new Packet);
        ASSERT_TRUE(list.Add(packets.back()));
    }
    Packet* extra = new Packet;
    EXPECT_FALSE(list.Add(extra));
    // A refused packet still belongs to the caller alone, so this release is the last one.
    extra->ReleaseRef();
    list.Clear();
    for (Packet* p : packets)
        p->ReleaseRef();
}

}  // namespace
