/*
 * Dresses a level: sky, background, track shadow, effect pools, start-line puddles and lines,
 * light spheres and texture filtering. Most choices follow the level number, where an odd level
 * and the even one after it are the same track by day and by night; the sky textures follow
 * skySettings instead. Textures are held in the shared textureSlots, and loading into a slot first
 * releases what it held. fillLightSpheres copies lamp halos out of fxGenericPool, so the halos
 * must be in that pool before it runs.
 */
#include "objects/setup/level_setup.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "kit/state/camera_words.h"
#include "kit/engine/engine_util.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/engine/texture_path.h"
#include "objects/world_models.h"
#include "kit/common/random_pool.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/collision/world_collision.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "objects/script/script_objects.h"
#include "objects/script/object_defs.h"

// This is the address of the slot and not of a texture, so a texture loaded into the slot later is
// seen through it without any update here.
Texture** effectTextureRef = &textureSlots[fxSlotShadow];

namespace {

const char* const randomTag = ".\\Srcshare\\globals\\level_setup.c";
const char* const creatorName = "level_setup.cpp";

constexpr float worldBoxMargin = 10.0f;

// Backgrounds and track shadows of the twenty tracks, by day and by night.
struct TrackScenery {
    const char* background[2];  // day, night
    const char* shadow[2];
};
// The position of a row is its track, so rows must not be moved or inserted between others;
// sceneryOf turns a level number straight into an index.
constexpr TrackScenery trackScenery[20] = {
    {{"pamonaday", "pamonanight"}, {"pamona_shadows_day", "pamona_shadows_night"}},
    {{"trailday", "trailnight"}, {"nationaltrail_shadows_day", "nationaltrail_shadows_night"}},
    {{"AZday", "AZnight"}, {"arizona_shadows_day", "arizona_shadows_night"}},
    {{"atlantaday", "atlantanight"}, {"atlanta_shadows_day", "atlanta_shadows_night"}},
    {{"floridaday", "floridanight"}, {"florida_shadows_day", "florida_shadows_night"}},
    {{"floridaday", "floridanight"}, {"brainerd_shadows_day", "brainerd_shadows_night"}},
    {{"floridaday", "floridanight"}, {"corvasse_shadows_day", "corvasse_shadows_night"}},
    {{"TEXASday", "TEXASnight"}, {"texas_shadows_day", "texas_shadows_night"}},
    {{"Vegasday", "Vegasnight"}, {"vegas_shadows_day", "vegas_shadows_night"}},
    {{"floridaday", "floridanight"}, {"wisconsin_shadows_day", "wisconsin_shadows_night"}},
    {{"floridaday", "floridanight"}, {"route66_shadows_day", "route66_shadows_night"}},
    {{"floridaday", "floridanight"}, {"gainesville_shadows_day", "gainesville_shadows_night"}},
    {{"floridaday", "floridanight"}, {"maplegrove_shadows_day", "maplegrove_shadows_night"}},
    {{"floridaday", "floridanight"}, {"Pacific_shadows_day", "Pacific_shadows_night"}},
    {{"floridaday", "floridanight"}, {"indianapolis_shadows_day", "indianapolis_shadows_night"}},
    {{"floridaday", "floridanight"}, {"nebraska_shadows_day", "nebraska_shadows_night"}},
    {{"floridaday", "floridanight"}, {"newyork_shadows_day", "newyork_shadows_night"}},
    {{"floridaday", "floridanight"}, {"louisiana_shadows_day", "louisiana_shadows_night"}},
    {{"floridaday", "floridanight"}, {"utah_shadows_day", "utah_shadows_night"}},
    {{"Vegasday", "floridanight"}, {"drylakebed_shadows_day", "drylakebed_shadows_night"}},
};

const TrackScenery* sceneryOf(std::int32_t level)
{
    // Two levels share a row: 23 and 24 both give 11, the Gainesville row. Levels outside 1 to 40
    // have no row, and callers must handle the null.
    return level >= 1 && level <= 40 ? &trackScenery[(level - 1) / 2] : nullptr;
}

// 0 by day (odd levels), 1 by night.
std::int32_t nightIndex(std::int32_t level)
{
    return (level & 1) ? 0 : 1;
}

// The track shadow: drawn over the ground, faded out only very far away.
constexpr std::int32_t shadowAlpha = 250;
constexpr float shadowFadeStart = 5000.0f;

// Sky domes turn slowly, one way or the other by the level.
constexpr float skySpin = 0.01f;

// The start-line puddles: fifteen pairs behind the line, one of each pair per
// lane. They stay while the level lasts.
constexpr std::int32_t puddlePairs = 15;
constexpr float laneX = 0.455f;
constexpr float puddleHeight = 0.006f;
constexpr float puddleZ = -3.5814f;
constexpr std::int32_t puddleThreshold = 0;
constexpr std::uint32_t puddleColour = slotRgba(127, 127, 127, 127);

// The start and finish lines.
constexpr float lineHeight = 0.0035f;
constexpr float finishZ = 40.2336f;
constexpr std::int32_t lineQuads = 2;

// The level's light spheres: each lamp halo lights the ground round it.
constexpr float lampHaloSize = 0.5f;  // white lamps; the small red ones are markers
constexpr float lampReach = 3.0f;

// Texture filtering of the level: the settings applied to every texture of
// the level world, then the textures that stay sharp at a distance.
constexpr float levelMipBias = 10.5f;
constexpr std::uint8_t levelFilterMode = 4;
constexpr std::int32_t levelAddressMode = 2;
const char* const linearTextures[] = {
    "Forest",          "forest",           "stands_01",         "treeline_end",
    "treeline_west",   "hedge",            "gb_hedge",          "gb_treeline01",
    "gb_treeline02",   "azhills",          "AZhills",           "meza",
    "mesa",            "trees_01",         "trees_02_tall",     "trees_03_tall",
    "Bnd_Farmountains", "Bng_Mountains01", "Bng_Mountains02",   "Bng_HillToDistanceMountain",
    "Bng_StandSideMountains02", "Bng_StandSideMountains", "oil_tower", "texas_hills",
    "TXhills",         "Vegas_hills",      "Vegashills",        "Platform_02",
    "Platform",        "Big stand",        "TREE03M",           "TREE06MI_",
    "TREE08MI",        "TREE09MI",         "TREE28MI",          "BG-2c",
    "backgrnd_01",     "backgrnd_02",      "backgrnd_03",       "Corn_wall_alpha_128",
    "Florida_trees_01", "Florida_trees_02", "gb_hotrod2",
};
const char* const gainesvilleTextures[] = {"Tree", "Plants", "forest", "BARK"};
// Sponsor banners of the level art that also stay sharp.
const char* const bannerTexturesA[] = {"sign_01"};
const char* const bannerTexturesB[] = {"sign_01", "sign_02", "sign_03", "sign_04", "zeptboard0", "zeptboard1"};

void releaseSlot(std::int32_t slot)
{
    // Clearing the slot after the release makes a second release harmless and keeps the old
    // pointer from being used again.
    if (textureSlots[slot]) {
        textureRelease(textureSlots[slot]);
        textureSlots[slot] = nullptr;
    }
}

// The shadow's model, untextured in the files, takes the shared effect
// texture while the object lives; the reclaim puts the material's own back.
void lendShadowTexture(GenObject* shadow)
{
    Geometry* geometry = shadow->atomic ? shadow->atomic->geometry : nullptr;
    Texture* texture = effectTextureRef ? *effectTextureRef : nullptr;
    // The loan needs a geometry with a first material and a loaded shared texture; if one is
    // missing, the model is left as it is.
    if (!geometry || !texture || geometry->materials.count < 1 || !geometry->materials.materials[0])
        return;
    Material* material = geometry->materials.materials[0];
    // The material's own texture and the place it came from must be saved before the overwrite
    // below, as they are what the reclaim uses to undo the loan.
    shadow->texture = material->texture;
    shadow->restoreLocation = &material->texture;
    material->texture = texture;
}

float randomUnit()
{
    return randomPoolFloat(randomTag);
}

// A line across both lanes at z: one quad per lane, half width w across and
// half depth d along the strip.
void layLine(float z, float w, float d, std::uint32_t colour)
{
    const Vector3 at{0.0f, lineHeight, z};
    GenObject* line = decalObjectCreate(&at, nullptr, fxDrawDecal, lineQuads, textureSlot(fxSlotMarks), creatorName);
    if (!line)
        return;
    // The quads are centred on the two lanes and leave a gap in the middle. With a half width of
    // 0.34 the right one runs from 0.115 to 0.795 in x, and the left one mirrors it.
    for (float x : {laneX, -laneX}) {
        const Vector3 c0{x - w, lineHeight, z + d};
        const Vector3 c1{x + w, lineHeight, z + d};
        const Vector3 c2{x - w, lineHeight, z - d};
        const Vector3 c3{x + w, lineHeight, z - d};
        // The corners go left then right at z + d, then left then right at z - d.
        objectSlotAddQuad(line, &c0, &c1, &c2, &c3, &colour);
    }
}

void linearIfPresent(const char* const* names, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        levelSetTextureLinear(names[i]);
}

}  // namespace

