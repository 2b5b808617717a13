// Dataset updates per second from a master to its duplica through loopback
// end points: the whole path of the object layer (fan-out, message,
// checksum, receive job, dispatch, dataset read) without a transport.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <tuple>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/loopback_session.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"

namespace {

using net::DOCore;
using net::DuplicatedObject;

// A position: three floats and a counter (16 bytes).
struct Small {
    static constexpr const char* kTypeName = "Small";
    // BM_Updates raises this before each update and finally compares the duplica's value with the
    // last one sent.
    std::uint32_t m_uiSeq = 0;
    float m_fX = 0, m_fY = 0, m_fZ = 0;
    // Pairs each name with a member pointer, which is how the generic dataset code gets at the
    // members; a new member has to be added here too.
    static constexpr auto Fields()
    {
        using net::ddl::MakeField;
        return std::make_tuple(MakeField("m_uiSeq", &Small::m_uiSeq), MakeField("m_fX", &Small::m_fX),
                               MakeField("m_fY", &Small::m_fY), MakeField("m_fZ", &Small::m_fZ));
    }
};

// A car's statistics: sixteen 64-bit words, a counter and a name (about 150
// bytes).
struct Large {
    static constexpr const char* kTypeName = "Large";
    std::uint32_t m_uiSeq = 0;
    std::uint64_t m_w0 = 0, m_w1 = 1, m_w2 = 2, m_w3 = 3, m_w4 = 4, m_w5 = 5, m_w6 = 6, m_w7 = 7;
    std::uint64_t m_w8 = 8, m_w9 = 9, m_w10 = 10, m_w11 = 11, m_w12 = 12, m_w13 = 13, m_w14 = 14, m_w15 = 15;
    // Its 18 characters, with 16 * 8 = 128 bytes of words and the 4-byte counter, make up the 150
    // bytes.
    net::String m_strName{"Top Fuel, lane one"};
    static constexpr auto Fields()
    {
        using net::ddl::MakeField;
        return std::make_tuple(MakeField("m_uiSeq", &Large::m_uiSeq), MakeField("w0", &Large::m_w0),
                               MakeField("w1", &Large::m_w1), MakeField("w2", &Large::m_w2),
                               MakeField("w3", &Large::m_w3), MakeField("w4", &Large::m_w4),
                               MakeField("w5", &Large::m_w5), MakeField("w6", &Large::m_w6),
                               MakeField("w7", &Large::m_w7), MakeField("w8", &Large::m_w8),
                               MakeField("w9", &Large::m_w9), MakeField("w10", &Large::m_w10),
                               MakeField("w11", &Large::m_w11), MakeField("w12", &Large::m_w12),
                               MakeField("w13", &Large::m_w13), MakeField("w14", &Large::m_w14),
                               MakeField("w15", &Large::m_w15), MakeField("m_strName", &Large::m_strName));
    }
};

// Holds both datasets, so one class serves every benchmark case; a run updates just one of them.
class BenchObject : public net::ddl::DDLObject<BenchObject, net::RootDO> {
public:
    static constexpr const char* kClassName = "BenchObject";
    Small m_dsSmall;
    Large m_dsLarge;
    // Empty because the benchmark makes no remote calls, only dataset updates.
    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(net::ddl::DataSet<&BenchObject::m_dsSmall>{1, "m_dsSmall"},
                               net::ddl::DataSet<&BenchObject::m_dsLarge>{2, "m_dsLarge"});
    }
};

using BenchObjectDOClass = net::ddl::DDLClass<BenchObject, net::RootDOClass>;

// Runs scheduler work on the calling thread, so when the timed loop calls this, the cost of
// receiving counts in the result.
void pump()
{
    net::Scheduler::DispatchInCallingThread(1000);
}

// Two stations, a session, and one object mastered by the first and
// duplicated on the second.
struct Pair {
    // Pair deletes only the session; master and copy are plain pointers that must not be used once
    // it is gone.
    net::LoopbackSession* session = nullptr;
    BenchObject* master = nullptr;
    BenchObject* copy = nullptr;

    explicit Pair(bool bundling)
    {
        net::Core::AcquireInstance();
        net::RegisterAllClasses();
        // The id is taken at run time, and registration and CreateMaster must be given the same
        // one. Both stations live in this process, so one registration serves them both.
        std::uint32_t classID = net::DDLRegistration::TakeClassID();
        BenchObjectDOClass::RegisterClass(classID);
        session = new net::LoopbackSession(2);
        // Set on station 0 alone, since that is the side that sends the updates.
        session->Core(0).GetBundlingSettings().enabled = bundling ? 1 : 0;
        {
            // Makes station 0's core the current one while the master is created, published and
            // flushed; it ends before the pump, which also handles station 1's work.
            DOCore::Scope scope(&session->Core(0));
            master = static_cast<BenchObject*>(DuplicatedObject::CreateMaster(classID));
            master->Publish();
            session->Duplicate(0, master, 1);
            net::Station::FlushAll();
        }
        pump();
        // Looked up only after the pump, because the duplica exists once its message has been
        // handled. The result is null if it did not arrive, which BM_Updates checks.
        copy = static_cast<BenchObject*>(session->Core(1).GetStore()->Find(master->GetHandle()));
    }

    ~Pair()
    {
        // Lets queued work finish while the session still exists; the rest then undoes the
        // constructor in reverse order.
        pump();
        delete session;
        net::UnregisterAllClasses();
        net::Core::ReleaseInstance();
    }
};

// range(0): 0 the small dataset, 1 the large one; range(1): bundling.
void BM_Updates(benchmark::State& state)
{
    Pair pair(state.range(1) != 0);
    if (!pair.copy) {
        state.SkipWithError("no duplica");
        return;
    }
    bool large = state.range(0) != 0;
    std::uint32_t seq = 0;
    for (auto _ : state) {
        {
            DOCore::Scope scope(&pair.session->Core(0));
            if (large) {
                pair.master->m_dsLarge.m_uiSeq = ++seq;
                // The counter is written first, so the update carries the new number.
                pair.master->Update(&pair.master->m_dsLarge);
            } else {
                pair.master->m_dsSmall.m_uiSeq = ++seq;
                pair.master->Update(&pair.master->m_dsSmall);
            }
            // Updates are flushed and delivered in batches of 64, the flush inside station 0's
            // scope and the pump after it has closed. The timing therefore covers sending and
            // receiving, spread over the batch.
            if (seq % 64 == 0)
                net::Station::FlushAll();
        }
        if (seq % 64 == 0)
            pump();
    }
    {
        // Sends what the last batch left over: after 100 updates, 36 are still waiting. The loop
        // has ended, so this is not timed.
        DOCore::Scope scope(&pair.session->Core(0));
        net::Station::FlushAll();
    }
    pump();
    // Each update overwrites the counter in the copy, so it should now equal the last number sent.
    std::uint32_t arrived = large ? pair.copy->m_dsLarge.m_uiSeq : pair.copy->m_dsSmall.m_uiSeq;
    if (arrived != seq)
        state.SkipWithError("updates lost");
    state.SetItemsProcessed(state.iterations());
}

// Runs all four pairings of dataset size and bundling.
BENCHMARK(BM_Updates)->ArgNames({"large", "bundling"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
