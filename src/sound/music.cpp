// The music player: the manager of the loader and the performance, the
// thread that drains the performance's segment notifications, the music
// volume, and the controller object that fades the music in on the front end.
// The music that is heard in the menus is the looping sample 105; the
// performance plays only what musicLoad is given.
#include <algorithm>
#include <pthread.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/state/level_words.h"
#include "platform/win32/debug.h"
#include "sound/music_wait.h"
#include "kit/state/gen_object.h"
#include "platform/dmusic/dmusic.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread_start.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

// One loaded piece: its performance, the loader's segment, an audio path
// from the segment's own configuration when it has one, and whether it was
// downloaded to the performance.
class MusicSegment {
public:
    // Takes over the caller's reference to the segment, which the destructor releases. The
    // performance is only borrowed.
    MusicSegment(IDirectMusicPerformance8* performance, IDirectMusicSegment8* segment, bool downloaded)
        : performance_(performance), segment_(segment), downloaded_(downloaded)
    {
        IUnknown* configuration = nullptr;
        // Many segments carry no audio path configuration. audioPath_ then stays null, and
        // PlaySegmentEx falls back to the performance's default path.
        if (SUCCEEDED(segment_->GetAudioPathConfig(&configuration)) && configuration) {
            performance_->CreateAudioPath(configuration, TRUE, &audioPath_);
            configuration->Release();
        }
    }
    virtual ~MusicSegment()
    {
        // Unload works through the performance, so a MusicSegment has to be deleted while the
        // performance still exists; musicShutdown and musicLoadSegment both keep to that.
        if (downloaded_)
            segment_->Unload(performance_);
        if (audioPath_)
            audioPath_->Release();
        segment_->Release();
    }
    MusicSegment(const MusicSegment&) = delete;
    MusicSegment& operator=(const MusicSegment&) = delete;

    virtual HRESULT play(DWORD flags, IDirectMusicAudioPath8* audioPath)
    {
        // A segment whose instruments were not downloaded is refused here. Otherwise the path
        // passed in wins, then the segment's own, then the default one.
        if (!downloaded_)
            return DMUS_E_NOT_INIT;
        return performance_->PlaySegmentEx(segment_, nullptr, nullptr, flags, 0, nullptr, nullptr,
                                           audioPath ? audioPath : audioPath_);
    }
    HRESULT setRepeats(DWORD count) { return segment_->SetRepeats(count); }
    IDirectMusicSegment8* segment() const { return segment_; }

private:
    // Held without a reference of its own, so the player's performance must outlive this object.
    IDirectMusicPerformance8* performance_;
    IDirectMusicSegment8* segment_;
    IDirectMusicAudioPath8* audioPath_ = nullptr;
    bool downloaded_;
};

MusicManager* musicManager;
MusicPlayer* musicPlayer;
MusicSegment* musicSegment;
std::int32_t musicInitialised;
std::int32_t musicLoaded;
std::int32_t musicPlaying;
float musicFadeLevel = 1.0f;
std::uint8_t musicOptionBits;
GenObject* musicLoopObject;
GenObject* bgmControlObject;
// The owner id the controller had when it was created, or -1 after a stop or a failed creation.
// Comparing it with the object's present id shows whether the pointer still means the same
// controller.
std::uint32_t bgmControlId;
GenObject* (*bgmObjectCreateHook)(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                                  void (*update)(GenObject* object), const char* name);
void (*bgmObjectSetStateListHook)(GenObject* object, std::int32_t list);
void (*bgmObjectDestroyHook)(GenObject* object);

namespace {

constexpr DWORD performanceChannels = 128;
// Neither half of the music volume goes below this: about -50 dB, never silence.
const float musicVolumeFloor = std::pow(10.0f, -6.4f);

// The one block of controller data, which the object's data pointer refers to. A single static
// block is enough because bgmControlCreate keeps a single controller.
BgmControl bgmControlData;
// Set while gameState is 3 and used up on the first controller update in state 2 with no level
// reload requested, so the volume is restored once per return.
std::int32_t bgmResumePending;

// Turns each byte into one UTF-16 unit, at most 260 of them; longer text is cut. The step through
// unsigned char keeps byte 0xE9 as 0x00E9 where a signed char would become 0xFFE9.
std::u16string widen(const char* text)
{
    std::u16string out;
    for (std::size_t i = 0; text[i] && i < 260; ++i)
        out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return out;
}

// The master volume of the performance by the music law.
void applyMusicVolume(float a, float b)
{
    // State 3 on a level other than 0 overrides whatever the caller asked for, so the music drops
    // to the floor there.
    if (gameState == 3 && levelNumber != 0) {
        a = 0.0f;
        b = 0.0f;
    }
    a = std::clamp(a, musicVolumeFloor, 1.0f);
    b = std::clamp(b, musicVolumeFloor, 1.0f);
    // The average of both halves maps linearly to hundredths of a decibel: 1 and 1 give 0, 0.5 and
    // 0.5 give -2500 (-25 dB), and 0 and 0, raised to the floor, give -4999 after truncation.
    LONG volume = static_cast<LONG>(-(1.0f - (a + b) / 2.0f) * 5000.0f);
    if (musicPlayer && musicPlayer->performance)
        musicPlayer->performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof volume);
}

