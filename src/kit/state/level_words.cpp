/*
 * Defines the level, loading and input-prompt words as plain globals; the integers start at zero
 * and the pointers at null.
 */
#include "kit/state/level_words.h"

std::int32_t levelLoading;
std::int32_t levelNumber;
std::int32_t lineUpSetting;
std::int32_t levelShutdownFlag;
TextureDictionary* levelDictionary;
std::int32_t loadingScreenShown;
std::int32_t loadingHintIndex;
std::int32_t raceStartMarker;
std::int32_t controllerPromptPending;
std::int32_t inputDeviceSetting;
std::int32_t padPromptFlag;
GenObject* playerSoundObject;
LoadingScreen loadingScreen;
