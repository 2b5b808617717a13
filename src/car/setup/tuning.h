// The tuning record: a car's set-up as one fixed 148-byte record of 37
// little-endian floats, which the tuning screens edit and the tuning save file
// stores whole; the class defaults, the limit and step rows, the computer
// tuning rows, and the operations that give a race's cars their set-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct CarData;

struct TuningRecord {
    float frontWing;
    float rearWing;
    float clutchPrimaryWeight;
    float clutchSecondaryWeight;
    float clutchTime1;
    float clutchTime2;
    float clutchFinalTime;
    float clutchPercent1;
    float clutchPercent2;
    float clutchFinalPercent;
    float tirePressure;
    float frontBallast;
    float wheelieBarHeight;
    float engineOverdrive;
    float compressionRatio;
    float sparkAdvance;
    float fuelFlowPercent[4];
    float fuelFlowTime[4];
    float antiSquat;
    float launchRevs;
    float shiftRevs[4];
    float gearRatio[7];
};
static_assert(sizeof(TuningRecord) == 148);
static_assert(offsetof(TuningRecord, fuelFlowPercent) == 64);
static_assert(offsetof(TuningRecord, antiSquat) == 96);
static_assert(offsetof(TuningRecord, gearRatio) == 120);

constexpr std::int32_t tuningFieldCount = 37;
constexpr std::int32_t computerTuningRows = 33;
constexpr std::size_t tuningRecordBytes = 148;

// The lane records: lane 0's is the player's tune.
extern TuningRecord tuningLaneRecords[2];
extern const TuningRecord tuningClassDefaults[3];
extern const TuningRecord tuningLimitMin[3];
extern const TuningRecord tuningLimitMax[3];
extern const TuningRecord tuningStep[3];
extern const TuningRecord computerTuningTable[computerTuningRows];
// The crew chief's suggested tune.
extern TuningRecord crewChiefTune;

// The current class for the defaults and the crew chief (the career's class).
extern std::int32_t tuningCurrentClass;

// The engine model reads ignition timing (the record's engineOverdrive) and
// compression ratio on one scale for every class; a Pro Stock's record holds
// them on its own screen's scale. From the record to the engine and back.
float tuningEngineTiming(std::int32_t carClass, float recordValue);
float tuningEngineCompression(std::int32_t carClass, float recordValue);
float tuningRecordTiming(std::int32_t carClass, float engineValue);
float tuningRecordCompression(std::int32_t carClass, float engineValue);

// The field k (0 to 36) of a record in record order.
float tuningField(const TuningRecord& record, std::int32_t k);
float& tuningField(TuningRecord& record, std::int32_t k);

// The record from the 148 bytes of the save format; false with a message when
// the size is wrong or a value is not finite. Clutch or fuel times that do not
// rise are repaired (the curves divide by their differences).
bool tuningRecordFromBytes(const std::uint8_t* bytes, std::size_t size, TuningRecord* out, const char** error);
void tuningRecordToBytes(const TuningRecord& record, std::uint8_t out[tuningRecordBytes]);
// True when the clutch times and fuel times 1 to 3 rise; the tuning screens
// refuse an edit that breaks it.
bool tuningTimesValid(const TuningRecord& record);
// Moves each time that does not rise one edit step past the one before it;
// true when anything changed.
bool tuningRepairTimes(TuningRecord* record);

void tuningSetClassDefaults();
void carApplyPlayerTuning(std::int32_t lane);
void carSetupComputerTuning(std::int32_t lane);
float trackConditionsFactor(bool computerDriven, float error);
void crewChiefSuggestTune();

// A crew chief's part in the tuning: a computer tuning row and six quality
// factors.
struct CrewChiefSkill {
    std::int32_t tuningRow;
    float quality[6];
};
// The crew of a race outside the career; it sets up from the spare row of
// the class tuned.
extern CrewChiefSkill careerCrewChief;
// The chief who advises now: in a career the hired one (its qualities, on
// the class's spare row), elsewhere careerCrewChief.
CrewChiefSkill crewChiefSkillInUse();
