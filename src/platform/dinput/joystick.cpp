// Game controllers: SDL joysticks read as the joystick state record, with
// axes scaled to the range the game sets, hats as point-of-view angles, and
// force-feedback effects played through the controller's haptic device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/dinput/dinput_internal.h"
#include "platform/dinput/haptic.h"
#include "platform/win32/debug.h"

namespace dinput {

namespace {

// These limits match the arrays of DIJOYSTATE2: eight axes, four hats and 128 buttons. The
// Joystick constructor cuts the controller's counts down to them, so loops that run to those
// counts stay inside the state record and the range arrays.
constexpr int maxAxes = 8;
constexpr int maxHats = 4;
constexpr int maxButtons = 128;
// Offsets of the eight axes in the joystick state, in SDL's axis order.
constexpr DWORD axisOffsets[maxAxes] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ,
                                        DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};

// Turns a hat position into hundredths of a degree, clockwise from up, so right-down gives 13500.
// A centred hat, or a combination outside the eight directions, gives 0xFFFFFFFF, which is
// DirectInput's value for a centred point of view.
DWORD povFromHat(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// Maps a raw SDL axis value linearly onto low..high. Adding 32767, about half the divisor, rounds
// to the nearest step when the span is positive, and both ends are hit exactly. With a range of
// -1000..1000, raw -32768 gives -1000, 0 gives 0 and 32767 gives 1000.
LONG scaleAxis(Sint16 value, LONG low, LONG high)
{
    // The subtraction is done in 64 bits because the game may set a range as wide as LONG itself,
    // whose span does not fit in 32 bits.
    std::int64_t span = static_cast<std::int64_t>(high) - low;
    std::int64_t steps = static_cast<std::int64_t>(value) + 32768;  // 0 .. 65535
    return static_cast<LONG>(low + (steps * span + 32767) / 65535);
}

// Force levels: DirectInput's 0..10000 scale against SDL's 16-bit ones.
Sint16 signedLevel(std::int64_t level)
{
    // Clamping first keeps the result within -32767..32767, so the narrowing cast cannot wrap. A
    // level of 5000 becomes 16383 and -10000 becomes -32767.
    level = std::clamp<std::int64_t>(level, -10000, 10000);
    return static_cast<Sint16>(level * 32767 / 10000);
}
// Scales 0..10000 onto 0..top, with values outside clamped first. The caller picks top: 32767 for
// envelope levels, 65535 for saturation and dead band. A level of 5000 becomes 16383 or 32767
// respectively.
Uint16 unsignedLevel(std::int64_t level, std::int64_t top)
{
    level = std::clamp<std::int64_t>(level, 0, 10000);
    return static_cast<Uint16>(level * top / 10000);
}
// INFINITE is tested before the division, since dividing it would turn an endless effect into one
// of 4294967 ms. Other durations round down, so 1500000 microseconds become 1500 ms and anything
// under 1000 becomes 0.
Uint32 millisFromMicros(DWORD micros)
{
    return micros == INFINITE ? SDL_HAPTIC_INFINITY : micros / 1000;
}
// For the SDL fields that hold 16-bit milliseconds, such as delays and envelope times. Longer
// times are held at 65535 ms, as a plain cast would wrap 65536 ms round to 0.
Uint16 shortMillis(DWORD micros)
{
    return static_cast<Uint16>(std::min<DWORD>(micros / 1000, 0xFFFF));
}

// The kind decides which DirectInput structure the type-specific bytes hold, and so the size
// checkParameters accepts and the branch translate takes.
enum class EffectKind { constant, periodic, condition };

// Pairs a DirectInput effect GUID with its kind. The GUID is held by pointer, so it has to outlive
// the table.
struct EffectType {
    const GUID* guid;
    EffectKind kind;
};

// The effects CreateEffect accepts. An effect added here also needs a case in sdlEffectType, or
// translate will refuse it as unsupported.
const EffectType effectTypes[] = {
    {&GUID_ConstantForce, EffectKind::constant}, {&GUID_Square, EffectKind::periodic},
    {&GUID_Sine, EffectKind::periodic},          {&GUID_Triangle, EffectKind::periodic},
    {&GUID_SawtoothUp, EffectKind::periodic},    {&GUID_SawtoothDown, EffectKind::periodic},
    {&GUID_Spring, EffectKind::condition},       {&GUID_Damper, EffectKind::condition},
};

// Null for a GUID outside the table, which CreateEffect reports as DIERR_DEVICENOTREG.
const EffectType* findEffectType(REFGUID guid)
{
    for (const EffectType& t : effectTypes)
        if (*t.guid == guid)
            return &t;
    return nullptr;
}

// The SDL effect type that plays a DirectInput effect on a device that can
// play `supported`; 0 when it cannot. There is no square wave: the nearest
// wave the device has stands in for it.
Uint16 sdlEffectType(REFGUID guid, unsigned int supported)
{
    // Stays 0 for a GUID that no branch matches, and the mask at the end then gives 0 as well.
    Uint16 type = 0;
    if (guid == GUID_ConstantForce)
        type = SDL_HAPTIC_CONSTANT;
    else if (guid == GUID_Sine)
        type = SDL_HAPTIC_SINE;
    else if (guid == GUID_Triangle)
        type = SDL_HAPTIC_TRIANGLE;
    else if (guid == GUID_SawtoothUp)
        type = SDL_HAPTIC_SAWTOOTHUP;
    else if (guid == GUID_SawtoothDown)
        type = SDL_HAPTIC_SAWTOOTHDOWN;
    else if (guid == GUID_Spring)
        type = SDL_HAPTIC_SPRING;
    else if (guid == GUID_Damper)
        type = SDL_HAPTIC_DAMPER;
    else if (guid == GUID_Square) {
        // The order is the preference: sine first, then triangle, then the sawtooths. A device
        // with triangle and sawtooth up, but no sine, plays a square effect as a triangle.
        for (Uint16 wave : {SDL_HAPTIC_SINE, SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_SAWTOOTHUP, SDL_HAPTIC_SAWTOOTHDOWN})
            if (supported & wave)
                return wave;
        return 0;
    }
    return (supported & type) ? type : 0;
}

// What an effect was last given; SetParameters changes the parts its flags name.
struct EffectParameters {
    // The defaults describe an endless effect at full gain with no delay. They leave the axis
    // count at 0, so translate reports the effect as incomplete until axes or a direction have
    // been given.
    DWORD flags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    DWORD duration = INFINITE;
    DWORD gain = DI_FFNOMINALMAX;
    DWORD startDelay = 0;
    DWORD axisCount = 0;
    DWORD axes[3] = {};
    LONG directions[3] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope{};
    // A copy of the type-specific structure as raw bytes: one DICONSTANTFORCE, one DIPERIODIC, or
    // one to three DICONDITION blocks. The size was checked against the effect's kind before the
    // copy, and translate relies on that.
    std::vector<BYTE> specific;
};

// Declared ahead because the two classes refer to each other: an effect drives its device through
// this pointer, and the device tells its effects when they were stopped or unloaded.
class Joystick;

// One force-feedback effect. SetParameters stores what the game gives, translate turns the stored
// values into an SDL effect, and download creates or updates that effect on the haptic device.
// Start downloads first if that has not happened yet. The effect holds a reference on its
// Joystick, while the Joystick keeps a plain pointer back.
class Effect final : public IDirectInputEffect {
public:
    Effect(Joystick* device, REFGUID guid, EffectKind kind);
    ~Effect();

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT GetEffectStatus(LPDWORD flags) override;
    HRESULT Download() override;
    HRESULT Unload() override;

    // The device stopped every effect (lost acquisition, reset).
    void stoppedByDevice() { started_ = false; }
    // The device dropped its downloaded effects.
    void unloadedByDevice()
    {
        // Forgets the id without destroying the effect on the device, so a later Release does not
        // try to destroy an id that has gone.
        id_ = -1;
        started_ = false;
    }

private:
    HRESULT checkParameters(const DIEFFECT* effect, DWORD flags) const;
    HRESULT translate(SDL_HapticEffect* out) const;
    HRESULT download();
    // DI_OK while the device is acquired exclusively, otherwise the error a caller should return.
    HRESULT playable() const;

    Joystick* device_;
    GUID guid_;
    EffectKind kind_;
    EffectParameters parameters_;
    // Set once type-specific parameters have been stored; translate refuses to build an effect
    // before that.
    bool hasSpecific_ = false;
    // The haptic device's id for the downloaded effect, or negative while it is not downloaded. A
    // value of 0 or more also implies that the haptic device was opened, so code that has tested
    // the id uses the device without a null check.
    int id_ = -1;
    // Tracks starts and stops made through this interface. GetEffectStatus falls back on it when
    // the device cannot report a status, so an effect that ends by itself still counts as started
    // here.
    bool started_ = false;
    // Starts at 1 for the reference CreateEffect hands to its caller.
    ULONG references_ = 1;
};

// One open controller. The base class calls in through the protected overrides to check formats,
// read state and hear of a lost acquisition. Effects and force-feedback properties go through the
// lazily opened haptic device, and rumble goes straight to SDL. It takes ownership of the SDL
// joystick passed in and closes it on destruction.
class Joystick final : public Device {
public:
    Joystick(SDL_Joystick* joystick, SDL_JoystickID id) : joystick_(joystick), id_(id)
    {
        // SDL reports a failed count as a negative number, so the values are bounded above here
        // and raised to at least 0 below.
        axes_ = std::min(SDL_JoystickNumAxes(joystick), maxAxes);
        hats_ = std::min(SDL_JoystickNumHats(joystick), maxHats);
        buttons_ = std::min(SDL_JoystickNumButtons(joystick), maxButtons);
        axes_ = std::max(axes_, 0);
        hats_ = std::max(hats_, 0);
        buttons_ = std::max(buttons_, 0);
        // Covers all eight axes, not just those present, because readState scales the missing ones
        // too. The default range is 0..65535.
        for (int i = 0; i < maxAxes; ++i) {
            rangeLow_[i] = 0;
            rangeHigh_[i] = 65535;
        }
    }

    ~Joystick() override
    {
        for (Effect* e : effects_)
            e->unloadedByDevice();
        // The haptic device was opened from the joystick, so it has to go before the joystick is
        // closed.
        haptic_.reset();
        SDL_JoystickClose(joystick_);
    }

    // Opens the haptic device on first use and keeps it until destruction. Null when the
    // controller has none.
    HapticDevice* haptic()
    {
        if (!hapticOpened_) {
            // Set before the attempt, so a controller without force feedback is asked once and the
            // null result is remembered.
            hapticOpened_ = true;
            haptic_ = dinputOpenHaptic(joystick_);
        }
        return haptic_.get();
    }

    // Force-feedback axes: the first axes of the controller, as many as its
    // haptic device drives.
    int ffAxisCount()
    {
        HapticDevice* h = haptic();
        if (!h)
            return 0;
        // Bounded by the controller's own axes and by three, the most an effect can name. A
        // negative count from the device becomes 0.
        return std::clamp(h->numAxes(), 0, std::min(axes_, 3));
    }

    // Effects play only while the device is acquired; a shared acquisition
    // is not enough.
    HRESULT playable() const
    {
        // The order decides the error: a device that is not acquired reports that, and the
        // exclusive check comes into play only after it.
        if (!acquired_)
            return DIERR_NOTACQUIRED;
        if (!exclusive())
            return DIERR_NOTEXCLUSIVEACQUIRED;
        return DI_OK;
    }

    // The motors of a gamepad: SDL's rumble, outside the haptic effects.
    bool hasRumble() { return SDL_JoystickHasRumble(joystick_) == SDL_TRUE; }
    // Sets both motors for a time in milliseconds, held at 65535. Needs the same exclusive
    // acquisition as the effects, and checks for motors first, so a controller without them
    // reports DIERR_UNSUPPORTED even when not acquired.
    HRESULT rumble(WORD large, WORD small, DWORD durationMs)
    {
        if (!hasRumble())
            return DIERR_UNSUPPORTED;
        if (HRESULT hr = playable(); FAILED(hr))
            return hr;
        if (SDL_JoystickRumble(joystick_, large, small, std::min<DWORD>(durationMs, 0xFFFF)) != 0)
            return DIERR_GENERIC;
        // Remembers that a motor may be running, so that onUnacquire knows to silence it. A call
        // with both levels at 0 clears the flag.
        rumbling_ = large != 0 || small != 0;
        return DI_OK;
    }

    // The list does not own the effects. Each one adds itself in its constructor and removes
    // itself in its destructor.
    void addEffect(Effect* e) { effects_.push_back(e); }
    void removeEffect(Effect* e) { effects_.erase(std::remove(effects_.begin(), effects_.end(), e), effects_.end()); }

    HRESULT Poll() override
    {
        if (!acquired_)
            return notAcquiredResult();
        // Refreshes SDL's cached axis, hat and button values, which readState then picks up.
        SDL_JoystickUpdate();
        return DI_OK;
    }

    // Offers the axes, then the hats, then the buttons to the callback, until it returns
    // DIENUM_STOP. Being stopped early still counts as success.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // A type mask of 0 means no filter on type. The actuator flag lies outside the type bits,
        // so it is tested separately and narrows the result further.
        DWORD typeMask = DIDFT_GETTYPE(flags);
        bool wantActuators = flags & DIDFT_FFACTUATOR;
        int actuators = ffAxisCount();
        DIDEVICEOBJECTINSTANCEA object;
        // Returns false only when the callback asks to stop. An object that the filters skip
        // returns true, so the enumeration goes on to the next one.
        auto offer = [&](DWORD type, DWORD offset, DWORD objectFlags, const char* name) {
            if (typeMask && !(typeMask & DIDFT_GETTYPE(type)))
                return true;
            if (wantActuators && !(type & DIDFT_FFACTUATOR))
                return true;
            // The same record is reused for each object, so it is cleared to keep values from the
            // previous one out.
            std::memset(&object, 0, sizeof(object));
            object.dwSize = sizeof(object);
            object.dwOfs = offset;
            object.dwType = type;
            object.dwFlags = objectFlags;
            std::snprintf(object.tszName, MAX_PATH, "%s", name);
            return callback(&object, ref) != DIENUM_STOP;
        };
        static const char* const axisNames[maxAxes] = {"X Axis",     "Y Axis",     "Z Axis",   "X Rotation",
                                                       "Y Rotation", "Z Rotation", "Slider 1", "Slider 2"};
        for (int i = 0; i < axes_; ++i) {
            // Force-feedback axes are the leading ones: with two actuators, axes 0 and 1 carry the
            // flag and axis 2 does not.
            bool actuator = i < actuators;
            DWORD type = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i) | (actuator ? DIDFT_FFACTUATOR : 0);
            if (!offer(type, axisOffsets[i], actuator ? DIDOI_FFACTUATOR : 0, axisNames[i]))
                return DI_OK;
        }
        char name[32];
        for (int i = 0; i < hats_; ++i) {
            std::snprintf(name, sizeof(name), "Hat %d", i + 1);
            if (!offer(DIDFT_POV | DIDFT_MAKEINSTANCE(i), DIJOFS_POV(i), 0, name))
                return DI_OK;
        }
        for (int i = 0; i < buttons_; ++i) {
            std::snprintf(name, sizeof(name), "Button %d", i + 1);
            if (!offer(DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), DIJOFS_BUTTON(i), 0, name))
                return DI_OK;
        }
        return DI_OK;
    }

    // Answers for the range of a single axis. A request for the whole device is refused, since
    // axes may have different ranges.
    HRESULT GetProperty(const DIPROPERTYID& property, DIPROPHEADER* header) override
    {
        if (!header)
            return E_POINTER;
        if (property.id != DIPROP_RANGE.id)
            return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHow == DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        int axis = findAxis(*header);
        if (axis < 0)
            return DIERR_OBJECTNOTFOUND;
        auto* range = reinterpret_cast<DIPROPRANGE*>(header);
        range->lMin = rangeLow_[axis];
        range->lMax = rangeHigh_[axis];
        return DI_OK;
    }

    // Handles the axis range, the auto-centring spring and the overall gain here, and leaves other
    // properties to the base class.
    HRESULT SetProperty(const DIPROPERTYID& property, const DIPROPHEADER* header) override
    {
        if (!header)
            return E_POINTER;
        if (property.id == DIPROP_RANGE.id) {
            if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHeaderSize != sizeof(DIPROPHEADER))
                return DIERR_INVALIDPARAM;
            auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused before anything is stored, so the span in
            // scaleAxis is always positive.
            if (range->lMin >= range->lMax)
                return DIERR_INVALIDPARAM;
            if (header->dwHow == DIPH_DEVICE) {
                // Sets absent axes as well, since readState reports them at the middle of their
                // range.
                for (int i = 0; i < maxAxes; ++i) {
                    rangeLow_[i] = range->lMin;
                    rangeHigh_[i] = range->lMax;
                }
                return DI_OK;
            }
            int axis = findAxis(*header);
            if (axis < 0)
                return DIERR_OBJECTNOTFOUND;
            rangeLow_[axis] = range->lMin;
            rangeHigh_[axis] = range->lMax;
            return DI_OK;
        }
        // Both properties apply to the device as a whole and carry one DWORD, so they share the
        // header check. A value out of range is reported before missing hardware support.
        if (property.id == DIPROP_AUTOCENTER.id || property.id == DIPROP_FFGAIN.id) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
                return DIERR_INVALIDPARAM;
            DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            HapticDevice* h = haptic();
            if (property.id == DIPROP_AUTOCENTER.id) {
                if (value > DIPROPAUTOCENTER_ON)
                    return DIERR_INVALIDPARAM;
                if (!h || !(h->query() & SDL_HAPTIC_AUTOCENTER))
                    return DIERR_UNSUPPORTED;
                return h->setAutocenter(value == DIPROPAUTOCENTER_ON ? 100 : 0) == 0 ? DI_OK : DIERR_GENERIC;
            }
            if (value > DI_FFNOMINALMAX)
                return DIERR_INVALIDPARAM;
            if (!h || !(h->query() & SDL_HAPTIC_GAIN))
                return DIERR_UNSUPPORTED;
            // DirectInput's gain of 0..10000 becomes SDL's percentage, rounded down: 7550 gives
            // 75.
            return h->setGain(static_cast<int>(value / 100)) == 0 ? DI_OK : DIERR_GENERIC;
        }
        return Device::SetProperty(property, header);
    }

    // Creates an effect, with or without parameters. On failure the output pointer is left null.
    // The haptic device is opened here if it was not yet, so an effect exists only on a controller
    // that has one.
    HRESULT CreateEffect(REFGUID guid, const DIEFFECT* parameters, IDirectInputEffect** out, LPUNKNOWN) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const EffectType* type = findEffectType(guid);
        if (!type)
            return DIERR_DEVICENOTREG;
        if (!haptic())
            return DIERR_UNSUPPORTED;
        auto* effect = new (std::nothrow) Effect(this, guid, type->kind);
        if (!effect)
            return DIERR_OUTOFMEMORY;
        if (parameters) {
            // With the device exclusively acquired this also downloads the effect. Otherwise it
            // returns DI_DOWNLOADSKIPPED, a success code, and the effect is still handed out.
            HRESULT hr = effect->SetParameters(parameters, DIEP_ALLPARAMS);
            if (FAILED(hr)) {
                // Drops the only reference, which deletes the effect and takes it off the device's
                // list.
                effect->Release();
                return hr;
            }
        }
        *out = effect;
        return DI_OK;
    }

    // Needs a haptic device and exclusive acquisition. Stopping leaves effects downloaded and
    // ready to start again, while a reset unloads them, so the next Start has to download first.
    HRESULT SendForceFeedbackCommand(DWORD command) override
    {
        HapticDevice* h = haptic();
        if (!h)
            return DIERR_UNSUPPORTED;
        if (HRESULT hr = playable(); FAILED(hr))
            return hr;
        switch (command) {
        case DISFFC_SETACTUATORSON:
            return h->unpause() == 0 ? DI_OK : DIERR_GENERIC;
        case DISFFC_STOPALL:
            for (Effect* e : effects_)
                e->stoppedByDevice();
            return h->stopAll() == 0 ? DI_OK : DIERR_GENERIC;
        case DISFFC_RESET:
            h->stopAll();
            // Unload does not change the effects list, so calling it while walking the list is
            // fine. The effect objects live on with their stored parameters.
            for (Effect* e : effects_)
                e->Unload();
            return DI_OK;
        default:
            return DIERR_UNSUPPORTED;
        }
    }

