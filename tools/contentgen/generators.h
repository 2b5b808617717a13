// The generators of the game directory, one per kind of content, each in a
// file of its own. A new kind of content is a new file with one function
// (declared below), one line in the list in generators.cpp and one line in
// CMakeLists.txt. A generator reads its tables from context.content and
// writes every file through context.out (write, writeText, writePng), which
// refuses a path another generator wrote. Textures that belong in a track
// level's dictionary go in the list of dictionaries.cpp.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "contentgen/content.h"

namespace contentgen {

struct Generator {
    const char* name;
    void (*run)(Context& context);
};

std::span<const Generator> generatorList();

// Runs every generator in list order into the game directory and finishes
// it; a ContentError names the generator that failed.
void generateAll(const std::filesystem::path& content, const std::filesystem::path& game);

// The generators.
void generateScripts(Context& context);
void generateSounds(Context& context);
void generateWorlds(Context& context);
void generateDictionaries(Context& context);
void generateProps(Context& context);
void generateSky(Context& context);
void generateShadows(Context& context);
void generateVideos(Context& context);
void generateLoadingScreens(Context& context);
void generateMenuArt(Context& context);
void generateMenuPageArt(Context& context);
void generateTuningScreenArt(Context& context);
void generateSelectPagesArt(Context& context);

// The names of the textures the dictionaries of a track's levels hold.
struct Track;
std::vector<std::string> levelTextureNames(const Context& context, const Track& track);
void generateEffectSprites(Context& context);
void generateFontSheets(Context& context);
void generateHudArt(Context& context);
void generateCars(Context& context);
void generateCareerArt(Context& context);
void generateOnlineArt(Context& context);
void generateDesktopIcon(Context& context);

}  // namespace contentgen
