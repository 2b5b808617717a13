// The leaderboard page without a back end: the order of its rows, the text
// of its cells, the rows made from statistics values, the cache's expiry and
// the name look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "kit/loop/clocks.h"
#include "online/lobby/lobby_clock.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"

namespace {

// All statistics start at zero, so a test sets just the ones it is about. A name longer than the
// field is cut and still terminated.
LeaderboardRow row(const char* name, std::uint32_t id)
{
    LeaderboardRow r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.playerId = id;
    return r;
}

// The defaults describe a single row sorted forwards; index, count and direction are given only
// where the position column is tested.
std::string cell(const LeaderboardRow& r, std::int32_t column, std::int32_t index = 0, std::int32_t count = 1,
                 std::int32_t direction = 1)
{
    char text[48];
    leaderboardCellText(r, column, index, count, direction, text, sizeof text);
    return text;
}

// The page state and the two function pointers are globals. The pointers are saved and put back so
// that a test may replace them with its own lambdas, and the page is cleared on both sides so no
// rows, times or selection carry over.
class Leaderboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        clockInit();
        lobbySetTimeScale(1.0);
        leaderboardPage = LeaderboardPageState{};
        netLobbyGlobalsConstruct();
        savedFetch = leaderboardFetchPlayer;
        savedLookUp = leaderboardLookUpName;
    }
    void TearDown() override
    {
        leaderboardFetchPlayer = savedFetch;
        leaderboardLookUpName = savedLookUp;
        leaderboardPage = LeaderboardPageState{};
        netLobbyGlobalsConstruct();
    }
    // Replaces the shown rows only. Sort settings, selection and caches keep their values, and the
    // list must fit the fixed row array.
    static void show(std::initializer_list<LeaderboardRow> rows)
    {
        leaderboardPage.shown.count = 0;
        for (const LeaderboardRow& r : rows)
            leaderboardPage.shown.rows[leaderboardPage.shown.count++] = r;
    }
    // Joins the names from top to bottom, so rows with one-letter names give an order that reads
    // as a word, such as "bca".
    static std::string order()
    {
        std::string names;
        for (std::int32_t i = 0; i < leaderboardPage.shown.count; ++i)
            names += leaderboardPage.shown.rows[i].name;
        return names;
    }

    bool (*savedFetch)(std::uint32_t, std::int32_t, LeaderboardRow*) = nullptr;
    std::uint32_t (*savedLookUp)(const char*) = nullptr;
};

TEST_F(Leaderboard, RowsSortByTheColumnWithTiesByPlayerIdAndTimelessRowsLast)
{
    LeaderboardRow a = row("a", 30), b = row("b", 10), c = row("c", 20);
    a.rating = 5, b.rating = 9, c.rating = 5;
    a.wins = 1, b.wins = 3, c.wins = 2;
    a.ties = 4, b.ties = 0, c.ties = 1;
    a.bestET = 0.0f, b.bestET = 4.9f, c.bestET = 4.7f;
    a.avgET = 5.1f, b.avgET = 0.0f, c.avgET = 5.0f;
    a.topSpeed = 300.0f, b.topSpeed = 320.0f, c.topSpeed = 310.0f;
    a.bestRT = 0.05f, b.bestRT = 0.04f, c.bestRT = 0.0f;
    // Column 0, the position, sorts by rating: b leads with 9, and a and c share 5, so c with id
    // 20 comes before a with 30. Direction -1 reverses the whole order, ties and timeless rows
    // included, which is why a, without a best ET, comes first in "abc".
    const struct {
        std::int32_t column, direction;
        const char* order;
    } cases[] = {
        {0, 1, "bca"},   // rating high first, ties by the smaller id
        {11, -1, "acb"},  // reversed
        {1, 1, "abc"},   // names A to Z
        {1, -1, "cba"},
        {2, 1, "bca"},   // wins
        {4, 1, "acb"},   // ties
        {8, 1, "cba"},   // best ET short first, no time last
        {8, -1, "abc"},
        {7, 1, "cab"},   // average ET
        {9, 1, "bca"},   // top speed high first
        {10, 1, "bac"},  // best RT
    };
    for (const auto& c0 : cases) {
        // Packs both settings into one number: column 11 reversed prints as 109.
        SCOPED_TRACE(c0.column * 10 + c0.direction);
        // The rows are laid out afresh for each case, so that no result depends on the previous
        // sort.
        show({a, b, c});
        leaderboardPage.sortColumn = c0.column;
        leaderboardPage.sortDirection = c0.direction;
        leaderboardSort();
        EXPECT_EQ(order(), c0.order);
    }
    // A time that is not a number compares as a tie, settled by the id.
    LeaderboardRow n = row("n", 5);
    n.bestET = std::numeric_limits<float>::quiet_NaN();
    // NaN is neither smaller nor larger than 4.7, so the ids decide: 5 comes before 20, in both
    // argument orders. Without this rule the comparison would be inconsistent for sorting.
    EXPECT_TRUE(leaderboardRowBefore(n, c, 8, 1));
    EXPECT_FALSE(leaderboardRowBefore(c, n, 8, 1));
}

