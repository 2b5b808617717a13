/*
 * Translates between SDL scancodes, one-byte scan codes and virtual-key codes from a single list
 * of keys. The list is sparse, so it is spread at compile time into arrays indexed by code, and a
 * lookup is one array read. In the directions that start from SDL, 0 stands for no code; in the
 * other, SDL_SCANCODE_UNKNOWN stands for no key. A further function packs a scan code into the
 * lParam bits of a key message. Nothing here changes at run time, so the lookups need no lock.
 */
#include "platform/win32/keys.h"

#include <array>

namespace {

// One row joins the three codes of one key. Left and right Ctrl share VK_CONTROL but have scan
// codes 0x1D and 0x9D, so the virtual key alone does not tell the two sides apart.
struct KeyEntry {
    SDL_Scancode sdl;
    BYTE scanCode;
    BYTE virtualKey;
};

// Row order matters where two keys share a scan code: BACKSLASH stands before NONUSHASH for 0x2B
// and MUTE before AUDIOMUTE for 0xA0, and the earlier one is what the reverse lookup returns.
// Keypad digits have their VK_NUMPAD codes whatever the state of Num Lock. Function keys count up
// from VK_F1, so F12 is 0x70 + 11 = 0x7B.
constexpr KeyEntry keyEntries[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, VK_ESCAPE},
    {SDL_SCANCODE_1, 0x02, '1'},
    {SDL_SCANCODE_2, 0x03, '2'},
    {SDL_SCANCODE_3, 0x04, '3'},
    {SDL_SCANCODE_4, 0x05, '4'},
    {SDL_SCANCODE_5, 0x06, '5'},
    {SDL_SCANCODE_6, 0x07, '6'},
    {SDL_SCANCODE_7, 0x08, '7'},
    {SDL_SCANCODE_8, 0x09, '8'},
    {SDL_SCANCODE_9, 0x0A, '9'},
    {SDL_SCANCODE_0, 0x0B, '0'},
    {SDL_SCANCODE_MINUS, 0x0C, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, 0x0D, VK_OEM_PLUS},
    {SDL_SCANCODE_BACKSPACE, 0x0E, VK_BACK},
    {SDL_SCANCODE_TAB, 0x0F, VK_TAB},
    {SDL_SCANCODE_Q, 0x10, 'Q'},
    {SDL_SCANCODE_W, 0x11, 'W'},
    {SDL_SCANCODE_E, 0x12, 'E'},
    {SDL_SCANCODE_R, 0x13, 'R'},
    {SDL_SCANCODE_T, 0x14, 'T'},
    {SDL_SCANCODE_Y, 0x15, 'Y'},
    {SDL_SCANCODE_U, 0x16, 'U'},
    {SDL_SCANCODE_I, 0x17, 'I'},
    {SDL_SCANCODE_O, 0x18, 'O'},
    {SDL_SCANCODE_P, 0x19, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, VK_OEM_6},
    {SDL_SCANCODE_RETURN, 0x1C, VK_RETURN},
    {SDL_SCANCODE_LCTRL, 0x1D, VK_CONTROL},
    {SDL_SCANCODE_A, 0x1E, 'A'},
    {SDL_SCANCODE_S, 0x1F, 'S'},
    {SDL_SCANCODE_D, 0x20, 'D'},
    {SDL_SCANCODE_F, 0x21, 'F'},
    {SDL_SCANCODE_G, 0x22, 'G'},
    {SDL_SCANCODE_H, 0x23, 'H'},
    {SDL_SCANCODE_J, 0x24, 'J'},
    {SDL_SCANCODE_K, 0x25, 'K'},
    {SDL_SCANCODE_L, 0x26, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, 0x28, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, 0x29, VK_OEM_3},
    {SDL_SCANCODE_LSHIFT, 0x2A, VK_SHIFT},
    {SDL_SCANCODE_BACKSLASH, 0x2B, VK_OEM_5},
    // The key left of Return on ISO keyboards ("#" on a UK one) sits where the
    // US backslash is and has its scan code.
    {SDL_SCANCODE_NONUSHASH, 0x2B, VK_OEM_5},
    {SDL_SCANCODE_Z, 0x2C, 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'X'},
    {SDL_SCANCODE_C, 0x2E, 'C'},
    {SDL_SCANCODE_V, 0x2F, 'V'},
    {SDL_SCANCODE_B, 0x30, 'B'},
    {SDL_SCANCODE_N, 0x31, 'N'},
    {SDL_SCANCODE_M, 0x32, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, 0x34, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, 0x35, VK_OEM_2},
    {SDL_SCANCODE_RSHIFT, 0x36, VK_SHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, VK_MULTIPLY},
    {SDL_SCANCODE_LALT, 0x38, VK_MENU},
    {SDL_SCANCODE_SPACE, 0x39, VK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, VK_CAPITAL},
    {SDL_SCANCODE_F1, 0x3B, VK_F1},
    {SDL_SCANCODE_F2, 0x3C, VK_F1 + 1},
    {SDL_SCANCODE_F3, 0x3D, VK_F1 + 2},
    {SDL_SCANCODE_F4, 0x3E, VK_F1 + 3},
    {SDL_SCANCODE_F5, 0x3F, VK_F1 + 4},
    {SDL_SCANCODE_F6, 0x40, VK_F1 + 5},
    {SDL_SCANCODE_F7, 0x41, VK_F1 + 6},
    {SDL_SCANCODE_F8, 0x42, VK_F1 + 7},
    {SDL_SCANCODE_F9, 0x43, VK_F1 + 8},
    {SDL_SCANCODE_F10, 0x44, VK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, VK_SCROLL},
    {SDL_SCANCODE_KP_7, 0x47, VK_NUMPAD0 + 7},
    {SDL_SCANCODE_KP_8, 0x48, VK_NUMPAD0 + 8},
    {SDL_SCANCODE_KP_9, 0x49, VK_NUMPAD0 + 9},
    {SDL_SCANCODE_KP_MINUS, 0x4A, VK_SUBTRACT},
    {SDL_SCANCODE_KP_4, 0x4B, VK_NUMPAD0 + 4},
    {SDL_SCANCODE_KP_5, 0x4C, VK_NUMPAD0 + 5},
    {SDL_SCANCODE_KP_6, 0x4D, VK_NUMPAD0 + 6},
    {SDL_SCANCODE_KP_PLUS, 0x4E, VK_ADD},
    {SDL_SCANCODE_KP_1, 0x4F, VK_NUMPAD0 + 1},
    {SDL_SCANCODE_KP_2, 0x50, VK_NUMPAD0 + 2},
    {SDL_SCANCODE_KP_3, 0x51, VK_NUMPAD0 + 3},
    {SDL_SCANCODE_KP_0, 0x52, VK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, VK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, VK_OEM_102},
    {SDL_SCANCODE_F11, 0x57, VK_F1 + 10},
    {SDL_SCANCODE_F12, 0x58, VK_F1 + 11},
    {SDL_SCANCODE_F13, 0x64, VK_F1 + 12},
    {SDL_SCANCODE_F14, 0x65, VK_F1 + 13},
    {SDL_SCANCODE_F15, 0x66, VK_F1 + 14},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0x15},  // kana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0xC1},  // ro
    {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0x1C},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0x1D},  // no convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0xDC},  // yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D, 0x92},
    {SDL_SCANCODE_AUDIOPREV, 0x90, 0xB1},
    {SDL_SCANCODE_AUDIONEXT, 0x99, 0xB0},
    {SDL_SCANCODE_KP_ENTER, 0x9C, VK_RETURN},
    {SDL_SCANCODE_RCTRL, 0x9D, VK_CONTROL},
    {SDL_SCANCODE_MUTE, 0xA0, 0xAD},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0, 0xAD},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2, 0xB3},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4, 0xB2},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0, 0xAF},
    {SDL_SCANCODE_KP_COMMA, 0xB3, 0xC2},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, VK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7, VK_SNAPSHOT},
    {SDL_SCANCODE_RALT, 0xB8, VK_MENU},
    {SDL_SCANCODE_PAUSE, 0xC5, VK_PAUSE},
    {SDL_SCANCODE_HOME, 0xC7, VK_HOME},
    {SDL_SCANCODE_UP, 0xC8, VK_UP},
    {SDL_SCANCODE_PAGEUP, 0xC9, VK_PRIOR},
    {SDL_SCANCODE_LEFT, 0xCB, VK_LEFT},
    {SDL_SCANCODE_RIGHT, 0xCD, VK_RIGHT},
    {SDL_SCANCODE_END, 0xCF, VK_END},
    {SDL_SCANCODE_DOWN, 0xD0, VK_DOWN},
    {SDL_SCANCODE_PAGEDOWN, 0xD1, VK_NEXT},
    {SDL_SCANCODE_INSERT, 0xD2, VK_INSERT},
    {SDL_SCANCODE_DELETE, 0xD3, VK_DELETE},
    {SDL_SCANCODE_LGUI, 0xDB, VK_LWIN},
    {SDL_SCANCODE_RGUI, 0xDC, VK_RWIN},
    {SDL_SCANCODE_APPLICATION, 0xDD, VK_APPS},
    {SDL_SCANCODE_POWER, 0xDE, 0},
    {SDL_SCANCODE_SLEEP, 0xDF, 0x5F},
    {SDL_SCANCODE_AC_SEARCH, 0xE5, 0xAA},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6, 0xAB},
    {SDL_SCANCODE_AC_REFRESH, 0xE7, 0xA8},
    {SDL_SCANCODE_AC_STOP, 0xE8, 0xA9},
    {SDL_SCANCODE_AC_FORWARD, 0xE9, 0xA7},
    {SDL_SCANCODE_AC_BACK, 0xEA, 0xA6},
    {SDL_SCANCODE_COMPUTER, 0xEB, 0xB6},
    {SDL_SCANCODE_MAIL, 0xEC, 0xB4},
    {SDL_SCANCODE_MEDIASELECT, 0xED, 0xB5},
    {SDL_SCANCODE_AC_HOME, 0xB2, 0xAC},
    {SDL_SCANCODE_CALCULATOR, 0xA1, 0xB7},
};