protected:
    bool acceptsFormat(const DIDATAFORMAT& format) const override
    {
        return format.dwKind == c_dfDIJoystick.dwKind || format.dwKind == c_dfDIJoystick2.dwKind;
    }

    bool attached() override { return SDL_JoystickGetAttached(joystick_) == SDL_TRUE; }

    // An acquisition taken away stops every effect, and the motors.
    void onUnacquire() override
    {
        if (rumbling_) {
            SDL_JoystickRumble(joystick_, 0, 0, 0);
            rumbling_ = false;
        }
        // Tests the member rather than calling haptic(), so losing the acquisition does not open a
        // device that was not in use.
        if (!haptic_)
            return;
        // Downloaded effects keep their ids. Only their started flags are cleared, so they can be
        // started again after the next acquisition.
        haptic_->stopAll();
        for (Effect* e : effects_)
            e->stoppedByDevice();
    }

    // Fills a complete DIJOYSTATE2 and copies out as much as the chosen format holds. The caller's
    // buffer must have room for that format's structure.
    HRESULT readState(LPVOID data) override
    {
        DIJOYSTATE2 state{};
        LONG* axisFields[maxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                     &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        for (int i = 0; i < maxAxes; ++i) {
            // A missing axis reads as raw 0, the centre. With the default range that is 32768.
            Sint16 raw = i < axes_ ? SDL_JoystickGetAxis(joystick_, i) : 0;
            *axisFields[i] = scaleAxis(raw, rangeLow_[i], rangeHigh_[i]);
        }
        // A missing hat must read as centred, because the 0 left by the initialiser would mean
        // pushed up.
        for (int i = 0; i < maxHats; ++i)
            state.rgdwPOV[i] = i < hats_ ? povFromHat(SDL_JoystickGetHat(joystick_, i)) : 0xFFFFFFFFu;
        // DirectInput marks a pressed button by the high bit of its byte. Buttons the controller
        // lacks stay 0 from the initialiser.
        for (int i = 0; i < buttons_; ++i)
            state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
        if (format_->dwKind == c_dfDIJoystick2.dwKind)
            std::memcpy(data, &state, sizeof(state));
        else
            std::memcpy(data, &state, sizeof(DIJOYSTATE));  // the leading fields are the same
        return DI_OK;
    }

    void fillInfo(DIDEVICEINSTANCEA* instance) override
    {
        instance->guidInstance = joystickInstanceGuid(id_);
        joystickProductGuid(joystick_, &instance->guidProduct);
        SDL_JoystickType type = SDL_JoystickGetType(joystick_);
        instance->dwDevType = type == SDL_JOYSTICK_TYPE_WHEEL            ? DI8DEVTYPE_DRIVING
                              : type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? DI8DEVTYPE_GAMEPAD
                                                                         : DI8DEVTYPE_JOYSTICK;
        const char* name = SDL_JoystickName(joystick_);
        // SDL may have no name for the controller, and a null must not reach the %s format. The
        // copy is cut to MAX_PATH and stays terminated.
        std::snprintf(instance->tszInstanceName, MAX_PATH, "%s", name ? name : "Controller");
        std::snprintf(instance->tszProductName, MAX_PATH, "%s", name ? name : "Controller");
    }

private:
    // The axis a property header names: by its object id or its offset.
    int findAxis(const DIPROPHEADER& header) const
    {
        for (int i = 0; i < axes_; ++i) {
            if (header.dwHow == DIPH_BYOFFSET && header.dwObj == axisOffsets[i])
                return i;
            if (header.dwHow == DIPH_BYID && DIDFT_GETTYPE(header.dwObj) & DIDFT_AXIS &&
                DIDFT_GETINSTANCE(header.dwObj) == static_cast<DWORD>(i))
                return i;
        }
        return -1;
    }

    SDL_Joystick* joystick_;
    SDL_JoystickID id_;
    int axes_, hats_, buttons_;
    LONG rangeLow_[maxAxes], rangeHigh_[maxAxes];
    // Separate from the pointer below because null there may mean either not tried yet or no
    // device.
    bool hapticOpened_ = false;
    std::unique_ptr<HapticDevice> haptic_;
    std::vector<Effect*> effects_;
    bool rumbling_ = false;
};

