// Classes and their table, registration and well-known objects, method ids,
// selection filters and object id generators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/method_ids.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/do_filters.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/session/do_subset.h"
#include "net/runtime/do_filter.h"
#include "objdup_test_support.h"

namespace {

using net::DOClassesTable;
using net::DOHandle;
using net::MakeHandle;
using objduptest::Classes;
using objduptest::Harness;
using objduptest::TestObject;
using Scope = net::DOCore::Scope;

// A bare class made to test the table alone: it creates no objects and is a kind of nothing but
// itself. Constructing one enters it into the table under its id, and deleting it takes it out
// again.
class Bare : public net::DOClass {
public:
    explicit Bare(std::uint32_t id) : net::DOClass(id) {}
    net::DuplicatedObject* CreateObject() override { return nullptr; }
    bool IsAKindOf(std::uint32_t id) const override { return id == GetClassID(); }
    const char* GetClassNameString() const override { return "Bare"; }
};

TEST(ClassTable, GrowsInStepsOf128AndNamesWhatItHas)
{
    Classes classes;
    EXPECT_EQ(DOClassesTable::GetSize(), 128u);
    // The 128 slots cover ids 0 to 127, so 128 is the first id that does not fit and makes the
    // table grow by one step to 256. Id 129 then lies inside the table but has no class, hence the
    // null.
    auto* bare = new Bare(128);
    EXPECT_EQ(DOClassesTable::GetSize(), 256u);
    EXPECT_EQ(DOClassesTable::GetDOClass(128), bare);
    EXPECT_EQ(DOClassesTable::GetDOClass(129), nullptr);
    delete bare;
    EXPECT_EQ(DOClassesTable::GetDOClass(128), nullptr);

    // Two kinds of unknown id are tried: 100 lies within the table but is not registered, and 5000
    // lies past its end. Neither may fail hard; names come back as a fixed text and the class
    // pointer as null.
    DOHandle unknown = MakeHandle(100, 1);
    EXPECT_STREQ(DOClassesTable::GetClassName(unknown), "Invalid DOClass");
    EXPECT_STREQ(DOClassesTable::GetDataSetName(unknown, 1), "Invalid DOClass");
    EXPECT_EQ(DOClassesTable::GetClassProperty(100), 2u);
    // The id asked for equals the handle's own class id, yet the answer is no: a kind test needs a
    // registered class.
    EXPECT_FALSE(DOClassesTable::IsAKindOf(unknown, 100));
    EXPECT_EQ(DOClassesTable::GetDOClass(5000), nullptr);

    DOHandle test = MakeHandle(classes.TestClassID(), 1);
    EXPECT_STREQ(DOClassesTable::GetClassName(test), "TestObject");
    EXPECT_STREQ(DOClassesTable::GetDataSetName(test, 1), "Counters");
    EXPECT_STREQ(DOClassesTable::GetDataSetName(test, 2), "Label");
    EXPECT_STREQ(DOClassesTable::GetDataSetName(test, 3), "Position");
    // Data set indices count from 1 and the test class has three, so 4 is the first index out of
    // range. It gives a text, not null, which callers can print as it is.
    EXPECT_STREQ(DOClassesTable::GetDataSetName(test, 4), "Invalid dataset index");
    EXPECT_STREQ(DOClassesTable::GetDataSetName(MakeHandle(net::CoreClassIDs::IDGenerator(), 1), 1), "Range");
    EXPECT_STREQ(DOClassesTable::GetClassName(MakeHandle(net::CoreClassIDs::RootDO(), 1)), "RootDO");
    EXPECT_EQ(DOClassesTable::GetClassProperty(classes.TestClassID()), 0u);

    EXPECT_TRUE(DOClassesTable::IsAKindOf(test, classes.TestClassID()));
    EXPECT_TRUE(DOClassesTable::IsAKindOf(test, net::CoreClassIDs::RootDO()));
    // The chain of kinds goes on below RootDO, whose id is 2, down to id 1. A class's kind test
    // therefore has to pass on the ids it does not know itself.
    EXPECT_TRUE(DOClassesTable::IsAKindOf(test, 1));
    EXPECT_FALSE(DOClassesTable::IsAKindOf(test, net::CoreClassIDs::Station()));
    // What separates the two handles is the class id: the test class is 7, the first user class,
    // while Station is 3 and belongs to the core.
    EXPECT_TRUE(DOClassesTable::IsUserClassHandle(test));
    EXPECT_FALSE(DOClassesTable::IsUserClassHandle(MakeHandle(net::CoreClassIDs::Station(), 1)));
    EXPECT_TRUE(net::IsCoreClassHandle(MakeHandle(net::CoreClassIDs::Station(), 1)));
}

TEST(ClassTable, DataSetMembersAreFoundByName)
{
    Harness h(1);
    TestObject* object = h.Publish(0);
    ASSERT_NE(object, nullptr);
    object->m_dsCounters.m_uiSeq = 7;
    object->m_dsLabel.m_strText = "strip";
    object->m_dsPosition.m_fZ = 1320.0f;
    // The lookup goes by the name of a member in any of the three data sets, or by the name of a
    // whole data set, which then yields "member=value" text. Values are turned into text, so the
    // float 1320.0f reads "1320".
    net::DOClass* doClass = object->GetDOClass();
    net::String out;
    EXPECT_TRUE(doClass->FindDataSetMember(object, "m_uiSeq", out));
    EXPECT_STREQ(out.CStr(), "7");
    EXPECT_TRUE(doClass->FindDataSetMember(object, "m_fZ", out));
    EXPECT_STREQ(out.CStr(), "1320");
    EXPECT_TRUE(doClass->FindDataSetMember(object, "m_dsLabel", out));
    EXPECT_STREQ(out.CStr(), "m_strText=strip");
    // The string is filled beforehand to show that a failed lookup leaves the caller's value
    // alone.
    out = "kept";
    EXPECT_FALSE(doClass->FindDataSetMember(object, "m_nothing", out));
    EXPECT_STREQ(out.CStr(), "kept");
}

TEST(Registration, CoreClassesFirstThenTheModules)
{
    // Classes is built and torn down once per round. If teardown left the id counter standing, the
    // second round would start where the first stopped and the fixed ids below would not match.
    for (int round = 0; round < 2; ++round) {
        // After teardown the same ids come back.
        Classes classes;
        EXPECT_EQ(net::CoreClassIDs::RootDO(), 2u);
        EXPECT_EQ(net::CoreClassIDs::Station(), 3u);
        EXPECT_EQ(net::CoreClassIDs::Session(), 4u);
        EXPECT_EQ(net::CoreClassIDs::IDGenerator(), 5u);
        EXPECT_EQ(net::CoreClassIDs::PromotionReferee(), 6u);
        EXPECT_EQ(classes.TestClassID(), 7u);
        EXPECT_EQ(net::DDLRegistration::GetFirstUserClassID(), 7u);
        EXPECT_EQ(net::DDLRegistration::GetNextClassID(), 8u);
        // The core's well-known objects: the session and the referee.
        EXPECT_EQ(net::Session::GetWellKnownHandle(), 0x01000001u);
        // The class id sits above the low 22 bits, which hold the object id. The session is 4 <<
        // 22 = 0x01000000 plus id 1, and the referee 6 << 22 = 0x01800000 plus id 2.
        EXPECT_EQ(net::PromotionReferee::GetRefereeHandle(), 0x01800002u);
        EXPECT_TRUE(net::IsWellKnownHandle(0x01000001u));
        // Being well known belongs to the exact handle, not to the class: this one is also of the
        // session's class, but has id 2.
        EXPECT_FALSE(net::IsWellKnownHandle(0x01000002u));
    }
}

// A module that takes one class id each time it registers, so a second registration would show in
// the counter and in a changed first id.
class Counting : public net::DDLRegistration {
public:
    explicit Counting(bool user) : net::DDLRegistration(user) {}
    void RegisterClasses() override
    {
        ++registrations;
        firstID = net::DDLRegistration::TakeClassID();
    }
    int registrations = 0;
    std::uint32_t firstID = 0;
};

TEST(Registration, AModuleIsLinkedOnceAndRegistersAtItsFirstUse)
{
    net::DDLRegistration::ResetClassIDs();
    // After the reset, five ids are skipped and the module gets 7, so counting begins at 2, as it
    // does for RootDO.
    net::DDLRegistration::AdvanceClassIDs(5);  // as after the core classes
    Counting module(true);
    module.Register();
    module.Register();
    EXPECT_TRUE(module.IsLinked());
    // Each call adds one use, but only the first registers the classes. That is why two calls give
    // a use count of 2 and a registration count of 1; a module linked twice by the two Register
    // calls would upset both.
    net::DDLRegistration::InitializeAll();
    net::DDLRegistration::InitializeAll();
    EXPECT_EQ(module.registrations, 1);
    EXPECT_EQ(module.GetUseCount(), 2u);
    EXPECT_EQ(module.firstID, 7u);
    EXPECT_EQ(net::DDLRegistration::GetFirstUserClassID(), 7u);
    // One release for each initialization brings the use count back to zero before the module is
    // unlinked.
    net::DDLRegistration::ReleaseAll();
    net::DDLRegistration::ReleaseAll();
    EXPECT_EQ(module.GetUseCount(), 0u);
    // The module is a local object while the list of modules is shared by the process, so it has
    // to leave the list before this function returns. Resetting the ids also clears the first user
    // class id for the tests that follow.
    net::DDLRegistration::UnlinkAll();
    net::DDLRegistration::ResetClassIDs();
    EXPECT_EQ(net::DDLRegistration::GetFirstUserClassID(), 0u);
}

TEST(Registration, WellKnownObjectsExistOnceCreated)
{
    Harness h(2);
    Scope scope(&h.Core(1));
    EXPECT_TRUE(net::WellKnownObject::AnyExists());
    EXPECT_FALSE(net::WellKnownObject::AllExist());  // the referee is not here
    // The inner scope makes core 0 the current one, so the creation and the checks below run
    // against its store and no longer against station 1's.
    Scope zero(&h.Core(0));
    net::DuplicatedObject* referee = net::DuplicatedObject::CreateWellKnown(net::PromotionReferee::GetRefereeHandle());
    ASSERT_NE(referee, nullptr);
    EXPECT_TRUE(referee->Publish());
    EXPECT_TRUE(net::WellKnownObject::AllExist());
    EXPECT_NE(net::PromotionReferee::Cast(referee), nullptr);
    // Errors are cleared first so that the code read below can come only from the failed cast.
    // Casting the session to a referee gives null and records an error; it does not hand back a
    // wrongly typed pointer.
    net::SystemError::ClearThreadErrors();
    EXPECT_EQ(net::PromotionReferee::Cast(h.Find(0, net::Session::GetWellKnownHandle())), nullptr);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidConstruction);
}

