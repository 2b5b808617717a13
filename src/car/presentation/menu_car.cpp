#include "car/presentation/menu_car.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kit/loop/call_trace.h"
#include "kit/engine/camera_viewports.h"
#include "kit/engine/texture_path.h"
#include "car/car_data.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "kit/state/front_end_state.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "objects/objdef.h"
#include "objects/fx/fx.h"
#include "objects/objects.h"
#include "objects/script/object_setup.h"
#include "objects/script/object_defs.h"

std::int32_t menuViewValue;
std::int32_t menuHighlightedDrivers[2];

namespace {

constexpr std::int32_t orbitMode = 14;
constexpr std::int32_t cameraHoldFrames = 180;
// The menu models' lists: their hooks run while the render lists are drawn.
constexpr std::int32_t menuRenderList = 37;
constexpr std::int32_t menuPartStateList = 40;
constexpr std::int32_t showcaseDrivers[3] = {9, 53, 103};
// The tints of a driver who may be picked and of a locked one.
constexpr std::uint8_t normalTint = 255;
constexpr std::uint8_t lockedTint = 70;

struct MenuCar {
    GenObject* parts[carPartCount];
    Material* skinMaterials[11];  // parts 0 to 10
    std::int32_t driverId;
    std::int32_t hidden;
    std::int32_t retint;
};

// The close-ups keep their index and rest height in their object words.
std::int32_t& indexOf(GenObject* object)
{
    return object->words62[0].i;
}

float& restHeight(GenObject* object)
{
    return object->words62[1].f;
}

std::int32_t menuClass()
{
    return raceClass >= 0 && raceClass <= 2 ? raceClass : 0;
}

void loadTexture(std::int32_t index, const char* folder, const char* name)
{
    char path[128];
    std::snprintf(path, sizeof path, "%sx", folder);
    setTexturePath(path, nullptr);
    TextureDictionary* current = texDictGetCurrent();
    texDictMakeCurrent(nullptr);
    Texture* texture = textureLoad(name, nullptr);
    texDictMakeCurrent(current);
    if (texture)
        texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) | textureFilterLinear;
    carTextureSet(index, texture);
}

GenObject* modelObject(const char* name, const Vector3& at, ObjectCode update, std::int32_t stateList)
{
    const std::int32_t definition = objDefFindResolved(name);
    if (definition < 0)
        return nullptr;
    GenObject* object = objectCreateNamed(&at, definition, objKindBasic, update, name);
    if (object && stateList > 0)
        objectSetStateList(object, stateList);
    return object;
}

void shineModel(const char* model, const char* material, std::int32_t texture, float amount)
{
    const ObjDef* definition = objDefGet(objDefFindResolved(model));
    if (!definition || !definition->model)
        return;
    struct Shine {
        Texture* texture;
        float amount;
        const char* material;
    } shine{carTexture(texture), amount, material};
    if (!shine.texture)
        return;
    clumpVisitAtomics(
        definition->model,
        [](Atomic* atomic, void* data) {
            const Shine& s = *static_cast<Shine*>(data);
            modelApplyEnvMap(atomic, s.texture, s.amount, s.material);
            return atomic;
        },
        &shine);
}

CameraSlot& camera()
{
    return cameraSlots[0];
}

void resetRates()
{
    CameraSlot& c = camera();
    c.orbitCentreOffset = Vector3{0.0f, 0.0f, 0.0f};
    c.actionYawRate = c.actionDistanceRate = 0.0f;
    c.actionMinDistance = 0.0f;
    c.actionMaxDistance = 100.0f;
}

void look(GenObject* object, float yaw, float distance, float pitch)
{
    cameraSlotSetTarget(0, object, orbitMode);
    CameraSlot& c = camera();
    c.orbitYaw = yaw;
    c.orbitDistance = distance;
    c.orbitPitch = pitch;
}

bool focused(const MenuCar& car)
{
    switch (menuViewValue) {
    case 1:
        return car.driverId == menuHighlightedDrivers[0];
    case 2:
        return car.driverId == menuHighlightedDrivers[1];
    case 3:
        return car.driverId == showcaseDrivers[menuClass()];
    default:
        return false;
    }
}

void menuCarDestroy(GenObject*)
{
    carUnloadClassDictionary();
}

