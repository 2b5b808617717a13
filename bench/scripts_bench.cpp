// Reading and running a level object file of a track's size: props placed
// with rotations, scales and user properties, set-up names, animated flags
// with keys, camera points and an AI network. The definitions and one model
// come from a scratch game directory.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/engine/engine_files.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "engine/fs/file_system.h"
#include "engine/world/world_attach.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_reader.h"
#include "objects/script/script_tables.h"
#include "test_device.h"

namespace {

namespace fs = std::filesystem;

// Builds a unit square in the z = 0 plane from four corners and two triangles sharing the edge
// 1-2, with all normals along +z. The vertex count must agree with the arrays: 4 vertices need 12
// floats in each.
std::string modelFile()
{
    assetwriter::ClumpFields c;
    c.frames.resize(1);
    assetwriter::GeometryFields g;
    g.flags = 0x12;
    g.vertexCount = 4;
    g.triangles = {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}};
    assetwriter::MorphTargetFields target;
    target.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    target.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    g.morphTargets = {target};
    g.materials = {assetwriter::MaterialSlot{}};
    c.geometries = {g};
    c.atomics.push_back(assetwriter::AtomicFields{});
    assetwriter::ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    const auto bytes = w.data();
    // The iterator pair sets the length, so zero bytes in the binary chunk don't cut the string
    // short.
    return std::string(bytes.begin(), bytes.end());
}

// A layout of `props` props, a tenth of them with user properties, 20
// animated flags of 60 keys each, 30 camera points and an AI network of
// 100 nodes in a chain.
std::string layoutText(int props)
{
    std::string s = "// generated layout\n";
    char line[256];
    for (int i = 0; i < props; ++i) {
        const char* def = i % 3 == 0 ? "cone" : i % 3 == 1 ? "pole" : "marker";
        // Props stand in rows of 40, and the index in the name keeps each name unique. Prop 85 is
        // a pole (85 % 3 = 1) at 5.25 2.5 0, turned by 85.
        std::snprintf(line, sizeof line,
                      "begin_obj: \"%s,prop%d\"\npos: %d.25 %d.5 0\nrotate: 0 0 %d\nscale: 1 1 1\n", def, i,
                      i % 40 - 20, i / 40, i % 360);
        s += line;
        if (i % 10 == 0)
            s += "begin_userprops:\nsetupAs: crowd\ncol_blend: 120\nrgb: 200 180 160\nend_userprops:\n";
        else
            s += "no_userprops:\n";
        s += "end_obj:\n";
    }
    for (int f = 0; f < 20; ++f) {
        // The announced count of 60 has to match the number of pos_key lines the inner loop
        // writes.
        std::snprintf(line, sizeof line, "begin_obj: \"marker,flag%d\"\nbegin_animation:\ntotal_pos_keys: 60\n", f);
        s += line;
        for (int k = 0; k < 60; ++k) {
            // The first number rises by 160 a key, from 0 to 9440, so the keys are in ascending
            // order.
            std::snprintf(line, sizeof line, "pos_key: ak_type_tcb %d %d 0.5 1 0 0 0 0 0\n", k * 160, f);
            s += line;
        }
        s += "end_animation:\nend_obj:\n";
    }
    for (int c = 0; c < 30; ++c) {
        // The two-digit number gives camera01 to camera30, the very names Scene defines; a change
        // to either range or padding needs the same change in the other.
        std::snprintf(line, sizeof line,
                      "begin_obj: camera%02d\npos: 2 %d 1\nbegin_userprops:\nend_userprops:\nend_obj:\n", c + 1,
                      c * 14);
        s += line;
    }
    for (int n = 0; n < 100; ++n) {
        std::snprintf(line, sizeof line,
                      "begin_ai_object: node%d\npos_ai_obj: 0 %d 0\nset_node_radius: 10\nend_ai_object:\n", n, n * 4);
        s += line;
    }
    // A chain of 100 nodes has 99 links, so the last connector joins node98 to node99 and none
    // names a node that was not written.
    for (int n = 0; n + 1 < 100; ++n) {
        std::snprintf(line, sizeof line,
                      "begin_ai_connector: c%d\nai_vertex_1: node%d\nai_vertex_2: node%d\nend_ai_connector:\n", n, n,
                      n + 1);
        s += line;
    }
    return s;
}