TEST(MethodIDs, NamesGetIdsInOrderFromOne)
{
    // Names and ids are kept in static state, so the test empties it at the start and again at the
    // end; otherwise names registered elsewhere would shift the numbers.
    net::MethodIDGenerator::Reset();
    EXPECT_EQ(net::MethodIDGenerator::RegisterMethod("Alpha"), 1u);
    EXPECT_EQ(net::MethodIDGenerator::RegisterMethod("Beta"), 2u);
    // Registering a known name gives back its id and uses up no new one.
    EXPECT_EQ(net::MethodIDGenerator::RegisterMethod("Alpha"), 1u);
    EXPECT_EQ(net::MethodIDGenerator::GetID("Beta"), 2u);
    net::SystemError::ClearThreadErrors();
    // Zero can stand for "not found" because the ids given out start at 1. The lookup also records
    // an error, and does not register the name.
    EXPECT_EQ(net::MethodIDGenerator::GetID("Gamma"), 0u);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xA0030003u);
    net::MethodIDGenerator::Reset();
    EXPECT_EQ(net::MethodIDGenerator::RegisterMethod("Beta"), 1u);
    net::MethodIDGenerator::Reset();
}

// The first and last handle a walk has to visit, both included. A first above the last means an
// empty walk.
struct Bounds {
    const char* name;
    DOHandle first;
    DOHandle last;
};

