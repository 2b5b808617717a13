/*
 * Implements a small DirectMusic-style layer that plays MIDI through FluidSynth and out through
 * OpenAL, or into a caller's buffer. A loader turns a file into a segment holding its MIDI bytes;
 * the segment must be downloaded to an initialised performance, which loads the SoundFont, before
 * it can be played. Playing creates a FluidSynth player and a counted segment state, and rendering
 * audio moves the player forward and detects its end. Rendering is driven by the performance's
 * stream thread, or by dmusicOfflineRender when offline mode was on at InitAudio. The
 * performance's mutex guards the synthesiser, player, state and notification queue shared with
 * that thread.
 */
#include "platform/dmusic/dmusic.h"

#include <pthread.h>
#include <AL/al.h>
#include <AL/alc.h>
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/dmusic_offline.h"
#include "platform/win32/debug.h"
#include "platform/win32/sync.h"

// Identifiers of this layer's classes and parameters; only compared with each other.
const GUID CLSID_DirectMusicLoader = {0x5a5d1001, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 1}};
const GUID CLSID_DirectMusicPerformance = {0x5a5d1001, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 2}};
const GUID CLSID_DirectMusicSegment = {0x5a5d1001, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 3}};
const GUID IID_IDirectMusicLoader8 = {0x5a5d1002, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectMusicPerformance8 = {0x5a5d1002, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 2}};
const GUID IID_IDirectMusicSegment8 = {0x5a5d1002, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 3}};
const GUID GUID_DirectMusicAllTypes = {0x5a5d1003, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 1}};
const GUID GUID_StandardMIDIFile = {0x5a5d1003, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 2}};
const GUID GUID_PerfMasterVolume = {0x5a5d1003, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 3}};
const GUID GUID_NOTIFICATION_SEGMENT = {0x5a5d1003, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 4}};
const GUID GUID_NOTIFICATION_PERFORMANCE = {0x5a5d1003, 0, 0, {0x44, 0x4d, 0, 0, 0, 0, 0, 5}};

