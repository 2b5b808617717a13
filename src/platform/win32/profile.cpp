/*
 * Serves the Windows private-profile calls from plain INI text files. A call that passes its
 * argument checks takes one process-wide lock, reads the whole file into a vector of lines and
 * parses those lines as it walks them; nothing is cached between calls, so edits made outside show
 * up at the next read. Reads return a copy of the value or a list of names. A write edits the line
 * vector and hands the complete text to fileReplaceContents, holding the lock from the read to the
 * replacement.
 */
#include "platform/win32/profile.h"

#include "platform/win32/file_replace.h"
#include "platform/win32/game_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Held by a write from reading to replacing, so that two threads changing different keys cannot
// lose each other's edit. The helpers below do not take it; it is not recursive, so they must not
// start to.
std::mutex profileLock;

// ZEPT.ini may live elsewhere than the game directory (game_dirs.h).
std::string hostPath(LPCSTR fileName)
{
    // A null name becomes an empty path, which open() rejects with ENOENT, so the read calls then
    // see an empty file.
    std::string path = fileName ? playerFilePath(fileName) : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Folds ASCII letters only; other bytes, such as accented letters, must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    const char* blanks = " \t\r\n\f\v";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// One parsed line of the file. Lines are kept as they were so that a write
// changes nothing but the key it names.
struct ParsedLine {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string_view name;   // section or key name
    std::string_view value;  // entry value, trimmed
};

// The views in the result point into the caller's line, so they die when that line is changed or
// freed. The first '=' splits an entry: " a = b=c " gives name "a" and value "b=c". Blank lines,
// lines starting with ';' and lines without '=' stay Other.
ParsedLine parseLine(std::string_view line)
{
    ParsedLine p;
    std::string_view t = trim(line);
    if (t.empty() || t[0] == ';')
        return p;
    if (t[0] == '[') {
        size_t close = t.find(']');
        p.kind = ParsedLine::Section;
        // The count leaves out both brackets: in "[Video]" the ']' is at 6, so 5 characters are
        // taken from index 1. Without a ']' the rest of the line is the name.
        p.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.kind = ParsedLine::Entry;
    p.name = trim(t.substr(0, eq));
    p.value = trim(t.substr(eq + 1));
    return p;
}

// Reads the file's lines. A missing file is an empty file; any other failure is
// reported so that a write never replaces a file it could not read.
bool readLines(const std::string& path, std::vector<std::string>& lines, bool& exists)
{
    lines.clear();
    exists = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    while (start < text.size()) {
        // A final newline adds no empty line, while blank lines inside the text are kept:
        // "a\r\n\nb\n" gives "a", "" and "b".
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Strips one matching pair of quotes. The size test keeps a lone quote character from counting as
// both ends.
std::string_view unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The first match wins, and sections that repeat a name are searched in turn. An entry with
// nothing after '=' gives an empty string, not nullopt, so callers do not fall back to their
// default for it.
std::optional<std::string> findValue(const std::vector<std::string>& lines, std::string_view section,
                                     std::string_view key)
{
    bool inSection = false;
    for (const std::string& line : lines) {
        ParsedLine p = parseLine(line);
        if (p.kind == ParsedLine::Section)
            inSection = equalsNoCase(p.name, section);
        else if (inSection && p.kind == ParsedLine::Entry && equalsNoCase(p.name, key))
            return std::string(unquote(p.value));
    }
    return std::nullopt;
}

// Needs a size of at least 1, because size - 1 would wrap at 0; the caller checks this. "hello"
// with size 4 stores "hel" and returns 3.
DWORD copyTruncated(std::string_view text, LPSTR buffer, DWORD size)
{
    DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// Writes names as a double-terminated list; a list that does not fit is cut and
// gives size - 2.
DWORD copyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size)
{
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    DWORD used = 0;
    for (const std::string& name : names) {
        if (used + name.size() + 1 > size - 1) {
            DWORD room = size - 2 - used;
            std::memcpy(buffer + used, name.data(), std::min<size_t>(room, name.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, name.data(), name.size());
        used += static_cast<DWORD>(name.size());
        buffer[used++] = '\0';
    }
    // This second null ends the list and is not counted, whereas each name's own null is: "ab" and
    // "cde" in a large buffer return 7.
    buffer[used] = '\0';
    return used;
}

// Each line gets a bare '\n', so CR LF endings come out as LF and a last line without a newline
// gains one.
bool writeLinesAtomically(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return fileReplaceContents(path.c_str(), text.data(), text.size());
}

bool hasAny(std::string_view s, const char* chars)
{
    return s.find_first_of(chars) != std::string_view::npos;
}

}  // namespace

// A null section lists the section names, and a null key lists the keys of the section, repeats
// included. An unreadable file acts as an empty one, so a lookup in it gives the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName)
{
    if (!buffer || size == 0)
        return 0;
    std::lock_guard<std::mutex> guard(profileLock);
    std::vector<std::string> lines;
    bool exists;
    if (!readLines(hostPath(fileName), lines, exists))
        lines.clear();

    if (!section || !key) {
        std::vector<std::string> names;
        bool inSection = false;
        for (const std::string& line : lines) {
            ParsedLine p = parseLine(line);
            if (p.kind == ParsedLine::Section) {
                inSection = section && equalsNoCase(p.name, section);
                if (!section)
                    names.emplace_back(p.name);
            } else if (section && inSection && p.kind == ParsedLine::Entry) {
                names.emplace_back(p.name);
            }
        }
        return copyList(names, buffer, size);
    }

    if (std::optional<std::string> value = findValue(lines, section, key))
        return copyTruncated(*value, buffer, size);

    std::string_view fallback = defaultValue ? defaultValue : "";
    size_t end = fallback.find_last_not_of(' ');
    // Drops trailing spaces from the default, but not tabs: "abc  " has its last other character
    // at 2, so 3 are kept. A default of spaces alone becomes empty.
    fallback = fallback.substr(0, end == std::string_view::npos ? 0 : end + 1);
    return copyTruncated(fallback, buffer, size);
}

// The default is used when the key is missing or the file cannot be read, not when the value has
// no digits. The value is an own copy, so parsing runs after the lock is released.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName)
{
    if (!section || !key)
        return static_cast<UINT>(defaultValue);
    std::optional<std::string> value;
    {
        std::lock_guard<std::mutex> guard(profileLock);
        std::vector<std::string> lines;
        bool exists;
        if (readLines(hostPath(fileName), lines, exists))
            value = findValue(lines, section, key);
    }
    if (!value)
        return static_cast<UINT>(defaultValue);

    // A leading sign and decimal digits, taken modulo 2^32 so that values
    // written unsigned read back whole; parsing stops at the first other
    // character, and text without digits reads as 0.
    std::string_view s = trim(*value);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    std::uint32_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(s[i] - '0');
    // Negation also wraps: "-1" gives 4294967295, which a caller converting to a signed int sees
    // as -1.
    return negative ? 0u - n : n;
}

// A null key removes the section and a null value removes the key; removing what is not there
// succeeds without touching the file.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    // A name or value that would break the file's line structure is refused.
    if (!section || !fileName || hasAny(section, "]\r\n") || (key && hasAny(key, "=\r\n")) ||
        (value && hasAny(value, "\r\n"))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(profileLock);
    std::string path = hostPath(fileName);
    std::vector<std::string> lines;
    bool exists;
    if (!readLines(path, lines, exists)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    // Locate the section: its header line and the end of its body.
    size_t header = lines.size(), bodyEnd = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        ParsedLine p = parseLine(lines[i]);
        if (p.kind != ParsedLine::Section)
            continue;
        // header equal to lines.size() means the section is not found yet. Once it is, the next
        // header of any name ends the body; for the last section bodyEnd stays at the end of the
        // file.
        if (header == lines.size()) {
            if (equalsNoCase(p.name, section))
                header = i;
        } else {
            bodyEnd = i;
            break;
        }
    }

    if (!key) {
        if (header == lines.size())
            return TRUE;
        // Takes the header and its whole body, comments and blank lines included, up to the next
        // header.
        lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(bodyEnd));
    } else if (header == lines.size()) {
        if (!value)
            return TRUE;
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(std::string(key) + "=" + value);
    } else {
        // found equal to bodyEnd means no such key. lastEntry starts at the header so that a key
        // added to an empty section lands right below it.
        size_t found = bodyEnd, lastEntry = header;
        for (size_t i = header + 1; i < bodyEnd; ++i) {
            ParsedLine p = parseLine(lines[i]);
            if (p.kind == ParsedLine::Entry && equalsNoCase(p.name, key)) {
                found = i;
                break;
            }
            // Blank lines do not move the insertion point, so a new key goes above the gap before
            // the next section: with "[A]", "x=1", "", "[B]" lastEntry is 1 and the key is
            // inserted at 2.
            if (!trim(lines[i]).empty())
                lastEntry = i;
        }
        if (found != bodyEnd) {
            // Keeps the key's spelling from the file but not the spacing: writing 800 to key
            // "width" turns " Width = 640" into "Width=800".
            if (value)
                lines[found] = std::string(parseLine(lines[found]).name) + "=" + value;
            else
                lines.erase(lines.begin() + static_cast<long>(found));
        } else if (value) {
            lines.insert(lines.begin() + static_cast<long>(lastEntry) + 1, std::string(key) + "=" + value);
        } else {
            return TRUE;
        }
    }

    if (!writeLinesAtomically(path, lines)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
