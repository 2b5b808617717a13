// Where the game's files are.
//
// Run from a game directory (build/game, or any copy the player may write),
// everything is in the current directory, as ever: the content, ZEPT.ini and
// the saves.
//
// Installed (`cmake --install`), the program's game directory is
// <prefix>/share/games/zept beside <prefix>/bin/zept, and it holds the file
// "installed" that only the install writes: that is how the program knows.
// It then makes that directory current, so that the content is read from it
// as ever, and the player's own files go to the user's folders instead:
// "ZEPT.ini" to $XDG_CONFIG_HOME/zept (~/.config/zept), the saves
// ("SavedGames/...", tunes and key maps among them) to $XDG_DATA_HOME/zept
// (~/.local/share/zept). Both folders are made 0700 when missing; the
// remembered password's key lives under the first (platform/crypt).
#pragma once

#include <string>

// The install's mark in the game directory it puts beside the program.
constexpr const char* installedMarkName = "installed";

// When the program at programPath (null: this process's own) is an installed
// one, makes its game directory current, makes the user's folders and gives
// the player a ZEPT.ini from the game directory when they have none; true
// then. False, with nothing changed, for a program that is not installed.
// Called once at the start of a run, before anything reads the game's files.
bool gameDirsEnterInstalled(const char* programPath = nullptr);
// True after gameDirsEnterInstalled found an install.
bool gameDirsInstalled();
// Back to a plain game directory (the current directory stays). For tests.
void gameDirsLeaveInstalled();

// Where a file of the player's named by a path relative to the game directory
// ("ZEPT.ini", ".\ZEPT.ini", "SavedGames/Career/Ann", "SavedGames\Tuning")
// lives: in a game directory, the path itself; installed, under the user's
// folders. Any other path (content, an absolute path) is returned as given.
std::string playerFilePath(const char* path);

// $XDG_CONFIG_HOME/zept when that is absolute, else ~/.config/zept.
std::string userConfigDirectory();
// $XDG_DATA_HOME/zept when that is absolute, else ~/.local/share/zept.
std::string userDataDirectory();
// Makes the folder and every missing one above it, 0700; true when the
// folder is there.
bool makePrivateDirectories(const std::string& path);
