/*
 * Turns each lane's driver into named definitions for the 29 part slots, and loads, owns and
 * applies the textures those parts wear. carBuildPartSlots comes first: it loads the lane
 * textures, then resolves the names from carPartNames into definition ids. carApplySkins and
 * carCentreParts work afterwards on the part objects of a CarData, reading textures and ids stored
 * by then. Textures pass through carTextureTable, where carTextureSet releases whatever it
 * displaces; the painting functions look them up there and leave a part as it is when the entry is
 * empty.
 */
#include "car/parts/car_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kit/engine/engine_util.h"
#include "kit/engine/texture_path.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "engine/plugins/random.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/object_setup.h"
#include "objects/video_panel.h"
#include "platform/win32/debug.h"
#include "objects/script/object_defs.h"

Texture* carTextureTable[carTextureTableSize];
std::int32_t carLaneClass[2];
std::int32_t carSelectHighlightedDriver;
std::int32_t carSelectPlayerOne = 1;
Texture* carSelectPicture;
Texture* carMenuSkin;

namespace {

// Set only by the all-drivers load. While it is null, carUnloadClassDictionary returns at once and
// leaves the driver skins in the table.
TextureDictionary* classDictionary;

// A load that fails is tried this often before the caller falls back.
constexpr std::int32_t loadAttempts = 30;
// A bit of optionsRecord.graphicsSetting. Without it carApplySkin stays with the lane's small skin
// and the car-select page loads neither picture nor skin.
constexpr std::uint32_t hiResCarTextures = 0x2;
// The showcase drivers whose skins outlive a class change.
constexpr std::int32_t showcaseDrivers[3] = {9, 53, 103};

// The driver ids of one class, both ends included, with the dictionary that is loaded for them.
struct ClassRange {
    std::int32_t first, last;
    const char* dictionary;
};
// Indexed by the class number, so the rows must keep that order and the index must have passed
// validClass.
constexpr ClassRange classRanges[3] = {
    {0, 50, "art/topfuel.dic"},
    {51, 100, "art/funnycar.dic"},
    {101, 141, "art/prostock.dic"},
};

bool validClass(std::int32_t carClass)
{
    return carClass >= 0 && carClass <= 2;
}

// Depends on the slot numbering: 0 to 8 run from the chassis to the blower. Flaps, wheels, glass
// and the rest keep the textures of their models, and a renumbered slot would change sides here.
bool painted(std::int32_t slot)
{
    return (slot >= 0 && slot <= 8) || slot == carSlotCockpit;
}

void setFilterLinear(Texture* texture)
{
    // Only the filter bits are replaced; the other bits of the word stay as they were.
    if (texture)
        texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) | textureFilterLinear;
}

// A texture of its own reference: with no dictionary current, a texture made
// from a file joins none, and one found in a dictionary gains a reference.
Texture* loadOwned(const char* folder, const char* name)
{
    if (!name || !name[0])
        return nullptr;
    TextureDictionary* current = texDictGetCurrent();
    char path[160];
    std::snprintf(path, sizeof path, "%sx", folder);
    setTexturePath(path, nullptr);
    texDictMakeCurrent(nullptr);
    Texture* texture = textureLoad(name, nullptr);
    // The caller's dictionary is current again before the return, whether or not the load
    // succeeded.
    texDictMakeCurrent(current);
    setFilterLinear(texture);
    return texture;
}

// The small skin is a texture of its own, named with "_256" after the roster's skin name: "abc" is
// the full size and "abc_256" the small one.
Texture* loadSkin(std::int32_t driverId, bool small)
{
    char name[48];
    std::snprintf(name, sizeof name, "%s%s", rosterSkinName(driverId), small ? "_256" : "");
    return loadOwned("art/vehicles/", name);
}

