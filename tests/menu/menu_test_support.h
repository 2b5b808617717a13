// Shared by the menu tests: no engine, a test font of fixed advance (every
// glyph 10 pixels wide and 20 high), a 640 x 480 screen, an empty object pool,
// the handler tables registered, and a frame step with scripted input: menu
// actions for either player and the mouse.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kit/draw2d/fonts.h"
#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/texture.h"
#include "frame/sets/menu_sets.h"

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds a set with the builder and keeps its menu object.
    MenuObject* build(MenuSetBuilder builder);
    // One frame of the menu object with this frame's input, then the input
    // cleared; frame time 1/60 s.
    void frame(std::int32_t count = 1);
    // Frames until the page reaches the state (at most 120); true when it did.
    bool runUntil(const MenuPage* page, std::int32_t state);
    void press(std::int32_t action, std::int32_t player = 0);
    void mouseAt(float x, float y);
    void click();

    MenuObject* menu = nullptr;

private:
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};
    struct Press {
        std::int32_t action, player;
    };
    std::vector<Press> presses;
    bool clicking = false;
};

// The two-page set of the tests. Page 0 (0xABDE01): a driver item that opens
// the page at once and closes it when it is left, buttons A (0xABDA01) and B
// (0xABDA02) linked up and down, B leading to item C on page 1, and a box
// item E (0xABDA03, 100 x 40 at (500, 400)) for the mouse. Page 1 (0xABDE02,
// parent page 0): a driver, C (0xABDA10) and D (0xABDA11) linked up and down.
MenuPage* buildTwoPageSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
// A one-page set's page (id 0xABDE00 + `pageId`) of `items` items, item 0 its
// driver, which opens it `openAt` seconds in; null when the set is refused.
MenuPage* singlePage(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t pageId, std::int32_t items,
                     float openAt = 0.0f);
// Item positions of the set (layout equals screen pixels at 640 x 480).
constexpr float itemAX = 200.0f, itemAY = 100.0f, itemBX = 200.0f, itemBY = 160.0f;

// While it lives, the 2D draws go to a list instead of a device: each draw's
// vertices in the order given (strips and indexed lists alike). Font 0 gets a
// texture without pixels, so that text is drawn too.
class DrawRecorder {
public:
    DrawRecorder();
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    static std::vector<std::vector<Im2DVertex>>& draws();
    // A texture without pixels for the slots the draws are to show.
    Texture blank{};

private:
    RenderDevice saved{};
    Texture* savedFont = nullptr;
};
