// Extrapolated datasets and the 3D object classes: the models a duplica
// draws through its samples, the master's decision when to send, and the
// classes on the wire between stations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/world/extrapolation.h"
#include "net/objdup/world/objects_3d.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::DOHandle;
using net::ExtrapolationModel;
using net::ExtrapolationSettings;
using net::EvaluationProfile;
using net::TimeValue;
using objduptest::Harness;

struct Sample {
    TimeValue time;
    float value;
};

// One row feeds its samples to a new model in order, then compares the model's value at the given
// time with the expected one.
struct ModelCase {
    const char* name;
    float bendThreshold;
    std::vector<Sample> samples;
    TimeValue at;
    float expected;
};

// Checks which curve the model draws for a given bend threshold. The same three samples, 0, 1 and
// 4 at 0, 100 and 200, give 7 at 300 as a line through the last two (3 more per 100 ms) and 9 as a
// parabola, so the result shows which one was chosen.
TEST(Extrapolation, ModelsHoldDrawLinesAndParabolas)
{
    const ModelCase cases[] = {
        {"one sample holds", 4.0f, {{100, 5.0f}}, 400, 5.0f},
        {"two samples draw a line on", 4.0f, {{100, 1.0f}, {200, 3.0f}}, 300, 5.0f},
        {"an unchanged value holds", 4.0f, {{100, 1.0f}, {200, 3.0f}, {300, 3.0f}}, 900, 3.0f},
        {"4.0 always draws a line", 4.0f, {{0, 0.0f}, {100, 1.0f}, {200, 4.0f}}, 300, 7.0f},
        // Through (0,0), (100,1), (200,4): x = t^2 / 10000.
        {"-1.0 always draws a parabola", -1.0f, {{0, 0.0f}, {100, 1.0f}, {200, 4.0f}}, 300, 9.0f},
        {"a gentle bend is a parabola", 1.0f, {{0, 0.0f}, {100, 1.0f}, {200, 4.0f}}, 300, 9.0f},
        {"a sharp reversal is a line", 3.0f, {{0, 0.0f}, {100, 100.0f}, {200, 0.0f}}, 300, -100.0f},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExtrapolationSettings settings;
        settings.bendThreshold = c.bendThreshold;
        // A new model for each row, so that no samples carry over from the row before.
        ExtrapolationModel model;
        for (const Sample& sample : c.samples)
            model.AddSample(sample.value, sample.time);
        EXPECT_NEAR(model.Evaluate(c.at, settings), c.expected, 1e-3f);
        // At the newest sample the model gives the sample itself.
        EXPECT_NEAR(model.Evaluate(c.samples.back().time, settings), c.samples.back().value, 1e-4f);
    }
}

// The profile counts the time between one evaluation and the next, and only while profiling is on.
// The switch is static, so it applies to the class and not to one model; the test turns it off
// again after each use to leave other tests unaffected.
TEST(Extrapolation, ProfilingKeepsTheIntervalsBetweenEvaluations)
{
    ExtrapolationSettings settings;
    ExtrapolationModel model;
    model.AddSample(1.0f, 100);
    model.Evaluate(100, settings);
    model.Evaluate(110, settings);
    EXPECT_EQ(model.GetProfile().count, 0u);  // off unless switched on
    ExtrapolationModel::SetProfiling(true);
    // The first interval runs from the evaluation at 110, made while profiling was off, so that
    // time is remembered all the same. The intervals are 20, 40 and 10: sum 70, minimum 10,
    // maximum 40.
    for (TimeValue at : {130, 170, 180})
        model.Evaluate(at, settings);
    ExtrapolationModel::SetProfiling(false);
    const EvaluationProfile& profile = model.GetProfile();
    EXPECT_EQ(profile.count, 3u);
    EXPECT_FLOAT_EQ(profile.sum, 70.0f);
    EXPECT_FLOAT_EQ(profile.minimum, 10.0f);
    EXPECT_FLOAT_EQ(profile.maximum, 40.0f);
    // A plain mean while fewer than ten intervals were seen.
    EXPECT_NEAR(profile.mean, 70.0f / 3.0f, 1e-3f);
    // Afterwards each interval weighs 0.1.
    ExtrapolationModel::SetProfiling(true);
    // Eight more intervals of 10 ms bring the count to 11, past the ten where the plain mean ends.
    for (TimeValue at = 190; at <= 260; at += 10)
        model.Evaluate(at, settings);
    float before = model.GetProfile().mean;
    // An interval of 100 after the one at 260. It moves the mean by a tenth of its distance from
    // the old mean, which is why the old mean is read just before.
    model.Evaluate(360, settings);
    ExtrapolationModel::SetProfiling(false);
    EXPECT_NEAR(model.GetProfile().mean, 0.9f * before + 0.1f * 100.0f, 1e-3f);
}