// The selection is an index, so it must follow its player when rows move. Reversed, "a" with the
// lowest rating stays at the top; forwards again it drops to the bottom, and the index goes from 0
// to 2.
TEST_F(Leaderboard, ASortKeepsTheSelectedPlayerSelected)
{
    LeaderboardRow a = row("a", 1), b = row("b", 2), c = row("c", 3);
    a.rating = 1, b.rating = 2, c.rating = 3;
    show({a, b, c});
    leaderboardPage.sortDirection = 1;
    leaderboardPage.selected = 0;  // "a"
    leaderboardPage.highlightColumn = 0;
    leaderboardSortByHighlight();  // already the sort column: flips to -1
    EXPECT_EQ(leaderboardPage.sortDirection, -1);
    EXPECT_EQ(order(), "abc");
    leaderboardSortByHighlight();
    EXPECT_EQ(order(), "cba");
    EXPECT_EQ(leaderboardPage.selected, 2);
    EXPECT_EQ(leaderboardPage.shown.rows[leaderboardPage.selected].playerId, 1u);
    leaderboardPage.highlightColumn = 1;
    leaderboardSortByHighlight();  // a new column starts at +1
    EXPECT_EQ(leaderboardPage.sortColumn, 1);
    EXPECT_EQ(leaderboardPage.sortDirection, 1);
    EXPECT_EQ(order(), "abc");
}

TEST_F(Leaderboard, CellsShowTheirFormatsAndDashesWithoutATime)
{
    LeaderboardRow r = row("Ann Example", 1001);
    r.wins = 12, r.losses = 3, r.ties = 5, r.dqs = 1, r.crashes = 2, r.rating = -40, r.disputes = 6;
    r.avgET = 4.5f, r.bestET = 4.4321f, r.topSpeed = 321.456f, r.bestRT = 0.0f;
    // ETs show three decimals and the speed two, rounded: 4.4321 gives 4.432 and 321.456 gives
    // 321.46. A time of zero means none was recorded and shows as dashes; the check after the loop
    // expects the same for a negative one.
    const struct {
        std::int32_t column;
        const char* header;
        const char* text;
    } cases[] = {
        {1, "Name", "Ann Example"}, {2, "Wins", "12"},         {3, "Losses", "3"},       {4, "Ties", "5"},
        {5, "DQs", "1"},            {6, "Crashes", "2"},       {7, "Avg ET", "4.500"},   {8, "Best ET", "4.432"},
        {9, "Top Speed", "321.46"}, {10, "Best RT", "--.--"},  {11, "Rating", "-40"},   {12, "Disputes", "6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell(r, c.column), c.text) << c.column;
        EXPECT_STREQ(leaderboardHeaderText(c.column), c.header) << c.column;
    }
    r.bestET = -1.0f;
    EXPECT_EQ(cell(r, 8), "--.--");
    // The position counts from the top or, reversed, from the bottom.
    EXPECT_EQ(cell(r, 0, 0, 5, 1), "1");
    // Reversed, the position is the count less the index: 5 - 0 is 5 here, and 5 - 3 is 2 below.
    // So a player keeps the same rank number whichever way the table is turned.
    EXPECT_EQ(cell(r, 0, 0, 5, -1), "5");
    EXPECT_EQ(cell(r, 0, 3, 5, -1), "2");
}

TEST_F(Leaderboard, RowsFromStatisticsValuesAreBounded)
{
    float best = 4.5f, nan = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t bestBits, nanBits;
    // The values arrive as 32-bit words, and those that are times hold the bits of a float.
    // Copying the bytes preserves them, where a conversion would turn 4.5 into 4.
    std::memcpy(&bestBits, &best, 4);
    std::memcpy(&nanBits, &nan, 4);
    // The position decides the meaning: wins, losses and ties come first, then best RT and best
    // ET, and after two zeros the DQs, crashes, rating and disputes. The rating is signed, so
    // 0xFFFFFFF6 reads as -10.
    const std::uint32_t values[11] = {7, 2, 9, nanBits, bestBits, 0, 0, 1, 4, 0xFFFFFFF6u, 3};
    LeaderboardRow r;
    leaderboardRowFromValues(&r, 1234, "a name far longer than any field holds", values, 11);
    // Cut to the 16 characters the row keeps.
    EXPECT_STREQ(r.name, "a name far longe");
    EXPECT_EQ(r.wins, 7u);
    EXPECT_EQ(r.losses, 2u);
    EXPECT_EQ(r.ties, 9u);
    EXPECT_EQ(r.bestRT, 0.0f);  // not a number: no time
    EXPECT_EQ(r.bestET, 4.5f);
    EXPECT_EQ(r.dqs, 1u);
    EXPECT_EQ(r.crashes, 4u);
    EXPECT_EQ(r.rating, -10);
    EXPECT_EQ(r.disputes, 3u);
    // Fewer values leave the rest zero (a back end that counts no disputes
    // sends ten).
    leaderboardRowFromValues(&r, 1, nullptr, values, 2);
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.losses, 2u);
    EXPECT_EQ(r.ties, 0u);
    leaderboardRowFromValues(&r, 1, nullptr, values, 10);
    EXPECT_EQ(r.disputes, 0u);
}