namespace {

// 16 MiB, or 16777216 bytes. A file of exactly this size is still accepted; one byte more is
// rejected.
constexpr std::size_t maxSegmentFileBytes = 16u << 20;
// The synthesiser's own gain at a master volume of 0 dB.
constexpr float baseGain = 0.4f;
// At 44100 Hz one buffer of 2048 frames lasts about 46 ms, so four queued buffers hold about 186
// ms of sound. Larger values survive longer stalls of the stream thread but delay the start and
// stop of music by as much.
constexpr int streamBufferCount = 4;
constexpr int streamFrames = 2048;

// Counted per thread: CoCreateInstance fails on a thread that has not called CoInitialize itself,
// even if another thread has.
thread_local int comInitCount = 0;

// Guards offlineRate alone. InitAudio takes it while holding a performance's lock_, so code that
// holds offlineLock must not go on to take a lock_.
std::mutex offlineLock;
// Zero means offline mode is off; otherwise it is the sample rate for performances initialised
// from now on.
std::int32_t offlineRate = 0;

// Converts a wide path to UTF-8 with forward slashes, reading at most 4096 units. Null gives an
// empty string, which the loader reports as a bad path or a missing file name.
std::string narrow(const WCHAR* text)
{
    std::string out;
    if (!text)
        return out;
    for (std::size_t i = 0; text[i] && i < 4096; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: 0x00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes: 0x20AC gives 0xE2, 0x82, 0xAC, from its top four, middle six and low
            // six bits.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Refcounting shared by the objects of this layer.
template <class Interface>
class Counted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The decremented value is kept in a local because the object, and references_ with it, is
        // gone after the delete. Nothing may touch a member past that point.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    // Must be virtual: Release deletes through this base, and the derived destructors release what
    // they hold.
    virtual ~Counted() = default;

private:
    // Starts at one, the creator's own reference, so a new object is handed out without an AddRef.
    // Atomic because the stream thread also takes and drops references on segment states.
    std::atomic<ULONG> references_{1};
};

class Performance;

class Segment final : public Counted<IDirectMusicSegment8> {
public:
    explicit Segment(std::vector<std::uint8_t> midi) : midi_(std::move(midi)) {}

    HRESULT SetRepeats(DWORD repeats) override
    {
        // Counts the extra passes, not the total: 0 plays once, 2 plays three times. It is read
        // when the segment is started, so a change does not affect a segment already playing.
        repeats_ = repeats;
        return S_OK;
    }
    HRESULT GetRepeats(DWORD* repeats) override
    {
        if (!repeats)
            return E_POINTER;
        *repeats = repeats_;
        return S_OK;
    }
    HRESULT SetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME, LPVOID) override
    {
        if (type == GUID_StandardMIDIFile) {
            standardMidi_ = true;
            return S_OK;
        }
        return DMUS_E_TYPE_UNSUPPORTED;
    }
    HRESULT Download(LPUNKNOWN target) override;
    HRESULT Unload(LPUNKNOWN target) override;
    HRESULT GetAudioPathConfig(LPUNKNOWN* out) override
    {
        if (out)
            *out = nullptr;
        return DMUS_E_NO_AUDIOPATH_CONFIG;
    }

    const std::vector<std::uint8_t>& midi() const { return midi_; }
    DWORD repeats() const { return repeats_; }
    // Compares identity only. PlaySegmentEx uses it to refuse a segment that was downloaded to a
    // different performance.
    bool downloadedTo(const Performance* performance) const { return downloadedTo_ == performance; }

private:
    std::vector<std::uint8_t> midi_;
    DWORD repeats_ = 0;
    bool standardMidi_ = false;
    // Set by a successful Download and cleared by Unload. It holds no reference, so a download
    // does not keep the performance alive.
    const Performance* downloadedTo_ = nullptr;
};

// One playing of a segment. It keeps the segment alive for as long as the performance, the caller
// or an unread notification still holds the state.
class SegmentState final : public Counted<IDirectMusicSegmentState8> {
public:
    explicit SegmentState(Segment* segment) : segment_(segment) { segment_->AddRef(); }
    ~SegmentState() override { segment_->Release(); }
    HRESULT GetSegment(IDirectMusicSegment8** out) override
    {
        if (!out)
            return E_POINTER;
        // The caller receives a reference of its own and must release it, unlike with segment()
        // below, which lends the pointer.
        segment_->AddRef();
        *out = segment_;
        return S_OK;
    }
    Segment* segment() const { return segment_; }

private:
    Segment* segment_;
};

// Accepts activation and volume calls without any effect on the sound; loudness is governed by the
// performance's master volume.
class AudioPath final : public Counted<IDirectMusicAudioPath8> {
public:
    HRESULT Activate(BOOL) override { return S_OK; }
    HRESULT SetVolume(LONG, DWORD) override { return S_OK; }
};

class Performance final : public Counted<IDirectMusicPerformance8> {
public:
    // The stream thread uses this object, so it has to be joined before the members are destroyed.
    // CloseDown tests each resource before freeing it, so running it again after an explicit call
    // does no harm.
    ~Performance() override { CloseDown(); }

