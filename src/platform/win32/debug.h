// Debugger output. Lines go to stderr; a sink, when set, receives them instead
// (tests read what a component reported).
#pragma once

#include "platform/win32/types.h"

void OutputDebugStringA(LPCSTR text);

using DebugOutputSink = void (*)(const char* text);
void debugOutputSetSink(DebugOutputSink sink);
