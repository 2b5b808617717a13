// One 32-bit value per thread, entered with a default the first time a thread
// reads or writes it.
#pragma once

#include <cstdint>
#include <map>

#include "net/runtime/critical_section.h"

namespace net {

class PerThreadValue {
public:
    explicit PerThreadValue(std::uint32_t defaultValue = 0, std::uint32_t lockLevel = kLockLevelLeaf);

    std::uint32_t Get();
    void Set(std::uint32_t value);
    void EraseCurrentThread();
    void Clear();
    std::size_t GetThreadCount();

private:
    std::uint32_t m_uiDefault;
    CriticalSection m_cs;
    std::map<DWORD, std::uint32_t> m_mapValues;
};

}  // namespace net
