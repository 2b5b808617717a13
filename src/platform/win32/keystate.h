// The toggle state of the lock keys, as the keyboard device reads it.
#pragma once

#include "platform/win32/keys.h"

// Bit 0: the key's toggle is on; bit 15: the key is down. Knows the three lock
// keys only; any other key reads 0.
std::int16_t GetKeyState(int virtualKey);
