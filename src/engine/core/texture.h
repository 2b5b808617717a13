// Textures and texture dictionaries. A texture is a named, reference-counted
// handle on a raster with a filter mode and addressing modes; a dictionary is
// a list of textures. textureLoad finds a texture by name in the dictionaries
// or reads it from picture files through a replaceable load callback, and
// files new textures in the current dictionary. The module also reads and
// writes the texture chunk (type 6) that materials embed, and reads the
// texture-dictionary chunk (type 22), whose textures the driver reads in its
// own layout.
//
// Reference counts: a texture starts with one reference, which is also the
// one its dictionary gives up when it is destroyed (one release per texture).
// Whoever wants a texture to outlive its dictionary takes a reference of its
// own (textureLoad of a name already filed does that); such a texture leaves
// the dictionary when it is destroyed and belongs to none afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"

struct Image;
struct Raster;
struct Stream;
struct TextureDictionary;

// Names hold at most 31 characters and their terminator.
constexpr std::size_t textureNameSize = 32;
// Name buffers of the load path (and of the mip-name callback).
constexpr std::size_t textureNameBufferSize = 256;

struct Texture {
    Raster* raster;  // owned; destroyed with the texture
    TextureDictionary* dictionary;  // the one holding it, or null
    EngineLink link;  // in the dictionary's texture list
    char name[textureNameSize];
    char mask[textureNameSize];
    // Bits 0-7 the filter mode, 8-11 U addressing, 12-15 V addressing.
    std::uint32_t filterAddressing;
    std::int32_t refCount;
    // Plug-in data of textureRegistry follows.
};

// Filter modes: 3 to 6 sample mip levels.
constexpr std::uint32_t textureFilterNearest = 1;
constexpr std::uint32_t textureFilterLinear = 2;
constexpr std::uint32_t textureFilterMipNearest = 3;
constexpr std::uint32_t textureFilterMipLinear = 4;
constexpr std::uint32_t textureFilterLinearMipNearest = 5;
constexpr std::uint32_t textureFilterLinearMipLinear = 6;
// Addressing modes, one nibble each for U and V.
constexpr std::uint32_t textureAddressWrap = 1;
constexpr std::uint32_t textureAddressMirror = 2;
constexpr std::uint32_t textureAddressClamp = 3;
constexpr std::uint32_t textureAddressBorder = 4;

constexpr std::uint32_t textureFilterMask = 0xFF;
constexpr std::uint32_t textureAddressUMask = 0xF00;
constexpr std::uint32_t textureAddressVMask = 0xF000;
// Filter 1, addressing wrap in U and V.
constexpr std::uint32_t textureDefaultFilterAddressing = 0x1101;

inline std::uint32_t textureGetFilterMode(const Texture* texture)
{
    return texture->filterAddressing & textureFilterMask;
}
inline std::uint32_t textureGetAddressingU(const Texture* texture)
{
    return (texture->filterAddressing & textureAddressUMask) >> 8;
}
inline std::uint32_t textureGetAddressingV(const Texture* texture)
{
    return (texture->filterAddressing & textureAddressVMask) >> 12;
}

struct TextureDictionary {
    std::uint8_t type;  // textureDictionaryObjectType
    std::uint8_t pad[3];
    void* parent;  // always null
    EngineLink textures;  // circular; newest first
    EngineLink link;  // in the module's dictionary list
    // Plug-in data of texDictRegistry follows.
};
constexpr std::uint8_t textureDictionaryObjectType = 6;

// Callbacks.
using TextureLoadCallback = Texture* (*)(const char* name, const char* mask);
using TextureFindCallback = Texture* (*)(const char* name);
// Builds the lower mip levels of a raster from level 0 (the image, or the
// raster's own level 0 when null); the raster, or null.
using TextureMipmapGenerateCallback = Raster* (*)(Raster* raster, Image* image);
// Rewrites the two name buffers (each textureNameBufferSize bytes) for a mip
// level; flags are the raster creation flags. True.
using TextureMipmapNameCallback = bool (*)(char* name, char* mask, std::uint8_t level, std::uint32_t flags);
// textureVisit callbacks return null to stop the walk.
using TextureVisitor = Texture* (*)(Texture* texture, void* data);
using TextureDictionaryVisitor = TextureDictionary* (*)(TextureDictionary* dictionary, void* data);

// Module 0x408, in the instance while the engine is started.
struct TextureModuleData {
    EngineLink dictionaries;  // circular; newest first
    FreeList* textures;
    FreeList* dictionaryRecords;
    TextureDictionary* current;
    TextureLoadCallback load;
    TextureFindCallback find;
    std::int32_t mipmapping;
    std::int32_t autoMipmapping;
    TextureMipmapGenerateCallback generateMipmaps;
    TextureMipmapNameCallback mipmapName;
};
void* textureModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* textureModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// Error codes of this module.
constexpr std::uint32_t errorTextureNotFound = 22;

// The class registries: plug-ins add their data before the engine is opened.
extern PluginRegistry textureRegistry;
extern PluginRegistry texDictRegistry;

