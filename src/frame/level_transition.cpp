/*
 * Carries the game from one level to the next: a countdown winds the music down, then the old
 * level is unloaded and the new one built behind a loading screen. mainLevelTransition drives this
 * and hands over to mainStartGameMode, which builds the front end or, through levelStartSetup, a
 * race. They share globals, above all levelNumber, which must be set before the dictionary name,
 * the loading picture and the effect seed are derived from it. The loading screen is one shared
 * record that is built, drawn through a hook and freed here.
 */
#include "frame/level_transition.h"

#include <cmath>
#include <cstdio>

#include "view/camera/cameras.h"
#include "kit/common/event_log.h"
#include "kit/engine/engine_files.h"
#include "kit/engine/engine_util.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "frame/level_world.h"
#include "frame/level_scene.h"
#include "kit/engine/texture_path.h"
#include "frame/main_loop.h"
#include "kit/loop/profiler.h"
#include "frame/run_events.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/screens.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/setup/demo_race.h"
#include "car/setup/level_presets.h"
#include "kit/state/front_end_state.h"
#include "career/save_dialog.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"
#include "frame/sets/menu_sets.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/collision/ground_probes.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/occlusion.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_defs.h"
#include "objects/setup/level_setup.h"
#include "online/net_lobby.h"
#include "platform/win32/timers.h"
#include "sound/sound.h"
#include "tuning/tuning_pages.h"

namespace {

constexpr std::int32_t memoryReportTag = 131972;

// The level start's particle pools beyond those the level set-up makes.
constexpr std::uint32_t effectSeed = 0x2081u;
constexpr std::int32_t pickupGlowCount = 50;
constexpr std::int32_t dynamicParticleCount = 200;
constexpr std::int32_t lightReflectionCount = 20;
constexpr float dynamicParticleRadius = 1000.0f;

// Race words cleared by a level change and the game-mode start.
std::int32_t raceWords[2];
std::int32_t raceSetupWord;
std::int32_t selectedCars[2];
float cameraHeights[2];
float occlusionDistance;
float levelRenderWord;

// Indexed by loadingPictureName. Entry 0 belongs to the front end and each later one serves two
// neighbouring levels, so the order has to follow the level numbers.
const char* const loadingPictures[] = {
    "Loading screen_003.png", "Loading-Pomona.png",    "Loading-NationalTrail.png", "Loading-Arizona.png",
    "Loading-Atlanta.png",    "Loading-Florida.png",   "Loading-Minnesota.png",     "Loading-Corvasse.png",
    "Loading-Texas.png",      "Loading-Vegas.png",     "Loading-Wisconsin.png",     "Loading-Route66.png",
    "Loading-Gainesville.png", "Loading-MapleGrove.png", "Loading-Pacific.png",     "Loading-Indianapolis.png",
    "Loading-Nebraska.png",   "Loading-NewYork.png",   "Loading-Louisiana.png",     "Loading-Utah.png",
    "Loading-DeathValley.png",
};
constexpr std::int32_t loadingPictureCount = static_cast<std::int32_t>(sizeof loadingPictures / sizeof *loadingPictures);

void memoryReport()
{
    memPoolReportAvailable(memoryReportTag, 0);
}

// Clears the buffers, runs an empty render and presents. The present stands outside the render
// test, so the cleared image is shown even when rendering cannot start.
void blankScreen()
{
    if (!mainCamera)
        return;
    cameraClearBuffers(mainCamera, &levelFogColour, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(mainCamera))
        cameraFinishRender(mainCamera);
    cameraPresent(mainCamera, nullptr, 1);
}

// Race levels loaded in this run, and the seed their set-up starts from on
// frames of a chosen rate.
std::int32_t raceLevelsLoaded;
constexpr std::uint32_t rateFreeSeed = 7;

void openMenuSets()
{
    // A race returns before the reseed below and goes on drawing from the pool as
    // mainStartGameMode left it.
    if (levelNumber > 0) {
        menuBuildSet("pause");
        menuBuildSet("results");
        return;
    }
    memoryReport();
    // On frames of a chosen rate the menus draw from a seed of their own
    // too: the track conditions drawn there (cloud, and with it the pro
    // difficulty's temperatures) must not follow how many frames the
    // loading took.
    randomPoolReset(appVirtualFps > 0 ? rateFreeSeed : timeGetTime());
    menuBuildFrontEndSet();
    memoryReport();
}

}  // namespace

