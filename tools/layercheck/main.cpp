// layercheck: every quoted #include under the source root must point down the
// order written in the layers file, never up or across.
//
//   layercheck LAYERS ROOT
//
// The layers file names a folder of ROOT per line, with the folders it may
// include after a ">", for example "engine > platform". One "game" line lists
// the game's folders from the bottom up instead: each may include the ones
// before it and every folder the "game" line itself names after its ">".
// A source straight under ROOT (the process entry) may include anything.
// An include is read as a path from ROOT, else from the including file's own
// folder. Exit status 0 when every include keeps the order, 1 with one line
// per include that does not ("file:line: ..."), 2 on bad usage or input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layer_rules.h"

namespace fs = std::filesystem;
using namespace sourcecheck;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: layercheck LAYERS ROOT\n");
        return 2;
    }
    Rules rules;
    std::string error;
    if (!readRules(argv[1], rules, error)) {
        std::fprintf(stderr, "layercheck: %s\n", error.c_str());
        return 2;
    }
    const fs::path root = fs::path(argv[2]).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "layercheck: %s: not a directory\n", root.string().c_str());
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && sourceFile(e.path())) files.push_back(e.path().lexically_normal());
    if (ec) {
        std::fprintf(stderr, "layercheck: %s: %s\n", root.string().c_str(), ec.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());

    int faults = 0;
    std::set<std::string> unknown;
    for (const fs::path& file : files) {
        const fs::path rel = file.lexically_relative(root);
        const bool entry = ++rel.begin() == rel.end();
        const std::string from = firstPart(rel);
        if (!entry && !rules.allowed.count(from)) {
            if (unknown.insert(from).second) {
                std::printf("%s: folder \"%s\" has no place in the layers\n", rel.string().c_str(), from.c_str());
                ++faults;
            }
            continue;
        }
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "layercheck: %s: cannot read\n", file.string().c_str());
            return 2;
        }
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string target = includeTarget(line);
            if (target.empty() || entry) continue;
            fs::path resolved = fs::path(target).lexically_normal();
            if (!fs::exists(root / resolved, ec) && fs::exists(file.parent_path() / target, ec))
                resolved = (file.parent_path() / target).lexically_normal().lexically_relative(root);
            const std::string to = firstPart(resolved);
            if (to == from || to.empty() || to == ".." || !rules.allowed.count(to)) continue;
            if (rules.allowed.at(from).count(to)) continue;
            const auto a = rules.gameRank.find(from);
            const auto b = rules.gameRank.find(to);
            const char* why = a != rules.gameRank.end() && b != rules.gameRank.end()
                ? "includes a game folder above its own"
                : "includes a layer it may not";
            std::printf("%s:%d: \"%s\" %s (%s > %s)\n", rel.string().c_str(), number, target.c_str(), why,
                        from.c_str(), to.c_str());
            ++faults;
        }
    }
    if (faults) std::printf("%d against the layers\n", faults);
    return faults ? 1 : 0;
}
