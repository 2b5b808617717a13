/*
 * Keeps reference-counted textures, the dictionaries that group them, and the paths that fill them
 * from picture files or chunks. A load asks the find callback first, then the load callback; the
 * default one reads the picture, fits it to a raster format the driver chooses, corrects gamma and
 * wraps the raster in a texture. Callbacks, mip settings, the current dictionary and the free
 * lists sit in the instance's module data, so textureModuleOpen has to succeed before textures or
 * dictionaries can be made. Reading a texture chunk changes the mip settings for its own load and
 * then puts them back.
 */
#include "engine/core/texture.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/modules.h"
#include "engine/core/quantise.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/string_chunk.h"

namespace {

constexpr std::uint32_t hintTexture = 0x30006;
constexpr std::uint32_t hintDictionary = 0x30016;
constexpr std::uint32_t hintModule = 0x40408;
constexpr std::uint32_t texturesPerBlock = 128;
constexpr std::uint32_t dictionariesPerBlock = 5;

// Level images of one raster; rasters have fewer levels.
constexpr int levelTableSize = 16;
// Names inside texture chunks.
constexpr std::size_t chunkNameSize = 128;
// Both the texture's and the dictionary's struct chunk have a body of this size.
constexpr std::uint32_t chunkStructSize = 4;
// Struct word bit of a texture whose raster makes no mip levels itself.
constexpr std::uint32_t structNoAutoMipmaps = 0x10000;
// Lock mode of level writes: write, and a bit the driver does not look at.
constexpr std::int32_t levelLockMode = 5;

// Raster::format holds bits 8 to 15 of the driver's format word, so the flags are shifted down to
// match it. LevelFormat::format holds the whole word, with the raster type in the low byte.
constexpr std::uint8_t formatAutoMipmap = reRASTERFORMATAUTOMIPMAP >> 8;
constexpr std::uint8_t formatMipmap = reRASTERFORMATMIPMAP >> 8;
constexpr std::uint8_t formatPal8 = reRASTERFORMATPAL8 >> 8;
constexpr std::uint8_t formatPal4 = reRASTERFORMATPAL4 >> 8;

// Set by textureModuleOpen; moduleData uses the offset only while moduleOpens is above 0.
std::int32_t moduleOffset = -1;
std::int32_t moduleOpens = 0;
// The dictionary made at open, until it is destroyed.
TextureDictionary* defaultDictionary = nullptr;

// Null while the module is closed. Callers have to test for it, so that a call before the open
// fails or gives a default instead of reading the instance at an offset that is not set.
TextureModuleData* moduleData()
{
    if (moduleOpens <= 0)
        return nullptr;
    return static_cast<TextureModuleData*>(renderEnginePluginData(moduleOffset));
}

void fail(std::uint32_t code)
{
    errorPostCode(textureModuleId, code);
}

// Runs a driver function from the standard table; an empty slot counts as failure. What the two
// pointers mean depends on the slot: for the native read in texDictStreamRead, out is the stream
// and in receives the texture.
bool callDriver(int slot, void* out, void* in, std::int32_t integer)
{
    RenderStandardFunc f = renderEngine->standardFunctions[slot];
    return f && f(out, in, integer);
}




// Steps back from the embedded link to the record around it. The head of a texture list is a link
// inside the dictionary, not inside a texture, so loops have to stop before they pass it here.
Texture* textureOf(EngineLink* link)
{
    return reinterpret_cast<Texture*>(reinterpret_cast<char*>(link) - offsetof(Texture, link));
}

TextureDictionary* dictionaryOf(EngineLink* link)
{
    return reinterpret_cast<TextureDictionary*>(reinterpret_cast<char*>(link) - offsetof(TextureDictionary, link));
}

// A non-null dictionary pointer is the sign that the link is in a list. It is cleared together
// with the removal, so a second call does nothing.
void unlinkTexture(Texture* texture)
{
    if (texture->dictionary) {
        engineLinkRemove(&texture->link);
        texture->dictionary = nullptr;
    }
}

char foldUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII case is ignored: "Brick" equals "BRICK". A shorter name differs at its terminator, so a
// mere prefix does not match.
bool sameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (foldUpper(*a) != foldUpper(*b))
            return false;
        if (!*a)
            return true;
    }
}

// At most capacity - 1 characters and the terminator; a longer text posts
// 0x8000001E.
void copyName(char* out, std::size_t capacity, const char* in)
{
    // Null counts as an empty text. With capacity 8, a text of 10 characters keeps its first 7;
    // the code is posted, but the caller goes on with the cut name.
    std::size_t length = in ? std::strlen(in) : 0;
    if (length >= capacity) {
        fail(errorNameTooLong);
        length = capacity - 1;
    }
    if (length)
        std::memcpy(out, in, length);
    out[length] = '\0';
}

// The work buffers of one level: the name, and the mask or nothing.
void fillWorkBuffers(char* name, char* mask, const char* nameIn, const char* maskIn)
{
    // Both buffers must have at least textureNameBufferSize bytes. An empty mask buffer stands for
    // "no mask" in the reading code.
    copyName(name, textureNameBufferSize, nameIn);
    if (maskIn && *maskIn)
        copyName(mask, textureNameBufferSize, maskIn);
    else
        mask[0] = '\0';
}

bool palettisedRaster(const Raster* raster)
{
    return (raster->format & (formatPal4 | formatPal8)) != 0;
}

std::int32_t paletteDepthOf(const Raster* raster)
{
    // With both palette bits set, the 4-bit one wins.
    return (raster->format & formatPal4) ? 4 : 8;
}

// Size, depth and format of the raster an image goes into.
struct LevelFormat {
    std::int32_t width;
    std::int32_t height;
    std::int32_t depth;
    std::uint32_t format;
};