std::int32_t textureRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                   PluginDestructor destructor, PluginCopy copy);
std::int32_t textureRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                         PluginStreamSize size);
std::int32_t textureGetPluginOffset(std::uint32_t pluginId);

// A texture on the raster (which may be null) with no dictionary, empty
// names, the default filter and addressing and one reference. Null when no
// record can be had or a plug-in refuses; the raster stays the caller's then.
Texture* textureCreate(Raster* raster);
// Drops one reference. At zero the plug-in data go, the texture leaves its
// dictionary, its raster is destroyed and the record freed.
bool textureRelease(Texture* texture);
// At most 31 characters are kept; a longer name posts 0x8000001E.
Texture* textureSetName(Texture* texture, const char* name);
Texture* textureSetMaskName(Texture* texture, const char* mask);

// The find callback first (a texture found gets a reference); else the load
// callback, and a texture it makes goes into the current dictionary. Null
// with {0x408, 22} when nothing gives the texture.
Texture* textureLoad(const char* name, const char* mask);

bool textureSetLoadCallback(TextureLoadCallback callback);
TextureLoadCallback textureGetLoadCallback();
bool textureSetMipmapNameCallback(TextureMipmapNameCallback callback);
TextureMipmapNameCallback textureGetMipmapNameCallback();
bool textureSetMipmapping(std::int32_t flag);
bool textureSetAutoMipmapping(std::int32_t flag);
std::int32_t textureGetMipmapping();
std::int32_t textureGetAutoMipmapping();

// Other callers' names.
inline bool textureSetMipNameCallback(TextureMipmapNameCallback callback)
{
    return textureSetMipmapNameCallback(callback);
}
// The game's start-up turns automatic mip levels on through this.
inline std::int32_t textureModuleSetOption(std::int32_t value)
{
    textureSetAutoMipmapping(value);
    return 1;
}

// The driver calls it when level 0 of an auto-mipmap raster has been written.
bool textureRasterGenerateMipmaps(Raster* raster, Image* image);

// The defaults the module installs.
// Current dictionary only; with none current, every dictionary, newest first.
Texture* textureFindDefault(const char* name);
// Picture files along the image search path into a raster of the driver's
// choice; mip levels from level files or generated, as the flags say.
Texture* textureReadDefault(const char* name, const char* mask);
Texture* textureReadMipmapped(const char* name, const char* mask);
Raster* textureGenerateMipmapsDefault(Raster* raster, Image* image);
// Level 1 to 15: "m" and the level's hexadecimal digit after the name and
// after a non-empty mask name.
bool textureMipmapNameDefault(char* name, char* mask, std::uint8_t level, std::uint32_t flags);

// Standard function 8 (texture set raster): (texture, raster, 0); the driver
// puts it in its slot.
bool textureStandardSetRaster(void* texture, void* raster, std::int32_t integer);

// Dictionaries.
TextureDictionary* texDictCreate();
// No longer current afterwards; each texture is released once, and those
// still referenced elsewhere leave it for no dictionary.
bool texDictDestroy(TextureDictionary* dictionary);
// Moves the texture from its dictionary (if any) to the head of this one.
Texture* texDictAddTexture(TextureDictionary* dictionary, Texture* texture);
// ASCII letters compared without regard to case.
Texture* texDictFindTexture(TextureDictionary* dictionary, const char* name);
TextureDictionary* texDictMakeCurrent(TextureDictionary* dictionary);
TextureDictionary* texDictGetCurrent();
// The next texture is taken before each call, so a visitor may release the
// one it gets.
TextureDictionary* texDictVisitTextures(TextureDictionary* dictionary, TextureVisitor visitor, void* data);
// Likewise over every dictionary, newest first; a visitor may destroy the one
// it gets.
bool texDictVisitAll(TextureDictionaryVisitor visitor, void* data);

// The texture chunk (type 6): the body size, the whole chunk, and the body
// after its header. Reading loads the named texture (textureLoad).
std::int32_t textureStreamSize(const Texture* texture);
const Texture* textureStreamWrite(const Texture* texture, Stream* stream);
Texture* textureStreamRead(Stream* stream);

// The texture-dictionary chunk body (type 22), after its header. Each texture
// is read by the driver's native-texture function; a file made for another
// device gives null without an error. The result is not made current.
TextureDictionary* texDictStreamRead(Stream* stream);

// The driver's native-texture functions (standard functions 25 to 27); the
// dictionary reader calls 26 once per type-21 chunk:
//   25 size   (std::int32_t* size out, Texture* texture, 0)
//   26 read   (Stream* stream, Texture** texture out, body length of the
//              type-21 chunk): reads the native texture's struct chunk and
//              makes a texture with one reference on a raster of its own;
//              leaves nothing behind when it fails
//   27 write  (Stream* stream, Texture* texture, body length)
constexpr int textureStdNativeSize = 25;
constexpr int textureStdNativeRead = 26;
constexpr int textureStdNativeWrite = 27;
constexpr int textureStdSetRaster = 8;
