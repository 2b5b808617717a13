// Sessions across station processes on loopback, each checked through the
// stations' dumps: joins, replication, calls, ids, migration, leaving,
// faults, the election of a new master, malformed input and discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station_process.h"

namespace {

using objdup_test::Dump;
using objdup_test::OkValue;
using objdup_test::ParseHex;
using objdup_test::StationProcess;
using objdup_test::Words;

// The end point time-out of the stations: faults are noticed within it.
constexpr int kEndPointTimeoutMs = 2000;
// How long a scenario waits for a state it expects before it gives up.
constexpr int kSettleMs = 20000;

std::vector<std::string> stationOptions(std::vector<std::string> extra = {})
{
    std::vector<std::string> options = {"--timeout", std::to_string(kEndPointTimeoutMs)};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

std::unique_ptr<StationProcess> start(const std::string& name, std::vector<std::string> extra = {})
{
    auto station = std::make_unique<StationProcess>(name, stationOptions(std::move(extra)));
    EXPECT_TRUE(station->IsReady()) << name << " did not start: " << station->GetStartAnswer();
    return station;
}

// Polls until the condition holds or the time is up; the last answer.
bool eventually(const std::function<bool()>& condition, int timeoutMs = kSettleMs)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string join(StationProcess& station, const StationProcess& master)
{
    return station.Command("join " + std::to_string(master.GetPort()), 40000);
}

std::vector<std::uint32_t> publish(StationProcess& station, unsigned count)
{
    std::vector<std::uint32_t> handles;
    std::vector<std::string> words = Words(station.Command("publish " + std::to_string(count), 60000));
    if (words.empty() || words[0] != "ok")
        return handles;
    for (std::size_t i = 1; i < words.size(); ++i)
        handles.push_back(ParseHex(words[i]));
    return handles;
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// A session of a master and the given number of joiners.
struct Session {
    std::vector<std::unique_ptr<StationProcess>> stations;
    std::vector<std::uint32_t> handles;  // each station's own

    explicit Session(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            stations.push_back(start(std::string(1, static_cast<char>('A' + i))));
        handles.push_back(ParseHex(OkValue(stations[0]->Command("create s"))));
        for (std::size_t i = 1; i < count; ++i)
            handles.push_back(ParseHex(OkValue(join(*stations[i], *stations[0]))));
    }
    StationProcess& operator[](std::size_t i) { return *stations[i]; }
};

std::string describe(const Dump& dump)
{
    std::string text = "local " + hex(dump.local) + "\n";
    for (const auto& [handle, object] : dump.objects)
        text += hex(handle) + " " + object.className + " master " + hex(object.master) + " state " +
                std::to_string(object.state) + "\n";
    return text;
}

// Every station of the dump is known to all and participates.
bool allParticipate(const Dump& dump, const std::vector<std::uint32_t>& stations)
{
    for (std::uint32_t station : stations) {
        auto it = dump.objects.find(station);
        if (it == dump.objects.end() || it->second.state != 3 || it->second.master != station)
            return false;
    }
    return true;
}

struct JoinCase {
    const char* name;
    std::vector<std::string> options;
    const char* answer;  // "ok" or the error the join reports
};

TEST(Sessions, JoinChecksTheVersionAndTheOptionTable)
{
    const JoinCase cases[] = {
        {"same product", {}, "ok"},
        {"other application", {"--app", "Other"}, "error e0030011"},
        {"other application, name check skipped", {"--app", "Other", "--options", "2"}, "ok"},
        {"build differing in its low half", {"--build", "055b0002"}, "ok"},
        {"other build", {"--build", "055c0001"}, "error e0030011"},
        {"other version", {"--version", "00040004"}, "error e0030011"},
        {"option outside the accepted mask", {"--options", "8"}, "error e0030011"},
    };
    auto master = start("A");
    std::uint32_t masterStation = ParseHex(OkValue(master->Command("create s")));
    ASSERT_NE(masterStation, 0u);
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto joiner = start("B", c.options);
        std::string answer = join(*joiner, *master);
        if (std::string(c.answer) != "ok") {
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(joiner->GetDump().sessionState, 0u);
            continue;
        }
        std::uint32_t own = ParseHex(OkValue(answer));
        ASSERT_NE(own, 0u) << answer;
        EXPECT_NE(own, masterStation);
        // The joiner masters its own station, participates and has a
        // synchronised clock; the master sees the same.
        Dump mine = joiner->GetDump();
        EXPECT_EQ(mine.local, own);
        EXPECT_EQ(mine.sessionState, 2u);
        EXPECT_TRUE(allParticipate(mine, {masterStation, own}));
        EXPECT_EQ(joiner->Command("clock"), "ok 1");
        EXPECT_TRUE(eventually([&] { return allParticipate(master->GetDump(), {masterStation, own}); }));
        EXPECT_EQ(joiner->Command("leave", 30000), "ok");
        EXPECT_TRUE(eventually([&] { return !master->GetDump().Has(own); }));
    }
}

TEST(Sessions, UpdatesArriveInOrderWithAndWithoutBundling)
{
    for (bool bundling : {false, true}) {
        SCOPED_TRACE(bundling ? "bundling on" : "bundling off");
        Session session(2);
        std::vector<std::uint32_t> objects = publish(session[0], 1);
        ASSERT_EQ(objects.size(), 1u);
        std::string object = hex(objects[0]);
        ASSERT_TRUE(eventually([&] { return session[1].GetDump().Has(objects[0]); }));
        EXPECT_EQ(session[0].Command(std::string("bundling ") + (bundling ? "on" : "off")), "ok");
        EXPECT_EQ(session[0].Command("burst " + object + " 5000", 60000), "ok");
        // Every value the duplica took was newer than the one before, and
        // the last one is the master's last.
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            std::vector<std::string> words = Words(session[1].Command("seen " + object));
            seen = words.size() == 5 ? words[1] + " " + words[2] + " " + words[3] : "";
            return words.size() == 5 && words[3] == "5000";
        }));
        std::vector<std::string> values = Words(seen);
        ASSERT_EQ(values.size(), 3u) << seen;
        EXPECT_EQ(values[1], "1") << "a value went backwards";
        EXPECT_EQ(values[2], "5000");
        // Texts at the edges of their counted length.
        for (unsigned length : {0u, 1u, 65534u}) {
            EXPECT_EQ(session[0].Command("label " + object + " " + std::to_string(length)), "ok");
            EXPECT_TRUE(eventually([&] {
                std::vector<std::string> words = Words(session[1].Command("seen " + object));
                return words.size() == 5 && words[4] == std::to_string(length);
            })) << length;
        }
    }
}

