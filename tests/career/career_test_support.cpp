/*
 * Keeps the career tests apart from one another and lets them build save files byte by byte. The
 * put and get helpers work on a buffer that already has its full size, in little-endian order, and
 * throw when an offset lies beyond it. SaveFixture fixes the clock and resets the live records
 * before a test, then undoes both afterwards.
 */
#include "career_test_support.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/input/input_bindings.h"
#include "car/event/event_ladder.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "platform/win32/file_replace.h"

void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

void putI32(Bytes& b, std::size_t at, std::int32_t v)
{
    putU32(b, at, static_cast<std::uint32_t>(v));
}

void putF32(Bytes& b, std::size_t at, float v)
{
    // Stores the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
    putU32(b, at, std::bit_cast<std::uint32_t>(v));
}

void putText(Bytes& b, std::size_t at, const char* text)
{
    // The terminator is not written, so bytes after the text keep what they held.
    for (std::size_t i = 0; text[i]; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(text[i]);
}

std::uint32_t getU32(const Bytes& b, std::size_t at)
{
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

Bytes readBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty buffer, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code a missing folder yields an empty list instead of an exception. The order
    // of the names is not defined.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

void resetLiveState()
{
    careerRecord = CareerRecord{};
    // The name goes in after the record is replaced, or it would be lost.
    careerSetPlayerName(&careerRecord, "Player");
    optionsRecordDefaults(&optionsRecord);
    std::copy(std::begin(initialSeasonPoints), std::end(initialSeasonPoints), seasonPoints);
    fieldSize = 0;
    tuningCurrentClass = 0;
    tuningLaneRecords[0] = tuningClassDefaults[0];
    tuningLaneRecords[1] = tuningClassDefaults[0];
    frontEndCurrentPlayer = 0;
    saveCurrentName[0] = '\0';
    playerActionMaps[0].Clear();
    saveSystemInit();
}

namespace {

void fixedClock(SYSTEMTIME* out)
{
    *out = fixedStamp;
}

}  // namespace

void SaveFixture::SetUp()
{
    win32SetLocalTimeSource(fixedClock);
    resetLiveState();
}

void SaveFixture::TearDown()
{
    // Clock and write hook are global and would otherwise carry over into the next test.
    win32SetLocalTimeSource(nullptr);
    fileReplaceSetWriteHook(nullptr);
    resetLiveState();
}
