/*
 * Draws framed panels and text prompts by setting the kit's shared text state and then printing
 * with it. A caption is measured first, so that its panel can be sized and drawn before the text;
 * a choice prompt has no panel and places its own rows. Both put the default text box back at the
 * end, but leave the alignment as they set it.
 */
#include "menu/front_end_draw.h"

#include <algorithm>

#include "view/camera/cameras.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"

namespace {

constexpr float panelMinimum = 60.0f;
constexpr float panelEdge = 16.0f;
constexpr float defaultBoxLeft = 40.0f;
constexpr float defaultBoxRight = 600.0f;

// Widens a range shorter than 60 about its middle: 100 to 120 becomes 80 to 140.
void grow(float* low, float* high)
{
    if (*high - *low >= panelMinimum)
        return;
    const float middle = (*low + *high) * 0.5f;
    *low = middle - panelMinimum * 0.5f;
    *high = middle + panelMinimum * 0.5f;
}

// Coordinates are cut to whole pixels; a negative w or h mirrors the piece, which then reaches
// back from x or y.
void piece(std::int32_t slot, float x, float y, float w, float h)
{
    if (Texture* texture = spriteSlotTexture(slot))
        spriteDraw(texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
                   static_cast<std::int32_t>(h), &frontEndTextColour);
}

void resetBox()
{
    textSetBox(defaultBoxLeft, defaultBoxRight, 0.0f, static_cast<float>(screenHeight));
}

}  // namespace

void menuSetTextScale(float y, float x)
{
    textSetScale(x, y);
}

void textSelectFirstFont()
{
    textSetFont(0);
}

void menuDrawPanel(float top, float bottom, float left, float right)
{
    grow(&top, &bottom);
    grow(&left, &right);
    const std::int32_t corner = menuSlotDialogFirst, across = menuSlotDialogFirst + 1;
    const std::int32_t down = menuSlotDialogFirst + 3, centre = menuSlotDialogFirst + 4;
    // Both sides are at least 60 by now, so the inner size is at least 28 and cannot turn
    // negative.
    const float innerW = right - left - 2.0f * panelEdge, innerH = bottom - top - 2.0f * panelEdge;
    // The right and bottom pieces are the left and top ones mirrored.
    piece(corner, left, top, panelEdge, panelEdge);
    piece(corner, right, top, -panelEdge, panelEdge);
    piece(corner, left, bottom, panelEdge, -panelEdge);
    piece(corner, right, bottom, -panelEdge, -panelEdge);
    piece(across, left + panelEdge, top, innerW, panelEdge);
    piece(across, left + panelEdge, bottom, innerW, -panelEdge);
    piece(down, left, top + panelEdge, panelEdge, innerH);
    piece(down, right, top + panelEdge, -panelEdge, innerH);
    piece(centre, left + panelEdge, top + panelEdge, innerW, innerH);
}

void menuDrawCaptionPanel(float left, float right, float centreY, const char* text)
{
    const char* shown = text ? text : "";
    textSetAlign(1);
    textSetBox(left, right, 0.0f, static_cast<float>(screenHeight));
    const float height = textMeasureHeight(shown);
    // For centreY 240 and a height of 40 the panel runs from 210 to 270, and the text starts at
    // 218.
    const float top = centreY - height * 0.5f - 10.0f;
    menuDrawPanel(top, centreY + height * 0.5f + 10.0f, left - 5.0f, right + 15.0f);
    textSetBox(left, right, 0.0f, static_cast<float>(screenHeight));
    textSetPosition(left, top + 8.0f);
    textPrint(shown);
    resetBox();
}

void menuDrawChoicePrompt(float left, float right, float centreY, const char* title, std::int32_t count,
                          const char* const* choices, std::int32_t selected)
{
    const char* heading = title ? title : "";
    // The second player's half of a shared screen: the box about its middle.
    if (twoPlayerFlag && versusFlag && currentCameraSlot == 1) {
        left = -200.0f;
        right = 200.0f;
    }
    const std::int32_t lines = 1 + std::max(0, count);
    // The title's first character sets the height of every row; the cast keeps character codes
    // above 127 from turning negative.
    const float lineHeight = textGetCharHeight(static_cast<std::uint8_t>(heading[0])) * textState.scaleY;
    // With centreY 240, a row height of 20 and two choices, y starts at 240 - 10 - 30 + 8 = 208.
    float y = centreY - 10.0f - lineHeight * static_cast<float>(lines) * 0.5f + 8.0f;
    textSetAlign(1);
    textSetWrap(0);
    for (std::int32_t i = 0; i < lines; ++i, y += lineHeight) {
        // Row 0 is the title, so choice 0 is on row 1; testing i first keeps a selected of -1 from
        // lighting the title.
        const bool chosen = i > 0 && i - 1 == selected;
        // A null array or entry prints an empty line and still takes up its row.
        const char* line = i == 0 ? heading : choices && choices[i - 1] ? choices[i - 1] : "";
        textSetColor(chosen ? &frontEndHighlightColour : &frontEndTextColour);
        if (chosen)
            textSetHighlight(&frontEndHighlightBar);
        else
            textClearHighlight();
        textSetBox(left, right, 0.0f, static_cast<float>(screenHeight));
        textSetPosition(left, y);
        textPrint(line);
    }
    textClearHighlight();
    resetBox();
}

void menuDrawTextSmall(float left, float right, float centreY, const char* title, std::int32_t count,
                       const char* const* choices, std::int32_t selected)
{
    // Font and scale come first, because the prompt works out its row height from the current
    // scale.
    textSetDefaultFont();
    textSetScale(0.75f, 0.75f);
    menuDrawChoicePrompt(left, right, centreY, title, count, choices, selected);
}
