/*
 * Turns text tables into rows of cells for the generators, and writes their results under one root
 * while keeping a list of them. readTable gives each row its file and line, so a bad cell met much
 * later by an accessor still throws a ContentError that points at its source. On the output side
 * both the byte and the PNG route go through prepare and then enter the path and size in files_.
 * finish compares that map with the manifest on disk, deletes what is no longer made and replaces
 * the manifest. It has to come after the last write, since it treats a listed path not yet in
 * files_ as stale.
 */
#include "contentgen/content.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "png/png_file.h"

namespace contentgen {

namespace fs = std::filesystem;

namespace {

std::string where(const std::string& file, int line)
{
    return file + ":" + std::to_string(line);
}

// A generator's path: relative, "/"-separated, no "." or ".." parts.
bool safePath(const std::string& path)
{
    // A trailing "/" is refused here, so the loop below always ends on a real last part.
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Walks part by part: "art/a.png" gives "art", then "a.png", then start passes the end.
    // "art//a.png" gives an empty part and is refused.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

const std::string& TableRow::text(std::size_t i) const
{
    // Indexes count from 0 but messages count from 1: asking for i = 2 in a row of two cells
    // reports "expected at least 3 cells, found 2".
    if (i >= cells.size())
        fail("expected at least " + std::to_string(i + 1) + " cells, found " + std::to_string(cells.size()));
    return cells[i];
}

double TableRow::number(std::size_t i) const
{
    const std::string& t = text(i);
    double v = 0.0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so end must reach the end of the
    // cell: "12px" would otherwise pass as 12. It ignores the locale, takes no leading "+" or
    // blank, and fails on an empty cell.
    if (error != std::errc() || end != t.data() + t.size())
        fail("cell " + std::to_string(i + 1) + " (\"" + t + "\") is not a number");
    return v;
}

std::int64_t TableRow::integer(std::size_t i) const
{
    const std::string& t = text(i);
    std::int64_t v = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    // "3.0" stops at the point and is refused, and so is a value too large for 64 bits.
    if (error != std::errc() || end != t.data() + t.size())
        fail("cell " + std::to_string(i + 1) + " (\"" + t + "\") is not a whole number");
    return v;
}

std::map<std::string, std::string> TableRow::settings(std::size_t first) const
{
    std::map<std::string, std::string> out;
    for (std::size_t i = first; i < cells.size(); ++i) {
        std::size_t eq = cells[i].find('=');
        // Splits at the first "=": "a=b=c" is name "a" with value "b=c", and "a=" is an empty
        // value. "=5" has no name and is refused.
        if (eq == 0 || eq == std::string::npos)
            fail("\"" + cells[i] + "\" is not a name=value setting");
        std::string name = cells[i].substr(0, eq);
        if (!out.emplace(name, cells[i].substr(eq + 1)).second)
            fail("\"" + name + "\" is given twice");
    }
    return out;
}

void TableRow::fail(const std::string& why) const
{
    throw ContentError(where(file, line) + ": " + why);
}

std::vector<TableRow> readTable(const fs::path& path)
{
    // Binary mode keeps a "\r" from CRLF files in the line; the loop below skips it as a blank.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ContentError(path.string() + ": cannot be read");
    std::vector<TableRow> rows;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Built before the line is parsed, so that row.fail can already name the file and line.
        TableRow row{path.string(), number, {}};
        std::size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            // A comment: "#" first on the line, or "#" and a blank (a colour
            // such as #c01818 is a cell).
            if (c == '#' && (row.cells.empty() || i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t'))
                break;
            std::string cell;
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    char q = text[i++];
                    if (q == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
                        cell += text[i++];
                    } else if (q == '"') {
                        closed = true;
                        break;
                    } else {
                        cell += q;
                    }
                }
                if (!closed)
                    row.fail("a quoted cell is not closed");
            } else {
                // A quote inside a plain cell opens a quoted part of it
                // (name="two words").
                while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
                    if (text[i] == '"') {
                        std::size_t close = text.find('"', i + 1);
                        if (close == std::string::npos)
                            row.fail("a quoted cell is not closed");
                        // Joins the quoted part without its quotes: name="two words" becomes the
                        // single cell name=two words. Backslashes are not escapes here, so the
                        // next quote closes the part.
                        cell += text.substr(i + 1, close - i - 1);
                        i = close + 1;
                    } else {
                        cell += text[i++];
                    }
                }
            }
            // Reached for "" too, so an empty quoted cell still counts and holds its place in the
            // row.
            row.cells.push_back(cell);
        }
        if (!row.cells.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

Output::Output(fs::path root) : root_(std::move(root)) {}

// Checks come before any folder is made, so a refused path leaves nothing on disk. The path is not
// recorded here: callers do that once the file is written, so files_ holds no failed write.
fs::path Output::prepare(const std::string& path)
{
    if (!safePath(path))
        throw ContentError("\"" + path + "\" is not a path inside the game directory");
    if (files_.count(path))
        throw ContentError(path + " is written twice");
    fs::path full = root_ / path;
    std::error_code error;
    fs::create_directories(full.parent_path(), error);
    if (error)
        throw ContentError(full.parent_path().string() + ": " + error.message());
    return full;
}

void Output::write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    fs::path full = prepare(path);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a full disk shows up in the check below.
    out.close();
    if (!out)
        throw ContentError(full.string() + ": cannot be written");
    files_[path] = bytes.size();
}

void Output::writeText(const std::string& path, const std::string& text)
{
    write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void Output::writePng(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgba)
{
    fs::path full = prepare(path);
    std::string why;
    if (!pngWriteRgba(full.string(), width, height, rgba, &why))
        throw ContentError(path + ": " + why);
    std::error_code error;
    // The encoder does not report its size, so it is read back from the disk.
    files_[path] = fs::file_size(full, error);
}

void Output::finish()
{
    const fs::path manifest = root_ / manifestName;
    std::ifstream old(manifest);
    std::string line;
    // With no manifest, as on a first run, this loop does not run and nothing is deleted.
    while (std::getline(old, line)) {
        std::string path = line.substr(0, line.find('\t'));
        // The manifest is a plain file, so its paths are checked again before deletion: a line
        // with ".." or a leading "/" is skipped.
        if (!safePath(path) || files_.count(path))
            continue;
        std::error_code error;
        fs::remove(root_ / path, error);
        // Folders left empty go with it.
        for (fs::path dir = (root_ / path).parent_path(); dir != root_ && fs::is_empty(dir, error) && !error;
             dir = dir.parent_path())
            fs::remove(dir, error);
    }
    old.close();
    std::ostringstream list;
    for (const auto& [path, size] : files_)
        list << path << '\t' << size << '\n';
    // Needed when the run wrote no file, since only prepare makes folders otherwise.
    fs::create_directories(root_);
    // The list goes to a temporary file that is then renamed over the manifest. If writing fails,
    // the old manifest stays and the next run still knows which files to clean up.
    const fs::path temporary = root_ / (std::string(manifestName) + ".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << list.str();
        out.flush();
        if (!out)
            throw ContentError(temporary.string() + ": cannot be written");
    }
    std::error_code error;
    // The block above has closed the new file and old was closed earlier; Windows can refuse to
    // rename over or from an open file.
    fs::rename(temporary, manifest, error);
    if (error)
        throw ContentError(manifest.string() + ": " + error.message());
}

}  // namespace contentgen
