// Shared by the script fuzz targets: the engine with the world library, the
// game file system over a small game directory (a definition file, a model,
// a level file), quiet reports, and the keyword tables built once.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/engine/engine_files.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "engine/fs/file_system.h"
#include "engine/world/world_attach.h"
#include "fuzz_engine.h"
#include "menu/script/script_menu.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"

// Builds the model in memory with one frame, one geometry of a single triangle and one atomic, so
// the definitions that name props/cone.dff have a real file to load.
inline std::string fuzzModelFile()
{
    assetwriter::ClumpFields c;
    c.frames.resize(1);
    assetwriter::GeometryFields g;
    g.flags = 0x12;
    g.vertexCount = 3;
    g.triangles = {{{0, 1, 2}, 0}};
    assetwriter::MorphTargetFields target;
    target.positions = {0, 0, 0, 1, 0, 0, 0, 1, 1};
    target.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    g.morphTargets = {target};
    g.materials = {assetwriter::MaterialSlot{}};
    c.geometries = {g};
    c.atomics.push_back(assetwriter::AtomicFields{});
    assetwriter::ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    const auto bytes = w.data();
    return std::string(bytes.begin(), bytes.end());
}

// The game directory, removed when the program ends.
struct FuzzGameDirectory {
    std::string path;

    // The order matters. The engine starts with the world library first, the files are written
    // next, and chdir comes before the game file system is installed, because the scripts name
    // their files relative to this directory. Each ofstream is a temporary, so its file is closed
    // and complete at the end of its statement.
    FuzzGameDirectory()
    {
        namespace fs = std::filesystem;
        fuzzEngineStart(worldPluginAttach);
        path = (fs::temp_directory_path() / "zept-fuzz-scripts-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so path holds the real name
        // afterwards.
        if (!mkdtemp(path.data()))
            std::abort();
        fs::create_directories(path + "/scripts");
        fs::create_directories(path + "/props");
        fs::create_directories(path + "/levels/x");
        // The definitions cover objects without a model, objects with one, set-up commands and an
        // alias: pole stands for cone. Both models named here are the one file written below.
        std::ofstream(path + "/scripts/defs.obd")
            << "define_obj: marker code none\ndefine_obj: tomCam code none\ndefine_obj: tomCamTarget code none\n"
               "define_obj: cone basic props/cone.dff \"setupAs farobjwithshadow\"\n"
               "define_obj: generic_shadow basic props/cone.dff\n"
               "define_obj: camera01 code none \"setupAs Camera\"\ndefine_obj: pole alias cone\n"
               "define_obj: top code none \"setupAs thetop\"\ndefine_obj: halo code none \"setupAs lightHalo\"\n";
        std::ofstream(path + "/props/cone.dff", std::ios::binary) << fuzzModelFile();
        std::ofstream(path + "/levels/x/x.lvl") << "path2_bsp: levels/x/x0.bsp\npath2_tom: levels/x/x.tom\n";
        if (chdir(path.c_str()) != 0)
            std::abort();
        if (fileSystemManagerOpen(-1) != 1 || fileSystemInstallGame() != 1)
            std::abort();
        // Failed opens print a line each.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        scriptDiagnostics.quiet = 1;
        // Set ahead of scriptInitCommandTables, so the hook is already in place while the tables
        // are built.
        scriptMenuCommandsHook = scriptMenuRegisterCommands;
        scriptInitCommandTables();
        objectPoolInit();
    }
    ~FuzzGameDirectory()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor
        // that runs as the program ends.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline void fuzzScriptsStart()
{
    // A function static: the first call does the whole set-up, later calls do nothing, and the
    // directory goes at program exit.
    static FuzzGameDirectory directory;
}

// Everything a run made goes: objects, AI tables, acts, dialogs, paths.
inline void fuzzScriptsClear()
{
    oldMenuFreeAll();
    for (GenObject& o : objectPool) {
        if (objectIsLive(&o))
            objectDestroy(&o);
    }
    // Runs after the loop, so no dead object is reclaimed while the pool is still being walked.
    objectReclaimDead();
    aiNetworkReset();
    objectScriptRecordsFree();
    levelPathsFree();
    fuzzClearError();
}
