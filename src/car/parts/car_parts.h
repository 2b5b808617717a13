// Car parts, skins and driver skill. Narrow stand-ins: every roster driver
// has the same middling profile, no skin is changed and the parts keep the
// offsets the chassis table gives.
#pragma once

#include <cstdint>

struct CarData;

// The compiled-in 36-byte row of a roster driver's computer driving.
struct DriverProfile {
    float launchSkill;
    float reactionSkill;
    float shiftFactor;
    float skillA;
    float skillB;
    float randomRange;
    float reactionBase;
    float aggression;
    std::int32_t behaviourCode;
};
static_assert(sizeof(DriverProfile) == 36);

DriverProfile driverProfileFor(std::int32_t driverId);
const char* rosterDriverName(std::int32_t driverId);
bool rosterDriverFlagged(std::int32_t driverId);
std::int32_t driverBodyKind(std::int32_t driverId);
// The career player's name and the current event's level (0 to 3).
extern const char* careerPlayerName;
extern std::int32_t careerEventLevel;

void carApplySkins(CarData* car);
void carCentreParts(std::int32_t lane);
