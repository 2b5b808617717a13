// The game script, the object definitions, and each level's file and
// layouts, in the script syntax the game reads: a keyword ending in ":" and
// its arguments a line, strings in double quotes, "//" comments. Layout files
// give vectors with z up: a world point (x, y, z) is written (x, -z, y).
#include <cstdio>
#include <set>
#include <sstream>

#include "contentgen/cars.h"
#include "contentgen/generators.h"
#include "contentgen/layouts.h"
#include "contentgen/props.h"
#include "contentgen/tracks.h"

namespace contentgen {

namespace {

// Adds the surrounding quotes and nothing else. No character is escaped, so the text must not
// itself contain a double quote.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Four decimals (a millimetre), without trailing zeros.
std::string number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
    std::string out = text;
    // "%.4f" puts a point and four digits after any finite value, so the zeros stripped here are
    // fractional ones only: 12.5000 becomes 12.5, while 100.0000 becomes "100." and then loses its
    // point below. Without the point in the text, 100 would shrink to 1.
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.')
        out.pop_back();
    // A tiny negative such as -0.00001 prints as -0.0000 and is stripped to "-0", and fileVector's
    // negation turns a z of 0 into the same. Both are written as plain 0.
    return out == "-0" ? "0" : out;
}

// The point (1, 2, 3) comes out as "1 -3 2": the height moves to the last place and the old z
// changes sign.
std::string fileVector(const strip::Point& p)
{
    return number(p.x) + " " + number(-p.z) + " " + number(p.y);
}

// What one define_obj line needs. An empty setup leaves the routine off the line, and a path of
// "none" stands for no model.
struct Definition {
    std::string name, kind, path, setup;
};

// Every definition of the game: the sky, the camera points, the track
// shadows, the props, and the car parts and race objects.
std::vector<Definition> definitions(const std::vector<Track>& tracks, const std::vector<PropDefinition>& props)
{
    std::vector<Definition> list = {
        {"skydome", "basic", "art/levels/skydomes/skydome.dff", ""},
        {"mountains", "basic", "art/levels/skydomes/mountains.dff", ""},
    };
    for (int i = 0; i < cameraPointCount; ++i)
        list.push_back({cameraDefinition(i), "code", "none", "Camera"});
    for (const Track& t : tracks)
        for (bool night : {false, true})
            list.push_back({shadowDefinition(t, night), "basic", shadowModelPath(t, night), ""});
    // A prop of kind "code" gets "none" whatever its modelPath says, as the camera points do
    // above.
    for (const PropDefinition& p : props)
        list.push_back({p.name, p.kind, p.kind == "code" ? "none" : p.modelPath(), p.setup});
    for (const CarDefinition& c : carDefinitions())
        list.push_back({c.name, "basic", c.path, ""});
    return list;
}

// Writes the list in the order given and throws ContentError on a repeated name, so two sources in
// definitions() cannot both claim one.
std::string definitionFile(const std::vector<Definition>& list)
{
    std::ostringstream s;
    s << "// The object definitions: name, kind, model, and the set-up routine of\n"
      << "// its objects. Only define_obj: lines and comments belong here.\n";
    std::set<std::string> names;
    for (const Definition& d : list) {
        std::string lower;
        for (char c : d.name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The lower-case copy serves only this test: "Cone" and "cone" count as the same name,
        // while the line below keeps the spelling as given. insert's second is false when the name
        // was already there.
        if (!names.insert(lower).second)
            throw ContentError("the definition \"" + d.name + "\" is made twice");
        s << "define_obj: " << quoted(d.name) << " " << d.kind << " " << quoted(d.path);
        if (!d.setup.empty())
            s << " " << quoted("setupAs " + d.setup);
        s << "\n";
    }
    return s.str();
}

// Day before night within each track fixes the numbering: the track at index 1 gets entries 2 and
// 3, which are levels 3 and 4. The total comes from levelCount, not from the list, so it must stay
// at twice the number of tracks.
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

// Names the ordinary layout only (the last argument of layoutPath is false). The alternative one
// is written by generateScripts but not referred to here.
std::string levelFile(const Track& t, bool night)
{
    std::ostringstream s;
    s << "// " << levelName(t, night) << ": the world and the layout of its objects.\n"
      << "path2_bsp: " << quoted(worldPath(t, night)) << "\n"
      << "path2_tom: " << quoted(layoutPath(t, night, false)) << "\n";
    return s.str();
}

std::string layoutFile(const Track& t, bool night, bool alternative, const TrackLayout& layout,
                       const std::set<std::string>& defined)
{
    std::ostringstream s;
    s << "// " << levelName(t, night) << (alternative ? ", alternative layout" : "")
      << ": the objects, the camera points and the AI paths.\n";
    for (const Placement& p : layout.objects) {
        // The lookup is by exact spelling, case included, unlike the duplicate test in
        // definitionFile. Stopping here keeps a layout from naming an object that objects.obd
        // lacks.
        if (!defined.count(p.definition))
            throw ContentError("the layout of " + t.key + " places \"" + p.definition + "\", which is not defined");
        s << "begin_obj: " << quoted(p.definition) << "\n"
          << "pos: " << fileVector(p.position) << "\n";
        // Heading 0 and scale 1 write no line. The heading is the third number because the file's
        // third axis is up.
        if (p.heading != 0.0f)
            s << "rotate: 0 0 " << number(p.heading) << "\n";
        if (p.scale != 1.0f)
            s << "scale: " << number(p.scale) << " " << number(p.scale) << " " << number(p.scale) << "\n";
        // One of the two forms is written for every object. The property lines go out exactly as
        // the placement holds them, unquoted.
        if (p.userProps.empty()) {
            s << "no_userprops:\n";
        } else {
            s << "begin_userprops:\n";
            for (const std::string& line : p.userProps)
                s << line << "\n";
            s << "end_userprops:\n";
        }
        s << "end_obj:\n";
    }
    for (const AiNode& n : layout.nodes)
        s << "begin_ai_object: " << quoted(n.name) << "\n"
          << "pos_ai_obj: " << fileVector(n.position) << "\n"
          << "no_ai_obj_props:\n"
          << "end_ai_object:\n";
    // Connectors refer to nodes by name, so the nodes are written first. A pair "a", "b" is named
    // "a-b".
    for (const auto& [from, to] : layout.connectors)
        s << "begin_ai_connector: " << quoted(from + "-" + to) << "\n"
          << "ai_vertex_1: " << quoted(from) << "\n"
          << "ai_vertex_2: " << quoted(to) << "\n"
          << "no_ai_con_props:\n"
          << "end_ai_connector:\n";
    return s.str();
}

}  // namespace

// The definitions are built before anything is written, because each layout is checked against
// their names. definitionFile and layoutFile can throw after earlier files have already gone to
// the output, so an error may leave a partial set.
void generateScripts(Context& context)
{
    const std::vector<Track> tracks = readTracks(context);
    const std::vector<PropDefinition> props = readProps(context);
    const std::vector<Definition> list = definitions(tracks, props);
    std::set<std::string> defined;
    for (const Definition& d : list)
        defined.insert(d.name);
    context.out.writeText("scripts/game.gam", gameScript(tracks));
    context.out.writeText("scripts/objects.obd", definitionFile(list));
    for (const Track& t : tracks)
        for (bool night : {false, true}) {
            context.out.writeText(levelFilePath(t, night), levelFile(t, night));
            // Each track ends up with four layouts, ordinary and alternative for day and for
            // night, all from the same props.
            for (bool alternative : {false, true})
                context.out.writeText(layoutPath(t, night, alternative),
                                      layoutFile(t, night, alternative, trackLayout(t, props, night, alternative),
                                                 defined));
        }
}

}  // namespace contentgen