void forgetDriverSkins(bool keepShowcase)
{
    // The loop stops short of rosterPlayerSlot, so a skin stored there survives either way.
    // Setting null through carTextureSet is what releases each reference.
    for (std::int32_t id = 0; id < rosterPlayerSlot; ++id) {
        if (keepShowcase && std::find(std::begin(showcaseDrivers), std::end(showcaseDrivers), id) !=
                                std::end(showcaseDrivers))
            continue;
        carTextureSet(carTextureDriverSkin + id, nullptr);
    }
}

// The slot of a part object's skin material: found once by name and kept,
// since the name changes with the texture put into it.
Texture** skinSlot(GenObject* part)
{
    if (!part)
        return nullptr;
    if (part->restoreLocation)
        return part->restoreLocation;
    Material* material = modelFindSkinMaterial(part);
    if (!material)
        return nullptr;
    // The model's own texture is noted before any skin covers it. The address kept next points
    // into the material itself, so it is good only as long as that material lives.
    part->texture = material->texture;
    part->restoreLocation = &material->texture;
    return part->restoreLocation;
}

bool nameHolds(const Material* material, const char* text)
{
    // A case-sensitive search anywhere in the name of the material's texture, so "parachute" also
    // matches "parachute2".
    return material && material->texture && text && std::strstr(material->texture->name, text);
}

// ---- which definition fills which slot ----

struct NameBuilder {
    // An entry that is not null points into this builder's own storage. It dies with the builder,
    // and a copied builder would still point into the one it came from.
    const char* names[29];
    char storage[29][40];
    std::int32_t lane;

    void fixed(std::int32_t slot, const char* name)
    {
        std::snprintf(storage[slot], sizeof storage[slot], "%s", name);
        names[slot] = storage[slot];
    }
    // The "A" model in lane 0, its "B" twin in lane 1.
    void laned(std::int32_t slot, const char* name)
    {
        fixed(slot, name);
        const std::size_t n = std::strlen(storage[slot]);
        // Only a capital A at the very end changes: "TFdriverA" becomes "TFdriverB" in lane 1,
        // while a name with any other ending is the same in both lanes.
        if (lane == 1 && n > 0 && storage[slot][n - 1] == 'A')
            storage[slot][n - 1] = 'B';
    }
    void keyed(std::int32_t slot, const char* prefix, const char* key, const char* part, bool letter = true)
    {
        char name[40];
        // With prefix "fc_", key "crest" and part "hatch" this gives "fc_crest_hatchA", which
        // laned turns into "fc_crest_hatchB" for lane 1.
        std::snprintf(name, sizeof name, "%s%s_%s%s", prefix, key, part, letter ? "A" : "");
        laned(slot, name);
    }
};

}  // namespace

Texture* carTexture(std::int32_t index)
{
    return index >= 0 && index < carTextureTableSize ? carTextureTable[index] : nullptr;
}

Texture* carDriverSkin(std::int32_t driverId)
{
    return driverId >= 0 && driverId < rosterDriverCount ? carTextureTable[carTextureDriverSkin + driverId] : nullptr;
}

bool carTextureSet(std::int32_t index, Texture* texture)
{
    if (index < 0 || index >= carTextureTableSize)
        return false;
    // Storing the texture that is already there must not release it, or the entry would go on
    // pointing at a reference it had given up.
    if (carTextureTable[index] && carTextureTable[index] != texture)
        textureRelease(carTextureTable[index]);
    carTextureTable[index] = texture;
    return true;
}

void carTexturesRelease()
{
    // The table lets go of its textures before the class dictionary is destroyed, since some may
    // be shared with it. Each pointer is cleared after its release, so a second call finds nothing
    // to do.
    for (std::int32_t i = 0; i < carTextureTableSize; ++i)
        carTextureSet(i, nullptr);
    carMenuDestroyTexture();
    if (carSelectPicture)
        textureRelease(carSelectPicture);
    carSelectPicture = nullptr;
    if (classDictionary)
        texDictDestroy(classDictionary);
    classDictionary = nullptr;
}

