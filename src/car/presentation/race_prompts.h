// The driving prompt of a car: the line the HUD prints for its race phase,
// which the run log also records. It reads only the car and its context.
#pragma once

#include <cstdint>

struct CarData;

// What the prompt of a car depends on beyond the car record.
struct PromptContext {
    const CarData* other;  // the opponent in the other lane, or null
    bool online;
    std::int32_t gameState;
    bool analogAccel;
    bool analogBrake;
    bool pro;           // "pro" difficulty, else "rookie"
    bool unattended;    // unattended demo play
};
// The driving prompt for the car's race phase, as chosen (padded); null when
// the phase shows none.
const char* hudPromptFor(const CarData* car, const PromptContext& context);
// Runs of blanks, tabs and line ends before and between words become one
// blank, trailing ones go and one blank ends the text: " SHIFT UP   " gives
// " SHIFT UP ". At most size - 1 characters are written.
void hudNormalisePrompt(const char* text, char* out, std::int32_t size);
