// Writes the seed corpus of the engine fuzz targets:
//   fuzz_make_corpus tests/fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetwriter/anim_chunks.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/collision_chunks.h"
#include "assetwriter/world_chunks.h"
#include "assetwriter/native_texture.h"
#include "assetwriter/plugin_chunks.h"
#include "image_files.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/runtime/station_url.h"
#include "net/transport/compression.h"
#include "net/transport/packet.h"
#include "net/runtime/stream_settings.h"
#include "test_native.h"
#include "videowriter/video_writer.h"

using assetwriter::ChunkWriter;
using assetwriter::Extension;
using assetwriter::FrameFields;
using assetwriter::TextureFields;

namespace {

// Makes no directory, unlike saveBytes, so dir must exist already or the open fails and the file
// is reported.
bool saveText(const std::string& dir, const char* name, const std::string& text)
{
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close counts towards success because buffered text may reach the disk only here, and a
    // full disk would show up at this point.
    if (f)
        ok &= std::fclose(f) == 0;
    if (!ok)
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    return ok;
}

bool save(const std::string& dir, const char* name, const ChunkWriter& w)
{
    if (w.save(dir + "/" + name))
        return true;
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    return false;
}

// Spells a value as four bytes, lowest first, whatever the host's byte order: word(0x1102) gives
// 02 11 00 00.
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

// Makes n palette colours that differ from each other. Entry 2 is 80, 195, 7; in entry 7 the first
// value, 280, wraps to 24. Callers pass as many entries as their pixels can index.
std::vector<std::array<std::uint8_t, 3>> ramp(int n)
{
    std::vector<std::array<std::uint8_t, 3>> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i * 30), 7});
    return p;
}

// Scatters values below modulo with a multiplication that wraps at 32 bits. They depend on i
// alone, so each run writes the same corpus. With modulo 6 the first three are 0, 1 and 4.
std::vector<std::uint32_t> pattern(int n, std::uint32_t modulo)
{
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::uint32_t>(i * 2654435761u) % modulo);
    return v;
}

bool bitmapSeeds(const std::string& dir)
{
    bool ok = true;
    fixtures::BmpSpec one;
    one.headerSize = 12;
    one.bits = 1;
    one.width = 11;
    one.height = 3;
    one.palette = ramp(2);
    // 11 by 3 pixels makes 33 values, and modulo 2 keeps them inside the two-entry palette. A row
    // of 11 bits needs 2 bytes, which the BMP format pads to 4.
    one.pixels = fixtures::bmpRows(1, 11, 3, pattern(33, 2));
    ok &= saveBytes(dir, "one_bit_core.bmp", fixtures::bmpFile(one));

    fixtures::BmpSpec four;
    four.bits = 4;
    four.width = 5;
    // A negative height marks a bitmap stored from the top row down. The row builder gets the
    // plain 3, with true as its last argument to match that order.
    four.height = -3;
    // Fewer colours than the 16 that four bits can index, so the palette is shorter than the full
    // table. The pixels stay below 6 for the same reason.
    four.coloursUsed = 6;
    four.palette = ramp(6);
    four.pixels = fixtures::bmpRows(4, 5, 3, pattern(15, 6), true);
    ok &= saveBytes(dir, "four_bit_top_down.bmp", fixtures::bmpFile(four));

    fixtures::BmpSpec rle;
    rle.bits = 8;
    rle.compression = 1;
    rle.width = 6;
    rle.height = 3;
    rle.coloursUsed = 8;
    rle.palette = ramp(8);
    // These bytes are already run-length coded, so they go in directly and not through bmpRows. An
    // edit has to keep the codes in step with the 6 by 3 size.
    rle.pixels = {6, 1, 0, 0, 0, 3, 2, 3, 4, 0, 3, 5, 0, 0, 2, 7, 0, 4, 1, 2, 3, 4, 0, 1};
    ok &= saveBytes(dir, "rle8.bmp", fixtures::bmpFile(rle));

    fixtures::BmpSpec sixteen;
    sixteen.bits = 16;
    sixteen.width = 3;
    sixteen.height = 2;
    sixteen.pixels = fixtures::bmpRows(16, 3, 2, pattern(6, 0x10000));
    ok &= saveBytes(dir, "sixteen.bmp", fixtures::bmpFile(sixteen));

    fixtures::BmpSpec fields;
    fields.bits = 32;
    fields.compression = 3;
    fields.width = 2;
    fields.height = 2;
    // Compression 3 is BMP's bit-field form, where three channel masks of 4 bytes each come
    // between the header and the pixels. gap carries those 12 bytes.
    fields.gap = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    fields.pixels = fixtures::bmpRows(32, 2, 2, pattern(4, 0xFFFFFFFFu));
    ok &= saveBytes(dir, "bit_fields.bmp", fixtures::bmpFile(fields));

    fixtures::BmpSpec wide;
    wide.headerSize = 12;
    wide.bits = 24;
    wide.width = 3;
    wide.height = 2;
    // Three pixels of 24 bits take 9 bytes, so each row also needs padding, to 12.
    wide.pixels = fixtures::bmpRows(24, 3, 2, pattern(6, 0x1000000));
    ok &= saveBytes(dir, "rgb_core.bmp", fixtures::bmpFile(wide));
    return ok;
}

fixtures::PngSpec pngPicture(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitDepth = bitDepth;
    spec.colourType = colourType;
    spec.interlaced = interlaced;
    // Samples per pixel by PNG colour type: 3 for RGB, 2 for grey with alpha, 4 for RGB with
    // alpha, and 1 for grey and for palette indexes.
    int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // One value per sample, each below 2 to the power of the bit depth. The 3 by 2 RGB picture at
    // 16 bits has 18 samples up to 65535, which still fit the 16-bit store.
    for (std::uint32_t v : pattern(static_cast<int>(width * height) * channels, 1u << bitDepth))
        spec.samples.push_back(static_cast<std::uint16_t>(v));
    return spec;
}

