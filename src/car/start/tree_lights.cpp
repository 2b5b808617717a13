/*
 * Shows the start tree by swapping textures on ten lamp materials of the track model. Creation
 * loads the lit and dim textures, finds the materials, takes a reference on their original
 * textures and darkens both columns; after that each update turns a car's race state into five
 * lamp flags and writes them to its column. Destruction puts the originals back and releases what
 * was held, so the materials must still exist then.
 */
#include "car/start/tree_lights.h"

#include "kit/engine/texture_path.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/start/track_models.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "objects/objects.h"

namespace {

enum LampTexture { greenDim, greenLit, yellowDim, yellowLit, redDim, redLit, amberDim, amberLit, lampTextureCount };

// Listed in the order of LampTexture, which indexes the loaded textures.
const char* const lampTextureNames[lampTextureCount] = {
    "tree_green_dim", "tree_green_lit", "tree_yellow_dim", "tree_yellow_lit",
    "tree_red_dim",   "tree_red_lit",   "tree_amber_dim",  "tree_amber_lit",
};

const char* const lampMaterialNames[10] = {
    "tree_prestagelight_l", "tree_stagelight_l", "tree_green_yellow_l", "tree_green_light_l", "tree_green_red_l",
    "tree_prestagelight",   "tree_stagelight",   "tree_green_yellow",   "tree_green_light",   "tree_green_red",
};

struct TreeLightData {
    Material* lamps[10];  // column 0, then column 1: pre-stage, stage, amber, green, red
    Texture* original[10];
    std::int32_t atomicIndex[10];
    Texture* textures[lampTextureCount];
};

// Each column owns five consecutive entries, so column 1 starts at lamp 5. A lamp or texture that
// was not found is null and is passed over by trackModelSetTexture.
void showColumn(TreeLightData& data, std::int32_t column, const TreeLamps& lamps)
{
    Material** m = &data.lamps[column * 5];
    Texture** t = data.textures;
    trackModelSetTexture(m[0], t[lamps.preStage ? yellowLit : yellowDim]);
    trackModelSetTexture(m[1], t[lamps.stage ? yellowLit : yellowDim]);
    trackModelSetTexture(m[2], t[lamps.amber ? amberLit : amberDim]);
    trackModelSetTexture(m[3], t[lamps.green ? greenLit : greenDim]);
    trackModelSetTexture(m[4], t[lamps.red ? redLit : redDim]);
}

void treeLightsDestroy(GenObject* object)
{
    TreeLightData* data = static_cast<TreeLightData*>(object->data);
    if (!data)
        return;
    for (std::int32_t i = 0; i < 10; ++i) {
        // The original goes back into the material before this object's reference to it is
        // released; the loaded lamp textures are released only after this loop.
        if (data->lamps[i] && data->original[i])
            trackModelSetTexture(data->lamps[i], data->original[i]);
        if (data->original[i])
            textureRelease(data->original[i]);
        data->original[i] = nullptr;
    }
    for (Texture*& texture : data->textures) {
        if (texture)
            textureRelease(texture);
        texture = nullptr;
    }
}

}  // namespace

// Works in two steps: the tree and the run's outcome set the lamps first, then the car's phase or
// beams overrule the two yellow ones. With the tree running, beams at 1 and no staged phase, amber
// and pre-stage are lit but stage goes dark. With no phase or beam match the first step's yellows
// stand.
TreeLamps treeLampsFor(std::int32_t phase, std::int32_t beams, bool fouled, bool started, bool running, bool green)
{
    TreeLamps lamps{};
    if (phase < phaseRunOver) {
        if (green) {
            lamps.green = true;
        } else if (running) {
            lamps.preStage = lamps.stage = true;
            lamps.amber = true;
        }
    } else {
        lamps.red = true;
        if (fouled)
            lamps.amber = true;
        else if (started)
            lamps.green = true;
    }
    if (phase == phaseStagedDeep || beams == 2) {
        lamps.preStage = false;
        lamps.stage = true;
    } else if (phase == phaseStaged || beams == 3) {
        lamps.preStage = lamps.stage = true;
    } else if (phase == phasePreStaged || beams == 1) {
        lamps.preStage = true;
        lamps.stage = false;
    }
    return lamps;
}

GenObject* treeLightsCreate(Clump* clump)
{
    GenObject* object = objectCreateWithData(nullptr, -1, 5, treeLightCode, sizeof(TreeLightData), 0, 35);
    if (!object)
        return nullptr;
    object->handlerName = "treeLightCode";
    object->destroyCallback = treeLightsDestroy;
    TreeLightData& data = *static_cast<TreeLightData*>(object->data);
    setTexturePath("art/levels/", "");
    for (std::int32_t i = 0; i < lampTextureCount; ++i)
        data.textures[i] = textureLoad(lampTextureNames[i], nullptr);
    const std::int32_t found = trackModelFindMaterials(clump, lampMaterialNames, 10, data.lamps, data.atomicIndex);
    for (std::int32_t i = 0; i < 10; ++i) {
        data.original[i] = data.lamps[i] ? data.lamps[i]->texture : nullptr;
        // The extra reference keeps the original alive while a lamp texture stands in its place.
        if (data.original[i])
            ++data.original[i]->refCount;
    }
    const TreeLamps dim{};
    showColumn(data, 0, dim);
    showColumn(data, 1, dim);
    if (found == 10)
        trackModelWhitenMaterials(clump, data.lamps, 10);
    return object;
}

void treeLightCode(GenObject* object)
{
    TreeLightData* data = static_cast<TreeLightData*>(object->data);
    if (!data || !(object->visible || twoPlayerFlag))
        return;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = carOfLane(lane);
        if (!car)
            continue;
        // The column follows the side of the track, not the lane index, which can differ.
        const std::int32_t column = car->inRightLane ? 1 : 0;
        showColumn(*data, column,
                   treeLampsFor(car->racePhase, car->stageBeams, car->foulTick != 0, car->started != 0,
                                treeRunning != 0, treeGreen != 0));
    }
}
