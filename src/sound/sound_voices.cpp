// The sound device, the 24 voices and the samples they play.
//
// Each sample id's data goes to the mixer once: the first voice made from an
// id creates the id's master buffer from the WAVE file's data chunk, and
// every voice is a duplicate of it. A voice that a channel holds is never
// handed to another sound, even after it stops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/common/event_log.h"
#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "platform/video/video.h"
#include "platform/win32/debug.h"
#include "platform/win32/dialog.h"
#include "sound/sound.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

// Freeing a sample's data leaves its entry here unchanged; soundShutdown resets all the entries.
SampleDescriptor sampleDescriptors[soundSampleCount];
float soundLoadedMegabytes;

namespace {

constexpr std::size_t fileSlack = 8192;  // zeroes after the file data

// A slot counts as loaded while data is non-null. The reader with the same id points into data, so
// the two are opened and given up together.
struct SampleSlot {
    BYTE* data;           // the whole file, then fileSlack zeroes
    // Length of the file in bytes without the zeroes after it; soundLoadWav also returns it.
    std::int32_t size;
    WAVEFORMATEX format;
    // Null until soundCreateVoice first needs it, then kept until freeSample. Deleting a voice
    // leaves it in place, so the next voice only has to be duplicated.
    SoundBufferGroup* master;
};

// A non-null group marks the slot as filled. The owned flag is separate: an owned slot with no
// group is still not given out.
struct VoiceSlot {
    SoundBufferGroup* group;
    IDirectSound3DBuffer* buffer3D;
    // Local copy of the 3D settings. Each change edits it and sends the whole structure, so the
    // fields a call does not touch keep their values.
    DS3DBUFFER parameters;
    std::int32_t sampleId;
    // Recorded by soundStartVoice once the play has succeeded, and read by reusable().
    std::int32_t looping;
    bool owned;  // held by a channel
};

SampleSlot samples[soundSampleCount];
VoiceSlot voices[soundVoiceCount];
// Null means silent. It is set only after both the device and its listener were obtained, so a
// non-null device comes with a listener.
SoundDevice* device;
// The start is tried once a run: a machine without a working device says so
// once and goes on silent.
bool deviceTried;
IDirectSound3DListener* listener;
DS3DLISTENER listenerParameters;
// Stays set even across soundDeviceClose, so the message box appears once.
bool virtualizationReported;
// An id asked for while not loaded is reported once, until it is loaded again:
// a sound requested every frame would otherwise fill the output.
bool notLoadedReported[soundSampleCount];
constexpr const char* deviceCaption = "DirectSound Sample";
// The item of the sound window that tells a file's wave format.
constexpr int waveFormatItem = 1016;

bool validVoice(std::int32_t voice)
{
    return voice >= 0 && voice < soundVoiceCount;
}

// An id of -1 marks a reset entry, while a failed soundLoadSample leaves 0. Fields not listed
// here, such as the name, keep their old contents.
void resetDescriptor(SampleDescriptor& descriptor)
{
    descriptor.id = -1;
    descriptor.word1 = -1;
    descriptor.lengthCount = -1;
    descriptor.fileSize = 0;
}

// Empties the slot so that soundCreateVoice can fill it again, and does nothing on an empty one.
// The owned flag, looping and sampleId stay as they were; callers that want them cleared do so
// themselves.
void deleteVoice(VoiceSlot& slot)
{
    // The 3D interface was obtained from the group, so it is released while the group still
    // exists.
    if (slot.buffer3D) {
        slot.buffer3D->Release();
        slot.buffer3D = nullptr;
    }
    if (slot.group) {
        slot.group->stop();
        delete slot.group;
        slot.group = nullptr;
    }
}

// Expects an id already checked against soundSampleCount. The order runs from dependents to
// source: voices, master, reader, then the bytes. An id with nothing loaded passes through
// unharmed.
void freeSample(std::int32_t id)
{
    SampleSlot& sample = samples[id];
    // Voices made from the sample go before its data.
    for (VoiceSlot& voice : voices) {
        // sampleId outlives the voice, so it means something only while group is set.
        if (voice.group && voice.sampleId == id)
            deleteVoice(voice);
    }
    delete sample.master;
    sample.master = nullptr;
    // The reader holds a pointer into sample.data, so it has to be closed before the array is
    // deleted.
    waveFileReaders[id].close();
    delete[] sample.data;
    sample.data = nullptr;
    sample.size = 0;
    notLoadedReported[id] = false;
}

// Said in a message box and logged; the game goes on without the sound.
void showFailure(const char* caption, const char* text, UINT icon)
{
    EventLine("error").add("source", "sound").add("text", text);
    // MessageBoxA returns only when the box is dismissed, so a failure repeated every frame would
    // halt the game each time.
    MessageBoxA(nullptr, text, caption, MB_OK | icon);
}

// A file without a wave format: said on the debugger output and in the window's
// format item (a window without the item shows nothing).
void noWaveFormat(HWND window, const char* name, const char* reason)
{
    debugOutputPrintf("Invalid wave file format\n%s: %s\n", name, reason);
    SetDlgItemTextA(window, waveFormatItem, "Invalid wave file format.");
}

// A voice may be reused unless the game is paused and the voice loops.
bool reusable(const VoiceSlot& slot)
{
    // soundCreateVoice asks this after isPlaying(), so it decides only over voices that are
    // already silent.
    return !slot.owned && !(gameState == 3 && slot.looping);
}

}  // namespace

