#include "frame/loop_services.h"

#include <cstring>

#include "view/camera/cameras.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

void (*savedGameObjectHook)(GenObject* object);
GenObject* keptObject;

namespace {

bool keyDown(std::int32_t scanCode)
{
    const ControlState* key = keyboardGetKey(scanCode);
    return key && key->down;
}

bool actionPressed(std::int32_t player, std::int32_t action)
{
    const ActionState* state = playerActionMaps[player].GetAction(action);
    return state && state->pressed;
}

bool mouseClickInsideWindow()
{
    const ControlState* button = mouseGetButton(0);
    if (!button || !button->down)
        return false;
    RECT client{};
    if (!appWindow.window || !GetClientRect(appWindow.window, &client))
        return false;
    return mouseState.x >= client.left && mouseState.x < client.right && mouseState.y >= client.top &&
           mouseState.y < client.bottom;
}

}  // namespace

std::int32_t inputAcceptOrCancelPressed()
{
    const bool returnDown = keyDown(scanReturn) || keyDown(scanKeypadEnter);
    const bool altDown = keyDown(scanLeftAlt) || keyDown(scanRightAlt);
    bool accepted = keyDown(scanSpace) || keyDown(scanEscape);
    for (std::int32_t player = 0; player < 2; ++player)
        accepted = accepted || actionPressed(player, actionMenuAccept) || actionPressed(player, actionMenuCancel);
    if (mouseClickInsideWindow())
        return 1;
    if (accepted)
        return returnDown && altDown ? 0 : 1;
    return returnDown && !altDown ? 1 : 0;
}

std::int32_t setTexturePath(const char* file, const char* subFolder)
{
    if (!file)
        return 0;
    const char* slash = nullptr;
    for (const char* c = file; *c; ++c) {
        if (*c == '\\' || *c == '/')
            slash = c;
    }
    const std::size_t directory = slash ? static_cast<std::size_t>(slash - file) + 1 : 0;
    const std::size_t folder = subFolder ? std::strlen(subFolder) + 1 : 0;
    char* path = static_cast<char*>(engineAlloc(directory + folder + 1, memoryHintScratch));
    if (!path)
        return 0;
    std::memcpy(path, file, directory);
    if (subFolder) {
        std::memcpy(path + directory, subFolder, folder - 1);
        path[directory + folder - 1] = '\\';
    }
    path[directory + folder] = '\0';
    char* converted = pathToBackslashes(path);
    engineFree(path);
    if (!converted)
        return 0;
    imageSetPath(converted);
    pathFree(converted);
    return 1;
}

void renderListDraw(std::int32_t list)
{
    if (list < 0 || list >= objectRenderListCount)
        return;
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[list]; object; object = next) {
        next = object->renderNext;
        if (!object->modelFlag)
            continue;
        if (object->drawRoutine)
            object->drawRoutine(object);
        else if (object->atomic && object->atomic->renderCallback)
            object->atomic->renderCallback(object->atomic);
    }
}

void objectChainRunHooks(std::int32_t list)
{
    if (list < 0 || list >= objectRenderListCount)
        return;
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[list]; object; object = next) {
        next = object->renderNext;
        if (object->drawRoutine)
            object->drawRoutine(object);
    }
}

Clump* clumpDestroyVisitor(Clump* clump, void*)
{
    if (!clump)
        return nullptr;
    if (SceneWorld* world = clumpGetWorld(clump))
        worldDetachClump(world, clump);
    clumpDestroy(clump);
    return clump;
}

namespace {

// A new frame at the object's position, unless it has one.
bool giveFrame(GenObject* object)
{
    if (object->frame)
        return true;
    object->frame = frameCreate();
    if (!object->frame)
        return false;
    objectUpdateFramePosition(object);
    return true;
}

GenObject* spawnCameraObject(const char* text, std::int32_t* slotOut)
{
    GenObject* object = text ? objectFromIndex(levelSpawnNamedObject(text)) : nullptr;
    if (object && !giveFrame(object)) {
        objectDestroy(object);
        object = nullptr;
    }
    if (slotOut)
        *slotOut = object ? object->poolIndex : -1;
    return object;
}

}  // namespace

GenObject* scriptCameraSetup(const char* text, std::int32_t* slotOut)
{
    GenObject* camera = spawnCameraObject(text, slotOut);
    if (!camera)
        return nullptr;
    if (!objectAllocData(camera, static_cast<std::int32_t>(sizeof(CutSceneCamera)))) {
        objectDestroy(camera);
        if (slotOut)
            *slotOut = -1;
        return nullptr;
    }
    camera->update = lookAtTargetCode;
    camera->destroyCallback = cutSceneCameraDestroy;
    return camera;
}

GenObject* scriptCameraTargetSetup(const char* text, std::int32_t* slotOut, std::int32_t ownerSlot)
{
    GenObject* owner = objectFromIndex(ownerSlot);
    auto* record = owner && owner->destroyCallback == cutSceneCameraDestroy ? static_cast<CutSceneCamera*>(owner->data)
                                                                            : nullptr;
    GenObject* target = record ? spawnCameraObject(text, slotOut) : nullptr;
    if (!target) {
        if (slotOut)
            *slotOut = -1;
        return nullptr;
    }
    target->update = emptyObjectCode;
    record->target = target;
    return target;
}

void replayOverlayStep()
{
    if (versusFlag && cameraFollowArgument != 1 && !replayAllowed)
        return;
    if (replayPlaying || raceIsComputerOnly())
        return;
    if (mainCamera && cameraStartRender(mainCamera)) {
        replayControlsInit();
        replayDrawHud();
        cameraFinishRender(mainCamera);
    }
    replayUpdate(0);
}

void levelClearTemporaryObjects()
{
    GenObject* next = nullptr;
    for (GenObject* object = objectStateLists[objectTemporaryList]; object; object = next) {
        next = object->stateNext;
        if (savedGameObjectHook && object->destroyCallback == savedGameObjectHook)
            continue;
        if (object == keptObject) {
            object->update = nullptr;
            continue;
        }
        objectDestroy(object);
        // The destroy may have taken the next one too (a child): start over;
        // destroyed objects have left the list and kept ones stay as they are.
        if (next && next->stateList != objectTemporaryList)
            next = objectStateLists[objectTemporaryList];
    }
    objectRunAll();
}

bool gameIsHeldOrChanging()
{
    return gameState == 3 || gameState == 4 || levelReloadRequest != 0;
}

std::int32_t carGetFinishState(std::int32_t flag)
{
    return flag ? 14 : 13;
}

std::int32_t raceGetStartFlag()
{
    if (raceStartFlag == 0)
        raceStartCountdown = -300;
    return raceStartFlag;
}

DWORD soundWaitForEvent(MusicManager* manager)
{
    if (!manager)
        return WAIT_FAILED;
    const DWORD result = MsgWaitForMultipleObjects(1, &manager->notifyEvent, FALSE, INFINITE, QS_ALLINPUT);
    if (result != WAIT_OBJECT_0)
        return result;
    return static_cast<DWORD>(musicDrainNotifications(manager));
}
