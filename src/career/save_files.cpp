/*
 * Converts career, tune and options records to file bytes and back, and carries them between the
 * SavedGames folders and the live game state. A career or tune load checks the name, reads the
 * file up to its expected size, parses into locals and reports the outcome to the console and the
 * event log; the apply functions then copy the result into the live records. A save goes the other
 * way: live values are gathered into the record, built into a byte array and handed to one common
 * writer. Career and tune saves and the apply functions take their file name from a shared buffer,
 * which has to be filled before they are called.
 */
#include "career/save_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/input/input_bindings.h"
#include "car/event/event_ladder.h"
#include "car/setup/tuning.h"
#include "career/career_tables.h"
#include "career/select_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/record_bytes.h"
#include "menu/menu.h"
#include "platform/win32/file_replace.h"
#include "platform/win32/files.h"
#include "platform/win32/game_dirs.h"
#include "tuning/tuning_limits.h"

// Read by careerSave, tuneSave, careerApplyLoaded and tuneApplyLoaded. careerLoad and tuneLoad
// take a name of their own instead, so they can read a file without touching this buffer.
char saveCurrentName[saveNameSize];

namespace {

// These texts carry a terminator, but the file fields are four bytes without one; field and header
// both work on exactly four.
constexpr char magic[] = "ZEPT";
constexpr char careerTag[] = "CRER";
constexpr char tuneTag[] = "TUNE";
constexpr char optionsTag[] = "OPTN";
constexpr char recordVersion[] = "1.00";
// The order matters twice: optionsFileParse turns index v into version 102 + v, and
// optionsFileBuild writes the entry at index 2.
constexpr char optionsVersions[3][5] = {"1.02", "1.03", "1.04"};

// A field matches only when all four bytes equal the text.
bool field(const std::uint8_t* at, const char* text)
{
    return std::memcmp(at, text, 4) == 0;
}

// Eight 16-bit words make the 16 bytes of saveStampBytes. The order, with the day of the week
// before the day, has to match getStamp.
void putStamp(RecordWriter& w, const SYSTEMTIME& t)
{
    for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
        w.u16(v);
}

SYSTEMTIME getStamp(const std::uint8_t* at)
{
    // Nothing here tests the length; both callers reach this after stampedHeader has found room
    // for the stamp.
    RecordReader r(at, saveStampBytes);
    SYSTEMTIME t;
    for (WORD* v : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                    &t.wMilliseconds})
        *v = r.u16();
    return t;
}

