/*
 * Keeps one global TextState that the setters change field by field, so each setting lasts until
 * the next setter or reset.
 */
#include "app/text.h"

#include "app/window.h"

TextState textState;
std::int32_t textOverlayFlag;

void textSetFont(std::int32_t index)
{
    textState.font = index;
}

void textSetBox(float left, float right, float top, float bottom)
{
    // Box and clip edges move together; no setter here parts them.
    textState.boxLeft = textState.clipLeft = left;
    textState.boxRight = textState.clipRight = right;
    textState.boxTop = textState.clipTop = top;
    textState.boxBottom = textState.clipBottom = bottom;
}

void textSetLineSpacing(float factor)
{
    textState.lineSpacing = factor;
}

void textClearHighlight()
{
    textState.highlight = 0;
}

void textSetWrap(std::int32_t on)
{
    textState.wrap = on;
}

void textResetState()
{
    // The wipe comes first, as it zeroes every field; a zero scale or line spacing would otherwise
    // remain. Font and highlight stay 0.
    textState = TextState{};
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textState.lineSpacing = 1.0f;
    textState.scaleX = textState.scaleY = 1.0f;
    textState.wrap = 1;
}

void textSetDefaultFont()
{
    // Changes font and scale alone; box, spacing and wrap keep their values.
    textState.font = 1;
    textState.scaleX = textState.scaleY = 0.7f;
}
