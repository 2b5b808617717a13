/*
 * Fills the numbered texture slots from tables of names, sets the level's water colour, and points
 * the effect textures at some of the filled slots. The tables hold bare names, so the texture path
 * is set before each group is loaded. The effect pointers are taken last, because they copy
 * whatever the slots hold at that moment. A slot and an effect pointer on the same texture count
 * one reference each, and each side gives up only its own.
 */
#include <iterator>

#include "kit/state/level_words.h"
#include "kit/engine/texture_path.h"
#include "engine/core/texture.h"
#include "objects/fx/fx_context.h"
#include "objects/setup/level_setup.h"

// These start values match the clear-water branch of levelLoadUiTextures, which sets both again on
// each load.
ColourRGBA levelWaterColour{93, 88, 81, 120};
std::int32_t levelWaterClear = 1;

namespace {

struct SlotTexture {
    const char* name;
    std::int32_t slot;
};

// A folder of the texture path and what is loaded from it. A folder with
// nothing listed only moves the path.
struct TextureFolder {
    const char* path;
    const char* subFolder;
    // May be null only with a count of 0, since loadAll then never reads it.
    const SlotTexture* textures;
    std::int32_t count;
};

constexpr SlotTexture menuTextures[] = {{"Bar", 1}};
constexpr SlotTexture trackObjectTextures[] = {
    {"score_00_l", 10}, {"score_01_l", 11}, {"score_02_l", 12}, {"score_03_l", 13}, {"score_04_l", 14},
    {"score_05_l", 15}, {"score_06_l", 16}, {"score_07_l", 17}, {"score_08_l", 18}, {"score_09_l", 19},
    {"number_black", 20},
};
// The line-up picture takes slot 38 after these.
constexpr SlotTexture interfaceTextures[] = {
    {"xtree-bright", 30}, {"xtree-dark", 31}, {"xtree-stage", 32}, {"tire-grip", 33},
    {"tire-grip-back", 34}, {"rev-overlay", 35}, {"revs1", 36}, {"revs2", 37},
};
// Kept out of the table because the name loaded here depends on lineUpSetting.
constexpr std::int32_t lineUpSlot = 38;
constexpr SlotTexture iconTextures[] = {
    {"spear_head_silver", 40}, {"special_red", 41}, {"energybar1", 42}, {"energybarRED", 43},
};
constexpr SlotTexture carSelectTextures[] = {{"carselectdisk_shiny", 44}};
// The sprites behind the level's effect textures.
constexpr std::int32_t slotRainSplash = 101;
constexpr std::int32_t slotGodRay = 125;
constexpr std::int32_t slotCorona = 127;
constexpr std::int32_t slotSmokeDust = 131;
constexpr std::int32_t slotWaterMist = 136;
constexpr std::int32_t slotSplash2 = 137;
constexpr std::int32_t slotWater = 139;
// Up to "splash"; the water textures follow once the water colour is set.
constexpr SlotTexture spriteTextures[] = {
    {"reddot_32", 100},
    {"raindropsplash", slotRainSplash},
    {"rain_32", 102},
    {"sparkgray", fxSlotSparkGray},
    {"sparkred", fxSlotSparkRed},
    {"sparkgreen", 120},
    {"sparkblue", 121},
    {"sparkpurple", 123},
    {"silt_32", 124},
    {"godray", slotGodRay},
    {"spritebw", fxSlotSoftSprite},
    {"fire", fxSlotDebrisFire},
    {"corona", slotCorona},
    {"shiny", fxSlotShiny},
    {"shiny_chrome", fxSlotMarks},
    {"dust", fxSlotDust},
    {"shadow", fxSlotShadow},
    {"flare", 130},
    {"smokedust", slotSmokeDust},
    {"photofinish", fxSlotLinear},
    {"smokeblack", fxSlotSmokeBlack},
    {"steam", fxSlotSteam},
    {"skidblob", fxSlotSkidBlob},
    {"muzzleFlash", fxSlotMuzzleFlash},
    {"muzzleSpread", 286},
    {"muzzleFlare", fxSlotMuzzleFlare},
    {"muzzleSpike", fxSlotMuzzleSpike},
    {"splash", 134},
};
constexpr SlotTexture waterTextures[] = {
    {"waterRun", 135}, {"watermist", slotWaterMist}, {"splash2", slotSplash2},
    {"puddle", 138},   {"water", slotWater},         {"blastmark", 140},
};
constexpr SlotTexture buttonTextures[] = {
    {"L1Button", 200},     {"L2Button", 201},     {"R1Button", 202},       {"R2Button", 203},
    {"CircleButton", 204}, {"SquareButton", 205}, {"TriangleButton", 206}, {"XButton", 207},
};
constexpr SlotTexture replayTextures[] = {
    {"ReplayStartButton", 210}, {"PlayButton", 211}, {"PauseButton", 212}, {"FastForwardButton", 213},
    {"EjectButton", 214},
};

// Takes the count from the array's own length, so a table can grow without a number to keep in
// step. Folders with nothing to load have no array to pass and are written out with null and 0
// instead.
template <std::size_t N>
constexpr TextureFolder folder(const char* path, const char* subFolder, const SlotTexture (&textures)[N])
{
    return {path, subFolder, textures, static_cast<std::int32_t>(N)};
}

constexpr TextureFolder foldersBeforeSprites[] = {
    {"art/menus/combo", "combo", nullptr, 0},
    folder("art/menus", "menus", menuTextures),
    {"art/sprites/maps", "maps", nullptr, 0},
    folder("art/levels/track objects/textures", "textures", trackObjectTextures),
};
constexpr TextureFolder foldersAfterSprites[] = {
    folder("art/menus/Generic", "Generic", buttonTextures),
    folder("art/menus/Replay", "Replay", replayTextures),
};

// Levels whose water is muddy rather than clear.
bool muddyWater(std::int32_t level)
{
    // Every other level number, including one outside the game's range, counts as clear.
    return level == 2 || level == 4 || level == 8 || level == 9;
}

// Gives up the slot's reference. Emptying the slot afterwards keeps a second release from dropping
// the same reference twice, and a bad number or an empty slot is simply ignored.
void releaseSlot(std::int32_t slot)
{
    if (slot < 0 || slot >= textureSlotCount || !textureSlots[slot])
        return;
    textureRelease(textureSlots[slot]);
    textureSlots[slot] = nullptr;
}

// The old texture goes before the new one is asked for, so a failed load does not leave the old
// one in place. The range is tested again here because releaseSlot returns quietly on a bad
// number, and the write below would still happen.
void load(const char* name, std::int32_t slot)
{
    releaseSlot(slot);
    if (slot >= 0 && slot < textureSlotCount)
        textureSlots[slot] = textureLoad(name, nullptr);
}

void loadAll(const SlotTexture* textures, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        load(textures[i].name, textures[i].slot);
}

void loadFolders(const TextureFolder* folders, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        // The path has to move before the names are loaded, as they carry no folder of their own.
        setTexturePath(folders[i].path, folders[i].subFolder);
        loadAll(folders[i].textures, folders[i].count);
    }
}

