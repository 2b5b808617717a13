/*
 * Checks how the start tree and the scoreboard show the race by swapping textures on a track
 * model. The fixture builds a small model whose materials carry chosen texture names, and fills a
 * current dictionary with the textures to swap in. Creating a tree or board object finds its
 * materials by those names; running its code then reads the cars in the lane slots and the race
 * globals, and the tests read the result back through textureOf. Objects have to go before the
 * model, since destroying one puts the model's own textures back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "car/car_data.h"
#include "car/race.h"
#include "car/start/timing.h"
#include "car/start/track_models.h"
#include "car/start/tree_lights.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_attach.h"
#include "objects/objects.h"
#include "test_device.h"

namespace {

// A model of one atomic whose triangles each use a material with a texture of
// the given names, all vertices prelit black; and a texture dictionary of
// named textures, current, as the level art makes it.
class TrackModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        objectPoolInit();
        dictionary = texDictCreate();
        texDictMakeCurrent(dictionary);
        // The lane slots and tree flags are globals, so they are cleared here to keep one test's
        // race out of the next.
        for (CarLaneSlot& slot : carLaneSlots)
            slot = CarLaneSlot{};
        treeRunning = treeGreen = 0;
    }
    void TearDown() override
    {
        // The order matters: a destroyed object writes the original textures back into the clump's
        // materials, so the clump must still exist at this point. The dictionary goes last, after
        // its users.
        for (GenObject* object : objects)
            objectDestroy(object);
        objectReclaimDead();
        if (clump)
            clumpDestroy(clump);
        texDictDestroy(dictionary);
        // The slots point at cars that were locals of the test body and are gone by now.
        for (CarLaneSlot& slot : carLaneSlots)
            slot = CarLaneSlot{};
    }

    Texture* named(const std::string& name)
    {
        Texture* texture = textureCreate(nullptr);
        textureSetName(texture, name.c_str());
        return texture;
    }
    void addToDictionary(const std::vector<std::string>& names)
    {
        // Unlike in build, the new texture is not released here: it stays with the dictionary,
        // which TearDown destroys.
        for (const std::string& name : names)
            texDictAddTexture(dictionary, named(name));
    }
    void build(const std::vector<std::string>& materialNames)
    {
        const auto count = static_cast<std::int32_t>(materialNames.size());
        clump = clumpCreate();
        clump->frame = frameCreate();
        // Each triangle gets three vertices of its own, so recolouring one material's triangle
        // cannot touch its neighbour. Name i becomes material i, triangle i and vertices 3i to 3i
        // + 2.
        geometry = geometryCreate(3 * count, count, geometryPositions | geometryPrelit);
        geometryBeginEdit(geometry, geometryLockAll);
        for (std::int32_t i = 0; i < count; ++i) {
            Material* material = materialCreate();
            Texture* texture = named(materialNames[static_cast<std::size_t>(i)]);
            materialSetTexture(material, texture);
            // The material holds its own reference, so dropping the creator's one leaves the
            // texture alive for textureOf.
            textureRelease(texture);
            materialListAppendMaterial(&geometry->materials, material);
            materialRelease(material);
            const auto v = static_cast<std::uint16_t>(3 * i);
            geometry->triangles[i] =
                GeometryTriangle{{v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2)},
                                 static_cast<std::uint16_t>(i)};
            for (std::int32_t k = 0; k < 3; ++k) {
                // The three points lie on one line, so the triangle has no area; the tests look at
                // textures and colours, not at shapes.
                geometry->morphTargets[0].positions[v + k] = Vector3{static_cast<float>(i), static_cast<float>(k), 0.0f};
                geometry->prelit[v + k] = ColourRGBA{0, 0, 0, 255};
            }
        }
        geometryEndEdit(geometry);
        Atomic* atomic = atomicCreate();
        atomicSetGeometry(atomic, geometry, 0);
        // The atomic now keeps the geometry alive. The fixture's pointer is a plain view of it,
        // valid as long as the clump exists.
        geometryRelease(geometry);
        TransformFrame* frame = frameCreate();
        atomicAttachToFrame(atomic, frame);
        frameAddChild(clump->frame, frame);
        clumpAddAtomic(clump, atomic);
    }
    std::string textureOf(std::int32_t material) const
    {
        const Texture* t = geometry->materials.materials[material]->texture;
        return t ? t->name : "";
    }
    void place(CarData* car, std::int32_t lane)
    {
        // The slot and the car's own lane fields are set together so that they agree; lane 0 is
        // left and lane 1 is right.
        carLaneSlots[lane].car = car;
        car->lane = lane;
        car->inRightLane = lane;
    }

    TestEngine engine{0x40000, worldPluginAttach};
    TextureDictionary* dictionary = nullptr;
    Clump* clump = nullptr;
    Geometry* geometry = nullptr;
    // Objects listed here are destroyed by TearDown, so a test that destroys one itself must also
    // take it off the list.
    std::vector<GenObject*> objects;
};

TEST_F(TrackModelTest, MaterialsFoundByTextureNameInAnyCase)
{
    build({"asphalt", "TREE_GREEN_LIGHT_L", "slot_3_R"});
    // Two of the three names match although their case differs. The missing one must yield a null
    // material and atomic index -1, which differs from 0, the index of the model's single atomic.
    const char* const names[] = {"tree_green_light_l", "missing", "slot_3_r"};
    Material* found[3];
    std::int32_t atomicIndex[3];
    EXPECT_EQ(trackModelFindMaterials(clump, names, 3, found, atomicIndex), 2);
    EXPECT_EQ(found[0], geometry->materials.materials[1]);
    EXPECT_EQ(atomicIndex[0], 0);
    EXPECT_EQ(found[1], nullptr);
    EXPECT_EQ(atomicIndex[1], -1);
    EXPECT_EQ(found[2], geometry->materials.materials[2]);
    EXPECT_EQ(trackModelFindMaterials(nullptr, names, 3, found, atomicIndex), 0);
}

TEST_F(TrackModelTest, TreeLampsShowEachColumnsCar)
{
    // The order fixes the material numbers used below: 0 to 4 are the left column from pre-stage
    // to red, and 5 to 9 are the right column in the same order.
    const std::vector<std::string> lamps = {
        "tree_prestagelight_l", "tree_stagelight_l", "tree_green_yellow_l", "tree_green_light_l", "tree_green_red_l",
        "tree_prestagelight",   "tree_stagelight",   "tree_green_yellow",   "tree_green_light",   "tree_green_red"};
    std::vector<std::string> model = lamps;
    model.push_back("tree_post");
    build(model);
    addToDictionary({"tree_green_dim", "tree_green_lit", "tree_yellow_dim", "tree_yellow_lit", "tree_red_dim",
                     "tree_red_lit", "tree_amber_dim", "tree_amber_lit"});
    GenObject* tree = treeLightsCreate(clump);
    ASSERT_NE(tree, nullptr);
    objects.push_back(tree);
    EXPECT_EQ(textureOf(0), "tree_yellow_dim");
    EXPECT_EQ(textureOf(2), "tree_amber_dim");
    EXPECT_EQ(textureOf(9), "tree_red_dim");
    EXPECT_EQ(geometry->prelit[0].red, 255) << "lamp triangles made white";
    // Vertex 30 is the first of material 10, the post appended after the ten lamps; the last lamp
    // ends at vertex 29.
    EXPECT_EQ(geometry->prelit[30].red, 0) << "the post keeps its colours";

    CarData left{};
    CarData right{};
    place(&left, 0);
    place(&right, 1);
    // A staged car lights both its pre-stage and stage lamps. The right car differs in phase and
    // has a foul tick, which shows that the columns are driven separately.
    left.racePhase = phaseStaged;
    right.racePhase = phaseRunOver;
    right.foulTick = 500;
    // The tree is running but not green, so the left column has its amber lit and its green still
    // dim.
    treeRunning = 1;
    tree->visible = 1;
    treeLightCode(tree);
    EXPECT_EQ(textureOf(0), "tree_yellow_lit");
    EXPECT_EQ(textureOf(1), "tree_yellow_lit");
    EXPECT_EQ(textureOf(2), "tree_amber_lit");
    EXPECT_EQ(textureOf(3), "tree_green_dim");
    EXPECT_EQ(textureOf(7), "tree_amber_lit") << "the fouled car's column shows amber";
    EXPECT_EQ(textureOf(9), "tree_red_lit");

    objectDestroy(tree);
    // Without this TearDown would destroy the tree a second time.
    objects.clear();
    EXPECT_EQ(textureOf(0), "tree_prestagelight_l") << "the model's own textures come back";
    EXPECT_EQ(textureOf(9), "tree_green_red");
}

TEST_F(TrackModelTest, ScoreboardShowsAFinishedRun)
{
    std::vector<std::string> slots;
    // The left side fills materials 0 to 9 and the right side 10 to 19, so a digit's place in the
    // text is also its material number on the left.
    for (char side : {'L', 'R'})
        for (int i = 1; i <= 10; ++i)
            slots.push_back("slot_" + std::to_string(i) + "_" + side);
    build(slots);
    std::vector<std::string> digits = {"number_black"};
    for (int d = 0; d <= 9; ++d)
        digits.push_back("score_0" + std::to_string(d) + "_l");
    addToDictionary(digits);
    GenObject* board = scoreBoardCreate(clump);
    ASSERT_NE(board, nullptr);
    objects.push_back(board);
    EXPECT_EQ(textureOf(0), "number_black");

    CarData left{};
    CarData right{};
    place(&left, 0);
    place(&right, 1);
    left.racePhase = phasePastFinish;
    left.slip.elapsedTime = 4512;
    left.slip.trapSpeed = 330.12f;
    right.racePhase = phaseLaunched;
    raceRunStarted = 0;
    scoreBoardCode(board);
    const char* expected = "0451233012";
    // Both numbers run on without a gap: materials 0 to 4 show 04512 for the elapsed time and 5 to
    // 9 show 33012 for the speed of 330.12.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(textureOf(i), std::string("score_0") + expected[i] + "_l") << i;
    EXPECT_EQ(textureOf(10), "number_black") << "the right lane's car is still running";

    raceRunStarted = 1;  // a new run blanks the board
    scoreBoardCode(board);
    EXPECT_EQ(textureOf(0), "number_black");
}

}  // namespace
