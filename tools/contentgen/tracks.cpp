/*
 * Turns the two content tables, sponsors.txt and tracks.txt, into checked Track records, and
 * builds from a track's key the file and level names that the generators share. The track reader
 * loads the sponsors first, because each track row names its sponsors by key and receives copies
 * of their records. Cell values pass through small parsers that take the row along, so that a bad
 * value is reported against the row it came from. The naming functions read nothing but their
 * arguments and check none of them; they rely on the key having been checked when the table was
 * read.
 */
#include "contentgen/tracks.h"

#include <map>
#include <set>

namespace contentgen {

namespace {

Colour parseColour(const TableRow& row, const std::string& what, const std::string& text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Colour colour{};
    // The length is tested first, so the indexing here and in the loop stays inside the text.
    // "#ff8000" gives 255, 128, 0; the first bad digit clears ok and ends the loop.
    bool ok = text.size() == 7 && text[0] == '#';
    for (int i = 0; ok && i < 3; ++i) {
        int hi = hex(text[1 + 2 * i]), lo = hex(text[2 + 2 * i]);
        ok = hi >= 0 && lo >= 0;
        colour[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    if (!ok)
        row.fail(what + " \"" + text + "\" is not a colour #rrggbb");
    return colour;
}

double parseNumber(const TableRow& row, const std::string& what, const std::string& text, double low, double high)
{
    // A one-cell row with the same file and line lets the table's own number parsing do the work
    // and still name the right place on failure.
    TableRow one{row.file, row.line, {text}};
    double v = one.number(0);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Both bounds are allowed values.
    if (!(v >= low && v <= high))
        row.fail(what + " " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

template <typename T>
T parseChoice(const TableRow& row, const std::string& what, const std::string& text,
              const std::map<std::string, T>& choices)
{
    auto it = choices.find(text);
    if (it == choices.end()) {
        std::string list;
        // The map is ordered, so the message lists the choices alphabetically, whatever order the
        // caller wrote them in.
        for (const auto& [name, value] : choices)
            list += (list.empty() ? "" : ", ") + name;
        row.fail(what + " \"" + text + "\" is not one of " + list);
    }
    // Valid only because row.fail does not come back; otherwise this would dereference the end
    // iterator.
    return it->second;
}

}  // namespace

std::uint32_t Track::seed() const
{
    // FNV-1a of the key: the same on every run and every machine.
    std::uint32_t h = 2166136261u;
    for (char c : key)
        h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

std::string levelName(const Track& track, bool night)
{
    return track.key + (night ? "_night" : "_day");
}

std::string levelFilePath(const Track& track, bool night)
{
    return "levels/" + track.key + (night ? "/night.lvl" : "/day.lvl");
}

std::string worldPath(const Track& track, bool night)
{
    // The name ends in 0 so that the game reads the world afresh at every
    // level load instead of keeping the last one.
    return "levels/" + track.key + (night ? "/strip_night0.bsp" : "/strip0.bsp");
}

std::string layoutPath(const Track& track, bool night, bool alternative)
{
    return "levels/" + track.key + "/" + (alternative ? "w" : "s") + (night ? "_night.tom" : "_day.tom");
}

std::string shadowDefinition(const Track& track, bool night)
{
    return track.key + (night ? "_shadows_night" : "_shadows_day");
}

std::string shadowModelPath(const Track& track, bool night)
{
    return "levels/" + track.key + (night ? "/shadows_night.dff" : "/shadows_day.dff");
}

std::string levelDictionaryPath(int level)
{
    return "art/level" + std::to_string(level) + ".dic";
}

std::vector<Sponsor> readSponsors(const Context& context)
{
    std::vector<Sponsor> sponsors;
    std::set<std::string> keys;
    for (const TableRow& row : readTable(context.content / "sponsors.txt")) {
        if (row.size() != 5)
            row.fail("a sponsor has a key, a name and three colours");
        Sponsor s{row.text(0), row.text(1), parseColour(row, "background", row.text(2)),
                  parseColour(row, "lettering", row.text(3)), parseColour(row, "accent", row.text(4))};
        if (s.name.empty() || s.name.size() > 24)
            row.fail("a sponsor's name has 1 to 24 characters");
        // Unique keys mean that a track's sponsor list can match one record at most.
        if (!keys.insert(s.key).second)
            row.fail("sponsor \"" + s.key + "\" is listed twice");
        sponsors.push_back(s);
    }
    return sponsors;
}

std::vector<Track> readTracks(const Context& context)
{
    const std::vector<Sponsor> sponsors = readSponsors(context);
    const std::vector<TableRow> rows = readTable(context.content / "tracks.txt");
    static const std::set<std::string> known = {"ground", "soil",  "asphalt", "rubber",   "pad",   "wall",    "stripe",
                                                "stands", "roof",  "tower",   "poles",    "sandtrap", "trees", "sponsors"};
    std::vector<Track> tracks;
    std::set<std::string> keys;
    for (const TableRow& row : rows) {
        Track t;
        t.key = row.text(0);
        // The number comes from the row's position: the third row gets 3 and so levels 5 and 6.
        // Reordering the table renumbers the levels.
        t.number = static_cast<int>(tracks.size()) + 1;
        for (char c : t.key)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                row.fail("a track key is lower-case letters and digits: \"" + t.key + "\"");
        if (!keys.insert(t.key).second)
            row.fail("track \"" + t.key + "\" is listed twice");
        std::map<std::string, std::string> s = row.settings(1);
        // Together the two loops demand exactly the known settings, so every s["..."] below finds
        // an entry and never inserts an empty one.
        for (const std::string& name : known)
            if (!s.count(name))
                row.fail("track \"" + t.key + "\" has no " + name + "=");
        for (const auto& [name, value] : s)
            if (!known.count(name))
                row.fail("\"" + name + "\" is not a track setting");
        t.ground = parseChoice<Ground>(row, "ground", s["ground"],
                                       {{"grass", Ground::Grass}, {"desert", Ground::Desert},
                                        {"dirt", Ground::Dirt}, {"lakebed", Ground::Lakebed}});
        t.soil = parseColour(row, "soil", s["soil"]);
        t.asphalt = parseColour(row, "asphalt", s["asphalt"]);
        t.wall = parseColour(row, "wall", s["wall"]);
        t.stripe = parseColour(row, "stripe", s["stripe"]);
        t.rubber = parseNumber(row, "rubber", s["rubber"], 0.0, 1.0);
        t.padFeet = parseNumber(row, "pad", s["pad"], 60.0, 1000.0);
        const std::string& stands = s["stands"];
        std::size_t comma = stands.find(',');
        if (comma == std::string::npos)
            row.fail("stands is two numbers, left and right: \"" + stands + "\"");
        // The part before the comma is the left side, the part after it the right: "3,1" gives
        // stands[0] = 3 and stands[1] = 1.
        t.stands[0] = static_cast<int>(parseNumber(row, "stands", stands.substr(0, comma), 0, 4));
        t.stands[1] = static_cast<int>(parseNumber(row, "stands", stands.substr(comma + 1), 0, 4));
        t.roof = parseChoice<bool>(row, "roof", s["roof"], {{"yes", true}, {"no", false}});
        t.towerSide = parseChoice<int>(row, "tower", s["tower"], {{"left", 1}, {"right", -1}});
        t.poles = static_cast<int>(parseNumber(row, "poles", s["poles"], 2, 12));
        t.sandTrap = parseChoice<bool>(row, "sandtrap", s["sandtrap"], {{"yes", true}, {"no", false}});
        t.trees = parseChoice<Trees>(row, "trees", s["trees"],
                                     {{"none", Trees::None}, {"pine", Trees::Pine}, {"broadleaf", Trees::Broadleaf},
                                      {"palm", Trees::Palm}, {"cactus", Trees::Cactus}});
        std::string list = s["sponsors"];
        std::size_t start = 0;
        // With <= an empty last entry is still looked up: after the comma in "a,b," start is 4,
        // equal to the size, and the key is empty. When no comma is left, end becomes the size and
        // start passes it, which ends the loop.
        while (start <= list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            std::string key = list.substr(start, end - start);
            const Sponsor* found = nullptr;
            for (const Sponsor& sp : sponsors)
                if (sp.key == key)
                    found = &sp;
            if (!found)
                row.fail("sponsor \"" + key + "\" is not in sponsors.txt");
            // Stored by value, since the sponsor table is local and is gone once the function
            // returns.
            t.sponsors.push_back(*found);
            start = end + 1;
        }
        if (t.sponsors.size() != 4)
            row.fail("a track names four sponsors");
        tracks.push_back(t);
    }
    // Checked after the last row, so the error names the file rather than a line. Too few rows
    // fail just as too many do.
    if (tracks.size() != trackCount)
        throw ContentError((context.content / "tracks.txt").string() + ": the game has " +
                           std::to_string(trackCount) + " tracks, the table lists " + std::to_string(tracks.size()));
    return tracks;
}

}  // namespace contentgen
