/*
 * Drives the force feedback, rumble and axis reading of game controllers through DirectInput, one
 * device per channel. The constructor finds and configures the devices, and Update then reads
 * them. Each force has a fixed slot in one of three effect tables; its setter compares the request
 * with the values in memory, builds a Description and lets play create, update or start the
 * effect. Only values the device took are remembered, so a failed update is tried again. Pause,
 * Resume and the negative damper rely on that memory to bring forces back. Rumble bypasses the
 * effect tables.
 */
#include "kit/input/wheel_ff.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win32/debug.h"
#include "platform/win32/timers.h"

namespace {

// Compared with the first field of the product GUID. A match sets quirk, which changes how
// constant forces and jolts are started and turns sine, square and vibration off.
constexpr DWORD quirkProduct = 0xC291046Du;
constexpr DWORD joltWindowMs = 150;
// The device holds a rumble this long; it is sent again before that while it
// lasts, so a stalled game does not leave the motors running.
constexpr DWORD rumbleHoldMs = 300;
constexpr DWORD rumbleRefreshMs = 150;

void wheelPrint(const char* format, ...)
{
    char buffer[544];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    size_t length = std::strlen(buffer);
    if (length == 0 || buffer[length - 1] != '\n') {
        // Text that fills the buffer goes out cut and without a newline, as there is no room for
        // one and the terminator.
        if (length + 1 < sizeof(buffer)) {
            buffer[length] = '\n';
            buffer[length + 1] = 0;
        }
    }
    OutputDebugStringA(buffer);
}

bool validChannel(std::int32_t channel)
{
    return channel >= 0 && channel < wheelChannelCount;
}

const GUID* waveformGuid(std::int32_t waveform)
{
    // The index is the waveform number SetVibration takes. A number outside 0 to 4 gives null, and
    // SetVibration then does nothing.
    static const GUID* const guids[5] = {&GUID_Sine, &GUID_Square, &GUID_Triangle, &GUID_SawtoothUp,
                                         &GUID_SawtoothDown};
    return waveform >= 0 && waveform < 5 ? guids[waveform] : nullptr;
}

}  // namespace

// One effect description; the DIEFFECT points into its own storage.
struct WheelWrapper::Description {
    // Since effect holds pointers to the members beside it, a copied Description would still point
    // into the one it was copied from. Pass it by reference and keep it alive until the
    // DirectInput call returns. describe has to run before a use function, because it zeroes the
    // whole struct and sets cAxes.
    DIEFFECT effect;
    DWORD axes[2];
    LONG directions[2];
    DIENVELOPE envelope;
    DICONDITION conditions[2];
    DICONSTANTFORCE constant;
    DIPERIODIC periodic;

    void useConditions(const DICONDITION& first)
    {
        conditions[0] = first;
        // The second axis gets fixed values: no offset, 8000 for coefficients and saturations, and
        // a dead band of 500. With one force axis the size below covers the first entry alone, so
        // these are not sent.
        conditions[1] = {0, 8000, 8000, 8000, 8000, 500};
        effect.cbTypeSpecificParams = sizeof(DICONDITION) * effect.cAxes;
        effect.lpvTypeSpecificParams = conditions;
    }
    void useConstant(std::int32_t magnitude)
    {
        constant.lMagnitude = magnitude;
        effect.cbTypeSpecificParams = sizeof(constant);
        effect.lpvTypeSpecificParams = &constant;
    }
    void usePeriodic(std::int32_t magnitude, DWORD periodMicros, DWORD fadeMicros)
    {
        // The times are in microseconds. DIPERIODIC has an unsigned magnitude, so callers must
        // pass zero or more. The envelope has no attack and fades to level 0 over fadeMicros.
        periodic = {static_cast<DWORD>(magnitude), 0, 0, periodMicros};
        envelope = {sizeof(DIENVELOPE), 0, 0, 0, fadeMicros};
        effect.lpEnvelope = &envelope;
        effect.cbTypeSpecificParams = sizeof(periodic);
        effect.lpvTypeSpecificParams = &periodic;
    }
};

