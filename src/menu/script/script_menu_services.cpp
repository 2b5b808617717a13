// Small stand-ins for what the script-driven menus need of the game frame,
// the front-end state and the extras page, kept in one place until those
// parts bring their own.
#include "menu/script/script_menu_services.h"

#include <algorithm>
#include <cstdio>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "objects/video_player.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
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
