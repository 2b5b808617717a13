// The class select, car select and career route pages, and the crew chief
// table with its hire page: driven by menu actions on small sets of their
// own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "kit/common/random_pool.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "car/setup/crew_chief.h"
#include "career/crew_chief_page.h"
#include "kit/settings/options_record.h"
#include "career/select_pages.h"
#include "career_pages_support.h"
#include "objects/objects.h"

namespace {

// These ids join the pages into a chain. A page is built with the id of its own first item and the
// id of the item to go on to, so the same constant appears in two calls: carEntry is where class
// select leads and also the first item of the lane 0 car page.
constexpr std::uint32_t classFirst = menuItemId(0x09);
constexpr std::uint32_t carEntry = menuItemId(0x0A);
constexpr std::uint32_t opponentEntry = menuItemId(0x0B);
constexpr std::uint32_t endItem = menuItemId(0x60);
constexpr std::uint32_t startItem = menuItemId(0x61);

// Kept outside the fixture so that the lambda in selectSet, which captures nothing, can reach it.
// SetUp sets it back to zero for each test.
std::int32_t modeSetStarts;

// A home page, class select, the lane 0 and lane 1 car selects (the second
// one starts the mode's set), and an end page.
MenuPage* selectSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // The count has to match the page indexes 0 to 4 filled below. The tests read these same
    // indexes back through focusedSlot() and page().
    if (!menuAllocPages(menu, 5))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x23);
    buildTestPage(menu, itemIds, 0, menuItemId(0x31), classFirst);
    pageIds[1] = menuPageId(0x01);
    menuBuildClassSelectPage(menu, itemIds, 1, classFirst, carEntry, menuPageId(0x23));
    pageIds[2] = menuPageId(0x03);
    menuBuildCarSelectPage(menu, itemIds, 2, carEntry, opponentEntry, menuPageId(0x01), "carselectheader1", 0);
    pageIds[3] = menuPageId(0x05);
    // There is no item to go on to here, so an accept shows only through the callback, which
    // counts how often the mode's set would be started.
    menuBuildCarSelectPage(menu, itemIds, 3, opponentEntry, 0, menuPageId(0x03), "opponent-select-header", 1, 0,
                           [] { ++modeSetStarts; });
    pageIds[4] = menuPageId(0x60);
    buildTestPage(menu, itemIds, 4, endItem);
    return &menu->pages[0];
}

// Starts each test on the home page of the five-page set, settled and ready for actions. Tests
// then walk forward with accept and back with cancel.
class SelectPages : public CareerPageTest {
protected:
    void SetUp() override
    {
        CareerPageTest::SetUp();
        modeSetStarts = 0;
        ASSERT_NE(build(selectSet), nullptr);
        ASSERT_TRUE(settle());
    }
    // From the home page into the class select page, on the class given.
    void toClass(std::int32_t carClass)
    {
        // The home page must have the focus, or this accept goes to some other page. The assert
        // below leaves only this helper, not the test that called it.
        act(menuActionAccept);
        ASSERT_EQ(focusedSlot(), 1);
        // The class page opens on class 0, so the class number is also the number of steps down: 2
        // means two presses, 0 means none.
        act(menuActionDown, carClass);
    }
    MenuItem* focused() { return menu->focused; }
};

TEST_F(SelectPages, FocusingAClassSetsItAndEmptiesTheCrewChief)
{
    // Row 4 belongs to a real chief of class 0, so the empty row expected later can only come from
    // focusing a class.
    careerRecord.crewChief = 4;
    toClass(0);
    EXPECT_EQ(focusedId(), classFirst);
    for (std::int32_t c : {1, 2, 1, 0}) {
        SCOPED_TRACE(c);
        // The direction comes from the class now in the record: from 0 the walk goes down to 1 and
        // 2, then up to 1 and 0. Each step therefore relies on the one before having updated the
        // record.
        act(c > careerRecord.carClass ? menuActionDown : menuActionUp);
        EXPECT_EQ(careerRecord.carClass, c);
        EXPECT_EQ(raceClass, c);
        EXPECT_EQ(careerRecord.crewChief, 30 + c) << "the class's empty row: no crew chief hired";
        EXPECT_EQ(carSelectChoosingPlayer, 3);
        EXPECT_STREQ(prompt(4), "select");
    }
}

