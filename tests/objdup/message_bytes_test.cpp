// The bytes of every message of the object protocol, against fixtures
// written by hand from the message tables: the builders must produce them,
// and the dispatcher must read them back to the same fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/protocol/join_authentication.h"
#include "net/objdup/protocol/message_bundle.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::ObjDupProtocol;
using objduptest::FromHex;
using objduptest::Harness;
using objduptest::Hex;
using objduptest::PayloadOf;
using Scope = net::DOCore::Scope;

// The handles the fixtures use: class 7 is the first class after the five
// core classes (2..6), so the test class; class 3 is Station.
constexpr net::DOHandle kObject = 0x01C00005;
// The class number sits above the low 22 bits: 3 << 22 is 0x00C00000, plus object 1. On the wire
// the low byte comes first, so this handle appears as 0100c000 in the fixtures.
constexpr net::DOHandle kStation1 = 0x00C00001;
constexpr net::DOHandle kStation2 = 0x00C00002;
constexpr net::DOHandle kStation3 = 0x00C00003;

// The payload starts with the type byte, which the callers extract before dispatching. The caller
// owns the returned reference and has to release it.
net::Message* fromBytes(const std::vector<std::uint8_t>& payload)
{
    auto* message = new net::Message;
    message->AppendBytes(payload.data(), static_cast<std::uint32_t>(payload.size()));
    return message;
}

// One message in both directions. The builder is kept as a function so that it runs inside the
// test, with the harness up, and not while the table is being set up.
struct Fixture {
    const char* name;
    std::function<net::Message*()> build;
    const char* hex;    // the payload: the type byte and what follows it
    const char* trace;  // the fields the dispatcher reads back
};

class MessageBytes : public ::testing::TestWithParam<Fixture> {};

TEST_P(MessageBytes, BuildersWriteTheFixtureAndTheDispatcherReadsItBack)
{
    const Fixture& f = GetParam();
    Harness h(1);
    Scope scope(&h.Core(0));
    // The class number is part of the handles written into the fixtures, so with another number
    // the bytes could not match.
    ASSERT_EQ(h.TestClassID(), 7u);
    net::Message* built = f.build();
    ASSERT_NE(built, nullptr);
    // Passing the fixture through FromHex and Hex removes the spaces that group its fields, and a
    // mismatch is then shown as readable text.
    EXPECT_EQ(Hex(PayloadOf(*built)), Hex(FromHex(f.hex))) << f.name;
    built->ReleaseRef();

    net::Message* received = fromBytes(FromHex(f.hex));
    std::uint8_t type = 0;
    ASSERT_TRUE(received->ExtractU8(&type));
    net::String trace;
    // Called with false and a string for the trace. The Welcome tests pass true and no string, and
    // there the listener is called.
    EXPECT_TRUE(h.Core(0).GetProtocol()->DispatchMessage(*received, type, false, &trace)) << f.name;
    EXPECT_STREQ(trace.CStr(), f.trace) << f.name;
    // A failed read would show here, so a fixture that is too short for its type does not pass on
    // its trace alone.
    EXPECT_TRUE(received->GetLastExtractionResult().IsSuccess()) << f.name;
    received->ReleaseRef();
}

// The application name is process-wide and enters the message as a sum, so it is set before
// anything is built and cleared before returning. 323 is 0x143, hence 43010000. Strings carry a
// 16-bit length that counts the closing zero: "tk" gives 0300 746b00.
net::Message* joinRequest()
{
    net::SetApplicationName("ZEPT");  // 'Z' + 'E' + 'P' + 'T' = 323
    net::JoinAuthenticationInfo info(2);
    net::StationIdentificationRecord id;
    id.m_strIdentificationToken = "tk";
    id.m_strProcessName = "p";
    id.m_uiProcessType = 4;
    id.m_uiProductVersion = 7;
    net::Message* message = ObjDupProtocol::BuildJoinRequest(info, id);
    net::SetApplicationName(nullptr);
    return message;
}