// --- Effects ---

Effect::Effect(Joystick* device, REFGUID guid, EffectKind kind) : device_(device), guid_(guid), kind_(kind)
{
    // Keeps the device alive for as long as the effect exists, even if the game releases the
    // device first.
    device_->AddRef();
    device_->addEffect(this);
}

Effect::~Effect()
{
    // The device reference goes last, since giving it up may delete the device and the steps
    // before it still use it.
    if (id_ >= 0 && device_->haptic())
        device_->haptic()->destroyEffect(id_);
    device_->removeEffect(this);
    device_->Release();
}

ULONG Effect::Release()
{
    ULONG left = --references_;
    // The count is copied to a local first, because the member is gone after the delete.
    if (left == 0)
        delete this;
    return left;
}

HRESULT Effect::playable() const
{
    return device_->playable();
}

// Checks just the parts the flags name, since the game may leave the other fields unset. Nothing
// is stored here.
HRESULT Effect::checkParameters(const DIEFFECT* e, DWORD flags) const
{
    if (!e || e->dwSize != sizeof(DIEFFECT))
        return DIERR_INVALIDPARAM;
    if (flags & (DIEP_AXES | DIEP_DIRECTION)) {
        // Three is the size of the axis and direction arrays in EffectParameters, so this bound is
        // what keeps the copies in SetParameters inside them.
        if (e->cAxes == 0 || e->cAxes > 3)
            return DIERR_INVALIDPARAM;
        if ((flags & DIEP_AXES) && !e->rgdwAxes)
            return DIERR_INVALIDPARAM;
        if ((flags & DIEP_DIRECTION) && !e->rglDirection)
            return DIERR_INVALIDPARAM;
    }
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        if (!e->lpvTypeSpecificParams)
            return DIERR_INVALIDPARAM;
        switch (kind_) {
        case EffectKind::constant:
            if (e->cbTypeSpecificParams != sizeof(DICONSTANTFORCE))
                return DIERR_INVALIDPARAM;
            break;
        case EffectKind::periodic:
            if (e->cbTypeSpecificParams != sizeof(DIPERIODIC))
                return DIERR_INVALIDPARAM;
            break;
        case EffectKind::condition:
            // One to three whole blocks. Refusing zero matters to translate, which takes the
            // number of blocks minus one.
            if (e->cbTypeSpecificParams == 0 || e->cbTypeSpecificParams % sizeof(DICONDITION) ||
                e->cbTypeSpecificParams / sizeof(DICONDITION) > 3)
                return DIERR_INVALIDPARAM;
            break;
        }
    }
    // A null envelope is valid and removes the one set before.
    if ((flags & DIEP_ENVELOPE) && e->lpEnvelope && e->lpEnvelope->dwSize != sizeof(DIENVELOPE))
        return DIERR_INVALIDPARAM;
    return DI_OK;
}