void levelTransitionRunStart()
{
    raceLevelsLoaded = 0;
}

// Even tracks map to themselves and odd ones move up by one unless the alternate layout is set:
// track 5 gives level 6, or level 5 with the alternate, while track 4 gives 4 either way.
std::int32_t levelForTrack(std::int32_t track, std::int32_t alternate)
{
    if (track < 0)
        return 0;
    std::int32_t level = track;
    if (track != 0 && !alternate)
        level += track % 2;
    return level;
}

// Only level 0 looks at the other arguments. The versus flag wins over the mode, and a mode
// outside 1 to 4 falls back to the plain level0 name. A buffer that is too small gets a cut-off
// name, still terminated.
void levelDictionaryName(std::int32_t level, std::int32_t mode, std::int32_t versus, char* out, std::size_t size)
{
    if (level > 0) {
        std::snprintf(out, size, "art/level%i.dic", level);
        return;
    }
    const char* name = "art/level0.dic";
    if (versus)
        name = "art/level0_vs.dic";
    else if (mode == 1)
        name = "art/level0_quick.dic";
    else if (mode == 2)
        name = "art/level0_event.dic";
    else if (mode == 3)
        name = "art/level0_career.dic";
    else if (mode == 4)
        name = "art/level0_ghost.dic";
    std::snprintf(out, size, "%s", name);
}

// Rounds up to pairs: levels 1 and 2 both give entry 1, and level 40 gives (40 + 1) / 2 = 20, the
// last entry. Level 41 would give 21 and so null, which loadingScreenBuild accepts as no picture.
const char* loadingPictureName(std::int32_t level)
{
    const std::int32_t index = (level + 1) / 2;
    return index >= 0 && index < loadingPictureCount ? loadingPictures[index] : nullptr;
}

// One call handles one step of the countdown. In game state 3 it returns before touching the
// request, which therefore stays pending until the state changes.
void mainLevelTransition()
{
    if (gameState == 3)
        return;
    // A negative count would never reach 1 and keep the music steps running
    // every frame: it is no request, so drop it.
    if (levelReloadRequest < 0) {
        levelReloadRequest = 0;
        return;
    }
    // Keeps the value from before the decrement, since the music steps and the test for 1 look at
    // different values. A request of 2 silences the music, drops to 1 and changes the level in the
    // same call; a request of 9 takes eight calls, from 9 down to 2.
    const std::int32_t count = levelReloadRequest;
    if (count == 9) {
        if (GenObject* controller = bgmControlObject) {
            objectDestroy(controller);
            controller->update = nullptr;
            bgmControlObject = nullptr;
        }
        soundFreeAllSamples();
    }
    if (count == 9 || count == 2) {
        musicPlaying = 0;
        musicSetVolume(0, 0);
    } else if (count == 8) {
        musicPlaying = 0;
        musicStop();
    } else if (count == 3) {
        musicPlaying = 0;
        musicUnload();
    }
    musicPlaying = 0;
    bgmControlStop();
    if (count > 1) {
        --levelReloadRequest;
        // Requests may start higher than 60; the loading flag goes up only once fewer than 60
        // steps remain.
        if (levelReloadRequest < 60)
            levelLoading = 1;
    }
    if (levelReloadRequest != 1)
        return;

    for (int i = 0; i < 3; ++i)
        blankScreen();
    levelReloadRequest = 0;
    raceStartMarker = 0;
    raceWords[0] = raceWords[1] = 0;
    levelLoading = 1;

    // The tuning countdown of the next run is shortened by what this run
    // cost the player's car.
    if (playerCar && std::isfinite(playerCar->totalDamage))
        playerCarDamage = playerCar->totalDamage;
    levelNumber = levelForTrack(trackNumber, alternateLayout);
    // The choice is used up, so a later change with no new track chosen leads to the front end.
    trackNumber = -1;
    // The demo race ends with its level: the player's next race is the
    // player's own, on the track's usual layout.
    if (levelNumber == 0 && demoRaceActive) {
        demoRaceActive = 0;
        alternateLayout = 0;
    }

    gaugeSetsClearAll();
    EventLine("levelUnload");
    levelShutdownFlag = 1;
    mainUnloadLevel();
    levelShutdownFlag = 0;
    // The unload freed the fonts with the level: the next one prints from its
    // loading screen on.
    fontsLoad();
    memoryReport();
    runEventsReset();

    char dictionary[64];
    // levelNumber already holds the new level here, so both the dictionary and the picture on the
    // loading screen are the new level's. The screen goes up before the dictionary load so that it
    // covers it.
    levelDictionaryName(levelNumber, gameMode, versusFlag, dictionary, sizeof dictionary);
    loadingScreenShow();
    levelDictionary = texDictionaryLoad(dictionary);

    // The pool is reset before the game mode starts, because the start creates objects; resetting
    // it afterwards would lose them.
    objectPoolInit();
    mainStartGameMode();
    memoryReport();
    EventLine("levelLoad")
        .add("level", levelNumber)
        .add("mode", gameMode)
        .add("state", gameState)
        .add("class", raceClass)
        .add("versus", versusFlag)
        .add("particles", static_cast<double>(effectsDensity), 0)
        .add("reflections", (graphicsOptionFlags & 4) ? 1 : 0);

    if (gameState == 1 || gameState == 2 || gameState == 3 || gameState == 8 || gameState == 9) {
        // The hook draws from the loading screen's parts, so it is taken away before they are
        // destroyed. loadingScreenFree leaves the shown flag alone; without clearing it here, the
        // next loadingScreenShow would return at once.
        fastForwardDrawHook = nullptr;
        loadingScreenFree();
        loadingScreenShown = 0;
    }
    profilerReset();
    if (levelNumber == 0)
        bgmControlCreate(nullptr, 1.0f, nullptr, 0.32f, nullptr, 0.0f);
}

