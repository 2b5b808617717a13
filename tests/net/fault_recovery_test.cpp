// Recovery of objects whose master station failed, against fakes of the
// object store, the stations, the objects and the promotion referee. The
// fake objects apply a recovery as a forced change of master.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/objdup/objects/object_fault_recovery.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/runtime/result.h"
#include "net_test_support.h"

namespace {

using net::DOHandle;
using net::ObjectFaultRecovery;
using State = ObjectFaultRecovery::State;
using F = net::DOCallContext;

// The class ID sits above bit 22 and the id below it, so handle(10, 5) is (10 << 22) | 5 =
// 41943045. An id of 2^22 or more would spill into the class bits.
constexpr DOHandle handle(std::uint32_t classID, std::uint32_t id)
{
    return (classID << 22) | id;
}

constexpr DOHandle kLocal = handle(1, 1);
constexpr DOHandle kFailed = handle(1, 2);
constexpr DOHandle kOther = handle(1, 3);
constexpr DOHandle kThird = handle(1, 4);
constexpr DOHandle kReferee = handle(4, 1);
constexpr DOHandle kObject = handle(10, 5);

// Holds plain pointers and owns nothing: the tests keep the objects on the stack or in
// unique_ptrs. One vector serves both lookup and selection, so an object missing from it cannot be
// found by its handle either.
class Store : public net::DOStore {
public:
    net::DORefTarget* FindObject(DOHandle h) override
    {
        for (net::DORefTarget* object : order)
            if (object->GetHandle() == h)
                return object;
        return nullptr;
    }
    // Does nothing because the test owns the objects; deleting one here would free it twice.
    void DeleteObject(net::DORefTarget*) override {}
    net::DOSelection* CreateSelection(std::uint32_t) override;

    std::vector<net::DORefTarget*> order;  // selection order
};

// Works on its own copy of the pointer list, so a later change to the store's order does not
// disturb a selection in use. A position is an index, and the end position is one past the last.
class Selection : public net::DOSelection {
public:
    explicit Selection(std::vector<net::DORefTarget*> objects) : m_objects(std::move(objects)) {}
    std::uint32_t GetFirstPosition() override { return 0; }
    std::uint32_t GetEndPosition() override { return static_cast<std::uint32_t>(m_objects.size()); }
    std::uint32_t GetNextPosition(std::uint32_t position) override { return position + 1; }
    net::DORefTarget* GetAt(std::uint32_t position) override { return m_objects.at(position); }

private:
    std::vector<net::DORefTarget*> m_objects;
};

net::DOSelection* Store::CreateSelection(std::uint32_t)
{
    // The argument is ignored: the selection holds everything in the store, so the referee appears
    // in it next to the stations.
    return new Selection(order);
}

// One call of ExecuteFaultRecovery with its arguments, kept whether the change was accepted or
// refused.
struct Applied {
    DOHandle master;
    std::uint8_t level;
    bool operator==(const Applied& o) const { return master == o.master && level == o.level; }
};

// The recovery as a forced change of master, unless told to refuse.
template <class Base>
class Recoverable : public Base {
public:
    // With takesPart false the flag byte is zero, which is how a test makes an object that stays
    // out of fault recovery.
    Recoverable(DOHandle h, DOHandle master, std::uint8_t level, bool takesPart = true)
    {
        this->SetHandle(h);
        this->SetMasterStation(master);
        this->SetMasterLevel(level);
        this->SetFlagByte(takesPart ? net::DORefTarget::kFlagTakesPart : 0);
    }
    void Trace(std::uint32_t flags) override { traced.push_back(flags); }
    std::vector<Applied> applied;
    std::vector<std::uint32_t> traced;
    bool refuse = false;

protected:
    bool ExecuteFaultRecovery(DOHandle newMaster, std::uint8_t level) override
    {
        // Recorded before the refusal check, so a refused attempt still shows in the list while
        // master and level stay as they were.
        applied.push_back({newMaster, level});
        if (refuse)
            return false;
        this->SetMasterStation(newMaster);
        this->SetMasterLevel(level);
        return true;
    }
};

class Object : public Recoverable<net::DuplicatedObject> {
public:
    using Recoverable::Recoverable;
};

class Station : public Recoverable<net::Station> {
public:
    // The handle is passed twice because a station is its own master, here at level 0.
    Station(DOHandle h, bool faulty = false) : Recoverable(h, h, 0), faulty(faulty) {}
    bool IsConnectionFaulty() override { return faulty; }
    bool faulty;
};

// Arguments are widened to 32 bits and kept in parameter order. For ElectNewMaster that makes
// args[3] the candidate, args[4] the priority and args[5] the delay.
struct Call {
    std::string method;
    std::vector<std::uint32_t> args;
    std::uint32_t flags;
};

// Records every remote call and leaves it in progress. As an arbiter it
// also plays the referee's master: the first request arms an election, a
// higher priority re-arms it with its own candidate and delay, the entry
// settles when its delay has run out, the winner learns it at its next
// request and the others once the winner confirmed.
class Referee : public Recoverable<net::PromotionReferee> {
public:
    Referee(DOHandle master, std::uint8_t level) : Recoverable(kReferee, master, level) {}

