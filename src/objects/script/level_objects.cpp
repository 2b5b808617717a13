// The object blocks of a level object file: spawning, placing, the set-up
// phases, animation keys and cut-scene cameras; and the back-end setters.
#include <cstdlib>
#include <cstring>

#include "kit/common/blockpool.h"
#include "objects/script/script_cameras.h"
#include "engine/core/string_funcs.h"
#include "engine/world/world.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"

const char* levelSpawnArgs;

void levelSetSpawnArgs(const char* args)
{
    // Only the pointer is kept here, so the text must stay valid until another call replaces or
    // clears it.
    levelSpawnArgs = args;
}

namespace {

// Creation labels objects after their creator.
constexpr char spawnerName[] = "level_objects.cpp";
// A spawn while this many objects live reclaims the dead list first.
constexpr std::int32_t spawnReclaimThreshold = 3070;

// The object of the state word when it is live.
GenObject* openObject(const std::int32_t* state)
{
    // The state word holds the pool index of the object whose block is open, or -1 when none is.
    // Going through scriptObject each time also catches an object that died after its block was
    // opened.
    return *state >= 0 ? scriptObject(*state) : nullptr;
}

// Reads three floats when exactly three are left.
bool readVector(ScriptLine* line, float* a, float* b, float* c)
{
    // The count is checked before anything is read, so a line with too few or too many values
    // leaves the outputs and the reading position as they were.
    if (scriptArgsLeft(line) != 3)
        return false;
    *a = scriptArgFloat(line);
    *b = scriptArgFloat(line);
    *c = scriptArgFloat(line);
    return true;
}

// Opens an object block by leaving the new pool index in the state word, where the lines that
// follow find it. A failed spawn is reported here and still returns 1, but leaves a negative
// index, so later lines of the block, such as "pos:" and "end_obj:", return 0 without touching an
// object.
std::int32_t begin_objCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    const char* text = scriptArgNext(line);
    *state = levelSpawnNamedObject(text);
    if (*state < 0)
        scriptReport("object \"%.64s\" not made: no such definition, no model, or the pool is full", text);
    return 1;
}

// One handler for the position, rotation and scale lines, with the setter fixed by the template
// argument. The values are passed on in file order, because the axis exchange belongs to the
// setter. Doing it here as well would apply it twice.
template <void (*Setter)(std::int32_t, float, float, float)>
std::int32_t objectVectorCmdExe(ScriptLine* line, std::int32_t* state)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (!openObject(state) || !readVector(line, &a, &b, &c))
        return 0;
    Setter(*state, a, b, c);
    return 1;
}

// Phase 1 of the object's own definition's set-up.
std::int32_t setupPhaseOne(std::int32_t index)
{
    // The definition index is used as it stands, without resolving an alias, so an alias with its
    // own set-up runs that one here, whereas end_objCmdExe uses the set-up of the resolved
    // definition. With no live object, no definition or no set-up, the result is 1.
    GenObject* object = scriptObject(index);
    const ObjDef* def = object ? objDefGet(object->definition) : nullptr;
    return def && def->setup ? def->setup(1, index) : 1;
}

std::int32_t no_userpropsCmdExe(ScriptLine*, std::int32_t* state)
{
    if (!openObject(state))
        return 0;
    setupPhaseOne(*state);
    return 1;
}

// Runs the same phase as no_userpropsCmdExe but keeps the result in scriptContinueFlag, which the
// other handler leaves alone.
std::int32_t begin_userpropsCmdExe(ScriptLine*, std::int32_t* state)
{
    if (!openObject(state))
        return 0;
    scriptContinueFlag = setupPhaseOne(*state);
    return 1;
}

// Closes the block with set-up phase 2. It tests the state word itself and not openObject, so that
// the word goes back to -1 even when the object is already gone.
std::int32_t end_objCmdExe(ScriptLine*, std::int32_t* state)
{
    if (*state < 0)
        return 0;
    // An object its set-up destroyed has nothing left to finish.
    if (GenObject* object = scriptObject(*state)) {
        const ObjDef* def = objDefGet(objDefResolveAlias(object->definition));
        if (def && def->setup)
            def->setup(2, *state);
    }
    *state = -1;
    return 1;
}

