// The client side on its own: prototype registries and typed records with
// their bounds, tickets and keys, streams and service clients, the login's
// refusals and its time-out, events, deliveries and the connectivity tester.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/runtime/log.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/services/data/dynamic_data.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/messaging/messaging_client.h"
#include "net/services/notifications/notification_events.h"
#include "net/services/peers/peer_manager.h"
#include "net/services/stream/secure_stream.h"
#include "net/services/stream/stream_manager.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/transport/network.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"
#include "net_test_support.h"
#include "player.h"
#include "prudp_test_support.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;

// Writes the body, then rewinds, so the first extraction starts at the first byte written. The
// caller owns the message and must release it. A writer that fails marks the test as failed, but
// the message is still returned.
net::Message* messageOf(const std::function<bool(net::Message&)>& write)
{
    auto* message = new net::Message;
    EXPECT_TRUE(write(*message));
    message->RewindExtraction();
    return message;
}

// A data class whose clone names another type.
class Liar : public net::Data {
public:
    // The clone is a plain Data, so its type name is not the "Liar" that the prototype gives for
    // itself. That mismatch is what the registry has to notice.
    net::TypedRecord* CreateInstance() const override { return new net::Data; }
    net::String GetTypeName() const override { return net::String("Liar"); }
};

class Units : public ::testing::Test {
protected:
    Units() : m_core(nettest::CoreFixture::SingleThread) {}
    nettest::CoreFixture m_core;
};

TEST_F(Units, DataPrototypesRefuseDuplicatesAndLiarsAndStandInForUnknownTypes)
{
    nettest::TraceCapture trace;
    net::TraceLog::GetInstance().SetThreshold(net::LogFatal);
    EXPECT_TRUE(net::DataPrototypeRegistry::Register(new net::TextMessage));
    // On success the registry keeps the object and the test does not release it. On refusal the
    // object stays with the caller, hence the ReleaseRef after each refused one.
    auto* again = new net::TextMessage;
    EXPECT_FALSE(net::DataPrototypeRegistry::Register(again));
    again->ReleaseRef();
    auto* liar = new Liar;
    EXPECT_FALSE(net::DataPrototypeRegistry::Register(liar));
    liar->ReleaseRef();
    EXPECT_TRUE(trace.Contains("Prototype for Data Liar wasn't registered.  It produces invalid clones"));

    EXPECT_EQ(net::DataPrototypeRegistry::Create("Unheard"), nullptr);
    EXPECT_TRUE(trace.Contains("Prototype for Data of type Unheard wasn't found"));
    EXPECT_TRUE(net::DataPrototypeRegistry::Register(new net::DynamicData));
    // The same request returned null a moment ago. Only the DynamicData prototype has been added
    // since, and the object it supplies answers with the name asked for instead of its own.
    net::TypedRecord* stand = net::DataPrototypeRegistry::Create("Unheard");
    ASSERT_NE(stand, nullptr);
    EXPECT_STREQ(stand->GetTypeName().CStr(), "Unheard");
    stand->ReleaseRef();

    // An unknown record read and written back comes out byte for byte.
    net::Message* in = messageOf([](net::Message& m) {
        // The record is a type name, a byte count of 3 and three bytes. 0xEE lies behind it and is
        // not part of it.
        return net::wire::AppendString(m, "Unheard") && m.AppendU32(3) && m.AppendU8(1) && m.AppendU8(2) &&
               m.AppendU8(3) && m.AppendU8(0xEE);
    });
    net::TypedRecord* read = nullptr;
    ASSERT_TRUE(net::DataPrototypeRegistry::ReadRecord(*in, &read));
    ASSERT_NE(read, nullptr);
    std::uint8_t marker = 0;
    // Reading 0xEE next shows that the record took exactly its three bytes, neither fewer nor
    // more.
    EXPECT_TRUE(in->ExtractU8(&marker));
    EXPECT_EQ(marker, 0xEE);
    auto* out = new net::Message;
    EXPECT_TRUE(net::DataPrototypeRegistry::WriteRecord(*out, *read));
    // The rewritten message lacks only the one-byte marker.
    EXPECT_EQ(out->GetPayloadSize(), in->GetPayloadSize() - 1);
    // The payload begins four bytes into the content, so the comparison starts there in both
    // messages and runs over the shorter payload.
    EXPECT_EQ(std::memcmp(out->GetBuffer()->GetContentPtr() + 4, in->GetBuffer()->GetContentPtr() + 4,
                          out->GetPayloadSize()),
              0);
    read->ReleaseRef();
    in->ReleaseRef();
    out->ReleaseRef();
    // The registry is shared by the whole process. Left behind, these prototypes would reach later
    // tests, one of which expects TextMessage to be gone once its client is.
    for (const char* type : {"TextMessage", "DynamicData"})
        EXPECT_TRUE(net::DataPrototypeRegistry::Unregister(type));
    EXPECT_FALSE(net::DataPrototypeRegistry::Unregister("TextMessage"));
}

