/*
 * Builds the surroundings the script tests run in, as a chain of fixtures in which each one calls
 * the set-up below it and adds its own layer. The lowest fills the command tables, the next opens
 * the game's file system over a scratch directory, and the last readies the object pool. Tear-down
 * goes the opposite way, so objects go before scripts and scripts before the file system. Helper
 * functions read text into tokens, run it as a script and write small model and world files for
 * the engine to load.
 */
#include "script_fixture.h"

#include <filesystem>
#include <fstream>

#include "kit/engine/engine_files.h"
#include "engine/fs/file_system.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "menu/script/script_menu.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_tables.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "objects/objects.h"
#include "objects/script/script_objects.h"
#include "world_test_support.h"

namespace fs = std::filesystem;

std::vector<std::vector<std::string>> tokensOf(const ScriptFile& file)
{
    std::vector<std::vector<std::string>> lines;
    for (std::int32_t i = 0; i < file.lineCount; ++i) {
        std::vector<std::string> tokens;
        // A token's size counts its closing zero, so one less is copied into the string.
        for (std::int32_t t = 0; t < file.lines[i].tokenCount; ++t)
            tokens.emplace_back(file.lines[i].tokens[t].text, file.lines[i].tokens[t].size - 1);
        lines.push_back(tokens);
    }
    return lines;
}

// The chunk size is passed on to the reader, so one text can be read in pieces of different
// lengths and the tokens compared. They are copied out before the file is freed.
std::vector<std::vector<std::string>> readTokens(const std::string& text, std::size_t chunk)
{
    ScriptFile file{};
    scriptReadText(&file, text.data(), text.size(), "test", chunk);
    auto lines = tokensOf(file);
    scriptFileFree(&file);
    return lines;
}

void ScriptTest::SetUp()
{
    scriptDiagnostics.quiet = 1;
    scriptDiagnosticsReset();
    // The hook is set before the tables are filled, so that the menu's commands can join them.
    scriptMenuCommandsHook = scriptMenuRegisterCommands;
    scriptInitCommandTables();
}

void ScriptTest::TearDown()
{
    levelScriptUnload();
    scriptGameShutdown();
    aiNetworkReset();
    // Comes last, so that reports made while unloading do not reach the next test.
    scriptDiagnosticsReset();
}

std::int32_t ScriptTest::run(const std::string& text, std::int32_t state)
{
    ScriptFile file{};
    scriptReadText(&file, text.data(), text.size(), "test");
    const std::int32_t result = scriptRunLines(&file, state, "test");
    scriptFileFree(&file);
    return result;
}

void ScriptFileTest::SetUp()
{
    // Everything after this needs a running engine. The live counts are zeroed so that a test can
    // check for leaks from its own work alone.
    ASSERT_TRUE(engine_.started());
    liveCounts() = LiveCounts{};
    ScriptTest::SetUp();
    // The old directory is remembered before the move, and the move comes before the file system
    // opens, so relative names such as "scripts/defs.obd" are found in the scratch directory.
    previous_ = fs::current_path().string();
    fs::current_path(scratch_.path());
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
    ASSERT_EQ(fileSystemInstallGame(), 1);
}

void ScriptFileTest::TearDown()
{
    // Scripts are unloaded while the file system is still open, and the scratch directory is left
    // only after it has closed.
    ScriptTest::TearDown();
    fileSystemRemoveGame();
    fileSystemManagerClose();
    fs::current_path(previous_);
}

void ScriptFileTest::put(const std::string& relative, const std::string& bytes)
{
    fs::path p = fs::path(scratch_.path()) / relative;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the bytes as given; text mode would change line ends inside a model on
    // Windows.
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

std::string modelFile()
{
    assetwriter::ClumpFields c;
    c.frames.resize(1);
    assetwriter::GeometryFields g = stripGeometry(4, {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}});
    g.materials = {material()};
    // Four vertices: (-1, 0, -2), (3, 2, 4) and (1, 1, 1) twice. The tests rely on the box these
    // make and on its centre and the vertex average both being (1, 1, 1), so a change here changes
    // their expected numbers.
    g.morphTargets[0].positions = {-1, 0, -2, 3, 2, 4, 1, 1, 1, 1, 1, 1};
    c.geometries = {g};
    c.atomics.push_back(assetwriter::AtomicFields{});
    assetwriter::ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    const Bytes bytes = w.data();
    return std::string(bytes.begin(), bytes.end());
}

std::string worldFile()
{
    assetwriter::WorldFields w;
    const float high[3] = {10.0f, 4.0f, 30.0f};
    const float low[3] = {-10.0f, -2.0f, -10.0f};
    // The world and its root sector get the same box, since the root is the only sector and covers
    // the whole world.
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = w.root.boxMax[i] = high[i];
        w.boxMin[i] = w.root.boxMin[i] = low[i];
    }
    w.root.positions = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    w.root.triangles.push_back({{0, 1, 2}, 0});
    w.materials = {material()};
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, w);
    const Bytes bytes = c.data();
    return std::string(bytes.begin(), bytes.end());
}

void LevelScriptTest::SetUp()
{
    ScriptFileTest::SetUp();
    objectPoolInit();
}

void LevelScriptTest::TearDown()
{
    // Live objects are destroyed and the dead reclaimed while the engine's files are still open,
    // then the pool is made new for the next test.
    for (GenObject& o : objectPool) {
        if (objectIsLive(&o))
            objectDestroy(&o);
    }
    objectReclaimDead();
    objectPoolInit();
    ScriptFileTest::TearDown();
}

void LevelScriptTest::definitions(const std::string& text)
{
    // The same file is overwritten each time, so a second call in a test replaces the first set of
    // definitions.
    put("scripts/defs.obd", text);
    objDefLoadTable("scripts/defs.obd");
}

void LevelScriptTest::layout(const std::string& text)
{
    ScriptFile file{};
    scriptReadText(&file, text.data(), text.size(), "layout");
    aiNetworkBuildFrom(&file, "layout");
    scriptFileFree(&file);
}

GenObject* LevelScriptTest::object(const char* name)
{
    return objectFindNamed(name);
}

std::int32_t LevelScriptTest::live()
{
    std::int32_t count = 0;
    for (const GenObject& o : objectPool)
        count += objectIsLive(&o) ? 1 : 0;
    return count;
}
