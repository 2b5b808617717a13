// The game's side of the engine's memory and files: the four memory functions
// handed to renderEngineInitialise, and the game file system "unc" over C
// files, rooted at the game directory and made the default, so that every
// engine path without a device prefix opens relative to the game directory.
//
// Game paths use "\" and mixed case ("0.DFF", "SCRIPTS\CREDITS.TXT"): "\"
// becomes "/", and a path that does not exist as written is looked up
// component by component without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/memory.h"
#include "engine/fs/file_system.h"

// malloc, free, realloc and calloc; the hints are ignored.
extern const RenderMemoryFuncs gameMemoryFuncs;

constexpr char gameFileSystemName[] = "unc";
constexpr std::int32_t gameFileSlotCount = 20;
// Game paths, like the game directory itself, stay below this many
// characters with the terminator.
constexpr std::size_t gamePathLimit = 260;

// Registers the game file system over the current directory and makes it the
// default: 1, or 0 when the manager is not open, one named "unc" exists or
// the directory cannot be read or is longer than 260 characters.
std::int32_t fileSystemInstallGame();
// Unregisters and frees it when installed.
void fileSystemRemoveGame();

// A game path as a path below the game directory: device prefix dropped, "\"
// made "/", empty and "." components dropped, ".." taken back. fileOpenOk;
// fileOpenPathTooLong for a path of gamePathLimit characters or more;
// fileOpenFailed for a path that names nothing or leaves the game directory.
std::int32_t gamePathNormalise(const char* path, char* out, std::size_t capacity);

// The host path of an existing regular file of the game directory, found as
// the game file system finds the files it opens; false when there is none or
// the game file system is not installed. For the libraries that open files
// themselves.
bool gamePathResolve(const char* path, std::string* full);

// Reports the memory left to the game (a diagnostic; the game's memory
// functions are the C runtime's, which keep no pool to report on).
void memPoolReportAvailable(std::int32_t tag, std::int32_t flags);