LONG soundVolumeToMillibels(float volume)
{
    if (volume <= 0.0f)
        return DSBVOLUME_MIN;
    return static_cast<LONG>((1.0f - std::min(volume, 1.0f)) * -5000.0f);
}

bool soundDeviceReady()
{
    return device != nullptr;
}

IDirectSound8* soundDirectSound()
{
    return device ? device->direct() : nullptr;
}

// With musicInitialised set, descriptors already filled in are kept. soundDeviceInit returns at
// once on a repeated call, so what such a call still does is reset the channels.
void soundInit()
{
    if (!musicInitialised) {
        for (SampleDescriptor& descriptor : sampleDescriptors)
            resetDescriptor(descriptor);
    }
    soundDeviceInit(nullptr);
    soundChannelsReset();
}

// Gives up the voices but keeps the device, the masters and the file data; soundDeviceClose is the
// call that frees those.
void soundShutdown()
{
    soundFreeLoopRequests();
    for (SampleDescriptor& descriptor : sampleDescriptors)
        resetDescriptor(descriptor);
    soundReleaseVoices();
}

// Publishes device and listener only after every step has succeeded, so the other functions need
// no half-started state. After a failure deviceTried stays true and later calls return at once,
// until soundDeviceClose clears it.
void soundDeviceInit(HWND window)
{
    if (device || deviceTried)
        return;
    deviceTried = true;
    // Assigning over a slot releases nothing. No voice can exist here, because soundCreateVoice
    // makes none while device is null.
    for (VoiceSlot& slot : voices)
        slot = VoiceSlot{};
    auto* created = new (std::nothrow) SoundDevice;
    IDirectSound3DListener* createdListener = nullptr;
    // The tests stop at the first failure, so getListener is called only on a device that was
    // created.
    if (!created || FAILED(created->create(window, DSSCL_PRIORITY, 2, 22050, 16)) ||
        FAILED(created->getListener(&createdListener))) {
        // No sound card: the game runs silent.
        debugOutputPrintf("Error initializing DirectSound.  Sample will now exit.\n");
        if (createdListener)
            createdListener->Release();
        delete created;
        showFailure(deviceCaption, "Error initializing DirectSound.  Sample will now exit.", MB_ICONERROR);
        EndDialog(window, 3);
        return;
    }
    device = created;
    listener = createdListener;
    // DirectSound checks dwSize to recognise the structure, so it is set before the call.
    listenerParameters.dwSize = sizeof listenerParameters;
    listener->GetAllParameters(&listenerParameters);
    // No window timer is started: nothing handles its messages (the start has
    // no window, and the game's window ignores WM_TIMER).
}

