/*
 * Implements DirectSound's interfaces on OpenAL. DirectSoundCreate8 opens a device and context and
 * wraps them in an object that owns a pool of sources and makes the buffers. A plain buffer keeps
 * its PCM in memory and copies it to OpenAL when Play finds it changed; a streaming buffer uses
 * that memory as a ring and queues what each Unlock hands back. Volume, pitch and 3D settings are
 * stored first and reach a source once the buffer has one. Buffers and listeners hold references
 * to the device, so the context outlives their OpenAL objects.
 */
#include "platform/dsound/dsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dsound/dsound_loopback.h"

// Identifiers of this layer's algorithms and interfaces; only compared with
// each other.
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DS3DALG_NO_VIRTUALIZATION = {0x5a5d0001, 0, 0, {0x44, 0x53, 0, 0, 0, 0, 0, 1}};
const GUID DS3DALG_HRTF_FULL = {0x5a5d0001, 0, 0, {0x44, 0x53, 0, 0, 0, 0, 0, 2}};
const GUID DS3DALG_HRTF_LIGHT = {0x5a5d0001, 0, 0, {0x44, 0x53, 0, 0, 0, 0, 0, 3}};
const GUID IID_IDirectSound3DBuffer = {0x5a5d0002, 0, 0, {0x44, 0x53, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectSound3DListener = {0x5a5d0002, 0, 0, {0x44, 0x53, 0, 0, 0, 0, 0, 2}};

namespace {

// Sources made when the device opens; a buffer takes one the first time it
// plays and gives it back when it is released.
constexpr int sourcePoolSize = 48;
// OpenAL buffers one stream may have queued at once; a writer that unlocks in
// slivers finds the limit rather than exhaust the mixer.
constexpr std::size_t streamBufferLimit = 256;

// Counted over all devices by takeSource and giveSource. A stopped or finished buffer still
// counts, because it keeps its source until it is destroyed.
std::atomic<std::int32_t> sourcesInUse{0};

// Guards loopbackRate and liveLoopbackDevice. Rendering holds it too, so a device cannot be closed
// while it is being mixed.
std::mutex loopbackLock;
std::int32_t loopbackRate = 0;
ALCdevice* liveLoopbackDevice = nullptr;  // of the live DirectSound object

// Null when the OpenAL library lacks the extension, so callers have to test the result.
LPALCLOOPBACKOPENDEVICESOFT loopbackOpen()
{
    return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT loopbackRenderFunction()
{
    return reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

// DirectSound's hundredths of a decibel as an OpenAL gain; the floor is silence.
float gainFromMillibels(LONG volume)
{
    // The formula below would leave a faint 0.00001 at -10000, so the floor is cut to true zero.
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    // Two thousand units are a factor of ten in amplitude: 0 gives 1.0, -600 about 0.501 and -2000
    // gives 0.1.
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// DirectSound's axes are left-handed (z into the screen), OpenAL's right-handed.
void alPosition(ALuint source, ALenum parameter, const D3DVECTOR& v)
{
    // Flipping z serves velocities as well as positions: (0, 0, 1), one unit ahead for
    // DirectSound, becomes (0, 0, -1), which is ahead for OpenAL's default listener.
    alSource3f(source, parameter, v.x, v.y, -v.z);
}

// The PCM bytes of a buffer and their OpenAL copy, shared by duplicates.
struct SampleData {
    std::vector<std::uint8_t> bytes;
    WAVEFORMATEX format{};
    ALuint alBuffer = 0;
    // Set by Unlock and cleared by a successful upload. It starts true so that the first Play
    // makes the OpenAL copy even if nothing was written.
    bool dirty = true;

    ~SampleData()
    {
        if (alBuffer)
            alDeleteBuffers(1, &alBuffer);
    }

    ALenum alFormat() const
    {
        // CreateSoundBuffer admits only one or two channels of 8 or 16 bits, so each test here has
        // just two outcomes.
        if (format.nChannels == 1)
            return format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        return format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    }

    // Copies the bytes to OpenAL if they changed since the last copy. The flag lies with the
    // shared data, so one upload serves every duplicate. After a failure the data stays dirty and
    // a later Play tries again.
    bool upload()
    {
        if (!dirty)
            return true;
        if (!alBuffer) {
            // OpenAL keeps an error until it is read, so an old one is cleared here; otherwise it
            // would be taken for a failure of the call that follows.
            alGetError();
            alGenBuffers(1, &alBuffer);
            if (alGetError() != AL_NO_ERROR) {
                alBuffer = 0;
                return false;
            }
        }
        // Only whole sample frames are passed on: with a block alignment of 4, 1001 bytes are cut
        // to 1000.
        const std::size_t usable = bytes.size() - bytes.size() % std::max<WORD>(format.nBlockAlign, 1);
        alGetError();
        alBufferData(alBuffer, alFormat(), bytes.data(), static_cast<ALsizei>(usable),
                     static_cast<ALsizei>(format.nSamplesPerSec));
        if (alGetError() != AL_NO_ERROR)
            return false;
        dirty = false;
        return true;
    }
};

class Device;

// A secondary buffer, plain or streaming. It borrows a source from the device when it first needs
// one and keeps it until destruction, so Stop and Play work on the same source. Settings made
// before that are kept here and copied over by acquireSource.
class Buffer final : public IDirectSoundBuffer {
public:
    Buffer(Device* device, std::shared_ptr<SampleData> data, DWORD flags);
    ~Buffer();

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;
    HRESULT QueryInterface(REFIID iid, LPVOID* out) override;
    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* first, DWORD* firstBytes, LPVOID* second, DWORD* secondBytes,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override;
    HRESULT Restore() override { return DS_OK; }

    const std::shared_ptr<SampleData>& data() const { return data_; }
    DWORD flags() const { return flags_; }
    // This flag selects the streaming path: Unlock then queues the written bytes on the source,
    // where a plain buffer is uploaded whole by a later Play.
    bool streaming() const { return (flags_ & DSBCAPS_GETCURRENTPOSITION2) != 0; }
    // Pushes the 3D parameters (or the plain, unpositioned setting) to the source.
    void applyPlacement();
    void setRolloff(float rolloff);

    // The 3D face of the buffer; it shares the buffer's reference count.
    class Face3D final : public IDirectSound3DBuffer {
    public:
        // A bare pointer is enough, because the face is a member of the buffer it points to and
        // cannot outlive it.
        explicit Face3D(Buffer* owner) : owner_(owner) {}
        ULONG AddRef() override { return owner_->AddRef(); }
        ULONG Release() override { return owner_->Release(); }
        HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
        HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) override;
        HRESULT SetMinDistance(float distance, DWORD apply) override;
        HRESULT SetMaxDistance(float distance, DWORD apply) override;
        HRESULT SetMode(DWORD mode, DWORD apply) override;
        HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
        HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;

    private:
        HRESULT changed(DWORD apply);
        Buffer* owner_;
    };

    DS3DBUFFER parameters3D{};
    // Set by each 3D change and cleared by applyPlacement, so that a commit can skip buffers with
    // nothing deferred.
    bool pending3D = false;

private:
    // One OpenAL buffer queued on a stream's source: where its bytes lie in
    // the ring.
    struct Queued {
        ALuint buffer;
        DWORD offset;
        DWORD bytes;
    };

    bool acquireSource();
    HRESULT playStream(DWORD flags);
    HRESULT unlockStream(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes);
    HRESULT queueStream(const std::uint8_t* bytes, DWORD count);
    void reclaimPlayed();
    void restartStream(std::size_t firstNew);
    void dropStream();

    std::atomic<ULONG> references_{1};
    Device* device_;
    std::shared_ptr<SampleData> data_;
    DWORD flags_;
    // 0 until acquireSource succeeds; OpenAL does not use 0 as a source name.
    ALuint source_ = 0;
    LONG volume_ = 0;
    DWORD frequency_ = 0;
    // For a stream this is only reported by GetStatus; its source does not loop.
    bool looping_ = false;
    Face3D face_{this};

    // A stream's queue, oldest first, and the OpenAL buffers it has made.
    std::deque<Queued> queued_;
    // Ready to be filled again. Each buffer in streamBuffers_ is either here or in queued_.
    std::vector<ALuint> idleBuffers_;
    std::vector<ALuint> streamBuffers_;
    // Ring offset just past the last bytes queued. It is the write cursor, and the play cursor too
    // when nothing is queued.
    DWORD writeEnd_ = 0;
    bool streamPlaying_ = false;  // between Play and Stop, even while it runs dry
};

class PrimaryBuffer;

// Owns the OpenAL device, its context and the source pool. Each object it makes holds a reference
// to it, so the destructor runs only after the last of them is gone. Listener changes reach the
// buffers through it.
class Device final : public IDirectSound8 {
public:
    Device(ALCdevice* alDevice, ALCcontext* context, bool loopback);
    ~Device();

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override;
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) override;
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

    DWORD level() const { return level_; }
    // Returns 0 when the pool is empty; no other voice is cut off to make room, and Play then
    // fails with DSERR_ALLOCATED. The source may still carry settings of its last user, which
    // acquireSource overwrites.
    ALuint takeSource()
    {
        if (freeSources_.empty())
            return 0;
        const ALuint source = freeSources_.back();
        freeSources_.pop_back();
        ++sourcesInUse;
        return source;
    }
    void giveSource(ALuint source)
    {
        // Stopping comes first because OpenAL refuses to change the buffer of a playing source.
        // Detaching also empties a stream's queue, which lets its buffers be deleted afterwards.
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        freeSources_.push_back(source);
        --sourcesInUse;
    }
    // No reference is taken, or buffer and device would keep each other alive; the buffer's
    // destructor removes the entry.
    void attach(Buffer* buffer) { buffers_.push_back(buffer); }
    void detach(Buffer* buffer) { std::erase(buffers_, buffer); }
    float rolloff() const { return rolloff_; }
    void setRolloff(float rolloff)
    {
        // Stored as well as passed on, since a buffer that gets its source later reads it in
        // applyPlacement.
        rolloff_ = rolloff;
        for (Buffer* buffer : buffers_)
            buffer->setRolloff(rolloff);
    }
    // Applies every buffer's deferred 3D settings.
    void commit()
    {
        for (Buffer* buffer : buffers_) {
            if (buffer->pending3D)
                buffer->applyPlacement();
        }
    }

private:
    std::atomic<ULONG> references_{1};
    ALCdevice* alDevice_;
    ALCcontext* context_;
    bool loopback_;
    // 0 until SetCooperativeLevel succeeds; CreateSoundBuffer refuses to work before that.
    DWORD level_ = 0;
    float rolloff_ = DS3D_DEFAULTROLLOFFFACTOR;
    std::vector<ALuint> allSources_;
    std::vector<ALuint> freeSources_;
    std::vector<Buffer*> buffers_;
};

// The listener: the game keeps every buffer head-relative, so only the factors
// matter, but a moved listener is honoured for buffers in normal mode.
class Listener final : public IDirectSound3DListener {
public:
    explicit Listener(Device* device) : device_(device)
    {
        // The listener holds the device itself, so it stays usable after the primary buffer it
        // came from is released.
        device_->AddRef();
        parameters_.dwSize = sizeof parameters_;
        parameters_.vOrientFront = {0.0f, 0.0f, 1.0f};
        parameters_.vOrientTop = {0.0f, 1.0f, 0.0f};
        parameters_.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
        // Taken from the device and not from the default, so that applying a second listener does
        // not undo a factor set through the first.
        parameters_.flRolloffFactor = device_->rolloff();
        parameters_.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    }
    ~Listener() { device_->Release(); }

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The count is kept in a local because no member may be read after delete this.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetAllParameters(DS3DLISTENER* parameters) override
    {
        if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        *parameters = parameters_;
        return DS_OK;
    }
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) override
    {
        if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        parameters_ = *parameters;
        return changed(apply);
    }
    HRESULT SetDopplerFactor(float factor, DWORD apply) override
    {
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // too.
        if (!(factor >= 0.0f && factor <= 10.0f))
            return DSERR_INVALIDPARAM;
        parameters_.flDopplerFactor = factor;
        return changed(apply);
    }
    HRESULT SetRolloffFactor(float factor, DWORD apply) override
    {
        if (!(factor >= 0.0f && factor <= 10.0f))
            return DSERR_INVALIDPARAM;
        parameters_.flRolloffFactor = factor;
        return changed(apply);
    }
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override
    {
        parameters_.vPosition = {x, y, z};
        return changed(apply);
    }
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) override
    {
        parameters_.vOrientFront = {fx, fy, fz};
        parameters_.vOrientTop = {tx, ty, tz};
        return changed(apply);
    }
    HRESULT CommitDeferredSettings() override
    {
        // The listener goes first: apply() stores the rolloff factor in the device, and commit()
        // reads it there as it places the waiting buffers.
        if (pending_)
            apply();
        device_->commit();
        return DS_OK;
    }

private:
    // Marks the settings as waiting and applies them at once if asked. An immediate call sends the
    // whole set, so earlier deferred changes go out with it.
    HRESULT changed(DWORD when)
    {
        pending_ = true;
        if (when == DS3D_IMMEDIATE)
            apply();
        return DS_OK;
    }
    void apply()
    {
        pending_ = false;
        const D3DVECTOR& p = parameters_.vPosition;
        const D3DVECTOR& f = parameters_.vOrientFront;
        const D3DVECTOR& t = parameters_.vOrientTop;
        alListener3f(AL_POSITION, p.x, p.y, -p.z);
        // AL_ORIENTATION takes the front vector and then the top vector, with z flipped as for the
        // position.
        const ALfloat orientation[6] = {f.x, f.y, -f.z, t.x, t.y, -t.z};
        alListenerfv(AL_ORIENTATION, orientation);
        alDopplerFactor(parameters_.flDopplerFactor);
        // OpenAL holds the rolloff factor per source and not per listener, so it has to be handed
        // to the buffers.
        device_->setRolloff(parameters_.flRolloffFactor);
    }

    std::atomic<ULONG> references_{1};
    Device* device_;
    DS3DLISTENER parameters_{};
    bool pending_ = false;
};

// The primary buffer only carries the output format and the listener.
class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    PrimaryBuffer(Device* device, DWORD flags) : device_(device), flags_(flags)
    {
        device_->AddRef();
        // Stereo with 8-bit samples makes a frame of 2 bytes, so 22050 frames come to 44100 bytes
        // a second.
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = 2;
        format_.nSamplesPerSec = 22050;
        format_.wBitsPerSample = 8;
        format_.nBlockAlign = 2;
        format_.nAvgBytesPerSec = 44100;
    }
    ~PrimaryBuffer() { device_->Release(); }

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, LPVOID* out) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        // Each query makes a new listener with settings of its own, returned with the one
        // reference it starts with. A primary buffer created without DSBCAPS_CTRL3D has none to
        // give.
        if (iid == IID_IDirectSound3DListener && (flags_ & DSBCAPS_CTRL3D)) {
            *out = static_cast<IDirectSound3DListener*>(new (std::nothrow) Listener(device_));
            return *out ? DS_OK : DSERR_OUTOFMEMORY;
        }
        return DSERR_NOINTERFACE;
    }
    HRESULT GetCaps(DSBCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        *caps = {sizeof(DSBCAPS), flags_, 0, 0, 0};
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        // Written before the size check, so a caller with too little room, or with a null format,
        // still learns how much is needed.
        if (sizeWritten)
            *sizeWritten = sizeof format_;
        if (format) {
            if (sizeAllocated < sizeof format_)
                return DSERR_INVALIDPARAM;
            *format = format_;
        }
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        *volume = 0;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    // The device mixes whether or not the game has called Play, so the answer does not depend on
    // Play and Stop.
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // There is no primary memory to hand out, whatever the cooperative level.
    HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(LPCWAVEFORMATEX format) override
    {
        if (!format)
            return DSERR_INVALIDPARAM;
        if (device_->level() < DSSCL_PRIORITY)
            return DSERR_PRIOLEVELNEEDED;
        if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
            (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nSamplesPerSec < 100 ||
            format->nSamplesPerSec > 200000)
            return DSERR_BADFORMAT;
        // The mixer keeps its own rate; the format is remembered for GetFormat.
        format_ = *format;
        // Only the fixed structure is copied, so the count of extra format bytes behind it is
        // cleared.
        format_.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        return volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

private:
    std::atomic<ULONG> references_{1};
    Device* device_;
    DWORD flags_;
    WAVEFORMATEX format_{};
};

// ---- Buffer -------------------------------------------------------------------

Buffer::Buffer(Device* device, std::shared_ptr<SampleData> data, DWORD flags)
    : device_(device), data_(std::move(data)), flags_(flags)
{
    // Being in the device's list lets rolloff changes and deferred commits reach this buffer. No
    // source is taken here, so a game can create more buffers than the pool has sources.
    device_->AddRef();
    device_->attach(this);
    frequency_ = data_->format.nSamplesPerSec;
    parameters3D.dwSize = sizeof parameters3D;
    parameters3D.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    parameters3D.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    parameters3D.vConeOrientation = {0.0f, 0.0f, 1.0f};
    parameters3D.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    parameters3D.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    parameters3D.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    parameters3D.dwMode = DS3DMODE_NORMAL;
}

Buffer::~Buffer()
{
    // The source goes back first: giveSource detaches its buffers, and OpenAL will not delete a
    // buffer that a source still holds.
    if (source_)
        device_->giveSource(source_);
    if (!streamBuffers_.empty())
        alDeleteBuffers(static_cast<ALsizei>(streamBuffers_.size()), streamBuffers_.data());
    data_.reset();  // its OpenAL buffer goes once no source holds it
    device_->detach(this);
    // Comes last because it may destroy the context, which the deletions above still need. That is
    // also why data_ is reset by hand: left to itself, the member would be destroyed after this
    // call.
    device_->Release();
}

ULONG Buffer::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Buffer::QueryInterface(REFIID iid, LPVOID* out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (iid == IID_IDirectSound3DBuffer && (flags_ & DSBCAPS_CTRL3D)) {
        // The 3D interface has no count of its own, so the buffer is referenced and either pointer
        // can be released last.
        AddRef();
        *out = static_cast<IDirectSound3DBuffer*>(&face_);
        return DS_OK;
    }
    return DSERR_NOINTERFACE;
}

HRESULT Buffer::GetCaps(DSBCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = {sizeof(DSBCAPS), flags_ | DSBCAPS_LOCSOFTWARE, static_cast<DWORD>(data_->bytes.size()), 0, 0};
    return DS_OK;
}

HRESULT Buffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    if (streaming()) {
        // Finished buffers go first, so that the source's offset lines up with the front of
        // queued_.
        reclaimPlayed();
        DWORD at = writeEnd_;
        if (!queued_.empty() && source_) {
            ALint played = 0;
            alGetSourcei(source_, AL_BYTE_OFFSET, &played);
            // Counted from the first buffer still queued; one may have ended
            // since the reclaim.
            auto offset = static_cast<DWORD>(std::max(played, 0));
            std::size_t i = 0;
            // In a ring of 4000 bytes with 1000 queued at 3000 and 1000 at 0, a source offset of
            // 1200 passes the first entry and leaves 200 in the second, so play is at 200. The
            // last entry is not passed, which keeps i in range.
            while (i + 1 < queued_.size() && offset >= queued_[i].bytes)
                offset -= queued_[i++].bytes;
            const Queued& now = queued_[i];
            // The cap and the modulo keep the cursor inside the ring: an entry that ends at byte
            // 4000 of 4000 gives 0 once it is played out.
            at = static_cast<DWORD>((now.offset + std::min(offset, now.bytes)) % data_->bytes.size());
        }
        if (play)
            *play = at;
        if (write)
            *write = writeEnd_;
        return DS_OK;
    }
    // A buffer that has no source yet reports 0. Both cursors get the same value, the source's own
    // byte offset.
    ALint offset = 0;
    if (source_)
        alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
    if (play)
        *play = static_cast<DWORD>(offset);
    if (write)
        *write = static_cast<DWORD>(offset);
    return DS_OK;
}

