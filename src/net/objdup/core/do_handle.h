// The bits of a duplicated object's handle: class id in the top 10 bits,
// object id in the low 22. Object id 0 means "not yet published".
#pragma once

#include <cstdint>

#include "net/runtime/do_ref.h"

namespace net {

constexpr std::uint32_t kClassIDShift = 22;
constexpr DOHandle kClassIDMask = 0xFFC00000u;
constexpr std::uint32_t kMaxClassID = 1023;
constexpr std::uint32_t kMaxObjectID = kObjectIDMask;

constexpr std::uint32_t HandleClassID(DOHandle handle)
{
    return handle >> kClassIDShift;
}

constexpr std::uint32_t HandleObjectID(DOHandle handle)
{
    return handle & kObjectIDMask;
}

constexpr DOHandle MakeHandle(std::uint32_t classID, std::uint32_t objectID)
{
    return (classID << kClassIDShift) | (objectID & kObjectIDMask);
}

inline void SetHandleClassID(DOHandle& handle, std::uint32_t classID)
{
    handle = (handle & kObjectIDMask) | (classID << kClassIDShift);
}

// An id wider than 22 bits cannot be an object id; its high bits are dropped
// rather than spilling into the class id.
inline void SetHandleObjectID(DOHandle& handle, std::uint32_t objectID)
{
    handle = (handle & kClassIDMask) | (objectID & kObjectIDMask);
}

// A handle read for sending or tracing: one not yet published (object id 0)
// signals 0xE000000E and gives 0.
DOHandle PublishedHandleOrZero(DOHandle handle);

// In the list of well-known objects.
bool IsWellKnownHandle(DOHandle handle);
// A class of the layer's own, below the first user class id.
bool IsCoreClassHandle(DOHandle handle);

}  // namespace net
