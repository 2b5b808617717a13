// The track select page: in event play the 23 events of a season, each with
// its event logo; otherwise the 19 tracks once each. Focusing an entry sets
// the level the race goes to; confirming builds the event ladder and, in
// event play, takes the player's career identity from the chosen car.
// menuBuildTrackSelectPage is declared with the other page builders
// (career_pages.h): firstItemId names the first entry, linkItemId the item
// that confirming leads to, and a set mode flag makes the game mode 4.
#pragma once

#include <cstdint>

#include "career/career_pages.h"

constexpr std::int32_t trackSelectTrackCount = 19;
constexpr std::int32_t trackSelectEventCount = 23;

// Per track index ((level id - 1) / 2): the picture key, the logo key and
// the description (three line breaks and an indent first). Empty outside.
const char* trackSelectPictureKey(std::int32_t track);
const char* trackSelectLogoKey(std::int32_t track);
const char* trackSelectDescription(std::int32_t track);
// The logo key of an event (0 to 22); empty outside.
const char* trackSelectEventLogoKey(std::int32_t event);

// The three items of one entry (picture, logo, description); the next index.
std::int32_t trackSelectAddEntry(MenuPage* page, std::int32_t index, std::uint32_t link, std::int32_t levelId,
                                 const char* logoFolder, const char* logoKey, const char* pictureKey,
                                 const char* description);
// The player's name, sponsor and current event from lane 0's car and the
// chosen level.
void eventSetupFromSelection();
void trackSelectPrompt();
