/*
 * Gives materials extra render effects (bump map, environment map, dual texture, UV transform)
 * through a plug-in pointer to a pooled record with two typed slots. matFxSetMaterialEffect comes
 * first: it makes the record if there is none and gives the slots the types of the chosen effect,
 * and the setters, the copy and the stream reader then fill slots found by type. Slots own counted
 * references to their textures, while frames are held as plain pointers. Atomics and world sectors
 * carry just a flag word, and enabling one points it at a pipeline kept in the shared globals. The
 * first engine open fills those globals and the last close empties them, so pipeline hooks must be
 * set before the engine opens.
 */
#include "engine/plugins/matfx.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/chunk_read.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

constexpr std::uint32_t hintRecordList = 0x40120;
constexpr std::uint32_t hintRecord = 0x30120;
constexpr std::uint32_t recordsPerBlock = 32;
// Raster creation flags of a mip-mapped combined bump texture.
constexpr std::uint32_t bumpMipFlags = reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP;
// Characters in a combined texture's name, without the terminator; a buffer for the name needs 31
// bytes.
constexpr std::size_t bumpNameLimit = 30;

// Slot types per effect type.
constexpr std::uint32_t slotLayout[matFxEffectMax + 1][2] = {
    {matFxSlotNone, matFxSlotNone},
    {matFxSlotBumpMap, matFxSlotNone},
    {matFxSlotEnvMap, matFxSlotNone},
    {matFxSlotBumpMap, matFxSlotEnvMap},
    {matFxSlotDual, matFxSlotNone},
    {matFxSlotUvTransform, matFxSlotNone},
    {matFxSlotUvTransform, matFxSlotDual},
};

// State shared by all engine opens. The record list and pipelines exist while openCount is above
// zero; the hooks are outside that cycle and stay set after the last close.
struct Globals {
    std::int32_t openCount;
    FreeList* records;
    Pipeline* atomicPipeline;
    Pipeline* sectorPipeline;
    MatFxPipelineHooks hooks;
    // Whoever made the pipelines destroys them.
    void (*destroyMade)(Pipeline* atomicPipeline, Pipeline* sectorPipeline);
};
Globals globals{};

void fail(std::uint32_t code)
{
    errorPostCode(matFxPluginId, code);
}

// Offsets are looked up each time: registries empty when the engine
// terminates, and the next engine may not have the plug-in.
MatFxRecord** recordSlot(const Material* material)
{
    // A negative offset means the plug-in is not registered with materials, and callers then see
    // the same null as for a null material.
    std::int32_t offset = materialGetPluginOffset(matFxPluginId);
    if (!material || offset < 0)
        return nullptr;
    return reinterpret_cast<MatFxRecord**>(reinterpret_cast<char*>(const_cast<Material*>(material)) + offset);
}

std::uint32_t* atomicFlag(const Atomic* atomic)
{
    std::int32_t offset = atomicGetPluginOffset(matFxPluginId);
    if (!atomic || offset < 0)
        return nullptr;
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(const_cast<Atomic*>(atomic)) + offset);
}

std::uint32_t* sectorFlag(const WorldSector* sector)
{
    std::int32_t offset = sectorGetPluginOffset(matFxPluginId);
    if (!sector || offset < 0)
        return nullptr;
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(const_cast<WorldSector*>(sector)) + offset);
}

std::uint32_t* flagAt(void* object, std::int32_t offset)
{
    return reinterpret_cast<std::uint32_t*>(static_cast<char*>(object) + offset);
}

const std::uint32_t* flagAt(const void* object, std::int32_t offset)
{
    return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(object) + offset);
}

// Drops the holder's reference and nulls the pointer, so a second call on the same field does
// nothing.
void releaseTexture(Texture*& texture)
{
    if (texture)
        textureRelease(texture);
    texture = nullptr;
}

// Takes one more reference for a new holder and passes null through, so an empty slot copies
// without a special case.
Texture* addRef(Texture* texture)
{
    if (texture)
        ++texture->refCount;
    return texture;
}

void clearSlot(MatFxSlot& slot)
{
    switch (slot.slotType) {
    case matFxSlotBumpMap:
        releaseTexture(slot.bump.bumpTexture);
        releaseTexture(slot.bump.sourceTexture);
        break;
    case matFxSlotEnvMap:
        releaseTexture(slot.env.texture);
        break;
    case matFxSlotDual:
        releaseTexture(slot.dual.texture);
        break;
    default:
        break;
    }
    // The type is zeroed with the rest, so matFxSetMaterialEffect later sees a mismatch and sets
    // the slot up afresh.
    std::memset(&slot, 0, sizeof slot);
}

// Releases what the slots hold and zeroes them; the owner stays.
void clearRecord(MatFxRecord* record)
{
    clearSlot(record->slots[0]);
    clearSlot(record->slots[1]);
    record->effectType = matFxEffectNone;
}