void textureSlotLoad(std::int32_t slot, const char* name)
{
    // The old texture is gone before the name is read, so the name must not point into that
    // texture.
    releaseSlot(slot);
    textureSlots[slot] = textureLoad(name, nullptr);
}

void prepareWorlds()
{
    if (!levelWorld)
        return;
    // The box grows by 10 at the top and 10 at the bottom on each call, so this belongs once after
    // a world is loaded. It is done before the sector boxes are worked out.
    levelWorld->box.max.y += worldBoxMargin;
    levelWorld->box.min.y -= worldBoxMargin;
    worldSectorBoxes(levelWorld);
    if (collisionWorld)
        worldSectorBoxes(collisionWorld);
}

void createEffectPools()
{
    const Vector3* at = &levelWorldCentre;
    effectsEmitted = 0;
    waterSprayManagerCreate(350);
    feedbackSpritePoolCreate(200);
    feedbackSpritePool2Create(150);
    speedBlurCreate(at, 0.05f, 60, effectTextureRef, 0.4f);
    spriteTrailSparkPoolCreate(at, fxSlotSparkGray);
    spriteSparkPoolCreate(at, fxSlotSparkRed);
    floorDustPoolCreate(at, fxSlotDust);
    smokeWind = Vector3{0.001f, 0.0f, 0.0007f};
    // Pointers from an earlier level are dropped first, so an entry that is not filled again below
    // reads as null and not as an old pool.
    for (GenObject*& pool : smokePools)
        pool = nullptr;
    smokePoolsCreate(at, fxSlotSmokeBlack, &smokePools[0]);
    smokePoolsCreate(at, fxSlotSteam, &smokePools[1]);
    smokePoolsCreate(at, fxSlotSoftSprite, &smokePools[2]);
    decalSplatPoolCreate(at, fxSlotSkidBlob);
    firePoolsCreate(400);
    lightCannonPoolsCreate(400, 400);
    burningDebrisCreate(100, fxSlotDebrisFire);
    napalmPoolsCreate(50);
    spriteMuzzleFxCreate(50, fxSlotMuzzleFlash, fxSlotMuzzleFlare, fxSlotMuzzleSpike);
    napalmFireBallsEnabled = 1;
}

