// The menu model: how it is made from a data line, parked, turned into place
// and grown while chosen; the button-sequence detector; the select callbacks
// and the arrow hit tests of the page-and-item menus.
#include <vector>

#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "kit/state/front_end_state.h"
#include "menu/script/script_menu_services.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "script_menu_support.h"

namespace {

// The fixture adds two things that a model needs on top of the plain script menus: an object
// definition it can name in its data line, and a known camera to stand in front of. Both are
// globals that SetUp writes again for each test.
class ScriptMenuModel : public ScriptMenuTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so this fixture's globals are set and
        // cleared while the base's set-up stands.
        ScriptMenuTest::SetUp();
        definitions[0] = ObjDef{};
        definitions[0].name = name;
        definitions[0].kind = objKindCode;
        // The global table points straight into this fixture's array, with a count of one, so
        // "pad" is the only name a data line can find.
        objDefTable = definitions;
        objDefCount = 1;
        // The camera stands at (10, 20, 30) with axes along the world's, which makes the sums easy
        // to follow: a target of 0.5, -0.25 lands at x 10 + 0.5 and y 20 - 0.25. The last member,
        // 4, is the depth that the tests expect to find in z instead of 30 plus or minus the
        // target's third number.
        menuCameraFrame = MenuCameraFrame{{10.0f, 20.0f, 30.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                          {0.0f, 0.0f, 1.0f}, 4.0f};
    }
    void TearDown() override
    {
        // Menus and dead objects are dealt with while the definitions can still be reached. The
        // table has to be unhooked before the fixture goes, because it would otherwise point at
        // freed memory in the next test.
        oldMenuFreeAll();
        objectReclaimDead();
        objDefTable = nullptr;
        objDefCount = 0;
        ScriptMenuTest::TearDown();
    }

    // Builds a script with a single item named M and hands back what run makes of it. The data
    // text is pasted in unchanged, so a label with spaces needs its own quotes in the caller's
    // string.
    OldMenuObject* makeModel(const char* kind, const char* data)
    {
        return run(std::string("MENUITEM_BEGIN: ") + kind + " M\nMENUITEM_DATA: " + data + "\nMENUITEM_END:\n");
    }

    ObjDef definitions[1];
    // Four bytes hold "pad" and its terminator. The definition keeps a pointer to this array, so
    // it has to live as long as the table does.
    char name[4] = "pad";
};

TEST_F(ScriptMenuModel, ADataLineMakesTheModelsGameObject)
{
    // The fields of the line are, in order: the three target coordinates, the turn delay, the
    // label, the definition's name and the reload flag. The quotes keep the two words of the label
    // together as one field.
    OldMenuObject* m = makeModel("std_dff", "0.5 -0.25 3 2 \"Top Fuel\" pad 1");
    ASSERT_NE(m, nullptr);
    auto* data = oldMenuData<MenuModelData>(m);
    EXPECT_EQ(data->target[0], 0.5f);
    EXPECT_EQ(data->target[1], -0.25f);
    EXPECT_EQ(data->target[2], 3.0f);
    EXPECT_EQ(data->turnDelay, 2);
    EXPECT_STREQ(data->label, "Top Fuel");
    EXPECT_STREQ(data->definition, "pad");
    EXPECT_EQ(data->acceptReload, 1);
    EXPECT_EQ(data->vertical, 0);
    GenObject* g = menuModelObject(data);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->renderList, 10);
    EXPECT_EQ(g->stateList, 36);
    // A new model already has its resting scale of 7 but is parked far off at 999, out of the
    // picture until draw places it.
    EXPECT_EQ(g->scale.x, 7.0f);
    EXPECT_EQ(g->position.x, 999.0f);
    EXPECT_EQ(g->drawRoutine, menuModelDraw);
    // The game object's own data holds just a pointer to the menu's model data. The two share one
    // record, so the draw routine sees changes made by the menu's input without any copying.
    EXPECT_EQ(*static_cast<MenuModelData**>(g->data), data);
    EXPECT_EQ(m->input, menuModelInput);
    EXPECT_EQ(m->reset, menuModelReset);

    // A label longer than its field is cut, never written past it.
    OldMenuObject* v = makeModel("vert_dff", "0 0 3 0 \"a label far longer than twenty\" pad");
    // The label field takes 20 bytes, so 19 characters and the terminator survive: the cut falls
    // right after the space behind "longer". The line also leaves out the reload flag, and the
    // model is made all the same.
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(oldMenuData<MenuModelData>(v)->label, "a label far longer ");
    EXPECT_EQ(oldMenuData<MenuModelData>(v)->vertical, 1);
}

