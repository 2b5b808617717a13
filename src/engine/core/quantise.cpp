/*
 * Builds a tree of the colours in the added images, then gives each leaf a palette index that
 * pixels are mapped through. addColour gathers sums at the leaves only; finalise turns them into
 * means and errors and adds them up towards the root, so that boxStats can sum any box without
 * visiting every leaf. If the leaves fit the palette, numberLeaves gives each its own entry;
 * otherwise quantiserMakePalette keeps cutting the box with the largest error, and assignIndex
 * writes the box numbers into the leaves. mapColour follows the same path as addColour, so it
 * finds useful indices only after a palette has been made.
 */
#include "engine/core/quantise.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/image.h"

namespace {

constexpr std::uint32_t hintNodes = 0x10406;
constexpr std::uint32_t nodesPerBlock = 1024;

// The tree has this many levels below the root; a leaf is a cell of
// 4 x 4 x 4 x 4 channel values.
std::int32_t quantiserTreeDepth = 6;
// Filled by quantiserInit and shared by all quantisers. It has one entry for each 6-bit value, so
// it ties the tree depth to 6. Value 32, the top bit alone, spreads to bit 0; value 1 spreads to
// bit 20.
std::uint32_t spreadTable[64];

constexpr float channelScale = 0.003921569f;  // 1/255
// Perceptual weights of red and blue (green and alpha weigh 1), and their
// inverses for colours coming out.
constexpr float weightRed = 0.5093697f;
constexpr float weightBlue = 0.19420783f;
constexpr float inverseRed = 1.9632107f;
constexpr float inverseBlue = 5.1491227f;
// Slightly more than 255, because nodeColour cuts off the fraction: a mean of 100/255 gives about
// 100.39 and so 100, where a small rounding loss at exactly 255 could give 99.
constexpr float outputScale = 255.99f;

// Bit i of a 6-bit channel value goes to bit 4 x (depth - 1 - i): the most
// significant bit chooses the child at the first level.
void buildSpreadTable()
{
    std::int32_t depth = quantiserTreeDepth;
    for (std::uint32_t v = 0; v < (1u << depth); ++v) {
        std::uint32_t spread = 0;
        for (std::int32_t i = 0; i < depth; ++i)
            if ((v >> i) & 1u)
                spread |= 1u << (4 * (depth - 1 - i));
        spreadTable[v] = spread;
    }
}

// Each 4-bit group, lowest first, names the child at one level: bit 3 red,
// bit 2 green, bit 1 blue, bit 0 alpha.
std::uint32_t colourCode(const std::uint8_t* c)
{
    // The shift drops the two low bits that do not choose a cell. Red 128 with the other channels
    // 0 becomes 32, spreads to 1 and ends as code 8 after three shifts: child 8 at the first
    // level, child 0 below it.
    std::int32_t shift = 8 - quantiserTreeDepth;
    std::uint32_t code = spreadTable[c[0] >> shift];
    code = code << 1 | spreadTable[c[1] >> shift];
    code = code << 1 | spreadTable[c[2] >> shift];
    return code << 1 | spreadTable[c[3] >> shift];
}

// The node starts with null children and zero sums, which addColour relies on when it tests for a
// missing child and adds to the leaf. Gives null when the list has no room.
QuantNode* newNode(PaletteQuantiser* state)
{
    auto* node = static_cast<QuantNode*>(renderEngine->freeListAllocFunc(state->nodes, hintNodes));
    if (node)
        std::memset(node, 0, sizeof *node);
    return node;
}

// Walks from the root to the colour's leaf and makes the nodes that are missing on the way. When a
// node cannot be had, no sums change, but the nodes already made stay in the tree as a path
// without a leaf.
bool addColour(PaletteQuantiser* state, const std::uint8_t* c, float weight)
{
    std::uint32_t code = colourCode(c);
    QuantNode* node = state->root;
    for (std::int32_t level = 0; level < quantiserTreeDepth; ++level) {
        std::uint32_t k = (code >> (4 * level)) & 15u;
        if (!node->children[k] && !(node->children[k] = newNode(state)))
            return false;
        node = node->children[k];
    }
    // The leaf keeps only the position inside its cell: its sums stay small
    // enough for single precision.
    float r = static_cast<float>(c[0] & 3) * channelScale * weightRed;
    float g = static_cast<float>(c[1] & 3) * channelScale;
    float b = static_cast<float>(c[2] & 3) * channelScale * weightBlue;
    float a = static_cast<float>(c[3] & 3) * channelScale;
    // Until finalise runs, error holds the weighted sum of squared lengths, not yet the spread
    // around the mean. Inner nodes are not touched here.
    QuantStats& s = node->stats;
    s.weight += weight;
    s.error += (r * r + g * g + b * b + a * a) * weight;
    s.sums[0] += r * weight;
    s.sums[1] += g * weight;
    s.sums[2] += b * weight;
    s.sums[3] += a * weight;
    return true;
}

// into := into + from, with the squared error of the two means apart.
void mergeStats(QuantStats* into, const QuantStats& from)
{
    float between = 0.0f;
    // A side without weight has no mean, and dividing by it would spoil the sums, so it adds no
    // distance.
    if (into->weight > 0.0f && from.weight > 0.0f) {
        float distance = 0.0f;
        for (int k = 0; k < 4; ++k) {
            float d = into->sums[k] / into->weight - from.sums[k] / from.weight;
            distance += d * d;
        }
        // This is the squared distance times w1 x w2 / (w1 + w2). Weights 1 and 3 with means 1
        // apart give 1 / (1 + 1/3) = 0.75, the extra error of describing both by their common
        // mean.
        between = distance / (1.0f / into->weight + 1.0f / from.weight);
    }
    // The sums and weight change only after the distance is known, since it needs the old means.
    into->error += from.error + between;
    for (int k = 0; k < 4; ++k)
        into->sums[k] += from.sums[k];
    into->weight += from.weight;
}

// Depth first, with the cell's corner colour in 8-bit units.
void finalise(QuantNode* node, std::int32_t level, const std::int32_t corner[4])
{
    QuantStats& s = node->stats;
    if (level == quantiserTreeDepth) {
        if (s.weight > 0.0f) {
            float squares = 0.0f;
            for (float sum : s.sums)
                squares += sum * sum;
            // The sum of squares less the squared sum over the weight leaves the squared error
            // around the leaf's mean. Rounding can push a cell of equal colours just below zero,
            // hence the clamp.
            s.error -= squares / s.weight;
            if (s.error < 0.0f)
                s.error = 0.0f;
        } else {
            s.error = 0.0f;
        }
        // Moving all colours by the same corner does not change their spread, so it is added after
        // the error is worked out. Red 203, for example, was stored as 3 and gets its 200 back
        // here. The leaf is changed in place, so a second run over the same tree would add the
        // corner again.
        s.sums[0] += static_cast<float>(corner[0]) / 255.0f * weightRed * s.weight;
        s.sums[1] += static_cast<float>(corner[1]) / 255.0f * s.weight;
        s.sums[2] += static_cast<float>(corner[2]) / 255.0f * weightBlue * s.weight;
        s.sums[3] += static_cast<float>(corner[3]) / 255.0f * s.weight;
        return;
    }
    // Inner nodes are rebuilt from nothing, and each child must be finished before it is merged,
    // because mergeStats needs true means.
    s = QuantStats{};
    node->index = 0;
    // A child is 128 wide at level 0 and 4 wide at level 5, so leaf corners are multiples of 4.
    // The bits of k follow the channel order of colourCode.
    std::int32_t shift = 7 - level;
    for (std::int32_t k = 0; k < 16; ++k) {
        QuantNode* child = node->children[k];
        if (!child)
            continue;
        std::int32_t childCorner[4] = {corner[0] + (((k >> 3) & 1) << shift), corner[1] + (((k >> 2) & 1) << shift),
                                       corner[2] + (((k >> 1) & 1) << shift), corner[3] + ((k & 1) << shift)};
        finalise(child, level + 1, childCorner);
        mergeStats(&s, child->stats);
    }
}

// A path that was broken off by a failed allocation ends in an inner node without children and
// counts as nothing.
std::int32_t countLeaves(const QuantNode* node, std::int32_t level)
{
    if (level == quantiserTreeDepth)
        return 1;
    std::int32_t n = 0;
    for (const QuantNode* child : node->children)
        if (child)
            n += countLeaves(child, level + 1);
    return n;
}

// Turns the weighted sums into a mean and takes the perceptual weights out again. A box or leaf
// without weight becomes four zero bytes.
void nodeColour(const QuantStats& s, std::uint8_t* out)
{
    if (!(s.weight > 0.0f)) {
        std::memset(out, 0, 4);
        return;
    }
    const float factors[4] = {inverseRed, 1.0f, inverseBlue, 1.0f};
    for (int k = 0; k < 4; ++k) {
        float value = s.sums[k] / s.weight * factors[k] * outputScale;
        // The limits are tested before the cast, as converting a float outside the byte range is
        // undefined. The negated test also sends a NaN to 0.
        out[k] = !(value > 0.0f) ? 0 : value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
    }
}

// Numbers the leaves depth first, in child order, and writes each one's mean as its palette entry.
// The caller must have checked that the leaves fit the palette; that also keeps the number within
// a byte.
void numberLeaves(QuantNode* node, std::int32_t level, std::int32_t* next, std::uint8_t* palette)
{
    if (level == quantiserTreeDepth) {
        node->index = static_cast<std::uint8_t>(*next);
        nodeColour(node->stats, palette + 4 * *next);
        ++*next;
        return;
    }
    for (QuantNode* child : node->children)
        if (child)
            numberLeaves(child, level + 1, next, palette);
}

// Cells are in grid units of the top 6 bits: 64 at the root, halving per level.
enum class Overlap { None, Part, Whole };

// Both ranges leave out their upper end, so a cell from 16 to 32 has nothing in common with a box
// whose max is 16. One channel apart is enough for None, while Whole needs all four inside.
Overlap overlap(const QuantBox& box, const std::int32_t corner[4], std::int32_t size)
{
    bool whole = true;
    for (int a = 0; a < 4; ++a) {
        if (corner[a] + size <= box.min[a] || corner[a] >= box.max[a])
            return Overlap::None;
        if (corner[a] < box.min[a] || corner[a] + size > box.max[a])
            whole = false;
    }
    return whole ? Overlap::Whole : Overlap::Part;
}

// The same bit order as in finalise, but in grid units, where half is the size of the child's
// cell.
void childCorner(const std::int32_t corner[4], std::int32_t k, std::int32_t half, std::int32_t out[4])
{
    out[0] = corner[0] + ((k >> 3) & 1) * half;
    out[1] = corner[1] + ((k >> 2) & 1) * half;
    out[2] = corner[2] + ((k >> 1) & 1) * half;
    out[3] = corner[3] + (k & 1) * half;
}

// Adds up the statistics of the part of the box under this node. A cell wholly inside is taken
// from its node in one step, which is why finalise must have filled the inner nodes first.
void boxStatsWalk(const QuantNode* node, std::int32_t level, const std::int32_t corner[4], const QuantBox& box,
                  QuantStats* out)
{
    // A leaf cell has size 1 and box limits are whole numbers, so a leaf is either outside or
    // wholly inside. The walk therefore never looks for children below a leaf.
    std::int32_t size = (1 << quantiserTreeDepth) >> level;
    Overlap o = overlap(box, corner, size);
    if (o == Overlap::None)
        return;
    if (o == Overlap::Whole) {
        mergeStats(out, node->stats);
        return;
    }
    for (std::int32_t k = 0; k < 16; ++k) {
        if (!node->children[k])
            continue;
        std::int32_t c[4];
        childCorner(corner, k, size / 2, c);
        boxStatsWalk(node->children[k], level + 1, c, box, out);
    }
}

// A box that holds no colours comes back with weight 0, which bestCut uses to recognise an empty
// part.
QuantStats boxStats(const PaletteQuantiser* state, const QuantBox& box)
{
    QuantStats s{};
    const std::int32_t origin[4] = {0, 0, 0, 0};
    boxStatsWalk(state->root, 0, origin, box, &s);
    return s;
}

// Unlike boxStatsWalk it goes down to the leaves even where a cell lies wholly inside the box,
// because mapColour reads the index from the leaf.
void assignIndex(QuantNode* node, std::int32_t level, const std::int32_t corner[4], const QuantBox& box,
                 std::uint8_t index)
{
    std::int32_t size = (1 << quantiserTreeDepth) >> level;
    if (overlap(box, corner, size) == Overlap::None)
        return;
    if (level == quantiserTreeDepth) {
        node->index = index;
        return;
    }
    for (std::int32_t k = 0; k < 16; ++k) {
        if (!node->children[k])
            continue;
        std::int32_t c[4];
        childCorner(corner, k, size / 2, c);
        assignIndex(node->children[k], level + 1, c, box, index);
    }
}

// The smallest summed error of the two parts that a cut of the box along the
// axis gives, found by bisection; the box's own error when no cut is better.
float bestCut(const PaletteQuantiser* state, std::int32_t boxIndex, int axis, std::int32_t* cutOut)
{
    const QuantBox& box = state->boxes[boxIndex];
    // Starting from the box's own error means a cut counts only if it is strictly better;
    // otherwise cutOut stays -1.
    float best = state->boxStats[boxIndex].error;
    std::int32_t lo = box.min[axis], hi = box.max[axis];
    *cutOut = -1;
    // The cut lies strictly between lo and hi, so neither part has zero width. The range halves
    // each time: a full axis of 64 takes six tries.
    while (hi - lo > 1) {
        std::int32_t cut = lo + (hi - lo) / 2;
        QuantBox lowerBox = box, upperBox = box;
        lowerBox.max[axis] = cut;
        upperBox.min[axis] = cut;
        // Both parts are summed from the tree: taking the upper part as the
        // difference would leave rounding residue where a part is empty.
        QuantStats lower = boxStats(state, lowerBox);
        QuantStats upper = boxStats(state, upperBox);
        // An empty part means the cut separates nothing. The search moves towards the colours and
        // does not count this cut as a candidate.
        if (!(lower.weight > 0.0f)) {
            lo = cut;
        } else if (!(upper.weight > 0.0f)) {
            hi = cut;
        } else {
            if (lower.error + upper.error < best) {
                best = lower.error + upper.error;
                *cutOut = cut;
            }
            // The cut moves into the part with the larger error to balance the two. The best cut
            // tried is remembered apart, since it need not be the last.
            if (lower.error < upper.error)
                lo = cut;
            else
                hi = cut;
        }
    }
    return best;
}

void mapColour(const PaletteQuantiser* state, const std::uint8_t* c, std::uint8_t* index)
{
    std::uint32_t code = colourCode(c);
    const QuantNode* node = state->root;
    for (std::int32_t level = 0; node && level < quantiserTreeDepth; ++level)
        node = node->children[(code >> (4 * level)) & 15u];
    // A colour that was never added has no leaf: index 0.
    *index = node ? node->index : 0;
}

}  // namespace