bool pngSeeds(const std::string& dir)
{
    bool ok = true;
    fixtures::PngSpec palette = pngPicture(5, 3, 2, 3, false);
    // Two bits per pixel give indexes 0 to 3, so four entries cover each of them.
    palette.palette = ramp(4);
    // Alpha for the first two of four entries. PNG takes the entries left out as opaque, so the
    // file has both kinds.
    palette.transparency = {0, 128};
    ok &= saveBytes(dir, "palette_trns.png", fixtures::pngFile(palette));
    ok &= saveBytes(dir, "rgb16.png", fixtures::pngFile(pngPicture(3, 2, 16, 2, false)));
    // PNG interlacing works in tiles of 8 by 8, so 9 by 9 pixels spill one row and one column into
    // further tiles, where some passes hold very little.
    ok &= saveBytes(dir, "grey1_interlaced.png", fixtures::pngFile(pngPicture(9, 9, 1, 0, true)));
    ok &= saveBytes(dir, "grey_alpha.png", fixtures::pngFile(pngPicture(3, 3, 8, 4, false)));
    ok &= saveBytes(dir, "rgba_interlaced.png", fixtures::pngFile(pngPicture(4, 4, 8, 6, true)));
    return ok;
}

std::vector<std::uint8_t> bytesOf(const net::Buffer& b)
{
    // Copies the content out, so the caller may release the buffer and keep the bytes.
    return std::vector<std::uint8_t>(b.GetContentPtr(), b.GetContentPtr() + b.GetContentSize());
}

