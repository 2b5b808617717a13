/*
 * Keeps the collision trees that hang from world sectors and geometries, and the query stamps on
 * the engine and on each atomic. Attaching registers the plug-in data and stream callbacks and
 * records the offsets through which the getters and setters later find each slot. On load the
 * first word picks a layout; the current and the older reader both build their tree in a block
 * from collisionDataCreate, and it reaches the owner's slot only after collisionDataValidate
 * accepts it. A refused tree posts an error but lets the owner load without one, while a failed
 * read returns a null stream. The slot owns its tree: replacing the tree or destroying the owner
 * frees it.
 */
#include "engine/collision/collision_data.h"

#include <cstddef>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

constexpr std::uint32_t hintCollisionData = 0x3002C;
constexpr std::uint32_t hintScratch = 0x1002C;
// Sectors and geometries share the same callbacks, so an object's first byte is compared with this
// to tell which kind of owner was passed.
constexpr std::uint8_t geometryObjectType = 8;

// Byte offsets of the plug-in data inside each kind of object. They stay at -1 until
// collisionPluginAttach stores what registration returned, which is why the sector and geometry
// accessors test for a positive value.
std::int32_t engineOffset = -1;
std::int32_t atomicOffset = -1;
std::int32_t sectorOffset = -1;
std::int32_t geometryOffset = -1;
std::int32_t openCount = 0;

// The slot holds a pointer to the tree, not the tree itself. The const is cast away so that
// readers of a const owner and the setters can share one helper.
CollisionData** slotAt(const void* object, std::int32_t offset)
{
    return reinterpret_cast<CollisionData**>(reinterpret_cast<char*>(const_cast<void*>(object)) + offset);
}

// The alignment must be a power of two, since the mask clears the low bits: 0x1038 aligned to 16
// gives 0x1047 & ~15 = 0x1040, and 0x1040 stays as it is.
std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}


// Leaves the word untouched when fewer than four bytes could be read, so callers must test the
// result before they use it.
bool readWord(Stream* stream, std::uint32_t* word)
{
    std::uint8_t bytes[4];
    if (!chunkReadExactly(stream, bytes, 4))
        return false;
    *word = readLE32(bytes);
    return true;
}

// Decodes one 8-byte branch: type, count, 16-bit index at offset 2, float at offset 4. The node
// loop of collisionDataReadChunk calls it twice per 16-byte record.
CollisionBranch branchFrom(const std::uint8_t* p)
{
    return CollisionBranch{p[0], p[1], readLE16(p + 2), readLEFloat(p + 4)};
}

// The exact inverse of branchFrom; the two must change together or written files no longer read
// back. The index goes out low byte first.
void branchTo(std::uint8_t* p, const CollisionBranch& b)
{
    p[0] = b.type;
    p[1] = b.count;
    p[2] = static_cast<std::uint8_t>(b.index);
    p[3] = static_cast<std::uint8_t>(b.index >> 8);
    std::uint32_t bits;
    std::memcpy(&bits, &b.value, 4);
    writeLE32(p + 4, bits);
}

void writeFloat(std::uint8_t* p, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeLE32(p, bits);
}

// Relies on both owner structs starting with a type byte that can be read before the cast to
// either type.
bool ownerIsGeometry(const void* object)
{
    return *static_cast<const std::uint8_t*>(object) == geometryObjectType;
}

// The limit that collisionDataValidate holds a tree against. A geometry's count is signed, so a
// negative one becomes 0 here instead of a huge unsigned limit that would let any tree pass.
std::uint32_t ownerTriangleCount(const void* object)
{
    if (ownerIsGeometry(object)) {
        std::int32_t n = static_cast<const Geometry*>(object)->triangleCount;
        return n > 0 ? static_cast<std::uint32_t>(n) : 0;
    }
    return static_cast<const WorldSector*>(object)->triangleCount;
}

