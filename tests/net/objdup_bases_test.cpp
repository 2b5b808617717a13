// The small bases the duplicated-object layer builds on: id ranges, the
// connection listener, the small buffer, selection filters, discovery
// extensions and the join-success step.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/objdup/jobs/join_success.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/discovery_extension.h"
#include "net/runtime/do_filter.h"
#include "net/runtime/id_range.h"
#include "net/runtime/message.h"
#include "net/runtime/net_string.h"
#include "net/runtime/small_buffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IDRange, WritesBothIdsLittleEndian)
{
    // Created with new and given back with ReleaseRef, because messages are reference counted.
    auto* message = new net::Message;
    net::IDRange range(5, 9);
    ASSERT_TRUE(range.Write(*message));
    const net::Buffer* b = message->GetBuffer();
    // The ids start 4 bytes in, after what the message itself puts at its front. The copy
    // therefore holds just the eight bytes that Write added.
    Bytes payload(b->GetContentPtr() + 4, b->GetContentPtr() + b->GetContentSize());
    EXPECT_EQ(payload, (Bytes{5, 0, 0, 0, 9, 0, 0, 0}));
    message->ReleaseRef();

    net::IDRange cleared;
    EXPECT_EQ(cleared.m_uiFirst, 0u);
    EXPECT_EQ(cleared.m_uiLast, 0u);
}

TEST(IDRange, TracesItsMembersByName)
{
    net::IDRange range(5, 9);
    // Starts with a recognisable text, so that a failed lookup can be shown to leave the output
    // alone.
    net::String out("unchanged");
    EXPECT_TRUE(range.TraceMember("m_uiLast", out));
    EXPECT_STREQ(out.CStr(), "9");
    EXPECT_TRUE(range.TraceMember("m_uiFirst", out));
    EXPECT_STREQ(out.CStr(), "5");
    out = "unchanged";
    // An unknown name and a null name both give false, and neither touches the output.
    EXPECT_FALSE(range.TraceMember("m_oMasterRange", out));
    EXPECT_FALSE(range.TraceMember(nullptr, out));
    EXPECT_STREQ(out.CStr(), "unchanged");
}

TEST(ConnectionListener, ThePlainListenerRefusesEveryConnection)
{
    net::ConnectionListener listener;
    auto* payload = new net::Buffer(8);
    // The base class refuses with or without a payload. It does not take over the payload's
    // reference, so the test still has to release it.
    EXPECT_FALSE(listener.ConnectionRequest(nullptr, nullptr, payload, nullptr));
    EXPECT_FALSE(listener.ConnectionRequest(nullptr, nullptr, nullptr, nullptr));
    payload->ReleaseRef();

    class Accepting : public net::ConnectionListener {
    public:
        bool ConnectionRequest(net::PRUDPStream*, const net::InetAddress*, net::Buffer*, net::EndPoint*) override
        {
            return true;
        }
    };
    Accepting accepting;
    // The call goes through the base type, as a caller that knows only ConnectionListener would
    // make it, and must reach the override.
    net::ConnectionListener& base = accepting;
    EXPECT_TRUE(base.ConnectionRequest(nullptr, nullptr, nullptr, nullptr));
}

// Copies the content alone, so that neither headroom nor spare capacity enters a comparison.
Bytes smallContent(const net::SmallBuffer& b)
{
    return Bytes(b.GetContent(), b.GetContent() + b.GetContentSize());
}