std::vector<std::uint8_t> textOf(const char* text)
{
    // The closing zero is left out; the length of the file marks the end of the text.
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// The datagram of packets written as the transport writes them.
std::vector<std::uint8_t> datagram(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> packets,
                                   std::uint8_t streamType, const std::vector<std::uint8_t>& payload)
{
    net::Buffer* out = new net::Buffer(64);
    // The packets are written one after another into the same buffer. Each has the same payload
    // and sequence id 1; only type and flags differ.
    for (const auto& [type, flags] : packets) {
        net::PacketOut* packet = new net::PacketOut(type, flags);
        // The stream type fills the high four bits and the port the low four: for type 1 the
        // source is 0x1F and the destination 0x11.
        packet->SetSource(static_cast<std::uint8_t>(streamType << 4 | 15));
        packet->SetDestination(static_cast<std::uint8_t>(streamType << 4 | 1));
        packet->SetSequenceID(1);
        if (!payload.empty()) {
            net::Buffer* b = new net::Buffer(static_cast<std::uint32_t>(payload.size()));
            b->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
            packet->SetPayload(b);
            // Gives up this function's own reference. The packet still needs the payload in
            // WriteTo below, so it has to hold a reference of its own.
            b->ReleaseRef();
        }
        packet->WriteTo(*out);
        packet->ReleaseRef();
    }
    std::vector<std::uint8_t> bytes = bytesOf(*out);
    out->ReleaseRef();
    return bytes;
}

// Takes the corpus root and not one target's directory, because it fills the directories of five
// targets.
bool networkSeeds(const std::string& root)
{
    bool ok = true;
    std::string urls = root + "/station_url";
    ok &= saveBytes(urls, "full.txt", textOf("prudp:/address=127.0.0.1;port=9103;stream=2;sid=14;PID=5;CID=3"));
    ok &= saveBytes(urls, "sections.txt", textOf("udp:/a=1;c=3#b=2;d=4"));
    ok &= saveBytes(urls, "secure.txt", textOf("prudps:/address=h;GXCID=-1;type=2#x=y"));
    // Breaks the URL form in several ways at once: a second equals sign in one field, a second
    // section mark, a field without a name and one without a value.
    ok &= saveBytes(urls, "malformed.txt", textOf("prudp:/a=b=c#d=1#e=2;=5;port="));
    ok &= saveBytes(urls, "list.bin", {2, 0, 0, 0, 4, 0, 'u', ':', '/', 0, 8, 0, 'p', ':', '/', 'a', '=', '1', ';', 0});

    net::LZOCompression lzo;
    std::string packed = root + "/decompress";
    // The phrases repeat so that the compressor finds earlier text to refer back to, and does not
    // store the whole as literals.
    std::vector<std::uint8_t> text = textOf("the car stages, the tree counts down, the car launches; the car stages");
    net::Buffer* in = new net::Buffer(256);
    in->Write(text.data(), static_cast<std::uint32_t>(text.size()), 0);
    net::Buffer* out = new net::Buffer(256);
    lzo.Compress(*in, *out);
    ok &= saveBytes(packed, "compressed.bin", bytesOf(*out));
    in->Clear();
    // A long run of one value is the other extreme for the compressor. The same 3000 bytes serve
    // again below as a packet's payload.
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
    // Two packets in one datagram, so a reader must find where the first ends before it can read
    // the second.
    ok &= saveBytes(packets, "two_sized.bin", datagram({{net::PacketData, 0}, {net::PacketPing, 0}}, 1, {9}));
    ok &= saveBytes(packets, "syn.bin", datagram({{net::PacketSyn, net::FlagNeedAck}}, 4, {}));
    ok &= saveBytes(packets, "user.bin", datagram({{net::PacketUser, 0}}, 5, text));
    // Stream type 2 gets the compressor just for the next datagram. It must be taken off again,
    // because lzo is a local object and the settings would otherwise keep a pointer to it after
    // this function returns.
    net::StreamSettings::GetSettings(2).SetPayloadTransform(&lzo);
    ok &= saveBytes(packets, "compressed.bin", datagram({{net::PacketData, net::FlagReliable}}, 2, zeros));
    net::StreamSettings::GetSettings(2).SetPayloadTransform(nullptr);

    // A connection's packets in one sized datagram: CONNECT, then a message
    // in three fragments and a PING; signatures 0 are filled in by the target.
    {
        net::Buffer* out = new net::Buffer(256);
        // The rows are in order of arrival, not of sequence id. The data packets have ids 2, 4 and
        // 3 with fragments 1, 0 and 2; sorted by id the fragments run 1, 2, 0, so the message
        // closes with the one marked 0, which arrives before the middle piece.
        const struct {
            std::uint8_t type, flags, fragment;
            std::uint16_t id;
        } steps[] = {{net::PacketConnect, net::FlagReliable | net::FlagNeedAck, 0, 1},
                     {net::PacketData, net::FlagReliable | net::FlagNeedAck, 1, 2},
                     {net::PacketData, net::FlagReliable | net::FlagNeedAck, 0, 4},
                     {net::PacketData, net::FlagReliable | net::FlagNeedAck, 2, 3},
                     {net::PacketPing, net::FlagNeedAck, 0, 9},
                     {net::PacketDisconnect, net::FlagReliable | net::FlagNeedAck, 0, 5}};
        for (const auto& step : steps) {
            net::PacketOut* packet = new net::PacketOut(step.type, step.flags);
            packet->SetSource(0x12);
            packet->SetDestination(0x11);
            packet->SetSessionID(9);
            packet->SetSequenceID(step.id);
            packet->SetFragmentID(step.fragment);
            net::Buffer* b = new net::Buffer(8);
            // Each packet carries the first 8 bytes of text, which is much longer than that.
            b->Write(text.data(), 8, 0);
            packet->SetPayload(b);
            b->ReleaseRef();
            packet->WriteTo(*out);
            packet->ReleaseRef();
        }
        ok &= saveBytes(packets, "connection.bin", bytesOf(*out));
        out->ReleaseRef();
    }

    // Extractions: u8, u16, u32, u64, a string, a nested message, a URL, a
    // URL list, an array, past the end.
    {
        net::Message* message = new net::Message;
        message->AppendU8(7);
        message->AppendU16(0x1234);
        message->AppendU32(0xDEADBEEF);
        message->AppendU64(0x0102030405060708ull);
        message->AppendCString("hello");
        net::Message* inner = new net::Message;
        inner->AppendU32(5);
        // The size goes ahead of the nested content, so a reader knows where the inner message
        // stops and the outer one continues.
        message->AppendU32(inner->GetBuffer()->GetContentSize());
        message->AppendBufferContents(*inner->GetBuffer());
        inner->ReleaseRef();
        message->AppendStationURL(net::StationURL("prudp:/address=127.0.0.1;port=9103;sid=1"));
        net::StationURLList list;
        list.push_back(net::StationURL("udp:/address=10.0.0.1"));
        message->AppendURLList(list);
        std::uint32_t values[3] = {1, 2, 3};
        message->AppendU32Array(values, 3);
        // The first byte, 11, equals the number of bytes after it in this list, and the message
        // body follows them. A change to the list has to change that count too, or list and body
        // run into each other.
        std::vector<std::uint8_t> seed = {11, 0, 2, 3, 4, 8 + 14 * 2, 9, 10, 11, 7 + 14 * 3, 3, 12};
        std::vector<std::uint8_t> body = bytesOf(*message->GetBuffer());
        seed.insert(seed.end(), body.begin(), body.end());
        ok &= saveBytes(root + "/message", "values.bin", seed);
        ok &= saveBytes(root + "/message", "short_string.bin", {2, 8, 8, 6, 0, 0, 0, 5, 0, 'a', 'b', 'c', 'd', 'e'});
        message->ReleaseRef();
    }

    // Records of a connection: fragments in and out of order, a repeat, a
    // message beyond the limit, ids far ahead, PINGs and a DISCONNECT.
    {
        // The records below are groups of five bytes. Adding or dropping a single byte would shift
        // each record after it.
        const std::uint8_t reliable = net::FlagReliable | net::FlagNeedAck;
        ok &= saveBytes(root + "/prudp_reassembly", "in_order.bin",
                        {reliable, 0, 0, 1, 10, reliable, 0, 0, 2, 10, reliable, 0, 0, 0, 3});
        ok &= saveBytes(root + "/prudp_reassembly", "out_of_order.bin",
                        {reliable, 2, 0, 0, 5, reliable, 1, 0, 2, 5, reliable, 0, 0, 1, 5, reliable, 0xFF, 0, 1, 5,
                         5 | net::FlagNeedAck, 0, 0, 0, 0, 4 | reliable, 0, 0, 0, 0});
        ok &= saveBytes(root + "/prudp_reassembly", "too_large.bin",
                        {reliable, 0, 0, 1, 250, reliable, 0, 0, 2, 250, reliable, 0, 0, 3, 250, reliable, 0, 0, 4,
                         250, reliable, 0, 0, 0, 250});
        ok &= saveBytes(root + "/prudp_reassembly", "far_ahead.bin",
                        {reliable, 0, 1, 0, 1, reliable, 0x7F, 0, 0, 1, 0, 0, 0, 0, 1, reliable | net::FlagAck, 0, 0, 0, 0});
    }
    return ok;
}

// Texture chunks naming textures that load, one that is missing, a 16-bit
// name, and dictionaries of the stand-in device's native textures.
bool textureSeeds(const std::string& dir)
{
    bool ok = true;
    TextureFields road;
    road.name = "road";
    road.filter = 4;
    road.addressU = 3;
    road.plugins = {Extension{0x110, {7, 0}}};
    ok &= save(dir, "known_name.bin", ChunkWriter().textureChunk(road));
    TextureFields fresh;
    fresh.name = "fence";
    fresh.mask = "fencemask";
    fresh.filter = 6;
    fresh.noAutoMipmaps = true;
    fresh.plugins = {Extension{0x110, {1, 2}}, Extension{0x999, {1, 2, 3}}};
    ok &= save(dir, "new_texture.bin", ChunkWriter().textureChunk(fresh));
    TextureFields missing;
    missing.name = "zebra";
    missing.addressV = 0;
    ok &= save(dir, "missing.bin", ChunkWriter().textureChunk(missing));
    // The name chunk is put together by hand, with a header of 8 bytes and the letters of key in
    // two bytes each, plus a two-byte zero. The length 8 is passed explicitly because the text has
    // zero bytes inside, where a C string would stop.
    ok &= save(dir, "wide_name.bin",
               ChunkWriter().begin(6).structChunk(word(0x1102)).header(19, 8).bytes("k\0e\0y\0\0\0", 8)
                   .stringChunk("").extensionChunk({}).end());

    auto native = [](const char* name, std::uint32_t width, std::uint32_t height) {
        TestNativeTexture t;
        t.name = name;
        t.width = width;
        t.height = height;
        // One colour per pixel, so the list agrees with the size. For the 2 by 2 texture the first
        // channel runs 0, 40, 80, 120.
        for (std::uint32_t i = 0; i < width * height; ++i)
            t.colours.push_back({static_cast<std::uint8_t>(i * 40), 7, 9, 255});
        return assetwriter::DictionaryTexture{testNativeWriter(t), {Extension{0x110, {3, 0}}}};
    };
    ok &= save(dir, "dictionary.bin",
               ChunkWriter().textureDictionaryChunk(1, {native("asphalt", 2, 2), native("sky", 1, 3)},
                                                    {Extension{0x7F20, word(5)}}));
    ok &= save(dir, "dictionary_any_device.bin",
               ChunkWriter().textureDictionaryChunk(0, {native("kerb", 1, 1)}, {}, 1));
    ok &= save(dir, "dictionary_other_device.bin", ChunkWriter().textureDictionaryChunk(2, {native("a", 1, 1)}));
    return ok;
}

// Native textures of the Direct3D 8 driver, alone and in a dictionary: 8888
// with mip levels, 565, DXT1 with mip levels, PAL8.
bool nativeTextureSeeds(const std::string& dir)
{
    std::vector<assetwriter::Rgba> pixels;
    // Sixteen pixels fill the 4 by 4 texture exactly. The 4 by 2 one is handed the same list and
    // needs just the first eight. The first channel ends at 15 * 16 = 240, so it does not wrap.
    for (int i = 0; i < 16; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i * 16), 40, static_cast<std::uint8_t>(255 - i), 200});
    assetwriter::D3d8NativeTexture mipped = assetwriter::d3d8TextureFromRgba("tyre", 4, 4, pixels, 0x500, true);
    assetwriter::D3d8NativeTexture plain = assetwriter::d3d8TextureFromRgba("road", 4, 2, pixels, 0x200, false);
    assetwriter::D3d8NativeTexture dxt;
    dxt.name = "sky";
    dxt.compression = 1;
    dxt.formatFlags = 0x8200;
    dxt.width = dxt.height = 8;
    dxt.depth = 16;
    // DXT1 stores each block of 4 by 4 pixels in 8 bytes. The 8 by 8 level has four blocks, so 32
    // bytes; the 4, 2 and 1 pixel levels still take a whole block each.
    dxt.levels = {std::vector<std::uint8_t>(32, 0x5A), std::vector<std::uint8_t>(8, 0xF0),
                  std::vector<std::uint8_t>(8, 1), std::vector<std::uint8_t>(8, 2)};
    assetwriter::D3d8NativeTexture pal8;
    pal8.name = "flag";
    pal8.formatFlags = 0x2600;
    pal8.width = pal8.height = 2;
    pal8.depth = 8;
    // 256 entries of 4 bytes.
    pal8.palette = std::vector<std::uint8_t>(1024, 0x33);
    // One index per pixel of the 2 by 2 picture, with 255 to reach the last palette entry.
    pal8.levels = {{0, 1, 2, 255}};
    std::filesystem::create_directories(dir);
    bool ok = true;
    const char* names[] = {"struct_8888_mips.bin", "struct_565.bin", "struct_dxt1.bin", "struct_pal8.bin"};
    std::vector<assetwriter::DictionaryTexture> all;
    int i = 0;
    // The order must match names above, since i picks the file name as the loop advances.
    for (const auto* t : {&mipped, &plain, &dxt, &pal8}) {
        ChunkWriter w;
        assetwriter::d3d8NativeTextureWriter(*t)(w);
        ok &= save(dir, names[i++], w);
        // A fresh writer of the same texture, so the dictionary repeats what the single files
        // hold.
        all.push_back({assetwriter::d3d8NativeTextureWriter(*t), {}});
    }
    ok &= save(dir, "dictionary.bin", ChunkWriter().textureDictionaryChunk(1, all));
    return ok;
}

