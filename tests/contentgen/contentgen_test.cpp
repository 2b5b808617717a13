// The content generator: the same bytes on every run, every level of the
// level list with its files, the names the game looks up all defined, faults
// in content/ reported with their file and line, and a game directory that
// keeps the player's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "generated_game.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using contentgen::ContentError;

// Definition names and the names the layouts place both pass through this before they are
// compared, so a difference in case alone never counts as a missing definition.
std::string lower(std::string s)
{
    // The cast to unsigned char comes first because tolower is undefined for a negative char,
    // which a non-ASCII byte can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The directory shared by the tests is one run and a fresh temporary directory is the other, so
// anything that varies between runs, such as file order or unset bytes, shows up here.
TEST(ContentGenerator, WritesTheSameBytesOnEveryRun)
{
    const fs::path& first = generatedGame();
    TempDir dir;
    const fs::path second = fs::path(dir.path()) / "game";
    contentgen::generateAll(ZEPT_CONTENT_DIR, second);
    const std::vector<std::string> files = listFiles(first);
    // The loop below walks only the first run's list, so the lists must agree beforehand;
    // otherwise a file that only the second run wrote would go unnoticed.
    ASSERT_EQ(files, listFiles(second));
    // Two empty directories would also compare equal; this lower bound keeps the test from passing
    // on nothing.
    ASSERT_GT(files.size(), 200u);
    // The byte vectors are compared inside EXPECT_TRUE so that a mismatch prints the file's name
    // and not the contents of both files.
    for (const std::string& f : files)
        EXPECT_TRUE(readBytes(first / f) == readBytes(second / f)) << f;
    EXPECT_EQ(readText(first / ".contentgen"), readText(second / ".contentgen"));
}

TEST(ContentGenerator, TheGameDirectoryStaysSmall)
{
    // The limit is 24 shifted left by 20 bits, which is 25,165,824 bytes, and the total must stay
    // strictly below it.
    std::uintmax_t total = 0;
    for (const std::string& f : listFiles(generatedGame()))
        total += fs::file_size(generatedGame() / f);
    // Levels, dictionaries, sounds, videos and menu art together.
    EXPECT_LT(total, 24u << 20);
}

// Follows the chain of references: the game script lists a name and a level script for each level,
// and each level script names one world and one layout. The checks that are indexed afterwards use
// ASSERT, since a short list would make the next access run out of range.
TEST(ContentGenerator, EveryLevelOfTheListHasItsFiles)
{
    const fs::path& game = generatedGame();
    const std::string script = readText(game / "scripts/game.gam");
    // The newline is part of the searched text, so a count such as 400 does not match.
    ASSERT_NE(script.find("totallevels: 40\n"), std::string::npos);
    const auto definitions = scriptLines(script, "path2_obd:");
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_TRUE(fs::exists(game / definitions[0][0]));
    const auto levels = scriptLines(script, "path2_lvl:");
    ASSERT_EQ(levels.size(), 40u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1));
        ASSERT_EQ(levels[i].size(), 2u);
        // insert reports false in its second member when the name is already in the set.
        EXPECT_TRUE(names.insert(levels[i][0]).second) << "a level name twice";
        const std::string level = readText(game / levels[i][1]);
        ASSERT_FALSE(level.empty()) << levels[i][1];
        const auto world = scriptLines(level, "path2_bsp:");
        const auto layout = scriptLines(level, "path2_tom:");
        ASSERT_EQ(world.size(), 1u);
        ASSERT_EQ(layout.size(), 1u);
        // A world chunk (11); the name ends in 0 so that every load reads it.
        const std::vector<std::uint8_t> bytes = readBytes(game / world[0][0]);
        // A fatal check, because the next lines index into the bytes.
        ASSERT_GE(bytes.size(), 12u) << world[0][0];
        EXPECT_EQ(bytes[0], 11);
        const std::string& w = world[0][0];
        // Counting five back from the end skips a four-character extension: in "x0.bsp", of size
        // 6, index 1 is the "0".
        EXPECT_EQ(w[w.size() - 5], '0') << w;
        // The layout, and the alternative one the game reads when the
        // character after the last "/" becomes "w".
        std::string alternative = layout[0][0];
        // For example "a/b/tom1.tom" becomes "a/b/wom1.tom". Without any slash rfind gives npos,
        // and adding 1 wraps to 0, so the first character would be replaced.
        alternative[alternative.rfind('/') + 1] = 'w';
        EXPECT_TRUE(fs::exists(game / layout[0][0])) << layout[0][0];
        EXPECT_TRUE(fs::exists(game / alternative)) << alternative;
        EXPECT_TRUE(fs::exists(game / ("art/level" + std::to_string(i + 1) + ".dic")));
    }
    // Level 0 has no entry in the level list, so the loop above does not reach its dictionaries.
    // The empty suffix stands for plain "art/level0.dic".
    for (const char* mode : {"", "_vs", "_quick", "_event", "_career", "_ghost"})
        EXPECT_TRUE(fs::exists(game / (std::string("art/level0") + mode + ".dic"))) << mode;
}

