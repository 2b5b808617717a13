// The game's classes on the networking layer: the match gathering's bytes,
// the car's datasets and their update policy between two stations, the world
// object and the ids the game module takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/loopback_end_point.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/runtime/result.h"
#include "net/services/gatherings/gathering.h"
#include "objdup_test_support.h"
#include "online/classes/game_module.h"
#include "online/classes/net_car.h"
#include "online/classes/world.h"
#include "online/classes/zept_online_game.h"
#include "online/match/net_match.h"

namespace {

// The bytes written after the message's length word, as hex.
std::string hexOf(const net::Message& message, std::size_t skip = 0)
{
    // Skip counts payload bytes, not hex digits: given the base part's size it leaves just what
    // the derived class added. A skip at or past the end gives an empty string.
    const std::vector<std::uint8_t> bytes = objduptest::PayloadOf(message);
    std::string text;
    // Room for the two digits of one byte and the terminating zero.
    char two[3];
    for (std::size_t i = skip; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

std::size_t payloadSize(const net::Message& message)
{
    return objduptest::PayloadOf(message).size();
}

// The caller owns the object and ends it with ReleaseRef. Fields that differ in value show a swap
// or a wrong byte order on the wire: the host car 0x0102 must come out as 02 01 00 00.
ZEPTOnlineGame* sampleGame()
{
    auto* game = new ZEPTOnlineGame;
    game->m_idMyself = 9;
    // The literal is in two pieces because a hex escape takes every hex digit that follows it:
    // written as one, the F of Friday would be read as part of the escape.
    game->m_strDescription = "ann\xF7" "Friday";
    game->m_uiMinParticipants = 2;
    game->m_uiMaxParticipants = 2;
    game->m_CarType = 1;
    game->m_HostCar = 0x0102;
    game->m_Difficulty = 1;
    game->m_Level = 0x20;
    game->m_CloudCover = 3;
    game->m_DayTime = 1;
    game->m_AirTemp = 25.0f;
    game->m_SurfaceTemp = 40.5f;
    game->m_Humidity = 60.0f;
    game->m_PasswordHash = 0x89ABCDEF;
    // The cast through a signed 64-bit value extends the sign: -401039022 is 0xE818A152 in 32 bits
    // and becomes 0xFFFFFFFFE818A152. Casting from an unsigned 32-bit value would leave the upper
    // half zero.
    game->m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(-401039022));
    return game;
}

// The 49 bytes are five 32-bit words (20), one byte for the day time (21), three floats (33) and
// two 64-bit values (49). The expected text below follows that order, lowest byte first.
TEST(MatchGathering, ItsOwnFieldsAre49BytesAfterTheGatherings)
{
    ZEPTOnlineGame* game = sampleGame();
    auto* whole = new net::Message;
    auto* base = new net::Message;
    ASSERT_TRUE(game->Add(*whole));
    // The qualified name bypasses virtual dispatch, so just the base class's fields are written.
    // The length of this message then tells where the game's own bytes start in the whole one,
    // without a fixed number for the base's size.
    ASSERT_TRUE(game->net::Gathering::Add(*base));
    const std::size_t baseSize = payloadSize(*base);
    ASSERT_EQ(payloadSize(*whole), baseSize + ZEPTOnlineGame::kOwnBytes);
    // The third row holds the temperatures and the humidity as floats: 25.0 is 0x41C80000, written
    // 0000c841. In the last row the 32-bit password hash is widened with zeros, while the negative
    // data word is widened with ones.
    EXPECT_EQ(hexOf(*whole, baseSize),
              "01000000" "02010000" "01000000" "20000000" "03000000" "01"
              "0000c841" "00002242" "00007042"
              "efcdab8900000000" "52a118e8ffffffff");

    // Read back, every field is kept.
    whole->RewindExtraction();
    auto* read = new ZEPTOnlineGame;
    ASSERT_TRUE(read->Extract(*whole));
    EXPECT_EQ(read->m_idMyself, 9u);
    EXPECT_STREQ(read->m_strDescription.CStr(), "ann\xF7" "Friday");
    EXPECT_EQ(read->m_CarType, 1u);
    EXPECT_EQ(read->m_HostCar, 0x0102u);
    EXPECT_EQ(read->m_Difficulty, 1u);
    EXPECT_EQ(read->m_Level, 0x20u);
    EXPECT_EQ(read->m_CloudCover, 3u);
    EXPECT_EQ(read->m_DayTime, 1);
    EXPECT_EQ(read->m_AirTemp, 25.0f);
    EXPECT_EQ(read->m_SurfaceTemp, 40.5f);
    EXPECT_EQ(read->m_Humidity, 60.0f);
    EXPECT_EQ(read->m_PasswordHash, 0x89ABCDEFu);
    // The two halves are checked apart: the low one must give the signed number back, the high one
    // must be all ones, which a field sent as 32 bits and widened without its sign would not have.
    EXPECT_EQ(static_cast<std::int32_t>(read->m_data), -401039022);
    EXPECT_EQ(read->m_data >> 32, 0xFFFFFFFFu);

    // Any record cut short is refused.
    const std::vector<std::uint8_t> bytes = objduptest::PayloadOf(*whole);
    // A cut of 1 loses just the last byte of the data word, and a cut of 49 leaves a complete base
    // gathering with nothing of the game's. Both ends and all lengths between must fail, so each
    // own field checks that its bytes are there.
    for (std::size_t cut = 1; cut <= ZEPTOnlineGame::kOwnBytes; ++cut) {
        auto* shortened = new net::Message;
        ASSERT_TRUE(shortened->AppendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size() - cut)));
        shortened->RewindExtraction();
        auto* target = new ZEPTOnlineGame;
        EXPECT_FALSE(target->Extract(*shortened)) << cut;
        target->ReleaseRef();
        shortened->ReleaseRef();
    }
    // The list names its element type because the four pointers have different types, from which a
    // plain braced list could not be deduced.
    for (net::RefCountedObject* object : std::initializer_list<net::RefCountedObject*>{game, whole, base, read})
        object->ReleaseRef();
}