TEST(SmallBuffer, GrowsInChunksOfHalfItsCapacity)
{
    // Long enough for the largest case. Neighbouring bytes differ by 31, so content that was
    // shifted or lost while growing would not compare equal.
    Bytes data(1500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31);

    // When the room runs out, the new capacity is (needed / chunk + 1) x chunk, where needed
    // includes the headroom and chunk is half the current capacity, at least 1. The chunk is
    // worked out anew for each growth. In the last case 5 bytes into capacity 0 give (5 / 1 + 1) x
    // 1 = 6; the next 5 need 10 with chunk 3, so (10 / 3 + 1) x 3 = 12.
    const struct {
        std::uint32_t capacity, headroom;
        std::vector<std::uint32_t> appends;
        std::uint32_t finalCapacity;
    } cases[] = {
        {1024, 0, {1500}, 1536},            // chunk 512: (1500 / 512 + 1) x 512
        {1024, 0, {1000, 24}, 1024},        // exactly the free room: no growth
        {1024, 0, {1000, 25}, 1536},
        {100, 20, {80, 1}, 150},            // the headroom counts: 101 needed, chunk 50
        {1, 0, {3}, 4},                     // too small to halve: a byte at a time
        {0, 0, {5, 5}, 12},
    };
    for (const auto& c : cases) {
        // Puts capacity and headroom into failure messages, as the cases share the same checks.
        SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.headroom));
        auto* buffer = new net::SmallBuffer(c.capacity, c.headroom);
        Bytes expected;
        std::size_t at = 0;
        // Each append takes up where the last one ended in data, so the finished buffer must equal
        // one unbroken run from its start.
        for (std::uint32_t n : c.appends) {
            ASSERT_TRUE(buffer->Append(data.data() + at, n));
            expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        EXPECT_EQ(buffer->GetCapacity(), c.finalCapacity);
        EXPECT_EQ(buffer->GetHeadroom(), c.headroom);
        EXPECT_EQ(smallContent(*buffer), expected);
        buffer->ReleaseRef();
    }
}

TEST(SmallBuffer, EmptyAppendsAndHeadroomBeyondTheCapacity)
{
    auto* buffer = new net::SmallBuffer(1024, 0);
    // A null pointer is fine as long as the length is 0. With a length of 4 the append has to fail
    // and not read from it.
    EXPECT_TRUE(buffer->Append(nullptr, 0));
    EXPECT_EQ(buffer->GetContentSize(), 0u);
    EXPECT_FALSE(buffer->Append(nullptr, 4));
    buffer->ReleaseRef();

    // The headroom alone is larger than the capacity. Taken as 4 - 10 in unsigned arithmetic, the
    // free room would wrap to a huge number and no growth would happen.
    auto* odd = new net::SmallBuffer(4, 10);
    std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(odd->Append(bytes, 3));
    EXPECT_EQ(smallContent(*odd), (Bytes{1, 2, 3}));
    // 10 bytes of headroom and 3 of content need 13. The exact size depends on the rounding to
    // chunks, so any larger capacity will do.
    EXPECT_GE(odd->GetCapacity(), 13u);
    odd->ReleaseRef();
}

// A target that consists of little more than its handle. Tests keep it on the stack or in a
// unique_ptr, not by reference count.
class Object : public net::DORefTarget {
public:
    explicit Object(net::DOHandle handle) { SetHandle(handle); }
    bool IsADuplicationMaster() const override { return true; }
};

// A selection over a plain vector in which positions are indexes and the end position is the
// vector's size. It notes each position that is fetched, which lets a test see which objects the
// iterator really touched.
class Selection : public net::DOSelection {
public:
    explicit Selection(std::vector<net::DORefTarget*> objects) : m_objects(std::move(objects)) {}
    std::uint32_t GetFirstPosition() override { return 0; }
    std::uint32_t GetEndPosition() override { return static_cast<std::uint32_t>(m_objects.size()); }
    std::uint32_t GetNextPosition(std::uint32_t position) override { return position + 1; }
    net::DORefTarget* GetAt(std::uint32_t position) override
    {
        // Noted before the lookup, so a position out of range is on record even when at() throws.
        fetched.push_back(position);
        return m_objects.at(position);
    }
    // The objects are in handle order: a seek is a binary search.
    std::uint32_t GetPositionAtOrAbove(net::DOHandle handle) override
    {
        // Finds the first object whose handle is not below the one asked for, or the end position
        // if there is none. This holds only while the objects are sorted by handle, so tests have
        // to list them in ascending order.
        auto below = [](net::DORefTarget* object, net::DOHandle h) { return object->GetHandle() < h; };
        return static_cast<std::uint32_t>(std::lower_bound(m_objects.begin(), m_objects.end(), handle, below) -
                                          m_objects.begin());
    }
    std::vector<std::uint32_t> fetched;

private:
    // Plain pointers: the objects have to outlive the selection.
    std::vector<net::DORefTarget*> m_objects;
};

// Overrides only the two tests: the whole handle space.
class AcceptAll : public net::DOFilter {
public:
    bool AcceptHandle(net::DOHandle) override { return true; }
    bool AcceptObject(net::DORefTarget*) override { return true; }
};

