#include "script_fixture.h"

#include <filesystem>
#include <fstream>

#include "app/engine_files.h"
#include "engine/fs/file_system.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_tables.h"
#include "world_test_support.h"

namespace fs = std::filesystem;

std::vector<std::vector<std::string>> tokensOf(const ScriptFile& file)
{
    std::vector<std::vector<std::string>> lines;
    for (std::int32_t i = 0; i < file.lineCount; ++i) {
        std::vector<std::string> tokens;
        for (std::int32_t t = 0; t < file.lines[i].tokenCount; ++t)
            tokens.emplace_back(file.lines[i].tokens[t].text, file.lines[i].tokens[t].size - 1);
        lines.push_back(tokens);
    }
    return lines;
}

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
    scriptInitCommandTables();
}

void ScriptTest::TearDown()
{
    levelScriptUnload();
    scriptGameShutdown();
    aiNetworkReset();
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
    ASSERT_TRUE(engine_.started());
    ScriptTest::SetUp();
    previous_ = fs::current_path().string();
    fs::current_path(scratch_.path());
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
    ASSERT_EQ(fileSystemInstallGame(), 1);
}

void ScriptFileTest::TearDown()
{
    ScriptTest::TearDown();
    fileSystemRemoveGame();
    fileSystemManagerClose();
    fs::current_path(previous_);
}

void ScriptFileTest::put(const std::string& relative, const std::string& bytes)
{
    fs::path p = fs::path(scratch_.path()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}
