// The navigation over an installed script menu (focus, descend, back and the
// enter and leave notices) and the row kinds' input: checkbox, radio, slider,
// the countdowns, the setting switch and the two prompts.
#include <string>
#include <vector>

#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/state/front_end_state.h"
#include "menu/script/script_menu_services.h"
#include "script_menu_support.h"

namespace {

using ScriptMenuKinds = ScriptMenuTest;

// A, B (ghosted), C (not selectable), D with the children D1 and D2.
const char* const levelScript =
    "MENUITEM_BEGIN: text A\nMENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_END:\n"
    "MENUITEM_BEGIN: text B\nMENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_PROP: ghosted yes\n"
    "MENUITEM_END:\n"
    "MENUITEM_BEGIN: text C\nMENUITEM_END:\n"
    "MENUITEM_BEGIN: text D\nMENUITEM_PROP: \"currentObject->selectable \" yes\n"
    "MENUITEM_BEGIN: button D1\nMENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_END:\n"
    "MENUITEM_BEGIN: button D2\nMENUITEM_PROP: \"currentObject->selectable \" yes\nMENUITEM_END:\n"
    "MENUITEM_END:\n";

// Every enter and leave notice, as "A+" and "A-".
std::vector<std::string> notices;
// Takes the place of an object's own input handler. The two bits are tested separately, so a word
// that carries both would give two notices.
std::int32_t recordInput(OldMenuObject* object, OldMenuInput input)
{
    if (input & oldMenuEnter)
        notices.push_back(std::string(object->name) + "+");
    if (input & oldMenuLeave)
        notices.push_back(std::string(object->name) + "-");
    return 1;
}

// Covers the siblings and, by recursion, their children. The objects' own handlers are replaced,
// so no row reacts to input any more in a test that uses this.
void recordAll(OldMenuObject* first)
{
    for (OldMenuObject* o = first; o; o = o->next) {
        o->input = recordInput;
        recordAll(o->firstChild);
    }
}

// Empties the list as it is read, so each comparison sees only the notices since the one before.
std::string joined()
{
    std::string out;
    for (const std::string& n : notices)
        out += n + " ";
    notices.clear();
    return out;
}

TEST_F(ScriptMenuKinds, WithoutAContextTheNavigationDoesNothing)
{
    // The objects do exist here; only the context is taken away, and each call has to notice that
    // by itself.
    run(levelScript);
    oldMenuInstall(nullptr);
    OldMenuInput word = 0;
    oldMenuFocusFirst();
    oldMenuFocusNext(&word);
    oldMenuDescend(&word);
    oldMenuGoBack();
    oldMenuDrawLevel();
    EXPECT_EQ(oldMenuCurrent(), nullptr);
    EXPECT_EQ(word, 0u);
}

TEST_F(ScriptMenuKinds, FocusMovesToTheNextUsableSiblingAndLevelsAreEnteredAndLeft)
{
    OldMenuObject* root = oldMenuRootOf(run(levelScript));
    recordAll(root);
    // The list is shared by the whole file and show already sends enter notices, so leftovers from
    // earlier must go first.
    notices.clear();
    OldMenuContext* c = show(root);
    EXPECT_EQ(c->focus, root);
    EXPECT_TRUE(root->flags & oldMenuHighlighted);
    // The whole level is told, including the ghosted B and the unselectable C, but not the
    // children of D.
    EXPECT_EQ(joined(), "A+ B+ C+ D+ ");

    OldMenuInput word = 0;
    oldMenuFocusNext(&word);
    OldMenuObject* d = oldMenuFind(root, "D");
    EXPECT_EQ(c->focus, d) << "the ghosted and the unselectable object are passed over";
    EXPECT_EQ(word, oldMenuFocusArrived);
    EXPECT_TRUE(root->flags & oldMenuHighlighted) << "the previous focus keeps its mark";

    // Cleared by hand, since the arrival bit of the first move would otherwise still be there and
    // look like a second one.
    word = 0;
    oldMenuFocusNext(&word);
    EXPECT_EQ(c->focus, d) << "nothing follows the last";
    EXPECT_EQ(word, 0u);

    oldMenuDescend(&word);
    // The old level hears that it is left before the new one hears that it is entered.
    EXPECT_EQ(joined(), "A- B- C- D- D1+ D2+ ");
    EXPECT_EQ(c->level, d->firstChild);
    EXPECT_EQ(c->focus, d->firstChild);
    EXPECT_TRUE(d->firstChild->flags & oldMenuHighlighted);
    // Unlike a move between siblings, a descent adds the leave bit to the caller's word.
    EXPECT_EQ(word, oldMenuFocusArrived | oldMenuLeave);

    // Reading the click count also resets it, so this drops the clicks made so far.
    clicks();
    oldMenuGoBack();
    // The focus returns to the parent that was descended from, not to the first object of the
    // level.
    EXPECT_EQ(c->focus, d);
    EXPECT_EQ(c->level, root);
    EXPECT_FALSE(d->firstChild->flags & oldMenuHighlighted);
    // Going back sends only the enter notices of the parent level; D1 and D2 get no leave notice.
    EXPECT_EQ(joined(), "A+ B+ C+ D+ ");
    EXPECT_EQ(clicks(), 1);
}

TEST_F(ScriptMenuKinds, AnUnselectableRootGivesTheFocusToTheFirstUsableSibling)
{
    // The title is put in front without a selectable line, so the root of the list cannot take the
    // focus itself.
    OldMenuObject* root = oldMenuRootOf(run(std::string("MENUITEM_BEGIN: title T\nMENUITEM_END:\n") + levelScript));
    OldMenuContext* c = show(root);
    EXPECT_EQ(c->focus, oldMenuFind(root, "A"));
    EXPECT_TRUE(c->focus->flags & oldMenuHighlighted);
    EXPECT_FALSE(root->flags & oldMenuHighlighted);
}

TEST_F(ScriptMenuKinds, TheChangedFlagBlocksFocusMovesAndEnteringALevelClearsIt)
{
    OldMenuObject* root = oldMenuRootOf(run(levelScript));
    OldMenuContext* c = show(root);
    // While the flag is set, both moves return without touching the focus or the caller's word.
    // Entering a level is what opens the way again.
    oldMenuChanged = 1;
    OldMenuInput word = 0;
    oldMenuFocusNext(&word);
    oldMenuDescend(&word);
    EXPECT_EQ(c->focus, root);
    EXPECT_EQ(word, 0u);
    oldMenuEnterLevel();
    EXPECT_EQ(oldMenuChanged, 0);
    oldMenuFocusNext(&word);
    EXPECT_NE(c->focus, root);
}

TEST_F(ScriptMenuKinds, ResettingTheContextClearsTheOldFocusFirst)
{
    OldMenuObject* root = oldMenuRootOf(run(levelScript));
    OldMenuContext* c = show(root);
    OldMenuInput word = 0;
    oldMenuFocusNext(&word);
    OldMenuObject* d = c->focus;
    // With the flag word set, the next focus call starts over from the root. It must take the mark
    // off D itself, because a plain move leaves old marks standing.
    c->flags = 1;
    oldMenuFocusFirst();
    EXPECT_EQ(c->focus, root);
    EXPECT_FALSE(d->flags & oldMenuHighlighted);
}

// A handler that moves the menu from inside a notice. Without a guard, the descent would send
// notices that call this again, and so on until the stack runs out.
std::int32_t descendOnEveryCall(OldMenuObject*, OldMenuInput)
{
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    oldMenuGoBack();
    return 1;
}

TEST_F(ScriptMenuKinds, ObjectsThatMoveTheMenuWhenToldOfALevelChangeCannotRecurse)
{
    OldMenuObject* root = oldMenuRootOf(run(levelScript));
    OldMenuContext* c = show(root);
    // Put in after show, so the notices of the first entry do not reach it. Only the top level is
    // changed; D1 and D2 keep their own handlers.
    for (OldMenuObject* o = root; o; o = o->next)
        o->input = descendOnEveryCall;
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    EXPECT_EQ(c->level, root) << "the focus A has no children";
    // This move works only if the descent that found no children has not left the menu blocked.
    oldMenuFocusNext(&word);
    oldMenuDescend(&word);
    EXPECT_EQ(c->level, oldMenuFind(root, "D")->firstChild) << "one change, not one inside another";
}

TEST_F(ScriptMenuKinds, ACheckboxTogglesAndWritesItsBinding)
{
    OldMenuObject* box = run("MENUITEM_BEGIN: checkbox Sound\nMENUITEM_END:\n");
    ASSERT_NE(box, nullptr);
    auto* data = oldMenuData<OldMenuCheckbox>(box);
    // The binding names a bit by its index: bit 2 of 0x4 is set, so the box starts unchecked and
    // must load a 1.
    std::uint32_t bits = 0x4;
    data->boundBits = &bits;
    data->bit = 2;
    box->input(box, oldMenuEnter);
    EXPECT_EQ(data->checked, 1) << "entering loads the bound bit";
    clicks();
    // Up, down and accept each flip the box, here 1 to 0 to 1 to 0, and each flip has to reach the
    // bound bit at once.
    for (OldMenuInput input : {oldMenuUp, oldMenuDown, oldMenuAccept}) {
        const std::int32_t before = data->checked;
        box->input(box, input);
        EXPECT_NE(data->checked, before);
        EXPECT_EQ((bits >> 2) & 1u, static_cast<std::uint32_t>(data->checked));
    }
    EXPECT_EQ(clicks(), 3);
    // Left is not a toggle for this kind, so it must stay silent as well.
    box->input(box, oldMenuLeft);
    EXPECT_EQ(clicks(), 0);
}

TEST_F(ScriptMenuKinds, ARadioStepsRoundItsRingAndFollowsItsBinding)
{
    OldMenuObject* radio = run("MENUITEM_BEGIN: radio Mode\nMENUITEM_DATA: 10 Low\nMENUITEM_DATA: 20 Mid\n"
                               "MENUITEM_DATA: 30 High\nMENUITEM_END:\n");
    ASSERT_NE(radio, nullptr);
    auto* data = oldMenuData<OldMenuRadio>(radio);
    std::int32_t bound = 30;
    data->bound = &bound;
    // Entering looks for the option whose number equals the bound word: 30 gives High, though it
    // is the last one listed.
    radio->input(radio, oldMenuEnter);
    EXPECT_STREQ(data->current->text, "High");
    clicks();
    radio->input(radio, oldMenuDown);
    EXPECT_STREQ(data->current->text, "Low") << "the ring wraps";
    EXPECT_EQ(bound, 10);
    // From Low, the first step up wraps round to High and the second arrives at Mid.
    radio->input(radio, oldMenuUp);
    radio->input(radio, oldMenuUp);
    EXPECT_STREQ(data->current->text, "Mid");
    EXPECT_EQ(bound, 20);
    EXPECT_EQ(clicks(), 3);
    radio->input(radio, oldMenuDown | oldMenuInactive);
    EXPECT_STREQ(data->current->text, "Mid") << "an inactive call moves nothing";

    bound = 99;
    radio->input(radio, oldMenuEnter);
    EXPECT_STREQ(data->current->text, "Low") << "a value no option has gives the first";
    // The fallback is written to the bound word too, so the 99 is gone after entering.
    EXPECT_EQ(bound, 10);
}

// One input call on a slider: it starts at start, and fraction and clicks are what must come out.
struct SliderCase {
    const char* what;
    float start;
    OldMenuInput input;
    float fraction;
    std::int32_t clicks;
};

TEST_F(ScriptMenuKinds, ASliderStepsItsFractionAndStopsExactlyAtItsEnds)
{
    // A normal step is 0.01 and a fast one 0.02. From 0.99 a fast step would give 1.01, which is
    // cut to 1, and reaching the end that way makes no click.
    const SliderCase cases[] = {
        {"a step up", 0.5f, oldMenuIncrease, 0.51f, 1},
        {"a fast step down", 0.5f, oldMenuDecrease | oldMenuFastStep, 0.48f, 1},
        {"past the top it is exactly 1, silently", 0.99f, oldMenuIncrease | oldMenuFastStep, 1.0f, 0},
        {"past the bottom it is exactly 0, silently", 0.01f, oldMenuDecrease | oldMenuFastStep, 0.0f, 0},
        {"no step bit, no change", 0.3f, oldMenuAccept, 0.3f, 0},
    };
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new slider, because the pause between clicks is kept from call to call
        // and could swallow the click of the next case.
        OldMenuObject* slider = run("MENUITEM_BEGIN: slider Volume\nMENUITEM_END:\n");
        ASSERT_NE(slider, nullptr);
        auto* data = oldMenuData<OldMenuSlider>(slider);
        data->fraction = c.start;
        clicks();
        slider->input(slider, c.input);
        EXPECT_NEAR(data->fraction, c.fraction, 1e-6f);
        // In between, rounding is allowed, but the ends must be hit exactly, so the tolerance
        // above is not enough for them.
        if (c.fraction == 1.0f || c.fraction == 0.0f)
            EXPECT_EQ(data->fraction, c.fraction);
        EXPECT_EQ(clicks(), c.clicks);
        oldMenuFreeAll();
    }
}