TEST(Sessions, ALateJoinerHoldsEveryObjectAtItsLatestValue)
{
    Session session(1);
    std::vector<std::uint32_t> objects = publish(session[0], 50);
    ASSERT_EQ(objects.size(), 50u);
    for (std::size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(session[0].Command("update " + hex(objects[i]) + " " + std::to_string(100 + i) + " v" +
                                     std::to_string(i)),
                  "ok");
    auto late = start("C");
    ASSERT_NE(ParseHex(OkValue(join(*late, session[0]))), 0u);
    EXPECT_TRUE(eventually([&] { return late->GetDump().CountOf("TestObject") == 50; }));
    Dump dump = late->GetDump();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        auto it = dump.objects.find(objects[i]);
        ASSERT_NE(it, dump.objects.end()) << hex(objects[i]);
        EXPECT_EQ(it->second.seq, 100 + i);
        EXPECT_EQ(it->second.text, "v" + std::to_string(i));
        EXPECT_EQ(it->second.master, session.handles[0]);
    }
}

struct CallCase {
    const char* name;
    int caller;     // index of the calling station
    int owner;      // index of the station that masters the target
    bool deleted;   // the target is deleted first
    unsigned flags; // call flags
    const char* answer;
};

TEST(Sessions, RemoteCallOutcomes)
{
    const CallCase cases[] = {
        {"from a duplica to the master", 1, 0, false, 0, "ok 5"},
        {"from the master's side to the other", 0, 1, false, 0, "ok 5"},
        {"on the master itself", 0, 0, false, 0, "ok 5"},
        {"one way: done once sent", 1, 0, false, 4, "ok 0"},
        {"the target must be a master: it goes to the master", 1, 0, false, 64, "ok 5"},
        {"a deleted target", 1, 0, true, 0, "error 80060004"},
    };
    Session session(2);
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> objects = publish(session[c.owner], 1);
        ASSERT_EQ(objects.size(), 1u);
        std::string object = hex(objects[0]);
        ASSERT_TRUE(eventually([&] { return session[c.caller].GetDump().Has(objects[0]); }));
        if (c.deleted) {
            ASSERT_EQ(session[c.owner].Command("delete " + object), "ok");
        }
        std::string answer = session[c.caller].Command("call " + object + " 2 3 " + std::to_string(c.flags));
        if (c.deleted) {
            // The duplica may still be there when the call goes out.
            EXPECT_TRUE(answer == "error 80060004" || answer == "error 80060001") << answer;
        } else {
            EXPECT_EQ(answer, c.answer);
        }
    }
}

