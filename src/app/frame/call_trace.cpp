/*
 * Defines the frame code's call trace hook, without an explicit initial value.
 */
#include "app/frame/call_trace.h"

CallTraceHook callTraceHook;
