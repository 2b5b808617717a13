// The driver roster by driver id: each driver's body, whether the screens
// show the driver's own name for a player who picks that driver, the
// computer-driving profile, and the names of the driver's skin, parachute and
// picture. Ids: Top Fuel 0 to 50 (0 and 1 the class's legends, 2 to 16 its
// named professionals, from 17 the generic drivers a player may race as),
// Funny Car 51 to 100 (legends 51, 52; generic from 65), Pro Stock 101 to 141
// (legend 101; generic from 111); 142 is the player's own slot, which a lane
// never carries.
//
// How a computer car reads its profile row (the driver's skill values, 0 to
// 1, made for this game; a higher value is the better driver):
//   column 0 launch skill    -> launchSkill (x 0.7 at creation): how soon
//                               after the ambers the driver goes
//   column 1 reaction skill  -> stagingTolerance (unscaled): how deep into
//                               the beams the driver rolls before stopping;
//                               a driver at 0.9 or more is a deep stager
//   column 2 shift factor    -> the shift factor (x 1.5 Pro Stock, else x 3)
//   column 3 first skill     -> throttleSkill: how well the driver feeds the
//                               throttle against wheel spin and wheelies
//   column 4 second skill    -> steerResponse: how sharply the driver
//                               steers back to the lane line
//   column 5 random range    -> the random range, and speedFactor = 0.9 +
//                               the column: how fast the driver crawls up to
//                               the line and backs up
//   column 6 reaction base   -> the driver skill factor and the simulated
//                               runs' reaction times
//   column 7 aggression      -> aggression: the throttle response, and how
//                               close the driver's set-up stays to its row
//   column 8 behaviour code  -> the computer tuning row (of the class's ten)
#pragma once

#include <cstdint>

#include "kit/state/race_choice.h"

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

// Any id gives a row: one outside the roster reads the player's slot.
DriverProfile driverProfileFor(std::int32_t driverId);
// "Driver" outside the roster.
const char* rosterDriverName(std::int32_t driverId);
// Empty for none and outside the roster.
const char* rosterDriverNickname(std::int32_t driverId);
// A named driver: a player who picks one races under the driver's name.
bool rosterDriverFlagged(std::int32_t driverId);
// The body of the driver's car (CarBodyId): Top Fuel 1 to 5, Funny Car 7 to
// 10, Pro Stock 12 to 14, 17 for the player's slot; 0 outside the roster.
std::int32_t driverBodyKind(std::int32_t driverId);
// The class of a body: below 6 Top Fuel, 6 to 11 Funny Car, else Pro Stock.
std::int32_t carBodyClass(std::int32_t body);
// The key of a Funny Car (7 to 10) or Pro Stock (12 to 14) body in its part
// names; null for any other body.
const char* carBodyKey(std::int32_t body);
// The driver's skin under "art/vehicles/" (the class's skin folder and the
// driver's key), the parachute texture (empty for the player's slot) and the
// picture key; empty outside the roster.
const char* rosterSkinName(std::int32_t driverId);
const char* rosterChuteName(std::int32_t driverId);
const char* rosterPictureKey(std::int32_t driverId);

// The computer driver's working values of a car from its driver's row.
void driverComputerParameters(CarData* car, const DriverProfile& profile);

// The career player's name.
extern const char* careerPlayerName;
