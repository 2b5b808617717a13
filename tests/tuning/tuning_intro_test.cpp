// The tuning introduction page off line and the start hand-shake online, on
// a scripted match and clock: waits that run out, cancels that need a yes,
// and both players moved on together.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../menu/menu_test_support.h"
#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/settings/options_record.h"
#include "engine/core/image.h"
#include "kit/draw2d/message_table.h"
#include "online/match/match_panel_link.h"
#include "online/match/net_match.h"
#include "objects/objects.h"
#include "online/net_lobby.h"
#include "texture_test_helpers.h"
#include "tuning/tuning_intro.h"
#include "tuning/tuning_pages.h"

namespace {

// The scripted match.
struct FakeMatch {
    std::int32_t online = 0;
    std::int32_t hosting = 0;
    std::int32_t sync[2] = {-1, -1};
    std::int32_t ownSync = -1;
    std::int32_t challenger = 0;
    std::int32_t leaves = 0;
    std::int32_t resets = 0;
    std::int64_t ticks = 0;
    std::int32_t inMatch = 1;
};
FakeMatch fake;

const MatchPanelLink fakeLink = {
    [] { return fake.online; },
    [] { return fake.hosting; },
    [](std::int32_t car) { return car == 0 || car == 1 ? fake.sync[car] : -1; },
    [](std::int32_t s) { fake.ownSync = s; },
    [] { return fake.challenger; },
    [](std::int32_t) { ++fake.resets; },
    [] { ++fake.leaves; },
    [] { return fake.ticks; },
    [] { return fake.inMatch; },
};

void advance(float seconds)
{
    fake.ticks += static_cast<std::int64_t>(seconds * static_cast<double>(clockFrequency()));
}


// The pictures' load callback: a 1 x 1 texture for every name, each name
// noted with the folder it was asked in.
std::vector<std::string> picturesAsked;
Texture* standInPicture(const char* name, const char*)
{
    const char* folder = imageGetPath();
    picturesAsked.push_back(std::string(folder ? folder : "") + name);
    Raster* raster = rasterCreate(1, 1, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    Texture* texture = raster ? textureCreate(raster) : nullptr;
    if (texture)
        textureSetName(texture, name);
    return texture;
}

struct IntroPicture {
    std::int32_t slot;
    const char* name;
    float width, height;  // as the texts' tags draw it
};
const IntroPicture introPictures[] = {
    {tuningIntroIconsSlot, "icons", 96.0f, 24.0f},
    {tuningIntroTimerSlot, "timer", 24.0f, 24.0f},
};

// Page 0 the parent; page 1 the introduction, its select leading to item
// 0xABDA20 on page 0.
MenuPage* introSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 2))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x01);
    pageIds[1] = menuPageId(0x02);
    menuAllocItems(&menu->pages[0], 1);
    MenuItem* target = menuInitItem(&menu->pages[0], 0);
    target->type = 7;
    itemIds[0][0] = menuItemId(0x20);
    menuBuildInfoPanelPage(menu, itemIds, 1, 0, menuPageId(0x01), menuItemId(0x20));
    return &menu->pages[1];
}

class TuningIntro : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        fake = FakeMatch{};
        matchPanelLink = fakeLink;
        optionsRecordDefaults(&optionsRecord);
        playerActionMaps[0].Clear();
    }
    void TearDown() override
    {
        msgBoxReset();
        matchPanelLink = matchPanelDefaultLink;
        matchPanelState = 0;
        matchPanelPage = nullptr;
        optionsRecordDefaults(&optionsRecord);
        MenuTest::TearDown();
    }
    MenuPage* page() { return &menu->pages[1]; }
    // The hand-shake entered on the page (as its entry command does).
    void enter()
    {
        build(introSet);
        ASSERT_NE(menu, nullptr);
        matchPanelReset(page());
        // Only what the steps below do counts.
        fake.leaves = fake.resets = 0;
        fake.ownSync = -1;
    }
    void step(std::int32_t frames = 1)
    {
        for (std::int32_t i = 0; i < frames; ++i)
            matchPanelUpdate(page());
    }
    void answer(std::int32_t result)
    {
        ASSERT_NE(matchPanelBox, 0u);
        for (std::int32_t k = 0; k < msgBoxStackSize; ++k) {
            if (msgBoxStack[k].id == matchPanelBox)
                msgBoxStack[k].result = result;
        }
    }
    std::string boxText()
    {
        for (std::int32_t k = 0; k < msgBoxStackSize; ++k) {
            if (msgBoxStack[k].id == matchPanelBox && matchPanelBox)
                return msgBoxStack[k].text;
        }
        return "";
    }
};

