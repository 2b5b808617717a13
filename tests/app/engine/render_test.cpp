// The frame render: the render-list draw with and without a draw routine,
// the blended draw of the alpha-sorted lists with its tint, the fade, and
// the order in which one frame's passes reach the render lists and the HUD,
// and the frames that need the environment pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/loop/call_trace.h"
#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "objects/object_lists.h"
#include "frame/render.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "../engine_world_fixture.h"
#include "menu/menu.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

std::vector<std::string> drawLog;

// The entry names the list and gains a "t" when the alpha is not 255: an object on list 9 logs
// "routine 9" at 255 and "routine 9t" at 100.
void logDraw(GenObject* object)
{
    drawLog.push_back("routine " + std::to_string(object->renderList) + (object->alpha == 255 ? "" : "t"));
}

Atomic* logAtomic(Atomic* atomic)
{
    drawLog.push_back("atomic");
    return atomic;
}

// Render states in the order they were set, repeats included; lastState reads it from the back.
std::vector<std::pair<std::int32_t, std::uint32_t>> states;

// Takes the place of the device's renderStateSet during a test, so states are noted here and go no
// further. The value travels in the pointer itself and is narrowed to 32 bits.
bool recordState(std::int32_t state, void* value)
{
    states.emplace_back(state, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value)));
    return true;
}

// The world whose render the environment target's begin and end watch: the
// render sets its order, which the begin marks.
SceneWorld* watchedWorld;
// A marker written over renderOrder when the environment target's camera begins. If it is gone by
// the camera's end, the world was rendered in between, so it must be a value the render does not
// store itself.
constexpr std::int32_t unrendered = -12345;

// The pass is recognised by its target, not by a camera of its own. While the first environment
// raster is null no camera matches, and nothing is logged for the pass.
bool environmentCamera(const Camera* camera)
{
    return camera && environmentRasters[0] && camera->frameBuffer == environmentRasters[0];
}

// The stand-in driver begins no camera: these let the passes run.
Camera* beginCamera(Camera* camera)
{
    if (environmentCamera(camera)) {
        drawLog.push_back("environment");
        if (watchedWorld)
            watchedWorld->renderOrder = unrendered;
    }
    // This callback replaces the camera's own begin, so it has to set the engine's current camera
    // itself; endCamera clears it again.
    renderEngine->currentCamera = camera;
    return camera;
}

Camera* endCamera(Camera* camera)
{
    // Logged at the end of the pass, so in the log the entry follows whatever was drawn into the
    // target and precedes what the frame draws afterwards.
    if (environmentCamera(camera) && watchedWorld && watchedWorld->renderOrder != unrendered)
        drawLog.push_back("environment world");
    renderEngine->currentCamera = nullptr;
    return camera;
}

// Keeps just the name of the call, which places HUD calls such as "hudRace" among the object
// draws.
void logTrace(const char* call, const char*, std::int32_t)
{
    drawLog.push_back(call);
}

// Gives each test an initialised object pool, empty logs and a device whose state setter is
// recordState. SetUp saves the real setter and TearDown puts it back before the engine fixture is
// torn down.
class RenderTest : public EngineWorldTest {
protected:
    void SetUp() override
    {
        EngineWorldTest::SetUp();
        objectPoolInit();
        drawLog.clear();
        states.clear();
        savedStateSet = renderEngine->device.renderStateSet;
        renderEngine->device.renderStateSet = recordState;
        // Both are globals that the tests here change, so each test starts them from zero.
        opaquePass = 0;
        fadeHoldBlack = 0;
    }
    void TearDown() override
    {
        // The step to allNext reads the object after objectDestroy, so the loop relies on a
        // destroyed object staying readable until objectReclaimDead runs.
        for (GenObject* object = objectAllList; object; object = object->allNext)
            objectDestroy(object);
        // The objects own their atomics: reclaiming them destroys those too.
        objectReclaimDead();
        objectPoolInit();
        renderEngine->device.renderStateSet = savedStateSet;
        // Cleared here too, so that a test that ends early leaves no hook behind.
        callTraceHook = nullptr;
        EngineWorldTest::TearDown();
    }

    // An atomic on a one-material geometry whose render callback logs.
    Atomic* loggingAtomic()
    {
        Geometry* geometry = geometryCreate(3, 1, geometryPositions);
        Material* material = materialCreate();
        materialListAppendMaterial(&geometry->materials, material);
        // The local references to the material and, further down, the geometry are dropped once
        // the material list and the atomic hold their own, which leaves the atomic keeping both
        // alive.
        materialRelease(material);
        Atomic* atomic = atomicCreate();
        atomicSetGeometry(atomic, geometry, 0);
        geometryRelease(geometry);
        atomic->renderCallback = logAtomic;
        return atomic;
    }

