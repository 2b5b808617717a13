#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "net/runtime/dataset_counters.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/extension_registry.h"
#include "net/runtime/globals.h"
#include "net/runtime/platform.h"
#include "net/runtime/pseudo_global.h"
#include "net/runtime/result.h"
#include "net/runtime/session_time.h"
#include "net_test_support.h"

namespace {

// Records the calls the registry makes. The name is kept as a pointer and not copied, so it must
// outlive the extension; the tests pass literals.
class NamedExtension : public net::Extension {
public:
    explicit NamedExtension(const char* name) : m_name(name) {}
    const char* GetName() const override { return m_name; }
    // Adds up the first argument, so the total shows which notifications arrived: 1 and then 2
    // give 3.
    void Notify(std::uintptr_t a, std::uintptr_t, std::uintptr_t) override { notified += static_cast<int>(a); }
    // A null name is stored as empty text, because a std::string cannot be assigned from a null
    // pointer.
    void OnSelectDefault(const char* name) override { selectedAs = name ? name : ""; }
    void OnRegistryDestroyed() override { ++goodbyes; }
    int notified = 0;
    int goodbyes = 0;
    std::string selectedAs;

private:
    const char* m_name;
};

class Entry : public net::DiscoveredEntry {
public:
    explicit Entry(std::uint32_t id) : m_id(id) {}
    std::uint32_t GetID() const override { return m_id; }

private:
    std::uint32_t m_id;
};

TEST(ExtensionRegistry, FindSelectAndNotify)
{
    NamedExtension* lan = new NamedExtension("LAN");
    NamedExtension* global = new NamedExtension("Global");
    {
        net::ExtensionRegistry registry;
        registry.Add(lan, true);
        registry.Add(global, false);
        EXPECT_EQ(lan->GetOwner(), &registry);
        // Names are matched without regard to case, here and in SelectByName below.
        EXPECT_EQ(registry.Find("lan"), lan);
        EXPECT_EQ(registry.Find("GLOBAL"), global);
        EXPECT_EQ(registry.Find("none"), nullptr);
        EXPECT_EQ(registry.GetCurrent(), lan);

        registry.Notify(1, 0, 0);  // "LAN" is also current: told once
        EXPECT_EQ(lan->notified, 1);
        EXPECT_EQ(global->notified, 0);
        EXPECT_TRUE(registry.SelectByName("global"));
        // "LAN" is told although "Global" is now current, so its total becomes 1 + 2 = 3, while
        // "Global" receives just the 2.
        registry.Notify(2, 0, 0);
        EXPECT_EQ(lan->notified, 3);
        EXPECT_EQ(global->notified, 2);
        // An unknown name reports failure and leaves the current extension as it was.
        EXPECT_FALSE(registry.SelectByName("missing"));
        EXPECT_EQ(registry.GetCurrent(), global);

        registry.SetDefaultName("LAN");
        registry.SelectDefault();
        EXPECT_EQ(registry.GetCurrent(), lan);
        // The extension chosen by default is told the default name it was chosen under.
        EXPECT_EQ(lan->selectedAs, "LAN");

        Entry* early = new Entry(1);
        EXPECT_FALSE(registry.AddDiscovered(early));  // no list yet
        early->ReleaseRef();
        // The callback decides which entries may join; this one turns away ID 99.
        registry.EnableDiscoveredList(
            [](net::DiscoveredEntry* entry, void*) { return entry->GetID() != 99; }, nullptr);
        Entry* first = new Entry(5);
        EXPECT_TRUE(registry.AddDiscovered(first));
        EXPECT_EQ(first->GetFlags() & net::DiscoveredEntry::kFlagDiscovered, net::DiscoveredEntry::kFlagDiscovered);
        Entry* again = new Entry(5);
        // Same ID as the entry already listed, so it is refused as a duplicate even though it is
        // another object. With 99 turned away as well, the count stays at 1.
        EXPECT_FALSE(registry.AddDiscovered(again));
        Entry* refused = new Entry(99);
        EXPECT_FALSE(registry.AddDiscovered(refused));
        EXPECT_EQ(registry.GetDiscoveredCount(), 1u);
        // The test gives up its creation reference for accepted and refused entries alike; being
        // refused does not release an entry.
        first->ReleaseRef();
        again->ReleaseRef();
        refused->ReleaseRef();

        // Keeps the extension alive past Remove, so that its cleared owner can be read. The same
        // is done for lan before the registry is destroyed.
        global->AcquireRef();
        registry.Remove(global);
        EXPECT_EQ(registry.Find("Global"), nullptr);
        EXPECT_EQ(global->GetOwner(), nullptr);
        lan->AcquireRef();
    }
    // lan was still registered when the registry went away and is told once; global had been
    // removed before that and hears nothing.
    EXPECT_EQ(lan->goodbyes, 1);
    EXPECT_EQ(global->goodbyes, 0);
    // Two releases for each extension: one for its creation and one for the reference taken above.
    lan->ReleaseRef();
    lan->ReleaseRef();
    global->ReleaseRef();
    global->ReleaseRef();
}

TEST(SessionTime, OffsetsRatesAndSmoothing)
{
    net::SessionTime time;
    EXPECT_FALSE(time.IsSynchronised());
    // Until a sample has arrived, the time is 1 whatever the local time.
    EXPECT_EQ(time.GetTimeAt(12345), 1u);
    // Session time 5000 at local time 1000 gives an offset of 4000, so local 1500 reads as 5500.
    time.AddOffsetSampleAt(5000, 1000);
    EXPECT_TRUE(time.IsSynchronised());
    EXPECT_EQ(time.GetTimeAt(1500), 5500u);

    // The first smoothed samples average; the offset then moves by a tenth.
    time.AddSmoothedSampleAt(5100, 1000);  // sample offset 4100
    EXPECT_FLOAT_EQ(time.GetOffset(), 4100.0f);
    time.AddSmoothedSampleAt(4300, 1000);  // sample offset 3300: average 3700
    EXPECT_FLOAT_EQ(time.GetOffset(), 3700.0f);
    // Eight more samples bring the smoothed ones to ten. From then on a sample counts for a tenth:
    // 3700 + (4700 - 3700) / 10 = 3800.
    for (int i = 0; i < 8; ++i)
        time.AddSmoothedSampleAt(4700, 1000);  // offset 3700 each: the average stays
    EXPECT_NEAR(time.GetOffset(), 3700.0f, 0.01f);
    time.AddSmoothedSampleAt(5700, 1000);  // 4700 at weight one tenth
    EXPECT_NEAR(time.GetOffset(), 3800.0f, 0.5f);

    // Clears earlier errors so that the code read below comes from the refused rate.
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(time.SetRate(-1.0f));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE0000012u);
    // NaN compares false with everything, so a plain check for a negative rate would let it
    // through.
    EXPECT_FALSE(time.SetRate(std::numeric_limits<float>::quiet_NaN()));