// First checks the class chain of each gathering, then that the prototype registry exists exactly
// as long as a match-making client uses it.
TEST_F(Units, GatheringClassesAnswerTheirKindsAndTheRegistryFollowsItsUsers)
{
    struct Case {
        net::Gathering* gathering;
        const char* type;
        std::vector<const char*> kinds;
    };
    net::Ranking ranking;
    net::Tournament tournament;
    net::GameSession session;
    net::Gathering plain;
    const Case cases[] = {
        {&plain, "Gathering", {"Gathering"}},
        {&session, "GameSession", {"GameSession", "Gathering"}},
        {&ranking, "Ranking", {"Ranking", "Competition", "Gathering"}},
        {&tournament, "Tournament", {"Tournament", "Competition", "Gathering"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(c.gathering->GetTypeName().CStr(), c.type);
        // IsOfType compares the exact type, so only the plain gathering is of type "Gathering".
        // IsAKindOf also accepts the base classes, so a Ranking is a Competition and a Gathering
        // too.
        EXPECT_EQ(c.gathering->IsOfType("Gathering"), std::string(c.type) == "Gathering");
        for (const char* kind : c.kinds)
            EXPECT_TRUE(c.gathering->IsAKindOf(kind)) << kind;
        EXPECT_FALSE(c.gathering->IsAKindOf("Station"));
    }

    EXPECT_EQ(net::GatheringPrototypeRegistry::GetInstance(), nullptr);
    // The second round shows that a registry taken down with its client can be set up again with
    // the same contents.
    for (int round = 0; round < 2; ++round) {
        auto* client = new net::MatchMakingClient;
        net::GatheringPrototypeRegistry* registry = net::GatheringPrototypeRegistry::GetInstance();
        ASSERT_NE(registry, nullptr);
        // The client brings just the three types named below. Ranking and Tournament are not among
        // them.
        EXPECT_EQ(registry->GetCount(), 3u);
        for (const char* type : {"Gathering", "DynamicGathering", "GameSession"})
            EXPECT_NE(registry->Find(type), nullptr) << type;
        // With its only user gone, GetInstance gives null again, while Shared still returns a
        // registry, now empty.
        delete client;
        EXPECT_EQ(net::GatheringPrototypeRegistry::GetInstance(), nullptr);
        EXPECT_EQ(net::GatheringPrototypeRegistry::Shared().GetCount(), 0u);
    }
}

// Covers both fates of an unknown type: carried along unchanged by DynamicGathering, or skipped
// when that prototype is gone too.
TEST_F(Units, AGatheringOfAnUnknownTypeTravelsOnUnchangedAndUnservedOnesAreSkipped)
{
    // The client must live through the whole test, because GetInstance gives a registry only while
    // there is a user.
    net::MatchMakingClient client;
    net::GatheringPrototypeRegistry* registry = net::GatheringPrototypeRegistry::GetInstance();
    // A match gathering this station has no class for.
    MatchGathering original;
    original.m_idMyself = 4;
    original.m_CarType = 2;
    // The value fills all 64 bits, so a copy cut to 32 bits or altered on the way would show in
    // the comparison at the end.
    original.m_data = 0xFFFFFFFFFFFFFF85u;
    // Writing needs a prototype of the class and reading must not find one, so it is registered
    // for just this one write and removed before the message is read.
    net::GatheringPrototypeRegistry::Shared().Register(new MatchGathering);
    auto* wire = new net::Message;
    ASSERT_TRUE(registry->WriteGathering(*wire, original));
    net::GatheringPrototypeRegistry::Shared().Unregister("ZEPTOnlineGame");
    wire->RewindExtraction();
    net::Gathering* read = nullptr;
    ASSERT_TRUE(registry->ReadGathering(*wire, &read));
    ASSERT_NE(read, nullptr);
    // The object is of the dynamic class but still reports the name from the wire. WriteGathering
    // needs that name to produce the same bytes again.
    EXPECT_TRUE(read->IsOfType("DynamicGathering"));
    EXPECT_STREQ(read->GetTypeName().CStr(), "ZEPTOnlineGame");
    EXPECT_EQ(read->m_idMyself, 4u);
    auto* back = new net::Message;
    ASSERT_TRUE(registry->WriteGathering(*back, *read));
    // Compares whole buffers, so the derived fields this station cannot interpret are covered as
    // well as the id.
    EXPECT_TRUE(wire->GetBuffer()->Equals(*back->GetBuffer()));
    read->ReleaseRef();
    back->ReleaseRef();
    wire->ReleaseRef();

    // Without the dynamic class an unknown type reads as nothing, and its
    // bytes are still passed over.
    ASSERT_TRUE(net::MatchMakingClient::UnregisterGatheringPrototype("DynamicGathering"));
    // One gathering: its name, a byte count of 2 and two bytes. The marker 0x77 follows the list.
    net::Message* list = messageOf([](net::Message& m) {
        return m.AppendU32(1) && net::wire::AppendString(m, "Mystery") && m.AppendU32(2) && m.AppendU16(0) &&
               m.AppendU8(0x77);
    });
    net::TypedRecordList records;
    // A skipped entry is no error. The read succeeds with an empty result, and the byte count
    // alone tells how far to move on.
    EXPECT_TRUE(registry->ReadGatheringList(*list, &records));
    EXPECT_EQ(records.Size(), 0u);
    std::uint8_t marker = 0;
    EXPECT_TRUE(list->ExtractU8(&marker));
    EXPECT_EQ(marker, 0x77);
    list->ReleaseRef();
}

// Each reader gets a count far beyond the bytes behind it. It must fail with an extraction
// overflow instead of trusting the count for a loop or an allocation.
TEST_F(Units, CountsFromTheNetworkAreHeldToTheBytesThatCame)
{
    net::MatchMakingClient client;
    net::GatheringPrototypeRegistry* registry = net::GatheringPrototypeRegistry::GetInstance();
    // Pairs the writer of a lying message with the reader that has to refuse it. Most readers get
    // a null target, so the bound must hold even when nobody wants the values.
    struct Case {
        const char* name;
        std::function<bool(net::Message&)> write;
        std::function<bool(net::Message&)> read;
    };
    // Large counts can also upset the check itself: 0x40000000 entries of four bytes come to 2 to
    // the power of 32, which is zero in 32-bit arithmetic.
    const Case cases[] = {
        {"a u32 list", [](net::Message& m) { return m.AppendU32(0xFFFFFFFFu) && m.AppendU32(1); },
         [](net::Message& m) { return net::wire::ExtractU32List(m, nullptr); }},
        {"a URL list", [](net::Message& m) { return m.AppendU32(0x40000000u) && m.AppendU16(1) && m.AppendU8(0); },
         [](net::Message& m) { return net::wire::ExtractURLList(m, nullptr); }},
        {"a record list", [](net::Message& m) { return m.AppendU32(0x10000000u) && m.AppendU32(5); },
         [](net::Message& m) { return net::ExtractRecordList<net::StatsRecord>(m, nullptr); }},
        {"a byte count", [](net::Message& m) { return m.AppendU32(0x7FFFFFFFu) && m.AppendU8(9); },
         [](net::Message& m) {
             // The buffer has room for 16 bytes while the message claims 2147483647 and holds a
             // single one.
             net::Buffer bytes(16);
             return net::wire::ExtractBytes(m, &bytes);
         }},
        {"a gathering's byte count",
         [](net::Message& m) { return net::wire::AppendString(m, "Gathering") && m.AppendU32(0xFFFFFF00u); },
         [&](net::Message& m) { return registry->ReadGathering(m, nullptr); }},
        {"a gathering list count", [](net::Message& m) { return m.AppendU32(0xFFFFFFFFu); },
         [&](net::Message& m) { return registry->ReadGatheringList(m, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::Message* message = messageOf(c.write);
        EXPECT_FALSE(c.read(*message));
        // Checks the reason too, since a reader could return false for something other than the
        // count.
        EXPECT_EQ(message->GetLastExtractionResult().GetReturnCode(), net::ResultCode::kExtractionOverflow);
        message->ReleaseRef();
    }
}

// The limit is on reading only: a competition of any depth tried here can be written, but one
// nested more than four deep is refused when it comes in.
TEST_F(Units, CompetitionsNestOnlyAFewDeep)
{
    net::MatchMakingClient client;
    // Ranking and Tournament are not among the types a match-making client brings, and
    // WriteGathering needs prototypes for them.
    net::CompetitionClient competition(&client);
    net::GatheringPrototypeRegistry* registry = net::GatheringPrototypeRegistry::GetInstance();
    // Builds a chain of competitions, each the only member of the one before. A depth of 1 is a
    // Ranking alone, and a depth of 4 is a Ranking with three Tournaments inside one another. The
    // caller owns the outermost one.
    auto nested = [&](int depth) {
        auto* outer = new net::Ranking;
        net::Competition* at = outer;
        for (int i = 1; i < depth; ++i) {
            auto* inner = new net::Tournament;
            // The list is left holding the inner competition. The test later releases only the
            // outer one.
            at->m_lMembers.Append(inner);
            at = inner;
        }
        return outer;
    };
    // 4 and 5 stand on either side of the limit. 1 is the case without nesting and 8 lies well
    // past it.
    for (int depth : {1, 4, 5, 8}) {
        SCOPED_TRACE(depth);
        net::Ranking* ranking = nested(depth);
        auto* wire = new net::Message;
        ASSERT_TRUE(registry->WriteGathering(*wire, *ranking));
        wire->RewindExtraction();
        net::Gathering* read = nullptr;
        // A refused read leaves the target null, so there is nothing to release after it.
        EXPECT_EQ(registry->ReadGathering(*wire, &read), depth <= 4);
        EXPECT_EQ(read != nullptr, depth <= 4);
        if (read)
            read->ReleaseRef();
        wire->ReleaseRef();
        ranking->ReleaseRef();
    }
}

// The iteration count depends on the principal id, and a key can be derived in one go or by
// carrying on from the default key. Both ways must agree.
TEST_F(Units, KeysDeriveWithTheirIterationCountsAndCompose)
{
    // Both results fit 65000 plus the remainder of the id divided by 1024: 3072 leaves 0 and gives
    // 65000, while 1023 leaves 1023 and gives 66023.
    EXPECT_EQ(net::MD5KeyDerivation::IterationsFor(1024 * 3), 65000u);
    EXPECT_EQ(net::MD5KeyDerivation::IterationsFor(1023), 66023u);
    net::Key base, whole, composed, round;
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, "secret", &base));
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromString(nullptr, 1023, "secret", &whole));
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, 1023, base, &composed));
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromString(nullptr, 2048, "secret", &round));
    EXPECT_EQ(base.GetLength(), 16u);
    // Deriving from the base key adds the 1023 iterations the id calls for to those already done,
    // so it arrives at the key made from the text in one go.
    EXPECT_TRUE(whole.Equals(composed));
    // 2048 divided by 1024 leaves 0, so this id adds nothing and its key is the default one.
    EXPECT_TRUE(round.Equals(base));
    EXPECT_FALSE(whole.Equals(base));
    // The text form has two characters for each of the 16 bytes.
    EXPECT_EQ(base.ToString().GetLength(), 32u);
}