WheelWrapper::WheelWrapper(HWND window)
{
    // The handles and effect pointers must be null before the enumeration: the callback looks for
    // the first null handle, and the later code takes any other value for a live object.
    std::memset(current, 0, sizeof(current));
    std::memset(curves, 0, sizeof(curves));
    std::memset(paused, 0, sizeof(paused));
    std::memset(&devices, 0, sizeof(devices));
    std::memset(&conditions, 0, sizeof(conditions));
    std::memset(&constants, 0, sizeof(constants));
    std::memset(&periodics, 0, sizeof(periodics));
    std::memset(suspendedDamper, 0, sizeof(suspendedDamper));
    std::memset(suspendedSpring, 0, sizeof(suspendedSpring));
    std::memset(wasPlaying, 0, sizeof(wasPlaying));
    std::memset(memory, 0, sizeof(memory));

    LPVOID out = nullptr;
    // Without a DirectInput object every handle stays null, so the setup loops skip all channels
    // and IsPresent returns false; the object itself remains usable.
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr))) {
        wheelPrint("ERROR: failed to create a DInput object\n");
    } else {
        devices.directInput = static_cast<IDirectInput8A*>(out);
        HRESULT hr = devices.directInput->EnumDevices(
            DI8DEVCLASS_GAMECTRL,
            [](const DIDEVICEINSTANCEA* instance, LPVOID ref) {
                WheelDeviceSet& set = *static_cast<WheelDeviceSet*>(ref);
                int channel = 0;
                // Channels are given out in enumeration order. A device that cannot be created
                // leaves its channel null, so the next one found takes it.
                while (channel < wheelChannelCount && set.handle[channel])
                    ++channel;
                if (channel == wheelChannelCount)
                    return DIENUM_CONTINUE;  // a third device is ignored
                if (FAILED(set.directInput->CreateDevice(instance->guidInstance, &set.handle[channel], nullptr))) {
                    set.handle[channel] = nullptr;
                    wheelPrint("ERROR: Failed to obtain an interface for the enumerated FF device %d.\n", channel);
                    return DIENUM_CONTINUE;
                }
                DWORD type = instance->dwDevType & 0xFF;
                set.isJoystick[channel] = type == DI8DEVTYPE_JOYSTICK;
                set.isGamepad[channel] = type == DI8DEVTYPE_GAMEPAD;
                set.isDriving[channel] = type == DI8DEVTYPE_DRIVING;
                // The device's own centring is switched off so that it does not add to the spring
                // set through SetSpring. A device without force feedback may refuse this, and it
                // is kept all the same.
                DIPROPDWORD centre{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAUTOCENTER_OFF};
                if (FAILED(set.handle[channel]->SetProperty(DIPROP_AUTOCENTER, &centre.diph)))
                    wheelPrint("ERROR: failed to disable autocenter property for device %d. OK if non FF wheel "
                               "plugged in.\n",
                               channel);
                return DIENUM_CONTINUE;
            },
            &devices, DIEDFL_ATTACHEDONLY);
        if (FAILED(hr))
            wheelPrint("ERROR: could not enumerate devices\n");
        for (int channel = 0; channel < wheelChannelCount; ++channel) {
            IDirectInputDevice8A* handle = devices.handle[channel];
            if (!handle)
                continue;
            std::int32_t axes = 0;
            hr = handle->EnumObjects(
                [](const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref) {
                    auto* count = static_cast<std::int32_t*>(ref);
                    // The count stops at 2 because a Description has room for two axes. A result
                    // of 0 makes canPlay refuse every effect on the channel.
                    if ((object->dwFlags & DIDOI_FFACTUATOR) && *count < 2)
                        ++*count;
                    return DIENUM_CONTINUE;
                },
                &axes, DIDFT_AXIS);
            if (FAILED(hr))
                wheelPrint("ERROR: failed to enumerate force feedback axes for device %d\n", channel);
            devices.ffAxes[channel] = axes;
            DIDEVICEINSTANCEA info{};
            info.dwSize = sizeof(info);
            if (SUCCEEDED(handle->GetDeviceInfo(&info)))
                devices.quirk[channel] = info.guidProduct.Data1 == quirkProduct;
        }
    }

    for (int channel = 0; channel < wheelChannelCount; ++channel) {
        IDirectInputDevice8A* handle = devices.handle[channel];
        if (!handle)
            continue;
        // This format lays the data out as the DIJOYSTATE2 that readChannel asks for, and
        // DirectInput needs it set before the device can be acquired.
        if (FAILED(handle->SetDataFormat(&c_dfDIJoystick2)))
            wheelPrint("ERROR: couldn't set data format for wheel on channel %d\n", channel);
        // Force feedback needs exclusive access. Foreground access is lost when the window loses
        // focus, which is why readChannel acquires the device again after a failed poll.
        if (FAILED(handle->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
            wheelPrint("ERROR: couldn't set cooperative level for wheel on channel %d\n", channel);
        HRESULT hr = handle->EnumObjects(
            [](const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref) {
                // Each axis is addressed by its own object id, so all of them report -10000 to
                // 10000 whatever the hardware's native range is.
                DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID}, -10000, 10000};
                if (FAILED(static_cast<IDirectInputDevice8A*>(ref)->SetProperty(DIPROP_RANGE, &range.diph)))
                    wheelPrint("ERROR: SetProperty failed\n");
                return DIENUM_CONTINUE;
            },
            handle, DIDFT_AXIS);
        if (FAILED(hr))
            wheelPrint("ERROR: couldn't enumerate objects for wheel on channel %d\n", channel);
    }

    // Sines in thousandths, one per whole degree, let SetConstantAtAngle work in integers: entry
    // 90 is 1000 and entry 270 is -1000.
    for (int degree = 0; degree < 360; ++degree)
        sine[degree] = static_cast<std::int32_t>(std::sin(degree * 3.14159265358979323846 / 180.0) * 1000.0);
    wheelPrint("EZ Wheel Wrapper v4.60.001\n");
}

