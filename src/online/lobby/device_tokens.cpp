/*
 * Reads the whole token file, changes the list in memory and writes the whole file back. Find and
 * Keep both load it through readEntries, which leaves out the lines DeviceTokens_Parse cannot
 * take, so a damaged line is gone after the next write. The order of the lines is the order of
 * use: Keep puts its account last, and entries are given up from the front.
 */
#include "online/lobby/device_tokens.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/common/event_log.h"
#include "net/crypto/key.h"
#include "platform/win32/file_replace.h"
#include "platform/win32/files.h"
#include "platform/win32/game_dirs.h"

namespace {

// A file this long holds far more than deviceTokensKept lines: the rest is
// no file of ours.
constexpr std::size_t largestFile = 64 * 1024;

using Entry = DeviceTokenEntry;

bool sameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal takes the length from a alone. The casts are
    // needed because tolower is undefined for the negative values a char above 0x7F may have.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool fromHex(const std::string& text, std::vector<std::uint8_t>* bytes)
{
    if (text.size() != 2 * deviceTokenSize)
        return false;
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Any character but a lowercase hexadecimal digit gives -1. For "3f" the digits are 3 and
        // 15, and the byte is 3 * 16 + 15 = 63.
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    // fromHex takes lowercase digits only, so this text has to be lowercase for a written line to
    // be read again.
    return net::Key(bytes.data(), static_cast<std::uint32_t>(bytes.size())).ToString().CStr();
}

// A field holds no tab or line break, so a line splits back as written.
bool plainField(const std::string& text)
{
    return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<Entry> readEntries()
{
    std::FILE* file = std::fopen(playerFilePath(deviceTokensPath).c_str(), "rb");
    if (!file)
        return {};
    std::string bytes(largestFile, '\0');
    // Cut to what was really read. Of a file longer than largestFile only the start is parsed, and
    // the line at the cut may count as damaged.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::size_t damaged = 0;
    std::vector<Entry> entries = DeviceTokens_Parse(bytes.data(), bytes.size(), &damaged);
    if (damaged)
        std::fprintf(stderr, "zept: %s: %zu line(s) that are no device token left out\n", deviceTokensPath, damaged);
    return entries;
}

}  // namespace

std::vector<DeviceTokenEntry> DeviceTokens_Parse(const char* bytes, std::size_t size, std::size_t* damaged)
{
    std::vector<Entry> entries;
    *damaged = 0;
    const std::string text(bytes, size);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Steps over the line break; after a last line without one this is size + 1, which ends
        // the loop too.
        at = end + 1;
        // A file edited where lines end in CR LF reads the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::size_t first = line.find('\t');
        // Without a first tab, second becomes npos as well, so one test below covers both missing
        // separators.
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        Entry entry;
        if (second != std::string::npos) {
            entry.backEnd = line.substr(0, first);
            entry.userName = line.substr(first + 1, second - first - 1);
        }
        // A tab too many ends up in the token's part, where fromHex refuses it by length or digit.
        if (second == std::string::npos || !plainField(entry.backEnd) || !plainField(entry.userName) ||
            !fromHex(line.substr(second + 1), &entry.token)) {
            ++*damaged;
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string DeviceTokens_Format(const std::vector<DeviceTokenEntry>& entries)
{
    std::string text;
    for (const Entry& entry : entries)
        text += entry.backEnd + "\t" + entry.userName + "\t" + toHex(entry.token) + "\n";
    return text;
}

std::vector<std::uint8_t> DeviceTokens_Find(const std::string& backEnd, const std::string& userName)
{
    for (const Entry& entry : readEntries())
        if (entry.backEnd == backEnd && sameName(entry.userName, userName))
            return entry.token;
    return {};
}

bool DeviceTokens_Keep(const std::string& backEnd, const std::string& userName,
                       const std::vector<std::uint8_t>& token)
{
    // An empty token passes, as it means forgetting the account; any other wrong length would give
    // a line that the parser refuses.
    if (!plainField(backEnd) || !plainField(userName) || (!token.empty() && token.size() != deviceTokenSize))
        return false;
    std::vector<Entry> entries = readEntries();
    const auto same = [&](const Entry& e) { return e.backEnd == backEnd && sameName(e.userName, userName); };
    const auto found = std::find_if(entries.begin(), entries.end(), same);
    if (token.empty() && found == entries.end())
        return true;
    // The account is already last with this very token, so the file would not change and the write
    // is spared.
    if (found != entries.end() && found == entries.end() - 1 && found->token == token)
        return true;
    // Removes each entry of the account, not just the one found, so that duplicates in the file do
    // not outlive the new token.
    entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
    if (!token.empty())
        entries.push_back(Entry{backEnd, userName, token});
    // With 65 entries after the push, one is erased at the front, the least recently used.
    if (entries.size() > deviceTokensKept)
        entries.erase(entries.begin(), entries.end() - deviceTokensKept);
    const std::string text = DeviceTokens_Format(entries);
    // The parent comes first, because CreateDirectoryA makes only the last folder of a path.
    for (const char* folder : {"SavedGames", "SavedGames/Online"})
        if (!PathFileExistsA(folder))
            CreateDirectoryA(folder, nullptr);
    const bool kept = fileReplaceContents(deviceTokensPath, text.data(), text.size(), 0600);
    EventLine line("deviceToken");
    line.add("ok", kept ? 1 : 0).add("kept", token.empty() ? 0 : 1);
    if (!kept) {
        line.add("reason", std::strerror(errno));
        std::fprintf(stderr, "zept: %s: the device token could not be kept (%s)\n", deviceTokensPath,
                     std::strerror(errno));
    }
    return kept;
}
