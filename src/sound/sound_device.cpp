/*
 * Plays sounds through DirectSound, keeping each one in a set of buffers so that it can overlap
 * with itself. A device creates one buffer from a WAVE file in memory, duplicates it, and hands
 * the buffers and the wave reader to a group, which owns them from then on. DirectSound duplicates
 * share sample memory, so filling one buffer supplies them all. Playing picks a buffer, restores
 * it if its memory was lost, and refills it from the reader before starting it. The device must be
 * created before it can make groups or a listener.
 */
#include "sound/sound_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/debug.h"
#include "platform/win32/timers.h"

namespace {

// A buffer that stays lost this long is given up on.
constexpr int restoreTries = 100;

}  // namespace

// ---- SoundBufferGroup ---------------------------------------------------------------

SoundBufferGroup::SoundBufferGroup(IDirectSoundBuffer** buffers, std::int32_t count, WaveFileReader* reader)
    : buffers_(new (std::nothrow) IDirectSoundBuffer*[count > 0 ? count : 1]), count_(buffers_ ? count : 0),
      reader_(reader)
{
    // The pointers are copied, so the caller may delete its own array, but the buffer references
    // now belong to this group. If allocating buffers_ failed, count_ is 0 and loops over the
    // group do nothing.
    for (std::int32_t i = 0; i < count_; ++i)
        buffers_[i] = buffers[i];
    // One fill is enough because the other buffers are duplicates that play the same memory. A
    // group without a reader plays data that its source group has already uploaded.
    if (count_ > 0 && reader_)
        fillBuffer(buffers_[0], false);
    reset();
}

SoundBufferGroup::~SoundBufferGroup()
{
    for (std::int32_t i = 0; i < count_; ++i) {
        if (buffers_[i])
            buffers_[i]->Release();
    }
    delete[] buffers_;
    // The reader belongs to the group. Groups made by duplicateGroup() have none.
    if (reader_) {
        reader_->close();
        delete reader_;
    }
}

IDirectSoundBuffer* SoundBufferGroup::pickFreeBuffer()
{
    if (count_ == 0)
        return nullptr;
    // A buffer whose status cannot be read counts as busy.
    for (std::int32_t i = 0; i < count_; ++i) {
        DWORD status = 0;
        if (buffers_[i] && SUCCEEDED(buffers_[i]->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING))
            return buffers_[i];
    }
    // The early return keeps count_ from being zero in this modulo. With 4 buffers and a rand() of
    // 10, index 2 is picked.
    return buffers_[std::rand() % count_];
}

// Reports through `restored`, which may be null, whether memory had to be recovered. DS_OK with
// false means the samples are intact; true means they are gone and must be written again.
HRESULT SoundBufferGroup::restoreBuffer(IDirectSoundBuffer* buffer, bool* restored)
{
    if (restored)
        *restored = false;
    if (!buffer)
        return DSERR_INVALIDPARAM;
    DWORD status = 0;
    HRESULT result = buffer->GetStatus(&status);
    if (FAILED(result))
        return result;
    if (!(status & DSBSTATUS_BUFFERLOST))
        return DS_OK;
    // Only DSERR_BUFFERLOST is worth retrying; other results end the loop at once. At 100 tries of
    // 10 ms each, the caller can be blocked for about a second.
    for (int tries = 0; tries < restoreTries; ++tries) {
        result = buffer->Restore();
        if (result != DSERR_BUFFERLOST)
            break;
        Sleep(10);
    }
    if (SUCCEEDED(result) && restored)
        *restored = true;
    return result;
}

HRESULT SoundBufferGroup::fillBuffer(IDirectSoundBuffer* buffer, bool repeat)
{
    if (!buffer || !reader_)
        return DSERR_INVALIDPARAM;
    // A lost buffer cannot be locked, so it is restored before anything else.
    HRESULT result = restoreBuffer(buffer, nullptr);
    if (FAILED(result))
        return result;
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(result = buffer->GetCaps(&caps)))
        return result;
    LPVOID area = nullptr;
    DWORD areaBytes = 0;
    // A lock of the full size from offset 0 never wraps, so the second pointer and size are not
    // needed, here or in Unlock.
    if (FAILED(result = buffer->Lock(0, caps.dwBufferBytes, &area, &areaBytes, nullptr, nullptr, 0)))
        return result;
    // The reader keeps its position between calls, so each fill has to rewind it to the start of
    // the data.
    reader_->seekData();
    auto* bytes = static_cast<BYTE*>(area);
    DWORD got = 0;
    reader_->read(bytes, areaBytes, &got);
    if (got < areaBytes) {
        if (repeat && got > 0) {
            // With 300 bytes of data and an 800-byte area, the writes start at 0, 300 and 600, and
            // the last is cut to 200 bytes. The test for got above 0 keeps this step from being
            // zero.
            for (DWORD at = got; at < areaBytes; at += got) {
                reader_->seekData();
                DWORD more = 0;
                reader_->read(bytes + at, areaBytes - at, &more);
                if (more == 0)
                    break;
            }
        } else {
            // The rest is filled with silence. 8-bit PCM is unsigned with its midpoint at 128,
            // while wider samples are signed and rest at 0.
            const WAVEFORMATEX* format = reader_->format();
            std::memset(bytes + got, format && format->wBitsPerSample == 8 ? 128 : 0, areaBytes - got);
        }
    }
    return buffer->Unlock(area, areaBytes, nullptr, 0);
}