    bool ElectNewMaster(net::RMCContext& call, DOHandle* elected, std::uint8_t* level, DOHandle object,
                        DOHandle failed, std::uint8_t objectLevel, DOHandle candidate, std::uint8_t priority,
                        std::uint16_t delay) override
    {
        calls.push_back({"ElectNewMaster", {object, failed, objectLevel, candidate, priority, delay}, Flags(call)});
        // The order fixes the indexes that Answer writes to: 0 is the elected handle, 1 its level.
        call.AddReturnValue(elected);
        call.AddReturnValue(level);
        call.Start();
        // Without the arbiter the call stays in progress until the test completes it with Answer
        // or Fail.
        if (arbiter) {
            Election& e = elections[{object, failed}];
            // The map creates a zeroed entry on first access, so a zero value means that nobody
            // has asked about this object and failed station yet.
            bool fresh = e.value == 0;
            // Priority must be strictly higher, so among equals the earlier candidate stays. A
            // settled entry, with deadline 0, can no longer be taken over.
            if (fresh || (e.deadline != 0 && priority > e.priority)) {
                // The level is fixed by the first request, 3 becoming 4 for the usual object. A
                // later candidate that re-arms the entry does not raise it again.
                if (fresh)
                    e.level = static_cast<std::uint8_t>(objectLevel + 1);
                e.value = candidate;
                e.priority = priority;
                // The extra 1 keeps a live deadline apart from 0. At time 0 with no delay it is 1,
                // and Pump, which compares now + 1, settles it at once; with a delay of 15000 it
                // is 15001 and settles at time 15000.
                e.deadline = now + delay + 1;  // 0 means settled
            }
            // The call is kept by address, so it must outlive its wait. Pumping right away lets a
            // request that already has its answer complete before this method returns.
            waiting.push_back({&call, object, failed, candidate});
            Pump();
        }
        return true;
    }
    // The mark is what releases the losers: once it is set, the Pump at the end answers the
    // election calls still waiting for this object and failed station.
    bool ConfirmElection(net::RMCContext& call, DOHandle object, DOHandle failed, DOHandle newMaster) override
    {
        calls.push_back({"ConfirmElection", {object, failed, newMaster}, Flags(call)});
        call.Start();
        if (arbiter) {
            elections[{object, failed}].marked = true;
            Answer(call);
            Pump();
        }
        return true;
    }
    // Stays in progress even with the arbiter on, so a recovery that waited for this answer would
    // never end.
    bool DeclinePromotion(net::RMCContext& call, DOHandle object, DOHandle failed) override
    {
        calls.push_back({"DeclinePromotion", {object, failed}, Flags(call)});
        call.Start();
        return true;
    }