TEST_F(SelectPages, LeavingForwardPutsTheClassDefaultsIntoBothLanes)
{
    // A marker in both lanes, so that the match with the class defaults below shows a fresh copy
    // and not a leftover.
    tuningLaneRecords[0].tirePressure = tuningLaneRecords[1].tirePressure = 1.0f;
    toClass(2);
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 2);
    EXPECT_EQ(carSelectChoosingPlayer, 1);
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].tirePressure, tuningClassDefaults[2].tirePressure);
    // Lane 1 is filled at the same moment, although its own car page has not been opened yet.
    EXPECT_FLOAT_EQ(tuningLaneRecords[1].tirePressure, tuningClassDefaults[2].tirePressure);
    // Back out: the class page again, the choosing word back to 3.
    act(menuActionCancel);
    EXPECT_EQ(focusedSlot(), 1);
    EXPECT_EQ(carSelectChoosingPlayer, 3);
}

TEST_F(SelectPages, TheCarPageOpensOnTheClassesFirstDriverAndShowsItsRatings)
{
    // Neither a driver of the class nor a locked legend at the list's end
    // takes the opening focus from the first driver.
    for (std::int32_t held : {12, 0}) {
        SCOPED_TRACE(held);
        // The driver is put into the lane before the page opens, because the opening is what must
        // replace it with driver 9.
        carSelectSetLaneDriver(0, held);
        toClass(0);
        act(menuActionAccept);
        frame();  // the select prompt comes with the page's first tasks
        ASSERT_EQ(focusedSlot(), 2);
        EXPECT_EQ(carSelectLaneDriver(0), 9);
        EXPECT_EQ(carSelectDriverLocked(), 0);
        EXPECT_STREQ(prompt(4), "select");
        // Two cancels lead from the car page through the class page to the home page, where the
        // next toClass() has to start.
        act(menuActionCancel);
        act(menuActionCancel);
    }
    toClass(0);
    act(menuActionAccept);
    frame();
    ASSERT_EQ(focusedSlot(), 2);
    // Driver 9's profile: 0.935, 0.925, 0.968, 0.96; driver 17's 0.779,
    // 0.766, 0.801, 0.875.
    struct Case {
        std::int32_t driver;
        // The profile value is cut to tenths, not rounded: 0.968 shows 9 where rounding would give
        // 10, 0.779 shows 7 and 0.801 shows 8.
        const char* ratings[4];
    } cases[] = {{9, {"9", "9", "9", "9"}}, {17, {"7", "7", "8", "8"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        // The list is not in number order, so the walk first goes left to the end and then right
        // until the driver turns up. Both loops also stop where there is no neighbour, so a driver
        // missing from the list fails the assert below and does not hang the test.
        while (carSelectLaneDriver(0) != c.driver && focused()->left)
            act(menuActionLeft);
        while (carSelectLaneDriver(0) != c.driver && focused()->right)
            act(menuActionRight);
        ASSERT_EQ(carSelectLaneDriver(0), c.driver);
        for (std::int32_t r = 0; r < carSelectRatingCount; ++r)
            EXPECT_STREQ(carSelectRatingTexts[r], c.ratings[r]) << r;
        EXPECT_EQ(std::string(carSelectNameText), rosterDriverName(c.driver));
        EXPECT_STREQ(prompt(4), "select");
    }
    // Only the class's own drivers take the focus.
    for (std::int32_t i = 20; i < page(2)->itemCount; ++i) {
        const MenuItem& e = page(2)->items[i];
        // The driver number lies above the low eight bits of the word, so 0x1100 gives driver 17.
        const std::int32_t driver = static_cast<std::int32_t>(e.reserved >> 8);
        // The check works both ways: drivers up to 50 belong to class 0 and must be shown, and a
        // driver from 51 on must be hidden.
        EXPECT_EQ(e.hidden == 0, driver <= 50) << driver;
    }
}

TEST_F(SelectPages, ALockedDriverShowsQuestionMarksAndCannotBeChosen)
{
    // Cleared before the page opens, so the legends are already locked when the focus reaches
    // them.
    optionsRecord.unlockBits[0] = 0;
    toClass(0);
    act(menuActionAccept);
    // The last entries of the list are the class's locked legends, 0 and 1.
    for (std::int32_t i = 0; i < 60 && focused()->right; ++i)
        act(menuActionRight);
    // The walk right ends at the last entry, which is driver 1. Its bound of 60 steps is more than
    // the 51 entries of the longest class list, so it ends early only if the list does.
    ASSERT_EQ(carSelectLaneDriver(0), 1);
    EXPECT_EQ(carSelectDriverLocked(), 1);
    for (std::int32_t r = 0; r < carSelectRatingCount; ++r)
        EXPECT_STREQ(carSelectRatingTexts[r], "??");
    EXPECT_STREQ(carSelectNameText, "?????");
    EXPECT_STREQ(prompt(4), "") << "no select prompt";
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 2) << "accept does not leave the page";
    EXPECT_EQ(modeSetStarts, 0);
    // Unlocked, the same driver can be chosen.
    optionsRecord.unlockBits[0] = 1;
    // Stepping off the driver and back focuses it anew, after the unlock word has changed under
    // the open page.
    act(menuActionLeft);
    act(menuActionRight);
    EXPECT_EQ(carSelectDriverLocked(), 0);
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 3);
}