void buildCar(std::int32_t driverId, const Vector3& at)
{
    GenObject* object = objectCreateWithData(&at, -1, objKindCode, menuCarCode, sizeof(MenuCar), menuRenderList, 0);
    if (!object)
        return;
    object->handlerName = "menuCarCode";
    MenuCar& car = *static_cast<MenuCar*>(object->data);
    car.driverId = driverId;
    const std::int32_t body = driverBodyKind(driverId);
    const char* names[carPartCount];
    if (!carPartNames(body, 0, names)) {
        objectDestroy(object);
        return;
    }
    static const char* const leftWheels[3] = {"TFleftWheels", "FCleftWheels", "PSleftWheels"};
    names[carSlotFrontWheel + 1] = leftWheels[carBodyClass(body)];
    names[carSlotRearWheel + 1] = nullptr;
    // The parachutes stay packed in the menus.
    names[carSlotChute] = names[carSlotSecondChute] = nullptr;
    object->drawRoutine = menuCarRender;
    object->destroyCallback = menuCarDestroy;
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        if (!names[slot])
            continue;
        GenObject* part = modelObject(names[slot], at, nullptr, menuPartStateList);
        if (!part)
            continue;
        objectSetRenderList(part, objectRenderModel);
        objectUpdateFramePosition(part);
        part->ownerSlot = &car.parts[slot];
        car.parts[slot] = part;
        if (slot <= carSlotFrontWheel)
            car.skinMaterials[slot] = modelFindSkinMaterial(part);
    }
    car.hidden = 1;
    car.retint = 1;
}

void buildCloseUps(std::int32_t carClass)
{
    GenObject* wings = objectCreateNamed(nullptr, -1, objKindCode, menuWingCode, "menuWingCode");
    if (wings)
        objectSetStateList(wings, 37);
    const char* tilting[3] = {"tf1frontwingB", "FCwheeliebar", "ps_coupe_wheeliebar"};
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    struct Tilt {
        const char* name;
        Vector3 move;
        bool turn;
    } const tilts[2] = {{tilting[carClass], {-0.3283f, 0.1713f, 0.1938f}, true},
                        {"TFrearwingB", {-0.3789f, 0.155f, 0.0184f}, false}};
    for (std::int32_t index = 0; index < 2; ++index) {
        GenObject* wing = modelObject(tilts[index].name, origin, menuTiltWingCode, 0);
        if (!wing)
            continue;
        indexOf(wing) = index;
        objectCentreOnBounds(wing);
        if (Material* skin = modelFindSkinMaterial(wing); skin && carTexture(carTextureWingMenu + index))
            objectSwapMaterialTexture(wing, "carSkin", carTexture(carTextureWingMenu + index));
        wing->position = Vector3{tilts[index].move.x, tilts[index].move.y, tilts[index].move.z};
        if (tilts[index].turn) {
            wing->rotation[1] = -8.56f;
            wing->rotation[2] = -4.23f;
        }
        restHeight(wing) = wing->position.y;
        objectUpdateFrame(wing);
    }
    const Vector3 tyreAt{20.0f, 0.0f, 0.0f};
    if (GenObject* tyre = modelObject("TFrearwheelA", tyreAt, menuTireCode, 0)) {
        tyre->scale = Vector3{2.5f, 2.5f, 2.5f};
        tyre->rotation[0] = 50.0f;
        tyre->rotation[1] = 30.0f;
        objectUpdateFrame(tyre);
    }
    const Vector3 trophyAt{10.0f, 0.0f, 0.0f};
    if (GenObject* trophy = modelObject("vorlo", trophyAt, menuVorloCode, 0)) {
        indexOf(trophy) = 4;
        objectUpdateFramePosition(trophy);
    }
    const Vector3 seasonAt{40.0f, 0.0f, 0.0f};
    GenObject* glass = modelObject("vorlo_season_glass", seasonAt, nullptr, 0);
    if (glass) {
        objectSetRenderList(glass, 9);
        glass->alpha = 30;
        objectUpdateFramePosition(glass);
        if (GenObject* season = modelObject("vorlo_season", seasonAt, menuVorloCode, 0)) {
            indexOf(season) = 9;
            glass->child = season;
            objectUpdateFramePosition(season);
        }
    }
    if (carClass == classProStock) {
        const Vector3 springAt{30.0f, 0.0f, 0.0f};
        if (GenObject* coil = modelObject("spring", springAt, menuSpringCode, 0))
            objectUpdateFramePosition(coil);
    }
}

}  // namespace