// At the last close: the material forgets its record, which goes with the list.
void abandonRecord(void* entry, void*)
{
    auto* record = static_cast<MatFxRecord*>(entry);
    // Texture references have to go before the list is destroyed, since the record's memory goes
    // with it. Nulling the owner keeps a material that outlives the engine from pointing into
    // freed memory; its destructor then finds nothing to do.
    clearRecord(record);
    if (record->owner)
        *record->owner = nullptr;
}

// Returns the material's record, making a zeroed one on first need, so a material without effects
// costs one pointer. Null without an error when the plug-in has no place in the material, null
// with out of memory when the list is missing or gives nothing.
MatFxRecord* recordFor(Material* material)
{
    MatFxRecord** slot = recordSlot(material);
    if (!slot)
        return nullptr;
    if (!*slot) {
        auto* record = globals.records
                           ? static_cast<MatFxRecord*>(renderEngine->freeListAllocFunc(globals.records, hintRecord))
                           : nullptr;
        if (!record) {
            fail(errorOutOfMemory);
            return nullptr;
        }
        std::memset(record, 0, sizeof *record);
        // The record remembers the address of the pointer inside the material, not the material
        // itself, so the material must stay at the same address while it has a record.
        record->owner = slot;
        *slot = record;
    }
    return *slot;
}

// Looks for the type in both slots, because the place depends on the effect: an environment map is
// slot 0 on its own but slot 1 when combined with a bump map.
MatFxSlot* findSlot(MatFxRecord* record, std::uint32_t slotType)
{
    if (!record)
        return nullptr;
    for (MatFxSlot& s : record->slots)
        if (s.slotType == slotType)
            return &s;
    return nullptr;
}

// The slot a setter works on; null with the error when the material's effect
// has none of that type.
MatFxSlot* setterSlot(Material* material, std::uint32_t slotType)
{
    // A null material or one without a record ends here too and gets the same bad-value error as a
    // wrong effect.
    MatFxSlot* slot = findSlot(matFxGetRecord(material), slotType);
    if (!slot)
        fail(errorBadValue);
    return slot;
}

bool rasterIsRestricted(const Raster* raster)
{
    const RenderDevice& device = renderEngine->device;
    // The device callback is optional; without it no raster counts as restricted. A null raster is
    // not restricted either, so callers need not test for a missing base raster.
    return raster && device.rasterIsCompressed && device.rasterIsCompressed(raster);
}

// One texel as a fraction of the texture's width, for example 1/128 = 0.0078125 for 128 pixels.
// Gives 0 when there is no texture, raster or positive width, which avoids the division by zero.
float inverseWidth(const Texture* texture)
{
    if (!texture || !texture->raster || texture->raster->width <= 0)
        return 0.0f;
    return 1.0f / static_cast<float>(texture->raster->width);
}

// ---------------------------------------------------------------------------
// The combined bump texture

Image* imageFromRaster(Raster* raster)
{
    // Always 32 bits, whatever the raster's format, because moveBumpIntoAlpha steps through four
    // bytes per pixel. The caller owns the image.
    Image* image = imageCreate(raster->width, raster->height, 32);
    if (!image)
        return nullptr;
    if (!imageAllocatePixels(image) || !imageGetFromRaster(image, raster)) {
        imageDestroy(image);
        return nullptr;
    }
    return image;
}

// Stands in for the base picture when the material has no texture: white in every channel, so only
// the alpha written later carries information.
Image* whiteImage(std::int32_t width, std::int32_t height)
{
    Image* image = imageCreate(width, height, 32);
    if (!image)
        return nullptr;
    if (!imageAllocatePixels(image)) {
        imageDestroy(image);
        return nullptr;
    }
    for (std::int32_t y = 0; y < height; ++y)
        std::memset(image->pixels + y * image->stride, 0xFF, static_cast<std::size_t>(width) * 4);
    return image;
}

// B's alpha becomes the largest of its colours, and A takes it.
void moveBumpIntoAlpha(Image* a, const Image* b)
{
    // Walks both images by the size of A, so B must be at least as large; makeCombinedTexture
    // resamples it first. Rows are found through each image's own stride, which may differ.
    for (std::int32_t y = 0; y < a->height; ++y) {
        std::uint8_t* pa = a->pixels + y * a->stride;
        const std::uint8_t* pb = b->pixels + y * b->stride;
        for (std::int32_t x = 0; x < a->width; ++x, pa += 4, pb += 4) {
            // The largest channel serves as the height: a bump pixel of 10, 200, 90 gives alpha
            // 200. Whatever alpha A had is overwritten.
            std::uint8_t m = pb[0] > pb[1] ? pb[0] : pb[1];
            m = m > pb[2] ? m : pb[2];
            pa[3] = m;
        }
    }
}