// Builds whichever level levelNumber names. The front end and race branches each prepare the
// world, then share the camera, light, menu and sound steps. An offline race leaves in game state
// 2, while the front end and an online race keep the 1 set at the top.
std::int32_t mainStartGameMode()
{
    memoryReport();
    raceSetupWord = 0;
    levelLoading = 1;
    gameState = 1;

    if (levelFarDistance < 0.3f)
        levelFarDistance = 6.0f;
    cameraSlotDefaults();

    // The upper corner comes first, then the lower one. The front end's focus point below is the
    // middle of this box: (10000 - 10) / 2 = 4995 along x, and 0 on the other axes.
    BoundingBox frontEndBox{{10000.0f, 10.0f, 10.0f}, {-10.0f, -10.0f, -10.0f}};
    if (levelNumber > 0) {
        // Level files count from 0, so level 1 loads file 0.
        levelFileLoad(levelNumber - 1);
        cameraFocusPoint = Vector3{0.0f, 0.0f, 0.0f};
        // Two players are stacked unless the split option puts them side by side.
        cameraLayoutViewports(versusFlag + 1, splitScreenOption ? 0 : 1);
        memoryReport();
        levelObjectsBuild();
        memoryReport();
    } else {
        cameraLayoutViewports(1, 0);
        levelWorld = levelWorldCreate(&frontEndBox);
        cameraFocusPoint = Vector3{4995.0f, 0.0f, 0.0f};
        cameraOffsets[0] = 10.0f;
        cameraOffsets[1] = -10.0f;
        levelFarDistance = 5.0f;
    }

    cameraHeights[0] = cameraFocusPoint.y + 500.0f;
    cameraHeights[1] = cameraFocusPoint.y - 500.0f;
    if (levelWorld) {
        levelWorldAttachCamera(levelWorld, mainCamera);
        for (std::int32_t i = 0; i < cameraSlotCount; ++i) {
            // Every slot starts at the focus point, half a unit up in z, even one that has no
            // camera; only existing cameras are attached and moved.
            cameraSlots[i].eye = cameraFocusPoint;
            cameraSlots[i].eye.z += 0.5f;
            if (Camera* camera = cameraSlots[i].camera) {
                levelWorldAttachCamera(levelWorld, camera);
                cameraMoveToBoxCentre(levelWorld, &camera->object);
            }
        }
    }

    if (levelNumber > 0) {
        memoryReport();
        // Frames of a chosen rate: the race is set up from a seed of its own
        // (its number in the run), not from what the frames before it drew,
        // so that one script races the same cars at any frame rate.
        if (appVirtualFps > 0)
            randomPoolReset(rateFreeSeed + static_cast<std::uint32_t>(++raceLevelsLoaded));
        // The race's track conditions, and the sky they show, before the
        // scene and the cars are set up.
        levelPresetForLevel();
        levelStartSetup();
        if (demoRaceActive)
            demoRaceWatchStart();
        if (!NetMatch_IsOnline())
            gameState = 2;
        // Only the race branch lowers the flag; for the front end it is still 1 when this function
        // returns.
        levelLoading = 0;
        memoryReport();
    } else {
        memoryReport();
        selectedCars[0] = selectedCars[1] = 0;
        frontEndRecordsReset();
        frontEndDriverRecordsReset();
        setTexturePath("art/sprites", "sprites");
        soundLoadGameSounds("", "");
        memoryReport();
        carMenuBuild();
        memoryReport();
    }

    openMenuSets();

    if (levelWorld) {
        for (int i : {2, 0, 1}) {
            if (levelLights[i])
                levelWorldAttachLight(levelWorld, levelLights[i]);
        }
    }

    memoryReport();
    objectRunFrameHooks();
    saveSystemRefresh(0);
    textSetDefaultFont();

    // An object that is already there is kept, so repeated starts do not stack up sound objects. A
    // failed creation leaves the slot null, and the next start tries again.
    if (!playerSoundObject) {
        playerSoundObject =
            objectCreateNamed(nullptr, -1, objKindCode, playerSoundObjectCode, "playerSoundObjectCode");
        if (playerSoundObject) {
            playerSoundObject->ownerSlot = &playerSoundObject;
            playerSoundObject->update = playerSoundObjectCode;
        }
    }

    // The pending mark is used up either way; device setting 4 merely keeps the prompt from being
    // raised.
    if (controllerPromptPending) {
        if (inputDeviceSetting != 4)
            padPromptFlag = 1;
        controllerPromptPending = 0;
    }
    return 1;
}

