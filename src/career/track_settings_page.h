// The track settings page: the weather and track conditions of the coming
// race (time of day, cloud cover, air and surface temperature, humidity)
// with a picture of the chosen sky. Online the same page hosts a match: a
// game name, a password switch and a password, checked before the online
// layer is asked to create the match. menuBuildTrackSettingsPage is declared
// with the other page builders (career_pages.h): itemId names the page's
// first item, linkItemId the item the page leads to.
#pragma once

#include <cstdint>

#include "career/career_pages.h"

// The hosting fields (main thread only).
constexpr std::int32_t hostTextSize = 20;
constexpr std::int32_t hostTextLength = 16;
constexpr std::int32_t hostPasswordMinimum = 3;
extern std::int32_t hostPasswordProtected;  // 0 "no", 1 "yes"
extern char hostGameName[hostTextSize];
extern char hostPassword[hostTextSize];
extern std::int32_t hostPasswordDisabled;  // 1 while the switch is at "no"
extern std::uint32_t hostMsgBoxId;         // the open hosting box, 0 none
extern std::int32_t hostPending;           // a create request is outstanding
extern MenuItem* hostNextItem;             // where the page goes once the match exists
// The characters a game name or a password may hold.
extern const char hostNameCharacters[];

// What the page asks of the online layer. Until the lobby serves hosting the
// calls answer as offline: the request ends at once, refused.
struct MatchHostService {
    void (*createMatch)(const char* gameName, const char* password);  // password null: none
    // Once a frame while the request is pending; calls netHostMatchDone when it ends.
    void (*updateRequest)();
    void (*endParticipation)();
};
extern MatchHostService matchHostService;
void matchHostServiceOffline();

void trackSettingsEnter();
void trackSettingsUpdate();
void netHostMatchConfirm(MenuItem* item);
// The end of a create request: result 0 is a refusal with its message.
void netHostMatchDone(std::int32_t result, const char* message);

// The conditions picture (item type 15): eight skies, cloud cover + 4 x
// time of day.
constexpr std::int32_t conditionsPreviewItemType = 15;
constexpr std::int32_t conditionsPreviewCount = 8;
extern const char* const conditionsPreviewNames[conditionsPreviewCount];
// The picture of the conditions (0 to 7); out-of-range words are clamped.
std::int32_t conditionsPreviewIndex(std::int32_t day, std::int32_t cloud);
void conditionsPreviewInstall(MenuItem* item);
void conditionsPreviewDraw(MenuTask* task);
void conditionsPreviewRelease(MenuItem* item);