TEST(Filters, BoundTheHandlesAWalkVisits)
{
    Classes classes;
    // Reads the bounds and then gives up the reference that came with new, so a row's filter must
    // not be used after this call.
    auto bounds = [](net::DOFilter* filter) {
        Bounds b{"", filter->GetFirstHandle(), filter->GetLastHandle()};
        filter->ReleaseRef();
        return b;
    };
    struct Row {
        const char* name;
        net::DOFilter* filter;
        DOHandle first;
        DOHandle last;
    };
    // Class 5 spans 5 << 22 = 0x01400000 up to 0x017FFFFF. An And takes the higher first and the
    // lower last, so classes 5 and 6 give 0x01800000 to 0x017FFFFF, which is empty. Kinds of
    // RootDO run from class 2 to the end of class 7. Where a filter cannot be put as one narrower
    // range, as with Not and masters, the bounds stay wide open and each handle must still be
    // tested.
    Row rows[] = {
        {"class 5", new net::DOFilterByClassID(5), 0x01400000, 0x017FFFFF},
        {"disjoint classes",
         new net::DOFilterAnd(new net::DOFilterByClassID(5), new net::DOFilterByClassID(6)), 0x01800000, 0x017FFFFF},
        {"kind of the test class", new net::DOFilterByKind(7), 0x01C00000, 0x01FFFFFF},
        {"kind of nothing registered", new net::DOFilterByKind(99), 0xFFFFFFFF, 0},
        {"kind of RootDO", new net::DOFilterByKind(2), 0x00800000, 0x01FFFFFF},
        {"not", new net::DOFilterNot(new net::DOFilterByClassID(5)), 0, 0xFFFFFFFF},
        {"masters", new net::DOFilterMasters, 0, 0xFFFFFFFF},
    };
    for (Row& row : rows) {
        Bounds b = bounds(row.filter);
        EXPECT_EQ(b.first, row.first) << row.name;
        EXPECT_EQ(b.last, row.last) << row.name;
    }

    net::DOFilterWellKnown notWellKnown(false);
    // A null object is refused even by the negated filter, so "not well known" does not mean
    // "anything else".
    EXPECT_FALSE(notWellKnown.AcceptObject(nullptr));
    EXPECT_TRUE(notWellKnown.AcceptHandle(0x01C00005));
    EXPECT_FALSE(notWellKnown.AcceptHandle(net::Session::GetWellKnownHandle()));

    net::DOFilterByKind kind(net::CoreClassIDs::RootDO());
    EXPECT_TRUE(kind.AcceptHandle(0x01C00005));
    EXPECT_TRUE(kind.AcceptHandle(0x01C00006));
    // Class 99 is not registered, so it is a kind of nothing. Asking still costs a lookup, the
    // second of the two counted below; the first was for class 7.
    EXPECT_FALSE(kind.AcceptHandle(MakeHandle(99, 1)));
    EXPECT_EQ(kind.GetTableLookups(), 2u);  // the second handle of class 7 came from memory
}

