// Where the scripts keep what they give an object, in the pool's words that
// belong to handlers, all in one place: the object's own name, the blend
// amount, the halo word, the fade start distance, the linked and shadow
// objects, the first AI node name, start acts, and a pushable prop's
// velocity, reset routine and start pose.
#pragma once

#include <cstdint>

#include "objects/objects.h"

struct ScriptAct;

// Owned buffers (the reclaim frees them): the object's name, the first AI
// node name of "firstAINode:", a pushable prop's start matrix (16 floats).
constexpr std::int32_t objectNameBuffer = 4;
constexpr std::int32_t objectAiNodeBuffer = 3;
constexpr std::int32_t objectStartMatrixBuffer = 2;

inline const char* objectName(const GenObject* object)
{
    return static_cast<const char*>(object->ownedBuffers[objectNameBuffer]);
}

inline const char* objectFirstAiNode(const GenObject* object)
{
    return static_cast<const char*>(object->ownedBuffers[objectAiNodeBuffer]);
}

// The transparency keywords' amount is the object's alpha.
inline std::int32_t& objectBlendAmount(GenObject* object)
{
    return object->alpha;
}

inline std::int32_t& objectHaloWord(GenObject* object)
{
    return object->words49[0].i;
}

inline float& objectFadeStartDistance(GenObject* object)
{
    return object->words49[1].f;
}

// A companion's owner, or a shadow's caster; and a caster's shadow.
inline GenObject* objectLinkedObject(const GenObject* object)
{
    return static_cast<GenObject*>(object->words7[0].p);
}

inline void objectSetLinkedObject(GenObject* object, GenObject* linked)
{
    object->words7[0].p = linked;
}

inline GenObject* objectShadowObject(const GenObject* object)
{
    return static_cast<GenObject*>(object->words7[1].p);
}

inline void objectSetShadowObject(GenObject* object, GenObject* shadow)
{
    object->words7[1].p = shadow;
}

inline Vector3 objectVelocity(const GenObject* object)
{
    return Vector3{object->words43[0].f, object->words43[1].f, object->words43[2].f};
}

inline void objectSetVelocity(GenObject* object, const Vector3& velocity)
{
    object->words43[0].f = velocity.x;
    object->words43[1].f = velocity.y;
    object->words43[2].f = velocity.z;
}

inline ObjectCode objectResetRoutine(const GenObject* object)
{
    return reinterpret_cast<ObjectCode>(object->words60[0].p);
}

inline void objectSetResetRoutine(GenObject* object, ObjectCode routine)
{
    object->words60[0].p = reinterpret_cast<void*>(routine);
}

inline Vector3 objectStartPosition(const GenObject* object)
{
    return Vector3{object->words13[0].f, object->words13[1].f, object->words13[2].f};
}

inline void objectSetStartPosition(GenObject* object, const Vector3& position)
{
    object->words13[0].f = position.x;
    object->words13[1].f = position.y;
    object->words13[2].f = position.z;
}

// A "renderme:" companion: the owner's id and its animation sequence.
inline std::uint32_t& companionOwnerId(GenObject* object)
{
    return object->words15[0].u;
}

inline std::int32_t& companionSequence(GenObject* object)
{
    return object->words15[1].i;
}

// The start acts of an object (up to four) and its alternative start act.
constexpr std::int32_t objectStartActLimit = 4;
inline ScriptAct* objectStartAct(const GenObject* object, std::int32_t i)
{
    return static_cast<ScriptAct*>(object->words62[i].p);
}

inline void objectSetStartAct(GenObject* object, std::int32_t i, ScriptAct* act)
{
    object->words62[i].p = act;
}

inline ScriptAct* objectAlternativeStartAct(const GenObject* object)
{
    return static_cast<ScriptAct*>(object->words62[objectStartActLimit].p);
}

inline void objectSetAlternativeStartAct(GenObject* object, ScriptAct* act)
{
    object->words62[objectStartActLimit].p = act;
}

// 1 while the object is in the pool and not destroyed.
inline bool objectIsLive(const GenObject* object)
{
    return object && object->stateList != 0 && object->stateList != objectDeadList;
}

// The first live object whose name (or, without one, definition name) is
// the text, any case; null when none.
GenObject* objectFindNamed(const char* name);