// Builds one texture with the base picture in its colours and the bump heights in its alpha. The
// size is that of the base, or of the bump when there is no base. Both textures passed in must
// have a raster, as this code reads through it unchecked. Null on failure, with the temporary
// images destroyed on each path.
Texture* makeCombinedTexture(const Texture* materialTexture, const Texture* bump, const char* name)
{
    Image* a = materialTexture ? imageFromRaster(materialTexture->raster)
                               : whiteImage(bump->raster->width, bump->raster->height);
    if (!a)
        return nullptr;
    Image* b = imageFromRaster(bump->raster);
    if (b && (b->width != a->width || b->height != a->height)) {
        // The bump is fitted to the base, not the other way round: with a 256 x 256 base, a 64 x
        // 64 bump is enlarged. If resampling fails, b becomes null and the test below cleans up.
        Image* resized = imageCreateResampled(b, a->width, a->height);
        imageDestroy(b);
        b = resized;
    }
    if (!b) {
        imageDestroy(a);
        return nullptr;
    }
    moveBumpIntoAlpha(a, b);
    imageDestroy(b);

    std::uint32_t flags = reRASTERTYPETEXTURE;
    if (bump->filterAddressing & 0x80)
        flags |= bumpMipFlags;
    std::int32_t width, height, depth;
    std::uint32_t format;
    Texture* texture = nullptr;
    if (imageFindRasterFormat(a, flags, &width, &height, &depth, &format)) {
        // The mip flags are put into the format once more; this changes nothing if the format
        // found already holds them.
        Raster* raster = rasterCreate(width, height, depth, format | (flags & bumpMipFlags));
        if (raster && rasterSetImage(raster, a))
            texture = textureCreate(raster);
        if (texture) {
            texture->filterAddressing = bump->filterAddressing;
            // The name is what lets matFxSetBumpMapTexture find this texture again in the
            // dictionary and share it with other materials.
            textureSetName(texture, name);
        } else if (raster) {
            // Reached when the raster was made but filling it or wrapping it in a texture failed;
            // no texture holds it then, so it must be destroyed here.
            rasterDestroy(raster);
        }
    }
    imageDestroy(a);
    return texture;
}

// ---------------------------------------------------------------------------
// Engine plug-in and extensions

void* engineOpen(void* instance, std::int32_t, std::int32_t)
{
    // Opens nest: only the one that finds the count at 0 sets anything up. Both failure paths
    // below take the count back, so that the next open tries again instead of finding a half-open
    // state.
    if (globals.openCount++ > 0)
        return instance;
    globals.records = freeListCreate(sizeof(MatFxRecord), recordsPerBlock, alignof(MatFxRecord), 1, hintRecordList);
    if (!globals.records) {
        --globals.openCount;
        return nullptr;
    }
    // Without a create hook both pipelines stay null and the open still succeeds.
    if (globals.hooks.create && !globals.hooks.create(&globals.atomicPipeline, &globals.sectorPipeline)) {
        freeListDestroy(globals.records);
        globals.records = nullptr;
        globals.atomicPipeline = globals.sectorPipeline = nullptr;
        --globals.openCount;
        return nullptr;
    }
    // Kept apart from the hooks, so that replacing the hooks while the engine is open cannot hand
    // these pipelines to another owner's destroy function. A destroy hook without a create hook is
    // not used, as nothing was made.
    globals.destroyMade = globals.hooks.create ? globals.hooks.destroy : nullptr;
    return instance;
}

void* engineClose(void* instance, std::int32_t, std::int32_t)
{
    // After two opens the first close leaves the count at 1 and returns; the second reaches 0 and
    // tears down. A close without an open returns before the decrement, so the count cannot go
    // negative.
    if (globals.openCount <= 0 || --globals.openCount > 0)
        return instance;
    if (globals.destroyMade)
        globals.destroyMade(globals.atomicPipeline, globals.sectorPipeline);
    globals.destroyMade = nullptr;
    globals.atomicPipeline = globals.sectorPipeline = nullptr;
    if (globals.records) {
        // Must run before the list is destroyed: it visits the records still in use, releases
        // their textures and clears the pointers in their materials.
        freeListForAllUsed(globals.records, abandonRecord, nullptr);
        freeListDestroy(globals.records);
    }
    globals.records = nullptr;
    return instance;
}

void* materialConstruct(void* material, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<MatFxRecord**>(static_cast<char*>(material) + offset) = nullptr;
    return material;
}

