/*
 * Provides a sound layer in which most calls only leave a trace line and play nothing. Real state
 * is kept for two things, the music thread and the controller object. musicInit starts the thread,
 * which loops in soundWaitForEvent until musicShutdown clears the running flag and signals the
 * event. The controller is a single pool object whose update does nothing, held in
 * bgmControlObject from bgmControlCreate to bgmControlStop.
 */
#include "sound/sound.h"

#include <cstdio>

#include "app/call_trace.h"
#include "app/loop_services.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/win32/sync.h"

MusicManager* musicManager;
std::int32_t musicPlaying;
GenObject* bgmControlObject;

void soundInit()
{
    callTrace("soundInit");
}

void soundShutdown()
{
    callTrace("soundShutdown");
}

void soundStopAll()
{
    callTrace("soundStopAll");
}

void soundFreeAllSamples()
{
    callTrace("soundFreeAllSamples");
}

void soundPauseGameSounds(std::int32_t flag)
{
    callTrace("soundPauseGameSounds", flag);
}

void soundResumeGameSounds()
{
    callTrace("soundResumeGameSounds");
}

void soundUpdateLoops()
{
    callTrace("soundUpdateLoops");
}

void soundUpdateRequests()
{
    callTrace("soundUpdateRequests");
}

void soundLoadGameSounds(const char*, const char*)
{
    callTrace("soundLoadGameSounds");
}

void soundSetMusicVolumeOption(float) {}

void musicInit()
{
    if (musicManager)
        return;
    auto* manager = new MusicManager{};
    manager->notifyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Must be true before the thread exists, since its loop tests the flag first.
    manager->running = true;
    if (manager->notifyEvent)
        manager->thread = CreateThread(nullptr, 0, musicThreadProc, manager, 0, nullptr);
    // Reached without an event as well as without a thread; musicManager stays null, so a later
    // call can try again.
    if (!manager->thread) {
        std::printf("musicInit: no music thread\n");
        if (manager->notifyEvent)
            CloseHandle(manager->notifyEvent);
        delete manager;
        return;
    }
    musicManager = manager;
    musicPlaying = 1;
    callTrace("musicInit");
}

void musicShutdown()
{
    MusicManager* manager = musicManager;
    if (!manager)
        return;
    // Clear, signal, wait, then close: the thread wakes to a false flag, and the manager it reads
    // is deleted only after it has ended.
    manager->running = false;
    SetEvent(manager->notifyEvent);
    WaitForSingleObject(manager->thread, INFINITE);
    CloseHandle(manager->thread);
    CloseHandle(manager->notifyEvent);
    musicManager = nullptr;
    delete manager;
    callTrace("musicShutdown");
}

DWORD musicThreadProc(void* parameter)
{
    auto* manager = static_cast<MusicManager*>(parameter);
    while (manager->running) {
        // A wait that fails would fail again at once: end the thread rather
        // than spin.
        if (soundWaitForEvent(manager) == WAIT_FAILED) {
            std::printf("music thread: the notification wait failed\n");
            return 1;
        }
    }
    return 0;
}

std::int32_t musicDrainNotifications(MusicManager*)
{
    // Nothing is queued here; 0 equals WAIT_OBJECT_0, so the thread's loop carries on.
    return 0;
}

void musicSetVolume(std::int32_t volume, std::int32_t)
{
    callTrace("musicSetVolume", volume);
}

void musicStop()
{
    callTrace("musicStop");
}

void musicUnload()
{
    callTrace("musicUnload");
}

void musicPlay()
{
    callTrace("musicPlay");
}

namespace {

void bgmControlCode(GenObject*) {}

}  // namespace

void bgmControlCreate(const char*, float, const char*, float, const char*, float)
{
    callTrace("bgmControlCreate");
    // One controller at a time: a second call leaves the first in place.
    if (bgmControlObject)
        return;
    bgmControlObject = objectCreateNamed(nullptr, -1, objKindCode, bgmControlCode, "bgmControlCode");
    if (bgmControlObject)
        bgmControlObject->ownerSlot = &bgmControlObject;
}

void bgmControlStop()
{
    callTrace("bgmControlStop");
    if (bgmControlObject) {
        objectDestroy(bgmControlObject);
        bgmControlObject->update = nullptr;
        bgmControlObject = nullptr;
    }
}

void playerSoundObjectCode(GenObject*) {}