    // Routine and atomic are chosen independently, so a test can ask for both, either or neither.
    // The caller need not destroy the object: TearDown destroys what is still in the list of all
    // objects.
    GenObject* onRenderList(std::int32_t list, bool routine, bool atomic, std::int32_t alpha = 255)
    {
        GenObject* object = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "drawn");
        objectSetRenderList(object, list);
        object->drawRoutine = routine ? logDraw : nullptr;
        object->atomic = atomic ? loggingAtomic() : nullptr;
        object->alpha = alpha;
        return object;
    }

    // Searches from the newest entry, so the result is the value in force at the end: 0 followed
    // by 1 for the same state gives 1. All ones means the state was not set, which the case tables
    // call none.
    std::uint32_t lastState(std::int32_t state) const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it) {
            if (it->first == state)
                return it->second;
        }
        return 0xFFFFFFFFu;
    }

    // One 640 x 480 viewport over a small world, its cameras begun by the
    // stand-ins above.
    SceneWorld* oneViewport()
    {
        // The size globals are saved before they are overwritten; dropViewport puts them back, so
        // the two helpers have to be called as a pair.
        savedWidth = screenWidth;
        savedHeight = screenHeight;
        screenWidth = 640;
        screenHeight = 480;
        cameraCreateViewports(1);
        cameraLayoutViewports(1, 0);
        // Null makes the caller's ASSERT_NE stop the test before a missing camera is used.
        if (!mainCamera || !cameraSlots[0].camera)
            return nullptr;
        // The upper corner comes first: a cube 20 units wide around the origin.
        const BoundingBox box{{10.0f, 10.0f, 10.0f}, {-10.0f, -10.0f, -10.0f}};
        SceneWorld* world = worldCreate(&box);
        worldAttachCamera(world, cameraSlots[0].camera);
        for (Camera* camera : {mainCamera, cameraSlots[0].camera}) {
            camera->beginRender = beginCamera;
            camera->endRender = endCamera;
        }
        return world;
    }

    // Undoes oneViewport: the camera leaves the world before either is destroyed, and the screen
    // size comes back last.
    void dropViewport(SceneWorld* world)
    {
        worldDetachCamera(world, cameraSlots[0].camera);
        worldDestroy(world);
        for (CameraSlot& slot : cameraSlots) {
            cameraDestroyKeepParents(slot.camera);
            slot.camera = nullptr;
        }
        cameraDestroy(mainCamera);
        // All three pointers are cleared, so that none is left naming a camera destroyed just
        // above.
        mainCamera = referenceCamera = currentDrawCamera = nullptr;
        viewportCount = viewportCamerasCreated = 0;
        screenWidth = savedWidth;
        screenHeight = savedHeight;
    }

    bool (*savedStateSet)(std::int32_t, void*) = nullptr;
    std::int32_t savedWidth = 0;
    std::int32_t savedHeight = 0;
};

struct ListDrawCase {
    const char* what;
    bool routine;
    bool atomic;
    std::int32_t modelFlag;
    std::vector<std::string> listDraw;   // renderListDraw
    std::vector<std::string> chainHooks;  // objectChainRunHooks
};

// Two walks over the same list are compared. renderListDraw heeds modelFlag, prefers the routine
// and turns to the atomic only without one; objectChainRunHooks runs routines whatever the flag
// says and ignores atomics.
TEST_F(RenderTest, TheRenderListDrawFallsBackToTheAtomicsRenderCallback)
{
    const ListDrawCase cases[] = {
        {"draw routine", true, true, 1, {"routine 3"}, {"routine 3"}},
        {"atomic only", false, true, 1, {"atomic"}, {}},
        {"model flag clear", true, true, 0, {}, {"routine 3"}},
        {"neither", false, false, 1, {}, {}},
    };
    for (const ListDrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        GenObject* object = onRenderList(3, c.routine, c.atomic);
        object->modelFlag = c.modelFlag;
        drawLog.clear();
        renderListDraw(3);
        EXPECT_EQ(drawLog, c.listDraw);
        drawLog.clear();
        objectChainRunHooks(3);
        EXPECT_EQ(drawLog, c.chainHooks);
        EXPECT_TRUE(states.empty()) << "no render state is changed";
        // Moves the object off list 3, so that the next case finds just its own object there.
        objectSetRenderList(object, 1);
    }
    // One below and one past the valid list numbers: neither may draw. The log is already empty,
    // as the last case has nothing to draw.
    renderListDraw(-1);
    renderListDraw(objectRenderListCount);
    EXPECT_TRUE(drawLog.empty());
}

