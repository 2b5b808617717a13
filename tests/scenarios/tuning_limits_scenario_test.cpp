// A tune file written by hand (or moved from another class's folder) with
// values outside the class's limits: the program loads it clamped, says how
// many values it moved, and the car races on the clamped values; a file with
// a value that is not a number is refused with its reason and the car keeps
// its tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "car/car_data.h"
#include "platform/win32/systime.h"
#include "car/setup/tuning.h"
#include "career/save_files.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Title page to the tuning page of a Funny Car quick race on the first
// track.
const std::string toTuningPage = scenario::toQuickTuningPage();

const char* const loadFirstTune = R"(
+30 L               # load tune
wait focus item=ABDAC1
+30 Return          # the first file
wait pageReady set=quick id=ABDE47 within 300
)";

void writeTune(Game& game, const char* name, const TuningRecord& record)
{
    const std::string path = game.file(std::string("SavedGames/Tuning/FC/") + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SYSTEMTIME stamp{};
    stamp.wYear = 2026;
    stamp.wMonth = 12;
    stamp.wDay = 1;
    std::uint8_t bytes[tuneFileBytes];
    tuneFileBuild(record, stamp, bytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(TuningLimits, AHandEditedTuneRacesClampedAndABrokenOneIsRefused)
{
    Game game;
    TuningRecord wild = tuningClassDefaults[classFunnyCar];
    // A fuel car never reads its ratios; these lie inside the limits.
    std::copy(std::begin(tuningClassDefaults[classProStock].gearRatio),
              std::end(tuningClassDefaults[classProStock].gearRatio), wild.gearRatio);
    wild.gearRatio[6] = 1.0f;
    wild.frontBallast = 900.0f;        // 0 to 200
    wild.tirePressure = 1.5f;          // 4 to 8
    wild.clutchPercent1 = 99.0f;       // 0 to 90
    wild.engineOverdrive = 80.0f;      // 55 to 65
    wild.compressionRatio = 2.0f;      // 6 to 7
    wild.fuelFlowPercent[3] = 40.0f;   // 100 only
    writeTune(game, "Wild", wild);

    const Outcome raced = game.run(toTuningPage + loadFirstTune + R"(
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait carTune lane=0 within 900
quit
)",
                                   {.frames = 2400});
    ASSERT_TRUE(raced.completed()) << raced.describe();
    // Six values moved, and the second clutch lock rose with the first.
    EXPECT_NE(raced.find("tuneLoaded", {{"name", "Wild"}, {"lane", "0"}, {"clamped", "7"}}), nullptr)
        << raced.describe();
    EXPECT_NE(raced.find("carTune", {{"lane", "0"},
                                     {"class", "1"},
                                     {"ballast", "200.0"},
                                     {"pressure", "4.00"},
                                     {"lock1", "90.0"},
                                     {"timing", "65.00"},
                                     {"compression", "6.000"}}),
              nullptr)
        << raced.describe();

    TuningRecord broken = tuningClassDefaults[classFunnyCar];
    broken.frontBallast = std::numeric_limits<float>::quiet_NaN();
    std::filesystem::remove(game.file("SavedGames/Tuning/FC/Wild"));
    writeTune(game, "Broken", broken);
    const Outcome refused = game.run(toTuningPage + loadFirstTune + R"(
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait carTune lane=0 within 900
quit
)",
                                     {.frames = 2400});
    ASSERT_TRUE(refused.completed()) << refused.describe();
    EXPECT_NE(refused.find("saveRead", {{"path", "SavedGames/Tuning/FC/Broken"},
                                        {"ok", "0"},
                                        {"reason", "the tune holds a value that is not a number"}}),
              nullptr)
        << refused.describe();
    EXPECT_EQ(refused.find("tuneLoaded"), nullptr) << refused.describe();
    EXPECT_NE(refused.find("carTune", {{"lane", "0"}, {"ballast", "190.0"}, {"pressure", "7.00"}}), nullptr)
        << refused.describe();
}

}  // namespace
