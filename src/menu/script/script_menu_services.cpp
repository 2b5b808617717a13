// Small stand-ins for what the script-driven menus need of the game frame,
// the front-end state and the extras page, kept in one place until those
// parts bring their own.
#include "menu/script/script_menu_services.h"

#include <algorithm>
#include <cstdio>

#include "app/sprites.h"
#include "app/text.h"
#include "app/video_player.h"
#include "app/window.h"
#include "career/options_record.h"
#include "menu/menu.h"
#include "menu/pages/menu_pages.h"
#include "menu/script/script_menu_internal.h"

std::int32_t levelTransitionWord;
std::int32_t transitionFlag;
std::int32_t levelRestartWord;
std::int32_t requestedGameMode;
std::int32_t padPlayerBinding[2] = {-1, -1};
std::int32_t twoPadModeWord;
std::uint8_t frontEndModeByte;
void (*controllerPrompt)(std::int32_t pad) = padPromptScreen;
MenuCameraFrame menuCameraFrame{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.0f};

namespace {

constexpr float panelMinimum = 60.0f;
constexpr float panelEdge = 16.0f;
constexpr float choiceScale = 0.75f;
constexpr float choiceRaise = 10.0f;
constexpr float choiceDrop = 8.0f;
constexpr ColourRGBA choiceHighlight{202, 62, 62, 255};
constexpr ColourRGBA choiceBar{60, 20, 20, 160};

std::uint8_t raceStartFlag;

// Grows [low, high] about its middle to at least the minimum.
void atLeast(float* low, float* high)
{
    if (*high - *low >= panelMinimum)
        return;
    const float middle = (*low + *high) * 0.5f;
    *low = middle - panelMinimum * 0.5f;
    *high = middle + panelMinimum * 0.5f;
}

void piece(std::int32_t slot, float x, float y, float w, float h)
{
    Texture* texture = spriteSlotTexture(slot);
    if (!texture)
        return;
    const ColourRGBA white{255, 255, 255, 255};
    spriteDraw(texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
               static_cast<std::int32_t>(h), &white);
}

}  // namespace

void menuSetRaceStartFlag(std::uint8_t flag)
{
    raceStartFlag = flag;
}

std::uint8_t menuGetRaceStartFlag()
{
    return raceStartFlag;
}

void menuSetDefaultPlayerOptions()
{
    OptionsRecord defaults{};
    optionsRecordDefaults(&defaults);
    std::copy(&defaults.raceDisplay[0][0], &defaults.raceDisplay[0][0] + 18, &optionsRecord.raceDisplay[0][0]);
}

void menuDrawPanel(float top, float bottom, float left, float right)
{
    atLeast(&top, &bottom);
    atLeast(&left, &right);
    const std::int32_t corner = menuSlotDialogFirst, horizontal = menuSlotDialogFirst + 1;
    const std::int32_t vertical = menuSlotDialogFirst + 3, centre = menuSlotDialogFirst + 4;
    const float innerW = right - left - 2.0f * panelEdge, innerH = bottom - top - 2.0f * panelEdge;
    // Right and bottom pieces are the left and top ones mirrored.
    piece(corner, left, top, panelEdge, panelEdge);
    piece(corner, right, top, -panelEdge, panelEdge);
    piece(corner, left, bottom, panelEdge, -panelEdge);
    piece(corner, right, bottom, -panelEdge, -panelEdge);
    piece(horizontal, left + panelEdge, top, innerW, panelEdge);
    piece(horizontal, left + panelEdge, bottom, innerW, -panelEdge);
    piece(vertical, left, top + panelEdge, panelEdge, innerH);
    piece(vertical, right, top + panelEdge, -panelEdge, innerH);
    piece(centre, left + panelEdge, top + panelEdge, innerW, innerH);
}

void menuDrawTextSmall(float left, float right, float centreY, const char* title, std::int32_t count,
                       const char* const* choices, std::int32_t selected)
{
    textSetDefaultFont();
    textSetScale(choiceScale, choiceScale);
    textSetAlign(1);
    textSetWrap(0);
    const char* heading = title ? title : "";
    const float lineHeight = textGetCharHeight(static_cast<std::uint8_t>(heading[0] ? heading[0] : 'A')) * choiceScale;
    const std::int32_t lines = 1 + std::max(0, count);
    float y = centreY - choiceRaise - lineHeight * static_cast<float>(lines) * 0.5f + choiceDrop;
    const float bottom = static_cast<float>(screenHeight);
    for (std::int32_t i = 0; i < lines; ++i, y += lineHeight) {
        const char* text = i == 0 ? heading : choices && choices[i - 1] ? choices[i - 1] : "";
        const bool chosen = i > 0 && i - 1 == selected;
        const ColourRGBA white{255, 255, 255, 255};
        textSetColor(chosen ? &choiceHighlight : &white);
        if (chosen)
            textSetHighlight(&choiceBar);
        else
            textClearHighlight();
        textSetBox(left, right, y, bottom);
        textSetPosition(left, y);
        textPrint(text);
    }
    textClearHighlight();
    textSetBox(40.0f, 600.0f, 0.0f, bottom);
}

// The extras screen is the main menu's gallery, driven by the script menu's
// notices and input words.
std::int32_t extrasScreenInput(OldMenuObject*, OldMenuInput input)
{
    if (input & oldMenuEnter)
        extrasGalleryEnter();
    if (input & oldMenuLeave)
        extrasGalleryLeave();
    if ((input & (oldMenuUp | oldMenuDown | oldMenuLeft | oldMenuRight | oldMenuAccept | oldMenuBack)) &&
        extrasGalleryInput(input))
        oldMenuGoBack();
    return 1;
}

std::int32_t extrasScreenDraw(OldMenuObject*, std::int32_t)
{
    extrasGalleryDraw();
    return 0;
}