TEST_F(ScriptMenuModel, TheFirstStepOnlyMovesAFreshModelOffItsMark)
{
    OldMenuObject* m = makeModel("std_dff", "0 0 3 0 Car pad 0");
    GenObject* g = menuModelObject(oldMenuData<MenuModelData>(m));
    // A model that has never been reset sits at exactly 999. The first draw takes one off x and
    // leaves y alone, which shows that no placing happened in that step. The second draw no longer
    // finds the mark and puts x at the camera's 10 plus the target's 0.
    m->draw(m, 0);
    EXPECT_EQ(g->position.x, 998.0f);
    EXPECT_EQ(g->position.y, 999.0f);
    m->draw(m, 0);
    EXPECT_EQ(g->position.x, 10.0f) << "then it stands before the camera";
}

TEST_F(ScriptMenuModel, EnteringTurnsTheModelIntoPlaceAfterItsDelay)
{
    // The delay is repeated beside the data string because the loop below needs it as a number;
    // the two must agree. The turning angle is an index into the rotation: 1 for std_dff, 0 for
    // vert_dff.
    struct Case {
        const char* kind;
        const char* data;
        std::int32_t delay;
        std::int32_t turningAngle;  // the rotation that turns back
    };
    const Case cases[] = {
        {"std_dff", "0.5 -0.25 3 2 Car pad 0", 2, 1},
        {"std_dff", "0.5 -0.25 3 0 Car pad 0", 0, 1},
        {"vert_dff", "0.5 -0.25 3 1 Pad pad", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + std::string(" delay ") + std::to_string(c.delay));
        OldMenuObject* m = makeModel(c.kind, c.data);
        auto* data = oldMenuData<MenuModelData>(m);
        GenObject* g = menuModelObject(data);
        // Reset parks the model at 999.9, which differs from the 999 of a fresh one. That is why
        // the very first draw after the delay can place it, with no extra step to leave the mark.
        m->reset(m);
        EXPECT_EQ(g->position.x, 999.9f);
        // The enter notice raises oldMenuChanged by one and turns the model a quarter away. The
        // word stays up until the turn has landed, so it tells the rest of the menu that something
        // is still moving.
        m->input(m, oldMenuEnter);
        EXPECT_EQ(oldMenuChanged, 1);
        EXPECT_EQ(data->animating, 1);
        EXPECT_EQ(g->rotation[c.turningAngle], 90.0f);
        // A delay of n uses up n draws in which the angle stays at 90. With a delay of 0 the loop
        // is skipped and the next draw turns at once.
        for (std::int32_t i = 0; i < c.delay; ++i) {
            m->draw(m, 0);
            EXPECT_EQ(g->rotation[c.turningAngle], 90.0f) << "waiting";
        }
        m->draw(m, 0);
        EXPECT_FLOAT_EQ(g->rotation[c.turningAngle], 90.0f - 3.111f) << "the first step after the delay turns";
        EXPECT_EQ(g->position.x, 10.5f);
        EXPECT_EQ(g->position.y, 19.75f);
        EXPECT_EQ(g->position.z, 4.0f) << "the depth word replaces the third coordinate";
        // The count starts at 1 for the turning step already made above. After 28 steps 90 - 28 x
        // 3.111 leaves 2.892, less than a full step, so the 29th lands on exactly 0 instead of
        // passing it. The limit of 100 keeps a model that never lands from hanging the test.
        std::int32_t steps = 1;
        while (data->animating && steps < 100) {
            m->draw(m, 0);
            ++steps;
        }
        EXPECT_EQ(steps, 29) << "90 degrees at 3.111 a step, and the step that lands";
        EXPECT_EQ(g->rotation[0], 0.0f);
        EXPECT_EQ(g->rotation[1], 0.0f);
        EXPECT_EQ(oldMenuChanged, 0);
        // Each case starts from an empty menu, so no earlier model can add to oldMenuChanged or be
        // drawn again.
        oldMenuFreeAll();
        objectReclaimDead();
    }
}

