/*
 * Reports whether the user is accepting or cancelling, reading device and action states without
 * changing them. A click inside the window decides first, then the plain keys and menu actions,
 * then Return, which Alt suppresses.
 */
#include "kit/input/accept_keys.h"

#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/loop/window.h"
#include "platform/win32/window.h"

namespace {

bool keyDown(std::int32_t scanCode)
{
    const ControlState* key = keyboardGetKey(scanCode);
    return key && key->down;
}

bool actionPressed(std::int32_t player, std::int32_t action)
{
    const ActionState* state = playerActionMaps[player].GetAction(action);
    return state && state->pressed;
}

bool mouseClickInsideWindow()
{
    const ControlState* button = mouseGetButton(0);
    if (!button || !button->down)
        return false;
    RECT client{};
    if (!appWindow.window || !GetClientRect(appWindow.window, &client))
        return false;
    // Right and bottom are exclusive: an 800 pixel wide client area takes x from 0 to 799.
    return mouseState.x >= client.left && mouseState.x < client.right && mouseState.y >= client.top &&
           mouseState.y < client.bottom;
}

}  // namespace

std::int32_t inputAcceptOrCancelPressed()
{
    const bool returnDown = keyDown(scanReturn) || keyDown(scanKeypadEnter);
    const bool altDown = keyDown(scanLeftAlt) || keyDown(scanRightAlt);
    bool accepted = keyDown(scanSpace) || keyDown(scanEscape);
    for (std::int32_t player = 0; player < 2; ++player)
        accepted = accepted || actionPressed(player, actionMenuAccept) || actionPressed(player, actionMenuCancel);
    if (mouseClickInsideWindow())
        return 1;
    // Return may itself be bound to a menu action, so the Alt test is needed here as well as in
    // the last line.
    if (accepted)
        return returnDown && altDown ? 0 : 1;
    return returnDown && !altDown ? 1 : 0;
}
