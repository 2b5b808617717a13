// hookcheck: every function pointer that a lower game folder declares and a
// higher one sets is listed in the handler tables of the architecture page,
// and every name those tables list is still a function pointer of the game.
//
//   hookcheck LAYERS PAGE ROOT
//
// LAYERS is the layer file of layercheck: its "game" line gives the game's
// folders bottom up. PAGE is a Markdown file; a handler table is any table
// whose first header cell is "handler", and the names in backticks in the
// first cell of its rows are the ones it lists. ROOT is the source root.
//
// A hook is a global declared `extern R (*name)(...)`, or `extern T name`
// where T is a function-pointer alias or a struct of function pointers. It
// is set upward where a file of a higher game folder (or a source straight
// under ROOT, the process entry) assigns to it. Exit status 0 when the tables
// and the sources agree, 1 with one line per disagreement, 2 on bad usage or
// input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Source {
    std::string rel;     // path from ROOT
    std::string folder;  // first part; empty for a file straight under ROOT
    std::vector<std::string> lines;  // comments and literals blanked
};

struct Place {
    std::string rel;
    int line = 0;
    std::string folder;
};

bool sourceFile(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".c" || ext == ".inc";
}

// The game's folders, bottom up, from the layer file's "game" line.
bool readGameOrder(const fs::path& path, std::vector<std::string>& order, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path.string() + ": cannot read";
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line.substr(0, line.find('>')));
        std::string first;
        if (!(words >> first) || first != "game") continue;
        for (std::string w; words >> w;) order.push_back(w);
    }
    if (order.empty()) {
        error = path.string() + ": no \"game\" line";
        return false;
    }
    return true;
}

// Comments, string and character literals become spaces, so that a name
// inside them is neither a declaration nor an assignment.
std::vector<std::string> blanked(std::istream& in)
{
    std::vector<std::string> out;
    bool block = false;
    for (std::string line; std::getline(in, line);) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (block) {
                if (line.compare(i, 2, "*/") == 0) {
                    line[i] = line[i + 1] = ' ';
                    ++i;
                    block = false;
                } else {
                    line[i] = ' ';
                }
            } else if (line.compare(i, 2, "//") == 0) {
                std::fill(line.begin() + static_cast<long>(i), line.end(), ' ');
                break;
            } else if (line.compare(i, 2, "/*") == 0) {
                line[i] = line[i + 1] = ' ';
                ++i;
                block = true;
            } else if (line[i] == '"' || line[i] == '\'') {
                const char quote = line[i];
                std::size_t j = i + 1;
                while (j < line.size() && line[j] != quote) j += line[j] == '\\' ? 2 : 1;
                for (std::size_t k = i + 1; k < std::min(j, line.size()); ++k) line[k] = ' ';
                i = std::min(j, line.size());
            }
        }
        out.push_back(line);
    }
    return out;
}