HRESULT SoundBufferGroup::play(DWORD priority, DWORD flags)
{
    IDirectSoundBuffer* buffer = pickFreeBuffer();
    if (!buffer)
        return DSERR_INVALIDCALL;
    bool restored = false;
    HRESULT result = restoreBuffer(buffer, &restored);
    if (FAILED(result))
        return result;
    // Restore brings back the memory but not its contents, so the samples are written again before
    // playback. The rewind covers the whole group.
    if (restored) {
        if (FAILED(result = fillBuffer(buffer, false)))
            return result;
        reset();
    }
    return buffer->Play(0, priority, flags);
}

// Carries on past a failure so that one bad buffer does not leave the others sounding. Play
// positions stay where they stopped until reset() rewinds them.
HRESULT SoundBufferGroup::stop()
{
    HRESULT result = DS_OK;
    for (std::int32_t i = 0; i < count_; ++i) {
        if (FAILED(buffers_[i]->Stop()))
            result = DSERR_GENERIC;
    }
    return result;
}

HRESULT SoundBufferGroup::reset()
{
    HRESULT result = DS_OK;
    for (std::int32_t i = 0; i < count_; ++i) {
        if (FAILED(buffers_[i]->SetCurrentPosition(0)))
            result = DSERR_GENERIC;
    }
    return result;
}

bool SoundBufferGroup::isPlaying()
{
    for (std::int32_t i = 0; i < count_; ++i) {
        DWORD status = 0;
        if (SUCCEEDED(buffers_[i]->GetStatus(&status)) && (status & DSBSTATUS_PLAYING))
            return true;
    }
    return false;
}

// The volume is in hundredths of a decibel, from 0 for full down to -10000 for silence. Every
// buffer is tried, and the last failure is returned.
HRESULT SoundBufferGroup::setVolume(LONG volume)
{
    HRESULT result = DS_OK;
    for (std::int32_t i = 0; i < count_; ++i) {
        const HRESULT one = buffers_[i]->SetVolume(volume);
        if (FAILED(one))
            result = one;
    }
    return result;
}

HRESULT SoundBufferGroup::setFrequency(DWORD frequency)
{
    HRESULT result = DS_OK;
    for (std::int32_t i = 0; i < count_; ++i) {
        const HRESULT one = buffers_[i]->SetFrequency(frequency);
        if (FAILED(one)) {
            result = one;
            if (one == DSERR_CONTROLUNAVAIL)
                debugOutputPrintf("1\n");
            else if (one == DSERR_GENERIC)
                debugOutputPrintf("2\n");
            else if (one == DSERR_INVALIDPARAM)
                debugOutputPrintf("3\n");
            else if (one == DSERR_PRIOLEVELNEEDED)
                debugOutputPrintf("4\n");
        }
    }
    return result;
}

// The pointer is lent without an added reference, so the caller must not release it.
IDirectSoundBuffer* SoundBufferGroup::getBuffer(std::int32_t i)
{
    return i >= 0 && i < count_ ? buffers_[i] : nullptr;
}

// Succeeds only for buffers created with DSBCAPS_CTRL3D, which createGroup() takes through its
// flags. The caller must release the interface it receives.
HRESULT SoundBufferGroup::get3DInterface(std::int32_t i, IDirectSound3DBuffer** out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    IDirectSoundBuffer* buffer = getBuffer(i);
    if (!buffer)
        return DSERR_INVALIDPARAM;
    return buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<LPVOID*>(out));
}

// ---- SoundDevice --------------------------------------------------------------------

SoundDevice::~SoundDevice()
{
    if (sound_)
        sound_->Release();
}