// On failure both pointers are null, so the other functions refuse the state and quantiserFree has
// nothing to release. The boxes and scores stay unset until quantiserMakePalette fills them.
bool quantiserInit(PaletteQuantiser* state)
{
    if (!state)
        return false;
    buildSpreadTable();
    state->root = nullptr;
    state->nodes = freeListCreate(sizeof(QuantNode), nodesPerBlock, alignof(QuantNode), 1, hintNodes);
    if (!state->nodes)
        return false;
    state->root = newNode(state);
    if (!state->root) {
        freeListDestroy(state->nodes);
        state->nodes = nullptr;
        return false;
    }
    return true;
}

// The weight counts for each pixel, so a larger image has more influence at the same weight. An
// image of another depth, or a paletted one without its palette, adds nothing and still gives
// true.
bool quantiserAddImage(PaletteQuantiser* state, const Image* image, float weight)
{
    if (!state || !state->root || !image || !image->pixels)
        return false;
    // A pixel that fails does not stop the loop: the rest are still added and the result only
    // remembers the failure.
    bool all = true;
    if ((image->depth == 4 || image->depth == 8) && image->palette) {
        for (std::int32_t y = 0; y < image->height; ++y) {
            const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
            for (std::int32_t x = 0; x < image->width; ++x)
                all &= addColour(state, image->palette + 4 * imagePaletteIndex(row[x], image->depth), weight);
        }
    } else if (image->depth == 32) {
        for (std::int32_t y = 0; y < image->height; ++y) {
            const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
            for (std::int32_t x = 0; x < image->width; ++x)
                all &= addColour(state, row + 4 * x, weight);
        }
    }
    return all;
}