// Stores the named parts, then downloads if the device is exclusively acquired, then starts if
// asked. Without that acquisition the values are kept for a later download and the result is
// DI_DOWNLOADSKIPPED.
HRESULT Effect::SetParameters(const DIEFFECT* e, DWORD flags)
{
    // Everything is checked before the first write, so a refused call leaves the stored parameters
    // as they were. A failed download further down does not undo the new values.
    if (HRESULT hr = checkParameters(e, flags); FAILED(hr))
        return hr;
    EffectParameters& p = parameters_;
    if (flags & (DIEP_AXES | DIEP_DIRECTION))
        p.flags = e->dwFlags;
    if (flags & DIEP_DURATION)
        p.duration = e->dwDuration;
    if (flags & DIEP_GAIN)
        p.gain = std::min<DWORD>(e->dwGain, DI_FFNOMINALMAX);
    if (flags & DIEP_STARTDELAY)
        p.startDelay = e->dwStartDelay;
    if (flags & DIEP_AXES) {
        p.axisCount = e->cAxes;
        std::copy(e->rgdwAxes, e->rgdwAxes + e->cAxes, p.axes);
    }
    if (flags & DIEP_DIRECTION) {
        // A direction alone also sets the axis count, which is enough for translate to go ahead.
        p.axisCount = e->cAxes;
        std::copy(e->rglDirection, e->rglDirection + e->cAxes, p.directions);
    }
    if (flags & DIEP_ENVELOPE) {
        p.hasEnvelope = e->lpEnvelope != nullptr;
        if (e->lpEnvelope)
            p.envelope = *e->lpEnvelope;
    }
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        auto* bytes = static_cast<const BYTE*>(e->lpvTypeSpecificParams);
        p.specific.assign(bytes, bytes + e->cbTypeSpecificParams);
        hasSpecific_ = true;
    }
    // Returns before the start step too, so DIEP_START has no effect together with
    // DIEP_NODOWNLOAD.
    if (flags & DIEP_NODOWNLOAD)
        return DI_DOWNLOADSKIPPED;
    HRESULT hr = DI_DOWNLOADSKIPPED;
    if (SUCCEEDED(playable())) {
        hr = download();
        if (FAILED(hr))
            return hr;
    }
    if (flags & DIEP_START) {
        // Without exclusive acquisition the download above was skipped, and Start then returns the
        // acquisition error.
        HRESULT started = Start(1, 0);
        if (FAILED(started))
            return started;
    }
    return hr;
}