TEST_F(SelectPages, TheOpponentsChoiceStartsTheModeSetForLaneOne)
{
    toClass(1);
    act(menuActionAccept);
    // Two steps give lane 0 a driver other than the one the page opened on, so a reset to the
    // first driver would be noticed later.
    act(menuActionRight, 2);
    const std::int32_t mine = carSelectLaneDriver(0);
    act(menuActionAccept);
    ASSERT_EQ(focusedSlot(), 3);
    EXPECT_EQ(carSelectChoosingPlayer, 2);
    act(menuActionRight);
    const std::int32_t theirs = carSelectLaneDriver(1);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(carSelectLaneDriver(0), mine) << "lane 0 keeps its car";
    // Numbers 51 to 100 are class 1's, so the opponent comes from the same class as the player.
    EXPECT_GE(theirs, 51);
    EXPECT_LE(theirs, 100);
    act(menuActionAccept);
    // Exactly one start since SetUp: neither opening the opponent page nor moving along it may
    // raise the count.
    EXPECT_EQ(modeSetStarts, 1);
}

TEST(CarSelectRoster, TheListsOfEachClass)
{
    struct Case {
        std::int32_t carClass;
        bool extended;
        std::int32_t count;
        std::int32_t first, last;
        // Counts the entries whose ratings pointer is null. The extended list is not simply the
        // short one with unrated drivers added: for class 0 it grows by 14, from 37 to 51, yet 22
        // of its entries are unrated.
        std::int32_t unrated;
    } cases[] = {
        {0, false, 37, 9, 1, 0},   {1, false, 34, 53, 52, 0},  {2, false, 30, 103, 101, 0},
        {0, true, 51, 9, 50, 22}, {1, true, 50, 53, 100, 24}, {2, true, 41, 103, 141, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.carClass) + (c.extended ? " extended" : ""));
        // Sixty places are more than the longest list needs, so the room never cuts the counts
        // checked here.
        CarSelectEntry entries[60];
        const std::int32_t n = carSelectRoster(c.carClass, c.extended, entries, 60);
        ASSERT_EQ(n, c.count);
        EXPECT_EQ(entries[0].driverId, c.first);
        EXPECT_EQ(entries[n - 1].driverId, c.last);
        std::set<std::int32_t> ids;
        std::int32_t unrated = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            ids.insert(entries[i].driverId);
            unrated += entries[i].ratings ? 0 : 1;
        }
        // A set drops duplicates, so its size equals n only if no driver number repeats.
        EXPECT_EQ(static_cast<std::int32_t>(ids.size()), n) << "each driver once";
        EXPECT_EQ(unrated, c.unrated);
    }
    CarSelectEntry few[3];
    EXPECT_EQ(carSelectRoster(0, false, few, 3), 3) << "bounded by the room given";
    // Only classes 0 to 2 have a list; a class on either side of that range gives an empty one.
    EXPECT_EQ(carSelectRoster(3, false, few, 3), 0);
    EXPECT_EQ(carSelectRoster(-1, false, few, 3), 0);
}

// ---- career route ----

MenuPage* routeSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 3))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x40);
    // The route page has two ways out: startItem when the career goes on and endItem when it is
    // over. Each leads to a page of its own, so the focused id tells which way was taken.
    menuBuildCareerRoutePage(menu, itemIds, 0, menuItemId(0x40), startItem, endItem);
    buildTestPage(menu, itemIds, 1, startItem);
    buildTestPage(menu, itemIds, 2, endItem);
    return &menu->pages[0];
}