void effectSlotsReset()
{
    for (std::int32_t record = 0; record < weaponRecordCount; ++record) {
        weaponRecordClear(record);
        // The texture pointer is read after weaponRecordClear, so this loop relies on that call
        // leaving it in place. Nulling it keeps a second reset from releasing the same texture
        // again.
        if (weaponRecords[record].texture) {
            textureRelease(weaponRecords[record].texture);
            weaponRecords[record].texture = nullptr;
        }
    }
    for (std::int32_t& record : effectRecordState)
        record = -1;
}

// Prepares a race in dependency order: random seed and effect pool first, then the particle, decal
// and shadow pools, the AI network, and last the scene itself, which creates the cars.
void levelStartSetup()
{
    lastTick = 0;
    levelLoadUiTextures();
    // Lane 0 carries a computer's roster driver in these races: the
    // announcer names it by the roster.
    rosterSoundFlags[0] = demoRaceActive != 0 ? 1 : 0;
    rosterSoundFlags[1] = levelRaceWatched() ? 1 : 0;
    soundLoadGameSounds("", "");
    // Each level's effects draw the same random numbers again.
    fxRandomSeed(effectSeed + static_cast<std::uint32_t>(levelNumber));
    fxPoolCreate(fxGenericPoolSize);
    occlusionDistance = -1000.0f;
    effectSlotsReset();
    // Has to follow effectSlotsReset, which clears all weapon records and would wipe the default
    // one.
    weaponRecordInitDefault();
    occlusionManagerCreate();
    const Vector3* at = &levelWorldCentre;
    spriteSparkPoolCreate(at, fxSlotSparkRed);
    spriteTrailSparkPoolCreate(at, fxSlotSparkGray);
    spriteSpraySparkPoolCreate(at, fxSlotSparkGray);
    pickupGlowCreate(pickupGlowCount, fxSlotSoftSprite);
    for (int i = 0; i < 2; ++i)
        dynamicParticlePoolCreate(at, dynamicParticleRadius, fxSlotSoftSprite, dynamicParticleCount);
    // Both decal pools go to render list 19, but only the one of 128 is remembered for stamps. A
    // pool that could not be made is skipped.
    for (std::int32_t count : {20, 128}) {
        if (GenObject* pool = tempDecalPoolCreate(count, nullptr)) {
            objectSetRenderList(pool, 19);
            if (count == 128)
                decalStampPoolRemember(pool);
        }
    }
    lightReflectionsCreate(at, dynamicParticleRadius, fxSlotSoftSprite, lightReflectionCount);
    floorDustPoolCreate(at, fxSlotDust);
    objDefFindResolved("shadow");
    objDefFindResolved("generic_shadow");
    objDefFindResolved("sponsor_shadow");
    decalShadowCreate(96);
    aiNetworkBuild();
    levelRenderWord = 2.0f;
    levelSetupScene();
}