// Builds the SDL effect from the stored parameters without touching the device's effects. It fails
// when there is no haptic device, when axes or type-specific data are still missing, or when the
// device cannot play the effect.
HRESULT Effect::translate(SDL_HapticEffect* out) const
{
    HapticDevice* h = device_->haptic();
    if (!h)
        return DIERR_UNSUPPORTED;
    const EffectParameters& p = parameters_;
    if (!hasSpecific_ || p.axisCount == 0)
        return DIERR_INCOMPLETEEFFECT;
    Uint16 type = sdlEffectType(guid_, h->query());
    if (!type)
        return DIERR_UNSUPPORTED;
    // Clears the whole union first, so fields not set below, such as the trigger button and an
    // absent envelope, are zero.
    std::memset(out, 0, sizeof(*out));
    out->type = type;

    // One axis is a steering axis: the sign of its direction turns the force.
    SDL_HapticDirection direction{};
    int sign = 1;
    if (p.axisCount == 1) {
        direction.type = SDL_HAPTIC_STEERING_AXIS;
        sign = p.directions[0] < 0 ? -1 : 1;
    } else if (p.flags & DIEFF_POLAR) {
        direction.type = SDL_HAPTIC_POLAR;
        direction.dir[0] = p.directions[0];
    } else if (p.flags & DIEFF_SPHERICAL) {
        direction.type = SDL_HAPTIC_SPHERICAL;
        for (DWORD i = 0; i < p.axisCount; ++i)
            direction.dir[i] = p.directions[i];
    } else {
        direction.type = SDL_HAPTIC_CARTESIAN;
        for (DWORD i = 0; i < p.axisCount; ++i)
            direction.dir[i] = p.directions[i];
    }
    // Held as 64 bits so that the products with magnitudes and coefficients below cannot overflow.
    std::int64_t gain = p.gain;
    Uint32 length = millisFromMicros(p.duration);
    Uint16 delay = shortMillis(p.startDelay);

    switch (kind_) {
    case EffectKind::constant: {
        DICONSTANTFORCE force;
        // The stored bytes are copied into a typed local, since a byte vector is not an object of
        // that structure.
        std::memcpy(&force, p.specific.data(), sizeof(force));
        SDL_HapticConstant& c = out->constant;
        c.type = type;
        c.direction = direction;
        c.length = length;
        c.delay = delay;
        // Sign and gain are applied before scaling. A magnitude of -8000 at gain 5000 with a
        // negative single-axis direction gives 4000, which becomes SDL level 13106.
        c.level = signedLevel(sign * static_cast<std::int64_t>(force.lMagnitude) * gain / 10000);
        if (p.hasEnvelope) {
            c.attack_length = shortMillis(p.envelope.dwAttackTime);
            c.attack_level = unsignedLevel(p.envelope.dwAttackLevel, 32767);
            c.fade_length = shortMillis(p.envelope.dwFadeTime);
            c.fade_level = unsignedLevel(p.envelope.dwFadeLevel, 32767);
        }
        break;
    }
    case EffectKind::periodic: {
        DIPERIODIC wave;
        std::memcpy(&wave, p.specific.data(), sizeof(wave));
        SDL_HapticPeriodic& w = out->periodic;
        w.type = type;
        w.direction = direction;
        w.length = length;
        w.delay = delay;
        // Microseconds to milliseconds, kept within 1..65535: a period of 500 would otherwise
        // round down to 0.
        w.period = static_cast<Uint16>(std::clamp<DWORD>(wave.dwPeriod / 1000, 1, 0xFFFF));
        // The magnitude is unsigned, so it is capped before the sign of the direction is applied.
        std::int64_t magnitude = std::min<DWORD>(wave.dwMagnitude, DI_FFNOMINALMAX);
        w.magnitude = signedLevel(sign * magnitude * gain / 10000);
        w.offset = signedLevel(wave.lOffset);
        // The phase is in hundredths of a degree, so whole turns are removed: 37000 becomes 1000.
        w.phase = static_cast<Uint16>(wave.dwPhase % 36000);
        if (p.hasEnvelope) {
            w.attack_length = shortMillis(p.envelope.dwAttackTime);
            w.attack_level = unsignedLevel(p.envelope.dwAttackLevel, 32767);
            w.fade_length = shortMillis(p.envelope.dwFadeTime);
            w.fade_level = unsignedLevel(p.envelope.dwFadeLevel, 32767);
        }
        break;
    }
    case EffectKind::condition: {
        size_t blocks = p.specific.size() / sizeof(DICONDITION);
        SDL_HapticCondition& c = out->condition;
        c.type = type;
        c.direction = direction;
        c.length = length;
        c.delay = delay;
        for (DWORD axis = 0; axis < p.axisCount && axis < 3; ++axis) {
            // One block serves every axis.
            DICONDITION block;
            // Axes past the last block reuse it: with two blocks and three axes, the third axis
            // takes the second block.
            std::memcpy(&block, p.specific.data() + sizeof(DICONDITION) * std::min<size_t>(axis, blocks - 1),
                        sizeof(block));
            c.right_sat[axis] = unsignedLevel(block.dwPositiveSaturation, 65535);
            c.left_sat[axis] = unsignedLevel(block.dwNegativeSaturation, 65535);
            // Gain scales the coefficients, which set how strongly the force grows. A coefficient
            // of 6000 at gain 5000 becomes 3000, then 9830 for SDL.
            c.right_coeff[axis] = signedLevel(block.lPositiveCoefficient * gain / 10000);
            c.left_coeff[axis] = signedLevel(block.lNegativeCoefficient * gain / 10000);
            c.deadband[axis] = unsignedLevel(block.lDeadBand, 65535);
            c.center[axis] = signedLevel(block.lOffset);
        }
        break;
    }
    }
    return DI_OK;
}

