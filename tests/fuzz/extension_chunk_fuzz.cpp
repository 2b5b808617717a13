// Extension chunks read into an object of a class with plug-ins that read
// exactly, too little, too much or refuse; whatever reads back must also
// write and read back the same.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "fuzz_engine.h"

namespace {

// The objects here are plain byte buffers of registry.size bytes. That size is read after attach
// has added the plug-ins, so a buffer made earlier would lack room for their data.
PluginRegistry registry{16, 16, 0, nullptr, nullptr};
// Set once by attach. checkRoundTrip compares the object's data at these two places.
std::int32_t wordOffset, bytesOffset;

// Refuses a chunk under 4 bytes by returning null. From a longer one it takes 4 bytes and leaves
// the rest unread.
Stream* readWord(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    return length >= 4 ? streamReadWords(s, static_cast<char*>(object) + offset, 4) : nullptr;
}
Stream* writeWord(Stream* s, std::int32_t, const void* object, std::int32_t offset, std::int32_t)
{
    return streamWriteWords(s, static_cast<const char*>(object) + offset, 4);
}
std::int32_t sizeWord(const void*, std::int32_t, std::int32_t)
{
    return 4;
}

// Up to 16 bytes; written whole when any is set.
Stream* readBytes(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t size)
{
    std::size_t n = static_cast<std::size_t>(std::min(length, size));
    // Cleared first because one object takes many reads in a row: a 4-byte chunk after a 16-byte
    // one must not keep the last 12 old bytes.
    std::memset(static_cast<char*>(object) + offset, 0, static_cast<std::size_t>(size));
    return streamReadBytes(s, static_cast<char*>(object) + offset, n) == n ? s : nullptr;
}
Stream* writeBytes(Stream* s, std::int32_t length, const void* object, std::int32_t offset, std::int32_t)
{
    return streamWriteBytes(s, static_cast<const char*>(object) + offset, static_cast<std::size_t>(length));
}
// Returns the full size or 0. Bytes that are all zero can go unwritten and still compare equal,
// because checkRoundTrip reads back into a zeroed buffer.
std::int32_t sizeBytes(const void* object, std::int32_t offset, std::int32_t size)
{
    const char* p = static_cast<const char*>(object) + offset;
    for (std::int32_t i = 0; i < size; ++i)
        if (p[i])
            return size;
    return 0;
}

// Asks for 8 bytes whatever the chunk holds and ignores how many came. After a 4-byte chunk it has
// eaten 4 bytes of what follows.
Stream* readGreedy(Stream* s, std::int32_t, void*, std::int32_t, std::int32_t)
{
    std::uint8_t scratch[8];
    streamReadBytes(s, scratch, sizeof scratch);
    return s;
}

// Reports success with the whole payload still unread, the opposite case to readGreedy.
Stream* readNothing(Stream* s, std::int32_t, void*, std::int32_t, std::int32_t)
{
    return s;
}

// Looks at the word that readWord stored, so an input can make this callback refuse by putting
// 0xDEAD in a 0x101 chunk.
void* alwaysUnlessDead(void* object, std::int32_t, std::int32_t)
{
    std::uint32_t word;
    std::memcpy(&word, static_cast<char*>(object) + wordOffset, 4);
    return word == 0xDEADu ? nullptr : object;
}

bool attach()
{
    wordOffset = pluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    bytesOffset = pluginRegistryAddPlugin(&registry, 16, 0x102, nullptr, nullptr, nullptr);
    // These two take no room in the object. They have a reader but no writer, so checkRoundTrip
    // has nothing of theirs to compare.
    pluginRegistryAddPlugin(&registry, 0, 0x103, nullptr, nullptr, nullptr);
    pluginRegistryAddPlugin(&registry, 0, 0x104, nullptr, nullptr, nullptr);
    pluginRegistryAddStreamCallbacks(&registry, 0x101, readWord, writeWord, sizeWord);
    pluginRegistryAddStreamCallbacks(&registry, 0x102, readBytes, writeBytes, sizeBytes);
    pluginRegistryAddStreamCallbacks(&registry, 0x103, readGreedy, nullptr, nullptr);
    pluginRegistryAddStreamCallbacks(&registry, 0x104, readNothing, nullptr, nullptr);
    pluginRegistrySetAlwaysCallback(&registry, 0x104, alwaysUnlessDead);
    return wordOffset >= 0 && bytesOffset >= 0;
}

void checkRoundTrip(const std::vector<std::uint8_t>& object)
{
    StreamMemory none{nullptr, 0};
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, &none);
    if (!out || !pluginRegistryWriteExtensions(&registry, out, object.data()))
        std::abort();
    StreamMemory written{nullptr, 0};
    streamClose(out, &written);
    std::vector<std::uint8_t> again(object.size(), 0);
    Stream* in = fuzzOpenReader(written.start, written.length);
    bool ok = in && pluginRegistryReadExtensions(&registry, in, again.data()) &&
              in->memory.position == written.length;
    if (in)
        streamClose(in, nullptr);
    // The bytes were handed over by streamClose and the reader ran straight over them, so they are
    // freed once it is closed.
    engineFree(written.start);
    if (!ok || std::memcmp(again.data() + wordOffset, object.data() + wordOffset, 4) != 0 ||
        std::memcmp(again.data() + bytesOffset, object.data() + bytesOffset, 16) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    std::vector<std::uint8_t> bytes(data, data + size);
    std::vector<std::uint8_t> object(static_cast<std::size_t>(registry.size), 0);

    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        // At most 64 extensions are read into the same object, and a successful read must move the
        // stream forward.
        for (int i = 0; i < 64; ++i) {
            std::size_t before = s->memory.position;
            if (!pluginRegistryReadExtensions(&registry, s, object.data()))
                break;
            if (s->memory.position > s->memory.size || s->memory.position == before)
                std::abort();
            checkRoundTrip(object);
        }
        streamClose(s, nullptr);
    }

    // A second reader starts again at the first byte. The loop ends when a skip fails, so a skip
    // that succeeded without moving would hang here.
    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        while (pluginRegistrySkipExtensions(&registry, s)) {
        }
        streamClose(s, nullptr);
    }

    fuzzClearError();
    return 0;
}