// Returns false every time, so a check can store its reason and leave in one statement. A null
// error means the caller wants no reason.
bool fail(const char** error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

// The header and length shared by career and tune files.
bool stampedHeader(const std::uint8_t* bytes, std::size_t size, const char* tag, std::size_t recordSize,
                   const char** error)
{
    // The length test comes first because the field tests below read the first 12 bytes.
    if (!bytes || size < saveHeaderBytes)
        return fail(error, "the file is shorter than its header");
    if (!field(bytes, magic) || !field(bytes + 4, tag))
        return fail(error, "the file is not of this kind");
    if (!field(bytes + 8, recordVersion))
        return fail(error, "the file's version is not 1.00");
    // For a career this asks for 12 + 16 + 968 = 996 bytes, for a tune 12 + 16 + 148 = 176. Past
    // this point the stamp and record can be read at fixed offsets.
    if (size < saveHeaderBytes + saveStampBytes + recordSize)
        return fail(error, "the file is short");
    return true;
}

// Writes the 12 bytes of saveHeaderBytes. The parsers look for the tag at byte 4 and the version
// at byte 8, so the order is part of the format.
void header(RecordWriter& w, const char* tag, const char* version)
{
    w.bytes(magic, 4);
    w.bytes(tag, 4);
    w.bytes(version, 4);
}

// FNV-1a over the bytes: the event log's fingerprint of what was written or
// read, so that a run can tell a file (or a record) came back unchanged.
std::uint32_t bytesSum(const std::uint8_t* bytes, std::size_t size)
{
    // The product wraps at 32 bits, as the hash intends. Empty input returns this start value.
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// Hashes the record's file form rather than the struct in memory, so the sum that careerSave logs
// can be compared with the one careerLoad logs.
std::uint32_t recordSum(const CareerRecord& record)
{
    std::uint8_t bytes[careerRecordBytes];
    careerRecordToBytes(record, bytes);
    return bytesSum(bytes, sizeof bytes);
}

// Reads at most size bytes of the file; false when it cannot be opened.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t size)
{
    std::FILE* file = std::fopen(playerFilePath(path.c_str()).c_str(), "rb");
    if (!file)
        return false;
    out.assign(size, 0);
    const std::size_t got = std::fread(out.data(), 1, size, file);
    std::fclose(file);
    // A short file leaves a short vector, so the parser's length checks see the real byte count
    // and not the zero padding.
    out.resize(got);
    return true;
}

void report(const std::string& path, const char* reason)
{
    std::printf("%s: %s\n", path.c_str(), reason);
    EventLine("saveRead").add("path", path).add("ok", 0).add("reason", reason ? reason : "");
}

// Reads the file and parses what it holds; 1 when both worked, else 0 with
// the reason printed. A record's fingerprint, when the parse gives one, goes
// into the log with the file's.
template <class Parse>
std::int32_t readSave(const std::string& path, std::size_t size, Parse parse, const std::int64_t* record = nullptr)
{
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes, size)) {
        report(path, "cannot be opened");
        return 0;
    }
    const char* error = nullptr;
    if (!parse(bytes.data(), bytes.size(), &error)) {
        report(path, error);
        return 0;
    }
    EventLine line("saveRead");
    line.add("path", path).add("ok", 1).add("bytes", static_cast<std::int64_t>(bytes.size()));
    // The sum and the byte count cover what was read, at most size bytes; anything in the file
    // beyond that is not included.
    line.hex("sum", bytesSum(bytes.data(), bytes.size()));
    // Read after the parse has run, since careerLoad's parse is what fills it. A sum needs 32
    // bits, so -1 in the 64-bit value cannot be mistaken for one and means no record sum.
    if (record && *record >= 0)
        line.hex("record", static_cast<std::uint32_t>(*record));
    return 1;
}

// The folders in the order given, each made only when it is missing.
void makeFolders(std::initializer_list<const char*> folders)
{
    // Callers list a parent before its children, because CreateDirectoryA makes just the last part
    // of a path.
    for (const char* folder : folders)
        if (!PathFileExistsA(folder))
            CreateDirectoryA(folder, nullptr);
}

std::int32_t writeFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                       std::int64_t record = -1)
{
    if (!fileReplaceContents(path.c_str(), bytes, size)) {
        // Copied at once, since the print and log calls that follow may change errno.
        const int error = errno;
        std::printf("%s: not saved (%s)\n", path.c_str(), std::strerror(error));
        EventLine("saveWritten").add("path", path).add("ok", 0).add("reason", std::strerror(error));
        return 0;
    }
    EventLine line("saveWritten");
    line.add("path", path).add("ok", 1).add("bytes", static_cast<std::int64_t>(size)).hex("sum", bytesSum(bytes, size));
    if (record >= 0)
        line.hex("record", static_cast<std::uint32_t>(record));
    return 1;
}

// The folder text has to end in a slash, as the name is appended directly. The path is set only
// for a name that passes saveNameValid; a refused name is reported and nothing is opened.
bool namedPath(const char* folder, const char* name, std::string* path)
{
    const char* reason = nullptr;
    if (!saveNameValid(name, &reason)) {
        report(std::string(folder) + (name ? name : ""), reason);
        return false;
    }
    *path = std::string(folder) + name;
    return true;
}

std::int32_t careerClassForTunes()
{
    return careerRecord.carClass;
}