// The older layout carries no box: a geometry's is the box around its first
// morph target's sphere, a sector's the one read with it.
BoundingBox ownerBox(const void* object)
{
    if (ownerIsGeometry(object)) {
        const auto* geometry = static_cast<const Geometry*>(object);
        // Without a morph target there is no sphere to build from, and the tree gets an all-zero
        // box.
        if (geometry->morphTargetCount < 1 || !geometry->morphTargets)
            return BoundingBox{};
        const BoundingSphere& s = geometry->morphTargets[0].sphere;
        // The maximum corner comes first, as in every BoundingBox. A centre of (1, 2, 3) with
        // radius 2 gives maximum (3, 4, 5) and minimum (-1, 0, 1).
        return BoundingBox{{s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius},
                           {s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius}};
    }
    return static_cast<const WorldSector*>(object)->fileBox;
}

void refuseTree()
{
    errorPostCode(collisionPluginId, collisionErrorTreeRefused);
}

}  // namespace

// The engine and atomic offsets must be at least 1, while the sector and geometry ones only fail
// below 0. Stream callbacks are registered after the slot they serve, because the || skips them
// when the slot was not granted.
bool collisionPluginAttach()
{
    engineOffset = renderEngineRegisterPlugin(sizeof(CollisionEngineData), collisionPluginId, collisionEngineOpen,
                                              collisionEngineClose);
    if (engineOffset < 1)
        return false;
    atomicOffset = atomicRegisterPlugin(sizeof(std::uint32_t), collisionPluginId, collisionAtomicConstruct, nullptr,
                                        nullptr);
    if (atomicOffset < 1)
        return false;
    sectorOffset = sectorRegisterPlugin(sizeof(CollisionData*), collisionPluginId, collisionDataConstruct,
                                        collisionDataDestruct, nullptr);
    if (sectorOffset < 0 || sectorRegisterPluginStream(collisionPluginId, collisionDataStreamRead,
                                                       collisionDataStreamWrite, collisionDataStreamSize) < 0)
        return false;
    geometryOffset = geometryRegisterPlugin(sizeof(CollisionData*), collisionPluginId, collisionDataConstruct,
                                            collisionDataDestruct, nullptr);
    if (geometryOffset < 0 || geometryRegisterPluginStream(collisionPluginId, collisionDataStreamRead,
                                                           collisionDataStreamWrite, collisionDataStreamSize) < 0)
        return false;
    return true;
}

// The query stamp restarts at 0, the value atomics are constructed with. The count goes up only
// when the engine data was found, so a failed open is not counted.
void* collisionEngineOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<CollisionEngineData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    ++openCount;
    data->queryStamp = 0;
    return instance;
}

void* collisionEngineClose(void* instance, std::int32_t, std::int32_t)
{
    --openCount;
    return instance;
}

std::int32_t collisionEngineOpenCount()
{
    return openCount;
}

// Stamp 0 means not seen by any query: a query raises the engine's stamp before comparing, so the
// first one after opening uses 1 and a new atomic does not look already visited.
void* collisionAtomicConstruct(void* atomic, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<std::uint32_t*>(static_cast<char*>(atomic) + offset) = 0;
    return atomic;
}

// The null matters: the destructor, the stream reader and the setters all test the slot before
// freeing what it holds.
void* collisionDataConstruct(void* object, std::int32_t offset, std::int32_t)
{
    *slotAt(object, offset) = nullptr;
    return object;
}

// Nulling the slot after the free keeps a later destruct or set from freeing the same tree twice.
void* collisionDataDestruct(void* object, std::int32_t offset, std::int32_t)
{
    CollisionData** slot = slotAt(object, offset);
    if (*slot) {
        collisionDataDestroy(*slot);
        *slot = nullptr;
    }
    return object;
}