// Sends the stored parameters to the haptic device, as a new effect the first time and as an
// update of the same id after that.
HRESULT Effect::download()
{
    SDL_HapticEffect effect;
    if (HRESULT hr = translate(&effect); FAILED(hr))
        return hr;
    HapticDevice* h = device_->haptic();
    if (id_ < 0) {
        id_ = h->newEffect(effect);
        // A refused effect leaves the id negative, so the next Start or Download tries to create
        // it again.
        return id_ >= 0 ? DI_OK : DIERR_GENERIC;
    }
    return h->updateEffect(id_, effect) == 0 ? DI_OK : DIERR_GENERIC;
}

HRESULT Effect::Download()
{
    if (HRESULT hr = playable(); FAILED(hr))
        return hr;
    // An effect already on the device is not sent again.
    return id_ >= 0 ? DI_OK : download();
}

// Plays the effect, downloading it first unless DIES_NODOWNLOAD forbids that. INFINITE repeats
// until stopped.
HRESULT Effect::Start(DWORD iterations, DWORD flags)
{
    if (HRESULT hr = playable(); FAILED(hr))
        return hr;
    if (id_ < 0) {
        if (flags & DIES_NODOWNLOAD)
            return DIERR_NOTDOWNLOADED;
        if (HRESULT hr = download(); FAILED(hr))
            return hr;
    }
    HapticDevice* h = device_->haptic();
    if (flags & DIES_SOLO)
        h->stopAll();
    if (h->runEffect(id_, iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations) != 0)
        return DIERR_GENERIC;
    started_ = true;
    return DI_OK;
}

