// Fixtures of the script tests: the keyword tables built fresh for each test
// with reports counted quietly, and a game directory on a started engine for
// tests that read files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects/script/script_reader.h"
#include "support/temp_dir.h"
#include "test_device.h"
#include "world_test_support.h"

// The tokens of every line of a file record.
std::vector<std::vector<std::string>> tokensOf(const ScriptFile& file);
// Reads the text and returns its tokens.
std::vector<std::vector<std::string>> readTokens(const std::string& text, std::size_t chunk = scriptReadChunk);

// Builds the keyword tables; frees every script table afterwards.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads and runs the text with the state word; the final state.
    std::int32_t run(const std::string& text, std::int32_t state = -1);
    std::int32_t reports() const { return scriptDiagnostics.count; }
};

// A started engine with the world library, and the game file system over a
// scratch directory that is the current directory while the test runs.
class ScriptFileTest : public ScriptTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void put(const std::string& relative, const std::string& bytes);

    TestEngine engine_{0x40000, attachWorldForTests};
    TempDir scratch_;
    std::string previous_;
};

struct GenObject;

// A model file: one atomic on a geometry of four vertices whose box runs
// from (-1, 0, -2) to (3, 2, 4), with a vertex average of (1, 1, 1).
std::string modelFile();

// Definitions, the object pool and level object files on a started engine.
class LevelScriptTest : public ScriptFileTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes and loads a definition file.
    void definitions(const std::string& text);
    // Runs text as a level object file (AI network built with it); the final state.
    void layout(const std::string& text);
    // The live object with this name or definition name, or null.
    GenObject* object(const char* name);
    // Live objects in the pool.
    std::int32_t live();
};