void* materialDestruct(void* material, std::int32_t offset, std::int32_t)
{
    auto** slot = reinterpret_cast<MatFxRecord**>(static_cast<char*>(material) + offset);
    // Null here means the material never had an effect, or that the last engine close already took
    // its record.
    if (*slot) {
        clearRecord(*slot);
        if (globals.records)
            renderEngine->freeListFreeFunc(globals.records, *slot);
        *slot = nullptr;
    }
    return material;
}

// Gives the destination the same effect with its own record. Textures are shared by adding
// references, not duplicated, and frames stay the same plain pointers. A source without a record
// leaves the destination as it is.
void* materialCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    const MatFxRecord* from = *reinterpret_cast<MatFxRecord* const*>(static_cast<const char*>(source) + offset);
    if (!from)
        return destination;
    auto* to = static_cast<Material*>(destination);
    // Whatever the copy held goes first, so that nothing it referenced leaks.
    if (matFxGetRecord(to))
        matFxSetMaterialEffect(to, matFxEffectNone);
    // Sets up slots of the same types in the same order as the source, which is why the loop below
    // can pair them by index. After the reset above their texture fields are null, so plain
    // assignment loses no reference.
    if (!matFxSetMaterialEffect(to, from->effectType))
        return nullptr;
    MatFxRecord* record = matFxGetRecord(to);
    for (int i = 0; i < 2; ++i) {
        const MatFxSlot& s = from->slots[i];
        MatFxSlot& d = record->slots[i];
        switch (s.slotType) {
        case matFxSlotBumpMap:
            d.bump.frame = s.bump.frame;
            d.bump.coefficient = s.bump.coefficient;
            d.bump.bumpTexture = addRef(s.bump.bumpTexture);
            d.bump.sourceTexture = addRef(s.bump.sourceTexture);
            d.bump.invWidth = s.bump.invWidth;
            break;
        case matFxSlotEnvMap:
            d.env.texture = addRef(s.env.texture);
            d.env.frame = s.env.frame;
            d.env.coefficient = s.env.coefficient;
            d.env.useFrameBufferAlpha = s.env.useFrameBufferAlpha;
            break;
        case matFxSlotDual:
            d.dual.texture = addRef(s.dual.texture);
            d.dual.srcBlend = s.dual.srcBlend;
            d.dual.destBlend = s.dual.destBlend;
            break;
        case matFxSlotUvTransform:
            d.uv = s.uv;
            break;
        default:
            break;
        }
    }
    return destination;
}

// ---- material stream ------------------------------------------------------

std::int32_t textureChunkSize(const Texture* texture)
{
    if (!texture)
        return 4;
    std::int32_t body = textureStreamSize(texture);
    return body < 0 ? -1 : 4 + static_cast<std::int32_t>(chunkHeaderSize) + body;
}

// Must agree with what materialStreamWrite puts out for a slot, including the 4-byte type. A bump
// slot without textures is 4 + 4 + 4 + 4 = 16 bytes; a UV transform slot is its type alone, since
// its values are not streamed.
std::int32_t slotSize(const MatFxSlot& slot)
{
    std::int32_t a = 0, b = 0;
    switch (slot.slotType) {
    case matFxSlotBumpMap:
        a = textureChunkSize(slot.bump.bumpTexture);
        b = textureChunkSize(slot.bump.sourceTexture);
        return a < 0 || b < 0 ? -1 : 4 + 4 + a + b;
    case matFxSlotEnvMap:
        a = textureChunkSize(slot.env.texture);
        return a < 0 ? -1 : 4 + 8 + a;
    case matFxSlotDual:
        a = textureChunkSize(slot.dual.texture);
        return a < 0 ? -1 : 4 + 8 + a;
    default:
        return 4;
    }
}

std::int32_t materialStreamSize(const void* material, std::int32_t offset, std::int32_t)
{
    const MatFxRecord* record = *reinterpret_cast<MatFxRecord* const*>(static_cast<const char*>(material) + offset);
    // Size 0 for a material whose effect was set back to none: its record stays, but there is
    // nothing in it to store.
    if (!record || record->effectType == matFxEffectNone)
        return 0;
    std::int32_t a = slotSize(record->slots[0]);
    std::int32_t b = slotSize(record->slots[1]);
    // A texture that cannot say its size leaves the whole extension out.
    return a < 0 || b < 0 ? 0 : 4 + a + b;
}

bool writeWord(Stream* stream, std::uint32_t value)
{
    return streamWriteInt32s(stream, &value, sizeof value) != nullptr;
}

bool writeFloat(Stream* stream, float value)
{
    // The bits are copied unchanged into a word, so floats go through the same integer writer as
    // everything else: 1.0 is written as 0x3F800000.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return writeWord(stream, bits);
}

bool writeTexture(Stream* stream, const Texture* texture)
{
    if (!writeWord(stream, texture ? 1u : 0u))
        return false;
    return !texture || textureStreamWrite(texture, stream);
}