HRESULT Effect::Stop()
{
    if (HRESULT hr = playable(); FAILED(hr))
        return hr;
    // Cleared even if the device then fails to stop the effect. An effect that was not downloaded
    // cannot be playing, so stopping it succeeds.
    started_ = false;
    if (id_ < 0)
        return DI_OK;
    return device_->haptic()->stopEffect(id_) == 0 ? DI_OK : DIERR_GENERIC;
}

// Reports no flags for an effect that is not downloaded or whose device is not acquired. A shared
// acquisition is enough for asking.
HRESULT Effect::GetEffectStatus(LPDWORD flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    if (id_ < 0 || !device_->acquired())
        return DI_OK;
    int status = device_->haptic()->getEffectStatus(id_);
    // Without a status from the device, an effect plays from its start to its stop.
    if (status < 0 ? started_ : status == 1)
        *flags = DIEGES_PLAYING;
    return DI_OK;
}

// Takes the effect off the device and keeps the stored parameters, so it can be downloaded again.
// Needs no acquisition, and unloading twice succeeds.
HRESULT Effect::Unload()
{
    if (id_ >= 0) {
        HapticDevice* h = device_->haptic();
        h->stopEffect(id_);
        h->destroyEffect(id_);
    }
    id_ = -1;
    started_ = false;
    return DI_OK;
}

}  // namespace