bool carPartNames(std::int32_t body, std::int32_t lane, const char* names[29])
{
    NameBuilder b{};
    b.lane = lane & 1;
    for (const char*& name : b.names)
        name = nullptr;
    // Bodies 6 and 11 have no car either, which leaves 1 to 5, 7 to 10 and 12 to 14. On false the
    // caller's array has not been written and must not be read.
    if (body < 1 || body > 14 || body == 6 || body == 11)
        return false;
    // The parachutes tell the lanes apart by a final "2", which laned cannot produce, so the name
    // is chosen here.
    b.fixed(carSlotChute, lane == 0 ? "parachute" : "parachute2");
    b.fixed(carSlotSecondChute, lane == 0 ? "parachute" : "parachute2");
    const std::int32_t carClass = carBodyClass(body);
    if (carClass == classTopFuel) {
        // Body 5 has its lane letter in the middle of the name, out of reach of laned, so both
        // names are written out.
        if (body == 5)
            b.fixed(carSlotWingSupport, lane == 0 ? "TFwingsupportA_vennick" : "TFwingsupportB_vennick");
        else
            b.fixed(carSlotWingSupport, "TFwingsupport");
        b.fixed(carSlotChuteBox, "TFchutebox");
        b.fixed(carSlotShadow, "TF_shadow");
        b.laned(carSlotDriver, "TFdriverA");
        if (body == 5)
            b.fixed(carSlotWindshield, lane == 0 ? "tfwindshieldA_vennick" : "tfwindshieldB_vennick");
        else
            b.laned(carSlotWindshield, "tfwindshieldA");
        b.laned(carSlotRearWing, "TFrearwingA");
        b.laned(carSlotFrontWheel, "TFfrontwheelA");
        b.laned(carSlotRearWheel, "TFrearwheelA");
        b.laned(carSlotCockpit, "TFcockpitA");
        b.laned(carSlotCockpitWheel, "TFcockpitwheelA");
        b.laned(carSlotCockpitWindshield, "TFwindshieldcockpitA");
        // Body 5 borrows the chassis and front wing of body 1; in lane 1 it gets "tf1chassisB" and
        // "tf1frontwingB".
        const std::int32_t frame = body == 5 ? 1 : body;
        char name[32];
        std::snprintf(name, sizeof name, "tf%dchassisA", frame);
        b.laned(carSlotChassis, name);
        std::snprintf(name, sizeof name, "tf%dfrontwingA", frame);
        b.laned(carSlotFrontWing, name);
        if (body == 5) {
            // The lanes differ by number as well as letter here: body 5 runs the engine of body 3
            // in lane 0 and that of body 2 in lane 1.
            b.fixed(carSlotEngine, lane == 0 ? "tf3engineA" : "tf2engineB");
        } else {
            std::snprintf(name, sizeof name, "tf%dengineA", body);
            b.laned(carSlotEngine, name);
        }
        // Bodies 3 and 5 match neither branch, so their flaps slot stays null.
        if (body == 1 || body == 2) {
            std::snprintf(name, sizeof name, "tf%dflapsA", body);
            b.laned(carSlotFlaps, name);
        } else if (body == 4) {
            b.fixed(carSlotFlaps, lane == 0 ? "tf4flapsB" : "tf4flapsA");
        }
    } else if (carClass == classFunnyCar) {
        const char* key = carBodyKey(body);
        b.fixed(carSlotChuteBox, "FCchutebox");
        b.fixed(carSlotShadow, "FC_shadow");
        b.fixed(carSlotWheelieBar, "FCwheeliebar");
        b.laned(carSlotChassis, "FCchassisA");
        b.laned(carSlotDriver, "FCdriverA");
        b.laned(carSlotFrontWheel, "FCfrontwheelA");
        b.laned(carSlotRearWheel, "FCrearwheelA");
        b.laned(carSlotCockpit, "FCcockpitA");
        b.laned(carSlotCockpitWheel, "FCcockpitwheelA");
        b.keyed(carSlotBody, "fc_", key, "body");
        b.keyed(carSlotHatch, "fc_", key, "hatch");
        b.keyed(carSlotWindshield, "fc_", key, "windshield");
        b.laned(carSlotEngine, body == 10 ? "FCengine2A" : "FCengineA");
        // The flaps are the same model in both lanes.
        if (body == 9)
            b.fixed(carSlotFlaps, "fc_crest_flapsA");
        else
            b.fixed(carSlotFlaps, "FCflapsA");
    } else {
        const char* key = carBodyKey(body);
        // Pro stock cars use the same shadow definition as funny cars.
        b.fixed(carSlotShadow, "FC_shadow");
        b.laned(carSlotDriver, "PSdriverA");
        b.laned(carSlotFrontWheel, "PSfrontwheelA");
        b.laned(carSlotRearWheel, "PSrearwheelA");
        b.laned(carSlotCockpit, "PScockpitA");
        b.keyed(carSlotChassis, "ps_", key, "chassis");
        b.keyed(carSlotBlower, "ps_", key, "blower");
        b.keyed(carSlotHood, "ps_", key, "hood");
        b.keyed(carSlotLeftDoor, "ps_", key, "ldoor");
        b.keyed(carSlotRightDoor, "ps_", key, "rdoor");
        b.keyed(carSlotWindshield, "ps_", key, "windshield");
        b.keyed(carSlotLeftGlass, "ps_", key, "leftglass");
        b.keyed(carSlotRightGlass, "ps_", key, "rightglass");
        // Without the lane letter laned finds no final A to change, so both lanes share one
        // definition for the wheelie bar and one for the chute box.
        b.keyed(carSlotWheelieBar, "ps_", key, "wheeliebar", false);
        b.keyed(carSlotChuteBox, "ps_", key, "chutebox", false);
    }
    // Slots 11 and 13 have no constants of their own: they are the second wheel of each axle and
    // reuse the name of slots 10 and 12. carCentreParts mirrors their offsets.
    b.names[carSlotFrontWheel + 1] = b.names[carSlotFrontWheel];
    b.names[carSlotRearWheel + 1] = b.names[carSlotRearWheel];
    // The caller's array outlives the builder: keep the texts in a ring.
    static char ring[2][29][40];
    // Two sets alternate, so the names of one successful call survive the next and are overwritten
    // by the one after. Both lanes' names can be held together; anything kept longer needs a copy.
    static std::int32_t next;
    char (*keep)[40] = ring[next];
    next ^= 1;
    for (std::int32_t slot = 0; slot < 29; ++slot) {
        if (!b.names[slot]) {
            names[slot] = nullptr;
            continue;
        }
        std::snprintf(keep[slot], sizeof keep[slot], "%s", b.names[slot]);
        names[slot] = keep[slot];
    }
    return true;
}

