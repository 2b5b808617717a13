/*
 * Checks the path of a tune from its stored bytes to the car that runs with it. Records are turned
 * into bytes and back, filled from class defaults, and applied to a player's car; computer cars
 * take theirs from a table row, altered by the driver's skill and the track conditions. The class,
 * the lane records, the options and the level preset are globals read by the code under test, so a
 * test sets them before the call. Expected values are exact where a value is copied and have a
 * tolerance where it is calculated.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/draw2d/screens.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

namespace {

using TuningTest = CarTest;

TEST_F(TuningTest, RecordBytesRoundTripLittleEndian)
{
    const TuningRecord& stock = tuningClassDefaults[classProStock];
    std::uint8_t bytes[tuningRecordBytes];
    tuningRecordToBytes(stock, bytes);
    // Offset 96 is the anti-squat, 112.0f: 0x42E00000.
    EXPECT_EQ(bytes[96], 0x00);
    EXPECT_EQ(bytes[98], 0xE0);
    EXPECT_EQ(bytes[99], 0x42);
    TuningRecord back{};
    // The text is set beforehand to prove that a successful read clears the error to null instead
    // of leaving it alone.
    const char* error = "unset";
    ASSERT_TRUE(tuningRecordFromBytes(bytes, sizeof bytes, &back, &error));
    EXPECT_EQ(error, nullptr);
    // Comparing raw memory demands that each bit survives, which is stricter than comparing the
    // floats within a tolerance.
    EXPECT_EQ(std::memcmp(&back, &stock, sizeof back), 0);
    EXPECT_EQ(back.gearRatio[2], 224.0f / 83.0f);
}

TEST_F(TuningTest, BadSavedTunesAreRefusedOrRepaired)
{
    std::uint8_t bytes[tuningRecordBytes + 4];
    tuningRecordToBytes(tuningClassDefaults[classTopFuel], bytes);
    TuningRecord out{};
    const char* error = nullptr;
    // One byte short is enough for a refusal, and the refusal has to come with a message.
    EXPECT_FALSE(tuningRecordFromBytes(bytes, tuningRecordBytes - 1, &out, &error));
    EXPECT_NE(error, nullptr);
    EXPECT_FALSE(tuningRecordFromBytes(nullptr, tuningRecordBytes, &out, &error));

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::uint8_t copy[tuningRecordBytes];
        // Each pass spoils a new copy, so the single bad field is the sole reason for the refusal.
        std::memcpy(copy, bytes, sizeof copy);
        std::memcpy(copy + 52, &bad, 4);  // the overdrive
        error = nullptr;
        EXPECT_FALSE(tuningRecordFromBytes(copy, sizeof copy, &out, &error));
        EXPECT_NE(error, nullptr);
    }

    // Clutch times within the limits but not rising: repaired, not lost.
    TuningRecord bent = tuningClassDefaults[classTopFuel];
    // Each time must come after the one before it. The second clutch time, 300, lies before the
    // first, 500, and is moved to 500 + 10; the third fuel time equals the second and is moved 50
    // later. Times already in order, such as the final clutch time, stay as they were.
    bent.clutchTime1 = 500.0f;
    bent.clutchTime2 = 300.0f;
    bent.fuelFlowTime[2] = bent.fuelFlowTime[1];
    EXPECT_FALSE(tuningTimesValid(bent));
    tuningRecordToBytes(bent, bytes);
    ASSERT_TRUE(tuningRecordFromBytes(bytes, tuningRecordBytes, &out, &error));
    EXPECT_TRUE(tuningTimesValid(out));
    EXPECT_EQ(out.clutchTime1, 500.0f);
    EXPECT_EQ(out.clutchTime2, 510.0f);
    EXPECT_EQ(out.clutchFinalTime, 3000.0f);
    EXPECT_EQ(out.fuelFlowTime[2], out.fuelFlowTime[1] + 50.0f);
    EXPECT_TRUE(tuningTimesValid(tuningClassDefaults[classProStock]));
}

TEST_F(TuningTest, ClassDefaultsWriteTheRatiosOfProStockOnly)
{
    // The value 3.0 acts as a marker: a ratio that still holds it after the call was not written.
    for (TuningRecord& lane : tuningLaneRecords)
        for (float& ratio : lane.gearRatio)
            ratio = 3.0f;
    tuningCurrentClass = classFunnyCar;
    tuningSetClassDefaults();
    EXPECT_EQ(tuningLaneRecords[1].frontBallast, 190.0f);
    EXPECT_EQ(tuningLaneRecords[1].fuelFlowTime[3], 800.0f);
    // The other fields of the funny car's record were filled in, but its ratios still hold the
    // marker.
    EXPECT_EQ(tuningLaneRecords[1].gearRatio[4], 3.0f);
    tuningCurrentClass = classProStock;
    tuningSetClassDefaults();
    EXPECT_EQ(tuningLaneRecords[0].gearRatio[0], 1.93f) << "the reverse gear's slot holds its one value";
    EXPECT_EQ(tuningLaneRecords[0].gearRatio[5], 102.0f / 83.0f);
    EXPECT_EQ(tuningLaneRecords[0].clutchFinalTime, 1500.0f) << "the final clutch time's least value";
    tuningLaneRecords[0].frontWing = 9.0f;
    // There are three classes, so 7 is out of range. The wing's 9.0, set just before, shows
    // whether the call wrote to the record.
    tuningCurrentClass = 7;
    tuningSetClassDefaults();
    EXPECT_EQ(tuningLaneRecords[0].frontWing, 9.0f) << "no such class: nothing written";
}

TEST_F(TuningTest, PlayerTuneReachesItsCar)
{
    CarData* fuel = makeCar(0, classTopFuel);
    CarData* stock = makeCar(1, classProStock);
    // Both lanes get the same changes, so what differs between the two cars afterwards comes from
    // their class.
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        tuningLaneRecords[lane] = tuningClassDefaults[lane == 0 ? classTopFuel : classProStock];
        tuningLaneRecords[lane].clutchFinalPercent = 80.0f;
        tuningLaneRecords[lane].frontBallast = 50.0f;
        tuningLaneRecords[lane].wheelieBarHeight = 2.5f;
        tuningLaneRecords[lane].gearRatio[3] = 2.0f;
        carApplyPlayerTuning(lane);
        // The 80 is corrected to 100 in the lane's record itself, not just in the car, so the
        // record and the car agree afterwards.
        EXPECT_EQ(tuningLaneRecords[lane].clutchFinalPercent, 100.0f);
    }
    EXPECT_EQ(fuel->clutchLevel2, 100.0f);
    // The bar height of 2.5 reaches the Pro Stock car, while the fuel car gets a fixed large value
    // whatever the record says.
    EXPECT_EQ(fuel->wheelieBarHeight, 9999.99f);
    EXPECT_EQ(fuel->gearRatios[3], 2.289157f) << "a fuel car keeps its own ratios";
    EXPECT_EQ(fuel->addedWeight, 50.0f);
    EXPECT_EQ(fuel->driverMass, 0.0f);
    EXPECT_FLOAT_EQ(fuel->totalMass, 828.04f + 50.0f);
    // The ballast counts twice: within the total, of which 27 % rests on the front, and again in
    // full because it sits at the front. That gives 878.04 * 0.27 + 50, about 287.07.
    EXPECT_FLOAT_EQ(fuel->frontShare, (828.04f + 50.0f) * 0.27f + 50.0f);
    EXPECT_EQ(fuel->fuelTime2, 500.0f);
    EXPECT_EQ(fuel->sparkAdvance, 31.0f);
    EXPECT_EQ(stock->wheelieBarHeight, 2.5f);
    EXPECT_EQ(stock->gearRatios[3], 2.0f);
    EXPECT_EQ(stock->proStockShiftPoints[1], 7600.0f);
    EXPECT_EQ(stock->launchRevs, 5200.0f);
    // The Pro Stock's engine values come from its screen's scale.
    EXPECT_NEAR(stock->engineOverdrive, 58.0f, 1e-4f);
    EXPECT_NEAR(stock->compressionRatio, 6.35f, 1e-5f);
    EXPECT_EQ(fuel->engineOverdrive, 57.0f);
}

class ComputerTuningTest : public CarTest {
protected:
    // A computer car whose driver has every skill: no error in its set-up.
    CarData* perfectDriver(std::int32_t carClass, std::int32_t row)
    {
        optionsRecord.difficulty = 1;
        gameMode = 0;
        demoRaceActive = 0;
        CarData* car = makeCar(0, carClass, true);
        // The skill and the row have to be set between making the car and setting it up, because
        // the set-up reads both. Full skill removes the driver's error, which lets the tests
        // compare with the row exactly.
        car->aggression = 1.0f;
        car->behaviourCode = row;
        carSetupComputerTuning(0);
        return car;
    }
};

TEST_F(ComputerTuningTest, PerfectDriverTakesItsRowExceptForTheConditions)
{
    CarData* car = perfectDriver(classTopFuel, 3);
    const TuningRecord& row = computerTuningTable[3];
    EXPECT_EQ(car->tyrePressure, row.tirePressure);
    EXPECT_EQ(car->frontWing, row.frontWing);
    EXPECT_EQ(car->rearWing, row.rearWing);
    EXPECT_EQ(car->wheelieBarHeight, 9999.0f);
    EXPECT_EQ(car->clutchPrimaryWeight, 118.0f);
    EXPECT_EQ(car->clutchSecondaryWeight, 408.0f);
    EXPECT_EQ(car->clutchTime1, 400.0f);
    EXPECT_EQ(car->clutchTime3, 2400.0f);
    EXPECT_EQ(car->clutchLevel1, 60.0f);
    EXPECT_EQ(car->fuelInitial, 69.0f);
    EXPECT_EQ(car->fuelTime3, 900.0f);
    EXPECT_EQ(car->engineOverdrive, 61.2f);
    EXPECT_EQ(car->compressionRatio, 6.55f);
    EXPECT_EQ(car->addedWeight, 112.0f);
    EXPECT_EQ(car->driverMass, 85.0f) << "a computer car carries its driver";
    EXPECT_EQ(car->launchRevs, 6000.0f);
    EXPECT_EQ(car->proStockShiftPoints[3], 8500.0f);
    // Neutral track: 80 F air, 60 F surface, no humidity, sea level.
    const float f = (1.0f + 10.0f * 0.0007f - 40.0f * 0.001f - 800.0f * 0.000005f + 0.005f) * 1.0f;
    // The factor comes to 0.968: the surface 10 degrees under its neutral 70 adds 0.007, humidity
    // 40 under takes 0.04, altitude 800 under takes 0.004, and the last term adds 0.005. The row's
    // advance of 35 thus becomes 33.88.
    EXPECT_NEAR(car->sparkAdvance, 35.0f * f, 1e-4f);
}

TEST_F(ComputerTuningTest, ProStockConditionsMoveTheCompression)
{
    CarData* car = perfectDriver(classProStock, 20);
    const float f = 1.0f + 10.0f * 0.0007f - 40.0f * 0.001f - 800.0f * 0.000005f + 0.01f;
    // Here f is 0.973, so the compression becomes 6.3 - 0.027 * 4 = 6.192, inside its limits of 6
    // and 7. In this class the conditions move the compression and leave the spark advance at 33,
    // while the fuel car above has its advance moved.
    EXPECT_NEAR(car->compressionRatio, std::clamp(6.3f + (f - 1.0f) * 4.0f, 6.0f, 7.0f), 1e-4f);
    EXPECT_EQ(car->gearRatios[2], 2.68f);
    EXPECT_EQ(car->sparkAdvance, 33.0f);
}

// A row number is used only if it lies in the table and belongs to the car's class; otherwise the
// funny car falls back on row 31. Row 33 is the first one past the end.
TEST_F(ComputerTuningTest, DriverWithABadRowTakesItsClassRow)
{
    // Outside the table, or a row of another class.
    for (std::int32_t row : {-1, 33, 1000, 0, 25, 30}) {
        CarData* car = perfectDriver(classFunnyCar, row);
        EXPECT_EQ(car->tyrePressure, computerTuningTable[31].tirePressure) << row;
        // The next pass makes its car in lane 0 again, so the lane has to be emptied first.
        carDestroyLane(0);
    }
}

TEST_F(ComputerTuningTest, LesserDriversStrayFromTheirRow)
{
    optionsRecord.difficulty = 0;
    gameMode = 1;
    CarData* car = makeCar(0, classTopFuel, true);
    // Low skill brings errors into the set-up, so the checks below use limits instead of exact
    // values.
    car->aggression = 0.3f;
    car->behaviourCode = 0;
    carSetupComputerTuning(0);
    const TuningRecord& row = computerTuningTable[0];
    EXPECT_NE(car->tyrePressure, row.tirePressure);
    EXPECT_GE(car->clutchLevel0, 1.0f);
    EXPECT_LE(car->clutchLevel0, 98.0f);
    EXPECT_GE(car->fuelLevel2, 3.0f);
    EXPECT_LE(car->fuelLevel2, 99.0f);
    EXPECT_GE(car->sparkAdvance, 30.0f);
    EXPECT_LE(car->sparkAdvance, 40.0f);
    EXPECT_GE(car->clutchTime2, row.clutchTime2) << "quick race adds time, never takes it";
}

TEST_F(TuningTest, TrackConditionsFactor)
{
    // Each weather row moves one condition off the neutral point of 80, 70, 40 and 800, so a wrong
    // rate shows up by itself. The rates differ on the two sides: air 20 degrees too cold gives
    // 0.972, but 20 degrees too hot gives 1.008. The career reductions apply to computer cars and
    // not to the player.
    struct Case {
        const char* name;
        bool computer;
        std::int32_t difficulty, mode, round;
        float air, surface, humidity, altitude, factor;
    } const cases[] = {
        {"neutral point of the factor", false, 1, 1, 0, 80, 70, 40, 800, 1.0f},
        {"rookie computer", true, 0, 1, 0, 80, 70, 40, 800, 0.98f},
        {"career round 0", true, 1, 3, 0, 80, 70, 40, 800, 0.92f},
        {"career round 1", true, 1, 3, 1, 80, 70, 40, 800, 0.95f},
        {"career round 2 with error 0.5", true, 1, 3, 2, 80, 70, 40, 800, 0.95f},
        {"player in a career", false, 1, 3, 0, 80, 70, 40, 800, 1.0f},
        {"cold air", false, 1, 1, 0, 60, 70, 40, 800, 1.0f - 20 * 0.0014f},
        {"hot air", false, 1, 1, 0, 100, 70, 40, 800, 1.0f + 20 * 0.0004f},
        {"hot track", false, 1, 1, 0, 80, 90, 40, 800, 1.0f - 20 * 0.0015f},
        {"humid", false, 1, 1, 0, 80, 70, 90, 800, 1.0f + 50 * 0.0008f},
        {"high", false, 1, 1, 0, 80, 70, 40, 5800, 1.0f + 5000 * 0.000004f},
    };
    for (const Case& c : cases) {
        optionsRecord.difficulty = c.difficulty;
        gameMode = c.mode;
        currentRound = c.round;
        levelPresetCurrent.airTemperature = c.air;
        levelPresetCurrent.surfaceTemperature = c.surface;
        levelPresetCurrent.humidity = c.humidity;
        levelPresetCurrent.altitude = c.altitude;
        // The error of 0.5 is passed for every row, but the name of the career round 2 case marks
        // the one where it counts.
        EXPECT_NEAR(trackConditionsFactor(c.computer, 0.5f), c.factor, 1e-5f) << c.name;
    }
    // The round is a global, so it is put back for the tests that follow.
    currentRound = 0;
}

TEST_F(TuningTest, CrewChiefTuneLiesOnTheStepGrid)
{
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        tuningCurrentClass = carClass;
        careerCrewChief.tuningRow = 30 + carClass;
        // A quality below 1 makes the suggestion differ from the plain row, which is when landing
        // on the grid has to be ensured.
        for (float& q : careerCrewChief.quality)
            q = 0.6f;
        crewChiefSuggestTune();
        EXPECT_EQ(crewChiefTune.fuelFlowPercent[3], 100.0f);
        EXPECT_EQ(crewChiefTune.fuelFlowTime[0], 0.0f);
        for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
            const float step = tuningField(tuningStep[carClass], k);
            // A step of zero means the field has no grid, and dividing by it below would be
            // meaningless.
            if (step == 0.0f)
                continue;
            // This counts the steps above the field's minimum, which must be a whole number. With
            // a minimum of 2 and a step of 0.5, a value of 3.5 is 3 steps up, while 3.6 would be
            // 3.2 and fail.
            const float units = (tuningField(crewChiefTune, k) - tuningField(tuningLimitMin[carClass], k)) / step;
            EXPECT_NEAR(units, std::round(units), 1e-2f) << carClass << " field " << k;
        }
    }
}

}  // namespace
