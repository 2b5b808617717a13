/*
 * Drives one process-wide engine through initialise, open, start, stop, close and terminate
 * against a test device, and checks results, state numbers, posted errors, device requests and
 * leftover memory. The tests share the renderEngine pointer, the test device, the test allocator's
 * live count and the plug-in log, so the fixture shuts the engine down and installs the device
 * before a test body runs. Table rows replay call sequences through a small dispatcher, while the
 * later tests call the engine directly. Plug-ins have to be registered between initialise and
 * open.
 */
#include "engine/core/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/modules.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

enum Call { Initialise, Open, OpenNull, Start, Stop, Close, Terminate };

// One call and what must hold right after it. A false result does not imply an error record: a
// second initialise fails with noError, while a second open fails and posts one.
struct Step {
    Call call;
    bool result;
    std::int32_t stateAfter;
    ErrorRecord error;
};

struct LifeCycleCase {
    const char* name;
    void (*arrange)();  // device set-up, may be null
    std::vector<Step> steps;
};

bool run(Call call)
{
    // The struct's own address serves as a handy non-null pointer for its first member, so Open
    // differs from OpenNull only in passing a parameter block at all.
    RenderEngineOpenParams params{&params};
    switch (call) {
    case Initialise: return renderEngineInitialise(testMemoryFuncs(), 0, 0x1000);
    case Open: return renderEngineOpen(&params);
    case OpenNull: return renderEngineOpen(nullptr);
    case Start: return renderEngineStart();
    case Stop: return renderEngineStop();
    case Close: return renderEngineClose();
    case Terminate: return renderEngineTerminate();
    }
    // Reached only for a value outside the enumerators; it gives the function a result on that
    // path too.
    return false;
}

class EngineLifeCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine outlives a single test, so whatever the previous one left open is shut down
        // before a device is installed for the next.
        testEngineShutdown();
        testDeviceInstall();
    }
    void TearDown() override
    {
        testEngineShutdown();
        // The count is read after the shutdown, so a block still live here was allocated through
        // the test memory functions and not given back.
        EXPECT_EQ(testMemory().live, 0u) << "engine memory left after terminate";
    }
};

TEST_F(EngineLifeCycle, StateMachine)
{
    // Posted by open, start and close when the state does not admit them. Initialise and terminate
    // refused for the same reason return false and post nothing, which is why those rows expect
    // noError.
    const ErrorRecord wrongState{0, 0x80000001u};
    const std::vector<LifeCycleCase> cases = {
        {"full cycle", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Start, true, 3, noError},
          {Stop, true, 2, noError}, {Close, true, 1, noError}, {Terminate, true, 0, noError}}},
        {"initialise twice", nullptr, {{Initialise, true, 1, noError}, {Initialise, false, 1, noError}}},
        {"initialise while open", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Initialise, false, 2, noError},
          {Close, true, 1, noError}}},
        {"terminate while open", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Terminate, false, 2, noError},
          {Close, true, 1, noError}, {Terminate, true, 0, noError}}},
        {"open with null parameters", nullptr,
         {{Initialise, true, 1, noError}, {OpenNull, false, 1, {0, 0x80000016u}}, {Open, true, 2, noError}}},
        {"open before initialise", nullptr, {{Open, false, 0, wrongState}}},
        {"open twice", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Open, false, 2, wrongState}}},
        {"start before open", nullptr, {{Initialise, true, 1, noError}, {Start, false, 1, wrongState}}},
        {"start twice", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Start, true, 3, noError},
          {Start, false, 3, wrongState}}},
        {"close while started", nullptr,
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Start, true, 3, noError},
          {Close, false, 3, wrongState}, {Stop, true, 2, noError}, {Close, true, 1, noError}}},
        // A request the driver refuses and the engine cannot answer posts {1, 24}.
        {"driver refuses to open", [] { testDevice().refused = {renderRequestOpen}; },
         {{Initialise, true, 1, noError}, {Open, false, 1, {1, 24}}, {Terminate, true, 0, noError}}},
        {"driver refuses to start", [] { testDevice().refused = {renderRequestStart}; },
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Start, false, 2, {1, 24}},
          {Close, true, 1, noError}}},
        {"driver refuses to close", [] { testDevice().refused = {renderRequestClose}; },
         {{Initialise, true, 1, noError}, {Open, true, 2, noError}, {Close, false, 2, {1, 24}},
          {Terminate, false, 2, noError}}},
        {"no driver", [] { testDeviceRemove(); },
         {{Initialise, true, 1, noError}, {Open, false, 1, {1, 24}}, {Terminate, true, 0, noError}}},
        {"driver attach fails", [] { testDevice().attachFails = true; },
         {{Initialise, false, 0, noError}, {Open, false, 0, wrongState}}},
    };
    for (const LifeCycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows may end in any state; "open twice", for instance, stops at state 2. Shutting down
        // and installing again lets the next row begin at state 0 with a device present.
        testEngineShutdown();
        testDeviceInstall();
        // Runs after the install because it alters the installed device or, in the "no driver"
        // row, removes it. It also has to precede the first step, since a failing attach already
        // shows up in initialise.
        if (c.arrange)
            c.arrange();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(run(s.call), s.result);
            // The state is read at 0 as well, after terminate or a failed initialise, so
            // renderEngine must point to a readable block even when no engine is initialised.
            EXPECT_EQ(renderEngine->state, s.stateAfter);
            // Taking the record also clears it, which the table relies on: after OpenNull posts
            // {0, 0x80000016}, the following Open expects noError.
            ErrorRecord e = takeError();
            EXPECT_TRUE(e == s.error) << describe(e);
        }
        testEngineShutdown();
        // Checked per row so that a leak is reported under the row's name. The "driver refuses to
        // close" row ends in state 2, so the shutdown has to free an engine that is still open.
        EXPECT_EQ(testMemory().live, 0u);
    }
}