    // The null checks cover calls that registered no return values, such as a confirmation, and
    // calls whose owner has withdrawn them. Values are written before the state changes, so
    // whoever sees the success finds them filled in.
    static void Answer(net::RMCContext& call, DOHandle elected = 0, std::uint8_t level = 0)
    {
        if (auto* out = static_cast<DOHandle*>(call.GetReturnValue(0)))
            *out = elected;
        if (auto* out = static_cast<std::uint8_t*>(call.GetReturnValue(1)))
            *out = level;
        call.SetStateToCallSuccess(net::Result(net::ResultCode::kSuccess));
    }
    static void Fail(net::RMCContext& call) { call.SetStateToCallFailure(net::Result(0x80060001)); }

    // Takes an absolute time, not a step. The fake has no timer, so a delay runs out when this or
    // a new request pumps the waiting calls.
    void AdvanceTo(std::uint64_t t)
    {
        now = t;
        Pump();
    }

    std::vector<Call> calls;
    bool arbiter = false;

private:
    // Value 0 means not started. Deadline 0 with a value means settled; any other deadline means a
    // higher priority can still take over.
    struct Election {
        DOHandle value = 0;
        std::uint8_t level = 0;
        std::uint8_t priority = 0;
        std::uint64_t deadline = 0;
        bool marked = false;
    };
    // Remembers which candidate the call put forward, since the answer depends on whether that
    // candidate won.
    struct Waiting {
        net::RMCContext* call;
        DOHandle object, failed, candidate;
    };