// Everything obtained from the device goes before it: voices, masters, listener, then the video
// library's use of it. Clearing deviceTried at the end lets soundDeviceInit try again.
void soundDeviceClose()
{
    soundReleaseVoices();
    for (std::int32_t id = 0; id < soundSampleCount; ++id)
        freeSample(id);
    if (listener) {
        listener->Release();
        listener = nullptr;
    }
    // The video library holds the device for the videos' sound.
    if (device)
        VidSetSoundSystem(VidOpenDirectSound, nullptr);
    delete device;
    device = nullptr;
    deviceTried = false;
}

// Takes back owned voices too, so an index a channel still holds leads to an empty slot
// afterwards. The samples stay loaded.
void soundReleaseVoices()
{
    for (VoiceSlot& slot : voices) {
        deleteVoice(slot);
        slot.owned = false;
    }
}

// Returns a voice index ready to be set up and played, or -1. It looks for an empty slot, then for
// a silent voice of the same id, and last for any silent reusable voice, which it tears down and
// rebuilds.
std::int32_t soundCreateVoice(HWND, std::int32_t id)
{
    if (id < 0 || id >= soundSampleCount) {
        debugOutputPrintf("ERROR !!! illegal sound sampleID number ID:%d \n", id);
        return -1;
    }
    if (!samples[id].data) {
        if (!notLoadedReported[id])
            debugOutputPrintf("ERROR !!! the specified sound File, is not loaded ID:%d \n", id);
        notLoadedReported[id] = true;
        return -1;
    }
    if (!device)
        return -1;
    std::int32_t slot = -1;
    for (std::int32_t i = 0; i < soundVoiceCount && slot < 0; ++i) {
        // An owned slot may be empty after soundVoiceFree, so a missing group alone does not make
        // it available.
        if (!voices[i].group && !voices[i].owned)
            slot = i;
    }
    if (slot < 0) {
        std::int32_t last = -1;
        for (std::int32_t i = 0; i < soundVoiceCount; ++i) {
            VoiceSlot& voice = voices[i];
            if (!voice.group || voice.group->isPlaying() || !reusable(voice))
                continue;
            // A voice of the same sample keeps its group and 3D buffer, which saves a duplication.
            // It also keeps its old position and velocity until soundVoiceUpdate3D sends new ones.
            if (voice.sampleId == id) {
                voice.group->reset();
                return i;
            }
            // Overwritten on each match, so the highest index wins: with silent voices 3, 9 and 17
            // of other ids, 17 is rebuilt.
            last = i;
        }
        if (last < 0)
            return -1;
        voices[last].group->stop();
        voices[last].group->reset();
        deleteVoice(voices[last]);
        slot = last;
    }
    VoiceSlot& voice = voices[slot];
    voice.sampleId = id;
    SampleSlot& sample = samples[id];
    HRESULT result = DS_OK;
    // DirectSound takes only mono data for a 3D buffer, which is why soundLoadWav refuses stereo.
    // The frequency and volume flags are what let setFrequency and setVolume work on the voices
    // later.
    if (!sample.master)
        result = device->createGroup(&sample.master, sample.data, static_cast<std::size_t>(sample.size),
                                     &sample.format, DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME,
                                     DS3DALG_HRTF_LIGHT, 1);
    // DirectSound defines this as a success code, so it must be caught before the SUCCEEDED test
    // below would let it through.
    if (result == DS_NO_VIRTUALIZATION) {
        if (!virtualizationReported) {
            debugOutputPrintf("The 3D virtualization algorithm requested is not supported under this OS\n");
            virtualizationReported = true;
            showFailure(deviceCaption, "The 3D virtualization algorithm requested is not supported under this OS",
                        MB_ICONERROR);
        }
        voice = VoiceSlot{};
        return -1;
    }
    if (SUCCEEDED(result))
        result = device->duplicateGroup(&voice.group, sample.master);
    if (FAILED(result)) {
        debugOutputPrintf("ERROR !!! no voice for sound ID:%d (result 0x%08x)\n", id, static_cast<unsigned>(result));
        voice = VoiceSlot{};
        return -1;
    }
    if (FAILED(voice.group->get3DInterface(0, &voice.buffer3D))) {
        debugOutputPrintf("Could not get 3D buffer\n");
        // The group exists by now. Wiping the slot without deleting it first would lose the only
        // pointer to it.
        deleteVoice(voice);
        showFailure(deviceCaption, "Could not get 3D buffer", MB_ICONERROR);
        voice = VoiceSlot{};
        return -1;
    }
    voice.parameters.dwSize = sizeof voice.parameters;
    voice.buffer3D->GetAllParameters(&voice.parameters);
    // Positions are taken relative to the listener in this mode, so the listener itself need not
    // be moved; soundVoiceUpdate3D must be given listener-relative vectors.
    voice.parameters.dwMode = DS3DMODE_HEADRELATIVE;
    voice.buffer3D->SetAllParameters(&voice.parameters, DS3D_IMMEDIATE);
    return slot;
}

