// Meshes built by code for models and worlds: textured, lit triangles with
// named materials, a few solids to build props from, and the conversion into
// the asset writer's clump and world fields (world sectors split along the
// strip, each with its collision tree).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/world_chunks.h"
#include "contentgen/picture.h"

namespace contentgen {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
Vec3 cross(Vec3 a, Vec3 b);
Vec3 normalised(Vec3 v);

struct MeshMaterial {
    std::string texture;  // empty: untextured
    Rgba colour{255, 255, 255, 255};
    bool clamp = false;   // texture addressing: clamp instead of wrap, across and down
    bool clampV = false;  // clamp down the texture only (a picture that goes round)
};

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    float u = 0.0f, v = 0.0f;
};

struct MeshTriangle {
    std::uint32_t vertex[3];
    std::uint16_t material;
};

class Mesh {
public:
    // The index of the material, added when new (same texture, colour and
    // addressing give the same material).
    std::uint16_t material(const MeshMaterial& m);
    std::uint16_t material(const std::string& texture, Rgba colour = {255, 255, 255, 255}, bool clamp = false);

    // A flat quad with corners in order around its front face (seen from the
    // front they run counter-clockwise), texture coordinates per corner.
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const float uv[8], std::uint16_t material);
    // The same whichever way the corners run: the face is turned towards
    // facing.
    void quadFacing(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const float uv[8], std::uint16_t material, Vec3 facing);
    void triangleFacing(Vec3 a, Vec3 b, Vec3 c, const float uv[6], std::uint16_t material, Vec3 facing);
    // The same with coordinates (0,1) (1,1) (1,0) (0,0) scaled by repeats.
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, std::uint16_t material, float repeatU = 1.0f, float repeatV = 1.0f);
    // A box with its six faces outward, each face textured once unless the
    // texture is to be repeated per unit (unitsPerRepeat > 0).
    void box(Vec3 low, Vec3 high, std::uint16_t material, float unitsPerRepeat = 0.0f, bool bottom = false);
    // An upright cylinder (or cone, with a different top radius) around the
    // y axis through centre, open at both ends; u runs once around.
    void cylinder(Vec3 centre, float bottomRadius, float topRadius, float height, int sides, std::uint16_t material,
                  float repeatU = 1.0f);
    // Another mesh moved by an offset and turned by a quarter turns about y.
    void append(const Mesh& other, Vec3 offset, int quarterTurns = 0);
    // Rotation about y by an angle in degrees, then the offset.
    void appendRotated(const Mesh& other, Vec3 offset, float degrees);

    const std::vector<MeshVertex>& vertices() const { return vertices_; }
    const std::vector<MeshTriangle>& triangles() const { return triangles_; }
    const std::vector<MeshMaterial>& materials() const { return materials_; }
    void addVertex(const MeshVertex& v) { vertices_.push_back(v); }
    void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint16_t material);

    // The box over every vertex.
    void bounds(Vec3& low, Vec3& high) const;

private:
    std::vector<MeshVertex> vertices_;
    std::vector<MeshTriangle> triangles_;
    std::vector<MeshMaterial> materials_;
};

// The material slots of a mesh, each with its texture chunk.
std::vector<assetwriter::MaterialSlot> materialSlots(const Mesh& mesh);

// A model of one atomic on one frame holding the mesh (at most 65535
// vertices): textured and modulated by the material colours; lit by the
// scene's lights, or (lit false) drawn at full brightness whatever the
// lights, as the sky is.
assetwriter::ClumpFields clumpFromMesh(const Mesh& mesh, bool lit = true);
std::vector<std::uint8_t> clumpBytes(const Mesh& mesh, bool lit = true);

// The light a world is lit with when it is made: the game lights its worlds
// from their vertex colours alone (its scene lights light only models), so a
// world carries the shading of its level's lights. Two directional lights
// (the direction each shines along) and an ambient colour, 0 to 1.
struct WorldLighting {
    Vec3 direction[2];
    float colour[2][3];
    float ambient[3];
};

// A world of the mesh: its triangles split by their centres along z at the
// given planes (ascending) into leaf sectors, each with the vertices it uses
// and a collision tree; with lighting, every vertex gets the colour the
// lights give it.
assetwriter::WorldFields worldFromMesh(const Mesh& mesh, const std::vector<float>& zSplits,
                                       const WorldLighting* lighting = nullptr);
std::vector<std::uint8_t> worldBytes(const Mesh& mesh, const std::vector<float>& zSplits,
                                     const WorldLighting* lighting = nullptr);

}  // namespace contentgen