// Classifies a controller by its SDL device index, without opening it. The mapping has to agree
// with the one in Joystick::fillInfo, so that a listed controller and its opened device report the
// same type.
DWORD joystickDeviceType(int deviceIndex)
{
    switch (SDL_JoystickGetDeviceType(deviceIndex)) {
    case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING;
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return DI8DEVTYPE_GAMEPAD;
    default: return DI8DEVTYPE_JOYSTICK;
    }
}

void joystickProductGuid(SDL_Joystick* joystick, GUID* guid)
{
    std::memset(guid, 0, sizeof(*guid));
    // The product id fills the high 16 bits and the vendor id the low ones: product 0x1234 of
    // vendor 0xABCD gives 0x1234ABCD. The rest of the GUID is zero.
    guid->Data1 = static_cast<DWORD>(SDL_JoystickGetProduct(joystick)) << 16 | SDL_JoystickGetVendor(joystick);
}

// Instance GUIDs of our own: the SDL instance id under a fixed tag.
GUID joystickInstanceGuid(SDL_JoystickID instance)
{
    return GUID{static_cast<DWORD>(instance), 0x5A45, 0x5054, {'J', 'O', 'Y', 'S', 'T', 'I', 'C', 'K'}};
}

// Reverses joystickInstanceGuid. It rebuilds the GUID from the first field and compares the whole,
// so a GUID without the tag is refused and the output is left untouched.
bool joystickInstanceFromGuid(REFGUID guid, SDL_JoystickID* instance)
{
    GUID tagged = joystickInstanceGuid(static_cast<SDL_JoystickID>(guid.Data1));
    if (!(tagged == guid))
        return false;
    *instance = static_cast<SDL_JoystickID>(guid.Data1);
    return true;
}

// Finds the controller by instance id, because SDL's device indices shift as controllers come and
// go. Null when it is no longer connected or cannot be opened.
Device* createJoystick(SDL_JoystickID instance)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != instance)
            continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick)
            return nullptr;
        auto* device = new (std::nothrow) Joystick(joystick, instance);
        // The Joystick would have taken ownership of the handle. Without one, the handle has to be
        // closed here.
        if (!device)
            SDL_JoystickClose(joystick);
        return device;
    }
    return nullptr;
}

}  // namespace dinput

namespace {

// The scripted runs' gamepad: SDL's virtual controller, whose motors write
// each change to the debugger output.
SDL_JoystickID virtualGamepad = -1;

// SDL calls this when the virtual pad's motors are set. Returning 0 reports success, so the
// caller's rumble call succeeds too.
int SDLCALL virtualGamepadRumble(void*, Uint16 large, Uint16 small)
{
    debugOutputPrintf("Virtual gamepad rumble: large %u, small %u\n", static_cast<unsigned>(large),
                      static_cast<unsigned>(small));
    return 0;
}

// The current device index of the virtual pad, or -1 when SDL no longer lists it. Looked up when
// needed, since other controllers can shift the index after attaching.
int virtualGamepadIndex()
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == virtualGamepad)
            return i;
    return -1;
}

}  // namespace

bool dinputControllerHasRumble(IDirectInputDevice8A* device)
{
    // The cast gives null both for a null pointer and for a device that is not a controller, so
    // either answers false.
    auto* joystick = dynamic_cast<dinput::Joystick*>(device);
    return joystick && joystick->hasRumble();
}

HRESULT dinputControllerRumble(IDirectInputDevice8A* device, WORD large, WORD small, DWORD durationMs)
{
    auto* joystick = dynamic_cast<dinput::Joystick*>(device);
    // Separates the two reasons for a failed cast: a null device is a pointer error, another kind
    // of device is unsupported.
    if (!joystick)
        return device ? DIERR_UNSUPPORTED : E_POINTER;
    return joystick->rumble(large, small, durationMs);
}

// Attaches the virtual pad once; further calls succeed without adding another. The SDL reference
// taken here is held while the pad is attached and given back by dinputDetachVirtualGamepad, or at
// once if attaching fails.
bool dinputAttachVirtualGamepad()
{
    if (virtualGamepad >= 0)
        return true;
    if (!dinput::sdlAcquire())
        return false;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Virtual gamepad";
    desc.Rumble = virtualGamepadRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        dinput::sdlRelease();
        return false;
    }
    // Keeps the instance id rather than the index, as the id stays with the pad while it is
    // attached.
    virtualGamepad = SDL_JoystickGetDeviceInstanceID(index);
    return true;
}

void dinputDetachVirtualGamepad()
{
    if (virtualGamepad < 0)
        return;
    const int index = virtualGamepadIndex();
    if (index >= 0)
        SDL_JoystickDetachVirtual(index);
    // Resets the id even if SDL no longer listed the pad, so that it can be attached again. The
    // SDL reference is released last, after the calls that need SDL running.
    virtualGamepad = -1;
    dinput::sdlRelease();
}