// Animation keys.

std::int32_t begin_animationCmdExe(ScriptLine*, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object)
        return 0;
    // An existing block is kept with its tracks, so a second "begin_animation:" adds to the first.
    // A new one is zeroed, because the track handlers take a null pointer to mean that a track has
    // not been made yet.
    if (!object->animBlock) {
        object->animBlock = static_cast<AnimBlock*>(std::calloc(1, sizeof(AnimBlock)));
        if (!object->animBlock)
            return 0;
    }
    return 1;
}

using TrackInit = void (*)(AnimTrack*);
constexpr TrackInit trackInit[animSlotCount] = {animTrackInitKeys64, animTrackInitKeys40, animTrackInitKeys80,
                                                animTrackInitKeys8,  animTrackInitKeys16, animTrackInitKeys16,
                                                animTrackInitKeys32};

// Makes the empty track that the key lines of this slot then fill, so it has to come before them.
// The count fixes the capacity: nextKey refuses keys beyond it. A count of 0 leaves a track
// without a key array, and then any key line for it is reported.
template <std::int32_t Slot>
std::int32_t totalKeysCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) < 1)
        return 0;
    const std::int32_t count = scriptArgInt(line);
    // The limit is tested before the allocation, so the count cannot turn into a huge size when
    // cast. The largest request is 100000 scale keys of 80 bytes, which is 8,000,000 bytes.
    if (!object->animBlock || count < 0 || count > animTrackKeyLimit) {
        scriptReport("key count %d outside 0 to %d, or no \"begin_animation:\" before it", count, animTrackKeyLimit);
        return 1;
    }
    // Cut-scene cameras get no rotation samples. rot_trackCmdExe makes the same test and drops its
    // lines, so the missing track is not reported once per line.
    if (Slot == animSlotRotationSamples && object->update == lookAtTargetCode)
        return 1;
    AnimTrack*& track = object->animBlock->tracks[Slot];
    // A repeated "total" line starts the track afresh: the old keys are freed with it, and the
    // slot is nulled so that it never points at freed memory if the allocation below fails.
    if (track) {
        std::free(track->keys);
        std::free(track);
        track = nullptr;
    }
    track = static_cast<AnimTrack*>(std::calloc(1, sizeof(AnimTrack)));
    if (!track)
        return 0;
    animTrackClear(track);
    if (count > 0) {
        track->keys = std::calloc(static_cast<std::size_t>(count), static_cast<std::size_t>(animSlotKeySize[Slot]));
        if (!track->keys) {
            std::free(track);
            track = nullptr;
            return 0;
        }
        track->keyCount = static_cast<std::uint32_t>(count);
    }
    trackInit[Slot](track);
    return 1;
}

// The next key of the object's track, or null (reported) when there is no
// track or it is full.
unsigned char* nextKey(GenObject* object, std::int32_t slot)
{
    // The cursor counts the finished keys, and the address is cursor times record size: with three
    // position keys done, the next starts at byte 192. The cursor does not move here. Callers
    // advance it through countKey once the key is complete, so a key given up halfway is
    // overwritten by the next one. They return 1 on null because the problem has been reported
    // already.
    AnimTrack* track = object->animBlock ? object->animBlock->tracks[slot] : nullptr;
    if (!track || !track->keys || track->cursor >= track->keyCount) {
        scriptReport("more keys than the track's \"total\" line made room for");
        return nullptr;
    }
    return static_cast<unsigned char*>(track->keys) + static_cast<std::size_t>(track->cursor) * animSlotKeySize[slot];
}

void countKey(GenObject* object, std::int32_t slot)
{
    ++object->animBlock->tracks[slot]->cursor;
}

void putFloat(unsigned char* key, std::int32_t offset, float value)
{
    // Key records are raw bytes addressed by offset, so the value is copied in with memcpy instead
    // of being written through a cast pointer.
    std::memcpy(key + offset, &value, sizeof value);
}