// A refused open must roll back completely: same block, open count 0, initialised state and no
// extra memory.
TEST_F(EngineLifeCycle, FailedOpenLeavesTheStaticBlockAndCountAsTheyWere)
{
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    RenderEngine* staticBlock = renderEngine;
    // Taken after initialise, so memory that initialise itself holds is not mistaken for a leak of
    // the failed open.
    std::size_t live = testMemory().live;
    testDevice().refused = {renderRequestOpen};
    RenderEngineOpenParams params{nullptr};
    EXPECT_FALSE(renderEngineOpen(&params));
    EXPECT_EQ(renderEngine, staticBlock);
    EXPECT_EQ(renderEngineGetOpenCount(), 0);
    EXPECT_EQ(renderEngine->state, renderEngineInitialised);
    EXPECT_EQ(testMemory().live, live);
    // The live count cannot show a block that was allocated and freed again, so the allocator is
    // asked whether it has seen this hint.
    EXPECT_TRUE(testMemory().sawHint(0x40000));
}

// Open makes renderEngine point to a different block and close points it back to the static one.
// Fields set before open must be carried into the new block, and changes made there must be
// carried back.
TEST_F(EngineLifeCycle, StaticBlockFieldsSurviveOpenAndClose)
{
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0x4000));
    RenderEngine* staticBlock = renderEngine;
    // Any distinct non-null address will do, because the test only compares this pointer. It is
    // set to null again before close.
    auto* world = reinterpret_cast<SceneWorld*>(&staticBlock);
    renderEngine->currentWorld = world;
    renderEngine->renderFrame = 7;

    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    ASSERT_NE(renderEngine, staticBlock);
    EXPECT_EQ(renderEngineGetOpenCount(), 1);
    EXPECT_EQ(renderEngine->currentWorld, world);
    EXPECT_EQ(renderEngine->renderFrame, 7);
    EXPECT_EQ(renderEngine->resourceArenaSize, 0x4000u);
    // New values are written while open to prove the copy back: if close merely restored the
    // pointer, the static block would still show 7 and the old world.
    renderEngine->renderFrame = 8;
    renderEngine->currentWorld = nullptr;

    ASSERT_TRUE(renderEngineClose());
    EXPECT_EQ(renderEngine, staticBlock);
    EXPECT_EQ(renderEngineGetOpenCount(), 0);
    EXPECT_EQ(renderEngine->renderFrame, 8);
    EXPECT_EQ(renderEngine->currentWorld, nullptr);
}