// Keeps the order of the file and any duplicates, which lets the caller find a name defined twice
// by comparing the list's size with that of a set.
std::vector<std::string> definitionNames(const std::string& file)
{
    std::vector<std::string> names;
    for (const auto& strings : scriptLines(file, "define_obj:"))
        names.push_back(lower(strings.at(0)));
    return names;
}

TEST(ContentGenerator, DefinitionsHoldEveryNameTheGameLooksUp)
{
    const fs::path& game = generatedGame();
    const std::string file = readText(game / "scripts/objects.obd");
    // The reader makes one definition a line: nothing but definitions and
    // comments may stand in the file.
    std::istringstream in(file);
    std::string line;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. An
    // empty line fails it too.
    while (std::getline(in, line))
        EXPECT_TRUE(line.rfind("define_obj: ", 0) == 0 || line.rfind("//", 0) == 0) << line;
    std::vector<std::string> names = definitionNames(file);
    std::set<std::string> defined(names.begin(), names.end());
    EXPECT_EQ(defined.size(), names.size()) << "a name defined twice";

    // These eight names and the twenty tracks with two shadow names each make 48 names to look up.
    std::vector<std::string> wanted = {"skydome",   "mountains", "generic_shadow", "zorvel_shadow",
                                       "shadow",    "camera01",  "tomcam",         "tomcamtarget"};
    for (const char* track : {"pamona", "nationaltrail", "arizona", "atlanta", "florida", "brainerd", "corvasse",
                              "texas", "vegas", "wisconsin", "route66", "gainesville", "maplegrove", "pacific",
                              "indianapolis", "nebraska", "newyork", "louisiana", "utah", "drylakebed"})
        for (const char* time : {"_shadows_day", "_shadows_night"})
            wanted.push_back(std::string(track) + time);
    for (const std::string& name : wanted)
        EXPECT_TRUE(defined.count(name)) << name;

    // Camera points are numbered from camera01 by their place in the sorted
    // table, so nothing may sort between them.
    std::sort(names.begin(), names.end());
    // The position is taken after the sort, since sorting moves the elements.
    auto first = std::find(names.begin(), names.end(), "camera01");
    ASSERT_NE(first, names.end());
    // With k from 1 to 29 the names expected are camera02 to camera30, each exactly k places after
    // camera01.
    for (int k = 1; k < 30; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "camera%02d", k + 1);
        // Must stay ahead of the access to first[k]. The pass before has shown that first + k - 1
        // is an element, so first + k is at most the end.
        ASSERT_LT(first + k, names.end());
        EXPECT_EQ(first[k], name);
    }

    // Every model named exists; every object the layouts place is defined.
    for (const auto& strings : scriptLines(file, "define_obj:"))
        if (file.find("define_obj: \"" + strings[0] + "\" basic") != std::string::npos) {
            // Only definitions whose name is followed by "basic" get here; their second quoted
            // string is the model's path. The search uses the name as spelled in the file, not the
            // lowered one.
            EXPECT_TRUE(fs::exists(game / strings.at(1))) << strings[1];
        }
    int layouts = 0;
    for (const std::string& f : listFiles(game)) {
        // The size is tested first because size() - 4 is unsigned: for a shorter name it would
        // wrap to a huge position and substr would throw.
        if (f.size() < 4 || f.substr(f.size() - 4) != ".tom")
            continue;
        ++layouts;
        for (const auto& strings : scriptLines(readText(game / f), "begin_obj:"))
            EXPECT_TRUE(defined.count(lower(strings.at(0)))) << f << ": " << strings[0];
    }
    // Forty levels with a layout and its "w" alternative each make 80. The count also shows that
    // the loop did find layouts to check.
    EXPECT_EQ(layouts, 80);
}