// Reads n floats into the key from offset on.
void putFloats(unsigned char* key, std::int32_t offset, ScriptLine* line, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        putFloat(key, offset + 4 * i, scriptArgFloat(line));
}

std::uint8_t keyType(const char* name)
{
    char lower[32];
    // strncpy writes no terminator when the name fills the buffer, hence the explicit zero.
    // Cutting a name at 31 characters cannot create a false match, since the longest known name
    // has 14.
    std::strncpy(lower, name, sizeof lower - 1);
    lower[sizeof lower - 1] = '\0';
    stringToLower(lower);
    if (std::strcmp(lower, "ak_type_tcb") == 0)
        return animKeyTcb;
    if (std::strcmp(lower, "ak_type_bezier") == 0)
        return animKeyBezier;
    if (std::strcmp(lower, "ak_type_linear") == 0)
        return animKeyLinear;
    return animKeyOther;
}

// Time, then (a, c, -b) or, for scales, (a, c, b), from offset on.
void putTimeAndVector(unsigned char* key, std::int32_t offset, ScriptLine* line, bool scale)
{
    putFloat(key, offset, scriptArgFloat(line) / scriptKeyTicksPerSecond);
    // The three values are read in separate statements because C++ does not fix the order in which
    // call arguments are evaluated, and because c is stored before b. For example, "4800 1 2 3"
    // gives time 1.0 and the vector (1, 3, -2), or (1, 3, 2) for a scale.
    const float a = scriptArgFloat(line);
    const float b = scriptArgFloat(line);
    const float c = scriptArgFloat(line);
    putFloat(key, offset + 4, a);
    putFloat(key, offset + 8, c);
    putFloat(key, offset + 12, scale ? b : -b);
}

// The three typed keys: type, time and vector (scale keys four more
// floats), then a tcb key's five or a bezier key's six extras. A key whose
// reads are incomplete keeps its type and is not counted.
template <std::int32_t Slot>
std::int32_t typedKeyCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    // The values that must follow the type: time and vector make 4, and a scale key's four further
    // floats make 8.
    const std::int32_t base = Slot == animSlotScaleKeys ? 8 : 4;
    if (!object || scriptArgsLeft(line) < 1)
        return 0;
    unsigned char* key = nextKey(object, Slot);
    if (!key)
        return 1;
    const std::uint8_t type = keyType(scriptArgNext(line));
    key[0] = type;
    // The type name has already been consumed, so this counts only the numbers after it.
    if (scriptArgsLeft(line) < base)
        return 0;
    putTimeAndVector(key, 4, line, Slot == animSlotScaleKeys);
    if (Slot == animSlotScaleKeys)
        putFloats(key, 20, line, 4);
    const std::int32_t size = animSlotKeySize[Slot];
    const std::int32_t left = scriptArgsLeft(line);
    bool complete = true;
    if (type == animKeyTcb) {
        complete = left >= 5;
        // The five tcb values fill the last 20 bytes of the record, so they start at byte 44 of a
        // position key, 20 of a rotation key and 60 of a scale key.
        if (complete)
            putFloats(key, size - 20, line, 5);
    } else if (type == animKeyBezier && Slot != animSlotRotationKeys) {
        complete = left >= 6;
        // The bezier values follow directly on what was read before: from byte 20 after a vector,
        // or from byte 36 after a scale key's four further floats.
        if (complete)
            putFloats(key, Slot == animSlotScaleKeys ? 36 : 20, line, 6);
    }
    if (!complete)
        return 0;
    countKey(object, Slot);
    return 1;
}

std::int32_t fov_keyCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) < 2)
        return 0;
    unsigned char* key = nextKey(object, animSlotFovKeys);
    if (!key)
        return 1;
    // A field of view key has no type byte: its 8 bytes are the time and the value. "2400 45" is
    // stored as 0.5 and 45.
    putFloat(key, 0, scriptArgFloat(line) / scriptKeyTicksPerSecond);
    putFloat(key, 4, scriptArgFloat(line));
    countKey(object, animSlotFovKeys);
    return 1;
}

