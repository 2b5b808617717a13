// The texture dictionaries: art/level%i.dic for each of the forty track
// levels, holding the textures its world and its props name, painted for
// that track by day or by night, and the props' shared textures with their
// mip levels; and the front end's dictionaries.
#include <functional>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/native_texture.h"
#include "contentgen/generators.h"
#include "contentgen/pictures.h"
#include "contentgen/props.h"

namespace contentgen {

namespace aw = assetwriter;

namespace {

struct LevelTexture {
    std::string name;
    std::function<Picture(const Track&, bool night)> paint;
};

// Every texture a track level's world and props name. The world and the prop
// models are shared; these carry each track's own look.
std::vector<LevelTexture> levelTextures()
{
    std::vector<LevelTexture> list = {
        {"asphalt", [](const Track& t, bool) { return paintAsphalt(t, 128); }},
        {"launchpad", [](const Track& t, bool) { return paintLaunchPad(t, 128); }},
        {"asphalt_plain", [](const Track& t, bool) { return paintPlainAsphalt(t, 64); }},
        {"concrete", [](const Track& t, bool) { return paintConcrete(t, 64); }},
        {"sand", [](const Track& t, bool) { return paintSand(t, 64); }},
        {"ground", [](const Track& t, bool) { return paintGround(t, 128); }},
        {"wall", [](const Track& t, bool) { return paintWall(t, 128, 32); }},
        {"catchwall", [](const Track&, bool) { return paintCatchWall(64, 32); }},
        {"metal", [](const Track&, bool) { return paintMetal(16); }},
        {"stands_01", [](const Track& t, bool) { return paintStands(t, 64); }},
        {"crowd_01", [](const Track& t, bool night) { return paintCrowd(t, 128, 64, night); }},
        {"roof_01", [](const Track& t, bool) { return paintRoof(t, 32); }},
        {"tower_01", [](const Track& t, bool night) { return paintTower(t, 64, night); }},
        {"lamp_01", [](const Track&, bool night) { return paintLamp(32, 16, night); }},
    };
    for (int i = 0; i < 4; ++i)
        list.push_back({"zeptboard" + std::to_string(i),
                        [i](const Track&, bool night) { return paintDisplayBoard(i, 128, 16, night); }});
    for (std::size_t i = 0; i < 4; ++i)
        list.push_back({"sign_0" + std::to_string(i + 1),
                        [i](const Track& t, bool) { return paintSign(t.sponsors[i], 128, 32); }});
    return list;
}

std::vector<std::uint8_t> dictionary(const std::vector<aw::D3d8NativeTexture>& textures)
{
    std::vector<aw::DictionaryTexture> entries;
    for (const aw::D3d8NativeTexture& t : textures)
        entries.push_back({aw::d3d8NativeTextureWriter(t), {}});
    aw::ChunkWriter w;
    w.textureDictionaryChunk(1, entries);
    return w.data();
}

// The front end's dictionaries, one per game mode. No art of ours is tied
// to them yet; they exist so that every mode's load finds its file.
const char* const frontEndDictionaries[] = {
    "art/level0.dic",       "art/level0_vs.dic",     "art/level0_quick.dic",
    "art/level0_event.dic", "art/level0_career.dic", "art/level0_ghost.dic",
};

}  // namespace

std::vector<std::string> levelTextureNames(const Context& context, const Track& track)
{
    std::vector<std::string> names;
    for (const LevelTexture& t : levelTextures())
        names.push_back(t.name);
    for (const PropPicture& p : propPictures(readProps(context)))
        if (p.trees == Trees::None || p.trees == track.trees)
            names.push_back(p.name);
    return names;
}

aw::D3d8NativeTexture compressed(const std::string& name, const Picture& p)
{
    // Soft edges keep four bits of alpha; the rest are cut out or opaque.
    bool soft = false;
    for (const Rgba& c : p.pixels)
        soft |= c[3] > 8 && c[3] < 247;
    return aw::d3d8CompressedTextureFromRgba(name, static_cast<std::uint16_t>(p.width),
                                             static_cast<std::uint16_t>(p.height), p.pixels, soft ? 3 : 1, true);
}

void generateDictionaries(Context& context)
{
    const std::vector<LevelTexture> list = levelTextures();
    const std::vector<PropPicture> shared = propPictures(readProps(context));
    for (const Track& t : readTracks(context))
        for (bool night : {false, true}) {
            std::vector<aw::D3d8NativeTexture> textures;
            for (const LevelTexture& lt : list)
                textures.push_back(compressed(lt.name, lt.paint(t, night)));
            for (const PropPicture& p : shared)
                if (p.trees == Trees::None || p.trees == t.trees)
                    textures.push_back(compressed(p.name, p.picture));
            context.out.write(levelDictionaryPath(night ? t.nightLevel() : t.dayLevel()), dictionary(textures));
        }
    for (const char* path : frontEndDictionaries)
        context.out.write(path, dictionary({}));
}

}  // namespace contentgen