WheelWrapper::~WheelWrapper()
{
    // Effects and devices have to go before the DirectInput object that they came from.
    for (int channel = 0; channel < wheelChannelCount; ++channel)
        dropChannel(channel);
    if (devices.directInput)
        devices.directInput->Release();
}

// The channel's device is gone: its effects go with it.
void WheelWrapper::dropChannel(std::int32_t channel)
{
    // Effects are released before their device. Each pointer is nulled once released, so a channel
    // dropped after an unplug can be dropped again by the destructor.
    for (WheelEffectSlots* table : {&conditions, &constants, &periodics}) {
        for (int slot = 0; slot < wheelSlotsPerChannel; ++slot) {
            if (table->effect[channel][slot])
                table->effect[channel][slot]->Release();
            table->effect[channel][slot] = nullptr;
            table->playing[channel][slot] = 0;
        }
    }
    if (devices.handle[channel]) {
        devices.handle[channel]->Unacquire();
        devices.handle[channel]->Release();
        devices.handle[channel] = nullptr;
    }
}

void WheelWrapper::SetResponseCurve(std::int32_t channel, std::int32_t k)
{
    if (!validChannel(channel))
        return;
    // k is the percentage of cubic in a blend with a straight line: 0 is linear, 100 is x cubed,
    // which softens the response around the centre. The factor is 1 / 511, so x is 0 at i = 511.
    // With k = 50, i = 766 gives x = 0.499 and an entry of 3116.
    double weight = k / 100.0;
    for (int i = 0; i < wheelCurveSize - 1; ++i) {
        double x = (i - 511) * 0.0019569471;
        devices.curves[channel][i] = static_cast<std::int32_t>((weight * x * x * x + (1.0 - weight) * x) * 10000.0);
    }
    // The loop stops one short, since x is already 1 at i = 1022; the last entry repeats the one
    // before it.
    devices.curves[channel][wheelCurveSize - 1] = devices.curves[channel][wheelCurveSize - 2];
    std::memcpy(curves, devices.curves, sizeof(curves));
}

bool WheelWrapper::IsPresent(std::int32_t channel) const
{
    return validChannel(channel) && devices.handle[channel] != nullptr;
}

void WheelWrapper::readChannel(std::int32_t channel)
{
    IDirectInputDevice8A* handle = devices.handle[channel];
    if (!handle) {
        // Once: a missing wheel would otherwise fill the output every frame.
        if (!reportedNoHandle_[channel])
            wheelPrint("ERROR: trying to read a wheel on channel %d that doesn't have a handle\n", channel);
        reportedNoHandle_[channel] = true;
        return;
    }
    // A failed poll usually means the device is not acquired. This call only takes it back and
    // turns the actuators on, so current keeps its old values until a later Update reads the
    // device.
    if (FAILED(handle->Poll())) {
        if (SUCCEEDED(handle->Acquire())) {
            devices.actuatorsOn[channel] = SUCCEEDED(handle->SendForceFeedbackCommand(DISFFC_SETACTUATORSON));
            if (!devices.actuatorsOn[channel])
                wheelPrint("ERROR: ReadChannel %d: failed to set actuators to ON\n", channel);
        }
        return;
    }
    // Covers a device whose actuators could not be switched on when it was acquired; it is tried
    // again on each read until it succeeds.
    if (devices.ffAxes[channel] > 0 && !devices.actuatorsOn[channel])
        devices.actuatorsOn[channel] = SUCCEEDED(handle->SendForceFeedbackCommand(DISFFC_SETACTUATORSON));
    devices.previous[channel] = devices.current[channel];
    HRESULT hr = handle->GetDeviceState(sizeof(DIJOYSTATE2), &devices.current[channel]);
    if (FAILED(hr)) {
        wheelPrint("ERROR: could not retrieve positional information for wheel on channel %d\n", channel);
        // Only a lost input drops the channel; other errors keep the device for the next read.
        // Devices are enumerated in the constructor alone, so a dropped channel stays empty for
        // the life of this object.
        if (hr == DIERR_INPUTLOST) {
            wheelPrint("Wheel got unplugged on channel %d!\n", channel);
            dropChannel(channel);
        }
    }
}

