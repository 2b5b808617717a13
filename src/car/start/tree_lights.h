// The start tree's lamp object: both lanes' lamps on the track's tree model,
// shown by swapping lit and dim textures into the lamp materials.
#pragma once

#include <cstdint>

struct Clump;
struct GenObject;

// The lamps of one column: pre-stage and stage yellow, amber, green, red.
struct TreeLamps {
    bool preStage, stage, amber, green, red;
};

// The lamps a column shows for its car: race phase, staging beams and flags.
TreeLamps treeLampsFor(std::int32_t racePhase, std::int32_t stageBeams, bool fouled, bool started, bool running,
                       bool green);
GenObject* treeLightsCreate(Clump* clump);
void treeLightCode(GenObject* object);
