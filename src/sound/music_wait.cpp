/*
 * Blocks the music thread until its event or window input arrives; on the event,
 * musicDrainNotifications runs and supplies the result.
 */
#include "sound/music_wait.h"

#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

DWORD soundWaitForEvent(MusicManager* manager)
{
    if (!manager)
        return WAIT_FAILED;
    const DWORD result = MsgWaitForMultipleObjects(1, &manager->notifyEvent, FALSE, INFINITE, QS_ALLINPUT);
    if (result != WAIT_OBJECT_0)
        return result;
    return static_cast<DWORD>(musicDrainNotifications(manager));
}
