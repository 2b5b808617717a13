/*
 * Holds the shared start-up tables, zero or null until they are filled.
 */
#include "kit/state/startup_words.h"

float rotationTable[1024][2];
Texture* levelTextures[levelTextureSlots];

Texture* mousePointerTexture;
Texture* emptyTexture;
Texture* driverFaceTextures[8];
Texture* genericMenuTextures[genericMenuTextureCount];