// A palettised image of the depth holding a 32-bit image's colours.
Image* requantise(Image* wide, std::int32_t depth)
{
    // Takes over wide: it is destroyed once the palettised image is ready and handed back as it is
    // when a step fails, so the caller ends up with one live image either way.
    PaletteQuantiser quantiser;
    if (!quantiserInit(&quantiser))
        return wide;
    quantiserAddImage(&quantiser, wide, 1.0f);
    Image* result = imageCreate(wide->width, wide->height, depth);
    if (!result || !imageAllocatePixels(result)) {
        if (result)
            imageDestroy(result);
        quantiserFree(&quantiser);
        return wide;
    }
    // 16 entries of 4 bytes for depth 4, 256 for depth 8. Entries the quantiser leaves unset stay
    // zero.
    std::memset(result->palette, 0, std::size_t{4} << depth);
    quantiserMakePalette(result->palette, 1 << depth, &quantiser);
    quantiserMapPixels(result->pixels, result->stride, depth, false, &quantiser, wide);
    // The palette is built from the old image's colours, so the new image carries the same gamma
    // mark.
    result->flags |= wide->flags & imageFlagGammaCorrected;
    imageDestroy(wide);
    quantiserFree(&quantiser);
    return result;
}

// Reads the picture (and its mask) for one level. With no size given the
// driver chooses size, depth and format; the picture is resampled to the
// size, keeping a palettised picture palettised.
Image* textureReadImage(const char* nameIn, const char* maskIn, std::uint32_t flags, LevelFormat* level)
{
    // Room for the extension a search finds.
    char name[textureNameBufferSize + imageFormatKeySize];
    char mask[textureNameBufferSize + imageFormatKeySize];
    // The names get their extensions here, in buffers longer than the work buffers by the
    // extension's room. When the search finds nothing, the name is read as it stands.
    fillWorkBuffers(name, mask, nameIn, maskIn);
    if (const char* key = imageFindFileExtension(name))
        std::strcat(name, key);
    if (mask[0])
        if (const char* key = imageFindFileExtension(mask))
            std::strcat(mask, key);
    Image* image = imageReadMasked(name, mask);
    if (!image)
        return nullptr;
    // A zero width or height asks for the driver's choice, which is written back through level so
    // that the caller can create a matching raster. For level files the size is already set.
    if (level->width == 0 || level->height == 0) {
        if (!imageFindRasterFormat(image, flags, &level->width, &level->height, &level->depth, &level->format) ||
            level->width <= 0 || level->height <= 0) {
            imageDestroy(image);
            fail(errorBadImageDepth);
            return nullptr;
        }
    }
    if (image->width == level->width && image->height == level->height)
        return image;
    // Noted now because the picture is destroyed before the depth is needed. An 8-bit 64x64
    // picture for a 32x32 level is resampled, then given a new palette of 256 colours.
    std::int32_t depth = image->depth;
    Image* wide = imageCreateResampled(image, level->width, level->height);
    imageDestroy(image);
    if (!wide)
        return nullptr;
    return depth == 4 || depth == 8 ? requantise(wide, depth) : wide;
}

// Gives the images one shared palette of 2^depth colours in the buffer (256
// entries). Images that already share one keep it. Otherwise each image is
// replaced in the list by a palettised one pointing at the buffer, and the
// old one is destroyed unless it is the one to keep. On failure every list
// entry is still one live image.
bool textureQuantiseImages(std::uint8_t* palette, const Image* keep, Image** images, int count, std::int32_t depth)
{
    // Images count as sharing when their palettes match the first one's over 2^depth entries: 64
    // bytes for depth 4, 1024 for depth 8. An image without a palette, or of a smaller depth,
    // forces a new palette for the whole set.
    Image* first = images[0];
    bool shared = first->palette && first->depth >= depth && first->depth <= 8;
    for (int i = 1; i < count && shared; ++i)
        shared = images[i]->palette && images[i]->depth >= depth &&
                 std::memcmp(images[i]->palette, first->palette, std::size_t{4} << depth) == 0;
    if (shared) {
        // Copies the first image's whole palette, which can be larger than 2^depth. This is why
        // the buffer needs 256 entries even for depth 4.
        std::memcpy(palette, first->palette, std::size_t{4} << first->depth);
        return true;
    }
    PaletteQuantiser quantiser;
    if (!quantiserInit(&quantiser))
        return false;
    // The whole set is counted before the palette is made, so the colours suit the small levels as
    // well as the first.
    for (int i = 0; i < count; ++i)
        quantiserAddImage(&quantiser, images[i], 1.0f);
    std::memset(palette, 0, std::size_t{4} << 8);
    quantiserMakePalette(palette, 1 << depth, &quantiser);
    for (int i = 0; i < count; ++i) {
        Image* source = images[i];
        Image* mapped = imageCreate(source->width, source->height, depth);
        if (!mapped || !imageAllocatePixels(mapped)) {
            if (mapped)
                imageDestroy(mapped);
            quantiserFree(&quantiser);
            return false;
        }
        quantiserMapPixels(mapped->pixels, mapped->stride, depth, false, &quantiser, source);
        // The mapped image borrows the caller's buffer, so the buffer has to stay valid until the
        // images are written and destroyed. The callers here keep both within one function.
        mapped->palette = palette;
        // The slot changes before the source is destroyed, so a failure on a later image leaves no
        // dead pointer in the list.
        images[i] = mapped;
        if (source != keep)
            imageDestroy(source);
    }
    quantiserFree(&quantiser);
    return true;
}

