// The 3D models behind the car-select, crew-chief and tuning pages: a row of
// every roster driver's car of the class (the highlighted one turning under
// the orbiting camera), the tuning close-ups (wings that tilt or rise with
// the tune, a spinning tyre, the Pro Stock spring) and the event and season
// trophies. The pages choose what the camera looks at through the menu view
// value.
#pragma once

#include <cstdint>

struct GenObject;

// 0 or less the overview; 1 and 2 lane 0's and lane 1's highlighted car, 3
// the class's showcase car, 4 the event trophy, 5 and 6 the wings with lane
// 0's or lane 1's tune, 7 and 8 the tyre, 9 the season trophy, 10 the spring.
extern std::int32_t menuViewValue;
// The highlighted driver of each lane on the car-select pages.
extern std::int32_t menuHighlightedDrivers[2];

// Builds the camera holder, then the row of cars (front end) or the tuning
// close-ups and trophies (a race level's menus).
void carMenuBuild();

void menuCameraCode(GenObject* object);
void menuCarCode(GenObject* object);
void menuCarRender(GenObject* object);
void menuTiltWingCode(GenObject* object);
void menuTireCode(GenObject* object);
void menuWingCode(GenObject* object);
void menuSpringCode(GenObject* object);
void menuVorloCode(GenObject* object);
