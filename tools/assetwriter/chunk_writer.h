// Writes the engine's chunked asset format into a byte buffer or a file:
// 12-byte chunk headers (type, body length, library stamp), struct chunks,
// string chunks and extension chunks, all little-endian. For test fixtures
// and content tools; never part of the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetwriter {

constexpr std::uint32_t versionCurrent = 0x37002;
constexpr std::uint32_t buildCurrent = 101;

constexpr std::uint32_t typeStruct = 1;
constexpr std::uint32_t typeString = 2;
constexpr std::uint32_t typeExtension = 3;
constexpr std::uint32_t typeCamera = 5;
constexpr std::uint32_t typeTexture = 6;
constexpr std::uint32_t typeFrameList = 14;
constexpr std::uint32_t typeNativeTexture = 21;
constexpr std::uint32_t typeTextureDictionary = 22;

// Version 0x3VVVV and a 16-bit build packed as the header's third word.
std::uint32_t packStamp(std::uint32_t version, std::uint32_t build);

// One plug-in's part of an extension chunk.
struct Extension {
    std::uint32_t pluginId;
    std::vector<std::uint8_t> payload;
};

// The fields of a camera chunk's struct.
struct CameraFields {
    float viewWindow[2] = {1.0f, 1.0f};
    float viewOffset[2] = {0.0f, 0.0f};
    float nearPlane = 0.05f;
    float farPlane = 10.0f;
    float fogPlane = 5.0f;
    std::uint32_t projection = 1;
};

// One frame of a frame-list chunk: its matrix rows relative to the parent,
// the index of an earlier frame as parent (-1 for none) and its plug-ins.
struct FrameFields {
    float right[3] = {1.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, 1.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t parent = -1;
    std::uint32_t unused = 0;
    std::vector<Extension> plugins;
};

// The fields of a texture chunk's struct word and its names.
struct TextureFields {
    std::uint8_t filter = 1;
    std::uint8_t addressU = 1;
    std::uint8_t addressV = 1;
    bool noAutoMipmaps = false;  // bit 16: the texture's raster makes no mip levels itself
    std::string name;
    std::string mask;
    std::vector<Extension> plugins;

    std::uint32_t word() const
    {
        return filter | (addressU & 0xFu) << 8 | (addressV & 0xFu) << 12 | (noAutoMipmaps ? 0x10000u : 0u);
    }
};

class ChunkWriter;

// Writes a native texture's struct chunk, in the layout of some driver.
using NativeTextureWriter = std::function<void(ChunkWriter&)>;

// One texture of a dictionary: its native struct chunk, then its plug-ins.
struct DictionaryTexture {
    NativeTextureWriter native;
    std::vector<Extension> plugins;
};

class ChunkWriter {
public:
    // Values, little-endian.
    ChunkWriter& u8(std::uint8_t v);
    ChunkWriter& u16(std::uint16_t v);
    ChunkWriter& u32(std::uint32_t v);
    ChunkWriter& i32(std::int32_t v);
    ChunkWriter& f32(float v);
    ChunkWriter& bytes(const void* data, std::size_t length);
    ChunkWriter& bytes(const std::vector<std::uint8_t>& data);

    // A header with the length as given (fixtures may lie about it).
    ChunkWriter& header(std::uint32_t type, std::uint32_t length, std::uint32_t version = versionCurrent,
                        std::uint32_t build = buildCurrent);
    ChunkWriter& headerStamp(std::uint32_t type, std::uint32_t length, std::uint32_t stamp);

    // A chunk whose body is written between begin and end; end fills in the
    // body length. Chunks nest.
    ChunkWriter& begin(std::uint32_t type, std::uint32_t version = versionCurrent,
                       std::uint32_t build = buildCurrent);
    ChunkWriter& end();

    // A whole chunk with the given body.
    ChunkWriter& chunk(std::uint32_t type, const std::vector<std::uint8_t>& body,
                       std::uint32_t version = versionCurrent, std::uint32_t build = buildCurrent);
    ChunkWriter& structChunk(const std::vector<std::uint8_t>& body);
    // Zero-terminated, zero-padded to a multiple of 4 bytes.
    ChunkWriter& stringChunk(const std::string& text);
    // One inner chunk per plug-in, typed by its id; none gives an empty body.
    ChunkWriter& extensionChunk(const std::vector<Extension>& plugins);
    // A camera chunk: its struct, then an extension chunk.
    ChunkWriter& cameraChunk(const CameraFields& camera, const std::vector<Extension>& plugins = {});

    // A frame-list chunk: a struct of the count and one 56-byte record per
    // frame, then one extension chunk per frame.
    ChunkWriter& frameListChunk(const std::vector<FrameFields>& frames);
    // The struct chunk alone, with the count as given (fixtures may lie).
    ChunkWriter& frameListStruct(const std::vector<FrameFields>& frames, std::int32_t count);

    // A texture chunk: its struct (the word), the name and mask string
    // chunks, then an extension chunk.
    ChunkWriter& textureChunk(const TextureFields& texture);

    // A texture-dictionary chunk: a struct of the texture count and the
    // device id (u16 each), then per texture a native-texture chunk holding
    // what its writer writes and the texture's extension chunk, then the
    // dictionary's extension chunk. A count of -1 writes the number of
    // textures; fixtures may give another.
    ChunkWriter& textureDictionaryChunk(std::uint16_t deviceId, const std::vector<DictionaryTexture>& textures,
                                        const std::vector<Extension>& plugins = {}, std::int32_t count = -1);

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::size_t size() const { return data_.size(); }
    // False when the file cannot be written whole.
    bool save(const std::string& path) const;

private:
    void patch32(std::size_t at, std::uint32_t v);

    std::vector<std::uint8_t> data_;
    std::vector<std::size_t> open_;  // header offsets of chunks begun and not ended
};

}  // namespace assetwriter
