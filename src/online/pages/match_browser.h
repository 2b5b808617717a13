// The match browser: the hosted matches that fit the player's class,
// difficulty and league, the selected host's statistics and track
// conditions, a refresh of its own every 90 seconds, and the create and join
// requests (with a password prompt for a protected match).
#pragma once

#include <cstddef>
#include <cstdint>

#include "online/match/match_entry.h"
#include "online/pages/leaderboard.h"

struct MenuItem;

// Matches listed at most; further results are not shown.
constexpr std::int32_t netBrowserMaxEntries = 64;
// A match hosted while the player browses shows within this; the player's
// own refresh is there for sooner.
constexpr double netBrowserRefreshSeconds = 90.0;
constexpr std::int32_t netBrowserPasswordLength = 17;
constexpr std::int32_t netBrowserActionCreate = 60;
constexpr std::int32_t netBrowserActionJoin = 61;
constexpr std::int32_t netBrowserActionRefresh = 62;

enum NetBrowserState : std::int32_t {
    NetBrowserStart = 0,
    NetBrowserSearching = 1,
    NetBrowserErrorBox = 2,
    NetBrowserBrowsing = 3,
    NetBrowserPasswordBox = 4,
    NetBrowserJoining = 5,
    NetBrowserWrongPassword = 6,
    NetBrowserJoinFailed = 7,
    NetBrowserEmptyPassword = 8,
};

struct NetBrowserPage {
    MatchEntry entries[netBrowserMaxEntries];
    std::int32_t count;
    std::int32_t selected;  // -1 none
    std::int32_t lastDrawn;  // -2: fetch on the first frame
    std::int32_t firstRow;
    std::int32_t state;
    std::uint32_t box;
    std::int64_t lastRefresh;  // clockNow ticks
    char password[netBrowserPasswordLength + 1];
    std::uint8_t statsValid;
    LeaderboardRow stats;  // the selected host's
    // The running search is the page's own timed refresh: the list and the
    // prompts stay, and a create or join pressed meanwhile waits for its end.
    std::uint8_t quiet;
    std::uint8_t pendingCreate;
    std::uint8_t pendingJoin;
};
extern NetBrowserPage netBrowserPage;

void netBrowserPageEnter();
// The search's report: a failed search shows its error and empties the list.
void netBrowserSearchResult(bool ready);
// The per-frame state machine and drawing (an item's call command).
void netBrowserPageStep(MenuItem* item, std::int32_t a, std::int32_t b);
void netBrowserPageDraw(MenuItem* item, std::int32_t a, std::int32_t b);
// One pass of the state machine with the page's actions of this frame.
void netBrowserUpdate(bool create, bool join, bool refresh);
// Whether the page takes the player's keys: while browsing, and during its
// own timed refresh.
bool netBrowserTakesKeys();
// Rebuilds the list from the lobby's search results, keeping the selected
// match selected while it is listed.
void netBrowserRebuild();
// Joins the selected match: at once without a password, else after the
// password box.
void netBrowserJoinSelected();
// The host's statistics of the selection, fetched when it changes.
void netBrowserFetchStats();
// What an empty list says: the class and the difficulty the search lists.
void netBrowserEmptyText(char* out, std::size_t size);
// The box of a password left empty.
extern const char* const netBrowserEmptyPasswordText;

// The create action's end: the match creation pages. Replaceable for tests.
extern void (*netBrowserCreate)();
// Leaving after a failed join: to the online main menu (match-making lost)
// or the previous page. Replaceable for tests.
extern void (*netBrowserBackOut)(bool toOnlineMain);