TEST_F(EngineLifeCycle, DriverRequestsInOrderAndWhatOpenTakesFromThem)
{
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    // Attaching belongs to initialise, so it is checked before open has run.
    EXPECT_TRUE(testDevice().attached);
    int window = 0;
    RenderEngineOpenParams params{&window};
    ASSERT_TRUE(renderEngineOpen(&params));
    EXPECT_EQ(testDevice().window, &window);
    // By now renderEngine is the opened block, so the device must hold the address of the function
    // table inside that block, not of the one in the static block.
    EXPECT_EQ(testDevice().memoryFuncs, &renderEngine->memoryFuncs);
    EXPECT_EQ(renderEngine->device.gamma, 1.0f);
    EXPECT_EQ(renderEngine->device.zFar, 1.0f);
    for (RenderStandardFunc f : renderEngine->standardFunctions)
        EXPECT_NE(f, nullptr);
    ASSERT_TRUE(renderEngineStart());
    ASSERT_TRUE(renderEngineStop());
    ASSERT_TRUE(renderEngineClose());
    // The whole list is compared, so a missing, extra or swapped request fails. It is read before
    // TearDown terminates the engine and so covers initialise to close.
    EXPECT_EQ(testDevice().requests, (std::vector<std::int32_t>{4, 0, 11, 2, 17, 18, 3, 1}));
}

TEST_F(EngineLifeCycle, SubSystemAndVideoModeQueries)
{
    // One row per source of the answers. When the device does not answer sub system requests, the
    // engine reports a single entry itself, and only index 0 can be queried or selected.
    struct Case {
        bool driverAnswers;
        std::int32_t count;
        const char* name0;
        const char* name1;  // null: index 1 is refused with {1, 24}
        // Index 1 is tried last in both rows. The engine's own answer refuses it and the current
        // index stays 0; the answering device accepts it and the index becomes 1.
        std::int32_t currentAfterSet;
    };
    const Case cases[] = {
        {false, 1, "Only rendering sub system", nullptr, 0},
        {true, 2, "Test adapter 0", "Test adapter 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driverAnswers ? "driver answers" : "engine answers");
        testEngineShutdown();
        testDeviceInstall();
        testDevice().answersSubSystems = c.driverAnswers;
        ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0));
        RenderEngineOpenParams params{nullptr};
        ASSERT_TRUE(renderEngineOpen(&params));

        EXPECT_EQ(renderEngineGetSubSystemCount(), c.count);
        SubSystemInfo info;
        ASSERT_EQ(renderEngineGetSubSystemInfo(&info, 0), &info);
        EXPECT_STREQ(info.name, c.name0);
        EXPECT_EQ(renderEngineGetCurrentSubSystem(), 0);
        EXPECT_TRUE(renderEngineSetSubSystem(0));
        if (c.name1) {
            ASSERT_EQ(renderEngineGetSubSystemInfo(&info, 1), &info);
            EXPECT_STREQ(info.name, c.name1);
            EXPECT_TRUE(renderEngineSetSubSystem(1));
        } else {
            EXPECT_EQ(renderEngineGetSubSystemInfo(&info, 1), nullptr);
            EXPECT_TRUE(takeError() == (ErrorRecord{1, 24}));
            EXPECT_FALSE(renderEngineSetSubSystem(1));
            EXPECT_TRUE(takeError() == (ErrorRecord{1, 24}));
        }
        EXPECT_EQ(renderEngineGetCurrentSubSystem(), c.currentAfterSet);
        // In the row where the device answers, no record has been taken since open, so this also
        // shows that the accepted calls above posted nothing.
        EXPECT_TRUE(takeError() == noError);
    }

    // Video modes always come from the driver.
    EXPECT_EQ(renderEngineGetVideoModeCount(), 3);
    // The engine opened by the last pass of the loop is still open and is used from here on. With
    // three modes, indices 0 to 2 are valid and 3 is the first one refused.
    VideoModeInfo mode;
    ASSERT_EQ(renderEngineGetVideoModeInfo(&mode, 1), &mode);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.height, 600);
    EXPECT_EQ(renderEngineGetVideoModeInfo(&mode, 3), nullptr);
    EXPECT_TRUE(renderEngineSetVideoMode(2));
    EXPECT_EQ(renderEngineGetCurrentVideoMode(), 2);
    testDevice().refused = {renderRequestVideoModeCount, renderRequestCurrentVideoMode};
    // A refused count or index query returns -1, which cannot be confused with a real count or a
    // valid index.
    EXPECT_EQ(renderEngineGetVideoModeCount(), -1);
    EXPECT_EQ(renderEngineGetCurrentVideoMode(), -1);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 24}));
}