struct BlendCase {
    const char* what;
    std::int32_t list;
    std::int32_t alpha;
    std::uint8_t tint[3];
    std::int32_t pass;
    bool drawn;
    std::uint32_t zWrite;      // the z-write state set, or none
    ColourRGBA colour;         // the material's afterwards, from white
};

// opaquePass splits lists 9 and 10 by alpha: 255 draws when it is 1, less when it is 0, while list
// 13 ignores it. A tint of 0, 0, 0 counts as no tint and leaves the colour alone, so alpha 200
// turns white into 255, 255, 255, 200.
TEST_F(RenderTest, TheBlendedDrawSortsListNineByAlphaAndTintsTheModel)
{
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    const BlendCase cases[] = {
        {"opaque in the opaque part", 9, 255, {0, 0, 0}, 1, true, 1, {255, 255, 255, 255}},
        {"opaque skipped in the translucent part", 9, 255, {0, 0, 0}, 0, false, none, {255, 255, 255, 255}},
        {"translucent in the translucent part", 9, 200, {0, 0, 0}, 0, true, 0, {255, 255, 255, 200}},
        {"translucent skipped in the opaque part", 10, 200, {0, 0, 0}, 1, false, none, {255, 255, 255, 255}},
        {"other lists draw in either part", 13, 200, {0, 0, 0}, 1, true, none, {255, 255, 255, 200}},
        {"tint with alpha", 13, 128, {10, 20, 30}, 0, true, none, {10, 20, 30, 128}},
        {"tint without alpha keeps the alpha but hides the model", 13, 0, {10, 20, 30}, 0, false, none,
         {10, 20, 30, 255}},
        {"no tint, no alpha: no change, no model", 13, 0, {0, 0, 0}, 0, false, none, {255, 255, 255, 255}},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.what);
        GenObject* object = onRenderList(c.list, false, true, c.alpha);
        object->tint[0] = c.tint[0];
        object->tint[1] = c.tint[1];
        object->tint[2] = c.tint[2];
        states.clear();
        drawLog.clear();
        opaquePass = c.pass;
        renderObjectBlended(object);
        // The object has no routine, so an entry in the log can only come from its atomic's
        // callback.
        EXPECT_EQ(!drawLog.empty(), c.drawn);
        EXPECT_EQ(lastState(reRENDERSTATEZWRITEENABLE), c.zWrite);
        // Each case builds a new material, so no tint carries over from the case before.
        const ColourRGBA got = object->atomic->geometry->materials.materials[0]->colour;
        EXPECT_EQ(got.red, c.colour.red);
        EXPECT_EQ(got.green, c.colour.green);
        EXPECT_EQ(got.blue, c.colour.blue);
        EXPECT_EQ(got.alpha, c.colour.alpha);
        objectSetRenderList(object, 1);
    }

    // A draw routine draws even at alpha 0.
    GenObject* routine = onRenderList(13, true, false, 0);
    drawLog.clear();
    renderObjectBlended(routine);
    EXPECT_EQ(drawLog.size(), 1u);
}

// No objects stand on the lists, so the states recorded are those set for the list as a whole.
// List 9 leaves z-write alone here because renderObjectBlended chooses it for each object.
TEST_F(RenderTest, ListBlendingFollowsTheTable)
{
    struct Case {
        std::int32_t list;
        std::uint32_t zWrite, source, destination;
    };
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    const Case cases[] = {{8, 0, 5, 2},  {9, none, 5, 6},  {10, none, 5, 6},   {15, none, 5, 6},
                          {11, 0, 1, 6}, {12, 0, 1, 4},    {13, 0, 5, 6},      {14, none, none, none}};
    for (const Case& c : cases) {
        // Without this, list 9, which sets no z-write, would be read as the 0 left by list 8.
        states.clear();
        renderListDrawBlended(c.list);
        EXPECT_EQ(lastState(reRENDERSTATEZWRITEENABLE), c.zWrite) << c.list;
        EXPECT_EQ(lastState(reRENDERSTATESRCBLEND), c.source) << c.list;
        EXPECT_EQ(lastState(reRENDERSTATEDESTBLEND), c.destination) << c.list;
    }
}