void carBuildPartSlots()
{
    // Lane 0's driver alone decides the class passed on, but the loader still takes the skins of
    // both lanes' drivers.
    const std::int32_t bodyOfLane0 = driverBodyKind(carLanes[0].driverId);
    carLoadClassTextures(false, carBodyClass(bodyOfLane0));
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarLaneSlot& slot = carLaneSlots[lane];
        // Cleared before the body is checked, so a lane without a car, or a slot without a name,
        // does not keep a definition from an earlier race.
        for (std::int32_t& definition : slot.partDefinitions)
            definition = -1;
        const std::int32_t body = driverBodyKind(carLanes[lane].driverId);
        const char* names[29];
        if (!carPartNames(body, lane, names)) {
            debugOutputPrintf("Driver %d of lane %d has no car\n", static_cast<int>(carLanes[lane].driverId),
                        static_cast<int>(lane));
            // The lane's slots stay at -1 and carLaneClass keeps its earlier value.
            continue;
        }
        carLaneClass[lane] = carBodyClass(body);
        for (std::int32_t part = 0; part < carPartCount; ++part) {
            if (!names[part])
                continue;
            slot.partDefinitions[part] = objDefFindResolved(names[part]);
            if (slot.partDefinitions[part] < 0)
                debugOutputPrintf("The car part \"%s\" has no definition\n", names[part]);
        }
    }
}

