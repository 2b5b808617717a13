// The sound and music layer as the game loop calls it. Only the least is
// here: the calls the frame, the start-up and the level change make, with no
// voices or samples behind them yet, and the music thread with its
// notification event, which waits for the music performance's notifications.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

struct GenObject;

void soundInit();
void soundShutdown();
void soundStopAll();
void soundFreeAllSamples();
// Silences every playing request above the menu sounds (the argument is 0).
void soundPauseGameSounds(std::int32_t flag);
void soundResumeGameSounds();
void soundUpdateLoops();
void soundUpdateRequests();
void soundLoadGameSounds(const char* first, const char* second);
void soundSetMusicVolumeOption(float volume);

// The music manager: the notification event the performance signals and the
// thread that waits on it.
struct MusicManager {
    HANDLE notifyEvent;  // auto-reset
    HANDLE thread;
    std::atomic<bool> running;
};
extern MusicManager* musicManager;
// The music-playing word, cleared before every music step of a level change.
extern std::int32_t musicPlaying;

// Creates the music manager, its event and its thread, and marks music on.
void musicInit();
// Ends the music thread, waits for it and frees the manager.
void musicShutdown();
// The music thread: waits for notifications while the manager runs.
DWORD musicThreadProc(void* parameter);
// Handles every pending notification; 0, or 1 when a query fails.
std::int32_t musicDrainNotifications(MusicManager* manager);
void musicSetVolume(std::int32_t volume, std::int32_t fadeMs);
void musicStop();
void musicUnload();
void musicPlay();

// The background-music controller object.
extern GenObject* bgmControlObject;
void bgmControlCreate(const char* first, float firstVolume, const char* second, float secondVolume,
                      const char* third, float thirdVolume);
// Stops the music and destroys the controller.
void bgmControlStop();

// The update handler of the player positional-sound object.
void playerSoundObjectCode(GenObject* object);
