// Shared by the world-collision tests: an engine with the world library,
// skins, animation hierarchies and the collision plug-in; level worlds and
// geometries written with the asset writer and read back; rigid and skinned
// atomics placed by hand; and brute-force answers worked out in double
// precision over every triangle of the world and of every atomic.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "assetwriter/world_chunks.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "test_device.h"

struct Atomic;
struct Geometry;
struct HanimHierarchy;
struct SceneWorld;
struct TransformFrame;

bool attachCollisionObjectsForTests();

using Triangle = std::array<std::uint16_t, 3>;

struct MeshFields {
    std::vector<Vector3> positions;
    std::vector<Triangle> triangles;
};

// A skin: per vertex its first bone (weights 1, or 0 where zeroWeight is
// set); per bone the skin-to-bone matrix.
struct SkinSpec {
    std::vector<std::uint8_t> bones;
    std::vector<Matrix> skinToBone;
    std::vector<bool> zeroWeight;
};

// A leaf of the test worlds: its box and triangles.
struct LeafSpec {
    float lo[3];
    float hi[3];
    MeshFields mesh;
};

// A world of leaves split along x at 0 and then along z at 0 (four leaves),
// or of one leaf; each leaf carries a collision tree.
assetwriter::WorldFields worldFields(const std::vector<LeafSpec>& leaves, const float lo[3], const float hi[3]);

// Rotation about the axes (degrees, Y then X then Z applied last), uniform
// scale, then the translation.
Matrix placement(float yaw, float pitch, float roll, float scale, const Vector3& at);
Matrix identity();

// A world triangle of the brute-force pass: its corners and what it belongs
// to (null for the static world).
struct WorldTriangle {
    Vector3 v[3];
    const Atomic* atomic;
    std::int32_t index;
};

class WorldCollisionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reads the world and makes it the level and the collision world.
    SceneWorld* useWorld(const assetwriter::WorldFields& fields);
    // A geometry read from its chunk; the morph target's sphere is the
    // positions' box centre and farthest distance times sphereScale.
    Geometry* makeGeometry(const MeshFields& mesh, const SkinSpec* skin = nullptr, float sphereScale = 1.0f);
    // An atomic on the geometry on a frame of its own, in the level world
    // (the geometry's reference is handed over).
    Atomic* place(Geometry* geometry, const Matrix& frame, std::uint8_t flags = 0x05);
    // A hierarchy for a skinned atomic, its matrices given.
    HanimHierarchy* pose(Atomic* atomic, const std::vector<Matrix>& boneMatrices);
    // Takes an atomic out of the world and destroys it with its frame.
    void remove(Atomic* atomic);

    // Every static triangle with a collision tree and every triangle of every
    // collision-tested atomic, in world space: rigid atomics by their frame,
    // skinned ones through their skin (or, with skinnedAsRigid, by their frame
    // alone).
    std::vector<WorldTriangle> everyTriangle(bool skinnedAsRigid = false) const;

    SceneWorld* world = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<std::pair<const Geometry*, SkinSpec>> skins;
    TestEngine engine{0x40000, attachCollisionObjectsForTests};
};

// ---- the brute-force answers ----------------------------------------------------

// What one triangle says of a query: surely met, surely not, or too near a
// border to tell (float rounding may go either way).
enum class Verdict { hit, miss, unsure };

struct LineVerdict {
    Verdict verdict;
    double t;  // along the segment
};
// The triangle met by the segment from its front.
LineVerdict lineAgainst(const WorldTriangle& tri, const Vector3& start, const Vector3& end);

// The sphere against the triangle by the exact distance.
Verdict sphereAgainst(const WorldTriangle& tri, const Vector3& centre, float radius);
double pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

struct SweepVerdict {
    Verdict verdict;
    double t;  // distance along the unit direction of the first contact
};
// The sphere moving along the unit direction up to length, against a
// triangle that faces against the motion.
SweepVerdict sweepAgainst(const WorldTriangle& tri, const Vector3& start, const Vector3& direction, double length,
                          float radius);

// The nearest of many verdicts: a hit is expected when some triangle is
// surely met, and the answer must lie at the nearest sure hit or at some
// unsure one before it (an unsure one without a place, NaN, allows any).
struct Nearest {
    bool anySure = false;
    double sure = 1e30;
    std::vector<double> unsure;
    void add(Verdict v, double t);
    // True when an answer (hit at t, or none) agrees.
    bool accepts(bool hit, double t, double tolerance) const;
};

MeshFields randomMesh(std::mt19937& rng, int triangles, float size, const float lo[3], const float hi[3]);
// A floor of quads over the box at about height y, gently bumped; every
// triangle faces up.
MeshFields floorMesh(std::mt19937& rng, const float lo[3], const float hi[3], float y, int cells);
void append(MeshFields& to, const MeshFields& from);
