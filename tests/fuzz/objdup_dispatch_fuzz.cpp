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
#include "net/objdup/classes/method_ids.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/loopback_end_point.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"

namespace {

using net::DOCore;
using net::DOHandle;
using net::DuplicatedObject;

void pump()
{
    for (int i = 0; i < 8; ++i)
        net::Scheduler::DispatchInCallingThread(20);
}

struct World {
    net::Core* core = nullptr;
    DOCore* cores[2] = {};
    net::LoopbackEndPoint* links[2] = {};  // 0: station 1's end towards 2; 1: the reverse

    World()
    {
        core = net::Core::AcquireInstance();
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        net::DDLRegistration::ResetClassIDs();
        net::WellKnownObject::ResetAll();
        net::MethodIDGenerator::Reset();
        net::DOClassesTable::RegisterCoreClasses();
        for (int i = 0; i < 2; ++i) {
            cores[i] = new DOCore(DOCore::Unregistered);
            DOCore::Scope scope(cores[i]);
            net::Station::SetLocalStationHandle(net::Station::MakeHandle(i + 1));
            cores[i]->SetReady();
            cores[i]->StartCallExpiryCheck();
        }
        for (int i = 0; i < 2; ++i) {
            links[i] = new net::LoopbackEndPoint(cores[i]);
            links[i]->SetListener(cores[i]->GetProtocol());
            links[i]->AttachStation(net::Station::MakeHandle(2 - i));
        }
        net::LoopbackEndPoint::Connect(links[0], links[1]);
        DOHandle session = net::Session::GetWellKnownHandle();
        for (int i = 0; i < 2; ++i) {
            DOCore::Scope scope(cores[i]);
            DOHandle self = net::Station::MakeHandle(i + 1);
            DOHandle other = net::Station::MakeHandle(2 - i);
            if (i == 0) {
                DuplicatedObject::CreateWellKnown(session)->Publish();
            } else {
                DuplicatedObject* copy = DuplicatedObject::CreateDuplica(session, other);
                net::AddToStoreOperation add(other, copy, false);
                copy->ProcessOperation(add);
            }
            DuplicatedObject::CreateMasterWithID(net::CoreClassIDs::Station(), i + 1)->Publish();
            (void)self;
            DuplicatedObject* station = DuplicatedObject::CreateDuplica(other, other);
            net::AddToStoreOperation add(other, station, false);
            station->ProcessOperation(add);
            static_cast<net::Station*>(station)->SetEndPoint(links[i]);
        }
        {
            DOCore::Scope scope(cores[0]);
            net::DOClassesTable::GetDOClass(net::CoreClassIDs::Station())->CreateIDGenerator();
            DuplicatedObject* generator = net::IDGenerator::Find(net::CoreClassIDs::Station());
            net::ChangeDupSetOperation add(0, generator, net::Station::MakeHandle(2), true);
            generator->ProcessOperation(add);
        }
        pump();
    }

    ~World()
    {
        pump();
        for (DOCore* c : cores)
            delete c;
        for (net::LoopbackEndPoint* link : links)
            link->ReleaseRef();
        net::DOClassesTable::Clear();
        net::DDLRegistration::ResetClassIDs();
        net::WellKnownObject::ResetAll();
        net::MethodIDGenerator::Reset();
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
    world.links[1]->Inject(wire.data(), static_cast<std::uint32_t>(wire.size()));
    world.links[0]->Inject(data, static_cast<std::uint32_t>(size));
    pump();
    // The store's sets name only objects it holds.
    for (DOCore* core : world.cores) {
        net::ObjectStore* store = core->GetStore();
        for (std::uint32_t set : {net::ObjectStore::Masters, net::ObjectStore::Duplicas})
            for (DOHandle handle : store->GetHandles(set))
                if (!store->Find(handle))
                    __builtin_trap();
    }
    return 0;
}