TEST_F(Leaderboard, AClassShowsItsCacheForAMinuteThenFetchesAgain)
{
    // The test's time lies 1000 seconds ahead of the clock, so that subtracting up to 300 cannot
    // give 0 or less. A fetch time of 0 means that the class was never fetched.
    const std::int64_t now = clockNow() + clockSecondsToTicks(1000.0);
    const auto ago = [&](double seconds) { return now - clockSecondsToTicks(seconds); };
    // The limit itself counts as expired: 59 seconds still shows the cache, 60 fetches again.
    const struct {
        double fetchedAgo;  // < 0: never
        bool fetches;
    } cases[] = {{-1.0, true}, {0.0, false}, {59.0, false}, {60.0, true}, {300.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fetchedAgo);
        leaderboardPage = LeaderboardPageState{};
        leaderboardPage.cache[1].rows[0] = row("cached", 1500);
        leaderboardPage.cache[1].count = 1;
        leaderboardPage.fetchTime[1] = c.fetchedAgo < 0.0 ? 0 : ago(c.fetchedAgo);
        netLobbyFlow = NetLobbyFlowIdle;
        leaderboardShowClass(1, now);
        EXPECT_EQ(leaderboardPage.carClass, 1);
        if (c.fetches) {
            // Starting a fetch only changes the focus and sets the flow to start; the rows come
            // later through leaderboardFetchDone.
            EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusFetching);
            EXPECT_EQ(netLobbyFlow, NetLobbyFlowStart);
        } else {
            EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusClass);
            ASSERT_EQ(leaderboardPage.shown.count, 1);
            EXPECT_STREQ(leaderboardPage.shown.rows[0].name, "cached");
        }
    }

    // A fetch's end takes the rows into the class's cache and notes the time;
    // a failed one keeps the old rows and still notes it.
    LeaderboardRows fetched{};
    fetched.rows[0] = row("new", 1600);
    fetched.count = 1;
    leaderboardPage.carClass = 2;
    leaderboardRefresh();
    leaderboardFetchDone(true, &fetched, now);
    EXPECT_EQ(leaderboardPage.cache[2].count, 1);
    EXPECT_EQ(leaderboardPage.fetchTime[2], now);
    EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusClass);
    leaderboardRefresh();
    // A failed fetch passes no rows. Because its time is noted all the same, the old rows count as
    // fresh for another minute and the page does not retry at once.
    leaderboardFetchDone(false, nullptr, now + 5);
    EXPECT_STREQ(leaderboardPage.cache[2].rows[0].name, "new");
    EXPECT_EQ(leaderboardPage.fetchTime[2], now + 5);

    // The selected player stays selected in the other class's rows.
    LeaderboardRow x = row("x", 1), y = row("y", 2), z = row("z", 3);
    y.rating = 9;
    show({x, y});
    leaderboardPage.selected = 1;
    leaderboardPage.cache[0].rows[0] = z;
    leaderboardPage.cache[0].rows[1] = x;
    leaderboardPage.cache[0].rows[2] = y;
    leaderboardPage.cache[0].count = 3;
    leaderboardPage.fetchTime[0] = now;
    leaderboardPage.sortDirection = 1;
    // The cache is fresh, so it is shown and sorted: y leads with rating 9, and x and z, both at
    // 0, follow by id. The selected y moves from index 1 to 0, found again by its player id.
    leaderboardShowClass(0, now);
    EXPECT_EQ(order(), "yxz");
    EXPECT_EQ(leaderboardPage.selected, 0);
    EXPECT_EQ(leaderboardPage.selectedPlayer, 2u);
}

