/*
 * Builds the node graph in two stages: script lines fill the tables by index, then aiNodesLink
 * turns the name pairs of the connectors into direct pointers between nodes. The next field of
 * each table hands out records in order, and the setters use the index so obtained. Links point
 * into the node array itself, so they are valid only as long as that array. The tables own their
 * names, and the nodes also their links and extra data, all released by the free routines.
 */
#include "objects/script/ai_network.h"

#include <cstdlib>
#include <cstring>

#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"

AiNodeTable aiNodeTable{nullptr, 0, -1};
AiConnectorTable aiConnectorTable{nullptr, 0, -1};

namespace {

constexpr float aiNodeDefaultRadius = 0.1f;

// A null name equals nothing, not even another null, so unnamed nodes and half-filled connectors
// never match.
bool sameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Names are stored lower-case on both sides.
std::int32_t findNode(const char* name)
{
    for (std::int32_t i = 0; i < aiNodeTable.count && aiNodeTable.nodes; ++i) {
        if (sameName(aiNodeTable.nodes[i].name, name))
            return i;
    }
    return -1;
}

// Overwrites the pointers without freeing them; whatever the node owns must be released first.
void resetNode(AiNode* node)
{
    *node = AiNode{};
    node->radius = aiNodeDefaultRadius;
    node->index = -1;
    node->linkCount = -1;
}

}  // namespace

void aiNetworkBuild()
{
    ScriptFile file{};
    scriptReadFile(&file, levelPaths.layout);
    aiNetworkBuildFrom(&file, levelPaths.layout);
    scriptFileFree(&file);
}

void aiNetworkBuildFrom(ScriptFile* file, const char* name)
{
    // Both tables are emptied first, so a file without AI blocks leaves no network from an earlier
    // build.
    aiConnectorsFree();
    aiNodesFree();
    std::int32_t counts[3];
    // Counting comes before the run because the tables do not grow while the lines are executed.
    scriptCountKeywords(file, "begin_ai_object:", "begin_ai_connector:", nullptr, counts);
    if (counts[0] > 0)
        aiNodeTableMake(counts[0]);
    if (counts[1] > 0)
        aiConnectorTableMake(counts[1]);
    scriptRunLines(file, -1, name);
    // Linking waits until the whole file has run: a connector may name a node defined further
    // down, and the distances need the final positions.
    if (aiNodeTable.count > 0 && aiConnectorTable.count > 0)
        aiNodesLink();
    aiConnectorsFree();
}

std::int32_t aiNodeTableMake(std::int32_t count)
{
    // A count below 1 is no failure and leaves an existing table untouched.
    if (count < 1)
        return 1;
    aiNodesFree();
    aiNodeTable.nodes = static_cast<AiNode*>(std::calloc(static_cast<std::size_t>(count), sizeof(AiNode)));
    if (!aiNodeTable.nodes)
        return 0;
    for (std::int32_t i = 0; i < count; ++i) {
        resetNode(&aiNodeTable.nodes[i]);
        aiNodeTable.nodes[i].index = i;
    }
    // Set only after the allocation succeeded; on failure the table stays as aiNodesFree left it,
    // empty.
    aiNodeTable.count = count;
    aiNodeTable.next = 0;
    return 1;
}

std::int32_t aiConnectorTableMake(std::int32_t count)
{
    if (count < 1)
        return 1;
    aiConnectorsFree();
    aiConnectorTable.connectors =
        static_cast<AiConnector*>(std::calloc(static_cast<std::size_t>(count), sizeof(AiConnector)));
    if (!aiConnectorTable.connectors)
        return 0;
    aiConnectorTable.count = count;
    aiConnectorTable.next = 0;
    return 1;
}

std::int32_t aiNodeNext(char* name)
{
    if (aiNodeTable.count < 1 || aiNodeTable.next < 0 || aiNodeTable.next >= aiNodeTable.count) {
        std::free(name);
        return -1;
    }
    const std::int32_t index = aiNodeTable.next;
    // With 3 nodes the calls return 0, 1 and 2; the last of them sets next to -1, and further
    // calls return -1.
    aiNodeTable.next = index + 1 < aiNodeTable.count ? index + 1 : -1;
    AiNode* node = &aiNodeTable.nodes[index];
    std::free(node->name);
    scriptLowerCase(name);
    node->name = name;
    return index;
}

std::int32_t aiConnectorNext()
{
    if (aiConnectorTable.count < 1 || aiConnectorTable.next < 0 || aiConnectorTable.next >= aiConnectorTable.count)
        return -1;
    const std::int32_t index = aiConnectorTable.next;
    aiConnectorTable.next = index + 1 < aiConnectorTable.count ? index + 1 : -1;
    return index;
}

AiNode* aiNodeGet(std::int32_t index)
{
    if (index < 0 || index >= aiNodeTable.count || !aiNodeTable.nodes)
        return nullptr;
    return &aiNodeTable.nodes[index];
}

