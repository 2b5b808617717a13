// Golden pictures on the OpenGL device: a page with every widget kind (label,
// focused and plain buttons, slider, spinner, text field, static image, a
// selector over three children, the prompt bar) and the same page under an
// open message box. The art is made here: flat bars with a lit edge, a framed
// dialog, a meter and an arrow, and a font whose glyphs show their codes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "frame/startup.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/settings/options_record.h"
#include "frame/sets/menu_sets.h"
#include "menu/menu_internal.h"
#include "objects/objects.h"
#include "menu_golden_support.h"
#include "menu_test_support.h"
#include "support/golden.h"

namespace {

constexpr std::int32_t fontW = goldenFontWidth, fontH = goldenFontHeight;

// The widgets are given the addresses of these values, so they live at file scope and outlast the
// page. setUpPage resets the numbers before each build.
float sliderValue = 0.75f;
std::int32_t spinnerIndex = 1;
std::int32_t listChoice = 1;
char fieldText[12] = "driver";
const char* spinnerEntries[3] = {"LOW", "MID", "HIGH"};
Texture* pictureTexture;

// Builds the page with the driver item in slot 0 and twelve widgets in slots 1 to 12. Only items
// that others refer to by id get one: the two linked buttons and the three children of the
// selector.
MenuPage* widgetPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 13);
    MenuItem* title = menuInitItem(page, 1);
    menuSetItemPos(title, 320.0f, 20.0f, 0.3f);
    menuMakeText(title, 2, "WIDGETS", 0, 2, 400.0f, 40.0f);
    MenuItem* go = menuInitItem(page, 2);
    menuSetItemPos(go, 160.0f, 80.0f, 0.3f);
    menuMakeText(go, 3, "START", 0, 2, 200.0f, 30.0f);
    MenuItem* stay = menuInitItem(page, 3);
    menuSetItemPos(stay, 480.0f, 80.0f, 0.3f);
    menuMakeText(stay, 3, "BACK", 0, 2, 200.0f, 30.0f);
    MenuItem* slider = menuInitItem(page, 4);
    menuSetItemPos(slider, 160.0f, 200.0f, 0.3f);
    // The value 0.75 lies three quarters along the range 0 to 1. With a precision of 2 it prints
    // as "0.75", which is the four characters of the field width.
    MenuSliderData* s = menuMakeSlider(slider, "VOL", &sliderValue, 0.0f, 1.0f, 0.25f);
    s->halfLength = 40;
    s->flags = menuSliderValueText;
    s->precision = 2;
    s->fieldWidth = 4;
    MenuItem* spinner = menuInitItem(page, 5);
    menuSetItemPos(spinner, 480.0f, 200.0f, 0.3f);
    // Index 1 selects the second entry, "MID", so there is an entry on either side of the one
    // shown.
    MenuSpinnerData* sp = menuMakeSpinner(spinner, spinnerEntries, 3, &spinnerIndex);
    sp->spacing = 40.0f;
    sp->gap = 6.0f;
    sp->textScaleFlag = 1;
    sp->textScale = 1.0f;
    MenuItem* field = menuInitItem(page, 6);
    menuSetItemPos(field, 60.0f, 240.0f, 0.3f);
    // sizeof gives the whole 12-byte array, not the length of "driver". This works because
    // fieldText is an array; with a pointer it would give the pointer's size.
    menuMakeTextEntry(field, fieldText, sizeof fieldText)->fieldWidth = 90.0f;
    MenuItem* image = menuInitItem(page, 7);
    menuSetItemPos(image, 500.0f, 260.0f, 0.3f);
    // Takes the address of the texture pointer. The 8 x 8 picture is shown at 32 x 32.
    menuMakeStaticImage(image, &pictureTexture, 32, 32, 4);
    std::uint32_t ids[3];
    const char* names[3] = {"A", "B", "C"};
    for (std::int32_t k = 0; k < 3; ++k) {
        MenuItem* child = menuInitItem(page, 8 + k);
        // The children stand in a row at x = 120, 200 and 280, in slots 8 to 10 with ids made from
        // 0x20 to 0x22.
        menuSetItemPos(child, 120.0f + 80.0f * static_cast<float>(k), 340.0f, 0.3f);
        menuMakeText(child, 2, names[k], 0, 2, 40.0f, 20.0f);
        ids[k] = menuItemId(0x20 + static_cast<std::uint32_t>(k));
        itemIds[0][8 + k] = ids[k];
    }
    MenuItem* list = menuInitItem(page, 11);
    menuSetItemPos(list, 200.0f, 345.0f, 0.3f);
    // The selector refers to its children by the ids collected above, so the loop has to come
    // first.
    MenuListData* l = menuMakeList(list, 9, ids, 3, &listChoice, 2);
    // The list owns its arrow: one more reference to the shared one.
    l->arrow = menuSlot(menuSlotArrow);
    if (l->arrow)
        ++l->arrow->refCount;
    l->arrowOffset = 60;
    menuAddPromptBar(page, 12, 1);
    itemIds[0][2] = menuItemId(2);
    itemIds[0][3] = menuItemId(3);
    // START has BACK on its right, and BACK has START on its left; the other directions are empty.
    menuLinkItem(go, 0, 0, 0, menuItemId(3));
    menuLinkItem(stay, 0, 0, menuItemId(2), 0);
    // START is the focused button of the picture, drawn with the lit bar art while BACK keeps the
    // plain one.
    go->hasFocus = 1;
    return page;
}