// Player 1 uses lane 1; every other value falls to lane 0, so the result can index
// tuningLaneRecords directly.
std::int32_t playerLane()
{
    return frontEndCurrentPlayer == 1 ? 1 : 0;
}

// The season points of the class's slice and the player, and the entrant
// count, between the live tables and a record.
void mirrorIntoRecord(CareerRecord& r)
{
    // A negative result means the class has no slice in seasonPoints; the record's class points
    // then stay as they were.
    const std::int32_t first = careerClassFirstDriver(r.carClass);
    if (first >= 0)
        std::copy(seasonPoints + first, seasonPoints + first + careerClassDrivers, r.classPoints);
    r.playerPoints = seasonPoints[playerDriverId];
    r.ladderEntrants = fieldSize;
}

void mirrorFromRecord(const CareerRecord& r)
{
    const std::int32_t first = careerClassFirstDriver(r.carClass);
    if (first >= 0)
        std::copy(r.classPoints, r.classPoints + careerClassDrivers, seasonPoints + first);
    // Written after the class slice, so if the player's id lies inside that slice the player's own
    // saved points are the ones that remain.
    seasonPoints[playerDriverId] = r.playerPoints;
    fieldSize = r.ladderEntrants;
}

void refreshBindings(OptionsRecord& r)
{
    ActionMap& map = playerActionMaps[0];
    for (std::int32_t a = 0; a < actionMapSize; ++a) {
        for (std::int32_t s = 0; s < actionBindingSlots; ++s) {
            // A slot without a binding has its used flag cleared and keeps its old code;
            // bindFromRecord looks at the flag first, so that code is not bound.
            const bool used = map.HasBinding(a, s);
            r.bindingUsed[a][s] = used ? 1 : 0;
            BindingCode code;
            if (used && map.GetBinding(a, s, &code))
                r.bindingCodes[a][s] = code;
        }
    }
}

void bindFromRecord(const OptionsRecord& r, std::int32_t version)
{
    ActionMap& map = playerActionMaps[0];
    // Emptied first, so that no binding from before the load survives in a slot the record leaves
    // unused.
    map.Clear();
    for (std::int32_t a = 0; a < actionMapSize; ++a) {
        // In a 1.02 file action 14 stays 14, but 15 becomes 17 and 16 becomes 18. Later versions
        // are taken without a shift.
        const std::int32_t k = version == 102 && a >= 15 ? 2 : 0;
        // The shifted index has left the map, and as a keeps rising no later action could fit
        // either.
        if (a + k >= actionMapSize)
            break;
        for (std::int32_t s = 0; s < actionBindingSlots; ++s)
            if (r.bindingUsed[a][s])
                map.SetBinding(a + k, r.bindingCodes[a][s], s);
    }
    actionMapBindDefaultsExtra(0);
}