// Writes the effect type, then for each of the two slots its type and body. Empty slots write
// their type too, so the reader can count on two entries. The field order here is the order
// readSlot takes them in.
Stream* materialStreamWrite(Stream* stream, std::int32_t, const void* material, std::int32_t offset, std::int32_t)
{
    const MatFxRecord* record = *reinterpret_cast<MatFxRecord* const*>(static_cast<const char*>(material) + offset);
    if (!record || !writeWord(stream, record->effectType))
        return nullptr;
    for (const MatFxSlot& slot : record->slots) {
        if (!writeWord(stream, slot.slotType))
            return nullptr;
        bool ok = true;
        switch (slot.slotType) {
        case matFxSlotBumpMap:
            // The bump coefficient is stored with its sign turned, and readSlot turns it back: 0.5
            // in memory is -0.5 in the stream. Change both together or neither.
            ok = writeFloat(stream, -slot.bump.coefficient) && writeTexture(stream, slot.bump.bumpTexture) &&
                 writeTexture(stream, slot.bump.sourceTexture);
            break;
        case matFxSlotEnvMap:
            ok = writeFloat(stream, slot.env.coefficient) && writeWord(stream, slot.env.useFrameBufferAlpha) &&
                 writeTexture(stream, slot.env.texture);
            break;
        case matFxSlotDual:
            ok = writeWord(stream, slot.dual.srcBlend) && writeWord(stream, slot.dual.destBlend) &&
                 writeTexture(stream, slot.dual.texture);
            break;
        default:
            break;
        }
        if (!ok)
            return nullptr;
    }
    return stream;
}

// Reads words, never past the extension's end.
struct BodyReader {
    Stream* stream;
    std::uint64_t end;  // stream offset where the extension ends

    bool word(std::uint32_t* out)
    {
        // Checked before reading, so a damaged extension cannot take bytes of the chunk after it:
        // with end at 100, a word at offset 96 is read and one at 97 fails.
        if (stream->offset + 4 > end) {
            chunkReadFailed();
            return false;
        }
        return streamReadInt32s(stream, out, sizeof *out) != nullptr;
    }
    bool real(float* out)
    {
        std::uint32_t bits;
        if (!word(&bits))
            return false;
        std::memcpy(out, &bits, 4);
        return true;
    }
    // Passes over chunks of other types up to the texture chunk; none of them
    // may reach past the extension.
    bool seekTexture(std::uint32_t* length)
    {
        for (;;) {
            std::uint32_t type, version;
            if (stream->offset + chunkHeaderSize > end) {
                chunkReadFailed();
                return false;
            }
            if (!streamReadChunkHeader(stream, &type, length, &version, nullptr))
                return false;
            // The length comes from the file, so it is held against the extension's end before
            // anything is skipped or read by it.
            if (stream->offset + *length > end) {
                chunkReadFailed();
                return false;
            }
            if (type == chunkTexture) {
                if (!chunkVersionAccepted(version)) {
                    errorPostCode(engineCoreModuleId, errorBadVersion);
                    return false;
                }
                return true;
            }
            if (!streamSkipBytes(stream, *length))
                return false;
        }
    }

    // A flag, then the texture chunk when it is set. A texture the
    // dictionaries do not have reads as none; any other failure fails.
    bool texture(Texture** out)
    {
        *out = nullptr;
        std::uint32_t present;
        if (!word(&present))
            return false;
        if (!present)
            return true;
        std::uint32_t length;
        if (!seekTexture(&length))
            return false;
        std::uint64_t start = stream->offset;
        Texture* t = textureStreamRead(stream);
        std::uint64_t used = stream->offset - start;
        // The stream must end up exactly at the chunk's end, because the next word is read from
        // there: of 200 bytes with 180 used, 20 are skipped. Using more than the chunk holds is a
        // failed read, and the texture is let go.
        if (used > length || (used < length && !streamSkipBytes(stream, length - used))) {
            if (t)
                textureRelease(t);
            if (used > length)
                chunkReadFailed();
            return false;
        }
        if (!t) {
            ErrorRecord e;
            // Takes the error out to look at it. A missing texture is thereby forgotten and the
            // slot reads as empty, while other errors are posted again for the caller.
            errorTake(&e);
            if (e.code != errorTextureNotFound && e.code != errorNone) {
                errorPost(&e);
                return false;
            }
        }
        *out = t;
        return true;
    }
};

// Takes over the caller's reference to the incoming texture without adding one; null simply
// empties the holder.
void replaceTexture(Texture*& held, Texture* incoming)
{
    releaseTexture(held);
    held = incoming;
}