void carLoadClassTextures(bool allDrivers, std::int32_t carClass)
{
    if (!validClass(carClass))
        return;
    const ClassRange& range = classRanges[carClass];
    // The first two skins stand for the whole class. No showcase id is among the first two of its
    // range (9, 53 and 103 against 0 and 1, 51 and 52, 101 and 102), so skins kept from a class
    // change cannot pass for a loaded class.
    if (carDriverSkin(range.first) && carDriverSkin(range.first + 1))
        return;
    TextureDictionary* current = texDictGetCurrent();
    if (allDrivers) {
        if (classDictionary) {
            // The table gives up its skins before the dictionary they may be shared with is
            // destroyed. The showcase skins stay.
            forgetDriverSkins(true);
            texDictDestroy(classDictionary);
            classDictionary = nullptr;
        }
        // The video stays closed while the dictionary and skins load, and is opened again below
        // unless it is disabled.
        videoClose();
        classDictionary = texDictionaryLoad(range.dictionary);
        for (std::int32_t id = range.first; id <= range.last; ++id) {
            // Here the driver's entry gets the small skin, while the branch for a race puts the
            // full size into the same entry. Ids already filled, such as a kept showcase skin, are
            // passed over.
            if (!carDriverSkin(id))
                carTextureSet(carTextureDriverSkin + id, loadSkin(id, true));
        }
        if (!videoDisabled)
            videoOpen();
    } else {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            const std::int32_t id = carLanes[lane].driverId;
            // When both lanes have the same driver, the second pass finds the skin in place and
            // does not load it again.
            if (id >= 0 && id < rosterPlayerSlot && !carDriverSkin(id))
                carTextureSet(carTextureDriverSkin + id, loadSkin(id, false));
        }
        // These entries belong to the lane, not to a driver, so they are loaded anew even when
        // filled; carTextureSet releases the earlier ones. A failed load leaves the entry null.
        for (std::int32_t lane = 0; lane < 2; ++lane)
            carTextureSet(carTextureLaneSmallSkin + lane, loadSkin(carLanes[lane].driverId, true));
        for (std::int32_t lane = 0; lane < 2; ++lane)
            carTextureSet(carTextureLaneChute + lane,
                          loadOwned("art/vehicles/", rosterChuteName(carLanes[lane].driverId)));
    }
    texDictMakeCurrent(current);
}

void carUnloadClassDictionary()
{
    if (!classDictionary)
        return;
    // The showcase skins go as well this time, again ahead of the dictionary.
    forgetDriverSkins(false);
    texDictDestroy(classDictionary);
    classDictionary = nullptr;
}

Texture* carSelectLoadTextures()
{
    carMenuDestroyTexture();
    if (carSelectPicture)
        textureRelease(carSelectPicture);
    carSelectPicture = nullptr;
    // The old picture and menu skin are already released, so an early return from here on leaves
    // both null rather than showing the previous driver.
    if (!(optionsRecord.graphicsSetting & hiResCarTextures))
        return nullptr;
    const std::int32_t id = carSelectHighlightedDriver;
    if (id < 0 || id >= rosterPlayerSlot)
        return nullptr;
    const char* folder = "art/menus/car select/";
    const char* key = "driver_silouette";
    // Folder and key change together: a driver who cannot be chosen yet is shown as the
    // silhouette, which is read from the crew chief folder.
    if (driverSelectable(id))
        key = rosterPictureKey(id);
    else
        folder = "art/menus/crew chief/";
    // Stops at the first success. After 30 failures the unknown-driver picture gets a single try,
    // and the picture may still end up null.
    for (std::int32_t attempt = 0; attempt < loadAttempts && !carSelectPicture; ++attempt)
        carSelectPicture = loadOwned(folder, key);
    if (!carSelectPicture)
        carSelectPicture = loadOwned("art/menus/car select/", "driver_unknown");
    // A skin that will not load leaves the menu car with its small skin.
    for (std::int32_t attempt = 0; attempt < loadAttempts && !carMenuSkin; ++attempt)
        carMenuSkin = loadSkin(id, false);
    // The caller only borrows this: carMenuSkin keeps the reference, and the next call here or to
    // carMenuDestroyTexture releases it.
    return carMenuSkin;
}