// The level's effect textures are the slots' textures under other names:
// each holds a reference of its own.
void holdEffectTexture(Texture*& held, std::int32_t slot)
{
    // On a second load the slot has already dropped its reference to the old texture; this drops
    // the one held here.
    if (held)
        textureRelease(held);
    held = textureSlot(slot);
    // Without this count, releasing the slot and then this pointer would give back one reference
    // twice. An empty slot leaves the pointer null and counts nothing.
    if (held)
        ++held->refCount;
}

void releaseEffectTextures()
{
    // These are the same nine pointers that levelLoadUiTextures fills. One added there must be
    // added here too, or its reference is never given back.
    for (Texture** t : {&effectTextures.fire[0], &effectTextures.fire[1], &effectTextures.halo, &effectTextures.rain,
                        &effectTextures.waterSpray, &effectTextures.foam, &effectTextures.lightCannon,
                        &effectTextures.napalm, &effectTextures.water}) {
        if (*t)
            textureRelease(*t);
        *t = nullptr;
    }
}

}  // namespace

void levelLoadUiTextures()
{
    loadFolders(foldersBeforeSprites, static_cast<std::int32_t>(std::size(foldersBeforeSprites)));

    setTexturePath("art/sprites/UI", "UI");
    loadAll(interfaceTextures, static_cast<std::int32_t>(std::size(interfaceTextures)));
    // Settings 0 and 1 have their own picture; any other value gets the third.
    load(lineUpSetting == 0 ? "line-up" : lineUpSetting == 1 ? "line-up2" : "line-up3", lineUpSlot);
    setTexturePath("art/sprites/Icons", "Icons");
    loadAll(iconTextures, static_cast<std::int32_t>(std::size(iconTextures)));
    setTexturePath("art/menus/textures/", nullptr);
    loadAll(carSelectTextures, static_cast<std::int32_t>(std::size(carSelectTextures)));

    setTexturePath("art/sprites", "sprites");
    loadAll(spriteTextures, static_cast<std::int32_t>(std::size(spriteTextures)));
    // Muddy water differs in opacity as well as tint: its alpha is 70 against 120 for clear water.
    if (muddyWater(levelNumber)) {
        levelWaterColour = ColourRGBA{70, 68, 40, 70};
        levelWaterClear = 0;
    } else {
        levelWaterColour = ColourRGBA{93, 88, 81, 120};
        levelWaterClear = 1;
    }
    // These still load from the sprites folder, so no path change may come between the sprite
    // table and this line.
    loadAll(waterTextures, static_cast<std::int32_t>(std::size(waterTextures)));
    // Only the filter bits are replaced; the addressing bits sharing the word are kept.
    if (Texture* linear = textureSlot(fxSlotLinear))
        linear->filterAddressing = (linear->filterAddressing & ~textureFilterMask) | textureFilterLinear;

    loadFolders(foldersAfterSprites, static_cast<std::int32_t>(std::size(foldersAfterSprites)));

    // From here on the slots must already be filled. The debris fire slot is taken twice, for
    // fire[0] and for napalm, so that texture has three holders: the slot and the two pointers.
    holdEffectTexture(effectTextures.fire[0], fxSlotDebrisFire);
    holdEffectTexture(effectTextures.fire[1], slotSmokeDust);
    holdEffectTexture(effectTextures.halo, slotCorona);
    holdEffectTexture(effectTextures.rain, slotRainSplash);
    holdEffectTexture(effectTextures.waterSpray, slotWaterMist);
    holdEffectTexture(effectTextures.foam, slotSplash2);
    holdEffectTexture(effectTextures.lightCannon, slotGodRay);
    holdEffectTexture(effectTextures.napalm, fxSlotDebrisFire);
    holdEffectTexture(effectTextures.water, slotWater);
}

// The two steps could run in either order, since slots and effect pointers hold separate
// references. Both leave nulls behind, so calling this twice is harmless.
void levelReleaseTextureSlots()
{
    for (std::int32_t slot = 0; slot < textureSlotCount; ++slot)
        releaseSlot(slot);
    releaseEffectTextures();
}
