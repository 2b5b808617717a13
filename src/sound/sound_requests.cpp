// Sound requests and the 24 game sound channels.
//
// Positions are decided once: a request without owner and without position
// plays at the listener and is always audible; every other position (owner
// plus offset, or an absolute world position) is a world position, measured
// against the listener by the hearing test and turned into listener space by
// the 3D update the same way. A voice plays at the volume option of its key
// times the channel's volume, the one law used at start, on resume and when
// an option changes.
#include <cmath>
#include <cstdio>
#include <new>

#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "kit/state/gen_object.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

// A slot is taken while busy is set. Between uses its voice and key are -1, and number keeps its
// index.
SoundChannel soundChannels[soundChannelCount];
// The slot allocateChannel looks at next. It counts down and wraps to the last slot once it falls
// below 0.
std::int32_t soundChannelIndex = soundChannelCount - 1;
// Goes up when startRequest gets a voice and down when retire frees one, so a failed start leaves
// it as it was.
std::int32_t soundPlayingCount;
// Doubly linked list of the started channels, newest first. The volume, pitch and pause functions
// walk this list, not the channel array.
SoundChannel* soundPlayingHead;
// Both request lists are singly linked and grow at the head, so soundUpdateRequests meets the
// newest request first.
SoundRequest* soundOneShotRequests;
SoundRequest* soundLoopRequests;

float soundEffectsVolumeOption = 1.0f;
float soundMusicVolumeOption = 1.0f;
float soundSpeechVolumeOption = 1.0f;
// While set, applyChannelVolume gives the music loop level 0 and soundApplyVolumeOptions does
// nothing.
std::int32_t soundMusicMuted;
// The identity at the origin until soundListenerRefresh first finds a camera with a frame.
Matrix soundListener = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};