void carMenuDestroyTexture()
{
    if (carMenuSkin)
        textureRelease(carMenuSkin);
    // Must be null again for the loading loop in carSelectLoadTextures to run, and it makes a
    // repeated call harmless.
    carMenuSkin = nullptr;
}

void carApplySkin(CarData* car, bool fullSkin)
{
    if (!car)
        return;
    // The full size needs all three: the caller's wish, a single player and the graphics option.
    // Otherwise the lane's small skin is used.
    const bool full = fullSkin && !twoPlayerFlag && (optionsRecord.graphicsSetting & hiResCarTextures);
    Texture* skin = full ? carDriverSkin(car->driverId)
                         : carTexture(carTextureLaneSmallSkin + (car->lane & 1));
    // A missing full-size skin does not fall back to the small one; the parts go on wearing what
    // they have.
    if (!skin)
        return;
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        if (!painted(slot))
            continue;
        // A plain pointer write that takes no reference for the material. The table goes on owning
        // the skin, so the entry has to stay filled while parts wear it.
        if (Texture** where = skinSlot(car->parts[slot]))
            *where = skin;
    }
}

void carSwapSkinMaterial(CarData* car, const char* materialName, std::int32_t textureIndex)
{
    Texture* texture = carTexture(textureIndex);
    if (!car || !texture || !materialName)
        return;
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        GenObject* part = car->parts[slot];
        if (!painted(slot) || !part || !part->atomic || !part->atomic->geometry)
            continue;
        MaterialList& list = part->atomic->geometry->materials;
        for (std::int32_t m = 0; m < list.count; ++m) {
            // Only the first match in each part is replaced. The search goes by the texture worn
            // now, so after a swap the same text finds this material again only if the new
            // texture's name holds it too.
            if (nameHolds(list.materials[m], materialName)) {
                materialSetTexture(list.materials[m], texture);
                break;
            }
        }
    }
}

void carSetShine(GenObject* object, float amount, const char* materialName, std::int32_t textureIndex)
{
    if (!object || !object->atomic)
        return;
    Texture* texture = carTexture(textureIndex);
    // Shine needs its texture; without one there is nothing to put on.
    if (amount != 0.0f && !texture)
        return;
    // An amount of 0 passes a null texture to take the shine off, which is why it gets this far
    // even when the table entry is empty.
    modelApplyEnvMap(object->atomic, amount == 0.0f ? nullptr : texture, amount, materialName);
}

