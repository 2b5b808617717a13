/*
 * Speaks the commentary by walking arrays of integers one entry per step, without blocking the
 * game while a sound plays. A single Announcer holds the cursor, timer and free flag, so both cars
 * share one voice. A waiting cue goes ahead of the scripts chosen by race phase, and announcerStep
 * then advances whichever script is running. A script that reaches its end has its first word
 * overwritten, which keeps it silent until raceAnnouncerReset restores the marker, so the reset
 * belongs between runs.
 */
#include "car/announcer.h"

#include "car/car_data.h"
#include "car/race.h"
#include "kit/common/random_pool.h"
#include "kit/loop/frame_words.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

Announcer announcer{0, 0.0f, 1, nullptr, nullptr};

namespace {

constexpr std::int32_t laneIntroVariant2 = 2;

// The five scripts of the start line, all phrase sequences the sound table
// built for this level.
std::int32_t* script(std::int32_t n)
{
    AnnouncerSequences& s = announcerSequences;
    switch (n) {
    case 0:
        return s.exclamations[2];  // 367
    case 1:
        return s.trackGreeting;
    case 2:
        return s.laneIntro;
    case 3:
        return s.callToRace;
    default:
        return s.exclamations[0];  // 365
    }
}

std::int32_t* cueScript(AnnouncerCue cue)
{
    AnnouncerSequences& s = announcerSequences;
    switch (cue) {
    case AnnouncerCue::crossedCentre:
        return s.exclamations[1];  // 366
    case AnnouncerCue::deepStage:
        return s.exclamations[8];  // 373
    case AnnouncerCue::firstMisfire:
        return s.lostCylinder;
    case AnnouncerCue::closeFinish:
        return s.exclamations[9];  // 374
    case AnnouncerCue::fastRun:
        return s.greatRun;
    case AnnouncerCue::goodRun:
        return s.solidRun;
    case AnnouncerCue::engineBlownOut:
        return s.engineFireSeen;
    case AnnouncerCue::engineWreckedCost:
        return s.exclamations[5];  // 370
    case AnnouncerCue::engineWreckedParts:
        return s.exclamations[4];  // 369
    }
    return nullptr;
}

void start(std::int32_t* s)
{
    // Starting a finished script does no harm: its first word is still the end mark, so the next
    // announcerStep frees the announcer again without a sound.
    announcer.script = s;
    announcer.cursor = 0;
    announcer.timer = 0.0f;
    announcer.free = 0;
}

// The announcer's own draws come from the engine's generator: whether it is
// free depends on what the sound layer still plays, and the car's stream
// must not.
float draw()
{
    return randomFloat();
}

}  // namespace

void announcerFillLaneIntro()
{
    std::int32_t* s = announcerSequences.laneIntro;
    const std::int32_t first = announcerLaneIntroVariant == laneIntroVariant2 ? 2 : 4;
    for (std::int32_t side = 0; side < 2; ++side) {
        // With no car found on this side, the lane of the same number supplies the name.
        std::int32_t lane = side;
        for (std::int32_t l = 0; l < 2; ++l) {
            if (const CarData* car = carOfLane(l); car && car->inRightLane == side)
                lane = l;
        }
        const std::int32_t id = carLanes[lane].announcerNumber;
        const std::int32_t at = first + side * 4;
        // A number outside the sound table leaves the old name and wait in place for this side.
        if (at + 1 >= announcerSequenceLength || id < 0 || id >= soundSampleCount)
            continue;
        s[at] = id;
        s[at + 1] = announcerPauseAfter(id);
    }
}