TEST_F(ScriptMenuModel, AChosenModelGrowsAndComesCloserAndShrinksBack)
{
    OldMenuObject* m = makeModel("std_dff", "0 0 3 0 Car pad 1");
    auto* data = oldMenuData<MenuModelData>(m);
    GenObject* g = menuModelObject(data);
    m->reset(m);
    // An input word of 0 is the plain call a focused item gets, and receiving it is enough to make
    // the model active.
    m->input(m, 0);
    EXPECT_EQ(data->active, 1);
    EXPECT_EQ(g->words62[menuModelActiveWord].i, 1) << "the game object's word follows";
    // Thirty draws are more than the growth needs, so the values checked next are the ones it
    // stops at: 7 has become 8.5 and the working distance 1.3, while z still comes from the
    // camera's depth.
    for (std::int32_t i = 0; i < 30; ++i)
        m->draw(m, 0);
    EXPECT_FLOAT_EQ(g->scale.x, 8.5f);
    EXPECT_EQ(data->current[2], 1.3f);
    EXPECT_EQ(g->position.z, 4.0f);
    m->input(m, oldMenuInactive);
    EXPECT_EQ(data->active, 0);
    // One draw takes 0.1 off the scale. From 8.5 down to 7 takes 15 such steps, and the 30 draws
    // below go on past that to show that the shrinking stops at the resting size.
    m->draw(m, 0);
    EXPECT_FLOAT_EQ(g->scale.x, 8.4f);
    EXPECT_EQ(data->current[2], 2.8f);
    for (std::int32_t i = 0; i < 30; ++i)
        m->draw(m, 0);
    EXPECT_FLOAT_EQ(g->scale.x, 7.0f);

    // The model was made inactive above. If the arrival call were treated like a plain call,
    // active would be 1 again here.
    m->input(m, oldMenuFocusArrived);
    EXPECT_EQ(data->active, 0) << "the arrival call does nothing else";
    // The last field of the data line, 1, is the flag that lets accept ask for a reload.
    m->input(m, oldMenuAccept);
    EXPECT_EQ(levelReloadRequest, 2) << "accept asks for the reload when the flag is set";
    // The callout is hidden by hand first, so that the 1 found after leaving must have been
    // written by the leave call.
    callouts[0].visible = 0;
    m->input(m, oldMenuLeave);
    EXPECT_EQ(g->position.x, 999.9f);
    EXPECT_EQ(data->active, 0);
    EXPECT_EQ(callouts[0].visible, 1);
}

