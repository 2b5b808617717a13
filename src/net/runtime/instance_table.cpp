/*
 * Stores, clears and looks up one component pointer per kind for the current context, in a table
 * of atomics held by the runtime globals.
 */
#include "net/runtime/instance_table.h"

#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/result.h"

namespace net {

bool InstanceTable::SetEntry(void* value, std::uint32_t kind)
{
    if (kind >= KindCount) {
        SystemError::SignalError(ResultCode::kIndexOutOfBound);
        return false;
    }
    // The lock makes the empty test and the store one step, so two callers cannot both claim the
    // entry.
    ScopedCS guard(Core::GetProcessCoreLock());
    std::atomic<void*>& entry = RuntimeGlobals().instanceTable[GetCurrentContext()][kind];
    if (entry.load()) {
        SystemError::SignalError(ResultCode::kMultipleInstances);
        return false;
    }
    entry.store(value);
    return true;
}

bool InstanceTable::ClearEntry(std::uint32_t kind)
{
    if (kind >= KindCount) {
        SystemError::SignalError(ResultCode::kIndexOutOfBound);
        return false;
    }
    ScopedCS guard(Core::GetProcessCoreLock());
    // Only the pointer is dropped; the object is not released here.
    RuntimeGlobals().instanceTable[GetCurrentContext()][kind].store(nullptr);
    return true;
}

void* InstanceTable::GetEntry(std::uint32_t kind)
{
    if (kind >= KindCount) {
        SystemError::SignalError(ResultCode::kIndexOutOfBound);
        return nullptr;
    }
    // Takes no lock: the atomic load yields either the old or the new pointer.
    return RuntimeGlobals().instanceTable[GetCurrentContext()][kind].load();
}

std::uint32_t InstanceTable::GetContextCount()
{
    return ProcessSettings().instanceContexts;
}

}  // namespace net
