// Shared by the effect tests: the object-layer fixture with a camera being
// drawn (identity view unless a test sets one, so camera space is world
// space), the rotation table, engine render states kept in a table, and
// immediate-mode draws captured batch by batch instead of reaching a device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "../objects_test_support.h"
#include "engine/core/camera.h"
#include "engine/core/im3d.h"
#include "engine/core/matrix.h"

struct Pipeline;
struct Raster;

struct CapturedBatch {
    std::vector<Im3dVertex> vertices;
    bool hasMatrix = false;
    Matrix matrix{};
    std::int32_t primitive = 0;
    Raster* raster = nullptr;
};

class FxTest : public ObjectsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the pool's handler once, then the frame's slot compaction.
    static void step(GenObject* pool, std::int32_t frames = 1);
    static std::int32_t alpha(const ObjectSlot& slot);
    static std::int32_t vertexAlpha(const Im3dVertex& v) { return static_cast<std::int32_t>(v.colour >> 24); }
    static std::uint32_t vertexRgb(const Im3dVertex& v) { return v.colour & 0xFFFFFFu; }
    // A pool of the draw routine's kind with the slots given, for the draw tests.
    GenObject* drawPool(std::int32_t capacity, std::int32_t perRequest = 1);
    // Every pool global is empty again.
    static void expectNoPools();

    Camera* camera = nullptr;
    std::vector<CapturedBatch>& batches();
    std::map<std::int32_t, std::uint32_t>& states();
    std::vector<std::pair<std::int32_t, std::uint32_t>>& stateLog();

private:
    Pipeline* recorder = nullptr;
    Pipeline* savedPipelines[2] = {};
    void* savedSet = nullptr;
    void* savedGet = nullptr;
};
