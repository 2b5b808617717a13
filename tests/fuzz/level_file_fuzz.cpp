// Level object files from any bytes, run against a fixed definition table:
// objects, animation keys, cut-scene cameras, the AI network, acts and
// dialogs. Every link of the network points into the node table, every key
// track stays within its count, and everything made goes afterwards.
#include "kit/common/blockpool.h"
#include "fuzz_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzScriptsStart();
    static bool loaded = objDefLoadTable("scripts/defs.obd") == 1;
    if (!loaded)
        std::abort();
    ScriptFile file{};
    scriptReadText(&file, reinterpret_cast<const char*>(data), size, "fuzz");
    aiNetworkBuildFrom(&file, "fuzz");
    scriptFileFree(&file);

    for (std::int32_t n = 0; n < aiNodeTable.count; ++n) {
        const AiNode& node = aiNodeTable.nodes[n];
        for (std::int32_t l = 0; l < node.linkCount; ++l) {
            const AiNode* to = node.links[l].node;
            if (to < aiNodeTable.nodes || to >= aiNodeTable.nodes + aiNodeTable.count)
                std::abort();
        }
    }
    for (const GenObject& o : objectPool) {
        if (!objectIsLive(&o) || !o.animBlock)
            continue;
        for (const AnimTrack* track : o.animBlock->tracks) {
            if (track && track->cursor > track->keyCount)
                std::abort();
        }
    }
    if ((dialogTable.count > 0) != (dialogTable.characters != nullptr))
        std::abort();
    fuzzScriptsClear();
    return 0;
}
