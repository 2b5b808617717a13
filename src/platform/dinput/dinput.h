// DirectInput 8 as the game uses it: one interface that enumerates and creates
// devices; keyboard, mouse and game controllers read in immediate mode; and
// force-feedback effects on controllers that have actuators. Backed by SDL2.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"

using SHORT = std::int16_t;
using WCHAR = char16_t;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Results.
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT DI_DOWNLOADSKIPPED = 3;
constexpr HRESULT DI_EFFECTRESTARTED = 4;
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_NOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x800704DFu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT DIERR_NOTDOWNLOADED = static_cast<HRESULT>(0x80040206u);
constexpr HRESULT DIERR_INCOMPLETEEFFECT = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x01;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x02;
constexpr DWORD DISCL_FOREGROUND = 0x04;
constexpr DWORD DISCL_BACKGROUND = 0x08;
constexpr DWORD DISCL_NOWINKEY = 0x10;

// Device classes, enumeration flags and device types (low byte of dwDevType).
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_DEVICE = 1;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ALLDEVICES = 0x00;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x01;
constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x100;
constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// Object types and flags.
constexpr DWORD DIDFT_ALL = 0x00000000;
constexpr DWORD DIDFT_RELAXIS = 0x00000001;
constexpr DWORD DIDFT_ABSAXIS = 0x00000002;
constexpr DWORD DIDFT_AXIS = 0x00000003;
constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
constexpr DWORD DIDFT_TGLBUTTON = 0x00000008;
constexpr DWORD DIDFT_BUTTON = 0x0000000C;
constexpr DWORD DIDFT_POV = 0x00000010;
constexpr DWORD DIDFT_FFACTUATOR = 0x01000000;
constexpr DWORD DIDOI_FFACTUATOR = 0x00000001;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n)
{
    return (n & 0xFFFF) << 8;
}
constexpr DWORD DIDFT_GETINSTANCE(DWORD type)
{
    return (type >> 8) & 0xFFFF;
}
constexpr DWORD DIDFT_GETTYPE(DWORD type)
{
    return type & 0xFF;
}

// Properties. A property is named by a small number.
struct DIPROPERTYID {
    DWORD id;
};
constexpr DIPROPERTYID DIPROP_BUFFERSIZE{1};
constexpr DIPROPERTYID DIPROP_RANGE{4};
constexpr DIPROPERTYID DIPROP_DEADZONE{5};
constexpr DIPROPERTYID DIPROP_FFGAIN{7};
constexpr DIPROPERTYID DIPROP_AUTOCENTER{9};
constexpr DIPROPERTYID DIPROP_KEYNAME{20};
constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;
constexpr DWORD DIPROPAUTOCENTER_OFF = 0;
constexpr DWORD DIPROPAUTOCENTER_ON = 1;
constexpr DWORD DIPROPRANGE_NOMIN = 0x80000000u;
constexpr DWORD DIPROPRANGE_NOMAX = 0x7FFFFFFFu;

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};
struct DIPROPSTRING {
    DIPROPHEADER diph;
    WCHAR wsz[MAX_PATH];
};

// Data formats: which state record GetDeviceState fills.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwKind;  // 1 keyboard, 2 mouse with 4 buttons, 3 mouse with 8, 4 joystick, 5 extended joystick
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};
struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
struct DIJOYSTATE {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};
struct DIJOYSTATE2 {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272);
static_assert(sizeof(DIMOUSESTATE2) == 20);

// Offsets of the joystick state's fields, as the effects name their axes.
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;
constexpr DWORD DIJOFS_SLIDER(DWORD n)
{
    return 24 + 4 * n;
}
constexpr DWORD DIJOFS_POV(DWORD n)
{
    return 32 + 4 * n;
}
constexpr DWORD DIJOFS_BUTTON(DWORD n)
{
    return 48 + n;
}

