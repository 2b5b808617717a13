// The generated game directory read back by the engine's own readers, as the
// game starts them (its plug-ins, its file system over the game directory):
// every dictionary with the textures its level names, every world with its
// sectors, materials and collision data standing where the car code measures
// the walls, every model with its atomic and textures, every picture.
#include <gtest/gtest.h>

#include <set>

#include "kit/engine/engine_util.h"
#include "contentgen/generators.h"
#include "contentgen/tracks.h"
#include "engine/collision/collision_data.h"
#include "engine/collision/collision_query.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/imageio/png_reader.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "content_engine.h"
#include "engine_test_helpers.h"
#include "generated_game.h"

namespace {

namespace fs = std::filesystem;

class ContentReadBack : public ContentEngineTest {
protected:
    // The textures of a dictionary by name.
    static std::set<std::string> textureNames(TextureDictionary* dictionary)
    {
        std::set<std::string> names;
        texDictVisitTextures(
            dictionary,
            [](Texture* t, void* out) {
                static_cast<std::set<std::string>*>(out)->insert(t->name);
                return t;
            },
            &names);
        return names;
    }

    // Every material of a list that names a texture has found it: in the
    // current dictionary or in the folder the loader pointed the search at.
    static void expectTexturesFound(const MaterialList& list, const std::string& what)
    {
        for (std::int32_t i = 0; i < list.count; ++i) {
            const Material* m = list.materials[i];
            ASSERT_NE(m, nullptr) << what;
            if (m->texture) {
                EXPECT_NE(m->texture->raster, nullptr) << what << ": " << m->texture->name;
            }
        }
    }
};

std::vector<std::string> filesEndingIn(const std::string& ending)
{
    std::vector<std::string> out;
    for (const std::string& f : listFiles(generatedGame()))
        if (f.size() > ending.size() && f.compare(f.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(f);
    return out;
}

// The materials of a model's or a world's file that name a texture, read
// from the file's texture chunks: the chunk type 6 followed by its struct
// and its name string.
std::size_t namedTextures(const std::vector<std::uint8_t>& bytes)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + 36 < bytes.size(); i += 4)
        if (bytes[i] == 6 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0 && bytes[i + 12] == 1 &&
            bytes[i + 13] == 0 && bytes[i + 28] == 2 && bytes[i + 29] == 0)
            ++n;
    return n;
}

TEST_F(ContentReadBack, LevelDictionariesHoldEveryTextureTheirLevelNames)
{
    contentgen::Output unused(fs::temp_directory_path() / "zept-contentgen-unused");
    contentgen::Context context{ZEPT_CONTENT_DIR, unused};
    const std::vector<contentgen::Track> tracks = contentgen::readTracks(context);
    for (int level = 1; level <= 40; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::vector<std::string> names =
            contentgen::levelTextureNames(context, tracks[static_cast<std::size_t>(level - 1) / 2]);
        const std::set<std::string> wanted(names.begin(), names.end());
        const std::string path = "art/level" + std::to_string(level) + ".dic";
        TextureDictionary* dictionary = texDictionaryLoad(path.c_str());
        ASSERT_NE(dictionary, nullptr) << describe(takeError());
        EXPECT_EQ(textureNames(dictionary), wanted);
        texDictVisitTextures(
            dictionary,
            [](Texture* t, void*) {
                // Compressed, with every mip level down to one texel.
                EXPECT_NE(t->raster, nullptr) << t->name;
                if (t->raster) {
                    EXPECT_GT(rasterGetNumLevels(t->raster), 4) << t->name;
                }
                return t;
            },
            nullptr);
        texDictionaryDestroyAll(dictionary);
    }
    for (const char* mode : {"", "_vs", "_quick", "_event", "_career", "_ghost"}) {
        const std::string path = std::string("art/level0") + mode + ".dic";
        TextureDictionary* dictionary = texDictionaryLoad(path.c_str());
        ASSERT_NE(dictionary, nullptr) << path;
        EXPECT_TRUE(textureNames(dictionary).empty()) << path;
        texDictionaryDestroyAll(dictionary);
    }
    EXPECT_EQ(takeError(), noError);
}

// The parameter along a line of its first hit on the world, or -1.
float firstHit(SceneWorld* world, Vector3 from, Vector3 to)
{
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = {from, to};
    float nearest = 2.0f;
    collisionWorldTriangleQuery(
        world, &q,
        [](CollisionQuery*, WorldSector*, CollisionTriangle* t, float d, void* data) {
            float& n = *static_cast<float*>(data);
            n = std::min(n, d);
            return t;
        },
        &nearest);
    return nearest > 1.0f ? -1.0f : nearest;
}

TEST_F(ContentReadBack, WorldsReadWithSectorsMaterialsAndCollision)
{
    const auto levels = scriptLines(readText("scripts/game.gam"), "path2_lvl:");
    ASSERT_EQ(levels.size(), 40u);
    for (std::size_t i = 0; i < levels.size(); i += 2) {
        const std::string& name = levels[i][0];
        SCOPED_TRACE(name);
        const std::string world = scriptLines(readText(levels[i][1]), "path2_bsp:").at(0).at(0);
        const std::string dictionaryPath = "art/level" + std::to_string(i + 1) + ".dic";
        TextureDictionary* dictionary = texDictionaryLoad(dictionaryPath.c_str());
        ASSERT_NE(dictionary, nullptr);
        SceneWorld* w = worldLoadBsp(world.c_str());
        ASSERT_NE(w, nullptr) << world << ": " << describe(takeError());

        // Every material finds its texture in the level's dictionary.
        EXPECT_EQ(static_cast<std::size_t>(w->materials.count), namedTextures(readBytes(world)));
        for (std::int32_t m = 0; m < w->materials.count; ++m) {
            const Texture* t = w->materials.materials[m]->texture;
            ASSERT_NE(t, nullptr) << "material " << m;
            EXPECT_EQ(t->dictionary, dictionary) << t->name;
        }

        // Sectors, each with triangles and a collision tree over them.
        struct Leaves {
            int count = 0, empty = 0, withoutTree = 0;
        } leaves;
        worldVisitSectors(
            w,
            [](WorldSector* s, void* data) {
                auto& l = *static_cast<Leaves*>(data);
                ++l.count;
                l.empty += s->triangleCount == 0;
                const CollisionData* tree = sectorGetCollisionData(s);
                l.withoutTree += !tree || tree->triangleCount != s->triangleCount;
                return s;
            },
            &leaves);
        const bool sandTrap = name.rfind("maplegrove", 0) != 0;
        EXPECT_EQ(leaves.count, sandTrap ? 10 : 11);
        EXPECT_EQ(leaves.empty, 0);
        EXPECT_EQ(leaves.withoutTree, 0);

        // Where the car code measures: the lane walls from 6 feet out, the
        // catch wall at the end of the run-off, nothing behind the start.
        const float wall = firstHit(w, {0.0f, 0.01f, 1.8288f}, {1.5f, 0.01f, 1.8288f}) * 1.5f;
        EXPECT_NEAR(wall, 0.907824f, 1e-4f);
        EXPECT_NEAR(firstHit(w, {0.0f, 0.01f, 1.8288f}, {-1.5f, 0.01f, 1.8288f}) * 1.5f, 0.907824f, 1e-4f);
        const float runOff = firstHit(w, {0.0f, 0.03f, 84.490555f}, {0.0f, 0.03f, 90.586555f});
        if (sandTrap) {
            EXPECT_NEAR(84.490555f + runOff * 6.096f, 90.52f, 1e-3f);
        } else {
            EXPECT_EQ(runOff, -1.0f);
        }
        EXPECT_EQ(firstHit(w, {0.0f, 0.5f, -4.81584f}, {0.0f, 0.5f, -6.64464f}), -1.0f);
        // The strip under the lanes, and the sand trap a little lower.
        EXPECT_NEAR(firstHit(w, {0.455f, 1.0f, 20.0f}, {0.455f, -1.0f, 20.0f}), 0.5f, 1e-4f);
        if (sandTrap) {
            EXPECT_NEAR(firstHit(w, {0.455f, 1.0f, 87.0f}, {0.455f, -1.0f, 87.0f}), 0.5025f, 1e-4f);
        }

        worldDestroy(w);
        texDictionaryDestroyAll(dictionary);
    }
    EXPECT_EQ(takeError(), noError);
}

TEST_F(ContentReadBack, ModelsReadWithOneAtomicAndTheirTextures)
{
    const std::vector<std::string> models = filesEndingIn(".dff");
    ASSERT_GT(models.size(), 60u);
    TextureDictionary* dictionary = texDictionaryLoad("art/level1.dic");
    ASSERT_NE(dictionary, nullptr);
    for (const std::string& path : models) {
        SCOPED_TRACE(path);
        Clump* clump = modelLoadDff(path.c_str());
        ASSERT_NE(clump, nullptr) << describe(takeError());
        std::vector<Atomic*> atomics;
        clumpVisitAtomics(
            clump,
            [](Atomic* a, void* out) {
                static_cast<std::vector<Atomic*>*>(out)->push_back(a);
                return a;
            },
            &atomics);
        ASSERT_EQ(atomics.size(), 1u);
        const Geometry* g = atomics[0]->geometry;
        ASSERT_NE(g, nullptr);
        EXPECT_GT(g->vertexCount, 2);
        EXPECT_GT(g->triangleCount, 0);
        std::size_t textured = 0;
        for (std::int32_t m = 0; m < g->materials.count; ++m)
            textured += g->materials.materials[m]->texture != nullptr;
        EXPECT_EQ(textured, namedTextures(readBytes(path)));
        expectTexturesFound(g->materials, path);
        clumpDestroy(clump);
    }
    texDictionaryDestroyAll(dictionary);
    EXPECT_EQ(takeError(), noError);
}

TEST_F(ContentReadBack, PicturesReadThroughTheEnginesReader)
{
    const std::vector<std::string> pictures = filesEndingIn(".png");
    ASSERT_GT(pictures.size(), 40u);
    for (const std::string& path : pictures) {
        Image* image = imageReadPng(path.c_str());
        ASSERT_NE(image, nullptr) << path << ": " << describe(takeError());
        EXPECT_GT(image->width, 0);
        EXPECT_GT(image->height, 0);
        imageDestroy(image);
    }
}

}  // namespace