// Leaves the segment loaded, so musicPlay can start it again without another musicLoad.
void stopMusic()
{
    if (musicLoaded && musicPlaying && musicPlayer) {
        musicPlayer->stopAll();
        musicPlaying = 0;
    }
}

// Stops the performance before deleting the segment, even when musicPlaying is 0, so that nothing
// still plays what is being unloaded.
void unloadMusic()
{
    if (!musicLoaded)
        return;
    if (musicSegment) {
        if (musicPlayer)
            musicPlayer->stopAll();
        delete musicSegment;
        musicSegment = nullptr;
    }
    musicLoaded = 0;
    musicPlaying = 0;
}

// The object pointer alone is not proof, since the object may have gone or been replaced; its id
// must also match the one noted at creation and not be 0.
bool controllerAlive()
{
    return bgmControlObject && soundOwnerId(bgmControlObject) == bgmControlId && bgmControlId != 0;
}

}  // namespace

// ---- MusicPlayer ------------------------------------------------------------------

HRESULT MusicPlayer::initialise(HWND window, DWORD channels, DWORD pathType, DWORD flags)
{
    // Remembered so that musicShutdown balances it with CoUninitialize only when it succeeded. A
    // later failure returns with the interfaces made so far still set in the player, and the owner
    // of the player releases them.
    comInitialised = SUCCEEDED(CoInitialize(nullptr));
    HRESULT result = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                      reinterpret_cast<LPVOID*>(&loader));
    if (FAILED(result))
        return result;
    result = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                              reinterpret_cast<LPVOID*>(&performance));
    if (FAILED(result))
        return result;
    // The two null pointers let the performance create its own DirectMusic and DirectSound
    // objects.
    return performance->InitAudio(nullptr, nullptr, window, pathType, channels, flags, nullptr);
}

HRESULT MusicPlayer::setSearchDirectory(const char* path)
{
    if (!loader)
        return DMUS_E_NOT_INIT;
    const std::u16string wide = widen(path);
    // FALSE keeps what the loader already knows about objects from earlier directories.
    return loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wide.c_str(), FALSE);
}

HRESULT MusicPlayer::collectGarbage()
{
    if (!loader)
        return DMUS_E_NOT_INIT;
    loader->CollectGarbage();
    return S_OK;
}

HRESULT MusicPlayer::stopAll()
{
    if (!performance)
        return DMUS_E_NOT_INIT;
    return performance->StopEx(nullptr, 0, 0);
}

bool MusicPlayer::isPlaying()
{
    // IsPlaying answers S_FALSE when nothing plays, which SUCCEEDED would accept, hence the exact
    // comparison.
    return performance && performance->IsPlaying(nullptr, nullptr) == S_OK;
}