TEST(Sessions, ObjectIdsAreUniqueAcrossThreeStations)
{
    Session session(3);
    std::set<std::uint32_t> all;
    std::size_t published = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint32_t> objects = publish(session[i], 600);
        ASSERT_EQ(objects.size(), 600u);
        published += objects.size();
        all.insert(objects.begin(), objects.end());
    }
    EXPECT_EQ(all.size(), published);
    // And every station ends up holding all of them.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(eventually([&] { return session[i].GetDump().CountOf("TestObject") == published; })) << i;
}

TEST(Sessions, MigrationMovesTheMasterAndTheUpdates)
{
    Session session(2);
    std::vector<std::uint32_t> objects = publish(session[0], 1);
    ASSERT_EQ(objects.size(), 1u);
    std::string object = hex(objects[0]);
    ASSERT_TRUE(eventually([&] { return session[1].GetDump().Has(objects[0]); }));
    std::uint32_t before = session[0].GetDump().objects[objects[0]].level;
    EXPECT_EQ(session[0].Command("emigrate " + object + " " + hex(session.handles[1])), "ok");
    EXPECT_TRUE(eventually([&] {
        Dump a = session[0].GetDump();
        Dump b = session[1].GetDump();
        return a.objects[objects[0]].master == session.handles[1] &&
               b.objects[objects[0]].master == session.handles[1];
    }));
    EXPECT_GT(session[1].GetDump().objects[objects[0]].level, before);
    // The old master can no longer update; the new one can, and its values
    // reach the old one.
    EXPECT_NE(session[0].Command("update " + object + " 9"), "ok");
    EXPECT_EQ(session[1].Command("update " + object + " 77 moved"), "ok");
    EXPECT_TRUE(eventually([&] {
        Dump dump = session[0].GetDump();
        const auto& copy = dump.objects[objects[0]];
        return copy.seq == 77 && copy.text == "moved";
    }));
}

TEST(Sessions, AnOrderlyLeaveHandsObjectsOverAndLeavesTheOthersAlone)
{
    Session session(3);
    std::vector<std::uint32_t> objects = publish(session[1], 2);
    ASSERT_EQ(objects.size(), 2u);
    std::vector<std::uint32_t> others = publish(session[2], 1);
    ASSERT_EQ(others.size(), 1u);
    for (int i : {0, 2})
        ASSERT_TRUE(eventually([&] { return session[i].GetDump().CountOf("TestObject") == 3; }));
    EXPECT_EQ(session[1].Command("leave", 40000), "ok");
    EXPECT_EQ(session[1].WaitForExit(10000), 0);
    for (int i : {0, 2}) {
        EXPECT_TRUE(eventually([&] {
            Dump dump = session[i].GetDump();
            if (dump.Has(session.handles[1]) || dump.CountOf("TestObject") != 3)
                return false;
            // The leaver's objects went on with a station that stays.
            for (std::uint32_t object : objects)
                if (dump.objects[object].master == session.handles[1])
                    return false;
            return allParticipate(dump, {session.handles[0], session.handles[2]});
        })) << i;
    }
    EXPECT_EQ(session[2].Command("call " + hex(objects[0]) + " 1 1"), "ok 2");
}

TEST(Sessions, AKilledStationIsRemovedAndItsCallsFail)
{
    Session session(3);
    std::vector<std::uint32_t> objects = publish(session[1], 1);
    ASSERT_EQ(objects.size(), 1u);
    for (int i : {0, 2})
        ASSERT_TRUE(eventually([&] { return session[i].GetDump().Has(objects[0]); }));
    session[1].Kill();
    // A call to the dead station fails rather than hangs.
    std::string answer = session[0].Command("call " + hex(objects[0]) + " 1 1", 30000);
    EXPECT_TRUE(answer.rfind("error ", 0) == 0) << answer;
    for (int i : {0, 2}) {
        EXPECT_TRUE(eventually([&] {
            Dump dump = session[i].GetDump();
            return !dump.Has(session.handles[1]) && !dump.Has(objects[0]) &&
                   allParticipate(dump, {session.handles[0], session.handles[2]});
        })) << i << "\n" << describe(session[i].GetDump());
    }
    std::vector<std::uint32_t> later = publish(session[2], 1);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(eventually([&] { return session[0].GetDump().Has(later[0]); }));
}