// Creates, sets up and plays a voice, returning its index or -1. The voice is not owned yet: until
// the caller uses soundVoiceSetOwned, it may be handed to another sound once it falls silent.
std::int32_t soundStartVoice(std::int32_t id, float range, float volume, HWND window, std::int32_t looping)
{
    const std::int32_t voice = soundCreateVoice(window, id);
    if (voice < 0)
        return voice;
    VoiceSlot& slot = voices[voice];
    // A range of 0 or less would give DirectSound a distance it refuses.
    const float maxDistance = range > 0.0f ? range : 0.0002f;
    // Full volume holds up to half the range: a range of 40 gives 20 and 40, and a range of 0
    // gives 0.0001 and 0.0002.
    slot.parameters.flMinDistance = maxDistance / 2.0f;
    slot.parameters.flMaxDistance = maxDistance;
    slot.buffer3D->SetAllParameters(&slot.parameters, DS3D_IMMEDIATE);
    if (listener) {
        // Both factors are deferred and then committed, so the 3D mix is recalculated once.
        listener->SetDopplerFactor(1.0f, DS3D_DEFERRED);
        listener->SetRolloffFactor(1.0f, DS3D_DEFERRED);
        listener->CommitDeferredSettings();
    }
    // Set before playing, because a reused voice still carries the volume of its last sound.
    soundVoiceSetVolume(voice, volume);
    if (FAILED(soundVoicePlay(voice, looping))) {
        soundVoiceFree(voice);
        return -1;
    }
    slot.looping = looping;
    if (looping)
        debugOutputPrintf("created looping sound id:%d ok.\n", id);
    return voice;
}

// An index out of range is reported and refused; an empty slot is refused without a message.
HRESULT soundVoicePlay(std::int32_t voice, std::int32_t looping)
{
    if (!validVoice(voice)) {
        debugOutputPrintf("ERROR ! illegal sound handle :%d \n", voice);
        return DSERR_INVALIDPARAM;
    }
    if (!voices[voice].group)
        return DSERR_INVALIDCALL;
    return voices[voice].group->play(0, looping ? DSBPLAY_LOOPING : 0);
}

// The index is checked first so that an illegal one passes without the message soundVoicePlay
// prints.
void soundVoiceReplay(std::int32_t voice, std::int32_t looping)
{
    if (validVoice(voice))
        soundVoicePlay(voice, looping);
}

void soundVoiceSetVolume(std::int32_t voice, float volume)
{
    if (validVoice(voice) && voices[voice].group)
        voices[voice].group->setVolume(soundVolumeToMillibels(volume));
}