TEST_F(ScriptMenuKinds, ASliderClicksOnceInFifteenCallsAndWritesItsBindings)
{
    OldMenuObject* slider = run("MENUITEM_BEGIN: slider Volume\nMENUITEM_END:\n");
    ASSERT_NE(slider, nullptr);
    auto* data = oldMenuData<OldMenuSlider>(slider);
    std::int32_t level = 4;
    std::uint8_t byte = 0;
    data->boundInt = &level;
    data->boundByte = &byte;
    data->minimum = 0.0f;
    data->maximum = 10.0f;
    slider->input(slider, oldMenuEnter);
    // The bound level 4 in the range 0 to 10 gives 0.4. The byte is bound as well but holds 0, so
    // the integer is the one that is read.
    EXPECT_NEAR(data->fraction, 0.4f, 1e-6f);
    clicks();
    // Sixteen steps of 0.01 take the fraction from 0.4 to 0.56, a value of 5.6, which is stored as
    // 5 in both bindings. The first call clicks, the next fourteen are silent, and so is one more
    // before the sixteenth.
    for (std::int32_t i = 0; i < 16; ++i)
        slider->input(slider, oldMenuIncrease);
    EXPECT_EQ(clicks(), 2) << "the first step and the sixteenth";
    EXPECT_NEAR(data->fraction, 0.56f, 1e-5f);
    EXPECT_EQ(level, 5) << "the value is truncated toward zero";
    EXPECT_EQ(byte, 5);

    // With equal ends the fraction would be 0 divided by 0, so the range has to be checked before
    // the division.
    data->minimum = data->maximum = 3.0f;
    slider->input(slider, oldMenuEnter);
    EXPECT_EQ(data->fraction, 0.0f) << "an empty range gives 0, not a division by zero";
}

