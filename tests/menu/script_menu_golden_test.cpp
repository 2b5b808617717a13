// A golden picture of a page of the script-driven menus on the OpenGL
// device, built from a menu script: a backdrop image, a framed window, the
// title, the row kinds (the focused text, a checked box, a radio, a slider,
// a ghosted button), a static text in its own colour and rising bubbles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "frame/startup.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "objects/script/object_commands.h"
#include "menu_golden_support.h"
#include "objects/objects.h"
#include "objects/script/script_reader.h"
#include "objects/script/script_tables.h"
#include "support/golden.h"

namespace {

// Draws one page of the script-driven menus and compares it with a stored picture. The fixture
// first makes textures, glyphs and a fixed random pool, then registers the script commands; the
// test runs the script into a list of objects, installs it as the current menu and gives it a
// focus. The bubble effect is stepped ahead before the frame that is compared. Everything the
// picture depends on is set by hand, so that it comes out the same each run.
constexpr std::int32_t backdropSlot = 720, bubbleSlot = 721;

// The slots 720 and 721 are written out as digits here and must agree with backdropSlot and
// bubbleSlot. The order of the entries is the order of the object list, which decides both the
// drawing and the first focus.
const char* const pageScript = R"(// The race set-up page.
MENUITEM_BEGIN: "static image" Backdrop
MENUITEM_DATA: 720 0 0 640 480
MENUITEM_END:
MENUITEM_BEGIN: drawwindow Frame
MENUITEM_DATA: 230 420 150 520
MENUITEM_END:
MENUITEM_BEGIN: title "RACE SETUP"
MENUITEM_END:
MENUITEM_BEGIN: text "START RACE"
MENUITEM_PROP: "currentObject->selectable " yes
MENUITEM_END:
MENUITEM_BEGIN: checkbox "HELP TEXT"
MENUITEM_PROP: "currentObject->selectable " yes
MENUITEM_END:
MENUITEM_BEGIN: radio CLASS
MENUITEM_PROP: "currentObject->selectable " yes
MENUITEM_DATA: 0 "TOP FUEL"
MENUITEM_DATA: 2 "PRO STOCK"
MENUITEM_END:
MENUITEM_BEGIN: slider VOLUME
MENUITEM_PROP: "currentObject->selectable " yes
MENUITEM_END:
MENUITEM_BEGIN: button BACK
MENUITEM_PROP: "currentObject->selectable " yes
MENUITEM_PROP: ghosted yes
MENUITEM_END:
MENUITEM_BEGIN: "static text" "SCRIPT MENU"
MENUITEM_DATA: 24 440 255 200 0 255 1 1
MENUITEM_END:
MENUITEM_BEGIN: "bubble image" Bubbles
MENUITEM_DATA: 721 8 200 6 560 420 1 1 0.9 0.2
MENUITEM_END:
)";

class ScriptMenuGolden : public MenuPageGoldenTest {
protected:
    GoldenGlyphs glyphs;
    OldMenuContext context{};

    bool generatedArt() const override { return false; }
    MenuPageLook look() const override { return {0, 0, 0}; }

    void setUpPage() override
    {
        gameMode = 0;
        // Both fonts share one glyph table and one picture. These are globals, so tearDownPage has
        // to put the regular tables back before the local glyphs go away.
        fontGlyphTables[0] = fontGlyphTables[1] = glyphs.table.data();
        fontTextures[0] = fontTextures[1] = make(-1, goldenFontWidth, goldenFontHeight, goldenFontTexel);
        textResetState();
        textClearHighlight();
        textSetClipFade(0.0f);
        // A dusk backdrop, a round bubble and the framed window's nine pieces.
        make(backdropSlot, 16, 16, [](int, int y) {
            // The colour runs from (20, 30, 90) in the top row to (80, 30, 45) in row 15, and
            // stays within a byte throughout.
            return argb(255, static_cast<std::uint8_t>(20 + y * 4), 30, static_cast<std::uint8_t>(90 - y * 3));
        });
        make(bubbleSlot, 16, 16, [](int x, int y) {
            const float d = std::hypot(static_cast<float>(x) - 7.5f, static_cast<float>(y) - 7.5f);
            // The centre of 16 texels lies at 7.5, between two of them. Texel (1, 7) is about 6.5
            // away and opaque; the corner (0, 0) is about 10.6 away and fully transparent.
            return d < 7.5f ? argb(255, 180, 220, 255) : argb(0, 0, 0, 0);
        });
        for (std::int32_t i = 0; i < 9; ++i) {
            // The pieces are three rows of three, so index 4 is the middle one; it alone is
            // translucent and dark.
            const bool centre = i == 4;
            make(menuSlotDialogFirst + i, 4, 4,
                 [=](int, int) { return centre ? argb(200, 10, 14, 40) : argb(255, 200, 160, 40); });
        }
        objectPoolInit();
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        // A fixed sequence puts the bubbles in the same places every run, without which no stored
        // picture could match.
        for (std::uint32_t i = 0; i < randomPool.count; ++i) {
            const double v = static_cast<double>(i + 1) * 0.6180339887;
            randomPool.floatStart[i] = static_cast<float>(v - std::floor(v));
        }
        scriptDiagnostics.quiet = 1;
        scriptDiagnosticsReset();
        // The hook is set before the command tables are built, so that the menu commands can get
        // into them; without them the script lines would not be understood.
        scriptMenuCommandsHook = scriptMenuRegisterCommands;
        scriptInitCommandTables();
        oldMenuFreeAll();
    }