    // Tests the 32 bits one at a time; shifting the top bit out leaves zero and ends the loop.
    // Collecting the whole set lets tests compare flags exactly and notice an extra one.
    static std::uint32_t Flags(net::RMCContext& call)
    {
        std::uint32_t flags = 0;
        for (std::uint32_t bit = 1; bit; bit <<= 1)
            if (call.FlagIsSet(bit))
                flags |= bit;
        return flags;
    }
    // Settles entries whose delay has run out, then answers the winner's call, or everyone's once
    // the election is marked. A loser's call stays in the list until then.
    void Pump()
    {
        for (auto it = waiting.begin(); it != waiting.end();) {
            Election& e = elections[{it->object, it->failed}];
            // The deadline is cleared while visiting whichever call comes first for the entry,
            // even a loser's, and the calls after it in the same pass see the settled entry.
            if (e.deadline != 0 && now + 1 >= e.deadline)
                e.deadline = 0;
            if (e.deadline == 0 && (e.value == it->candidate || e.marked)) {
                Answer(*it->call, e.value, e.level);
                // erase returns the next element, so the iterator is advanced by hand only when
                // nothing was removed.
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Keyed by object and failed station together, so the same object losing a different master
    // gets an election of its own.
    std::map<std::pair<DOHandle, DOHandle>, Election> elections;
    std::vector<Waiting> waiting;
    std::uint64_t now = 0;
};

class FaultRecovery : public ::testing::Test {
protected:
    // The store, the local station and the referee handle are static state shared by all tests, so
    // each test starts from known values. Clearing the thread's errors lets a test attribute the
    // last error code to its own actions.
    FaultRecovery()
    {
        net::DOStore::SetCurrent(&m_store);
        net::Station::SetLocalStationHandle(kLocal);
        net::PromotionReferee::SetRefereeHandle(0);
        net::SystemError::ClearThreadErrors();
    }
    ~FaultRecovery() override
    {
        // This body runs before the members are destroyed, so the static store pointer never
        // outlives m_store.
        net::DOStore::SetCurrent(nullptr);
        net::Station::SetLocalStationHandle(0);
        net::PromotionReferee::SetRefereeHandle(0);
    }

    // Publishes the referee, mastered by the given station.
    void addReferee(DOHandle master, std::uint8_t level = 2)
    {
        // Destroys any earlier referee. A test that calls this repeatedly must clear the store's
        // order first, or the list would keep a pointer to the old one.
        m_referee = std::make_unique<Referee>(master, level);
        m_store.order.push_back(m_referee.get());
        net::PromotionReferee::SetRefereeHandle(kReferee);
    }
    // Valid only after addReferee; before that there is no referee to read from.
    std::vector<Call>& calls() { return m_referee->calls; }

    // Declared first so that it is built before the store and objects and destroyed after them.
    nettest::CoreFixture m_core{nettest::CoreFixture::SingleThread};
    Store m_store;
    std::unique_ptr<Referee> m_referee;
    // Mastered by the failed station at level 3, which is why the elections below hand out level
    // 4.
    Object m_object{kObject, kFailed, 3};
};

// Compared with equality, so a referee call carrying any further target flag fails the test.
const std::uint32_t kPrepared = F::FlagToMasterStation | F::FlagNeedsAuthority;

// With nobody to ask, Start decides at once for the local station at level 255, and the first Step
// applies that. A Step on a finished recovery returns false.
TEST_F(FaultRecovery, WithoutARefereeTheLocalStationTakesOver)
{
    // Carries the referee's handle but is a plain object, so the lookup succeeds and only a check
    // of the kind can turn it down.
    Object notAReferee(kReferee, kOther, 1);
    const struct {
        const char* name;
        DOHandle refereeHandle;
        bool inStore;
    } cases[] = {
        {"no referee handle", 0, false},
        {"a handle that resolves to nothing", kReferee, false},
        {"a handle that names another kind of object", kReferee, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.order.clear();
        if (c.inStore)
            m_store.order.push_back(&notAReferee);
        net::PromotionReferee::SetRefereeHandle(c.refereeHandle);
        Object object(kObject, kFailed, 3);
        ObjectFaultRecovery recovery;
        recovery.Start(&object);
        EXPECT_EQ(recovery.GetState(), State::ElectionComplete);
        EXPECT_EQ(recovery.GetNewMaster(), kLocal);
        EXPECT_EQ(recovery.GetMasterLevel(), 255);
        EXPECT_TRUE(recovery.Step());
        EXPECT_TRUE(recovery.IsComplete());
        EXPECT_EQ(object.applied, (std::vector<Applied>{{kLocal, 255}}));
        EXPECT_EQ(object.GetMasterStation(), kLocal);
        EXPECT_TRUE(object.traced.empty());
        EXPECT_FALSE(recovery.Step());
    }
}

// Follows the full path of a winner: request, answer, change of master, confirmation. Step returns
// true when the recovery moved on and false while a call is still in progress.
TEST_F(FaultRecovery, TheElectedLocalStationConfirms)
{
    addReferee(kOther);
    ObjectFaultRecovery recovery;
    recovery.Start(&m_object);
    EXPECT_EQ(recovery.GetState(), State::ElectionInProgress);
    EXPECT_EQ(recovery.GetFaultedStation(), kFailed);
    EXPECT_EQ(recovery.GetRefereeHandle(), kReferee);
    EXPECT_EQ(m_object.traced, std::vector<std::uint32_t>{32});
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].method, "ElectNewMaster");
    // Another station masters the referee, so the local one offers itself with priority 0 and a
    // delay of 15000.
    EXPECT_EQ(calls()[0].args, (std::vector<std::uint32_t>{kObject, kFailed, 3, kLocal, 0, 15000}));
    EXPECT_EQ(calls()[0].flags, kPrepared);

    EXPECT_FALSE(recovery.Step());  // still waiting
    Referee::Answer(*recovery.GetCall(), kLocal, 4);
    // This step only takes over the answer; the object is not touched until the next one.
    EXPECT_TRUE(recovery.Step());
    EXPECT_EQ(recovery.GetState(), State::ElectionComplete);
    EXPECT_TRUE(m_object.applied.empty());

    EXPECT_TRUE(recovery.Step());
    EXPECT_EQ(m_object.applied, (std::vector<Applied>{{kLocal, 4}}));
    EXPECT_EQ(m_object.GetMasterStation(), kLocal);
    EXPECT_EQ(m_object.GetMasterLevel(), 4);
    EXPECT_EQ(recovery.GetState(), State::ConfirmingElection);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].method, "ConfirmElection");
    EXPECT_EQ(calls()[1].args, (std::vector<std::uint32_t>{kObject, kFailed, kLocal}));
    EXPECT_EQ(calls()[1].flags, kPrepared);