// DDS files: DXT1, DXT5 with mip levels, 32-bit with alpha, 24-bit RGB, a
// cube map.
std::vector<std::uint8_t> ddsFile(std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t mipCount, std::uint32_t formatFlags, std::uint32_t fourCc,
                                  std::uint32_t bits, std::uint32_t redMask, std::uint32_t caps,
                                  std::uint32_t caps2, const std::vector<std::uint8_t>& data)
{
    // Lays out the 128 bytes that precede the data in a DDS file, a 4-byte mark and a 124-byte
    // header: 8 words make 32 bytes, 44 zeros bring it to 76, 10 more words to 116, and 12 zeros
    // to 128. A word added or lost would move the pixel data.
    std::vector<std::uint8_t> b;
    auto put = [&b](std::uint32_t v) {
        std::vector<std::uint8_t> w = word(v);
        b.insert(b.end(), w.begin(), w.end());
    };
    for (std::uint32_t v : {0x20534444u, 124u, flags, height, width, 0u, 0u, mipCount})
        put(v);
    b.resize(b.size() + 44, 0);
    // Of the channel masks only red is a parameter; the three words after it stay zero in each
    // file made here.
    for (std::uint32_t v : {32u, formatFlags, fourCc, bits, redMask, 0u, 0u, 0u, caps, caps2})
        put(v);
    b.resize(b.size() + 12, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

bool ddsSeeds(const std::string& dir)
{
    const std::vector<std::uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0xFF, 0x00};
    auto blocks = [&block](int n) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < n; ++i)
            out.insert(out.end(), block.begin(), block.end());
        return out;
    };
    std::vector<std::uint8_t> alphaBlocks;
    for (int i = 0; i < 6; ++i) {
        // A DXT5 block is 8 bytes of alpha followed by 8 bytes of colour, so each step appends
        // these and then the shared colour block.
        std::vector<std::uint8_t> a = {200, 100, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        alphaBlocks.insert(alphaBlocks.end(), a.begin(), a.end());
        alphaBlocks.insert(alphaBlocks.end(), block.begin(), block.end());
    }
    bool ok = true;
    // 8 by 4 pixels is two blocks of 4 by 4, hence blocks(2).
    ok &= saveBytes(dir, "dxt1.dds", ddsFile(0x1007, 8, 4, 0, 4, 0x31545844, 0, 0, 0x1000, 0, blocks(2)));
    ok &= saveBytes(dir, "dxt5_mips.dds",
                    ddsFile(0x21007, 8, 8, 4, 4, 0x35545844, 0, 0, 0x401008, 0, alphaBlocks));
    // Three levels at 4 bytes a pixel: 64 bytes for 4 by 4, 16 for 2 by 2 and 4 for the last
    // pixel, 84 together.
    std::vector<std::uint8_t> argb(4 * 4 * 4 + 2 * 2 * 4 + 4);
    for (std::size_t i = 0; i < argb.size(); ++i)
        argb[i] = static_cast<std::uint8_t>(i * 13);
    ok &= saveBytes(dir, "argb_mips.dds", ddsFile(0x21007, 4, 4, 3, 0x41, 0, 32, 0xFF0000, 0x401008, 0, argb));
    // Reuses the start of the bytes above: 3 by 2 pixels at 3 bytes each is 18.
    ok &= saveBytes(dir, "rgb24.dds",
                    ddsFile(0x100F, 3, 2, 0, 0x40, 0, 24, 0xFF0000, 0x1000, 0,
                            std::vector<std::uint8_t>(argb.begin(), argb.begin() + 18)));
    // Six faces of 4 by 4 pixels, one DXT1 block each.
    ok &= saveBytes(dir, "cube_dxt1.dds", ddsFile(0x1007, 4, 4, 0, 4, 0x31545844, 0, 0, 0x1008, 0xFE00, blocks(6)));
    return ok;
}