// Seals one block, then opens copies of it that are intact, changed in one bit or met with another
// key. Only the intact copy under the right key may open.
TEST_F(Units, SealedBlocksOpenOnlyWithTheirKeyAndTheirDigest)
{
    net::Key key = net::Key::GenerateRandom(16);
    net::KerberosAuthentication cipher;
    ASSERT_TRUE(cipher.SetKey(key));
    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The lambda runs at once and returns a copy of the sealed bytes, which stays valid after its
    // local buffer is gone.
    auto sealed = [&] {
        net::Buffer block(32);
        block.Write(plain.data(), static_cast<std::uint32_t>(plain.size()), 0);
        EXPECT_TRUE(cipher.Seal(block));
        return std::vector<std::uint8_t>(block.GetContentPtr(), block.GetContentPtr() + block.GetContentSize());
    }();
    // Sealing adds a digest of 16 bytes at the end, so nine bytes become 25. Offset 2 is therefore
    // ciphertext and offset 24 belongs to the digest.
    ASSERT_EQ(sealed.size(), plain.size() + 16);
    struct Case {
        const char* name;
        // SIZE_MAX means no change, as it can never be an index into the block.
        std::size_t flip;  // a byte changed, or none
        bool otherKey;
        bool opens;
    };
    const Case cases[] = {
        {"as sealed", SIZE_MAX, false, true},
        {"a ciphertext byte changed", 2, false, false},
        {"a digest byte changed", sealed.size() - 1, false, false},
        {"another key", SIZE_MAX, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the intact block, so the changes do not add up. The copy also
        // matters because Open works in the block it is given.
        std::vector<std::uint8_t> bytes = sealed;
        if (c.flip != SIZE_MAX)
            bytes[c.flip] ^= 0x40;
        net::Buffer block(64);
        block.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
        net::KerberosAuthentication opener;
        ASSERT_TRUE(opener.SetKey(c.otherKey ? net::Key::GenerateRandom(16) : key));
        EXPECT_EQ(opener.Open(block), c.opens);
        // After a successful Open the plain text stands at the start of the same buffer. The
        // content of a refused block is not looked at.
        if (c.opens) {
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), block.GetContentPtr()));
        }
    }
    // Three bytes cannot even hold the 16-byte digest, so Open has to refuse before it looks for
    // one.
    net::Buffer tooShort(8);
    tooShort.Write("abc", 3, 0);
    EXPECT_FALSE(cipher.Open(tooShort));
}