    // Chooses the output, creates the synthesiser and, when there is an OpenAL context, starts the
    // stream thread. The context must already be current at this call. With neither a context nor
    // offline mode it still succeeds at 44100 Hz, but nothing renders, so a started segment stays
    // playing until it is stopped.
    HRESULT InitAudio(LPUNKNOWN* music, LPUNKNOWN* sound, HWND, DWORD, DWORD channels, DWORD,
                      DMUS_AUDIOPARAMS*) override
    {
        if (music)
            *music = nullptr;
        if (sound)
            *sound = nullptr;
        std::lock_guard guard(lock_);
        if (synth_)
            return DMUS_E_ALREADY_INITED;
        {
            // The mode is copied once here; enabling or disabling offline rendering later leaves
            // an initialised performance as it is.
            std::lock_guard offline(offlineLock);
            offline_ = offlineRate > 0;
            rate_ = offline_ ? offlineRate : 0;
        }
        ALCcontext* context = offline_ ? nullptr : alcGetCurrentContext();
        if (!offline_) {
            ALCint frequency = 44100;
            if (context)
                alcGetIntegerv(alcGetContextsDevice(context), ALC_FREQUENCY, 1, &frequency);
            // Matching the device's own rate saves OpenAL from resampling the stream. A rate that
            // is not positive falls back to 44100, as the buffers and the refill time depend on
            // it.
            rate_ = frequency > 0 ? frequency : 44100;
        }
        settings_ = new_fluid_settings();
        if (!settings_)
            return E_OUTOFMEMORY;
        fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
        // Rounds up to whole groups of 16 channels and keeps the result within 16 to 256: 0 gives
        // 16, 20 gives 32, 300 gives 304 and then 256.
        const int midiChannels = std::clamp<int>(static_cast<int>((channels + 15) / 16 * 16), 16, 256);
        fluid_settings_setint(settings_, "synth.midi-channels", midiChannels);
        // The player's clock counts rendered samples instead of real time, so the music advances
        // exactly as far as render is called. This is what lets offline rendering run faster or
        // slower than real time. It must be set before the synthesiser and player are created.
        fluid_settings_setstr(settings_, "player.timing-source", "sample");
        synth_ = new_fluid_synth(settings_);
        if (!synth_) {
            delete_fluid_settings(settings_);
            settings_ = nullptr;
            return E_OUTOFMEMORY;
        }
        applyGain();
        if (context) {
            // Reset before the thread starts, as an earlier CloseDown leaves it true and the new
            // thread would exit at once.
            stopStream_ = false;
            stream_ = std::thread([this] { streamLoop(); });
        }
        return S_OK;
    }

    HRESULT CloseDown() override
    {
        // The thread is joined before lock_ is taken for the teardown: streamLoop needs that lock
        // to see the stop flag, so joining while holding it would deadlock. Once joined, no stream
        // render can be using the synthesiser deleted below.
        if (stream_.joinable()) {
            {
                // Setting the flag under the lock keeps the thread from missing the wake-up
                // between testing its condition and going to sleep.
                std::lock_guard guard(lock_);
                stopStream_ = true;
            }
            wake_.notify_all();
            stream_.join();
        }
        std::lock_guard guard(lock_);
        // The order matters: the player refers to the synthesiser and the synthesiser to the
        // settings, so they are freed in that sequence. No abort is reported, since the queue is
        // emptied just below.
        stopPlayer(false);
        if (synth_) {
            delete_fluid_synth(synth_);
            synth_ = nullptr;
        }
        if (settings_) {
            delete_fluid_settings(settings_);
            settings_ = nullptr;
        }
        // The font belonged to the deleted synthesiser. After another InitAudio, segments must be
        // downloaded again before they play.
        soundFontLoaded_ = false;
        for (DMUS_NOTIFICATION_PMSG* message : queue_)
            freeMessage(message);
        queue_.clear();
        return S_OK;
    }

    // Starts a segment at once in place of whatever is playing; the time, flags and path arguments
    // are ignored. The previous segment is stopped before the new player is built, so a failure
    // from there on leaves nothing playing.
    HRESULT PlaySegmentEx(LPUNKNOWN source, const WCHAR*, LPUNKNOWN, DWORD, std::int64_t,
                          IDirectMusicSegmentState8** stateOut, LPUNKNOWN, LPUNKNOWN) override
    {
        if (stateOut)
            *stateOut = nullptr;
        // A null source stays null through both casts and ends as E_POINTER, as does an object
        // that is not this layer's Segment.
        auto* segment = dynamic_cast<Segment*>(static_cast<IDirectMusicSegment8*>(source));
        if (!segment)
            return E_POINTER;
        std::lock_guard guard(lock_);
        if (!synth_)
            return DMUS_E_NOT_INIT;
        if (!segment->downloadedTo(this) || !soundFontLoaded_)
            return DMUS_E_NOT_DOWNLOADED_TO_PORT;
        // Queues the old segment's abort ahead of the new segment's start, so a reader of the
        // queue sees them in that order.
        stopPlayer(true);
        player_ = new_fluid_player(synth_);
        if (!player_)
            return E_OUTOFMEMORY;
        const DWORD repeats = segment->repeats();
        // FluidSynth wants the total number of passes, with -1 for endless, hence the added one: 0
        // repeats gives 1 and 2 gives 3. The limit of 100000 keeps the conversion to int and the
        // addition from overflowing.
        fluid_player_set_loop(player_, repeats == DMUS_SEG_REPEAT_INFINITE ? -1 : static_cast<int>(std::min<DWORD>(repeats, 100000) + 1));
        if (fluid_player_add_mem(player_, segment->midi().data(), segment->midi().size()) != FLUID_OK ||
            fluid_player_play(player_) != FLUID_OK) {
            delete_fluid_player(player_);
            player_ = nullptr;
            return DMUS_E_UNSUPPORTED_STREAM;
        }
        // The performance owns this first reference. From here until it is released, a non-null
        // state_ is what counts as playing for IsPlaying, StopEx and the stream thread.
        state_ = new (std::nothrow) SegmentState(segment);
        if (!state_) {
            stopPlayer(false);
            return E_OUTOFMEMORY;
        }
        notify(DMUS_NOTIFICATION_SEGSTART);
        if (stateOut) {
            // A second reference, for the caller; the state object then outlives the end of the
            // music if the caller keeps it.
            state_->AddRef();
            *stateOut = state_;
        }
        // With nothing playing the stream thread sleeps without a timeout, so without this the
        // music would not start.
        wake_.notify_all();
        return S_OK;
    }