void loadSky()
{
    // The sky textures are loaded by bare name, so the path has to be set before the loads below.
    setTexturePath("art/levels/skydomes/textures", "textures");
    // Both slots are emptied before a name is chosen; if there is none, they stay empty and do not
    // keep the previous sky.
    releaseSlot(fxSlotSky);
    releaseSlot(fxSlotSkySolid);
    const std::int32_t day = skySettings.day;
    const std::int32_t kind = skySettings.kind;
    // A number is drawn only when the choice depends on it, so the other skies take nothing from
    // the random pool.
    const std::uint32_t r = levelSkyTakesRandom(day, kind) ? randomPoolInt() : 0;
    const char* sky = levelSkyTextureName(day, kind, r);
    if (!sky)
        return;
    // The suffix needs six characters and the terminator one, which fits in the eight added to the
    // name size.
    char solid[textureNameSize + 8];
    std::snprintf(solid, sizeof solid, "%s_solid", sky);
    textureSlotLoad(fxSlotSky, sky);
    textureSlotLoad(fxSlotSkySolid, solid);
}

void createTrackShadow()
{
    const TrackScenery* scenery = sceneryOf(levelNumber);
    if (!scenery)
        return;
    const std::int32_t definition = objDefFindResolved(scenery->shadow[nightIndex(levelNumber)]);
    // A negative index means the shadow's definition was not found, and the level then goes
    // without a track shadow.
    if (definition < 0)
        return;
    GenObject* shadow = objectCreateNamed(&levelWorldCentre, definition, objKindBasic, nullptr, creatorName);
    if (!shadow)
        return;
    objectSetRenderList(shadow, renderListFarFloor);
    lendShadowTexture(shadow);
    // The same alpha goes into both words and into the object itself; change shadowAlpha and not
    // one of the three alone.
    objectBlendAmount(shadow) = shadowAlpha;
    objectHaloWord(shadow) = shadowAlpha;
    objectSetAlpha(shadow, shadowAlpha);
    shadow->drawRoutine = distanceFadeDraw;
    // The fade starts at 5000, far past the far plane of 150 that levelSetFog gives the levels
    // with a track.
    objectFadeStartDistance(shadow) = shadowFadeStart;
    shadow->update = nullptr;
}