namespace {

// A d of exactly 0 counts as this.
constexpr float nearestDistance = 0.0001f;
// The distances of a request that carries a volume but no range.
constexpr float volumeOnlyRange = 10000.0f;
// passes starts at 0 and soundUpdateLoops raises it before the test, so a failed 3D update is
// tolerated on passes 1 to 3 and retires the channel from pass 4 on.
constexpr std::int32_t retirePasses = 4;

// Freed requests wait here for reuse: the service allocates every frame.
SoundRequest* spareRequests;

// Takes a spare request before asking the heap. Returns null when memory runs out, which queue
// passes on to its caller.
SoundRequest* requestAllocate()
{
    SoundRequest* request = spareRequests;
    if (request)
        spareRequests = request->next;
    else
        request = new (std::nothrow) SoundRequest;
    // A reused request still holds its old values and a next that points into the spare list; the
    // reset clears both.
    if (request)
        *request = SoundRequest{};
    return request;
}

// The request must already be out of its list, because next is overwritten here to chain it to the
// spares.
void requestFree(SoundRequest* request)
{
    request->next = spareRequests;
    spareRequests = request;
}

void freeList(SoundRequest*& head)
{
    // The head moves on before requestFree overwrites next. The loop leaves the caller's head
    // null.
    while (SoundRequest* request = head) {
        head = request->next;
        requestFree(request);
    }
}

// The id stored with the request must match the id the owner has now. A null owner, an id of 0 or
// a changed id all count as gone.
bool ownerAlive(const GenObject* owner, std::int32_t ownerId)
{
    return owner && soundOwnerId(owner) != 0 && soundOwnerId(owner) == ownerId;
}

Vector3 add(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The world position of an owner, or of its attach frame carried by the
// owner's frame.
Vector3 ownerPosition(GenObject* owner, TransformFrame* frame)
{
    // Without an owner the base is the origin, so in worldPosition the offset alone becomes the
    // position.
    if (!owner)
        return {0.0f, 0.0f, 0.0f};
    if (frame) {
        Vector3 point = frameGetWorldMatrix(frame)->position;
        if (owner->frame) {
            Vector3 moved;
            // The attach frame's position is treated as a point in the owner's space, so the
            // owner's matrix carries it into the world. An owner without a frame leaves the point
            // as it is.
            vectorTransformPointDefault(&moved, &point, frameGetWorldMatrix(owner->frame));
            point = moved;
        }
        return point;
    }
    return owner->position;
}

// The world position a request or channel sounds from.
Vector3 worldPosition(GenObject* owner, TransformFrame* frame, const Vector3& offset, std::int32_t mode)
{
    // Mode 1 stores an absolute world point in offset. In the other case the offset is added along
    // the world axes and does not turn with the owner.
    if (mode == 1)
        return offset;
    return add(ownerPosition(owner, frame), offset);
}

// World to DirectSound's listener space: x right, y up, z ahead. The camera's
// right axis points to the left of the picture, hence the sign of x.
Vector3 toListenerSpace(const Vector3& world)
{
    // Each component is the dot product of the distance vector with one listener axis, which
    // assumes axes of unit length. With the starting listener, world point (2, 3, 4) becomes (-2,
    // 3, 4).
    const Matrix& l = soundListener;
    const Vector3 d = {world.x - l.position.x, world.y - l.position.y, world.z - l.position.z};
    return {-(d.x * l.right.x + d.y * l.right.y + d.z * l.right.z), d.x * l.up.x + d.y * l.up.y + d.z * l.up.z,
            d.x * l.at.x + d.y * l.at.y + d.z * l.at.z};
}

// Both ends belong to the range. It takes in the driver names 254 and 255, the track name 257 and
// the announcer phrases and comments up to 377 of the sound table.
bool isSpeech(std::int32_t key)
{
    return key >= 254 && key <= 377;
}

float optionFor(std::int32_t key)
{
    if (key == soundMusicLoopId)
        return 1.0f;  // the music loop's requests carry the music option already
    return isSpeech(key) ? soundSpeechVolumeOption : soundEffectsVolumeOption;
}

// The one volume law of a playing channel.
void applyChannelVolume(const SoundChannel* channel)
{
    // The channel's own volume is left untouched, so calling this again after a pause or mute ends
    // brings the old level back. An option of 0.5 and a channel volume of 0.8 give 0.4.
    float level = optionFor(channel->key) * channel->volume;
    if (channel->paused || (channel->key == soundMusicLoopId && soundMusicMuted))
        level = 0.0f;
    soundVoiceSetVolume(channel->voice, level);
}

// Closes the gap between the neighbours, or moves the head when the first channel goes. Because
// next is cleared, a loop that may retire channels has to read next beforehand.
void unlink(SoundChannel* channel)
{
    if (channel->prev)
        channel->prev->next = channel->next;
    else if (soundPlayingHead == channel)
        soundPlayingHead = channel->next;
    if (channel->next)
        channel->next->prev = channel->prev;
    channel->next = nullptr;
    channel->prev = nullptr;
}

// Stops the channel's voice and frees the channel.
void retire(SoundChannel* channel)
{
    // Takes back the owned mark that startRequest set, then frees the voice. A channel without a
    // voice was not counted, so the count drops only in here.
    if (channel->voice >= 0) {
        soundVoiceSetOwned(channel->voice, false);
        soundVoiceFree(channel->voice);
        --soundPlayingCount;
    }
    unlink(channel);
    // The handle is cleared only while the owner still has the id the channel was started for;
    // with another id, the object there is no longer this channel's owner.
    if (channel->owner && soundOwnerId(channel->owner) == channel->ownerId)
        soundOwnerSetHandle(channel->owner, -1);
    // Offset, frame, range, volume and pitch keep old values here. startRequest writes them all
    // before the channel is used again.
    channel->voice = -1;
    channel->busy = 0;
    channel->paused = 0;
    channel->owner = nullptr;
    channel->ownerId = -1;
    channel->key = -1;
    channel->passes = -1;
}

// Searches round the array from where the last search stopped, with one try per slot, and returns
// null when all are busy. From a fresh reset it hands out 23, 22 and so on. The channel is not
// marked busy here; startRequest does that on success, so a failed start leaves the slot free.
SoundChannel* allocateChannel()
{
    for (std::int32_t tries = 0; tries < soundChannelCount; ++tries) {
        if (soundChannelIndex < 0)
            soundChannelIndex = soundChannelCount - 1;
        SoundChannel* channel = &soundChannels[soundChannelIndex--];
        if (!channel->busy)
            return channel;
    }
    return nullptr;
}

// A channel at the listener keeps the zero vector, which is the listener's own place in listener
// space. The voice's answer is returned, and soundUpdateLoops uses it to decide whether the
// channel is retired.
bool updateChannel3D(SoundChannel* channel)
{
    Vector3 position = {0.0f, 0.0f, 0.0f};
    if (!channel->atListener)
        position = toListenerSpace(worldPosition(channel->owner, channel->frame, channel->offset, channel->positionMode));
    const Vector3 still = {0.0f, 0.0f, 0.0f};
    return soundVoiceUpdate3D(&position, &still, channel->voice);
}

// The difference matters for loops: noChannel leaves the request queued for another try, while
// started and failed both remove it.
enum class StartResult { started, noChannel, failed };

// Claims a channel, starts the voice, copies the request into the channel and links it at the head
// of the playing list. The request itself stays with the caller, which frees it.
StartResult startRequest(const SoundRequest* request, bool looping)
{
    SoundChannel* channel = allocateChannel();
    if (!channel)
        return StartResult::noChannel;
    // The check comes before the id reaches soundStartVoice. The result is failed, so a loop with
    // a bad id is dropped and not tried again each frame.
    if (request->id < 0 || request->id >= soundSampleCount) {
        debugOutputPrintf("ERROR !!! illegal sound sampleID number ID:%d \n", request->id);
        channel->voice = -1;
        return StartResult::failed;
    }
    // The same product as in applyChannelVolume, needed here because the voice starts before the
    // channel is filled in. A paused request starts at 0.
    const float volume = optionFor(request->id) * request->volume;
    const std::int32_t voice = soundStartVoice(request->id, request->range, request->paused ? 0.0f : volume,
                                               nullptr, looping ? 1 : 0);
    if (voice < 0) {
        channel->voice = -1;
        return StartResult::failed;
    }
    ++soundPlayingCount;
    // A one-shot at an absolute position drops its owner. A loop keeps it, since soundUpdateLoops
    // ends a loop by checking its owner, and is placed relative to it in mode 0.
    const bool owned = request->positionMode == 0 || looping;
    channel->voice = voice;
    channel->pitch = request->pitch;
    channel->alwaysAudible = request->alwaysAudible;
    channel->owner = owned ? request->owner : nullptr;
    channel->ownerId = owned ? request->ownerId : -1;
    channel->positionMode = looping ? 0 : request->positionMode;
    channel->atListener = request->atListener;
    channel->offset = request->offset;
    channel->frame = request->frame;
    channel->key = request->id;
    channel->range = request->range;
    channel->looping = looping ? 1 : 0;
    channel->passes = 0;
    channel->volume = request->volume;
    channel->paused = request->paused && request->id > soundLastMenuId ? 1 : 0;
    soundVoiceSetOwned(voice, true);
    // Reads key, volume, paused and voice from the channel, so it has to follow the lines that set
    // them.
    applyChannelVolume(channel);
    // With soundNoPitch the voice keeps the frequency it was started with.
    if (request->pitch != soundNoPitch)
        soundVoiceSetFrequency(voice, request->pitch);
    // The owner remembers the voice started last; retire sets the handle back to -1.
    if (channel->owner)
        soundOwnerSetHandle(channel->owner, voice);
    channel->prev = nullptr;
    channel->next = soundPlayingHead;
    if (soundPlayingHead)
        soundPlayingHead->prev = channel;
    soundPlayingHead = channel;
    channel->busy = 1;
    // Places the voice at once instead of waiting for the next soundUpdateLoops. The result is
    // ignored because a new channel is given a few passes anyway.
    updateChannel3D(channel);
    return StartResult::started;
}

// Shared by all request functions. Nothing sounds until soundUpdateRequests runs. Returns null for
// a negative id or when memory runs out, and the request is then lost.
SoundRequest* queue(SoundRequest*& list, GenObject* owner, const Vector3* offset, TransformFrame* frame,
                    std::int32_t id, float range, float volume, std::int32_t mode, std::int32_t alwaysAudible,
                    std::int32_t pitch)
{
    if (id < 0)
        return nullptr;
    SoundRequest* request = requestAllocate();
    if (!request)
        return nullptr;
    request->id = id;
    request->owner = owner;
    // The owner's id is noted now, so that ownerAlive can later tell whether the pointer still
    // stands for the same object.
    request->ownerId = owner ? static_cast<std::int32_t>(soundOwnerId(owner)) : -1;
    request->frame = frame;
    // With no offset given, the default from requestAllocate stays. The value is copied, so the
    // caller's vector need not outlive the call.
    if (offset)
        request->offset = *offset;
    request->range = range;
    request->volume = volume;
    request->positionMode = mode;
    request->alwaysAudible = alwaysAudible;
    request->pitch = pitch;
    request->next = list;
    list = request;
    return request;
}

}  // namespace

// Copies the current camera's world matrix. With a slot out of range, no camera or no frame, the
// previous listener stays in force.
void soundListenerRefresh()
{
    if (currentCameraSlot < 0 || currentCameraSlot >= cameraSlotCount)
        return;
    Camera* camera = cameraSlots[currentCameraSlot].camera;
    if (!camera || !cameraGetFrame(camera))
        return;
    soundListener = *frameGetWorldMatrix(cameraGetFrame(camera));
}

// Queued in mode 1 without an owner, so position is taken as a world point. The returned request
// can be changed until soundUpdateRequests or a discard recycles it; the pointer must not be kept
// beyond that.
SoundRequest* soundPlay(const Vector3* position, std::int32_t id, float range, float volume)
{
    callTrace("soundPlay", id);
    SoundRequest* request = queue(soundOneShotRequests, nullptr, position, nullptr, id, range, volume, 1, 0, soundNoPitch);
    if (request && !position) {
        request->atListener = 1;
        request->alwaysAudible = 1;
    }
    return request;
}

// Mode 0 works the position out anew from owner, frame and offset at each 3D update, so the sound
// follows its owner.
SoundRequest* soundRequestObject(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                                 float range, float volume)
{
    return queue(soundOneShotRequests, owner, offset, frame, id, range, volume, 0, 0, soundNoPitch);
}

// The pitch is a frequency, handed to soundVoiceSetFrequency once the voice has started.
void soundRequestObjectPitch(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                             float range, float volume, std::int32_t pitch)
{
    queue(soundOneShotRequests, owner, offset, frame, id, range, volume, 0, 0, pitch);
}

// A volume of 0 or less queues nothing. The request skips the hearing test, and its range is
// volumeOnlyRange.
void soundRequestObjectVolume(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                              float volume)
{
    if (volume > 0.0f)
        queue(soundOneShotRequests, owner, offset, frame, id, volumeOnlyRange, volume, 0, 1, soundNoPitch);
}

// Unlike a one-shot, a loop out of hearing stays queued until it becomes audible or its owner
// goes. Repeated calls are not merged: two calls queue two loops.
void soundRequestLoop(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id, float range,
                      float volume)
{
    callTrace("soundRequestLoop", id);
    queue(soundLoopRequests, owner, offset, frame, id, range, volume, 0, 0, soundNoPitch);
}

// Looks at started channels only. A request still waiting in a list does not count, while a paused
// channel does.
bool soundIsPlaying(std::int32_t key)
{
    for (const SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key == key)
            return true;
    }
    return false;
}