void WheelWrapper::Update()
{
    for (int channel = 0; channel < wheelChannelCount; ++channel)
        readChannel(channel);
    std::memcpy(current, devices.current, sizeof(current));
}

// Maps a force kind to its table and slot. An unknown kind gives null and leaves *slot untouched,
// so callers test the result first. Spring, damper and negative damper share the conditions table,
// which lets SetNegativeDamper stop the other two by slot number.
WheelEffectSlots* WheelWrapper::slotsOf(std::int32_t kind, int* slot)
{
    switch (kind) {
    case wheelForceSpring: *slot = 0; return &conditions;
    case wheelForceConstant: *slot = 0; return &constants;
    case wheelForceDamper: *slot = 1; return &conditions;
    case wheelForceConstant2: *slot = 1; return &constants;
    case wheelForceJolt: *slot = 0; return &periodics;
    case wheelForceSine: *slot = 1; return &periodics;
    case wheelForceSquare: *slot = 2; return &periodics;
    case wheelForceNegativeDamper: *slot = 2; return &conditions;
    case wheelForceVibration: *slot = 3; return &periodics;
    default: return nullptr;
    }
}

bool WheelWrapper::IsPlaying(std::int32_t channel, std::int32_t kind)
{
    if (!validChannel(channel))
        return false;
    if (kind == wheelForcePaused)
        return paused[channel] != 0;
    int slot = 0;
    WheelEffectSlots* table = slotsOf(kind, &slot);
    if (!table || !table->effect[channel][slot])
        return false;
    // The device is asked instead of the playing flag, because a jolt ends by itself after its
    // duration while its flag stays set.
    DWORD status = 0;
    if (FAILED(table->effect[channel][slot]->GetEffectStatus(&status)))
        return false;
    return (status & DIEGES_PLAYING) != 0;
}

bool WheelWrapper::CanRumble(std::int32_t channel) const
{
    return IsPresent(channel) && dinputControllerHasRumble(devices.handle[channel]);
}

void WheelWrapper::SetRumble(std::int32_t channel, std::int32_t large, std::int32_t small)
{
    if (!CanRumble(channel))
        return;
    large = std::clamp(large, 0, 65535);
    small = std::clamp(small, 0, 65535);
    WheelForceMemory& m = memory[channel];
    const DWORD now = timeGetTime();
    const bool still = large == 0 && small == 0;
    // A repeat of the same values is skipped while the last send is under 150 ms old; at 160 ms it
    // goes out again, 140 ms before the 300 ms hold ends. Zero needs no refresh, as there is
    // nothing to keep running. The unsigned subtraction stays right when timeGetTime wraps.
    if (large == m.rumbleLarge && small == m.rumbleSmall && !m.rumbleFailed &&
        (still || now - m.rumbleTime < rumbleRefreshMs))
        return;
    if (FAILED(dinputControllerRumble(devices.handle[channel], static_cast<WORD>(large), static_cast<WORD>(small),
                                      rumbleHoldMs))) {
        // After a failure each call tries again, but the message is printed only for the first one
        // in a row.
        if (!m.rumbleFailed)
            wheelPrint("ERROR: Failed to rumble the gamepad on channel %d\n", channel);
        m.rumbleFailed = 1;
        return;
    }
    // The pad's own motors stop when a hold runs out between two frames far
    // apart; what the game asked is told here.
    if (large != m.rumbleLarge || small != m.rumbleSmall)
        debugOutputPrintf("Rumble asked on channel %d: large %d, small %d\n", channel, large, small);
    m.rumbleLarge = large;
    m.rumbleSmall = small;
    m.rumbleTime = now;
    m.rumbleFailed = 0;
}