AiConnector* aiConnectorGet(std::int32_t index)
{
    if (index < 0 || index >= aiConnectorTable.count || !aiConnectorTable.connectors)
        return nullptr;
    return &aiConnectorTable.connectors[index];
}

void aiNodeSetPosition(std::int32_t index, float a, float b, float c)
{
    if (AiNode* node = aiNodeGet(index))
        node->position = Vector3{a, b, c};
}

void aiNodeSetRotation(std::int32_t index, float a, float b, float c)
{
    if (AiNode* node = aiNodeGet(index))
        node->rotation = Vector3{a, b, c};
}

void aiNodeSetScale(std::int32_t index, float a, float b, float c)
{
    if (AiNode* node = aiNodeGet(index))
        node->scale = Vector3{a, b, c};
}

void aiConnectorSetFirst(std::int32_t index, char* name)
{
    AiConnector* connector = aiConnectorGet(index);
    // The caller has given the name away, so it has to be freed here when there is no record to
    // hold it.
    if (!connector) {
        std::free(name);
        return;
    }
    scriptLowerCase(name);
    std::free(connector->first);
    connector->first = name;
}

void aiConnectorSetSecond(std::int32_t index, char* name)
{
    AiConnector* connector = aiConnectorGet(index);
    if (!connector) {
        std::free(name);
        return;
    }
    scriptLowerCase(name);
    std::free(connector->second);
    connector->second = name;
}

std::int32_t aiNodeFind(char* name)
{
    if (!name)
        return -1;
    scriptLowerCase(name);
    return findNode(name);
}

std::int32_t aiConnectorsNaming(const char* name)
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < aiConnectorTable.count && aiConnectorTable.connectors; ++i) {
        const AiConnector& connector = aiConnectorTable.connectors[i];
        // One test for both ends, so a connector from a node to itself counts once, just as the
        // linking loop makes one link of it.
        if (sameName(connector.first, name) || sameName(connector.second, name))
            ++count;
    }
    return count;
}

void aiNodesLink()
{
    for (std::int32_t n = 0; n < aiNodeTable.count && aiNodeTable.nodes; ++n) {
        AiNode* node = &aiNodeTable.nodes[n];
        if (!node->name)
            continue;
        // The number of connectors is an upper bound for the links. Nodes sharing a name each get
        // their own links, but a connector naming them leads to the first of them only.
        const std::int32_t count = aiConnectorsNaming(node->name);
        if (count < 1)
            continue;
        // Frees the links of an earlier run, so linking again does not leak them.
        std::free(node->links);
        node->links = static_cast<AiLink*>(std::calloc(static_cast<std::size_t>(count), sizeof(AiLink)));
        if (!node->links) {
            node->linkCount = -1;
            continue;
        }
        std::int32_t filled = 0;
        for (std::int32_t c = 0; c < aiConnectorTable.count && filled < count; ++c) {
            const AiConnector& connector = aiConnectorTable.connectors[c];
            const char* other = nullptr;
            // Connectors work both ways: one between A and B gives A a link to B, and B a link to
            // A when its turn comes.
            if (sameName(connector.first, node->name))
                other = connector.second;
            else if (sameName(connector.second, node->name))
                other = connector.first;
            if (!other)
                continue;
            const std::int32_t target = findNode(other);
            if (target < 0) {
                scriptReport("AI connector names node \"%.64s\", which does not exist", other);
                continue;
            }
            AiNode* to = &aiNodeTable.nodes[target];
            const Vector3 d{to->position.x - node->position.x, to->position.y - node->position.y,
                            to->position.z - node->position.z};
            // filled advances only for ends that were found, so the links stay contiguous. With 3
            // connectors of which one names a missing node, linkCount becomes 2 in an array with
            // room for 3.
            node->links[filled++] = AiLink{connector.word, vectorLength(&d), to};
        }
        node->linkCount = filled;
    }
}

void aiNodesFree()
{
    for (std::int32_t i = 0; i < aiNodeTable.count && aiNodeTable.nodes; ++i) {
        AiNode* node = &aiNodeTable.nodes[i];
        std::free(node->name);
        std::free(node->links);
        // The extra data goes through its own release routine when it has one, since plain free
        // may not suit it.
        if (node->extra) {
            if (node->releaseExtra)
                node->releaseExtra(node->extra);
            else
                std::free(node->extra);
        }
        resetNode(node);
    }
    std::free(aiNodeTable.nodes);
    // The empty table makes a second call harmless and lets aiNodeNext refuse until a new table is
    // made.
    aiNodeTable = AiNodeTable{nullptr, 0, -1};
}

void aiConnectorsFree()
{
    for (std::int32_t i = 0; i < aiConnectorTable.count && aiConnectorTable.connectors; ++i) {
        std::free(aiConnectorTable.connectors[i].first);
        std::free(aiConnectorTable.connectors[i].second);
    }
    std::free(aiConnectorTable.connectors);
    aiConnectorTable = AiConnectorTable{nullptr, 0, -1};
}

void aiNetworkReset()
{
    aiConnectorsFree();
    aiNodesFree();
}
