/*
 * Loads and destroys texture dictionaries and supplies the rule that names mip-level textures. A
 * load replaces the engine's current dictionary, and the naming rule takes effect once its
 * callback is installed. The world filter pass returns its world unchanged.
 */
#include "app/engine_util.h"

#include <cstdio>
#include <cstring>

#include "app/call_trace.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

namespace {

constexpr std::uint32_t textureDictionaryChunk = 22;

TextureDictionary* destroyVisitor(TextureDictionary* dictionary, void*)
{
    texDictDestroy(dictionary);
    return dictionary;
}

}  // namespace

TextureDictionary* texDictionaryLoad(const char* fileName)
{
    callTraceText("texDictionaryLoad", fileName);
    TextureDictionary* dictionary = nullptr;
    if (Stream* stream = streamOpen(streamTypeFileName, streamAccessRead, fileName)) {
        std::uint32_t length = 0, version = 0;
        // The reader needs the stream placed at the dictionary chunk. If none is found, the result
        // stays null, but the stream is still closed.
        if (streamSeekChunk(stream, textureDictionaryChunk, &length, &version))
            dictionary = texDictStreamRead(stream);
        streamClose(stream, nullptr);
    }
    texDictMakeCurrent(dictionary);
    return dictionary;
}

void texDictionaryDestroyAll(TextureDictionary* dictionary)
{
    // The dictionary drops its own references; textures that others still
    // hold stay alive.
    if (dictionary)
        texDictDestroy(dictionary);
    else
        texDictVisitAll(destroyVisitor, nullptr);
}

// For level 2, "road" becomes "2road". The name is built in a local buffer because snprintf must
// not read and write overlapping memory, then copied back with its terminator. A result too long
// for the buffer leaves the name as it was, and the call still returns true.
bool textureMipNameCallback(char* name, char* mask, std::uint8_t level, std::uint32_t)
{
    (void)mask;
    if (level == 0 || !name)
        return true;
    char buffer[textureNameBufferSize];
    const int written = std::snprintf(buffer, sizeof buffer, "%d%s", level, name);
    if (written > 0 && static_cast<std::size_t>(written) < sizeof buffer)
        std::memcpy(name, buffer, static_cast<std::size_t>(written) + 1);
    return true;
}

void textureMipNameCallbackInstall()
{
    textureSetMipNameCallback(textureMipNameCallback);
}

SceneWorld* worldMaterialsApplyTextureFilter(SceneWorld* world)
{
    return world;
}

void texturesStripLarge() {}