// Plays both sides of the secure handshake: a client's request is built by hand, and
// ValidateConnectionRequest must accept it only if the ticket opens and belongs to the station in
// the authenticator.
TEST_F(Units, ASecureConnectRequestIsAnsweredWithTheCheckValuePlusOne)
{
    net::Key serviceKey = net::Key::GenerateRandom(16);
    // Builds a ticket sealed with sealWith, followed by an authenticator for pid. The caller owns
    // the buffer returned. Passing different values for pid and ticketFor makes a ticket used by
    // someone it was not issued to.
    auto request = [&](std::uint32_t pid, std::uint32_t ticketFor, const net::Key& sealWith) {
        net::TicketContents contents;
        contents.target = 2;
        contents.sessionKey = net::Key::GenerateRandom(16);
        contents.requester = ticketFor;
        net::Buffer ticket(64);
        net::KerberosAuthentication service;
        EXPECT_TRUE(service.SetKey(sealWith));
        EXPECT_TRUE(net::TicketLayout::WriteTicketForTarget(ticket, contents) && service.Seal(ticket));
        net::Buffer authenticator(32);
        net::KerberosAuthentication session;
        // The authenticator is sealed with the session key that lies inside the ticket. A service
        // must therefore open the ticket first to learn the key for the second part.
        EXPECT_TRUE(session.SetKey(contents.sessionKey));
        EXPECT_TRUE(net::TicketLayout::WriteAuthenticator(authenticator, pid, 0, 41) && session.Seal(authenticator));
        auto* data = new net::Buffer(256);
        net::BitStream stream;
        stream.AttachBuffer(data);
        // The order counts: the ticket comes first, because the authenticator cannot be opened
        // without it.
        stream.WriteBuffer(ticket);
        stream.WriteBuffer(authenticator);
        return data;
    };
    struct Case {
        const char* name;
        std::uint32_t pid;
        std::uint32_t ticketFor;
        bool ownKey;
        bool accepted;
    };
    const Case cases[] = {
        {"a ticket for the caller", 1000, 1000, true, true},
        {"someone else's ticket", 1000, 1001, true, false},
        {"a ticket sealed with another key", 1000, 1000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A random key in place of the service's own gives a ticket that is well formed but does
        // not open.
        net::Buffer* data = request(c.pid, c.ticketFor, c.ownKey ? serviceKey : net::Key::GenerateRandom(16));
        net::BitStream in, out;
        in.AttachBuffer(data);
        std::uint32_t pid = 0, cid = 0, proof = 0;
        EXPECT_EQ(net::KerberosAuthentication::ValidateConnectionRequest(in, out, serviceKey, &pid, &cid),
                  c.accepted);
        if (c.accepted) {
            // Attaching the stream's own buffer again lets the answer just written be read from
            // its start.
            out.AttachBuffer(out.GetBuffer());
            ASSERT_TRUE(net::TicketLayout::ReadU32(out, &proof));
            // The authenticator carried 41, so the answer must be 42. Only a service that could
            // open the authenticator knows the value to add one to.
            EXPECT_EQ(proof, 42u);
            EXPECT_EQ(pid, 1000u);
        }
        data->ReleaseRef();
    }
}

class StreamUnits : public ::testing::Test {
protected:
    NetworkFixture m_network;
};

// Every incoming connection request of the secure stream goes through its
// ticket check: only a ticket sealed with the stream's key, for the station
// whose session key sealed the authenticator, gets in.
TEST_F(StreamUnits, TheSecureStreamRefusesIncomingConnectionsWithBadTickets)
{
    // The stream's own key, which a ticket must be sealed with to open. Cases that need a wrong
    // key draw a random one of the same length.
    net::Key serviceKey = net::Key::GenerateRandom(16);
    auto* manager = new net::ClientStreamManager(3);
    auto* stream = new net::SecureStream(manager);
    // The stream is attached, given its key and only then installed as the check, so no request is
    // validated before the key is there.
    manager->AttachSecureStream(stream);
    stream->SetOwnKey(serviceKey);
    stream->InstallConnectionCheck(*manager->GetConnectionManager());

    struct Case {
        const char* name;
        std::uint32_t ticketFor;        // the requester the ticket names
        std::uint32_t authenticatorPid; // the station the authenticator names
        bool otherServiceKey;           // ticket sealed with another key
        bool otherSessionKey;           // authenticator sealed with another key
        // -2 is a further mark: it flips the third byte from the end, which lies in the
        // authenticator.
        int garble;                     // byte of the request flipped, -1 none
        // -3 is a further mark: it cuts the request right behind the ticket, so the authenticator
        // is gone entirely.
        int cut;                        // bytes left of the request, -1 all
        bool accepted;
    };
    // Each bad case differs from the good ticket in one respect only, so a wrongly accepted one
    // points to the check that let it pass.
    const Case cases[] = {
        {"a good ticket", 1000, 1000, false, false, -1, -1, true},
        {"a ticket sealed with another key", 1000, 1000, true, false, -1, -1, false},
        {"another principal's ticket", 1001, 1000, false, false, -1, -1, false},
        {"an authenticator sealed with another session key", 1000, 1000, false, true, -1, -1, false},
        {"a garbled ticket", 1000, 1000, false, false, 8, -1, false},
        {"a garbled authenticator", 1000, 1000, false, false, -2, -1, false},
        {"a request cut inside the ticket", 1000, 1000, false, false, -1, 10, false},
        {"a request without its authenticator", 1000, 1000, false, false, -1, -3, false},
        {"an empty request", 1000, 1000, false, false, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::TicketContents contents;
        contents.target = 2;
        contents.sessionKey = net::Key::GenerateRandom(16);
        contents.requester = c.ticketFor;
        net::Buffer ticket(64);
        net::KerberosAuthentication service;
        ASSERT_TRUE(service.SetKey(c.otherServiceKey ? net::Key::GenerateRandom(16) : serviceKey));
        ASSERT_TRUE(net::TicketLayout::WriteTicketForTarget(ticket, contents) && service.Seal(ticket));
        net::Buffer authenticator(32);
        net::KerberosAuthentication session;
        // A session key that does not match the one in the ticket leaves the ticket valid, so the
        // refusal has to come from the authenticator.
        ASSERT_TRUE(session.SetKey(c.otherSessionKey ? net::Key::GenerateRandom(16) : contents.sessionKey));
        ASSERT_TRUE(net::TicketLayout::WriteAuthenticator(authenticator, c.authenticatorPid, 7, 41) &&
                    session.Seal(authenticator));
        auto* whole = new net::Buffer(256);
        net::BitStream writer;
        writer.AttachBuffer(whole);
        writer.WriteBuffer(ticket);
        // Taken between the two writes, so it covers everything WriteBuffer put down for the
        // ticket and marks where the authenticator begins.
        std::uint32_t ticketEnd = whole->GetContentSize();
        writer.WriteBuffer(authenticator);
        // Works on a copy of the bytes, which can then be flipped or shortened before they go into
        // the payload.
        std::vector<std::uint8_t> bytes(whole->GetContentPtr(), whole->GetContentPtr() + whole->GetContentSize());
        whole->ReleaseRef();
        if (c.garble >= 0)
            bytes[static_cast<std::size_t>(c.garble)] ^= 0x21;
        // The sealed authenticator ends with its 16-byte digest, so this byte belongs to the
        // digest.
        if (c.garble == -2)
            bytes[bytes.size() - 3] ^= 0x21;
        if (c.cut >= 0)
            bytes.resize(static_cast<std::size_t>(c.cut));
        if (c.cut == -3)
            bytes.resize(ticketEnd);
        // For the empty request the payload is a buffer without content, not a null pointer.
        auto* payload = new net::Buffer(256);
        if (!bytes.empty())
            payload->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
        // The payload serves both ways: it brings the request in and, once accepted, holds the
        // answer in its place.
        EXPECT_EQ(manager->GetConnectionManager()->ValidateRequest(payload, nullptr), c.accepted);
        if (c.accepted) {
            // The answer proves the session key: the check value plus one.
            net::BitStream answer;
            answer.AttachBuffer(payload);
            std::uint32_t proof = 0;
            ASSERT_TRUE(net::TicketLayout::ReadU32(answer, &proof));
            EXPECT_EQ(proof, 42u);
        }
        payload->ReleaseRef();
    }
    // The test drops its reference to the stream before that to the manager the stream was made
    // with.
    stream->ReleaseRef();
    manager->ReleaseRef();
}

// Checks which URLs the secure stream takes, the URL it builds, and the one-byte sum that an
// access key leaves in the stream settings.
TEST_F(StreamUnits, TheSecureStreamTakesItsSchemeAndAccessKeysSumTheirText)
{
    net::StreamManager::SetAccessKey("Qt4m7");
    auto* manager = new net::ClientStreamManager(3);
    auto* stream = new net::SecureStream(manager);
    struct Case {
        const char* url;
        bool secure;
    };
    // Only the scheme decides, and its case does not matter: "PRUDPS" is accepted, while "prudp"
    // is refused although the rest of its URL is the same as in the first case.
    for (const Case& c : {Case{"prudps:/address=1.2.3.4;port=9", true}, Case{"PRUDPS:/port=9", true},
                          Case{"prudp:/address=1.2.3.4;port=9", false}, Case{"udp:/port=9", false}})
        EXPECT_EQ(stream->IsSchemeSupported(net::StationURL(c.url)), c.secure) << c.url;
    EXPECT_EQ(stream->CreatePacketForURL(net::StationURL(), nullptr).GetReturnCode(), 0x80050001u);
    // The connection id comes first and the principal id second. Two different values make a swap
    // visible.
    net::StationURL built = net::SecureStream::BuildStationURL(5, 1000);
    EXPECT_EQ(built.GetURLType(), net::StationURL::TypePRUDPS);
    EXPECT_EQ(built.GetCID(), 5u);
    EXPECT_EQ(built.GetPID(), 1000u);

    // Adds up the characters modulo 256. "Qt4m7" comes to 413 and so to 157; a further "7" makes
    // 468 and so 212.
    auto sum = [](const char* text) {
        std::uint8_t s = 0;
        for (; *text; ++text)
            s = static_cast<std::uint8_t>(s + static_cast<std::uint8_t>(*text));
        return s;
    };
    // Setting a key and applying it are separate steps: the settings of stream type 3 are updated
    // by ApplyAccessKey, so it is called again after each change.
    net::StreamManager::ApplyAccessKey(3);
    EXPECT_EQ(net::StreamSettings::GetSettings(3).GetKeySum(), sum("Qt4m7"));
    // The number is joined to the key as text, not added to the sum as a value: 7 contributes the
    // character "7", which is 55.
    net::StreamManager::SetAccessKeyNumber(7);
    net::StreamManager::ApplyAccessKey(3);
    EXPECT_EQ(net::StreamSettings::GetSettings(3).GetKeySum(), sum("Qt4m77"));
    // The key and its number are static and outlive the test, so the number is set back to zero
    // and applied again.
    net::StreamManager::SetAccessKeyNumber(0);
    net::StreamManager::ApplyAccessKey(3);
    stream->ReleaseRef();
    manager->ReleaseRef();
}

// Follows the id through registering, a failed unregister and a good one, then checks that a
// stream takes only one connection handler.
TEST_F(StreamUnits, ATransportStreamKeepsItsIdUntilTheTransportLetsItGo)
{
    auto* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    auto* stream = new net::TypedTransportStream(9, transport);
    std::uint8_t id = 0;
    // Asking for id 0 leaves the choice to the transport, which reports the id it gave. A real id
    // is therefore never 0.
    ASSERT_TRUE(stream->Register(0, &id));
    EXPECT_NE(id, 0);
    EXPECT_EQ(stream->GetStreamID(), id);
    EXPECT_TRUE(stream->IsRegistered());
    // The transport no longer has the stream: the id stays.
    ASSERT_TRUE(transport->UnregisterStream(9, id));
    // The transport refuses, since the stream was removed behind the stream object's back. The
    // object keeps its id and does not act as if it had been released.
    EXPECT_FALSE(stream->Unregister());
    EXPECT_EQ(stream->GetStreamID(), id);
    // Registering under the same id makes the transport know the stream again, so the Unregister
    // that follows succeeds and sets the id back to 0.
    ASSERT_TRUE(stream->Register(id, nullptr));
    EXPECT_TRUE(stream->Unregister());
    EXPECT_EQ(stream->GetStreamID(), 0);
    EXPECT_FALSE(stream->IsRegistered());

    net::ConnectionListener first, second;
    EXPECT_TRUE(stream->SetConnectionHandler(&first).IsSuccess());
    // The second handler is refused and does not replace the first, as the next line confirms.
    EXPECT_EQ(stream->SetConnectionHandler(&second).GetReturnCode(), 0x8001000Eu);
    EXPECT_EQ(stream->GetConnectionHandler(), &first);
    stream->ReleaseRef();
    transport->ReleaseRef();
}

// Stream managers send from the primary port, whoever opened it: the port
// stays while any of them (or its opener) still uses it, in whatever order
// they go, and goes with the last.
TEST_F(StreamUnits, ThePrimaryPortGoesWithItsLastUserInAnyOrder)
{
    net::UDPTransport* transport = net::Network::GetInstance()->GetTransport();
    ASSERT_NE(transport, nullptr);
    // The counts below are exact, so no port may be open when the test starts.
    ASSERT_EQ(transport->GetPortCount(), 0u);
    struct Case {
        const char* name;
        bool sessionOpensFirst;   // a session's port is primary before the logins
        std::vector<int> order;   // the users in the order they go; 3 is the session
    };
    // Without a session the first manager to start opens the port. With one, all three managers
    // share the port the session opened.
    const Case cases[] = {
        {"the first login goes first", false, {0, 1, 2}},
        {"the first login goes last", false, {2, 1, 0}},
        {"a middle login goes first", false, {1, 0, 2}},
        {"the session's port, the session goes first", true, {3, 0, 1, 2}},
        {"the session's port, the session goes last", true, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t sessionPort = 0;
        if (c.sessionOpensFirst) {
            // Port 0 leaves the choice to the system, and the number chosen comes back in
            // sessionPort for the comparison and the later ClosePort.
            ASSERT_TRUE(transport->OpenPort(0, &sessionPort, true, 0));
        }
        std::vector<net::ClientStreamManager*> managers;
        for (int i = 0; i < 3; ++i) {
            managers.push_back(new net::ClientStreamManager(3));
            ASSERT_TRUE(managers.back()->Start(0, 0, 0));
        }
        const std::uint16_t port = transport->GetPrimaryPort();
        ASSERT_NE(port, 0);
        if (c.sessionOpensFirst) {
            EXPECT_EQ(port, sessionPort);
        }
        // Three managers, with or without a session, still share a single port.
        EXPECT_EQ(transport->GetPortCount(), 1u);
        for (std::size_t gone = 0; gone < c.order.size(); ++gone) {
            if (c.order[gone] == 3) {
                // Closing the port only takes the session out of its users. In the order 3, 0, 1,
                // 2 the port stays open after this call, because three managers still send from
                // it.
                EXPECT_TRUE(transport->ClosePort(sessionPort));
            }
            else
                managers[static_cast<std::size_t>(c.order[gone])]->ReleaseRef();
            // Until the last user goes, both the port and its number must stay the same.
            // Afterwards no port is open and the primary port reads 0.
            const bool last = gone + 1 == c.order.size();
            EXPECT_EQ(transport->GetPortCount(), last ? 0u : 1u) << "after " << gone + 1 << " went";
            EXPECT_EQ(transport->GetPrimaryPort(), last ? 0 : port);
        }
    }
}

// Both URLs carry too little to connect to. The error has to come straight from Connect, without
// any network traffic or waiting.
TEST_F(StreamUnits, ASecureConnectNeedsAnAddressOrAPrincipal)
{
    auto* manager = new net::ClientStreamManager(3);
    auto* stream = new net::SecureStream(manager);
    manager->AttachSecureStream(stream);
    struct Case {
        const char* url;
        std::uint32_t code;
    };
    // The first URL has an address but no port, so it cannot be used as it stands.
    const Case cases[] = {
        {"prudps:/address=127.0.0.1;sid=1", code::kNoUsableURL},
        // Looked up by its principal, but there is no login to ask.
        {"prudps:/PID=1001", code::kCallNotStarted},
    };
    for (const Case& c : cases) {
        net::EndPoint* endPoint = stream->MakeEndPoint(net::StationURL(c.url));
        ASSERT_NE(endPoint, nullptr);
        EXPECT_EQ(endPoint->Connect(nullptr, nullptr, nullptr, nullptr, 2000).GetReturnCode(), c.code) << c.url;
        EXPECT_FALSE(endPoint->IsConnected());
        // The end point was made even though its URL is of no use, so it has to be given back
        // after a failed Connect as well.
        endPoint->Release();
    }
    stream->ReleaseRef();
    manager->ReleaseRef();
}

// A client that counts its protocol registrations.
class CountingClient : public net::ServiceClient {
public:
    CountingClient() : net::ServiceClient(99) {}
    // Counts the call and registers nothing, so the client's list of protocols starts empty and
    // holds only what the test adds.
    bool RegisterProtocols() override
    {
        ++registrations;
        return true;
    }
    int registrations = 0;
};

// Walks a service client through binding, registering a protocol before and after an end point
// exists, and unbinding, and checks the reference it holds on the credentials on the way.
TEST_F(StreamUnits, ServiceClientsBindOnceRefuseReservedIdsAndLoseEndPointsOnUnbind)
{
    auto* manager = new net::ClientStreamManager(3);
    auto* credentials = new net::Credentials(manager);
    // The credentials keep the manager alive, so the test can drop its own reference here.
    manager->ReleaseRef();
    // The baseline for the checks below: a bound client adds exactly one reference and gives it
    // back on Unbind.
    std::uint32_t references = credentials->GetRefCount();
    {
        CountingClient client;
        EXPECT_FALSE(client.Bind(nullptr));
        ASSERT_TRUE(client.Bind(credentials));
        // Binding the same credentials again succeeds but does nothing: no second registration and
        // no second reference.
        ASSERT_TRUE(client.Bind(credentials));
        EXPECT_EQ(client.registrations, 1);
        EXPECT_EQ(credentials->GetRefCount(), references + 1);

        auto* protocol = new LeaderboardProtocol;
        // A refused id must leave no trace in the client, so the list is still empty after both
        // attempts.
        for (std::uint8_t id : {std::uint8_t{99}, std::uint8_t{128}})
            EXPECT_FALSE(client.RegisterProtocolWithID(protocol, id)) << int{id};
        EXPECT_TRUE(client.GetProtocols().empty());
        // No end point yet: registered, not bound.
        EXPECT_FALSE(client.RegisterProtocolWithID(protocol, 102));
        // The false returned above says only that the protocol has no end point. It was added to
        // the list all the same, so callers must not take that result for "not registered".
        EXPECT_EQ(client.GetProtocols().size(), 1u);
        EXPECT_FALSE(client.RegisterProtocolWithID(protocol, 102)) << "a second registration";
        EXPECT_EQ(client.GetProtocols().size(), 1u);
        EXPECT_FALSE(client.IsBound());

        // The end point lives on the stack, which is why the credentials have to let go of it
        // before this block ends.
        net::EndPoint fake(nullptr, net::StationURL());
        credentials->SetSecureEndPoint(&fake);
        // Setting the end point on the credentials is not enough here. This call makes the client
        // pass it on to the protocols it already has.
        client.OnBindingChanged();
        EXPECT_EQ(protocol->GetEndPoint(), &fake);
        EXPECT_TRUE(client.Unbind());
        EXPECT_FALSE(client.IsBound());
        EXPECT_EQ(protocol->GetEndPoint(), nullptr);
        EXPECT_EQ(credentials->GetRefCount(), references);
        // The credentials outlive the block and would otherwise keep a pointer to a destroyed end
        // point.
        credentials->SetSecureEndPoint(nullptr);
        protocol->ReleaseRef();
    }
    credentials->ReleaseRef();
}

// The first part holds requests back on the client, the second checks that an unwanted answer is
// still read to its end, and the last that an answer with an unknown method fails its call.
TEST_F(StreamUnits, MatchMakingRefusesWhatCannotBeSentAndReadsPastWhatNobodyWants)
{
    net::MatchMakingClient client;
    auto* call = new net::ProtocolCallContext;
    struct Case {
        const char* name;
        std::function<bool()> send;
    };
    net::TypedRecordList results;
    std::vector<std::uint32_t> ids;
    // No prototype is registered for this class, so the gathering cannot be written into a
    // request.
    MatchGathering unregistered;
    const Case cases[] = {
        {"21/11 without an id", [&] { return client.CallParticipate(call, 0, ""); }},
        {"21/13 without an id", [&] { return client.CallParticipants(call, 0, &ids, 1); }},
        {"21/29 without an id", [&] { return client.CallGatheringState(call, 0, nullptr); }},
        {"21/32 without players", [&] { return client.CallRankingStats(call, 7, {}, nullptr); }},
        {"50/1 without an id", [&] { return client.CallLeave(call, 0, ""); }},
        {"21/1 of a class without a prototype", [&] { return client.CallRegisterGathering(call, &unregistered); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.send()) << c.name;
        // A refused call leaves the context unused, so the same one can serve the next case.
        EXPECT_EQ(call->GetState(), net::CallContext::Available) << c.name;
    }
    call->ReleaseRef();

    // A 21/21 answer with no target for its gathering still reads past it.
    net::Message* answer = messageOf([](net::Message& m) {
        // 0x8015 is method 21 with the bit 0x8000 set. The gathering that follows has a byte count
        // of 2 and two bytes, and 0x5A lies behind it as the marker.
        return m.AppendU32(0x8015) && m.AppendU8(1) && net::wire::AppendString(m, "Gathering") && m.AppendU32(2) &&
               m.AppendU16(0) && m.AppendU8(0x5A);
    });
    auto* context = new net::ProtocolCallContext;
    // The context was given no place for a gathering. The reader must still move past it, since
    // whatever follows in the message is read from there.
    client.GetProtocol()->ReadResponse(*answer, context);
    std::uint8_t marker = 0;
    EXPECT_TRUE(answer->ExtractU8(&marker));
    EXPECT_EQ(marker, 0x5A);
    answer->ReleaseRef();

    // The authentication client fails an answer it does not know.
    net::AuthenticationProtocol authentication;
    // The context was never started above. It has to be running before an answer can fail it.
    ASSERT_TRUE(context->Start());
    // Method 9 with the bit 0x8000 set, which the authentication protocol has no reader for.
    net::Message* odd = messageOf([](net::Message& m) { return m.AppendU32(0x8009); });
    authentication.ReadResponse(*odd, context);
    EXPECT_EQ(context->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(context->GetOutcome().GetReturnCode(), code::kUnknownMethod);
    odd->ReleaseRef();
    context->ReleaseRef();
}

// Covers two ways a login fails without a server's word: refused at once for its empty name, or
// ended by the time-out when nothing comes back.
TEST_F(StreamUnits, ALoginWithoutANameFailsAtOnceAndASilentServiceAtItsTimeOut)
{
    net::BackEndServices services;
    auto* call = new net::ProtocolCallContext;
    net::Credentials* credentials = nullptr;
    // Login returns true even with an empty name. The refusal arrives through the call, so a
    // caller has to wait for its outcome and cannot rely on the return value.
    ASSERT_TRUE(services.Login(call, "", "pw", "127.0.0.1", 9, &credentials));
    CallOutcome empty = WaitCall(*call, 5000);
    EXPECT_EQ(empty.state, net::CallContext::CallFailure);
    EXPECT_EQ(empty.code, code::kInvalidParameters);
    EXPECT_EQ(credentials, nullptr);
    EXPECT_EQ(services.GetCredentials(), nullptr);
    call->ReleaseRef();

    // A service that takes the connection and never answers the login: the
    // login ends at its time-out, a waiter sees it end, and a logout or a
    // second login meanwhile is refused.
    net::BackEndServices::SetAccessKey(kAccessKey);
    nettest::PrudpStation silent(3, 1);
    // Long enough that the checks below run while the login still waits on a
    // busy machine, and that the request reaches the silent service first.
    services.SetLoginTimeout(4000);
    call = new net::ProtocolCallContext;
    ASSERT_TRUE(services.Login(call, "ann", "pw", "127.0.0.1", silent.port(), &credentials));
    EXPECT_TRUE(services.IsLoginPending());
    auto* other = new net::ProtocolCallContext;
    // The same context serves both refused calls, because neither of them starts it.
    EXPECT_FALSE(services.Logout(other, services.GetCredentials()));
    EXPECT_FALSE(services.Login(other, "ann", "pw", "127.0.0.1", silent.port(), &credentials));
    auto* terminate = new net::CallContext;
    // Terminate is accepted while the login runs, and its own call completes only once that login
    // has ended.
    ASSERT_TRUE(services.Terminate(terminate));
    // The login's own limit of 4000 plus as much again, so a login that ends late still ends
    // within the wait.
    ASSERT_TRUE(call->Wait(static_cast<std::int32_t>(services.GetLoginTimeout()) + 4000));
    EXPECT_EQ(call->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), code::kTimedOut);
    // The connection request did arrive, so the time-out is that of a service that stays silent
    // and not of one that was never reached.
    EXPECT_GE(silent.acceptor().RequestCount(), 1);
    ASSERT_TRUE(terminate->Wait(8000));
    EXPECT_EQ(terminate->GetState(), net::CallContext::CallSuccess);
    EXPECT_EQ(services.GetCredentials(), nullptr);
    EXPECT_FALSE(services.IsLoginPending());
    terminate->ReleaseRef();
    other->ReleaseRef();
    call->ReleaseRef();
}

// Destroyed while a login with a long time-out waits on a silent service:
// the destructor cuts the login short and returns; the caller hears of the
// time-out, and no job touches the services afterwards.
TEST_F(StreamUnits, DestroyingTheServicesDuringALoginEndsIt)
{
    net::BackEndServices::SetAccessKey(kAccessKey);
    nettest::PrudpStation silent(3, 1);
    auto* services = new net::BackEndServices;
    // This is sixty times the 10000 that WaitCall is given below, so a time-out seen there comes
    // from the destructor and not from the login running its full time.
    services->SetLoginTimeout(600000);
    auto* call = new net::ProtocolCallContext;
    net::Credentials* credentials = nullptr;
    ASSERT_TRUE(services->Login(call, "ann", "pw", "127.0.0.1", silent.port(), &credentials));
    // Without this check the login could already be over, and the destructor would have nothing to
    // cut short.
    ASSERT_TRUE(services->IsLoginPending());
    // The deletion runs on a thread of its own, so this thread can put a limit on how long the
    // destructor may take.
    std::future<void> destroyed = std::async(std::launch::async, [services] { delete services; });
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The call belongs to the test and outlives the services, so its outcome can still be read
    // after they are gone.
    CallOutcome outcome = WaitCall(*call, 10000);
    EXPECT_EQ(outcome.state, net::CallContext::CallFailure);
    EXPECT_EQ(outcome.code, code::kTimedOut);
    call->ReleaseRef();
}

// Two handlers get one event each, although one of them was registered twice over time and two
// requests are dispatched.
TEST_F(Units, EventsReachEveryHandlerOnceAndOtherMethodsGetNoAnswer)
{
    auto* manager = new net::NotificationEventManager;
    RecordingHandler first, second;
    ASSERT_TRUE(manager->RegisterHandler(&first));
    ASSERT_TRUE(manager->RegisterHandler(&second));
    // A handler taken out and put back must count once. The second removal fails because the
    // handler is no longer there.
    EXPECT_TRUE(manager->UnregisterHandler(&second));
    EXPECT_FALSE(manager->UnregisterHandler(&second));
    ASSERT_TRUE(manager->RegisterHandler(&second));
    // Sends a request straight into the manager and returns whether it still wants an answer. The
    // text is an empty string when present, and the manager is called without a connection.
    auto dispatch = [&](std::uint32_t method, bool withText) {
        net::Message* request = messageOf([&](net::Message& m) {
            // The second number, 2000, reaches the handlers as type 2, as the check below shows.
            return m.AppendU32(method) && m.AppendU32(1000) && m.AppendU32(2000) && m.AppendU32(0) &&
                   m.AppendU32(0) && (!withText || m.AppendU16(0));
        });
        auto* result = new net::Message;
        // Starts as true, so a false result must have been set by DispatchCall.
        bool wanted = true;
        manager->DispatchCall(*request, *result, wanted, nullptr);
        request->ReleaseRef();
        result->ReleaseRef();
        return wanted;
    };
    EXPECT_TRUE(dispatch(1, true));
    // Method 2 is not one the manager serves. It gets no answer, and no handler hears of it, which
    // is why each has only one event.
    EXPECT_FALSE(dispatch(2, true));
    for (RecordingHandler* handler : {&first, &second}) {
        std::vector<EventRecord> events = handler->Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 2u);
        EXPECT_EQ(events[0].text, "");
    }
    manager->ReleaseRef();
}

// Checks first the path from received bytes through the manager's queue to a registered protocol,
// then the protocol that passes a text to a plain callback.
TEST_F(StreamUnits, AStreamManagerQueuesTheCallsItReceivesAndTheTextProtocolHandsItsText)
{
    auto* manager = new net::ClientStreamManager(3);
    auto* events = new net::NotificationEventManager;
    ASSERT_TRUE(manager->GetBroker()->RegisterProtocol(events));
    RecordingHandler handler;
    ASSERT_TRUE(events->RegisterHandler(&handler));
    // Builds a complete request with its header, because the broker has to find the protocol from
    // the bytes alone.
    net::Message* call = messageOf([](net::Message& m) {
        net::NotificationEvent event(1000, 3, 2, 9, 1001, net::String(""));
        return net::BuildRequest(m, net::NotificationEventManager::kProtocolID, 1, 1,
                                 [&](net::Message& body) { return event.Add(body); });
    });
    // The job runs later and not within this call, so the test waits up to 5000 for the event
    // instead of looking at once.
    manager->QueueJob(call->GetBuffer(), nullptr);
    EventRecord left;
    EXPECT_TRUE(handler.WaitFor(3, 2, &left, 5000));
    EXPECT_EQ(left.first, 9u);
    call->ReleaseRef();
    // The broker lets go of the protocol before the test drops its own reference and the manager.
    manager->GetBroker()->UnregisterProtocol(events);
    events->ReleaseRef();
    manager->ReleaseRef();

    // The text protocol is given the address of this string as the callback's owner, so the string
    // has to outlive the protocol.
    std::string heard;
    auto* text = new net::BackEndTextProtocol(
        [](const net::String& t, void* owner) { *static_cast<std::string*>(owner) = t.CStr() ? t.CStr() : ""; },
        &heard);
    for (std::uint32_t method : {1u, 2u}) {
        net::Message* request =
            messageOf([&](net::Message& m) { return m.AppendU32(method) && net::wire::AppendString(m, "maintenance"); });
        auto* result = new net::Message;
        // Starts as the opposite of what is expected, so both results have to be written by
        // DispatchCall: true for method 1 and false for method 2.
        bool wanted = method != 1;
        text->DispatchCall(*request, *result, wanted, nullptr);
        EXPECT_EQ(wanted, method == 1);
        request->ReleaseRef();
        result->ReleaseRef();
    }
    EXPECT_EQ(heard, "maintenance");
    text->ReleaseRef();
}

class Deliveries : public net::MessageListener {
public:
    void OnMessageDelivered(net::TypedRecord* message) override
    {
        if (auto* text = dynamic_cast<net::TextMessage*>(message))
            texts.push_back(text->m_strText.CStr() ? text->m_strText.CStr() : "");
    }
    std::vector<std::string> texts;
};

// A message is written as a record, read back through its prototype and handed to the listener.
// The messaging client supplies that prototype for as long as it lives.
TEST_F(Units, DeliveredMessagesReachTheListenerAsTheirClass)
{
    // Declared outside the block, so it outlives the delivery server that calls it and can be read
    // after the client is gone.
    Deliveries listener;
    {
        net::MessagingClient client(true);
        EXPECT_NE(net::DataPrototypeRegistry::Find("TextMessage"), nullptr);
        client.GetDeliveryServer()->SetListener(&listener);
        net::TextMessage sent;
        sent.m_strText = net::String("see you at the strip");
        net::Message* request = messageOf([&](net::Message& m) {
            return m.AppendU32(1) && net::DataPrototypeRegistry::WriteRecord(m, sent);
        });
        auto* result = new net::Message;
        // Starts as false and must become true, since a delivery by method 1 is answered. The
        // unknown method 4 below is tried the other way round.
        bool wanted = false;
        client.GetDeliveryServer()->DispatchCall(*request, *result, wanted, nullptr);
        EXPECT_TRUE(wanted);
        request->ReleaseRef();
        request = messageOf([](net::Message& m) { return m.AppendU32(4); });
        wanted = true;
        client.GetDeliveryServer()->DispatchCall(*request, *result, wanted, nullptr);
        EXPECT_FALSE(wanted);
        request->ReleaseRef();
        result->ReleaseRef();
    }
    // One text only: the request with method 4 reached nobody.
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"see you at the strip"}));
    EXPECT_EQ(net::DataPrototypeRegistry::Find("TextMessage"), nullptr);
}