void createSkyObjects()
{
    // Bit 1 of the level picks the direction, so the day and night levels of one track turn
    // opposite ways: 1 turns negative and 2 positive, 3 positive and 4 negative.
    const float spin = (levelNumber & 2) ? skySpin : -skySpin;
    skyObjectCreate(objDefFindResolved("mountains"), "mountains", 0.0f, 0.0f, &levelWorldCentre, fxSlotBackground,
                    "Vegasday");
    // The solid dome and the dome after it get the same spin, so the two layers turn together.
    skyObjectCreate(objDefFindResolved("skydome"), "skydome", 0.0f, spin, &levelWorldCentre, fxSlotSkySolid,
                    "sky_01_solid");
    skyObjectCreate(objDefFindResolved("skydome"), "skydome", 0.0f, spin, &levelWorldCentre, fxSlotSky, "sky_01");
}

void layStartLinePuddles()
{
    for (std::int32_t i = 0; i < puddlePairs; ++i) {
        // Each puddle uses three of the six values: one for its size, one for its place across the
        // lane and one for its place along the track.
        float r[6];
        for (float& v : r)
            v = randomUnit();
        // The value that shifts the puddle sideways also shrinks it, so puddles are largest in
        // mid-lane. With r[0] at 1, an r[1] of 0.5 gives 0.17 at the lane centre, while an r[1] of
        // 1 gives 0.13 at x 0.655.
        const float sizeA = 0.12f + 0.05f * r[0] - 0.2f * std::fabs(0.4f * (r[1] - 0.5f));
        const Vector3 a{0.4f * (r[1] - 0.5f) + laneX, puddleHeight, 0.12f * (r[2] - 0.5f) + puddleZ};
        decalShinyPuddleEmit(&a, sizeA, puddleThreshold, puddleColour);
        const float sizeB = 0.12f + 0.05f * r[3] - 0.2f * std::fabs(0.4f * (r[4] - 0.5f));
        // The left lane spreads its puddles half as far along the track as the right one, with a
        // factor of 0.06 against 0.12.
        const Vector3 b{0.4f * (r[4] - 0.5f) - laneX, puddleHeight, 0.06f * (r[5] - 0.5f) + puddleZ};
        decalShinyPuddleEmit(&b, sizeB, puddleThreshold, puddleColour);
    }
}

void layStartAndFinishLines()
{
    // The start line is laid only at difficulty 0; the finish line is laid at every difficulty.
    if (optionsRecord.difficulty == 0)
        layLine(0.0f, 0.3f, 0.028f, slotRgba(60, 50, 45, 45));
    layLine(finishZ, 0.34f, 0.034f, slotRgba(60, 50, 45, 60));
}