// The texture on a filled raster, named as the caller asked.
Texture* finishTexture(Raster* raster, const char* name, const char* mask)
{
    // Takes over the raster: it is destroyed if no texture can be made. The texture gets the name
    // the caller asked for, without mip suffix or extension, because texDictFindTexture compares
    // against that name on the next load.
    Texture* texture = textureCreate(raster);
    if (!texture) {
        rasterDestroy(raster);
        return nullptr;
    }
    textureSetName(texture, name);
    textureSetMaskName(texture, mask ? mask : "");
    return texture;
}

// Writes each level image into its level of the raster and destroys it
// (unless it is the one to keep); false when a level cannot be written.
bool writeLevels(Raster* raster, Image** levels, int count, const Image* keep)
{
    bool ok = true;
    // After a failure the loop goes on without writing, so that the remaining images are still
    // released. The entries are null afterwards, and the caller has no level images left to
    // destroy except the one to keep.
    for (int i = 0; i < count; ++i) {
        if (ok) {
            if (rasterLockPixels(raster, i, levelLockMode)) {
                ok = rasterSetImage(raster, levels[i]) != nullptr;
                rasterUnlockPixels(raster);
            } else {
                ok = false;
            }
        }
        if (levels[i] != keep)
            imageDestroy(levels[i]);
        levels[i] = nullptr;
    }
    return ok;
}

// Null entries and the image to keep, which belongs to the caller, are passed over.
void destroyLevels(Image** levels, int count, const Image* keep)
{
    for (int i = 0; i < count; ++i)
        if (levels[i] && levels[i] != keep)
            imageDestroy(levels[i]);
}

// Level files 1 to n - 1 of a mip-mapped raster, named by the mip-name
// callback, then every level written. The raster is destroyed on failure.
bool readLevelFiles(TextureModuleData* data, Raster* raster, Image* level0, const char* name, const char* mask,
                    std::uint32_t flags)
{
    // Takes over level0, and the raster too if the call fails. made counts the live images at the
    // front of the list, so abandon can be called at each step without touching entries that are
    // not filled.
    Image* levels[levelTableSize] = {level0};
    std::int32_t count = rasterGetNumLevels(raster);
    int made = 1;
    auto abandon = [&] {
        destroyLevels(levels, made, nullptr);
        rasterDestroy(raster);
        return false;
    };
    if (count < 1 || count > levelTableSize)
        return abandon();
    for (int i = 1; i < count; ++i) {
        char levelName[textureNameBufferSize];
        char levelMask[textureNameBufferSize];
        // Each level starts from the base name again, so suffixes do not pile up: with the default
        // callback, level 2 of "brick" asks for "brickm2", not "brickm1m2".
        fillWorkBuffers(levelName, levelMask, name, mask);
        if (data->mipmapName)
            data->mipmapName(levelName, levelMask, static_cast<std::uint8_t>(i), flags);
        // While a level is locked the raster shows that level's size, which the picture has to be
        // resampled to. The lock is given up before the file is read.
        if (!rasterLockPixels(raster, i, levelLockMode))
            return abandon();
        LevelFormat level{raster->width, raster->height, raster->depth,
                          static_cast<std::uint32_t>(raster->format) << 8 | raster->type};
        rasterUnlockPixels(raster);
        levels[i] = textureReadImage(levelName, levelMask, flags, &level);
        if (!levels[i])
            return abandon();
        made = i + 1;
    }
    std::uint8_t palette[4 * 256];
    // One raster has one palette for its levels, while each level file may bring its own, so the
    // pictures are brought to a common palette before they are written.
    if (palettisedRaster(raster)) {
        if (!textureQuantiseImages(palette, nullptr, levels, count, paletteDepthOf(raster)))
            return abandon();
        imageGammaCorrect(levels[0]);
    } else {
        for (int i = 0; i < count; ++i)
            imageGammaCorrect(levels[i]);
    }
    // writeLevels has released the images whether it succeeded or not, so just the raster is left
    // to destroy.
    if (!writeLevels(raster, levels, count, nullptr)) {
        rasterDestroy(raster);
        return false;
    }
    return true;
}

}  // namespace

// The registries start at the bare record size, without plug-ins. textureModuleOpen takes the
// record size of the free lists from them, while the create functions clear as many bytes as the
// registry gives at that moment, so the sizes must not grow while the module is open.
PluginRegistry textureRegistry{sizeof(Texture), sizeof(Texture), 0, nullptr, nullptr};
PluginRegistry texDictRegistry{sizeof(TextureDictionary), sizeof(TextureDictionary), 0, nullptr, nullptr};

std::int32_t textureRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                   PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&textureRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t textureRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                         PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&textureRegistry, pluginId, read, write, size);
}

std::int32_t textureGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&textureRegistry, pluginId);
}

// ---------------------------------------------------------------------------
// Textures

Texture* textureCreate(Raster* raster)
{
    // A new texture has one reference and is in no dictionary. It takes over the raster only on
    // success; on failure the raster stays with the caller, as finishTexture relies on.
    TextureModuleData* data = moduleData();
    if (!data) {
        fail(errorWrongState);
        return nullptr;
    }
    auto* texture = static_cast<Texture*>(renderEngine->freeListAllocFunc(data->textures, hintTexture));
    if (!texture) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    // A free list may hand out a record that was used before, so the plug-in part is cleared too
    // before the constructors run.
    std::memset(static_cast<void*>(texture), 0, static_cast<std::size_t>(textureRegistry.size));
    texture->raster = raster;
    engineLinkInit(&texture->link);
    texture->filterAddressing = textureDefaultFilterAddressing;
    texture->refCount = 1;
    if (!pluginRegistryConstructObject(&textureRegistry, texture)) {
        renderEngine->freeListFreeFunc(data->textures, texture);
        return nullptr;
    }
    return texture;
}