// Admits one class of handles, the class being the bits above the lowest 22. Its range is
// contiguous: class 5 runs from 5 << 22 = 0x01400000 to 0x017FFFFF.
class ByClass : public net::DOFilter {
public:
    explicit ByClass(std::uint32_t classID) : m_uiClass(classID) {}
    bool AcceptHandle(net::DOHandle handle) override { return handle >> 22 == m_uiClass; }
    bool AcceptObject(net::DORefTarget* object) override { return AcceptHandle(object->GetHandle()); }
    net::DOHandle GetFirstHandle() override { return m_uiClass << 22; }
    // One below the start of the next class. For the top class 1023 the shift wraps to 0 in 32
    // bits, and subtracting 1 then still gives the right end, 0xFFFFFFFF.
    net::DOHandle GetLastHandle() override { return ((m_uiClass + 1) << 22) - 1; }

private:
    std::uint32_t m_uiClass;
};

// Walks the objects under the filter and returns the handles it meets. It uses up one reference of
// the filter, so a caller that needs the filter afterwards has to acquire another first.
std::vector<net::DOHandle> visit(std::vector<net::DORefTarget*> objects, net::DOFilter* filter)
{
    net::SelectionIterator it;
    auto* selection = new Selection(std::move(objects));
    it.SetSelection(selection);
    // The iterator keeps the selection from here on; the walk below still reads from it.
    selection->ReleaseRef();
    it.SetDOFilter(filter);
    filter->ReleaseRef();
    std::vector<net::DOHandle> handles;
    for (it.Restart(); it.IsValid(); it.Next())
        handles.push_back(it.GetObject()->GetHandle());
    return handles;
}

TEST(DOFilter, BoundsAndTestsTheWalk)
{
    // Handles at the edges: the lowest and highest of the whole space, the last one of class 5 and
    // the first one of class 6 right after it.
    Object lowest(0x00000001), classFive(0x01400002), classFiveLast(0x017FFFFF), classSix(0x01800000),
        highest(0xFFFFFFFF);
    std::vector<net::DORefTarget*> all{&lowest, &classFive, &classFiveLast, &classSix, &highest};

    auto* plain = new AcceptAll;
    // Read before the walk, because visit gives up the only reference to this filter.
    EXPECT_EQ(plain->GetFirstHandle(), 0u);
    EXPECT_EQ(plain->GetLastHandle(), 0xFFFFFFFFu);
    EXPECT_EQ(visit(all, plain), (std::vector<net::DOHandle>{1, 0x01400002, 0x017FFFFF, 0x01800000, 0xFFFFFFFF}));
    EXPECT_EQ(visit(all, new ByClass(5)), (std::vector<net::DOHandle>{0x01400002, 0x017FFFFF}));
}

// Objects of the given handles, in that order, and the selection's view of them.
struct Objects {
    explicit Objects(std::initializer_list<net::DOHandle> handles)
    {
        for (net::DOHandle handle : handles) {
            owned.push_back(std::make_unique<Object>(handle));
            all.push_back(owned.back().get());
        }
    }
    // Each object has its own allocation, so the pointers in all stay valid when this vector
    // grows.
    std::vector<std::unique_ptr<Object>> owned;
    std::vector<net::DORefTarget*> all;
};

// Counts the calls for its bounds and the objects it was asked about.
class CountingByClass : public ByClass {
public:
    using ByClass::ByClass;
    net::DOHandle GetFirstHandle() override
    {
        // Both bounds share this counter, so asking once for each makes 2.
        ++boundCalls;
        return ByClass::GetFirstHandle();
    }
    net::DOHandle GetLastHandle() override
    {
        ++boundCalls;
        return ByClass::GetLastHandle();
    }
    bool AcceptObject(net::DORefTarget* object) override
    {
        ++objectCalls;
        return ByClass::AcceptObject(object);
    }
    int boundCalls = 0;
    int objectCalls = 0;
};