std::int32_t pos_trackCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) < 4)
        return 0;
    unsigned char* key = nextKey(object, animSlotPositionSamples);
    if (!key)
        return 1;
    // Sample records have no type byte either, so time sits at offset 0 and the vector at 4 to 15,
    // which fills the 16 bytes of a position sample.
    putTimeAndVector(key, 0, line, false);
    countKey(object, animSlotPositionSamples);
    return 1;
}

std::int32_t rot_trackCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) < 4)
        return 0;
    if (object->update == lookAtTargetCode)
        return 1;
    unsigned char* key = nextKey(object, animSlotRotationSamples);
    if (!key)
        return 1;
    putFloat(key, 0, scriptArgFloat(line) / scriptKeyTicksPerSecond);
    const float a = scriptArgFloat(line);
    const float b = scriptArgFloat(line);
    const float c = scriptArgFloat(line);
    // Samples carry fixed offsets of 90 and 180 degrees, so these values do not match those of a
    // "rotate:" line. For a line "4800 10 20 30" the record holds time 1.0, then 100, 30 and 160.
    putFloat(key, 4, a + 90.0f);
    putFloat(key, 8, c);
    putFloat(key, 12, 180.0f - b);
    countKey(object, animSlotRotationSamples);
    return 1;
}

std::int32_t scale_tracksCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) < 8)
        return 0;
    unsigned char* key = nextKey(object, animSlotScaleSamples);
    if (!key)
        return 1;
    putTimeAndVector(key, 0, line, true);
    // Time and vector take bytes 0 to 15, and these four floats the other 16 of the 32-byte
    // record.
    putFloats(key, 16, line, 4);
    countKey(object, animSlotScaleSamples);
    return 1;
}

// Cut-scene cameras.

// The camera data of a cut-scene camera object, or null for any other.
CutSceneCamera* cameraData(GenObject* object)
{
    // The update function serves as the type tag: data is cast to CutSceneCamera only for objects
    // that run lookAtTargetCode. Other code must keep to this test before using the cast.
    return object && object->update == lookAtTargetCode ? static_cast<CutSceneCamera*>(object->data) : nullptr;
}

std::int32_t begin_tomcameraCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) < 1)
        return 0;
    const char* name = scriptArgNext(line);
    // The state word is handed to the set-up call, so that the lines up to "begin_tomcam_target:"
    // work on the camera, including general ones such as "pos:" and "rotate:".
    GenObject* camera = scriptCameraSetup("tomCam", state);
    if (!camera) {
        scriptReport("cut-scene camera \"%.64s\" not made: no \"tomCam\" definition, or the pool is full", name);
        *state = -1;
        return 1;
    }
    static_cast<CutSceneCamera*>(camera->data)->name = scriptStringCopy(name);
    return 1;
}

// Stores one float in the camera field named by the template argument. With Exactly set, as for
// the time value, a line with extra arguments is refused; otherwise the extras are ignored.
template <float CutSceneCamera::*Field, bool Exactly>
std::int32_t cameraFloatCmdExe(ScriptLine* line, std::int32_t* state)
{
    CutSceneCamera* data = cameraData(openObject(state));
    const std::int32_t left = scriptArgsLeft(line);
    if (!data || (Exactly ? left != 1 : left < 1))
        return 0;
    data->*Field = scriptArgFloat(line);
    return 1;
}

