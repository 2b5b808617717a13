/*
 * Holds the single trace hook, null at start, so calls report nothing.
 */
#include "kit/loop/call_trace.h"

CallTraceHook callTraceHook;