// The builder writes the head, and the dataset's fields follow as plain floats: 1.0 is 0x3f800000,
// written 0000803f, and -0.5 is 0xbf000000, written 000000bf.
net::Message* update()
{
    net::Message* message = ObjDupProtocol::BuildUpdateMessage(kObject, 3);
    objduptest::Position position;
    position.m_fX = 1.0f;
    position.m_fY = 2.0f;
    position.m_fZ = -0.5f;
    net::ddl::WriteFields(position, *message);
    return message;
}

// The builder stops after the method id. The arguments are the caller's to append, here a single
// 32-bit 11.
net::Message* action()
{
    net::Message* message = ObjDupProtocol::BuildActionMessage(kObject, 9);
    message->AppendU32(11);
    return message;
}

// After the call id come the return code and then the results, in that order: 0x00060001 and the
// value 5.
net::Message* response()
{
    net::Message* message = ObjDupProtocol::BuildRMCResponse(0x0102);
    message->AppendU32(0x00060001);
    message->AppendU32(5);
    return message;
}

// The station list at the end is written with a 32-bit count in front, hence 02000000 before the
// two handles.
net::Message* changeMaster()
{
    net::Message* message = ObjDupProtocol::BuildDOProtocolMessage();
    net::MigrationProtocol::WriteRequest1(*message, nullptr, 7, kStation1, kObject, kStation3, 2,
                                          {kStation2, kStation3});
    return message;
}

// The datasets are gathered in a message of their own and embedded with their length: one byte and
// one 32-bit word make the 05000000 in the fixture.
net::Message* migrate()
{
    net::Message* message = ObjDupProtocol::BuildDOProtocolMessage();
    net::Message* dataSets = new net::Message;
    dataSets->AppendU8(1);
    dataSets->AppendU32(9);
    net::MigrationProtocol::WriteRequest2(*message, nullptr, kObject, kStation1, 4, *dataSets);
    dataSets->ReleaseRef();
    return message;
}

// A URL list is a 32-bit count and then strings. "udp:/port=5" has 11 characters, 12 with its
// closing zero, hence 0c00.
net::Message* participants()
{
    net::Message* message = ObjDupProtocol::BuildGetParticipantsRequest();
    net::StationURLList urls;
    urls.push_back(net::StationURL("udp:/port=5"));
    message->AppendURLList(urls);
    return message;
}

// Put together by hand from the type byte and the handle of the station whose stream ends.
net::Message* eos()
{
    net::Message* message = new net::Message;
    message->AppendU8(ObjDupProtocol::EndOfStream);
    message->AppendU32(kStation2);
    return message;
}

