// The leftover pages of the script menus: the two-player selection, the
// briefing's mission step and fade into the race, the unlock notice, the
// upgrade shop's purchase and the objectives' count of live objects.
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/state/front_end_state.h"
#include "kit/state/level_words.h"
#include "menu/pages/menu_pages.h"
#include "menu/script/script_menu_services.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "script_menu_support.h"

namespace {

using ScriptMenuPages = ScriptMenuTest;

// A selection page with the briefing below it, shown, entered and past its
// start delay, both pads present.
class SelectionPage : public ScriptMenuTest {
protected:
    void SetUp() override
    {
        ScriptMenuTest::SetUp();
        // The briefing is nested inside the selection item, which makes it the level that the page
        // descends to when the choosing is over.
        root = oldMenuRootOf(run("MENUITEM_BEGIN: char_sel S\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
                                 "MENUITEM_BEGIN: mission_brief B\nMENUITEM_PROP: \"currentObject->selectable \" "
                                 "yes\nMENUITEM_END:\nMENUITEM_END:\n"));
        c = show(root);
        page = oldMenuData<OldMenuSelection>(root);
        padsConnected(true, true);
        // These calls carry no presses. They run down the page's start delay, during which a press
        // made by a test would be lost.
        for (std::int32_t i = 0; i < 40; ++i)
            call(0, 0);
    }
    // One call with these new presses of the two pads.
    void call(std::uint32_t first, std::uint32_t second)
    {
        // Both pads are written on every call, so a press lasts for one call and cannot repeat in
        // the next. The input word stays 0 because the page reads the pads itself.
        padPress(0, first);
        padPress(1, second);
        root->input(root, 0);
    }

