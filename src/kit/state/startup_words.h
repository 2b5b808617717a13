// What start-up makes once for the whole game and the folders below the
// frame read: the rotation table, the level's texture slots and the menu art.
#pragma once

#include <cstdint>

struct Texture;

// sin and cos of i x 2 pi / 1024 + pi / 4.
extern float rotationTable[1024][2];
constexpr std::int32_t levelTextureSlots = 256;
extern Texture* levelTextures[levelTextureSlots];

// Menu art and fonts loaded at start-up, each kept for the menus and the HUD.
extern Texture* mousePointerTexture;
extern Texture* emptyTexture;
extern Texture* driverFaceTextures[8];
constexpr std::int32_t genericMenuTextureCount = 33;
extern Texture* genericMenuTextures[genericMenuTextureCount];