// On success the new MusicSegment owns the loaded segment and the caller owns the MusicSegment.
// Once the arguments have passed the first check, every failure leaves *out null and releases
// whatever was loaded.
HRESULT MusicPlayer::createSegment(MusicSegment** out, const char* file, bool download, bool midi)
{
    if (!out || !file)
        return E_POINTER;
    *out = nullptr;
    if (!loader || !performance)
        return DMUS_E_NOT_INIT;
    IDirectMusicSegment8* segment = nullptr;
    const std::u16string wide = widen(file);
    HRESULT result = loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide.c_str(),
                                                reinterpret_cast<LPVOID*>(&segment));
    if (FAILED(result))
        return result;
    // Must come before the download: it marks the segment as a standard MIDI file, which decides
    // the instruments that Download fetches. The mask of all ones addresses every track group.
    if (midi)
        segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFFu, 0, 0, nullptr);
    if (download) {
        result = segment->Download(performance);
        if (FAILED(result)) {
            segment->Release();
            return result;
        }
    }
    *out = new (std::nothrow) MusicSegment(performance, segment, download);
    // Undo in reverse order: the download has to be taken back while the segment reference is
    // still held.
    if (!*out) {
        if (download)
            segment->Unload(performance);
        segment->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- game music operations --------------------------------------------------------------

void musicInit(HWND window)
{
    // A second call does nothing until musicShutdown has cleared musicManager.
    if (musicManager)
        return;
    auto* manager = new (std::nothrow) MusicManager{};
    if (!manager)
        return;
    auto* player = new (std::nothrow) MusicPlayer{};
    manager->player = player;
    manager->notifyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Set before the thread is created, because musicThreadProc tests it at once and would
    // otherwise end immediately.
    manager->running = true;
    // A failure here is only logged. The thread still starts, and musicDrainNotifications copes
    // with a missing player or performance.
    if (player && FAILED(player->initialise(window, performanceChannels, DMUS_APATH_DYNAMIC_STEREO, DMUS_AUDIOF_ALL)))
        debugOutputPrintf("music: the performance could not be initialised\n");
    if (player && player->performance) {
        // Segment notifications are queued in the performance and signalled through the event,
        // which is what wakes soundWaitForEvent.
        player->performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
        player->performance->SetNotificationHandle(manager->notifyEvent, 0);
    }
    if (manager->notifyEvent)
        manager->thread = CreateThread(nullptr, 0, musicThreadProc, manager, 0, nullptr);
    // Covers both a missing event and a failed thread. Everything made so far is undone, and the
    // globals have not been touched yet, so the game simply has no music.
    if (!manager->thread) {
        debugOutputPrintf("musicInit: no music thread\n");
        if (manager->notifyEvent)
            CloseHandle(manager->notifyEvent);
        if (player) {
            if (player->performance) {
                player->performance->CloseDown();
                player->performance->Release();
            }
            if (player->loader)
                player->loader->Release();
            delete player;
        }
        delete manager;
        return;
    }
    musicManager = manager;
    musicPlayer = player;
    musicInitialised = 1;
    musicLoaded = 0;
    musicPlaying = 0;
    callTrace("musicInit");
}

void musicShutdown()
{
    MusicManager* manager = musicManager;
    if (!manager)
        return;
    // The flag is cleared before the event is set, so the thread sees it when it wakes. The thread
    // must then have ended before its handles, the performance and the manager go, since it uses
    // them all.
    manager->running = false;
    SetEvent(manager->notifyEvent);
    WaitForSingleObject(manager->thread, INFINITE);
    CloseHandle(manager->thread);
    CloseHandle(manager->notifyEvent);
    // Nothing of the thread runs now: the performance can go.
    if (musicSegment) {
        // Its destructor unloads from the performance, so it goes before CloseDown.
        delete musicSegment;
        musicSegment = nullptr;
    }
    if (MusicPlayer* player = manager->player) {
        if (player->performance) {
            player->performance->CloseDown();
            player->performance->Release();
        }
        if (player->loader)
            player->loader->Release();
        if (player->comInitialised)
            CoUninitialize();
        delete player;
    }
    musicPlayer = nullptr;
    musicManager = nullptr;
    musicInitialised = 0;
    musicLoaded = 0;
    musicPlaying = 0;
    delete manager;
    callTrace("musicShutdown");
}

DWORD musicThreadProc(void* parameter)
{
    pthread_setname_np(pthread_self(), "music");
    auto* manager = static_cast<MusicManager*>(parameter);
    // Wakes for window input and for drained notifications both just lead to another test of the
    // flag.
    while (manager->running) {
        // A wait that fails would fail again at once: end the thread rather
        // than spin.
        if (soundWaitForEvent(manager) == WAIT_FAILED) {
            debugOutputPrintf("music thread: the notification wait failed\n");
            return 1;
        }
    }
    return 0;
}

std::int32_t musicDrainNotifications(MusicManager* manager)
{
    if (!manager || !manager->player || !manager->player->performance)
        return 0;
    IDirectMusicPerformance8* performance = manager->player->performance;
    DMUS_NOTIFICATION_PMSG* message = nullptr;
    // The event is auto-reset, and one signal may stand for several queued messages, so the queue
    // is emptied until no S_OK comes back.
    while (performance->GetNotificationPMsg(&message) == S_OK) {
        IDirectMusicSegmentState8* state = nullptr;
        if (message->punkUser)
            state = static_cast<IDirectMusicSegmentState8*>(message->punkUser);
        IDirectMusicSegment8* segment = nullptr;
        // GetSegment adds a reference, which is given back at once. The segment state belongs to
        // the message and is not released here.
        if (state && SUCCEEDED(state->GetSegment(&segment)) && segment)
            segment->Release();
        performance->FreePMsg(message);
        ++manager->notificationsHandled;
    }
    // The value 0 equals WAIT_OBJECT_0, so soundWaitForEvent passes it on as a successful wait.
    return 0;
}

HRESULT musicLoadSegment(const char* path)
{
    if (!musicPlayer || !path)
        return DMUS_E_NOT_INIT;
    // The old piece goes first so that the loader's garbage collection can drop what only it used.
    // After a failed load musicSegment therefore stays null.
    delete musicSegment;
    musicSegment = nullptr;
    musicPlayer->collectGarbage();
    std::string directory = path;
    std::string file = path;
    // The loader wants directory and file apart: "music\menu\a.sgt" becomes "music\menu" and
    // "a.sgt", while a bare "a.sgt" is looked for in ".". Either kind of slash counts.
    const std::size_t cut = directory.find_last_of("\\/");
    if (cut != std::string::npos) {
        directory.resize(cut);
        file = file.substr(cut + 1);
    } else {
        directory = ".";
    }
    HRESULT result = musicPlayer->setSearchDirectory(directory.c_str());
    if (FAILED(result)) {
        debugOutputPrintf("setting music search directory to %s", directory.c_str());
        return result;
    }
    const bool midi = std::strstr(path, ".mid") || std::strstr(path, ".rmi");
    result = musicPlayer->createSegment(&musicSegment, file.c_str(), true, midi);
    if (SUCCEEDED(result))
        debugOutputPrintf("loaded music segment OK!!\n");
    else
        debugOutputPrintf("failed to load music segment !!\n");
    return result;
}

HRESULT musicLoad(const char* name)
{
    // No name is not an error: S_FALSE passes SUCCEEDED, and the music already loaded stays as it
    // is.
    if (!name || !*name)
        return S_FALSE;
    musicFadeLevel = 1.0f;
    unloadMusic();
    const HRESULT result = musicLoadSegment(name);
    if (FAILED(result))
        debugOutputPrintf("music not loaded !!!!!\n");
    // Only a segment that loaded counts as loaded: play never meets a missing one.
    musicLoaded = SUCCEEDED(result) && musicSegment ? 1 : 0;
    return result;
}

void musicPlay()
{
    callTrace("musicPlay");
    // Starting twice is ignored. musicPlaying is set only when the start succeeded, so a failed
    // one can be tried again.
    if (!musicLoaded || musicPlaying || !musicSegment)
        return;
    // The repeat count has to be set before the segment starts, and DMUS_SEGF_BEAT then holds the
    // start to a beat boundary.
    musicSegment->setRepeats(DMUS_SEG_REPEAT_INFINITE);
    if (SUCCEEDED(musicSegment->play(DMUS_SEGF_BEAT, nullptr)))
        musicPlaying = 1;
}

void musicStop()
{
    callTrace("musicStop");
    stopMusic();
}

void musicUnload()
{
    callTrace("musicUnload");
    unloadMusic();
}

void musicSetVolume(float a, float b)
{
    // The trace takes only the first half, in hundredths: 0.75 is logged as 75.
    callTrace("musicSetVolume", static_cast<std::int32_t>(a * 100.0f));
    applyMusicVolume(a, b);
}

// ---- the controller ---------------------------------------------------------------------

GenObject* bgmControlCreate(const char* name1, float volume1, const char* name2, float volume2, const char* name3,
                            float volume3)
{
    callTrace("bgmControlCreate");
    // An existing controller is returned unchanged, and the new names and volumes are ignored.
    if (bgmControlObject)
        return bgmControlObject;
    GenObject* object = bgmObjectCreateHook ? bgmObjectCreateHook(nullptr, -1, objKindCode, bgmControlCode,
                                                                  ".\\Gamefiles\\code\\Sound\\aquaSound.c")
                                            : nullptr;
    if (!object) {
        bgmControlId = static_cast<std::uint32_t>(-1);
        return nullptr;
    }
    if (bgmObjectSetStateListHook)
        bgmObjectSetStateListHook(object, 39);
    bgmControlObject = object;
    bgmControlId = soundOwnerId(object);
    object->ownerSlot = &bgmControlObject;
    BgmControl& control = bgmControlData;
    // The static block may still hold an earlier controller's values. After this reset a null name
    // stays an empty string, and a longer one is cut to 63 characters.
    control = BgmControl{};
    const char* names[3] = {name1, name2, name3};
    const float volumes[3] = {volume1, volume2, volume3};
    for (int i = 0; i < 3; ++i) {
        if (names[i])
            std::snprintf(control.names[i], sizeof control.names[i], "%s", names[i]);
        control.volumes[i] = volumes[i];
    }
    control.current = 0;
    // A step of 1 from level 0 brings the music to full volume on the controller's first update: 0
    // + 1 reaches 1, and the step then becomes 0.
    control.fadeStep = 1.0f;
    control.fadeLevel = 0.0f;
    object->data = &control;
    // Level 0 takes the first name, every other level the second.
    musicLoad(levelNumber != 0 ? control.names[1] : control.names[0]);
    // Lowered before the segment starts, so the music is not heard at an earlier volume until the
    // first update raises it.
    applyMusicVolume(0.0f, 0.0f);
    if (musicLoaded && !musicPlaying && musicSegment) {
        musicSegment->setRepeats(DMUS_SEG_REPEAT_INFINITE);
        if (SUCCEEDED(musicSegment->play(DMUS_SEGF_BEAT, nullptr)))
            musicPlaying = 1;
    }
    return object;
}

// Runs as the controller object's update: it advances the fade, sets the volume from it and notes
// the passage through state 3.
void bgmControlCode(GenObject* object)
{
    auto* control = static_cast<BgmControl*>(object->data);
    if (!control)
        return;
    // Nothing in the game asks for the other two music states.
    control->wanted = 0;
    // A step of 0 means the fade is over. The level is clamped to exactly 1, so overshoot never
    // reaches the volume.
    if (control->fadeStep > 0.0f) {
        control->fadeLevel += control->fadeStep;
        if (control->fadeLevel >= 1.0f) {
            control->fadeLevel = 1.0f;
            control->fadeStep = 0.0f;
        }
    }
    if (!(musicOptionBits & 3))
        applyMusicVolume(control->fadeLevel, control->fadeLevel);
    if (gameState == 3)
        bgmResumePending = 1;
    // This restore does not look at musicOptionBits, so it reaches the performance even when the
    // regular volume setting above is held back.
    if (gameState == 2 && bgmResumePending && levelReloadRequest == 0) {
        bgmResumePending = 0;
        bgmControlApplyVolume();
    }
}

void bgmControlApplyVolume()
{
    if (controllerAlive())
        applyMusicVolume(bgmControlData.fadeLevel, bgmControlData.fadeLevel);
}

void bgmControlStop()
{
    callTrace("bgmControlStop");
    // A controller that has already gone is not destroyed a second time, but the pointer and id
    // are cleared in either case.
    if (controllerAlive() && bgmObjectDestroyHook)
        bgmObjectDestroyHook(bgmControlObject);
    bgmControlObject = nullptr;
    bgmControlId = static_cast<std::uint32_t>(-1);
    if (musicInitialised) {
        applyMusicVolume(0.0f, 0.0f);
        stopMusic();
        unloadMusic();
    }
}

// ---- positional sounds near the listener ----------------------------------------------------

void playerSoundObjectCode(GenObject* object)
{
    const CameraSlot& slot = cameraSlots[0];
    Vector3 towards = {slot.lookAtPoint.x - slot.eye.x, slot.lookAtPoint.y - slot.eye.y,
                       slot.lookAtPoint.z - slot.eye.z};
    const float length = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
    // When the eye and the look-at point coincide there is no direction; the zero vector is kept
    // and the object sits at the eye.
    if (length > 0.0f) {
        towards = {towards.x / length, towards.y / length, towards.z / length};
    }
    object->position = {slot.eye.x + towards.x * 0.75f, slot.eye.y + towards.y * 0.75f,
                        slot.eye.z + towards.z * 0.75f};
}

// Every object plays at itself at the volume asked: the rule for a car (its
// sound-position word choosing the player's sound object or 0.6 of the
// volume) has no word to read, as no car's data carries one (README).
void soundPlayNearListener(GenObject* object, std::int32_t id, float range, float volume)
{
    if (!object || soundOwnerId(object) == 0)
        return;
    const Vector3& l = soundListener.position;
    const Vector3& p = object->position;
    const float squared = (p.x - l.x) * (p.x - l.x) + (p.y - l.y) * (p.y - l.y) + (p.z - l.z) * (p.z - l.z);
    // Squares are compared, which saves the root. The squared distance loses its fraction first,
    // so a sound 10.04 units away (100.8, cut to 100) still passes a range of 10.
    if (static_cast<float>(static_cast<std::int64_t>(squared)) > range * range)
        return;
    const Vector3 none = {0.0f, 0.0f, 0.0f};
    soundRequestObject(object, &none, nullptr, id, range, volume);
}
