#include "objects/script/object_defs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/anim/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "sound/sound_messages.h"

ObjDefTable objDefTable;

namespace {

struct KindWord {
    const char* word;
    std::int32_t kind;
};
constexpr KindWord kindWords[] = {
    {"basic", objDefKindBasic}, {"atom", objDefKindBasic},    {"anim", objDefKindAnim},
    {"lodanim", objDefKindLodAnim}, {"sparts", objDefKindSparts}, {"code", objDefKindCode},
    {"dff", objDefKindDff},     {"spart", objDefKindSpart},   {"light", objDefKindLight},
    {"alias", objDefKindAlias},
};

// While a definition file runs: its records and the next one to fill.
bool loading;
ObjDef* loadingDefs;
std::int32_t loadingCount;
std::int32_t loadingNext;

std::int32_t kindOfWord(const char* word)
{
    for (const KindWord& entry : kindWords) {
        if (std::strcmp(entry.word, word) == 0)
            return entry.kind;
    }
    return objDefKindNone;
}

// Case-insensitive order of a name against a stored lower-case name.
int compareName(const char* name, const char* stored)
{
    for (;; ++name, ++stored) {
        const auto a = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*name)));
        const auto b = static_cast<unsigned char>(*stored);
        if (a != b || a == 0)
            return a < b ? -1 : a > b ? 1 : 0;
    }
}

int compareDefs(const void* a, const void* b)
{
    return std::strcmp(static_cast<const ObjDef*>(a)->name, static_cast<const ObjDef*>(b)->name);
}

bool isModelKind(std::int32_t kind)
{
    return kind != objDefKindSparts && kind != objDefKindCode && kind != objDefKindAlias;
}

// Each atomic writes its box; the last one visited stays. A geometry of two
// vertices is a box marker: its second vertex is the upper corner, its first
// the lower, and it ends the visit.
Atomic* boxFromAtomic(Atomic* atomic, void* data)
{
    auto* box = static_cast<BoundingBox*>(data);
    Geometry* geometry = atomic->geometry;
    if (geometry && geometry->vertexCount == 2 && geometry->morphTargetCount > 0 && geometry->morphTargets &&
        geometry->morphTargets[0].positions) {
        box->max = geometry->morphTargets[0].positions[1];
        box->min = geometry->morphTargets[0].positions[0];
        return nullptr;
    }
    geometryComputeBounds(atomic, box);
    return atomic;
}

// The model file's variant: its last character replaced.
Clump* loadVariant(const char* path, char last)
{
    const std::size_t length = std::strlen(path);
    char* variant = scriptStringCopy(path);
    if (!variant || length == 0) {
        std::free(variant);
        return nullptr;
    }
    variant[length - 1] = last;
    Clump* clump = modelLoadDff(variant);
    std::free(variant);
    return clump;
}

void destroyAnimTable(ObjDef* def)
{
    ObjDefAnimTable* table = def->animTable;
    if (!table)
        return;
    for (std::int32_t i = 0; i < objDefAnimSlots; ++i) {
        if (table->animations[i] && !(table->entries[i] & objDefAnimShared))
            animDestroy(table->animations[i]);
    }
    std::free(table);
    def->animTable = nullptr;
}

void freeModels(ObjDef* def)
{
    for (std::int32_t i = 0; i < def->modelCount && i < modelSequenceLimit; ++i) {
        if (def->models[i] && def->models[i] != def->model && def->models[i] != def->secondModel)
            clumpDestroy(def->models[i]);
        def->models[i] = nullptr;
    }
    def->modelCount = 0;
    if (def->secondModel && def->secondModel != def->model)
        clumpDestroy(def->secondModel);
    def->secondModel = nullptr;
    if (def->model)
        clumpDestroy(def->model);
    def->model = nullptr;
    destroyAnimTable(def);
}

void freeRecord(ObjDef* def)
{
    freeModels(def);
    std::free(def->name);
    std::free(def->path);
    soundMsgFreeList(def);
    *def = ObjDef{};
    def->kind = objDefKindNone;
}

}  // namespace

std::int32_t objDefLoadTable(const char* path)
{
    if (loading) {
        scriptReport("a definition file cannot load another one: %s not loaded", path ? path : "");
        return 0;
    }
    objDefFreeTable();
    ScriptFile file{};
    scriptReadFile(&file, path);
    std::int32_t counts[3];
    scriptCountKeywords(&file, "define_obj:", nullptr, nullptr, counts);
    std::int32_t count = counts[0];
    if (count > objDefLimit) {
        scriptReport("%s: %d definitions; only the first %d are kept", path, count, objDefLimit);
        count = objDefLimit;
    }
    if (count == 0) {
        if (file.lineCount > 0)
            scriptReport("%s holds no \"define_obj:\" line", path ? path : "");
        scriptFileFree(&file);
        return 0;
    }
    auto* defs = static_cast<ObjDef*>(std::calloc(static_cast<std::size_t>(count), sizeof(ObjDef)));
    if (!defs) {
        scriptReport("no memory for %d definitions", count);
        scriptFileFree(&file);
        return 0;
    }
    for (std::int32_t i = 0; i < count; ++i)
        defs[i].kind = objDefKindNone;
    loading = true;
    loadingDefs = defs;
    loadingCount = count;
    loadingNext = 0;
    scriptRunLines(&file, -1, path);
    loading = false;
    scriptFileFree(&file);
    // Lines that were rejected left no record: the table holds the filled ones.
    objDefTable.defs = defs;
    objDefTable.count = loadingNext;
    loadingDefs = nullptr;
    for (std::int32_t i = 0; i < objDefTable.count; ++i)
        scriptLowerCase(defs[i].name);
    std::qsort(defs, static_cast<std::size_t>(objDefTable.count), sizeof(ObjDef), compareDefs);
    return 1;
}

