// The pages of an event and of the season around it: the event bracket item
// (the hub between runs), the round intro and qualifying chart, the event
// results with the winner and season champion pages, the season intro and
// standings, the sponsorship pages, the driver create page, the track
// details page and the common page block that many sets include.
//
// Builders take the set, its item-id table and a page slot, and return the
// next free slot. Link arguments are item or page ids that the set's
// resolution pass (or the first use) turns into pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "career/career_pages.h"

struct MenuTask;
struct RunResult;

// ---- shared text buffers of the list pages (one such page shows at a time) ----

constexpr std::int32_t pageTextLineCount = 36;
extern char pageTextLines[pageTextLineCount][300];
extern char pageCellTexts[4][pageTextLineCount][100];
// Season points before an event, then the event points, then an order.
extern std::int32_t pointsScratch[143];

// ---- the event bracket (item type 28) ----

constexpr std::int32_t eventBracketItemType = 28;
// The round the bracket shows (0-7).
extern std::int32_t bracketViewRound;
// Action modes of the bracket.
constexpr std::int32_t bracketContinue = 0;
constexpr std::int32_t bracketRace = 2;
constexpr std::int32_t bracketRaceSkippable = 3;
constexpr std::int32_t bracketSpectate = 7;

struct EventBracketData {
    float scroll;  // pixels, 0 the top, negative further down
    Texture* matchPanel;
    Texture* glow;
    Texture* laneArrow;
    Texture* banners[2];
    Texture* yes;
    Texture* no;
    std::int32_t bannerEvent;  // the event whose banner is loaded, -1 none
    std::int32_t mode;
    std::int32_t confirm;  // -1 closed, 0 "no", 1 "yes"
    std::uint32_t raceTargetId;       // item
    std::uint32_t spectateTargetId;   // item
    std::uint32_t chartPageId;        // page
    std::uint32_t standingsPageId;    // page
    std::uint32_t eventOverTargetId;  // item
    MenuTask* task;
};

// Adds the bracket item at index; the next index.
std::int32_t menuBuildEventBracketItem(MenuPage* page, std::int32_t index);
// The targets of the bracket's actions.
void eventBracketSetLinks(MenuItem* item, std::uint32_t raceTargetId, std::uint32_t spectateTargetId,
                          std::uint32_t chartPageId, std::uint32_t standingsPageId, std::uint32_t eventOverTargetId);
void eventBracketItemStart(MenuItem* item);
void eventBracketEnter(MenuTask* task);
void eventBracketInput(MenuTask* task, MenuMaps maps);
void eventBracketDraw(MenuTask* task);
void eventBracketRelease(MenuItem* item);
// Scroll arrow position (direction -1 up, +1 down, 0 none: false).
bool bracketArrowPosition(float* x, float* y, float* rotation, const MenuItem* item, std::int32_t direction);
// True when the mouse is inside the rectangle (x, y, w, h) of the
// confirmation box, laid out from its top left corner.
bool bracketConfirmHit(float x, float y, float w, float h);
// The lowest scroll offset of the viewed round (0 or below).
float bracketScrollLimit();
// The bracket's mode for the state of the event.
std::int32_t eventBracketMode();
// The name a ladder entry shows: the player's own for id 142.
const char* eventDriverName(std::int32_t driverId);
// The elapsed time and trap speed a "Last Race Results" line shows for a
// cell: dashes for a run without a time (a broken or skipped run's 0, or
// 1000 s and more).
void bracketResultTexts(const RunResult& cell, char* et, std::size_t etSize, char* speed, std::size_t speedSize);

// ---- round intro and qualifying chart ----

std::int32_t menuBuildRoundIntroPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                     std::uint32_t nextItemId);
std::int32_t menuBuildQualifyingChartPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                          std::uint32_t firstItemId, std::uint32_t secondItemId,
                                          std::uint32_t thirdItemId);
void qualifyingChartFillText();

// ---- event results, winner, champion ----

void seasonPointsSnapshot();
void eventResultsFillText();
void careerAdvanceEvent();
void eventResultsRefocus();
// The item eventResultsRefocus moves the focus to (null: none).
extern MenuItem* eventResultsFocusItem;
void eventWinnerPrepare();
void seasonChampionPrepare();
// The champion: most season points, the highest id of equal totals; the
// player when nobody scored.
std::int32_t seasonChampionId();
// The winner picture the page shows.
extern Texture* winnerPicture;
void winnerPictureRelease();
// The winner and the header pictures.
void eventResultsPicturesRelease();
std::int32_t menuBuildWinnerPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t championFlag,
                                 std::uint32_t nextItemId);

// ---- season intro and standings ----

void seasonResultsFillText();
std::int32_t menuBuildSeasonIntroPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t nextItemId);
std::int32_t menuBuildSeasonResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                        std::uint32_t nextItemId);

// ---- sponsorship ----

constexpr std::int32_t sponsorOfferItemType = 32;
std::int32_t sponsorAwardSkip();
void sponsorAwardFillText();
std::int32_t sponsorLossSkip();
std::int32_t sponsorOfferSkip();
// Writes offer i into the contract and the offer texts; false for an empty
// slot.
bool sponsorSelectOffer(std::int32_t offer);
// The offer slot after (direction +1) or before (-1) the current one.
std::int32_t sponsorNextOffer(std::int32_t current, std::int32_t direction);
extern char sponsorLetterText[400];
std::int32_t menuBuildSponsorAwardPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t nextItemId);
std::int32_t menuBuildSponsorLossPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t nextItemId);
std::int32_t menuBuildSponsorOfferPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t nextItemId);
void sponsorOfferItemStart(MenuItem* item);
void sponsorOfferInput(MenuTask* task, MenuMaps maps);
void sponsorOfferDraw(MenuTask* task);
void sponsorOfferRelease(MenuItem* item);
// The logo of the sponsor's letter.
void sponsorLetterLogoRelease();

// ---- driver create ----

// menuBuildDriverCreatePage (career_pages.h) builds the page.
// Set to 1 when a career is started from the driver create page.
extern std::int32_t careerFlowFlag;
constexpr std::int32_t driverNameMaxLength = 10;
// The characters a driver name may hold.
extern const char driverNameChars[];
// The new-career reset of the "StartCareer" button.
void driverCreateStartCareer();

// ---- track details and the common page block ----

// Time, cloud cover, air and track temperature, humidity, altitude.
extern char trackDetailsText[6][10];
void trackDetailsFillText();
// The track and event pictures.
void trackDetailsPicturesRelease();
// Item ids of the common page block, in the sets that include it.
constexpr std::uint32_t commonLeaveModeItemId = menuItemId(0xFB);
constexpr std::uint32_t commonStartRaceItemId = menuItemId(0xFC);
constexpr std::uint32_t commonLevelResetItemId = menuItemId(0xFD);
// The game mode kept when a mode is left, and the further mode word the
// block clears.
extern std::int32_t savedGameMode;
extern std::int32_t modeExitWord;
