// Gamepad motors that record what they are asked: SDL's virtual controller
// with a rumble callback, for tests without real hardware.
#pragma once

#include <SDL.h>

#include <vector>

struct RumbleCall {
    Uint16 large;
    Uint16 small;
};

// Every call the motors of any recording controller took, in order.
inline std::vector<RumbleCall>& rumbleCalls()
{
    static std::vector<RumbleCall> calls;
    return calls;
}

inline int SDLCALL recordRumble(void*, Uint16 large, Uint16 small)
{
    rumbleCalls().push_back({large, small});
    return 0;
}

// A virtual controller of the type, 8 axes, 16 buttons and 2 hats, with
// recording motors or none; its device index, below 0 when SDL refuses.
inline int attachVirtualController(SDL_JoystickType type, bool motors, Uint16 vendor = 0, Uint16 product = 0)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = 8;
    desc.nbuttons = 16;
    desc.nhats = 2;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = "Virtual controller";
    desc.Rumble = motors ? recordRumble : nullptr;
    return SDL_JoystickAttachVirtualEx(&desc);
}
