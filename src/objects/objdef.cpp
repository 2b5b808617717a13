/*
 * Looks up object definitions by name and releases the models they hold. The lookup is a binary
 * search, so the table must be sorted by lower-case name in byte order. Release clears each
 * pointer and count as it goes, so a second pass finds no models.
 */
#include "objects/objdef.h"

#include <cctype>

#include "engine/world/atomic.h"

ObjDef* objDefTable;
std::int32_t objDefCount;

namespace {

// Case-insensitive order of a name against a stored lower-case name.
int compareName(const char* name, const char* stored)
{
    // Only the searched name is lowered; a stored capital would never match.
    for (;; ++name, ++stored) {
        const auto a = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*name)));
        const auto b = static_cast<unsigned char>(*stored);
        if (a != b || a == 0)
            return a < b ? -1 : a > b ? 1 : 0;
    }
}

}  // namespace

std::int32_t objDefFindByName(const char* name)
{
    if (!name || !objDefTable || objDefCount < 1)
        return -1;
    std::int32_t low = 0;
    std::int32_t high = objDefCount - 1;
    while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        // A missing name counts as empty and so belongs at the front of the table.
        const int order = compareName(name, objDefTable[middle].name ? objDefTable[middle].name : "");
        if (order == 0)
            return middle;
        if (order > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

void objDefReleaseModels(ObjDef* def)
{
    for (std::int32_t i = 0; i < def->modelCount && i < objDefModelLimit; ++i) {
        // A clump shared with model or secondModel is left to the steps below, which would
        // otherwise destroy it again.
        if (def->models[i] && def->models[i] != def->model && def->models[i] != def->secondModel)
            clumpDestroy(def->models[i]);
        def->models[i] = nullptr;
    }
    def->modelCount = 0;
    if (def->secondModel && def->secondModel != def->model)
        clumpDestroy(def->secondModel);
    def->secondModel = nullptr;
    if (def->partModel && def->partModel != def->model)
        clumpDestroy(def->partModel);
    def->partModel = nullptr;
    if (def->model)
        clumpDestroy(def->model);
    def->model = nullptr;
    objDefReleaseAnimTable(def);
}

void objDefFreeModels()
{
    for (std::int32_t i = 0; i < objDefCount && objDefTable; ++i)
        objDefReleaseModels(&objDefTable[i]);
}