// The first two arrays are indexed by SDL scancode and the third by scan code. They start at zero,
// which is what a key missing from the list keeps.
struct KeyTables {
    std::array<BYTE, SDL_NUM_SCANCODES> scanCode{};
    std::array<BYTE, SDL_NUM_SCANCODES> virtualKey{};
    std::array<SDL_Scancode, 256> sdl{};
};

// The compiler evaluates this for the constant below, so a row whose scancode lies outside the
// arrays stops the build instead of writing past their end.
constexpr KeyTables buildTables()
{
    KeyTables t;
    for (auto& s : t.sdl)
        s = SDL_SCANCODE_UNKNOWN;
    for (const KeyEntry& e : keyEntries) {
        // Here a later row for the same scancode would win, while in the reverse array the first
        // row wins. Going there and back can therefore change the key: NONUSHASH gives 0x2B, and
        // 0x2B gives BACKSLASH.
        t.scanCode[e.sdl] = e.scanCode;
        t.virtualKey[e.sdl] = e.virtualKey;
        // The first key listed for a scan code is the one it names.
        if (t.sdl[e.scanCode] == SDL_SCANCODE_UNKNOWN)
            t.sdl[e.scanCode] = e.sdl;
    }
    return t;
}

constexpr KeyTables tables = buildTables();

}  // namespace