// Finishes the camera and moves the state word on to its target. From here on lines such as "pos:"
// act on the target, so whatever is meant for the camera has to come before this line.
std::int32_t begin_tomcam_targetCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* camera = openObject(state);
    CutSceneCamera* data = cameraData(camera);
    if (!data || scriptArgsLeft(line) < 1)
        return 0;
    // These are the offsets rot_trackCmdExe adds to samples, applied here to the rotation already
    // stored. After "rotate: 10 20 30" the camera holds (30, 10, -20), which becomes (30, 100,
    // 160). A "rotate:" line has to come earlier, since it would overwrite them.
    camera->rotation[1] += 90.0f;
    camera->rotation[2] += 180.0f;
    camera->definition = objDefResolveAlias(camera->definition);
    if (!camera->animBlock)
        camera->animBlock = static_cast<AnimBlock*>(std::calloc(1, sizeof(AnimBlock)));
    // The target's index goes into a local first, because the call still needs the camera's index
    // from the state word.
    std::int32_t index = -1;
    if (!scriptCameraTargetSetup("tomCamTarget", &index, *state)) {
        scriptReport("cut-scene camera target not made: no \"tomCamTarget\" definition, or the pool is full");
        *state = -1;
        return 1;
    }
    *state = index;
    return 1;
}

// Closes target and camera together: the state word goes to -1, and "end_tomcamera:" has no effect
// of its own.
std::int32_t end_tomcam_targetCmdExe(ScriptLine*, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object)
        return 0;
    object->definition = objDefResolveAlias(object->definition);
    *state = -1;
    return 1;
}

// AI node names on objects.

std::int32_t firstAINodeCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object || scriptArgsLeft(line) != 1)
        return 0;
    const char* name = scriptArgNext(line);
    // Only objects that stand still keep a node to walk from.
    if (object->update == emptyObjectCode) {
        // The old name is freed first, so a repeated line replaces it. For objects with another
        // update function the line is accepted and ignored.
        std::free(object->ownedBuffers[objectAiNodeBuffer]);
        object->ownedBuffers[objectAiNodeBuffer] = scriptStringCopy(name);
    }
    return 1;
}

void refreshFrame(GenObject* object, void (*update)(GenObject*))
{
    // An object without an engine frame only keeps the stored value.
    if (object->frame)
        update(object);
}

}  // namespace

GenObject* scriptObject(std::int32_t index)
{
    GenObject* object = objectFromIndex(index);
    return objectIsLive(object) ? object : nullptr;
}

// Searches in pool order and returns the first match, ignoring case. The definition's name counts
// only for an object without a name of its own, so a named object cannot be found by its
// definition.
GenObject* objectFindNamed(const char* name)
{
    if (!name)
        return nullptr;
    for (GenObject& object : objectPool) {
        if (!objectIsLive(&object))
            continue;
        const char* own = objectName(&object) ? objectName(&object) : object.definitionName;
        if (own && stringCompareNoCase(own, name) == 0)
            return &object;
    }
    return nullptr;
}

void objectSetPositionFromFile(std::int32_t index, float a, float b, float c)
{
    if (GenObject* object = scriptObject(index)) {
        // A file position of (1, 2, 3) becomes (1, 3, -2). An index without a live object is
        // ignored, here and in the two setters below.
        object->position = Vector3{a, c, -b};
        refreshFrame(object, objectUpdateFramePosition);
    }
}

void objectSetRotationFromFile(std::int32_t index, float a, float b, float c)
{
    if (GenObject* object = scriptObject(index)) {
        // The first two components are placed differently from a position's: file angles (10, 20,
        // 30) are stored as (30, 10, -20).
        object->rotation[0] = c;
        object->rotation[1] = a;
        object->rotation[2] = -b;
        refreshFrame(object, objectBuildFrame);
    }
}

void objectSetScaleFromFile(std::int32_t index, float a, float b, float c)
{
    if (GenObject* object = scriptObject(index)) {
        object->scale = Vector3{a, c, b};
        refreshFrame(object, objectUpdateFrame);
    }
}

void objectSetRenderAdditive(std::int32_t index)
{
    objectSetRenderList(scriptObject(index), renderListAdd);
}

void objectSetRenderSubtractive(std::int32_t index)
{
    objectSetRenderList(scriptObject(index), renderListSub);
}

void objectSetRenderBlended(std::int32_t index)
{
    objectSetRenderList(scriptObject(index), renderListBlend);
}

