// Material chunks with material-effects data over any bytes. The current
// dictionary holds "env" and "bump"; other names are not found. What reads
// back writes its extension data, which must read back into another material
// and write again the same; every texture reference taken is given back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/plugins/matfx.h"
#include "fuzz_world.h"

namespace {

TextureDictionary* dictionary;
Texture* textures[2];

// Handed to fuzzEngineStart as a callback. The material-effects plugin is attached only if the
// world attach succeeded.
bool attach()
{
    return fuzzWorldAttach() && matFxPluginAttach();
}

// The early return keeps one dictionary and its two textures for the whole run, so the reference
// counts checked after each input always belong to the same objects.
void makeDictionary()
{
    if (dictionary)
        return;
    dictionary = texDictCreate();
    texDictMakeCurrent(dictionary);
    const char* names[2] = {"env", "bump"};
    for (int i = 0; i < 2; ++i) {
        textures[i] = textureCreate(rasterCreate(4, 4, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888));
        textureSetName(textures[i], names[i]);
        texDictAddTexture(dictionary, textures[i]);
    }
    // With a callback that finds nothing, a name outside the dictionary cannot bring in a texture
    // that the count check does not watch.
    textureSetLoadCallback([](const char*, const char*) -> Texture* { return nullptr; });
}

std::vector<std::uint8_t> writeExtensions(const Material* material)
{
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
    if (!out || !pluginRegistryWriteExtensions(&materialRegistry, out, material))
        std::abort();
    StreamMemory written{nullptr, 0};
    streamClose(out, &written);
    // Closing the memory stream hands its buffer to the caller, so the bytes are copied out before
    // engineFree gives it back.
    std::vector<std::uint8_t> bytes(written.start, written.start + written.length);
    engineFree(written.start);
    return bytes;
}

void checkRoundTrip(const Material* material)
{
    std::vector<std::uint8_t> first = writeExtensions(material);
    Material* again = materialCreate();
    Stream* in = fuzzOpenReader(first.data(), first.size());
    if (!again || !in || !pluginRegistryReadExtensions(&materialRegistry, in, again))
        std::abort();
    streamClose(in, nullptr);
    // Comparing bytes needs no knowledge of the effect fields: a value lost or changed in reading
    // shows up as a different second writing.
    if (writeExtensions(again) != first)
        std::abort();
    materialRelease(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    makeDictionary();
    std::vector<std::uint8_t> bytes(data, data + size);
    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        if (streamSeekChunk(s, chunkMaterial, nullptr, nullptr))
            if (Material* material = materialStreamRead(s)) {
                checkRoundTrip(material);
                materialRelease(material);
            }
        streamClose(s, nullptr);
    }
    fuzzExpectNothingLive();
    // One reference is the resting count. A material that kept its texture leaves 2, and one
    // released too often leaves 0; either stops the run.
    for (Texture* t : textures)
        if (t->refCount != 1)
            std::abort();
    fuzzClearError();
    return 0;
}
