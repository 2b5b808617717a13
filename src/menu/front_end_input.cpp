/*
 * Answers button questions for the menu pages by joining each player's pad bits with the mouse and
 * keyboard words kept beside them. Presses go through one routine that tests both sources, clicks
 * if asked and clears both, so that a second query finds nothing until a new press is recorded.
 * Held queries only read.
 */
#include "menu/front_end_input.h"

#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "sound/sound.h"

PadAlternates padAlternates[padCount];

namespace {

std::uint8_t raceStartFlag;

// The click's range; it plays without a position.
constexpr float clickRange = 5.0f;

// Does not check player itself: take calls it only after padOfPlayer has accepted the number. Bits
// without a pressed word give null.
std::uint32_t* pressedAlternate(std::int32_t player, std::uint32_t bit)
{
    PadAlternates& a = padAlternates[player];
    switch (bit) {
    case 0x1000: return &a.pressed1000;
    case 0x4000: return &a.pressed4000;
    case 0x8000: return &a.pressed8000;
    case 0x2000: return &a.pressed2000;
    default: return nullptr;
    }
}

std::int32_t take(std::int32_t player, std::uint32_t bit, bool playSound)
{
    PadState* pad = padOfPlayer(player);
    if (!pad)
        return 0;
    std::uint32_t* alternate = pressedAlternate(player, bit);
    if (!(pad->justPressed & bit) && !(alternate && *alternate))
        return 0;
    if (playSound)
        padPlayUiSound();
    // Both sources are cleared together; otherwise a press reported by both would be taken twice.
    pad->justPressed &= ~bit;
    if (alternate)
        *alternate = 0;
    return 1;
}

// Without a pad the answer is 0 even when the alternate is set, since the pad test covers both
// sources.
std::int32_t held(std::int32_t player, std::uint32_t bit, std::uint32_t alternate)
{
    const PadState* pad = padOfPlayer(player);
    return pad && ((pad->buttons & bit) || alternate) ? 1 : 0;
}

}  // namespace

PadState* padOfPlayer(std::int32_t player)
{
    return player >= 0 && player < padCount ? padList[player] : nullptr;
}

std::int32_t padPlayUiSound()
{
    // The menus' click: sample 0 of the table is never loaded.
    soundPlay(nullptr, menuSoundTick, clickRange, 1.0f);
    return 1;
}

std::int32_t padTakePressed0800(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x0800, playSound != 0);
}

std::int32_t padTakePressed8000(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x8000, playSound != 0);
}

std::int32_t padTakePressed2000(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x2000, playSound != 0);
}

std::int32_t padTakePressed1000(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x1000, playSound != 0);
}

std::int32_t padTakePressed4000(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x4000, playSound != 0);
}

std::int32_t padTakePressed0040(std::int32_t player, std::int32_t playSound)
{
    return take(player, 0x0040, playSound != 0);
}

std::int32_t padTakePressed0080(std::int32_t player)
{
    return take(player, 0x0080, true);
}

std::int32_t padTakePressed0004(std::int32_t player)
{
    return take(player, 0x0004, true);
}

std::int32_t padTakePressed0008(std::int32_t player)
{
    return take(player, 0x0008, true);
}

std::int32_t padHeld1000(std::int32_t player)
{
    // The range is tested here because the array is read before held can turn the player away.
    return held(player, 0x1000, player >= 0 && player < padCount ? padAlternates[player].held1000 : 0);
}

std::int32_t padHeld4000(std::int32_t player)
{
    return held(player, 0x4000, player >= 0 && player < padCount ? padAlternates[player].held4000 : 0);
}

// Reads held buttons rather than edges, yet a button held alone changes the word and clicks just
// once, because the word no longer matches afterwards. Values other than 0 and 1 are left alone.
void menuToggleOptionByPad()
{
    const PadState* pad = padOfPlayer(0);
    if (!pad)
        return;
    std::int32_t& word = frontEndOptionWords[0];
    if ((pad->buttons & 0x8000) && word == 1) {
        word = 0;
        padPlayUiSound();
    } else if ((pad->buttons & 0x2000) && word == 0) {
        word = 1;
        padPlayUiSound();
    }
}

void menuSetRaceStartFlag(std::uint8_t flag)
{
    raceStartFlag = flag;
}

std::uint8_t menuGetRaceStartFlag()
{
    return raceStartFlag;
}
