// Small services of the game loop that other parts call: the accept-or-cancel
// test of every wait for a key, the texture search path, the render-list
// draws, the replay overlay step, the clearing of a level's temporary objects,
// race-state helpers and the music thread's wait.
#pragma once

#include <cstdint>

#include "kit/input/input_bindings.h"
#include "platform/win32/types.h"

struct Clump;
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
// Each object of the render list whose model flag is set: its draw routine,
// else its atomic's render callback. No render state is changed.
void renderListDraw(std::int32_t list);
// The draw routine of each object of the render list that has one.
void objectChainRunHooks(std::int32_t list);
// Takes the clump out of its world and destroys it; returns it (a world
// visitor, so that every clump of the level world can go at shutdown).
Clump* clumpDestroyVisitor(Clump* clump, void* data);
// The set-up of a level's cut-scene camera ("tomCam"): the object spawned
// from the text, with a zeroed camera record, a new frame, the look-at
// update and the camera destroy callback; its pool index goes to slotOut
// (-1 and null when it cannot be spawned).
GenObject* scriptCameraSetup(const char* text, std::int32_t* slotOut);
// The set-up of its target ("tomCamTarget"): spawned with the empty update
// and a new frame, and made the target of the camera object at ownerSlot.
GenObject* scriptCameraTargetSetup(const char* text, std::int32_t* slotOut, std::int32_t ownerSlot);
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