void carApplyShine(CarData* car, bool enabled)
{
    if (!car)
        return;
    // A factor of 1 or 0 on each strength lets the same calls put shine on or take it off: the
    // body gets 0.4 * 1 = 0.4, or 0.4 * 0 = 0, which carSetShine treats as removal. With two
    // players it is 0 whatever the caller asks.
    const float e = enabled && !twoPlayerFlag ? 1.0f : 0.0f;
    GenObject* const* parts = car->parts;
    // No class check is needed for a part that may be absent, since carSetShine passes over a null
    // object.
    carSetShine(parts[carSlotBody], 0.4f * e, "FC_", carTextureShiny);
    if (car->carClass != classFunnyCar) {
        carSetShine(parts[carSlotChassis], 0.5f * e, "TF25ft", carTextureShiny);
        carSetShine(parts[carSlotChassis], 0.5f * e, "glass", carTextureShiny);
    }
    if (car->bodyKind == 5)
        carSetShine(parts[carSlotWingSupport], 0.5f * e, "TF25ft", carTextureShiny);
    if (car->carClass == classFunnyCar)
        carSetShine(parts[carSlotHatch], 0.5f * e, "FC_", carTextureShiny);
    if (car->carClass == classProStock) {
        for (std::int32_t slot : {carSlotChassis, carSlotBlower, carSlotLeftDoor, carSlotRightDoor, carSlotHood})
            carSetShine(parts[slot], 0.4f * e, "PS_", carTextureShiny);
        carSetShine(parts[carSlotLeftGlass], 0.5f * e, "glass", carTextureShiny);
        carSetShine(parts[carSlotRightGlass], 0.5f * e, "glass", carTextureShiny);
    }
    for (std::int32_t slot : {carSlotWindshield, carSlotCockpitWindshield}) {
        carSetShine(parts[slot], 0.5f * e, "glass", carTextureShiny);
        carSetShine(parts[slot], 0.5f * e, "TF25ft", carTextureShiny);
    }
    carSetShine(parts[carSlotFrontWing], 0.5f * e, "TF25ft", carTextureShiny);
    carSetShine(parts[carSlotRearWing], 0.5f * e, "TF25ft", carTextureShiny);
    // Covers slots 10 to 13, both wheels of each axle. For a car in lane 1 the wheels are left
    // alone, neither given shine nor cleared of it.
    if (car->lane == 0) {
        for (std::int32_t slot = carSlotFrontWheel; slot <= carSlotRearWheel + 1; ++slot) {
            carSetShine(parts[slot], 0.9f * e, "rim", carTextureShinyChrome);
            carSetShine(parts[slot], 0.9f * e, "chrome", carTextureShinyChrome);
        }
    }
}

void carApplySkins(CarData* car)
{
    if (!car)
        return;
    carApplyShine(car, true);
    // Lane 0 asks for the full-size skin and lane 1 for the small one; carApplySkin may still
    // settle on the small one for lane 0.
    carApplySkin(car, car->lane == 0);
    if (Texture* chute = carTexture(carTextureLaneChute + (car->lane & 1))) {
        for (std::int32_t slot : {carSlotChute, carSlotSecondChute}) {
            GenObject* part = car->parts[slot];
            if (part && part->atomic && part->atomic->geometry) {
                MaterialList& list = part->atomic->geometry->materials;
                // Runs through the whole list without stopping, so each matching material changes,
                // not just the first as in carSwapSkinMaterial.
                for (std::int32_t m = 0; m < list.count; ++m) {
                    // The material holds a reference of its own: the model
                    // outlives the car and releases it when the level goes,
                    // after the table has moved on to the next race's chute.
                    if (nameHolds(list.materials[m], "parachute"))
                        materialSetTexture(list.materials[m], chute);
                }
            }
        }
    }
}

void carCentreParts(std::int32_t lane)
{
    if (lane != 0 && lane != 1)
        return;
    CarData* car = carLaneSlots[lane].car;
    if (!car)
        return;
    const CarLaneSlot& slots = carLaneSlots[lane];
    // Starts at 1, so the chassis in slot 0 is neither recentred nor given an offset here, and the
    // same holds for the parachutes. partDefinitions must have been filled by carBuildPartSlots
    // before this.
    for (std::int32_t slot = 1; slot < carPartCount; ++slot) {
        if (slot == carSlotChute || slot == carSlotSecondChute)
            continue;
        const ObjDef* definition = objDefGet(slots.partDefinitions[slot]);
        GenObject* part = car->parts[slot];
        if (!definition || !part)
            continue;
        // The definition's box is the model as made, whatever an earlier car
        // did to the shared vertices.
        const BoundingBox& box = definition->box;
        Vector3 centre{(box.max.x + box.min.x) * 0.5f, (box.max.y + box.min.y) * 0.5f,
                       (box.max.z + box.min.z) * 0.5f};
        // The second wheel shares the definition of the first, so its centre is mirrored to the
        // other side of the car: an x of 0.3 becomes -0.3.
        if (slot == carSlotFrontWheel + 1 || slot == carSlotRearWheel + 1)
            centre.x = -centre.x;
        objectCentreOnBounds(part);
        car->partOffsets[slot] = centre;
        // A wheel's radius is half its height.
        const float radius = (box.max.y - box.min.y) * 0.5f;
        // The first wheel of each axle speaks for both. A box without height gives 0, and the car
        // then keeps the radius it had.
        if (slot == carSlotFrontWheel && radius > 0.0f)
            car->frontWheelRadius = radius;
        if (slot == carSlotRearWheel && radius > 0.0f)
            car->rearWheelRadius = radius;
    }
}

