/*
 * Keeps a table of 31 words in the engine instance and draws numbers by adding one word onto
 * another while two pointers circle the table. Opening allocates and seeds the table, then records
 * its offset, through which seeding and drawing find it; closing frees the table and withdraws the
 * offset, after which both yield 0.
 */
#include "engine/plugins/random.h"

#include "engine/core/engine.h"

namespace {

constexpr int tableWords = 31;
// Ten rounds of the 31-word table, so each word has been updated ten times before randomNext draws
// from it.
constexpr int discardedDraws = 310;
constexpr std::uint32_t hintTable = 0x4010C;

// Where the open plug-in's data lies in the instance; -1 while closed.
std::int32_t openOffset = -1;

RandomPluginData* generator()
{
    auto* data = static_cast<RandomPluginData*>(renderEnginePluginData(openOffset));
    return data && data->table ? data : nullptr;
}

std::uint32_t draw(RandomPluginData& g)
{
    *g.front += *g.rear;
    std::uint32_t result = *g.front >> 1;
    // The pointers stay three words apart around the table, so at most one wraps in a draw: front
    // goes from word 30 to 0 while rear goes from 27 to 28.
    if (++g.front >= g.end) {
        g.front = g.table;
        ++g.rear;
    } else if (++g.rear >= g.end) {
        g.rear = g.table;
    }
    return result;
}

std::uint32_t fill(RandomPluginData& g, std::uint32_t seed)
{
    g.table[0] = seed;
    for (int i = 1; i < tableWords; ++i)
        g.table[i] = g.table[i - 1] * 1103515245u + 12345u;
    g.front = g.table + 3;
    g.rear = g.table;
    std::uint32_t last = 0;
    for (int i = 0; i < discardedDraws; ++i)
        last = draw(g);
    return last;
}

}  // namespace

bool randomPluginAttach()
{
    return renderEngineRegisterPlugin(sizeof(RandomPluginData), randomPluginId, randomPluginOpen,
                                      randomPluginClose) >= 0;
}

void* randomPluginOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<RandomPluginData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    auto* table = static_cast<std::uint32_t*>(engineAlloc(tableWords * sizeof(std::uint32_t), hintTable));
    if (!table)
        return nullptr;
    data->table = table;
    data->end = table + tableWords;
    fill(*data, randomDefaultSeed);
    // Set last, so generator() finds the data only once the table is filled.
    openOffset = offset;
    return instance;
}

void* randomPluginClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<RandomPluginData*>(renderEnginePluginData(offset));
    if (data) {
        engineFree(data->table);
        *data = RandomPluginData{};
    }
    openOffset = -1;
    return instance;
}

std::uint32_t randomSeed(std::uint32_t seed)
{
    RandomPluginData* g = generator();
    return g ? fill(*g, seed) : 0;
}

std::uint32_t randomNext()
{
    RandomPluginData* g = generator();
    return g ? draw(*g) : 0;
}
