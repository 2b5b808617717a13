// The utility layer over the engine: texture dictionaries, the mip-level name
// callback, and the texture passes over the world. Only what the start-up and
// the level change call is here.
#pragma once

#include <cstdint>

struct TextureDictionary;
struct SceneWorld;

// Reads the dictionary chunk of a file and makes the result the current
// dictionary, also when it is null (a missing or bad file).
TextureDictionary* texDictionaryLoad(const char* fileName);
// Destroys the dictionary, or every dictionary for null.
void texDictionaryDestroyAll(TextureDictionary* dictionary);
// Level 0 keeps the name; level n > 0 puts n in front of it.
bool textureMipNameCallback(char* name, char* mask, std::uint8_t level, std::uint32_t flags);
void textureMipNameCallbackInstall();
SceneWorld* worldMaterialsApplyTextureFilter(SceneWorld* world);
// Debug: strips large textures.
void texturesStripLarge();
