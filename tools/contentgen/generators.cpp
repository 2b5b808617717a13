/*
 * Keeps the table of content generators and runs it front to back, with one Context, and so one
 * Output, shared by the whole run.
 */
#include "contentgen/generators.h"

namespace contentgen {

namespace {

// In the order they run. Each writes files of its own only.
constexpr Generator generators[] = {
    {"scripts", generateScripts},
    {"sounds", generateSounds},
    {"worlds", generateWorlds},
    {"dictionaries", generateDictionaries},
    {"props", generateProps},
    {"sky", generateSky},
    {"shadows", generateShadows},
    {"effect sprites", generateEffectSprites},
    {"font sheets", generateFontSheets},
    {"HUD art", generateHudArt},
    {"videos", generateVideos},
    {"loading screens", generateLoadingScreens},
    {"menu art", generateMenuArt},
    {"career art", generateCareerArt},
    {"cars", generateCars},
    {"menu page art", generateMenuPageArt},
    {"tuning screen art", generateTuningScreenArt},
    {"select page art", generateSelectPagesArt},
    {"online art", generateOnlineArt},
    {"desktop icon", generateDesktopIcon},
};

}  // namespace

std::span<const Generator> generatorList()
{
    // The span views a table with static storage, so it stays valid after the return and callers
    // need no copy.
    return generators;
}

void generateAll(const std::filesystem::path& content, const std::filesystem::path& game)
{
    Output out(game);
    Context context{content, out};
    for (const Generator& g : generators) {
        try {
            g.run(context);
        } catch (const ContentError& e) {
            // The entry's name goes in front, as in "HUD art: no HUD picture called x"; exceptions
            // of unrelated types pass through without it.
            throw ContentError(std::string(g.name) + ": " + e.what());
        }
    }
    // Reached only once the whole list has succeeded, since the rethrow above leaves the function
    // first.
    out.finish();
}

}  // namespace contentgen
