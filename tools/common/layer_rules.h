// The order of src/'s layers and game folders (tools/layercheck/layers.txt),
// and the include lines of a source, for the source checks that hold it
// (layercheck on includes, callcheck on names).
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sourcecheck {

struct Rules {
    std::map<std::string, std::set<std::string>> allowed;  // folder -> may include
    std::map<std::string, std::size_t> gameRank;          // game folder -> place, bottom 0
    std::vector<std::string> gameOrder;
    // folder -> its rooms, bottom 0: a room is a sub-folder, a file straight
    // in the folder by its name without extension, or "." for the folder's
    // files that are not rooms of their own.
    std::map<std::string, std::map<std::string, std::size_t>> roomRank;
};

inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

inline bool readRules(const std::filesystem::path& path, Rules& rules, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path.string() + ": cannot read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const auto arrow = line.find('>');
        const std::vector<std::string> left = words(line.substr(0, arrow));
        const std::vector<std::string> right =
            arrow == std::string::npos ? std::vector<std::string>{} : words(line.substr(arrow + 1));
        if (left.empty()) {
            if (!right.empty()) {
                error = path.string() + ":" + std::to_string(number) + ": no folder before \">\"";
                return false;
            }
            continue;
        }
        if (left[0] == "rooms") {
            if (left.size() < 3 || !right.empty()) {
                error = path.string() + ":" + std::to_string(number) + ": a rooms line is \"rooms FOLDER ROOM...\"";
                return false;
            }
            if (rules.roomRank.count(left[1])) {
                error = path.string() + ":" + std::to_string(number) + ": rooms of \"" + left[1] + "\" named twice";
                return false;
            }
            std::map<std::string, std::size_t>& rank = rules.roomRank[left[1]];
            for (std::size_t r = 2; r < left.size(); ++r) {
                if (!rank.emplace(left[r], r - 2).second) {
                    error = path.string() + ":" + std::to_string(number) + ": room \"" + left[r] + "\" named twice";
                    return false;
                }
            }
            continue;
        }
        std::vector<std::string> folders = left;
        const bool game = left[0] == "game";
        if (game) folders.erase(folders.begin());
        else if (left.size() != 1) {
            error = path.string() + ":" + std::to_string(number) + ": one folder per line (or a \"game\" line)";
            return false;
        }
        for (const std::string& f : folders) {
            if (rules.allowed.count(f)) {
                error = path.string() + ":" + std::to_string(number) + ": \"" + f + "\" named twice";
                return false;
            }
            std::set<std::string>& may = rules.allowed[f];
            may.insert(right.begin(), right.end());
            if (game) {
                for (const std::string& below : rules.gameOrder) may.insert(below);
                rules.gameRank[f] = rules.gameOrder.size();
                rules.gameOrder.push_back(f);
            }
        }
    }
    return true;
}

inline bool sourceFile(const std::filesystem::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".c" || ext == ".inc";
}

// The quoted target of an #include line, or empty.
inline std::string includeTarget(const std::string& line)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    const std::size_t open = line.find('"', i + 7);
    if (open == std::string::npos || line.find_first_not_of(" \t", i + 7) != open) return {};
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

inline std::string firstPart(const std::filesystem::path& relative)
{
    return relative.begin() == relative.end() ? std::string{} : relative.begin()->string();
}

// Where a source sits: its folder under the root, and its room when that
// folder has rooms ("" when it has none; a file of no listed room gets its
// would-be name with `listed` false).
struct Place {
    std::string folder;
    std::string room;
    bool listed = true;
};

inline Place placeOf(const Rules& rules, const std::filesystem::path& relative)
{
    Place place;
    place.folder = firstPart(relative);
    const auto rooms = rules.roomRank.find(place.folder);
    if (rooms == rules.roomRank.end()) return place;
    auto part = relative.begin();
    if (part == relative.end() || ++part == relative.end()) return place;
    const auto next = std::next(part);
    place.room = next == relative.end() ? std::filesystem::path(*part).stem().string() : part->string();
    // The folder's own files not listed by name share the room ".".
    if (next == relative.end() && !rooms->second.count(place.room) && rooms->second.count(".")) place.room = ".";
    place.listed = rooms->second.count(place.room) > 0;
    return place;
}

// Whether a source at `from` may use one at `to`: the same folder and a room
// no higher, or a folder the order lets it reach.
inline bool mayUse(const Rules& rules, const Place& from, const Place& to)
{
    if (from.folder == to.folder) {
        if (from.room.empty() || to.room.empty() || from.room == to.room || !from.listed || !to.listed) return true;
        const auto& rank = rules.roomRank.at(from.folder);
        return rank.at(to.room) < rank.at(from.room);
    }
    const auto may = rules.allowed.find(from.folder);
    return may == rules.allowed.end() || !rules.allowed.count(to.folder) || may->second.count(to.folder) > 0;
}

}  // namespace sourcecheck
