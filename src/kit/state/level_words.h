// The words of the level in play, and the loading screen's record: the level
// change in the frame writes them, and every folder below reads them.
#pragma once

#include <cstdint>

struct TextureDictionary;
struct Clump;
struct Atomic;
struct Raster;
struct SceneWorld;
struct Camera;

// Set while a level is being prepared (read by the menus).
extern std::int32_t levelLoading;
// 0 the front end; a track level otherwise.
extern std::int32_t levelNumber;
// Which line-up picture the race shows: 0, 1 or another value.
extern std::int32_t lineUpSetting;
// Set around the unload of a level change and of the shutdown.
extern std::int32_t levelShutdownFlag;
extern TextureDictionary* levelDictionary;
extern std::int32_t loadingScreenShown;
extern std::int32_t loadingHintIndex;
extern std::int32_t raceStartMarker;
extern std::int32_t controllerPromptPending;
// The input-device setting (4: no controller prompt).
extern std::int32_t inputDeviceSetting;
extern std::int32_t padPromptFlag;
struct GenObject;
extern GenObject* playerSoundObject;

// The loading screen: the turning logo in a world of its own, seen by a
// camera of its own, over the loading picture of the level.
struct LoadingScreen {
    Clump* logo;
    Atomic* logoAtomic;  // the logo's first atomic
    Raster* picture;
    SceneWorld* world;
    Camera* camera;
    std::uint64_t lastDrawTime;  // tick clock
};
extern LoadingScreen loadingScreen;