// Changes each playing channel with this key and stores the volume before the options are applied,
// so later option changes start from it. Queued requests keep their own volume.
void soundSetVolumeByKey(std::int32_t, std::int32_t key, float volume)
{
    callTrace("soundSetVolumeByKey", key);
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key == key) {
            channel->volume = volume;
            applyChannelVolume(channel);
        }
    }
}

// The frequency is cut to a whole number, so 22050.7 becomes 22050.
void soundSetPitchByKey(std::int32_t, std::int32_t key, float frequency)
{
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key == key) {
            channel->pitch = static_cast<std::int32_t>(frequency);
            soundVoiceSetFrequency(channel->voice, channel->pitch);
        }
    }
}

// Ids up to soundLastMenuId play on. Marked requests can still be started, but silently. Voices
// are turned down to 0 and not stopped here, and the channel's volume is kept for the resume. The
// flag is only traced.
void soundPauseGameSounds(std::int32_t flag)
{
    callTrace("soundPauseGameSounds", flag);
    for (SoundRequest* list : {soundOneShotRequests, soundLoopRequests}) {
        for (SoundRequest* request = list; request; request = request->next) {
            if (request->id > soundLastMenuId)
                request->paused = 1;
        }
    }
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key > soundLastMenuId) {
            channel->paused = 1;
            soundVoiceSetVolume(channel->voice, 0.0f);
        }
    }
}