TEST_F(ScriptMenuKinds, CountdownsReturnToTheParentLevelSilently)
{
    OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text Load\nMENUITEM_PROP: \"currentObject->selectable \" "
                                            "yes\nMENUITEM_BEGIN: \"load game interface\" L\nMENUITEM_END:\n"
                                            "MENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    OldMenuObject* load = root->firstChild;
    ASSERT_EQ(c->level, load);
    clicks();
    // The countdown runs on input calls: nineteen change nothing and the twentieth goes back. A
    // plain oldMenuGoBack clicks once; this return must not.
    for (std::int32_t i = 0; i < 19; ++i)
        load->input(load, 0);
    EXPECT_EQ(c->level, load);
    load->input(load, 0);
    EXPECT_EQ(c->level, root);
    EXPECT_EQ(c->focus, root);
    EXPECT_EQ(clicks(), 0);
}

TEST_F(ScriptMenuKinds, TheSettingSwitchMovesItsWordBetweenZeroAndOne)
{
    OldMenuObject* sw = run("MENUITEM_BEGIN: \"control config interface\" S\nMENUITEM_END:\n");
    ASSERT_NE(sw, nullptr);
    clicks();
    // Each row holds the pad bits and what must be found after one draw: the word and the clicks
    // since the last row. Pressing right at 1 or left at 0 changes nothing and is silent.
    const struct {
        std::uint32_t bits;
        std::int32_t word;
        std::int32_t clicks;
    } steps[] = {{padBitRight, 1, 1}, {padBitRight, 1, 0}, {padBitLeft, 0, 1}, {padBitLeft, 0, 0}, {0, 0, 0}};
    for (const auto& s : steps) {
        padPress(0, s.bits);
        sw->draw(sw, 0);
        EXPECT_EQ(settingSwitchWord, s.word);
        EXPECT_EQ(clicks(), s.clicks);
    }
    // The pad is read in draw, so the hidden flag has to stop the reading as well as the picture.
    // Right is pressed with the word at 0, where a visible switch would go to 1.
    sw->flags |= oldMenuHidden;
    padPress(0, padBitRight);
    sw->draw(sw, 0);
    EXPECT_EQ(settingSwitchWord, 0) << "a hidden switch reads nothing";
}