// Supplies the page and its art to the golden base class. setUpPage fills the shared font, sprite
// and prompt state, and tearDownPage empties or restores it, so that neither earlier nor later
// tests change a picture.
class MenuGolden : public MenuPageGoldenTest {
protected:
    // fontGlyphTables[0] points into this member while a test runs, so the table must be put back
    // before the fixture goes away.
    GoldenGlyphs glyphs;
    ActionMap keptBindings;

    std::int32_t windowWidth() const override { return 320; }
    std::int32_t windowHeight() const override { return 240; }
    bool generatedArt() const override { return false; }
    // Nearest filtering keeps hard texel edges, so the one-texel rims and the bits in the glyphs
    // are not blurred.
    MenuPageLook look() const override { return {30, 40, 60, textureFilterNearest, false}; }

    // The order matters: the object pool and handlers first, then the art, then the page. The
    // builder reads the arrow out of its sprite slot, so the slots must be filled before
    // menuBuildSetWith runs.
    void setUpPage() override
    {
        objectPoolInit();
        menuRegisterHandlers();
        // Slot -1 puts the texture in no sprite slot; the returned pointer is stored directly
        // instead.
        fontTextures[0] = make(-1, fontW, fontH, goldenFontTexel);
        fontGlyphTables[0] = glyphs.table.data();
        // Text state is global, so whatever highlight or clip fade an earlier test left is cleared
        // before anything is drawn.
        textResetState();
        textClearHighlight();
        textSetClipFade(0.0f);
        // Buttons: grey-blue, lit orange; caps with a bright outer edge.
        for (std::int32_t lit = 0; lit < 2; ++lit) {
            // Plain and lit art sit in neighbouring slots, so adding lit (0 or 1) to the base slot
            // picks the version. The left cap has its rim at x = 0, the right cap at x = 3, and
            // the middle along its top and bottom rows, 0 and 13.
            const std::uint32_t body = lit ? argb(255, 230, 150, 30) : argb(255, 60, 70, 110);
            const std::uint32_t rim = argb(255, 240, 240, 240);
            make(menuSlotButtonLeft + lit, 4, 14, [=](int x, int) { return x == 0 ? rim : body; });
            make(menuSlotButtonMiddle + lit, 4, 14, [=](int, int y) { return y == 0 || y == 13 ? rim : body; });
            make(menuSlotButtonRight + lit, 4, 14, [=](int x, int) { return x == 3 ? rim : body; });
        }
        for (std::int32_t i = 0; i < 9; ++i) {
            // The dialog is nine pieces in a 3 x 3 arrangement. Piece 4 is the slightly
            // see-through middle, and the eight around it are the opaque frame.
            const bool centre = i == 4;
            make(menuSlotDialogFirst + i, 4, 4, [=](int, int) {
                return centre ? argb(240, 20, 24, 48) : argb(255, 200, 160, 40);
            });
        }
        for (std::int32_t i = 0; i < 9; ++i) {
            // Pieces 2, 5 and 8 get the orange frame and the others the blue one. The frame is
            // only the top and bottom rows, so the pieces join without vertical lines.
            const std::uint32_t frameColour = i % 3 == 2 ? argb(255, 240, 170, 30) : argb(255, 90, 110, 160);
            make(menuSlotTextFieldFirst + i, 4, 14, [=](int, int y) {
                return y == 0 || y == 13 ? frameColour : argb(255, 10, 12, 20);
            });
        }
        // Rows 0 and 5 are the dark edges of the 6-row bar.
        make(menuSlotMeterBar, 60, 6, [](int, int y) { return y % 5 == 0 ? argb(255, 20, 20, 20) : argb(255, 120, 120, 130); });
        make(menuSlotMeterMarker, 6, 12, [](int, int) { return argb(255, 250, 180, 40); });
        make(menuSlotMeterArrow, 8, 10, [](int x, int y) {
            // A wedge pointing right: column 0 covers all ten rows, while at x = 7 the limit is 2
            // and only rows 4 and 5 remain. Doubling y puts the axis between those two rows
            // without fractions.
            return std::abs(y * 2 - 9) <= 9 - x ? argb(255, 255, 255, 255) : argb(0, 0, 0, 0);
        });
        // Both slots share one texture; the selector's arrow comes from menuSlotArrow.
        spriteSlots[menuSlotArrow] = spriteSlots[menuSlotMeterArrow];
        pictureTexture = make(-1, 8, 8, [](int x, int y) { return (x + y) % 2 ? argb(255, 40, 200, 80) : argb(255, 240, 240, 240); });

        // A prompt names the keys bound to its action, which change its width:
        // the pictures show the prompts unbound, whatever was bound before.
        keptBindings.Copy(playerActionMaps[0]);
        // Must come after the copy above, which tearDownPage uses to give the bindings back.
        playerActionMaps[0].Clear();
        optionsRecordDefaults(&optionsRecord);
        menuSoundObject = nullptr;
        msgBoxReset();
        menuClearPrompts();
        sliderValue = 0.75f;
        spinnerIndex = 1;
        listChoice = 1;
        menu = menuBuildSetWith(widgetPage);
        ASSERT_NE(menu, nullptr);
        menuSetPrompt(4, "SELECT", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, "BACK", -1, nullptr, 0, 1.0f);
        // Outside the window, so that the mouse hovers over no item and the focus stays on START.
        inputSetMousePosition(-50, -50);
        run(3);
        // The picture is taken of an active page. If the opening took longer than three frames,
        // the setup would fail here rather than draw a half-opened page.
        ASSERT_EQ(menu->pages[0].state, 3);
        // The prompts are given again after those frames, so that the picture does not depend on
        // what the frames left of them.
        menuSetPrompt(4, "SELECT", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, "BACK", -1, nullptr, 0, 1.0f);
    }