void announcerStep(std::int32_t* s)
{
    if (!s || gameState == 3 || gameState == 4)
        return;
    Announcer& a = announcer;
    if (a.cursor < 0 || a.cursor >= announcerSequenceLength)
        a.cursor = 0;
    // The end mark in word 0 means already spoken; at the cursor it means just finished, and word
    // 0 is then marked too. The end and the marker must be tested before the entry is taken as a
    // sound id.
    if (s[0] == announcerEnd || s[a.cursor] == announcerEnd) {
        if (s[0] != announcerEnd) {
            a.timer = 0.0f;
            s[0] = announcerEnd;
        }
        a.free = 1;
        a.cursor = 0;
        return;
    }
    a.free = 0;
    const auto now = static_cast<float>(gameClockMs[0]);
    const std::int32_t entry = s[a.cursor];
    if (entry == announcerMarker) {
        a.timer = now;
        ++a.cursor;
        return;
    }
    if (entry < 0) {
        // The pause counts from the end of the sound before it, not from its start. For an entry
        // of -500, if that sound stops at clock 12000, the timer is set to 12000 and the cursor
        // moves on once the clock reads 12500 or more.
        const std::int32_t before = a.cursor > 0 ? s[a.cursor - 1] : -1;
        if (before >= 0 && before < soundSampleCount && soundIsPlaying(before))
            return;
        if (a.timer == 0.0f)
            a.timer = now;
        if (now - a.timer < static_cast<float>(-entry))
            return;
        a.timer = 0.0f;
        ++a.cursor;
        return;
    }
    if (entry < soundSampleCount)
        soundPlay(nullptr, entry, 10000.0f, soundSpeechVolumeOption);
    // Only a pause entry waits for a sound, so two ids in a row start on consecutive steps.
    ++a.cursor;
}

void announcerSelect(CarData* car)
{
    if (!car)
        return;
    Announcer& a = announcer;
    const std::int32_t phase = car->racePhase;
    // A draw that comes up while another script speaks uses this line up for the run instead of
    // queueing it.
    if (draw() > 0.8f) {
        if (a.free)
            start(script(0));
        else
            script(0)[0] = announcerEnd;
    }
    if (a.free && a.pending) {
        start(a.pending);
        a.pending = nullptr;
    }
    // Each start clears the free flag, so at most one branch wins. Phase 3 satisfies the first two
    // ranges and goes to the greeting, which leaves phases 4 to 6 for the lane intro.
    if (a.free && phase >= 0 && phase <= 3) {
        start(script(1));
    } else if (a.free && !NetMatch_IsOnline() && phase >= 3 && phase <= 6) {
        announcerFillLaneIntro();
        start(script(2));
    } else if (a.free && phase >= 7 && phase <= 10) {
        const CarData* other = carOfLane(car->lane == 0 ? 1 : 0);
        if (other && other->racePhase >= 7 && other->racePhase <= 10)
            start(script(3));
    }
    // Still free in phase 10 means the call to race was not started, because the other car is
    // absent or outside phases 7 to 10.
    if (phase == 10 && a.free && draw() > 0.8f) {
        start(script(4));
        announcerStep(a.script);
        return;
    }
    if (a.script)
        announcerStep(a.script);
}

void raceAnnounce(CarData*, AnnouncerCue cue)
{
    std::int32_t* s = cueScript(cue);
    if (!s)
        return;
    // There is one waiting place, so a later cue replaces an earlier one that has not been spoken
    // yet.
    if (announcer.free)
        start(s);
    else
        announcer.pending = s;
}

void raceAnnouncerReset()
{
    announcer = Announcer{0, 0.0f, 1, nullptr, nullptr};
    // Finished sequences speak again in the next run.
    AnnouncerSequences& s = announcerSequences;
    // Views the whole struct as rows of equal length, so every member of AnnouncerSequences must
    // be made of sequences of announcerSequenceLength words.
    auto* words = reinterpret_cast<std::int32_t(*)[announcerSequenceLength]>(&s);
    const std::size_t count = sizeof s / sizeof s.welcome;
    for (std::size_t i = 0; i < count; ++i) {
        if (words[i][0] == announcerEnd)
            words[i][0] = announcerMarker;
    }
}