void fillLightSpheres()
{
    // All spheres are cleared first, so that a level with fewer lamps does not keep some from an
    // earlier filling.
    for (LevelSphere& sphere : levelSpheres)
        sphere = LevelSphere{};
    const GenObject* halos = fxGenericPool;
    std::int32_t count = 0;
    // A missing pool or slot array ends the loop at once and leaves the spheres cleared. Halos
    // beyond levelSphereCount are dropped.
    for (std::int32_t i = 0; halos && halos->slots && i < halos->slotsUsed && count < levelSphereCount; ++i) {
        const ObjectSlot& slot = halos->slots[i];
        // Freed slots can lie among the used ones and are told apart by their stamp. The size must
        // be above 0.5, so a halo of exactly 0.5 is passed over.
        if (slot.freeStamp == objectSlotFreeStamp || !(slot.size > lampHaloSize))
            continue;
        // The count moves only for accepted halos, so the filled spheres lie together at the front
        // of the array.
        levelSpheres[count++] = LevelSphere{slot.position, lampReach, 1};
    }
}

void filterLevelTextures()
{
    // The three settings must be in place before worldApplyTextureFilter is called.
    textureMipBiasSetting = levelMipBias;
    textureFilterSetting = levelFilterMode;
    textureMipBiasModeSetting = levelAddressMode;
    worldApplyTextureFilter();
    // The named textures come after the world-wide pass, which would otherwise overwrite their own
    // filter.
    linearIfPresent(linearTextures, std::size(linearTextures));
    const std::int32_t level = levelNumber;
    // The level pairs here match rows of trackScenery: 23 and 24 are Gainesville, 11 and 12
    // Brainerd, 19 and 20 Wisconsin, 27 and 28 Pacific.
    if (level == 23 || level == 24)
        linearIfPresent(gainesvilleTextures, std::size(gainesvilleTextures));
    if (level == 11 || level == 12 || level == 19 || level == 20)
        linearIfPresent(bannerTexturesA, std::size(bannerTexturesA));
    if (level == 27 || level == 28)
        linearIfPresent(bannerTexturesB, std::size(bannerTexturesB));
}

const char* levelBackgroundName(std::int32_t level)
{
    if (const TrackScenery* scenery = sceneryOf(level))
        return scenery->background[nightIndex(level)];
    // Levels without a row, such as 0 or 41, still get a background by parity: 0 gives
    // "floridanight" and 41 "floridaday".
    return (level & 1) ? "floridaday" : "floridanight";
}

const char* levelShadowDefinitionName(std::int32_t level)
{
    const TrackScenery* scenery = sceneryOf(level);
    return scenery ? scenery->shadow[nightIndex(level)] : nullptr;
}

bool levelSkyTakesRandom(std::int32_t day, std::int32_t kind)
{
    // This must match the cases in which levelSkyTextureName reads r: by day with kinds 0 to 3.
    // Otherwise loadSky would pass it a constant 0.
    return day != 0 && kind >= 0 && kind <= 3;
}

const char* levelSkyTextureName(std::int32_t day, std::int32_t kind, std::uint32_t r)
{
    if (!day) {
        static const char* const night[] = {"nightsky_01", "nightsky_02", "nightsky_03"};
        // By night the kind alone decides, and a kind outside 0 to 2, negative ones included, gets
        // the fourth sky.
        return kind >= 0 && kind <= 2 ? night[kind] : "nightsky_04";
    }
    // By kind: three skies chosen by r mod 3 (the first two for 0 and 1,
    // the third otherwise), or for kind 2 two by r's parity.
    static const char* const byThird[4][3] = {
        {"clearsky_01", "sunnysky_02", "sunnysky_03"},
        {"whispysky_01", "whispysky_02", "whispysky_03"},
        {},
        {"cloudysky_01", "cloudysky_02", "cloudysky_04"},
    };
    // Kind 2 must be taken out before the table is read, because its row there is empty and would
    // give null.
    if (kind == 2)
        return (r & 1) ? "sunnysky_04" : "sunnysky_01";
    if (kind < 0 || kind > 3)
        return nullptr;
    // The kind is known to be 0 to 3 here, so the index stays in range. For kind 0 an r of 7
    // leaves 1 and gives "sunnysky_02".
    return byThird[kind][r % 3];
}

void objectSetUnlitByIndex(std::int32_t poolIndex)
{
    GenObject* object = objectFromIndex(poolIndex);
    // The flag belongs to the geometry and not to the object, so everything else drawn from the
    // same geometry becomes unlit too.
    if (object && object->atomic && object->atomic->geometry)
        object->atomic->geometry->formatFlags &= ~geometryLit;
}