// Zero would tell DirectSound to restore the original rate, and a negative number would turn into
// a huge DWORD; both are ignored and the current rate stays.
void soundVoiceSetFrequency(std::int32_t voice, std::int32_t frequency)
{
    if (validVoice(voice) && voices[voice].group && frequency > 0)
        voices[voice].group->setFrequency(static_cast<DWORD>(frequency));
}

bool soundVoiceIsPlaying(std::int32_t voice)
{
    return validVoice(voice) && voices[voice].group && voices[voice].group->isPlaying();
}

// Returns false when the voice is no longer playing, and then the vectors are not read. Otherwise
// both pointers must be valid.
bool soundVoiceUpdate3D(const Vector3* position, const Vector3* velocity, std::int32_t voice)
{
    if (!soundVoiceIsPlaying(voice) || !voices[voice].buffer3D)
        return false;
    VoiceSlot& slot = voices[voice];
    slot.parameters.vPosition = {position->x, position->y, position->z};
    slot.parameters.vVelocity = {velocity->x, velocity->y, velocity->z};
    slot.buffer3D->SetAllParameters(&slot.parameters, DS3D_IMMEDIATE);
    return true;
}

// Leaves the owned flag alone, so a channel's slot stays reserved until soundVoiceSetOwned clears
// it. Returns 1 for any index in range, even when the slot was empty.
std::int32_t soundVoiceFree(std::int32_t voice)
{
    if (!validVoice(voice))
        return 0;
    deleteVoice(voices[voice]);
    voices[voice].looping = 0;
    return 1;
}

void soundVoiceSetOwned(std::int32_t voice, bool owned)
{
    if (validVoice(voice))
        voices[voice].owned = owned;
}

// Returns the file size, or -1. Whatever the id held is freed before the file is opened, so a
// failed load leaves the id empty.
std::int32_t soundLoadWav(HWND window, const char* path, std::int32_t id)
{
    if (id < 0 || id >= soundSampleCount || !path)
        return -1;
    freeSample(id);
    char name[260];
    std::snprintf(name, sizeof name, "%s", path);
    // The name was cut to 259 characters above; both slash styles end up as '/'.
    std::replace(name, name + std::strlen(name), '\\', '/');
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        noWaveFormat(window, name, "the file cannot be opened");
        return -1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // ftell gives -1 on an error, which the first test catches. The upper limit of 67108864 bytes
    // is the same as the reader's and fits the 32-bit size field.
    if (size <= 0 || size > (64l << 20)) {
        std::fclose(file);
        noWaveFormat(window, name, "the file is empty or too large");
        return -1;
    }
    // The trailing parentheses zero the whole array, which makes the bytes after the file data
    // zero.
    BYTE* data = new (std::nothrow) BYTE[static_cast<std::size_t>(size) + fileSlack]();
    if (!data || std::fread(data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
        std::fclose(file);
        delete[] data;
        noWaveFormat(window, name, "the file cannot be read");
        return -1;
    }
    std::fclose(file);
    WaveFileReader& reader = waveFileReaders[id];
    // The reader keeps this pointer and copies nothing. On failure it has already closed itself,
    // while its reason text survives, so the data can be deleted after the message.
    if (FAILED(reader.openMemory(data, static_cast<std::size_t>(size)))) {
        noWaveFormat(window, name, reader.error());
        delete[] data;
        return -1;
    }
    // Opening succeeds only when a format chunk was found, so format() is not null here.
    const WAVEFORMATEX format = *reader.format();
    const char* refusal = nullptr;
    // Filled for the first two refusals only; the others go to the debugger output without a
    // message box.
    const char* boxText = nullptr;
    if (format.nChannels != 1)
        refusal = boxText = "Wave file must be mono for 3D control";
    else if (format.wFormatTag != WAVE_FORMAT_PCM)
        refusal = boxText = "Wave file must be PCM for 3D control";
    else if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        refusal = "Wave file must be 8- or 16-bit PCM";
    else if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX)
        refusal = "Wave file sample rate must lie within 100 to 100000 Hz";
    else if (reader.dataSize() < 4u)
        refusal = "Wave file holds too little sample data";
    if (refusal) {
        debugOutputPrintf("%s\n%s\n", refusal, name);
        reader.close();
        delete[] data;
        if (boxText)
            showFailure("ok", boxText, MB_ICONWARNING);
        return -1;
    }
    SampleSlot& sample = samples[id];
    sample.data = data;
    sample.size = static_cast<std::int32_t>(size);
    sample.format = format;
    sample.format.cbSize = 0;
    // The data is mono, so a block is one sample: 16 bits at 22050 Hz gives 2 bytes and 44100
    // bytes a second, whatever the file's header claimed.
    sample.format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8);
    sample.format.nAvgBytesPerSec = sample.format.nBlockAlign * format.nSamplesPerSec;
    return sample.size;
}