TEST(Sessions, AfterTheMasterIsKilledTheOthersAgreeOnANewOne)
{
    Session session(3);
    std::vector<std::uint32_t> b = publish(session[1], 1);
    std::vector<std::uint32_t> c = publish(session[2], 1);
    ASSERT_EQ(b.size() + c.size(), 2u);
    for (int i : {1, 2})
        ASSERT_TRUE(eventually([&] { return session[i].GetDump().CountOf("TestObject") == 2; }));
    session[0].Kill();
    // One master for the session's own objects, the same on both.
    std::uint32_t newMaster = 0;
    EXPECT_TRUE(eventually([&] {
        Dump one = session[1].GetDump();
        Dump two = session[2].GetDump();
        if (one.Has(session.handles[0]) || two.Has(session.handles[0]))
            return false;
        std::set<std::uint32_t> masters;
        for (const Dump* dump : {&one, &two})
            for (const auto& [handle, object] : dump->objects)
                if (object.className == "Session" || object.className == "PromotionReferee" ||
                    object.className == "SessionClock" || object.className == "IDGenerator")
                    masters.insert(object.master);
        if (masters.size() != 1)
            return false;
        newMaster = *masters.begin();
        return newMaster == session.handles[1] || newMaster == session.handles[2];
    }));
    ASSERT_NE(newMaster, 0u);
    EXPECT_EQ(session[1].Command("call " + hex(c[0]) + " 2 2"), "ok 4");
    EXPECT_EQ(session[2].Command("call " + hex(b[0]) + " 3 3"), "ok 6");
    // A fourth station joins through the new master.
    StationProcess& through = newMaster == session.handles[1] ? session[1] : session[2];
    auto late = start("D");
    std::uint32_t own = ParseHex(OkValue(join(*late, through)));
    ASSERT_NE(own, 0u);
    EXPECT_TRUE(eventually([&] {
        Dump dump = late->GetDump();
        return dump.CountOf("TestObject") == 2 &&
               allParticipate(dump, {session.handles[1], session.handles[2], own});
    }));
}

TEST(Sessions, AJoinThatIsNeverDecidedEndsAtItsDeadline)
{
    auto master = start("A", {"--defer-joins", "1", "--join-deadline", "1500"});
    std::uint32_t own = ParseHex(OkValue(master->Command("create s")));
    ASSERT_NE(own, 0u);
    auto joiner = start("B", {"--join-deadline", "1500"});
    EXPECT_EQ(join(*joiner, *master), "error e0030012");
    EXPECT_EQ(joiner->GetDump().sessionState, 0u);
    // The master drops the station it made for the joiner, and goes on.
    EXPECT_TRUE(eventually([&] {
        Dump dump = master->GetDump();
        return dump.CountOf("Station") == 1 && allParticipate(dump, {own});
    }));
}

TEST(Sessions, AStationLeavesWhileItsMasterIsGone)
{
    Session session(2);
    session[0].Kill();
    // The leave does not wait for the master's answer beyond its time-out.
    EXPECT_EQ(session[1].Command("leave", 60000), "ok");
    EXPECT_EQ(session[1].WaitForExit(10000), 0);
}

