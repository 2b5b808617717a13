/*
 * Gives the tests one generated game directory per process and small readers for its text, bytes
 * and file list. The first call to generatedGame fills a temporary directory, by copying the
 * build's output if its manifest checks out and by running the generator otherwise; later calls
 * return the same path. The readers keep no state and can be used on any path or text.
 */
#include "generated_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "contentgen/generators.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The build writes the same directory from the same sources before the tests
// run; each test process copying the files its manifest lists saves running
// the generator once per test. A player's files there are left behind, and a
// generated file a player changed makes the test generate its own.
bool copyBuiltGame(const fs::path& out)
{
    const fs::path built = ZEPT_GAME_DIR;
    std::ifstream manifest(built / ".contentgen");
    if (!manifest)
        return false;
    std::error_code error;
    std::string line;
    while (std::getline(manifest, line)) {
        const std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos || tab == 0)
            return false;
        const fs::path name = line.substr(0, tab);
        std::uintmax_t size = 0;
        try {
            size = std::stoull(line.substr(tab + 1));
        } catch (const std::exception&) {
            return false;
        }
        // On failure file_size returns the largest uintmax_t, which a manifest line could also
        // claim, so error is tested as well as the size.
        if (name.is_absolute() || fs::file_size(built / name, error) != size || error)
            return false;
        fs::create_directories((out / name).parent_path(), error);
        if (error || !fs::copy_file(built / name, out / name, error))
            return false;
    }
    // The manifest is copied last, so it appears in out only after the files it lists.
    return fs::copy_file(built / ".contentgen", out / ".contentgen", error);
}

}  // namespace

const fs::path& generatedGame()
{
    // dir is declared before game and so outlives it; its path has to stay valid while game is
    // being built.
    static TempDir dir;
    static const fs::path game = [] {
        fs::path out = fs::path(dir.path()) / "game";
        if (!copyBuiltGame(out)) {
            // A copy that failed halfway may have left files, which must not mix with the
            // generator's output.
            fs::remove_all(out);
            contentgen::generateAll(ZEPT_CONTENT_DIR, out);
        }
        return out;
    }();
    return game;
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    // A file that can't be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path)
{
    std::vector<std::uint8_t> bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> listFiles(const fs::path& root)
{
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename() != ".contentgen")
            out.push_back(fs::relative(e.path(), root).generic_string());
    // Directory iteration has no fixed order, so sorting is what makes two lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::vector<std::string>> scriptLines(const std::string& text, const std::string& keyword)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // This is a plain prefix test: the keyword "car" also takes a line starting with "cart".
        if (line.compare(0, keyword.size(), keyword) != 0)
            continue;
        std::vector<std::string> strings;
        // From a line like key "a" "b" this collects a and b. Moving open to the closing quote
        // makes the next search start after it, so a closing quote is not taken for an opening
        // one. An unpaired last quote is dropped, and a line without quotes still adds an empty
        // entry.
        for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
            std::size_t close = line.find('"', open + 1);
            if (close == std::string::npos)
                break;
            strings.push_back(line.substr(open + 1, close - open - 1));
            open = close;
        }
        out.push_back(strings);
    }
    return out;
}