// Reads one slot body; false fails the material. The record already has the
// slot types of its effect; a body of a type the effect lacks is dropped.
bool readSlot(BodyReader& in, Material* material, MatFxRecord* record, std::uint32_t slotType)
{
    Texture* first = nullptr;
    Texture* second = nullptr;
    // Until a slot takes them over, the textures read belong to this function, so each early
    // return has to go through here.
    auto dropAll = [&] {
        releaseTexture(first);
        releaseTexture(second);
    };
    switch (slotType) {
    case matFxSlotBumpMap: {
        float coefficient;
        if (!in.real(&coefficient) || !in.texture(&first) || !in.texture(&second)) {
            dropAll();
            return false;
        }
        MatFxSlot* slot = findSlot(record, matFxSlotBumpMap);
        if (!slot) {
            dropAll();
            return true;
        }
        slot->bump.coefficient = -coefficient;
        // The stream already has the combined texture, so nothing is built; both references pass
        // to the slot. The second may be null, which leaves the slot without a source.
        if (first) {
            replaceTexture(slot->bump.bumpTexture, first);
            replaceTexture(slot->bump.sourceTexture, second);
            slot->bump.invWidth = inverseWidth(first);
        } else if (second) {
            // A combined texture that cannot be made leaves the slot with its
            // source alone; the material still reads.
            if (!matFxSetBumpMapTexture(material, second))
                errorTake(nullptr);
            // matFxSetBumpMapTexture took a reference of its own for the slot, so the one from
            // reading is given back whether or not combining worked.
            releaseTexture(second);
        } else {
            releaseTexture(slot->bump.bumpTexture);
            releaseTexture(slot->bump.sourceTexture);
            slot->bump.invWidth = 0.0f;
        }
        return true;
    }
    case matFxSlotEnvMap: {
        float coefficient;
        std::uint32_t useAlpha;
        if (!in.real(&coefficient) || !in.word(&useAlpha) || !in.texture(&first)) {
            dropAll();
            return false;
        }
        MatFxSlot* slot = findSlot(record, matFxSlotEnvMap);
        if (!slot) {
            dropAll();
            return true;
        }
        replaceTexture(slot->env.texture, first);
        slot->env.coefficient = coefficient;
        slot->env.useFrameBufferAlpha = useAlpha;
        return true;
    }
    case matFxSlotDual: {
        std::uint32_t src, dest;
        if (!in.word(&src) || !in.word(&dest) || !in.texture(&first)) {
            dropAll();
            return false;
        }
        // The body has been read in full before the slot is looked up, so a dropped body still
        // leaves the stream at the next slot.
        MatFxSlot* slot = findSlot(record, matFxSlotDual);
        if (!slot) {
            dropAll();
            return true;
        }
        replaceTexture(slot->dual.texture, first);
        matFxSetDualBlendModes(material, src, dest);
        return true;
    }
    default:
        return true;
    }
}

Stream* materialStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* material = static_cast<Material*>(object);
    // The length counts from the current position, so this must be built before the first word is
    // read.
    BodyReader in{stream, stream->offset + static_cast<std::uint64_t>(length)};
    std::uint32_t effectType;
    if (!recordFor(material) || !in.word(&effectType))
        return nullptr;
    // Refuses an effect number outside the table before it can choose slots. If the material
    // already has this effect, its slots keep their contents and the bodies read below replace
    // them piece by piece.
    if (!matFxSetMaterialEffect(material, effectType))
        return nullptr;
    MatFxRecord* record = matFxGetRecord(material);
    for (int i = 0; i < 2; ++i) {
        std::uint32_t slotType;
        if (!in.word(&slotType) || !readSlot(in, material, record, slotType))
            return nullptr;
    }
    return stream;
}

// ---- atomic and sector flags ---------------------------------------------

void* flagClear(void* object, std::int32_t offset, std::int32_t)
{
    *flagAt(object, offset) = 0;
    return object;
}

// Only ever sets the destination's flag: a source flag of 0 leaves it alone. The pipeline pointer
// is not touched here.
void* flagCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    if (*flagAt(source, offset))
        *flagAt(destination, offset) = 1;
    return destination;
}

// Objects that are not enabled report 0 bytes; an enabled one needs the single flag word that
// flagStreamWrite puts out.
std::int32_t flagStreamSize(const void* object, std::int32_t offset, std::int32_t)
{
    return *flagAt(object, offset) ? 4 : 0;
}

Stream* flagStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t)
{
    std::uint32_t flag = *flagAt(object, offset) ? 1u : 0u;
    return streamWriteInt32s(stream, &flag, sizeof flag);
}

bool readFlag(Stream* stream, std::int32_t length, std::uint32_t* flag)
{
    if (length < 4) {
        chunkReadFailed();
        return false;
    }
    return streamReadInt32s(stream, flag, sizeof *flag) != nullptr;
}

