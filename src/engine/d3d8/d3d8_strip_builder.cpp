/*
 * Turns a mesh builder's triangles into one joined triangle strip per material and packs the
 * strips into a single mesh header. meshBuildStrips sorts the triangles by material, runs a fresh
 * Stripifier on each run and copies the results behind the header. A Stripifier works in a fixed
 * order: it pairs triangles along shared edges, grows strips greedily from the triangles with the
 * fewest free neighbours, then joins the strips with repeated indices. Those repeats make
 * degenerate triangles, and with keepWinding they also keep each strip starting at an even
 * position, so that its triangles face the right way.
 */
#include "engine/d3d8/d3d8_strip_builder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/bin_mesh.h"

namespace {

constexpr std::uint32_t hintScratch = 0x10502;
constexpr std::uint32_t hintHeader = 0x30502;
// Two different marks are needed: a hash slot whose records have all been matched has head none
// but stays occupied. Treating it as empty would end a probe early and hide keys stored beyond it.
constexpr std::int32_t none = -1;
constexpr std::int32_t neverUsed = -2;

void outOfMemory()
{
    errorPostCode(binMeshModuleId, errorOutOfMemory);
}

// Engine memory for a run of records, freed when it goes.
template <typename T>
class ScratchArray {
public:
    ScratchArray() = default;
    // The destructor frees the block, so a copy would free it twice.
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() { engineFree(data_); }

    // The elements are neither constructed nor cleared, so users must write them before reading.
    // Call it once per array, since a second call would lose the first block. A count of 0 still
    // asks for one element, so that null can only mean failure.
    bool allocate(std::size_t count)
    {
        data_ = static_cast<T*>(engineAlloc(sizeof(T) * (count ? count : 1), hintScratch));
        return data_ != nullptr;
    }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* get() { return data_; }

private:
    T* data_ = nullptr;
};

// One triangle edge waiting for a partner. Its index in records_ serves as its link, and next ends
// at none.
struct EdgeRecord {
    std::int32_t triangle;
    std::int32_t edge;  // 0 (v0, v1), 1 (v1, v2), 2 (v2, v0)
    std::int32_t next;  // the next unmatched record with the same direction
};

// An edge from 3 to 5 has the key 0x00030005. Key 0 is possible too, for an edge from vertex 0 to
// itself, so emptiness is told by head and not by key.
struct HashSlot {
    std::uint32_t key;   // from << 16 | to
    std::int32_t head;   // the newest unmatched record of that direction; neverUsed for an empty slot
};

// first repeats the strip's first index so that sorting and searching need not go through
// indices_.
struct StripRecord {
    std::uint32_t start;  // in the strip indices
    std::uint32_t count;
    std::uint16_t first;
    bool taken;
};

// One material's triangles made into strips, then joined.
class Stripifier {
public:
    Stripifier(const std::uint16_t* triangles, std::uint32_t count, bool keepWinding)
        : v_(triangles), count_(count), keepWinding_(keepWinding)
    {
    }

    // Returns the number of indices written, or 0 for no triangles or no memory. An object serves
    // one run: the counters start at zero only at construction and the arrays are allocated once.
    // The caller provides the room at out, as meshBuildStrips does with stripMaxIndices.
    std::uint32_t run(std::uint16_t* out)
    {
        if (count_ == 0)
            return 0;
        if (!allocate()) {
            outOfMemory();
            return 0;
        }
        findNeighbours();
        makeStrips();
        return join(out);
    }

private:
    // The remainder lets callers step past the last corner: corner 3 is corner 0 again, and 4 is
    // corner 1.
    std::uint16_t vertex(std::int32_t t, std::int32_t corner) const { return v_[3 * t + corner % 3]; }

    bool allocate()
    {
        const std::size_t edges = 3 * static_cast<std::size_t>(count_);
        // A power of two, so that a mask can replace a division, and at least twice the edge
        // count: 10 triangles have 30 edges and get 64 slots. At most half the slots fill up, so
        // each probe meets its key or an empty slot and ends.
        hashSize_ = 16;
        while (hashSize_ < 2 * edges)
            hashSize_ *= 2;
        return records_.allocate(edges) && hash_.allocate(hashSize_) && neighbour_.allocate(edges) &&
               neighbourEdge_.allocate(edges) && free_.allocate(count_) && used_.allocate(count_) &&
               prev_.allocate(count_) && next_.allocate(count_) && strips_.allocate(count_) &&
               indices_.allocate(stripMaxIndices(count_)) && byFirst_.allocate(count_) &&
               jump_.allocate(count_);
    }

