// The one table of physical keys: SDL scancodes to the set-1 scan codes that the
// game's key tables and the keyboard device use (bit 7 set for an extended key),
// and to the virtual-key codes of key messages. Keys are physical, so a key keeps
// its code whatever the keyboard layout; virtual-key codes are those a US layout
// gives.
#pragma once

#include <SDL.h>

#include "platform/win32/types.h"

// Virtual-key codes used by this layer and its callers.
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F10 = 0x79;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_SCROLL = 0x91;
constexpr BYTE VK_OEM_1 = 0xBA;
constexpr BYTE VK_OEM_PLUS = 0xBB;
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_MINUS = 0xBD;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF;
constexpr BYTE VK_OEM_3 = 0xC0;
constexpr BYTE VK_OEM_4 = 0xDB;
constexpr BYTE VK_OEM_5 = 0xDC;
constexpr BYTE VK_OEM_6 = 0xDD;
constexpr BYTE VK_OEM_7 = 0xDE;
constexpr BYTE VK_OEM_102 = 0xE2;

// Set-1 scan code of a key, 0x80 marking an extended key; 0 for a key with none.
BYTE keyScanCodeFromSdl(SDL_Scancode scancode);
// The key with a given set-1 scan code; SDL_SCANCODE_UNKNOWN when none has it.
SDL_Scancode keySdlFromScanCode(BYTE scanCode);
// Virtual-key code of a key; 0 for a key with none.
BYTE keyVirtualKeyFromSdl(SDL_Scancode scancode);

// The lParam bits 16-24 of a key message for a set-1 scan code: the low seven
// bits, and bit 24 for an extended key. Num Lock and Pause share scan code 0x45
// and are told apart the other way round: Num Lock carries the extended bit.
LPARAM keyMessageScanBits(BYTE scanCode);