bool textureRelease(Texture* texture)
{
    TextureModuleData* data = moduleData();
    if (!texture || !data) {
        fail(errorNullArgument);
        return false;
    }
    // While other holders remain, just the count drops. For the last one the order matters:
    // plug-in data goes first, while the raster and the dictionary link are still there, then the
    // link, the raster and at last the record.
    if (--texture->refCount > 0)
        return true;
    // Plug-ins see a live texture while their data goes.
    texture->refCount = 1;
    pluginRegistryDestructObject(&textureRegistry, texture);
    unlinkTexture(texture);
    if (texture->raster)
        rasterDestroy(texture->raster);
    texture->raster = nullptr;
    texture->refCount = 0;
    renderEngine->freeListFreeFunc(data->textures, texture);
    return true;
}

Texture* textureSetName(Texture* texture, const char* name)
{
    if (!texture) {
        fail(errorNullArgument);
        return nullptr;
    }
    // A name that is too long is cut and the call still succeeds, with the code posted.
    copyName(texture->name, textureNameSize, name);
    return texture;
}

Texture* textureSetMaskName(Texture* texture, const char* mask)
{
    if (!texture) {
        fail(errorNullArgument);
        return nullptr;
    }
    copyName(texture->mask, textureNameSize, mask);
    return texture;
}

Texture* textureLoad(const char* name, const char* mask)
{
    TextureModuleData* data = moduleData();
    if (!data || !name) {
        fail(errorNullArgument);
        return nullptr;
    }
    // The search goes by the name alone, so a texture loaded earlier with another mask is returned
    // as well. The added reference means the caller releases a found texture just like a new one.
    if (data->find) {
        if (Texture* found = data->find(name)) {
            ++found->refCount;
            return found;
        }
    }
    Texture* texture = data->load ? data->load(name, mask) : nullptr;
    if (!texture) {
        // The mask may be null, which %s does not accept.
        fail(errorMakeCode(errorTextureNotFound, "Texture %s (mask %s) not found", name, mask ? mask : "(null)"));
        return nullptr;
    }
    // Lets the next load of the same name find this texture. The dictionary gets no reference of
    // its own.
    if (data->current)
        texDictAddTexture(data->current, texture);
    return texture;
}

bool textureSetLoadCallback(TextureLoadCallback callback)
{
    TextureModuleData* data = moduleData();
    if (!data)
        return false;
    // Null is allowed: textureLoad then ends with the not-found code for names the find callback
    // does not know.
    data->load = callback;
    return true;
}

TextureLoadCallback textureGetLoadCallback()
{
    TextureModuleData* data = moduleData();
    return data ? data->load : nullptr;
}

bool textureSetMipmapNameCallback(TextureMipmapNameCallback callback)
{
    TextureModuleData* data = moduleData();
    if (!data)
        return false;
    data->mipmapName = callback;
    return true;
}

TextureMipmapNameCallback textureGetMipmapNameCallback()
{
    TextureModuleData* data = moduleData();
    return data ? data->mipmapName : nullptr;
}

bool textureSetMipmapping(std::int32_t flag)
{
    TextureModuleData* data = moduleData();
    if (!data)
        return false;
    data->mipmapping = flag;
    return true;
}

bool textureSetAutoMipmapping(std::int32_t flag)
{
    TextureModuleData* data = moduleData();
    if (!data)
        return false;
    data->autoMipmapping = flag;
    return true;
}

std::int32_t textureGetMipmapping()
{
    TextureModuleData* data = moduleData();
    return data ? data->mipmapping : 0;
}

std::int32_t textureGetAutoMipmapping()
{
    TextureModuleData* data = moduleData();
    return data ? data->autoMipmapping : 0;
}

bool textureRasterGenerateMipmaps(Raster* raster, Image* image)
{
    // The outcome is the callback's. With the default callback, a null image means that the pixels
    // are read back from the raster.
    TextureModuleData* data = moduleData();
    if (!data || !data->generateMipmaps || !raster)
        return false;
    return data->generateMipmaps(raster, image) != nullptr;
}

bool textureStandardSetRaster(void* texture, void* raster, std::int32_t)
{
    // Has the signature of a standard driver function. The old raster is replaced, not destroyed,
    // so whoever owns it has to destroy it.
    if (!texture)
        return false;
    static_cast<Texture*>(texture)->raster = static_cast<Raster*>(raster);
    return true;
}

// ---------------------------------------------------------------------------
// The default callbacks

Texture* textureFindDefault(const char* name)
{
    TextureModuleData* data = moduleData();
    if (!data || !name)
        return nullptr;
    // A current dictionary limits the search to itself. Without one, the dictionaries are walked
    // from the newest on, because texDictCreate inserts at the head of the list.
    if (data->current)
        return texDictFindTexture(data->current, name);
    for (EngineLink* l = data->dictionaries.next; l != &data->dictionaries; l = l->next)
        if (Texture* found = texDictFindTexture(dictionaryOf(l), name))
            return found;
    return nullptr;
}

