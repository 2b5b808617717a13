// The game script, the object definitions, and each level's file and layouts.
#include <sstream>

#include "contentgen/generators.h"
#include "contentgen/tracks.h"

namespace contentgen {

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string gameScript(const std::vector<Track>& tracks)
{
    std::ostringstream s;
    s << "// The game script: the object definitions and the level list.\n"
      << "// Level n of the game is entry n - 1: odd levels by day, even by night.\n"
      << "totallevels: " << levelCount << "\n"
      << "path2_obd: " << quoted("scripts/objects.obd") << "\n";
    for (const Track& t : tracks)
        for (bool night : {false, true})
            s << "path2_lvl: " << quoted(levelName(t, night)) << " " << quoted(levelFilePath(t, night)) << "\n";
    return s.str();
}

std::string levelFile(const Track& t, bool night)
{
    std::ostringstream s;
    s << "// " << levelName(t, night) << "\n"
      << "path2_bsp: " << quoted(worldPath(t)) << "\n"
      << "path2_tom: " << quoted(layoutPath(t, night, false)) << "\n";
    return s.str();
}

}  // namespace

void generateScripts(Context& context)
{
    const std::vector<Track> tracks = readTracks(context);
    context.out.writeText("scripts/game.gam", gameScript(tracks));
    for (const Track& t : tracks)
        for (bool night : {false, true})
            context.out.writeText(levelFilePath(t, night), levelFile(t, night));
}

}  // namespace contentgen
