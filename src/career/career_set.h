// The "career" page set: every page a career passes through between races,
// with the car damage and career intro pages of its own, the player report
// and season final report, and the driver bios page that the main set adds.
// The set opens on the page the career's situation calls for.
#pragma once

#include <cstdint>

#include "career/career_pages.h"
#include "kit/state/front_end_state.h"

// The car damage rows the race results code prepares: a cost text per part
// (empty: no damage there), the total and the funds; the page is shown when
// the flag is clear and the total is above 0.
constexpr std::int32_t careerDamageParts = 17;
extern const char* const careerDamagePartNames[careerDamageParts];
extern char careerDamageCosts[careerDamageParts][20];
extern char careerDamageTotalText[20];
extern char careerDamageFundsText[20];
extern std::int32_t careerDamageFlag;
extern float careerDamageTotal;
// The rows of the player's car after a run: its 16 parts and the general
// expenses as money ("" for none, never "$0"), the total, and the funds as
// the career record holds them now (the repairs already paid).
struct CarData;
void careerFillDamageRows(const CarData& car);
// careerLoadedFlag (front_end_state.h): the set opens at the player report.
// The class, sponsor and crew chief names of the career intro.
extern char careerClassText[32];
extern char careerSponsorText[40];
extern char careerCrewChiefText[40];
extern char careerIntroText[1024];
void careerFillNames();

// Page ids of the set that other pages link to.
constexpr std::uint32_t careerBracketPageId = menuPageId(0x02);
constexpr std::uint32_t careerTrackDetailsPageId = menuPageId(0x07);
constexpr std::uint32_t careerRoundIntroPageId = menuPageId(0x09);
constexpr std::uint32_t careerEventResultsPageId = menuPageId(0x0B);
constexpr std::uint32_t careerWinnerPageId = menuPageId(0x0C);
constexpr std::uint32_t careerChampionPageId = menuPageId(0x0D);
constexpr std::uint32_t careerPlayerReportPageId = menuPageId(0x0E);
constexpr std::uint32_t careerSeasonIntroPageId = menuPageId(0x06);
constexpr std::uint32_t careerSeasonResultsPageId = menuPageId(0x12);
constexpr std::uint32_t careerFinalReportPageId = menuPageId(0x16);
constexpr std::uint32_t careerIntroPageId = menuPageId(0x1B);
constexpr std::uint32_t careerDamagePageId = menuPageId(0x01);
constexpr std::uint32_t careerSponsorAwardPageId = menuPageId(0x18);
// The entry items of those pages (the item that has the focus on entry).
constexpr std::uint32_t careerBracketItemId = menuItemId(0x10);
constexpr std::uint32_t careerSeasonIntroItemId = menuItemId(0x11);
constexpr std::uint32_t careerTrackDetailsItemId = menuItemId(0x12);
constexpr std::uint32_t careerRoundIntroItemId = menuItemId(0x13);
constexpr std::uint32_t careerEventResultsItemId = menuItemId(0x14);
constexpr std::uint32_t careerWinnerItemId = menuItemId(0x15);
constexpr std::uint32_t careerChampionItemId = menuItemId(0x16);
constexpr std::uint32_t careerPlayerReportItemId = menuItemId(0x17);
constexpr std::uint32_t careerSeasonResultsItemId = menuItemId(0x18);
constexpr std::uint32_t careerStandingsItemId = menuItemId(0x19);
constexpr std::uint32_t careerFinalReportItemId = menuItemId(0x1A);
constexpr std::uint32_t careerSponsorAwardItemId = menuItemId(0x1B);
constexpr std::uint32_t careerSponsorLossItemId = menuItemId(0x1C);
constexpr std::uint32_t careerSponsorOfferItemId = menuItemId(0x1D);
constexpr std::uint32_t careerIntroItemId = menuItemId(0x1E);
constexpr std::uint32_t careerChartItemId = menuItemId(0x1F);
constexpr std::uint32_t careerNextEventItemId = menuItemId(0x20);
constexpr std::uint32_t careerQuitYesItemId = menuItemId(0x21);
constexpr std::uint32_t careerQuitNoItemId = menuItemId(0x22);
constexpr std::uint32_t careerDamageItemId = menuItemId(0x23);
constexpr std::uint32_t careerChallengeItemId = menuItemId(0x24);
constexpr std::uint32_t careerRouteItemIds[2] = {menuItemId(0x25), menuItemId(0x26)};
constexpr std::uint32_t careerCrewChiefItemId = menuItemId(0x27);
constexpr std::uint32_t careerSaveItemId = menuItemId(0x28);
constexpr std::uint32_t careerChallengeTrackItemId = menuItemId(0x29);
// The tuning introduction (race preparation) page's first item.
constexpr std::uint32_t careerRaceItemId = menuItemId(0x00);
// The tuning page's race start, where the introduction leads.
constexpr std::uint32_t careerTuningItemId = menuItemId(0x89);

MenuPage* menuBuildCareerSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);

// ---- player report and season final report ----

constexpr std::int32_t reportTextCount = 32;
extern char reportTexts[reportTextCount][100];
constexpr std::int32_t reportListLines = 148;
// Line 0 the crew chief, line 1 the sponsor, the trophies from line 2.
extern char reportList[reportListLines][300];
// The trophies as one text, newest first.
extern char reportTrophies[4096];
extern char finalReportEnding[600];
void playerReportFillTexts();
std::int32_t menuBuildPlayerReportPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
void playerReportGoTo(MenuPage* page, MenuItem* item);
// Where "continue" on the player report leads: one of the career set's item
// ids, by the results settle state and the career-loaded flag the set was
// built with (the set builder resets both once its pages are built).
std::uint32_t playerReportContinueTarget(std::int32_t settleState, std::int32_t loaded);
void finalReportFillTexts();
std::int32_t menuBuildFinalReportPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
// Where the career goes for its next event: the season intro at the start of
// a season, else the track details.
std::uint32_t careerNextEventTarget();

// ---- driver bios ----

extern std::int32_t driverBioSelected;
std::int32_t menuBuildDriverBiosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                     std::uint32_t parentPageId, std::uint32_t linkItemId);
std::int32_t driverBioItem(MenuPage* page, std::int32_t index, std::int32_t bio, std::uint32_t previousId,
                           std::uint32_t nextId);
void driverBioPhotoShow(std::int32_t bio);
void driverBioPhotoRelease();
// The photo in view.
extern Texture* driverBioPhoto;