// Feeds relay requests in by hand to see which are answered, then probes a station that never
// replies.
TEST_F(StreamUnits, TheRelayHandsAddressesToTheEngineAndUnansweredProbesTimeOut)
{
    net::GXConnectivityTester tester;
    net::NATTraversalEngine* engine = net::Network::GetInstance()->GetNATTraversalEngine();
    ASSERT_NE(engine, nullptr);
    net::NATTraversalRelayProtocol* relay = tester.GetRelayProtocol();
    struct Case {
        std::uint32_t method;
        std::function<bool(net::Message&)> write;
        bool answered;
    };
    // Methods 1 and 3 are served, one with an empty URL list and the other with an empty list and
    // a URL. Method 7 is unknown and gets no answer.
    const Case cases[] = {
        {1, [](net::Message& m) { return m.AppendU32(0); }, true},
        {3, [](net::Message& m) { return m.AppendU32(0) && m.AppendStationURL(net::StationURL("udp:/port=1")); },
         true},
        {7, [](net::Message&) { return true; }, false},
    };
    for (const Case& c : cases) {
        net::Message* request = messageOf([&](net::Message& m) { return m.AppendU32(c.method) && c.write(m); });
        auto* result = new net::Message;
        // Starts as the opposite of the expected value, so a dispatch that left it alone would
        // fail.
        bool wanted = !c.answered;
        relay->DispatchCall(*request, *result, wanted, nullptr);
        EXPECT_EQ(wanted, c.answered) << c.method;
        request->ReleaseRef();
        result->ReleaseRef();
    }

    auto* call = new net::CallContext;
    // The URL has a connection id, so its answer is waited for, but nothing replies with id 77 and
    // the call runs out after 150.
    net::StationURLList urls{net::StationURL("udp:/address=127.0.0.1;port=9;GXCID=77")};
    ASSERT_TRUE(tester.TestConnectivity(call, urls, 150));
    ASSERT_TRUE(call->Wait(5000));
    EXPECT_EQ(call->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), code::kWaitTimeout);
    call->ReleaseRef();
}

