// The sound of videos over DirectSound: each video's sound is one streaming
// secondary buffer, a ring that the decoded samples are written into behind
// the play cursor as the frames are decoded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/dsound/dsound.h"
#include "platform/video/video.h"

namespace {

// Far more than the decoder keeps ahead of the picture.
constexpr DWORD ringSeconds = 2;

IDirectSound8* directSound = nullptr;

struct StreamVoice {
    IDirectSoundBuffer* buffer;
    DWORD size;
    DWORD align;
    DWORD writeAt;
};

void* openVoice(std::int32_t rate, std::int32_t channels)
{
    if (!directSound || rate < 100 || rate > 200000 || channels < 1 || channels > 2)
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME;
    description.dwBufferBytes = format.nAvgBytesPerSec * ringSeconds;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(directSound->CreateSoundBuffer(&description, &buffer, nullptr)))
        return nullptr;
    // Playing from the start: it sounds as soon as the first samples come.
    if (FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING))) {
        buffer->Release();
        return nullptr;
    }
    auto* voice = new (std::nothrow) StreamVoice{buffer, description.dwBufferBytes, format.nBlockAlign, 0};
    if (!voice) {
        buffer->Stop();
        buffer->Release();
    }
    return voice;
}

void queueSamples(void* opened, const std::int16_t* samples, std::int32_t frameCount)
{
    auto* voice = static_cast<StreamVoice*>(opened);
    if (!samples || frameCount <= 0)
        return;
    DWORD play = 0;
    if (FAILED(voice->buffer->GetCurrentPosition(&play, nullptr)))
        return;
    // The ring is never filled whole, so equal cursors mean nothing waits.
    DWORD room = (play + voice->size - voice->writeAt) % voice->size;
    if (room == 0)
        room = voice->size;
    room -= voice->align;
    // When the decoder has run a whole ring ahead of what plays, the rest is
    // dropped.
    const auto wanted = static_cast<std::uint64_t>(frameCount) * voice->align;
    const auto bytes = static_cast<DWORD>(std::min<std::uint64_t>(wanted, room));
    if (bytes == 0)
        return;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    if (FAILED(voice->buffer->Lock(voice->writeAt, bytes, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    const auto* from = reinterpret_cast<const std::uint8_t*>(samples);
    std::memcpy(first, from, firstBytes);
    if (second && secondBytes)
        std::memcpy(second, from + firstBytes, secondBytes);
    if (SUCCEEDED(voice->buffer->Unlock(first, firstBytes, second, secondBytes)))
        voice->writeAt = (voice->writeAt + bytes) % voice->size;
}

void setGain(void* opened, float gain)
{
    auto* voice = static_cast<StreamVoice*>(opened);
    LONG volume = DSBVOLUME_MIN;
    if (gain > 0.0f)
        volume = std::clamp(static_cast<LONG>(std::lround(2000.0 * std::log10(std::min(gain, 1.0f)))), DSBVOLUME_MIN,
                            DSBVOLUME_MAX);
    voice->buffer->SetVolume(volume);
}

void closeVoice(void* opened)
{
    auto* voice = static_cast<StreamVoice*>(opened);
    voice->buffer->Stop();
    voice->buffer->Release();
    delete voice;
}

const VidSoundOutput directSoundOutput{openVoice, queueSamples, setGain, closeVoice};

}  // namespace

const VidSoundOutput* VidOpenDirectSound(void* parameter)
{
    auto* sound = static_cast<IDirectSound8*>(parameter);
    if (sound)
        sound->AddRef();
    if (directSound)
        directSound->Release();
    directSound = sound;
    return sound ? &directSoundOutput : nullptr;
}