bool WheelWrapper::canPlay(std::int32_t channel)
{
    if (!validChannel(channel))
        return false;
    if (!devices.handle[channel]) {
        wheelPrint("ERROR: trying to play a force on channel %d but no", channel);
        wheelPrint("wheel/joystick opened.\n");
        return false;
    }
    // While paused, the setters stop here and do not store their values, so Resume brings back
    // what was playing before the pause.
    return !paused[channel] && devices.ffAxes[channel] > 0;
}

// Fills in what all effects share: full gain, no trigger button and an endless duration, so a
// force lasts until it is stopped. Jolt replaces the duration afterwards. A use function must
// follow to add the part specific to the type.
void WheelWrapper::describe(Description* d, std::int32_t channel, bool spring) const
{
    std::memset(d, 0, sizeof(*d));
    d->axes[0] = DIJOFS_X;
    d->axes[1] = DIJOFS_Y;
    d->directions[0] = 1;
    // The Y direction counts only on a device with two force axes: a spring acts along both, the
    // other forces along X alone.
    d->directions[1] = spring ? 1 : 0;
    DIEFFECT& e = d->effect;
    e.dwSize = sizeof(DIEFFECT);
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    e.dwDuration = INFINITE;
    e.dwSamplePeriod = 0;
    e.dwGain = DI_FFNOMINALMAX;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.dwTriggerRepeatInterval = 0;
    e.cAxes = static_cast<DWORD>(devices.ffAxes[channel]);
    e.rgdwAxes = d->axes;
    e.rglDirection = d->directions;
    e.lpEnvelope = nullptr;
    e.dwStartDelay = 0;
}

void WheelWrapper::startSlot(std::int32_t channel, WheelEffectSlots& table, int slot)
{
    IDirectInputEffect* effect = table.effect[channel][slot];
    if (!effect) {
        wheelPrint("ERROR: Trying to start force effect on channel %d but we have an invalid effectid\n", channel);
        return;
    }
    // An effect can be started only on an acquired device, and focus may have been lost since the
    // last read. The caller must have checked the handle, as canPlay does.
    devices.handle[channel]->Acquire();
    if (FAILED(effect->Start(1, 0))) {
        wheelPrint("ERROR: Failed to start force effect on channel %d\n", channel);
        return;
    }
    table.playing[channel][slot] = 1;
}

void WheelWrapper::stopSlot(std::int32_t channel, WheelEffectSlots& table, int slot)
{
    if (!table.playing[channel][slot])
        return;
    // The flag is cleared before the device is asked, so it reads as stopped even when Stop fails.
    // The effect object stays in its slot, and a later play can start it without creating it
    // again.
    table.playing[channel][slot] = 0;
    IDirectInputEffect* effect = table.effect[channel][slot];
    if (!effect) {
        wheelPrint("ERROR: Trying to stop force effect on channel %d but we have an invalid effectid\n", channel);
        return;
    }
    if (devices.handle[channel])
        devices.handle[channel]->Acquire();
    if (FAILED(effect->Stop()))
        wheelPrint("ERROR: Failed to stop force effect on channel %d\n", channel);
}

void WheelWrapper::unloadSlot(std::int32_t channel, WheelEffectSlots& table, int slot)
{
    IDirectInputEffect* effect = table.effect[channel][slot];
    if (!effect) {
        wheelPrint("ERROR: Trying to unload force effect on channel %d but we have an invalid effectid\n", channel);
        return;
    }
    devices.handle[channel]->Acquire();
    if (FAILED(effect->Unload()))
        wheelPrint("ERROR: Failed to unload force effect on channel %d\n", channel);
    // Emptying the slot makes the next play create a new effect, which is the only way here to
    // change an effect's type.
    effect->Release();
    table.effect[channel][slot] = nullptr;
    table.playing[channel][slot] = 0;
}

// Returns true when the device took new parameters, by an update or by creation; the setters then
// store them. A start with unchanged values returns false, as there is nothing new to remember. If
// creation works but the start fails, the result is still true, and the next call tries the start
// again because the playing flag is unset.
bool WheelWrapper::play(std::int32_t channel, WheelEffectSlots& table, int slot, REFGUID guid, bool changed,
                        const Description& d, const char* createError, const char* updateError)
{
    // A reference to the table entry, so CreateEffect writes the new effect straight into its
    // slot.
    IDirectInputEffect*& effect = table.effect[channel][slot];
    if (table.playing[channel][slot] && effect) {
        if (!changed)
            return false;
        // Only the type-specific part is sent. Duration, direction and envelope therefore stay as
        // they were when the effect was created.
        if (FAILED(effect->SetParameters(&d.effect, DIEP_TYPESPECIFICPARAMS))) {
            wheelPrint(updateError, channel);
            return false;
        }
        return true;
    }
    bool taken = false;
    if (effect) {
        if (changed) {
            if (FAILED(effect->SetParameters(&d.effect, DIEP_TYPESPECIFICPARAMS))) {
                wheelPrint(updateError, channel);
                return false;
            }
            taken = true;
        }
    } else {
        HRESULT hr = devices.handle[channel]->CreateEffect(guid, &d.effect, &effect, nullptr);
        if (FAILED(hr) || !effect) {
            if (effect)
                effect->Release();
            effect = nullptr;
            wheelPrint(createError, channel);
            return false;
        }
        taken = true;
    }
    startSlot(channel, table, slot);
    return taken;
}