void objectSetName(std::int32_t index, const char* text)
{
    GenObject* object = scriptObject(index);
    if (!object)
        return;
    // The old name is freed before text is copied, so text must not point into the object's
    // current name. A null text gives an empty name.
    std::free(object->ownedBuffers[objectNameBuffer]);
    char* name = scriptStringCopy(text ? text : "");
    stringToLower(name);
    object->ownedBuffers[objectNameBuffer] = name;
}

std::int32_t levelSpawnNamedObject(const char* text)
{
    if (!text)
        return -1;
    // "<definition>" or "<definition>,<name>".
    const char* comma = std::strchr(text, ',');
    char definitionName[256];
    // Only the first comma splits the text: "crate,Box,2" spawns definition "crate" and names the
    // object "box,2". A definition name of 256 characters or more is refused, as the buffer also
    // needs room for the terminator.
    const std::size_t nameLength = comma ? static_cast<std::size_t>(comma - text) : std::strlen(text);
    if (nameLength >= sizeof definitionName)
        return -1;
    std::memcpy(definitionName, text, nameLength);
    definitionName[nameLength] = '\0';

    // Clears any argument text left by an earlier spawn, so that set-up code does not read it for
    // this object.
    levelSetSpawnArgs(nullptr);
    // Two indices are kept: found is the definition the text names, final the one it stands for if
    // it is an alias. Usability is tested on final, and the model is loaded only when that test
    // fails.
    const std::int32_t found = objDefFindByName(definitionName);
    const std::int32_t final = objDefResolveAlias(found);
    if (found < 0 || (!objDefUsable(final) && objDefLoadModel(found) < 0))
        return -1;
    const ObjDef* def = objDefGet(final);
    const std::int32_t kind = def->kind;
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    const std::int32_t createIndex = kind == objKindEffect ? 0 : final;
    GenObject* object = objectCreateNamed(&origin, createIndex, kind, nullptr, spawnerName);
    // A full pool gets one more try after the dead objects are reclaimed. When the first try
    // succeeds, the reclaim comes after the spawn and only once more than 3070 objects are live.
    if (!object) {
        objectReclaimDead();
        object = objectCreateNamed(&origin, createIndex, kind, nullptr, spawnerName);
    } else if (objectLiveCount() > spawnReclaimThreshold) {
        objectReclaimDead();
    }
    if (!object)
        return -1;
    // Creation was given index 0 for an effect and the resolved index otherwise, so the definition
    // the text named is put back here. setupPhaseOne relies on this to reach an alias's own
    // set-up.
    object->definition = found;
    object->definitionName = objDefGet(found)->name;
    // Without a comma the object gets no name of its own, and objectFindNamed falls back on
    // definitionName. "crate," gives the name "crate,".
    if (comma)
        objectSetName(object->poolIndex, comma[1] ? comma + 1 : text);
    return object->poolIndex;
}

void worldSectorBoxes(SceneWorld* world)
{
    if (world)
        worldComputeSectorBoxes(world);
}

