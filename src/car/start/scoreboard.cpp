/*
 * Shows elapsed time and trap speed on the track's scoreboard by swapping the textures of its
 * digit materials. Creation looks up ten materials per column by name, keeps a counted reference
 * to each original texture and blanks the board. From then on the object's handler turns a
 * finished car's two numbers into ten characters and puts them on the column of the side it runs
 * on. Destruction puts the stored originals back and drops the references.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car/car_data.h"
#include "car/race.h"
#include "car/start/timing.h"
#include "car/start/track_models.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "objects/objects.h"

namespace {

constexpr std::int32_t slotsPerColumn = 10;

struct ScoreBoardData {
    Material* slots[2 * slotsPerColumn];  // column L, then column R
    std::int32_t atomicIndex[2 * slotsPerColumn];
    Texture* original[2 * slotsPerColumn];
};

char slotNames[2 * slotsPerColumn][12];
const char* slotNamePointers[2 * slotsPerColumn];

void buildSlotNames()
{
    // The left column comes first: index 0 gives slot_1_L, 9 gives slot_10_L and 10 gives
    // slot_1_R.
    for (std::int32_t i = 0; i < 2 * slotsPerColumn; ++i) {
        std::snprintf(slotNames[i], sizeof slotNames[i], "slot_%d_%c", static_cast<int>(i % slotsPerColumn + 1),
                      i < slotsPerColumn ? 'L' : 'R');
        slotNamePointers[i] = slotNames[i];
    }
}

Texture* textureOf(char c)
{
    if (c >= '0' && c <= '9') {
        char name[16];
        std::snprintf(name, sizeof name, "score_0%c_l", c);
        return textureFindDefault(name);
    }
    // Anything that is not a digit turns the slot black, so a text of spaces blanks a column.
    return textureFindDefault("number_black");
}

void showText(ScoreBoardData& data, std::int32_t column, const char* text)
{
    // Reads exactly ten characters and looks for no terminator, since scoreBoardDigits writes
    // none.
    for (std::int32_t i = 0; i < slotsPerColumn; ++i)
        trackModelSetTexture(data.slots[column * slotsPerColumn + i], textureOf(text[i]));
}

void scoreBoardDestroy(GenObject* object)
{
    ScoreBoardData* data = static_cast<ScoreBoardData*>(object->data);
    if (!data)
        return;
    for (std::int32_t i = 0; i < 2 * slotsPerColumn; ++i) {
        // The original goes back on the material before its reference is released, while that
        // reference still keeps the texture alive.
        if (data->slots[i] && data->original[i])
            trackModelSetTexture(data->slots[i], data->original[i]);
        if (data->original[i])
            textureRelease(data->original[i]);
        data->original[i] = nullptr;
    }
}

bool shown(const CarData* car)
{
    // A run that ended early still shows its numbers if the car fouled but went on past the finish
    // under green.
    return car->racePhase == phasePastFinish ||
           (treeGreen && car->slip.distance > trackFinish && car->foulTick != 0 && car->racePhase == phaseRunOver);
}

}  // namespace

void scoreBoardDigits(float elapsedMs, float trapSpeed, char out[10])
{
    // Whatever a record holds, the texts stay within the board's range.
    if (!std::isfinite(elapsedMs))
        elapsedMs = 0.0f;
    if (!std::isfinite(trapSpeed))
        trapSpeed = 0.0f;
    elapsedMs = std::clamp(elapsedMs, 0.0f, 9.99e8f);
    trapSpeed = std::clamp(trapSpeed, 0.0f, 9999.99f);
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%05.0f", static_cast<double>(elapsedMs));
    std::memcpy(out, elapsed, 5);
    char whole[32];
    // Speed in hundredths, padded to five digits, gives the three whole digits: 4523 ms at 330.25
    // mph fills the board with 04523, 330 and 25, and 45.5 mph gives 045 and 50.
    std::snprintf(whole, sizeof whole, "%05i", static_cast<int>(trapSpeed * 100.0f));
    std::memcpy(out + 5, whole, 3);
    char decimals[64];
    std::snprintf(decimals, sizeof decimals, "%03.2f", static_cast<double>(trapSpeed));
    // The hundredths stand after the point: characters 5 and 6 from 100 mph,
    // 4 and 5 from 10 mph, 3 and 4 below.
    const std::size_t at = trapSpeed >= 100.0f ? 4 : trapSpeed >= 10.0f ? 3 : 2;
    const std::size_t length = std::strlen(decimals);
    out[8] = at < length ? decimals[at] : ' ';
    out[9] = at + 1 < length ? decimals[at + 1] : ' ';
}

GenObject* scoreBoardCreate(Clump* clump)
{
    GenObject* object = objectCreateWithData(nullptr, -1, 5, scoreBoardCode, sizeof(ScoreBoardData), 0, 35);
    if (!object)
        return nullptr;
    object->handlerName = "scoreBoardCode";
    object->destroyCallback = scoreBoardDestroy;
    ScoreBoardData& data = *static_cast<ScoreBoardData*>(object->data);
    buildSlotNames();
    trackModelFindMaterials(clump, slotNamePointers, 2 * slotsPerColumn, data.slots, data.atomicIndex);
    for (std::int32_t i = 0; i < 2 * slotsPerColumn; ++i) {
        data.original[i] = data.slots[i] ? data.slots[i]->texture : nullptr;
        if (data.original[i])
            ++data.original[i]->refCount;
        trackModelSetTexture(data.slots[i], textureOf(' '));
    }
    return object;
}

void scoreBoardCode(GenObject* object)
{
    ScoreBoardData* data = static_cast<ScoreBoardData*>(object->data);
    if (!data)
        return;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = carOfLane(lane);
        if (!car)
            continue;
        const std::int32_t column = car->inRightLane ? 1 : 0;
        if (!shown(car)) {
            // A new run blanks both columns once, whichever lane notices it first; clearing the
            // flag keeps later calls from blanking again.
            if (raceRunStarted) {
                showText(*data, 0, "          ");
                showText(*data, 1, "          ");
                raceRunStarted = 0;
                return;
            }
            continue;
        }
        char text[slotsPerColumn];
        scoreBoardDigits(static_cast<float>(car->slip.elapsedTime), car->slip.trapSpeed, text);
        showText(*data, column, text);
    }
}
