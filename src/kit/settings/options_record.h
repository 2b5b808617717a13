// The player's settings that survive between races, saved whole in the
// options file; the layout is the file's (3,328 bytes, little-endian, field by
// field). Bytes whose meaning lies with the options pages and the car
// simulation are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>

struct OptionsRecord {
    std::int32_t difficulty;            // 0 rookie, non-zero professional
    float musicVolume;
    float soundVolume;
    float announcerVolume;
    std::int32_t driverChallenge;
    float steeringSensitivity;          // 0 to 1
    float controllerSetting;
    std::int32_t raceDisplay[9][2];     // per option, one word per player
    std::int32_t playerSettings[2];     // per player, the controller option (4: a wheel)
    std::int32_t rumble[2];             // per player; 1 on, 2 off
    std::uint8_t reserved116[8];
    std::int32_t playerSettings2[2];    // per player, the car choice (21 for the main menu)
    std::uint8_t reserved132[4];
    std::uint32_t unlockBits[2];
    float worldRecordTime[3];
    char worldRecordTimeHolder[3][30];
    std::uint8_t padding246[2];
    float worldRecordSpeed[3];
    char worldRecordSpeedHolder[3][30];
    std::uint8_t padding350[2];
    float accelSensitivity;             // 0 to 100
    float brakeSensitivity;             // 0 to 100
    std::uint8_t unlisted360[16];
    float steeringDeadBand;             // 0 to 100
    float particles;
    std::uint8_t unlisted384[180];
    std::int32_t graphicsSetting;
    std::uint32_t bindingCodes[128][4]; // action, slot
    std::uint8_t bindingUsed[128][4];
    float wheelEffectStrength;          // 0 to 100
    // The class and car last chosen for online play (the online options'
    // class and car select). onlineChosen 0: none yet, as in a file written
    // before they were kept (its bytes there are zero).
    std::int32_t onlineChosen;
    std::int32_t onlineCarClass;        // 0 to 2
    std::int32_t onlineCar;             // driver id
    std::uint8_t reserved3144[184];
};
static_assert(sizeof(OptionsRecord) == 3328);
static_assert(offsetof(OptionsRecord, rumble) == 108);
static_assert(offsetof(OptionsRecord, accelSensitivity) == 352);
static_assert(offsetof(OptionsRecord, steeringDeadBand) == 376);
static_assert(offsetof(OptionsRecord, graphicsSetting) == 564);
static_assert(offsetof(OptionsRecord, bindingCodes) == 568);
static_assert(offsetof(OptionsRecord, bindingUsed) == 2616);
static_assert(offsetof(OptionsRecord, wheelEffectStrength) == 3128);
static_assert(offsetof(OptionsRecord, onlineChosen) == 3132);
static_assert(offsetof(OptionsRecord, onlineCar) == 3140);

constexpr std::size_t optionsRecordBytes = 3328;
static_assert(sizeof(OptionsRecord) == optionsRecordBytes);

// The live record, holding its defaults until an options file is loaded.
extern OptionsRecord optionsRecord;
void optionsRecordDefaults(OptionsRecord* record);

void optionsRecordToBytes(const OptionsRecord& record, std::uint8_t out[optionsRecordBytes]);
// The record from its 3,328 bytes (more are ignored). False with the reason
// when the bytes are short, a number is not finite, a setting lies outside
// its range or a record holder's name has no end; out is written only on
// success.
bool optionsRecordFromBytes(const std::uint8_t* bytes, std::size_t size, OptionsRecord* out, const char** error);