// Numbers are written low byte first, so call 0x1234 appears as 3412. The traces mix the bases:
// call ids and flags are decimal (0x1234 is 4660, 0x440 is 1088), handles are hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    EveryType, MessageBytes,
    ::testing::Values(
        Fixture{"JoinRequest", joinRequest,
                // type; protocol bytes 2, 2, 12; version 4.3; build 1371.1;
                // name sum 323; options 2; "tk", "p", type 4, version 7
                "00 02020c 03000400 01005b05 43010000 02000000 0300746b00 02007000 04000000 07000000",
                "JOIN_REQUEST message. tk"},
        Fixture{"JoinResponse", [] { return ObjDupProtocol::BuildJoinResponse(3); }, "01 03",
                "JOIN_RESPONSE message. Response is 3"},
        Fixture{"Update", update, "02 0500c001 03 0000803f 00000040 000000bf",
                "UPDATE message for object 1c00005 (TestObject), dataset 3 (Position)"},
        Fixture{"Delete", [] { return ObjDupProtocol::BuildDeleteMessage(kObject); }, "04 0500c001",
                "DELETE message for object TestObject 1c00005"},
        Fixture{"Action", action, "05 0500c001 0900 0b000000",
                "ACTION message for object TestObject 1c00005. MethodID: 9"},
        Fixture{"CallOutcome", [] { return ObjDupProtocol::BuildCallOutcome(0x1234, 0x80060004); }, "08 3412 04000680",
                "CALL_OUTCOME message for call 4660. Outcome is ErrorObjectNotFound"},
        Fixture{"RMCCall", [] { return ObjDupProtocol::BuildRMCCall(0x0102, 0x440, kStation2, kObject, 8); },
                "0a 0201 40040000 0200c000 0500c001 0800",
                "RMC_CALL message RMC_ID: 258, Flags: 1088, Source: c00002, TargetObject: 1c00005, MethodID: 8"},
        Fixture{"RMCResponse", response, "0b 0201 01000600 05000000", "RMC_RESPONSE message RMC_ID: 258"},
        Fixture{"Fetch", [] { return ObjDupProtocol::BuildFetchMessage(3, kObject, kStation2); },
                "0d 0300 0500c001 0200c000", "FETCH message for object TestObject 1c00005, SourceStation: c00002"},
        Fixture{"DOProtocolChangeMaster", changeMaster,
                // call id 0, method 1, object call id 7, source, object,
                // target station, sequence 2, two stations
                "10 00000000 01000000 0700 0100c000 0500c001 0300c000 02 02000000 0200c000 0300c000",
                "DOPROTOCOL message"},
        Fixture{"DOProtocolMigrate", migrate,
                // call id 0, method 2, object, master, flag 4, five bytes
                "10 00000000 02000000 0500c001 0100c000 04 05000000 0109000000", "DOPROTOCOL message"},
        Fixture{"GetParticipantsRequest", participants, "14 01000000 0c00 7564703a2f706f72743d3500",
                "GET_PARTICIPANTS_REQUEST message."},
        Fixture{"EndOfStream", eos, "ff 0200c000", "EOS message for station c00002"}),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// Captures what is sent through it.
class CaptureEndPoint : public net::EndPoint {
public:
    CaptureEndPoint() : net::EndPoint(nullptr, net::StationURL()) {}
    bool IsConnected() const override { return true; }
    // Copies the bytes instead of keeping the buffer, so the test can read them after the sender
    // is done with it. Reporting success lets the sender carry on as after a real send.
    net::Result SendData(net::Buffer* payload, std::uint32_t options) override
    {
        sent.emplace_back(payload->GetContentPtr(), payload->GetContentPtr() + payload->GetContentSize());
        // The parameter hides the member of the same name, hence this->.
        this->options.push_back(options);
        return net::Result(net::ResultCode::kSuccess);
    }
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::uint32_t> options;
};

TEST(MessageWire, ALengthWordBeforeAndAChecksumAfter)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    auto* endPoint = new CaptureEndPoint;
    net::Message* message = ObjDupProtocol::BuildDeleteMessage(kObject);
    ASSERT_TRUE(h.Core(0).GetProtocol()->SendToStation(endPoint, *message, 1).IsSuccess());
    // Words 0x00000005 and 0xc0000504 sum to 0xc0000509; with the odd byte
    // 01: 01 + 09 + 05 + 00 + c0 = cf.
    ASSERT_EQ(endPoint->sent.size(), 1u);
    EXPECT_EQ(Hex(endPoint->sent[0]), "05000000040500c001cf");
    // The options given to SendToStation reach the end point unchanged.
    EXPECT_EQ(endPoint->options[0], 1u);
    message->ReleaseRef();
    endPoint->ReleaseRef();
}