    // The slot of the direction, or the empty slot where it would go.
    HashSlot& slotOf(std::uint32_t key)
    {
        // The multiplication spreads neighbouring vertex numbers over the table; collisions go on
        // to the next slot, wrapping at the end.
        std::uint32_t h = (key * 0x9E3779B1u) & static_cast<std::uint32_t>(hashSize_ - 1);
        while (hash_[h].head != neverUsed && hash_[h].key != key)
            h = (h + 1) & static_cast<std::uint32_t>(hashSize_ - 1);
        return hash_[h];
    }

    // Each edge meets the newest unmatched edge of another triangle that runs
    // the other way along it; unmatched, it waits for one. Kept per
    // direction, newest first, the records are met in the order that one
    // list with new records at its head would meet them.
    void findNeighbours()
    {
        for (std::size_t i = 0; i < hashSize_; ++i)
            hash_[i] = HashSlot{0, neverUsed};
        // Cleared for all triangles beforehand, because a match also counts up the earlier
        // triangle's entry.
        for (std::uint32_t t = 0; t < count_; ++t)
            free_[t] = 0;
        std::int32_t records = 0;
        for (std::int32_t t = 0; t < static_cast<std::int32_t>(count_); ++t) {
            for (std::int32_t e = 0; e < 3; ++e) {
                const std::uint32_t from = vertex(t, e), to = vertex(t, e + 1);
                neighbour_[3 * t + e] = none;
                neighbourEdge_[3 * t + e] = none;
                // With triangles (0,1,2) and (2,1,3), edge 2 to 1 of the second looks up 1 to 2
                // and finds edge 1 of the first. Each becomes the other's neighbour, and both free
                // counts rise to 1.
                HashSlot& reverse = slotOf(to << 16 | from);
                if (reverse.head != neverUsed) {
                    std::int32_t* link = &reverse.head;
                    // Steps over the triangle's own records: a degenerate triangle 4, 7, 4 has
                    // both 4 to 7 and 7 to 4 and would otherwise become its own neighbour.
                    while (*link != none && records_[*link].triangle == t)
                        link = &records_[*link].next;
                    if (*link != none) {
                        const EdgeRecord match = records_[*link];
                        *link = match.next;
                        neighbour_[3 * t + e] = match.triangle;
                        neighbourEdge_[3 * t + e] = match.edge;
                        neighbour_[3 * match.triangle + match.edge] = t;
                        neighbourEdge_[3 * match.triangle + match.edge] = e;
                        ++free_[t];
                        ++free_[match.triangle];
                        // Matched edges leave no record behind, so an edge pairs two triangles at
                        // most; a third one along it waits for another partner.
                        continue;
                    }
                }
                HashSlot& own = slotOf(from << 16 | to);
                if (own.head == neverUsed)
                    own = HashSlot{from << 16 | to, none};
                records_[records] = EdgeRecord{t, e, own.head};
                own.head = records++;
            }
        }
    }

    // Four lists of the triangles not yet in a strip, by their free
    // neighbours.
    void listRemove(std::int32_t t)
    {
        // The list is found through free_[t], so that count must not change while t is listed.
        // take therefore unlinks a neighbour, lowers its count and only then links it again.
        if (prev_[t] != none)
            next_[prev_[t]] = next_[t];
        else
            heads_[free_[t]] = next_[t];
        if (next_[t] != none)
            prev_[next_[t]] = prev_[t];
    }

    void listPushFront(std::int32_t t)
    {
        prev_[t] = none;
        next_[t] = heads_[free_[t]];
        if (next_[t] != none)
            prev_[next_[t]] = t;
        heads_[free_[t]] = t;
    }

    bool isFree(std::int32_t t) const { return t != none && !used_[t]; }

    // Puts the triangle into a strip and moves each free neighbour to the list one lower. A
    // neighbour sharing two edges is met twice and loses two, matching the two that findNeighbours
    // counted. The neighbour then stands at the front of its list and is picked early.
    void take(std::int32_t t)
    {
        used_[t] = 1;
        listRemove(t);
        for (std::int32_t e = 0; e < 3; ++e) {
            std::int32_t n = neighbour_[3 * t + e];
            if (!isFree(n))
                continue;
            listRemove(n);
            --free_[n];
            listPushFront(n);
        }
    }