TEST_F(TuningIntro, OffLineThePageShowsTheTextAndButtonsAndNoHandShake)
{
    enter();
    EXPECT_EQ(page()->itemCount, 7) << "header, background and its panel, scroll speed, text, back and select";
    EXPECT_EQ(matchPanelState, 0);
    EXPECT_EQ(matchPanelStatusText(), nullptr);
    fake.sync[0] = 2;
    step(10);
    EXPECT_EQ(matchPanelState, 0) << "off line the update does nothing";
    EXPECT_EQ(fake.ownSync, -1);
    EXPECT_EQ(fake.leaves, 0);
    EXPECT_EQ(matchPanelBox, 0u);
    ASSERT_TRUE(runUntil(page(), menuPageActive));
    EXPECT_EQ(matchPanelState, 0);
}

TEST_F(TuningIntro, TheTextHasTheAutoTuneParagraphOnRookieOnly)
{
    optionsRecord.difficulty = 1;
    EXPECT_EQ(tuningIntroText(), getMessageString(316));
    optionsRecord.difficulty = 0;
    const std::string rookie = tuningIntroText();
    EXPECT_NE(rookie.find("Auto Tune"), std::string::npos);
    EXPECT_EQ(tuningIntroKeyNames(57), "");
    ASSERT_TRUE(playerActionMaps[0].SetBinding(57, bindingCodeMake(2, 4), 0));
    EXPECT_EQ(tuningIntroKeyNames(57), "Joy B5");
    ASSERT_TRUE(playerActionMaps[0].SetBinding(57, bindingCodeMake(2, 5), 1));
    const std::string two = tuningIntroKeyNames(57);
    EXPECT_NE(two.find("Joy B5"), std::string::npos);
    EXPECT_NE(two.find(" or "), std::string::npos);
    EXPECT_NE(two.find("Joy B6"), std::string::npos);
    // The text names the keys of auto tune and of help where it speaks of them.
    ASSERT_TRUE(playerActionMaps[0].SetBinding(54, bindingCodeMake(2, 2), 0));
    const std::string named = tuningIntroText();
    // Each name stands out, and the colour ends with it, however many keys it names.
    const std::string open = "<FONT+ COLOR GREEN 200 BLUE 80 RED 200>", close = "<FONT- COLOR GREEN 255 BLUE 255 RED 255>";
    EXPECT_NE(named.find("Press " + open + two + close + " to let your crew chief"), std::string::npos) << named;
    EXPECT_NE(named.find("press " + open + "Joy B3" + close + " on any screen"), std::string::npos) << named;
    EXPECT_EQ(named.find("%s"), std::string::npos);
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = named.find(what); at != std::string::npos; at = named.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<FONT+"), count("<FONT-")) << named;
}

// Built off line, the page loads both pictures into their slots and holds
// them while it lives; when the set goes, each is released and its slot
// emptied, unless someone else still holds the texture.
TEST_F(TuningIntro, ThePageHoldsItsTwoPicturesInTheirSlotsUntilItGoes)
{
    TestEngine engine;
    ASSERT_TRUE(engine.started());
    const TextureLoadCallback kept = textureGetLoadCallback();
    ASSERT_TRUE(textureSetLoadCallback(standInPicture));
    for (const bool sharedTimer : {false, true}) {
        SCOPED_TRACE(sharedTimer ? "the timer held elsewhere too" : "held by the page alone");
        picturesAsked.clear();
        enter();
        for (const IntroPicture& picture : introPictures) {
            SCOPED_TRACE(picture.name);
            const std::string path = std::string("art\\menus\\tuning\\") + picture.name;
            EXPECT_EQ(std::count(picturesAsked.begin(), picturesAsked.end(), path), 1);
            Texture* texture = spriteSlotTexture(picture.slot);
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->name, picture.name);
            EXPECT_EQ(texture->refCount, 1);
        }
        ASSERT_TRUE(runUntil(page(), menuPageActive));
        Texture* timer = spriteSlotTexture(tuningIntroTimerSlot);
        spriteSlots[tuningIntroTimerSlot] = nullptr;
        frame();
        EXPECT_EQ(spriteSlotTexture(tuningIntroTimerSlot), nullptr);
        // Opening the page again puts its picture back in the slot.
        menuSendPageEvent(page(), 2);
        EXPECT_EQ(spriteSlotTexture(tuningIntroTimerSlot), timer);
        if (sharedTimer)
            ++timer->refCount;

        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
        EXPECT_EQ(spriteSlotTexture(tuningIntroIconsSlot), nullptr);
        if (sharedTimer) {
            EXPECT_EQ(spriteSlotTexture(tuningIntroTimerSlot), timer) << "still held, so still shown";
            EXPECT_EQ(timer->refCount, 1);
            textureRelease(timer);
            spriteSlots[tuningIntroTimerSlot] = nullptr;
        } else {
            EXPECT_EQ(spriteSlotTexture(tuningIntroTimerSlot), nullptr);
        }
        EXPECT_EQ(texturesInUse(), 0u) << "every texture of the set released";
    }
    textureSetLoadCallback(kept);
}