// Lays the struct, the nodes and the index map out in one block, so a single free releases all
// three. The arrays are not initialised; a caller that fails while filling them must destroy the
// block.
CollisionData* collisionDataCreate(std::uint32_t triangleCount, std::uint32_t nodeCount, const BoundingBox* box,
                                   std::uint32_t flags)
{
    // Only the low 16 bits of each count are kept, and the block is sized
    // for what is kept.
    const auto triangles = static_cast<std::uint16_t>(triangleCount);
    const auto nodes = static_cast<std::uint16_t>(nodeCount);
    const bool map = (flags & collisionDataIndexMap) != 0;
    // The 15 and the 1 are the most that aligning each array can waste. For 3 nodes and 10 mapped
    // triangles the block needs 15 + 48 + 20 + 1 = 84 bytes beyond the struct.
    std::size_t size = sizeof(CollisionData);
    if (nodes > 0)
        size += 15 + 16 * static_cast<std::size_t>(nodes);
    if (map)
        size += 2 * static_cast<std::size_t>(triangles) + 1;
    auto* block = static_cast<std::uint8_t*>(engineAlloc(size, hintCollisionData));
    if (!block) {
        errorPostCode(collisionPluginId, errorOutOfMemory);
        return nullptr;
    }
    auto* data = reinterpret_cast<CollisionData*>(block);
    data->flags = flags;
    data->box = box ? *box : BoundingBox{};
    data->triangleCount = triangles;
    data->nodeCount = nodes;
    // Alignment is worked out on the real address, not on the offset, so it holds whatever address
    // the allocator returns.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    std::size_t at = sizeof(CollisionData);
    data->nodes = nullptr;
    if (nodes > 0) {
        // The aligned address is turned back into an offset from the block. With start 0x1008 and
        // at 0x30 the sum 0x1038 rounds up to 0x1040, so the nodes begin at offset 0x38.
        at = alignUp(start + at, 16) - start;
        data->nodes = reinterpret_cast<CollisionNode*>(block + at);
        at += 16 * static_cast<std::size_t>(nodes);
    }
    data->indexMap = nullptr;
    if (map) {
        at = alignUp(start + at, 2) - start;
        data->indexMap = reinterpret_cast<std::uint16_t*>(block + at);
    }
    return data;
}

void collisionDataDestroy(CollisionData* data)
{
    engineFree(data);
}

// Besides 16 bytes per node this counts 48 fixed bytes: the 36-byte header and 12 for the struct's
// own chunk header. With 3 nodes and 10 mapped triangles it gives 6 * 16 + 20 = 116. It must match
// what collisionDataWriteChunk puts out, byte for byte.
std::int32_t collisionDataSize(const CollisionData* data)
{
    std::int32_t size = (static_cast<std::int32_t>(data->nodeCount) + 3) * 16;
    if (data->flags & collisionDataIndexMap)
        size += 2 * static_cast<std::int32_t>(data->triangleCount);
    return size;
}

// Walks the tree depth first with its own stack instead of recursing, so a damaged file cannot
// exhaust the call stack. The query walks depend on what is checked here, above all on the depth
// limit that sizes their stacks.
bool collisionDataValidate(const CollisionData* data, std::uint32_t ownerTriangles)
{
    if (!data)
        return false;
    const std::uint32_t positions = data->triangleCount;
    // With a map its entries must name existing triangles. Without one a position is itself the
    // triangle number, so the position count may not exceed the owner's. A flag that promises a
    // map where none exists is refused, because the writer goes by the flag.
    if (data->indexMap) {
        for (std::uint32_t p = 0; p < positions; ++p)
            if (data->indexMap[p] >= ownerTriangles)
                return false;
    } else if (data->flags & collisionDataIndexMap) {
        return false;
    } else if (positions > ownerTriangles) {
        return false;
    }
    // With no nodes the walks take the low byte of the count as one leaf;
    // 0xFF there would mark a node that is not there.
    if (data->nodeCount == 0)
        return (positions & 0xFF) != collisionBranchNode;
    if (!data->nodes)
        return false;
    // One byte per node, set when the node is visited. The loop reports failure through ok instead
    // of returning, so that this scratch is freed on every path.
    auto* reached = static_cast<std::uint8_t*>(engineAlloc(data->nodeCount, hintScratch));
    if (!reached) {
        errorPostCode(collisionPluginId, errorOutOfMemory);
        return false;
    }
    std::memset(reached, 0, data->nodeCount);
    struct Pending {
        const CollisionBranch* branch;
        int depth;  // of the node the branch hangs from; 0 for the root's pseudo-branch
    };
    // Each visited node takes one entry off and puts two on, so the stack grows by one per level.
    // 32 levels therefore need 33 entries.
    Pending stack[collisionMaxTreeDepth + 1];
    int top = 0;
    // A stand-alone branch that leads to node 0 lets the root pass through the same checks as any
    // child.
    const CollisionBranch root{0, collisionBranchNode, 0, 0.0f};
    stack[top++] = Pending{&root, 0};
    bool ok = true;
    while (ok && top > 0) {
        Pending entry = stack[--top];
        const CollisionBranch& b = *entry.branch;
        if (b.count != collisionBranchNode) {
            // A leaf at index 10 with count 5 needs at least 15 positions. The sum is made in 32
            // bits, so a large index cannot wrap around.
            ok = static_cast<std::uint32_t>(b.index) + b.count <= positions;
            continue;
        }
        // Refuses a child that does not exist, one reached a second time, which covers both shared
        // children and cycles, and one too deep. Depth counts from 0, so depth 31 is the last
        // accepted and a tree has at most 32 levels.
        if (b.index >= data->nodeCount || reached[b.index] || entry.depth >= collisionMaxTreeDepth) {
            ok = false;
            continue;
        }
        reached[b.index] = 1;
        const CollisionNode& node = data->nodes[b.index];
        // The axis mask lets through 0, 4, 8 and 12, and 12 names no axis.
        if (collisionBranchAxis(node.left) > 8 || collisionBranchAxis(node.right) > 8) {
            ok = false;
            continue;
        }
        stack[top++] = Pending{&node.right, entry.depth + 1};
        stack[top++] = Pending{&node.left, entry.depth + 1};
    }
    engineFree(reached);
    return ok;
}