    OldMenuObject* root = nullptr;
    OldMenuContext* c = nullptr;
    // This is the typed data of root, not an object of its own, so it is valid just as long as the
    // menu is.
    OldMenuSelection* page = nullptr;
};

TEST_F(SelectionPage, BothPlayersStartChoosingAtTheFirstEntry)
{
    // The player states seen in these tests are 0 for a missing pad, 1 for waiting to join, 2 for
    // choosing and 3 for confirmed. A chosen entry of -1 means that nothing is held.
    for (const OldMenuSelectionPlayer& p : page->players) {
        EXPECT_EQ(p.state, 2);
        EXPECT_EQ(p.choice, 0);
        EXPECT_EQ(p.chosen, -1);
    }
    // Both players move in one call and each from an own choice: the first goes from 0 to the last
    // entry while the second goes from 0 to 1.
    call(padBitLeft, padBitRight);
    EXPECT_EQ(page->players[0].choice, selectionEntryCount - 1) << "back from the first wraps to the last";
    EXPECT_EQ(page->players[1].choice, 1);
}

TEST_F(SelectionPage, AnEntryHeldByOnePlayerCannotBeConfirmedByTheOther)
{
    call(padBitStart, 0);
    EXPECT_EQ(page->players[0].state, 3);
    EXPECT_EQ(page->players[0].chosen, 0);
    // The second player still points at entry 0, which the first holds, so accept is refused and
    // the state stays 2. One step to the right gives entry 1, which is free. Start and accept
    // confirm alike.
    call(0, padBitAccept);
    EXPECT_EQ(page->players[1].state, 2) << "entry 0 is taken";
    call(0, padBitRight);
    call(0, padBitAccept);
    EXPECT_EQ(page->players[1].state, 3);
    EXPECT_EQ(page->players[1].chosen, 1);
    EXPECT_EQ(c->level, root->firstChild) << "nobody is choosing and both confirmed: on to the briefing";
    EXPECT_EQ(menuStartLevelDelay, 10);
    // On the way to the briefing the choices are copied out of the page, because the briefing
    // takes the skills from these shared records and not from the page.
    EXPECT_EQ(leftoverPlayers[0].chosen, 0);
    EXPECT_EQ(leftoverPlayers[1].chosen, 1);
}

TEST_F(SelectionPage, TheBackButtonStepsAPlayerBackAndThenLeavesThePage)
{
    call(padBitStart, 0);
    // The click of the confirmation is thrown away, so the two counted below belong to the two
    // steps back.
    clicks();
    // Bit 0x0010 is the back button. Pressing it takes the player from 3 to 2 and gives up the
    // entry, and pressing it again leads from 2 to 1.
    call(0x0010, 0);
    EXPECT_EQ(page->players[0].state, 2) << "a confirmed player chooses again";
    EXPECT_EQ(page->players[0].chosen, -1);
    call(0x0010, 0);
    EXPECT_EQ(page->players[0].state, 1);
    EXPECT_EQ(clicks(), 2);
    call(0, 0);
    EXPECT_EQ(page->players[0].state, 1) << "no back without the button";
}

TEST_F(SelectionPage, ALostPadReturnsItsPlayerToTheStart)
{
    call(padBitStart, 0);
    // Losing the pad drops the player from 3 straight to 0. The way back goes step by step: the
    // pad's return gives 1, and only a press of start leads on to 2.
    padsConnected(false, true);
    call(0, 0);
    EXPECT_EQ(page->players[0].state, 0);
    EXPECT_EQ(page->players[0].chosen, -1) << "its entry is free again";
    padsConnected(true, true);
    call(0, 0);
    EXPECT_EQ(page->players[0].state, 1);
    call(padBitStart, 0);
    EXPECT_EQ(page->players[0].state, 2);
}

TEST_F(ScriptMenuPages, ASequenceFlagLetsTheShiftButtonsPickTheMission)
{
    OldMenuObject* b = run("MENUITEM_BEGIN: mission_brief B\nMENUITEM_END:\n");
    leftoverMission = 0;
    b->input(b, oldMenuEnter);
    padPress(0, padBitShiftUp);
    b->input(b, 0);
    EXPECT_EQ(leftoverMission, 0) << "only with the flag of the first sequence";
    // The flag is set by hand in place of entering the sequence. The shift press is still in place
    // from above, so the same call that did nothing before now steps the mission.
    buttonSequenceFlags[0] = 1;
    b->input(b, 0);
    EXPECT_EQ(leftoverMission, 1);
    // Two steps down lead from 1 to 0 and then round to 3, so with one player the range is 0 to 3.
    padPress(0, padBitShiftDown);
    b->input(b, 0);
    b->input(b, 0);
    EXPECT_EQ(leftoverMission, 3) << "down from the first wraps within the one-player missions";
    // The press is still there, so this call steps down once more, now under the two-player range,
    // and comes out at the last mission.
    twoPadModeWord = 1;
    b->input(b, 0);
    EXPECT_EQ(leftoverMission, missionCount - 1) << "two players have missions of their own";
}

TEST_F(ScriptMenuPages, AcceptOnABoundPadFadesOutIntoTheRace)
{
    OldMenuObject* b = run("MENUITEM_BEGIN: mission_brief_pic B\nMENUITEM_END:\n");
    auto* brief = oldMenuData<OldMenuBriefing>(b);
    leftoverMission = 2;
    b->input(b, oldMenuEnter);
    EXPECT_EQ(brief->fadeIn, 0) << "only the first and last missions fade in";
    padPress(0, padBitAccept);
    // Accept is down during all 40 calls, and none of them starts the fade. The next call is past
    // the delay, so what stops it there is the missing binding.
    for (std::int32_t i = 0; i < 40; ++i)
        b->input(b, 0);
    EXPECT_EQ(brief->fadeOut, 0) << "nothing is taken during the start delay";
    b->input(b, 0);
    EXPECT_EQ(brief->fadeOut, 0) << "accept counts on a bound pad only";
    padPlayerBinding[0] = 0;
    leftoverPlayers[0].chosen = 1;
    leftoverPlayers[1].chosen = -1;
    // An old skill value is planted for the player without a choice, to show that the start clears
    // it and does not merely skip that player.
    leftoverPlayers[1].skills[0] = 4;
    b->input(b, 0);
    EXPECT_EQ(brief->fadeOut, 30);
    for (std::int32_t k = 0; k < selectionSkillCount; ++k)
        EXPECT_EQ(leftoverPlayers[0].skills[k], selectionSkills(1)[k]) << "the chosen skills are taken along";
    EXPECT_EQ(leftoverPlayers[1].skills[0], 0) << "a player without a choice takes none";
    // Accept is released, so the fade has to run on by itself. It starts at 30 and loses one per
    // call, which makes 29 calls to reach 1. The limit of 100 ends the loop if the reload is never
    // asked for.
    padPress(0, 0);
    std::int32_t calls = 0;
    while (levelReloadRequest == 0 && calls < 100) {
        b->input(b, 0);
        ++calls;
    }
    EXPECT_EQ(calls, 29) << "the race starts when the fade word reaches 1";
    EXPECT_EQ(levelReloadRequest, 7);
}

// A credits roll started on a script page ends into it: at level 99 by
// starting the page's fade-out (and with it the mission), elsewhere by going
// back one level; a roll whose level is no longer shown touches neither.
TEST_F(ScriptMenuPages, TheCreditsRollEndsIntoTheScriptPageThatStartedIt)
{
    // levelLeft moves the menu away from the level the roll remembers; the last two fields say
    // which of the two endings is expected, and in that case it is neither.
    struct Case {
        const char* name;
        std::int32_t level;
        bool levelLeft;
        bool wantFade, wantBack;
    } cases[] = {
        {"the credits level", 99, false, true, false},
        {"another level", 3, false, false, true},
        {"its page left", 99, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text T\nMENUITEM_PROP: \"currentObject->selectable \" "
                                                "yes\nMENUITEM_BEGIN: mission_brief B\nMENUITEM_PROP: "
                                                "\"currentObject->selectable \" yes\nMENUITEM_END:\nMENUITEM_END:\n"));
        OldMenuContext* c = show(root);
        // The briefing has to be the shown level, since the roll is tied to it and going back must
        // have a level above to reach.
        oldMenuDescend(nullptr);
        OldMenuObject* brief = root->firstChild;
        ASSERT_EQ(c->level, brief);
        GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, nullptr, sizeof(CreditsRoll), 38, 39);
        ASSERT_TRUE(object && object->data);
        auto* roll = static_cast<CreditsRoll*>(object->data);
        roll->lineCount = 1;
        // A roll of one line is put one step before its end at 828, so a single draw finishes it.
        roll->scroll = 20 + 808 - 1;  // the last frame of the roll
        // The roll remembers the level it was started on and compares it with the shown one at its
        // end. The fade word points into the briefing's data, so the briefing must outlive the
        // roll.
        roll->scriptLevel = c->level;
        roll->fadeWord = &oldMenuData<OldMenuBriefing>(brief)->fadeOut;
        if (k.levelLeft)
            c->level = root;
        levelNumber = k.level;
        creditsDraw(object);
        EXPECT_EQ(object->drawRoutine, nullptr) << "the roll is over";
        EXPECT_EQ(oldMenuData<OldMenuBriefing>(brief)->fadeOut, k.wantFade ? 30 : 0);
        // When the page was left, root is the shown level already, so that case is kept from
        // counting as a step back.
        EXPECT_EQ(c->level == root && !k.levelLeft, k.wantBack);
        objectReclaimDead();
        oldMenuFreeAll();
    }
    // The level number is global, and the last case left it at 99.
    levelNumber = 0;
}