// Turns a function that appends a chunk to a writer into an expression that yields a filled
// writer, so a seed can be saved in one statement. Fields is deduced from the arguments, so
// callers just name the function.
template <typename Fields>
ChunkWriter written(ChunkWriter& (*write)(ChunkWriter&, const Fields&), const Fields& fields)
{
    ChunkWriter w;
    write(w, fields);
    return w;
}

// Builds a unit square of two triangles that share the edge between vertices 1 and 2. The optional
// arrays are added by the same bits that go into flags, so the two agree: 0x12 gives normals
// alone, and 0x1E gives normals, vertex colours and texture coordinates.
assetwriter::GeometryFields triangleGeometry(std::uint32_t flags)
{
    assetwriter::GeometryFields g;
    g.flags = flags;
    g.vertexCount = 4;
    g.triangles = {{{0, 1, 2}, 0}, {{1, 3, 2}, 1}};
    assetwriter::MorphTargetFields t;
    // Four vertices of three coordinates. The other arrays follow the same count: 12 normal
    // components, 16 colour bytes and 8 texture coordinates, so a change of vertexCount touches
    // them all.
    t.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    if (flags & 0x10)
        t.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    t.radius = 1.0f;
    g.morphTargets = {t};
    if (flags & 0x08)
        g.prelit = std::vector<std::uint8_t>(16, 200);
    if (flags & 0x04)
        g.texCoords = {{0, 0, 1, 0, 0, 1, 1, 1}};
    assetwriter::MaterialSlot m;
    m.material.colour[3] = 128;
    assetwriter::MaterialSlot again;
    // The second slot points back at slot 0 and brings no material of its own, so triangle 1 uses
    // the first material through its own index.
    again.reuse = 0;
    g.materials = {m, again};
    return g;
}

bool clumpSeeds(const std::string& dir)
{
    bool ok = true;
    assetwriter::ClumpFields c;
    c.frames.resize(2);
    // Frame 1 hangs from frame 0. The second atomic, the light and the camera all sit on frame 1,
    // so indexes other than 0 are read for each kind of object.
    c.frames[1].parent = 0;
    c.frames[1].position[0] = 2.0f;
    c.geometries = {triangleGeometry(0x12)};
    c.atomics.resize(2);
    c.atomics[1].frameIndex = 1;
    assetwriter::ClumpLightFields light;
    light.frameIndex = 1;
    light.light.kind = 128;
    light.light.radius = 2.0f;
    c.lights = {light};
    c.cameras.resize(1);
    c.cameras[0].frameIndex = 1;
    c.cameras[0].camera.farPlane = 40.0f;
    ok &= save(dir, "two_atomics_and_light.bin", written(assetwriter::clumpChunk, c));

    assetwriter::ClumpFields own;
    own.frames.resize(1);
    assetwriter::AtomicFields atomic;
    // Here the geometry travels inside the atomic, and the clump's own geometry list is left
    // alone.
    atomic.geometry = triangleGeometry(0x1E);
    assetwriter::BinMeshFields meshes;
    // The six indexes spell out the same two triangles as the geometry's triangle list.
    meshes.meshes = {{{0, 1, 2, 1, 3, 2}, 0, 0}};
    atomic.geometry->plugins = {assetwriter::binMeshExtension(meshes)};
    atomic.plugins = {assetwriter::rightToRenderExtension(0x120, 1)};
    own.atomics = {atomic};
    ok &= save(dir, "own_geometry.bin", written(assetwriter::clumpChunk, own));
    return ok;
}

// A leaf with one triangle that spans x0 to x1 and stays inside the box. material is an index into
// the world's list, so a caller must have that many materials.
assetwriter::SectorFields seedLeaf(float x0, float x1, std::uint16_t material)
{
    assetwriter::SectorFields s;
    s.boxMin[0] = x0;
    s.boxMax[0] = x1;
    s.boxMin[1] = s.boxMin[2] = -1;
    s.boxMax[1] = s.boxMax[2] = 1;
    s.positions = {x0, 0, 0, x1, 0, 0, x0, 1, 0};
    s.triangles = {{{0, 1, 2}, material}};
    return s;
}