TEST(Filters, SelectionsWalkTheStoresSets)
{
    Harness h(3);
    h.Publish(0);
    h.Publish(1);
    Scope scope(&h.Core(0));
    net::SelectionIterator masters;
    // The second argument picks the set: 0 gives the masters and 1 the duplicas. Seen from core 0,
    // its own station is a master and the other two are copies.
    net::Selections::OfStations(masters, 0);
    EXPECT_EQ(masters.Count(), 1u);  // the local station
    net::SelectionIterator duplicas;
    net::Selections::OfStations(duplicas, 1);
    EXPECT_EQ(duplicas.Count(), 2u);
    net::SelectionIterator all;
    net::Selections::OfAllDOs(all);
    EXPECT_EQ(all.Count(), 6u);  // three stations, the session, two test objects

    net::DOFilterMasters mastersHere;
    EXPECT_TRUE(mastersHere.AcceptHandle(net::Session::GetWellKnownHandle()));
    EXPECT_FALSE(mastersHere.AcceptHandle(h.StationHandle(1)));
    // Unlike the class filters, this one has to find the object to know who masters it. For a
    // handle without an object it refuses and leaves a warning, so older errors are cleared first.
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(mastersHere.AcceptHandle(MakeHandle(h.TestClassID(), 999)));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kObjectNotFoundWarning);
}