TEST(MessageWire, BundlesCarryLengthsAndEndWithAZeroWord)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    auto* endPoint = new CaptureEndPoint;
    net::MessageBundle bundle;
    net::Message* first = ObjDupProtocol::BuildDeleteMessage(kObject);
    net::Message* second = ObjDupProtocol::BuildCallOutcome(0x1234, 0x80060004);
    // An empty bundle has nothing to flush, and the message fits the limit.
    EXPECT_FALSE(bundle.MustFlushBefore(*first, 1, 1000));
    bundle.Add(*first, 1);
    bundle.Add(*second, 2);
    // The flags of the messages are combined: 1 | 2 is 3. The end point receives this value as its
    // options when the bundle is flushed.
    EXPECT_EQ(bundle.GetFlags(), 3u);
    ASSERT_TRUE(bundle.Flush(*h.Core(0).GetProtocol(), endPoint).IsSuccess());
    ASSERT_EQ(endPoint->sent.size(), 1u);
    std::vector<std::uint8_t> wire = endPoint->sent[0];
    // Takes off the four bytes of the length word in front and the checksum byte at the end, which
    // leaves the payload of the bundle.
    std::vector<std::uint8_t> payload(wire.begin() + 4, wire.end() - 1);
    // The type byte 0f, then each message behind its 32-bit length. The second is 7 long: one byte
    // of type, two of call id and four of outcome.
    EXPECT_EQ(Hex(payload), Hex(FromHex("0f 05000000 040500c001 07000000 083412 04000680 00000000")));
    EXPECT_EQ(endPoint->options[0], 3u);
    EXPECT_TRUE(bundle.IsEmpty());
    // An empty bundle sends nothing and succeeds.
    EXPECT_TRUE(bundle.Flush(*h.Core(0).GetProtocol(), endPoint).IsSuccess());
    EXPECT_EQ(endPoint->sent.size(), 1u);
    first->ReleaseRef();
    second->ReleaseRef();
    endPoint->ReleaseRef();
}

// Pins the limits to the byte. The 8 added for a further message is its length word and the
// closing zero word. IsDue adds 4, as no message is to follow and the zero word alone is still to
// come.
TEST(MessageWire, BundleLimits)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    net::MessageBundle bundle;
    net::Message* message = ObjDupProtocol::BuildDeleteMessage(kObject);  // payload 5
    bundle.Add(*message, 1);                                              // bundle payload 1 + 4 + 5 = 10
    // 10 + 5 + 8 is 23: more than 22, not more than 23.
    EXPECT_TRUE(bundle.MustFlushBefore(*message, 1, 22));
    EXPECT_FALSE(bundle.MustFlushBefore(*message, 1, 23));
    // Flags 8 and 1 together flush first, whatever the size.
    EXPECT_TRUE(bundle.MustFlushBefore(*message, 9, 1000));
    // The bundle already holds flag 1, and still a message with 8 alone does not force a flush:
    // the pair has to be in the flags of the message being added.
    EXPECT_FALSE(bundle.MustFlushBefore(*message, 8, 1000));
    // Due by size (10 + 4 > limit) or by age.
    EXPECT_TRUE(bundle.IsDue(75, 13));
    EXPECT_FALSE(bundle.IsDue(75, 14));
    // The clock has stood still so far, so the two checks above could turn on size alone. Now 76
    // exceeds 75, and the ample size limit leaves age as the reason.
    nettest::FakeClock::Advance(76);
    EXPECT_TRUE(bundle.IsDue(75, 1000));
    message->ReleaseRef();
}

// A welcome carries the station table; its counts never run past the
// message.
class RecordingJoin : public net::JoinResponseListener {
public:
    void OnJoinResponse(std::uint8_t r, net::DOHandle s, net::DOHandle m,
                        const std::vector<std::pair<net::DOHandle, net::StationURLList>>& u, net::Message&) override
    {
        // The arguments are references, so they are copied for the checks that follow the
        // dispatch.
        response = r;
        station = s;
        master = m;
        urls = u;
        ++calls;
    }
    void OnParticipantsResponse(net::Message&, std::uint8_t a) override { accepted = a; }