// The limit of 256 comes from the byte-sized index and the fixed box arrays. Call it once after
// the last image, because finalise changes the leaves in place.
std::int32_t quantiserMakePalette(std::uint8_t* palette, std::int32_t colours, PaletteQuantiser* state)
{
    if (!palette || !state || !state->root || colours <= 0)
        return 0;
    if (colours > quantiserMaxColours)
        colours = quantiserMaxColours;
    const std::int32_t origin[4] = {0, 0, 0, 0};
    finalise(state->root, 0, origin);
    std::memset(palette, 0, 4 * static_cast<std::size_t>(colours));

    // With no more cells than entries nothing has to be merged: 10 cells and 256 entries give 10
    // colours, and the rest of the palette stays zero.
    std::int32_t leaves = countLeaves(state->root, 0);
    if (leaves <= colours) {
        std::int32_t next = 0;
        numberLeaves(state->root, 0, &next, palette);
        return leaves;
    }

    std::int32_t grid = 1 << quantiserTreeDepth;
    state->boxes[0] = QuantBox{{0, 0, 0, 0}, {grid, grid, grid, grid}};
    state->boxStats[0] = state->root->stats;
    state->scores[0] = state->boxStats[0].error;
    std::int32_t count = 1;
    // Each pass either adds a box or sets a score to 0, so the loop ends even when the palette
    // cannot be filled.
    while (count < colours) {
        std::int32_t picked = -1;
        for (std::int32_t i = 0; i < count; ++i)
            if (state->scores[i] > 0.0f && (picked < 0 || state->scores[i] > state->scores[picked]))
                picked = i;
        if (picked < 0)
            break;
        int bestAxis = 0;
        float bestError = 0.0f;
        std::int32_t cuts[4];
        for (int axis = 0; axis < 4; ++axis) {
            float e = bestCut(state, picked, axis, &cuts[axis]);
            // An axis without a useful cut returns the box's own error and so loses to any axis
            // that has one. On a tie the earlier axis stays.
            if (axis == 0 || e < bestError) {
                bestError = e;
                bestAxis = axis;
            }
        }
        if (cuts[bestAxis] >= 0 && bestError < state->boxStats[picked].error) {
            // The box is copied before it is narrowed. The cut becomes the min of one and the max
            // of the other, so the two share no cell and lose none: a red cut at 32 puts grid
            // value 31 in the old box and 32 in the new.
            state->boxes[count] = state->boxes[picked];
            state->boxes[count].min[bestAxis] = cuts[bestAxis];
            state->boxes[picked].max[bestAxis] = cuts[bestAxis];
            state->boxStats[picked] = boxStats(state, state->boxes[picked]);
            state->boxStats[count] = boxStats(state, state->boxes[count]);
            state->scores[picked] = state->boxStats[picked].error;
            state->scores[count] = state->boxStats[count].error;
            ++count;
        } else {
            // The box will not change any more, so another try would give the same answer. Score 0
            // takes it out of the choice, while its statistics stay for the palette colour.
            state->scores[picked] = 0.0f;
        }
    }
    // The boxes divide the whole grid without overlap, so each leaf gets exactly one index.
    for (std::int32_t i = 0; i < count; ++i) {
        assignIndex(state->root, 0, origin, state->boxes[i], static_cast<std::uint8_t>(i));
        nodeColour(state->boxStats[i], palette + 4 * i);
    }
    // Also when splitting stopped early; the entries beyond the last box are then still zero.
    return colours;
}