#if defined(__x86_64__) || defined(__i386__)
// Reads the x87 control word. The asm has no inputs, so without volatile the compiler could reuse
// an earlier result and miss a change made by start or stop.
std::uint16_t controlWord()
{
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST_F(EngineLifeCycle, SinglePrecisionFromStartToStop)
{
    std::uint16_t before = controlWord();
    {
        // The inner block ends the engine's lifetime before the final comparison, so the word must
        // be back to its old value after both the stop and the destructor.
        TestEngine engine;
        ASSERT_TRUE(engine.started());
        // Bits 8 and 9 select x87 precision, and 00 means single. The usual word 0x037F gives
        // 0x0300 here, whereas 0x007F gives 0. The low six bits mask the floating-point
        // exceptions, and all six must be set.
        EXPECT_EQ(controlWord() & 0x0300, 0);
        EXPECT_EQ(controlWord() & 0x003F, 0x003F);
        ASSERT_TRUE(renderEngineStop());
    }
    EXPECT_EQ(controlWord(), before);
}
#endif

// Engine-level plug-ins: open at start in registration order, close at stop
// in reverse, each given the instance, its offset and its size.
std::vector<std::string> pluginLog;
// Makes openB return null, which the engine takes as a refusal. It is a global, so a test that
// sets it puts it back, and the test that needs it false sets that itself.
bool refuseSecondOpen = false;

void* openA(void* instance, std::int32_t offset, std::int32_t size)
{
    // The offset is logged relative to the registered one, so the expected text is "open A 0 4"
    // wherever the engine places the data.
    pluginLog.push_back("open A " + std::to_string(offset - renderEngineGetPluginOffset(0x7001)) + " " +
                        std::to_string(size));
    EXPECT_EQ(instance, renderEngine);
    *static_cast<std::uint32_t*>(renderEnginePluginData(offset)) = 0xA11CE;
    return instance;
}
// Close callbacks log only their name, since the tests check the order in which they run.
void* closeA(void* instance, std::int32_t, std::int32_t)
{
    pluginLog.push_back("close A");
    return instance;
}
void* openB(void* instance, std::int32_t, std::int32_t size)
{
    pluginLog.push_back("open B " + std::to_string(size));
    return refuseSecondOpen ? nullptr : instance;
}
void* closeB(void* instance, std::int32_t, std::int32_t)
{
    pluginLog.push_back("close B");
    return instance;
}
// Registered with size 0 and without a close callback, so a full run logs "open C" but has no
// matching close entry.
void* openC(void* instance, std::int32_t, std::int32_t)
{
    pluginLog.push_back("open C");
    return instance;
}

// Registers A, B and C in that order with 4, 12 and 0 bytes. A negative offset means failure, and
// the && chain then skips the remaining registrations.
bool attachThree()
{
    return renderEngineRegisterPlugin(4, 0x7001, openA, closeA) >= 0 &&
           renderEngineRegisterPlugin(12, 0x7002, openB, closeB) >= 0 &&
           renderEngineRegisterPlugin(0, 0x7003, openC, nullptr) >= 0;
}

TEST_F(EngineLifeCycle, PluginsOpenInOrderAndCloseInReverse)
{
    pluginLog.clear();
    refuseSecondOpen = false;
    {
        TestEngine engine(0, attachThree);
        ASSERT_TRUE(engine.started());
        // Reads back the marker that openA stored during start, which shows that the offset leads
        // to the same storage in both places.
        EXPECT_EQ(*static_cast<std::uint32_t*>(renderEnginePluginData(renderEngineGetPluginOffset(0x7001))),
                  0xA11CEu);
        // A asked for 4 bytes, yet B begins 8 further on, so plug-in data is padded rather than
        // packed tightly.
        EXPECT_EQ(renderEngineGetPluginOffset(0x7002) - renderEngineGetPluginOffset(0x7001), 8);
        EXPECT_EQ(renderEngineGetPluginOffset(0x7099), -1);
    }
    // Compared after the block because the close entries are only logged once the TestEngine
    // destructor stops the engine.
    EXPECT_EQ(pluginLog, (std::vector<std::string>{"open A 0 4", "open B 12", "open C", "close B", "close A"}));
}

TEST_F(EngineLifeCycle, RefusedPluginOpenUndoesTheOnesBeforeAndStopsTheDriver)
{
    pluginLog.clear();
    refuseSecondOpen = true;
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    ASSERT_TRUE(attachThree());
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    EXPECT_FALSE(renderEngineStart());
    EXPECT_EQ(renderEngine->state, renderEngineOpened);
    // B logs its open before refusing. It gets no close because its own open failed, C is not
    // reached, and only A is undone.
    EXPECT_EQ(pluginLog, (std::vector<std::string>{"open A 0 4", "open B 12", "close A"}));
    // The driver was already running when B refused, so the failed start has to send it one stop
    // and fall back to the opened state.
    EXPECT_EQ(testDevice().count(renderRequestStop), 1u);
    EXPECT_FALSE(testDevice().started);
    // The core modules opened before it are closed again.
    EXPECT_EQ(countingModuleOpenCount(), 0);
    EXPECT_EQ(smallFreeListModuleOpenCount(), 0);
    refuseSecondOpen = false;
}

TEST_F(EngineLifeCycle, CoreModulesRegisterInTheirFixedOrder)
{
    ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0));
    const std::uint32_t order[coreModuleCount] = {0x40F, 0x401, 0x40D, 0x402, 0x403, 0x404, 0x405,
                                                  0x406, 0x407, 0x408, 0x409, 0x412, 0x40A, 0x40B};
    // Module data begins directly behind the RenderEngine structure, so the first module's offset
    // equals the base size.
    EXPECT_EQ(renderEngineGetPluginOffset(order[0]), static_cast<std::int32_t>(sizeof(RenderEngine)));
    // Offsets may be equal because a module without data takes no room. An id that is not
    // registered yields -1 and fails the comparison as well.
    for (int i = 1; i < coreModuleCount; ++i)
        EXPECT_GE(renderEngineGetPluginOffset(order[i]), renderEngineGetPluginOffset(order[i - 1])) << i;
    // 0x40D has no data: the next module shares its offset.
    EXPECT_EQ(renderEngineGetPluginOffset(0x40D), renderEngineGetPluginOffset(0x402));
    std::int32_t size = renderEngineRegistry.size;

    // Registration after open is refused; after close it works again, and a
    // new initialise starts from the base size.
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    EXPECT_LT(renderEngineRegisterPlugin(4, 0x7100, nullptr, nullptr), 0);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000017u}));
    // A refused registration must leave the size untouched.
    EXPECT_EQ(renderEngineRegistry.size, size);
    ASSERT_TRUE(renderEngineClose());
    // The returned offset is at least the old size, so the new data goes behind that of the core
    // modules.
    EXPECT_GE(renderEngineRegisterPlugin(4, 0x7100, nullptr, nullptr), size);
    ASSERT_TRUE(renderEngineTerminate());
    EXPECT_EQ(renderEngineRegistry.size, static_cast<std::int32_t>(sizeof(RenderEngine)));
    EXPECT_EQ(renderEngineRegisterPlugin(4, 0x7100, nullptr, nullptr), -1);  // not initialised
    ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0));
    // Terminate dropped the extra plug-in's 4 bytes and initialise registered the core modules
    // afresh, so the size matches the first run exactly and 0x7100 is unknown again.
    EXPECT_EQ(renderEngineRegistry.size, size);
    EXPECT_EQ(renderEngineGetPluginOffset(0x7100), -1);
}

