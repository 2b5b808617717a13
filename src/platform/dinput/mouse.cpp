// The mouse: movement since the previous read, the wheel in 120ths of a notch
// and eight buttons, all fed by SDL's mouse events.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/dinput/dinput_internal.h"

namespace dinput {

namespace {

LONG clampToLong(std::int64_t v)
{
    if (v > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF)
        return -0x7FFFFFFF;
    return static_cast<LONG>(v);
}

class Mouse final : public Device {
protected:
    bool acceptsFormat(const DIDATAFORMAT& format) const override
    {
        return format.dwKind == c_dfDIMouse.dwKind || format.dwKind == c_dfDIMouse2.dwKind;
    }

    // Movement made before the acquisition is not reported.
    void onAcquire() override
    {
        InputTable& table = inputTable();
        std::lock_guard<std::mutex> hold(table.lock);
        readX_ = table.mouseX;
        readY_ = table.mouseY;
        readWheel_ = table.mouseWheel;
        for (int i = 0; i < 8; ++i) {
            readPresses_[i] = table.mousePresses[i];
            lastDown_[i] = table.mouseButtons[i] != 0;
        }
    }

    HRESULT readState(LPVOID data) override
    {
        InputTable& table = inputTable();
        std::lock_guard<std::mutex> hold(table.lock);
        DIMOUSESTATE2 state{};
        state.lX = clampToLong(table.mouseX - readX_);
        state.lY = clampToLong(table.mouseY - readY_);
        state.lZ = clampToLong(table.mouseWheel - readWheel_);
        readX_ = table.mouseX;
        readY_ = table.mouseY;
        readWheel_ = table.mouseWheel;
        // A press not yet read reads down, even if the button is up again by
        // now; one that follows a read of down first reads up, so that each
        // click shows as a press of its own.
        for (int i = 0; i < 8; ++i) {
            bool down = table.mouseButtons[i] != 0;
            if (table.mousePresses[i] != readPresses_[i]) {
                down = !lastDown_[i];
                if (down)
                    ++readPresses_[i];
            }
            lastDown_[i] = down;
            state.rgbButtons[i] = down ? 0x80 : 0;
        }
        if (format_->dwKind == c_dfDIMouse2.dwKind) {
            std::memcpy(data, &state, sizeof(state));
        } else {
            DIMOUSESTATE small{state.lX, state.lY, state.lZ, {}};
            std::memcpy(small.rgbButtons, state.rgbButtons, sizeof(small.rgbButtons));
            std::memcpy(data, &small, sizeof(small));
        }
        return DI_OK;
    }

    void fillInfo(DIDEVICEINSTANCEA* instance) override
    {
        instance->guidInstance = GUID_SysMouse;
        instance->guidProduct = GUID_SysMouse;
        instance->dwDevType = DI8DEVTYPE_MOUSE;
        std::snprintf(instance->tszInstanceName, MAX_PATH, "Mouse");
        std::snprintf(instance->tszProductName, MAX_PATH, "Mouse");
    }

private:
    std::int64_t readX_ = 0, readY_ = 0, readWheel_ = 0;
    std::uint64_t readPresses_[8] = {};
    bool lastDown_[8] = {};
};

}  // namespace

Device* createMouse()
{
    return new (std::nothrow) Mouse;
}

}  // namespace dinput
