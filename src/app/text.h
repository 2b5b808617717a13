// The text state that printing reads. Only the least is here: the setters the
// start-up and the game-mode start call; nothing prints yet.
#pragma once

#include <cstdint>

struct TextState {
    std::int32_t font;
    float boxLeft, boxRight, boxTop, boxBottom;
    float clipLeft, clipRight, clipTop, clipBottom;
    float lineSpacing;
    float scaleX, scaleY;
    std::int32_t highlight;
    std::int32_t wrap;
};
extern TextState textState;
// Set by text drawn over the frame; the game frame clears it before the render.
extern std::int32_t textOverlayFlag;

void textSetFont(std::int32_t index);
void textSetBox(float left, float right, float top, float bottom);
void textSetLineSpacing(float factor);
void textClearHighlight();
void textSetWrap(std::int32_t on);
void textResetState();
// Font 1 at 0.7 x 0.7.
void textSetDefaultFont();
