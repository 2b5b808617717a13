/*
 * Moves the options record between memory and the options file's bytes. One template lists the
 * fields in file order, and running it with a writer or a reader gives both directions, so the two
 * cannot drift apart. Input is decoded into a local record and checked before it reaches the
 * caller, whose record therefore stays whole after a failure. The live record is filled with the
 * defaults during static initialisation.
 */
#include "kit/settings/options_record.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/settings/record_bytes.h"

namespace {

// The record holders the game starts with: names of our own.
const char* const timeHolders[3] = {"Dale Brannock", "Rita Voss", "Hal Mercer"};
const char* const speedHolders[3] = {"June Talbot", "Rita Voss", "Cy Lanning"};

// The order and widths here are the file's layout. Seven 4-byte fields take 28 bytes and
// raceDisplay 9 * 2 * 4 = 72, so playerSettings starts at 100 and rumble at 108, as the header
// asserts. Moving or dropping a field shifts what follows it and misreads files already written.
template <class Record, class Cursor>
void walk(Record& r, Cursor& c)
{
    c.i32(r.difficulty);
    c.f32(r.musicVolume);
    c.f32(r.soundVolume);
    c.f32(r.announcerVolume);
    c.i32(r.driverChallenge);
    c.f32(r.steeringSensitivity);
    c.f32(r.controllerSetting);
    for (auto& option : r.raceDisplay)
        for (auto& player : option)
            c.i32(player);
    for (auto& word : r.playerSettings)
        c.i32(word);
    for (auto& word : r.rumble)
        c.i32(word);
    c.bytes(r.reserved116, sizeof r.reserved116);
    for (auto& word : r.playerSettings2)
        c.i32(word);
    c.bytes(r.reserved132, sizeof r.reserved132);
    for (auto& bits : r.unlockBits)
        c.word(bits);
    for (auto& time : r.worldRecordTime)
        c.f32(time);
    c.bytes(r.worldRecordTimeHolder, sizeof r.worldRecordTimeHolder);
    // The names end at byte 246, which is not a multiple of 4; these two bytes bring the speeds to
    // 248.
    c.bytes(r.padding246, sizeof r.padding246);
    for (auto& speed : r.worldRecordSpeed)
        c.f32(speed);
    c.bytes(r.worldRecordSpeedHolder, sizeof r.worldRecordSpeedHolder);
    c.bytes(r.padding350, sizeof r.padding350);
    c.f32(r.accelSensitivity);
    c.f32(r.brakeSensitivity);
    c.bytes(r.unlisted360, sizeof r.unlisted360);
    c.f32(r.steeringDeadBand);
    c.f32(r.particles);
    c.bytes(r.unlisted384, sizeof r.unlisted384);
    c.i32(r.graphicsSetting);
    for (auto& action : r.bindingCodes)
        for (auto& code : action)
            c.word(code);
    c.bytes(r.bindingUsed, sizeof r.bindingUsed);
    c.f32(r.wheelEffectStrength);
    c.i32(r.onlineChosen);
    c.i32(r.onlineCarClass);
    c.i32(r.onlineCar);
    c.bytes(r.reserved3144, sizeof r.reserved3144);
}

// Both ends count as inside; NaN and the infinities are refused.
bool inRange(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

const char* invalidField(const OptionsRecord& r)
{
    if (!inRange(r.musicVolume, 0.0f, 1.0f) || !inRange(r.soundVolume, 0.0f, 1.0f) ||
        !inRange(r.announcerVolume, 0.0f, 1.0f))
        return "a volume is outside 0 to 1";
    if (!inRange(r.steeringSensitivity, 0.0f, 1.0f) || !std::isfinite(r.controllerSetting))
        return "the steering sensitivity is outside 0 to 1";
    const float percents[] = {r.accelSensitivity, r.brakeSensitivity, r.steeringDeadBand, r.particles,
                              r.wheelEffectStrength};
    for (float p : percents)
        if (!inRange(p, 0.0f, 100.0f))
            return "a setting is outside 0 to 100";
    for (std::int32_t k = 0; k < 3; ++k) {
        if (!inRange(r.worldRecordTime[k], 0.0f, 1000.0f) || !inRange(r.worldRecordSpeed[k], 0.0f, 1000.0f))
            return "a world record is not a time or a speed";
        // A name may use 29 of its 30 bytes, since a zero has to appear somewhere within them.
        if (!std::memchr(r.worldRecordTimeHolder[k], 0, sizeof r.worldRecordTimeHolder[k]) ||
            !std::memchr(r.worldRecordSpeedHolder[k], 0, sizeof r.worldRecordSpeedHolder[k]))
            return "a record holder's name has no end";
    }
    return nullptr;
}

OptionsRecord defaults()
{
    OptionsRecord record;
    optionsRecordDefaults(&record);
    return record;
}

}  // namespace

OptionsRecord optionsRecord = defaults();

void optionsRecordDefaults(OptionsRecord* r)
{
    // Zeroing first gives the reserved bytes, the padding, the name tails and onlineChosen (none
    // yet) a known value when the record is written out.
    std::memset(r, 0, sizeof(*r));
    r->musicVolume = 1.0f;
    r->soundVolume = 1.0f;
    r->announcerVolume = 1.0f;
    r->driverChallenge = 1;
    r->steeringSensitivity = 0.73f;
    r->controllerSetting = 0.73f;
    for (auto& option : r->raceDisplay)
        option[0] = option[1] = 1;
    r->rumble[0] = r->rumble[1] = 1;
    r->playerSettings2[0] = r->playerSettings2[1] = 21;
    r->worldRecordTime[0] = 4.437f;
    r->worldRecordTime[1] = 4.665f;
    r->worldRecordTime[2] = 6.633f;
    r->worldRecordSpeed[0] = 336.15f;
    r->worldRecordSpeed[1] = 333.58f;
    r->worldRecordSpeed[2] = 208.23f;
    for (int k = 0; k < 3; ++k) {
        std::snprintf(r->worldRecordTimeHolder[k], sizeof r->worldRecordTimeHolder[k], "%s", timeHolders[k]);
        std::snprintf(r->worldRecordSpeedHolder[k], sizeof r->worldRecordSpeedHolder[k], "%s", speedHolders[k]);
    }
    r->accelSensitivity = 68.0f;
    r->brakeSensitivity = 71.0f;
    r->steeringDeadBand = 12.0f;
    r->particles = 100.0f;
    r->graphicsSetting = 6;
}

void optionsRecordToBytes(const OptionsRecord& record, std::uint8_t out[optionsRecordBytes])
{
    RecordWriter writer(out);
    walk(record, writer);
}

bool optionsRecordFromBytes(const std::uint8_t* bytes, std::size_t size, OptionsRecord* out, const char** error)
{
    OptionsRecord r{};
    // A null pointer counts as no bytes, so the first read fails. After a failed read the reader
    // yields zeros and copies nothing, so the walk can run to its end and one ok() test afterwards
    // is enough.
    RecordReader reader(bytes, bytes ? size : 0);
    walk(r, reader);
    const char* failure = !reader.ok() ? "the options record is short" : invalidField(r);
    // Success stores null here, so an earlier reason does not linger.
    if (error)
        *error = failure;
    if (failure)
        return false;
    // With a null out the call just checks the bytes.
    if (out)
        *out = r;
    return true;
}
