// A message from another station, as the object protocol receives it: the
// input is the payload (type byte first), framed with its length word and
// checksum so that it reaches the dispatcher. Two stations share a session
// and a published object with a dataset (the generator of the Station
// class); nothing the message says may crash, hang or read out of bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/protocol/loopback_session.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"

namespace {

using net::DOCore;
using net::DOHandle;

void pump()
{
    for (int i = 0; i < 8; ++i)
        net::Scheduler::DispatchInCallingThread(20);
}

struct World {
    net::Core* core = nullptr;
    net::LoopbackSession* session = nullptr;

    World()
    {
        core = net::Core::AcquireInstance();
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        net::RegisterAllClasses();
        session = new net::LoopbackSession(2);
        session->Core(1).StartCallExpiryCheck();
        {
            DOCore::Scope scope(&session->Core(0));
            net::DOClassesTable::GetDOClass(net::CoreClassIDs::Station())->CreateIDGenerator();
            session->Duplicate(0, net::IDGenerator::Find(net::CoreClassIDs::Station()), 1);
        }
        pump();
    }

    ~World()
    {
        pump();
        delete session;
        net::UnregisterAllClasses();
        net::Core::ReleaseInstance();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192)
        return 0;
    World world;
    // Framed: the length word, the payload, the checksum.
    std::vector<std::uint8_t> wire(4 + size + 1);
    std::uint32_t length = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        wire[i] = static_cast<std::uint8_t>(length >> (8 * i));
    if (size)
        std::memcpy(wire.data() + 4, data, size);
    wire[4 + size] = net::ObjDupProtocol::ComputeChecksum(wire.data(), static_cast<std::uint32_t>(4 + size));
    // It arrives at station 2 from station 1, and as it stands (checksum and
    // length unchecked) at station 1.
    world.session->Link(1, 0)->Inject(wire.data(), static_cast<std::uint32_t>(wire.size()));
    world.session->Link(0, 1)->Inject(data, static_cast<std::uint32_t>(size));
    pump();
    // The store's sets name only objects it holds.
    for (std::uint32_t i = 0; i < 2; ++i) {
        net::ObjectStore* store = world.session->Core(i).GetStore();
        for (std::uint32_t set : {net::ObjectStore::Masters, net::ObjectStore::Duplicas})
            for (DOHandle handle : store->GetHandles(set))
                if (!store->Find(handle))
                    __builtin_trap();
    }
    return 0;
}
