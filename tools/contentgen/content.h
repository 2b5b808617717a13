// The frame every content generator works in: where the sources are, the
// game directory being written, and a reader for the small text tables a
// person edits in content/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace contentgen {

// A fault in the content sources or in writing the game directory; the text
// says which file and, for a table, which line.
struct ContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row of a table: its cells and where it came from.
struct TableRow {
    std::string file;
    int line = 0;
    std::vector<std::string> cells;

    std::size_t size() const { return cells.size(); }
    // Cell i; an error naming the row when it is missing or not a number.
    const std::string& text(std::size_t i) const;
    double number(std::size_t i) const;
    std::int64_t integer(std::size_t i) const;
    // The cells after the first given as name=value; an error for a cell
    // without "=" or a name given twice.
    std::map<std::string, std::string> settings(std::size_t first) const;
    [[noreturn]] void fail(const std::string& why) const;
};

// A table of content/: one row a line; cells are split at blanks, a cell in
// double quotes may hold blanks (\" and \\ stand for themselves). "#" first
// on a line, or "#" followed by a blank, starts a comment (so #c01818 is a
// cell). Blank and comment lines make no row.
std::vector<TableRow> readTable(const std::filesystem::path& path);

// The game directory being written. Every file goes through it, so that a
// run knows what it made: files a previous run made and this one did not are
// removed, and nothing else in the directory (the player's settings and
// saves) is touched.
class Output {
public:
    explicit Output(std::filesystem::path root);

    // Paths are relative, with "/" between folders. A path written twice in
    // one run is an error: two generators would be fighting over it.
    void write(const std::string& path, const std::vector<std::uint8_t>& bytes);
    void writeText(const std::string& path, const std::string& text);
    // RGBA bytes, rows top-down.
    void writePng(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgba);

    const std::filesystem::path& root() const { return root_; }
    // Every file written, with its size.
    const std::map<std::string, std::uintmax_t>& files() const { return files_; }

    // Removes what the last run listed and this one did not make, then lists
    // this run's files in the manifest (which is also the build's stamp).
    void finish();

    static constexpr const char* manifestName = ".contentgen";

private:
    std::filesystem::path prepare(const std::string& path);

    std::filesystem::path root_;
    std::map<std::string, std::uintmax_t> files_;
};

struct Context {
    std::filesystem::path content;  // the content/ folder
    Output& out;
};

}  // namespace contentgen