    void push(std::uint16_t index) { indices_[indexCount_++] = index; }

    void makeStrips()
    {
        for (int k = 0; k < 4; ++k)
            heads_[k] = none;
        // In triangle order: the lowest-numbered first within each list.
        for (std::int32_t t = static_cast<std::int32_t>(count_) - 1; t >= 0; --t) {
            used_[t] = 0;
            listPushFront(t);
        }
        for (;;) {
            // Starts with the fewest free neighbours: isolated triangles and ends go first, while
            // well-connected ones can still be reached from several sides. Each round takes at
            // least the start triangle, so the loop ends.
            std::int32_t start = none;
            for (int k = 0; k < 4 && start == none; ++k)
                start = heads_[k];
            if (start == none)
                break;
            growStrip(start);
        }
    }

    void growStrip(std::int32_t start)
    {
        StripRecord& strip = strips_[stripCount_++];
        strip.start = indexCount_;
        strip.taken = false;
        // The first rotation whose closing edge leads somewhere; the strip
        // keeps the triangle's winding.
        std::int32_t r = 0;
        // Rotation r ends on the edge between corners r + 1 and r + 2, the one a strip continues
        // across. For r = 2 the corners go out as 2, 0, 1 and the strip leaves over edge 0.
        // Without a free neighbour r stays 0 and the strip is a single triangle.
        for (std::int32_t k = 0; k < 3; ++k) {
            if (isFree(neighbour_[3 * start + (k + 1) % 3])) {
                r = k;
                break;
            }
        }
        take(start);
        push(vertex(start, r));
        push(vertex(start, r + 1));
        push(vertex(start, r + 2));
        std::int32_t current = start;
        std::int32_t edge = (r + 1) % 3;
        for (;;) {
            std::int32_t n = neighbour_[3 * current + edge];
            if (!isFree(n))
                break;
            const std::int32_t entry = neighbourEdge_[3 * current + edge];
            // Measured before anything is added: its parity tells how the next triangle will be
            // drawn, since a strip reverses every second one.
            const std::uint32_t length = indexCount_ - strip.start;
            take(n);
            // The shared edge covers corners entry and entry + 1 of the new triangle, so the
            // corner after them is the only new vertex.
            const std::uint16_t added = vertex(n, entry + 2);
            // The edges that join the added vertex: on to the last index, and
            // back to the one before it; which is which follows the parity
            // the new triangle is drawn with.
            const std::int32_t onward = length % 2 == 0 ? (entry + 1) % 3 : (entry + 2) % 3;
            const std::int32_t back = length % 2 == 0 ? (entry + 2) % 3 : (entry + 1) % 3;
            if (isFree(neighbour_[3 * n + onward])) {
                push(added);
                current = n;
                edge = onward;
                continue;
            }
            if (isFree(neighbour_[3 * n + back]) && length % 2 == 0) {
                // A swap: the index before the last once more, one
                // degenerate triangle.
                push(indices_[indexCount_ - 2]);
                push(added);
                current = n;
                edge = back;
                continue;
            }
            // Neither way on is used, so this triangle closes the strip.
            push(added);
            break;
        }
        strip.count = indexCount_ - strip.start;
        strip.first = indices_[strip.start];
    }

    // The first position from p on whose strip is not taken; the jumps
    // passed over are shortened on the way.
    std::uint32_t untakenFrom(std::uint32_t p)
    {
        std::uint32_t r = p;
        while (r < stripCount_ && strips_[byFirst_[r]].taken)
            r = jump_[r];
        while (p < r && p < stripCount_) {
            std::uint32_t next = jump_[p];
            jump_[p] = r;
            p = next;
        }
        return r;
    }

