// The engine started on the Direct3D 8 driver over FakeDevice with the world
// library attached, so that the driver's pipelines are the defaults; and
// helpers that make geometries, atomics, mesh headers and worlds in code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "d3d8_fixture.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_mesh_instance.h"
#include "engine/d3d8/d3d8_pipelines.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_pipeline.h"

using Triangle = std::array<std::uint16_t, 3>;

// Collects what the pipeline tests build, so that a test can make engine objects freely and leave
// their release to the fixture. A test calls startWorld first; the helpers then make objects
// through the engine and record each one in a list by kind. TearDown walks those lists, users
// before the things they use, and only then hands over to the base fixture. Geometry contents
// follow from the vertex number, so a test can work out what a draw should hold, and
// drawnPositions reads back what the fake device was given.
class PipelineTest : public D3d8Test {
protected:
    // Order matters: atomics go before the geometries they draw, and geometries and headers before
    // the materials they name. The base class comes last, after every recorded object has been
    // given up.
    void TearDown() override
    {
        for (Atomic* a : atomics_) {
            // The frame pointer is read while the atomic still exists, because the atomic cannot
            // be read once destroyed. The frame is destroyed separately.
            TransformFrame* f = a->object.parent;
            atomicDestroy(a);
            if (f)
                frameDestroy(f);
        }
        atomics_.clear();
        destroyLights();
        for (Geometry* g : geometries_)
            geometryRelease(g);
        geometries_.clear();
        for (MeshHeader* h : headers_)
            meshHeaderDestroy(h);
        headers_.clear();
        for (Material* m : materials_)
            materialRelease(m);
        materials_.clear();
        for (SceneWorld* w : worlds_)
            worldDestroy(w);
        worlds_.clear();
        // Tests point currentWorld at a world from the list just destroyed, so the pointer is
        // cleared before the base teardown runs. The engine pointer is tested first because it may
        // be null here.
        if (renderEngine)
            renderEngine->currentWorld = nullptr;
        D3d8Test::TearDown();
    }

    // Initialise, attach the world library as the game does, open, start,
    // and open a scene to draw in.
    bool startWorld(std::size_t arenaSize = 0x40000)
    {
        // The driver is installed before the engine is initialised, and the world library attached
        // between initialising and opening. Each step runs only if the one before succeeded, so a
        // false result can leave the engine partly started.
        d3d8DriverInstall();
        if (!renderEngineInitialise(nullptr, 0, arenaSize) || !worldPluginAttach())
            return false;
        RenderEngineOpenParams params{window.hwnd()};
        return renderEngineOpen(&params) && renderEngineStart() && d3d8BeginScene();
    }

    Material* material(std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255, std::uint8_t a = 255)
    {
        Material* m = materialCreate();
        m->colour = ColourRGBA{r, g, b, a};
        materials_.push_back(m);
        return m;
    }