    HRESULT StopEx(LPUNKNOWN object, std::int64_t, DWORD) override
    {
        std::lock_guard guard(lock_);
        if (!state_)
            return S_OK;
        // A null object stops whatever is playing. Otherwise it must be the current segment or its
        // state; a stale one is ignored with S_OK, so stopping an old segment cannot cut off its
        // successor. Both sides are compared as IUnknown pointers, reached by the same casts.
        if (object && object != static_cast<IUnknown*>(static_cast<IDirectMusicSegment8*>(state_->segment())) &&
            object != static_cast<IUnknown*>(static_cast<IDirectMusicSegmentState8*>(state_)))
            return S_OK;
        stopPlayer(true);
        return S_OK;
    }

    HRESULT IsPlaying(IDirectMusicSegment8* segment, IDirectMusicSegmentState8* state) override
    {
        // Null arguments match anything, so two nulls ask whether any segment is playing. S_FALSE
        // is a success code: callers must compare with S_OK and not use SUCCEEDED.
        std::lock_guard guard(lock_);
        if (!state_)
            return S_FALSE;
        if (segment && segment != state_->segment())
            return S_FALSE;
        if (state && state != state_)
            return S_FALSE;
        return S_OK;
    }

    HRESULT CreateAudioPath(LPUNKNOWN configuration, BOOL, IDirectMusicAudioPath8** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!configuration)
            return E_POINTER;
        *out = new (std::nothrow) AudioPath();
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT SetGlobalParam(REFGUID type, LPVOID data, DWORD size) override
    {
        if (type != GUID_PerfMasterVolume)
            return DMUS_E_TYPE_UNSUPPORTED;
        if (!data || size != sizeof(LONG))
            return E_INVALIDARG;
        LONG volume = 0;
        // Copied bytewise because the caller's buffer is untyped and need not be aligned for a
        // LONG.
        std::memcpy(&volume, data, sizeof volume);
        std::lock_guard guard(lock_);
        // In hundredths of a decibel. The clamped value is what GetGlobalParam returns, and it is
        // kept even before InitAudio, which applies it to the new synthesiser.
        masterVolume_ = std::clamp<LONG>(volume, static_cast<LONG>(DMUS_VOLUME_MIN), static_cast<LONG>(DMUS_VOLUME_MAX));
        applyGain();
        return S_OK;
    }

    HRESULT GetGlobalParam(REFGUID type, LPVOID data, DWORD size) override
    {
        if (type != GUID_PerfMasterVolume)
            return DMUS_E_TYPE_UNSUPPORTED;
        if (!data || size != sizeof(LONG))
            return E_INVALIDARG;
        std::lock_guard guard(lock_);
        std::memcpy(data, &masterVolume_, sizeof masterVolume_);
        return S_OK;
    }

