// The AI node network of a level: named points (position, rotation, scale,
// radius, flags) joined by connectors (pairs of node names). Both tables are
// sized from the level object file before it runs, filled by its AI
// keywords, and the nodes are then linked to their neighbours with the
// distance to each; the connectors go once the links are made.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct AiNode;
struct AnimSequence;

struct AiLink {
    std::int32_t word;  // the connector's first word
    float distance;
    AiNode* node;
};

struct AiNode {
    char* name;  // owned, lower-case
    Vector3 position;
    Vector3 rotation;
    Vector3 scale;
    float radius;  // 0.1 by default
    std::uint32_t flags;
    std::int32_t index;
    std::int32_t reserved;
    AiLink* links;
    std::int32_t linkCount;  // -1 until linked
    void* extra;
    void (*releaseExtra)(void* extra);  // null: std::free
    AnimSequence* sequences;  // the node's animation-sequence chain
};

struct AiConnector {
    std::int32_t word;
    char* first;   // owned, lower-case
    char* second;  // owned, lower-case
};

struct AiNodeTable {
    AiNode* nodes;
    std::int32_t count;
    std::int32_t next;  // -1 when none is left
};

struct AiConnectorTable {
    AiConnector* connectors;
    std::int32_t count;
    std::int32_t next;
};

extern AiNodeTable aiNodeTable;
extern AiConnectorTable aiConnectorTable;

// Loads the level object file ("path2_tom:"): sizes the tables, runs the
// file (which also spawns the level's objects) and links the nodes.
void aiNetworkBuild();
// The same over a file already read (aiNetworkBuild's work).
void aiNetworkBuildFrom(struct ScriptFile* file, const char* name);

// A count below 1 makes nothing. 1, or 0 without memory.
std::int32_t aiNodeTableMake(std::int32_t count);
std::int32_t aiConnectorTableMake(std::int32_t count);
// The next node, named by the text (taken over, lower-cased); -1 when none
// is left (the text is then freed).
std::int32_t aiNodeNext(char* name);
std::int32_t aiConnectorNext();
// The record, or null outside the table.
AiNode* aiNodeGet(std::int32_t index);
AiConnector* aiConnectorGet(std::int32_t index);
void aiNodeSetPosition(std::int32_t index, float a, float b, float c);
void aiNodeSetRotation(std::int32_t index, float a, float b, float c);
void aiNodeSetScale(std::int32_t index, float a, float b, float c);
// Takes the name over (lower-cased); freed when the index is outside.
void aiConnectorSetFirst(std::int32_t index, char* name);
void aiConnectorSetSecond(std::int32_t index, char* name);
// Lower-cases the text in place; the first node of that name, or -1.
std::int32_t aiNodeFind(char* name);
// Connectors naming the node at either end (one naming it twice counts once).
std::int32_t aiConnectorsNaming(const char* name);
void aiNodesLink();
void aiNodesFree();
void aiConnectorsFree();
// Empties both tables (game start).
void aiNetworkReset();
