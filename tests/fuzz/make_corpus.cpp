// Writes the seed corpus of the fuzz targets:
//   fuzz_make_corpus tests/fuzz/corpus
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "assetwriter/chunk_writer.h"
#include "net/runtime/buffer.h"
#include "net/transport/compression.h"
#include "net/transport/packet.h"
#include "net/transport/stream_settings.h"

using assetwriter::ChunkWriter;
using assetwriter::Extension;

namespace {

bool save(const std::string& dir, const char* name, const ChunkWriter& w)
{
    if (w.save(dir + "/" + name))
        return true;
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    return false;
}

std::vector<std::uint8_t> word(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

bool saveBytes(const std::string& dir, const char* name, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out)
        return true;
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    return false;
}

std::vector<std::uint8_t> bytesOf(const net::Buffer& b)
{
    return std::vector<std::uint8_t>(b.GetContentPtr(), b.GetContentPtr() + b.GetContentSize());
}

std::vector<std::uint8_t> textOf(const char* text)
{
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// The datagram of packets written as the transport writes them.
std::vector<std::uint8_t> datagram(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> packets,
                                   std::uint8_t streamType, const std::vector<std::uint8_t>& payload)
{
    net::Buffer* out = new net::Buffer(64);
    for (const auto& [type, flags] : packets) {
        net::PacketOut* packet = new net::PacketOut(type, flags);
        packet->SetSource(static_cast<std::uint8_t>(streamType << 4 | 15));
        packet->SetDestination(static_cast<std::uint8_t>(streamType << 4 | 1));
        packet->SetSequenceID(1);
        if (!payload.empty()) {
            net::Buffer* b = new net::Buffer(static_cast<std::uint32_t>(payload.size()));
            b->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
            packet->SetPayload(b);
            b->ReleaseRef();
        }
        packet->WriteTo(*out);
        packet->ReleaseRef();
    }
    std::vector<std::uint8_t> bytes = bytesOf(*out);
    out->ReleaseRef();
    return bytes;
}

bool networkSeeds(const std::string& root)
{
    bool ok = true;
    std::string urls = root + "/station_url";
    ok &= saveBytes(urls, "full.txt", textOf("prudp:/address=127.0.0.1;port=9103;stream=2;sid=14;PID=5;CID=3"));
    ok &= saveBytes(urls, "sections.txt", textOf("udp:/a=1;c=3#b=2;d=4"));
    ok &= saveBytes(urls, "secure.txt", textOf("prudps:/address=h;GXCID=-1;type=2#x=y"));
    ok &= saveBytes(urls, "malformed.txt", textOf("prudp:/a=b=c#d=1#e=2;=5;port="));
    ok &= saveBytes(urls, "list.bin", {2, 0, 0, 0, 4, 0, 'u', ':', '/', 0, 8, 0, 'p', ':', '/', 'a', '=', '1', ';', 0});

    net::LZOCompression lzo;
    std::string packed = root + "/decompress";
    std::vector<std::uint8_t> text = textOf("the car stages, the tree counts down, the car launches; the car stages");
    net::Buffer* in = new net::Buffer(256);
    in->Write(text.data(), static_cast<std::uint32_t>(text.size()), 0);
    net::Buffer* out = new net::Buffer(256);
    lzo.Compress(*in, *out);
    ok &= saveBytes(packed, "compressed.bin", bytesOf(*out));
    in->Clear();
    std::vector<std::uint8_t> zeros(3000, 0);
    in->Write(zeros.data(), 3000, 0);
    lzo.Compress(*in, *out);
    ok &= saveBytes(packed, "zeros.bin", bytesOf(*out));
    ok &= saveBytes(packed, "stored.bin", {0, 'a', 'b', 'c'});
    in->ReleaseRef();
    out->ReleaseRef();

    std::string packets = root + "/packet_in";
    net::StreamSettings::GetSettings(1).GetSendPeriod().StartPeriod(0);
    ok &= saveBytes(packets, "data_sized.bin", datagram({{net::PacketData, net::FlagReliable | net::FlagNeedAck}}, 1, {1, 2, 3}));
    ok &= saveBytes(packets, "two_sized.bin", datagram({{net::PacketData, 0}, {net::PacketPing, 0}}, 1, {9}));
    ok &= saveBytes(packets, "syn.bin", datagram({{net::PacketSyn, net::FlagNeedAck}}, 4, {}));
    ok &= saveBytes(packets, "user.bin", datagram({{net::PacketUser, 0}}, 5, text));
    net::StreamSettings::GetSettings(2).SetPayloadTransform(&lzo);
    ok &= saveBytes(packets, "compressed.bin", datagram({{net::PacketData, net::FlagReliable}}, 2, zeros));
    net::StreamSettings::GetSettings(2).SetPayloadTransform(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::string chunks = std::string(argv[1]) + "/chunk_stream";
    std::string extensions = std::string(argv[1]) + "/extension_chunk";
    bool ok = true;

    assetwriter::CameraFields camera;
    camera.farPlane = 800.0f;
    ok &= save(chunks, "camera.bin", ChunkWriter().cameraChunk(camera, {{0x120, word(7)}}));
    ok &= save(chunks, "nested.bin",
               ChunkWriter().begin(22).u16(1).u16(1).begin(21).structChunk(word(8)).stringChunk("tyre").end().end()
                   .begin(16).structChunk(word(0)).end());
    ok &= save(chunks, "stamps.bin",
               ChunkWriter().headerStamp(1, 4, 0x310).u32(0).header(1, 4, 0x35000).u32(1).header(2, 4, 0x37002, 0)
                   .bytes("ab\0\0", 4));
    ok &= save(chunks, "short_camera.bin", ChunkWriter().begin(5).header(1, 16).f32(1).f32(1).f32(0).f32(0).end());

    ok &= save(extensions, "plugins.bin",
               ChunkWriter().extensionChunk({{0x101, word(42)}, {0x999, {1, 2, 3}}, {0x102, {'n', 'a', 'm', 'e'}}}));
    ok &= save(extensions, "empty.bin", ChunkWriter().extensionChunk({}));
    ok &= save(extensions, "greedy_and_lazy.bin",
               ChunkWriter().extensionChunk({{0x103, word(1)}, {0x104, word(2)}, {0x101, word(3)}}));
    ok &= save(extensions, "two_objects.bin",
               ChunkWriter().structChunk(word(9)).extensionChunk({{0x101, word(1)}}).structChunk(word(9))
                   .extensionChunk({{0x102, std::vector<std::uint8_t>(16, 7)}}));
    ok &= networkSeeds(argv[1]);
    return ok ? 0 : 1;
}
