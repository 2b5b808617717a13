/*
 * Maps each Windows thread id to a 32-bit value and holds the object's own critical section around
 * every lookup, write and erase.
 */
#include "net/runtime/per_thread_value.h"

namespace net {

PerThreadValue::PerThreadValue(std::uint32_t defaultValue, std::uint32_t lockLevel)
    : m_uiDefault(defaultValue), m_cs(lockLevel)
{
    m_mapValues.emplace(GetCurrentThreadId(), defaultValue);
}

std::uint32_t PerThreadValue::Get()
{
    ScopedCS guard(m_cs);
    // try_emplace inserts the default only when the thread has no entry, so a first read also
    // raises GetThreadCount.
    return m_mapValues.try_emplace(GetCurrentThreadId(), m_uiDefault).first->second;
}

void PerThreadValue::Set(std::uint32_t value)
{
    ScopedCS guard(m_cs);
    m_mapValues[GetCurrentThreadId()] = value;
}

void PerThreadValue::EraseCurrentThread()
{
    ScopedCS guard(m_cs);
    m_mapValues.erase(GetCurrentThreadId());
}

void PerThreadValue::Clear()
{
    ScopedCS guard(m_cs);
    m_mapValues.clear();
}

std::size_t PerThreadValue::GetThreadCount()
{
    ScopedCS guard(m_cs);
    return m_mapValues.size();
}

}  // namespace net