TEST(MatchGathering, ItIsAGatheringOfItsOwnTypeAndReadsAsItsClass)
{
    ZEPTOnlineGame game;
    game.AcquireRef();
    // IsAKindOf accepts the class and its base, IsOfType just the class itself, so the base's name
    // separates the two. The empty and the null name must be refused by both without a crash.
    const struct {
        const char* name;
        bool kind;
        bool type;
    } cases[] = {{"ZEPTOnlineGame", true, true}, {"Gathering", true, false}, {"GameSession", false, false},
                 {"Ranking", false, false},      {"", false, false},        {nullptr, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(game.IsAKindOf(c.name), c.kind) << (c.name ? c.name : "(null)");
        EXPECT_EQ(game.IsOfType(c.name), c.type) << (c.name ? c.name : "(null)");
    }
    EXPECT_STREQ(game.GetTypeName().CStr(), "ZEPTOnlineGame");

    // Through the prototype registry a received record is made as the
    // game's class.
    net::GatheringPrototypeRegistry::Acquire();
    // The instance is dereferenced at once, so Acquire has to come before it; the Release at the
    // end of the test pairs with that Acquire.
    net::GatheringPrototypeRegistry& registry = *net::GatheringPrototypeRegistry::GetInstance();
    ASSERT_TRUE(registry.Register(new ZEPTOnlineGame));
    ZEPTOnlineGame* sent = sampleGame();
    auto* wire = new net::Message;
    ASSERT_TRUE(registry.WriteGathering(*wire, *sent));
    wire->RewindExtraction();
    // ReadGathering chooses the class from the record and hands back an object that the test must
    // release. The caller knows just the base type, so the cast below is what proves that a
    // ZEPTOnlineGame was made and not a plain gathering.
    net::Gathering* received = nullptr;
    ASSERT_TRUE(registry.ReadGathering(*wire, &received));
    auto* game2 = dynamic_cast<ZEPTOnlineGame*>(received);
    ASSERT_NE(game2, nullptr);
    EXPECT_EQ(game2->m_Level, 0x20u);
    received->ReleaseRef();
    wire->ReleaseRef();
    sent->ReleaseRef();
    net::GatheringPrototypeRegistry::Release();
}

TEST(CarDataSets, FieldsGoOutInOrderWithoutGaps)
{
    // Marker values stand at the first word, at the sixth and at the last, with untouched zeros
    // between them. A missing, added or misplaced field moves a marker and changes the text.
    CarDescription description;
    description.m_carMode = 12;
    description.m_gas = 1.0f;
    description.m_type = 7;
    CarPosition position;
    position.x = 1.0f;
    position.z = -2.0f;
    CarStats stats;
    stats.m_DQTime = 1.0f;
    stats.m_carSelect = -1;
    stats.m_playerID = 0x03E8;
    stats.m_totalTime = 2.0f;
    // The markers sit at the first and last elements of the arrays. The flag and 15 part bytes
    // make 16 bytes, so the floats start at offset 16 with no padding: 3 for the velocity and 15
    // for the parts, 16 + 72 = 88.
    CrashData crash;
    crash.m_active = 1;
    crash.m_partDetached[0] = 2;
    crash.m_partDetached[14] = 3;
    crash.m_velocity[0] = 1.0f;
    crash.m_partValue[14] = -1.0f;

    const std::string zeros4 = "00000000";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Each row hides its dataset's type behind a function, so one loop can check all four. The
    // size is stated apart from the hex text, which has twice as many characters: 12 bytes for the
    // position are 24 digits.
    struct Case {
        const char* name;
        std::function<bool(net::Message&)> write;
        std::size_t size;
        std::string hex;
    };
    const Case cases[] = {
        {"CarDescription", [&](net::Message& m) { return net::ddl::WriteFields(description, m); }, 56,
         "0c000000" + repeat(zeros4, 4) + "0000803f" + repeat(zeros4, 7) + "07000000"},
        {"CarPosition", [&](net::Message& m) { return net::ddl::WriteFields(position, m); }, 12,
         "0000803f" + zeros4 + "000000c0"},
        {"CarStats", [&](net::Message& m) { return net::ddl::WriteFields(stats, m); }, 52,
         "0000803f" "ffffffff" + repeat(zeros4, 4) + "e8030000" + repeat(zeros4, 5) + "00000040"},
        {"CrashData", [&](net::Message& m) { return net::ddl::WriteFields(crash, m); }, 88,
         "01" "02" + repeat("00", 13) + "03" + "0000803f" + repeat(zeros4, 2) + repeat(zeros4, 14) + "000080bf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* message = new net::Message;
        ASSERT_TRUE(c.write(*message));
        EXPECT_EQ(payloadSize(*message), c.size);
        EXPECT_EQ(hexOf(*message), c.hex);
        message->ReleaseRef();
    }

    // Read back whole; a dataset cut short stays as it was.
    auto* message = new net::Message;
    ASSERT_TRUE(net::ddl::WriteFields(crash, *message));
    message->RewindExtraction();
    CrashData copy;
    ASSERT_TRUE(net::ddl::ReadFields(copy, *message));
    EXPECT_EQ(copy.m_partDetached[14], 3);
    EXPECT_EQ(copy.m_partValue[14], -1.0f);
    const std::vector<std::uint8_t> bytes = objduptest::PayloadOf(*message);
    auto* cut = new net::Message;
    // One byte short of 88, so just the last float is incomplete. The active flag is the first
    // byte and is 1 in this data; finding it still 0 below shows that nothing was stored before
    // the failure was noticed.
    ASSERT_TRUE(cut->AppendBytes(bytes.data(), 87));
    cut->RewindExtraction();
    CrashData untouched;
    EXPECT_FALSE(net::ddl::ReadFields(untouched, *cut));
    EXPECT_EQ(untouched.m_active, 0);
    message->ReleaseRef();
    cut->ReleaseRef();
}

// The layer's classes and the game's, registered for stations in one
// process.
class GameClasses : public ::testing::Test {
protected:
    // Google Test makes a new fixture for each test and constructs it before the body runs, so the
    // modules are registered before the body creates its harness.
    GameClasses() { onlineRegisterModules(); }

    // A car mastered by station 0 (selection 4) and its duplica on station 1.
    NetCar* publishCar(objduptest::Harness& h, NetCar** duplica)
    {
        // Returns null without touching the caller's duplica if the master cannot be created.
        // Otherwise duplica is null when station 1 has no such car, so callers check both
        // pointers.
        NetCar* master = nullptr;
        {
            // The scope makes station 0's core the current one for creation, publishing and
            // flushing. It ends before the pump.
            net::DOCore::Scope scope(&h.Core(0));
            master = static_cast<NetCar*>(net::DuplicatedObject::CreateMaster(NetCar::GetClassID(), 0));
            if (!master)
                return nullptr;
            // Set before the car is published and duplicated, so that the selection travels with
            // the first copy: the duplica shows 4 without any update being sent.
            master->m_dsCarStats.m_carSelect = 4;
            EXPECT_TRUE(master->Publish(0));
            EXPECT_TRUE(h.Duplicate(0, master, 1));
            net::Station::FlushAll();
        }
        // Flushing sends what station 0 has queued, and the pump then delivers it. Looking the
        // duplica up before this would be too early.
        h.Pump();
        *duplica = dynamic_cast<NetCar*>(h.Find(1, master->GetHandle()));
        return master;
    }
};

TEST_F(GameClasses, TheModuleTakesItsIdsAndNamesTheCarsDataSets)
{
    objduptest::Harness h(1);
    const std::uint32_t car = NetCar::GetClassID();
    ASSERT_NE(car, 0u);
    EXPECT_EQ(World::GetClassID(), car + 1);
    const std::uint32_t character = net::ddl::ClassIDOf<net::Character>::value;
    const std::uint32_t object3D = net::ddl::ClassIDOf<net::Duplicated3DObject>::value;
    ASSERT_NE(character, 0u);
    ASSERT_NE(object3D, 0u);
    // The layer's 3D classes register first; the car counts four past the
    // first id left free after them.
    EXPECT_LT(character, car);
    // Two ids past the car's means that the world took the last one and nothing registered after
    // it. A class added to the module moves these numbers.
    EXPECT_EQ(net::DDLRegistration::GetNextClassID(), car + 2);
    EXPECT_STREQ(net::GetApplicationName(), "ZEPTDragRacingPC");

    net::DOClass* doClass = net::DOClassesTable::GetDOClass(car);
    ASSERT_NE(doClass, nullptr);
    EXPECT_STREQ(doClass->GetClassNameString(), "NetCar");
    // Indexes 1 to 3 are datasets the car inherits and 4 to 7 are its own. The order counts, since
    // the dirty bytes are looked up by the same indexes.
    const struct {
        std::uint8_t index;
        const char* name;
    } names[] = {{1, "ExtrapolatedOrientation"}, {2, "ExtrapolatedPosition"}, {3, "ResourceID"},
                 {4, "CarDescription"},          {5, "CarPosition"},          {6, "CarStats"},
                 {7, "CrashData"}};
    for (const auto& n : names)
        EXPECT_STREQ(doClass->GetDataSetName(n.index), n.name) << int(n.index);
    // 8 is the first index past the last dataset and 200 is far beyond it: both get the same text,
    // so an index out of range is answered without reading past the table.
    EXPECT_STREQ(doClass->GetDataSetName(8), doClass->GetDataSetName(200));
    for (std::uint32_t kind : {car, character, object3D, 1u})
        EXPECT_TRUE(doClass->IsAKindOf(kind)) << kind;
    EXPECT_FALSE(doClass->IsAKindOf(World::GetClassID()));
}

TEST_F(GameClasses, AFreshCarIsClearButItsSelectionAndTracesByMember)
{
    objduptest::Harness h(1);
    net::DOCore::Scope scope(&h.Core(0));
    auto* car = static_cast<NetCar*>(net::DuplicatedObject::CreateMaster(NetCar::GetClassID(), 0));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->m_dsCarStats.m_carSelect, -1);
    EXPECT_EQ(car->m_dsCarStats.m_launchTimer, 0);
    EXPECT_EQ(car->m_dsCarDescription.m_syncState, 0);
    EXPECT_EQ(car->m_dsCrashData.m_partValue[3], 0.0f);
    // The car's own datasets have a dirty byte each, and all start at 0, so a new car has nothing
    // waiting to be sent. The inherited resource id at index 3 has none and gives null.
    for (std::uint8_t index = 4; index <= 7; ++index)
        EXPECT_EQ(*car->DirtyByte(index), 0) << int(index);
    EXPECT_EQ(car->DirtyByte(3), nullptr);
    // Creating the car is enough to enter it in the match's list. The count of exactly 1 also
    // needs the cars of earlier tests to have left the list, as this one does at the end.
    EXPECT_EQ(netMatchCars.count, 1);
    EXPECT_EQ(netMatchCars.cars[0], car);

    net::DOClass* doClass = net::DOClassesTable::GetDOClass(NetCar::GetClassID());
    car->m_dsCrashData.m_active = 1;
    // The lookup takes either a dataset's name, which gives its text with the member named, or the
    // name of a single member, which gives the bare value whichever dataset holds it.
    const struct {
        const char* member;
        const char* text;
    } traces[] = {{"m_dsCrashData", "m_active=1"}, {"m_carSelect", "-1"}, {"m_carMode", "0"}};
    for (const auto& t : traces) {
        net::String out;
        EXPECT_TRUE(doClass->FindDataSetMember(car, t.member, out)) << t.member;
        EXPECT_STREQ(out.CStr(), t.text) << t.member;
    }
    net::String out;
    EXPECT_FALSE(doClass->FindDataSetMember(car, "m_nothing", out));
    // The count is read after the pump, once the deletion has been carried through, and must be
    // back at 0.
    EXPECT_TRUE(car->Delete());
    h.Pump();
    EXPECT_EQ(netMatchCars.count, 0);
}

TEST_F(GameClasses, ACarsDataSetGoesToTheOtherStationOnlyWhenDirty)
{
    objduptest::Harness h(2);
    NetCar* duplica = nullptr;
    NetCar* master = publishCar(h, &duplica);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(duplica, nullptr);
    EXPECT_EQ(duplica->m_dsCarStats.m_carSelect, 4);

    // Changed but not dirty: nothing goes, frame after frame; not even the
    // base's resource id (updates sent on every frame crowd a lossy line).
    const auto updatesIn = [&] { return h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::Update); };
    std::uint32_t before = 0;
    // The first frame gives the baseline, and the three after it must add no update at all. The
    // values written are the same in each frame and the dirty bytes stay 0, so a change alone must
    // not cause a send.
    for (int frame = 0; frame < 4; ++frame) {
        {
            net::DOCore::Scope scope(&h.Core(0));
            master->m_dsCarPosition.x = 10.0f;
            master->m_dsCarDescription.m_mph = 99.0f;
            NetCar_Update(master);
            net::Station::FlushAll();
        }
        h.Pump();
        // The first frame may start the base's extrapolated datasets.
        if (frame == 0)
            before = updatesIn();
    }
    EXPECT_EQ(duplica->m_dsCarPosition.x, 0.0f);
    EXPECT_EQ(duplica->m_dsCarDescription.m_mph, 0.0f);
    EXPECT_EQ(updatesIn(), before);

    // Dirty: the dataset goes and is clean again; the other stays.
    {
        net::DOCore::Scope scope(&h.Core(0));
        // Both datasets differ from the duplica's by now, but just the position is marked. The
        // description's 99 must therefore stay at home while the 10 goes out.
        master->m_dsCarPosition.m_dirty = 1;
        NetCar_Update(master);
        // NetCar_Update itself clears the byte once the dataset is sent, before the flush and
        // before station 1 has received anything.
        EXPECT_EQ(master->m_dsCarPosition.m_dirty, 0);
        EXPECT_EQ(master->m_dsCarDescription.m_dirty, 0);
        net::Station::FlushAll();
    }
    h.Pump();
    EXPECT_EQ(duplica->m_dsCarPosition.x, 10.0f);
    EXPECT_EQ(duplica->m_dsCarDescription.m_mph, 0.0f);

    // A duplica refreshes instead of sending.
    {
        net::DOCore::Scope scope(&h.Core(1));
        duplica->m_dsCarStats.m_dirty = 1;
        NetCar_Update(duplica);
    }
    h.Pump();
    EXPECT_EQ(master->m_dsCarStats.m_carSelect, 4);
    // Both stations live in one process and share this list, so the master and its duplica count
    // as two cars.
    EXPECT_EQ(netMatchCars.count, 2);
}

