// The four things materials do with a texture. Textures are not part of the
// engine yet: until they are, a texture chunk is passed over and reads as no
// texture, so every material reads untextured.
#pragma once

struct Stream;
struct Texture;
struct Raster;

// Reads the body of a texture chunk (type 6) whose header was read; null
// when it gives no texture.
Texture* materialTextureStreamRead(Stream* stream);
// One reference more or less; null is ignored.
void materialTextureAddRef(Texture* texture);
void materialTextureRelease(Texture* texture);
// The texture's raster, or null.
Raster* materialTextureRaster(const Texture* texture);