// Aliases of function-pointer types and structs that hold function pointers.
std::set<std::string> hookTypes(const std::vector<Source>& sources)
{
    static const std::regex alias(R"(\busing\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
    static const std::regex typedefPointer(R"(\btypedef\b[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    static const std::regex structOpen(R"(^\s*struct\s+(\w+)\s*\{)");
    static const std::regex member(R"(\(\s*\*\s*\w+\s*\)\s*\()");
    std::set<std::string> types;
    for (const Source& s : sources) {
        for (std::size_t i = 0; i < s.lines.size(); ++i) {
            const std::string& l = s.lines[i];
            std::smatch m;
            const bool named = l.find("using") != std::string::npos || l.find("typedef") != std::string::npos;
            if (named && (std::regex_search(l, m, alias) || std::regex_search(l, m, typedefPointer))) {
                types.insert(m[1]);
                continue;
            }
            if (l.find("struct") == std::string::npos || !std::regex_search(l, m, structOpen)) continue;
            const std::string name = m[1];
            for (std::size_t j = i + 1; j < s.lines.size() && s.lines[j].rfind("};", 0) != 0; ++j) {
                if (std::regex_search(s.lines[j], member)) {
                    types.insert(name);
                    break;
                }
            }
        }
    }
    return types;
}

std::map<std::string, Place> hookDeclarations(const std::vector<Source>& sources, const std::set<std::string>& types)
{
    static const std::regex pointer(R"(^\s*extern\b[^;=]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    static const std::regex typed(R"(^\s*extern\s+(?:const\s+)?([\w:]+)\s+(\w+)\s*;)");
    std::map<std::string, Place> found;
    for (const Source& s : sources) {
        for (std::size_t i = 0; i < s.lines.size(); ++i) {
            if (s.lines[i].find("extern") == std::string::npos) continue;
            std::smatch m;
            std::string name;
            if (std::regex_search(s.lines[i], m, pointer)) {
                name = m[1];
            } else if (std::regex_search(s.lines[i], m, typed)) {
                std::string type = m[1];
                if (const auto colon = type.rfind("::"); colon != std::string::npos) type.erase(0, colon + 2);
                if (types.count(type)) name = m[2];
            }
            if (!name.empty() && !found.count(name)) found[name] = Place{s.rel, static_cast<int>(i + 1), s.folder};
        }
    }
    return found;
}

struct TableEntry {
    std::string name;
    int line = 0;
};

// The names the handler tables list, with their lines.
bool readTables(const fs::path& path, std::vector<TableEntry>& entries, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path.string() + ": cannot read";
        return false;
    }
    static const std::regex header(R"(^\|\s*handler\s*\|)");
    static const std::regex separator(R"(^\|[\s|:-]+$)");
    static const std::regex name("`(\\w+)`");
    bool inTable = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (std::regex_search(line, header)) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.empty() || line[0] != '|') {
            inTable = false;
            continue;
        }
        if (std::regex_match(line, separator)) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it)
            entries.push_back({(*it)[1], number});
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: hookcheck LAYERS PAGE ROOT\n");
        return 2;
    }
    std::vector<std::string> order;
    std::vector<TableEntry> listed;
    std::string error;
    if (!readGameOrder(argv[1], order, error) || !readTables(argv[2], listed, error)) {
        std::fprintf(stderr, "hookcheck: %s\n", error.c_str());
        return 2;
    }
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    const std::size_t entryRank = order.size();  // the process entry stands over every folder

    const fs::path root = fs::path(argv[3]).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "hookcheck: %s: not a directory\n", root.string().c_str());
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && sourceFile(e.path())) files.push_back(e.path().lexically_normal());
    if (ec) {
        std::fprintf(stderr, "hookcheck: %s: %s\n", root.string().c_str(), ec.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());
    std::vector<Source> sources;
    for (const fs::path& file : files) {
        const fs::path rel = file.lexically_relative(root);
        const bool entry = ++rel.begin() == rel.end();
        const std::string folder = entry ? std::string{} : rel.begin()->string();
        if (!entry && !rank.count(folder)) continue;  // the engine, the network, the platform
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "hookcheck: %s: cannot read\n", file.string().c_str());
            return 2;
        }
        sources.push_back({rel.string(), folder, blanked(in)});
    }

    const std::map<std::string, Place> hooks = hookDeclarations(sources, hookTypes(sources));
    std::set<std::string> listedNames;
    for (const TableEntry& e : listed) listedNames.insert(e.name);

    int faults = 0;
    for (const auto& [name, declared] : hooks) {
        if (listedNames.count(name)) continue;
        const std::regex assignment("(^|[^\\w.>])" + name + "\\s*=[^=]");
        if (declared.folder.empty()) continue;  // the entry's own; nothing stands over it
        const std::size_t declaredRank = rank.at(declared.folder);
        for (const Source& s : sources) {
            const std::size_t r = s.folder.empty() ? entryRank : rank.at(s.folder);
            if (r <= declaredRank) continue;
            const auto at = std::find_if(s.lines.begin(), s.lines.end(), [&](const std::string& l) {
                return l.find(name) != std::string::npos && std::regex_search(l, assignment);
            });
            if (at == s.lines.end()) continue;
            std::printf("%s:%d: %s, declared by %s and set by %s (%s:%ld), is missing from the handler tables\n",
                        declared.rel.c_str(), declared.line, name.c_str(), declared.folder.c_str(),
                        s.folder.empty() ? "the entry" : s.folder.c_str(), s.rel.c_str(),
                        static_cast<long>(at - s.lines.begin()) + 1);
            ++faults;
            break;
        }
    }
    for (const TableEntry& e : listed) {
        if (hooks.count(e.name)) continue;
        std::printf("%s:%d: %s is listed but no game folder declares such a function pointer\n", argv[2], e.line,
                    e.name.c_str());
        ++faults;
    }
    if (faults) std::printf("%d against the handler tables\n", faults);
    return faults ? 1 : 0;
}