TEST_F(CareerPageTest, TheCareerRouteGoesOnOrEndsAndNeverStops)
{
    struct Case {
        float money;
        std::int32_t season;
        // The career goes on only with money above zero and seasons left: season 4 continues and
        // season 5 is over. NaN compares false with everything and counts as over, while infinity
        // counts as money.
        bool over;
    } cases[] = {
        {1.0f, 0, false}, {0.0f, 0, true}, {-5.0f, 2, true}, {50000.0f, 5, true}, {50000.0f, 4, false},
        {std::numeric_limits<float>::quiet_NaN(), 1, true}, {std::numeric_limits<float>::infinity(), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.money) + " season " + std::to_string(c.season));
        careerRecord.money = c.money;
        careerRecord.season = c.season;
        EXPECT_EQ(careerRouteIsOver(), c.over ? 1 : 0);
        EXPECT_EQ(careerRouteCanContinue(), c.over ? 0 : 1) << "exactly one of the two holds";
        ASSERT_NE(build(routeSet), nullptr);
        // No action is sent. These frames give the route page time to leave by itself, and
        // settle() then waits for the page it chose.
        for (std::int32_t i = 0; i < 10; ++i)
            frame();
        ASSERT_TRUE(settle());
        EXPECT_EQ(focusedId(), c.over ? endItem : startItem);
        // Each case builds a new set, so the object of this one is destroyed and reclaimed before
        // the next build.
        objectDestroy(menu->object);
        objectReclaimDead();
    }
}

// ---- crew chiefs ----

TEST(CrewChiefTable, BlocksSalariesSkillsAndTheEmptyRows)
{
    for (std::int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        std::set<std::int32_t> portraits;
        // Each class owns ten rows: 0 to 9, 10 to 19 and 20 to 29. The three empty rows follow,
        // one for each class, at 30 to 32.
        const std::int32_t base = 10 * c;
        EXPECT_FLOAT_EQ(crewChiefTable[base].cost, c == 2 ? 80000.0f : 85000.0f);
        for (std::int32_t r = base; r < base + 10; ++r) {
            const CrewChief& chief = crewChiefTable[r];
            EXPECT_GT(std::string(chief.name).size(), 0u);
            EXPECT_GT(std::string(chief.specialty).size(), 0u);
            // Within a block the costs never rise from one row to the next. The first row is
            // skipped because the row before it belongs to another class or does not exist.
            if (r > base)
                EXPECT_LE(chief.cost, crewChiefTable[r - 1].cost) << r;
            for (float q : chief.quality) {
                EXPECT_GE(q, 0.6f) << r;
                EXPECT_LE(q, 0.99f) << r;
            }
            portraits.insert(chief.portrait);
        }
        EXPECT_FLOAT_EQ(crewChiefTable[base + 8].cost, 5000.0f);
        EXPECT_FLOAT_EQ(crewChiefTable[base + 9].cost, 5000.0f);
        // Ten different numbers whose smallest is base and largest is base + 9 leave no gap, so
        // each row of the block is used as a portrait exactly once.
        EXPECT_EQ(portraits.size(), 10u);
        EXPECT_EQ(*portraits.begin(), base);
        EXPECT_EQ(*portraits.rbegin(), base + 9) << "a permutation of the block's rows";
        const CrewChief& empty = crewChiefTable[30 + c];
        EXPECT_STREQ(empty.name, "");
        EXPECT_EQ(empty.cost, 0.0f);
        EXPECT_EQ(empty.portrait, 30 + c);
        // An empty row rates 10 in every skill, more than any real chief reaches: their qualities
        // stop at 0.99, which rates 9.
        for (float q : empty.quality)
            EXPECT_EQ(crewChiefRating(q), 10);
    }
    EXPECT_EQ(crewChiefCost(-1), 0.0f);
    // Row 32 is the last empty row, so 33 is the first index past the end. A cost out of range is
    // 0, and a row out of range falls back to row 30.
    EXPECT_EQ(crewChiefCost(33), 0.0f);
    EXPECT_EQ(crewChiefRow(99).portrait, 30);
}

