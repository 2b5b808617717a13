// Script text from any bytes: the tokens do not depend on where the reader's
// chunks end, every token is terminated and within its limit, and running
// the lines as a game script (definition files, level list, level paths)
// leaves the tables sound.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scripts.h"

namespace {

std::vector<std::string> flatten(const ScriptFile& file)
{
    std::vector<std::string> out;
    std::int32_t previousLine = 0;
    for (std::int32_t i = 0; i < file.lineCount; ++i) {
        const ScriptLine& line = file.lines[i];
        if (line.tokenCount < 1 || line.sourceLine < previousLine || line.sourceLine < 1)
            std::abort();
        previousLine = line.sourceLine;
        for (std::int32_t t = 0; t < line.tokenCount; ++t) {
            const ScriptToken& token = line.tokens[t];
            if (!token.text || token.size < 1 || token.size > scriptTokenLimit ||
                std::strlen(token.text) + 1 != static_cast<std::size_t>(token.size))
                std::abort();
            out.emplace_back(token.text);
        }
        out.emplace_back("\n");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzScriptsStart();
    const char* text = reinterpret_cast<const char*>(data);
    ScriptFile whole{};
    ScriptFile bytewise{};
    scriptDiagnosticsReset();
    scriptReadText(&whole, text, size, "fuzz");
    const std::int32_t reports = scriptDiagnostics.count;
    scriptDiagnosticsReset();
    scriptReadText(&bytewise, text, size, "fuzz", 1);
    if (flatten(whole) != flatten(bytewise) || scriptDiagnostics.count != reports)
        std::abort();
    scriptFileFree(&bytewise);

    scriptRunLines(&whole, -1, "fuzz");
    scriptFileFree(&whole);
    if (levelList.next > levelList.count || levelList.count > levelListLimit || objDefCount > objDefTableLimit)
        std::abort();
    for (std::int32_t i = 0; i < objDefCount; ++i) {
        if (!objDefTable[i].name || (i > 0 && std::strcmp(objDefTable[i - 1].name, objDefTable[i].name) > 0))
            std::abort();
    }
    levelFileLoad(0);
    fuzzScriptsClear();
    objDefFreeTable();
    levelListFree();
    return 0;
}
