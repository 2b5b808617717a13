// The music thread's wait for its notification event.
#pragma once

#include "platform/win32/types.h"

struct MusicManager;

// One wait of the music thread: the notification event or queued input; on
// the event, the notifications are drained and that result returned.
DWORD soundWaitForEvent(MusicManager* manager);
