// The race dashboard, the announcer sequences and the race HUD queries.
// Narrow stand-ins: announcer lines are counted, not spoken.
#pragma once

#include <cstdint>

struct CarData;

// The announcer lines the car code asks for.
enum class AnnouncerCue : std::int32_t {
    crossedCentre,
    deepStage,
    firstMisfire,
    closeFinish,
    fastRun,
    goodRun,
};
extern std::int32_t announcerCueCount;

void raceAnnouncerStep(CarData* car);
void raceAnnounce(CarData* car, AnnouncerCue cue);
void raceAnnouncerReset();
void raceDashboardReset(CarData* car);
void carRegisterWithHud(CarData* car);
// The driver-challenge levels: level id 39 and above.
bool levelIdAtLeast39(std::int32_t levelId);
