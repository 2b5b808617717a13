/*
 * Publishes the handle of the well-known world object in a process-wide atomic and creates the
 * world's master from it. A handle has to be stored with SetWellKnownHandle before CreateWellKnown
 * runs, because creation takes the class to build from that handle.
 */
#include "online/classes/world.h"

#include <atomic>

#include "net/objdup/classes/classes_table.h"
#include "net/runtime/result.h"

namespace {

std::atomic<net::DOHandle> worldHandle{0};

}  // namespace

net::DOHandle World::GetWellKnownHandle()
{
    return worldHandle.load();
}

void World::SetWellKnownHandle(net::DOHandle handle)
{
    worldHandle.store(handle);
}

std::uint32_t World::GetClassID()
{
    return net::ddl::ClassIDOf<World>::value;
}

World* World::CreateWellKnown()
{
    const net::DOHandle handle = worldHandle.load();
    const std::uint32_t classID = net::HandleClassID(handle);
    net::DOClass* doClass = classID ? net::DOClassesTable::GetDOClass(classID) : nullptr;
    World* world = nullptr;
    if (doClass && classID == GetClassID() && dynamic_cast<WorldDOClass*>(doClass)) {
        net::DuplicatedObject* object = net::DuplicatedObject::CreateWellKnown(handle);
        world = dynamic_cast<World*>(object);
        // An object that turns out not to be a World is deleted here, since the caller gets only
        // null and could not release it.
        if (!world && object)
            object->Delete();
    }
    if (!world)
        net::SystemError::SignalError(net::ResultCode::kInvalidConstruction);
    return world;
}