TEST(ContentGenerator, SkyAndBackgroundPicturesTheLevelSetUpNames)
{
    const fs::path sky = generatedGame() / "art/levels/skydomes/textures";
    for (const char* name : {"clearsky_01", "sunnysky_01", "sunnysky_02", "sunnysky_03", "sunnysky_04", "whispysky_01",
                             "whispysky_02", "whispysky_03", "cloudysky_01", "cloudysky_02", "cloudysky_04",
                             "nightsky_01", "nightsky_02", "nightsky_03", "nightsky_04"}) {
        // Each of the fifteen skies needs two files, the picture and its "_solid" companion.
        EXPECT_TRUE(fs::exists(sky / (std::string(name) + ".png"))) << name;
        EXPECT_TRUE(fs::exists(sky / (std::string(name) + "_solid.png"))) << name;
    }
    // The mixed case is deliberate in the lookup: on a case-sensitive file system "AZday.png" and
    // "azday.png" are different files.
    for (const char* place : {"pamona", "trail", "AZ", "atlanta", "florida", "TEXAS", "Vegas"})
        for (const char* time : {"day", "night"})
            EXPECT_TRUE(fs::exists(sky / (std::string(place) + time + ".png"))) << place << time;
}

// The two pictures the tuning introduction's text draws inline: RGBA PNG
// files of the size the loader and the text's tags are made for.
TEST(ContentGenerator, TheTuningIntroductionPicturesAreDrawn)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    for (const Case& c : {Case{"icons", 128, 32}, Case{"timer", 32, 32}, Case{"intrototuning_header", 512, 64}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes =
            readBytes(generatedGame() / "art/menus/tuning" / (std::string(c.name) + ".png"));
        // The highest byte read below is number 25, so 26 bytes are the least that will do.
        ASSERT_GE(bytes.size(), 26u);
        // PNG stores its numbers with the highest byte first: 0, 0, 0, 128 reads as 128, and 0, 0,
        // 2, 0 as 512. Each byte is widened to 32 unsigned bits before shifting, so a high top
        // byte cannot overflow a signed int.
        auto bigEndian = [&](std::size_t at) {
            return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                   std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        };
        // Width and height stand at offsets 16 and 20, behind the 8-byte signature and the length
        // and type of the header chunk.
        EXPECT_EQ(bigEndian(16), c.width);
        EXPECT_EQ(bigEndian(20), c.height);
        EXPECT_EQ(bytes[25], 6) << "RGBA, for the clear ground";
    }
}

// A copy of content/ with one text replaced, generated into a directory of
// its own.
struct Fault {
    const char* name;
    // Relative to the copied content directory.
    const char* file;
    // The first occurrence of from is the one replaced, so it must be long enough to hit the
    // intended line.
    std::string from, to;
    std::vector<std::string> message;  // parts the error names; "@" stands for the changed line's number
};

