// The level's group table: groups of items that the level script builds, each
// item owning two heap blocks. Here in the kit, beside the block pool that frees it.
#pragma once

#include <cstdint>

struct LevelGroupItem {
    void* first;
    void* second;
};

struct LevelGroup {
    std::int32_t itemCount;
    LevelGroupItem* items;
};

struct LevelGroupTable {
    std::int32_t groupCount;
    LevelGroup* groups;
};
extern LevelGroupTable levelGroupTable;