HRESULT Buffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    if (format) {
        if (sizeAllocated < sizeof(WAVEFORMATEX))
            return DSERR_INVALIDPARAM;
        *format = data_->format;
    }
    return DS_OK;
}

HRESULT Buffer::GetVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    *volume = volume_;
    return DS_OK;
}

HRESULT Buffer::GetFrequency(DWORD* frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    *frequency = frequency_;
    return DS_OK;
}

HRESULT Buffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    *status = 0;
    if (streaming()) {
        // A stream that ran dry has a stopped source but still counts as playing, so the flag
        // answers here and not the source.
        if (streamPlaying_)
            *status = DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    if (source_) {
        // Asking the source means that a one-shot sound which has reached its end reports 0
        // without being tracked.
        ALint state = AL_STOPPED;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            *status = DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
    }
    return DS_OK;
}

HRESULT Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* first, DWORD* firstBytes, LPVOID* second,
                     DWORD* secondBytes, DWORD flags)
{
    // The pointers given out below lead straight into the stored bytes, which are not resized
    // after creation, so they stay valid while the buffer lives. Nothing is copied; Unlock decides
    // what happens to the new data.
    const DWORD size = static_cast<DWORD>(data_->bytes.size());
    if (!first || !firstBytes)
        return DSERR_INVALIDPARAM;
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    }
    if (offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    // Bytes up to the end of the buffer; the rest wraps to its start. In 1000 bytes, a lock of 300
    // at 800 gives 200 in the first part and 100 in the second.
    const DWORD head = std::min(bytes, size - offset);
    *first = data_->bytes.data() + offset;
    *firstBytes = head;
    if (second)
        *second = head < bytes ? data_->bytes.data() : nullptr;
    // A caller that passes no second length could not learn of the wrap, so for it a wrapping lock
    // fails.
    if (secondBytes)
        *secondBytes = bytes - head;
    else if (head < bytes)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT Buffer::Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes)
{
    if (streaming())
        return unlockStream(first, firstBytes, second, secondBytes);
    // The lengths are not used: the whole buffer is copied again by the next Play that finds it
    // not playing. A sound already playing goes on with the old copy.
    data_->dirty = true;
    return DS_OK;
}