// Returns the id, or 0 after a failed load, when the descriptor's id is set to 0 as well. The
// reader stays open after soundLoadWav, and the figures below come from it.
std::int32_t soundLoadSample(HWND window, const char* path, std::int32_t id, SampleDescriptor* descriptor)
{
    debugOutputPrintf("Loading sound FX id:%d file :%s\n", id, path ? path : "");
    const std::int32_t size = soundLoadWav(window, path, id);
    if (size < 0) {
        debugOutputPrintf("ERROR Loading sound FX id:%d file :%s\n", id, path ? path : "");
        if (descriptor)
            descriptor->id = 0;
        return 0;
    }
    if (!descriptor)
        return id;
    const WaveFileReader& reader = waveFileReaders[id];
    const double dataSize = reader.dataSize();
    const double rate = reader.format()->nSamplesPerSec;
    descriptor->id = id;
    descriptor->fileSize = size;
    descriptor->dataSize = static_cast<std::int32_t>(reader.dataSize());
    descriptor->samplesPerSecond = static_cast<std::int32_t>(rate);
    // Scales data bytes over sample rate, so 22050 bytes at 22050 Hz give 104. The quotient counts
    // bytes, so 16-bit data counts double.
    std::int32_t length = static_cast<std::int32_t>(dataSize * 104.7968786276814 / rate);
    // Longer sounds get an addition that grows by steps of 600. A quotient of 10 gives 1047; (1047
    // - 601) / 600 is 0 in whole numbers, so 1.25 * 2 adds 2 and the result is 1049.
    if (length >= 601)
        length += static_cast<std::int32_t>(1.25 * (((length - 601) / 600) + 2));
    descriptor->lengthCount = length;
    // One sixtieth of the length before rounding and before the addition: about 17.47 for a
    // quotient of 10.
    descriptor->lengthFactor = static_cast<float>(dataSize * 1.74661464379469 / rate);
    // Cuts after the first slash, so "a/b/c.wav" gives "b/c.wav". path is not null here, since
    // soundLoadWav refuses null.
    const char* slash = std::strchr(path, '/');
    const char* tail = slash ? slash + 1 : path;
    std::memset(descriptor->shortName, 0, sizeof descriptor->shortName);
    // A tail that fills the field leaves no closing zero, so readers must go by the field's size.
    std::memcpy(descriptor->shortName, tail, std::min<std::size_t>(std::strlen(tail), sizeof descriptor->shortName));
    return id;
}

void soundFreeAllSamples()
{
    callTrace("soundFreeAllSamples");
    for (std::int32_t id = 0; id < soundSampleCount; ++id)
        freeSample(id);
}

void soundStopSample(std::int32_t) {}

// Gives the whole file, header included. The slot keeps ownership, and the pointer holds until the
// id is loaded again or freed. On null, *size is left untouched.
const BYTE* soundSampleData(std::int32_t id, std::int32_t* size)
{
    if (id < 0 || id >= soundSampleCount || !samples[id].data)
        return nullptr;
    if (size)
        *size = samples[id].size;
    return samples[id].data;
}
