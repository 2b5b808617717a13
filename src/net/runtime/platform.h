// The process-wide platform object: it registers the messages of facility 0,
// keeps the time base and owns the random numbers. Also the layer's product
// record.
#pragma once

#include <cstdint>
#include <mutex>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

class Platform : public RefCountedObject {
public:
    // Made once; later calls return the same object.
    static Platform* CreateInstance();
    static Platform* GetInstance();
    // Unregisters facility 0 and deletes the object.
    static void DeleteInstance();

    // A clock function replaces the high-resolution counter as the raw clock
    // of Time; null returns to the counter.
    static void RegisterClockFunction(Time::ClockFunction function);
    // Below bound; 0xFFFFFFFF gives the whole range.
    static std::uint32_t GetRandomNumber(std::uint32_t bound);
    // The machine id a station publishes (GetMachineID).
    static std::uint32_t GetMachineUID();

    TimeValue GetTimeBase() const { return m_tTimeBase; }

private:
    Platform();
    ~Platform() override;

    ErrorFacility* m_pFacility;
    TimeValue m_tTimeBase;
};

struct ProductInfo {
    static constexpr const char* kName = "Trevok Vurn";
    static constexpr const char* kShortName = "VURN";
    static constexpr std::uint16_t kMajor = 4;
    static constexpr std::uint16_t kMinor = 3;
    static constexpr std::uint16_t kBuild = 1371;
    static constexpr std::uint16_t kRevision = 1;

    static std::uint32_t GetVersionWord() { return (std::uint32_t{kMajor} << 16) | kMinor; }
    static std::uint32_t GetBuildWord() { return (std::uint32_t{kBuild} << 16) | kRevision; }
    // "Version %d.%d"
    static String GetVersionString();
    // "%s (Build %d.%d)" of the version string
    static String GetBuildString();
    // "%s (Build %d.%d, %s, %s)" with "Ansi" and "Release"
    static String GetFullString();
};

}  // namespace net
