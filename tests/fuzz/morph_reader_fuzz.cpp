// Geometry chunks with morph sequences over any bytes. A sequence that reads
// back writes exactly the size it announces, links only inside its table,
// names only morph targets the geometry has, and copies into another
// geometry; what fails leaves nothing behind.
#include <cstdlib>
#include <vector>

#include "engine/plugins/morph.h"
#include "fuzz_world.h"

namespace {

bool attach()
{
    return fuzzWorldAttach() && morphPluginAttach();
}

void check(Geometry* geometry)
{
    std::int32_t offset = geometryGetPluginOffset(morphPluginId);
    MorphGeometryData* data = morphGeometryGetData(geometry);
    for (std::int32_t i = 0; i < data->entryCount; ++i) {
        const MorphSequenceEntry& e = data->entries[i];
        if (e.startTarget >= geometry->morphTargetCount || e.endTarget >= geometry->morphTargetCount)
            std::abort();
        if (e.next && (e.next < data->entries || e.next >= data->entries + data->entryCount))
            std::abort();
    }
    std::int32_t size = morphGeometryStreamSize(geometry, offset, 0);
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
    if (!out || (size > 0 && !morphGeometryStreamWrite(out, size, geometry, offset, 0)))
        std::abort();
    if (out->offset != static_cast<std::uint64_t>(size))
        std::abort();
    StreamMemory written{nullptr, 0};
    streamClose(out, &written);
    engineFree(written.start);

    Geometry* copy = geometryCreate(1, 0, 0);
    if (!copy)
        std::abort();
    pluginRegistryCopyObject(&geometryRegistry, copy, geometry);
    geometryRelease(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    std::vector<std::uint8_t> bytes(data, data + size);
    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        if (streamSeekChunk(s, chunkGeometry, nullptr, nullptr))
            if (Geometry* geometry = geometryStreamRead(s)) {
                check(geometry);
                geometryRelease(geometry);
            }
        streamClose(s, nullptr);
    }
    fuzzExpectNothingLive();
    fuzzClearError();
    return 0;
}
