/*
 * Defines the call trace hook, without an explicit initial value.
 */
#include "app/call_trace.h"

CallTraceHook callTraceHook;
