// The driver challenge pages of the career: a roster driver challenges the
// player to a one-off race for a cash wager. The challenge page shows the
// challenger and the stake and either sends the player to the challenge
// level or lets the player decline; the results page, after the race has
// been settled (results_pages.h), pays the wager out once and shows the
// challenger's closing remark.
#pragma once

#include <cstdint>

#include "career/career_pages.h"

// The level of the challenge races.
constexpr std::int32_t challengeLevelId = 39;
// Set by the season pages while a season has just ended; the decline then
// routes as after a season.
extern std::int32_t seasonEndFlag;
// Set when the challenge page opens, so that the press that opened it is
// not taken for a decline.
extern std::uint8_t challengeOneShot;
extern char challengeCashText[32];
extern char challengeNameText[300];
extern char challengeInvitationText[300];
extern char challengeRemarkText[300];
// The invitation of a driver; empty for drivers without one and for ids
// outside the roster.
const char* challengeInvitation(std::int32_t driverId);

// The items a decline goes back to: the event page, the next-season page and
// the end-of-career page.
struct ChallengeRoutes {
    std::uint32_t eventItemId;
    std::uint32_t nextSeasonItemId;
    std::uint32_t endItemId;
};

// The challenge page: firstItemId is its item that takes the focus, past
// which skipItemId lies (the page's jump while there is no challenge);
// accepting leads to acceptItemId.
std::int32_t menuBuildDriverChallengePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                          std::uint32_t firstItemId, std::uint32_t skipItemId,
                                          std::uint32_t acceptItemId, const ChallengeRoutes& routes);
// The results page: its "continue" leads to continueItemId.
std::int32_t menuBuildChallengeResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                           std::uint32_t firstItemId, std::uint32_t continueItemId);

// 1 (skip the page) with the option off or no valid challenger; otherwise
// the offered count rises and 0.
std::int32_t challengeSkipCheck();
// Gives up the photos of the set (and the one shown); the set's builder
// loads them again.
void challengePhotosRelease();
void challengePrepare();
// The accept commands: the challenge level, and the accepted count one above
// its value when the page was built.
void challengeAccept();
// Every frame while the page is open: a fresh Menu Cancel of pad 0 declines.
void challengeCancelCheck();
// Where a decline goes (one of the route ids) for the career record as it is
// and the results settle state the page was built with.
std::uint32_t challengeDeclineTarget(const ChallengeRoutes& routes, std::int32_t settleState);
// Pays the settled wager once and fills the remark, the cash and the name.
void challengeShowResult();