    std::uint8_t response = 0;
    net::DOHandle station = 0;
    net::DOHandle master = 0;
    std::vector<std::pair<net::DOHandle, net::StationURLList>> urls;
    // Lets the test tell one call from none or several, which the recorded values alone would not
    // show.
    int calls = 0;
    std::uint8_t accepted = 0xFF;
};

// What the table must hold after reading. urlsInFirst counts only when records is not 0.
struct WelcomeCase {
    const char* name;
    const char* hex;
    std::size_t records;
    std::size_t urlsInFirst;
};

class Welcome : public ::testing::TestWithParam<WelcomeCase> {};

TEST_P(Welcome, ReadsWhatTheMessageHolds)
{
    const WelcomeCase& c = GetParam();
    Harness h(1);
    Scope scope(&h.Core(0));
    RecordingJoin join;
    // The protocol is given the address of a local object, so the test sets it back to null before
    // that object goes.
    h.Core(0).GetProtocol()->SetJoinJob(&join);
    net::Message* message = fromBytes(FromHex(c.hex));
    std::uint8_t type = 0;
    message->ExtractU8(&type);
    EXPECT_TRUE(h.Core(0).GetProtocol()->DispatchMessage(*message, type, true, nullptr));
    // The listener is called for the cases with a bad count too. Response, station and master
    // stand before the table and are still delivered, and just the table comes out empty.
    EXPECT_EQ(join.calls, 1) << c.name;
    EXPECT_EQ(join.response, 1);
    EXPECT_EQ(join.station, kStation2);
    EXPECT_EQ(join.master, kStation1);
    ASSERT_EQ(join.urls.size(), c.records) << c.name;
    // With an empty table there is no first element to look at.
    if (c.records) {
        EXPECT_EQ(join.urls[0].first, kStation1);
        EXPECT_EQ(join.urls[0].second.size(), c.urlsInFirst) << c.name;
    }
    h.Core(0).GetProtocol()->SetJoinJob(nullptr);
    message->ReleaseRef();
}

// The record count has 16 bits and the URL count 32. A count the message cannot hold empties the
// table altogether: the one record that is present behind ffff is not delivered either.
INSTANTIATE_TEST_SUITE_P(
    Counts, Welcome,
    ::testing::Values(
        // welcome, new station, master, one record: station 1 with one URL
        WelcomeCase{"OneRecord", "01 01 0200c000 0100c000 0100 0100c000 01000000 0c00 7564703a2f706f72743d3500", 1, 1},
        // 65535 records announced in a message that holds one
        WelcomeCase{"RecordCountBeyondTheMessage",
                    "01 01 0200c000 0100c000 ffff 0100c000 01000000 0c00 7564703a2f706f72743d3500", 0, 0},
        // a URL count of 4 billion stops the table before anything is read
        WelcomeCase{"URLCountBeyondTheMessage",
                    "01 01 0200c000 0100c000 0100 0100c000 ffffffff 0c00 7564703a2f706f72743d3500", 0, 0}),
    [](const ::testing::TestParamInfo<WelcomeCase>& info) { return std::string(info.param.name); });

