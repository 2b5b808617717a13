// The message-box stack: ids, results by button, action and cancel, the
// modal walk, the limit, the layout of the text and buttons, and the order
// the stacked boxes are drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/loop/window.h"
#include "menu/menu.h"
#include "menu_test_support.h"

namespace {

class MsgBoxes : public MenuTest {
protected:
    // One input pass with these presses (player 0).
    void input(std::initializer_list<std::int32_t> actions)
    {
        for (std::int32_t a : actions)
            playerActionMaps[0].GetAction(a)->pressed = 1;
        msgBoxUpdateInput();
        for (std::int32_t a : actions)
            playerActionMaps[0].GetAction(a)->pressed = 0;
    }
};

TEST_F(MsgBoxes, EachKindAnswersWithItsButtonNumberOrCancel)
{
    const struct {
        std::int32_t kind;
        std::int32_t action;
        std::int32_t cancelAllowed;
        std::int32_t result;
    } cases[] = {
        {1, menuActionAccept, 0, 1}, {2, menuActionYes, 0, 1},    {2, menuActionNo, 0, 2},
        {3, menuActionNo, 0, 2},     {3, menuActionCancel, 0, 100}, {8, menuActionAccept, 0, 1},
        {9, menuActionCancel, 0, 100}, {2, menuActionCancel, 1, 100},
        {0, menuActionAccept, 1, 0},
        // A question's Return says yes; Escape says no unless it cancels.
        {2, menuActionAccept, 0, 1}, {3, menuActionAccept, 0, 1}, {2, menuActionCancel, 0, 2},
    };
    for (const auto& c : cases) {
        msgBoxReset();
        char buffer[17] = "name";
        const std::uint32_t id = msgBoxOpen("Question?", c.kind, 1, c.cancelAllowed, buffer, sizeof buffer);
        ASSERT_EQ(id, 1u);
        // The press of the frame that opened the box is not an answer.
        input({c.action});
        EXPECT_EQ(msgBoxResult(id), 0) << c.kind << " " << c.action;
        input({c.action});
        EXPECT_EQ(msgBoxResult(id), c.result) << c.kind << " " << c.action;
    }
}

TEST_F(MsgBoxes, OnlyTheTopModalBoxListensUntilItIsAnswered)
{
    const std::uint32_t lower = msgBoxOpen("Lower", 1, 1, 0, nullptr, 0);
    const std::uint32_t upper = msgBoxOpen("Upper", 1, 1, 0, nullptr, 0);
    input({});
    input({menuActionAccept});
    EXPECT_EQ(msgBoxResult(upper), 1);
    // The lower one was still waiting for its first frame.
    EXPECT_EQ(msgBoxResult(lower), 0);
    EXPECT_EQ(msgBoxAnyOpen(), 1);
    input({menuActionAccept});
    EXPECT_EQ(msgBoxResult(lower), 1);
    EXPECT_EQ(msgBoxAnyOpen(), 0);
    // Answered boxes stay until closed; closing the lower keeps the other.
    EXPECT_EQ(msgBoxClose(lower), 1);
    EXPECT_EQ(msgBoxCount, 1);
    EXPECT_EQ(msgBoxStack[0].id, upper);
    EXPECT_EQ(msgBoxClose(lower), 0);
    EXPECT_EQ(msgBoxResult(lower), -1);
}

TEST_F(MsgBoxes, IdsCountOnAndTheSeventeenthIsRefused)
{
    for (std::uint32_t i = 1; i <= 16; ++i)
        EXPECT_EQ(msgBoxOpen("x", 0, 0, 0, nullptr, 0), i);
    EXPECT_EQ(msgBoxOpen("x", 0, 0, 0, nullptr, 0), 0u);
    EXPECT_EQ(msgBoxClose(8), 1);
    EXPECT_EQ(msgBoxOpen("x", 0, 0, 0, nullptr, 0), 17u);
    msgBoxReset();
    EXPECT_EQ(msgBoxOpen("x", 0, 0, 0, nullptr, 0), 1u);
    EXPECT_EQ(msgBoxButtonCount(11), 0);
    EXPECT_EQ(msgBoxButtonCount(-1), 0);
    EXPECT_EQ(msgBoxButtonCount(7), 4);
}

TEST_F(MsgBoxes, LongTextIsCutAndTheBoxWidensUpToTheScreen)
{
    const std::string huge(2000, 'w');
    const std::uint32_t id = msgBoxOpen(huge.c_str(), 1, 1, 0, nullptr, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(std::string(msgBoxStack[0].text).size(), 511u);
    EXPECT_LE(msgBoxStack[0].width, static_cast<float>(screenWidth));

    // A short text: 40 pixels of margin around its 10-pixel glyphs; one
    // button row of "ok" (labels measured at 10 pixels a glyph + 1).
    msgBoxReset();
    msgBoxOpen("Hello", 1, 1, 0, nullptr, 0);
    const MsgBox& box = msgBoxStack[0];
    EXPECT_EQ(box.labelWidth[0], 21);
    EXPECT_FLOAT_EQ(box.width, 51.0f + 40.0f);
    EXPECT_FLOAT_EQ(box.x, (640.0f - box.width) * 0.5f);
    float x, y, w, h;
    ASSERT_TRUE(msgBoxButtonRect(&box, 0, &x, &y, &w, &h));
    EXPECT_FLOAT_EQ(w, 21.0f + 24.0f);
    EXPECT_FLOAT_EQ(x, box.x + 20.0f + (51.0f - (21.0f + 34.0f - 10.0f)) / 2.0f);
}

// Button labels measured in wide glyphs: "ok" is two glyphs and one pixel,
// past what a byte holds from 128 on.
TEST_F(MsgBoxes, WideButtonLabelsKeepTheirWidth)
{
    const struct {
        std::int16_t advance;
        std::int32_t label;
    } cases[] = {{10, 21}, {63, 127}, {64, 129}, {128, 257}};
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advance);
        for (std::int32_t code = 0; code < glyphTableSize; ++code) {
            records[code] = {c.advance, c.advance, 20, 0, 0.0f, 0.0f, 0.0625f, 0.125f, 0, {}};
            table[code] = &records[code];
        }
        fontGlyphTables[0] = table.data();
        msgBoxReset();
        ASSERT_NE(msgBoxOpen("", 1, 1, 0, nullptr, 0), 0u);
        const MsgBox& box = msgBoxStack[0];
        EXPECT_EQ(box.labelWidth[0], c.label);
        // The button row is wider than the empty text: the box holds it.
        EXPECT_FLOAT_EQ(box.width, static_cast<float>(c.label) + 24.0f + 40.0f);
        float x, y, w, h;
        ASSERT_TRUE(msgBoxButtonRect(&box, 0, &x, &y, &w, &h));
        EXPECT_FLOAT_EQ(w, static_cast<float>(c.label) + 24.0f);
        EXPECT_FLOAT_EQ(x, box.x + 20.0f);
    }
}