void WheelWrapper::SetSpring(std::int32_t channel, std::int32_t offset, std::int32_t saturation,
                             std::int32_t coefficient)
{
    if (!canPlay(channel))
        return;
    WheelForceMemory& m = memory[channel];
    // A missing effect counts as changed, even if the remembered values happen to match the
    // request.
    bool changed = !conditions.effect[channel][0] || m.springOffset != offset ||
                   m.springSaturation != saturation || m.springCoefficient != coefficient;
    Description d;
    describe(&d, channel, true);
    // The same coefficient and saturation apply on both sides of the offset, so the spring pulls
    // equally hard from left and right.
    d.useConditions({offset, coefficient, coefficient, static_cast<DWORD>(saturation), static_cast<DWORD>(saturation), 0});
    if (play(channel, conditions, 0, GUID_Spring, changed, d, "ERROR: Failed to create condition effect on channel %d\n",
             "ERROR: Failed to update condition force on channel %d\n")) {
        m.springOffset = offset;
        m.springSaturation = saturation;
        m.springCoefficient = coefficient;
    }
}

void WheelWrapper::SetDamper(std::int32_t channel, std::int32_t coefficient)
{
    if (!canPlay(channel))
        return;
    WheelForceMemory& m = memory[channel];
    bool changed = !conditions.effect[channel][1] || m.damperCoefficient != coefficient;
    Description d;
    describe(&d, channel, false);
    d.useConditions({0, coefficient, coefficient, 10000, 10000, 0});
    if (play(channel, conditions, 1, GUID_Damper, changed, d, "ERROR: Failed to create condition effect on channel %d\n",
             "ERROR: Failed to update condition force on channel %d\n"))
        m.damperCoefficient = coefficient;
}

void WheelWrapper::SetNegativeDamper(std::int32_t channel, std::int32_t coefficient)
{
    if (!canPlay(channel))
        return;
    // The negative damper fights the damper and the spring; they rest while it plays.
    if (conditions.playing[channel][1]) {
        stopSlot(channel, conditions, 1);
        suspendedDamper[channel] = 1;
    }
    if (conditions.playing[channel][0]) {
        stopSlot(channel, conditions, 0);
        suspendedSpring[channel] = 1;
    }
    WheelForceMemory& m = memory[channel];
    bool changed = !conditions.effect[channel][2] || m.negativeDamperCoefficient != coefficient;
    Description d;
    describe(&d, channel, false);
    // The negated coefficients make the damper push along with the movement instead of resisting
    // it.
    d.useConditions({0, -coefficient, -coefficient, 10000, 10000, 0});
    if (play(channel, conditions, 2, GUID_Damper, changed, d, "ERROR: Failed to create condition effect on channel %d\n",
             "ERROR: Failed to update condition force on channel %d\n"))
        m.negativeDamperCoefficient = coefficient;
}

void WheelWrapper::SetConstant(std::int32_t channel, std::int32_t magnitude)
{
    if (!canPlay(channel))
        return;
    WheelForceMemory& m = memory[channel];
    bool changed = !constants.effect[channel][0] || m.constantMagnitude != magnitude;
    Description d;
    describe(&d, channel, false);
    d.useConstant(magnitude);
    if (play(channel, constants, 0, GUID_ConstantForce, changed, d,
             "ERROR: Failed to create constant effect on channel %d\n",
             "ERROR: Failed to update constant force on channel %d\n")) {
        m.constantMagnitude = magnitude;
        // These devices take a changed constant force only with a second start.
        if (devices.quirk[channel])
            startSlot(channel, constants, 0);
    }
}