bool Buffer::acquireSource()
{
    if (source_)
        return true;
    source_ = device_->takeSource();
    if (!source_)
        return false;
    // Play turns looping on for plain buffers. A stream leaves it off, because OpenAL does not
    // report a looping source's buffers as processed and reclaimPlayed would get none back.
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    alSourcef(source_, AL_GAIN, gainFromMillibels(volume_));
    // Data at 22050 Hz with a frequency of 11025 gets a pitch of 0.5.
    alSourcef(source_, AL_PITCH, static_cast<float>(frequency_) / static_cast<float>(data_->format.nSamplesPerSec));
    applyPlacement();
    return true;
}

HRESULT Buffer::Play(DWORD, DWORD, DWORD flags)
{
    if (streaming())
        return playStream(flags);
    if (!acquireSource())
        return DSERR_ALLOCATED;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // Looping is set before the early return, so Play on a sounding buffer can change its loop
    // flag without restarting it.
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    alSourcei(source_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
    if (state == AL_PLAYING)
        return DS_OK;
    ALint attached = 0;
    alGetSourcei(source_, AL_BUFFER, &attached);
    // A source from the pool has no buffer attached, so the second test catches a duplicate's
    // first Play even when the shared data was uploaded already.
    if (data_->dirty || static_cast<ALuint>(attached) != data_->alBuffer) {
        // New data: the source lets go of the old copy before it is replaced.
        ALint offset = 0;
        alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        if (!data_->upload())
            return DSERR_GENERIC;
        alSourcei(source_, AL_BUFFER, static_cast<ALint>(data_->alBuffer));
        // Detaching loses the position, so a sound paused by Stop has it put back and goes on from
        // the same byte in the new data.
        if (state == AL_PAUSED)
            alSourcei(source_, AL_BYTE_OFFSET, offset);
    }
    alGetError();
    alSourcePlay(source_);
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
}

HRESULT Buffer::SetCurrentPosition(DWORD position)
{
    if (position >= data_->bytes.size())
        return DSERR_INVALIDPARAM;
    if (streaming()) {
        // What was queued and not yet played is dropped.
        dropStream();
        // Rounded down to a whole frame: with 4-byte frames, 1003 becomes 1000. Both cursors stand
        // there until more is queued.
        writeEnd_ = position - position % std::max<WORD>(data_->format.nBlockAlign, 1);
        return DS_OK;
    }
    // No source is taken just to hold an offset. Playback would begin at 0 anyway, so only 0 can
    // be accepted.
    if (!source_)
        return position == 0 ? DS_OK : DSERR_INVALIDCALL;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        alSourcei(source_, AL_BYTE_OFFSET, static_cast<ALint>(position));
        return DS_OK;
    }
    // Not playing: the mixer keeps the offset for the next Play.
    alSourceRewind(source_);
    if (position != 0)
        alSourcei(source_, AL_BYTE_OFFSET, static_cast<ALint>(position));
    return DS_OK;
}