// Each box dims what is below it and draws its text: the newest, which takes
// the input, comes last, over the older one and its dimming.
TEST_F(MsgBoxes, StackedBoxesAreDrawnOldestFirst)
{
    DrawRecorder recorder;
    msgBoxOpen("Lower", 0, 1, 0, nullptr, 0);
    msgBoxOpen("The upper box", 0, 1, 0, nullptr, 0);
    const float lowerLeft = msgBoxStack[0].x;
    ASSERT_LT(msgBoxStack[1].x + 20.0f, lowerLeft) << "the upper text reaches left of the lower box";
    msgBoxRender();
    std::string order;
    for (const std::vector<Im2DVertex>& draw : DrawRecorder::draws()) {
        ASSERT_FALSE(draw.empty());
        float left = draw[0].x;
        for (const Im2DVertex& v : draw)
            left = std::min(left, v.x);
        if (draw.size() == 4 && draw[0].colour == 0x80000000u)
            order += 'D';
        else
            order += left < lowerLeft ? 'U' : 'L';
    }
    EXPECT_EQ(order, "DLDU");
}

TEST_F(MsgBoxes, AClickOnAButtonAnswers)
{
    const std::uint32_t id = msgBoxOpen("Sure?", 2, 1, 0, nullptr, 0);
    input({});
    float x, y, w, h;
    ASSERT_TRUE(msgBoxButtonRect(&msgBoxStack[0], 1, &x, &y, &w, &h));
    inputSetMousePosition(static_cast<std::int32_t>(x + w / 2), static_cast<std::int32_t>(y + 1));
    mouseDevice.controls[0].pressed = 1;
    msgBoxUpdateInput();
    mouseDevice.controls[0].pressed = 0;
    EXPECT_EQ(msgBoxResult(id), 2);
}

TEST_F(MsgBoxes, TheTextFieldTakesTypedCharactersWithinItsBuffer)
{
    char buffer[5] = "ab";
    msgBoxOpen("Name:", 8, 1, 0, buffer, sizeof buffer);
    input({});
    for (char c : std::string("cdefg#")) {
        typedChar = c;
        typedCharFrame = frameCounter;
        input({});
        ++frameCounter;
    }
    typedChar = 0;
    EXPECT_STREQ(buffer, "abcd");
}

}  // namespace