TEST(MessageWire, ParticipantsResponseListsWhoTookPartBefore)
{
    Harness h(3);
    // Stations 1 and 2 ask the session master in turn; the second learns of
    // the first.
    h.Link(0, 1)->Hold();
    // With both links from station 0 held, its responses can be looked at as bytes before they are
    // delivered.
    h.Link(0, 2)->Hold();
    // The order matters: the pump at the end of each round lets station 0 handle the first request
    // before the second is sent. Otherwise the second response could not be relied on to list
    // station 1.
    for (std::uint32_t i : {1u, 2u}) {
        Scope scope(&h.Core(i));
        net::Message* request = ObjDupProtocol::BuildGetParticipantsRequest();
        net::StationURLList urls;
        urls.push_back(net::StationURL(i == 1 ? "udp:/port=5" : "udp:/port=6"));
        request->AppendURLList(urls);
        net::Station::Find(h.StationHandle(0))->Send(*request, 1);
        request->ReleaseRef();
        h.Pump();
    }
    ASSERT_EQ(h.Link(0, 1)->GetHeldCount(), 1u);
    ASSERT_EQ(h.Link(0, 2)->GetHeldCount(), 1u);
    // Cuts off the length word and the checksum, as in the bundle test, and leaves the payload.
    auto payloadOf = [](const net::Buffer* b) {
        return std::vector<std::uint8_t>(b->GetContentPtr() + 4, b->GetContentPtr() + b->GetContentSize() - 1);
    };
    EXPECT_EQ(Hex(payloadOf(h.Link(0, 1)->PeekHeld(0))), Hex(FromHex("15 01 00000000")));
    // After type 15 and the 01 come the number of entries and their URL lists. The second response
    // holds one entry with port=5 (35 is '5'), the URL station 1 sent. Station 2 does not find its
    // own port=6 in it.
    EXPECT_EQ(Hex(payloadOf(h.Link(0, 2)->PeekHeld(0))),
              Hex(FromHex("15 01 01000000 01000000 0c00 7564703a2f706f72743d3500")));
    EXPECT_EQ(h.Core(0).GetProtocol()->GetParticipationManager().GetCount(), 2u);

    // A station that does not master the session turns the request down.
    Scope scope(&h.Core(1));
    h.Link(1, 2)->Hold();
    net::Message* request = ObjDupProtocol::BuildGetParticipantsRequest();
    request->AppendU32(0);
    // Called directly, without a request on the wire, since the answer under test is that of
    // station 1 as a station that is not the session's master.
    h.Core(1).GetProtocol()->SendParticipantsResponse(h.StationHandle(2), *request);
    request->ReleaseRef();
    ASSERT_EQ(h.Link(1, 2)->GetHeldCount(), 1u);
    // A refusal is the type and a 0, with no list behind it.
    EXPECT_EQ(Hex(payloadOf(h.Link(1, 2)->PeekHeld(0))), "1500");
    // Dropped and not released: the bytes have been checked, and nothing here depends on their
    // delivery.
    h.Link(0, 1)->DropHeld();
    h.Link(0, 2)->DropHeld();
    h.Link(1, 2)->DropHeld();
}

TEST(MessageWire, UnknownTypesAreNotHandledAndType254IsIgnored)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    // False is the dispatcher's answer for a type it has no handler for. The bytes behind the type
    // are mere filling.
    for (std::uint8_t type : {3, 6, 7, 9, 12, 14, 17, 18, 19, 22, 200, 253}) {
        net::Message* message = fromBytes({type, 1, 2, 3});
        std::uint8_t read = 0;
        message->ExtractU8(&read);
        EXPECT_FALSE(h.Core(0).GetProtocol()->DispatchMessage(*message, read, true, nullptr)) << int(type);
        message->ReleaseRef();
    }
    net::Message* message = fromBytes({254, 1, 2, 3});
    std::uint8_t read = 0;
    message->ExtractU8(&read);
    // Accepted, and yet nothing is done with it. The next test uses this type to count arrivals
    // without side effects.
    EXPECT_TRUE(h.Core(0).GetProtocol()->DispatchMessage(*message, read, true, nullptr));
    message->ReleaseRef();
}