// An update that could not be sent (the link down for a moment) is not lost:
// the dataset stays dirty and goes with the next update once the link is up.
TEST_F(GameClasses, ADirtyDataSetThatReachedNoStationGoesWithALaterUpdate)
{
    objduptest::Harness h(2);
    NetCar* duplica = nullptr;
    NetCar* master = publishCar(h, &duplica);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(duplica, nullptr);

    // With the link in this state the update reaches no station. NetCar_Update must then leave the
    // dirty byte at 1, since clearing it would lose the change for good.
    h.Link(0, 1)->SetState(net::LoopbackEndPoint::kGoingAway);
    {
        net::DOCore::Scope scope(&h.Core(0));
        master->m_dsCarDescription.m_syncState = 2;
        master->m_dsCarDescription.m_dirty = 1;
        NetCar_Update(master);
        EXPECT_EQ(master->m_dsCarDescription.m_dirty, 1);
        net::Station::FlushAll();
    }
    h.Pump();
    EXPECT_EQ(duplica->m_dsCarDescription.m_syncState, 0);

    h.Link(0, 1)->SetState(net::LoopbackEndPoint::kConnected);
    {
        net::DOCore::Scope scope(&h.Core(0));
        // Nothing is changed or marked again here: the byte left from the failed attempt is the
        // only reason for this send, and it drops to 0 once the send succeeds.
        NetCar_Update(master);
        EXPECT_EQ(master->m_dsCarDescription.m_dirty, 0);
        net::Station::FlushAll();
    }
    h.Pump();
    EXPECT_EQ(duplica->m_dsCarDescription.m_syncState, 2);
}