Texture* textureReadDefault(const char* name, const char* mask)
{
    TextureModuleData* data = moduleData();
    if (!data || !name) {
        fail(errorNullArgument);
        return nullptr;
    }
    // textureStreamRead sets this switch for the length of its load, which is how the filter mode
    // in a chunk chooses between the two readers.
    if (data->mipmapping)
        return textureReadMipmapped(name, mask);
    char nameBuffer[textureNameBufferSize];
    char maskBuffer[textureNameBufferSize];
    fillWorkBuffers(nameBuffer, maskBuffer, name, mask);
    const std::uint32_t flags = reRASTERTYPETEXTURE;
    // Called for level 0 too, so a callback can redirect the base picture; the default one leaves
    // level 0 alone.
    if (data->mipmapName)
        data->mipmapName(nameBuffer, maskBuffer, 0, flags);
    // Left at zero, so that textureReadImage lets the driver choose size, depth and format.
    LevelFormat level{};
    Image* image = textureReadImage(nameBuffer, maskBuffer, flags, &level);
    if (!image)
        return nullptr;
    Raster* raster = rasterCreate(level.width, level.height, level.depth, level.format);
    if (!raster) {
        imageDestroy(image);
        return nullptr;
    }
    std::uint8_t palette[4 * 256];
    // The raster's format decides the palette size here, which need not match the picture as it
    // was read.
    if (palettisedRaster(raster) && !textureQuantiseImages(palette, nullptr, &image, 1, paletteDepthOf(raster))) {
        imageDestroy(image);
        rasterDestroy(raster);
        return nullptr;
    }
    // Comes after quantising, so a new palette is built from the colours as they were read.
    imageGammaCorrect(image);
    bool written = rasterSetImage(raster, image) != nullptr;
    imageDestroy(image);
    if (!written) {
        rasterDestroy(raster);
        return nullptr;
    }
    return finishTexture(raster, name, mask);
}

Texture* textureReadMipmapped(const char* name, const char* mask)
{
    TextureModuleData* data = moduleData();
    if (!data || !name) {
        fail(errorNullArgument);
        return nullptr;
    }
    char nameBuffer[textureNameBufferSize];
    char maskBuffer[textureNameBufferSize];
    fillWorkBuffers(nameBuffer, maskBuffer, name, mask);
    // These flags are a request. What happens below goes by the format of the raster that was
    // really created.
    std::uint32_t flags = reRASTERTYPETEXTURE | reRASTERFORMATMIPMAP;
    if (data->autoMipmapping)
        flags |= reRASTERFORMATAUTOMIPMAP;
    if (data->mipmapName)
        data->mipmapName(nameBuffer, maskBuffer, 0, flags);
    LevelFormat level{};
    Image* image = textureReadImage(nameBuffer, maskBuffer, flags, &level);
    if (!image)
        return nullptr;
    Raster* raster = rasterCreate(level.width, level.height, level.depth, level.format);
    if (!raster) {
        imageDestroy(image);
        return nullptr;
    }
    // There are three outcomes. Without the mipmap bit the picture is written as a single,
    // gamma-corrected level. With both bits it is written uncorrected. With the mipmap bit alone
    // the other levels come from files of their own.
    if (!(raster->format & formatMipmap) || (raster->format & formatAutoMipmap)) {
        // One level; with automatic mip levels the driver builds the others
        // from it, before any gamma correction.
        if (!(raster->format & formatMipmap))
            imageGammaCorrect(image);
        bool written = rasterSetImage(raster, image) != nullptr;
        imageDestroy(image);
        if (!written) {
            rasterDestroy(raster);
            return nullptr;
        }
    } else if (!readLevelFiles(data, raster, image, name, mask, flags)) {
        // readLevelFiles has already destroyed the raster and the images.
        return nullptr;
    }
    return finishTexture(raster, name, mask);
}

