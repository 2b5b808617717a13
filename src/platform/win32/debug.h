// Debugger output: what the program tells whoever debugs it, never the player.
// A line goes to the program's log when one is set (the event log sets it),
// and to stderr only with ZEPT_DEBUG_OUTPUT=1 in the environment; a sink,
// when set, receives the lines instead of both (tests read what a component
// reported).
#pragma once

#include "platform/win32/types.h"

void OutputDebugStringA(LPCSTR text);
// The same, formatted as printf formats (at most 1023 characters).
void debugOutputPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using DebugOutputSink = void (*)(const char* text);
void debugOutputSetSink(DebugOutputSink sink);
// Where the program keeps the lines; called on whichever thread wrote one.
void debugOutputSetLog(DebugOutputSink log);
