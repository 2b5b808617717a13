// Shared by the object-layer tests: an engine with the world library, the
// animation plug-ins, skins and material effects attached (every engine
// object counted, so that a reclaim can be shown to leave nothing behind),
// a pool emptied before and after each test, and models and definitions
// built in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "objects/objdef.h"
#include "objects/objects.h"
#include "test_device.h"
#include "world_test_support.h"

struct Clump;
struct Geometry;

bool attachObjectsForTests();

// A clump of one atomic on a geometry of three vertices (one triangle)
// spanning the box (-1, 0, -2) to (1, 2, 2); with a marker, a two-vertex
// atomic is added first, which the pool must pass over.
Clump* makeModel(bool withMarker = false);

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a definition to the table and returns its index; the table is
    // rebuilt from `definitions` each time.
    std::int32_t define(const char* name, std::int32_t kind, Clump* model = nullptr,
                        ObjSetupRoutine setup = nullptr, const char* path = nullptr);
    ObjDef& definition(std::int32_t index) { return table[static_cast<std::size_t>(index)]; }
    // Every object destroyed and reclaimed, every definition model freed.
    void clearAll();
    void expectNothingLeft(const char* what = "");

    std::vector<ObjDef> table;
    std::deque<std::string> texts;
    TestEngine engine{0x40000, attachObjectsForTests};
};