TEST(ContentSources, FaultsNameTheirFileAndLine)
{
    // Neither the old nor the new texts contain a line break, so a replacement never shifts the
    // line numbers that the messages are checked against.
    const std::vector<Fault> faults = {
        {"an unknown ground", "tracks.txt", "pamona        ground=grass", "pamona        ground=gras",
         {"scripts: ", "tracks.txt:@: ", "ground \"gras\" is not one of"}},
        {"a colour short of a digit", "tracks.txt", "soil=#6f8f3f", "soil=#6f8f3", {"tracks.txt:@: ", "not a colour"}},
        {"one stand count", "tracks.txt", "stands=3,2", "stands=3", {"tracks.txt:@: ", "two numbers"}},
        {"a setting no track has", "tracks.txt", "sandtrap=yes trees=palm ", "sandtrap=yes trees=palm colour=red ",
         {"tracks.txt:@: ", "\"colour\" is not a track setting"}},
        {"a sponsor not listed", "tracks.txt", "sponsors=veltrano,quarzon", "sponsors=veltrano,nobody",
         {"tracks.txt:@: ", "\"nobody\" is not in sponsors.txt"}},
        {"a track short", "tracks.txt", "drylakebed    ground=lakebed", "# drylakebed ground=lakebed",
         {"tracks.txt: ", "20 tracks, the table lists 19"}},
        {"a quote not closed", "sponsors.txt", "\"QUARZON PLUGS\"", "\"QUARZON PLUGS", {"sponsors.txt:@: ", "not closed"}},
        {"an unknown builder", "props.txt", "grandstand          basic  grandstand ",
         "grandstand          basic  grandstnd  ", {"props.txt:@: ", "\"grandstnd\" is not a prop builder"}},
        {"a placed prop not defined", "props.txt", "cone                basic", "# cone              basic",
         {"scripts: ", "places \"cone\", which is not defined"}},
        {"a length below zero", "props.txt", "lightpole    height=12", "lightpole    height=-3",
         {"prop \"lightpole\"", "height=-3 is not a length"}},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // Every case starts from a new copy, so one fault cannot hide or cause another.
        TempDir dir;
        const fs::path content = fs::path(dir.path()) / "content";
        fs::copy(ZEPT_CONTENT_DIR, content, fs::copy_options::recursive);
        std::string text = readText(content / f.file);
        std::size_t at = text.find(f.from);
        // When a table is edited and this text disappears, the case stops here instead of
        // generating from unchanged content.
        ASSERT_NE(at, std::string::npos) << f.from;
        const auto line = std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        text.replace(at, f.from.size(), f.to);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the generator reads the file.
        std::ofstream(content / f.file, std::ios::binary | std::ios::trunc) << text;
        try {
            contentgen::generateAll(content, fs::path(dir.path()) / "game");
            // Reached only if nothing was thrown. An exception of another type passes the handler
            // below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const ContentError& e) {
            // Taken by value because the "@" is overwritten with the line number, while the case
            // itself is const.
            for (std::string part : f.message) {
                if (std::size_t mark = part.find('@'); mark != std::string::npos)
                    part.replace(mark, 1, line);
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what() << "\nlacks: " << part;
            }
        }
    }
}

TEST(ContentSources, MissingTablesAreNamed)
{
    TempDir dir;
    const fs::path content = fs::path(dir.path()) / "content";
    fs::copy(ZEPT_CONTENT_DIR, content, fs::copy_options::recursive);
    fs::remove(content / "sponsors.txt");
    try {
        contentgen::generateAll(content, fs::path(dir.path()) / "game");
        ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
        // No line number is expected here, as there is no file to have lines.
        EXPECT_NE(std::string(e.what()).find("sponsors.txt: cannot be read"), std::string::npos) << e.what();
    }
}

TEST(ContentTables, CellsQuotesAndComments)
{
    TempDir dir;
    // Five lines of input: a comment, an empty line, and three rows that cover quoting,
    // indentation, an escaped quote and a Windows line ending.
    dir.write("t.txt",
              "# a comment line\n"
              "\n"
              "key  \"two words\" #c01818 name=\"a b\" # a comment\n"
              "  \t indented \"q\\\"uote\" # \n"
              "last\r\n");
    const std::vector<contentgen::TableRow> rows = contentgen::readTable(dir.file("t.txt"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, 3);
    // A "#" directly followed by the digits of a colour stays a cell, while the "# a comment" at
    // the end of the line is dropped. Quotes may also begin inside a cell, giving "name=a b" with
    // its space.
    EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"key", "two words", "#c01818", "name=a b"}));
    EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"indented", "q\"uote"}));
    // The carriage return before the line feed must not end up in the cell.
    EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"last"}));
    // The argument is the cell at which the settings begin. Starting at 3 takes in only the name;
    // starting at 2 takes in the colour, which has no "=", and throws.
    EXPECT_EQ(rows[0].settings(3).at("name"), "a b");
    EXPECT_THROW(rows[0].settings(2), ContentError) << "a colour is no setting";
    EXPECT_THROW(rows[0].number(1), ContentError);
    // The row has a single cell, so index 1 lies past its end.
    EXPECT_THROW(rows[2].text(1), ContentError);
}