void levelObjectCommandsRegister()
{
    // Keywords include their colon. Several share a handler or a template, so the last column
    // gives each its own label. The closing words "end_userprops:", "end_animation:" and
    // "end_tomcamera:" are registered with a handler that has no effect.
    static const ScriptCommandEntry entries[] = {
        {"begin_obj:", nullptr, begin_objCmdExe, "begin_objCmdExe"},
        {"pos:", nullptr, objectVectorCmdExe<objectSetPositionFromFile>, "posCmdExe"},
        {"rotate:", nullptr, objectVectorCmdExe<objectSetRotationFromFile>, "rotateCmdExe"},
        {"scale:", nullptr, objectVectorCmdExe<objectSetScaleFromFile>, "scaleCmdExe"},
        {"no_userprops:", nullptr, no_userpropsCmdExe, "no_userpropsCmdExe"},
        {"begin_userprops:", nullptr, begin_userpropsCmdExe, "begin_userpropsCmdExe"},
        {"end_userprops:", nullptr, scriptNoEffectCmdExe, "end_userpropsCmdExe"},
        {"setupAs:", nullptr, setupAsCmdExe, "setupAsCmdExe"},
        {"uniqueID:", uniqueIdHelp, scriptReadOnlyCmdExe<1, true, true>, "uniqueIDCmdExe"},
        {"end_obj:", nullptr, end_objCmdExe, "end_objCmdExe"},
        {"begin_animation:", nullptr, begin_animationCmdExe, "begin_animationCmdExe"},
        {"end_animation:", nullptr, scriptNoEffectCmdExe, "end_animationCmdExe"},
        {"total_pos_keys:", nullptr, totalKeysCmdExe<animSlotPositionKeys>, "total_pos_keysCmdExe"},
        {"total_rot_keys:", nullptr, totalKeysCmdExe<animSlotRotationKeys>, "total_rot_keysCmdExe"},
        {"total_scale_keys:", nullptr, totalKeysCmdExe<animSlotScaleKeys>, "total_scale_keysCmdExe"},
        {"total_fov_keys:", nullptr, totalKeysCmdExe<animSlotFovKeys>, "total_fov_keysCmdExe"},
        {"total_pos_tracks:", nullptr, totalKeysCmdExe<animSlotPositionSamples>, "total_pos_tracksCmdExe"},
        {"total_rot_tracks:", nullptr, totalKeysCmdExe<animSlotRotationSamples>, "total_rot_tracksCmdExe"},
        {"total_scale_tracks:", nullptr, totalKeysCmdExe<animSlotScaleSamples>, "total_scale_tracksCmdExe"},
        {"pos_key:", nullptr, typedKeyCmdExe<animSlotPositionKeys>, "pos_keyCmdExe"},
        {"rot_key:", nullptr, typedKeyCmdExe<animSlotRotationKeys>, "rot_keyCmdExe"},
        {"scale_key:", nullptr, typedKeyCmdExe<animSlotScaleKeys>, "scale_keyCmdExe"},
        {"fov_key:", nullptr, fov_keyCmdExe, "fov_keyCmdExe"},
        {"pos_track:", nullptr, pos_trackCmdExe, "pos_trackCmdExe"},
        {"rot_track:", nullptr, rot_trackCmdExe, "rot_trackCmdExe"},
        {"scale_tracks:", nullptr, scale_tracksCmdExe, "scale_tracksCmdExe"},
        {"begin_tomcamera:", nullptr, begin_tomcameraCmdExe, "begin_tomcameraCmdExe"},
        {"tomcam_timevalue:", nullptr, cameraFloatCmdExe<&CutSceneCamera::time, true>, "tomcam_timevalueCmdExe"},
        {"tomcam_near:", nullptr, cameraFloatCmdExe<&CutSceneCamera::nearPlane, false>, "tomcam_nearCmdExe"},
        {"tomcam_far:", nullptr, cameraFloatCmdExe<&CutSceneCamera::farPlane, false>, "tomcam_farCmdExe"},
        {"tomcam_fov:", nullptr, cameraFloatCmdExe<&CutSceneCamera::fieldOfView, false>, "tomcam_fovCmdExe"},
        {"tomcam_tdist:", nullptr, cameraFloatCmdExe<&CutSceneCamera::targetDistance, false>,
         "tomcam_tdistCmdExe"},
        {"begin_tomcam_target:", nullptr, begin_tomcam_targetCmdExe, "begin_tomcam_targetCmdExe"},
        {"end_tomcam_target:", nullptr, end_tomcam_targetCmdExe, "end_tomcam_targetCmdExe"},
        {"end_tomcamera:", nullptr, scriptNoEffectCmdExe, "end_tomcameraCmdExe"},
        {"firstAINode:", firstAiNodeHelp, firstAINodeCmdExe, "firstAINodeCmdExe"},
        {"secondAINode:", nullptr, scriptReadOnlyCmdExe<1, true, false>, "secondAINodeCmdExe"},
    };
    scriptRegisterCommands(entries);
}