bool deviceName(const std::string& name)
{
    // The stem ends at the first dot, so "con.txt" is tested as "CON". A name without a dot is
    // tested whole.
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // "COM1" and "lpt9.sav" match. "COM0" fails on the digit and "COM10" on the length, so both
    // are allowed.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool saveNameValid(const char* name, const char** error)
{
    if (!name || !*name)
        return fail(error, "the name is empty");
    // The scan stops at 50 bytes, so a buffer with no terminator in that span is refused as too
    // long rather than read past. The longest accepted name is 49 characters.
    const std::size_t length = strnlen(name, saveNameSize);
    if (length >= saveNameSize)
        return fail(error, "the name is too long");
    for (std::size_t i = 0; i < length; ++i) {
        // Taken as unsigned so that bytes from 128 up are not negative and caught by the control
        // character test.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == 127 || std::strchr("/\\:*?\"<>|", c))
            return fail(error, "the name holds a character a file name cannot");
    }
    // The length is at least 1 here, as the empty name was refused above, so the last character
    // exists.
    if (name[0] == '.' || name[length - 1] == '.' || name[length - 1] == ' ')
        return fail(error, "a file name cannot start with a dot or end with a dot or a space");
    if (deviceName(name))
        return fail(error, "the name is a device name");
    if (error)
        *error = nullptr;
    return true;
}

const char* saveTuningFolder(std::int32_t carClass)
{
    static const char* const folders[3] = {"SavedGames/Tuning/TF/", "SavedGames/Tuning/FC/", "SavedGames/Tuning/PS/"};
    // The slash at the end lets a name follow directly. Callers test the first character to notice
    // a class without a folder.
    return carClass >= 0 && carClass < 3 ? folders[carClass] : "";
}

void careerFileBuild(const CareerRecord& record, const SYSTEMTIME& stamp, std::uint8_t out[careerFileBytes])
{
    RecordWriter w(out);
    header(w, careerTag, recordVersion);
    putStamp(w, stamp);
    // The record starts right behind what was written so far: 12 header bytes and 16 stamp bytes,
    // so at byte 28, where careerFileParse looks for it.
    careerRecordToBytes(record, out + w.size());
}

bool careerFileParse(const std::uint8_t* bytes, std::size_t size, CareerRecord* record, SYSTEMTIME* stamp,
                     const char** error)
{
    if (!stampedHeader(bytes, size, careerTag, careerRecordBytes, error))
        return false;
    // Decoded into a local, so a field that fails partway leaves the caller's record alone. The
    // stamp too is handed out only after the record has passed.
    CareerRecord r;
    if (!careerRecordFromBytes(bytes + saveHeaderBytes + saveStampBytes, careerRecordBytes, &r, error))
        return false;
    if (stamp)
        *stamp = getStamp(bytes + saveHeaderBytes);
    if (record)
        *record = r;
    return true;
}

// Same layout as a career file, with the tune tag and a 148-byte record from byte 28.
void tuneFileBuild(const TuningRecord& record, const SYSTEMTIME& stamp, std::uint8_t out[tuneFileBytes])
{
    RecordWriter w(out);
    header(w, tuneTag, recordVersion);
    putStamp(w, stamp);
    tuningRecordToBytes(record, out + w.size());
}

bool tuneFileParse(const std::uint8_t* bytes, std::size_t size, TuningRecord* record, SYSTEMTIME* stamp,
                   const char** error)
{
    if (!stampedHeader(bytes, size, tuneTag, tuningRecordBytes, error))
        return false;
    TuningRecord r;
    if (!tuningRecordFromBytes(bytes + saveHeaderBytes + saveStampBytes, tuningRecordBytes, &r, error))
        return false;
    if (stamp)
        *stamp = getStamp(bytes + saveHeaderBytes);
    if (record)
        *record = r;
    return true;
}

void optionsFileBuild(const OptionsRecord& record, std::uint8_t out[optionsFileBytes])
{
    RecordWriter w(out);
    header(w, optionsTag, optionsVersions[2]);
    // Options files have no time stamp, so the record begins at byte 12.
    optionsRecordToBytes(record, out + w.size());
}

bool optionsFileParse(const std::uint8_t* bytes, std::size_t size, OptionsRecord* record, std::int32_t* version,
                      const char** error)
{
    // stampedHeader does not fit here: it accepts a single version and expects a stamp.
    if (!bytes || size < saveHeaderBytes)
        return fail(error, "the file is shorter than its header");
    if (!field(bytes, magic) || !field(bytes + 4, optionsTag))
        return fail(error, "the file is not an options file");
    std::int32_t found = 0;
    for (std::int32_t v = 0; v < 3; ++v)
        if (field(bytes + 8, optionsVersions[v]))
            found = 102 + v;
    if (!found)
        return fail(error, "the options file's version is not 1.02, 1.03 or 1.04");
    OptionsRecord r;
    // The remaining byte count is passed on instead of a fixed record size. It cannot wrap below
    // zero, because the size was found to be at least 12 above.
    if (!optionsRecordFromBytes(bytes + saveHeaderBytes, size - saveHeaderBytes, &r, error))
        return false;
    if (record)
        *record = r;
    if (version)
        *version = found;
    return true;
}

std::int32_t careerLoad(const char* name, CareerRecord* record, SYSTEMTIME* stamp)
{
    std::string path;
    if (!namedPath("SavedGames/Career/", name, &path))
        return 0;
    std::int64_t sum = -1;
    return readSave(
        path, careerFileBytes,
        [&](const std::uint8_t* bytes, std::size_t size, const char** error) {
            CareerRecord loaded;
            if (!careerFileParse(bytes, size, &loaded, stamp, error))
                return false;
            // Taken from the decoded record, without header and stamp, so it can equal the record
            // sum of a save made at another time.
            sum = recordSum(loaded);
            if (record)
                *record = loaded;
            return true;
        },
        &sum);
}

std::int32_t tuneLoad(const char* name, TuningRecord* record, SYSTEMTIME* stamp)
{
    std::string path;
    const char* folder = saveTuningFolder(careerClassForTunes());
    // A class outside 0 to 2 returns here with no message; a bad name is reported by namedPath.
    if (!*folder || !namedPath(folder, name, &path))
        return 0;
    return readSave(path, tuneFileBytes, [&](const std::uint8_t* bytes, std::size_t size, const char** error) {
        return tuneFileParse(bytes, size, record, stamp, error);
    });
}

std::int32_t optionsLoad()
{
    // A missing file is no error: it returns 0 without a report, unlike one that cannot be opened
    // or parsed.
    if (!PathFileExistsA(saveOptionsPath))
        return 0;
    std::vector<std::uint8_t> bytes;
    if (!readFile(saveOptionsPath, bytes, optionsFileBytes)) {
        report(saveOptionsPath, "cannot be opened");
        return 0;
    }
    OptionsRecord loaded;
    std::int32_t version = 0;
    const char* error = nullptr;
    if (!optionsFileParse(bytes.data(), bytes.size(), &loaded, &version, &error)) {
        report(saveOptionsPath, error);
        return 0;
    }
    EventLine("saveRead").add("path", saveOptionsPath).add("ok", 1);
    // An online choice that names no class and car of it (an edited or
    // damaged file) is dropped, the other options kept: the player picks
    // again.
    if (loaded.onlineChosen != 0 &&
        (loaded.onlineChosen != 1 || !carSelectInClass(loaded.onlineCarClass, loaded.onlineCar))) {
        // Also reached when the chosen flag is neither 0 nor 1. All three fields are cleared
        // together, so no class or car stays behind without a choice.
        const char* reason = "the online class and car are not a class and one of its cars; none kept";
        std::printf("%s: %s\n", saveOptionsPath, reason);
        EventLine("saveNote").add("path", saveOptionsPath).add("reason", reason);
        loaded.onlineChosen = 0;
        loaded.onlineCarClass = 0;
        loaded.onlineCar = 0;
    }
    optionsRecord = loaded;
    // The version is needed because a 1.02 record numbers its actions differently. After the
    // refresh below, what such a file held at action 15 sits at 17 in the live record, so the next
    // save writes it in the current numbering.
    bindFromRecord(optionsRecord, version);
    // The bindings section follows the actions as now bound, so that a copy
    // of the record re-binds them the same way.
    refreshBindings(optionsRecord);
    optionsApplyGraphics();
    return 1;
}

std::int32_t careerSave()
{
    std::string path;
    // Checked before anything else, so a refused name makes no folder and leaves the live record
    // unrefreshed.
    if (!namedPath("SavedGames/Career/", saveCurrentName, &path))
        return 0;
    makeFolders({"SavedGames", "SavedGames\\Career"});
    // Has to come before the build: the current points and entrant count live in seasonPoints and
    // fieldSize, and the record holds older values until this copy.
    mirrorIntoRecord(careerRecord);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, now, bytes);
    // The record sum leaves out the time stamp, so saving an unchanged career twice logs the same
    // record sum even when the file sums differ.
    return writeFile(path, bytes, sizeof bytes, recordSum(careerRecord));
}