HRESULT SoundDevice::create(HWND window, DWORD level, DWORD channels, DWORD samplesPerSecond, DWORD bits)
{
    if (sound_) {
        sound_->Release();
        sound_ = nullptr;
    }
    HRESULT result = DirectSoundCreate8(nullptr, &sound_, nullptr);
    if (FAILED(result))
        return result;
    // Setting the primary format needs at least the priority cooperative level, so the level has
    // to come first.
    if (FAILED(result = sound_->SetCooperativeLevel(window, level)))
        return result;
    return setPrimaryFormat(channels, samplesPerSecond, bits);
}

HRESULT SoundDevice::setPrimaryFormat(DWORD channels, DWORD samplesPerSecond, DWORD bits)
{
    if (!sound_)
        return DSERR_UNINITIALIZED;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT result = sound_->CreateSoundBuffer(&description, &primary, nullptr);
    if (FAILED(result))
        return result;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = samplesPerSecond;
    format.wBitsPerSample = static_cast<WORD>(bits);
    // For 16-bit stereo at 44100 Hz, a block is 16 / 8 * 2 = 4 bytes and a second is 176400 bytes.
    format.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSecond;
    result = primary->SetFormat(&format);
    primary->Release();
    return result;
}

HRESULT SoundDevice::getListener(IDirectSound3DListener** out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!sound_)
        return DSERR_UNINITIALIZED;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT result = sound_->CreateSoundBuffer(&description, &primary, nullptr);
    if (FAILED(result))
        return result;
    // The listener holds its own reference, so the primary buffer can be released here. The caller
    // releases the listener.
    result = primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<LPVOID*>(out));
    primary->Release();
    return result;
}

HRESULT SoundDevice::createGroup(SoundBufferGroup** out, const BYTE* file, std::size_t fileSize,
                                 const WAVEFORMATEX* format, DWORD flags, const GUID& algorithm, std::int32_t count)
{
    if (!out || !file || !format || count < 1)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!sound_)
        return DSERR_UNINITIALIZED;
    auto* reader = new (std::nothrow) WaveFileReader;
    if (!reader)
        return DSERR_OUTOFMEMORY;
    if (FAILED(reader->openMemory(file, fileSize))) {
        delete reader;
        return DSERR_BADFORMAT;
    }
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = flags | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    // A buffer must hold whole sample blocks: 1003 bytes of data with 4-byte blocks give a
    // 1000-byte buffer. The fallback to 1 avoids a division by zero.
    const DWORD align = format->nBlockAlign ? format->nBlockAlign : 1;
    description.dwBufferBytes = reader->dataSize() - reader->dataSize() % align;
    description.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    description.guid3DAlgorithm = algorithm;
    // The trailing parentheses null the array, which lets the cleanup below tell created buffers
    // from unused slots.
    auto** buffers = new (std::nothrow) IDirectSoundBuffer*[count]();
    if (!buffers) {
        delete reader;
        return DSERR_OUTOFMEMORY;
    }
    HRESULT result = sound_->CreateSoundBuffer(&description, &buffers[0], nullptr);
    // DS_NO_VIRTUALIZATION is a success code, so FAILED alone would let it through.
    if (result == DS_NO_VIRTUALIZATION || FAILED(result)) {
        if (buffers[0])
            buffers[0]->Release();
        delete[] buffers;
        delete reader;
        return result;
    }
    for (std::int32_t i = 1; i < count && SUCCEEDED(result); ++i)
        result = sound_->DuplicateSoundBuffer(buffers[0], &buffers[i]);
    if (FAILED(result)) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (buffers[i])
                buffers[i]->Release();
        }
        delete[] buffers;
        delete reader;
        return result;
    }
    *out = new (std::nothrow) SoundBufferGroup(buffers, count, reader);
    if (!*out) {
        for (std::int32_t i = 0; i < count; ++i)
            buffers[i]->Release();
        delete reader;
    }
    // Only the temporary array goes; on success the group holds its own copy of the pointers.
    delete[] buffers;
    return *out ? DS_OK : DSERR_OUTOFMEMORY;
}

HRESULT SoundDevice::duplicateGroup(SoundBufferGroup** out, SoundBufferGroup* source)
{
    if (!out || !source || !source->getBuffer(0))
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!sound_)
        return DSERR_UNINITIALIZED;
    IDirectSoundBuffer* copy = nullptr;
    // The copy shares the source's samples but has its own play position, volume and frequency. It
    // needs no reader because nothing has to be uploaded.
    const HRESULT result = sound_->DuplicateSoundBuffer(source->getBuffer(0), &copy);
    if (FAILED(result))
        return result;
    *out = new (std::nothrow) SoundBufferGroup(&copy, 1, nullptr);
    if (!*out) {
        copy->Release();
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}