// The cases fit 255 - 5 * count: 50 gives 5, 26 gives 125 and 3 gives 240. A count of 2 would give
// 245, which is past 240, so the hold starts and the result is 255.
TEST_F(RenderTest, TheFadeDarkensAsTheLevelChangeNearsAndHoldsBlack)
{
    struct Case {
        std::int32_t count;
        std::uint8_t alpha;
        std::int32_t hold;
        std::int32_t countAfter;
    };
        // Past 240 the hold starts, and from then on the overlay is black.
    const Case cases[] = {{50, 5, 0, 50}, {26, 125, 0, 26}, {3, 240, 0, 3}, {2, 255, 1, 2}, {1, 255, 1, 1}};
    for (const Case& c : cases) {
        // The hold outlasts the call that starts it, so it is cleared for each count.
        fadeHoldBlack = 0;
        std::int32_t count = c.count;
        EXPECT_EQ(renderFadeAlpha(&count), c.alpha) << c.count;
        EXPECT_EQ(fadeHoldBlack, c.hold) << c.count;
        EXPECT_EQ(count, c.countAfter);
    }
    // Held: black, and a new count above 10 is cut to 10.
    std::int32_t count = 40;
    // fadeHoldBlack is still 1 from the last case; without the hold a count of 40 would give 55.
    EXPECT_EQ(renderFadeAlpha(&count), 255);
    EXPECT_EQ(count, 10);
}

// Objects are put on the lists in rising order of list number, so the mixed order in the log can
// only come from the passes. Lists 9 and 10 get one opaque and one translucent object each, to
// show which part of the frame draws which.
TEST_F(RenderTest, OneFrameDrawsTheListsInPassOrder)
{
    SceneWorld* world = oneViewport();
    ASSERT_NE(world, nullptr);

    for (std::int32_t list : {3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                              34, 35, 36, 37, 38})
        onRenderList(list, true, false);
    onRenderList(9, true, false, 255);
    onRenderList(9, true, false, 100);
    onRenderList(10, true, false, 255);
    onRenderList(10, true, false, 100);
    GenObject* unlit = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "unlit");
    // Without an object on state list 7, "routine 6" and "routine 7" would be missing from the
    // log.
    objectSetStateList(unlit, 7);
    const std::int32_t savedState = gameState;
    gameState = 2;
    levelNumber = 1;
    levelReloadRequest = 0;
    demoRaceActive = 0;
    // A negative height means no letterbox; the second frame uses 0, which already counts as up.
    letterboxBarHeight = -1.0f;
    callTraceHook = logTrace;

    mainRender(world);

    // List 9 is split: its opaque object comes before list 18, its translucent one after list 12.
    // List 10 draws both of its objects next to each other near the end, and list 34 is drawn
    // twice, before 35 and after 36.
    const std::vector<std::string> expected = {
        "routine 30", "routine 5", "routine 6", "routine 7", "routine 3", "routine 9",
        "routine 18", "routine 20", "routine 19", "routine 24", "routine 25",
        "routine 8", "routine 11", "routine 12", "routine 9t",
        "routine 4", "routine 14", "routine 13",
        "routine 23", "routine 21", "routine 22", "routine 26", "routine 27", "routine 28", "routine 29",
        "hudRace", "hudGaugesDraw",
        "routine 34", "routine 35", "routine 36", "routine 34",
        "routine 10", "routine 10t", "routine 37", "routine 38",
    };
    EXPECT_EQ(drawLog, expected);
    EXPECT_EQ(lastState(reRENDERSTATECULLMODE), 1u) << "the overlays draw without culling";

    // With the letterbox up the gauges and the main camera's model lists stay away.
    drawLog.clear();
    letterboxBarHeight = 0.0f;
    mainRender(world);
    EXPECT_EQ(std::count(drawLog.begin(), drawLog.end(), "hudGaugesDraw"), 0);
    EXPECT_EQ(std::count(drawLog.begin(), drawLog.end(), "routine 35"), 0);
    // List 37 still draws, which shows that the letterbox removes certain passes and does not cut
    // the frame short.
    EXPECT_EQ(std::count(drawLog.begin(), drawLog.end(), "routine 37"), 1);

    letterboxBarHeight = -1.0f;
    gameState = savedState;
    levelNumber = 0;
    callTraceHook = nullptr;
    dropViewport(world);
}