void soundResumeGameSounds()
{
    callTrace("soundResumeGameSounds");
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (!channel->paused)
            continue;
        // Must be cleared before applyChannelVolume, which forces the level to 0 while it is set.
        channel->paused = 0;
        applyChannelVolume(channel);
        // Only a voice that still sounds goes on: a finished one-shot is not started again.
        if (soundVoiceIsPlaying(channel->voice) || channel->looping)
            soundVoiceReplay(channel->voice, channel->looping);
        updateChannel3D(channel);
    }
    for (SoundRequest* list : {soundOneShotRequests, soundLoopRequests}) {
        for (SoundRequest* request = list; request; request = request->next)
            request->paused = 0;
    }
}

// Ends menu sounds and the music loop as well, and drops what is still queued. Each retire moves
// the head on, which is what ends the loop.
void soundStopAll()
{
    callTrace("soundStopAll");
    while (SoundChannel* channel = soundPlayingHead)
        retire(channel);
    soundPlayingCount = 0;
    freeList(soundOneShotRequests);
    freeList(soundLoopRequests);
}

// Drops the one-shots still waiting; those already on a channel play on.
void soundDiscardOneShots()
{
    freeList(soundOneShotRequests);
}

// Drops the loops still waiting; loops already on a channel go on.
void soundFreeLoopRequests()
{
    freeList(soundLoopRequests);
}

