#include "car/presentation/dashboard.h"

std::int32_t announcerCueCount;

void raceAnnouncerStep(CarData*) {}

void raceAnnounce(CarData*, AnnouncerCue)
{
    ++announcerCueCount;
}

void raceAnnouncerReset()
{
    announcerCueCount = 0;
}

void raceDashboardReset(CarData*) {}

void carRegisterWithHud(CarData*) {}

bool levelIdAtLeast39(std::int32_t levelId)
{
    return levelId >= 39;
}
