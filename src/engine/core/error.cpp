/*
 * Keeps one pending error, the first posted since the slot was last emptied. Posting and taking
 * both go through currentSlot, which picks the instance's slot while the module is open and has
 * data, and a static one otherwise. Opening empties both slots; closing carries a pending error
 * out to the static one.
 */
#include "engine/core/error.h"

#include "engine/core/engine.h"

namespace {

// Errors posted while the engine is not started (open, close, registration)
// have no module data to go to; they wait here instead.
ErrorRecord outsideSlot{0, errorNone};
std::int32_t errorModuleOffset = -1;
std::int32_t errorModuleOpens = 0;

ErrorRecord* currentSlot()
{
    if (errorModuleOpens > 0) {
        auto* data = static_cast<ErrorModuleData*>(renderEnginePluginData(errorModuleOffset));
        if (data)
            return &data->slot;
    }
    return &outsideSlot;
}

bool isEmpty(const ErrorRecord& r)
{
    return r.pluginId == 0 && r.code == errorNone;
}

}  // namespace

const ErrorRecord* errorPost(const ErrorRecord* record)
{
    if (!record)
        return record;
    ErrorRecord* slot = currentSlot();
    if (!isEmpty(*slot))
        return record;
    slot->code = record->code;
    // Codes with bit 31 set are stored under id 0: {1, 0x80000016} is kept as {0, 0x80000016},
    // while {1, 24} stays whole.
    slot->pluginId = (record->code & 0x80000000u) ? 0 : record->pluginId;
    return record;
}

void errorPostCode(std::uint32_t pluginId, std::uint32_t code)
{
    ErrorRecord r{pluginId, code};
    errorPost(&r);
}

void errorTake(ErrorRecord* out)
{
    ErrorRecord* slot = currentSlot();
    // With a null out the pending error is discarded.
    if (out)
        *out = *slot;
    *slot = ErrorRecord{0, errorNone};
}

std::uint32_t errorMakeCode(std::uint32_t code, const char*, ...)
{
    return code;
}

void* errorModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    errorModuleOffset = offset;
    ++errorModuleOpens;
    static_cast<ErrorModuleData*>(renderEnginePluginData(offset))->slot = ErrorRecord{0, errorNone};
    // An error posted before the open and not yet taken is dropped here.
    outsideSlot = ErrorRecord{0, errorNone};
    return instance;
}

void* errorModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    // A pending error outlives the module data: it moves to the outside slot.
    auto* data = static_cast<ErrorModuleData*>(renderEnginePluginData(offset));
    if (data && !isEmpty(data->slot) && isEmpty(outsideSlot))
        outsideSlot = data->slot;
    if (errorModuleOpens > 0)
        --errorModuleOpens;
    return instance;
}