    EXPECT_FALSE(recovery.Step());
    // A confirmation has no values to return, so completing the call is enough.
    Referee::Answer(*recovery.GetCall());
    EXPECT_TRUE(recovery.Step());
    EXPECT_TRUE(recovery.IsComplete());
    EXPECT_EQ(calls().size(), 2u);
}

// Only the winner confirms. Here the local station lost, so the step that applies kOther also ends
// the recovery.
TEST_F(FaultRecovery, AnotherElectedStationIsAppliedWithoutConfirmation)
{
    addReferee(kOther);
    ObjectFaultRecovery recovery;
    recovery.Start(&m_object);
    Referee::Answer(*recovery.GetCall(), kOther, 4);
    recovery.Step();
    EXPECT_TRUE(recovery.Step());
    EXPECT_TRUE(recovery.IsComplete());
    EXPECT_EQ(m_object.GetMasterStation(), kOther);
    EXPECT_EQ(calls().size(), 1u);
}

// A station that masters the referee gets priority 100 and no delay, so it beats the others. A
// local handle of 0 is treated the same way, although it does not match the referee's master.
TEST_F(FaultRecovery, CandidatePriorityFollowsTheRefereesMaster)
{
    const struct {
        const char* name;
        DOHandle refereeMaster;
        DOHandle localStation;
        std::uint32_t priority, delay;
    } cases[] = {
        {"this station masters the referee", kLocal, kLocal, 100, 0},
        {"another station masters it", kOther, kLocal, 0, 15000},
        {"no local station known yet", kOther, 0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.order.clear();
        addReferee(c.refereeMaster);
        net::Station::SetLocalStationHandle(c.localStation);
        // Whatever the call held before, it is aimed at the referee's master.
        Object object(kObject, kFailed, 3);
        ObjectFaultRecovery recovery;
        // Leaves stale flags and a target station behind on purpose: Start must clear all of them,
        // or the request would go elsewhere.
        recovery.GetCall()->SetFlag(F::FlagToAllStations | F::FlagToDuplicationSet | F::FlagToLocalStation);
        recovery.GetCall()->SetTargetStation(kThird);
        recovery.Start(&object);
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].args[3], c.localStation);
        EXPECT_EQ(calls()[0].args[4], c.priority);
        EXPECT_EQ(calls()[0].args[5], c.delay);
        EXPECT_EQ(calls()[0].flags, kPrepared);
        EXPECT_EQ(recovery.GetCall()->GetTargetStation(), 0u);
    }
}

// The local station wins, but its object refuses the change. The same step that met the refusal
// sends the decline, and the object keeps its failed master.
TEST_F(FaultRecovery, ARefusedChangeDeclinesWithoutWaiting)
{
    addReferee(kOther);
    m_object.refuse = true;
    ObjectFaultRecovery recovery;
    recovery.Start(&m_object);
    Referee::Answer(*recovery.GetCall(), kLocal, 4);
    recovery.Step();
    EXPECT_TRUE(recovery.Step());
    EXPECT_EQ(recovery.GetState(), State::PromotionDeclined);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].method, "DeclinePromotion");
    EXPECT_EQ(calls()[1].args, (std::vector<std::uint32_t>{kObject, kFailed}));
    EXPECT_EQ(calls()[1].flags, kPrepared);
    EXPECT_EQ(m_object.GetMasterStation(), kFailed);
    // The decline is still in progress: the recovery ends anyway.
    EXPECT_TRUE(recovery.Step());
    EXPECT_TRUE(recovery.IsComplete());
}