BYTE keyScanCodeFromSdl(SDL_Scancode scancode)
{
    // An index outside the array is answered like a key that has no scan code, so callers need not
    // check what SDL reports.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return tables.scanCode[scancode];
}

SDL_Scancode keySdlFromScanCode(BYTE scanCode)
{
    // The array has 256 entries, one for each value of a BYTE, so no range check is needed.
    return tables.sdl[scanCode];
}

BYTE keyVirtualKeyFromSdl(SDL_Scancode scancode)
{
    // A key can have a scan code and still give 0 here: SDL_SCANCODE_POWER has 0xDE but no virtual
    // key. Callers should not take one lookup's 0 as an answer for the other.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return tables.virtualKey[scancode];
}

LPARAM keyMessageScanBits(BYTE scanCode)
{
    // Bit 7 is taken off the scan code and becomes bit 24. The right arrow, 0xCD, leaves 0x4D in
    // bits 16 to 22 and is extended, which gives 0x014D0000.
    LPARAM bits = static_cast<LPARAM>(scanCode & 0x7F) << 16;
    bool extended = (scanCode & 0x80) != 0;
    // The key list has Num Lock as 0x45 and Pause as 0xC5, the reverse of what key messages carry.
    // After the flip Num Lock gives 0x01450000 and Pause 0x00450000.
    if ((scanCode & 0x7F) == 0x45)
        extended = !extended;
    if (extended)
        bits |= LPARAM{1} << 24;
    return bits;
}
