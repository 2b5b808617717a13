// Texture chunks and texture-dictionary framing over any bytes: whatever
// reads back is a texture or dictionary with terminated names that writes
// and releases cleanly; whatever fails leaves no texture, dictionary or
// raster behind, and the mip-map flags as they were.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "fuzz_engine.h"

namespace {

// Reads the input as a texture and as a texture dictionary, each with and without first seeking
// its chunk header. Whatever is read goes to the matching exercise overload, which checks it and
// gives it up. Counts of textures, dictionaries and rasters, along with the mip-map flags, are
// noted before the reads and compared after each pass, so a leak or a flag left changed aborts.
// The plugins from attach and the load callback loadStandIn must be in place before the first
// read.
constexpr std::uint32_t texturePluginId = 0x110;
constexpr std::uint32_t dictionaryPluginId = 0x7F20;

// Clears the plugin's bytes when an object is made, so a texture whose chunk carried no plugin
// data still writes out defined bytes.
void* zero(void* object, std::int32_t offset, std::int32_t size)
{
    std::memset(static_cast<char*>(object) + offset, 0, static_cast<std::size_t>(size));
    return object;
}

// The plugin data is plain bytes inside the object, so there is nothing to free when it goes.
void* keep(void* object, std::int32_t, std::int32_t)
{
    return object;
}

// Takes exactly its size; anything else fails the read.
Stream* readExact(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t size)
{
    // The length comes from the stream; a larger one would write past the plugin's bytes in the
    // object.
    if (length != size)
        return nullptr;
    return streamReadBytes(s, static_cast<char*>(object) + offset, static_cast<std::size_t>(size)) ==
                   static_cast<std::size_t>(size)
               ? s
               : nullptr;
}

Stream* writeExact(Stream* s, std::int32_t, const void* object, std::int32_t offset, std::int32_t size)
{
    return streamWriteBytes(s, static_cast<const char*>(object) + offset, static_cast<std::size_t>(size));
}

// Must agree with what writeExact writes, because exercise compares the written length with the
// computed size.
std::int32_t sizeExact(const void*, std::int32_t, std::int32_t size)
{
    return size;
}

bool attach()
{
    // Each plugin is registered before its stream callbacks, and the first negative result ends
    // the chain. Dictionaries get only a read callback, as they are never written here.
    return textureRegisterPlugin(2, texturePluginId, zero, keep, nullptr) >= 0 &&
           textureRegisterPluginStream(texturePluginId, readExact, writeExact, sizeExact) >= 0 &&
           pluginRegistryAddPlugin(&texDictRegistry, 4, dictionaryPluginId, zero, keep, nullptr) >= 0 &&
           pluginRegistryAddStreamCallbacks(&texDictRegistry, dictionaryPluginId, readExact, nullptr, nullptr) >= 0;
}

// Names from a to s load; others are missing.
Texture* loadStandIn(const char* name, const char*)
{
    // An empty name also counts as missing, since its first character is zero.
    if (name[0] < 'a' || name[0] > 's')
        return nullptr;
    std::uint32_t flags = reRASTERTYPETEXTURE | reRASTERFORMAT8888;
    if (textureGetMipmapping())
        flags |= reRASTERFORMATMIPMAP;
    Raster* raster = rasterCreate(2, 2, 32, flags);
    Texture* texture = raster ? textureCreate(raster) : nullptr;
    // Until a texture has been made from it, the raster belongs to this function; left alone, it
    // would show up as a leak in the raster count.
    if (texture)
        textureSetName(texture, name);
    else if (raster)
        rasterDestroy(raster);
    return texture;
}

// Counts by visiting each used entry, with n passed to the callback as its user data.
std::size_t used(FreeList* list)
{
    std::size_t n = 0;
    freeListForAllUsed(list, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

TextureModuleData* module()
{
    return static_cast<TextureModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(textureModuleId)));
}

void checkNames(const Texture* t)
{
    // The search for a zero is bounded by the array size, so an unterminated name is caught
    // without reading beyond the field.
    if (!t->raster || memchr(t->name, 0, sizeof t->name) == nullptr || memchr(t->mask, 0, sizeof t->mask) == nullptr)
        std::abort();
}

void exercise(Texture* texture)
{
    checkNames(texture);
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
    if (!out || !textureStreamWrite(texture, out))
        std::abort();
    StreamMemory bytes{nullptr, 0};
    streamClose(out, &bytes);
    // The computed size leaves out the 12-byte chunk header, so a size of 100 must give 112 bytes.
    // The length is known only once the stream is closed, which also hands over the block freed
    // below.
    if (bytes.length != static_cast<std::size_t>(textureStreamSize(texture)) + 12)
        std::abort();
    engineFree(bytes.start);
    textureRelease(texture);
}

void exercise(TextureDictionary* dictionary)
{
    texDictVisitTextures(
        dictionary,
        [](Texture* t, void* d) -> Texture* {
            // The dictionary is passed as the user data, so each texture must point back to it and
            // hold exactly one reference; an extra one would keep the texture alive after the
            // dictionary is destroyed.
            if (t->dictionary != d || t->refCount != 1)
                std::abort();
            checkNames(t);
            return t;
        },
        dictionary);
    texDictDestroy(dictionary);
}

// The two textures of the default dictionary, each with its one reference.
bool keptTexturesIntact()
{
    TextureDictionary* current = texDictGetCurrent();
    Texture* road = current ? texDictFindTexture(current, "road") : nullptr;
    Texture* sky = current ? texDictFindTexture(current, "sky") : nullptr;
    return road && sky && road->refCount == 1 && sky->refCount == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    // Runs once per process; later inputs reuse the device limit, the load callback and the two
    // loaded textures.
    static bool ready = [] {
        testDevice().maxTextureSize = 64;
        textureSetLoadCallback(loadStandIn);
        // Two textures the chunks may name; the default dictionary is current.
        return textureLoad("road", nullptr) && textureLoad("sky", nullptr) && keptTexturesIntact();
    }();
    if (!ready)
        std::abort();
    testDevice().rasterCalls.clear();
    TextureModuleData* textureData = module();
    // Taken after the setup, so road and sky are part of the expected counts.
    const std::size_t textures = used(textureData->textures);
    const std::size_t dictionaries = used(textureData->dictionaryRecords);
    const std::size_t rasters = testDevice().rasterPixels.size();
    const std::int32_t mipmapping = textureGetMipmapping();
    const std::int32_t autoMipmapping = textureGetAutoMipmapping();

    std::vector<std::uint8_t> bytes(data, data + size);
    // Without the seek, the reader takes the input's first byte as the start of the chunk's
    // contents, so inputs with no matching header reach it too.
    for (bool seek : {true, false}) {
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            if (!seek || streamSeekChunk(s, chunkTexture, nullptr, nullptr))
                if (Texture* texture = textureStreamRead(s))
                    exercise(texture);
            streamClose(s, nullptr);
        }
        // Opens the bytes afresh, because the texture read has already moved through the first
        // stream.
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            if (!seek || streamSeekChunk(s, chunkTextureDictionary, nullptr, nullptr))
                if (TextureDictionary* dictionary = texDictStreamRead(s))
                    exercise(dictionary);
            streamClose(s, nullptr);
        }
        // Compared only after both results are given up and both streams closed, so anything still
        // counted was left behind by this pass.
        if (used(textureData->textures) != textures || used(textureData->dictionaryRecords) != dictionaries ||
            testDevice().rasterPixels.size() != rasters || textureGetMipmapping() != mipmapping ||
            textureGetAutoMipmapping() != autoMipmapping || !keptTexturesIntact())
            std::abort();
    }
    fuzzClearError();
    return 0;
}
