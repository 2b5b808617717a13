/*
 * Builds nested chunks by appending to one growing buffer. Value writers add little-endian bytes,
 * and the larger chunk writers are composed from them and from begin and end. A begun chunk gets a
 * zero length and its header offset goes on a stack; end pops the innermost offset and fills in
 * the length, so each begin needs its own end before the data is used or saved.
 */
#include "assetwriter/chunk_writer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace assetwriter {

// The minor version goes in the top 10 bits, the low 6 version bits below it and the build in the
// low half. Version 0x37002 with build 101 gives 0x70, 2 and 0x65, packed as 0x1C020065. Bits 6
// and 7 of the version are not carried over.
std::uint32_t packStamp(std::uint32_t version, std::uint32_t build)
{
    std::uint32_t minor = (version - 0x30000u) >> 8;
    return (minor & 0x3FFu) << 22 | (version & 0x3Fu) << 16 | (build & 0xFFFFu);
}

ChunkWriter& ChunkWriter::u8(std::uint8_t v)
{
    data_.push_back(v);
    return *this;
}

ChunkWriter& ChunkWriter::u16(std::uint16_t v)
{
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

ChunkWriter& ChunkWriter::u32(std::uint32_t v)
{
    // Shifting makes the byte order independent of the host's.
    for (int shift = 0; shift < 32; shift += 8)
        data_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

ChunkWriter& ChunkWriter::i32(std::int32_t v)
{
    return u32(static_cast<std::uint32_t>(v));
}

ChunkWriter& ChunkWriter::f32(float v)
{
    // Copying the bits keeps the float's exact pattern, which a numeric cast to an integer would
    // not.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

ChunkWriter& ChunkWriter::bytes(const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    data_.insert(data_.end(), p, p + length);
    return *this;
}

ChunkWriter& ChunkWriter::bytes(const std::vector<std::uint8_t>& data)
{
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

ChunkWriter& ChunkWriter::header(std::uint32_t type, std::uint32_t length, std::uint32_t version,
                                 std::uint32_t build)
{
    return headerStamp(type, length, packStamp(version, build));
}

ChunkWriter& ChunkWriter::headerStamp(std::uint32_t type, std::uint32_t length, std::uint32_t stamp)
{
    return u32(type).u32(length).u32(stamp);
}

ChunkWriter& ChunkWriter::begin(std::uint32_t type, std::uint32_t version, std::uint32_t build)
{
    // An offset is kept rather than a pointer, because the buffer may move as it grows. It must be
    // taken before the header is appended.
    open_.push_back(data_.size());
    return header(type, 0, version, build);
}

ChunkWriter& ChunkWriter::end()
{
    if (open_.empty())
        throw std::logic_error("ChunkWriter::end without begin");
    std::size_t at = open_.back();
    open_.pop_back();
    // The 12 header bytes do not count, but nested chunks count with their headers. A chunk begun
    // at 0 in a buffer now 20 bytes long has a body of 8.
    std::size_t body = data_.size() - at - 12;
    if (body > 0xFFFFFFFFu)
        throw std::length_error("chunk body over 4 GiB");
    // The length is the header's second word, 4 bytes in.
    patch32(at + 4, static_cast<std::uint32_t>(body));
    return *this;
}

ChunkWriter& ChunkWriter::chunk(std::uint32_t type, const std::vector<std::uint8_t>& body, std::uint32_t version,
                                std::uint32_t build)
{
    header(type, static_cast<std::uint32_t>(body.size()), version, build);
    return bytes(body);
}

ChunkWriter& ChunkWriter::structChunk(const std::vector<std::uint8_t>& body)
{
    return chunk(typeStruct, body);
}

ChunkWriter& ChunkWriter::stringChunk(const std::string& text)
{
    // Adding 4 before rounding down leaves room for at least one zero: 3 characters take 4 bytes,
    // 4 take 8, and an empty string takes 4.
    std::uint32_t length = static_cast<std::uint32_t>(text.size() + 4) & ~3u;
    header(typeString, length);
    bytes(text.data(), text.size());
    for (std::size_t i = text.size(); i < length; ++i)
        u8(0);
    return *this;
}

ChunkWriter& ChunkWriter::extensionChunk(const std::vector<Extension>& plugins)
{
    begin(typeExtension);
    for (const Extension& e : plugins)
        chunk(e.pluginId, e.payload);
    return end();
}

ChunkWriter& ChunkWriter::cameraChunk(const CameraFields& camera, const std::vector<Extension>& plugins)
{
    // The struct is gathered in its own writer so that its length is known when its header is
    // written.
    ChunkWriter fields;
    fields.f32(camera.viewWindow[0]).f32(camera.viewWindow[1]);
    fields.f32(camera.viewOffset[0]).f32(camera.viewOffset[1]);
    fields.f32(camera.nearPlane).f32(camera.farPlane).f32(camera.fogPlane).u32(camera.projection);
    begin(typeCamera);
    structChunk(fields.data());
    extensionChunk(plugins);
    return end();
}

ChunkWriter& ChunkWriter::frameListStruct(const std::vector<FrameFields>& frames, std::int32_t count)
{
    begin(typeStruct);
    i32(count);
    for (const FrameFields& f : frames) {
        for (const float* row : {f.right, f.up, f.at, f.position})
            f32(row[0]).f32(row[1]).f32(row[2]);
        i32(f.parent).u32(f.unused);
    }
    return end();
}

ChunkWriter& ChunkWriter::frameListChunk(const std::vector<FrameFields>& frames)
{
    begin(typeFrameList);
    frameListStruct(frames, static_cast<std::int32_t>(frames.size()));
    // Frames without plug-ins still get an empty extension chunk, so the n-th extension belongs to
    // the n-th frame.
    for (const FrameFields& f : frames)
        extensionChunk(f.plugins);
    return end();
}

ChunkWriter& ChunkWriter::textureChunk(const TextureFields& texture)
{
    begin(typeTexture);
    header(typeStruct, 4).u32(texture.word());
    stringChunk(texture.name);
    stringChunk(texture.mask);
    extensionChunk(texture.plugins);
    return end();
}

ChunkWriter& ChunkWriter::textureDictionaryChunk(std::uint16_t deviceId, const std::vector<DictionaryTexture>& textures,
                                                 const std::vector<Extension>& plugins, std::int32_t count)
{
    begin(typeTextureDictionary);
    header(typeStruct, 4);
    // A negative count selects the real number of textures; the result is cut to 16 bits.
    u16(static_cast<std::uint16_t>(count < 0 ? textures.size() : static_cast<std::size_t>(count)));
    u16(deviceId);
    for (const DictionaryTexture& t : textures) {
        begin(typeNativeTexture);
        // The callback appends to this same writer and must end whatever it begins, or the end
        // below would close the wrong chunk. Without a callback the body holds just the extension
        // chunk.
        if (t.native)
            t.native(*this);
        extensionChunk(t.plugins);
        end();
    }
    extensionChunk(plugins);
    return end();
}

bool ChunkWriter::save(const std::string& path) const
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
    // Buffered data may fail to reach the file until it is closed, so the close result counts too.
    // It is tested first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// Overwrites bytes in place without growing the buffer, so the four bytes must already have been
// written.
void ChunkWriter::patch32(std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace assetwriter
