/*
 * Checks the lookups that turn a driver id or a body number into names, classes, skill values and
 * textures, and then the code that applies them to a car. The roster and part name tests call the
 * lookups without building a car. The skill tests build real cars through the CarTest fixture, and
 * the skin test fills a bare CarData by hand. Inputs often travel through globals such as
 * raceClass and optionsRecord, so a test sets them before the call it checks. The unlock bits,
 * graphics setting and texture table entries are put back afterwards because later tests share
 * them.
 */
#include <cstring>
#include <set>
#include <string>

#include "car/parts/car_parts.h"
#include "car/parts/roster_names.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "kit/settings/options_record.h"
#include "objects/objects.h"

namespace {

// Walks the whole roster once, collecting names to find duplicates and tuning rows to find gaps.
// The row check after the loop only means something once each driver has been visited.
TEST(Roster, EveryDriverHasANameABodyOfItsClassAndAProfileInRange)
{
    std::set<std::string> names;
    std::set<std::int32_t> rows;
    for (std::int32_t id = 0; id < rosterDriverCount; ++id) {
        SCOPED_TRACE(id);
        const std::string name = rosterDriverName(id);
        EXPECT_FALSE(name.empty());
        // The limit is 29 characters, which leaves the thirtieth for the terminating zero.
        EXPECT_LT(name.size(), 30u) << "career records keep 30-character copies";
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        // The player's slot has a body outside the three classes' ranges and no chute, so it
        // leaves the loop before the class checks and adds no tuning row.
        if (id == rosterPlayerSlot) {
            EXPECT_EQ(driverBodyKind(id), 17);
            EXPECT_STREQ(rosterChuteName(id), "");
            continue;
        }
        // The class follows from the id alone: 50 is still top fuel, 51 the first funny car, 100
        // the last, and 101 the first pro stock driver.
        const std::int32_t carClass = id <= 50 ? classTopFuel : id <= 100 ? classFunnyCar : classProStock;
        const std::int32_t body = driverBodyKind(id);
        EXPECT_EQ(carBodyClass(body), carClass);
        // Comparing two truth values tests both directions: driver 0 must have body 5, and no
        // other driver may.
        EXPECT_EQ(body == 5, id == 0) << "body 5 is driver 0's alone";
        const DriverProfile p = driverProfileFor(id);
        for (float v : {p.launchSkill, p.reactionSkill, p.shiftFactor, p.skillA, p.skillB, p.randomRange,
                        p.reactionBase, p.aggression}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
        // Rows are numbered in tens by class, so integer division gives the class back: row 27
        // belongs to class 2.
        EXPECT_EQ(p.behaviourCode / 10, carClass) << "a tuning row of the driver's own class";
        rows.insert(p.behaviourCode);
        // Compares just the eight characters of the folder prefix, and again works both ways: a
        // top fuel skin must have it and a skin of another class must not.
        EXPECT_EQ(std::strncmp(rosterSkinName(id), "TFskins/", 8) == 0, carClass == classTopFuel);
        EXPECT_NE(std::string(rosterChuteName(id)), "");
    }
    // A set counts a row once however many drivers share it, so 1 here means at least one driver,
    // not exactly one.
    for (std::int32_t row = 0; row < 30; ++row)
        EXPECT_EQ(rows.count(row), 1u) << "every set-up of a class's ten has its drivers: row " << row;
}

TEST(Roster, IdsOutsideTheRosterAreRefusedSafely)
{
    // Valid ids start at 0, so rosterDriverCount is the first one past the end. The large values
    // catch a check that only covers the immediate neighbours.
    for (std::int32_t id : {-1, rosterDriverCount, 100000, -100000}) {
        EXPECT_STREQ(rosterDriverName(id), "Driver");
        EXPECT_STREQ(rosterDriverNickname(id), "");
        EXPECT_FALSE(rosterDriverFlagged(id));
        EXPECT_EQ(driverBodyKind(id), 0);
        EXPECT_STREQ(rosterSkinName(id), "");
        EXPECT_STREQ(rosterChuteName(id), "");
        EXPECT_STREQ(rosterPictureKey(id), "");
        // A bad id gets the player slot's profile instead of an error, so callers receive a usable
        // row and cannot tell the refusal from the profile alone.
        EXPECT_EQ(driverProfileFor(id).behaviourCode, driverProfileFor(rosterPlayerSlot).behaviourCode);
        EXPECT_FALSE(driverSelectable(id));
        EXPECT_EQ(carDriverSkin(id), nullptr);
    }
    EXPECT_FALSE(carTextureSet(-1, nullptr));
    EXPECT_FALSE(carTextureSet(carTextureTableSize, nullptr));
    const char* names[29];
    // These are the numbers around and between the body ranges that do have parts (1 to 5, 7 to 10
    // and 12 to 14), plus the player's own body 17.
    for (std::int32_t body : {-3, 0, 6, 11, 15, 17, 1000})
        EXPECT_FALSE(carPartNames(body, 0, names)) << body;
    EXPECT_EQ(firstDriverOfClass(3), -1);
    EXPECT_EQ(firstDriverOfClass(-1), -1);
}

// Each class has its own unlock bit, 1 shifted left by the class: 1, 2 and 4. Driver 1 therefore
// opens with bits 1 but stays locked with bits 2, which belong to funny cars.
TEST(Roster, LegendsStayLockedUntilTheirClassIsUnlocked)
{
    struct Case {
        std::int32_t carClass;
        std::int32_t driver;
        std::uint32_t unlock;
        bool selectable;
    } const cases[] = {
        {classTopFuel, 0, 0, false},   {classTopFuel, 1, 0, false},    {classTopFuel, 2, 0, true},
        {classTopFuel, 1, 1, true},    {classTopFuel, 1, 2, false},    {classFunnyCar, 51, 0, false},
        {classFunnyCar, 52, 0, false}, {classFunnyCar, 53, 0, true},   {classFunnyCar, 52, 2, true},
        {classProStock, 101, 0, false}, {classProStock, 102, 0, true}, {classProStock, 101, 4, true},
    };
    const std::uint32_t saved = optionsRecord.unlockBits[0];
    for (const Case& c : cases) {
        // driverSelectable takes only an id, so the case's class and unlock bits have to be in the
        // globals before the call.
        raceClass = c.carClass;
        optionsRecord.unlockBits[0] = c.unlock;
        EXPECT_EQ(driverSelectable(c.driver), c.selectable) << c.carClass << " " << c.driver << " " << c.unlock;
    }
    optionsRecord.unlockBits[0] = saved;
    EXPECT_EQ(firstDriverOfClass(classTopFuel), 0);
    EXPECT_EQ(firstDriverOfClass(classFunnyCar), 51);
    EXPECT_EQ(firstDriverOfClass(classProStock), 101);
}

// The lane usually picks the suffix, A for lane 0 and B for lane 1, but some flaps swap it: body 4
// gives tf4flapsB in lane 0. Body 5 borrows parts from other top fuel bodies, and its engine even
// changes with the lane. Chutes, wing supports and the wheelie bar carry no lane letter.
TEST(CarParts, NamesByBodyAndLane)
{
    struct Case {
        std::int32_t body, lane, slot;
        const char* name;  // null: the slot stays empty
    } const cases[] = {
        {3, 0, carSlotFlaps, nullptr},
        {5, 0, carSlotFlaps, nullptr},
        {5, 0, carSlotEngine, "tf3engineA"},
        {5, 1, carSlotEngine, "tf2engineB"},
        {5, 1, carSlotChassis, "tf1chassisB"},
        {5, 0, carSlotWingSupport, "TFwingsupportA_vennick"},
        {4, 0, carSlotFlaps, "tf4flapsB"},
        {4, 1, carSlotFlaps, "tf4flapsA"},
        {1, 1, carSlotFlaps, "tf1flapsB"},
        {2, 1, carSlotWingSupport, "TFwingsupport"},
        {2, 0, carSlotChute, "parachute"},
        {2, 1, carSlotSecondChute, "parachute2"},
        {2, 1, carSlotFrontWheel + 1, "TFfrontwheelB"},
        {8, 1, carSlotBody, "fc_bolt_bodyB"},
        {10, 0, carSlotEngine, "FCengine2A"},
        {9, 1, carSlotFlaps, "fc_crest_flapsA"},
        {7, 1, carSlotFlaps, "FCflapsA"},
        {7, 0, carSlotWingSupport, nullptr},
        {13, 1, carSlotWheelieBar, "ps_coupe_wheeliebar"},
        {14, 1, carSlotLeftDoor, "ps_wedge_ldoorB"},
        {12, 0, carSlotShadow, "FC_shadow"},
        {12, 0, carSlotRearWheel + 1, "PSrearwheelA"},
        {12, 0, carSlotFlaps, nullptr},
    };
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the check: an expected null holds only if carPartNames
        // writes the empty slots itself.
        const char* names[29];
        ASSERT_TRUE(carPartNames(c.body, c.lane, names));
        if (c.name)
            EXPECT_STREQ(names[c.slot], c.name) << c.body << " " << c.lane << " " << c.slot;
        else
            EXPECT_EQ(names[c.slot], nullptr) << c.body << " " << c.lane << " " << c.slot;
    }
}

using DriverSkillTest = CarTest;

// The expected skill is the reaction base, times 0.7 at difficulty 0. Pro stock then closes two
// thirds of the gap to 1: a base of 0.9 becomes 0.63, then (0.63 + 2) / 3, about 0.877. Profile
// values never exceed 1, so a result above 1 can only come from the occasional roll.
TEST_F(DriverSkillTest, SkillComesFromTheReactionBaseAndNowAndThenRollsAboveOne)
{
    CarData* car = makeCar(0, classTopFuel, true);
    struct Case {
        std::int32_t carClass, difficulty, driver;
    } const cases[] = {{classTopFuel, 1, 5}, {classTopFuel, 0, 5}, {classProStock, 1, 120}, {classProStock, 0, 120}};
    for (const Case& c : cases) {
        car->carClass = c.carClass;
        car->driverId = c.driver;
        optionsRecord.difficulty = c.difficulty;
        float expected = driverProfileFor(c.driver).reactionBase * (c.difficulty == 0 ? 0.7f : 1.0f);
        if (c.carClass == classProStock)
            expected = (expected + 2.0f) / 3.0f;
        std::int32_t above = 0;
        // At 3 in 100, 4000 rolls give about 120 high ones with a standard deviation near 11. The
        // accepted counts, 81 to 159, lie more than three deviations out on either side, so chance
        // rarely fails the test.
        constexpr std::int32_t rolls = 4000;
        for (std::int32_t i = 0; i < rolls; ++i) {
            carRollDriverSkill(car);
            if (car->driverSkill > 1.0f) {
                ++above;
                EXPECT_LT(car->driverSkill, 2.0f);
            } else {
                // The same value must return after each ordinary roll, so a high roll may not
                // carry over into the next one.
                EXPECT_FLOAT_EQ(car->driverSkill, expected);
            }
        }
        // About 3 in 100.
        EXPECT_GT(above, rolls * 2 / 100);
        EXPECT_LT(above, rolls * 4 / 100);
    }
}

TEST_F(DriverSkillTest, ComputerDriverTakesItsWorkingValuesFromItsRow)
{
    for (std::int32_t driver : {0, 20, 60, 140}) {
        // The driver is written to the lane before makeCar, which has no parameter for it.
        carLanes[1].driverId = driver;
        CarData* car = makeCar(1, driver > 100 ? classProStock : driver > 50 ? classFunnyCar : classTopFuel, true);
        const DriverProfile p = driverProfileFor(driver);
        EXPECT_FLOAT_EQ(car->throttleSkill, p.skillA);
        EXPECT_FLOAT_EQ(car->steerResponse, p.skillB);
        EXPECT_FLOAT_EQ(car->stagingTolerance, p.reactionSkill);
        EXPECT_EQ(car->deepStager, p.reactionSkill >= 0.9f ? 1 : 0);
        // With the random range between 0 and 1, the factor lies between 0.9 and 1.9.
        EXPECT_FLOAT_EQ(car->speedFactor, 0.9f + p.randomRange);
        EXPECT_STREQ(car->driverName, rosterNames[driver].name);
        carDestroyLane(1);
    }
}


// The near model wears the driver's full-size skin and the far one the
// lane's small skin, on every painted part; split screen and the low
// texture setting keep the small one.
TEST(CarParts, LaneModelSwitchesBetweenTheFullAndTheSmallSkin)
{
    // Two different addresses are enough, since the test compares the pointers and never follows
    // them.
    Texture* skins[2] = {reinterpret_cast<Texture*>(0x1000), reinterpret_cast<Texture*>(0x2000)};
    const std::int32_t driver = 20;
    // Stand-ins the skin step only hands on; the table is put back as it was.
    Texture* const savedFull = carTextureTable[carTextureDriverSkin + driver];
    Texture* const savedSmall = carTextureTable[carTextureLaneSmallSkin + 1];
    carTextureTable[carTextureDriverSkin + driver] = skins[0];
    carTextureTable[carTextureLaneSmallSkin + 1] = skins[1];
    constexpr std::int32_t hiResCarTextures = 0x2;  // the graphics page's high-resolution car textures
    Texture* worn[2] = {};
    GenObject parts[2]{};
    // All other part slots stay null, so the switch also has to cope with a car that lacks most of
    // its parts.
    CarData car{};
    car.lane = 1;
    car.driverId = driver;
    car.parts[0] = &parts[0];
    car.parts[carSlotCockpit] = &parts[1];
    // The switch stores the chosen texture through restoreLocation, so pointing it at worn lets
    // the test read the result.
    parts[0].restoreLocation = &worn[0];
    parts[1].restoreLocation = &worn[1];
    const std::int32_t savedGraphics = optionsRecord.graphicsSetting;
    const std::int32_t savedTwoPlayer = twoPlayerFlag;
    struct Case {
        std::int32_t nearModel, hiRes, twoPlayer;
        // Only the first case earns the full skin; each of the others changes one condition,
        // showing that any single one is enough to fall back to the small skin.
        Texture* skin;
    } const cases[] = {{1, 1, 0, skins[0]}, {0, 1, 0, skins[1]}, {1, 0, 0, skins[1]}, {1, 1, 1, skins[1]}};
    for (const Case& c : cases) {
        // Three cases in a row expect the same skin, so without clearing, a call that did nothing
        // would pass.
        worn[0] = worn[1] = nullptr;
        optionsRecord.graphicsSetting = c.hiRes ? (savedGraphics | hiResCarTextures) : (savedGraphics & ~hiResCarTextures);
        twoPlayerFlag = c.twoPlayer;
        carLaneModel(&car, c.nearModel);
        EXPECT_EQ(worn[0], c.skin) << c.nearModel << c.hiRes << c.twoPlayer;
        EXPECT_EQ(worn[1], c.skin) << c.nearModel << c.hiRes << c.twoPlayer;
    }
    // A null car has to be ignored; returning at all is the whole check.
    carLaneModel(nullptr, 1);
    optionsRecord.graphicsSetting = savedGraphics;
    twoPlayerFlag = savedTwoPlayer;
    carTextureTable[carTextureDriverSkin + driver] = savedFull;
    carTextureTable[carTextureLaneSmallSkin + 1] = savedSmall;
}

}  // namespace