Raster* textureGenerateMipmapsDefault(Raster* raster, Image* image)
{
    if (!raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    // The levels are built from 32-bit images. A 32-bit image from the caller serves as level 0
    // itself and is not destroyed, though on a raster without a palette the gamma correction below
    // works on it directly. Otherwise a 32-bit copy is made, from the image or, if there is none,
    // from the raster.
    Image* levels[levelTableSize] = {};
    if (image && image->depth == 32) {
        levels[0] = image;
    } else {
        Image* wide = imageCreate(raster->width, raster->height, 32);
        if (!wide || !imageAllocatePixels(wide) ||
            !(image ? imageCopy(wide, image) != nullptr : imageGetFromRaster(wide, raster) != nullptr)) {
            if (wide)
                imageDestroy(wide);
            return nullptr;
        }
        levels[0] = wide;
    }
    // Writing level 0 below must not start another generation.
    const std::uint8_t autoBit = raster->format & formatAutoMipmap;
    // autoBit is zero if the bit was not set, so putting it back with |= restores the old state.
    // From here on each way out has to do that, as abandon does.
    raster->format &= static_cast<std::uint8_t>(~formatAutoMipmap);
    int made = 1;
    auto abandon = [&]() -> Raster* {
        destroyLevels(levels, made, image);
        raster->format |= autoBit;
        return nullptr;
    };
    std::int32_t count = rasterGetNumLevels(raster);
    if (count < 1 || count > levelTableSize)
        return abandon();
    // Each level is made from the one before: 64x64 gives 32x32, and that gives 16x16. The sizes
    // are the raster's own, read while the level is locked.
    for (int i = 1; i < count; ++i) {
        if (!rasterLockPixels(raster, i, rasterLockRead))
            return abandon();
        std::int32_t width = raster->width;
        std::int32_t height = raster->height;
        rasterUnlockPixels(raster);
        levels[i] = imageCreateResampled(levels[i - 1], width, height);
        if (!levels[i])
            return abandon();
        made = i + 1;
    }
    std::uint8_t palette[4 * 256];
    if (palettisedRaster(raster)) {
        // The caller's image is passed as the one to keep: its slot may get a palettised copy, but
        // the image itself stays alive.
        if (!textureQuantiseImages(palette, image, levels, count, paletteDepthOf(raster)))
            return abandon();
        imageGammaCorrect(levels[0]);
    } else {
        for (int i = 0; i < count; ++i)
            imageGammaCorrect(levels[i]);
    }
    // The level images are gone after this call, except the caller's own, so a failed write needs
    // no clean-up beyond the format bit.
    bool written = writeLevels(raster, levels, count, image);
    raster->format |= autoBit;
    return written ? raster : nullptr;
}

bool textureMipmapNameDefault(char* name, char* mask, std::uint8_t level, std::uint32_t)
{
    static const char digits[] = "0123456789abcdef";
    // One hexadecimal digit covers levels 1 to 15: level 3 adds "m3", level 10 adds "ma". Other
    // levels keep their names and still count as success.
    if (level == 0 || level > 15)
        return true;
    const char suffix[3] = {'m', digits[level], '\0'};
    // Names that would not fit their buffer stay as they are.
    for (char* buffer : {name, mask}) {
        // An empty mask means there is none; a suffix would turn it into a file name to look for.
        if (!buffer || (buffer == mask && !buffer[0]))
            continue;
        std::size_t length = std::strlen(buffer);
        // length + 2 is the place of the new terminator, so it has to lie inside the buffer. The
        // three bytes copied include that zero.
        if (length + 2 < textureNameBufferSize)
            std::memcpy(buffer + length, suffix, 3);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dictionaries

TextureDictionary* texDictCreate()
{
    TextureModuleData* data = moduleData();
    if (!data) {
        fail(errorWrongState);
        return nullptr;
    }
    auto* dictionary =
        static_cast<TextureDictionary*>(renderEngine->freeListAllocFunc(data->dictionaryRecords, hintDictionary));
    if (!dictionary) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    std::memset(static_cast<void*>(dictionary), 0, static_cast<std::size_t>(texDictRegistry.size));
    dictionary->type = textureDictionaryObjectType;
    dictionary->parent = nullptr;
    engineLinkInit(&dictionary->textures);
    // Linked before the plug-ins construct their data, so a constructor that fails has to be
    // followed by taking the dictionary out of the list again.
    engineLinkInsertHead(&data->dictionaries, &dictionary->link);
    if (!pluginRegistryConstructObject(&texDictRegistry, dictionary)) {
        engineLinkRemove(&dictionary->link);
        renderEngine->freeListFreeFunc(data->dictionaryRecords, dictionary);
        return nullptr;
    }
    return dictionary;
}

bool texDictDestroy(TextureDictionary* dictionary)
{
    TextureModuleData* data = moduleData();
    if (!dictionary || !data) {
        fail(errorNullArgument);
        return false;
    }
    // Otherwise later loads would add their textures to a dictionary that no longer exists.
    if (data->current == dictionary)
        data->current = nullptr;
    // Each texture leaves before its release, so one that is still held
    // elsewhere keeps no link into this dictionary.
    while (dictionary->textures.next != &dictionary->textures) {
        Texture* texture = textureOf(dictionary->textures.next);
        unlinkTexture(texture);
        textureRelease(texture);
    }
    pluginRegistryDestructObject(&texDictRegistry, dictionary);
    engineLinkRemove(&dictionary->link);
    // textureModuleClose looks for this pointer in the list, and the freed record may by then
    // belong to another dictionary.
    if (defaultDictionary == dictionary)
        defaultDictionary = nullptr;
    renderEngine->freeListFreeFunc(data->dictionaryRecords, dictionary);
    return true;
}

Texture* texDictAddTexture(TextureDictionary* dictionary, Texture* texture)
{
    if (!dictionary || !texture) {
        fail(errorNullArgument);
        return nullptr;
    }
    // A texture is in one dictionary at a time, so adding it to a second one moves it. refCount
    // does not change, yet texDictDestroy releases one reference for each texture it still holds,
    // so in effect the dictionary takes over a reference from whoever adds the texture.
    unlinkTexture(texture);
    texture->dictionary = dictionary;
    engineLinkInsertHead(&dictionary->textures, &texture->link);
    return texture;
}

Texture* texDictFindTexture(TextureDictionary* dictionary, const char* name)
{
    if (!dictionary || !name)
        return nullptr;
    // New textures go in at the head, so of two with the same name the one added last is found.
    for (EngineLink* l = dictionary->textures.next; l != &dictionary->textures; l = l->next) {
        Texture* texture = textureOf(l);
        if (sameName(texture->name, name))
            return texture;
    }
    return nullptr;
}

TextureDictionary* texDictMakeCurrent(TextureDictionary* dictionary)
{
    // Null is allowed and means no current dictionary: textureLoad then adds new textures to none,
    // and textureFindDefault searches the whole list of dictionaries.
    if (TextureModuleData* data = moduleData())
        data->current = dictionary;
    return dictionary;
}

TextureDictionary* texDictGetCurrent()
{
    TextureModuleData* data = moduleData();
    return data ? data->current : nullptr;
}

TextureDictionary* texDictVisitTextures(TextureDictionary* dictionary, TextureVisitor visitor, void* data)
{
    if (!dictionary || !visitor)
        return nullptr;
    for (EngineLink* l = dictionary->textures.next; l != &dictionary->textures;) {
        // Fetched before the call, so the visitor may unlink or release the texture it is given.
        // It must not remove the one after it, whose link is already held here.
        EngineLink* next = l->next;
        if (!visitor(textureOf(l), data))
            break;
        l = next;
    }
    return dictionary;
}

bool texDictVisitAll(TextureDictionaryVisitor visitor, void* data)
{
    TextureModuleData* module = moduleData();
    if (!module || !visitor)
        return false;
    for (EngineLink* l = module->dictionaries.next; l != &module->dictionaries;) {
        // For the same reason the visitor may destroy the dictionary it is given, but not the next
        // one. A visitor that stops the walk early still gives true.
        EngineLink* next = l->next;
        if (!visitor(dictionaryOf(l), data))
            break;
        l = next;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Chunks

std::int32_t textureStreamSize(const Texture* texture)
{
    if (!texture)
        return -1;
    // The result is the length of the texture chunk's body, without the chunk's own header. For
    // the name "brick" and no mask, 12 + 4 for the struct, 12 + 8 for the name, 12 + 4 for the
    // mask and 12 for the extension header make 64, plus the plug-in data.
    std::int32_t extensions = pluginRegistryGetExtensionsSize(&textureRegistry, texture);
    if (extensions < 0)
        return -1;
    return static_cast<std::int32_t>(chunkHeaderSize + chunkStructSize + chunkHeaderSize +
                                     streamStringChunkSize(texture->name) + chunkHeaderSize +
                                     streamStringChunkSize(texture->mask) + chunkHeaderSize) +
           extensions;
}

const Texture* textureStreamWrite(const Texture* texture, Stream* stream)
{
    if (!texture || !stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    // Worked out before the first byte goes out, because the outer header carries it. If it cannot
    // be told, the write stops with the stream untouched.
    std::int32_t size = textureStreamSize(texture);
    if (size < 0) {
        fail(errorWriteFailed);
        return nullptr;
    }
    std::uint32_t word = texture->filterAddressing & 0xFFFF;
    // A texture without a raster leaves the bit clear, so on reading it back a mip filter asks for
    // automatic levels.
    if (texture->raster && !(texture->raster->format & formatAutoMipmap))
        word |= structNoAutoMipmaps;
    if (!streamWriteChunkHeader(stream, chunkTexture, static_cast<std::uint32_t>(size), chunkVersionCurrent,
                                chunkBuildCurrent) ||
        !streamWriteChunkHeader(stream, chunkStruct, chunkStructSize, chunkVersionCurrent, chunkBuildCurrent) ||
        !streamWriteWords(stream, &word, sizeof word) || !streamWriteStringChunk(texture->name, stream) ||
        !streamWriteStringChunk(texture->mask, stream) ||
        !pluginRegistryWriteExtensions(&textureRegistry, stream, texture))
        return nullptr;
    return texture;
}

Texture* textureStreamRead(Stream* stream)
{
    TextureModuleData* data = moduleData();
    if (!data || !stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::uint32_t length, version;
    // The header of the texture chunk itself has to be read already; the search here is for the
    // struct chunk inside it.
    if (!streamSeekChunk(stream, chunkStruct, &length, &version))
        return nullptr;
    std::uint32_t word;
    // The struct holds one word: a body of any other size is not this chunk.
    if (length != chunkStructSize) {
        fail(errorReadFailed);
        return nullptr;
    }
    if (!streamReadWords(stream, &word, sizeof word))
        return nullptr;
    // Older files carry one addressing mode for both directions.
    if ((word & textureAddressVMask) == 0)
        word |= (word & textureAddressUMask) << 4;

    const std::int32_t savedMipmapping = data->mipmapping;
    const std::int32_t savedAutoMipmapping = data->autoMipmapping;
    std::uint32_t filter = word & textureFilterMask;
    bool mipmapped = filter >= textureFilterMipNearest && filter <= textureFilterLinearMipLinear;
    // The loader goes by the module's settings and knows nothing of the chunk, so the chunk's
    // filter is turned into settings for this one load. Each return between here and the end of
    // the load has to call restore first, or later loads would inherit them.
    data->mipmapping = mipmapped;
    data->autoMipmapping = mipmapped && !(word & structNoAutoMipmaps);
    auto restore = [&] {
        data->mipmapping = savedMipmapping;
        data->autoMipmapping = savedAutoMipmapping;
    };

    // One byte more than a name may take: a text that fills it did not fit,
    // and is refused rather than cut.
    char name[chunkNameSize + 1];
    char mask[chunkNameSize + 1];
    if (!streamReadStringChunk(name, sizeof name, stream) || !streamReadStringChunk(mask, sizeof mask, stream)) {
        restore();
        return nullptr;
    }
    // The reader keeps at most 128 characters in these buffers. A text of 127 is accepted; one of
    // 128 or more shows up as 128 and is refused.
    if (std::strlen(name) >= chunkNameSize || std::strlen(mask) >= chunkNameSize) {
        fail(errorNameTooLong);
        restore();
        return nullptr;
    }
    Texture* texture = textureLoad(name, mask);
    restore();
    if (!texture) {
        // The extensions still follow in the stream, and passing over them lets a caller go on
        // behind this texture.
        pluginRegistrySkipExtensions(&textureRegistry, stream);
        return nullptr;
    }
    // Only a texture made by this load takes the chunk's settings.
    bool read;
    // textureLoad raises the count of a texture it finds, so a count of 1 marks a new one. A
    // texture already in use keeps its filter and plug-in data, and the chunk's are passed over.
    if (texture->refCount == 1) {
        texture->filterAddressing = word & 0xFFFF;
        read = pluginRegistryReadExtensions(&textureRegistry, stream, texture) != nullptr;
    } else {
        read = pluginRegistrySkipExtensions(&textureRegistry, stream) != nullptr;
    }
    if (!read) {
        // Gives back the reference textureLoad handed out: a new texture is destroyed, a found one
        // lives on with its other holders.
        textureRelease(texture);
        return nullptr;
    }
    return texture;
}

TextureDictionary* texDictStreamRead(Stream* stream)
{
    TextureModuleData* data = moduleData();
    if (!data || !stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::uint32_t length, version;
    if (!streamSeekChunk(stream, chunkStruct, &length, &version))
        return nullptr;
    std::uint8_t body[chunkStructSize];
    if (length != chunkStructSize) {
        fail(errorReadFailed);
        return nullptr;
    }
    if (!streamReadExactly(stream, body, sizeof body))
        return nullptr;
    // Put together byte by byte, so the byte order of the machine does not matter. The bytes 05 00
    // 02 00 mean 5 textures and device 2.
    const std::uint32_t count = body[0] | static_cast<std::uint32_t>(body[1]) << 8;
    const std::uint32_t fileDevice = body[2] | static_cast<std::uint32_t>(body[3]) << 8;

    // A driver that does not say counts as any device.
    std::uint16_t deviceWord = 0;
    RenderSystemFunc system = renderEngine->device.system;
    if (!system || !system(renderRequestDeviceId, &deviceWord, nullptr, 0))
        deviceWord = 0;
    // The low byte of the driver's answer is what gets compared. A zero on either side fits any
    // device, and the test comes before the dictionary is made, so a mismatch leaves nothing to
    // clean up.
    const std::uint32_t device = deviceWord & 0xFF;
    if (device != 0 && fileDevice != 0 && device != fileDevice)
        return nullptr;

    TextureDictionary* dictionary = texDictCreate();
    if (!dictionary)
        return nullptr;
    // Textures that were already read are in the dictionary, so destroying it releases them too.
    auto abandon = [&]() -> TextureDictionary* {
        texDictDestroy(dictionary);
        return nullptr;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nativeLength;
        if (!streamSeekChunk(stream, chunkNativeTexture, &nativeLength, nullptr))
            return abandon();
        // Taken right behind the chunk header, so the difference worked out below counts body
        // bytes: what the driver read and the extensions together.
        const std::uint64_t start = stream->offset;
        Texture* texture = nullptr;
        // A driver that reports success but gives no texture counts as a failure too.
        if (!callDriver(textureStdNativeRead, stream, &texture, static_cast<std::int32_t>(nativeLength)) ||
            !texture)
            return abandon();
        // Added before its extensions are read, so that abandon also releases this texture if they
        // fail. Insertion at the head leaves the dictionary in the reverse of the file's order.
        texDictAddTexture(dictionary, texture);
        if (!pluginRegistryReadExtensions(&textureRegistry, stream, texture))
            return abandon();
        // The next texture starts after this one's chunk, whatever the
        // reader left of it; a reader that went past it has read garbage.
        const std::uint64_t used = stream->offset - start;
        // Of a 1000-byte chunk with 960 bytes used, 40 are left to skip. The test for too many has
        // to come first, because the unsigned subtraction further down would wrap.
        if (used > nativeLength) {
            fail(errorReadFailed);
            return abandon();
        }
        if (used < nativeLength && !streamSkipBytes(stream, nativeLength - used))
            return abandon();
    }
    // The dictionary's own extensions follow its last texture. The finished dictionary is in the
    // module's list but is not made current; that is up to the caller.
    if (!pluginRegistryReadExtensions(&texDictRegistry, stream, dictionary))
        return abandon();
    return dictionary;
}

// ---------------------------------------------------------------------------
// The module

void* textureModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<TextureModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    data->textures = freeListCreate(static_cast<std::uint32_t>(textureRegistry.size), texturesPerBlock,
                                    alignof(Texture), 1, hintModule);
    if (!data->textures)
        return nullptr;
    data->dictionaryRecords = freeListCreate(static_cast<std::uint32_t>(texDictRegistry.size), dictionariesPerBlock,
                                             alignof(TextureDictionary), 1, hintModule);
    if (!data->dictionaryRecords) {
        freeListDestroy(data->textures);
        data->textures = nullptr;
        return nullptr;
    }
    engineLinkInit(&data->dictionaries);
    data->current = nullptr;
    // texDictCreate reaches the free lists through moduleData, so the offset and the count have to
    // be in place before it is called. If it fails, the count goes down again and the module
    // counts as closed.
    moduleOffset = offset;
    ++moduleOpens;
    TextureDictionary* dictionary = texDictCreate();
    if (!dictionary) {
        --moduleOpens;
        freeListDestroy(data->dictionaryRecords);
        freeListDestroy(data->textures);
        data->dictionaryRecords = nullptr;
        data->textures = nullptr;
        return nullptr;
    }
    defaultDictionary = dictionary;
    data->current = dictionary;
    // Loads start without mip levels, until a caller or a texture chunk turns them on.
    data->mipmapping = 0;
    data->autoMipmapping = 0;
    data->find = textureFindDefault;
    data->load = textureReadDefault;
    data->generateMipmaps = textureGenerateMipmapsDefault;
    data->mipmapName = textureMipmapNameDefault;
    return instance;
}

void* textureModuleClose(void* instance, std::int32_t, std::int32_t)
{
    TextureModuleData* data = moduleData();
    if (!data)
        return instance;
    // The default dictionary is destroyed if it is still in the list. Dictionaries made by callers
    // are not destroyed here, so callers have to destroy theirs first, while texDictDestroy still
    // has the free lists it returns records to.
    for (EngineLink* l = data->dictionaries.next; l != &data->dictionaries; l = l->next) {
        if (dictionaryOf(l) == defaultDictionary) {
            texDictDestroy(defaultDictionary);
            break;
        }
    }
    defaultDictionary = nullptr;
    data->current = nullptr;
    // The lists go after the default dictionary, whose destruction hands its record and the
    // released textures back to them.
    freeListDestroy(data->dictionaryRecords);
    freeListDestroy(data->textures);
    data->dictionaryRecords = nullptr;
    data->textures = nullptr;
    // Lowered last, because texDictDestroy above works only while the module counts as open.
    --moduleOpens;
    return instance;
}