    void tearDownPage() override
    {
        objectPoolInit();
        msgBoxReset();
        menuClearPrompts();
        for (Texture*& slot : spriteSlots)
            slot = nullptr;
        fontTextures[0] = nullptr;
        // The font goes back to its regular glyph table, since the one in use belongs to this
        // fixture and disappears with it.
        fontGlyphTables[0] = fontGlyphTable(0);
        textResetState();
        playerActionMaps[0].Copy(keptBindings);
    }

    // Hides the base class's render and hands it the drawing step. The frame counter advances
    // after each draw, so code that reads it while drawing sees the number of the current frame.
    Picture render()
    {
        return MenuPageGoldenTest::render([this] {
            drawMenu();
            ++frameCounter;
        });
    }
};

TEST_F(MenuGolden, APageWithEveryWidgetKind)
{
    const Picture p = render();
    // The focused button's bar is lit, the other's is not.
    EXPECT_TRUE(matchesGolden("menu_widgets", p.width, p.height, p.rgba, 2, 16));
}

TEST_F(MenuGolden, AnOpenMessageBoxOverThePage)
{
    // Opened only once the page is active, so the picture has the same page underneath. An id of 0
    // would mean the box was refused.
    ASSERT_NE(msgBoxOpen("SAVE THE TUNE BEFORE YOU LEAVE?", 3, 1, 1, nullptr, 0), 0u);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("menu_message_box", p.width, p.height, p.rgba, 2, 16));
}

// The default keys bound before the page is built, as a test that creates the
// input devices leaves them: the prompts still match the unbound picture.
class MenuGoldenAfterKeysWereBound : public MenuGolden {
protected:
    // Bindings from before this test. keptBindings cannot serve for this: by the time the base
    // class fills it, the default keys are already bound.
    ActionMap before;

    void setUpPage() override
    {
        // Has to precede the binding of the defaults, or the original keys would be lost.
        before.Copy(playerActionMaps[0]);
        ASSERT_TRUE(actionMapBindDefaults(0, 0));
        MenuGolden::setUpPage();
    }
    void tearDownPage() override
    {
        MenuGolden::tearDownPage();
        // Comes after the base class's teardown, which has just put the default keys back; in the
        // other order those defaults would remain for later tests.
        playerActionMaps[0].Copy(before);
    }
};

TEST_F(MenuGoldenAfterKeysWereBound, APageWithEveryWidgetKind)
{
    const Picture p = render();
    // Compared with the same stored picture as the unbound test, so a key name showing up in a
    // prompt would make it fail.
    EXPECT_TRUE(matchesGolden("menu_widgets", p.width, p.height, p.rgba, 2, 16));
}

}  // namespace