// Writes two nested chunk headers, then header, nodes and map. The inner length is the outer one
// less the inner header. A failed write returns null at once and leaves what was already written
// in the stream.
const CollisionData* collisionDataWriteChunk(const CollisionData* data, Stream* stream)
{
    const std::int32_t size = collisionDataSize(data);
    if (!streamWriteChunkHeader(stream, chunkCollisionData, static_cast<std::uint32_t>(size), chunkVersionCurrent,
                                collisionChunkBuild) ||
        !streamWriteChunkHeader(stream, chunkStruct, static_cast<std::uint32_t>(size) - chunkHeaderSize,
                                chunkVersionCurrent, collisionChunkBuild))
        return nullptr;
    // Flags sit at byte 0, the box at 4 to 27, the triangle count at 28 and the node count at 32.
    // Both counts widen to 32 bits in the file.
    std::uint8_t header[collisionHeaderSize];
    writeLE32(header, data->flags);
    // Files keep the minimum corner first.
    writeFloat(header + 4, data->box.min.x);
    writeFloat(header + 8, data->box.min.y);
    writeFloat(header + 12, data->box.min.z);
    writeFloat(header + 16, data->box.max.x);
    writeFloat(header + 20, data->box.max.y);
    writeFloat(header + 24, data->box.max.z);
    writeLE32(header + 28, data->triangleCount);
    writeLE32(header + 32, data->nodeCount);
    if (!streamWriteBytes(stream, header, sizeof header))
        return nullptr;
    for (std::uint32_t i = 0; i < data->nodeCount; ++i) {
        std::uint8_t record[16];
        branchTo(record, data->nodes[i].left);
        branchTo(record + 8, data->nodes[i].right);
        if (!streamWriteBytes(stream, record, sizeof record))
            return nullptr;
    }
    // Goes by the flag, not the pointer. The two agree for data from collisionDataCreate, and
    // collisionDataSize counts the map by the same flag.
    if (data->flags & collisionDataIndexMap) {
        for (std::uint32_t i = 0; i < data->triangleCount; ++i) {
            std::uint8_t entry[2] = {static_cast<std::uint8_t>(data->indexMap[i]),
                                     static_cast<std::uint8_t>(data->indexMap[i] >> 8)};
            if (!streamWriteBytes(stream, entry, 2))
                return nullptr;
        }
    }
    return data;
}