// One Step both notices the failure and sends the next request, so the second call is there right
// after it.
TEST_F(FaultRecovery, AFailedElectionStartsAgain)
{
    addReferee(kOther);
    ObjectFaultRecovery recovery;
    recovery.Start(&m_object);
    m_object.SetMasterStation(kOther);  // the failed station is kept from the first start
    Referee::Fail(*recovery.GetCall());
    recovery.Step();
    EXPECT_EQ(recovery.GetState(), State::ElectionInProgress);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].method, "ElectNewMaster");
    EXPECT_EQ(calls()[1].args[1], kFailed);
    EXPECT_EQ(recovery.GetFaultedStation(), kFailed);

    // Once the referee is gone, a failure ends the recovery.
    m_store.order.clear();
    Referee::Fail(*recovery.GetCall());
    EXPECT_TRUE(recovery.Step());
    EXPECT_TRUE(recovery.IsComplete());
    EXPECT_EQ(calls().size(), 2u);
}

// Unlike a failure, a cancelled election call does not start a new one: the state stays and no
// second request goes out.
TEST_F(FaultRecovery, ACancelledElectionKeepsWaiting)
{
    addReferee(kOther);
    ObjectFaultRecovery recovery;
    recovery.Start(&m_object);
    recovery.GetCall()->SetState(net::CallContext::CallCancelled, net::Result(net::ResultCode::kUnknownOutcome),
                                 true);
    EXPECT_FALSE(recovery.Step());
    EXPECT_EQ(recovery.GetState(), State::ElectionInProgress);
    EXPECT_EQ(calls().size(), 1u);
}

// While confirming, a cancelled call counts as a failure, unlike during the election. Both lead to
// a new election and then to a second confirmation.
TEST_F(FaultRecovery, AFailedConfirmationElectsAgain)
{
    for (std::uint32_t outcome : {net::CallContext::CallFailure, net::CallContext::CallCancelled}) {
        SCOPED_TRACE(outcome);
        m_store.order.clear();
        addReferee(kOther);
        Object object(kObject, kFailed, 3);
        ObjectFaultRecovery recovery;
        recovery.Start(&object);
        Referee::Answer(*recovery.GetCall(), kLocal, 4);
        recovery.Step();
        recovery.Step();
        ASSERT_EQ(recovery.GetState(), State::ConfirmingElection);
        recovery.GetCall()->SetState(outcome, net::Result(0x80060001), true);
        EXPECT_TRUE(recovery.Step());
        EXPECT_EQ(recovery.GetState(), State::ElectionInProgress);
        ASSERT_EQ(calls().size(), 3u);
        EXPECT_EQ(calls()[2].method, "ElectNewMaster");
        // By now the object's master is kLocal, so the failed station must come from what the
        // recovery remembered, not from the object.
        EXPECT_EQ(calls()[2].args[1], kFailed);
        Referee::Answer(*recovery.GetCall(), kLocal, 4);
        recovery.Step();
        recovery.Step();
        EXPECT_EQ(calls().back().method, "ConfirmElection");
        Referee::Answer(*recovery.GetCall());
        recovery.Step();
        EXPECT_TRUE(recovery.IsComplete());
    }
}

