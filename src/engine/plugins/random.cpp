#include "engine/plugins/random.h"

#include <cstdlib>

namespace {

constexpr int tableWords = 31;
constexpr int discardedDraws = 310;

RandomPluginData generator;

std::uint32_t draw(RandomPluginData& g)
{
    *g.front += *g.rear;
    std::uint32_t result = *g.front >> 1;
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

void* randomPluginOpen(void* instance)
{
    auto* table = static_cast<std::uint32_t*>(std::malloc(tableWords * sizeof(std::uint32_t)));
    if (!table)
        return nullptr;
    generator.table = table;
    generator.end = table + tableWords;
    fill(generator, randomDefaultSeed);
    return instance;
}

void* randomPluginClose(void* instance)
{
    std::free(generator.table);
    generator = RandomPluginData{};
    return instance;
}

std::uint32_t randomSeed(std::uint32_t seed)
{
    return generator.table ? fill(generator, seed) : 0;
}

std::uint32_t randomNext()
{
    return generator.table ? draw(generator) : 0;
}