std::int32_t tuneSave()
{
    std::string path;
    const char* folder = saveTuningFolder(careerClassForTunes());
    if (!*folder || !namedPath(folder, saveCurrentName, &path))
        return 0;
    makeFolders({"SavedGames", "SavedGames\\Tuning", "SavedGames\\Tuning\\TF", "SavedGames\\Tuning\\FC",
                 "SavedGames\\Tuning\\PS"});
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::uint8_t bytes[tuneFileBytes];
    // Two sources meet here: the folder follows the career's class, while the tune comes from the
    // lane of the current player.
    tuneFileBuild(tuningLaneRecords[playerLane()], now, bytes);
    return writeFile(path, bytes, sizeof bytes);
}

std::int32_t optionsSave()
{
    refreshBindings(optionsRecord);
    makeFolders({"SavedGames", "SavedGames\\Options"});
    // A file that does not read as options (another version, damaged) is
    // kept aside rather than lost.
    std::vector<std::uint8_t> old;
    // The parse is used purely as a test, hence the null outputs. This has to happen before
    // writeFile below replaces the old file.
    if (PathFileExistsA(saveOptionsPath) && readFile(saveOptionsPath, old, optionsFileBytes) &&
        !optionsFileParse(old.data(), old.size(), nullptr, nullptr, nullptr)) {
        if (std::rename(playerFilePath(saveOptionsPath).c_str(), playerFilePath(saveOptionsKeptPath).c_str()) == 0)
            std::printf("%s: unreadable, kept as %s\n", saveOptionsPath, saveOptionsKeptPath);
    }
    std::uint8_t bytes[optionsFileBytes];
    optionsFileBuild(optionsRecord, bytes);
    return writeFile(saveOptionsPath, bytes, sizeof bytes);
}