TEST(Sessions, MalformedMessagesChangeNothing)
{
    // Each with a valid checksum: truncated bodies, counts far past the end,
    // handles of objects and classes that do not exist, unknown types.
    const char* messages[] = {
        "00",                                   // JOIN_REQUEST cut short
        "0001",                                 // JOIN_RESPONSE cut short
        "0101020000000200000000ffff",           // a welcome nobody waits for
        "02",                                   // UPDATE without its handle
        "0201002000",                           // UPDATE of an unknown object
        "02ffffffff01aabbccdd",                 // UPDATE of an unknown class
        "04",                                   // DELETE cut short
        "04ffffffff",                           // DELETE of a foreign handle
        "05ffffff0f0100",                       // ACTION on a foreign handle
        "080100",                               // CALL_OUTCOME cut short
        "0a0100",                               // RMC_CALL cut short
        "0a01000000000000000000ffffffff0100",   // RMC_CALL on a foreign handle
        "0b0900",                               // RMC_RESPONSE for no call
        "0d0100",                               // FETCH cut short
        "0f",                                   // empty bundle
        "0fffffffff00",                         // bundle claiming 4 GiB
        "0f0500000002",                         // bundle with a cut inner message
        "10",                                   // migration without a method
        "1001000000010000000200ffffffff",       // migration request cut short
        "1002000000020000000100000020ffffffff00", // migration with 4 GiB of data
        "1003000000030000ffffffff",             // migration list of 4 G handles
        "14ffffffff",                           // participants request with a huge count
        "15",                                   // participants response nobody waits for
        "ff00000000",                           // end of stream from a peer
        "7f",                                   // unknown type
    };
    Session session(2);
    std::vector<std::uint32_t> objects = publish(session[0], 3);
    ASSERT_EQ(objects.size(), 3u);
    ASSERT_TRUE(eventually([&] { return session[1].GetDump().CountOf("TestObject") == 3; }));
    Dump before = session[1].GetDump();
    long memoryBefore = session[1].GetResidentKB();
    for (int round = 0; round < 20; ++round)
        for (const char* bytes : messages)
            ASSERT_EQ(session[0].Command("inject " + hex(session.handles[1]) + " " + bytes), "ok") << bytes;
    // The session still works, and nothing changed on the receiver. The
    // update comes after everything injected, so once it is there the
    // receiver has been through all of it.
    EXPECT_EQ(session[0].Command("update " + hex(objects[1]) + " 5 after"), "ok");
    EXPECT_TRUE(eventually([&] { return session[1].GetDump().objects[objects[1]].seq == 5; }));
    EXPECT_EQ(session[1].Command("call " + hex(objects[0]) + " 20 22"), "ok 42");
    Dump after = session[1].GetDump();
    EXPECT_TRUE(session[1].IsAlive());
    ASSERT_EQ(after.objects.size(), before.objects.size());
    for (const auto& [handle, object] : before.objects) {
        ASSERT_TRUE(after.Has(handle)) << hex(handle);
        EXPECT_EQ(after.objects[handle].master, object.master) << hex(handle);
        EXPECT_EQ(after.objects[handle].state, object.state) << hex(handle);
        if (handle != objects[1]) {
            EXPECT_EQ(after.objects[handle].seq, object.seq) << hex(handle);
        }
    }
    // Bounded memory: nothing of the 500 messages was kept.
    long memoryAfter = session[1].GetResidentKB();
    ASSERT_GT(memoryBefore, 0);
    EXPECT_LT(memoryAfter - memoryBefore, 16 * 1024);
}

TEST(Sessions, LanDiscoveryFindsTheSessionWithItsAttributes)
{
    std::string lanPort = std::to_string(StationProcess::FreeUdpPort());
    auto host = start("A", {"--lan-port", lanPort});
    ASSERT_NE(ParseHex(OkValue(host->Command("create lanparty"))), 0u);
    EXPECT_EQ(host->Command("describe track quarter"), "ok");
    EXPECT_EQ(host->Command("describe mode bracket"), "ok");
    // The seeker's own discovery port is taken by the host: it listens on
    // another and still reaches the host's.
    auto seeker = start("B", {"--lan-port", lanPort});
    EXPECT_EQ(seeker->Command("discover"), "ok lanparty ZEPTStation mode=bracket|track=quarter|");
    // Without a session there is nothing to find.
    auto other = start("C", {"--lan-port", lanPort});
    host->Command("leave", 30000);
    EXPECT_EQ(other->Command("discover"), "ok");
}

TEST(Sessions, LanDiscoveryFindsTheSessionAfterItsMasterChanged)
{
    std::string lanPort = std::to_string(StationProcess::FreeUdpPort());
    // The joiner holds the discovery port: it answers probes once it masters
    // the session, and not before.
    auto joiner = start("B", {"--lan-port", lanPort});
    auto host = start("A", {"--lan-port", lanPort});
    std::uint32_t hostStation = ParseHex(OkValue(host->Command("create lanparty")));
    ASSERT_NE(hostStation, 0u);
    EXPECT_EQ(host->Command("describe track quarter"), "ok");
    std::uint32_t joinerStation = ParseHex(OkValue(join(*joiner, *host)));
    ASSERT_NE(joinerStation, 0u);
    auto seeker = start("C", {"--lan-port", lanPort});
    EXPECT_EQ(seeker->Command("discover"), "ok");
    // The host leaves in order: the joiner masters the session.
    EXPECT_EQ(host->Command("leave", 30000), "ok");
    ASSERT_TRUE(eventually([&] { return joiner->GetDump().sessionState == 1u; }));
    EXPECT_EQ(seeker->Command("discover"), "ok lanparty ZEPTStation track=quarter|");
}

