// The "Network Leaderboards" page: the rankings of one car class as a table
// of player rows in twelve columns, sorted by any column, with the columns
// scrolled sideways, one cached row list per class (fetched again once it is
// a minute old) and a look-up of a player by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "menu/menu.h"

struct Texture;

constexpr std::int32_t leaderboardColumnCount = 13;
// Rows a class keeps at most; a longer answer is cut.
constexpr std::int32_t leaderboardMaxRows = 256;
constexpr std::int32_t leaderboardNameSize = 20;
constexpr std::int32_t leaderboardLookUpLength = 17;
// Cached rows are shown again within this age; the page fetches by itself at
// the second age.
constexpr double leaderboardCacheSeconds = 60.0;
constexpr double leaderboardStaleSeconds = 120.0;
// The page's own actions (prompts map to them).
constexpr std::int32_t leaderboardActionLookUp = 57;
constexpr std::int32_t leaderboardActionSort = 61;
constexpr std::int32_t leaderboardActionRefresh = 62;

struct LeaderboardRow {
    char name[leaderboardNameSize];
    std::uint32_t playerId;
    std::uint32_t wins;
    std::uint32_t losses;
    std::uint32_t ties;
    float bestRT;
    float bestET;
    float avgET;
    float topSpeed;
    std::uint32_t dqs;
    std::uint32_t crashes;
    std::int32_t rating;
    // Races the back end charged to the account as disputed.
    std::uint32_t disputes;
};

struct LeaderboardColumn {
    std::int32_t header;  // interface message; -1: the text below
    float width;  // 640 x 480 units
    std::int32_t rightAligned;
    const char* text = nullptr;
};
extern const LeaderboardColumn leaderboardColumns[leaderboardColumnCount];
// A column's header as the page shows it.
const char* leaderboardHeaderText(std::int32_t column);

// Whether row a comes before row b when sorted by the column in the
// direction (+1 the default: high ratings, counts and speeds, names A to Z
// and short times first; rows without a time last). Ties go by player id.
bool leaderboardRowBefore(const LeaderboardRow& a, const LeaderboardRow& b, std::int32_t column,
                          std::int32_t direction);
// The text of a cell; the position column counts from the top for a
// positive direction and from the bottom otherwise.
void leaderboardCellText(const LeaderboardRow& row, std::int32_t column, std::int32_t rowIndex,
                         std::int32_t rowCount, std::int32_t direction, char* out, std::size_t size);
// A row from a player's statistics values (0-2 and 7-9 whole numbers, 3-6
// float bits, the eleventh its disputes when there is one) and the name (cut
// to fit, always terminated).
void leaderboardRowFromValues(LeaderboardRow* row, std::uint32_t playerId, const char* name,
                              const std::uint32_t* values, std::size_t count);

enum LeaderboardFocus : std::int32_t {
    LeaderboardFocusClass = 0,
    LeaderboardFocusList = 1,
    LeaderboardFocusFetching = 2,
    LeaderboardFocusLookUp = 3,
    LeaderboardFocusMessage = 4,
};

struct LeaderboardRows {
    LeaderboardRow rows[leaderboardMaxRows];
    std::int32_t count;
};

struct LeaderboardPageState {
    std::int32_t carClass;
    std::int32_t sortColumn;
    std::int32_t sortDirection;
    std::int32_t focus;
    std::int32_t returnFocus;
    std::int32_t selected;  // -1 none
    std::uint32_t selectedPlayer;
    std::int32_t firstColumn;  // first scrolled column (2-10)
    std::int32_t highlightColumn;
    std::int32_t firstRow;  // of the scrolled list
    LeaderboardRows shown;
    LeaderboardRows cache[3];
    std::int64_t fetchTime[3];  // clockNow ticks; 0 never
    char lookUpName[leaderboardLookUpLength + 1];
    std::uint32_t lookedUpPlayer;
    std::uint32_t msgBox;
    float arrowHeld;  // seconds a scroll arrow has been held
    Texture* arrow;  // "MeterRightArrow" while the page is open
};
extern LeaderboardPageState leaderboardPage;

// Entering the page: the state starts afresh (the caches stay) and the
// current class is fetched. Leaving releases the page's arrow.
void leaderboardPageEnter();
void leaderboardPageLeave();
// The arrow, held from the page's entry to its leave: a level change that
// takes the page away without a leave gives it back before the level's
// dictionary goes.
void leaderboardReleaseArt();
// A click at layout (x, y): a header cell highlights its column, gives the
// list the focus and sorts by it; true when it hit one.
bool leaderboardClickHeader(float x, float y);
void leaderboardSort();
// Fetches the current class: the fetch runs while the focus is 2.
void leaderboardRefresh();
// The fetch's end: on success the rows become the class's cache and the
// shown rows; either way the fetch time is noted and the focus returns.
void leaderboardFetchDone(bool success, const LeaderboardRows* rows, std::int64_t now);
// Shows a class: its cache when fetched less than a minute ago, else fetches.
void leaderboardShowClass(std::int32_t carClass, std::int64_t now);
// The name look-up: -1 an empty name, 0 found (selected), 1 the player has
// no record in the class, 2 no such player.
std::int32_t leaderboardLookUp(const char* name, bool afterFetch, std::int64_t now);
// Moves the highlighted column (scrolling the columns it leaves visible).
void leaderboardMoveColumn(std::int32_t step);
// Sorts by the highlighted column, or flips the direction when it is sorted.
void leaderboardSortByHighlight();
// The scrolled columns that fit after the two fixed ones: the last shown.
std::int32_t leaderboardLastVisibleColumn();

// The page's player record as the look-up reads it: false when the player
// has no record in the class. Replaceable for tests.
extern bool (*leaderboardFetchPlayer)(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row);
// A player name to its id, 0 when none. Replaceable for tests.
extern std::uint32_t (*leaderboardLookUpName)(const char* name);

// The page's per-frame step and drawing (an item's call command).
void leaderboardPageStep(MenuItem* item, std::int32_t a, std::int32_t b);
void leaderboardPageDraw(MenuItem* item, std::int32_t a, std::int32_t b);