bool worldSeeds(const std::string& dir)
{
    bool ok = true;
    assetwriter::WorldFields single;
    single.flags = 0x08;
    single.boxMax[0] = single.boxMax[1] = single.boxMax[2] = 1;
    single.boxMin[0] = single.boxMin[1] = single.boxMin[2] = -1;
    assetwriter::MaterialSlot m;
    single.materials = {m};
    single.root = seedLeaf(-1, 1, 0);
    // Four bytes of colour for each of the leaf's three vertices. They go with the 0x08 in flags.
    single.root.prelit = std::vector<std::uint8_t>(12, 90);
    ok &= save(dir, "single_leaf.bin", written(assetwriter::worldChunk, single));

    // Starts as a copy, so the box carries over. The flags, the materials and the whole root are
    // replaced below.
    assetwriter::WorldFields tree = single;
    tree.flags = 0x40000010;
    // Two entries, because one of the leaves below names material 1.
    tree.materials = {m, m};
    assetwriter::SectorFields root;
    root.leaf = false;
    root.axis = 0;
    root.leftBound = -0.25f;
    root.rightBound = 0.25f;
    assetwriter::SectorFields right;
    right.leaf = false;
    right.axis = 4;
    right.children = {seedLeaf(0, 1, 1), seedLeaf(0, 1, 0)};
    root.children = {seedLeaf(-1, 0, 0), right};
    for (assetwriter::SectorFields* s : {&root.children[0], &right.children[0], &right.children[1]})
        s->normals = std::vector<std::uint8_t>(12, 64);
    // Gives this one leaf a version of its own. It must be set before tree.root takes its copy of
    // root.
    root.children[0].version = 0x35000;
    tree.root = root;
    ok &= save(dir, "plane_tree.bin", written(assetwriter::worldChunk, tree));
    return ok;
}

// Collision payloads over six triangles along x, as the target's owners
// hold them.
bool collisionSeeds(const std::string& dir)
{
    std::vector<float> positions;
    std::vector<assetwriter::TriangleFields> triangles;
    for (int i = 0; i < 6; ++i) {
        const auto x = static_cast<float>(i);
        positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        // No vertex is shared: triangle i owns vertices 3i to 3i + 2. Triangle 2 uses 6, 7 and 8
        // and reaches from x = 2 to x = 3.
        const auto b = static_cast<std::uint16_t>(3 * i);
        triangles.push_back({{b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2)}, 0});
    }
    bool ok = true;
    assetwriter::CollisionFields deep = assetwriter::buildCollisionTree(positions, triangles, 1);
    // Saves the bare payload without a chunk around it. The next line stores the same tree in the
    // older layout, so both readers meet the same triangles.
    ok &= saveBytes(dir, "deep.bin", assetwriter::collisionExtension(deep).payload);
    ok &= saveBytes(dir, "older_deep.bin", assetwriter::collisionLegacyExtension(deep).payload);
    assetwriter::CollisionFields flat = assetwriter::buildCollisionTree(positions, triangles, 8);
    ok &= saveBytes(dir, "one_leaf.bin", assetwriter::collisionExtension(flat).payload);
    ok &= saveBytes(dir, "older_one_leaf.bin", assetwriter::collisionLegacyExtension(flat).payload);
    assetwriter::CollisionFields unmapped = assetwriter::buildCollisionTree(positions, triangles, 2);
    // Cleared after the tree is built, so the tree itself is the same as with the flag word in
    // place.
    unmapped.flags = 0;
    ok &= saveBytes(dir, "no_map.bin", assetwriter::collisionExtension(unmapped).payload);
    return ok;
}

// Animations: two nodes with a keyframe taken up late, one node turning
// the long way, and keyframes at one instant.
bool animationSeeds(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    // Makes a keyframe that turns about z and moves along x. prev is the index of the same node's
    // earlier keyframe, or -1 for its first.
    auto key = [](float time, float z, float w, float x, std::int32_t prev) {
        assetwriter::HanimKeyframeFields k;
        k.time = time;
        k.q[2] = z;
        k.q[3] = w;
        k.t[0] = x;
        k.prev = prev;
        return k;
    };
    bool ok = true;
    assetwriter::AnimationFields two;
    two.duration = 2.0f;
    // Following prev separates the nodes. Keyframes 0, 2 and 4 belong to one, at times 0, 1 and 2;
    // keyframes 1 and 3 to the other, which has nothing between times 0 and 2. The values 0.6 and
    // 0.8 keep the quaternion at length 1.
    two.keyframes = {key(0, 0, 1, 0, -1), key(0, 0, 1, 0, -1), key(1, 0.6f, 0.8f, 10, 0), key(2, 0, 1, 20, 1),
                     key(2, 0, -1, 30, 2)};
    ChunkWriter w1;
    ok &= save(dir, "two_nodes.bin", assetwriter::animationChunk(w1, two));
    assetwriter::AnimationFields turn;
    turn.duration = 0.5f;
    // Both quaternions stand for the same rotation with opposite signs, so blending them number by
    // number would pass through zero.
    turn.keyframes = {key(0, 0, 1, 0, -1), key(0.5f, 0, -1, 1, 0)};
    ChunkWriter w2;
    ok &= save(dir, "turn.bin", assetwriter::animationChunk(w2, turn));
    assetwriter::AnimationFields instant;
    instant.duration = 1.0f;
    // The first two keyframes share time 0, so the span between them has no length and cannot be
    // divided by.
    instant.keyframes = {key(0, 0, 1, 0, -1), key(0, 1, 0, 1, 0), key(1, 0, 1, 2, 1)};
    ChunkWriter w3;
    ok &= save(dir, "instant.bin", assetwriter::animationChunk(w3, instant));
    return ok;
}