void bgmControlCreateOffline()
{
    if (!NetMatch_IsOnline())
        bgmControlCreate(nullptr, 1.0f, nullptr, 0.32f, nullptr, 0.0f);
}

void loadingScreenBuild()
{
    loadingScreen.logo = modelLoadDff("art/menus/logo.dff");
    loadingScreen.logoAtomic = nullptr;
    if (loadingScreen.logo) {
        // The visitor stores the clump's first atomic through the pointer, which was nulled above
        // so that a clump without atomics leaves it null.
        clumpVisitAtomics(loadingScreen.logo, firstItemCallback<Atomic>, &loadingScreen.logoAtomic);
        if (loadingScreen.logoAtomic)
            loadingScreen.logoAtomic->object.flags = atomicRender;
    }
    setTexturePath("art/menus", "menus");
    const char* picture = loadingPictureName(levelNumber);
    loadingScreen.picture = picture ? rasterLoadFromImageFile(picture) : nullptr;
    // Scales a draw to a hint from 0 to 53: 1000000000 gives 25.1, so hint 25. A draw close to
    // 2147483647 comes out at about 54, and the check below turns that, like a negative result,
    // into hint 0.
    const auto hint = static_cast<std::int32_t>(static_cast<float>(randomPoolInt()) * 2.514571e-8f);
    loadingHintIndex = hint >= 0 && hint <= 53 ? hint : 0;
}

void loadingScreenShow()
{
    if (loadingScreenShown)
        return;
    loadingScreenBuild();
    const BoundingBox box{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    loadingScreen.world = levelWorldCreate(&box);
    loadingScreen.camera = cameraCreate(screenWidth, screenHeight, 1);
    if (Camera* camera = loadingScreen.camera) {
        cameraSetNearPlane(camera, 0.1f);
        cameraSetFarPlane(camera, 200.0f);
        const Vector2 window{1.15f, 0.91f};
        cameraSetViewExtent(camera, &window);
        cameraSetProjectionType(camera, cameraParallel);
        levelWorldAttachCamera(loadingScreen.world, camera);
        const Vector3 offset{-0.81f, 0.3f, -0.7f};
        frameTranslate(cameraGetFrame(camera), &offset, matrixCombinePostConcat);
    }
    if (loadingScreen.world && loadingScreen.logoAtomic)
        worldAttachAtomic(loadingScreen.world, loadingScreen.logoAtomic);
    loadingScreenDraw();
    // Set only after the parts are built and drawn once, since the hook draws from them.
    fastForwardDrawHook = loadingScreenDraw;
    loadingScreenShown = 1;
}

void loadingScreenFree()
{
    if (loadingScreen.camera) {
        cameraDestroy(loadingScreen.camera);
        loadingScreen.camera = nullptr;
    }
    if (loadingScreen.world) {
        // The logo is taken out only if it is really in this world, as the world or the attachment
        // may have failed. This comes before both the world and the clump are destroyed.
        if (loadingScreen.logoAtomic && atomicGetWorld(loadingScreen.logoAtomic) == loadingScreen.world)
            worldDetachAtomic(loadingScreen.world, loadingScreen.logoAtomic);
        levelWorldDestroy(loadingScreen.world);
        loadingScreen.world = nullptr;
    }
    if (loadingScreen.logo) {
        clumpDestroy(loadingScreen.logo);
        loadingScreen.logo = nullptr;
        // The atomic belongs to the clump and goes with it, so its pointer is dropped too. With
        // each pointer nulled, a second call finds nothing to do.
        loadingScreen.logoAtomic = nullptr;
    }
    if (loadingScreen.picture) {
        rasterDestroy(loadingScreen.picture);
        loadingScreen.picture = nullptr;
    }
}