// The environment pass draws the world again only for the screen copy: on a
// frame exactly when an object that samples the copy is drawn, on whichever
// list it stands. The pass itself (its sky and list 9) runs on every frame.
TEST_F(RenderTest, TheEnvironmentPassRunsOnlyWhenADrawnObjectSamplesTheScreenCopy)
{
    SceneWorld* world = oneViewport();
    ASSERT_NE(world, nullptr);
    environmentRasters[0] = rasterCreate(256, 256, 0, reRASTERTYPECAMERATEXTURE);
    environmentRasters[1] = rasterCreate(256, 256, 0, reRASTERTYPEZBUFFER);
    ASSERT_NE(environmentRasters[0], nullptr);
    ASSERT_NE(environmentRasters[1], nullptr);
    // The texture shares the raster the environment pass draws into, so an object with this
    // texture is a user of the copy.
    screenCopyTexture = textureCreate(environmentRasters[0]);
    ASSERT_NE(screenCopyTexture, nullptr);
    const std::uint8_t savedOptions = graphicsOptionFlags;
    // With 4 the pass runs; the last frame of the test sets 0 to turn it off.
    graphicsOptionFlags = 4;
    levelNumber = 1;
    levelReloadRequest = 0;
    demoRaceActive = 0;
    letterboxBarHeight = -1.0f;
    watchedWorld = world;
    // The passes that drew the world into the environment target.
    auto frame = [&] {
        // Emptied first, so that the counts belong to this frame alone. The result is 1 if the
        // world was rendered between the begin and end of the pass, otherwise 0.
        drawLog.clear();
        mainRender(world);
        EXPECT_EQ(std::count(drawLog.begin(), drawLog.end(), "environment"), 1) << "the pass itself runs";
        return std::count(drawLog.begin(), drawLog.end(), "environment world");
    };

    EXPECT_EQ(frame(), 0) << "nothing samples the copy";
    // Lists 6 and 7 are drawn while the unlit state list holds an object.
    GenObject* unlit = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "unlit");
    objectSetStateList(unlit, 7);
    for (std::int32_t list = 0; list < objectRenderListCount; ++list) {
        SCOPED_TRACE("list " + std::to_string(list));
        GenObject* user = onRenderList(list, true, false);
        // The texture alone marks the object as a user; logDraw itself samples nothing.
        user->texture = screenCopyTexture;
        const auto passes = frame();
        // Whether a list is drawn is read from the log and not from a table, so lists this frame
        // leaves out are checked as well: they must not cause a world pass.
        const bool drawn = std::count(drawLog.begin(), drawLog.end(), "routine " + std::to_string(list)) > 0;
        EXPECT_EQ(passes, drawn ? 1 : 0);
        if (drawn) {
            const auto pass = std::find(drawLog.begin(), drawLog.end(), "environment world");
            // Starting the search at the pass demands a draw after it, yet allows an earlier one,
            // such as a draw inside the pass.
            EXPECT_NE(std::find(pass, drawLog.end(), "routine " + std::to_string(list)), drawLog.end())
                << "the copy is drawn before its user";
        }
        // Removed and reclaimed in each round, so the next frame has a single user of the copy.
        objectDestroy(user);
        objectReclaimDead();
    }

    // The speed blur samples the copy through its draw routine, not a texture.
    GenObject* blur = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "blur");
    blur->drawRoutine = speedBlurDraw;
    objectSetRenderList(blur, 23);
    EXPECT_EQ(frame(), 1) << "the blur on a drawn list";
    objectSetRenderList(blur, 16);
    EXPECT_EQ(frame(), 0) << "the blur on its own list, which the frame does not draw";
    // Back on a drawn list, so that only the option can explain the missing pass.
    objectSetRenderList(blur, 23);
    graphicsOptionFlags = 0;
    // The frame lambda is no use here, because it expects the pass to run once.
    drawLog.clear();
    mainRender(world);
    EXPECT_EQ(std::count(drawLog.begin(), drawLog.end(), "environment"), 0) << "the graphics option turns it off";
    objectDestroy(blur);
    objectReclaimDead();
    // Cleared before dropViewport destroys the world, since beginCamera writes through this
    // pointer.
    watchedWorld = nullptr;

    graphicsOptionFlags = savedOptions;
    levelNumber = 0;
    // The texture and the first environment raster are one raster; detaching it leaves the loop
    // below to destroy it, once.
    screenCopyTexture->raster = nullptr;
    textureRelease(screenCopyTexture);
    screenCopyTexture = nullptr;
    // Taken by reference, so that the null reaches the array that environmentCamera tests.
    for (Raster*& raster : environmentRasters) {
        rasterDestroy(raster);
        raster = nullptr;
    }
    dropViewport(world);
}

}  // namespace
