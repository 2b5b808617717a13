// Small services of the game loop that other parts call: the accept-or-cancel
// test of every wait for a key, the texture search path, the render-list
// draws, the replay overlay step, the clearing of a level's temporary objects,
// race-state helpers and the music thread's wait.
#pragma once

#include <cstdint>

#include "app/input_bindings.h"
#include "platform/win32/types.h"

struct GenObject;
struct MusicManager;

// Scan codes of the keyboard device that the accept test reads.
constexpr std::int32_t scanEscape = 1;
constexpr std::int32_t scanReturn = 28;
constexpr std::int32_t scanLeftAlt = 56;
constexpr std::int32_t scanSpace = 57;
constexpr std::int32_t scanKeypadEnter = 156;
constexpr std::int32_t scanRightAlt = 184;

// 1 when player 0 or 1 accepts or cancels (Alt+Enter, which toggles full
// screen, does not count).
std::int32_t inputAcceptOrCancelPressed();
// The directory of `file` with the sub-folder, as the image search path; 1,
// or 0 for a null file or a failed allocation.
std::int32_t setTexturePath(const char* file, const char* subFolder);
void renderListDraw(std::int32_t list);
void objectChainRunHooks(std::int32_t list);
void replayOverlayStep();
// The destroy hook of the saved-game object, which a level's temporary objects
// keep; and the one object kept with its update cleared.
extern void (*savedGameObjectHook)(GenObject* object);
extern GenObject* keptObject;
void levelClearTemporaryObjects();
bool gameIsHeldOrChanging();
std::int32_t carGetFinishState(std::int32_t flag);
std::int32_t raceGetStartFlag();
// One wait of the music thread: the notification event or queued input; on
// the event, the notifications are drained and that result returned.
DWORD soundWaitForEvent(MusicManager* manager);
