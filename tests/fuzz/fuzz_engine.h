// Shared by the engine fuzz targets: an engine started once on the stand-in
// device, and read streams over the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "test_device.h"

// Initialises the engine, lets attach register plug-ins, opens and starts it;
// only the first call does anything.
inline void fuzzEngineStart(bool (*attach)() = nullptr)
{
    static bool started = [attach] {
        testDeviceInstall();
        if (!renderEngineInitialise(nullptr, 0, 0x10000) || (attach && !attach()))
            return false;
        RenderEngineOpenParams params{nullptr};
        return renderEngineOpen(&params) && renderEngineStart();
    }();
    (void)started;
}

inline Stream* fuzzOpenReader(const std::uint8_t* data, std::size_t size)
{
    StreamMemory memory{const_cast<std::uint8_t*>(data), size};
    return streamOpen(streamTypeMemory, streamAccessRead, &memory);
}

inline void fuzzClearError()
{
    ErrorRecord ignored;
    errorTake(&ignored);
}