    HRESULT AddNotificationType(REFGUID type) override
    {
        if (type != GUID_NOTIFICATION_SEGMENT && type != GUID_NOTIFICATION_PERFORMANCE)
            return E_INVALIDARG;
        std::lock_guard guard(lock_);
        // Performance notifications are accepted but nothing is recorded for them; only segment
        // messages are ever queued.
        if (type == GUID_NOTIFICATION_SEGMENT)
            segmentNotifications_ = true;
        return S_OK;
    }

    HRESULT RemoveNotificationType(REFGUID type) override
    {
        std::lock_guard guard(lock_);
        if (type == GUID_NOTIFICATION_SEGMENT)
            segmentNotifications_ = false;
        return S_OK;
    }

    HRESULT SetNotificationHandle(HANDLE event, REFERENCE_TIME) override
    {
        std::lock_guard guard(lock_);
        // The handle is only signalled, not closed, here. Messages are queued whether or not there
        // is one, so a caller may poll instead.
        event_ = event;
        return S_OK;
    }

    // Hands the oldest message to the caller, who must return it through FreePMsg to drop its
    // reference on the segment state. One signal may stand for several messages, so read until
    // S_FALSE.
    HRESULT GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** out) override
    {
        if (!out)
            return E_POINTER;
        std::lock_guard guard(lock_);
        if (queue_.empty()) {
            *out = nullptr;
            return S_FALSE;
        }
        *out = queue_.front();
        queue_.pop_front();
        return S_OK;
    }

    HRESULT FreePMsg(DMUS_PMSG* message) override
    {
        if (!message)
            return E_POINTER;
        // No lock is needed, as the message left the queue when it was handed out. It must be one
        // from GetNotificationPMsg: the cast is unchecked and the message is deleted.
        freeMessage(static_cast<DMUS_NOTIFICATION_PMSG*>(message));
        return S_OK;
    }

    // Loads the SoundFont the first time a segment is downloaded.
    HRESULT download()
    {
        std::lock_guard guard(lock_);
        if (!synth_)
            return DMUS_E_NOT_INIT;
        // One font serves every segment of this performance, so later downloads only mark their
        // segment. After a failure the flag stays false and the next download tries again.
        if (soundFontLoaded_)
            return S_OK;
        const char* path = dmusicSoundFontPath();
        if (!path || fluid_synth_sfload(synth_, path, 1) == FLUID_FAILED) {
            debugOutputPrintf("music: no General MIDI SoundFont could be loaded\n");
            return DMUS_E_NOT_INIT;
        }
        soundFontLoaded_ = true;
        return S_OK;
    }

    // Renders stereo floats; false when there is no synthesiser.
    bool render(float* out, int frames)
    {
        std::lock_guard guard(lock_);
        if (!synth_)
            return false;
        // Left samples go to offsets 0, 2, 4 and right ones to 1, 3, 5 of the same buffer, so out
        // needs room for 2 * frames floats. The call also advances the player, so the end is
        // tested right after it and is noticed to the nearest block.
        fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
        checkEnd();
        return true;
    }
    bool offline() const { return offline_; }

private:
    static void freeMessage(DMUS_NOTIFICATION_PMSG* message)
    {
        if (message->punkUser)
            message->punkUser->Release();
        delete message;
    }

    // Called with the lock held.
    void notify(DWORD option)
    {
        // The message carries state_, so callers must notify before they release it.
        if (!segmentNotifications_ || !state_)
            return;
        auto* message = new (std::nothrow) DMUS_NOTIFICATION_PMSG{};
        if (!message)
            return;
        message->dwSize = sizeof *message;
        message->guidNotificationType = GUID_NOTIFICATION_SEGMENT;
        message->dwNotificationOption = option;
        // The message's own reference, dropped by freeMessage; it keeps the state valid for a
        // reader who arrives after the segment has ended.
        state_->AddRef();
        message->punkUser = state_;
        queue_.push_back(message);
        if (event_)
            SetEvent(event_);
    }

    // Ends the current playing early, with lock_ held. With report true it queues an abort
    // message; teardown and failed starts pass false. It does nothing when no segment is loaded.
    void stopPlayer(bool report)
    {
        if (player_) {
            fluid_player_stop(player_);
            delete_fluid_player(player_);
            player_ = nullptr;
            // Deleting the player sends no note-offs for notes still held, so they are silenced on
            // all channels (-1) here; otherwise they would sound on into the next segment.
            if (synth_)
                fluid_synth_all_sounds_off(synth_, -1);
        }
        if (state_) {
            if (report)
                notify(DMUS_NOTIFICATION_SEGABORT);
            state_->Release();
            state_ = nullptr;
        }
    }