// A slope between samples of the same time would divide by zero. The threshold of -1.0 asks for a
// parabola, the curve with the most such divisions, and the model must fall back to holding the
// newest value, 3.
TEST(Extrapolation, SamplesAtOneTimeNeverDivideByZero)
{
    ExtrapolationSettings settings;
    settings.bendThreshold = -1.0f;
    ExtrapolationModel model;
    model.AddSample(1.0f, 100);
    model.AddSample(2.0f, 100);
    model.AddSample(3.0f, 100);
    float value = model.Evaluate(500, settings);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_FLOAT_EQ(value, 3.0f);
}

// An angle is moved by whole turns until it lies nearest to the previous one, so that a curve
// through the samples does not swing the long way round. From 3.0 to -3.0 the result is -3.0 + 2
// pi = 3.2831853, a step of 0.28 instead of -6.
TEST(Extrapolation, AnglesUnwrapThroughThePole)
{
    const struct {
        float previous;
        float angle;
        float expected;
    } cases[] = {
        {3.0f, -3.0f, 3.2831853f},  // on past pi, not back through zero
        {-3.0f, 3.0f, -3.2831853f},
        {0.5f, 0.7f, 0.7f},
        {6.2f, 0.1f, 6.3831854f},   // a second turn keeps counting
    };
    for (const auto& c : cases)
        EXPECT_NEAR(net::UnwrapAngle(c.previous, c.angle), c.expected, 1e-4f) << c.previous << " " << c.angle;
}

// The threshold is a polynomial of the distance: at 1 it is 1 + 2 + 3 = 6. A negative distance
// means unknown and is replaced by the default of 2, which gives 1 + 4 + 12 = 17, and the cap then
// limits that to 10.
TEST(Extrapolation, TheThresholdFollowsItsPolynomialAndCap)
{
    net::SendThreshold threshold;
    threshold.coefficients[0] = 1.0f;
    threshold.coefficients[1] = 2.0f;
    threshold.coefficients[2] = 3.0f;
    threshold.degree = 2;
    threshold.defaultDistance = 2.0f;
    EXPECT_FLOAT_EQ(threshold.At(1.0f), 6.0f);
    EXPECT_FLOAT_EQ(threshold.At(-1.0f), 17.0f);  // the default distance
    threshold.cap = 10.0f;
    EXPECT_FLOAT_EQ(threshold.At(-1.0f), 10.0f);
}

// The master's side: which updates go out as time passes.
struct SendStep {
    TimeValue time;
    float value;
    bool sent;
    // Whether the sending is a refresh, not a drift; compared only in the rows that are sent.
    bool refresh;
};

// Replays one dataset through time. The rows depend on each other, because each decision compares
// the value with what the earlier sendings let the station draw, so a row cannot be moved or left
// out alone.
TEST(Extrapolation, TheMasterSendsOnDriftAndRefreshesWhenQuiet)
{
    const DOHandle station = 0x00C00002;
    net::EPosition dataSet;
    // After the sendings at 0 and 200 the station's line rises by 0.5 in 100 ms: it gives 2.5 at
    // 300, which matches, and 3.0 at 400, which does not. The line through 200 and 400 again gives
    // 3.0 at 600. From then on the value holds, and the refreshes come 2100 ms apart.
    const SendStep steps[] = {
        {0, 1.0f, true, false},      // first: the station has no model yet
        {100, 1.0f, false, false},   // unchanged
        {120, 2.0f, false, false},   // drifted, but sooner than 150 ms
        {200, 2.0f, true, false},    // drifted and late enough: a line now
        {300, 2.5f, false, false},   // right where the line said
        {400, 2.5f, true, false},    // the line went on, the value did not
        {600, 2.5f, true, false},    // still off the line: a hold from now
        {1500, 2.5f, false, false},  // quiet, below 2 s since the last
        {2700, 2.5f, true, true},    // a refresh
        {4800, 2.5f, true, true},
        {6900, 2.5f, true, true},
        {9000, 2.5f, false, false},  // three refreshes in a row: no more
        {9100, 3.0f, true, false},   // a drift is sent again
    };
    for (const SendStep& step : steps) {
        SCOPED_TRACE(step.time);
        dataSet.SetValues(step.value, 0.0f, 0.0f);
        // The current time is passed in, so the test needs no clock and no waiting.
        net::SendDecision decision = net::DecideSend(nullptr, dataSet, {station}, step.time);
        EXPECT_EQ(!decision.stations.empty(), step.sent);
        if (step.sent) {
            EXPECT_EQ(decision.refresh, step.refresh);
        }
    }
}