HRESULT Buffer::SetVolume(LONG volume)
{
    if (!(flags_ & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    // A game sets each voice's volume every frame, mostly to what it was:
    // the source has it already.
    const bool changed = volume != volume_;
    volume_ = volume;
    if (source_ && changed)
        alSourcef(source_, AL_GAIN, gainFromMillibels(volume));
    return DS_OK;
}

HRESULT Buffer::SetFrequency(DWORD frequency)
{
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // Resolved before the range test, because DSBFREQUENCY_ORIGINAL is 0 and would fail it.
    if (frequency == DSBFREQUENCY_ORIGINAL)
        frequency = data_->format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    const bool changed = frequency != frequency_;
    frequency_ = frequency;
    if (source_ && changed)
        alSourcef(source_, AL_PITCH, static_cast<float>(frequency) / static_cast<float>(data_->format.nSamplesPerSec));
    return DS_OK;
}

HRESULT Buffer::Stop()
{
    // Cleared so that an Unlock while stopped only queues its data and does not start the source.
    streamPlaying_ = false;
    if (source_) {
        ALint state = AL_INITIAL;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        // Paused and not stopped, because OpenAL plays a stopped source from its beginning, while
        // DirectSound goes on from where Stop left it.
        if (state == AL_PLAYING)
            alSourcePause(source_);
    }
    return DS_OK;
}

HRESULT Buffer::playStream(DWORD flags)
{
    if (!acquireSource())
        return DSERR_ALLOCATED;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    // Set even when nothing is queued yet; the next Unlock then starts the source.
    streamPlaying_ = true;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // A source paused by Stop still has its queue and resumes in the middle of a buffer.
    if (state == AL_PAUSED)
        alSourcePlay(source_);
    else if (state != AL_PLAYING)
        restartStream(queued_.size());
    return DS_OK;
}

// Queues the written bytes in ring order and starts the source if the stream should be sounding.
// The checks come before the first queueing, so a call they reject queues nothing.
HRESULT Buffer::unlockStream(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes)
{
    const std::uint8_t* ring = data_->bytes.data();
    const std::size_t size = data_->bytes.size();
    const DWORD align = std::max<WORD>(data_->format.nBlockAlign, 1);
    // Only what Lock gave: inside the ring, whole sample frames, the second
    // part from the ring's start.
    auto inside = [&](LPVOID at, DWORD bytes) {
        const auto* p = static_cast<const std::uint8_t*>(at);
        // The length is compared with the room left and not added to the pointer, so a huge length
        // cannot overflow.
        return p >= ring && p < ring + size && bytes <= static_cast<std::size_t>(ring + size - p);
    };
    // A zero length skips the pointer check, so second may be null when the lock did not wrap.
    if ((firstBytes && !inside(first, firstBytes)) || (secondBytes && (second != ring || !inside(second, secondBytes))) ||
        firstBytes % align || secondBytes % align)
        return DSERR_INVALIDPARAM;
    // Needed even before Play, since data written ahead is queued on the source directly.
    if (!acquireSource())
        return DSERR_ALLOCATED;
    reclaimPlayed();
    // A partly played buffer counts in full, as it is taken back only when finished. With 3000 of
    // 4000 bytes waiting, 1000 more just fit and 1500 are refused.
    std::size_t waiting = 0;
    for (const Queued& q : queued_)
        waiting += q.bytes;
    if (waiting + firstBytes + secondBytes > size)
        return DSERR_INVALIDCALL;  // the writer passed the play cursor
    // Entries below this index were queued by earlier calls; restartStream needs it to tell them
    // from the new ones.
    const std::size_t firstNew = queued_.size();
    HRESULT result = DS_OK;
    if (firstBytes)
        result = queueStream(static_cast<const std::uint8_t*>(first), firstBytes);
    if (SUCCEEDED(result) && secondBytes)
        result = queueStream(ring, secondBytes);
    // Done even after a failure, so that a first part already queued is still played.
    if (streamPlaying_)
        restartStream(firstNew);
    return result;
}

// Puts the bytes into an OpenAL buffer, an idle one if there is any, and appends it to the
// source's queue. alBufferData makes its own copy, so the game may overwrite that part of the ring
// afterwards.
HRESULT Buffer::queueStream(const std::uint8_t* bytes, DWORD count)
{
    ALuint buffer = 0;
    if (!idleBuffers_.empty()) {
        buffer = idleBuffers_.back();
        idleBuffers_.pop_back();
    } else {
        // No buffer is idle here, so reaching the limit means that all 256 are still queued.
        if (streamBuffers_.size() >= streamBufferLimit)
            return DSERR_OUTOFMEMORY;
        alGetError();
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return DSERR_OUTOFMEMORY;
        streamBuffers_.push_back(buffer);
    }
    alGetError();
    alBufferData(buffer, data_->alFormat(), bytes, static_cast<ALsizei>(count),
                 static_cast<ALsizei>(data_->format.nSamplesPerSec));
    if (alGetError() == AL_NO_ERROR)
        alSourceQueueBuffers(source_, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        idleBuffers_.push_back(buffer);
        return DSERR_GENERIC;
    }
    const auto offset = static_cast<DWORD>(bytes - data_->bytes.data());
    queued_.push_back({buffer, offset, count});
    // In a ring of 4000 bytes, 500 bytes at offset 3500 end at 4000, which wraps to 0.
    writeEnd_ = static_cast<DWORD>((offset + count) % data_->bytes.size());
    return DS_OK;
}

// Takes back the buffers the source has played.
void Buffer::reclaimPlayed()
{
    if (!source_ || queued_.empty())
        return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Keeps the loop from popping an empty queue should the source report more than is recorded
    // here.
    processed = std::min<ALint>(processed, static_cast<ALint>(queued_.size()));
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        // OpenAL gives buffers back in the order they were queued, so the front entry is the one
        // just freed.
        idleBuffers_.push_back(queued_.front().buffer);
        queued_.pop_front();
    }
}

// A stream that ran dry has stopped; queued_[firstNew] on has not played yet.
// A stopped source would start again from the head of its queue, so what
// played before goes first.
void Buffer::restartStream(std::size_t firstNew)
{
    if (!source_)
        return;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // A playing source reaches the new buffers by itself, and a paused one waits for Play.
    if (state == AL_PLAYING || state == AL_PAUSED)
        return;
    if (state == AL_STOPPED) {
        // OpenAL counts all buffers on a stopped source as processed, new ones included, so the
        // queue is emptied and only the entries from firstNew on are put back.
        alSourcei(source_, AL_BUFFER, 0);
        for (std::size_t i = 0; i < firstNew; ++i)
            idleBuffers_.push_back(queued_[i].buffer);
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(firstNew));
        for (const Queued& q : queued_)
            alSourceQueueBuffers(source_, 1, &q.buffer);
    }
    if (!queued_.empty())
        alSourcePlay(source_);
}

