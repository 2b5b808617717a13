// The sound and music layer. Game code queues sound requests; once a frame
// the sound service gives audible requests one of 24 channels and a voice,
// moves the playing channels with their owners and retires finished ones.
// Samples are mono PCM WAV files loaded by id (0 to 377) from the game's sound
// table; ids 100 to 104 are menu sounds that keep playing while the game is
// paused. Beside it stand the script sound messages and the music player with
// its thread and its controller object.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "platform/win32/types.h"

struct GenObject;
struct TransformFrame;
struct IDirectMusicLoader8;
struct IDirectSound8;
struct IDirectMusicPerformance8;
class MusicSegment;

constexpr std::int32_t soundChannelCount = 24;
constexpr std::int32_t soundVoiceCount = 24;
constexpr std::int32_t soundSampleCount = 378;
constexpr std::int32_t soundNoPitch = -100;
constexpr std::int32_t soundLastMenuId = 104;  // ids above are game sounds
constexpr std::int32_t soundMusicLoopId = 105;

// ---- requests and channels ------------------------------------------------------

struct SoundRequest {
    std::int32_t id;
    GenObject* owner;
    std::int32_t ownerId;  // -1 without owner
    TransformFrame* frame;
    Vector3 offset;        // from the owner, or the world position
    float range;
    float volume;
    std::int32_t paused;
    std::int32_t positionMode;  // 0 relative to the owner, 1 absolute
    std::int32_t alwaysAudible;
    std::int32_t pitch;    // a frequency in Hz, or soundNoPitch
    std::int32_t atListener;  // no position was given: plays at the listener
    SoundRequest* next;
};

struct SoundChannel {
    std::int32_t number;
    GenObject* owner;
    std::int32_t ownerId;
    std::int32_t key;      // the sample id; -1 when free
    TransformFrame* frame;
    Vector3 offset;
    std::int32_t voice;    // -1 when none
    SoundChannel* next;    // towards older channels
    SoundChannel* prev;    // towards newer channels
    std::int32_t busy;
    std::int32_t paused;
    std::int32_t looping;
    std::int32_t positionMode;
    float range;
    float volume;          // the level asked for, before the volume options
    std::int32_t passes;
    std::int32_t alwaysAudible;
    std::int32_t pitch;
    std::int32_t atListener;
};

extern SoundChannel soundChannels[soundChannelCount];
extern std::int32_t soundChannelIndex;  // rotating allocation index
extern std::int32_t soundPlayingCount;
extern SoundChannel* soundPlayingHead;
extern SoundRequest* soundOneShotRequests;
extern SoundRequest* soundLoopRequests;

// The volume options (0 to 1) and the music mute flag.
extern float soundEffectsVolumeOption;
extern float soundMusicVolumeOption;
extern float soundSpeechVolumeOption;
extern std::int32_t soundMusicMuted;

// The listener: the current camera's world matrix, refreshed by each service
// pass while a camera exists. Tests without a camera set it directly.
extern Matrix soundListener;
void soundListenerRefresh();

SoundRequest* soundPlay(const Vector3* position, std::int32_t id, float range, float volume);
SoundRequest* soundRequestObject(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                                 float range, float volume);
void soundRequestObjectPitch(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                             float range, float volume, std::int32_t pitch);
void soundRequestObjectVolume(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id,
                              float volume);
void soundRequestLoop(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id, float range,
                      float volume);

bool soundIsPlaying(std::int32_t key);
void soundSetVolumeByKey(std::int32_t unused, std::int32_t key, float volume);
void soundSetPitchByKey(std::int32_t unused, std::int32_t key, float frequency);
void soundPauseGameSounds(std::int32_t unused = 0);
void soundResumeGameSounds();
void soundStopAll();
void soundFreeLoopRequests();
// Drops the one-shot requests still queued (the loops stay).
void soundDiscardOneShots();
void soundSetMusicVolumeOption(float volume);
void soundSetEffectsVolumeOption(float volume);
void soundSetSpeechVolumeOption(float volume);
void soundApplyVolumeOptions();
void soundMuteMusic();
void soundUnmuteMusic();
void soundSilenceMusic();

bool soundRequestAudible(const SoundRequest* request);
// Resets the channels: all free, the rotating index at 23.
void soundChannelsReset();
// The per-frame service, after the object updates.
void soundUpdateLoops();
void soundUpdateRequests();

// ---- device, voices and samples ---------------------------------------------------

// Eleven words per sample id; see soundLoadSample.
struct SampleDescriptor {
    std::int32_t id;        // the id after a good load, 0 after a failed one, -1 after reset
    std::int32_t word1;
    std::int32_t lengthCount;
    std::int32_t dataSize;
    std::int32_t samplesPerSecond;
    std::int32_t fileSize;
    char shortName[12];     // not terminated when 12 long
    std::int32_t word9;
    float lengthFactor;     // seconds of speech, scaled; sets the announcer's pauses
};
static_assert(sizeof(SampleDescriptor) == 44);

extern SampleDescriptor sampleDescriptors[soundSampleCount];
// Sum of the loaded file sizes, in MiB.
extern float soundLoadedMegabytes;

