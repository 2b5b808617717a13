// The collision plug-in (0x11D): every world sector and geometry may carry a
// tree of two-branch nodes over its triangles, read from its stream extension,
// so that the collision queries visit only the triangles near a shape. Every
// atomic carries the stamp of the last query that reported it. Trees are made
// with the assets, never here.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Stream;
struct Atomic;

constexpr std::uint32_t collisionPluginId = 0x11D;

// Errors posted under the plug-in's id besides the memory error: a tree that
// is refused (an older-layout leaf above 239 triangles, or a tree that does
// not fit its owner).
constexpr std::uint32_t collisionErrorTreeRefused = 1;

// Flags bit 0: an index map follows the nodes.
constexpr std::uint32_t collisionDataIndexMap = 0x01;

// A branch's count when it leads to another node.
constexpr std::uint8_t collisionBranchNode = 0xFF;

// Walks keep at most this many levels of a collision tree.
constexpr int collisionMaxTreeDepth = 32;

// The first word at or above this is the current layout.
constexpr std::uint32_t collisionCurrentLayoutVersion = 0x36001;
// The older layout's leaves hold at most this many triangles.
constexpr std::uint32_t collisionLegacyMaxLeafTriangles = 239;

constexpr std::uint32_t collisionChunkStamp = 0x1C020065;
constexpr std::uint32_t collisionChunkBuild = 0x65;
constexpr std::uint32_t collisionHeaderSize = 36;

struct CollisionBranch {
    std::uint8_t type;   // bits 2-3: the axis as a byte offset (0 x, 4 y, 8 z)
    std::uint8_t count;  // 0xFF: a node; else the leaf's triangle references
    std::uint16_t index; // the child node, or the leaf's first position
    float value;         // left: the largest coordinate under it; right: the smallest
};
static_assert(sizeof(CollisionBranch) == 8);

struct CollisionNode {
    CollisionBranch left;
    CollisionBranch right;
};
static_assert(sizeof(CollisionNode) == 16);

inline std::int32_t collisionBranchAxis(const CollisionBranch& branch)
{
    return branch.type & 0x0C;
}

struct CollisionData {
    std::uint32_t flags;
    BoundingBox box;  // maximum corner first, in the owner's space
    std::uint16_t triangleCount;  // positions the leaves cover
    std::uint16_t nodeCount;      // 0: one leaf over every position
    CollisionNode* nodes;         // 16-byte aligned; null without nodes
    std::uint16_t* indexMap;      // position -> triangle; null without the map
};

// The engine-level data: the stamp of the latest stamped query.
struct CollisionEngineData {
    std::uint32_t queryStamp;
};

// Registers the engine-level data, the atomic stamp and the sector and
// geometry extensions with their stream callbacks; false at the first
// registration that fails. Call before the engine is opened.
bool collisionPluginAttach();

void* collisionEngineOpen(void* instance, std::int32_t offset, std::int32_t size);
void* collisionEngineClose(void* instance, std::int32_t offset, std::int32_t size);
// How many engine opens are running.
std::int32_t collisionEngineOpenCount();

void* collisionAtomicConstruct(void* atomic, std::int32_t offset, std::int32_t size);
void* collisionDataConstruct(void* object, std::int32_t offset, std::int32_t size);
void* collisionDataDestruct(void* object, std::int32_t offset, std::int32_t size);

// Allocates a CollisionData in one block (node and map contents left for the
// caller); null with {0x11D, out of memory}.
CollisionData* collisionDataCreate(std::uint32_t triangleCount, std::uint32_t nodeCount, const BoundingBox* box,
                                   std::uint32_t flags);
void collisionDataDestroy(CollisionData* data);
// The body size of the data's collision chunk.
std::int32_t collisionDataSize(const CollisionData* data);

// Checks a tree against its owner's triangle count: child nodes that exist
// and are reached once, at most 32 levels, axes x, y or z, leaves inside the
// positions, positions and map entries naming the owner's triangles.
bool collisionDataValidate(const CollisionData* data, std::uint32_t ownerTriangles);

// Stream callbacks of both extensions.
Stream* collisionDataStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                                std::int32_t size);
Stream* collisionDataStreamWrite(Stream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                 std::int32_t size);
std::int32_t collisionDataStreamSize(const void* object, std::int32_t offset, std::int32_t size);

// The collision chunk (type 0x2C) with its struct, and its reader (the stream
// at the chunk's header or before it).
const CollisionData* collisionDataWriteChunk(const CollisionData* data, Stream* stream);
CollisionData* collisionDataReadChunk(Stream* stream);
// Converts the older layout after its two count words; rejected is set when
// the tree was refused.
CollisionData* collisionDataReadLegacy(Stream* stream, std::uint32_t triangleCount, std::uint32_t nodeCount,
                                       const BoundingBox* box, bool* rejected);

// The data of a sector or geometry (null for none) and of an atomic's stamp;
// valid once the plug-in is attached.
struct WorldSector;
struct Geometry;
CollisionData* sectorGetCollisionData(const WorldSector* sector);
CollisionData* geometryGetCollisionData(const Geometry* geometry);
// Hands the data to the owner, freeing what it held before.
void sectorSetCollisionData(WorldSector* sector, CollisionData* data);
void geometrySetCollisionData(Geometry* geometry, CollisionData* data);
std::uint32_t* atomicCollisionStamp(Atomic* atomic);
// The engine's query stamp; null while the engine is not open.
std::uint32_t* collisionQueryStamp();
