// The driver challenge pages: skipping without a challenge, preparing the
// lanes, accepting, declining by route, and the payout on the results page,
// once.
#include <gtest/gtest.h>

#include <string>

#include "car/parts/roster.h"
#include "career/career_record.h"
#include "career/challenge_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/select_pages.h"
#include "career_pages_support.h"
#include "objects/objects.h"

namespace {

// One id per destination, so the id under the focus tells which route was taken.
constexpr std::uint32_t challengeItem = menuItemId(0x20);
constexpr std::uint32_t pastItem = menuItemId(0x21);
constexpr std::uint32_t raceItem = menuItemId(0x22);
constexpr std::uint32_t eventItem = menuItemId(0x23);
constexpr std::uint32_t seasonItem = menuItemId(0x24);
constexpr std::uint32_t endItem = menuItemId(0x25);
constexpr std::uint32_t resultsItem = menuItemId(0x26);
constexpr std::uint32_t afterItem = menuItemId(0x27);

// A home page leading to the challenge page, the pages around it, and the
// results page.
MenuPage* challengeSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // Nine pages: home in slot 0, the challenge in 1, six plain destinations in 2 to 7 and the
    // results in 8.
    if (!menuAllocPages(menu, 9))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x10);
    buildTestPage(menu, itemIds, 0, menuItemId(0x10), challengeItem);
    pageIds[1] = menuPageId(0x11);
    // The challenge page gets all its ways out here: pastItem when it is skipped, raceItem when
    // the challenge is accepted, and the three routes for a decline.
    menuBuildDriverChallengePage(menu, itemIds, 1, challengeItem, pastItem, raceItem,
                                 ChallengeRoutes{eventItem, seasonItem, endItem});
    const std::uint32_t others[] = {pastItem, raceItem, eventItem, seasonItem, endItem, afterItem};
    std::int32_t slot = 2;
    for (std::uint32_t id : others) {
        // Runs before slot moves on, so slots 2 to 7 get the page ids 0x14 to 0x19.
        pageIds[slot] = menuPageId(0x12 + static_cast<std::uint32_t>(slot));
        slot = buildTestPage(menu, itemIds, slot, id);
    }
    pageIds[slot] = menuPageId(0x30);
    menuBuildChallengeResultsPage(menu, itemIds, slot, resultsItem, afterItem);
    return &menu->pages[0];
}

class ChallengePages : public CareerPageTest {
protected:
    void SetUp() override
    {
        // The base set-up replaces the career record, so the challenge's values have to be filled
        // in after it.
        CareerPageTest::SetUp();
        careerRecord.carClass = 0;
        careerRecord.sponsor = 3;
        careerRecord.challenger = 9;
        careerRecord.wager = 25000.0f;
        careerRecord.challengesAccepted = 2;
        optionsRecord.driverChallenge = 1;
        // This flag lives outside the career record, so the fixture clears it before and after a
        // test.
        seasonEndFlag = 0;
    }
    void TearDown() override
    {
        seasonEndFlag = 0;
        CareerPageTest::TearDown();
    }
    // Goes in through the home page as a player would, so that the challenge page's own skip check
    // decides where the focus ends. An ASSERT that fails in here leaves this helper, not the test
    // that called it.
    void openChallenge()
    {
        ASSERT_NE(build(challengeSet), nullptr);
        ASSERT_TRUE(settle());
        act(menuActionAccept);
        frame(3);
        ASSERT_TRUE(settle());
    }
};

