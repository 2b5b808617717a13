#include "net/runtime/critical_section.h"

#include "net/runtime/memory.h"

namespace net {

namespace {
std::atomic<bool> singleThreadMode{false};
}

bool IsSingleThreadMode()
{
    return singleThreadMode.load(std::memory_order_relaxed);
}

void SwitchToSingleThreadMode()
{
    singleThreadMode.store(true, std::memory_order_relaxed);
}

void ClearSingleThreadMode()
{
    singleThreadMode.store(false, std::memory_order_relaxed);
}

MutexPrimitive::MutexPrimitive()
{
    void* block = MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), sizeof(CRITICAL_SECTION));
    m_pSection = block ? static_cast<CRITICAL_SECTION*>(block) : &m_csFallback;
    InitializeCriticalSection(m_pSection);
}

MutexPrimitive::~MutexPrimitive()
{
    DeleteCriticalSection(m_pSection);
    if (m_pSection != &m_csFallback)
        MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_pSection);
}

void MutexPrimitive::EnterImpl()
{
    EnterCriticalSection(m_pSection);
}

void MutexPrimitive::LeaveImpl()
{
    LeaveCriticalSection(m_pSection);
}

bool MutexPrimitive::TryEnterImpl()
{
    return TryEnterCriticalSection(m_pSection) != FALSE;
}

CriticalSection::CriticalSection(std::uint32_t level) : m_uiLevel(level) {}

bool CriticalSection::Enter()
{
    if (IsSingleThreadMode())
        return false;
    m_mutex.EnterImpl();
    m_uiOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    ++m_uiCount;
    return true;
}

void CriticalSection::Leave()
{
    // Only the owner can see its own id here; the count is the owner's alone.
    if (m_uiOwner.load(std::memory_order_relaxed) != GetCurrentThreadId() || m_uiCount == 0)
        return;
    if (--m_uiCount == 0)
        m_uiOwner.store(0, std::memory_order_relaxed);
    m_mutex.LeaveImpl();
}

}  // namespace net