void carMenuBuild()
{
    callTrace("carMenuBuild");
    loadTexture(carTextureShiny, "art/sprites/", "shiny");
    loadTexture(carTextureShinyChrome, "art/sprites/", "shiny_chrome");
    loadTexture(carTextureCarSelectDisk, "art/menus/textures/", "carselectdisk_shiny");
    loadTexture(carTextureTrophy, "art/menus/textures/", "vorlo_shiny");
    loadTexture(carTextureTrophy + 1, "art/menus/textures/", "vorlo_shiny_02");
    loadTexture(carTextureTrophy + 2, "art/menus/textures/", "vorlo_shiny_03");
    for (std::int32_t i = 0; i < 3; ++i)
        loadTexture(carTextureWingMenu + i, "art/vehicles/TFskins/", "TF25ft_wingmenu_256");
    for (std::int32_t cls = 0; cls < 3; ++cls) {
        char name[40];
        std::snprintf(name, sizeof name, "%s_256", rosterSkinName(showcaseDrivers[cls]));
        loadTexture(carTextureShowcase + cls, "art/vehicles/", name);
    }

    // Shine on the shared models.
    for (const char* model : {"tf1chassisA", "tf2chassisA", "tf3chassisA", "tf4chassisA", "fc_arrow_bodyA",
                              "fc_bolt_bodyA", "fc_crest_bodyA", "fc_dart_bodyA", "ps_sedan_chassisA",
                              "ps_coupe_chassisA", "ps_wedge_chassisA"}) {
        shineModel(model, "carSkin", carTextureShiny, 0.5f);
        shineModel(model, "glass", carTextureShiny, 0.5f);
    }
    for (const char* wheel : {"TFrearwheelA", "FCfrontwheelA", "FCrearwheelA", "PSfrontwheelA", "PSrearwheelA"}) {
        shineModel(wheel, "rim", carTextureShinyChrome, 0.9f);
        shineModel(wheel, "chrome", carTextureShinyChrome, 0.9f);
    }
    shineModel("TFfrontwheelA", "chrome", carTextureShiny, 0.5f);
    shineModel("car_select_background", "edge", carTextureCarSelectDisk, 0.99f);
    shineModel("vorlo", "dude", carTextureTrophy, 0.9f);
    shineModel("vorlo", "wood", carTextureTrophy + 1, 0.3f);
    shineModel("vorlo", "plate", carTextureTrophy + 1, 0.6f);
    shineModel("vorlo_season", "dude", carTextureTrophy, 0.9f);
    shineModel("vorlo_season", "black", carTextureTrophy + 2, 0.8f);
    shineModel("vorlo_season", "plate_2", carTextureTrophy, 0.9f);
    shineModel("vorlo_season", "decal", carTextureTrophy + 2, 0.6f);
    shineModel("vorlo_season_glass", "clear", carTextureTrophy + 2, 0.9f);

    const Vector3 holderAt{-10.0f, 0.0f, 0.0f};
    GenObject* holder = objectCreateNamed(&holderAt, -1, objKindCode, nullptr, "menuCameraCode");
    if (holder) {
        holder->drawRoutine = menuCameraCode;
        objectSetRenderList(holder, menuRenderList);
        cameraSlotSetTarget(0, holder, orbitMode);
    }

    if (gameMode == 0) {
        // The row holds the class's drivers: only they are ever shown, and
        // every class's cars at once would not fit the object pool.
        const std::int32_t carClass = menuClass();
        carLoadClassTextures(true, carClass);
        for (std::int32_t id = 0; id < rosterPlayerSlot; ++id) {
            if (carBodyClass(driverBodyKind(id)) != carClass)
                continue;
            const Vector3 at{static_cast<float>(id) * 10.0f, 0.0f, 0.0f};
            buildCar(id, at);
        }
        return;
    }
    buildCloseUps(menuClass());
}