Stream* atomicStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    std::uint32_t flag;
    if (!readFlag(stream, length, &flag))
        return nullptr;
    // Goes through the enable call instead of storing the word, so that the object also gets the
    // pipeline of the engine now open.
    if (flag)
        matFxEnableAtomic(static_cast<Atomic*>(object));
    return stream;
}

Stream* sectorStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    std::uint32_t flag;
    if (!readFlag(stream, length, &flag))
        return nullptr;
    if (flag)
        matFxEnableWorldSector(static_cast<WorldSector*>(object));
    return stream;
}

}  // namespace

void matFxSetPipelineHooks(const MatFxPipelineHooks* hooks)
{
    // The hooks are copied, so the caller's structure need not outlive the call; null removes
    // both. They are consulted at the next first open, and pipelines already made keep their own
    // destroy function.
    globals.hooks = hooks ? *hooks : MatFxPipelineHooks{nullptr, nullptr};
}

Pipeline* matFxGetAtomicPipeline()
{
    return globals.atomicPipeline;
}

Pipeline* matFxGetSectorPipeline()
{
    return globals.sectorPipeline;
}

bool matFxPluginAttach()
{
    // Asks for 0 bytes in the engine because the state lives in globals; the registration is there
    // for the open and close calls. A negative result from any registration is a failure.
    if (renderEngineRegisterPlugin(0, matFxPluginId, engineOpen, engineClose) < 0)
        return false;
    if (materialRegisterPlugin(sizeof(MatFxRecord*), matFxPluginId, materialConstruct, materialDestruct,
                               materialCopy) < 0 ||
        materialRegisterPluginStream(matFxPluginId, materialStreamRead, materialStreamWrite, materialStreamSize) < 0)
        return false;
    if (atomicRegisterPlugin(sizeof(std::uint32_t), matFxPluginId, flagClear, flagClear, flagCopy) < 0 ||
        atomicRegisterPluginStream(matFxPluginId, atomicStreamRead, flagStreamWrite, flagStreamSize) < 0)
        return false;
    return sectorRegisterPlugin(sizeof(std::uint32_t), matFxPluginId, flagClear, flagClear, flagCopy) >= 0 &&
           sectorRegisterPluginStream(matFxPluginId, sectorStreamRead, flagStreamWrite, flagStreamSize) >= 0;
}

std::int32_t matFxOpenCount()
{
    return globals.openCount;
}

MatFxRecord* matFxGetRecord(const Material* material)
{
    MatFxRecord** slot = recordSlot(material);
    return slot ? *slot : nullptr;
}

std::uint32_t matFxGetEffectType(const Material* material)
{
    MatFxRecord* record = matFxGetRecord(material);
    return record ? record->effectType : matFxEffectNone;
}

// The pointer leads into the material's record. Changing the effect can zero or retype the slot
// behind it, so look it up again afterwards.
MatFxSlot* matFxFindSlot(const Material* material, std::uint32_t slotType)
{
    return findSlot(matFxGetRecord(material), slotType);
}

Material* matFxSetMaterialEffect(Material* material, std::uint32_t effectType)
{
    if (!material) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (effectType > matFxEffectMax) {
        fail(errorBadValue);
        return nullptr;
    }
    MatFxRecord* record = recordFor(material);
    if (!record)
        return nullptr;
    // Setting the same effect again keeps textures and values. Any other change starts empty, even
    // where the effects share a slot type: going from bump to bump with environment map loses the
    // bump map.
    if (effectType == matFxEffectNone || (record->effectType != matFxEffectNone && record->effectType != effectType))
        clearRecord(record);
    record->effectType = effectType;
    for (int i = 0; i < 2; ++i) {
        MatFxSlot& slot = record->slots[i];
        std::uint32_t wanted = slotLayout[effectType][i];
        if (slot.slotType == wanted)
            continue;
        // Mismatches are found only in a new or just cleared record, where the slots hold no
        // textures, so zeroing drops no reference.
        std::memset(&slot, 0, sizeof slot);
        slot.slotType = wanted;
        if (wanted == matFxSlotDual) {
            slot.dual.srcBlend = matFxDefaultSrcBlend;
            slot.dual.destBlend = matFxDefaultDestBlend;
        }
    }
    return material;
}

Material* matFxSetEnvMapTexture(Material* material, Texture* texture)
{
    MatFxSlot* slot = setterSlot(material, matFxSlotEnvMap);
    if (!slot)
        return nullptr;
    // The new reference comes before the old is released: if the slot's own texture is passed in,
    // its count must not reach zero in between. A null texture empties the slot.
    addRef(texture);
    releaseTexture(slot->env.texture);
    slot->env.texture = texture;
    return material;
}

Material* matFxSetEnvMapFrame(Material* material, TransformFrame* frame)
{
    MatFxSlot* slot = setterSlot(material, matFxSlotEnvMap);
    if (!slot)
        return nullptr;
    slot->env.frame = frame;
    return material;
}