TEST_F(ChallengePages, WithoutAChallengeThePageIsSkippedAndNothingCounted)
{
    // Three separate reasons to skip. The last row has the option on and a challenger id that is
    // not negative, so it needs the upper bound of the roster.
    struct Case {
        const char* name;
        std::int32_t option;
        std::int32_t challenger;
    } cases[] = {{"option off", 0, 9}, {"no challenger", 1, -1}, {"a challenger past the roster", 1, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optionsRecord.driverChallenge = c.option;
        careerRecord.challenger = c.challenger;
        careerRecord.challengesOffered = 4;
        openChallenge();
        EXPECT_EQ(focusedId(), pastItem);
        EXPECT_EQ(careerRecord.challengesOffered, 4);
        // The next case builds a set of its own, so the old menu object is destroyed and reclaimed
        // first.
        objectDestroy(menu->object);
        objectReclaimDead();
    }
}

TEST_F(ChallengePages, TheChallengeShowsAndSetsUpTheLanes)
{
    careerRecord.challengesOffered = 4;
    openChallenge();
    EXPECT_EQ(focusedSlot(), 1);
    // Showing the challenge is what counts as an offer; nothing has been accepted at this point.
    EXPECT_EQ(careerRecord.challengesOffered, 5);
    EXPECT_EQ(std::string(challengeNameText), rosterDriverName(9));
    EXPECT_STREQ(challengeCashText, "$25,000");
    EXPECT_STREQ(challengeInvitationText, challengeInvitation(9));
    EXPECT_GT(std::string(challengeInvitationText).size(), 0u);
    // The challenger takes lane 1 and the player lane 0, where sponsor 3 gives driver 3 + 17 = 20.
    EXPECT_EQ(carSelectLaneDriver(1), 9);
    EXPECT_EQ(carSelectLaneDriver(0), 3 + 17) << "the sponsor's livery";
    // The press that opened the page is no decline.
    EXPECT_EQ(focusedSlot(), 1);
}

TEST_F(ChallengePages, AcceptingGoesToTheChallengeLevel)
{
    openChallenge();
    // Changed after the page was built with 2 accepted. The 3 expected below shows that the count
    // comes from the build; adding to the live value would give 41.
    careerRecord.challengesAccepted = 40;
    // Any value but -1 will do here, so that the -1 expected below must come from accepting.
    eventEntry = 3;
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), raceItem);
    EXPECT_EQ(trackNumber, challengeLevelId);
    EXPECT_EQ(careerRecord.challengesAccepted, 3) << "one more than when the page was built";
    EXPECT_EQ(eventEntry, -1) << "the coming race is not settled yet";
}

// Has no fixture behind it, so it puts the flag and the record back itself at the end.
TEST(ChallengeDecline, TheRouteFollowsTheSeason)
{
    const ChallengeRoutes routes{eventItem, seasonItem, endItem};
    // With entry -1, event 5 leads to the event page and event 22 to the season page. With entry 3
    // it is the other way round: event 0 leads to the season page and event 22 to the event page.
    // With the season end flag set, season 4 still leads to the season page and season 5 to the
    // end.
    struct Case {
        std::int32_t seasonEnd;
        std::int32_t entry;
        std::int32_t event;
        std::int32_t season;
        std::uint32_t target;
    } cases[] = {
        // Event 22 of the last season is still to race: the career goes on.
        {0, -1, 5, 1, eventItem},  {0, -1, 22, 1, seasonItem}, {0, -1, 22, 4, seasonItem},
        {1, -1, 0, 4, seasonItem}, {1, -1, 0, 5, endItem},     {0, 3, 0, 2, seasonItem},
        {0, 3, 22, 2, eventItem},
    };
    for (const Case& c : cases) {
        seasonEndFlag = c.seasonEnd;
        careerRecord.currentEvent = c.event;
        careerRecord.season = c.season;
        EXPECT_EQ(challengeDeclineTarget(routes, c.entry), c.target)
            << c.seasonEnd << " " << c.entry << " " << c.event << " " << c.season;
    }
    seasonEndFlag = 0;
    careerRecord = CareerRecord{};
}

