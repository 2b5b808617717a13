// Inline markup in printed strings. The printer hands every '<' it meets to
// textParseMarkup, which reads the tag run there, changes the text state, and
// returns the position after it; p itself when p opens no tag, so that the
// '<' prints as a character.
#pragma once

#include <cstdint>

constexpr std::int32_t markupMeasure = 0;
constexpr std::int32_t markupDraw = 1;

// width: the caller's running line width while measuring; may be null when
// drawing.
const char* textParseMarkup(const char* p, std::int32_t mode, float* width);