// The referee cannot ask its own failed master, so Start chooses locally and sends no request. In
// the first case kFailed is skipped although it reports no fault, kOther is faulty, and kThird is
// taken with level 6 + 1 = 7.
TEST_F(FaultRecovery, TheRefereeThatLostItsMasterDecidesHere)
{
    const struct {
        const char* name;
        std::vector<std::pair<DOHandle, bool>> stations;  // in selection order, faulty
        DOHandle chosen;
        std::uint8_t refereeLevel, level;
    } cases[] = {
        {"the first healthy station but the failed one", {{kFailed, false}, {kOther, true}, {kThird, false}},
         kThird, 6, 7},
        {"stations in their selection order", {{kThird, false}, {kOther, false}}, kThird, 0, 1},
        {"nobody left: the local station", {{kFailed, false}, {kOther, true}}, kLocal, 6, 7},
        {"the level does not wrap", {{kOther, false}}, kOther, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.order.clear();
        std::vector<std::unique_ptr<Station>> stations;
        for (auto& s : c.stations) {
            // Each station is allocated separately, so the pointers in the store stay valid while
            // the vector grows.
            stations.push_back(std::make_unique<Station>(s.first, s.second));
            m_store.order.push_back(stations.back().get());
        }
        addReferee(kFailed, c.refereeLevel);
        ObjectFaultRecovery recovery;
        recovery.Start(m_referee.get());
        EXPECT_EQ(recovery.GetState(), State::ElectionComplete);
        EXPECT_EQ(recovery.GetNewMaster(), c.chosen);
        EXPECT_EQ(recovery.GetMasterLevel(), c.level);
        EXPECT_TRUE(calls().empty());
        recovery.Step();
        EXPECT_EQ(m_referee->GetMasterStation(), c.chosen);
        if (c.chosen == kLocal) {
            // The new master confirms to the referee, now mastered here.
            ASSERT_EQ(calls().size(), 1u);
            EXPECT_EQ(calls()[0].method, "ConfirmElection");
            EXPECT_EQ(calls()[0].args, (std::vector<std::uint32_t>{kReferee, kFailed, kLocal}));
        } else {
            EXPECT_TRUE(recovery.IsComplete());
            EXPECT_TRUE(calls().empty());
        }
    }
}

// The recovery drops its target at the start, so the following step completes with no referee call
// and no change to the object.
TEST_F(FaultRecovery, AnObjectThatRefusesMasterChangesIsLeftAlone)
{
    addReferee(kOther);
    Object fixed(kObject, kFailed, 3, false);
    ObjectFaultRecovery recovery;
    recovery.Start(&fixed);
    EXPECT_EQ(recovery.GetState(), State::ElectionComplete);
    EXPECT_EQ(recovery.GetTarget(), nullptr);
    EXPECT_TRUE(recovery.Step());
    EXPECT_TRUE(recovery.IsComplete());
    EXPECT_TRUE(fixed.applied.empty());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(fixed.GetMasterStation(), kFailed);
}

// The handle has a class but id 0, so its value is not zero, yet the request names the object as
// 0. An error is recorded and the call still goes out.
TEST_F(FaultRecovery, AnUnpublishedObjectIsNamedAsHandleZero)
{
    addReferee(kOther);
    Object unpublished(handle(10, 0), kFailed, 3);
    ObjectFaultRecovery recovery;
    recovery.Start(&unpublished);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Eu);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args[0], 0u);
}

TEST_F(FaultRecovery, ALateResponseWritesNothingIntoADeletedRecovery)
{
    addReferee(kOther);
    auto* recovery = new ObjectFaultRecovery;
    recovery->Start(&m_object);
    net::RMCContext* call = recovery->GetCall();
    // The extra reference keeps the call alive after its recovery is deleted.
    call->AcquireRef();  // as the call register would
    delete recovery;
    // The deleted recovery has withdrawn its output addresses, so the answer below finds nowhere
    // to write and just completes the call.
    EXPECT_EQ(call->GetReturnValueCount(), 0u);
    Referee::Answer(*call, kLocal, 4);
    EXPECT_EQ(call->GetState(), net::CallContext::CallSuccess);
    call->ReleaseRef();
}