    net::SessionTime rated;
    rated.AddOffsetSampleAt(10000, 2000);
    // The offset is 10000 - 2000 = 8000, which puts local 3000 at 11000.
    net::TimeValue before = rated.GetTimeAt(3000);
    EXPECT_EQ(before, 11000u);
    // The rate applies from local time 3000 onwards. The session time there stays 11000, and the
    // next 100 local units count double, giving 11200. Scaling the whole elapsed time instead
    // would make the clock jump.
    EXPECT_TRUE(rated.SetRateAt(2.0f, 3000));
    EXPECT_EQ(rated.GetTimeAt(3000), before);  // no jump
    EXPECT_EQ(rated.GetTimeAt(3100), before + 200);
    // Zero is accepted, so the refused rates start below it.
    EXPECT_TRUE(rated.SetRateAt(0.0f, 3100));

    net::SessionTime unsynced;
    EXPECT_TRUE(unsynced.SetRate(0.5f));
    EXPECT_FLOAT_EQ(unsynced.GetRate(), 0.5f);
    // At the sample's own local time the clock reads the sample, 700, even though the rate is 0.5.
    unsynced.AddSmoothedSampleAt(700, 200);  // unsynchronised: a plain offset sample
    EXPECT_EQ(unsynced.GetTimeAt(200), 700u);

    EXPECT_EQ(unsynced.GetPulseDelay(), 20u);
    // The delay starts at 20 and must have reached 2000 after ten answered pulses; the steps
    // between are not checked.
    for (int i = 0; i < 10; ++i)
        unsynced.OnPulseAnswered(i);
    EXPECT_EQ(unsynced.GetPulseDelay(), 2000u);
}