    // The first strip not yet taken whose first index is the value, in
    // strip order; none when there is none.
    std::int32_t firstStartingWith(std::uint16_t value)
    {
        // byFirst_ holds the strips by first index, then in strip order.
        std::uint32_t lo = 0, hi = stripCount_;
        while (lo < hi) {
            std::uint32_t mid = (lo + hi) / 2;
            if (strips_[byFirst_[mid]].first < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Strips with equal first indices lie side by side in byFirst_. If those with the value
        // are all taken, the search lands on a larger first index or the end, and the answer is
        // none.
        std::uint32_t at = untakenFrom(lo);
        return at < stripCount_ && strips_[byFirst_[at]].first == value ? byFirst_[at] : none;
    }

    // Chains the strips greedily: next comes one starting with the last index, else one starting
    // with the index before it, else the lowest-numbered strip left. The first two choices need
    // fewer linking indices. Every strip has at least three indices, so reading the last two is
    // valid.
    std::uint32_t join(std::uint16_t* out)
    {
        for (std::uint32_t s = 0; s < stripCount_; ++s)
            byFirst_[s] = static_cast<std::int32_t>(s);
        // The sort must be stable, so that strips with the same first index keep their strip
        // order.
        std::stable_sort(byFirst_.get(), byFirst_.get() + stripCount_,
                         [this](std::int32_t a, std::int32_t b) { return strips_[a].first < strips_[b].first; });
        for (std::uint32_t p = 0; p < stripCount_; ++p)
            jump_[p] = p + 1;
        std::uint32_t n = 0;
        auto append = [&](const StripRecord& s) {
            std::memcpy(out + n, indices_.get() + s.start, sizeof(std::uint16_t) * s.count);
            n += s.count;
        };
        strips_[0].taken = true;
        append(strips_[0]);
        std::uint32_t cursor = 1;
        for (std::uint32_t joined = 1; joined < stripCount_; ++joined) {
            const std::uint16_t last = out[n - 1];
            const std::uint16_t beforeLast = out[n - 2];
            const bool odd = n % 2 != 0;
            std::int32_t s = firstStartingWith(last);
            if (s != none) {
                // A strip must begin at an even position to keep its winding. After 0 1 2 the
                // strip 2 3 4 would begin at 3, so one more 2 moves it to 4: 0 1 2 2 2 3 4.
                if (keepWinding_ && odd)
                    out[n++] = last;
            } else if ((s = firstStartingWith(beforeLast)) != none) {
                out[n++] = beforeLast;
                // One index has been added already, so here an even length needs the extra one: 0
                // 1 2 3 followed by 2 4 5 becomes 0 1 2 3 2 2 2 4 5, with the new strip at
                // position 6.
                if (keepWinding_ && !odd)
                    out[n++] = beforeLast;
            } else {
                // Ends within the strips, because joined is still below stripCount_ and so one is
                // untaken. The cursor never needs to go back.
                while (strips_[cursor].taken)
                    ++cursor;
                s = static_cast<std::int32_t>(cursor);
                out[n++] = last;
                out[n++] = strips_[s].first;
                // The two linking indices leave the parity as it was: 0 1 2 and 5 6 7 become 0 1 2
                // 2 5 5 5 6 7, with the second strip at position 6.
                if (keepWinding_ && odd)
                    out[n++] = strips_[s].first;
            }
            strips_[s].taken = true;
            append(strips_[s]);
        }
        return n;
    }

    const std::uint16_t* v_;
    std::uint32_t count_;
    bool keepWinding_;
    std::size_t hashSize_ = 0;
    ScratchArray<EdgeRecord> records_;
    ScratchArray<HashSlot> hash_;
    ScratchArray<std::int32_t> neighbour_;      // per triangle edge, none when unshared
    ScratchArray<std::int32_t> neighbourEdge_;  // the neighbour's edge that meets it
    ScratchArray<std::uint8_t> free_;           // neighbours not yet in a strip
    ScratchArray<std::uint8_t> used_;
    ScratchArray<std::int32_t> prev_;
    ScratchArray<std::int32_t> next_;
    std::int32_t heads_[4] = {none, none, none, none};
    ScratchArray<StripRecord> strips_;
    std::uint32_t stripCount_ = 0;
    ScratchArray<std::uint16_t> indices_;
    std::uint32_t indexCount_ = 0;
    ScratchArray<std::int32_t> byFirst_;  // strips by first index, then strip order
    ScratchArray<std::uint32_t> jump_;    // towards the next strip not taken in byFirst_
};

}  // namespace

std::uint32_t stripBuildMaterial(const std::uint16_t* triangles, std::uint32_t count, bool keepWinding,
                                 std::uint16_t* out)
{
    Stripifier stripifier(triangles, count, keepWinding);
    return stripifier.run(out);
}

// Returns a newly allocated header, or null on failure. For a missing or empty builder it is the
// shared meshHeaderEmpty, which does not come from the allocation below.
MeshHeader* meshBuildStrips(MeshBuilder* builder, std::uint32_t keepWinding)
{
    if (!builder || builder->count == 0)
        return &meshHeaderEmpty;
    const std::uint32_t n = builder->count;
    // Keeps 6 * n within a signed 32-bit integer, and with it the 3 * t + e positions that
    // Stripifier computes in 32 bits.
    if (n > 0x7FFFFFFFu / 6) {
        outOfMemory();
        return nullptr;
    }
    ScratchArray<std::uint32_t> order;
    ScratchArray<std::uint16_t> triangles;
    ScratchArray<std::uint16_t> strips;
    if (!order.allocate(n) || !triangles.allocate(3 * static_cast<std::size_t>(n)) ||
        !strips.allocate(stripMaxIndices(n))) {
        outOfMemory();
        return nullptr;
    }
    if (!meshBuilderSortEntries(builder, order.get()))
        return nullptr;
    // Copies the triangles in sorted order, so that each material's triangles lie together and can
    // be handed on as one plain array.
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(&triangles[3 * static_cast<std::size_t>(i)], builder->entries[order[i]].vertex,
                    sizeof(std::uint16_t) * 3);

    // One strip per run of a material.
    struct Run {
        // first and count are in triangles, at and indices in strip indices.
        std::uint32_t first;
        std::uint32_t count;
        Material* material;
        std::uint32_t at;
        std::uint32_t indices;
    };
    std::uint32_t meshCount = 1;
    for (std::uint32_t i = 1; i < n; ++i)
        if (builder->entries[order[i]].material != builder->entries[order[i - 1]].material)
            ++meshCount;
    // The header stores the mesh count in 16 bits; a larger one would be cut off.
    if (meshCount > 0xFFFF) {
        errorPostCode(binMeshModuleId, errorBadValue);
        return nullptr;
    }
    ScratchArray<Run> runs;
    if (!runs.allocate(meshCount)) {
        outOfMemory();
        return nullptr;
    }
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        Material* material = builder->entries[order[i]].material;
        // The test of i comes first because runs[m - 1] does not exist yet for the first triangle.
        // The boundaries are those counted above, so exactly meshCount runs are written.
        if (i == 0 || material != runs[m - 1].material)
            runs[m++] = Run{i, 0, material, 0, 0};
        ++runs[m - 1].count;
    }
    std::uint32_t total = 0;
    for (std::uint32_t k = 0; k < meshCount; ++k) {
        runs[k].at = total;
        runs[k].indices = stripBuildMaterial(&triangles[3 * static_cast<std::size_t>(runs[k].first)], runs[k].count,
                                             keepWinding != 0, &strips[total]);
        // A run has at least one triangle, so 0 can only mean that Stripifier ran out of memory,
        // which it has already reported.
        if (runs[k].indices == 0)
            return nullptr;
        total += runs[k].indices;
    }