    // A header made by hand, as a reader makes one: one block, the next
    // serial.
    MeshHeader* header(std::uint32_t flags, const std::vector<std::pair<Material*, std::vector<std::uint16_t>>>& meshes)
    {
        // Counted first because the header, its meshes and all their indices share one allocation.
        // Meshes of 6 and 3 indices need 18 bytes after the two Mesh records.
        std::size_t indices = 0;
        for (const auto& m : meshes)
            indices += m.second.size();
        auto* h = static_cast<MeshHeader*>(
            engineAlloc(sizeof(MeshHeader) + sizeof(Mesh) * meshes.size() + 2 * indices, 0x30502));
        h->flags = flags;
        h->meshCount = static_cast<std::uint16_t>(meshes.size());
        h->serial = binMeshNextSerial();
        h->totalIndices = static_cast<std::uint32_t>(indices);
        h->firstMeshOffset = 0;
        Mesh* out = meshHeaderMeshes(h);
        // The indices begin just past the last Mesh, and each mesh points into this run. With 6
        // and 3 indices, the second mesh starts 6 entries in.
        auto* next = reinterpret_cast<std::uint16_t*>(out + meshes.size());
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            out[i].indices = next;
            out[i].indexCount = static_cast<std::uint32_t>(meshes[i].second.size());
            out[i].material = meshes[i].first;
            std::memcpy(next, meshes[i].second.data(), 2 * meshes[i].second.size());
            next += meshes[i].second.size();
        }
        headers_.push_back(h);
        return h;
    }

    // A geometry of the vertices and triangles; triangle i names material
    // materialOf[i] (0 without the list). Positions along a grid unless given;
    // normals up, pre-lit colours and texture coordinates made from the
    // vertex number.
    Geometry* geometry(std::int32_t vertices, const std::vector<Triangle>& triangles, std::uint32_t flags,
                       std::vector<Material*> list = {}, std::vector<std::uint16_t> materialOf = {})
    {
        Geometry* g = geometryCreate(vertices, static_cast<std::int32_t>(triangles.size()), flags);
        if (!g)
            return nullptr;
        // Recorded before it is filled, so TearDown releases it even when geometryEndEdit returns
        // null.
        geometries_.push_back(g);
        // Without a list, one opaque white material is added, so that material 0 exists for the
        // triangles.
        if (list.empty())
            list.push_back(material());
        for (Material* m : list)
            materialListAppendMaterial(&g->materials, m);
        for (std::int32_t v = 0; v < vertices; ++v) {
            // Ten vertices to a row, using integer division: vertex 13 lies at (3, 1, 1). Tests
            // recover the number as x + 10 * y.
            g->morphTargets[0].positions[v] = Vector3{static_cast<float>(v % 10), static_cast<float>(v / 10), 1.0f};
            if (g->morphTargets[0].normals)
                g->morphTargets[0].normals[v] = Vector3{0.0f, 1.0f, 0.0f};
            if (g->prelit)
                g->prelit[v] = ColourRGBA{static_cast<std::uint8_t>(v), 100, 200, 255};
            // In set 1, vertex 13 gets (6.5, 1), so both the vertex and the set show in the
            // values.
            for (int s = 0; s < g->texCoordSetCount; ++s)
                g->texCoords[s][v] = TexCoords{static_cast<float>(v) * 0.5f, static_cast<float>(s)};
        }
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k)
                g->triangles[t].vertex[k] = triangles[t][static_cast<std::size_t>(k)];
            // A materialOf that is not empty must have an entry for every triangle.
            g->triangles[t].material = materialOf.empty() ? 0 : materialOf[t];
        }
        // A fixed sphere, not one computed from the vertices. It holds the grid up to row 13,
        // whose corner (0, 13) is about 9.4 from the centre; the view tests rely on these numbers.
        g->morphTargets[0].sphere = BoundingSphere{{5.0f, 5.0f, 1.0f}, 10.0f};
        return geometryEndEdit(g);
    }

    // An atomic of the geometry on a frame of its own at p.
    Atomic* atomic(Geometry* g, Vector3 p = {0.0f, 0.0f, 0.0f})
    {
        Atomic* a = atomicCreate();
        atomicSetGeometry(a, g, 0);
        // Each atomic has its own frame, so moving one leaves others that share the geometry where
        // they are.
        TransformFrame* f = frameCreate();
        frameTranslate(f, &p, matrixCombineReplace);
        atomicAttachToFrame(a, f);
        atomics_.push_back(a);
        return a;
    }

    // Writes the fields as a world chunk and reads it back through the engine's stream reader.
    // Returns null if the chunk is not found or not read, and records only a world that was made.
    SceneWorld* readWorld(const assetwriter::WorldFields& fields)
    {
        assetwriter::ChunkWriter w;
        assetwriter::worldChunk(w, fields);
        std::vector<std::uint8_t> bytes = w.data();
        MemoryReader in(bytes);
        SceneWorld* world = streamSeekChunk(in.get(), chunkWorld, nullptr, nullptr) ? worldStreamRead(in.get()) : nullptr;
        if (world)
            worlds_.push_back(world);
        return world;
    }

    // Lights join the world; destroying the world does not destroy them.
    Light* light(std::uint8_t kind, ColourReal colour, Vector3 at = {0, 0, 0}, float radius = 0.0f,
                 std::uint8_t flags = lightLightsAtomics | lightLightsWorld)
    {
        Light* l = lightCreate(kind);
        lightSetColour(l, &colour);
        l->radius = radius;
        // Replaces the whole flag byte, so the caller's flags alone decide whether the light
        // reaches atomics, sectors or both.
        l->object.flags = flags;
        TransformFrame* f = frameCreate();
        frameTranslate(f, &at, matrixCombineReplace);
        objectSetParentFrame(&l->object, f);
        lights_.push_back(l);
        return l;
    }

    // Clears the list as well, so a test may call this early and TearDown then finds no lights
    // left.
    void destroyLights()
    {
        for (Light* l : lights_) {
            TransformFrame* f = l->object.parent;
            lightDestroy(l);
            frameDestroy(f);
        }
        lights_.clear();
    }

    // The positions (the first three floats of each vertex) a draw read.
    std::vector<Vector3> drawnPositions(std::size_t drawIndex)
    {
        std::vector<Vector3> out;
        const FakeDraw& d = fake.draws().at(drawIndex);
        // Stops when less than a whole vertex remains: 100 bytes at stride 36 give two positions.
        // The stride must not be zero, or the loop would not advance.
        for (std::size_t at = 0; at + d.stride <= d.vertices.size(); at += d.stride) {
            Vector3 p;
            std::memcpy(&p, &d.vertices[at], 12);
            out.push_back(p);
        }
        return out;
    }

    // TearDown releases each entry once. A test that makes an object without the helpers can add
    // it here, and one that destroys a recorded object must remove it.
    std::vector<Atomic*> atomics_;
    std::vector<Geometry*> geometries_;
    std::vector<MeshHeader*> headers_;
    std::vector<Material*> materials_;
    std::vector<SceneWorld*> worlds_;
    std::vector<Light*> lights_;
};