// Both texts draw both pictures inline, each at its tag's size, between the
// letters of the text.
TEST_F(TuningIntro, BothTextsDrawTheIconsAndTheTimerInline)
{
    DrawRecorder recorder;
    for (const IntroPicture& picture : introPictures)
        spriteSlots[picture.slot] = &recorder.blank;
    for (const std::int32_t difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty == 0 ? "rookie" : "pro");
        optionsRecord.difficulty = difficulty;
        const std::string text = tuningIntroText();
        DrawRecorder::draws().clear();
        textResetState();
        textSetFont(0);
        textSetBox(0.0f, 540.0f, 0.0f, 100000.0f);
        textSetWrap(1);
        textSetPosition(0.0f, 0.0f);
        textPrint(text.c_str());
        textBatchFlush();
        std::vector<std::string> shown;
        for (const std::vector<Im2DVertex>& draw : DrawRecorder::draws()) {
            ASSERT_FALSE(draw.empty());
            auto byX = [](const Im2DVertex& a, const Im2DVertex& b) { return a.x < b.x; };
            auto byY = [](const Im2DVertex& a, const Im2DVertex& b) { return a.y < b.y; };
            const auto [left, right] = std::minmax_element(draw.begin(), draw.end(), byX);
            const auto [top, bottom] = std::minmax_element(draw.begin(), draw.end(), byY);
            for (const IntroPicture& picture : introPictures) {
                if (right->x - left->x == picture.width && bottom->y - top->y == picture.height)
                    shown.push_back(picture.name);
            }
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"icons", "timer"}));
        EXPECT_GT(DrawRecorder::draws().size(), 3u) << "the letters are drawn too";
    }
    for (const IntroPicture& picture : introPictures)
        spriteSlots[picture.slot] = nullptr;
}

// The wait counts from the panel's first step: the race's level loads
// between the page's entry and that step, and the load is not the host's.
TEST_F(TuningIntro, AClientWhoseHostStaysAtZeroTimesOutAfterSixSeconds)
{
    fake.online = 1;
    enter();
    EXPECT_EQ(matchPanelState, 9);
    EXPECT_STREQ(matchPanelStatusText(), getMessageString(186));
    fake.sync[0] = 0;
    advance(7.0f);  // the level's load
    step();
    EXPECT_EQ(matchPanelState, 9) << "the load counts no time";
    advance(5.9f);
    step();
    EXPECT_EQ(matchPanelState, 9);
    EXPECT_EQ(fake.leaves, 0);
    advance(0.2f);
    step();
    EXPECT_EQ(matchPanelState, 7);
    EXPECT_EQ(fake.leaves, 1);
    EXPECT_EQ(boxText(), getMessageString(188));
    answer(1);
    step();
    EXPECT_EQ(matchPanelBox, 0u) << "sent back once the box is answered";
}

// The host's car comes some frames after the join (over a slow line,
// seconds after): until it has been seen, its absence is a wait of 9 s
// (ending in the time-out), not a host gone; once seen, its loss is.
TEST_F(TuningIntro, AClientWaitsForTheHostsCarAndReportsTheHostGoneOnlyOnceItWasThere)
{
    fake.online = 1;
    enter();
    step(3);
    EXPECT_EQ(matchPanelState, 9);
    EXPECT_EQ(fake.leaves, 0);
    EXPECT_EQ(matchPanelBox, 0u);
    advance(8.9f);
    step();
    EXPECT_EQ(matchPanelState, 9) << "the host's car may still come";
    advance(0.2f);
    step();
    EXPECT_EQ(matchPanelState, 7) << "no car within the wait: timed out";
    EXPECT_EQ(boxText(), getMessageString(188));

    enter();
    step();
    fake.sync[0] = 1;
    step();
    fake.sync[0] = -1;
    step();
    EXPECT_EQ(matchPanelState, 12);
    EXPECT_EQ(fake.leaves, 1);
    EXPECT_EQ(boxText(), getMessageString(181));
}