TEST_F(EngineLifeCycle, VersionAndStringFunctions)
{
    EXPECT_EQ(renderEngineGetVersion(), 0x37002u);
    ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0));
    // The string table is already usable after initialise; no open is needed.
    const RenderStringFuncs& s = renderEngine->stringFuncs;
    EXPECT_EQ(s.compareNoCase("Hello", "hELLO"), 0);
    EXPECT_LT(s.compareNoCase("abc", "ABD"), 0);
    // A null argument compares as equal instead of being dereferenced, so a result of 0 does not
    // prove that both strings exist.
    EXPECT_EQ(s.compareNoCase(nullptr, "x"), 0);
    char text[] = "MiXeD 12 z";
    EXPECT_STREQ(s.toUpper(text), "MIXED 12 Z");
    EXPECT_STREQ(s.toLower(text), "mixed 12 z");
    EXPECT_EQ(s.toUpper(nullptr), nullptr);
    const char* path = "a/b/c";
    EXPECT_EQ(s.findChar(path, '/'), path + 1);
    EXPECT_EQ(s.findLastChar(path, '/'), path + 3);
    // Searching for 0 finds the terminator, as strchr does: "a/b/c" has five characters, so the
    // result is path + 5 and not null.
    EXPECT_EQ(s.findChar(path, 0), path + 5);
    EXPECT_EQ(s.findChar(path, 'x'), nullptr);
    EXPECT_EQ(s.findLastChar(path, 'x'), nullptr);
    char buffer[32];
    // No buffer size is passed, so the caller must provide enough room; "12-x" needs 5 of the 32
    // bytes, terminator included.
    s.print(buffer, "%d-%s", 12, "x");
    EXPECT_STREQ(buffer, "12-x");
    EXPECT_EQ(s.length(buffer), 4u);
}

}  // namespace