// Frame lists with hierarchies: a root holding four nodes of which three
// are its frames, and a frame with a node id only.
bool hierarchySeeds(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    auto frame = [](std::int32_t parent, std::int32_t nodeId, std::vector<assetwriter::HanimNodeFields> nodes,
                    std::uint32_t flags) {
        FrameFields f;
        f.parent = parent;
        f.position[1] = 1.0f;
        assetwriter::HanimFrameFields h;
        h.nodeId = nodeId;
        h.flags = flags;
        h.nodes = std::move(nodes);
        // Each frame gets the extension, even with an empty node list; such a frame just states
        // its node id.
        f.plugins.push_back(assetwriter::hanimFrameExtension(h));
        return f;
    };
    // Ids 1 to 4 with indexes 0 to 3. The target ties a node to the frame that has its id, so
    // these ids have to appear again in the frames below.
    std::vector<assetwriter::HanimNodeFields> nodes = {{1, 0, 2}, {2, 1, 2}, {3, 2, 1}, {4, 3, 1}};
    // Frame 1 holds the hierarchy. Frames 2 and 4 hang from it and frame 3 hangs from frame 2,
    // while the root above them has node id -1, which matches no node.
    bool ok = save(dir, "skeleton.bin",
                   ChunkWriter().frameListChunk({frame(-1, -1, {}, 0), frame(0, 1, nodes, 0x6000), frame(1, 2, {}, 0),
                                                 frame(2, 3, {}, 0), frame(1, 4, {}, 0)}));
    ok &= save(dir, "no_matrices.bin",
               ChunkWriter().frameListChunk({frame(-1, 1, {{1, 0, 0}, {5, 1, 3}}, 0x3002), frame(0, 5, {}, 0)}));
    return ok;
}

// Materials with material effects naming the fuzz target's textures "env"
// and "bump", and one it does not have.
bool matfxSeeds(const std::string& dir)
{
    bool ok = true;
    auto texture = [](const char* name) {
        TextureFields t;
        t.name = name;
        t.noAutoMipmaps = true;
        return t;
    };
    auto material = [](const assetwriter::MatFxMaterialFields& fields) {
        assetwriter::MaterialFields m;
        m.plugins = {assetwriter::matFxMaterialExtension(fields)};
        return m;
    };
    assetwriter::MatFxSlotFields env;
    env.type = 2;
    env.coefficient = 0.5f;
    env.texture = texture("env");
    assetwriter::MatFxSlotFields bump;
    bump.type = 1;
    bump.coefficient = -0.25f;
    bump.texture = texture("bump");
    // No texture of this name exists for the target, so one slot mixes a lookup that works with
    // one that fails.
    bump.secondTexture = texture("missing");
    assetwriter::MatFxSlotFields dual;
    dual.type = 4;
    dual.word0 = 9;
    dual.word1 = 1;
    dual.texture = texture("env");
    assetwriter::MatFxSlotFields none;
    assetwriter::MatFxSlotFields transform;
    transform.type = 5;
    // The leading number is the effect, and the slots carry their own types: effect 2 goes with
    // type 2 alone, 3 with types 1 and 2, and 6 with types 5 and 4. The last file pairs effect 4
    // with types 4 and 2, a second slot that its effect does not call for.
    ok &= save(dir, "environment.bin", written(assetwriter::materialChunk, material({2, {env, none}})));
    ok &= save(dir, "bump_and_environment.bin", written(assetwriter::materialChunk, material({3, {bump, env}})));
    ok &= save(dir, "transform_and_dual.bin", written(assetwriter::materialChunk, material({6, {transform, dual}})));
    ok &= save(dir, "dropped_slot.bin", written(assetwriter::materialChunk, material({4, {dual, env}})));
    return ok;
}

// Geometries of three morph targets with sequences: a chain, a self loop and
// an open end.
bool morphSeeds(const std::string& dir)
{
    bool ok = true;
    assetwriter::GeometryFields g = triangleGeometry(0x12);
    // The list of three copies is complete before the assignment replaces the old vector, so
    // reading element 0 here is sound. The sequences below may thus name targets 0 to 2.
    g.morphTargets = {g.morphTargets[0], g.morphTargets[0], g.morphTargets[0]};
    // The last number of each sequence is the index of the next one. Here 0 leads to 1, 1 to 2 and
    // 2 back to 0.
    g.plugins = {assetwriter::morphExtension({{1, 0, 1, 2.0f, 1}, {2, 1, 2, 0.5f, 2}, {3, 2, 0, 1.0f, 0}})};
    ok &= save(dir, "chain.bin", written(assetwriter::geometryChunk, g));
    // The one sequence names itself as the next and has a duration of zero, so a player that steps
    // until time is used up must not loop forever.
    g.plugins = {assetwriter::morphExtension({{0, 1, 1, 0.0f, 0}})};
    ok &= save(dir, "self_loop.bin", written(assetwriter::geometryChunk, g));
    // The first sequence has -1 as its next and stops there; the second leads back to it.
    g.plugins = {assetwriter::morphExtension({{0, 0, 2, 1.0f, -1}, {0, 2, 0, 1.0f, 0}})};
    ok &= save(dir, "open_end.bin", written(assetwriter::geometryChunk, g));
    return ok;
}

}  // namespace

// Two tiny videos: pictures only, and pictures with a sound track.
bool videoSeeds(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    VideoWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.framesPerSecond = 10;
    options.bitRate = 20000;
    std::vector<std::vector<std::uint32_t>> frames;
    // Each picture is one flat colour over 16 * 16 = 256 pixels. The step does not carry into the
    // top byte: the third picture is 0xFF708090.
    for (std::uint32_t f = 0; f < 3; ++f)
        frames.push_back(std::vector<std::uint32_t>(256, 0xFF102030u + f * 0x00303030u));
    std::string why;
    bool ok = writeVideo(dir + "/pictures.bik", options, frames, {}, &why);
    options.soundRate = 11025;
    // Two pictures at 10 a second last 0.2 seconds, and 2205 samples at 11025 a second last just
    // as long. Change one and the other has to follow.
    frames.resize(2);
    std::vector<std::int16_t> sound(2205);
    // A square wave, 20 samples up and 20 down.
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::int16_t>(i % 40 < 20 ? 4000 : -4000);
    // Skipped when the first video failed, so why still holds the first reason.
    ok = ok && writeVideo(dir + "/with_sound.bik", options, frames, sound, &why);
    if (!ok)
        std::fprintf(stderr, "cannot write the video seeds: %s\n", why.c_str());
    return ok;
}