void soundInit();
void soundShutdown();
// Starts the device once a run: a start that fails says so in one message
// box (and ends the window's dialog with 3), and the game goes on silent;
// later calls do nothing until soundDeviceClose.
void soundDeviceInit(HWND window);
// At exit: the voices, the samples' buffers, the listener and the device go,
// so the mixer's device is closed. A later soundDeviceInit opens it again.
void soundDeviceClose();
// True once the device opened; without it every voice creation fails.
bool soundDeviceReady();
// The device's DirectSound object, for sound that streams beside the voices
// (a video's); null without a device.
IDirectSound8* soundDirectSound();
void soundReleaseVoices();
std::int32_t soundCreateVoice(HWND window, std::int32_t id);
std::int32_t soundStartVoice(std::int32_t id, float range, float volume, HWND window, std::int32_t looping);
HRESULT soundVoicePlay(std::int32_t voice, std::int32_t looping);
void soundVoiceReplay(std::int32_t voice, std::int32_t looping);
void soundVoiceSetVolume(std::int32_t voice, float volume);
void soundVoiceSetFrequency(std::int32_t voice, std::int32_t frequency);
bool soundVoiceUpdate3D(const Vector3* position, const Vector3* velocity, std::int32_t voice);
std::int32_t soundVoiceFree(std::int32_t voice);
// Marks the voice as held by a channel, which keeps it from being reused.
void soundVoiceSetOwned(std::int32_t voice, bool owned);
// The hundredths of a decibel the volume law gives for v.
LONG soundVolumeToMillibels(float volume);
// The file's size, or -1: a file without a wave format also sets item 1016
// of the window to "Invalid wave file format.".
std::int32_t soundLoadWav(HWND window, const char* path, std::int32_t id);
std::int32_t soundLoadSample(HWND window, const char* path, std::int32_t id, SampleDescriptor* descriptor);
void soundFreeAllSamples();
void soundStopSample(std::int32_t id);
// The file data of a loaded sample id; null when none.
const BYTE* soundSampleData(std::int32_t id, std::int32_t* size);

// ---- the game sound table -----------------------------------------------------------

// Announcer phrase sequences: sample ids, negative pauses in milliseconds,
// the marker and the end word.
constexpr std::int32_t announcerMarker = 10000;
constexpr std::int32_t announcerEnd = 1000;
constexpr std::int32_t announcerSequenceLength = 24;

struct AnnouncerSequences {
    std::int32_t welcome[announcerSequenceLength];
    std::int32_t trackGreeting[announcerSequenceLength];
    std::int32_t laneIntro[announcerSequenceLength];
    std::int32_t callToRace[announcerSequenceLength];
    std::int32_t unbelievableCrash[announcerSequenceLength];
    std::int32_t redLight[announcerSequenceLength];
    std::int32_t engineFireSeen[announcerSequenceLength];
    std::int32_t justIsnt[announcerSequenceLength];
    std::int32_t engineFire[announcerSequenceLength];
    std::int32_t toughTime[announcerSequenceLength];
    std::int32_t lostCylinder[announcerSequenceLength];
    std::int32_t dramaticCrash[announcerSequenceLength];
    std::int32_t greatWin[announcerSequenceLength];
    std::int32_t terrificWin[announcerSequenceLength];
    std::int32_t solidRun[announcerSequenceLength];
    std::int32_t greatRun[announcerSequenceLength];
    std::int32_t justHadGreatRun[announcerSequenceLength];
    std::int32_t exclamations[13][announcerSequenceLength];
};
extern AnnouncerSequences announcerSequences;
// The pause word after a spoken phrase: -1000 x its length factor, and never
// 0 (the word for sample 0), also when the phrase is not loaded.
std::int32_t announcerPauseAfter(std::int32_t id);
extern std::int32_t announcerLaneIntroVariant;  // 1 to 4

// Set by the race set-up while lane 0 carries a computer's roster driver (a
// demo race; a watched pairing of an event): the announcer then names lane
// 0's driver by the roster, not as the player.
extern std::int32_t rosterSoundFlags[2];
// Whether a roster driver is a named one (set by the car at start-up; while
// null no driver is).
extern bool (*soundDriverFlaggedHook)(std::int32_t driverId);

// Loads the table for the current level (the arguments are not used). The
// drivers' names come from the race set-up's lane drivers (laneCarNumber).
void soundLoadGameSounds(const char* unused1 = nullptr, const char* unused2 = nullptr);
// The spoken-name files: by level id, by roster driver and by nickname; null
// out of range.
const char* soundTrackNameFile(std::int32_t level);
const char* soundDriverNameFile(std::int32_t driver);
const char* soundNicknameFile(std::int32_t nickname);

// ---- script sound messages ------------------------------------------------------------

struct SoundMessage {
    SoundMessage* next;
    std::int32_t words[9];  // words[0] is the sort key
};

struct SoundGroup {
    SoundGroup* left;
    SoundGroup* right;
    char name[64];
    SoundMessage* messages;
};