    // The natural end of a segment, called with lock_ held after each rendered block. It reports
    // SEGEND instead of an abort and, unlike stopPlayer, leaves sounding voices to fade.
    void checkEnd()
    {
        if (player_ && state_ && fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
            notify(DMUS_NOTIFICATION_SEGEND);
            delete_fluid_player(player_);
            player_ = nullptr;
            state_->Release();
            state_ = nullptr;
        }
    }

    void applyGain()
    {
        // The volume is in hundredths of a decibel and 20 dB is a factor of ten, hence the 2000: 0
        // gives 0.4 and -600 gives 0.4 * 10^-0.3, about 0.2. Without a synthesiser it does
        // nothing, and InitAudio calls it again once there is one.
        if (synth_)
            fluid_synth_set_gain(synth_, baseGain * std::pow(10.0f, static_cast<float>(masterVolume_) / 2000.0f));
    }

    // Feeds a streaming OpenAL source from the synthesiser while a segment plays.
    void streamLoop()
    {
        pthread_setname_np(pthread_self(), "music stream");
        ALuint source = 0;
        ALuint buffers[streamBufferCount] = {};
        // Clears an error left by earlier OpenAL calls, which would otherwise be taken for a
        // failure of the next one.
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR)
            return;
        alGenBuffers(streamBufferCount, buffers);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source);
            return;
        }
        // Fixed to the listener and without distance attenuation, so moving the listener does not
        // change the music.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        std::vector<float> mix(2 * streamFrames);
        std::vector<std::int16_t> pcm(2 * streamFrames);
        // Buffers not queued on the source. Each one is either here or in the source's queue; at
        // the start all four are here.
        std::vector<ALuint> idle(buffers, buffers + streamBufferCount);
        // A look every half buffer keeps three of the four queued while a
        // segment plays; with none playing there is nothing to feed until one
        // starts (a game idle on a page woke a hundred times a second).
        const auto refill = std::chrono::microseconds(std::int64_t{streamFrames} * 500000 / std::max(rate_, 8000));
        for (;;) {
            {
                std::unique_lock guard(lock_);
                // At 44100 Hz the timed wait is 2048 * 500000 / 44100 = 23219 microseconds, half a
                // buffer. Its condition is the stop flag alone, so starting another segment
                // meanwhile does not cut it short.
                if (state_)
                    wake_.wait_for(guard, refill, [this] { return stopStream_; });
                else
                    wake_.wait(guard, [this] { return stopStream_ || state_ != nullptr; });
                if (stopStream_)
                    break;
            }
            ALint processed = 0;
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            // Played buffers are reclaimed before the playing test, so a segment starting after a
            // pause finds them idle.
            while (processed-- > 0) {
                ALuint done = 0;
                alSourceUnqueueBuffers(source, 1, &done);
                idle.push_back(done);
            }
            bool playing = false;
            {
                // Looked up in a scope of its own because render takes the same non-recursive
                // mutex below.
                std::lock_guard guard(lock_);
                playing = state_ != nullptr;
            }
            if (!playing)
                continue;
            // If the segment ends partway, the remaining idle buffers are still filled, with its
            // fading voices or silence, and what is queued plays out.
            while (!idle.empty()) {
                render(mix.data(), streamFrames);
                // Clamped before scaling, as loud passages can exceed 1.0 and would overflow 16
                // bits: 1.5 becomes 32767.
                for (std::size_t i = 0; i < mix.size(); ++i)
                    pcm[i] = static_cast<std::int16_t>(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f);
                const ALuint next = idle.back();
                idle.pop_back();
                // The size is in bytes: 4096 samples of 2 bytes make 8192, or 2048 stereo frames.
                alBufferData(next, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), rate_);
                alSourceQueueBuffers(source, 1, &next);
            }
            ALint state = AL_STOPPED;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            // The source is not playing before its first start, and it stops by itself when its
            // queue runs dry. Both cases are started here, after new data is queued.
            if (state != AL_PLAYING)
                alSourcePlay(source);
        }
        alSourceStop(source);
        // Detaches the queue first, because OpenAL refuses to delete buffers still attached to a
        // source.
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(streamBufferCount, buffers);
    }

    // Not recursive: the private helpers expect it to be held and do not take it.
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread stream_;
    bool stopStream_ = false;
    bool offline_ = false;
    int rate_ = 44100;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    bool soundFontLoaded_ = false;
    SegmentState* state_ = nullptr;
    LONG masterVolume_ = 0;
    bool segmentNotifications_ = false;
    HANDLE event_ = nullptr;
    std::deque<DMUS_NOTIFICATION_PMSG*> queue_;
};