TEST(ContentOutput, AnEarlierRunsFilesGoAndThePlayersStay)
{
    TempDir dir;
    const fs::path game = fs::path(dir.path()) / "game";
    fs::create_directories(game / "old/deep");
    fs::create_directories(game / "SavedGames");
    std::ofstream(game / "ZEPT.ini") << "[ZEPT]\n";
    std::ofstream(game / "SavedGames/career") << "saved";
    std::ofstream(game / "old/deep/file.txt") << "stale";
    // Absent from the list written below, so it must survive, and with it the folder "old".
    std::ofstream(game / "old/keep.txt") << "not ours";
    std::ofstream(fs::path(dir.path()) / "outside") << "not in the game directory";
    // The record of an earlier run, one path, tab and size in bytes to a line. It mixes a stale
    // file, a path that climbs out of the directory, and a file that the new run writes again.
    std::ofstream(game / ".contentgen") << "old/deep/file.txt\t5\n../outside\t1\nkept.txt\t3\n";
    contentgen::Output out(game);
    out.writeText("kept.txt", "new");
    // The removals and the new record are checked only after this call.
    out.finish();
    EXPECT_FALSE(fs::exists(game / "old/deep")) << "the stale file and its empty folder";
    EXPECT_TRUE(fs::exists(game / "old/keep.txt"));
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "outside")) << "a listed path outside the directory";
    EXPECT_EQ(readText(game / "ZEPT.ini"), "[ZEPT]\n");
    EXPECT_EQ(readText(game / "SavedGames/career"), "saved");
    EXPECT_EQ(readText(game / "kept.txt"), "new");
    // The old entries are gone and the record lists just this run's file, with the 3 bytes of
    // "new".
    EXPECT_EQ(readText(game / ".contentgen"), "kept.txt\t3\n");
}

TEST(ContentOutput, RefusesPathsOutsideTheDirectoryAndRepeats)
{
    TempDir dir;
    contentgen::Output out(fs::path(dir.path()) / "game");
    // In turn: a climb to the parent, an absolute path, an empty part, a "." part, a backslash, an
    // empty path, and a path ending in a slash.
    for (const char* path : {"../escape.txt", "/absolute.txt", "a//b.txt", "a/./b.txt", "a\\b.txt", "", "dir/"})
        EXPECT_THROW(out.writeText(path, "x"), ContentError) << path;
    out.writeText("once.txt", "x");
    // A second write to the same path is an error even within one run; it does not replace the
    // first.
    EXPECT_THROW(out.writeText("once.txt", "y"), ContentError);
    // From "game", "../escape.txt" would land directly in the temporary directory, so that is
    // where to look for it.
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "escape.txt"));
}

}  // namespace

#include "frame/level_transition.h"
#include "car/presentation/dashboard.h"
#include "contentgen/loading.h"

namespace {

// The loading picture the game shows for a race level names the track the
// menus name for that level.
TEST(ContentGenerator, EachRaceLevelsLoadingPictureNamesTheTrackTheMenusName)
{
    // Covers levels 1 to 38; the last two of the forty are not looked at.
    for (std::int32_t level = 1; level < 39; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const char* picture = loadingPictureName(level);
        ASSERT_NE(picture, nullptr);
        std::int32_t index = -1;
        // Looks up the picture's index by comparing paths, from 0 to 20, and stops at the first
        // match. The index stays -1 if no path fits.
        for (int i = 0; i <= 20 && index < 0; ++i) {
            if (contentgen::loadingPicturePath(i) == std::string("art/menus/") + picture)
                index = i;
        }
        ASSERT_GE(index, 0) << picture;
        std::string menus = trackNameGet(level);
        ASSERT_FALSE(menus.empty());
        // The titles are in capitals, so the menu's name is raised to match before comparing.
        for (char& c : menus)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(contentgen::loadingPictureTitle(index), menus);
    }
}

}  // namespace