// The first decision goes to both stations, as neither has a model yet. Only 10 ms later, with the
// value unchanged, nothing but the flag can make it go out again.
TEST(Extrapolation, SendNowGoesAtOnceToEveryStation)
{
    net::EOrientation dataSet;
    std::vector<DOHandle> stations = {0x00C00002, 0x00C00003};
    EXPECT_EQ(net::DecideSend(nullptr, dataSet, stations, 0).stations.size(), 2u);
    dataSet.m_bySendNow = 1;
    net::SendDecision decision = net::DecideSend(nullptr, dataSet, stations, 10);
    EXPECT_EQ(decision.stations, stations);
    EXPECT_EQ(dataSet.m_bySendNow, 0);  // cleared once used
}

// The writer takes the bad value and the reader must refuse the record. The bad one is in the
// middle, after a valid 1.0: a reader that stored values as it went would have overwritten the
// first 7.
TEST(Extrapolation, RecordsThatAreNoNumbersAreRefused)
{
    for (float bad : {NAN, INFINITY}) {
        net::Message message;
        float values[3] = {1.0f, bad, 2.0f};
        ASSERT_TRUE(net::WriteExtrapolated(message, 5, 0, values));
        message.RewindExtraction();
        TimeValue time = 0;
        std::uint8_t sendNow = 0;
        float read[3] = {7, 7, 7};
        EXPECT_FALSE(net::ReadExtrapolated(message, &time, &sendNow, read));
        EXPECT_EQ(read[0], 7.0f);  // nothing taken
    }
}

// The classes between stations, with a session time the test sets.
TimeValue sessionTime = 0;
// A plain function, since the session time source is set by its address; the tests move time by
// assigning sessionTime.
TimeValue testSessionTime()
{
    return sessionTime;
}

// Two stations run in one process: index 0 holds the masters, index 1 the duplicas. Messages
// between them move when a test calls Pump, so each change is pumped before the other side is
// looked at.
class WorldObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes are registered and the time source is in place before the harness builds its
        // stations.
        net::Register3DObjectModules();
        net::DuplicatedObject::SetSessionTimeSource(&testSessionTime);
        sessionTime = 1000;
        m_pHarness = std::make_unique<Harness>(2);
    }
    void TearDown() override
    {
        // The stations go first, while the time source they were built with is still set.
        m_pHarness.reset();
        net::DuplicatedObject::SetSessionTimeSource(nullptr);
    }

    // Creates and publishes a master on station 0, gives station 1 a duplica and pumps until it
    // can be looked up there. Null when creating or publishing fails. The cast is not checked, so
    // classID must be the id of T.
    template <class T>
    T* Publish(std::uint32_t classID)
    {
        net::DOCore::Scope scope(&m_pHarness->Core(0));
        auto* object = static_cast<T*>(net::DuplicatedObject::CreateMaster(classID, 0));
        if (!object || !object->Publish(0))
            return nullptr;
        m_pHarness->Duplicate(0, object, 1);
        m_pHarness->Pump();
        return object;
    }

    std::unique_ptr<Harness> m_pHarness;
};

// The ids are fixed relative to the first 3D class, as stations name classes by number on the
// wire. Datasets are numbered from 1 in the order of names; only Item has the fourth,
// ItemOwnership, and the loop also checks that the others lack it.
TEST_F(WorldObjects, ClassesTakeTheirIdsNamesAndDatasets)
{
    std::uint32_t object = net::ddl::ClassIDOf<net::Duplicated3DObject>::value;
    std::uint32_t character = net::ddl::ClassIDOf<net::Character>::value;
    ASSERT_NE(object, 0u);
    EXPECT_EQ(character, object + 2);
    EXPECT_EQ(net::ddl::ClassIDOf<net::Item>::value, object + 3);
    EXPECT_EQ(net::ddl::ClassIDOf<net::LandscapeElement>::value, object + 4);
    const struct {
        std::uint32_t classID;
        const char* name;
        int dataSets;
    } classes[] = {
        {object, "Duplicated3DObject", 3},
        {character, "Character", 3},
        {net::ddl::ClassIDOf<net::LandscapeElement>::value, "LandscapeElement", 3},
        {net::ddl::ClassIDOf<net::Item>::value, "Item", 4},
    };
    const char* names[] = {"ExtrapolatedOrientation", "ExtrapolatedPosition", "ResourceID", "ItemOwnership"};
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        net::DOClass* doClass = net::DOClassesTable::GetDOClass(c.classID);
        ASSERT_NE(doClass, nullptr);
        EXPECT_STREQ(doClass->GetClassNameString(), c.name);
        EXPECT_TRUE(doClass->IsAKindOf(object));
        for (int i = 1; i <= 4; ++i) {
            bool declared = doClass->FindDataSetEntry(static_cast<std::uint8_t>(i)) != nullptr;
            EXPECT_EQ(declared, i <= c.dataSets) << i;
            if (declared) {
                EXPECT_STREQ(doClass->GetDataSetName(static_cast<std::uint8_t>(i)), names[i - 1]);
            }
        }
    }
}