TEST(DataSetPerfCounters, CountUpdatesThatSentMessages)
{
    nettest::FakeClock clock;
    net::DataSetPerfCounters counters("NetCar::CarPosition");
    // Before Initialize there are no counter objects, so Record must do nothing, and the three
    // messages are missing from the totals below.
    counters.Record(3);  // disabled: nothing
    EXPECT_EQ(counters.GetUpdatesCounter(), nullptr);
    counters.Initialize();
    // A counter's name is the data set's name, a comma and a suffix. The comparison is exact, so
    // the suffix must keep this spelling.
    EXPECT_STREQ(counters.GetUpdatesCounter()->GetName().CStr(), "NetCar::CarPosition,UpdatesThatTrigeredMessages");
    EXPECT_STREQ(counters.GetMessagesCounter()->GetName().CStr(), "NetCar::CarPosition,MessagesSent");
    // An update that sent no messages counts in neither total.
    counters.Record(0);
    EXPECT_EQ(counters.GetUpdatesCounter()->GetTotal(), 0u);
    EXPECT_EQ(counters.GetMessagesCounter()->GetTotal(), 0u);
    counters.Record(2);
    // With 2 and then 3 messages, the updates counter goes up by one per call to 2 and the
    // messages counter adds them up to 5.
    counters.Record(3);
    EXPECT_EQ(counters.GetUpdatesCounter()->GetTotal(), 2u);
    EXPECT_EQ(counters.GetMessagesCounter()->GetTotal(), 5u);
    counters.Clear();
    EXPECT_FALSE(counters.IsEnabled());
}

// The tests create these on the stack, so they must outlive the references to them and must not be
// deleted by the store.
class Object : public net::DORefTarget {
public:
    explicit Object(net::DOHandle handle, bool master = true) : m_master(master) { SetHandle(handle); }
    bool IsADuplicationMaster() const override { return m_master; }

private:
    bool m_master;
};

class Store : public net::DOStore {
public:
    net::DORefTarget* FindObject(net::DOHandle handle) override
    {
        // Counted so that a test can show when the store was not asked at all.
        ++lookups;
        auto found = objects.find(handle);
        return found == objects.end() ? nullptr : found->second;
    }
    // Only notes the request, since the objects belong to the test function.
    void DeleteObject(net::DORefTarget* object) override { deleted.push_back(object); }
    // Defined after Selection, which it creates.
    net::DOSelection* CreateSelection(std::uint32_t) override;

    std::map<net::DOHandle, net::DORefTarget*> objects;
    std::vector<net::DORefTarget*> deleted;
    int lookups = 0;
};

// Positions are plain indexes. The end is one past the last object, so an empty selection has 0
// for both ends, and GetAt gives null for a position outside.
class Selection : public net::DOSelection {
public:
    explicit Selection(std::vector<net::DORefTarget*> objects) : m_objects(std::move(objects)) {}
    std::uint32_t GetFirstPosition() override { return 0; }
    std::uint32_t GetEndPosition() override { return static_cast<std::uint32_t>(m_objects.size()); }
    std::uint32_t GetNextPosition(std::uint32_t position) override { return position + 1; }
    net::DORefTarget* GetAt(std::uint32_t position) override
    {
        return position < m_objects.size() ? m_objects[position] : nullptr;
    }

private:
    std::vector<net::DORefTarget*> m_objects;
};

// Ignores its argument and takes all objects in handle order, as the map keeps them. The iterator
// has to do the filtering itself.
net::DOSelection* Store::CreateSelection(std::uint32_t)
{
    std::vector<net::DORefTarget*> all;
    for (auto& entry : objects)
        all.push_back(entry.second);
    return new Selection(all);
}

class DORefTest : public ::testing::Test {
protected:
    void SetUp() override { net::DOStore::SetCurrent(&m_store); }
    void TearDown() override { net::DOStore::SetCurrent(nullptr); }
    Store m_store;
};