TEST_F(ChallengePages, CancelDeclinesButNotOnTheFrameThePageOpened)
{
    // Event 22 with no entry to settle routes a decline to the season page, which is the target
    // checked at the end.
    careerRecord.currentEvent = 22;
    careerRecord.season = 1;
    ASSERT_NE(build(challengeSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    frame(2);
    ASSERT_EQ(focusedSlot(), 1);
    // The one-shot flag is set when the page opens and eats the next check.
    challengeOneShot = 1;
    // This press is used up by the one-shot flag and the page stays. The second press finds the
    // flag cleared and declines.
    press(menuActionCancel);
    frame();
    EXPECT_EQ(focusedSlot(), 1);
    press(menuActionCancel);
    frame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedId(), seasonItem);
    EXPECT_EQ(trackNumber, -1) << "declining goes to no level";
}

// The set's builder resets the settle state after building the page; the
// decline still routes by the state the page was built with.
TEST_F(ChallengePages, ADeclineRoutesByTheSettleStateThePageWasBuiltWith)
{
    careerRecord.currentEvent = 0;
    careerRecord.season = 2;
    // Event 0 with entry 3 means a season has just ended. The entry goes back to -1 right after
    // the build, so a decline that read the live value would take the event route.
    eventEntry = 3;
    ASSERT_NE(build(challengeSet), nullptr);
    eventEntry = -1;
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    frame(2);
    ASSERT_EQ(focusedSlot(), 1);
    // Cleared so that the single cancel below is acted on and not swallowed.
    challengeOneShot = 0;
    press(menuActionCancel);
    frame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedId(), seasonItem) << "as after a season, not the event page";
}

TEST_F(ChallengePages, TheResultsPayTheWagerOnce)
{
    // The sign of the wager carries the result: 100,000 + 25,000 = 125,000 for a win, and 100,000
    // - 25,000 = 75,000 for a loss.
    struct Case {
        float wager;
        float money;
        const char* remark;
    } cases[] = {{25000.0f, 125000.0f, "Tough race"}, {-25000.0f, 75000.0f, "Not bad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wager);
        // Paying changes the money and clears the challenger, so both are set again for the second
        // case.
        careerRecord.money = 100000.0f;
        careerRecord.challenger = 9;
        careerRecord.wager = c.wager;
        challengeShowResult();
        EXPECT_FLOAT_EQ(careerRecord.money, c.money);
        // A challenger of -1 marks the wager as settled. That is why the second call below pays
        // nothing, while the name text stays from the first.
        EXPECT_EQ(careerRecord.challenger, -1);
        // Finding the text at position 0 checks the start of the remark and leaves the rest open.
        EXPECT_EQ(std::string(challengeRemarkText).rfind(c.remark, 0), 0u) << challengeRemarkText;
        EXPECT_EQ(std::string(challengeNameText), rosterDriverName(9));
        // Entering the page again pays nothing and shows the same.
        challengeShowResult();
        EXPECT_FLOAT_EQ(careerRecord.money, c.money);
        EXPECT_EQ(std::string(challengeNameText), rosterDriverName(9));
    }
    // And the next skip check skips the page.
    EXPECT_EQ(challengeSkipCheck(), 1);
}

TEST(ChallengeInvitations, EveryChallengerHasItsOwnAndOthersNone)
{
    std::int32_t count = 0;
    // Runs one step past both ends of the roster, so -1 and 143 must give an empty text too.
    for (std::int32_t id = -1; id <= 143; ++id) {
        const bool challenges = (id >= 2 && id <= 15) || (id >= 40 && id <= 51) || (id >= 77 && id <= 84);
        EXPECT_EQ(std::string(challengeInvitation(id)).empty(), !challenges) << id;
        // Comparing with lower ids is enough, as a pair is met once, when the higher id has its
        // turn. Starting at 2 misses nothing, since that is the lowest challenger.
        for (std::int32_t other = 2; other < id && challenges; ++other)
            if (challengeInvitation(other)[0])
                EXPECT_STRNE(challengeInvitation(other), challengeInvitation(id)) << id << " " << other;
        count += challenges ? 1 : 0;
    }
    // The three ranges hold 14, 12 and 8 ids, 34 together.
    EXPECT_EQ(count, 34);
}

}  // namespace