// One referee, several stations each recovering its own copy of the object.
// The local station handle is switched to the station whose recovery runs.
class Election : public FaultRecovery {
protected:
    struct Candidate {
        DOHandle station;
        std::unique_ptr<Object> copy;
        std::unique_ptr<ObjectFaultRecovery> recovery;
    };

    // The returned reference points into the vector, so tests reserve room before joining twice;
    // otherwise the second join could move the first candidate away.
    Candidate& join(DOHandle station)
    {
        m_candidates.push_back({station, std::make_unique<Object>(kObject, kFailed, 3),
                                std::make_unique<ObjectFaultRecovery>()});
        Candidate& c = m_candidates.back();
        as(c, [&] { c.recovery->Start(c.copy.get()); });
        return c;
    }
    template <class F>
    void as(Candidate& c, F f)
    {
        // The handle stays switched after the function returns, so every action on a candidate has
        // to go through here.
        net::Station::SetLocalStationHandle(c.station);
        f();
    }
    // Passes of the fault job: every station steps its recovery.
    void settle()
    {
        // Ten passes are more than a recovery needs to take its answer, apply it and confirm.
        // Extra steps do no harm to one that is waiting or finished.
        for (int pass = 0; pass < 10; ++pass)
            for (Candidate& c : m_candidates)
                as(c, [&] { c.recovery->Step(); });
    }

    std::vector<Candidate> m_candidates;
};

// The first request would settle at 15000, but at time 10 priority 100 replaces it with no delay.
// kOther is answered at once, and kThird's call waits until kOther confirms during settle.
TEST_F(Election, TheRefereesMasterWinsEvenWhenItAsksLast)
{
    addReferee(kOther);
    m_referee->arbiter = true;
    m_candidates.reserve(2);
    Candidate& waiting = join(kThird);  // priority 0, 15 s
    m_referee->AdvanceTo(10);
    Candidate& master = join(kOther);  // masters the referee: priority 100, no delay
    EXPECT_EQ(m_referee->calls[0].args[4], 0u);
    EXPECT_EQ(m_referee->calls[1].args[4], 100u);
    settle();
    EXPECT_TRUE(master.recovery->IsComplete());
    EXPECT_TRUE(waiting.recovery->IsComplete());
    EXPECT_EQ(master.copy->GetMasterStation(), kOther);
    EXPECT_EQ(waiting.copy->GetMasterStation(), kOther);
    // Level 3 + 1, set by the losing first request and kept when the winner took the entry over.
    EXPECT_EQ(master.copy->GetMasterLevel(), 4);
    std::vector<std::string> methods;
    for (auto& call : m_referee->calls)
        methods.push_back(call.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"ElectNewMaster", "ElectNewMaster", "ConfirmElection"}));
}

// Both ask with priority 0, so the second request at time 5 neither replaces kThird nor moves its
// deadline. At 15000 kThird is answered, and its confirmation then releases kOther.
TEST_F(Election, AmongEqualCandidatesTheFirstWins)
{
    addReferee(kFailed);  // the referee's own master failed too, but this is about another object
    m_referee->arbiter = true;
    m_candidates.reserve(2);
    Candidate& first = join(kThird);
    m_referee->AdvanceTo(5);
    Candidate& second = join(kOther);
    settle();
    EXPECT_FALSE(first.recovery->IsComplete());  // nobody wins before the delay
    EXPECT_FALSE(second.recovery->IsComplete());
    m_referee->AdvanceTo(15000);
    settle();
    EXPECT_TRUE(first.recovery->IsComplete());
    EXPECT_TRUE(second.recovery->IsComplete());
    EXPECT_EQ(first.copy->GetMasterStation(), kThird);
    EXPECT_EQ(second.copy->GetMasterStation(), kThird);
    EXPECT_EQ(m_referee->calls.back().method, "ConfirmElection");
    EXPECT_EQ(m_referee->calls.back().args[2], kThird);
}

}  // namespace