TEST_F(DORefTest, HandlesResolveThroughTheStore)
{
    Object a(0x00C00001);
    m_store.objects[a.GetHandle()] = &a;
    {
        net::DORef none;
        none.AssignHandle(0);
        EXPECT_EQ(none.GetObject(), nullptr);
        // Handle 0 stands for no object and is settled without asking the store.
        EXPECT_EQ(m_store.lookups, 0);

        net::DORef ref(a.GetHandle());
        EXPECT_EQ(ref.GetObject(), &a);
        EXPECT_EQ(a.GetReferenceCount(), 1u);
        EXPECT_EQ(a.GetRelevanceCount(), 1u);
        // A copy adds a reference and a relevance of its own, taking both counts from 1 to 2.
        net::DORef copy(ref);
        EXPECT_EQ(a.GetReferenceCount(), 2u);
        copy.ReleaseRelevance();
        // Relevance is remembered per reference, so the second release has no effect. The
        // reference count stays at 2, because giving up relevance does not give up the object.
        copy.ReleaseRelevance();  // only once
        EXPECT_EQ(a.GetRelevanceCount(), 1u);
        EXPECT_EQ(a.GetReferenceCount(), 2u);
        copy.AcquireRelevance();
        EXPECT_EQ(a.GetRelevanceCount(), 2u);
        net::DORef missing(0x00C00002);
        EXPECT_EQ(missing.GetObject(), nullptr);
        // A handle that finds no object is still kept, so the reference knows what it was meant to
        // point to.
        EXPECT_EQ(missing.GetHandle(), 0x00C00002u);
    }
    EXPECT_EQ(a.GetReferenceCount(), 0u);
    EXPECT_EQ(a.GetRelevanceCount(), 0u);
    // The references gave back both counts when the block ended, and the store was asked to delete
    // the object exactly once.
    EXPECT_EQ(m_store.deleted, std::vector<net::DORefTarget*>{&a});
}

TEST_F(DORefTest, AnUnpublishedObjectGivesHandleZero)
{
    // The low part of this handle is zero, unlike 0x00C00001 above; that marks the object as
    // unpublished here.
    Object unpublished(0x00C00000);
    net::SystemError::ClearThreadErrors();
    net::DORef ref;
    ref.AssignObject(&unpublished);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Eu);
    EXPECT_EQ(ref.GetHandle(), 0u);
    // The error concerns the handle alone: the reference still holds the object and counts on it
    // until Release.
    EXPECT_EQ(ref.GetObject(), &unpublished);
    ref.Release();
    EXPECT_EQ(unpublished.GetReferenceCount(), 0u);
}

TEST_F(DORefTest, SelectionIterators)
{
    // b is not a master here, which separates the two conditions of the filter below.
    Object a(0x00400001), b(0x00400002, false), c(0x00400003);
    a.SetFlagByte(1);
    b.SetFlagByte(1);
    m_store.objects = {{a.GetHandle(), &a}, {b.GetHandle(), &b}, {c.GetHandle(), &c}};
    net::SelectionIterator empty;
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_FALSE(empty.IsValid());
    Selection* nothing = new Selection({});
    empty.SetSelection(nothing);
    // The iterator keeps the selection with a reference of its own, so the test can drop the one
    // from creation; the predicate below is handled the same way.
    nothing->ReleaseRef();
    EXPECT_EQ(empty.Count(), 0u);

    net::SelectionIterator all;
    ASSERT_TRUE(all.SelectFromStore(net::DOStore::AllObjects));
    EXPECT_EQ(all.Count(), 3u);
    // b has the flag but is not mastered here, and c has not been given the flag.
    all.SetFilter(true);  // flag 1 and mastered here: only a
    EXPECT_EQ(all.Count(), 1u);
    // Starts again from the first object the filter accepts, before the current object is read.
    all.Restart();
    EXPECT_EQ(all.GetObject(), &a);
    all.SetFilter(false);
    class NotC : public net::DOSelectionPredicate {
    public:
        explicit NotC(net::DORefTarget* c) : m_c(c) {}
        bool Accept(net::DORefTarget* object) override { return object != m_c; }
        net::DORefTarget* m_c;
    };
    NotC* predicate = new NotC(&c);
    all.SetPredicate(predicate);
    predicate->ReleaseRef();
    // The filter is off again, so the predicate alone decides: a and b pass and c is left out.
    EXPECT_EQ(all.Count(), 2u);
    net::DOStore::SetCurrent(nullptr);
    net::SelectionIterator noStore;
    EXPECT_FALSE(noStore.SelectFromStore(net::DOStore::AllObjects));
}

