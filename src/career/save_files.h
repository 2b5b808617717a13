// The three kinds of save file under "SavedGames": career profiles, car tunes
// and the options block. Each is a header of three four-character fields
// (magic "ZEPT", a tag, a version), a local time stamp for careers and tunes,
// and one record, little-endian, with no checksum:
//
//   career   "SavedGames/Career/<name>"            996 bytes  "CRER" "1.00" stamp CareerRecord
//   tune     "SavedGames/Tuning/<TF|FC|PS>/<name>"  176 bytes  "TUNE" "1.00" stamp TuningRecord
//   options  "SavedGames/Options/options.dat"      3,340 bytes "OPTN" "1.04" OptionsRecord
//
// Options files of versions 1.02 and 1.03 are read too; a 1.02 file's
// bindings of actions 15 and up belong two actions higher. The online class
// and car (bytes 3132 to 3143 of the record, zero in files written before
// they were kept) load as "none chosen" when they name no class and car of
// it; the rest of the file loads.
//
// Loads read into temporaries and change nothing unless the whole file
// checked: header, length, and every field against its range. Saves never
// write over a file in place: the new bytes go to a temporary that is renamed
// over the old file, so a failure at any byte leaves the old file whole. A
// failure prints its reason; the dialogs show "Load Failed" or "Save Failed".
#pragma once

#include <cstddef>
#include <cstdint>

#include "career/career_record.h"
#include "kit/settings/options_record.h"
#include "car/setup/tuning.h"
#include "platform/win32/systime.h"

constexpr std::size_t saveHeaderBytes = 12;
constexpr std::size_t saveStampBytes = 16;
constexpr std::size_t careerFileBytes = saveHeaderBytes + saveStampBytes + careerRecordBytes;  // 996
constexpr std::size_t tuneFileBytes = saveHeaderBytes + saveStampBytes + tuningRecordBytes;    // 176
constexpr std::size_t optionsFileBytes = saveHeaderBytes + optionsRecordBytes;                 // 3,340

constexpr const char* saveCareerFolder = "SavedGames/Career";
constexpr const char* saveOptionsPath = "SavedGames/Options/options.dat";
// An options file that could not be read is kept here before a save
// replaces it.
constexpr const char* saveOptionsKeptPath = "SavedGames/Options/options.dat.bad";

// The name that career and tune loads and saves use: the slot list and the
// name entry of the load and save page fill it.
constexpr std::size_t saveNameSize = 50;
extern char saveCurrentName[saveNameSize];

// A name a save may take: 1 to 49 characters, none of / \ : * ? " < > | or
// control characters, not starting with "." nor ending with "." or a space,
// and not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension). False with the reason otherwise.
bool saveNameValid(const char* name, const char** error);
// "SavedGames/Tuning/" + the class's folder (no name); empty for a class
// outside 0 to 2.
const char* saveTuningFolder(std::int32_t carClass);

// The files' bytes. The parsers check the header and the length (longer
// input is fine: the rest is ignored) and the record's fields; the outputs,
// each of which may be null, are written only on success.
void careerFileBuild(const CareerRecord& record, const SYSTEMTIME& stamp, std::uint8_t out[careerFileBytes]);
bool careerFileParse(const std::uint8_t* bytes, std::size_t size, CareerRecord* record, SYSTEMTIME* stamp,
                     const char** error);
void tuneFileBuild(const TuningRecord& record, const SYSTEMTIME& stamp, std::uint8_t out[tuneFileBytes]);
bool tuneFileParse(const std::uint8_t* bytes, std::size_t size, TuningRecord* record, SYSTEMTIME* stamp,
                   const char** error);
void optionsFileBuild(const OptionsRecord& record, std::uint8_t out[optionsFileBytes]);
// The version as a number: 102, 103 or 104.
bool optionsFileParse(const std::uint8_t* bytes, std::size_t size, OptionsRecord* record, std::int32_t* version,
                      const char** error);

// Reads "SavedGames/Career/" + name; 1 on success, else 0.
std::int32_t careerLoad(const char* name, CareerRecord* record, SYSTEMTIME* stamp);
// Reads the tune of that name from the folder of the career's class.
std::int32_t tuneLoad(const char* name, TuningRecord* record, SYSTEMTIME* stamp);
// Reads the options file into the live record and binds player 0's actions
// from it; 1 on success, else 0 with nothing changed.
std::int32_t optionsLoad();
// Writes the live career record (its points, player points and entrant count
// refreshed from the event first) under the current save name.
std::int32_t careerSave();
// Writes the lane record of the dialog's player (frontEndCurrentPlayer) into
// the folder of the career's class under the current save name.
std::int32_t tuneSave();
// Refreshes the bindings of the live options record from player 0's actions
// and writes the options file.
std::int32_t optionsSave();
// Writes the options file (as optionsSave) unless it holds the live record's
// difficulty and online class and car already; 1 when the file holds them.
std::int32_t optionsKeepOnline();
// Loads the career of the current save name and makes it current: the record,
// the class's season points, the player's points and the entrant count, and
// the class defaults in the lane tunes. 0 with nothing changed on failure.
std::int32_t careerApplyLoaded();
// Loads the tune of the current save name into the lane record of the
// dialog's player, each value kept inside the class's limits.
std::int32_t tuneApplyLoaded();