// Returns 2 for a wrong call, 1 when a file could not be written and 0 otherwise. Results are
// gathered with &=, which still runs the call on its right, so one failure does not stop the other
// seeds.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::string chunks = std::string(argv[1]) + "/chunk_stream";
    std::string extensions = std::string(argv[1]) + "/extension_chunk";
    std::string frames = std::string(argv[1]) + "/frame_list";
    bool ok = true;

    assetwriter::CameraFields camera;
    camera.farPlane = 800.0f;
    ok &= save(chunks, "camera.bin", ChunkWriter().cameraChunk(camera, {{0x120, word(7)}}));
    ok &= save(chunks, "nested.bin",
               ChunkWriter().begin(22).u16(1).u16(1).begin(21).structChunk(word(8)).stringChunk("tyre").end().end()
                   .begin(16).structChunk(word(0)).end());
    // Three small chunks in a row whose headers carry different version values, so a reader meets
    // a change of version within one stream.
    ok &= save(chunks, "stamps.bin",
               ChunkWriter().headerStamp(1, 4, 0x310).u32(0).header(1, 4, 0x35000).u32(1).header(2, 4, 0x37002, 0)
                   .bytes("ab\0\0", 4));
    // The header announces 16 bytes and exactly four floats follow, so the chunk is well formed
    // but its struct is short for a camera.
    ok &= save(chunks, "short_camera.bin", ChunkWriter().begin(5).header(1, 16).f32(1).f32(1).f32(0).f32(0).end());

    // The ids are those that the extension target registers: 0x101 takes a word and 0x102 up to 16
    // bytes, here 4. 0x999 is registered by nobody there and has to be passed over.
    ok &= save(extensions, "plugins.bin",
               ChunkWriter().extensionChunk({{0x101, word(42)}, {0x999, {1, 2, 3}}, {0x102, {'n', 'a', 'm', 'e'}}}));
    ok &= save(extensions, "empty.bin", ChunkWriter().extensionChunk({}));
    // The reader of 0x103 takes 8 bytes from a chunk of 4, and that of 0x104 takes none. The word
    // under 0x101 comes last, to be found only if the stream was put right after both.
    ok &= save(extensions, "greedy_and_lazy.bin",
               ChunkWriter().extensionChunk({{0x103, word(1)}, {0x104, word(2)}, {0x101, word(3)}}));
    ok &= save(extensions, "two_objects.bin",
               ChunkWriter().structChunk(word(9)).extensionChunk({{0x101, word(1)}}).structChunk(word(9))
                   .extensionChunk({{0x102, std::vector<std::uint8_t>(16, 7)}}));

    // "mode\npath" for the game's paths and the manager's modes.
    std::string paths = std::string(argv[1]) + "/file_path";
    // The target's directory has this file as Scripts/Game.gam, so the path differs in case and in
    // its separators.
    ok &= saveText(paths, "mixed_case.txt", "rb\nSCRIPTS\\GAME.GAM");
    ok &= saveText(paths, "device.txt", "a+b\nunc:art\\ui\\PANEL.PNG");
    // Enters Scripts and climbs two levels, which ends beside the game directory, where the target
    // keeps outside.txt.
    ok &= saveText(paths, "climb.txt", "w+\n.\\Scripts\\..\\..\\outside.txt");
    ok &= saveText(paths, "rec.txt", "r+t\nrec:..\\x/./y//z");
    ok &= saveText(paths, "long.txt", "wb\n" + std::string(258, 'a'));
    // Frame lists: a small tree with plug-in words, a chain, a mirror beside a
    // scaled frame, and none at all.
    auto frame = [](std::int32_t parent, std::uint32_t value) {
        // Gives each depth its own offset: a root has parent -1 and sits at 1, a child of frame 0
        // at 2. A value of 0 means no plug-in chunk, and 0x7F01 is the id the frame list target
        // registers.
        FrameFields f;
        f.parent = parent;
        f.position[0] = static_cast<float>(parent + 2);
        if (value)
            f.plugins.push_back(Extension{0x7F01, word(value)});
        return f;
    };
    // Parents come before their children in the list, and the last frame is a second root.
    ok &= save(frames, "tree.bin",
               ChunkWriter().frameListChunk({frame(-1, 1), frame(0, 2), frame(0, 0), frame(1, 4), frame(-1, 5)}));
    std::vector<FrameFields> chain;
    for (int i = 0; i < 6; ++i)
        chain.push_back(frame(i - 1, 0));
    ok &= save(frames, "chain.bin", ChunkWriter().frameListChunk(chain));
    FrameFields mirror = frame(-1, 0), scaled = frame(0, 9);
    // The mirror turns one axis round, and the scaled frame is its child, so the child's world
    // matrix combines both.
    mirror.right[0] = -1.0f;
    scaled.up[1] = 3.0f;
    // Another chunk stands before the frame list. The target reads each input twice, once seeking
    // the list and once from the first byte, and the two passes part ways here.
    ok &= save(frames, "mirror_and_scale.bin",
               ChunkWriter().structChunk(word(0)).frameListChunk({mirror, scaled}).extensionChunk({}));
    ok &= save(frames, "empty.bin", ChunkWriter().frameListChunk({}));
    ok &= textureSeeds(std::string(argv[1]) + "/texture_chunk");
    ok &= clumpSeeds(std::string(argv[1]) + "/clump_reader");
    ok &= worldSeeds(std::string(argv[1]) + "/world_reader");
    ok &= matfxSeeds(std::string(argv[1]) + "/matfx_reader");
    ok &= morphSeeds(std::string(argv[1]) + "/morph_reader");
    ok &= bitmapSeeds(std::string(argv[1]) + "/bmp_reader");
    ok &= pngSeeds(std::string(argv[1]) + "/png_reader");
    ok &= networkSeeds(argv[1]);
    ok &= nativeTextureSeeds(std::string(argv[1]) + "/native_texture");
    ok &= ddsSeeds(std::string(argv[1]) + "/dds_reader");
    ok &= collisionSeeds(std::string(argv[1]) + "/collision_reader");
    ok &= animationSeeds(std::string(argv[1]) + "/anim_reader");
    ok &= hierarchySeeds(std::string(argv[1]) + "/hanim_frame");
    ok &= videoSeeds(std::string(argv[1]) + "/video");
    return ok ? 0 : 1;
}