// The caller owns the result. Only sizes are checked here; whether the branches and map entries
// make sense is left to collisionDataValidate.
CollisionData* collisionDataReadChunk(Stream* stream)
{
    std::uint32_t structLength;
    if (!chunkFind(stream, chunkStruct, &structLength))
        return nullptr;
    std::uint8_t header[collisionHeaderSize];
    if (structLength < sizeof header || !chunkReadExactly(stream, header, sizeof header)) {
        if (structLength < sizeof header)
            chunkReadFailed();
        return nullptr;
    }
    const std::uint32_t flags = readLE32(header);
    // The file keeps the minimum first and memory the maximum first, so bytes 16 to 27 are read
    // before bytes 4 to 15.
    const BoundingBox box{{readLEFloat(header + 16), readLEFloat(header + 20), readLEFloat(header + 24)},
                          {readLEFloat(header + 4), readLEFloat(header + 8), readLEFloat(header + 12)}};
    // Cut to 16 bits just as collisionDataCreate does, so the byte counts below describe the
    // arrays that are really allocated and filled.
    const auto triangles = static_cast<std::uint16_t>(readLE32(header + 28));
    const auto nodes = static_cast<std::uint16_t>(readLE32(header + 32));
    // The arrays must lie inside the struct and the stream before anything
    // is allocated for them.
    const std::uint64_t nodeBytes = 16 * static_cast<std::uint64_t>(nodes);
    const std::uint64_t mapBytes = (flags & collisionDataIndexMap) ? 2 * static_cast<std::uint64_t>(triangles) : 0;
    // With 3 nodes and 10 mapped triangles the struct must hold 36 + 48 + 20 = 104 bytes. The sums
    // are made in 64 bits, and a struct longer than needed is accepted.
    if (sizeof header + nodeBytes + mapBytes > structLength || !chunkStreamHolds(stream, nodeBytes + mapBytes)) {
        chunkReadFailed();
        return nullptr;
    }
    CollisionData* data = collisionDataCreate(triangles, nodes, &box, flags);
    if (!data)
        return nullptr;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        std::uint8_t record[16];
        if (!chunkReadExactly(stream, record, sizeof record)) {
            collisionDataDestroy(data);
            return nullptr;
        }
        data->nodes[i] = CollisionNode{branchFrom(record), branchFrom(record + 8)};
    }
    // Without the map flag indexMap is null and the loop ends before its first read.
    for (std::uint32_t i = 0; data->indexMap && i < triangles; ++i) {
        std::uint8_t entry[2];
        if (!chunkReadExactly(stream, entry, 2)) {
            collisionDataDestroy(data);
            return nullptr;
        }
        data->indexMap[i] = readLE16(entry);
    }
    return data;
}