HRESULT Segment::Download(LPUNKNOWN target)
{
    auto* performance = dynamic_cast<Performance*>(static_cast<IDirectMusicPerformance8*>(target));
    if (!performance)
        return E_POINTER;
    const HRESULT result = performance->download();
    // Marked only on success, so PlaySegmentEx keeps refusing the segment after a failed font
    // load.
    if (SUCCEEDED(result))
        downloadedTo_ = performance;
    return result;
}

HRESULT Segment::Unload(LPUNKNOWN target)
{
    // Unloading from a performance other than the one downloaded to changes nothing, yet still
    // returns S_OK.
    if (target && target == static_cast<IUnknown*>(static_cast<IDirectMusicPerformance8*>(
                                 const_cast<Performance*>(downloadedTo_))))
        downloadedTo_ = nullptr;
    return S_OK;
}

// A Standard MIDI File, or the MIDI data inside a RIFF "RMID" file; empty
// when the bytes are neither.
std::vector<std::uint8_t> midiFromFile(const std::vector<std::uint8_t>& bytes)
{
    // Little-endian, as RIFF sizes are. The caller must have checked that four bytes remain at
    // this offset.
    auto readU32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    // 14 bytes is the smallest MIDI header chunk: tag and length take 8, its three fields 6.
    if (bytes.size() >= 14 && std::memcmp(bytes.data(), "MThd", 4) == 0)
        return bytes;
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "RMID", 4) == 0) {
        std::size_t at = 12;
        while (at + 8 <= bytes.size()) {
            const std::uint32_t size = readU32(at + 4);
            // The loop condition ensures at + 8 fits, so the subtraction cannot wrap. A chunk
            // claiming more bytes than remain ends the search with an empty result.
            if (size > bytes.size() - at - 8)
                break;
            if (std::memcmp(bytes.data() + at, "data", 4) == 0 && size >= 14 &&
                std::memcmp(bytes.data() + at + 8, "MThd", 4) == 0)
                return {bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)};
            // RIFF pads odd chunks to an even length: one at 12 with size 5 is followed by the
            // next at 12 + 8 + 5 + 1 = 26.
            at += 8 + size + (size & 1);
        }
    }
    return {};
}

class Loader final : public Counted<IDirectMusicLoader8> {
public:
    ~Loader() override { CollectGarbage(); }

    HRESULT SetSearchDirectory(REFGUID, const WCHAR* path, BOOL) override
    {
        if (!path)
            return E_POINTER;
        std::string directory = narrow(path);
        if (directory.empty())
            return DMUS_E_LOADER_BADPATH;
        directory_ = directory;
        return S_OK;
    }