void WheelWrapper::SetConstantAtAngle(std::int32_t channel, std::int32_t magnitude, std::int32_t degrees)
{
    // The angle is stored before SetConstant checks the channel, so it needs its own check here.
    // It is kept even when the force cannot play.
    if (validChannel(channel))
        memory[channel].constantAngle = degrees;
    // Brings any angle into 0 to 359, as % keeps the sign in C++: -90 becomes 270. With a
    // magnitude of 5000 the force is then -1000 x 5000 / 1000 = -5000.
    int index = ((degrees % 360) + 360) % 360;
    SetConstant(channel, sine[index] * magnitude / 1000);
}

void WheelWrapper::Jolt(std::int32_t channel, std::int32_t magnitude)
{
    if (!canPlay(channel))
        return;
    WheelForceMemory& m = memory[channel];
    DWORD now = timeGetTime();
    // Jolts close together add up: 3000 followed by 2000 after 100 ms plays as 5000. Each jolt
    // renews the window, so a quick series keeps adding, while a gap of more than 150 ms starts
    // afresh.
    if (now - m.joltTime <= joltWindowMs)
        m.joltAccumulated += magnitude;
    else
        m.joltAccumulated = magnitude;
    m.joltTime = now;

    IDirectInputEffect*& effect = periodics.effect[channel][0];
    Description d;
    describe(&d, channel, false);
    // A period of 75 ms in a duration of 150 ms makes two square waves, the last 20 ms or so
    // fading out.
    d.usePeriodic(m.joltAccumulated, 75000, 19999);
    d.effect.dwDuration = 150000;
    // Jolt does not use play, which would return early for an unchanged effect whose playing flag
    // is set. That flag is still set after a jolt has run out, and each jolt must start anew.
    if (effect) {
        if (m.joltAccumulated != m.joltMagnitude) {
            if (FAILED(effect->SetParameters(&d.effect, DIEP_TYPESPECIFICPARAMS))) {
                wheelPrint("ERROR: Failed to update periodic force on channel %d\n", channel);
                return;
            }
            m.joltMagnitude = m.joltAccumulated;
        }
    } else {
        HRESULT hr = devices.handle[channel]->CreateEffect(GUID_Square, &d.effect, &effect, nullptr);
        if (FAILED(hr) || !effect) {
            if (effect)
                effect->Release();
            effect = nullptr;
            wheelPrint("ERROR: Failed to create periodic effect on channel %d\n", channel);
            return;
        }
        m.joltMagnitude = m.joltAccumulated;
    }
    // On these devices the running jolt is stopped before it is started again.
    if (devices.quirk[channel])
        stopSlot(channel, periodics, 0);
    startSlot(channel, periodics, 0);
}

void WheelWrapper::SetSine(std::int32_t channel, std::int32_t magnitude)
{
    if (!canPlay(channel) || devices.quirk[channel])
        return;
    WheelForceMemory& m = memory[channel];
    bool changed = !periodics.effect[channel][1] || m.sineMagnitude != magnitude;
    Description d;
    describe(&d, channel, false);
    // An update sends the period a microsecond short.
    d.usePeriodic(magnitude, periodics.effect[channel][1] ? 64999 : 65000, 0);
    if (play(channel, periodics, 1, GUID_Sine, changed, d, "ERROR: Failed to create periodic effect on channel %d\n",
             "ERROR: Failed to update periodic force on channel %d\n"))
        m.sineMagnitude = magnitude;
}

void WheelWrapper::SetSquare(std::int32_t channel, std::int32_t magnitude)
{
    if (!canPlay(channel) || devices.quirk[channel])
        return;
    WheelForceMemory& m = memory[channel];
    bool changed = !periodics.effect[channel][2] || m.squareMagnitude != magnitude;
    Description d;
    describe(&d, channel, false);
    d.usePeriodic(magnitude, 100000, 0);
    if (play(channel, periodics, 2, GUID_Square, changed, d, "ERROR: Failed to create periodic effect on channel %d\n",
             "ERROR: Failed to update periodic force on channel %d\n"))
        m.squareMagnitude = magnitude;
}

