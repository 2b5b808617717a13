// A station stalled (SIGSTOP) past the session's time-out while the other
// notices it gone, then stays, leaves or is killed. The stalled one, going on
// (SIGCONT), drops the other's station, whatever waited for it in its
// socket, then leaves: its teardown ends within its own time-outs, with no
// report of a corrupted core, and the process exits cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "station_process.h"

namespace {

using objdup_test::OkValue;
using objdup_test::ParseHex;
using objdup_test::StationProcess;
using objdup_test::Words;

// The end point and station time-outs of these stations; the termination job
// gives up after the station time-out and 5 s.
constexpr int kTimeoutMs = 2000;
// Hang guards only: each wait ends as soon as what it waits for happens.
constexpr int kSettleMs = 60000;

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

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Other { Stays, Leaves, IsKilled };

struct Case {
    const char* name;
    bool masterStalls;
    Other other;
};

class TeardownAfterStall : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("zept_teardown_" + std::to_string(getpid()) + "_" + GetParam().name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::unique_ptr<StationProcess> start(const std::string& name)
    {
        auto station = std::make_unique<StationProcess>(
            name, std::vector<std::string>{"--timeout", std::to_string(kTimeoutMs)}, (m_dir / name).string());
        EXPECT_TRUE(station->IsReady()) << name << " did not start: " << station->GetStartAnswer();
        return station;
    }
    std::string errors(const std::string& name) const { return readFile(m_dir / name); }

    std::filesystem::path m_dir;
};

TEST_P(TeardownAfterStall, TheStalledStationLeavesWithinItsTimeOutsOnceItGoesOn)
{
    const Case& c = GetParam();
    std::unique_ptr<StationProcess> master = start("A");
    std::unique_ptr<StationProcess> joiner = start("B");
    ASSERT_TRUE(master->IsReady() && joiner->IsReady());
    const std::uint32_t masterStation = ParseHex(OkValue(master->Command("create s")));
    const std::uint32_t joinerStation = ParseHex(OkValue(joiner->Command("join " + std::to_string(master->GetPort()), 40000)));
    ASSERT_NE(masterStation, 0u);
    ASSERT_NE(joinerStation, 0u);
    for (StationProcess* station : {master.get(), joiner.get()})
        ASSERT_EQ(Words(station->Command("publish 1", 60000)).size(), 2u);
    ASSERT_TRUE(eventually([&] { return joiner->GetDump().CountOf("TestObject") == 2; }));
    ASSERT_TRUE(eventually([&] { return master->GetDump().CountOf("TestObject") == 2; }));

    StationProcess& stalled = c.masterStalls ? *master : *joiner;
    StationProcess& other = c.masterStalls ? *joiner : *master;
    const std::string stalledName = c.masterStalls ? "A" : "B";
    const std::uint32_t stalledStation = c.masterStalls ? masterStation : joinerStation;
    const std::uint32_t otherStation = c.masterStalls ? joinerStation : masterStation;
    stalled.Stop();
    // The other's time-out has passed once it has dropped the stalled station.
    EXPECT_TRUE(eventually([&] { return !other.GetDump().Has(stalledStation); }));
    switch (c.other) {
    case Other::Stays: break;
    case Other::Leaves:
        EXPECT_EQ(other.Command("leave", kSettleMs), "ok");
        EXPECT_EQ(other.WaitForExit(kSettleMs), 0);
        break;
    case Other::IsKilled: other.Kill(); break;
    }
    stalled.Resume();
    // Held by an end point that no fault reaches, it would stay for good.
    EXPECT_TRUE(eventually([&] { return !stalled.GetDump().Has(otherStation); }))
        << "the stalled station still holds the other's\n"
        << errors(stalledName);
    EXPECT_EQ(stalled.Command("leave", kSettleMs), "ok");
    EXPECT_EQ(stalled.WaitForExit(kSettleMs), 0);
    const std::string trace = errors(stalledName);
    EXPECT_EQ(trace.find("An error has been detected in the DOCore."), std::string::npos) << trace;
    EXPECT_EQ(trace.find("JobTerminateDOCore timed out"), std::string::npos) << trace;

    if (c.other == Other::Stays) {
        EXPECT_EQ(other.Command("leave", kSettleMs), "ok");
        EXPECT_EQ(other.WaitForExit(kSettleMs), 0);
    }
}

const Case cases[] = {
    {"MasterStalledTheOtherStays", true, Other::Stays},
    {"MasterStalledTheOtherLeaves", true, Other::Leaves},
    {"MasterStalledTheOtherIsKilled", true, Other::IsKilled},
    {"JoinerStalledTheOtherStays", false, Other::Stays},
    {"JoinerStalledTheOtherLeaves", false, Other::Leaves},
    {"JoinerStalledTheOtherIsKilled", false, Other::IsKilled},
};

INSTANTIATE_TEST_SUITE_P(Cases, TeardownAfterStall, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