// The option is stored even when no music object exists, so that a later soundApplyVolumeOptions
// can pass it on.
void soundSetMusicVolumeOption(float volume)
{
    soundMusicVolumeOption = volume;
    if (musicLoopObject)
        musicSetVolume(volume, volume);
}

// Channels of the music loop and of speech are passed over because optionFor does not use this
// option for them.
void soundSetEffectsVolumeOption(float volume)
{
    soundEffectsVolumeOption = volume;
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key != soundMusicLoopId && !isSpeech(channel->key))
            applyChannelVolume(channel);
    }
}

void soundSetSpeechVolumeOption(float volume)
{
    soundSpeechVolumeOption = volume;
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (isSpeech(channel->key))
            applyChannelVolume(channel);
    }
}

// Leaving early while muted keeps the music setter from raising the performance that
// soundMuteMusic set to 0. The effects and speech options are not applied then either.
void soundApplyVolumeOptions()
{
    if (soundMusicMuted)
        return;
    soundSetMusicVolumeOption(soundMusicVolumeOption);
    soundSetEffectsVolumeOption(soundEffectsVolumeOption);
    soundSetSpeechVolumeOption(soundSpeechVolumeOption);
}

namespace {

// The music volume reaches both the performance and the audible music loop.
void applyMusicLoopVolume()
{
    // applyChannelVolume reads soundMusicMuted, so a caller has to set the flag before it calls
    // this.
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key == soundMusicLoopId)
            applyChannelVolume(channel);
    }
}

}  // namespace

void soundMuteMusic()
{
    if (!musicLoopObject)
        return;
    soundMusicMuted = 1;
    musicSetVolume(0.0f, 0.0f);
    applyMusicLoopVolume();
}

// The mute leaves soundMusicVolumeOption alone, so the level from before, or one chosen meanwhile,
// comes back.
void soundUnmuteMusic()
{
    if (!musicLoopObject)
        return;
    soundMusicMuted = 0;
    musicSetVolume(soundMusicVolumeOption, soundMusicVolumeOption);
    applyMusicLoopVolume();
}

// Turns the music down without setting the mute flag. The next applyChannelVolume on the loop, for
// example through soundSetVolumeByKey, makes it audible again.
void soundSilenceMusic()
{
    if (!musicLoopObject)
        return;
    musicSetVolume(0.0f, 0.0f);
    for (SoundChannel* channel = soundPlayingHead; channel; channel = channel->next) {
        if (channel->key == soundMusicLoopId)
            soundVoiceSetVolume(channel->voice, 0.0f);
    }
}

