// Native texture chunks (platform 8) and texture dictionaries of them, read by
// the Direct3D 8 driver over any bytes: a texture that reads back has
// terminated names and writes out, at the size it reports, a chunk that reads
// back and writes out the same again; whatever fails leaves no texture,
// raster or device object behind.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/d3d8/d3d8_native_texture.h"
#include "fuzz_d3d8.h"

namespace {

std::vector<std::uint8_t> written(Texture* texture)
{
    std::int32_t size = 0;
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
    if (!out || !nativeTextureGetSize(&size, texture) || !nativeTextureWrite(out, texture))
        std::abort();
    StreamMemory bytes{nullptr, 0};
    streamClose(out, &bytes);
    std::vector<std::uint8_t> result(bytes.start, bytes.start + bytes.length);
    engineFree(bytes.start);
    if (result.size() != static_cast<std::size_t>(size))
        std::abort();
    return result;
}

void exercise(Texture* texture)
{
    if (!texture->raster || texture->refCount != 1 || !std::memchr(texture->name, 0, sizeof texture->name) ||
        !std::memchr(texture->mask, 0, sizeof texture->mask))
        std::abort();
    std::vector<std::uint8_t> first = written(texture);
    Stream* in = fuzzOpenReader(first.data(), first.size());
    Texture* again = nullptr;
    if (!in || !nativeTextureRead(in, &again, static_cast<std::int32_t>(first.size())) || !again)
        std::abort();
    streamClose(in, nullptr);
    if (written(again) != first)
        std::abort();
    textureRelease(again);
    textureRelease(texture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzD3d8EngineStart();
    fuzzFakeDevice().log().clear();
    const FuzzAlive alive;
    if (Stream* s = fuzzOpenReader(data, size)) {
        Texture* texture = nullptr;
        if (nativeTextureRead(s, &texture, static_cast<std::int32_t>(size & 0x7FFFFFFF)))
            exercise(texture);
        else if (texture)
            std::abort();
        streamClose(s, nullptr);
    }
    if (Stream* s = fuzzOpenReader(data, size)) {
        if (streamSeekChunk(s, chunkTextureDictionary, nullptr, nullptr))
            if (TextureDictionary* dictionary = texDictStreamRead(s))
                texDictDestroy(dictionary);
        streamClose(s, nullptr);
    }
    alive.check();
    fuzzClearError();
    return 0;
}