TEST_F(ScriptMenuKinds, TheSavePromptFadesInThenTakesTheChoice)
{
    OldMenuObject* save = run("MENUITEM_BEGIN: ask_save_game S\nMENUITEM_END:\n");
    ASSERT_NE(save, nullptr);
    auto* prompt = oldMenuData<OldMenuPrompt>(save);
    save->input(save, oldMenuEnter);
    EXPECT_EQ(menuPulse, 128);
    EXPECT_EQ(prompt->fade, 0);
    padPress(0, padBitDown);
    // Down is held all through the fade, so the choice would have moved if the pad were read too
    // early. The call after the fade is complete is the first that moves it.
    for (std::int32_t i = 0; i < 32; ++i)
        save->input(save, 0);
    EXPECT_EQ(prompt->fade, 255);
    EXPECT_EQ(prompt->choice, 0) << "no choice moves while it fades in";
    save->input(save, 0);
    EXPECT_EQ(prompt->choice, 1);
    padPress(0, padBitUp);
    save->input(save, 0);
    EXPECT_EQ(prompt->choice, 0);
    // The pad is released first, so nothing can move the choice in the call that accepts it;
    // choice 0 is yes.
    padPress(0, 0);
    save->input(save, oldMenuAccept);
    EXPECT_EQ(levelReloadRequest, 3) << "yes leaves through the exit select";
}