// The engine, the game directory and the definitions, once per benchmark.
class Scene {
public:
    Scene()
    {
        // mkdtemp replaces the X characters in place, which is why it gets the string's own
        // writable buffer.
        directory_ = (fs::temp_directory_path() / "zept-bench-scripts-XXXXXX").string();
        if (!mkdtemp(directory_.data()))
            std::abort();
        fs::create_directories(directory_ + "/props");
        std::ofstream(directory_ + "/props/cone.dff", std::ios::binary) << modelFile();
        // The pole is an alias of the cone, so a single model file serves both names.
        std::string defs = "define_obj: cone basic props/cone.dff\ndefine_obj: pole alias cone\n"
                           "define_obj: marker code none\n";
        for (int c = 1; c <= 30; ++c)
            defs += "define_obj: camera" + std::string(c < 10 ? "0" : "") + std::to_string(c) +
                    " code none \"setupAs Camera\"\n";
        std::ofstream(directory_ + "/defs.obd") << defs;
        // The definitions are loaded by a bare file name, so the scratch directory becomes the
        // current one before the file system opens. The old path is kept for the destructor to
        // restore.
        previous_ = fs::current_path();
        fs::current_path(directory_);
        if (fileSystemManagerOpen(-1) != 1 || fileSystemInstallGame() != 1)
            std::abort();
        scriptDiagnostics.quiet = 1;
        scriptInitCommandTables();
        if (!objDefLoadTable("defs.obd"))
            std::abort();
        objectPoolInit();
    }
    // Objects go before the definitions and command tables they were made from. The working
    // directory is restored before the scratch one is deleted, and the error code overload keeps a
    // failed delete from throwing out of a destructor.
    ~Scene()
    {
        clear();
        objDefFreeTable();
        scriptFreeCommandTables();
        fileSystemRemoveGame();
        fileSystemManagerClose();
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Static because the pool, the AI network and the script records are all global. Dead objects
    // are reclaimed in one go after the loop has destroyed every live one.
    static void clear()
    {
        for (GenObject& o : objectPool) {
            if (objectIsLive(&o))
                objectDestroy(&o);
        }
        objectReclaimDead();
        aiNetworkReset();
        objectScriptRecordsFree();
    }

private:
    // Declared first, so the engine is up before the constructor body runs and goes down only
    // after the destructor body has finished.
    TestEngine engine_{0x40000, worldPluginAttach};
    std::string directory_;
    fs::path previous_;
};

// Measures the reading alone, which needs neither the engine nor any definitions, so no Scene is
// made.
void readLayout(benchmark::State& state)
{
    const std::string text = layoutText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ScriptFile file{};
        scriptReadText(&file, text.data(), text.size(), "bench");
        benchmark::DoNotOptimize(file.lineCount);
        scriptFileFree(&file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readLayout)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

void readAndRunLayout(benchmark::State& state)
{
    Scene scene;
    const std::string text = layoutText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ScriptFile file{};
        scriptReadText(&file, text.data(), text.size(), "bench");
        aiNetworkBuildFrom(&file, "bench");
        scriptFileFree(&file);
        // Clearing is untimed, yet has to happen on each pass, or objects would pile up in the
        // pool from one pass to the next.
        state.PauseTiming();
        Scene::clear();
        state.ResumeTiming();
    }
    // The 50 are the 20 flags and 30 camera points, so 500 props make 550 objects. AI nodes are
    // not counted.
    state.counters["objects"] = static_cast<double>(state.range(0) + 50);
    // One diagnostic in the whole run is enough to reject the result, so a layout that was partly
    // refused can't pass as a fast one.
    if (scriptDiagnostics.count != 0)
        state.SkipWithError(scriptDiagnostics.last);
}
BENCHMARK(readAndRunLayout)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

}  // namespace
