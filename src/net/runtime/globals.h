// The layer's process-wide state, built in one place in a fixed order (first
// use constructs it; destruction runs in reverse at exit), and the settings an
// application sets before the first Core.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "net/runtime/critical_section.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/log.h"
#include "net/runtime/per_thread_value.h"
#include "net/runtime/pseudo_global.h"
#include "net/runtime/random.h"
#include "net/runtime/time_value.h"
#include "net/runtime/stream_settings.h"

namespace net {

class ProfilingUnit;

struct ProcessSettingsRecord {
    std::uint32_t instanceContexts = 1;
    std::uint32_t natProbeLifetimeMs = 60000;
    std::uint32_t natServiceIntervalMs = 500;
    std::uint32_t lzoCompression = 1;
    std::uint32_t transportWaitMs = 10;
    std::uint32_t transportIdleSleepMs = 0;
    // Read by the first Core: threads on makes one worker; neither switch on
    // puts the whole process in single-thread mode.
    std::atomic<bool> useThreads{false};
    std::atomic<bool> threadSafe{false};
};
ProcessSettingsRecord& ProcessSettings();

constexpr std::uint16_t kDefaultPort = 9103;

// In construction order.
struct Globals {
    CriticalSection relevanceLock{kLockLevelInner};
    StreamSettings streamSettings[StreamSettings::kTypeCount];
    PerThreadValue lastErrorCodes{0, kLockLevelLeaf};
    PerThreadValue lastWin32Errors{0, kLockLevelLeaf};
    // Written under the process core lock, read without it.
    std::atomic<void*> instanceTable[1][InstanceTable::KindCount] = {};
    CriticalSection coreInstanceLock{kLockLevelProcessCore};
    Log defaultLog;
    RandomGenerator random;
    PseudoGlobalVariable<std::uint16_t> defaultPort{kDefaultPort};
    TraceLog traceLog{LogInfo};
    CriticalSection profilingLock{kLockLevelLeaf};
    std::list<ProfilingUnit*> profilingUnits;
    WaterMark prudpDispatchQueue{"PRUDP Dispatch Queue", 60000};
    WaterMark prudpSlidingWindow{"PRUDP Sliding Window", 60000};
};
Globals& RuntimeGlobals();

PerThreadValue& LastErrorCodes();
PerThreadValue& LastWin32Errors();

// The UDP port a station opens and announces unless the application sets
// another.
std::uint16_t GetDefaultPort();
void SetDefaultPort(std::uint16_t port);

// The process-wide performance counters: absent (null) unless installed.
class PerfCounters {
public:
    static void Install(std::uint32_t* counters, std::uint32_t count);
    static void Increment(std::uint32_t index);
};

}  // namespace net