// Empties the source's queue and the record of it together, keeping the OpenAL buffers for reuse.
// streamPlaying_ is left alone, so a stream that was playing starts again with the next data
// unlocked.
void Buffer::dropStream()
{
    if (source_) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
    }
    for (const Queued& q : queued_)
        idleBuffers_.push_back(q.buffer);
    queued_.clear();
}

void Buffer::applyPlacement()
{
    // Cleared even without a source: acquireSource calls this again once it has one and uses the
    // same stored parameters.
    pending3D = false;
    if (!source_)
        return;
    if (!(flags_ & DSBCAPS_CTRL3D) || parameters3D.dwMode == DS3DMODE_DISABLE) {
        // Pinned to the listener and with no rolloff, the sound is heard at its plain gain. Each
        // value is written out because the source may have been a 3D one before.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source_, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    alSourcei(source_, AL_SOURCE_RELATIVE, parameters3D.dwMode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
    alPosition(source_, AL_POSITION, parameters3D.vPosition);
    alPosition(source_, AL_VELOCITY, parameters3D.vVelocity);
    alSourcef(source_, AL_REFERENCE_DISTANCE, parameters3D.flMinDistance);
    alSourcef(source_, AL_MAX_DISTANCE, parameters3D.flMaxDistance);
    alSourcef(source_, AL_ROLLOFF_FACTOR, device_->rolloff());
}

void Buffer::setRolloff(float rolloff)
{
    // A buffer in plain mode has to keep its rolloff of 0, or distance would begin to count for
    // it.
    if (source_ && (flags_ & DSBCAPS_CTRL3D) && parameters3D.dwMode != DS3DMODE_DISABLE)
        alSourcef(source_, AL_ROLLOFF_FACTOR, rolloff);
}

HRESULT Buffer::Face3D::changed(DWORD apply)
{
    // An immediate change pushes all of parameters3D, so values deferred earlier take effect with
    // it.
    owner_->pending3D = true;
    if (apply == DS3D_IMMEDIATE)
        owner_->applyPlacement();
    return DS_OK;
}

HRESULT Buffer::Face3D::GetAllParameters(DS3DBUFFER* parameters)
{
    if (!parameters || parameters->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    *parameters = owner_->parameters3D;
    return DS_OK;
}

HRESULT Buffer::Face3D::SetAllParameters(const DS3DBUFFER* parameters, DWORD apply)
{
    // Checked before anything is stored, so a bad structure changes nothing. DS3DMODE_DISABLE is
    // the highest mode, and the negated tests also turn away NaN distances.
    if (!parameters || parameters->dwSize != sizeof(DS3DBUFFER) || parameters->dwMode > DS3DMODE_DISABLE ||
        !(parameters->flMinDistance > 0.0f) || !(parameters->flMaxDistance > 0.0f))
        return DSERR_INVALIDPARAM;
    owner_->parameters3D = *parameters;
    return changed(apply);
}

HRESULT Buffer::Face3D::SetMinDistance(float distance, DWORD apply)
{
    if (!(distance > 0.0f))
        return DSERR_INVALIDPARAM;
    owner_->parameters3D.flMinDistance = distance;
    return changed(apply);
}

HRESULT Buffer::Face3D::SetMaxDistance(float distance, DWORD apply)
{
    if (!(distance > 0.0f))
        return DSERR_INVALIDPARAM;
    owner_->parameters3D.flMaxDistance = distance;
    return changed(apply);
}

HRESULT Buffer::Face3D::SetMode(DWORD mode, DWORD apply)
{
    if (mode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    owner_->parameters3D.dwMode = mode;
    return changed(apply);
}

HRESULT Buffer::Face3D::SetPosition(float x, float y, float z, DWORD apply)
{
    owner_->parameters3D.vPosition = {x, y, z};
    return changed(apply);
}

HRESULT Buffer::Face3D::SetVelocity(float x, float y, float z, DWORD apply)
{
    owner_->parameters3D.vVelocity = {x, y, z};
    return changed(apply);
}

// ---- Device -------------------------------------------------------------------

Device::Device(ALCdevice* alDevice, ALCcontext* context, bool loopback)
    : alDevice_(alDevice), context_(context), loopback_(loopback)
{
    // At a rolloff of 1 the gain is minimum over distance: a minimum of 2 heard from 8 gives 2 / 8
    // = 0.25. The clamp holds it steady inside the minimum and beyond the maximum.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    allSources_.resize(sourcePoolSize);
    alGetError();
    // The call makes all the sources or none, so a failure does not tell how many could be had.
    alGenSources(sourcePoolSize, allSources_.data());
    if (alGetError() != AL_NO_ERROR) {
        // Take as many as the mixer gives, one at a time.
        allSources_.clear();
        for (int i = 0; i < sourcePoolSize; ++i) {
            ALuint source = 0;
            alGenSources(1, &source);
            if (alGetError() != AL_NO_ERROR)
                break;
            allSources_.push_back(source);
        }
    }
    // Reversed so that takeSource, which works from the back, starts with the first source made.
    freeSources_.assign(allSources_.rbegin(), allSources_.rend());
    if (loopback_) {
        std::lock_guard guard(loopbackLock);
        liveLoopbackDevice = alDevice_;
    }
}

Device::~Device()
{
    if (!allSources_.empty())
        alDeleteSources(static_cast<ALsizei>(allSources_.size()), allSources_.data());
    // Has to happen before the device is closed: a render in progress holds the lock, and later
    // ones find null. The pointer is cleared only if it is still this device's, as a newer one may
    // have replaced it.
    if (loopback_) {
        std::lock_guard guard(loopbackLock);
        if (liveLoopbackDevice == alDevice_)
            liveLoopbackDevice = nullptr;
    }
    // The context is released before it is destroyed, and the device is closed only when its
    // context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(alDevice_);
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* description, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer)
{
    if (!out || !description || description->dwSize != sizeof(DSBUFFERDESC) || outer)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (level_ == 0)
        return DSERR_PRIOLEVELNEEDED;
    if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // The primary buffer's format is set through SetFormat, so neither a size nor a format may
        // be given here.
        if (description->dwBufferBytes != 0 || description->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        *out = new (std::nothrow) PrimaryBuffer(this, description->dwFlags);
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }
    const WAVEFORMATEX* format = description->lpwfxFormat;
    if (!format || description->dwBufferBytes < DSBSIZE_MIN || description->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    // The block alignment has to agree with the rest: 2 channels of 16 bits need 2 * 16 / 8 = 4.
    // alFormat and the pitch ratio rely on these limits and do not test again.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 || format->nSamplesPerSec < 100 ||
        format->nSamplesPerSec > 200000)
        return DSERR_BADFORMAT;
    // 3D buffers are mono; the pan control does not mix with 3D, nor does a
    // stream.
    if ((description->dwFlags & DSBCAPS_CTRL3D) &&
        (format->nChannels != 1 || (description->dwFlags & (DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2))))
        return DSERR_INVALIDPARAM;
    auto data = std::make_shared<SampleData>();
    try {
        // Starts as silence: 8-bit PCM is unsigned and rests at 0x80, 16-bit is signed and rests
        // at 0.
        data->bytes.assign(description->dwBufferBytes, format->wBitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    data->format = *format;
    data->format.cbSize = 0;
    *out = new (std::nothrow) Buffer(this, std::move(data), description->dwFlags);
    return *out ? DS_OK : DSERR_OUTOFMEMORY;
}

HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out)
{
    if (!out || !original)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    // Gives null for a primary buffer, which has no samples to share.
    auto* source = dynamic_cast<Buffer*>(original);
    if (!source || source->streaming())
        return DSERR_INVALIDCALL;
    // The copy shares the samples, so writing to either changes both, but it has its own source
    // and position. Volume and frequency start at their defaults; the 3D settings are carried over
    // below.
    auto* copy = new (std::nothrow) Buffer(this, source->data(), source->flags());
    if (!copy)
        return DSERR_OUTOFMEMORY;
    copy->parameters3D = source->parameters3D;
    *out = copy;
    return DS_OK;
}

}  // namespace

HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, LPUNKNOWN outer)
{
    if (!out || outer)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (device)
        return DSERR_NODRIVER;  // only the default output is known
    std::int32_t rate = 0;
    {
        // Read once, so turning loopback on or off later affects only devices opened after that.
        std::lock_guard guard(loopbackLock);
        rate = loopbackRate;
    }
    ALCdevice* alDevice = nullptr;
    std::vector<ALCint> attributes;
    if (rate > 0) {
        if (auto open = loopbackOpen())
            alDevice = open(nullptr);
        // Stereo floats are the layout that dsoundLoopbackRender hands to its caller. The key and
        // value pairs end with a 0.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    } else {
        alDevice = alcOpenDevice(nullptr);
        attributes = {ALC_HRTF_SOFT, ALC_FALSE, 0};
    }
    if (!alDevice)
        return DSERR_NODRIVER;
    ALCcontext* context = alcCreateContext(alDevice, attributes.data());
    // OpenAL calls act on the current context, so it has to be set before the Device constructor
    // makes its sources.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(alDevice);
        return DSERR_NODRIVER;
    }
    auto* created = new (std::nothrow) Device(alDevice, context, rate > 0);
    // The object would have owned both handles; without it they are undone here, context first.
    if (!created) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(alDevice);
        return DSERR_OUTOFMEMORY;
    }
    *out = created;
    return DS_OK;
}