struct SoundMessageTarget {
    std::int32_t definition;  // -1 for none
    SoundGroup* group;
};

extern SoundGroup* soundGroupRoot;

void soundMsgSelectObject(SoundMessageTarget* target, std::int32_t definition);
void soundMsgSelectGroup(SoundMessageTarget* target, const char* name);
// The nine words of a message, in the order of the script's arguments.
void soundMsgAdd(SoundMessageTarget* target, const std::int32_t words[9]);
void soundMsgReplace(SoundMessageTarget* target, const std::int32_t words[9]);
void soundMsgCopyObject(SoundMessageTarget* target, std::int32_t definition);
void soundMsgCopyGroup(SoundMessageTarget* target, const char* name);
void soundMsgFreeList(SoundMessage** list);
SoundGroup* soundGroupFind(const char* name);
SoundGroup* soundGroupCreate(const char* name);
// Frees every group and its messages (the pools go with them).
void soundGroupsFreeAll();
// The message list of an object definition; the object layer lends its
// definitions' list heads here. Null for an unknown index.
using SoundMsgDefinitionList = SoundMessage** (*)(std::int32_t definition);
extern SoundMsgDefinitionList soundMsgDefinitionList;

// The script keywords: each takes the script line's arguments (text after the
// keyword) and the reader's target; 0 reports a bad line.
std::int32_t soundScriptSelectObject(const char* arguments, SoundMessageTarget* target);
std::int32_t soundScriptSelectGroup(const char* arguments, SoundMessageTarget* target);
std::int32_t soundScriptAdd(const char* arguments, SoundMessageTarget* target);
std::int32_t soundScriptReplace(const char* arguments, SoundMessageTarget* target);
std::int32_t soundScriptCopyObject(const char* arguments, SoundMessageTarget* target);
std::int32_t soundScriptCopyGroup(const char* arguments, SoundMessageTarget* target);
// Finds an object definition by name for "sndSelect_obj:" and "sndMsg_copyObj:".
using SoundMsgDefinitionFind = std::int32_t (*)(const char* name);
extern SoundMsgDefinitionFind soundMsgDefinitionFind;

// ---- music ------------------------------------------------------------------------------

// The music manager: the loader and the performance, made once at start-up.
struct MusicPlayer {
    bool comInitialised;
    IDirectMusicLoader8* loader;
    IDirectMusicPerformance8* performance;

    HRESULT initialise(HWND window, DWORD channels, DWORD pathType, DWORD flags);
    HRESULT setSearchDirectory(const char* path);
    HRESULT collectGarbage();
    HRESULT stopAll();
    bool isPlaying();
    HRESULT createSegment(MusicSegment** out, const char* file, bool download, bool midi);
};

// The music thread's side: the notification event it waits on, the thread,
// and the word that ends it at shutdown.
struct MusicManager {
    HANDLE notifyEvent;  // auto-reset
    HANDLE thread;
    std::atomic<bool> running;
    std::atomic<std::int32_t> notificationsHandled;
    MusicPlayer* player;
};
extern MusicManager* musicManager;
extern MusicPlayer* musicPlayer;
extern MusicSegment* musicSegment;
extern std::int32_t musicInitialised;
extern std::int32_t musicLoaded;
// The music-playing word, cleared before every music step of a level change.
extern std::int32_t musicPlaying;
extern float musicFadeLevel;
// The low two bits keep the controller from setting the music volume.
extern std::uint8_t musicOptionBits;

void musicInit(HWND window = nullptr);
// Ends the music thread, waits for it and closes the performance.
void musicShutdown();
DWORD musicThreadProc(void* parameter);
// Handles every pending notification; 0.
std::int32_t musicDrainNotifications(MusicManager* manager);
HRESULT musicLoad(const char* name);
HRESULT musicLoadSegment(const char* path);
void musicPlay();
void musicStop();
void musicUnload();
void musicSetVolume(float a, float b);

// The music loop object of the in-world video screen (sample 105).
extern GenObject* musicLoopObject;

struct BgmControl {
    char names[3][64];
    float volumes[3];
    std::uint32_t current;
    std::uint32_t wanted;
    float fadeStep;
    float fadeLevel;
};
extern GenObject* bgmControlObject;
extern std::uint32_t bgmControlId;
GenObject* bgmControlCreate(const char* name1, float volume1, const char* name2, float volume2, const char* name3,
                            float volume3);
void bgmControlCode(GenObject* object);
void bgmControlApplyVolume();
// Stops the music and destroys the controller.
void bgmControlStop();
// The object pool's own, which the pool sets when it starts: the pool sits
// above the sound, and the controller is one of its objects. While null
// there is no controller.
extern GenObject* (*bgmObjectCreateHook)(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                                         void (*update)(GenObject* object), const char* name);
extern void (*bgmObjectSetStateListHook)(GenObject* object, std::int32_t list);
extern void (*bgmObjectDestroyHook)(GenObject* object);

// The update handler of the player's positional-sound object.
void playerSoundObjectCode(GenObject* object);
void soundPlayNearListener(GenObject* object, std::int32_t id, float range, float volume);
