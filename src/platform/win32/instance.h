// One running copy per user. A copy claims a name by holding an exclusive lock
// on a file in the user's runtime directory ($XDG_RUNTIME_DIR, else a private
// directory under /tmp). The lock goes with the process, so a copy that crashed
// leaves nothing behind that blocks the next start. The holder listens on a
// local socket beside the lock so that another copy can ask it to bring its
// window forward.
#pragma once

#include "platform/win32/types.h"

enum class InstanceClaim {
    Claimed,        // this process holds the name (now or from before)
    HeldElsewhere,  // another running process holds it
    Failed,         // no usable directory or lock: nothing can be said
};

// Keeps the claim until instanceRelease or the end of the process.
// holderProcess (may be null) receives the other holder's process id, 0 when
// unknown.
InstanceClaim instanceClaim(const char* name, DWORD* holderProcess);
void instanceRelease(const char* name);
bool instanceIsClaimed(const char* name);
// Asks the holder of the name to bring its window forward; false when none
// answers.
bool instanceNudge(const char* name);
// Called on a thread of its own with the claimed name when another copy asks.
// Returns the handler it replaces.
using InstanceNudgeHandler = void (*)(const char* name);
InstanceNudgeHandler instanceSetNudgeHandler(InstanceNudgeHandler handler);
// Where locks live; null returns to the default. For tests.
void instanceSetDirectory(const char* directory);