TEST_F(GameClasses, NumbersAPeerSendsThatNoCarCanHaveAreIgnored)
{
    objduptest::Harness h(2);
    NetCar* duplica = nullptr;
    NetCar* master = publishCar(h, &duplica);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(duplica, nullptr);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The opponent's forward direction: each row sent in turn, and what the
    // duplica then holds.
    const struct {
        float sent[3];
        float held[3];
    } directions[] = {
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},  {{nan, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},  {{1.0e-7f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, inf, 0.0f}, {0.0f, 0.0f, 1.0f}},   {{0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}},
    };
    // The rows depend on their order, since a refused one leaves what an earlier row set. The
    // first is taken; the NaN, the zero vector, the one of length 1e-7 and the infinite one all
    // leave 0, 0, 1. The last is taken as sent, 0.5 long and not scaled to 1.
    for (const auto& d : directions) {
        SCOPED_TRACE(testing::Message() << d.sent[0] << " " << d.sent[1] << " " << d.sent[2]);
        {
            net::DOCore::Scope scope(&h.Core(0));
            master->m_dsOrientation.SetValues(d.sent[0], d.sent[1], d.sent[2]);
            master->m_dsOrientation.m_bySendNow = 1;
            // The result is asserted so that a row which was never sent stops the test. It would
            // otherwise look like a value the duplica had ignored.
            ASSERT_TRUE(master->Update(&master->m_dsOrientation));
            net::Station::FlushAll();
        }
        h.Pump();
        float held[3];
        duplica->m_dsOrientation.GetValues(held);
        // Exact comparison works because no expected value is a NaN, which is unequal even to
        // itself. A NaN that got through would fail here.
        EXPECT_EQ(held[0], d.held[0]);
        EXPECT_EQ(held[1], d.held[1]);
        EXPECT_EQ(held[2], d.held[2]);
    }
    // The car's position: a finite one is taken, a non-finite one is not.
    const struct {
        float sent;
        float held;
    } positions[] = {{5.0f, 5.0f}, {nan, 5.0f}, {-inf, 5.0f}, {0.0f, 0.0f}};
    // The 5 must survive the NaN and the negative infinity. The closing 0 is taken, because zero
    // is a valid coordinate although a zero vector is no direction.
    for (const auto& p : positions) {
        SCOPED_TRACE(p.sent);
        {
            net::DOCore::Scope scope(&h.Core(0));
            master->m_dsCarPosition.x = p.sent;
            master->m_dsCarPosition.m_dirty = 1;
            NetCar_Update(master);
            net::Station::FlushAll();
        }
        h.Pump();
        EXPECT_EQ(duplica->m_dsCarPosition.x, p.held);
    }
}

TEST_F(GameClasses, TheWorldIsMadeOnlyFromItsRegisteredEntry)
{
    {
        // Registered: the entry makes the master of the world.
        objduptest::Harness h(1);
        // Creation needs a current core, here that of the only station. The scope and the harness
        // both end with this block, which sets up the second half of the test.
        net::DOCore::Scope scope(&h.Core(0));
        World* world = World::CreateWellKnown();
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->GetHandle(), World::GetWellKnownHandle());
        EXPECT_TRUE(world->IsADuplicationMaster());
        // Only one of it.
        EXPECT_EQ(World::CreateWellKnown(), nullptr);
    }
    // Cleared so that the code read at the end comes from the next call and not from the refused
    // second world above.
    net::SystemError::ClearThreadErrors();
    // The harness has unregistered every class: the entry names no class.
    EXPECT_EQ(World::CreateWellKnown(), nullptr);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE0030007u);
}

}  // namespace