// The older layout holds the nodes, then one word per leaf, then one word per triangle position.
// Null with rejected set means the tree was refused and loading can go on; null with it clear
// means a failed read or no memory.
CollisionData* collisionDataReadLegacy(Stream* stream, std::uint32_t triangleCount, std::uint32_t nodeCount,
                                       const BoundingBox* box, bool* rejected)
{
    *rejected = false;
    // Counts the 16-bit fields cannot hold are refused, not cut short.
    if (triangleCount > 0xFFFF || nodeCount > 0xFFFF) {
        refuseTree();
        *rejected = true;
        return nullptr;
    }
    // A tree of two-way nodes has one leaf more than it has nodes. For 3 nodes and 10 triangles
    // the stream must hold 48 + 16 + 40 = 104 bytes.
    const std::uint64_t leafWords = nodeCount + 1;
    if (!chunkStreamHolds(stream, 16 * static_cast<std::uint64_t>(nodeCount) + 4 * leafWords +
                                      4 * static_cast<std::uint64_t>(triangleCount))) {
        chunkReadFailed();
        return nullptr;
    }
    CollisionData* data = collisionDataCreate(triangleCount, nodeCount, box, collisionDataIndexMap);
    if (!data)
        return nullptr;
    // The one way out once the block exists: it frees the block and sets rejected only for a bad
    // tree, not for a failed read.
    auto fail = [&](bool refuse) -> CollisionData* {
        collisionDataDestroy(data);
        if (refuse) {
            refuseTree();
            *rejected = true;
        }
        return nullptr;
    };
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        std::uint8_t record[16];
        if (!chunkReadExactly(stream, record, sizeof record))
            return fail(false);
        // The first word holds the axis in bits 16 to 23, the left kind in bits 8 to 15 and the
        // right kind in bits 0 to 7; kind 2 is a child node. The second holds the left child index
        // in its high half and the right one in its low half. 0x00040201 is axis y with a node on
        // the left and a leaf on the right.
        const std::uint32_t w1 = readLE32(record);
        const std::uint32_t w2 = readLE32(record + 4);
        const auto axis = static_cast<std::uint8_t>(w1 >> 16);
        CollisionNode& node = data->nodes[i];
        // Bit 0 marks the left branch and lies outside the axis mask: axis 4 is stored as 5 and 4,
        // and collisionBranchAxis returns 4 for both. A leaf's count and index stay 0 until its
        // word is read below.
        node.left = CollisionBranch{static_cast<std::uint8_t>(axis | 1), 0, 0, readLEFloat(record + 8)};
        node.right = CollisionBranch{axis, 0, 0, readLEFloat(record + 12)};
        if (((w1 >> 8) & 0xFF) == 2) {
            node.left.count = collisionBranchNode;
            node.left.index = static_cast<std::uint16_t>(w2 >> 16);
        }
        if ((w1 & 0xFF) == 2) {
            node.right.count = collisionBranchNode;
            node.right.index = static_cast<std::uint16_t>(w2);
        }
    }
    // The single leaf's word is read only to step over it, since a tree without nodes takes its
    // range from the triangle count.
    if (nodeCount == 0) {
        std::uint32_t skipped;
        if (!readWord(stream, &skipped))
            return fail(false);
    } else {
        // Leaf words come depth first, left before right. A child that is
        // missing or reached twice, or a tree deeper than the stack, is
        // refused rather than followed.
        auto* reached = static_cast<std::uint8_t*>(engineAlloc(nodeCount, hintScratch));
        if (!reached) {
            errorPostCode(collisionPluginId, errorOutOfMemory);
            return fail(false);
        }
        std::memset(reached, 0, nodeCount);
        // Holds the right branches still to be filled. A chain of right children does not make it
        // grow, so the limit on levels is left to collisionDataValidate.
        CollisionBranch* stack[collisionMaxTreeDepth];
        int top = 0;
        CollisionBranch root{0, collisionBranchNode, 0, 0.0f};
        // Points at the branch to be filled, so a leaf word is written straight into its parent
        // node.
        CollisionBranch* branch = &root;
        std::uint32_t reachedCount = 0;
        int outcome = 0;  // 0 going, 1 done, 2 read failure, 3 refused
        while (outcome == 0) {
            while (branch->count == collisionBranchNode) {
                if (branch->index >= nodeCount || reached[branch->index] || top == collisionMaxTreeDepth) {
                    outcome = 3;
                    break;
                }
                reached[branch->index] = 1;
                ++reachedCount;
                CollisionNode& node = data->nodes[branch->index];
                stack[top++] = &node.right;
                branch = &node.left;
            }
            if (outcome != 0)
                break;
            std::uint32_t word;
            if (!readWord(stream, &word)) {
                outcome = 2;
                break;
            }
            // The high half is the count and the low half the first position: 0x0005000A is 5
            // triangles from position 10. The limit of 239 also keeps a leaf count from ever
            // equalling 0xFF, the mark of a child node.
            const std::uint32_t count = word >> 16;
            const std::uint32_t first = word & 0xFFFF;
            if (count > collisionLegacyMaxLeafTriangles || first + count > triangleCount) {
                outcome = 3;
                break;
            }
            branch->count = static_cast<std::uint8_t>(count);
            branch->index = static_cast<std::uint16_t>(first);
            if (top == 0)
                outcome = 1;
            else
                branch = stack[--top];
        }
        engineFree(reached);
        // Running out of branches is not enough. With a node left unreached, fewer than nodeCount
        // + 1 leaf words were consumed, and the triangle words would be read from the wrong place.
        if (outcome == 1 && reachedCount != nodeCount)
            outcome = 3;
        if (outcome != 1)
            return fail(outcome == 3);
    }
    for (std::uint32_t i = 0; i < triangleCount; ++i) {
        std::uint32_t word;
        if (!readWord(stream, &word))
            return fail(false);
        data->indexMap[i] = static_cast<std::uint16_t>(word);
    }
    return data;
}