void WheelWrapper::SetVibration(std::int32_t channel, std::int32_t waveform, std::int32_t magnitude,
                                std::int32_t periodMs)
{
    const GUID* guid = waveformGuid(waveform);
    if (!guid || !canPlay(channel) || devices.quirk[channel])
        return;
    // Limits the period to 150 ms before it is converted to microseconds below; a period of 40 is
    // sent as 40000.
    periodMs = std::clamp(periodMs, 0, 150);
    WheelForceMemory& m = memory[channel];
    // Another waveform is another effect.
    if (periodics.effect[channel][3] && m.vibrationWaveform != waveform)
        unloadSlot(channel, periodics, 3);
    bool changed = !periodics.effect[channel][3] || m.vibrationWaveform != waveform ||
                   m.vibrationMagnitude != magnitude || m.vibrationPeriod != periodMs;
    Description d;
    describe(&d, channel, false);
    d.usePeriodic(magnitude, static_cast<DWORD>(periodMs) * 1000, 0);
    if (play(channel, periodics, 3, *guid, changed, d, "ERROR: Failed to create periodic effect on channel %d\n",
             "ERROR: Failed to update periodic force on channel %d\n")) {
        m.vibrationWaveform = waveform;
        m.vibrationMagnitude = magnitude;
        m.vibrationPeriod = periodMs;
    }
}

void WheelWrapper::Stop(std::int32_t channel, std::int32_t kind)
{
    if (!validChannel(channel))
        return;
    int slot = 0;
    WheelEffectSlots* table = slotsOf(kind, &slot);
    if (table)
        stopSlot(channel, *table, slot);
}

void WheelWrapper::StopConstant(std::int32_t channel)
{
    Stop(channel, wheelForceConstant);
}

void WheelWrapper::StopSine(std::int32_t channel)
{
    Stop(channel, wheelForceSine);
}

void WheelWrapper::StopSquare(std::int32_t channel)
{
    Stop(channel, wheelForceSquare);
}

void WheelWrapper::StopVibration(std::int32_t channel)
{
    Stop(channel, wheelForceVibration);
}

void WheelWrapper::StopNegativeDamper(std::int32_t channel)
{
    if (!validChannel(channel))
        return;
    // The negative damper stops first, so that it does not work against the forces coming back.
    // Damper and spring return with their remembered values, and each flag is cleared so that a
    // second call does not start them again.
    Stop(channel, wheelForceNegativeDamper);
    const WheelForceMemory& m = memory[channel];
    if (suspendedDamper[channel]) {
        suspendedDamper[channel] = 0;
        SetDamper(channel, m.damperCoefficient);
    }
    if (suspendedSpring[channel]) {
        suspendedSpring[channel] = 0;
        SetSpring(channel, m.springOffset, m.springSaturation, m.springCoefficient);
    }
}

namespace {

// The forces a pause stops and a resume replays, in replay order.
constexpr std::int32_t pausedKinds[] = {wheelForceSpring, wheelForceConstant, wheelForceDamper,
                                        wheelForceSine,   wheelForceSquare,   wheelForceNegativeDamper,
                                        wheelForceVibration};

}  // namespace

void WheelWrapper::Pause(std::int32_t channel)
{
    // A second pause would forget what the first one stopped.
    if (!validChannel(channel) || paused[channel])
        return;
    paused[channel] = 1;
    for (std::int32_t kind : pausedKinds) {
        int slot = 0;
        WheelEffectSlots* table = slotsOf(kind, &slot);
        // The flag has to be saved before stopSlot clears it. Each kind in pausedKinds has a slot,
        // so table is not null here.
        wasPlaying[channel][kind] = table->playing[channel][slot];
        stopSlot(channel, *table, slot);
    }
}

void WheelWrapper::Resume(std::int32_t channel)
{
    if (!validChannel(channel))
        return;
    // Has to come before the replay, since canPlay refuses forces on a paused channel.
    paused[channel] = 0;
    // A copy, so the replay works from the values as they stood when Resume was called, whatever
    // the setters write to memory meanwhile.
    const WheelForceMemory m = memory[channel];
    for (std::int32_t kind : pausedKinds) {
        if (!wasPlaying[channel][kind])
            continue;
        // Cleared as it is used, so a second Resume without a Pause between them replays nothing.
        wasPlaying[channel][kind] = 0;
        switch (kind) {
        case wheelForceSpring: SetSpring(channel, m.springOffset, m.springSaturation, m.springCoefficient); break;
        case wheelForceConstant: SetConstant(channel, m.constantMagnitude); break;
        case wheelForceDamper: SetDamper(channel, m.damperCoefficient); break;
        case wheelForceSine: SetSine(channel, m.sineMagnitude); break;
        case wheelForceSquare: SetSquare(channel, m.squareMagnitude); break;
        case wheelForceNegativeDamper: SetNegativeDamper(channel, m.negativeDamperCoefficient); break;
        case wheelForceVibration:
            SetVibration(channel, m.vibrationWaveform, m.vibrationMagnitude, m.vibrationPeriod);
            break;
        default: break;
        }
    }
}