// After an online race the joining player's set opens the panel again, but
// the match was left with the final report: back at once, without a box.
TEST_F(TuningIntro, AClientWithoutAMatchGoesBackWithoutAWord)
{
    fake.online = 1;
    enter();
    fake.inMatch = 0;
    step();
    EXPECT_EQ(matchPanelState, 0);
    EXPECT_EQ(matchPanelBox, 0u);
    EXPECT_EQ(fake.leaves, 0);
    EXPECT_EQ(menu->focused ? menu->focused->page : nullptr, &menu->pages[0]) << "back on the parent page";
}

TEST_F(TuningIntro, AClientFollowsTheHostIntoTheRace)
{
    fake.online = 1;
    enter();
    fake.sync[0] = 1;
    fake.sync[1] = 0;
    step();
    EXPECT_EQ(fake.ownSync, 1) << "answers the host's first sync";
    EXPECT_EQ(matchPanelState, 9);
    advance(1.6f);
    step();
    EXPECT_EQ(matchPanelState, 10);
    EXPECT_STREQ(matchPanelStatusText(), getMessageString(187));
    fake.sync[0] = 2;
    step();
    EXPECT_EQ(fake.ownSync, 2);
    EXPECT_EQ(fake.leaves, 0);
}

// On a slow line the host's start (2) can pass between two of its updates:
// the client sees it take the client (1), then loading (3) or loaded (4),
// before its own wait of 1.5 s is over. A host seen at 3 or 4 without its 1
// first is no start of this match.
TEST_F(TuningIntro, AClientThatMissedTheHostsStartStillFollowsItIntoTheRace)
{
    for (const std::int32_t later : {3, 4}) {
        SCOPED_TRACE(later);
        fake = FakeMatch{};
        fake.online = 1;
        enter();
        fake.sync[0] = 1;
        fake.sync[1] = 0;
        step();
        EXPECT_EQ(matchPanelState, 9);
        fake.sync[0] = later;
        step();
        EXPECT_EQ(fake.ownSync, 2) << "follows the host";
        EXPECT_EQ(fake.leaves, 0);
    }
    for (const std::int32_t stale : {3, 4}) {
        SCOPED_TRACE(stale);
        fake = FakeMatch{};
        fake.online = 1;
        enter();
        fake.sync[0] = stale;
        fake.sync[1] = 0;
        step(5);
        EXPECT_EQ(matchPanelState, 9);
        EXPECT_NE(fake.ownSync, 2) << "a host never seen taking this client starts nothing";
    }
}

TEST_F(TuningIntro, AHostWhoCancelsWhileWaitingLeavesOnlyAfterYes)
{
    fake.online = 1;
    fake.hosting = 1;
    enter();
    EXPECT_EQ(matchPanelState, 1);
    step();
    EXPECT_STREQ(matchPanelStatusText(), getMessageString(183));
    matchPanelAskCancel(menuActionCancel);
    EXPECT_EQ(matchPanelState, 2);
    EXPECT_EQ(boxText(), getMessageString(179));
    step(5);
    EXPECT_EQ(fake.leaves, 0) << "nothing until the box is answered";
    answer(2);
    step();
    EXPECT_EQ(matchPanelState, 1) << "no: back to waiting";
    EXPECT_EQ(fake.leaves, 0);
    matchPanelAskCancel(menuActionCancel);
    answer(1);
    step();
    EXPECT_EQ(fake.leaves, 1) << "yes: the match is left";
}

TEST_F(TuningIntro, AHostWhoseChallengerNeverJoinsGivesUpAfterEightSeconds)
{
    fake.online = 1;
    fake.hosting = 1;
    enter();
    fake.sync[0] = 0;
    step();
    EXPECT_EQ(matchPanelState, 3);
    EXPECT_EQ(matchPanelReady, 1);
    advance(7.5f);
    step();
    EXPECT_EQ(matchPanelState, 3);
    advance(1.0f);
    step();
    EXPECT_EQ(matchPanelState, 7);
    EXPECT_EQ(fake.resets, 1);
    EXPECT_EQ(fake.leaves, 1);
    EXPECT_EQ(boxText(), getMessageString(188));
}

