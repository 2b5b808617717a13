/*
 * Turns the "define_obj:" lines of a definition file into an array of records sorted by name, and
 * loads a record's model when it is first asked for. objDefLoadTable sizes the array by counting
 * the lines, then runs the file; define_objCmdExe fills one record per accepted line through the
 * shared loading variables. Lower-casing and sorting come last, so an index is a place in the
 * finished table and stays good until the table is replaced. A lookup goes from name to index,
 * along aliases to the record that has the model, and there to its box, animation table and
 * phase-0 set-up.
 */
#include "objects/script/object_defs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/engine/engine_util.h"
#include "objects/world_models.h"
#include "engine/anim/anim.h"
#include "engine/core/string_funcs.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"
#include "sound/sound.h"


namespace {

struct KindWord {
    const char* word;
    std::int32_t kind;
};
// Words are compared after define_objCmdExe has lower-cased them, so an entry with a capital would
// not match.
constexpr KindWord kindWords[] = {
    {"basic", objKindBasic}, {"atom", objKindBasic},    {"anim", objKindAnimated},
    {"lodanim", objKindSequence}, {"sparts", objKindEffect}, {"code", objKindCode},
    {"dff", objKindDff},     {"spart", objKindSpart},   {"light", objKindLight},
    {"alias", objKindAlias},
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
    return -1;
}

// Plain byte order on names already in lower case; the binary search by name depends on it.
int compareDefs(const void* a, const void* b)
{
    return std::strcmp(static_cast<const ObjDef*>(a)->name, static_cast<const ObjDef*>(b)->name);
}

bool isModelKind(std::int32_t kind)
{
    return kind != objKindEffect && kind != objKindCode && kind != objKindAlias;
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
    // "barrel_x" with 'p' gives "barrel_p". An empty path has no last character, and length - 1
    // would wrap round, so it gives null.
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

void freeRecord(ObjDef* def)
{
    objDefReleaseModels(def);
    std::free(def->name);
    std::free(def->path);
    soundMsgFreeList(&def->soundMessages);
    *def = ObjDef{};
    def->kind = -1;
}

}  // namespace

std::int32_t objDefLoadTable(const char* path)
{
    // The flag is up while scriptRunLines runs, so a line that comes back here is turned away
    // before it can replace the half-filled array.
    if (loading) {
        scriptReport("a definition file cannot load another one: %s not loaded", path ? path : "");
        return 0;
    }
    // Objects keep their definition's index, name and models.
    for (const GenObject& object : objectPool) {
        if (objectIsLive(&object) && object.definition >= 0) {
            scriptReport("definitions cannot change while objects use them: %s not loaded", path ? path : "");
            return 0;
        }
    }
    // The old table is gone from here on, even when the new file turns out to be empty and the
    // result is 0.
    objDefFreeTable();
    ScriptFile file{};
    scriptReadFile(&file, path);
    std::int32_t counts[3];
    scriptCountKeywords(&file, "define_obj:", nullptr, nullptr, counts);
    std::int32_t count = counts[0];
    if (count > objDefTableLimit) {
        scriptReport("%s: %d definitions; only the first %d are kept", path, count, objDefTableLimit);
        count = objDefTableLimit;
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
    // calloc leaves kind at 0; -1 marks a record that no line has filled.
    for (std::int32_t i = 0; i < count; ++i)
        defs[i].kind = -1;
    loading = true;
    loadingDefs = defs;
    loadingCount = count;
    loadingNext = 0;
    scriptRunLines(&file, -1, path);
    loading = false;
    scriptFileFree(&file);
    // Lines that were rejected left no record: the table holds the filled ones.
    objDefTable = defs;
    // loadingNext moves on for accepted lines alone, so the filled records lie together at the
    // front: ten lines with two rejected give a count of 8.
    objDefCount = loadingNext;
    loadingDefs = nullptr;
    for (std::int32_t i = 0; i < objDefCount; ++i)
        stringToLower(defs[i].name);
    // Must follow the lower-casing, since capitals sort before small letters ("Zed" before
    // "apple"). Sorting moves records, so the index define_objCmdExe put in its state no longer
    // names the same one.
    std::qsort(defs, static_cast<std::size_t>(objDefCount), sizeof(ObjDef), compareDefs);
    return 1;
}

// The argument count, taken before any is read, decides the layout. Three are name, kind and path;
// four add a set-up text at the end; five put two flags before the path; six have both. Fewer than
// three, or a line beyond the array, is refused with 0 and uses no record.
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
    // strncpy writes no end mark when the word fills the space, hence the explicit one; a word is
    // cut to 15 characters.
    std::strncpy(kindWord, scriptArgNext(line), sizeof kindWord - 1);
    kindWord[sizeof kindWord - 1] = '\0';
    stringToLower(kindWord);
    def->kind = kindOfWord(kindWord);
    if (args > 4) {
        def->flags |= scriptArgBool(line) ? objDefLoadVariantP : 0;
        def->flags |= scriptArgBool(line) ? objDefLoadVariantC : 0;
    }
    def->path = scriptStringCopy(scriptArgNext(line));
    // An alias's path is the name of another definition, and the table's names are in lower case.
    if (def->kind == objKindAlias)
        stringToLower(def->path);
    if (args == 4 || args == 6) {
        // "<word> <set-up name>": the name after the first blank.
        char* text = scriptStringCopy(scriptArgNext(line));
        stringToLower(text);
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
    // The lower-casing and the sort read each name as a string, so a missing one becomes empty.
    if (!def->name)
        def->name = scriptStringCopy("");
    return 1;
}

std::int32_t objDefFindResolved(const char* name)
{
    return objDefLoadModel(objDefFindByName(name));
}

std::int32_t objDefAliasStep(std::int32_t index)
{
    ObjDef* def = objDefGet(index);
    if (!def || def->kind != objKindAlias)
        return -1;
    return objDefFindByName(def->path);
}

// The model is kept in the record at the end of the alias chain, but the given index is returned:
// if 4 is an alias of 9, record 9 gets the model and the result is 4. Aliases of one definition
// thus share its model. A second call returns early and does not repeat the set-up; after a
// failure the model is still null, so the next call tries again.
std::int32_t objDefLoadModel(std::int32_t index)
{
    const std::int32_t final = objDefResolveAlias(index);
    ObjDef* def = objDefGet(final);
    if (!def)
        return -1;
    if (def->model || def->kind == objKindEffect || def->kind == objKindCode)
        return index;
    if (!isModelKind(def->kind) || !def->path || !def->path[0])
        return -1;
    switch (def->kind) {
    case objKindSequence:
        def->model = modelLoadLodSequence(def->path);
        break;
    case objKindParts:
        def->model = modelLoadDffSequence(def);
        break;
    default:
        def->model = loadVariant(def->path, (def->flags & objDefLoadVariantP) ? 'p' : 'f');
        // The second model is optional: if it fails to load, the definition is still usable.
        if (def->flags & objDefLoadVariantC)
            def->secondModel = loadVariant(def->path, 'c');
        break;
    }
    if (!def->model) {
        scriptReport("definition \"%.64s\": model \"%.128s\" cannot be loaded", def->name, def->path);
        return -1;
    }
    clumpVisitAtomics(def->model, boxFromAtomic, &def->box);
    if (def->kind == objKindAnimated || def->kind == objKindSequence || def->kind == objKindParts) {
        if (!def->animTable)
            def->animTable = static_cast<ObjAnimTable*>(std::calloc(1, sizeof(ObjAnimTable)));
    }
    // Runs once the model, box and animation table are in place. In phase 0 the second argument is
    // a definition index, not an object index.
    if (def->setup)
        scriptContinueFlag = def->setup(0, final);
    return index;
}

// Looks at the record itself and follows no alias, so callers holding an alias index must resolve
// it first.
std::int32_t objDefUsable(std::int32_t index)
{
    const ObjDef* def = objDefGet(index);
    return def && (def->model || def->kind == objKindEffect || def->kind == objKindCode) ? 1 : 0;
}

std::int32_t objDefUsableKind(std::int32_t index)
{
    return objDefUsable(index) ? objDefTable[index].kind : -1;
}

// Null until objDefLoadModel has loaded a model of a kind that gets a table.
ObjAnimTable* objDefAnimTable(std::int32_t index)
{
    ObjDef* def = objDefGet(objDefResolveAlias(index));
    return def ? def->animTable : nullptr;
}

// Leaves an empty table behind, so it can be called again or before any load.
void objDefFreeTable()
{
    if (objDefTable) {
        for (std::int32_t i = 0; i < objDefCount; ++i)
            freeRecord(&objDefTable[i]);
    }
    std::free(objDefTable);
    objDefTable = nullptr;
    objDefCount = 0;
}
