// Disconnecting a station: the end of its stream waits until nothing else
// holds the station, within a bound, and not at all once the core's store
// has been cleared for its end.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/objdup/connections/station_jobs.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/scheduler.h"
#include "objdup_test_support.h"

namespace {

using objduptest::Harness;
using Scope = net::DOCore::Scope;

TEST(DisconnectStation, TheEndOfStreamWaitsForTheLastReference)
{
    enum class Then { Released, Held, CoreEnded };
    struct Case {
        const char* name;
        Then then;
        // Time after the disconnection starts with the reference still held:
        // the job must still be waiting then.
        std::uint64_t heldMs;
        // Time after the change by which the end of stream has gone.
        std::uint64_t afterMs;
    };
    const Case cases[] = {
        {"the reference is let go", Then::Released, 5000, 300},
        {"the reference is never let go: the wait is bounded", Then::Held, 9800, 500},
        {"the core's store is cleared for its end", Then::CoreEnded, 2000, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(2);
        net::DOCore& core = h.Core(0);
        // The end of stream is queued to the local protocol, behind what was
        // already going to the station.
        net::ObjDupProtocol* protocol = core.GetProtocol();
        const net::DOHandle handle = h.StationHandle(1);
        net::DORef* held = nullptr;
        {
            Scope scope(&core);
            net::CoreLock lock;
            net::Station* station = net::Station::Find(handle);
            ASSERT_NE(station, nullptr);
            held = new net::DORef;
            held->AssignObject(station);
            ASSERT_NE(core.GetStationManager()->DisconnectStation(station), nullptr);
        }
        const std::uint32_t eos = protocol->GetReceivedCount(net::ObjDupProtocol::EndOfStream);
        h.Advance(c.heldMs);
        {
            Scope scope(&core);
            net::CoreLock lock;
            auto* job = dynamic_cast<net::JobDisconnectStation*>(core.GetStationManager()->GetJob(handle));
            ASSERT_NE(job, nullptr);
            EXPECT_EQ(job->GetStationRelevance(), 2u);  // the job's and the test's
            EXPECT_EQ(protocol->GetReceivedCount(net::ObjDupProtocol::EndOfStream), eos);
            if (c.then == Then::Released) {
                held->Release();
            } else if (c.then == Then::CoreEnded) {
                core.SetTerminating();
                core.SetTerminated();
            }
        }
        h.Advance(c.afterMs);
        {
            Scope scope(&core);
            net::CoreLock lock;
            // An ended core handles no more messages, its own end of stream
            // included; the job is done all the same.
            if (c.then != Then::CoreEnded)
                EXPECT_EQ(protocol->GetReceivedCount(net::ObjDupProtocol::EndOfStream), eos + 1);
            EXPECT_EQ(core.GetStationManager()->GetJob(handle), nullptr);
            delete held;
        }
    }
}

}  // namespace