void menuCameraCode(GenObject* object)
{
    const std::int32_t overviewFrom = menuClass() == classProStock ? 11 : 10;
    if (menuViewValue > 0 && menuViewValue < overviewFrom)
        return;
    look(object, 180.0f, 1.0f, 25.2f);
    resetRates();
    camera().orbitCentreOffset = Vector3{0.0f, 0.08f, 0.0f};
    cameraSetViewWindow(0, 0.5f);
}

void menuCarCode(GenObject* object)
{
    MenuCar* car = object ? static_cast<MenuCar*>(object->data) : nullptr;
    if (!car)
        return;
    if (!focused(*car)) {
        car->hidden = 1;
        return;
    }
    if (car->hidden)
        car->retint = 1;
    car->hidden = 0;
    const bool topFuel = menuClass() == classTopFuel;
    const float distance = topFuel ? 1.0f : 0.6f;
    CameraSlot& c = camera();
    cameraSlotSetTarget(0, object, orbitMode);
    if (c.holdCounter <= 0) {
        c.orbitYaw += 0.6f;
        c.orbitDistance = distance;
        c.orbitPitch = 25.2f;
        c.orbitCentreOffset = Vector3{0.0f, 0.08f, 0.0f};
    }
    c.actionYawRate = 0.01f;
    c.actionDistanceRate = 0.0001f;
    c.actionMaxDistance = distance;
    c.actionMinDistance = 0.4f;
}

void menuCarRender(GenObject* object)
{
    MenuCar* car = object ? static_cast<MenuCar*>(object->data) : nullptr;
    if (!car || car->hidden)
        return;
    if (car->retint) {
        const std::uint8_t tint = driverSelectable(car->driverId) ? normalTint : lockedTint;
        for (GenObject* part : car->parts)
            objectSetColourRGB(part, tint, tint, tint);
        car->retint = 0;
    }
    Texture* skin = menuViewValue < 3 && carMenuSkin ? carMenuSkin : carDriverSkin(car->driverId);
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        GenObject* part = car->parts[slot];
        if (!part || !part->atomic || !part->atomic->renderCallback)
            continue;
        Material* material = slot <= carSlotFrontWheel ? car->skinMaterials[slot] : nullptr;
        if (material && skin) {
            Texture* own = material->texture;
            material->texture = skin;
            part->atomic->renderCallback(part->atomic);
            material->texture = own;
        } else {
            part->atomic->renderCallback(part->atomic);
        }
    }
}

void menuTiltWingCode(GenObject* object)
{
    if (!object || (menuViewValue != 5 && menuViewValue != 6))
        return;
    const TuningRecord& tune = tuningLaneRecords[menuViewValue - 5];
    const bool first = indexOf(object) == 0;
    if (menuClass() == classTopFuel)
        object->rotation[1] = first ? tune.frontWing : tune.rearWing;
    else
        object->position.y = restHeight(object) + 0.0018f * (first ? tune.wheelieBarHeight : tune.rearWing);
    objectUpdateFrame(object);
}

void menuWingCode(GenObject* object)
{
    if (menuViewValue != 5 && menuViewValue != 6)
        return;
    look(object, 110.0f, 0.7f, 25.2f);
    resetRates();
}

void menuTireCode(GenObject* object)
{
    if (!object || (menuViewValue != 7 && menuViewValue != 8))
        return;
    look(object, 0.0f, 0.7f, 0.0f);
    resetRates();
    object->rotation[1] += 1.0f;
    objectUpdateFrame(object);
}

void menuSpringCode(GenObject* object)
{
    if (!object || menuViewValue != 10)
        return;
    look(object, 180.0f, 1.0f, 25.2f);
    resetRates();
    camera().orbitCentreOffset = Vector3{-0.08939946f, -0.2696996f, -0.6451965f};
    object->rotation[0] += 0.6f;
    objectUpdateFrame(object);
}

void menuVorloCode(GenObject* object)
{
    if (!object || menuViewValue != indexOf(object))
        return;
    look(object, 176.4f, 0.42f, 4.75f);
    resetRates();
    camera().orbitCentreOffset = Vector3{-0.048f, 0.0055f, -0.1294f};
    object->rotation[0] += 0.6f;
    objectUpdateFrame(object);
}