    HRESULT LoadObjectFromFile(REFGUID classId, REFIID iid, const WCHAR* fileName, LPVOID* out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (classId != CLSID_DirectMusicSegment || iid != IID_IDirectMusicSegment8)
            return DMUS_E_LOADER_NOCLASSID;
        std::string name = narrow(fileName);
        if (name.empty())
            return DMUS_E_LOADER_NOFILENAME;
        // Only relative names get the search directory: "songs" and "a.mid" make "songs/a.mid",
        // with no second slash if the directory ends in one.
        if (name[0] != '/' && !directory_.empty())
            name = directory_ + (directory_.back() == '/' ? "" : "/") + name;
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (!file)
            return DMUS_E_LOADER_FAILEDOPEN;
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[4096];
        std::size_t got = 0;
        // Stops soon after the limit is passed, at most one chunk beyond it, so a huge file is not
        // read whole; the size test below then rejects it.
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= maxSegmentFileBytes)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
        if (bytes.size() > maxSegmentFileBytes)
            return DMUS_E_UNSUPPORTED_STREAM;
        std::vector<std::uint8_t> midi = midiFromFile(bytes);
        if (midi.empty())
            return DMUS_E_UNSUPPORTED_STREAM;
        auto* segment = new (std::nothrow) Segment(std::move(midi));
        if (!segment)
            return E_OUTOFMEMORY;
        segment->AddRef();  // the loader's cache keeps one reference
        cache_.push_back(segment);
        *out = static_cast<IDirectMusicSegment8*>(segment);
        return S_OK;
    }

    HRESULT ReleaseObjectByUnknown(LPUNKNOWN object) override
    {
        // Drops only the cache's reference; the segment lives on while the caller or a playing
        // state holds it. An object not in the cache gives S_FALSE.
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (static_cast<IUnknown*>(static_cast<IDirectMusicSegment8*>(*it)) == object) {
                (*it)->Release();
                cache_.erase(it);
                return S_OK;
            }
        }
        return S_FALSE;
    }

    void CollectGarbage() override
    {
        for (Segment* segment : cache_)
            segment->Release();
        cache_.clear();
    }

private:
    std::string directory_;
    // Owns one reference per entry. Loading does not search it, so the same file loaded twice
    // gives two separate segments.
    std::vector<Segment*> cache_;
};

}  // namespace

HRESULT CoInitialize(LPVOID)
{
    // The first call on a thread returns S_OK and nested ones S_FALSE, which is also success and
    // needs its own CoUninitialize.
    return comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (comInitCount > 0)
        --comInitCount;
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (comInitCount == 0)
        return CO_E_NOTINITIALIZED;
    // Only loaders and performances can be created here; segments come from the loader, and asking
    // for one gives REGDB_E_CLASSNOTREG. A failed allocation leaves the out pointer null, which
    // the last line turns into E_OUTOFMEMORY.
    if (classId == CLSID_DirectMusicLoader) {
        if (iid != IID_IDirectMusicLoader8)
            return E_NOINTERFACE;
        *out = static_cast<IDirectMusicLoader8*>(new (std::nothrow) Loader());
    } else if (classId == CLSID_DirectMusicPerformance) {
        if (iid != IID_IDirectMusicPerformance8)
            return E_NOINTERFACE;
        *out = static_cast<IDirectMusicPerformance8*>(new (std::nothrow) Performance());
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    return *out ? S_OK : E_OUTOFMEMORY;
}

bool dmusicOfflineEnable(std::int32_t sampleRate)
{
    // A rate outside the range leaves the current mode unchanged. An accepted one takes effect at
    // a performance's next InitAudio.
    if (sampleRate < 8000 || sampleRate > 192000)
        return false;
    std::lock_guard guard(offlineLock);
    offlineRate = sampleRate;
    return true;
}

void dmusicOfflineDisable()
{
    std::lock_guard guard(offlineLock);
    offlineRate = 0;
}

// Writes 2 * frames interleaved floats. If the performance is null, not offline or has no
// synthesiser, the buffer is filled with silence and the result is false; with bad arguments it is
// left untouched.
bool dmusicOfflineRender(IDirectMusicPerformance8* performance, float* out, std::int32_t frames)
{
    if (!out || frames <= 0)
        return false;
    auto* concrete = dynamic_cast<Performance*>(performance);
    if (!concrete || !concrete->offline() || !concrete->render(out, frames)) {
        std::fill(out, out + 2 * static_cast<std::size_t>(frames), 0.0f);
        return false;
    }
    return true;
}

const char* dmusicSoundFontPath()
{
    // A non-empty setting wins and is returned without a test, so a wrong path shows up as a
    // failed download instead of falling back to the list below.
    if (const char* chosen = std::getenv("ZEPT_SOUNDFONT"); chosen && *chosen)
        return chosen;
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        // Opening the file proves it can be read, so the first usable font in list order is
        // chosen. The returned strings are literals and need no freeing.
        if (std::FILE* file = std::fopen(path, "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return nullptr;
}