// The bounds are asked once per filter, and the walk stops at the first
// object past the last handle instead of testing the rest.
TEST(DOFilter, TheIteratorAsksForTheBoundsOnceAndStopsPastTheLastHandle)
{
    Objects objects({0x01400001u, 0x01400002u, 0x01400003u, 0x01800000u, 0x01800001u, 0x02000000u});
    const std::vector<net::DORefTarget*>& all = objects.all;
    auto* filter = new CountingByClass(5);
    // visit releases one reference; this extra one keeps the counters readable after the walk.
    filter->AcquireRef();
    EXPECT_EQ(visit(all, filter), (std::vector<net::DOHandle>{0x01400001, 0x01400002, 0x01400003}));
    EXPECT_EQ(filter->boundCalls, 2);
    // The three of class 5 (each when found and when checked), none of the
    // three beyond.
    EXPECT_EQ(filter->objectCalls, 6);
    filter->ReleaseRef();
}

// The walk starts at the first handle the filter admits: the objects below
// it are never fetched; bounds that admit nothing fetch nothing at all.
TEST(DOFilter, TheIteratorSeeksToItsFirstHandle)
{
    // Classes 1, 2, 3, 5, 5 and 6 at positions 0 to 5, so class 3 starts at position 2 and class 5
    // at position 3.
    Objects objects({0x00400001u, 0x00800001u, 0x00C00001u, 0x01400001u, 0x01400002u, 0x01800000u});
    const std::vector<net::DORefTarget*>& all = objects.all;
    struct Case {
        const char* name;
        std::uint32_t classID;
        bool emptyBounds;
        std::vector<net::DOHandle> visited;
        // The lowest position fetched. 6 is the number of objects and means that nothing was
        // fetched.
        std::uint32_t firstFetched;
    };
    const Case cases[] = {
        {"class five", 5, false, {0x01400001, 0x01400002}, 3},
        {"class three", 3, false, {0x00C00001}, 2},
        {"above every object", 9, false, {}, 6},
        {"no handle admitted", 5, true, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        class Bounded : public ByClass {
        public:
            Bounded(std::uint32_t classID, bool empty) : ByClass(classID), m_bEmpty(empty) {}
            // With empty set, the first handle lies above the last one, a range that holds
            // nothing. The class test would still accept two objects, so only the bounds can keep
            // them from being fetched.
            net::DOHandle GetFirstHandle() override { return m_bEmpty ? 0xFFFFFFFFu : ByClass::GetFirstHandle(); }
            net::DOHandle GetLastHandle() override { return m_bEmpty ? 0 : ByClass::GetLastHandle(); }

        private:
            bool m_bEmpty;
        };
        net::SelectionIterator it;
        auto* selection = new Selection(all);
        it.SetSelection(selection);
        auto* filter = new Bounded(c.classID, c.emptyBounds);
        it.SetDOFilter(filter);
        filter->ReleaseRef();
        // Discards whatever was fetched while the iterator was being set up, so that just the walk
        // itself is judged.
        selection->fetched.clear();
        std::vector<net::DOHandle> handles;
        for (it.Restart(); it.IsValid(); it.Next())
            handles.push_back(it.GetObject()->GetHandle());
        EXPECT_EQ(handles, c.visited);
        // Stays at 6 when the loop finds no position, which matches the cases that expect no
        // fetch.
        std::uint32_t lowest = 6;
        for (std::uint32_t position : selection->fetched)
            lowest = std::min(lowest, position);
        EXPECT_EQ(lowest, c.firstFetched);
        // Kept until here because the recorded positions are read after the walk.
        selection->ReleaseRef();
    }
}

class Description : public net::DiscoveredEntry {
public:
    explicit Description(std::uint32_t id) : m_id(id) {}
    std::uint32_t GetID() const override { return m_id; }

private:
    std::uint32_t m_id;
};

class Probe : public net::DiscoveryExtension {
public:
    const char* GetName() const override { return "Probe"; }
    void SendProbe() override { ++probes; }
    int probes = 0;
};

TEST(DiscoveryExtension, ReachesWhatItsRegistryPublishesAndCollects)
{
    // These three start with one reference each, held by the test until the loop at the end drops
    // them.
    auto* probe = new Probe;
    auto* published = new Description(1);
    auto* found = new Description(2);
    EXPECT_EQ(probe->GetWord(), 0u);
    EXPECT_EQ(probe->GetPublishedDescription(), nullptr);  // no owner yet
    EXPECT_FALSE(probe->ReportDiscovered(found));
    {
        // The inner scope ends the registry's life while the probe and the entries go on, so that
        // the checks after it can look at what the registry leaves behind.
        net::ExtensionRegistry registry;
        registry.Add(probe, true);
        EXPECT_EQ(probe->GetOwner(), &registry);
        EXPECT_EQ(probe->GetPublishedDescription(), nullptr);
        registry.SetPublishedDescription(published);
        // The result comes with a reference of its own, which has to be released. The test for
        // null is needed because EXPECT_EQ carries on after a failure.
        net::DiscoveredEntry* got = probe->GetPublishedDescription();
        EXPECT_EQ(got, published);
        if (got)
            got->ReleaseRef();

        EXPECT_FALSE(probe->ReportDiscovered(found));  // the registry keeps no list yet
        registry.EnableDiscoveredList(nullptr, nullptr);
        EXPECT_TRUE(probe->ReportDiscovered(found));
        EXPECT_FALSE(probe->ReportDiscovered(found));  // already known
        EXPECT_EQ(registry.GetDiscoveredCount(), 1u);
        EXPECT_EQ(found->GetFlags() & net::DiscoveredEntry::kFlagDiscovered, net::DiscoveredEntry::kFlagDiscovered);
        // The extension calls itself "Probe", so the lookup has to ignore case.
        EXPECT_EQ(registry.Find("probe"), probe);
    }
    // With the registry gone the probe must not point to it any more, and the registry's reference
    // to the published entry must be returned, leaving the test's own.
    EXPECT_EQ(probe->GetOwner(), nullptr);
    EXPECT_EQ(published->GetRefCount(), 1u);
    // The element type is spelled out because three different pointer types would not deduce to
    // one list.
    for (net::RefCountedObject* o : std::initializer_list<net::RefCountedObject*>{probe, published, found})
        o->ReleaseRef();
}

// Writes its end and its destruction into a journal that it holds by reference, so the journal
// must outlive the job that owns the operation.
class RecordedOperation : public net::JoinOperation {
public:
    explicit RecordedOperation(std::vector<std::string>& journal) : m_journal(journal) {}
    ~RecordedOperation() override { m_journal.push_back("deleted"); }
    void End(std::uint32_t value) override { m_journal.push_back("end " + std::to_string(value)); }

private:
    std::vector<std::string>& m_journal;
};

// The hook receives only the operation and a value, with no context to pass a journal in, so it
// finds the journal through this pointer.
std::vector<std::string>* hookJournal = nullptr;

void recordingHook(net::JoinOperation*, std::uint32_t value)
{
    hookJournal->push_back("hook " + std::to_string(value));
}

void onComplete(net::Job*, void** context)
{
    // The context arrives as a pointer to the stored pointer; one dereference gives back the
    // journal that was passed in at registration.
    static_cast<std::vector<std::string>*>(*context)->push_back("complete");
}

TEST(JoinSuccess, EndsTheOperationThenCompletesTheJob)
{
    for (bool hooked : {false, true}) {
        std::vector<std::string> journal;
        hookJournal = &journal;
        // The hook is shared by all jobs of this type, so each round sets it afresh and the end of
        // the test clears it.
        net::JobProcessJoinRequest::SetOperationHook(hooked ? recordingHook : nullptr);
        auto* job = new net::JobProcessJoinRequest(new RecordedOperation(journal));
        job->SetCompletionCallback(onComplete, &journal);
        // The step is called directly, without a scheduler, and the job is complete when it
        // returns.
        job->JoinSuccess();
        EXPECT_STREQ(job->GetStepName(), "JobProcessJoinRequest::JoinSuccess");
        EXPECT_EQ(job->GetState(), net::Job::StateComplete);
        // The journal is compared after the release, by which time the operation must be gone too.
        job->ReleaseRef();
        // The operation is ended before the completion callback runs, and it still exists while
        // the callback does. A hook comes before both and gets the same value 1.
        std::vector<std::string> expected{"end 1", "complete", "deleted"};
        if (hooked)
            expected.insert(expected.begin(), "hook 1");
        EXPECT_EQ(journal, expected);
    }
    net::JobProcessJoinRequest::SetOperationHook(nullptr);

    // Without an operation only the job completes.
    auto* bare = new net::JobProcessJoinRequest(nullptr);
    // With no operation there is nothing to end, and the step must still bring the job to its
    // complete state.
    bare->JoinSuccess();
    EXPECT_EQ(bare->GetState(), net::Job::StateComplete);
    bare->ReleaseRef();
}

}  // namespace