std::int32_t define_objCmdExe(ScriptLine* line, std::int32_t* state)
{
    const std::int32_t args = scriptArgsLeft(line);
    if (!loading || args < 3 || loadingNext >= loadingCount)
        return 0;
    const std::int32_t index = loadingNext++;
    *state = index;
    ObjDef* def = &loadingDefs[index];
    def->name = scriptStringCopy(scriptArgNext(line));
    char kindWord[16];
    std::strncpy(kindWord, scriptArgNext(line), sizeof kindWord - 1);
    kindWord[sizeof kindWord - 1] = '\0';
    scriptLowerCase(kindWord);
    def->kind = kindOfWord(kindWord);
    if (args > 4) {
        def->flags |= scriptArgBool(line) ? objDefFlagPVariant : 0;
        def->flags |= scriptArgBool(line) ? objDefFlagCVariant : 0;
    }
    def->path = scriptStringCopy(scriptArgNext(line));
    if (def->kind == objDefKindAlias)
        scriptLowerCase(def->path);
    if (args == 4 || args == 6) {
        // "<word> <set-up name>": the name after the first blank.
        char* text = scriptStringCopy(scriptArgNext(line));
        scriptLowerCase(text);
        const char* blank = text ? std::strchr(text, ' ') : nullptr;
        if (blank) {
            char name[256];
            std::snprintf(name, sizeof name, "%s", blank + 1);
            if (SetupAsEntry* entry = scriptFindSetupAs(name))
                def->setup = entry->routine;
            else
                scriptReport("unknown set-up name \"%.64s\"", name);
        }
        std::free(text);
    }
    if (!def->name)
        def->name = scriptStringCopy("");
    return 1;
}

std::int32_t objDefFindByName(const char* name)
{
    if (!name || !objDefTable.defs || objDefTable.count < 1)
        return -1;
    std::int32_t low = 0;
    std::int32_t high = objDefTable.count - 1;
    while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        const int order = compareName(name, objDefTable.defs[middle].name ? objDefTable.defs[middle].name : "");
        if (order == 0)
            return middle;
        if (order > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

std::int32_t objDefFindResolved(const char* name)
{
    return objDefLoadModel(objDefFindByName(name));
}

ObjDef* objDefGet(std::int32_t index)
{
    if (index < 0 || index >= objDefTable.count || !objDefTable.defs)
        return nullptr;
    return &objDefTable.defs[index];
}

std::int32_t objDefAliasStep(std::int32_t index)
{
    ObjDef* def = objDefGet(index);
    if (!def || def->kind != objDefKindAlias)
        return -1;
    return objDefFindByName(def->path);
}

std::int32_t objDefResolve(std::int32_t index)
{
    if (!objDefGet(index))
        return -1;
    // A chain longer than the table repeats a definition: stop there.
    for (std::int32_t steps = 0; steps <= objDefTable.count; ++steps) {
        const std::int32_t next = objDefAliasStep(index);
        if (next < 0 || next == index)
            return index;
        index = next;
    }
    return index;
}

std::int32_t objDefLoadModel(std::int32_t index)
{
    const std::int32_t final = objDefResolve(index);
    ObjDef* def = objDefGet(final);
    if (!def)
        return -1;
    if (def->model || def->kind == objDefKindSparts || def->kind == objDefKindCode)
        return index;
    if (!isModelKind(def->kind) || !def->path || !def->path[0])
        return -1;
    switch (def->kind) {
    case objDefKindLodAnim:
        def->model = modelLoadLodSequence(def->path);
        break;
    case objDefKindSequence:
        def->model = modelLoadDffSequence(def);
        break;
    default:
        def->model = loadVariant(def->path, (def->flags & objDefFlagPVariant) ? 'p' : 'f');
        if (def->flags & objDefFlagCVariant)
            def->secondModel = loadVariant(def->path, 'c');
        break;
    }
    if (!def->model) {
        scriptReport("definition \"%.64s\": model \"%.128s\" cannot be loaded", def->name, def->path);
        return -1;
    }
    clumpVisitAtomics(def->model, boxFromAtomic, &def->box);
    if (def->kind == objDefKindAnim || def->kind == objDefKindLodAnim || def->kind == objDefKindSequence) {
        if (!def->animTable)
            def->animTable = static_cast<ObjDefAnimTable*>(std::calloc(1, sizeof(ObjDefAnimTable)));
    }
    if (def->setup)
        scriptContinueFlag = def->setup(0, final);
    return index;
}

std::int32_t objDefUsable(std::int32_t index)
{
    const ObjDef* def = objDefGet(index);
    return def && (def->model || def->kind == objDefKindSparts || def->kind == objDefKindCode) ? 1 : 0;
}

std::int32_t objDefUsableKind(std::int32_t index)
{
    return objDefUsable(index) ? objDefTable.defs[index].kind : -1;
}

ObjDefAnimTable* objDefAnimTable(std::int32_t index)
{
    ObjDef* def = objDefGet(objDefResolve(index));
    return def ? def->animTable : nullptr;
}

void objDefFreeModels()
{
    for (std::int32_t i = 0; i < objDefTable.count && objDefTable.defs; ++i)
        freeModels(&objDefTable.defs[i]);
}

void objDefFreeTable()
{
    if (objDefTable.defs) {
        for (std::int32_t i = 0; i < objDefTable.count; ++i)
            freeRecord(&objDefTable.defs[i]);
    }
    std::free(objDefTable.defs);
    objDefTable = ObjDefTable{};
}
