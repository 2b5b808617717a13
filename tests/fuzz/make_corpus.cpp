// Writes the seed corpus of the engine fuzz targets:
//   fuzz_make_corpus tests/fuzz/corpus
#include <cstdio>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"

using assetwriter::ChunkWriter;
using assetwriter::Extension;
using assetwriter::FrameFields;

namespace {

bool saveText(const std::string& dir, const char* name, const std::string& text)
{
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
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

std::vector<std::uint8_t> word(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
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
    std::string frames = std::string(argv[1]) + "/frame_list";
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

    // "mode\npath" for the game's paths and the manager's modes.
    std::string paths = std::string(argv[1]) + "/file_path";
    ok &= saveText(paths, "mixed_case.txt", "rb\nSCRIPTS\\GAME.GAM");
    ok &= saveText(paths, "device.txt", "a+b\nunc:art\\ui\\PANEL.PNG");
    ok &= saveText(paths, "climb.txt", "w+\n.\\Scripts\\..\\..\\outside.txt");
    ok &= saveText(paths, "rec.txt", "r+t\nrec:..\\x/./y//z");
    ok &= saveText(paths, "long.txt", "wb\n" + std::string(258, 'a'));
    // Frame lists: a small tree with plug-in words, a chain, a mirror beside a
    // scaled frame, and none at all.
    auto frame = [](std::int32_t parent, std::uint32_t value) {
        FrameFields f;
        f.parent = parent;
        f.position[0] = static_cast<float>(parent + 2);
        if (value)
            f.plugins.push_back(Extension{0x7F01, word(value)});
        return f;
    };
    ok &= save(frames, "tree.bin",
               ChunkWriter().frameListChunk({frame(-1, 1), frame(0, 2), frame(0, 0), frame(1, 4), frame(-1, 5)}));
    std::vector<FrameFields> chain;
    for (int i = 0; i < 6; ++i)
        chain.push_back(frame(i - 1, 0));
    ok &= save(frames, "chain.bin", ChunkWriter().frameListChunk(chain));
    FrameFields mirror = frame(-1, 0), scaled = frame(0, 9);
    mirror.right[0] = -1.0f;
    scaled.up[1] = 3.0f;
    ok &= save(frames, "mirror_and_scale.bin",
               ChunkWriter().structChunk(word(0)).frameListChunk({mirror, scaled}).extensionChunk({}));
    ok &= save(frames, "empty.bin", ChunkWriter().frameListChunk({}));
    return ok ? 0 : 1;
}