// The limit itself counts as audible: with the listener at the origin, a sound at (3, 0, 4) is 5
// away and passes with a range of 5.0.
bool soundRequestAudible(const SoundRequest* request)
{
    if (request->alwaysAudible || request->atListener)
        return true;
    const Vector3 p = worldPosition(request->owner, request->frame, request->offset, request->positionMode);
    const Vector3& l = soundListener.position;
    float d = std::sqrt((p.x - l.x) * (p.x - l.x) + (p.y - l.y) * (p.y - l.y) + (p.z - l.z) * (p.z - l.z));
    // As a result, a request with range 0 fails the test even right at the listener.
    if (d == 0.0f)
        d = nearestDistance;
    return d <= request->range;
}

// Clears the bookkeeping without stopping voices or telling owners, so playing channels must be
// retired first, as soundStopAll does.
void soundChannelsReset()
{
    for (std::int32_t i = 0; i < soundChannelCount; ++i) {
        soundChannels[i] = SoundChannel{};
        soundChannels[i].number = i;
        soundChannels[i].voice = -1;
        soundChannels[i].key = -1;
        soundChannels[i].ownerId = -1;
        soundChannels[i].passes = -1;
    }
    soundChannelIndex = soundChannelCount - 1;
    soundPlayingCount = 0;
    soundPlayingHead = nullptr;
}

// Refreshes the listener, then moves, retires or requeues the playing channels. A loop that can no
// longer be placed goes back to the request list and starts again once soundUpdateRequests finds
// it audible.
void soundUpdateLoops()
{
    callTrace("soundUpdateLoops");
    // The channels are retired before the samples go, so that no channel is left with a voice on a
    // freed sample.
    if (levelReloadRequest > 0) {
        soundStopAll();
        soundFreeAllSamples();
    }
    soundListenerRefresh();
    for (SoundChannel& channel : soundChannels) {
        if (channel.voice == -1) {
            channel.key = -1;
            channel.ownerId = -1;
            channel.passes = -1;
        }
    }
    SoundChannel* channel = soundPlayingHead;
    while (channel) {
        // Read first because retire clears the channel's links.
        SoundChannel* next = channel->next;
        ++channel->passes;
        // A loop whose owner is gone ends on this pass and is not queued again. A loop without an
        // owner fails the same check.
        if (channel->looping && !ownerAlive(channel->owner, channel->ownerId)) {
            retire(channel);
        } else if (!updateChannel3D(channel) && channel->passes >= retirePasses) {
            // The request gets the channel's plain volume, because startRequest multiplies by the
            // option again. queue copies the offset, so the pointer into the channel does no harm
            // once the channel is reused.
            if (channel->looping) {
                soundRequestLoop(channel->owner, &channel->offset, channel->frame, channel->key, channel->range,
                                 channel->volume);
                // With owner null, retire leaves the object's handle alone while its loop waits in
                // the list.
                channel->owner = nullptr;
            }
            retire(channel);
        }
        channel = next;
    }
}

void soundUpdateRequests()
{
    callTrace("soundUpdateRequests");
    soundListenerRefresh();
    // A one-shot gets a single chance. If it is out of hearing or finds no free channel, it goes
    // with the rest when the list is freed below.
    for (SoundRequest* request = soundOneShotRequests; request; request = request->next) {
        if (soundRequestAudible(request))
            startRequest(request, false);
    }
    freeList(soundOneShotRequests);

    // link points at the pointer that leads to the current request, so removing the first one and
    // removing one in the middle work alike.
    SoundRequest** link = &soundLoopRequests;
    while (SoundRequest* request = *link) {
        bool consumed = false;
        // A request whose owner has gone is removed without being started.
        if (request->owner && !ownerAlive(request->owner, request->ownerId)) {
            consumed = true;
        } else if (soundRequestAudible(request)) {
            // A loop that found every channel busy waits for the next frame
            // rather than being lost for the rest of the run.
            consumed = startRequest(request, true) != StartResult::noChannel;
        }
        if (consumed) {
            *link = request->next;
            // Follows the relinking above, because requestFree overwrites next. link stays where
            // it is, as it already leads to the following request.
            requestFree(request);
        } else {
            link = &request->next;
        }
    }
}