TEST_F(TuningIntro, AJoinedChallengerLetsTheHostStart)
{
    fake.online = 1;
    fake.hosting = 1;
    enter();
    fake.sync[0] = 0;
    step();
    fake.sync[0] = 1;
    step();
    EXPECT_EQ(matchPanelState, 5);
    EXPECT_STREQ(matchPanelStatusText(), getMessageString(185));
    step();
    EXPECT_TRUE(menuPrompts.mask & (1u << 4)) << "start is offered";
    matchPanelStart(menuActionAccept);
    EXPECT_EQ(fake.ownSync, 2);
    // A challenger who leaves instead is reported.
    fake.sync[0] = -1;
    step();
    EXPECT_EQ(matchPanelState, 8);
    EXPECT_EQ(boxText(), getMessageString(182));
    answer(1);
    step();
    EXPECT_EQ(matchPanelState, 1);
    EXPECT_EQ(fake.resets, 1);
}

// The challenger's answer may come within the frame its join did (the match
// sets the host's own state 1 on the join): a panel that first sees the
// challenger at 1, never at 0, lets the host start all the same.
TEST_F(TuningIntro, AChallengerAlreadyAnsweringWhenThePanelFirstLooksLetsTheHostStart)
{
    fake.online = 1;
    fake.hosting = 1;
    enter();
    fake.challenger = 1;
    fake.ownSync = 1;
    fake.sync[0] = 1;
    step(3);
    EXPECT_EQ(matchPanelState, 5);
    EXPECT_STREQ(matchPanelStatusText(), getMessageString(185));
}

// Online the page goes on only by the hand-shake: the host's Accept key is
// its start (its own sync state 2, as a click on the start prompt), taken by
// the start alone; Accept on a challenger's waiting panel goes nowhere.
TEST_F(TuningIntro, TheHostsAcceptKeyIsItsStartAndAWaitingChallengersGoesNowhere)
{
    const auto pressAccept = [] {
        ActionMap* maps[2];
        menuFrameMaps(maps);
        ActionState* accept = maps[0] ? maps[0]->GetAction(menuActionAccept) : nullptr;
        if (accept)
            accept->pressed = 1;
        return accept;
    };
    fake.online = 1;
    fake.hosting = 1;
    enter();
    EXPECT_EQ(page()->items[0].itemLink, nullptr);
    fake.sync[0] = 0;
    step();
    fake.sync[0] = 1;
    step(2);
    ASSERT_EQ(matchPanelState, 5);
    ActionState* accept = pressAccept();
    ASSERT_NE(accept, nullptr);
    step();
    EXPECT_EQ(fake.ownSync, 2);
    EXPECT_EQ(accept->pressed, 0) << "the race page does not take the same press";

    fake = FakeMatch{};
    fake.online = 1;
    enter();
    EXPECT_EQ(matchPanelState, 9);
    EXPECT_EQ(page()->items[0].itemLink, nullptr) << "Accept follows no link";
    fake.sync[0] = 1;
    pressAccept();
    step();
    EXPECT_EQ(fake.ownSync, 1) << "only the host's start moves the challenger on";
}

}  // namespace

// The default link reads the match interface itself: a challenger the back
// end announced moves a waiting host on, and resetting the host forgets him.
TEST_F(TuningIntro, TheDefaultLinkFollowsTheMatchInterface)
{
    matchPanelLink = matchPanelDefaultLink;
    const std::int32_t online = netOnline, hosting = onlineHostFlag;
    netOnline = 1;
    NetMatch_SetHosting();
    NetMatch_ResetWords();
    enter();
    EXPECT_EQ(matchPanelState, 1);
    step();
    EXPECT_EQ(matchPanelState, 1) << "no challenger yet";
    netMatch.challengerJoined = 1;
    step();
    EXPECT_EQ(matchPanelState, 3);
    EXPECT_EQ(matchPanelReady, 1);
    NetMatch_ResetHost(0);
    EXPECT_FALSE(NetMatch_HasChallenger());
    EXPECT_EQ(gameState, 9);
    NetMatch_ClearHosting();
    netMatch.challengerJoined = 1;
    NetMatch_ResetHost(0);
    EXPECT_TRUE(NetMatch_HasChallenger()) << "only a host resets";
    NetMatch_ResetWords();
    netOnline = online;
    onlineHostFlag = hosting;
}
