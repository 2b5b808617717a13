// The online class and car: taken into the options when the player chooses
// them, and made current again at the next login (a game started again): the
// kept car when the player may still choose it, else its class's first.
#include <gtest/gtest.h>

#include "career/save_files.h"
#include "career/select_pages.h"
#include "kit/settings/options_record.h"
#include "kit/state/career_record.h"
#include "kit/state/race_choice.h"
#include "online/online_choice.h"
#include "support/temp_dir.h"

namespace {

class OnlineChoice : public ::testing::Test {
protected:
    TempDir dir{true};
    OptionsRecord savedOptions = optionsRecord;
    CareerRecord savedCareer = careerRecord;
    std::int32_t savedLane = laneCarNumber[0];

    void TearDown() override
    {
        optionsRecord = savedOptions;
        careerRecord = savedCareer;
        carSelectSetClass(savedCareer.carClass);
        laneCarNumber[0] = savedLane;
    }
};

TEST_F(OnlineChoice, TheChosenClassAndCarAreKeptAndComeBackAtTheNextLogin)
{
    CarSelectEntry funnyCars[2];
    ASSERT_EQ(carSelectRoster(1, false, funnyCars, 2), 2);
    const std::int32_t car = funnyCars[1].driverId;
    carSelectSetClass(1);
    carSelectSetLaneDriver(0, car);
    optionsRecord.difficulty = 1;
    netOnlineChoiceKeep();

    // The game started again: the options file loaded, the class another.
    optionsRecordDefaults(&optionsRecord);
    ASSERT_EQ(optionsLoad(), 1);
    carSelectSetClass(0);
    carSelectSetLaneDriver(0, carSelectClassCar(0, -1));
    netOnlineChoiceRestore();
    EXPECT_EQ(careerRecord.carClass, 1);
    EXPECT_EQ(raceClass, 1);
    EXPECT_EQ(laneCarNumber[0], car);
    EXPECT_EQ(laneCarClass[0], 1);
    EXPECT_EQ(optionsRecord.difficulty, 1);
}

TEST_F(OnlineChoice, ARestoredCarThePlayerMayNotChooseIsTheClassesFirst)
{
    CarSelectEntry funnyCars[1];
    ASSERT_EQ(carSelectRoster(1, false, funnyCars, 1), 1);
    const struct {
        const char* what;
        std::int32_t chosen, carClass, car;
        std::int32_t wantClass, wantCar;
    } cases[] = {
        {"a locked legend", 1, 1, 51, 1, funnyCars[0].driverId},
        {"a car of another class", 1, 1, 3, 1, funnyCars[0].driverId},
        {"no class", 1, 9, 3, 0, 4},
        {"none chosen", 0, 1, funnyCars[0].driverId, 0, 4},
    };
    for (const auto& c : cases) {
        optionsRecordDefaults(&optionsRecord);  // nothing unlocked
        optionsRecord.onlineChosen = c.chosen;
        optionsRecord.onlineCarClass = c.carClass;
        optionsRecord.onlineCar = c.car;
        carSelectSetClass(0);
        carSelectSetLaneDriver(0, 4);
        netOnlineChoiceRestore();
        EXPECT_EQ(careerRecord.carClass, c.wantClass) << c.what;
        EXPECT_EQ(laneCarNumber[0], c.wantCar) << c.what;
    }
}

}  // namespace