TEST_F(ScriptMenuPages, TheUnlockNoticeShowsOnceInTheFirstMode)
{
    OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text T\nMENUITEM_PROP: \"currentObject->selectable \" "
                                            "yes\nMENUITEM_BEGIN: text U\nMENUITEM_PROP: "
                                            "\"currentObject->selectable \" yes\nMENUITEM_END:\nMENUITEM_END:\n"
                                            "MENUITEM_BEGIN: unlock_notice N\nMENUITEM_END:\n"));
    // The notice stands beside the focused item and its input is called directly. Passing on
    // therefore descends from root, not from the notice.
    OldMenuObject* notice = root->next;
    OldMenuContext* c = show(root);
    leftoverUnlockFlag = 0;
    gameMode = 1;
    // The first call finds the unlock flag at 0, sets it and keeps the level. The second finds it
    // set, takes the notice away and goes on to the next level.
    notice->input(notice, 0);
    EXPECT_EQ(leftoverUnlockFlag, 1);
    EXPECT_EQ(leftoverUnlockShown, 1);
    EXPECT_EQ(c->level, root);
    notice->input(notice, 0);
    EXPECT_EQ(leftoverUnlockShown, 0) << "the second time it passes on";
    EXPECT_EQ(c->level, root->firstChild);
}

