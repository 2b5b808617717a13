// Car parts, skins and driver skill: which named object definition fills
// each of a lane's 29 part slots (by class and the driver's body), the class
// dictionary and the drivers' skin and parachute textures, the skin and shine
// on the painted parts, the parts centred on their boxes, and the driver
// skill of a computer car. The roster itself is roster.h.
#pragma once

#include <cstdint>

#include "car/parts/roster.h"

struct CarData;
struct GenObject;
struct Material;
struct Texture;

// The texture table of the menus and cars. Every entry holds one reference
// of its own.
constexpr std::int32_t carTextureShiny = 128;
constexpr std::int32_t carTextureShinyChrome = 386;
constexpr std::int32_t carTextureCarSelectDisk = 387;
constexpr std::int32_t carTextureTrophy = 388;  // 388 to 390
constexpr std::int32_t carTextureWingMenu = 391;  // three copies, 391 to 393
constexpr std::int32_t carTextureShowcase = 394;  // classes 0 to 2, 394 to 396
constexpr std::int32_t carTextureLaneSmallSkin = 417;  // lane 0 (417) and lane 1 (418)
constexpr std::int32_t carTextureDriverSkin = 419;  // plus the driver id, 0 to 142
constexpr std::int32_t carTextureLaneChute = carTextureDriverSkin + rosterDriverCount;  // lane 0 and 1
constexpr std::int32_t carTextureTableSize = carTextureLaneChute + 2;
extern Texture* carTextureTable[carTextureTableSize];
// The entry, or null for an index outside the table.
Texture* carTexture(std::int32_t index);
// The skin loaded for a driver; null for an id outside the roster.
Texture* carDriverSkin(std::int32_t driverId);
// Puts a texture (whose reference the table takes over) into an entry,
// releasing the one it held; false for an index outside the table.
bool carTextureSet(std::int32_t index, Texture* texture);
// Releases every entry, the menu car's skin and picture, and the class dictionary.
void carTexturesRelease();

// Per lane: the class of its car (0 to 2).
extern std::int32_t carLaneClass[2];
// Part slots.
constexpr std::int32_t carSlotChassis = 0;
constexpr std::int32_t carSlotFrontWing = 1;
constexpr std::int32_t carSlotRearWing = 2;
constexpr std::int32_t carSlotHatch = 3;
constexpr std::int32_t carSlotLeftDoor = 4;
constexpr std::int32_t carSlotRightDoor = 5;
constexpr std::int32_t carSlotBody = 6;
constexpr std::int32_t carSlotHood = 7;
constexpr std::int32_t carSlotBlower = 8;
constexpr std::int32_t carSlotFlaps = 9;
constexpr std::int32_t carSlotFrontWheel = 10;
constexpr std::int32_t carSlotRearWheel = 12;
constexpr std::int32_t carSlotWingSupport = 14;
constexpr std::int32_t carSlotWheelieBar = 15;
constexpr std::int32_t carSlotChuteBox = 16;
constexpr std::int32_t carSlotChute = 17;
constexpr std::int32_t carSlotSecondChute = 18;
constexpr std::int32_t carSlotEngine = 19;
constexpr std::int32_t carSlotWindshield = 20;
constexpr std::int32_t carSlotCockpitWindshield = 21;
constexpr std::int32_t carSlotLeftGlass = 22;
constexpr std::int32_t carSlotRightGlass = 23;
constexpr std::int32_t carSlotDriver = 24;
constexpr std::int32_t carSlotShadow = 26;
constexpr std::int32_t carSlotCockpit = 27;
constexpr std::int32_t carSlotCockpitWheel = 28;

// The names of the definitions of a car of that body in a lane (lane 1 the
// "B" models), by slot; null where the slot stays empty. False for a body
// that has no car (below 1 or above 14).
bool carPartNames(std::int32_t body, std::int32_t lane, const char* names[29]);
// Both lanes' slots for the lanes' drivers, the lanes' skins loaded first.
void carBuildPartSlots();

void carLoadClassTextures(bool allDrivers, std::int32_t carClass);
void carUnloadClassDictionary();
// The car-select page's highlighted driver, and whether the highlight is
// player 1's.
extern std::int32_t carSelectHighlightedDriver;
extern std::int32_t carSelectPlayerOne;
// The highlighted driver's picture (art/menus/...), and the full-size skin of
// the menu car.
extern Texture* carSelectPicture;
extern Texture* carMenuSkin;
Texture* carSelectLoadTextures();
void carMenuDestroyTexture();

void carApplySkin(CarData* car, bool fullSkin);
// Switches the car between its near (1) and far (0) model: the driver's
// full-size skin or the lane's small one.
void carLaneModel(CarData* car, std::int32_t nearModel);
void carSwapSkinMaterial(CarData* car, const char* materialName, std::int32_t textureIndex);
void carSetShine(GenObject* object, float amount, const char* materialName, std::int32_t textureIndex);
void carApplyShine(CarData* car, bool enabled);
// The skin and shine of a new car and its parachutes' texture.
void carApplySkins(CarData* car);
void carCentreParts(std::int32_t lane);
// The last material of the object's model whose texture name holds
// "carSkin", or null.
Material* modelFindSkinMaterial(GenObject* object);

bool driverSelectable(std::int32_t driverId);
std::int32_t firstDriverOfClass(std::int32_t carClass);
void carRollDriverSkill(CarData* car);
void carsRollDriverSkill();