// Stations that dial the well-known port reach the session after the
// station that held it has left: the remaining station with the lowest
// handle listens there too.
TEST(Sessions, TheWellKnownPortLeadsToTheSessionAfterItsHolderLeft)
{
    const std::uint16_t free = StationProcess::FreeUdpPort();
    ASSERT_NE(free, 0u);
    std::string wellKnown = std::to_string(free);
    auto host = start("A", {"--port", wellKnown});
    ASSERT_EQ(std::to_string(host->GetPort()), wellKnown);
    auto second = start("B", {"--port", wellKnown});
    auto third = start("C", {"--port", wellKnown});
    ASSERT_NE(second->GetPort(), host->GetPort());
    ASSERT_NE(ParseHex(OkValue(host->Command("create wellknown"))), 0u);
    std::uint32_t secondStation = ParseHex(OkValue(join(*second, *host)));
    std::uint32_t thirdStation = ParseHex(OkValue(join(*third, *host)));
    ASSERT_NE(secondStation, 0u);
    ASSERT_NE(thirdStation, 0u);
    EXPECT_EQ(host->Command("leave", 30000), "ok");
    EXPECT_EQ(host->WaitForExit(10000), 0);

    auto late = start("D", {"--port", std::to_string(StationProcess::BasePort() + 23)});
    std::uint32_t lateStation = 0;
    ASSERT_TRUE(eventually([&] {
        lateStation = ParseHex(OkValue(late->Command("join " + wellKnown, 40000)));
        return lateStation != 0;
    })) << "nobody answers on the well-known port";
    ASSERT_TRUE(eventually([&] {
        Dump dump = late->GetDump();
        return dump.Has(secondStation) && dump.Has(thirdStation);
    }));
}

// Orderly leaves and a kill at the same moment, then the master and the last
// duplica leaving together: every leave ends, the survivors agree on who is
// left, and nothing of a gone station stays behind.
TEST(Sessions, LeavesAndAKillTogetherKeepTeardownInOrder)
{
    Session session(5);
    std::vector<std::vector<std::uint32_t>> objects;
    for (std::size_t i = 0; i < 5; ++i) {
        objects.push_back(publish(session[i], 1));
        ASSERT_EQ(objects.back().size(), 1u);
    }
    ASSERT_TRUE(eventually([&] { return session[4].GetDump().CountOf("TestObject") == 5; }));
    session[2].Kill();
    std::vector<std::thread> leaving;
    std::string answers[5];
    for (std::size_t i : {1u, 3u})
        leaving.emplace_back([&, i] { answers[i] = session[i].Command("leave", 40000); });
    for (std::thread& thread : leaving)
        thread.join();
    for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(answers[i], "ok") << i;
        EXPECT_EQ(session[i].WaitForExit(10000), 0) << i;
    }
    for (std::size_t i : {0u, 4u}) {
        EXPECT_TRUE(eventually([&] {
            Dump dump = session[i].GetDump();
            if (dump.CountOf("Station") != 2 || !allParticipate(dump, {session.handles[0], session.handles[4]}))
                return false;
            // The leavers' objects went on; every object has a master here.
            for (std::size_t leaver : {1u, 3u})
                if (!dump.Has(objects[leaver][0]))
                    return false;
            for (const auto& [handle, object] : dump.objects)
                if (object.master != session.handles[0] && object.master != session.handles[4])
                    return false;
            return true;
        })) << i << "\n" << describe(session[i].GetDump());
    }
    leaving.clear();
    for (std::size_t i : {0u, 4u})
        leaving.emplace_back([&, i] { answers[i] = session[i].Command("leave", 40000); });
    for (std::thread& thread : leaving)
        thread.join();
    for (std::size_t i : {0u, 4u}) {
        EXPECT_EQ(answers[i], "ok") << i;
        EXPECT_EQ(session[i].WaitForExit(10000), 0) << i;
    }
}

}  // namespace