TEST_F(ScriptMenuPages, TheUpgradeShopBuysPendingLevelsAfterAYes)
{
    upgradePoints = 300;
    std::memset(upgradeLevels, 0, sizeof upgradeLevels);
    OldMenuObject* shop = run("MENUITEM_BEGIN: upgrade_screen U\nMENUITEM_END:\n");
    auto* u = oldMenuData<OldMenuUpgrade>(shop);
    shop->input(shop, oldMenuEnter);
    padPress(0, padBitRight);
    // Pressing right only marks levels as pending. The two marked here cost 100 + 200, exactly the
    // 300 points at hand, which is why a third is refused.
    shop->input(shop, 0);
    shop->input(shop, 0);
    EXPECT_EQ(u->pending[0][0], 2) << "100 for the first level, 200 for the second";
    shop->input(shop, 0);
    EXPECT_EQ(u->pending[0][0], 2) << "the third would cost more than is left";
    padPress(0, padBitDown);
    shop->input(shop, 0);
    shop->input(shop, 0);
    EXPECT_EQ(u->button, 2);
    padPress(0, padBitAccept);
    shop->input(shop, 0);
    // This has to stop the test on failure, because the next lines read the top of the message box
    // stack and would reach below its start if it were empty.
    ASSERT_NE(u->box, 0u);
    EXPECT_STREQ(msgBoxStack[msgBoxCount - 1].text, "Confirm purchase?");
    // The answer is written into the box by hand, as if the player had chosen yes. The accept
    // press is then cleared, so that the next call handles the answer and not a second press.
    msgBoxStack[msgBoxCount - 1].result = 1;
    padPress(0, 0);
    shop->input(shop, 0);
    EXPECT_EQ(u->box, 0u);
    // Only now do the pending levels become real and the points get spent.
    EXPECT_EQ(upgradeLevels[0][0], 2);
    EXPECT_EQ(upgradePoints, 0);

    // Leaving with nothing bought asks first; no keeps the shop.
    u->button = 4;
    padPress(0, padBitAccept);
    shop->input(shop, 0);
    ASSERT_NE(u->box, 0u);
    EXPECT_STREQ(msgBoxStack[msgBoxCount - 1].text, "Continue with no upgrade?");
}

TEST_F(ScriptMenuPages, ObjectivesCountTheLiveObjectsOfTheirKey)
{
    // The names stand in the table in the other order than they are counted: index 0 is the barrel
    // and index 1 the cone, so two cones and one barrel are made below.
    char cone[] = "cone", barrel[] = "barrel";
    ObjDef definitions[2]{};
    definitions[0].name = barrel;
    definitions[0].kind = objKindCode;
    definitions[1].name = cone;
    definitions[1].kind = objKindCode;
    objDefTable = definitions;
    objDefCount = 2;
    GenObject* made[3] = {objectCreate(nullptr, 1, objKindCode, nullptr), objectCreate(nullptr, 1, objKindCode, nullptr),
                          objectCreate(nullptr, 0, objKindCode, nullptr)};
    for (GenObject* o : made)
        ASSERT_NE(o, nullptr);
    // The capital letter shows that the key is matched without regard to case. An unknown key and
    // a null one both count as 0.
    EXPECT_EQ(objectiveCountAlive("Cone"), 2);
    EXPECT_EQ(objectiveCountAlive("barrel"), 1);
    EXPECT_EQ(objectiveCountAlive("crate"), 0);
    EXPECT_EQ(objectiveCountAlive(nullptr), 0);
    // The count drops as soon as the object is destroyed, before the dead are reclaimed.
    objectDestroy(made[0]);
    EXPECT_EQ(objectiveCountAlive("cone"), 1) << "a destroyed object no longer counts";
    // The table points at arrays local to this test, so the dead are reclaimed while those still
    // exist and the table is unhooked before the test returns.
    objectReclaimDead();
    objDefTable = nullptr;
    objDefCount = 0;
}

}  // namespace