// Keyboard scan codes (offsets into the 256-byte key state). Extended keys
// carry bit 7.
constexpr DWORD DIK_ESCAPE = 0x01;
constexpr DWORD DIK_1 = 0x02;
constexpr DWORD DIK_0 = 0x0B;
constexpr DWORD DIK_MINUS = 0x0C;
constexpr DWORD DIK_EQUALS = 0x0D;
constexpr DWORD DIK_BACK = 0x0E;
constexpr DWORD DIK_TAB = 0x0F;
constexpr DWORD DIK_Q = 0x10;
constexpr DWORD DIK_W = 0x11;
constexpr DWORD DIK_E = 0x12;
constexpr DWORD DIK_R = 0x13;
constexpr DWORD DIK_T = 0x14;
constexpr DWORD DIK_Y = 0x15;
constexpr DWORD DIK_U = 0x16;
constexpr DWORD DIK_I = 0x17;
constexpr DWORD DIK_O = 0x18;
constexpr DWORD DIK_P = 0x19;
constexpr DWORD DIK_LBRACKET = 0x1A;
constexpr DWORD DIK_RBRACKET = 0x1B;
constexpr DWORD DIK_RETURN = 0x1C;
constexpr DWORD DIK_LCONTROL = 0x1D;
constexpr DWORD DIK_A = 0x1E;
constexpr DWORD DIK_S = 0x1F;
constexpr DWORD DIK_D = 0x20;
constexpr DWORD DIK_F = 0x21;
constexpr DWORD DIK_G = 0x22;
constexpr DWORD DIK_H = 0x23;
constexpr DWORD DIK_J = 0x24;
constexpr DWORD DIK_K = 0x25;
constexpr DWORD DIK_L = 0x26;
constexpr DWORD DIK_SEMICOLON = 0x27;
constexpr DWORD DIK_APOSTROPHE = 0x28;
constexpr DWORD DIK_GRAVE = 0x29;
constexpr DWORD DIK_LSHIFT = 0x2A;
constexpr DWORD DIK_BACKSLASH = 0x2B;
constexpr DWORD DIK_Z = 0x2C;
constexpr DWORD DIK_X = 0x2D;
constexpr DWORD DIK_C = 0x2E;
constexpr DWORD DIK_V = 0x2F;
constexpr DWORD DIK_B = 0x30;
constexpr DWORD DIK_N = 0x31;
constexpr DWORD DIK_M = 0x32;
constexpr DWORD DIK_COMMA = 0x33;
constexpr DWORD DIK_PERIOD = 0x34;
constexpr DWORD DIK_SLASH = 0x35;
constexpr DWORD DIK_RSHIFT = 0x36;
constexpr DWORD DIK_MULTIPLY = 0x37;
constexpr DWORD DIK_LMENU = 0x38;
constexpr DWORD DIK_SPACE = 0x39;
constexpr DWORD DIK_CAPITAL = 0x3A;
constexpr DWORD DIK_F1 = 0x3B;
constexpr DWORD DIK_F10 = 0x44;
constexpr DWORD DIK_NUMLOCK = 0x45;
constexpr DWORD DIK_SCROLL = 0x46;
constexpr DWORD DIK_NUMPAD7 = 0x47;
constexpr DWORD DIK_NUMPAD8 = 0x48;
constexpr DWORD DIK_NUMPAD9 = 0x49;
constexpr DWORD DIK_SUBTRACT = 0x4A;
constexpr DWORD DIK_NUMPAD4 = 0x4B;
constexpr DWORD DIK_NUMPAD5 = 0x4C;
constexpr DWORD DIK_NUMPAD6 = 0x4D;
constexpr DWORD DIK_ADD = 0x4E;
constexpr DWORD DIK_NUMPAD1 = 0x4F;
constexpr DWORD DIK_NUMPAD2 = 0x50;
constexpr DWORD DIK_NUMPAD3 = 0x51;
constexpr DWORD DIK_NUMPAD0 = 0x52;
constexpr DWORD DIK_DECIMAL = 0x53;
constexpr DWORD DIK_OEM_102 = 0x56;
constexpr DWORD DIK_F11 = 0x57;
constexpr DWORD DIK_F12 = 0x58;
constexpr DWORD DIK_NUMPADENTER = 0x9C;
constexpr DWORD DIK_RCONTROL = 0x9D;
constexpr DWORD DIK_DIVIDE = 0xB5;
constexpr DWORD DIK_SYSRQ = 0xB7;
constexpr DWORD DIK_RMENU = 0xB8;
constexpr DWORD DIK_PAUSE = 0xC5;
constexpr DWORD DIK_HOME = 0xC7;
constexpr DWORD DIK_UP = 0xC8;
constexpr DWORD DIK_PRIOR = 0xC9;
constexpr DWORD DIK_LEFT = 0xCB;
constexpr DWORD DIK_RIGHT = 0xCD;
constexpr DWORD DIK_END = 0xCF;
constexpr DWORD DIK_DOWN = 0xD0;
constexpr DWORD DIK_NEXT = 0xD1;
constexpr DWORD DIK_INSERT = 0xD2;
constexpr DWORD DIK_DELETE = 0xD3;
constexpr DWORD DIK_LWIN = 0xDB;
constexpr DWORD DIK_RWIN = 0xDC;
constexpr DWORD DIK_APPS = 0xDD;

// Devices and effects are named by GUIDs.
extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_Square;
extern const GUID GUID_Sine;
extern const GUID GUID_Triangle;
extern const GUID GUID_SawtoothUp;
extern const GUID GUID_SawtoothDown;
extern const GUID GUID_Spring;
extern const GUID GUID_Damper;

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;  // Data1 holds product id << 16 | vendor id
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[MAX_PATH];
};

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, LPVOID ref);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref);