bool dsoundLoopbackEnable(std::int32_t sampleRate)
{
    // A refused call leaves a rate set earlier in force.
    if (sampleRate < 8000 || sampleRate > 192000)
        return false;
    // Tested here so that the caller learns at once that rendering is impossible, and not from a
    // failing DirectSoundCreate8.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") || !loopbackOpen() || !loopbackRenderFunction())
        return false;
    std::lock_guard guard(loopbackLock);
    loopbackRate = sampleRate;
    return true;
}

void dsoundLoopbackDisable()
{
    std::lock_guard guard(loopbackLock);
    // A loopback device that is already open stays open and can still be rendered.
    loopbackRate = 0;
}

bool dsoundLoopbackRender(float* out, std::int32_t frames)
{
    if (!out || frames <= 0)
        return false;
    std::lock_guard guard(loopbackLock);
    auto render = loopbackRenderFunction();
    if (!liveLoopbackDevice || !render) {
        // Two floats make a frame, so 256 frames clear 512 floats.
        std::fill(out, out + 2 * static_cast<std::size_t>(frames), 0.0f);
        return false;
    }
    // A loopback device mixes only when asked, so this call is also what moves the play positions
    // forward.
    render(liveLoopbackDevice, out, frames);
    return true;
}

std::int32_t dsoundSourcesInUse()
{
    return sourcesInUse.load();
}