Stream* collisionDataStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                                std::int32_t)
{
    std::uint32_t first;
    if (length < 4 || !readWord(stream, &first)) {
        if (length < 4)
            chunkReadFailed();
        return nullptr;
    }
    CollisionData* data = nullptr;
    // A value below the threshold is no version but the older layout's leaf count, so 4 there
    // means 3 nodes.
    if (first >= collisionCurrentLayoutVersion) {
        if (!chunkFind(stream, chunkCollisionData, nullptr))
            return nullptr;
        data = collisionDataReadChunk(stream);
        if (!data)
            return nullptr;
    } else {
        std::uint32_t triangles;
        if (!readWord(stream, &triangles))
            return nullptr;
        // No leaves at all is no tree: there would be -1 nodes.
        if (first == 0) {
            refuseTree();
            return stream;
        }
        const BoundingBox box = ownerBox(object);
        bool rejected = false;
        data = collisionDataReadLegacy(stream, triangles, first - 1, &box, &rejected);
        if (!data)
            return rejected ? stream : nullptr;
    }
    // A tree that does not fit its owner is dropped as the older layout's
    // refused trees are: the owner loads without one.
    if (!collisionDataValidate(data, ownerTriangleCount(object))) {
        collisionDataDestroy(data);
        refuseTree();
        return stream;
    }
    // The old tree is freed only now, so a failed or refused read leaves the owner's earlier one
    // in place.
    CollisionData** slot = slotAt(object, offset);
    if (*slot)
        collisionDataDestroy(*slot);
    *slot = data;
    return stream;
}

// An owner without a tree writes nothing, in step with the 0 from collisionDataStreamSize. The
// version word comes first because the reader picks the layout by it.
Stream* collisionDataStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t offset,
                                 std::int32_t)
{
    const CollisionData* data = *slotAt(object, offset);
    if (!data)
        return stream;
    std::uint8_t version[4];
    writeLE32(version, renderEngineLibraryVersion);
    if (!streamWriteBytes(stream, version, 4))
        return nullptr;
    return collisionDataWriteChunk(data, stream) ? stream : nullptr;
}

// The 16 covers the 4-byte version word and the 12-byte header of the collision chunk, so the
// 116-byte example of collisionDataSize becomes 132.
std::int32_t collisionDataStreamSize(const void* object, std::int32_t offset, std::int32_t)
{
    const CollisionData* data = *slotAt(object, offset);
    return data ? collisionDataSize(data) + 16 : 0;
}

// Null before attachment as well as for a sector without a tree. The sector keeps ownership of
// what is returned.
CollisionData* sectorGetCollisionData(const WorldSector* sector)
{
    return sectorOffset > 0 ? *slotAt(sector, sectorOffset) : nullptr;
}

CollisionData* geometryGetCollisionData(const Geometry* geometry)
{
    return geometryOffset > 0 ? *slotAt(geometry, geometryOffset) : nullptr;
}

// Takes ownership, and null just drops the old tree. Handing back the tree already held must not
// free it, hence the comparison. Before attachment nothing is stored and the data stays with the
// caller.
void sectorSetCollisionData(WorldSector* sector, CollisionData* data)
{
    if (sectorOffset <= 0)
        return;
    CollisionData** slot = slotAt(sector, sectorOffset);
    if (*slot && *slot != data)
        collisionDataDestroy(*slot);
    *slot = data;
}

// Follows the ownership rules of sectorSetCollisionData, through the geometry's own offset.
void geometrySetCollisionData(Geometry* geometry, CollisionData* data)
{
    if (geometryOffset <= 0)
        return;
    CollisionData** slot = slotAt(geometry, geometryOffset);
    if (*slot && *slot != data)
        collisionDataDestroy(*slot);
    *slot = data;
}

// Does not test the offset, so it may be called only after attachment has succeeded; the default
// of -1 would point before the atomic.
std::uint32_t* atomicCollisionStamp(Atomic* atomic)
{
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(atomic) + atomicOffset);
}

std::uint32_t* collisionQueryStamp()
{
    auto* data = static_cast<CollisionEngineData*>(renderEnginePluginData(engineOffset));
    return data ? &data->queryStamp : nullptr;
}
