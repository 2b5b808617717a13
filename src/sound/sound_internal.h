// Shared between the sound layer's units: the words of a game object that the
// channels read and write, and the voice queries the channels need.
#pragma once

#include <cstdint>

#include "kit/state/gen_object.h"

inline std::uint32_t soundOwnerId(const GenObject* object)
{
    return object->id;
}

inline void soundOwnerSetHandle(GenObject* object, std::int32_t voice)
{
    object->soundHandle = voice;
}

// True while some buffer of the voice plays.
bool soundVoiceIsPlaying(std::int32_t voice);
