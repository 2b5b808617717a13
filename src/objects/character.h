// The character data block: what the bone routines and the decal shadows
// read of a character object's data. Only these fields for now; the
// character code fills them.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct TransformFrame;

// A point carried by a bone: given in the bone's space, kept in world space.
struct CharacterAttachPoint {
    Vector3 local;
    std::int32_t bone;  // into the block's bone frames
    Vector3 world;
    std::uint32_t spare[3];
};
static_assert(sizeof(CharacterAttachPoint) == 40);

struct CharacterData {
    std::int32_t stateWord;
    float footOffset;    // from the object's position down to its feet
    float groundHeight;  // under the character
    std::int32_t attachCount;
    CharacterAttachPoint* attachPoints;
    TransformFrame** boneFrames;
    std::int32_t boneFrameCount;
    void* boneTable;
};