Material* modelFindSkinMaterial(GenObject* object)
{
    if (!object || !object->atomic || !object->atomic->geometry)
        return nullptr;
    const MaterialList& list = object->atomic->geometry->materials;
    // Going backwards makes the first hit the last match in the list. An empty list starts at -1
    // and falls through to null.
    for (std::int32_t m = list.count - 1; m >= 0; --m) {
        if (nameHolds(list.materials[m], "carSkin"))
            return list.materials[m];
    }
    return nullptr;
}

bool driverSelectable(std::int32_t driverId)
{
    if (driverId < 0 || driverId >= rosterDriverCount)
        return false;
    const std::uint32_t unlock = optionsRecord.unlockBits[0];
    // The rule follows raceClass, not the driver's own class: in a top fuel race id 60 passes
    // simply for being above 1. Within each class's own ids the lowest wait for their unlock bit:
    // 0 and 1 for top fuel, 51 and 52 for funny cars, 101 alone for pro stock.
    switch (raceClass) {
    case classTopFuel:
        return driverId > 1 || (unlock & 1);
    case classFunnyCar:
        return driverId > 52 || (unlock & 2);
    case classProStock:
        return driverId > 101 || (unlock & 4);
    default:
        return false;
    }
}

std::int32_t firstDriverOfClass(std::int32_t carClass)
{
    // The lowest body kind of each class, in class order.
    static constexpr std::int32_t firstBody[3] = {1, 7, 12};
    if (!validClass(carClass))
        return -1;
    for (std::int32_t id = 0; id < rosterDriverCount; ++id) {
        // An at-least test, so it relies on the roster listing the classes in order. For funny
        // cars a body of 5 is passed over and the first of 7 or more is taken; a pro stock driver
        // placed earlier would be returned instead.
        if (driverBodyKind(id) >= firstBody[carClass])
            return id;
    }
    return -1;
}

void carRollDriverSkill(CarData* car)
{
    if (!car)
        return;
    float skill = driverProfileFor(car->driverId).reactionBase;
    if (optionsRecord.difficulty == 0)
        skill *= 0.7f;
    // Draws the skill two thirds of the way towards 1, which narrows the spread between drivers:
    // 0.7 becomes (0.7 + 2) / 3 = 0.9, and 1.3 becomes 1.1.
    if (car->carClass == classProStock)
        skill = (skill + 2.0f) / 3.0f;
    // Scales a random number below 2^31 to the range 0 to 1.
    constexpr float unit = 1.0f / 2147483648.0f;
    // A first draw under 0.03 discards the skill worked out so far, difficulty included, for one
    // between 1 and 2. That takes a second draw, so the numbers used up from the shared pool vary
    // with the outcome.
    if (static_cast<float>(randomNext()) * unit < 0.03f)
        skill = 1.0f + static_cast<float>(randomNext()) * unit;
    car->driverSkill = skill;
}

void carsRollDriverSkill()
{
    // The order counts, as both cars draw from one random sequence: swapping the calls would
    // change the skills that a given seed produces. A null car draws nothing.
    carRollDriverSkill(playerCar);
    carRollDriverSkill(opponentCar);
}

// The near model is the driver's full-size skin, the far one the lane's small skin.
void carLaneModel(CarData* car, std::int32_t nearModel)
{
    // Any value but 0 asks for the near skin, still subject to the player count and graphics
    // option checked in carApplySkin.
    carApplySkin(car, nearModel != 0);
}
