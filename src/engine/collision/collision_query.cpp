/*
 * Finds the triangles and atomics that a line, sphere, box or atomic touches and hands each to a
 * callback, which ends the query by returning null. World queries first descend the sector tree;
 * triangle queries then walk each sector's collision tree and run an exact test on the triangles
 * in the leaves they reach. Lines carry a shrinking parameter interval down both trees, while
 * spheres and boxes carry a mask that shows when a whole subtree needs no exact test. Atomic
 * queries mark each atomic with a stamp so that one tied to several sectors is handled once. A
 * query on a single atomic moves the shape into model space and reuses the same walks.
 */
#include "engine/collision/collision_query.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/collision_data.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"

namespace {

// The smallest determinant at which collisionLineTriangle still counts a line as meeting the front
// of a triangle and not running along it.
constexpr float lineDeterminantMin = 0.00000001f;
// Widens a triangle's edges by this share of the determinant, so a line through an edge shared by
// two triangles does not slip between them.
constexpr float lineEdgeTolerance = 0.00001f;
// Relative slack on split planes, so that rounding does not make a line miss the side it just
// touches.
constexpr float splitTolerance = 0.000001f;
// Just under 1 / sqrt(3), about 0.577. A cube with half side 0.57 r has its corners 0.987 r from
// the centre, so whatever lies in it is inside the sphere.
constexpr float innerBoxFactor = 0.57f;

// Marked inline: a build optimised lightly (the sanitized game's) would
// otherwise call out for each, in the innermost loops of every query.
inline Vector3 sub(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 scaled(const Vector3& v, float s)
{
    return Vector3{v.x * s, v.y * s, v.z * s};
}

// Axes are byte offsets into a vector, 0, 4 and 8 for x, y and z, which is why the loops here step
// by 4.
inline float component(const Vector3& v, int axis)
{
    return vectorComponent(v, axis);
}

// The face bits of an axis in the inner-box masks.
std::uint32_t minBit(int axis)
{
    // Each axis takes two bits: x gives 1, y gives 1 << 2 = 4 and z gives 1 << 4 = 16. maxBit
    // gives 2, 8 and 32 beside them.
    return 1u << (axis / 2);
}
std::uint32_t maxBit(int axis)
{
    return 2u << (axis / 2);
}

// The direction follows the winding p1, p2, p3. A triangle without area yields a zero vector
// instead of a division by zero.
Vector3 unitNormal(const Vector3& p1, const Vector3& p2, const Vector3& p3)
{
    Vector3 n = cross(sub(p2, p1), sub(p3, p1));
    float length2 = dot(n, n);
    return length2 > 0.0f ? scaled(n, mathTableInvSqrt(length2)) : Vector3{0.0f, 0.0f, 0.0f};
}

// Sums the squared overshoot per axis, 0 for a point inside. For a box from 0 to 1 on every axis,
// the point (3, 0.5, -2) gives 4 + 0 + 4 = 8. Staying squared saves a root, so callers compare
// with a squared radius.
float boxDistanceSquared(const Vector3& p, const BoundingBox& box)
{
    float total = 0.0f;
    for (int axis = 0; axis <= 8; axis += 4) {
        float v = component(p, axis);
        float lo = component(box.min, axis);
        float hi = component(box.max, axis);
        float d = v < lo ? lo - v : v > hi ? v - hi : 0.0f;
        total += d * d;
    }
    return total;
}

// Touching counts.
bool boxesOverlap(const BoundingBox& a, const BoundingBox& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

BoundingBox boxAround(const BoundingSphere& s, float factor)
{
    float r = s.radius * factor;
    return BoundingBox{{s.centre.x + r, s.centre.y + r, s.centre.z + r}, {s.centre.x - r, s.centre.y - r, s.centre.z - r}};
}

// A triangle list with its vertex positions, and its tree when it has one.
struct Mesh {
    // The mesh only borrows these arrays from its sector or geometry and must not outlive them.
    const GeometryTriangle* triangles;
    const Vector3* positions;
    std::uint32_t triangleCount;
    std::uint32_t vertexCount;
    // Null when the owner has no tree. lineOverMesh and sphereOverMesh then try every triangle,
    // but boxOverMesh needs a tree.
    const CollisionData* tree;
};

Mesh sectorMesh(const WorldSector* sector)
{
    return Mesh{sector->triangles, sector->positions, sector->triangleCount, sector->vertexCount,
                sectorGetCollisionData(sector)};
}

// Calls visit(index, p1, p2, p3) for one triangle; a triangle that names
// nothing there is passed over. False when visit stopped the walk.
template <typename Visit>
bool visitTriangle(const Mesh& mesh, std::uint32_t index, Visit& visit)
{
    // Returning true means carry on. A bad index skips one triangle without ending the query.
    if (index >= mesh.triangleCount)
        return true;
    const GeometryTriangle& t = mesh.triangles[index];
    if (t.vertex[0] >= mesh.vertexCount || t.vertex[1] >= mesh.vertexCount || t.vertex[2] >= mesh.vertexCount)
        return true;
    return visit(static_cast<std::int32_t>(index), mesh.positions[t.vertex[0]], mesh.positions[t.vertex[1]],
                 mesh.positions[t.vertex[2]]);
}

// Turns a run of leaf positions into triangles, through the index map when there is one. It needs
// a mesh with a tree.
template <typename Visit>
bool visitPositions(const Mesh& mesh, std::uint32_t first, std::uint32_t end, Visit& visit)
{
    const CollisionData* tree = mesh.tree;
    // Keeps the run inside the index map even if a leaf claims more positions than the tree has.
    end = std::min<std::uint32_t>(end, tree->triangleCount);
    for (std::uint32_t p = first; p < end; ++p)
        if (!visitTriangle(mesh, tree->indexMap ? tree->indexMap[p] : p, visit))
            return false;
    return true;
}

bool branchIsNode(const CollisionBranch& b)
{
    return b.count == collisionBranchNode;
}

// The branch a walk starts from: one leading to node 0, or with no nodes a
// leaf over the low byte of the count.
CollisionBranch rootBranch(const CollisionData* tree)
{
    if (tree->nodeCount == 0)
        return CollisionBranch{0, static_cast<std::uint8_t>(tree->triangleCount), 0, 0.0f};
    return CollisionBranch{0, collisionBranchNode, 0, 0.0f};
}

// Null for a child index out of range. The walks then give up that branch and go on with the rest.
const CollisionNode* nodeOf(const CollisionData* tree, const CollisionBranch& b)
{
    return b.index < tree->nodeCount && tree->nodes ? &tree->nodes[b.index] : nullptr;
}

// ---- line walk ------------------------------------------------------------

struct LineSetup {
    Vector3 start;
    Vector3 delta;
    Vector3 inverse;    // 1 / delta per axis, 0 where delta is 0
    Vector3 tolerance;  // per axis, relative to the larger end
};

// Prepares what lineSplit needs at each node, so the divisions are done once per line. The
// tolerance follows the larger coordinate: ends at 100 and -300 give 0.000001 * 300 = 0.0003.
LineSetup lineSetup(const Vector3& start, const Vector3& end)
{
    LineSetup l;
    l.start = start;
    l.delta = sub(end, start);
    for (int axis = 0; axis <= 8; axis += 4) {
        float d = component(l.delta, axis);
        vectorComponent(l.inverse, axis) = d != 0.0f ? 1.0f / d : 0.0f;
        vectorComponent(l.tolerance, axis) =
            splitTolerance * std::max(std::fabs(component(start, axis)), std::fabs(component(end, axis)));
    }
    return l;
}

// An interval of the line's parameter, where 0 is the start and 1 the end. Cuts made while
// descending always refer to the whole line, never to the parent's piece.
struct Piece {
    float t0;
    float t1;
};

enum class Side { left, right, both };

// Which sides of a split the piece t0..t1 of the line reaches. For both, the
// near side's piece comes first and is walked first.
struct SplitOutcome {
    Side side;
    bool leftFirst;
    Piece left;
    Piece right;
};

// Compares the piece's coordinates p0 and p1 on the split axis with the end of the left side and
// the beginning of the right. The sides may overlap or leave a gap, so each is cut against its own
// value. The same routine serves collision nodes and world sector planes.
SplitOutcome lineSplit(const LineSetup& l, int axis, float leftValue, float rightValue, Piece piece)
{
    const float d = component(l.delta, axis);
    const float s = component(l.start, axis);
    const float inv = component(l.inverse, axis);
    const float p0 = s + piece.t0 * d;
    const float p1 = s + piece.t1 * d;
    // Both values move outwards by the tolerance, so a line that grazes a boundary visits one side
    // too many rather than one too few.
    const float lv = leftValue + component(l.tolerance, axis);
    const float rv = rightValue - component(l.tolerance, axis);
    SplitOutcome out{Side::both, true, piece, piece};
    if (d > 0.0f) {
        if (rv > p1) {
            out.side = Side::left;
        } else if (lv < p0) {
            out.side = Side::right;
        } else {
            // With start 0, delta 10, left value 6 and right value 4, and ignoring the tolerance,
            // the piece 0 to 1 becomes 0 to 0.6 on the left and 0.4 to 1 on the right. The overlap
            // is walked twice on purpose, as both sides have triangles there.
            if (lv < p1)
                out.left.t1 = piece.t1 + (lv - p1) * inv;
            if (rv > p0)
                out.right.t0 = piece.t0 + (rv - p0) * inv;
        }
    } else {
        // Here the line runs downwards, so p1 is the lower end and the right side is the nearer
        // one. A delta of 0 also lands here: p0 equals p1, and neither cut below applies, so the
        // inverse of 0 does no harm.
        out.leftFirst = false;
        if (lv < p1) {
            out.side = Side::right;
        } else if (rv > p0) {
            out.side = Side::left;
        } else {
            if (rv > p1)
                out.right.t1 = piece.t1 + (rv - p1) * inv;
            if (lv < p0)
                out.left.t0 = piece.t0 + (lv - p0) * inv;
        }
    }
    return out;
}

// Follows the near side down to a leaf and keeps the far side on the stack, so leaves come roughly
// in order along the line. The hits are not sorted: sides may overlap and a leaf is visited in
// position order. A caller after the nearest hit must compare distances.
template <typename Visit>
bool lineWalkTree(const LineSetup& l, const Mesh& mesh, Piece piece, Visit& visit)
{
    struct Entry {
        CollisionBranch branch;
        Piece piece;
    };
    const CollisionData* tree = mesh.tree;
    Entry stack[collisionMaxTreeDepth + 1];
    int top = 0;
    stack[top++] = Entry{rootBranch(tree), piece};
    while (top > 0) {
        Entry e = stack[--top];
        bool reached = true;
        while (branchIsNode(e.branch)) {
            const CollisionNode* node = nodeOf(tree, e.branch);
            // A missing child ends only this entry. The flag keeps the branch that failed from
            // being read as a leaf below.
            if (!node) {
                reached = false;
                break;
            }
            SplitOutcome o = lineSplit(l, collisionBranchAxis(node->left), node->left.value, node->right.value,
                                       e.piece);
            if (o.side == Side::left) {
                e.branch = node->left;
            } else if (o.side == Side::right) {
                e.branch = node->right;
            } else {
                Entry nearEntry = o.leftFirst ? Entry{node->left, o.left} : Entry{node->right, o.right};
                Entry farEntry = o.leftFirst ? Entry{node->right, o.right} : Entry{node->left, o.left};
                // One far side waits per level, so a tree of at most 32 levels never fills the
                // stack. In a deeper one the far side is left out instead of written past the end.
                if (top < collisionMaxTreeDepth + 1)
                    stack[top++] = farEntry;
                e = nearEntry;
            }
        }
        if (reached && !visitPositions(mesh, e.branch.index, e.branch.index + std::uint32_t{e.branch.count}, visit))
            return false;
    }
    return true;
}

// Walks the world's sector tree along the line; leaf(sector, piece) returns
// false to stop.
template <typename Leaf>
bool lineWalkSectors(const SceneWorld* world, const LineSetup& l, Leaf& leaf)
{
    struct Entry {
        SectorNode* node;
        Piece piece;
    };
    Entry stack[worldMaxTreeDepth + 1];
    int top = 0;
    // A world without a root has nothing to visit, which counts as a finished walk and not a
    // stopped one.
    if (!world->root)
        return true;
    stack[top++] = Entry{world->root, Piece{0.0f, 1.0f}};
    while (top > 0) {
        Entry e = stack[--top];
        while (e.node && e.node->type != sectorTypeLeaf) {
            auto* plane = static_cast<PlaneSector*>(e.node);
            // A sector node that is not a leaf stores its split axis in type, in the same byte
            // offsets as a collision branch, so it passes straight to lineSplit.
            SplitOutcome o = lineSplit(l, plane->type, plane->leftBound, plane->rightBound, e.piece);
            if (o.side == Side::left) {
                e.node = plane->left;
            } else if (o.side == Side::right) {
                e.node = plane->right;
            } else {
                Entry nearEntry = o.leftFirst ? Entry{plane->left, o.left} : Entry{plane->right, o.right};
                Entry farEntry = o.leftFirst ? Entry{plane->right, o.right} : Entry{plane->left, o.left};
                if (top < worldMaxTreeDepth + 1)
                    stack[top++] = farEntry;
                e = nearEntry;
            }
        }
        // A plane may lack a child on one side; the null ends this entry and the walk goes on with
        // the stack.
        if (e.node && !leaf(static_cast<WorldSector*>(e.node), e.piece))
            return false;
    }
    return true;
}

// ---- sphere and box walks ---------------------------------------------------

struct Volume {
    // The outer box encloses the shape and decides which branches are visited. The inner box lies
    // within the shape and decides which subtrees can be reported without a test.
    BoundingBox outer;
    BoundingBox inner;
};

// The run of positions under a branch: from the first leaf reached by left
// branches to the end of the last reached by right branches.
bool subtreeRun(const CollisionData* tree, CollisionBranch branch, bool rightmost, CollisionBranch* leaf)
{
    // Relies on the leaves of a subtree covering one unbroken run of positions in left-to-right
    // order. The level count ends the descent even if the branches form a loop.
    for (int level = 0; branchIsNode(branch); ++level) {
        const CollisionNode* node = nodeOf(tree, branch);
        if (!node || level > collisionMaxTreeDepth)
            return false;
        branch = rightmost ? node->right : node->left;
    }
    *leaf = branch;
    return true;
}

// exact(index, p1, p2, p3) tests and reports one triangle of a leaf; whole
// reports one inside the inner box without a test. Either returns false to
// stop.
template <typename Exact, typename Whole>
bool volumeWalkTree(const Volume& v, const Mesh& mesh, Exact& exact, Whole& whole)
{
    struct Entry {
        CollisionBranch branch;
        // One bit for each face of the inner box that this branch may still reach beyond. At 0
        // everything under the branch lies inside the shape.
        std::uint32_t mask;
    };
    const CollisionData* tree = mesh.tree;
    // Starts with the faces the tree's own box passes. With an inner box from 2 to 5 and a tree
    // from 0 to 10 on x, both x bits are set. If no bit is set, the first pass below reports the
    // whole tree.
    std::uint32_t mask = 0;
    for (int axis = 0; axis <= 8; axis += 4) {
        if (component(tree->box.min, axis) < component(v.inner.min, axis))
            mask |= minBit(axis);
        if (component(tree->box.max, axis) > component(v.inner.max, axis))
            mask |= maxBit(axis);
    }
    Entry stack[collisionMaxTreeDepth + 1];
    int top = 0;
    stack[top++] = Entry{rootBranch(tree), mask};
    while (top > 0) {
        Entry e = stack[--top];
        for (;;) {
            // The subtree is reported as one run, from the first position of its leftmost leaf to
            // the end of its rightmost, without looking at the nodes between.
            if (e.mask == 0) {
                CollisionBranch first, last;
                if (subtreeRun(tree, e.branch, false, &first) && subtreeRun(tree, e.branch, true, &last) &&
                    !visitPositions(mesh, first.index, last.index + std::uint32_t{last.count}, whole))
                    return false;
                break;
            }
            if (!branchIsNode(e.branch)) {
                if (!visitPositions(mesh, e.branch.index, e.branch.index + std::uint32_t{e.branch.count}, exact))
                    return false;
                break;
            }
            const CollisionNode* node = nodeOf(tree, e.branch);
            if (!node)
                break;
            const int axis = collisionBranchAxis(node->left);
            // The shape ends before the right side begins, so only the left can be touched. The
            // mask is kept as it is: a bit too many costs an exact test, while one too few would
            // report a triangle that lies outside.
            if (component(v.outer.max, axis) < node->right.value) {
                e.branch = node->left;
            } else if (component(v.outer.min, axis) <= node->left.value) {
                Entry left{node->left, e.mask};
                Entry right{node->right, e.mask};
                // The left side reaches no further than its value and the right begins at its own,
                // so each can lose one bit. With an inner box from 2 to 5, left value 4 and right
                // value 3, the left loses its maximum bit and the right its minimum bit. The other
                // bits can only be cleared by deeper splits.
                if (component(v.inner.max, axis) >= node->left.value)
                    left.mask &= ~maxBit(axis);
                if (component(v.inner.min, axis) <= node->right.value)
                    right.mask &= ~minBit(axis);
                if (top < collisionMaxTreeDepth + 1)
                    stack[top++] = right;
                e = left;
            } else {
                // Reached only when the shape begins beyond the largest coordinate on the left, so
                // the right side alone is left.
                e.branch = node->right;
            }
        }
    }
    return true;
}

// Descends the sector tree with a box; leaf(sector) returns false to stop.
template <typename Leaf>
bool boxWalkSectors(const SceneWorld* world, const BoundingBox& outer, Leaf& leaf)
{
    // Holds left children that the box also reaches. At each plane the walk goes right first and
    // comes back for the left, so sectors arrive in no order of distance.
    SectorNode* stack[worldMaxTreeDepth + 1];
    int top = 0;
    if (!world->root)
        return true;
    stack[top++] = world->root;
    while (top > 0) {
        SectorNode* node = stack[--top];
        while (node && node->type != sectorTypeLeaf) {
            auto* plane = static_cast<PlaneSector*>(node);
            if (component(outer.max, plane->type) < plane->rightBound) {
                node = plane->left;
            } else {
                // The left child waits only if the box really reaches it. The right is entered at
                // once, since the test above has shown that the box extends to it.
                if (component(outer.min, plane->type) <= plane->leftBound && top < worldMaxTreeDepth + 1)
                    stack[top++] = plane->left;
                node = plane->right;
            }
        }
        if (node && !leaf(static_cast<WorldSector*>(node)))
            return false;
    }
    return true;
}

// The record keeps pointers to the vertices it was given. They must outlive the callback, and a
// callback that wants them for longer has to copy the positions.
CollisionTriangle triangleRecord(std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                                 const Vector3& normal)
{
    return CollisionTriangle{normal, p1, index, {&p1, &p2, &p3}};
}

// ---- the three kinds of query ---------------------------------------------

// Runs one shape over a mesh: with a tree, the walks; without, every
// triangle. report(record, distance) returns false to stop.
template <typename Report>
bool lineOverMesh(const LineSetup& l, const Mesh& mesh, Piece piece, Report& report)
{
    // The test uses the whole line, not the piece, so the distance is always the parameter between
    // the original ends. The piece only limits which leaves are visited. A miss returns true to go
    // on.
    auto visit = [&](std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        float t;
        if (!collisionLineTriangle(&l.start, &l.delta, &p1, &p2, &p3, &t))
            return true;
        CollisionTriangle record = triangleRecord(index, p1, p2, p3, unitNormal(p1, p2, p3));
        return report(record, t);
    };
    if (mesh.tree)
        return lineWalkTree(l, mesh, piece, visit);
    for (std::uint32_t i = 0; i < mesh.triangleCount; ++i)
        if (!visitTriangle(mesh, i, visit))
            return false;
    return true;
}

template <typename Report>
bool sphereOverMesh(const BoundingSphere& sphere, const Mesh& mesh, Report& report)
{
    auto exact = [&](std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        Vector3 normal;
        float distance;
        if (!collisionSphereTriangle(&sphere, &p1, &p2, &p3, &normal, &distance))
            return true;
        CollisionTriangle record = triangleRecord(index, p1, p2, p3, normal);
        // Divided by the radius, so a hit ranges from -1 to 1; it is positive when the centre is
        // on the side the normal points to.
        return report(record, distance / sphere.radius);
    };
    if (!mesh.tree) {
        for (std::uint32_t i = 0; i < mesh.triangleCount; ++i)
            if (!visitTriangle(mesh, i, exact))
                return false;
        return true;
    }
    // For triangles inside the inner box. There is no test, but the normal and distance must still
    // be worked out, with the same sign and scale as exact gives, so a callback cannot tell which
    // path reported a triangle.
    auto whole = [&](std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        Vector3 normal = unitNormal(p1, p2, p3);
        CollisionTriangle record = triangleRecord(index, p1, p2, p3, normal);
        return report(record, dot(normal, sub(sphere.centre, p1)) / sphere.radius);
    };
    // The first box encloses the sphere and the second fits inside it. Leaves between the two go
    // through exact.
    Volume v{boxAround(sphere, 1.0f), boxAround(sphere, innerBoxFactor)};
    return volumeWalkTree(v, mesh, exact, whole);
}

// Needs a mesh with a tree, because volumeWalkTree reads it without a check. Its one caller makes
// sure of that with sectorHasTriangles. A box query has no measure of depth, so every distance is
// 0.
template <typename Report>
bool boxOverMesh(const BoundingBox& box, const Mesh& mesh, Report& report)
{
    auto exact = [&](std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        if (!collisionBoxTriangle(&box, &p1, &p2, &p3))
            return true;
        CollisionTriangle record = triangleRecord(index, p1, p2, p3, unitNormal(p1, p2, p3));
        return report(record, 0.0f);
    };
    auto whole = [&](std::int32_t index, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        CollisionTriangle record = triangleRecord(index, p1, p2, p3, unitNormal(p1, p2, p3));
        return report(record, 0.0f);
    };
    // A box is both its own enclosing and its own enclosed box, so any subtree that lies fully
    // inside is reported untested.
    Volume v{box, box};
    return volumeWalkTree(v, mesh, exact, whole);
}

// A sector without a tree is passed over by the world triangle queries, although its mesh could be
// tested triangle by triangle.
bool sectorHasTriangles(const WorldSector* sector)
{
    return sector->triangles && sector->positions && sectorGetCollisionData(sector);
}

// Serves both sphere and atomic queries; the latter pass the atomic's world sphere. The same query
// pointer goes on to the callback, whatever its type.
void worldSphereTriangles(SceneWorld* world, CollisionQuery* query, const BoundingSphere& sphere,
                          CollisionWorldTriangleCallback callback, void* data)
{
    const BoundingBox outer = boxAround(sphere, 1.0f);
    const float r2 = sphere.radius * sphere.radius;
    auto leaf = [&](WorldSector* sector) {
        if (!sectorHasTriangles(sector))
            return true;
        const CollisionData* tree = sectorGetCollisionData(sector);
        // The distance test rejects sectors whose box lies near a corner of the sphere's box but
        // outside the sphere itself. Only sectors that pass it pay for a tree walk.
        if (boxDistanceSquared(sphere.centre, tree->box) > r2 || !boxesOverlap(tree->box, outer))
            return true;
        auto report = [&](CollisionTriangle& record, float distance) {
            return callback(query, sector, &record, distance, data) != nullptr;
        };
        return sphereOverMesh(sphere, sectorMesh(sector), report);
    };
    boxWalkSectors(world, outer, leaf);
}

// The line against an atomic's world sphere: the centre's projection
// parameter, when the segment passes within the radius.
bool lineMeetsSphere(const LineSetup& l, const BoundingSphere& s, float* distance)
{
    const Vector3 w = sub(s.centre, l.start);
    const float length2 = dot(l.delta, l.delta);
    const float ww = dot(w, w);
    const float rr = s.radius * s.radius;
    if (length2 <= 0.0f) {
        // A line of no length is the point at its start.
        *distance = 0.0f;
        return ww <= rr;
    }
    // proj is the centre's parameter times length2, and k is length2 times the squared half chord
    // that the sphere cuts from the line. With delta (10, 0, 0) from the origin, centre (5, 3, 0)
    // and radius 5, proj is 50 and k is 100 * (25 - 34) + 2500 = 1600, so the chord runs from 0.1
    // to 0.9 around 0.5.
    const float proj = dot(w, l.delta);
    const float k = length2 * (rr - ww) + proj * proj;
    if (k < 0.0f)
        return false;
    // The centre lies before the start, and the whole chord does too when proj is further from 0
    // than the root of k. Comparing squares avoids that root. If the start is inside the sphere
    // the line still counts, and the distance comes out below 0; past the end it can likewise
    // exceed 1.
    if (proj < 0.0f && proj * proj > k)
        return false;
    if (proj > length2 && (proj - length2) * (proj - length2) > k)
        return false;
    *distance = proj / length2;
    return true;
}

// The atomic's geometry as a mesh in model space at its first morph target.
Mesh geometryMesh(const Geometry* g)
{
    // The positions are null when there is no first morph target, and the caller must test that
    // before walking the mesh. Negative counts become 0, so the conversion to unsigned cannot turn
    // them into huge limits.
    const Vector3* positions = g->morphTargetCount > 0 && g->morphTargets ? g->morphTargets[0].positions : nullptr;
    return Mesh{g->triangles, positions, static_cast<std::uint32_t>(std::max(g->triangleCount, 0)),
                static_cast<std::uint32_t>(std::max(g->vertexCount, 0)), geometryGetCollisionData(g)};
}

}  // namespace

// The Möller-Trumbore test, with every comparison scaled by the determinant so that the only
// division happens on a hit. The distance is written only when the result is true.
bool collisionLineTriangle(const Vector3* start, const Vector3* delta, const Vector3* p1, const Vector3* p2,
                           const Vector3* p3, float* distance)
{
    const Vector3 e1 = sub(*p2, *p1);
    const Vector3 e2 = sub(*p3, *p1);
    const Vector3 p = cross(*delta, e2);
    const float det = dot(e1, p);
    // The determinant is positive only when the line runs against the triangle's normal, so
    // triangles are hit from the front alone. The negated form also refuses a determinant that is
    // not a number.
    if (!(det > lineDeterminantMin))
        return false;
    // For a determinant of 2 the accepted range is -0.00002 to 2.00002. The same slack applies at
    // the ends of the line, so a reported distance can lie slightly below 0 or above 1.
    const float lo = -lineEdgeTolerance * det;
    const float hi = det - lo;
    const Vector3 t = sub(*start, *p1);
    const float u = dot(t, p);
    if (u < lo || u > hi)
        return false;
    const Vector3 q = cross(t, e1);
    const float v = dot(q, *delta);
    if (v < lo || u + v > hi)
        return false;
    const float along = dot(q, e2);
    if (along < lo || along > hi)
        return false;
    *distance = along / det;
    return true;
}

// Rejects in order of cost: the axes, then the plane, then the vertices, then the edges. The
// normal and distance are filled in before the last tests, so they mean something only when the
// result is true.
bool collisionSphereTriangle(const BoundingSphere* sphere, const Vector3* p1, const Vector3* p2, const Vector3* p3,
                             Vector3* normal, float* distance)
{
    const Vector3& c = sphere->centre;
    const float r = sphere->radius;
    const Vector3 a = sub(*p1, c);
    const Vector3 b = sub(*p2, c);
    const Vector3 cc3 = sub(*p3, c);
    for (int axis = 0; axis <= 8; axis += 4) {
        // The vertices are relative to the centre, so a triangle with all three beyond the same
        // face of the sphere's box cannot touch it.
        const float va = component(a, axis), vb = component(b, axis), vc = component(cc3, axis);
        if ((va >= r && vb >= r && vc >= r) || (va < -r && vb < -r && vc < -r))
            return false;
    }
    Vector3 n = cross(sub(*p2, *p1), sub(*p3, *p1));
    const float n2 = dot(n, n);
    // A triangle without area has no normal to measure along and is never reported.
    if (!(n2 > 0.0f))
        return false;
    n = scaled(n, mathTableInvSqrt(n2));
    *normal = n;
    // The plane's offset from the centre along the normal. It is negated for the caller, so the
    // distance is positive when the centre lies in front of the triangle.
    const float d = dot(n, a);
    if (d < -r || d > r)
        return false;
    *distance = -d;
    const float rr = r * r;
    const float aa = dot(a, a), bb = dot(b, b), cc = dot(cc3, cc3);
    if (aa <= rr || bb <= rr || cc <= rr)
        return true;
    const float ab = dot(a, b), ac = dot(a, cc3), bc = dot(b, cc3);
    // The nearest vertex: when both edges from it lead away from the centre,
    // the triangle lies beyond it.
    if (aa < bb && cc >= aa) {
        // ab > aa says that the step from a to b has a positive part along a, which means it leads
        // away from the centre. No vertex is within the radius by now, so if both edges lead away
        // nothing of the triangle can be.
        if (ab > aa && ac > aa)
            return false;
    } else if (aa >= bb && cc >= bb) {
        if (ab > bb && bc > bb)
            return false;
    } else if (ac > cc && bc > cc) {
        return false;
    }
    struct Edge {
        const Vector3* begin;
        const Vector3* end;
        const Vector3* opposite;
    };
    const Edge edges[3] = {{&a, &b, &cc3}, {&b, &cc3, &a}, {&cc3, &a, &b}};
    for (int i = 0; i < 3; ++i) {
        const Vector3 e = sub(*edges[i].end, *edges[i].begin);
        // s is where the perpendicular from the centre meets the edge's line, and q is that foot
        // point seen from the centre.
        const float s = dot(*edges[i].begin, e) / dot(e, e);
        const Vector3 q = sub(*edges[i].begin, scaled(e, s));
        const float qq = dot(q, q);
        const float qo = dot(q, *edges[i].opposite);
        if (i < 2) {
            // The edge's line lies outside the sphere and the opposite vertex lies beyond it, so
            // the line separates the triangle from the sphere. The third edge gives the final
            // answer, since the other two did not separate them.
            if (qq > rr && qq < qo)
                return false;
        } else {
            return qq <= rr || qq >= qo;
        }
    }
    return false;
}

// Tries the cheap answers first: a vertex in the box, all vertices beyond one face, an edge
// through a face, and last the box piercing the triangle's interior.
bool collisionBoxTriangle(const BoundingBox* box, const Vector3* p1, const Vector3* p2, const Vector3* p3)
{
    const Vector3* v[3] = {p1, p2, p3};
    std::uint32_t code[3];
    // Bit 0 above the maximum x, bit 1 below the minimum x; then y and z.
    for (int i = 0; i < 3; ++i) {
        // Each vertex gets one bit per face it lies beyond. Above the maximum x and below the
        // minimum y gives 1 + 8 = 9, and a vertex in or on the box gives 0.
        code[i] = 0;
        for (int k = 0; k < 3; ++k) {
            const int axis = 4 * k;
            const float value = component(*v[i], axis);
            if (value > component(box->max, axis))
                code[i] |= 1u << (2 * k);
            else if (value < component(box->min, axis))
                code[i] |= 2u << (2 * k);
        }
        if (code[i] == 0)
            return true;
    }
    // A bit common to all three puts the whole triangle on the outer side of one face.
    if (code[0] & code[1] & code[2])
        return false;
    // Edges cut with the planes of the faces only one end lies beyond.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // Both ends lie beyond the same face, so this edge cannot enter the box.
        if (code[i] & code[j])
            continue;
        const std::uint32_t faces = code[i] ^ code[j];
        for (int k = 0; k < 3; ++k) {
            for (int side = 0; side < 2; ++side) {
                if (!(faces & (1u << (2 * k + side))))
                    continue;
                const int axis = 4 * k;
                const float plane = side == 0 ? component(box->max, axis) : component(box->min, axis);
                const float from = component(*v[i], axis);
                const float to = component(*v[j], axis);
                // The divisor is not 0: exactly one end lies beyond this face, so the two
                // coordinates differ.
                const float t = (plane - from) / (to - from);
                const Vector3 cut{v[i]->x + t * (v[j]->x - v[i]->x), v[i]->y + t * (v[j]->y - v[i]->y),
                                  v[i]->z + t * (v[j]->z - v[i]->z)};
                bool inside = true;
                // The cut lies on the plane of axis k by construction, and only the other two axes
                // decide whether it is within the face. Checking k too could fail through rounding
                // alone.
                for (int other = 0; other < 3 && inside; ++other) {
                    if (other == k)
                        continue;
                    const float value = component(cut, 4 * other);
                    inside = value > component(box->min, 4 * other) && value < component(box->max, 4 * other);
                }
                if (inside)
                    return true;
            }
        }
    }
    // Last, the box's diagonal that runs along the normal's signs.
    const Vector3 n = cross(sub(*p2, *p1), sub(*p3, *p1));
    // No edge enters the box, so the triangle can only meet it if the box pokes through its
    // interior. Of the four diagonals this one runs most directly along the normal, so the
    // triangle's plane crosses it whenever it cuts the box.
    Vector3 from, to;
    for (int axis = 0; axis <= 8; axis += 4) {
        const bool positive = component(n, axis) >= 0.0f;
        vectorComponent(from, axis) = positive ? component(box->min, axis) : component(box->max, axis);
        vectorComponent(to, axis) = positive ? component(box->max, axis) : component(box->min, axis);
    }
    const Vector3 diagonal = sub(to, from);
    const float denominator = dot(n, diagonal);
    // Also the way out for a triangle without area, whose normal is zero.
    if (!(denominator != 0.0f))
        return false;
    const float t = dot(n, sub(*p1, from)) / denominator;
    if (!(t > 0.0f && t < 1.0f))
        return false;
    const Vector3 x{from.x + t * diagonal.x, from.y + t * diagonal.y, from.z + t * diagonal.z};
    // The crossing point must lie on the inner side of all three edges, measured against the
    // triangle's own normal, so the winding does not matter.
    return dot(cross(sub(*p2, *p1), sub(x, *p1)), n) > 0.0f && dot(cross(sub(*p3, *p2), sub(x, *p2)), n) > 0.0f &&
           dot(cross(sub(*p1, *p3), sub(x, *p3)), n) > 0.0f;
}

// The return value is the world in every case and says nothing about hits or an early stop; the
// callback has to record those in its data. Without a callback nothing is walked.
SceneWorld* collisionWorldTriangleQuery(SceneWorld* world, CollisionQuery* query,
                                        CollisionWorldTriangleCallback callback, void* data)
{
    if (!world || !query || !callback)
        return world;
    switch (query->type) {
    case collisionQueryLine: {
        const LineSetup l = lineSetup(query->line.start, query->line.end);
        // A false from here ends the sector walk as well, so one null from the callback stops
        // everything.
        auto leaf = [&](WorldSector* sector, Piece piece) {
            if (!sectorHasTriangles(sector))
                return true;
            auto report = [&](CollisionTriangle& record, float distance) {
                return callback(query, sector, &record, distance, data) != nullptr;
            };
            return lineOverMesh(l, sectorMesh(sector), piece, report);
        };
        lineWalkSectors(world, l, leaf);
        break;
    }
    case collisionQuerySphere:
        worldSphereTriangles(world, query, query->sphere, callback, data);
        break;
    case collisionQueryAtomic:
        if (query->atomic)
            worldSphereTriangles(world, query, *atomicGetWorldBoundingSphere(query->atomic), callback, data);
        break;
    case collisionQueryBox: {
        // The walk works on its own copy of the box, so it does not change if the callback writes
        // to the query.
        const BoundingBox box = query->box;
        auto leaf = [&](WorldSector* sector) {
            if (!sectorHasTriangles(sector))
                return true;
            if (!boxesOverlap(sectorGetCollisionData(sector)->box, box))
                return true;
            auto report = [&](CollisionTriangle& record, float distance) {
                return callback(query, sector, &record, distance, data) != nullptr;
            };
            return boxOverMesh(box, sectorMesh(sector), report);
        };
        boxWalkSectors(world, box, leaf);
        break;
    }
    // Point queries end up here too and report nothing, as a point has no triangles to touch.
    default:
        break;
    }
    return world;
}

// Compares bounding spheres only, never triangles, so a reported atomic is a candidate that
// collisionAtomicTriangleQuery can then look at more closely.
SceneWorld* collisionWorldAtomicQuery(SceneWorld* world, CollisionQuery* query, CollisionWorldAtomicCallback callback,
                                      void* data)
{
    // Comes before any world sphere is read, so atomics whose frames have moved are tested where
    // they now are.
    frameSyncDirtyFrames();
    if (!world || !query || !callback || query->type < collisionQueryLine || query->type > collisionQueryAtomic)
        return world;
    std::uint32_t* stampSlot = collisionQueryStamp();
    if (!stampSlot)
        return world;
    // A new value makes the marks of all earlier queries stale at once, so no pass over the
    // atomics is needed to clear them.
    const std::uint32_t stamp = ++*stampSlot;
    Atomic* self = query->type == collisionQueryAtomic ? query->atomic : nullptr;
    if (query->type == collisionQueryAtomic && !self)
        return world;

    BoundingSphere sphere{};
    BoundingBox box{};
    switch (query->type) {
    case collisionQueryPoint:
        // A point is handled as a sphere of radius 0, which lets it share the sphere branch below.
        sphere = BoundingSphere{query->point, 0.0f};
        break;
    case collisionQuerySphere:
        sphere = query->sphere;
        break;
    case collisionQueryAtomic:
        sphere = *atomicGetWorldBoundingSphere(self);
        break;
    case collisionQueryBox:
        box = query->box;
        break;
    default:
        break;
    }
    const LineSetup l = query->type == collisionQueryLine ? lineSetup(query->line.start, query->line.end)
                                                          : LineSetup{};

    // Each tied atomic is looked at once per query: its stamp is set before
    // the test, so failing in one sector it is not tried in another.
    auto visitTies = [&](WorldSector* sector) {
        // The ties form a ring through the sector's own link, so the loop ends on coming back to
        // the head; an empty sector ends it at once.
        EngineLink* head = &sector->atomicTies;
        for (EngineLink* link = head->next; link != head;) {
            // Read before the callback runs, so the callback may untie the atomic it was given
            // without breaking the loop.
            EngineLink* next = link->next;
            auto* atomic = static_cast<Atomic*>(tieFromSectorLink(link)->object);
            link = next;
            // The flag first: most atomics in a level's sectors (the objects')
            // take no part in these queries, and their stamps would cost one
            // more cache miss each.
            if (!(atomic->object.flags & atomicCollisionTest))
                continue;
            std::uint32_t* atomicStamp = atomicCollisionStamp(atomic);
            if (*atomicStamp == stamp)
                continue;
            *atomicStamp = stamp;
            // The atomic that is asking would always meet its own sphere, so it is passed over.
            if (atomic == self)
                continue;
            const BoundingSphere& s = *atomicGetWorldBoundingSphere(atomic);
            float distance = 0.0f;
            bool hit;
            if (query->type == collisionQueryLine) {
                hit = lineMeetsSphere(l, s, &distance);
            } else if (query->type == collisionQueryBox) {
                hit = boxDistanceSquared(s.centre, box) <= s.radius * s.radius;
            } else {
                // The distance runs from 0 for a shared centre to 1 for spheres that just touch.
                // Radii 2 and 3 with centres 4 apart give 16 <= 25 and 4 / 5 = 0.8. The root is
                // taken only for a hit.
                const Vector3 d = sub(sphere.centre, s.centre);
                const float reach = sphere.radius + s.radius;
                const float d2 = dot(d, d);
                hit = d2 <= reach * reach;
                if (hit)
                    distance = mathTableSqrt(d2) / reach;
            }
            if (hit && !callback(query, sector, atomic, distance, data))
                return false;
        }
        return true;
    };

    if (query->type == collisionQueryLine) {
        // The piece of the line inside the sector is not needed, because each atomic is tested
        // against the whole line.
        auto leaf = [&](WorldSector* sector, Piece) { return visitTies(sector); };
        lineWalkSectors(world, l, leaf);
    } else if (query->type == collisionQueryBox) {
        boxWalkSectors(world, box, visitTies);
    } else {
        const float r2 = sphere.radius * sphere.radius;
        auto leaf = [&](WorldSector* sector) {
            // The box walk may reach sectors that only the corners of the sphere's box touch. This
            // drops them before their ties are followed.
            if (boxDistanceSquared(sphere.centre, sector->treeBox) > r2)
                return true;
            return visitTies(sector);
        };
        boxWalkSectors(world, boxAround(sphere, 1.0f), leaf);
    }
    return world;
}

// Takes lines, spheres and atomics; for other types it returns without a callback. The vertices
// and normals it reports are in the geometry's model space, not in the world's.
Atomic* collisionAtomicTriangleQuery(Atomic* atomic, CollisionQuery* query, CollisionAtomicTriangleCallback callback,
                                     void* data)
{
    if (!atomic || !query || !callback)
        return atomic;
    const std::int32_t type = query->type;
    if (type != collisionQueryLine && type != collisionQuerySphere && type != collisionQueryAtomic)
        return atomic;
    if (type == collisionQueryAtomic && !query->atomic)
        return atomic;
    const Geometry* geometry = atomic->geometry;
    if (!geometry || !geometry->triangles || geometry->morphTargetCount < 1 || !geometry->morphTargets)
        return atomic;

    // The shape in the geometry's model space. An atomic without a frame
    // sits at the origin.
    Matrix inverse{};
    // An identity matrix with no translation, which stays in use when the atomic has no frame.
    inverse.right = Vector3{1, 0, 0};
    inverse.up = Vector3{0, 1, 0};
    inverse.at = Vector3{0, 0, 1};
    if (TransformFrame* frame = atomicGetFrame(atomic))
        matrixInvert(&inverse, frameGetWorldMatrix(frame));
    LineSetup l{};
    BoundingSphere sphere{};
    if (type == collisionQueryLine) {
        Vector3 start, end;
        // Both ends are transformed instead of a start and a direction. Ratios along a line
        // survive the transform, so a reported distance holds for the world line as well.
        vectorTransformPoint(&start, &query->line.start, &inverse);
        vectorTransformPoint(&end, &query->line.end, &inverse);
        l = lineSetup(start, end);
    } else {
        const BoundingSphere world =
            type == collisionQuerySphere ? query->sphere : *atomicGetWorldBoundingSphere(query->atomic);
        vectorTransformPoint(&sphere.centre, &world.centre, &inverse);
        // The radius is scaled by the length of one axis, which assumes the frame scales all axes
        // alike. An atomic at twice its size has an inverse axis of length 0.5, so a world radius
        // of 4 becomes 2.
        sphere.radius = world.radius * mathTableSqrt(dot(inverse.at, inverse.at));
    }

    auto report = [&](CollisionTriangle& record, float distance) {
        return callback(query, &record, distance, data) != nullptr;
    };

    // Only a geometry with a single target can use its tree, because the split values fit one
    // fixed set of positions.
    if (geometry->morphTargetCount < 2) {
        Mesh mesh = geometryMesh(geometry);
        if (!mesh.positions)
            return atomic;
        if (type == collisionQueryLine)
            lineOverMesh(l, mesh, Piece{0.0f, 1.0f}, report);
        else
            sphereOverMesh(sphere, mesh, report);
        return atomic;
    }

    // A morphing geometry: every triangle, its vertices between the current
    // start and end targets.
    const std::int32_t targets = geometry->morphTargetCount;
    const std::uint16_t startTarget = atomic->interpolator.startMorphTarget;
    const std::uint16_t endTarget = atomic->interpolator.endMorphTarget;
    // The targets come from the interpolator and may not fit this geometry, so they are checked
    // before they index the array.
    if (startTarget >= targets || endTarget >= targets)
        return atomic;
    const Vector3* from = geometry->morphTargets[startTarget].positions;
    const Vector3* to = geometry->morphTargets[endTarget].positions;
    if (!from || !to)
        return atomic;
    // The share of the way from the start target to the end one: position 0.25 with a reciprocal
    // time of 2 gives 0.5, halfway.
    const float f = atomic->interpolator.position * atomic->interpolator.recipTime;
    const auto vertexCount = static_cast<std::uint32_t>(std::max(geometry->vertexCount, 0));
    for (std::int32_t i = 0; i < geometry->triangleCount; ++i) {
        const GeometryTriangle& t = geometry->triangles[i];
        if (t.vertex[0] >= vertexCount || t.vertex[1] >= vertexCount || t.vertex[2] >= vertexCount)
            continue;
        // The blended vertices live only for this pass of the loop, and the record points at them,
        // so a callback must not keep those pointers.
        Vector3 p[3];
        for (int k = 0; k < 3; ++k) {
            const Vector3& a = from[t.vertex[k]];
            const Vector3& b = to[t.vertex[k]];
            // With equal targets the vertex is taken as it is, which skips the blend and its
            // rounding.
            p[k] = startTarget == endTarget ? a
                                            : Vector3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f,
                                                      a.z + (b.z - a.z) * f};
        }
        bool more = true;
        if (type == collisionQueryLine) {
            float distance;
            if (collisionLineTriangle(&l.start, &l.delta, &p[0], &p[1], &p[2], &distance)) {
                CollisionTriangle record = triangleRecord(i, p[0], p[1], p[2], unitNormal(p[0], p[1], p[2]));
                more = report(record, distance);
            }
        } else {
            Vector3 normal;
            float distance;
            if (collisionSphereTriangle(&sphere, &p[0], &p[1], &p[2], &normal, &distance)) {
                CollisionTriangle record = triangleRecord(i, p[0], p[1], p[2], normal);
                more = report(record, distance / sphere.radius);
            }
        }
        if (!more)
            break;
    }
    return atomic;
}