void quantiserMapPixels(std::uint8_t* destination, std::int32_t destinationStride, std::int32_t destinationDepth,
                        bool pack, PaletteQuantiser* state, const Image* source)
{
    if (!destination || !state || !state->root || !source || !source->pixels)
        return;
    bool viaPalette = source->depth == 4 || source->depth == 8;
    // A source that cannot be read as colours leaves the destination untouched.
    if (!(viaPalette || source->depth == 32) || (viaPalette && !source->palette))
        return;
    bool packed = pack && destinationDepth == 4;
    for (std::int32_t y = 0; y < source->height; ++y) {
        const std::uint8_t* in = source->pixels + static_cast<std::ptrdiff_t>(y) * source->stride;
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
        for (std::int32_t x = 0; x < source->width; ++x) {
            const std::uint8_t* colour =
                viaPalette ? source->palette + 4 * imagePaletteIndex(in[x], source->depth) : in + 4 * x;
            std::uint8_t index;
            mapColour(state, colour, &index);
            // When packing, an even x writes the whole byte and an odd x adds the high nibble, so
            // x has to rise and old contents do not matter. Indices 3 and 10 give 0x03, then 0xA3.
            // Only the low four bits are kept, so packing needs a palette of at most 16 colours.
            if (!packed)
                out[x] = index;
            else if ((x & 1) == 0)
                out[x / 2] = static_cast<std::uint8_t>(index & 0x0F);
            else
                out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | (index & 0x0F) << 4);
        }
    }
}

// Needs a state that quantiserInit has set up. The pointers are cleared, so a second call does
// nothing.
void quantiserFree(PaletteQuantiser* state)
{
    if (!state)
        return;
    // Destroying the list returns every node with it.
    if (state->nodes)
        freeListDestroy(state->nodes);
    state->nodes = nullptr;
    state->root = nullptr;
}