std::int32_t optionsKeepOnline()
{
    std::vector<std::uint8_t> bytes;
    OptionsRecord kept;
    const OptionsRecord& live = optionsRecord;
    // The tests run left to right, so kept is compared only after a parse has filled it. A
    // missing, unreadable or different file falls through to a full save. Differences in other
    // options do not cause a write.
    if (PathFileExistsA(saveOptionsPath) && readFile(saveOptionsPath, bytes, optionsFileBytes) &&
        optionsFileParse(bytes.data(), bytes.size(), &kept, nullptr, nullptr) && kept.difficulty == live.difficulty &&
        kept.onlineChosen == live.onlineChosen && kept.onlineCarClass == live.onlineCarClass &&
        kept.onlineCar == live.onlineCar)
        return 1;
    return optionsSave();
}

std::int32_t careerApplyLoaded()
{
    CareerRecord loaded;
    if (!careerLoad(saveCurrentName, &loaded, nullptr))
        return 0;
    // From here on careerClassForTunes answers with the loaded class, so tune loads and saves use
    // that class's folder.
    careerRecord = loaded;
    mirrorFromRecord(careerRecord);
    tuningCurrentClass = careerRecord.carClass;
    tuningSetClassDefaults();
    return 1;
}

std::int32_t tuneApplyLoaded()
{
    TuningRecord loaded;
    if (!tuneLoad(saveCurrentName, &loaded, nullptr))
        return 0;
    // A tune from another class's folder, or edited by hand, comes inside
    // this class's limits.
    const std::int32_t changed = tuningClampRecord(loaded, careerClassForTunes());
    if (changed > 0)
        std::printf("%s: %d values brought inside the limits of the class\n", saveCurrentName,
                    static_cast<int>(changed));
    // Stored after the clamp, so the lane does not hold the unclamped values in between. A tune
    // that had to be changed still counts as loaded.
    tuningLaneRecords[playerLane()] = loaded;
    EventLine("tuneLoaded").add("name", saveCurrentName).add("lane", playerLane()).add("clamped", changed);
    return 1;
}