TEST_F(ScriptMenuKinds, TheExitPromptGoesBackOrStartsTheRaceByItsChoice)
{
    OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text Quit\nMENUITEM_PROP: \"currentObject->selectable \" "
                                            "yes\nMENUITEM_BEGIN: askexitgame Q\nMENUITEM_END:\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    OldMenuObject* ask = root->firstChild;
    ask->input(ask, oldMenuEnter);
    // The pad and the accept arrive in one call, and the pad is taken first: the choice moves to
    // no, and that is what gets accepted. No fade has to finish here, unlike in the save prompt.
    padPress(0, padBitDown);
    ask->input(ask, oldMenuAccept);
    EXPECT_EQ(c->level, root) << "no goes back";
    EXPECT_EQ(levelReloadRequest, 0);
    padPress(0, padBitUp);
    // The prompt is called directly, although the menu has already left its level, so only its own
    // choice decides the result.
    ask->input(ask, oldMenuAccept);
    EXPECT_EQ(levelReloadRequest, 7) << "yes starts the race select";
    EXPECT_EQ(transitionFlag, 1);
}

TEST_F(ScriptMenuKinds, HiddenObjectsDrawNothing)
{
    // A hidden flip book does not even count its frames down.
    OldMenuObject* image = run("MENUITEM_BEGIN: \"static image\" I\nMENUITEM_DATA: 1 0 0 8 8\n"
                               "MENUITEM_DATA: -1 2 0 2 2\nMENUITEM_PROP: hidden yes\nMENUITEM_END:\n");
    ASSERT_NE(image, nullptr);
    // Ten calls are chosen well: a visible book of two by two cells would be in column 1 after the
    // tenth, so column 0 proves that it stood still. After eight it would be back at 0 anyway.
    for (std::int32_t i = 0; i < 10; ++i)
        image->draw(image, 0);
    EXPECT_EQ(oldMenuData<OldMenuStaticImage>(image)->column, 0);
}

TEST_F(ScriptMenuKinds, AFlipBookStepsColumnsThenRows)
{
    OldMenuObject* image = run("MENUITEM_BEGIN: \"static image\" I\nMENUITEM_DATA: 1 0 0 8 8\n"
                               "MENUITEM_DATA: -1 2 0 2 2\nMENUITEM_END:\n");
    ASSERT_NE(image, nullptr);
    const auto* im = oldMenuData<OldMenuStaticImage>(image);
    // Every second call a new cell: (0,0) (1,0) (0,1) (1,1) (0,0).
    const std::int32_t cells[][2] = {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 0}};
    // The first change comes on the second call and then on every other one. The row advances only
    // when the column wraps, and after the last cell the eighth call starts the book again.
    for (const auto& cell : cells) {
        image->draw(image, 0);
        EXPECT_EQ(im->column, cell[0]);
        EXPECT_EQ(im->row, cell[1]);
    }
}

}  // namespace