TEST(Platform, ProductAndFacility)
{
    // The major number is in the high 16 bits and the minor in the low 16, so 4.3 is 0x00040003.
    // The build word packs 1371.1 in the same way.
    EXPECT_EQ(net::ProductInfo::GetVersionWord(), 0x00040003u);
    EXPECT_EQ(net::ProductInfo::GetBuildWord(), (1371u << 16) | 1u);
    EXPECT_STREQ(net::ProductInfo::GetVersionString().CStr(), "Version 4.3");
    EXPECT_STREQ(net::ProductInfo::GetBuildString().CStr(), "Version 4.3 (Build 1371.1)");
    EXPECT_STREQ(net::ProductInfo::GetFullString().CStr(), "Version 4.3 (Build 1371.1, Ansi, Release)");
    EXPECT_STREQ(net::ProductInfo::kName, "Trevok Vurn");
    // Facility 0 is there just while the platform exists, so this needs no platform to be left
    // over from an earlier test.
    EXPECT_EQ(net::ErrorFacility::Find(0), nullptr);
    net::Platform* platform = net::Platform::CreateInstance();
    EXPECT_EQ(net::Platform::CreateInstance(), platform);
    EXPECT_EQ(net::Platform::GetInstance(), platform);
    ASSERT_NE(net::ErrorFacility::Find(0), nullptr);
    EXPECT_STREQ(net::ErrorFacility::Find(0)->GetText(0x16), "Invalid parameter");
    // One call ends the platform although CreateInstance was called twice: the second call
    // returned the same instance and did not add a user to be matched.
    net::Platform::DeleteInstance();
    EXPECT_EQ(net::ErrorFacility::Find(0), nullptr);
    EXPECT_EQ(net::Platform::GetInstance(), nullptr);
}

TEST(Globals, DefaultsBeforeAnyCall)
{
    EXPECT_EQ(net::ProcessSettings().instanceContexts, 1u);
    EXPECT_EQ(net::ProcessSettings().natProbeLifetimeMs, 60000u);
    EXPECT_EQ(net::ProcessSettings().natServiceIntervalMs, 500u);
    EXPECT_EQ(net::ProcessSettings().lzoCompression, 1u);
    EXPECT_EQ(net::ProcessSettings().transportWaitMs, 10u);
    EXPECT_EQ(net::ProcessSettings().transportIdleSleepMs, 0u);
    EXPECT_EQ(net::GetDefaultPort(), 9103);
    net::SetDefaultPort(9200);
    EXPECT_EQ(net::GetDefaultPort(), 9200);
    // Puts the default back, since the port is shared by the whole process.
    net::SetDefaultPort(9103);
    EXPECT_NE(net::WaterMark::Find("PRUDP Dispatch Queue"), nullptr);
    EXPECT_NE(net::WaterMark::Find("PRUDP Sliding Window"), nullptr);
    EXPECT_EQ(net::TraceLog::GetInstance().GetThreshold(), net::LogInfo);

    std::uint32_t counters[4] = {};
    // Must be harmless without a table, and it is not made up for later: counters[1] ends at 1 and
    // not 2.
    net::PerfCounters::Increment(1);  // nothing installed
    net::PerfCounters::Install(counters, 4);
    net::PerfCounters::Increment(1);
    net::PerfCounters::Increment(9);  // outside: ignored
    // Takes the table out before the local array goes out of scope, so no later increment can
    // write to it.
    net::PerfCounters::Install(nullptr, 0);
    EXPECT_EQ(counters[1], 1u);
}

TEST(Globals, PerContextValues)
{
    // Other variables may be registered already, so the test compares with this count and not with
    // a fixed number.
    std::size_t before = net::PseudoGlobalVariableBase::CountRegistered();
    {
        net::PseudoGlobalVariable<std::uint32_t> value(77);
        EXPECT_EQ(net::PseudoGlobalVariableBase::CountRegistered(), before + 1);
        EXPECT_EQ(value.Get(), 77u);
        value.Set(3);
        EXPECT_EQ(value.Get(), 3u);
        // Brings back the initial 77 for context 0; InitializeAll below has the same effect on the
        // value 4.
        value.ResetInstance(0);
        EXPECT_EQ(value.Get(), 77u);
        value.Set(4);
        net::PseudoGlobalVariableBase::InitializeAll();
        EXPECT_EQ(value.Get(), 77u);
    }
    // Leaving the block destroys the variable, which must take itself off the register.
    EXPECT_EQ(net::PseudoGlobalVariableBase::CountRegistered(), before);
}

}  // namespace