TEST(CrewChiefTable, Ratings)
{
    const struct {
        // The cases agree with 1 + (skill - 0.6) * 22.5, cut to a whole number: 0.65 gives 2.125
        // and so 2, 0.8 gives 5.5 and so 5, 0.99 gives 9.775 and so 9.
        float skill;
        std::int32_t rating;
    } cases[] = {{0.6f, 1}, {0.65f, 2}, {0.8f, 5}, {0.99f, 9}, {1.0f, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(crewChiefRating(c.skill), c.rating) << c.skill;
}

TEST(CrewChiefCandidates, DistinctOfTheClassAndNeverTheHiredOne)
{
    randomPoolInit(randomPoolDefaultSize);
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        randomPoolReset(seed);
        const std::int32_t carClass = static_cast<std::int32_t>(seed % 3);
        // Seeds 1 to 39 include every remainder of 30, so each pair of class and hired row comes
        // up at least once. Seed 14, for example, gives class 2 and row 24.
        const std::int32_t hired = 10 * carClass + static_cast<std::int32_t>(seed % 10);
        std::int32_t out[3];
        crewChiefChooseCandidates(carClass, hired, out);
        std::set<std::int32_t> seen(out, out + 3);
        EXPECT_EQ(seen.size(), 3u) << seed;
        for (std::int32_t row : out) {
            EXPECT_GE(row, 10 * carClass);
            EXPECT_LT(row, 10 * carClass + 10);
            EXPECT_NE(row, hired);
        }
    }
    // A pool that gives the same number every time still ends.
    for (std::uint32_t* i = randomPool.intStart; i <= randomPool.intLast; ++i)
        *i = 4;
    std::int32_t out[3];
    // Row 14 is row 4 of class 1's block, the very number the pool now repeats. Drawing again
    // could never bring three different rows, so the choice has to find the others without the
    // pool's help.
    crewChiefChooseCandidates(1, 14, out);
    EXPECT_EQ(std::set<std::int32_t>(out, out + 3).size(), 3u);
    for (std::int32_t row : out)
        EXPECT_NE(row, 14);
    randomPoolFree();
}

MenuPage* hireSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 2))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x30);
    // Accept leads to endItem on the second page, which is how the test sees that the hiring went
    // through.
    menuBuildCrewChiefHirePage(menu, itemIds, 0, menuItemId(0x30), endItem, 0);
    buildTestPage(menu, itemIds, 1, endItem);
    return &menu->pages[0];
}

TEST_F(CareerPageTest, HiringRecordsTheFocusedChiefAndNothingElse)
{
    randomPoolInit(randomPoolDefaultSize);
    // A fixed seed makes the three candidates the same in each run.
    randomPoolReset(7);
    careerRecord.carClass = 2;
    // Row 32 is the empty row of class 2, so the career starts with no chief hired.
    careerRecord.crewChief = 32;
    // The salary and the contract term get known values only so that the checks at the end can
    // show that hiring leaves them alone.
    careerRecord.salary = 20000.0f;
    careerRecord.contractTerm = 5;
    ASSERT_NE(build(hireSet), nullptr);
    ASSERT_TRUE(settle());
    // The candidates are table rows and are read once the page has settled. The page opens on
    // candidate 0, so one step down shows candidate 1.
    const std::int32_t second = crewChiefCandidates[1];
    act(menuActionDown);
    ASSERT_EQ(crewChiefShownCandidate, second);
    const CrewChief& chief = crewChiefTable[second];
    EXPECT_STREQ(crewChiefNameText, chief.name);
    EXPECT_STREQ(crewChiefSpecialtyText, chief.specialty);
    char salary[32];
    menuFormatMoney(salary, sizeof salary, chief.cost);
    EXPECT_STREQ(crewChiefSalaryText, salary);
    // The ratings are shown as text, so they are turned back into numbers before they are compared
    // with the table's qualities.
    for (std::int32_t k = 0; k < crewChiefSkillCount; ++k)
        EXPECT_EQ(std::stoi(crewChiefRatingTexts[k]), crewChiefRating(chief.quality[k])) << k;
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), endItem);
    EXPECT_EQ(careerRecord.crewChief, second);
    // The chief's cost is not taken from the money at the moment of hiring.
    EXPECT_FLOAT_EQ(careerRecord.money, 100000.0f);
    EXPECT_FLOAT_EQ(careerRecord.salary, 20000.0f);
    EXPECT_EQ(careerRecord.contractTerm, 5);
    randomPoolFree();
}

}  // namespace
