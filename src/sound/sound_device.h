// The classes beneath the voices: the sound device, which owns the DirectSound
// interface, and the buffer group, one sample held in N buffers.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"
#include "sound/wave_file_reader.h"

class SoundBufferGroup {
public:
    // Takes the buffers and the reader (which may be null for a group that
    // shares another's data); fills the first buffer from the reader and
    // rewinds every buffer.
    SoundBufferGroup(IDirectSoundBuffer** buffers, std::int32_t count, WaveFileReader* reader);
    virtual ~SoundBufferGroup();
    SoundBufferGroup(const SoundBufferGroup&) = delete;
    SoundBufferGroup& operator=(const SoundBufferGroup&) = delete;

    // The first buffer that is not playing; when all play, a random one.
    IDirectSoundBuffer* pickFreeBuffer();
    // Restores a lost buffer, sleeping 10 ms between tries; gives up after a
    // bounded number of tries rather than hang.
    HRESULT restoreBuffer(IDirectSoundBuffer* buffer, bool* restored);
    HRESULT fillBuffer(IDirectSoundBuffer* buffer, bool repeat);
    HRESULT play(DWORD priority, DWORD flags);
    HRESULT stop();
    HRESULT reset();
    bool isPlaying();
    HRESULT setVolume(LONG volume);
    HRESULT setFrequency(DWORD frequency);
    IDirectSoundBuffer* getBuffer(std::int32_t i);
    HRESULT get3DInterface(std::int32_t i, IDirectSound3DBuffer** out);
    std::int32_t count() const { return count_; }

private:
    IDirectSoundBuffer** buffers_;
    std::int32_t count_;
    WaveFileReader* reader_;
};

class SoundDevice {
public:
    ~SoundDevice();

    HRESULT create(HWND window, DWORD level, DWORD channels, DWORD samplesPerSecond, DWORD bits);
    HRESULT setPrimaryFormat(DWORD channels, DWORD samplesPerSecond, DWORD bits);
    HRESULT getListener(IDirectSound3DListener** out);
    // A group of `count` buffers over the sample data of a WAVE file held in
    // memory: one buffer filled from the file's data chunk, the rest its
    // duplicates.
    HRESULT createGroup(SoundBufferGroup** out, const BYTE* file, std::size_t fileSize, const WAVEFORMATEX* format,
                        DWORD flags, const GUID& algorithm, std::int32_t count);
    // A group of one buffer that shares the first buffer of `source` (the
    // sample's data is uploaded once).
    HRESULT duplicateGroup(SoundBufferGroup** out, SoundBufferGroup* source);
    IDirectSound8* direct() const { return sound_; }

private:
    IDirectSound8* sound_ = nullptr;
};