// The core's "UserDOs" subset is what its filter selects: the application's
// objects, the walk bounded below by the first user class.
TEST(Filters, TheUserObjectsSubsetSelectsTheApplicationsObjectsOnly)
{
    Harness h(2);
    TestObject* own = h.Publish(0);
    TestObject* other = h.Publish(1);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    Scope scope(&h.Core(0));
    net::DOSubset* users = h.Core(0).GetUserDOs();
    ASSERT_NE(users, nullptr);
    // Collects the handles in the order the subset walks them; comparing vectors therefore checks
    // the order as well as the contents.
    auto handles = [&](std::uint32_t set) {
        std::vector<DOHandle> out;
        for (net::DuplicatedObject* object : users->Select(set))
            out.push_back(object->GetHandle());
        return out;
    };
    EXPECT_EQ(handles(net::ObjectStore::AllObjects), (std::vector<DOHandle>{own->GetHandle(), other->GetHandle()}));
    EXPECT_EQ(handles(net::ObjectStore::Masters), (std::vector<DOHandle>{own->GetHandle()}));
    EXPECT_EQ(handles(net::ObjectStore::Duplicas), (std::vector<DOHandle>{other->GetHandle()}));
    // A station is of class 3, below the first user class, and so stays out although it is in the
    // same store.
    EXPECT_FALSE(users->Admits(*net::Station::Find(h.StationHandle(0))));

    net::DOFilter* filter = net::DOSubset::CreateUserObjectsFilter();
    // Only the lower end is bounded, at object id 0 of class 7. The upper end stays open so that
    // further user classes, which get higher ids, are taken in as well.
    EXPECT_EQ(filter->GetFirstHandle(), MakeHandle(h.TestClassID(), 0));
    EXPECT_EQ(filter->GetLastHandle(), 0xFFFFFFFFu);
    filter->ReleaseRef();
}

TEST(ObjectIDs, WithoutAGeneratorTheClassCountsFromOne)
{
    Classes classes;
    net::DOClass* testClass = DOClassesTable::GetDOClass(classes.TestClassID());
    // The count lives in the class object, so it carries on from call to call, and the time-out of
    // 0 is enough because nobody has to be asked.
    for (std::uint32_t expected = 1; expected <= 3; ++expected) {
        std::uint32_t id = 0;
        EXPECT_TRUE(testClass->GenerateObjectID(&id, 0));
        EXPECT_EQ(id, expected);
    }
}

// Station 0 masters the test class's generator; station 1 holds a copy.
class Generators : public ::testing::Test {
protected:
    // The generator is created with core 0 in scope, which makes station 0 its master. It is found
    // by the id of the class it serves, because that is its object id: here class 5, object 7.
    void SetUp() override
    {
        m_pClass = DOClassesTable::GetDOClass(h.TestClassID());
        Scope scope(&h.Core(0));
        ASSERT_TRUE(m_pClass->CreateIDGenerator());
        master = net::IDGenerator::Find(h.TestClassID());
        ASSERT_NE(master, nullptr);
        EXPECT_EQ(master->GetHandle(), MakeHandle(net::CoreClassIDs::IDGenerator(), h.TestClassID()));
    }
    // Finds station 1's copy in that station's own store. The result is null until the generator
    // has been duplicated there, so tests call this after pumping.
    net::IDGenerator* Copy()
    {
        Scope scope(&h.Core(1));
        return net::IDGenerator::Find(h.TestClassID());
    }

    Harness h{2};
    net::DOClass* m_pClass = nullptr;
    net::IDGenerator* master = nullptr;
};