// The engine calls are needed only for an observer to be attached, so both callbacks do nothing.
struct SilentObserver : net::NATObserver {
    void OnSecureURLs(const net::StationURLList&, const net::StationURL&) override {}
    void OnURLs(const net::StationURLList&) override {}
};

// A reply of the station with connection id 7, from a port of its choosing.
void AnswerFrom(net::NATTraversalEngine* engine, std::uint16_t port, std::uint64_t time)
{
    // A reply has 13 bytes: the kind, here 1, then the connection id in four bytes and the time in
    // eight, both with the low byte first.
    std::uint8_t reply[13] = {1, 7, 0, 0, 0};
    // Puts the lowest byte of the time first: 0x0102030405060708 becomes 08 07 06 05 04 03 02 01.
    for (int i = 0; i < 8; ++i)
        reply[5 + i] = static_cast<std::uint8_t>(time >> (8 * i));
    net::StationURL from("prudp:/address=127.0.0.1;stream=5;sid=1");
    // The port the reply seems to come from is the caller's choice, so it can differ from the one
    // that was probed.
    from.SetPortNumber(port);
    engine->OnMessage(from, reply, sizeof reply);
}

// One station answers from another port than its URL names. The connectivity call must settle on
// that answer, and resolving must then put the real port into the URL.
TEST_F(StreamUnits, ProbesSettleWhenTheirStationsAnswerAndResolveToTheAnsweringPorts)
{
    net::GXConnectivityTester tester;
    net::NATTraversalEngine* engine = net::Network::GetInstance()->GetNATTraversalEngine();
    SilentObserver observer;
    // The observer lives on the stack, so the engine is detached from it again at the end of the
    // test.
    ASSERT_TRUE(engine->Attach(&observer));
    engine->SetLocalConnectionID(0x33);
    // The URL without a connection id cannot be told apart by its answers
    // and is not waited for.
    const net::StationURLList urls{net::StationURL("prudp:/address=127.0.0.2;port=4500"),
                                   net::StationURL("prudp:/address=127.0.0.1;port=4000;GXCID=7")};
    auto* call = new net::CallContext;
    ASSERT_TRUE(tester.TestConnectivity(call, urls, 10000));
    // Nothing has answered yet, so the call must still be waiting. This shows that the success
    // below comes from the reply.
    EXPECT_FALSE(call->Wait(200));
    // The probe went to port 4000 and the reply comes from 4111. It is matched by the connection
    // id 7, since the port no longer fits.
    AnswerFrom(engine, 4111, net::Time::GetTime());
    ASSERT_TRUE(call->Wait(5000));
    EXPECT_EQ(call->GetState(), net::CallContext::CallSuccess);
    call->ReleaseRef();

    // Resolved: the answered URL first, on the port it answered from.
    net::StationURLList resolved;
    ASSERT_TRUE(tester.ResolveURLs(&urls, resolved, 2000));
    ASSERT_EQ(resolved.size(), 2u);
    // Only the port has changed, from 4000 to 4111. The address and the connection id stay as they
    // were given.
    EXPECT_STREQ(resolved.front().GetText(), "prudp:/address=127.0.0.1;port=4111;GXCID=7");
    // The URL without an answer is kept, not dropped. It retains its own port and moves behind the
    // answered one, though it was first in the input.
    EXPECT_STREQ(resolved.back().GetText(), "prudp:/address=127.0.0.2;port=4500");
    EXPECT_FALSE(tester.ResolveURLs(nullptr, resolved, 10));
    engine->SetLocalConnectionID(0);
    engine->Detach();
}

