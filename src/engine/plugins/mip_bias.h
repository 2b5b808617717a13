// Texture bias word, plug-in 0x110: every texture carries a 16-bit word with
// a signed mip bias in sixteenths (bits 0-11, -2048 to 2047) and a mode
// (bits 12-13). The game sets it from its graphics settings; the word is
// copied with the texture and kept in the texture's extension data, but the
// driver does not apply it. Also here: the ray-against-sphere test the car
// code uses.
#pragma once

#include <cstdint>

struct Texture;
struct Vector3;
struct BoundingSphere;

constexpr std::uint32_t mipBiasPluginId = 0x110;
// A new texture's word: bias -64 sixteenths (-4.0), mode 0.
constexpr std::uint16_t mipBiasDefaultWord = 0x0FC0;
constexpr std::uint16_t mipBiasValueMask = 0x0FFF;
constexpr std::uint16_t mipBiasModeMask = 0x3000;
// The extension's stream body: the word zero-extended to 32 bits.
constexpr std::int32_t mipBiasStreamSize = 4;

// Registers the engine-level plug-in, the texture extension and its stream
// callbacks; call between engine initialise and open. False when a
// registration fails.
bool mipBiasPluginAttach();

// Engine starts that opened the plug-in and have not stopped yet.
std::int32_t mipBiasOpenCount();

// value x 16, truncated toward zero and clamped to -2048 ... 2047, into bits
// 0-11; the mode bits stay. Null for a null texture.
Texture* textureSetMipBias(Texture* texture, float value);
// min(mode, 3) into bits 12-13; the other bits stay. Null for a null texture.
Texture* textureSetMipBiasMode(Texture* texture, std::uint32_t mode);
// The whole word; the default for a null texture or before attach.
std::uint16_t textureGetMipBiasWord(const Texture* texture);

// Ray from start through end against the sphere. True when the start lies
// inside the sphere, or when the centre lies ahead of the start and the ray
// passes within the radius; t then receives the centre's projection along
// the segment (0 at start, 1 at end; beyond 1 for a sphere past the end,
// negative when the start is inside and the centre behind it). t is left
// alone on false.
bool collisionLineSphere(const Vector3* start, const Vector3* end, const BoundingSphere* sphere, float* t);