TEST_F(WorldObjects, ADuplicaFollowsThePositionAndKeepsMovingAfterIt)
{
    auto* master = Publish<net::Character>(net::ddl::ClassIDOf<net::Character>::value);
    ASSERT_NE(master, nullptr);
    // The same handle names the object on both stations, so the copy is looked up on station 1 by
    // the master's handle.
    auto* copy = dynamic_cast<net::Character*>(m_pHarness->Find(1, master->GetHandle()));
    ASSERT_NE(copy, nullptr);
    // One update on the master's side: the session time is set first, so that the new position
    // carries it as its sample time, and the pump then delivers it to the duplica.
    auto move = [&](TimeValue time, float x) {
        sessionTime = time;
        net::DOCore::Scope scope(&m_pHarness->Core(0));
        master->m_dsPosition.SetValues(x, 2.0f, 3.0f);
        master->Update(&master->m_dsPosition);
        m_pHarness->Pump();
    };
    float at[3];
    move(2000, 10.0f);
    // Right after the first update the duplica shows it unchanged.
    copy->ExtrapolatePosition(2000, at);
    EXPECT_FLOAT_EQ(at[0], 10.0f);
    EXPECT_FLOAT_EQ(at[1], 2.0f);
    // With a single sample there is no direction to follow, so the position holds even 500 ms
    // later.
    copy->ExtrapolatePosition(2500, at);
    EXPECT_FLOAT_EQ(at[0], 10.0f);
    // A second one draws the line on, past the last update.
    move(2200, 12.0f);
    // From 10 at 2000 to 12 at 2200 is 0.01 per ms, so 200 ms past the last update x is 14. The
    // third coordinate did not change and stays at 3.
    copy->ExtrapolatePosition(2400, at);
    EXPECT_NEAR(at[0], 14.0f, 1e-3f);
    EXPECT_NEAR(at[2], 3.0f, 1e-4f);
    // The distance between two 3D objects is the one between their
    // positions; to any other object there is none.
    EXPECT_NEAR(copy->GetDistance(master), 0.0f, 1e-4f);
    EXPECT_EQ(copy->GetDistance(nullptr), -1.0f);
}

// The change is asked for by station 1 and decided on the master, which compares the expected
// owner with the current one. Of two stations that both saw the item free, only the first can take
// it.
TEST_F(WorldObjects, AnItemChangesOwnerOnlyFromTheExpectedOne)
{
    auto* item = Publish<net::Item>(net::ddl::ClassIDOf<net::Item>::value);
    ASSERT_NE(item, nullptr);
    auto change = [&](DOHandle expected, DOHandle owner) {
        auto* call = new net::RMCContext;
        bool changed = false;
        {
            net::DOCore::Scope scope(&m_pHarness->Core(1));
            // The call must not wait for its answer here: the pump that carries it runs on this
            // same thread, after Invoke has returned.
            call->ClearFlag(net::DOCallContext::FlagWaitForCompletion);
            net::ddl::Invoke<&net::Item::OnChangeOwner>(*call, item->GetHandle(), std::uint32_t{expected},
                                                        std::uint32_t{owner}, std::uint32_t{0}, &changed);
        }
        m_pHarness->Pump();
        // The call's own success and the answer it brought are separate: a refused change is a
        // call that succeeded with changed false. The state is read before the reference is
        // released.
        bool done = call->GetState() == net::CallContext::CallSuccess;
        call->ReleaseRef();
        return done && changed;
    };
    const DOHandle owner = m_pHarness->StationHandle(1);
    // The item has no owner yet, so 0 is the expected owner that fits and 0x123 does not. After
    // the refusal the owner must still be 0.
    EXPECT_FALSE(change(0x123, owner));  // stale expected owner
    EXPECT_EQ(item->m_dsOwner.m_hOwner, 0u);
    EXPECT_TRUE(change(0, owner));
    EXPECT_EQ(item->m_dsOwner.m_hOwner, owner);
    // The new owner must also have reached the duplica through its dataset, not only the master.
    auto* copy = dynamic_cast<net::Item*>(m_pHarness->Find(1, item->GetHandle()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_dsOwner.m_hOwner, owner);
}

}  // namespace
