// Small drawing routines of the menu pages and shell screens: the text
// colours they share, the text scale, framed panels from the dialog art, and
// centred caption and choice prompts.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

// The front end's text colours: normal text, the selected row, and the
// scroll arrows while the pointer is elsewhere.
constexpr ColourRGBA frontEndTextColour{255, 255, 255, 255};
constexpr ColourRGBA frontEndHighlightColour{255, 214, 64, 255};
constexpr ColourRGBA frontEndArrowColour{120, 140, 190, 255};
// The bar behind a highlighted choice.
constexpr ColourRGBA frontEndHighlightBar{60, 20, 20, 160};

// The text scale, y first.
void menuSetTextScale(float y, float x);
void textSelectFirstFont();
// A framed panel of the dialog art (corner, edges, centre; a missing piece is
// skipped) in the normal text colour, in screen pixels. A side below 60
// pixels grows about its middle to 60.
void menuDrawPanel(float top, float bottom, float left, float right);
// The text centred between left and right on centreY, in a panel 10 pixels
// above and below it, 5 left of the box and 15 right of it.
void menuDrawCaptionPanel(float left, float right, float centreY, const char* text);
// A title and count choices, one a line, centred between left and right,
// the block centred on centreY less 10; the selected choice highlighted.
void menuDrawChoicePrompt(float left, float right, float centreY, const char* title, std::int32_t count,
                          const char* const* choices, std::int32_t selected);
// The same in the default font at 0.75 x 0.75.
void menuDrawTextSmall(float left, float right, float centreY, const char* title, std::int32_t count,
                       const char* const* choices, std::int32_t selected);
