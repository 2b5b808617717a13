// The per-context table of component instances. The layer can keep several
// independent instances in one process; this program uses context 0 only.
#pragma once

#include <cstdint>

namespace net {

class InstanceTable {
public:
    enum Kind : std::uint32_t {
        KindFacade = 0,
        KindNetwork = 1,
        KindCore = 3,
        KindDOCore = 4,
        KindAdapter = 5,
        KindCount = 6,
    };

    // Under the process core lock. A kind out of range signals 0xE0000003; an
    // occupied entry 0xE000000F.
    static bool SetEntry(void* value, std::uint32_t kind);
    static bool ClearEntry(std::uint32_t kind);
    // Null for an empty entry, and (with 0xE0000003) for a kind out of range.
    static void* GetEntry(std::uint32_t kind);

    static std::uint32_t GetCurrentContext() { return 0; }
    static std::uint32_t GetContextCount();
};

}  // namespace net