    // Header, meshes and indices share one block: two meshes with 7 indices in total take the
    // header, two Mesh records and 14 bytes. The index pointers set below point into this block,
    // so they last only as long as the header.
    std::size_t bytes = sizeof(MeshHeader) + sizeof(Mesh) * meshCount + sizeof(std::uint16_t) * total;
    auto* header = static_cast<MeshHeader*>(engineAlloc(bytes, hintHeader));
    if (!header) {
        outOfMemory();
        return nullptr;
    }
    header->flags = meshFlagTriangleStrip;
    header->meshCount = static_cast<std::uint16_t>(meshCount);
    // A new serial lets holders of instanced data notice the change: the skin pipeline's nodeBody
    // compares it and instances again when it differs.
    header->serial = binMeshNextSerial();
    header->totalIndices = total;
    header->firstMeshOffset = 0;
    Mesh* meshes = meshHeaderMeshes(header);
    auto* next = reinterpret_cast<std::uint16_t*>(meshes + meshCount);
    for (std::uint32_t k = 0; k < meshCount; ++k) {
        meshes[k].indices = next;
        meshes[k].indexCount = runs[k].indices;
        meshes[k].material = runs[k].material;
        std::memcpy(next, &strips[runs[k].at], sizeof(std::uint16_t) * runs[k].indices);
        next += runs[k].indices;
    }
    return header;
}