// Force feedback.
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD DI_SECONDS = 1000000;
constexpr DWORD DI_DEGREES = 100;
constexpr DWORD DIEFF_OBJECTIDS = 0x01;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x02;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEFF_POLAR = 0x20;
constexpr DWORD DIEFF_SPHERICAL = 0x40;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;
constexpr DWORD DIEP_DURATION = 0x00000001;
constexpr DWORD DIEP_SAMPLEPERIOD = 0x00000002;
constexpr DWORD DIEP_GAIN = 0x00000004;
constexpr DWORD DIEP_TRIGGERBUTTON = 0x00000008;
constexpr DWORD DIEP_TRIGGERREPEATINTERVAL = 0x00000010;
constexpr DWORD DIEP_AXES = 0x00000020;
constexpr DWORD DIEP_DIRECTION = 0x00000040;
constexpr DWORD DIEP_ENVELOPE = 0x00000080;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x00000100;
constexpr DWORD DIEP_STARTDELAY = 0x00000200;
constexpr DWORD DIEP_ALLPARAMS = 0x000003FF;
constexpr DWORD DIEP_START = 0x20000000;
constexpr DWORD DIEP_NORESTART = 0x40000000;
constexpr DWORD DIEP_NODOWNLOAD = 0x80000000u;
constexpr DWORD DIES_SOLO = 0x01;
constexpr DWORD DIES_NODOWNLOAD = 0x80000000u;
constexpr DWORD DIEGES_PLAYING = 0x01;
constexpr DWORD DIEGES_EMULATED = 0x02;
constexpr DWORD DISFFC_RESET = 0x01;
constexpr DWORD DISFFC_STOPALL = 0x02;
constexpr DWORD DISFFC_PAUSE = 0x04;
constexpr DWORD DISFFC_CONTINUE = 0x08;
constexpr DWORD DISFFC_SETACTUATORSON = 0x10;
constexpr DWORD DISFFC_SETACTUATORSOFF = 0x20;

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;  // microseconds
    DWORD dwFadeLevel;
    DWORD dwFadeTime;  // microseconds
};
struct DICONDITION {
    LONG lOffset;
    LONG lPositiveCoefficient;
    LONG lNegativeCoefficient;
    DWORD dwPositiveSaturation;
    DWORD dwNegativeSaturation;
    LONG lDeadBand;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;  // microseconds
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;  // microseconds; INFINITE for ever
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    LPDWORD rgdwAxes;
    LPLONG rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

struct IDirectInputEffect : IUnknown {
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(LPDWORD flags) = 0;
    virtual HRESULT Download() = 0;
    virtual HRESULT Unload() = 0;
};
using LPDIRECTINPUTEFFECT = IDirectInputEffect*;

struct IDirectInputDevice8A : IUnknown {
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT GetProperty(const DIPROPERTYID& property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(const DIPROPERTYID& property, const DIPROPHEADER* header) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out, LPUNKNOWN outer) = 0;
    virtual HRESULT SendForceFeedbackCommand(DWORD command) = 0;
};
using IDirectInputDevice8 = IDirectInputDevice8A;
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;
using LPDIRECTINPUTDEVICE8 = IDirectInputDevice8A*;

struct IDirectInput8A : IUnknown {
    virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
};
using IDirectInput8 = IDirectInput8A;
using LPDIRECTINPUT8A = IDirectInput8A*;
using LPDIRECTINPUT8 = IDirectInput8A*;

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);

// A gamepad's rumble motors, which DirectInput's effects do not reach: the
// large (low-frequency) and the small (high-frequency) motor, 0 to 65535,
// for at most durationMs (65535). It plays only while the controller is
// acquired exclusively, as effects do, and stops when it is unacquired;
// DIERR_UNSUPPORTED for a device without motors.
bool dinputControllerHasRumble(IDirectInputDevice8A* device);
HRESULT dinputControllerRumble(IDirectInputDevice8A* device, WORD large, WORD small, DWORD durationMs);
// For scripted runs: a virtual gamepad with motors, found as any controller
// is; each change of its motors is written to the debugger output ("Virtual
// gamepad rumble: large L, small S"). False when it cannot be attached.
bool dinputAttachVirtualGamepad();
void dinputDetachVirtualGamepad();

// The window layer calls this when the game window gains or loses the input
// focus. Foreground devices lose their acquisition with the focus (their next
// read reports DIERR_INPUTLOST) and can be acquired again only while it is
// held. The focus is held at start.
void dinputSetWindowFocus(BOOL focused);

// A key going down or up as if typed, for scripted runs: the key named as
// the windowing library names keys ("Return", "Escape", "A", ...). False for a
// name it does not know. A key that types a character types it too.
bool dinputPushKey(const char* name, bool down);
// The key alone (not its character) going down or up as if typed at this
// time of the performance counter (a time still to come is fine: reads for
// earlier times leave it for later); dinputPushKeyText types its character
// when that time has come.
bool dinputPushKeyAt(const char* name, bool down, LONGLONG counterTime);
bool dinputPushKeyText(const char* name);
// Keyboard reads report the keys as they were at this time of the
// performance counter, leaving later transitions for later reads; 0 reads
// them as they are now. Game thread only.
void dinputSetStateTime(LONGLONG counterTime);
// True when dinputPushKey knows the name.
bool dinputKeyNameKnown(const char* name);