Material* matFxSetEnvMapCoefficient(Material* material, float coefficient)
{
    MatFxSlot* slot = setterSlot(material, matFxSlotEnvMap);
    if (!slot)
        return nullptr;
    slot->env.coefficient = coefficient;
    return material;
}

// Stores the bump texture as the source and finds or builds the texture that combines it with the
// material's own. The base is the material's texture at the time of the call; changing it later
// does not rebuild the combination. Null passed in empties the slot and succeeds.
Material* matFxSetBumpMapTexture(Material* material, Texture* texture)
{
    MatFxSlot* slot = setterSlot(material, matFxSlotBumpMap);
    if (!slot)
        return nullptr;
    releaseTexture(slot->bump.bumpTexture);
    releaseTexture(slot->bump.sourceTexture);
    slot->bump.invWidth = 0.0f;
    if (!texture)
        return material;
    // Stored before anything can fail, so the null returns below leave the slot with its source
    // but no combined texture.
    slot->bump.sourceTexture = addRef(texture);

    const Texture* base = material->texture;
    Raster* bumpRaster = texture->raster;
    Raster* baseRaster = base ? base->raster : nullptr;
    // Nothing to combine with an empty raster.
    if (!bumpRaster || bumpRaster->width == 0 || (base && (!baseRaster || baseRaster->width == 0)))
        return material;
    // The pixels of both rasters would have to be read back as 32-bit images, which is not
    // attempted for compressed ones.
    if (rasterIsRestricted(bumpRaster) || rasterIsRestricted(baseRaster))
        return nullptr;

    char name[textureNameSize];
    matFxBumpTextureName(name, base, texture);
    TextureDictionary* dictionary = texDictGetCurrent();
    Texture* combined = dictionary ? texDictFindTexture(dictionary, name) : nullptr;
    if (combined) {
        // The texture found is shared with whoever else holds it, so the slot needs a reference of
        // its own.
        addRef(combined);
    } else {
        combined = makeCombinedTexture(base, texture, name);
        if (!combined)
            return nullptr;
        if (dictionary)
            texDictAddTexture(dictionary, combined);
    }
    slot->bump.bumpTexture = combined;
    // Taken from the combined texture, whose width is that of the base and may differ from the
    // source's.
    slot->bump.invWidth = inverseWidth(combined);
    return material;
}

// Both values are stored unchecked, whether they come from a caller or from the stream.
Material* matFxSetDualBlendModes(Material* material, std::uint32_t srcBlend, std::uint32_t destBlend)
{
    MatFxSlot* slot = setterSlot(material, matFxSlotDual);
    if (!slot)
        return nullptr;
    slot->dual.srcBlend = srcBlend;
    slot->dual.destBlend = destBlend;
    return material;
}

Atomic* matFxEnableAtomic(Atomic* atomic)
{
    std::uint32_t* flag = atomicFlag(atomic);
    // Also the result when the plug-in is not registered with atomics, not just for a null atomic.
    if (!flag) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!*flag) {
        // Set only on the change from off to on, so enabling again does not overwrite a pipeline
        // assigned since. Without hooks the pipeline stored is null.
        atomic->pipeline = globals.atomicPipeline;
        *flag = 1;
    }
    return atomic;
}

WorldSector* matFxEnableWorldSector(WorldSector* sector)
{
    std::uint32_t* flag = sectorFlag(sector);
    if (!flag) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!*flag) {
        sector->pipeline = globals.sectorPipeline;
        *flag = 1;
    }
    return sector;
}

bool matFxAtomicIsEnabled(const Atomic* atomic)
{
    std::uint32_t* flag = atomicFlag(atomic);
    return flag && *flag;
}

bool matFxWorldSectorIsEnabled(const WorldSector* sector)
{
    std::uint32_t* flag = sectorFlag(sector);
    return flag && *flag;
}

// Takes characters from the two names in turn, and the rest of the longer one once the other ends:
// "wall" and "bump" give "wbaulmlp", "ab" and "wxyz" give "awbxyz". Without a material texture the
// bump name is used twice, so "rock" gives "rroocckk".
void matFxBumpTextureName(char* out, const Texture* materialTexture, const Texture* bumpTexture)
{
    const char* a = materialTexture ? materialTexture->name : (bumpTexture ? bumpTexture->name : "");
    const char* b = bumpTexture ? bumpTexture->name : "";
    std::size_t n = 0;
    while (n < bumpNameLimit && (*a || *b)) {
        if (*a)
            out[n++] = *a++;
        // The limit is tested again because the first name may just have used the last place; the
        // terminator then still fits at index 30.
        if (n < bumpNameLimit && *b)
            out[n++] = *b++;
    }
    out[n] = '\0';
}