TEST_F(Generators, AFreshCopyAsksForABlockAndATimeOutOfZeroDoesNotWait)
{
    // The link is held before duplicating so that the copy waits in it, then let go and held again
    // at once. Without the second hold, the pump would also deliver the block and the request
    // would no longer be open.
    h.Link(0, 1)->Hold();  // the answer stays away for now
    h.Duplicate(0, master, 1);
    h.Link(0, 1)->ReleaseHeld();  // the copy arrives ...
    h.Link(0, 1)->Hold();         // ... its block does not
    h.Pump();
    net::IDGenerator* copy = Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRequestCount(), 1u);
    EXPECT_TRUE(copy->IsRequestInProgress());
    {
        Scope scope(&h.Core(1));
        // Starts at 99 to show that a failed call sets the id to 0 and does not leave the old
        // value.
        std::uint32_t id = 99;
        EXPECT_FALSE(copy->GenerateID(&id, 0));
        EXPECT_EQ(id, 0u);
        // The failed call sends no second request while one is still open.
        EXPECT_EQ(copy->GetRequestCount(), 1u);
    }
    h.Link(0, 1)->ReleaseHeld();
    h.Pump();
    Scope scope(&h.Core(1));
    std::uint32_t id = 0;
    EXPECT_TRUE(copy->GenerateID(&id, 0));
    EXPECT_NE(id, 0u);
}

TEST_F(Generators, ANewBlockIsAskedForWhenSixtyThreeOrFewerRemain)
{
    h.Duplicate(0, master, 1);
    h.Pump();
    net::IDGenerator* copy = Copy();
    ASSERT_NE(copy, nullptr);
    Scope scope(&h.Core(1));
    std::uint32_t id = 0;
    // 192 ids leave 64 between first and last, and the count is still the single request made on
    // arrival. The next id brings the difference to 63, and that call itself sends the second
    // request, before any pumping.
    for (int i = 0; i < 192; ++i)
        ASSERT_TRUE(copy->GenerateID(&id, 0));
    EXPECT_EQ(copy->GetLocalRange().m_uiLast - copy->GetLocalRange().m_uiFirst, 64u);
    EXPECT_EQ(copy->GetRequestCount(), 1u);
    ASSERT_TRUE(copy->GenerateID(&id, 0));
    EXPECT_EQ(copy->GetRequestCount(), 2u);
}

TEST_F(Generators, ANewMasterSkipsAheadButNotPastTheEnd)
{
    h.Duplicate(0, master, 1);
    h.Pump();
    // The values only tell the rounds apart: end is overwritten with the real end of the range
    // further down. The first round uses the range as it stands, the second one cut to 100 ids.
    for (std::uint32_t end : {0x3FFFFEu, 0u}) {
        std::uint32_t next = 0;
        {
            Scope scope(&h.Core(0));
            if (end == 0)  // a range with little left
                master->SetMasterRange(master->GetMasterRange().m_uiFirst, master->GetMasterRange().m_uiFirst + 100);
            next = master->GetMasterRange().m_uiFirst;
            end = master->GetMasterRange().m_uiLast;
            // Emigration is only started here and completes while pumping, so the new master is
            // checked after the pump.
            ASSERT_TRUE(master->EmigrateTo(h.StationHandle(1)));
        }
        h.Pump();
        net::IDGenerator* copy = Copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetMasterStation(), h.StationHandle(1));
        // The new master starts kTakeOverGap beyond the old first id, or at the end of the range
        // if that comes sooner.
        EXPECT_EQ(copy->GetMasterRange().m_uiFirst, std::min(next + net::IDGenerator::kTakeOverGap, end));
        // Back again for the next round.
        {
            Scope scope(&h.Core(1));
            ASSERT_TRUE(copy->EmigrateTo(h.StationHandle(0)));
        }
        h.Pump();
        // The same object on station 0 becomes master again, so the pointer taken in SetUp stays
        // usable for the next round.
        ASSERT_EQ(master->GetMasterStation(), h.StationHandle(0));
    }
}

}  // namespace

namespace {

TEST_F(Generators, AClassCanRestartItsRange)
{
    Scope scope(&h.Core(0));
    // Only the start is given; the end goes back to the last possible object id. This runs in core
    // 0's scope, where the generator's master lives.
    ASSERT_TRUE(m_pClass->SetIDRange(5000));
    EXPECT_EQ(master->GetMasterRange().m_uiFirst, 5000u);
    EXPECT_EQ(master->GetMasterRange().m_uiLast, net::DOClass::kLastObjectID);
    net::DOClass* other = DOClassesTable::GetDOClass(net::CoreClassIDs::Session());
    EXPECT_FALSE(other->SetIDRange(1));  // that class has no generator
}

}  // namespace