TEST_F(ScriptMenuModel, WhileAModelTurnsTheFocusStays)
{
    // Both models are selectable and stand side by side on one level, so the focus has somewhere
    // to go and a refusal can only come from the turning.
    OldMenuObject* root = oldMenuRootOf(
        run("MENUITEM_BEGIN: std_dff A\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
            "MENUITEM_DATA: 0 0 3 0 A pad 0\nMENUITEM_END:\nMENUITEM_BEGIN: std_dff B\n"
            "MENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_DATA: 0 0 3 0 B pad 0\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    // oldMenuChanged works as a count here: each model that starts turning adds one and takes it
    // back on landing, so it reaches 0 when the slower of the two is done.
    EXPECT_EQ(oldMenuChanged, 2) << "entering the level starts both turning";
    OldMenuInput word = 0;
    oldMenuFocusNext(&word);
    EXPECT_EQ(c->focus, root);
    // With no delay a turn takes 29 draws, so 40 level draws finish both. The focus may then move
    // with the very same call that was refused before.
    for (std::int32_t i = 0; i < 40; ++i)
        oldMenuDrawLevel();
    EXPECT_EQ(oldMenuChanged, 0);
    oldMenuFocusNext(&word);
    EXPECT_EQ(c->focus, root->next);
}

TEST_F(ScriptMenuModel, VerticalModelsStepBetweenTheControllerScreens)
{
    // The text item is nested inside A and gives accept a level to descend to; B stands beside A
    // and is where a press to the right leads.
    OldMenuObject* root = oldMenuRootOf(
        run("MENUITEM_BEGIN: vert_dff A\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
            "MENUITEM_DATA: 0 0 3 0 A pad\nMENUITEM_BEGIN: text Inside\nMENUITEM_PROP: "
            "\"currentObject->selectable \" yes\nMENUITEM_END:\nMENUITEM_END:\n"
            "MENUITEM_BEGIN: png B\nMENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    oldMenuChanged = 0;  // as once the model has turned into place
    padsConnected(true, false);
    padPress(0, padBitRight);
    // The input word is 0 in both calls: the model reads pad 0's new presses itself and moves the
    // focus or the level on its own.
    root->input(root, 0);
    EXPECT_EQ(c->focus, root->next);
    EXPECT_EQ(oldMenuData<MenuModelData>(root)->active, 0) << "the screen it left turns inactive";
    // The focus is put back by hand, as the first half of the test moved it to B. The frame
    // counter is then moved on so that accept counts as a press of a later frame.
    c->focus = root;
    padPress(0, padBitAccept);
    ++frameCounter;
    root->input(root, 0);
    EXPECT_EQ(c->level, root->firstChild) << "accept descends";
}

// ---- the button sequences ----

struct SequenceCase {
    // One run of the detector: the presses go in frame by frame, then the flags and the progress
    // of sequence 1 are compared. A finished sequence leaves progress at 0, so only the flag tells
    // it from one that was cleared.
    const char* what;
    std::vector<std::uint32_t> frames;  // pad 0's new presses, one frame each
    std::int32_t flag;                  // the sequence expected to be complete, -1 none
    std::int32_t progress1;             // sequence 1's progress at the end
};

TEST_F(ScriptMenuModel, TheSequenceDetectorSetsAFlagForACompleteSequence)
{
    // Sequence 1 is the codes 0 1 0 1 2: bits 0x20 0x80 0x20 0x80 0x10.
    const SequenceCase cases[] = {
        {"the whole sequence", {0x20, 0x80, 0x20, 0x80, 0x10}, 1, 0},
        {"a frame without presses changes nothing", {0x20, 0, 0x80, 0, 0x20, 0x80, 0x10}, 1, 0},
        {"a part of it", {0x20, 0x80, 0x20}, -1, 3},
        {"a wrong code starts over", {0x20, 0x80, 0x04, 0x20}, -1, 1},
        {"two buttons at once clear every sequence", {0x20, 0x80, 0x20 | 0x80}, -1, 0},
    };
    padsConnected(true, true);
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        buttonSequencesReset();
        // The flags are cleared separately from the progress, so that a sequence completed in one
        // case cannot show up in the next.
        std::fill(std::begin(buttonSequenceFlags), std::end(buttonSequenceFlags), 0);
        // This call throws away clicks counted so far, so the check at the end sees those of this
        // case alone.
        clicks();
        for (std::uint32_t bits : c.frames) {
            // The detector reads the pads once per frame and knows a new frame by this counter.
            // Without the step, later presses would be taken for the frame already read.
            ++frameCounter;
            padPress(0, bits);
            controllerAssignmentStep();
            controllerAssignmentStep();  // a second call in the same frame reads nothing
        }
        // With an expected flag of -1 no index matches, so every flag has to be 0.
        for (std::int32_t s = 0; s < buttonSequenceCount; ++s)
            EXPECT_EQ(buttonSequenceFlags[s], s == c.flag ? 1 : 0) << s;
        EXPECT_EQ(buttonSequenceProgress[1], c.progress1);
        EXPECT_EQ(clicks(), c.flag >= 0 ? 1 : 0);
    }
}

TEST_F(ScriptMenuModel, TheSequenceDetectorCountsBothPadsAndSkipsLostOnes)
{
    padsConnected(true, true);
    buttonSequencesReset();
    ++frameCounter;
    padPress(0, 0x20);
    padPress(1, 0x80);
    controllerAssignmentStep();
    EXPECT_EQ(buttonSequenceProgress[1], 0) << "one button on each pad is two buttons";
    // Nothing is pressed anew: both presses from above still stand. With pad 1 gone just 0x20 is
    // left, a single button, and it is the first code of sequence 1.
    padsConnected(true, false);
    ++frameCounter;
    controllerAssignmentStep();
    EXPECT_EQ(buttonSequenceProgress[1], 1) << "the lost pad is not read";
}

// ---- select callbacks ----

struct RaceStartCase {
    // The inputs come first, from gameMode to the pads, and the words expected afterwards follow.
    // In the bindings -1 means none, and a reload of 0 means the race was not started.
    const char* what;
    std::int32_t gameMode;
    std::uint32_t extraWord;
    OldMenuInput input;
    bool pad0, pad1;
    std::int32_t reload;
    std::uint8_t modeByte;
    std::int32_t binding0, binding1, twoPads;
};

TEST_F(ScriptMenuModel, TheRaceStartSelectWritesTheStartWordsAndBindsThePads)
{
    // The cases part the two jobs of the callback. The mode request is written on any call but the
    // enter notice; the start words and the front-end byte need accept as well, and the bindings
    // need game mode 0 on top of that. With pad 0 missing, pad 1 gets binding 0 and pad 0 gets -1.
    const RaceStartCase cases[] = {
        {"accept in the front end", 0, 3, oldMenuAccept, true, true, 7, 0, 0, -1, 0},
        {"the start bit counts as accept", 0, 3, oldMenuStartAccept, true, true, 7, 0, 0, -1, 0},
        {"the first present pad is bound", 0, 1, oldMenuAccept, false, true, 7, 0, -1, 0, 0},
        {"mode 7 binds two pads", 0, 7, oldMenuAccept, true, true, 7, 0, 5, -1, 1},
        {"mode 10 binds two pads", 0, 10, oldMenuAccept, true, true, 7, 0, 5, -1, 1},
        {"the same mode keeps the front-end byte", 0, 0, oldMenuAccept, true, true, 7, 1, 0, -1, 0},
        {"in a game mode the bindings stay", 2, 3, oldMenuAccept, true, true, 7, 0, 9, 9, 0},
        {"without accept only the mode is asked", 0, 3, oldMenuDown, true, true, 0, 1, 9, 9, 0},
        {"the enter notice is ignored", 0, 3, oldMenuEnter | oldMenuAccept, true, true, 0, 1, 9, 9, 0},
    };
    for (const RaceStartCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The item only carries the extra word, which is written by hand below; its kind plays no
        // part, because the callback is called directly.
        OldMenuObject* o = run("MENUITEM_BEGIN: askexitgame Q\nMENUITEM_END:\n");
        o->extraWord = c.extraWord;
        gameMode = c.gameMode;
        requestedGameMode = -1;
        levelReloadRequest = levelRestartWord = levelTransitionWord = transitionFlag = 0;
        frontEndModeByte = 1;
        // 9 is not a value the callback writes in these cases, so finding it afterwards proves
        // that the bindings were left alone. The -1 in requestedGameMode and the 1 in the
        // front-end byte serve the same purpose.
        padPlayerBinding[0] = padPlayerBinding[1] = 9;
        twoPadModeWord = 0;
        padsConnected(c.pad0, c.pad1);
        menuSelectRaceStart(o, c.input);
        EXPECT_EQ(requestedGameMode, c.input & oldMenuEnter ? -1 : static_cast<std::int32_t>(c.extraWord));
        EXPECT_EQ(levelReloadRequest, c.reload);
        // The restart word, the transition time and the transition flag go together with the
        // reload: either all are set or none is.
        EXPECT_EQ(levelRestartWord, c.reload ? 1 : 0);
        EXPECT_EQ(levelTransitionWord, c.reload ? 60 : 0);
        EXPECT_EQ(transitionFlag, c.reload ? 1 : 0);
        EXPECT_EQ(frontEndModeByte, c.modeByte);
        EXPECT_EQ(padPlayerBinding[0], c.binding0);
        EXPECT_EQ(padPlayerBinding[1], c.binding1);
        EXPECT_EQ(twoPadModeWord, c.twoPads);
        oldMenuFreeAll();
    }
}

TEST_F(ScriptMenuModel, TheLevelStartSelectWaitsForItsDelayAndAPress)
{
    OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text Go\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    // Bit 0x4 is set for the callback to clear when the level starts; bit 0x1 is there to show
    // that other flags are kept.
    c->flags = 0x4 | 0x1;
    padsConnected(true, true);
    // A delay of 2 swallows two calls, even with start held down. The result is 1 while the
    // callback is still waiting and 0 once it has started the level. Presses come from pad 1 here,
    // so pad 0 is not needed.
    menuStartLevelDelay = 2;
    padPress(1, padBitStart);
    EXPECT_EQ(menuSelectStartLevel(root, 0), 1);
    EXPECT_EQ(menuSelectStartLevel(root, 0), 1);
    EXPECT_EQ(levelReloadRequest, 0) << "the delay runs first";
    padPress(1, padBitUp);
    EXPECT_EQ(menuSelectStartLevel(root, 0), 1) << "waiting for start or accept";
    EXPECT_EQ(levelReloadRequest, 0);
    padPress(1, padBitStart);
    EXPECT_EQ(menuSelectStartLevel(root, 0), 0);
    EXPECT_EQ(levelReloadRequest, 7);
    EXPECT_EQ(c->flags, 0x1u);

    // The request is cleared and the press taken away, so a new 7 can only come from the special
    // input word.
    levelReloadRequest = 0;
    padPress(1, 0);
    EXPECT_EQ(menuSelectStartLevel(root, menuStartNow), 0) << "99 starts at once";
    EXPECT_EQ(levelReloadRequest, 7);
}

TEST_F(ScriptMenuModel, PadSelectsRunTheControllerPromptForLostPads)
{
    OldMenuObject* o = run("MENUITEM_BEGIN: text T\nMENUITEM_END:\n");
    struct Case {
        std::int32_t gameMode;
        bool pad0, pad1;
        std::int32_t binding0, binding1;
        std::vector<std::int32_t> prompted;
    };
    // In the front end one present pad is enough, and with none the prompt is called once with 2.
    // In a game mode each bound pad that is lost gets its own prompt, pad 0 before pad 1; the
    // third case shows that a lost pad without a binding is passed over.
    const Case cases[] = {
        {0, false, false, -1, -1, {2}},
        {0, true, false, -1, -1, {}},
        {1, false, false, 0, -1, {0}},
        {1, false, false, 0, 1, {0, 1}},
        {1, true, false, 0, 1, {1}},
    };
    for (const Case& c : cases) {
        prompts.clear();
        gameMode = c.gameMode;
        padsConnected(c.pad0, c.pad1);
        padPlayerBinding[0] = c.binding0;
        padPlayerBinding[1] = c.binding1;
        menuSelectPads(o, oldMenuAccept);
        EXPECT_EQ(prompts, c.prompted);
        // The list is emptied again, or the prompts of the accept call would still be in it when
        // the enter notice is checked.
        prompts.clear();
        menuSelectPads(o, oldMenuEnter);
        EXPECT_TRUE(prompts.empty()) << "the enter notice is ignored";
    }
}

TEST_F(ScriptMenuModel, ExitAndBackSelectsActOnAccept)
{
    OldMenuObject* root =
        oldMenuRootOf(run("MENUITEM_BEGIN: text Top\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
                          "MENUITEM_BEGIN: text Inner\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
                          "MENUITEM_END:\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    OldMenuInput word = 0;
    // Descending first gives the back callback a level to return from. Down must leave that level
    // shown, and accept goes up exactly one.
    oldMenuDescend(&word);
    menuSelectGoBack(root->firstChild, oldMenuDown);
    EXPECT_EQ(c->level, root->firstChild);
    menuSelectGoBack(root->firstChild, oldMenuAccept);
    EXPECT_EQ(c->level, root);
    // The enter bit wins over accept when both are set, so a button still down while a page opens
    // does not leave the menu.
    menuSelectExit(root, oldMenuEnter | oldMenuAccept);
    EXPECT_EQ(levelReloadRequest, 0);
    menuSelectExit(root, oldMenuAccept);
    EXPECT_EQ(levelReloadRequest, 3);
}

// ---- arrow hit tests ----

MenuPage* arrowPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    menuAllocPages(m, 1);
    pageIds[0] = menuPageId(1);
    MenuPage* page = &m->pages[0];
    menuAllocItems(page, 3);
    // The three items are identical and lie on top of each other. Only registration and focus tell
    // them apart, and the third stays unregistered in both arrow tests.
    for (std::int32_t i = 0; i < 3; ++i) {
        MenuItem* item = menuInitItem(page, i);
        menuSetItemPos(item, 320.0f, 270.0f, 0.5f);
        menuMakeImage(item, nullptr, 232, 126, 4);
    }
    return page;
}

// One mouse position with the focus and anchor it is tried under, and the answers expected from
// the left and the right test.
struct ArrowCase {
    const char* what;
    float x, y;
    std::int32_t focus;  // item index
    std::int32_t anchor;
    std::int32_t left, right;
};

TEST_F(ScriptMenuModel, ArrowHitTestsAnswerForPointsStrictlyInsideTheirBoxes)
{
    MenuObject* m = build(arrowPage);
    ASSERT_NE(m, nullptr);
    MenuItem* items = m->pages[0].items;
    // The registered pair is global and both hit tests look at it: the focus must be on one of the
    // two items before a point can hit.
    menuSetArrowItems(&items[0], &items[1]);
    // The item is 232 x 126 at (320, 270): centred, the base point is
    // (204, 207); the left box spans x 247-305 and the right 335-393, both
    // y 254-312.
    const ArrowCase cases[] = {
        {"centre of the left box", 276, 283, 0, 0, 1, 0},
        {"centre of the right box", 364, 283, 1, 0, 0, 1},
        {"on the left edge", 247, 283, 0, 0, 0, 0},
        {"just inside the left edge", 248, 283, 0, 0, 1, 0},
        {"on the right edge of the left box", 305, 283, 0, 0, 0, 0},
        {"on the top edge", 276, 254, 0, 0, 0, 0},
        {"just inside the top edge", 276, 255, 0, 0, 1, 0},
        {"on the bottom edge", 276, 312, 0, 0, 0, 0},
        {"between the boxes", 320, 283, 0, 0, 0, 0},
        {"the focus on neither registered item", 276, 283, 2, 0, 0, 0},
        {"anchored at its left edge: from x", 392, 283, 0, 1, 1, 0},
        {"anchored at its left edge: the right box", 480, 283, 0, 1, 0, 1},
        {"anchored at its right edge: from x + half", 508, 283, 0, 2, 1, 0},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(c.what);
        m->focused = &items[c.focus];
        // The anchor moves the base point of the boxes: 0 puts it at 320 - 116 = 204, 1 at 320 and
        // 2 at 320 + 116 = 436. The left box starts 43 further on and is 58 wide, so its centre
        // lies at 276, 392 or 508. The right box starts at 131, which gives 480 as its centre for
        // anchor 1.
        for (std::int32_t i = 0; i < 3; ++i)
            static_cast<MenuImageData*>(items[i].typeData)->anchorX = c.anchor;
        mouseAt(c.x, c.y);
        EXPECT_EQ(menuLeftArrowHit(&items[0]), c.left);
        EXPECT_EQ(menuRightArrowHit(&items[0]), c.right);
    }
    // The point and focus are those of the first case, which hit, so the miss comes from the empty
    // registration alone.
    menuSetArrowItems(nullptr, &items[1]);
    m->focused = &items[0];
    mouseAt(276, 283);
    EXPECT_EQ(menuLeftArrowHit(&items[0]), 0) << "both items must be registered";
    EXPECT_EQ(menuLeftArrowHit(nullptr), 0);
    // The registration is global and points into this test's menu, so it is cleared before later
    // tests could follow it.
    menuSetArrowItems(nullptr, nullptr);
}

TEST_F(ScriptMenuModel, TheArrowBoxesFollowTheScreenHeight)
{
    // The size is set before the menu is built, so the items are laid out for this screen too.
    screenWidth = 800;
    screenHeight = 600;
    MenuObject* m = build(arrowPage);
    ASSERT_NE(m, nullptr);
    MenuItem* items = m->pages[0].items;
    menuSetArrowItems(&items[0], &items[1]);
    // The focus is on the second registered item while the left arrow is tested: either item of
    // the pair will do for either arrow.
    m->focused = &items[1];
    // Base y: 600 / 480 x 270 - 63 = 274.5, so the boxes span y 321.5-379.5.
    const float x = items[0].x - 116.0f + 43.0f + 29.0f;
    // x is the middle of the left box, 43 + 29 from the item's left edge, so only y decides. The
    // edges lie 47 and 105 below the base, which puts 322 and 379 inside and 321 outside.
    mouseAt(x, 322.0f);
    EXPECT_EQ(menuLeftArrowHit(&items[0]), 1);
    mouseAt(x, 321.0f);
    EXPECT_EQ(menuLeftArrowHit(&items[0]), 0);
    mouseAt(x, 379.0f);
    EXPECT_EQ(menuLeftArrowHit(&items[0]), 1);
    menuSetArrowItems(nullptr, nullptr);
}

}  // namespace
