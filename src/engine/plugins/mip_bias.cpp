/*
 * Keeps one 16-bit word in each texture's plug-in storage, and holds a separate
 * line-against-sphere test that shares nothing with it. Attaching registers an engine open and
 * close pair that counts openings, then the callbacks that set up and copy the word, then those
 * that stream it. Registry callbacks are handed the word's byte offset, while the public setters
 * and the getter look it up on each call. Each setter rewrites its own bit field only, so the two
 * can be called in either order.
 */
#include "engine/plugins/mip_bias.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"

namespace {

std::int32_t openCount = 0;

// Looked up each time: registries are emptied when the engine terminates, and
// the next engine may not have the plug-in.
std::int32_t extensionOffset()
{
    return textureGetPluginOffset(mipBiasPluginId);
}

std::uint16_t* word(void* texture, std::int32_t offset)
{
    return reinterpret_cast<std::uint16_t*>(static_cast<char*>(texture) + offset);
}

const std::uint16_t* word(const void* texture, std::int32_t offset)
{
    return reinterpret_cast<const std::uint16_t*>(static_cast<const char*>(texture) + offset);
}

void* engineOpen(void* instance, std::int32_t, std::int32_t)
{
    ++openCount;
    return instance;
}

void* engineClose(void* instance, std::int32_t, std::int32_t)
{
    --openCount;
    return instance;
}

void* construct(void* texture, std::int32_t offset, std::int32_t)
{
    *word(texture, offset) = mipBiasDefaultWord;
    return texture;
}

void* copy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    *word(destination, offset) = *word(source, offset);
    return destination;
}

// Only a texture that has a raster and a word other than the default
// writes anything.
std::int32_t streamSize(const void* object, std::int32_t offset, std::int32_t)
{
    const auto* texture = static_cast<const Texture*>(object);
    if (!texture || !texture->raster || *word(texture, offset) == mipBiasDefaultWord)
        return 0;
    return mipBiasStreamSize;
}

Stream* streamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t size)
{
    // Repeats the size test, so a body goes out only for a texture whose reported size is not 0.
    if (streamSize(object, offset, size) == 0)
        return nullptr;
    std::uint32_t value = *word(object, offset);
    return streamWriteInt32s(stream, &value, sizeof value);
}

Stream* streamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    if (length != mipBiasStreamSize) {
        errorPostCode(mipBiasPluginId, errorReadFailed);
        return nullptr;
    }
    std::uint32_t value;
    if (!streamReadInt32s(stream, &value, sizeof value))
        return nullptr;
    *word(object, offset) = static_cast<std::uint16_t>(value);
    return stream;
}

}  // namespace

bool mipBiasPluginAttach()
{
    if (renderEngineRegisterPlugin(0, mipBiasPluginId, engineOpen, engineClose) < 0)
        return false;
    // No destructor is passed because the word owns nothing.
    if (textureRegisterPlugin(sizeof(std::uint16_t), mipBiasPluginId, construct, nullptr, copy) < 0)
        return false;
    return textureRegisterPluginStream(mipBiasPluginId, streamRead, streamWrite, streamSize) >= 0;
}

std::int32_t mipBiasOpenCount()
{
    return openCount;
}

Texture* textureSetMipBias(Texture* texture, float value)
{
    std::int32_t offset = extensionOffset();
    if (!texture || offset < 0)
        return nullptr;
    // Clamp before converting: a float beyond the int range has no integer.
    float scaled = std::trunc(value * 16.0f);
    std::int32_t v = 0;
    // NaN fails every ordered comparison and would otherwise reach the integer conversion, so it
    // is caught first and stored as 0.
    if (std::isnan(scaled))
        v = 0;
    else if (scaled <= -2048.0f)
        v = -2048;
    else if (scaled >= 2047.0f)
        v = 2047;
    else
        v = static_cast<std::int32_t>(scaled);
    // Masking the unsigned form keeps the low 12 bits of the two's complement value. A bias of
    // -4.0 gives v = -64, stored as 0xFC0; 1.5 gives 24, stored as 0x018.
    std::uint16_t* w = word(texture, offset);
    *w = static_cast<std::uint16_t>((*w & ~mipBiasValueMask) | (static_cast<std::uint32_t>(v) & mipBiasValueMask));
    return texture;
}

Texture* textureSetMipBiasMode(Texture* texture, std::uint32_t mode)
{
    std::int32_t offset = extensionOffset();
    if (!texture || offset < 0)
        return nullptr;
    // Capping at 3 keeps the shifted value inside bits 12-13: a mode of 7 is stored as 0x3000.
    std::uint32_t m = mode < 3 ? mode : 3;
    std::uint16_t* w = word(texture, offset);
    *w = static_cast<std::uint16_t>((*w & ~mipBiasModeMask) | (m << 12));
    return texture;
}

std::uint16_t textureGetMipBiasWord(const Texture* texture)
{
    std::int32_t offset = extensionOffset();
    if (!texture || offset < 0)
        return mipBiasDefaultWord;
    return *word(texture, offset);
}

bool collisionLineSphere(const Vector3* start, const Vector3* end, const BoundingSphere* sphere, float* t)
{
    Vector3 d{end->x - start->x, end->y - start->y, end->z - start->z};
    Vector3 u;
    // The factor is 1 / |d|: it turns a distance along u into a parameter.
    float k = vectorNormalise(&u, &d);
    Vector3 w{sphere->centre.x - start->x, sphere->centre.y - start->y, sphere->centre.z - start->z};
    // p is the signed distance along the ray to the point nearest the centre, and ww the squared
    // distance from start to centre.
    float p = w.x * u.x + w.y * u.y + w.z * u.z;
    float ww = w.x * w.x + w.y * w.y + w.z * w.z;
    float r2 = sphere->radius * sphere->radius;
    if (ww < r2) {
        *t = p * k;
        return true;
    }
    // The start is now outside the sphere or on its surface, so a centre beside or behind it means
    // a miss.
    if (p <= 0.0f)
        return false;
    // By Pythagoras, ww - p * p is the squared distance from centre to ray; a ray that just
    // touches still hits. From (0,0,0) to (10,0,0) with centre (5,1,0) and radius 2, p = 5 and ww
    // = 26, so 4 - 1 = 3 passes and t = 0.5.
    if (r2 - (ww - p * p) < 0.0f)
        return false;
    *t = p * k;
    return true;
}