// What arrives damaged is dropped without a word.
TEST(MessageWire, ReceivedBuffersNeedTheirChecksumAndTheirLength)
{
    Harness h(2);
    net::LoopbackEndPoint* in = h.Link(1, 0);  // station 1's end of the link from station 0
    auto count = [&] { return h.Core(1).GetProtocol()->GetReceivedCount(ObjDupProtocol::Ignored); };
    // Counted as a difference, since setting up the harness has already sent messages.
    std::uint32_t before = count();
    // Six bytes: the length word 1, the type fe and the checksum, fe + 01 = ff. This valid one
    // shows that the path works, so that a count that stays put later means the others were
    // dropped.
    in->Inject(FromHex("01000000 fe ff").data(), 6);  // type 254, right checksum
    h.Pump();
    EXPECT_EQ(count(), before + 1);
    in->Inject(FromHex("01000000 fe 00").data(), 6);  // wrong checksum
    // The checksum is right here, as fe + 02 is 0x100 and its low byte is 00. The length is thus
    // the one thing wrong: it says 2 where a single byte follows.
    in->Inject(FromHex("02000000 fe 00").data(), 6);  // length word says 2
    in->Inject(FromHex("").data(), 0);
    h.Pump();
    EXPECT_EQ(count(), before + 1);
}

}  // namespace

namespace {

// What the joining station sends, and whether the master takes it. Fields of the record not named
// here keep their defaults on both sides.
struct JoinCase {
    const char* name;
    std::uint8_t protocol1;
    std::uint32_t version;
    std::uint32_t build;
    std::uint32_t options;
    const char* requesterName;
    bool accepted;
};

class JoinCheck : public ::testing::TestWithParam<JoinCase> {};

// The master compares the joining station's record with its own.
TEST_P(JoinCheck, AcceptsOnlyMatchingStations)
{
    const JoinCase& c = GetParam();
    // One process plays both stations, and the name is process-wide. The requester's record is
    // therefore written out under its own name before the name is switched to the master's.
    net::SetApplicationName(c.requesterName);
    net::JoinAuthenticationInfo requester(c.options);
    requester.m_byProtocol1 = c.protocol1;
    requester.m_uiVersion = c.version;
    requester.m_uiBuild = c.build;
    // Over the wire and back, as the master reads it.
    net::Message* message = new net::Message;
    ASSERT_TRUE(requester.Write(*message));
    // The size on the wire is fixed: the name goes in as a sum, so its length does not matter.
    EXPECT_EQ(PayloadOf(*message).size(), net::JoinAuthenticationInfo::kWireSize);
    net::JoinAuthenticationInfo read;
    ASSERT_TRUE(read.Read(*message));
    message->ReleaseRef();
    net::SetApplicationName("ZEPTDragRacingPC");
    net::JoinAuthenticationInfo master;
    // The 7 is the mask of permitted options: 2 lies within it, while 8 does not and is refused
    // although the rest matches. The master's own record is made with default options.
    EXPECT_EQ(master.Check(read, 7), c.accepted) << c.name;
    net::SetApplicationName(nullptr);
}

// The build counts by its high half: 0x055C against 0x055B is refused, while 0007 against 0001 in
// the low half passes. Option 2 in the requester's record lifts the comparison of names, as the
// two cases with "SomethingElse" show.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinCheck,
    ::testing::Values(JoinCase{"Same", 2, 0x00040003, 0x055B0001, 0, "ZEPTDragRacingPC", true},
                      JoinCase{"FirstByteDiffers", 3, 0x00040003, 0x055B0001, 0, "ZEPTDragRacingPC", false},
                      JoinCase{"VersionDiffers", 2, 0x00040004, 0x055B0001, 0, "ZEPTDragRacingPC", false},
                      JoinCase{"BuildDiffersInItsHighHalf", 2, 0x00040003, 0x055C0001, 0, "ZEPTDragRacingPC", false},
                      JoinCase{"BuildDiffersInItsLowHalf", 2, 0x00040003, 0x055B0007, 0, "ZEPTDragRacingPC", true},
                      JoinCase{"OtherNameWithoutOption2", 2, 0x00040003, 0x055B0001, 0, "SomethingElse", false},
                      JoinCase{"OtherNameWithOption2", 2, 0x00040003, 0x055B0001, 2, "SomethingElse", true},
                      JoinCase{"OptionOutsideTheMask", 2, 0x00040003, 0x055B0001, 8, "ZEPTDragRacingPC", false}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