    void tearDownPage() override
    {
        // The menus let go of their objects first, then the dead ones are reclaimed, and only then
        // is the pool started afresh.
        oldMenuFreeAll();
        objectReclaimDead();
        objectPoolInit();
        scriptFreeCommandTables();
        randomPoolFree();
        // The slots are global and would otherwise keep pointing at this page's textures after the
        // test.
        for (Texture*& slot : spriteSlots)
            slot = nullptr;
        fontTextures[0] = fontTextures[1] = nullptr;
        fontGlyphTables[0] = fontGlyphTable(0);
        fontGlyphTables[1] = fontGlyphTable(1);
        textResetState();
    }

    // Running the script yields the handle of the last object, so the list is walked back to its
    // first, which the context needs as its root. The lines start from -1, with no object open. A
    // script that yields no object gives null.
    OldMenuObject* build()
    {
        ScriptFile file{};
        scriptReadText(&file, pageScript, std::char_traits<char>::length(pageScript), "page");
        const std::int32_t last = scriptRunLines(&file, -1, "page");
        scriptFileFree(&file);
        EXPECT_EQ(scriptDiagnostics.count, 0) << scriptDiagnostics.last;
        OldMenuObject* o = oldMenuFromHandle(last);
        while (o && o->previous)
            o = o->previous;
        return o;
    }

    // The bubbles rise for some frames first; then one frame of the level.
    Picture render(std::int32_t frames)
    {
        // The loop starts at 1 because the rendered frame is itself a step: 120 frames are 119
        // here and one below. Only the bubbles, kind 4, are stepped.
        for (std::int32_t i = 1; i < frames; ++i)
            for (OldMenuObject* o = context.root; o; o = o->next)
                if (o->kind == 4)
                    o->draw(o, 0);
        return MenuPageGoldenTest::render([] {
            // Set before the level is drawn, so that the translucent window centre, the bubbles
            // and the glyph edges blend with what lies under them.
            EXPECT_TRUE(state(reRENDERSTATEVERTEXALPHAENABLE, 1));
            oldMenuDrawLevel();
        });
    }
};

TEST_F(ScriptMenuGolden, APageBuiltFromAMenuScript)
{
    OldMenuObject* root = build();
    ASSERT_NE(root, nullptr);
    context.root = root;
    oldMenuInstall(&context);
    oldMenuFocusFirst();
    ASSERT_NE(context.focus, nullptr);
    // The backdrop, the frame and the title come earlier in the list but are not selectable, so
    // the focus passes on to the first row.
    EXPECT_STREQ(context.focus->name, "START RACE");
    for (OldMenuObject* o = root; o; o = o->next) {
        // The rows are changed through their data and not by input, which leaves the focus on the
        // first row. Each kind number must go with the matching data type, as the casts are
        // unchecked.
        if (o->kind == 15)
            oldMenuData<OldMenuCheckbox>(o)->checked = 1;
        if (o->kind == 16) {
            auto* radio = oldMenuData<OldMenuRadio>(o);
            // Relies on the radio's option lines having given it a current option to step from.
            radio->current = radio->current->next;
        }
        if (o->kind == 17)
            oldMenuData<OldMenuSlider>(o)->fraction = 0.6f;
    }
    // Bubbles that have risen and brightened for a while.
    const Picture p = render(120);
    EXPECT_TRUE(matchesGolden("script_menu_page", p.width, p.height, p.rgba, 2, 16));
}

}  // namespace