// Captures a real probe on a socket and checks that it is wrapped in a stream packet with its 13
// bytes intact.
TEST_F(StreamUnits, ProbesToTheBackEndsAddressLeaveAsEchoStreamPackets)
{
    net::GXConnectivityTester tester;
    net::NATTraversalEngine* engine = net::Network::GetInstance()->GetNATTraversalEngine();
    std::uint16_t port = 0;
    // The probe needs an open port to leave from.
    ASSERT_TRUE(net::Network::GetInstance()->GetTransport()->OpenPort(0, &port, true, 0));
    // The back end's address: a plain socket that reads what comes.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so the system picks a free one, and getsockname then
    // fills in which.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Limits recv to five seconds. If no probe comes it returns -1, and the size check fails
    // instead of the test hanging.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    net::StationURL backEnd("udp:/address=127.0.0.1");
    backEnd.SetPortNumber(ntohs(address.sin_port));
    // Without the tester's adapter nothing can carry a probe to a "udp" URL.
    EXPECT_FALSE(engine->SendProbe(0, backEnd, 1));
    // The adapter belongs to the tester, so the hook must be taken off again while the tester
    // still exists.
    engine->SetSenderHook(&tester.GetRelayProtocol()->GetAdapter());
    engine->SetLocalConnectionID(0x33);
    EXPECT_TRUE(engine->SendProbe(0, backEnd, 0x0102030405060708ull));
    std::uint8_t datagram[1500];
    ssize_t size = ::recv(fd, datagram, sizeof datagram, 0);
    ::close(fd);
    // The engine is shared, so it is put back before the next ASSERT, which would leave the
    // function on failure.
    engine->SetSenderHook(nullptr);
    engine->SetLocalConnectionID(0);
    ASSERT_GE(size, 3 + 13);
    // As with the 0x31 for stream type 3 and id 1, 0x71 is stream type 7 with id 1, here for both
    // ends.
    EXPECT_EQ(datagram[0], 0x71);
    EXPECT_EQ(datagram[1], 0x71);
    EXPECT_EQ(nettest::WireType(datagram), 5);
    // Kind 0, the local connection id 0x33 in four bytes, then the time in eight, both with the
    // low byte first.
    const std::uint8_t probe[13] = {0, 0x33, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1};
    // Searches for the probe anywhere in the datagram, so the check does not depend on the length
    // of the packet's header.
    EXPECT_NE(std::search(datagram, datagram + size, probe, probe + 13), datagram + size);
}

// A station must not become its own peer, so adding the principal the credentials carry is refused
// and the count stays at zero.
TEST_F(StreamUnits, APeerManagerNeverTakesItsOwnPrincipal)
{
    auto* manager = new net::ClientStreamManager(3);
    auto* credentials = new net::Credentials(manager);
    manager->ReleaseRef();
    // Set by hand in place of a login, before the peer manager is made from these credentials.
    credentials->m_uiPrincipalID = 1000;
    {
        // The block ends the peer manager's life before the credentials it was given are released.
        net::PeerManager peers(credentials);
        EXPECT_FALSE(peers.AddPeer(1000, 100));
        EXPECT_FALSE(peers.ProcessPeerList(1001));
        EXPECT_EQ(peers.GetPeerCount(), 0u);
    }
    credentials->ReleaseRef();
}

}  // namespace
}  // namespace servicestest