// The results tell the outcomes apart: -1 for an empty name, 2 when no player has it, 1 when the
// player exists but has no row to fetch, and 0 when the player is selected.
TEST_F(Leaderboard, ALookUpSelectsOrAddsThePlayerAndMakesTheOtherClassesStale)
{
    leaderboardLookUpName = [](const char* name) -> std::uint32_t {
        if (std::strcmp(name, "ann") == 0)
            return 1001;
        if (std::strcmp(name, "bo") == 0)
            return 1002;
        if (std::strcmp(name, "guest") == 0)
            return 999;  // below the first player id: nobody
        return 0;
    };
    leaderboardFetchPlayer = [](std::uint32_t id, std::int32_t, LeaderboardRow* r) {
        if (id != 1002)
            return false;
        *r = row("bo", id);
        r->wins = 4;
        return true;
    };
    const std::int64_t now = clockNow() + clockSecondsToTicks(1000.0);
    leaderboardPage.carClass = 0;
    for (std::int32_t c = 0; c < 3; ++c)
        leaderboardPage.fetchTime[c] = now;
    show({row("zed", 1005)});

    EXPECT_EQ(leaderboardLookUp("", false, now), -1);
    EXPECT_EQ(leaderboardLookUp("nobody", false, now), 2);
    EXPECT_EQ(leaderboardLookUp("guest", false, now), 2);
    EXPECT_EQ(leaderboardLookUp("ann", false, now), 1);
    // A look-up that fails must leave the other classes' times alone; only a success makes them
    // stale.
    EXPECT_EQ(leaderboardPage.fetchTime[1], now);

    ASSERT_EQ(leaderboardLookUp("bo", false, now), 0);
    EXPECT_EQ(leaderboardPage.lookedUpPlayer, 1002u);
    ASSERT_EQ(leaderboardPage.shown.count, 2);
    // The fetched row is appended after "zed" and selected there.
    EXPECT_EQ(leaderboardPage.selected, 1);
    EXPECT_EQ(leaderboardPage.shown.rows[1].wins, 4u);
    // The cache started empty, since show() fills only the shown rows, so this one row was put
    // there by the look-up. Without it the player would vanish when the class is shown again from
    // its cache.
    EXPECT_EQ(leaderboardPage.cache[0].count, 1);
    // The other classes fetch again when shown next; this one does not.
    EXPECT_EQ(leaderboardPage.fetchTime[0], now);
    for (std::int32_t c : {1, 2}) {
        netLobbyFlow = NetLobbyFlowIdle;
        leaderboardPage.focus = LeaderboardFocusClass;
        leaderboardShowClass(c, now);
        EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusFetching) << c;
    }
    // Looked up again, the player is not added twice.
    leaderboardPage.carClass = 0;
    leaderboardPage.focus = LeaderboardFocusClass;
    leaderboardPage.shown = leaderboardPage.cache[0];
    show({row("zed", 1005), row("bo", 1002)});
    // Cleared so that the index checked below can come only from the look-up, which finds the row
    // already present.
    leaderboardPage.selected = -1;
    ASSERT_EQ(leaderboardLookUp("bo", true, now), 0);
    EXPECT_EQ(leaderboardPage.shown.count, 2);
    EXPECT_EQ(leaderboardPage.selected, 1);
}

TEST_F(Leaderboard, ColumnsScrollWhenTheHighlightLeavesTheVisibleOnes)
{
    leaderboardPage.firstColumn = 2;
    const std::int32_t lastShown = leaderboardLastVisibleColumn();
    EXPECT_GE(lastShown, 2);
    // Some column must lie beyond the visible ones, or the single move below could not scroll.
    EXPECT_LT(lastShown, leaderboardColumnCount - 1);
    leaderboardPage.highlightColumn = lastShown;
    leaderboardMoveColumn(1);
    EXPECT_EQ(leaderboardPage.highlightColumn, lastShown + 1);
    EXPECT_EQ(leaderboardPage.firstColumn, 3);
    // Twenty steps are more than there are columns, so the highlight must stop at the last one and
    // not run past it.
    for (std::int32_t i = 0; i < 20; ++i)
        leaderboardMoveColumn(1);
    EXPECT_EQ(leaderboardPage.highlightColumn, leaderboardColumnCount - 1);
    EXPECT_EQ(leaderboardLastVisibleColumn(), leaderboardColumnCount - 1);
    for (std::int32_t i = 0; i < 20; ++i)
        leaderboardMoveColumn(-1);
    EXPECT_EQ(leaderboardPage.highlightColumn, 0);
    // Scrolling back stops at column 2 although the highlight goes on to 0, so the first two
    // columns are reached without moving the scrolled part.
    EXPECT_EQ(leaderboardPage.firstColumn, 2);
}

}  // namespace
