/*
 * Brings the whole game up and takes it down again: the 3D engine, cameras, art, input devices,
 * sound and saved options. mainInit drives the start and calls engineStart early, since textures,
 * rasters and cameras can only be made once the engine runs. While it loads, texture loading goes
 * through a chain of callbacks that tries DDS files first and, during the legal notice, also
 * handles window messages. mainShutdown undoes the work in an order that frees users before what
 * they use, and ends with engineStop. The main camera, the viewport cameras and the level world
 * are globals shared by start, shutdown and the rebuild after a display mode change.
 */
#include "frame/startup.h"

#include <cmath>
#include <cstdio>

#include "kit/common/blockpool.h"
#include "platform/win32/debug.h"
#include "view/camera/cameras.h"
#include "kit/loop/clocks.h"
#include "frame/main_loop.h"
#include "kit/engine/engine_files.h"
#include "kit/engine/engine_util.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "view/hud/hud_art.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "frame/level_transition.h"
#include "car/setup/level_presets.h"
#include "frame/render.h"
#include "kit/state/race_choice.h"
#include "frame/level_world.h"
#include "kit/input/accept_keys.h"
#include "kit/engine/texture_path.h"
#include "kit/input/pads.h"
#include "kit/loop/profiler.h"
#include "kit/common/random_pool.h"
#include "kit/loop/resources.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/text.h"
#include "objects/video_player.h"
#include "car/driver/wheel_forces.h"
#include "kit/loop/window.h"
#include "kit/state/startup_words.h"
#include "car/car_data.h"
#include "car/parts/car_parts.h"
#include "car/parts/roster.h"
#include "car/pushable.h"
#include "car/race.h"
#include "career/career_pages.h"
#include "kit/state/front_end_state.h"
#include "career/save_dialog.h"
#include "kit/settings/options_record.h"
#include "engine/collision/collision_data.h"
#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/anim/spline_tables.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/resource_arena.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/fs/file_system.h"
#include "engine/imageio/bmp_reader.h"
#include "engine/imageio/png_reader.h"
#include "engine/plugins/debug_charset.h"
#include "engine/plugins/matfx.h"
#include "engine/skin/skin.h"
#include "engine/plugins/mip_bias.h"
#include "engine/plugins/morph.h"
#include "engine/plugins/random.h"
#include "engine/world/world_attach.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "kit/draw2d/message_table.h"
#include "frame/sets/menu_sets.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/collision/ground_probes.h"
#include "objects/level.h"
#include "objects/object_anim.h"
#include "online/pages/leaderboard.h"
#include "objects/objects.h"
#include "objects/push_hooks.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_commands.h"
#include "objects/setup/level_setup.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "platform/win32/start_failure.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"
#include "engine/d3d8/dds_reader.h"
#include "sound/sound.h"
#include "tuning/crew_chief_panel.h"
#include "tuning/screens/screen_common.h"

// 1 while mainInit runs; each of its returns puts it back to 0.
std::uint8_t initialising;
Texture* legalTexture;
DWORD startScreenStartTime;
// The loader below textureLoadDdsFirst, used when no DDS texture is found.
GameTextureLoadCallback savedEngineTextureLoad;
// The loader in place before the legal notice; mainInit puts it back once the notice is over.
GameTextureLoadCallback savedTextureLoadBeforePump;
// A null here skips the DDS attempt and leaves loading to the engine's own loader.
GameTextureLoadCallback textureDdsReader = textureReadDds;
// Entry 0 is the colour picture, entry 1 its depth buffer, both 256 by 256.
Raster* environmentRasters[2];
std::int32_t levelMarkers[2];
std::int32_t renderEnableWord;

// The texture bias word, the animation plug-ins, material
// effects, morph sequences and the spline tables join the engine as they are
// built. The world library brings the driver's pipelines with it (the
// driver hands them over when it attaches).
Raster* debugCharsetRaster = nullptr;

// Attached from top to bottom. The last field tells whether a failure stops the rest; only the
// animation plug-in's result is passed over.
EnginePluginAttach enginePluginAttachOrder[enginePluginCount] = {
    {"mipBiasPluginAttach", mipBiasPluginAttach, true},
    {"worldPluginAttach", worldPluginAttach, true},
    {"animPluginAttach", animPluginAttach, false},
    {"skinPluginAttach", skinPluginAttach, true},
    {"hanimPluginAttach", hanimPluginAttach, true},
    {"randomPluginAttach", randomPluginAttach, true},
    {"collisionPluginAttach", collisionPluginAttach, true},
    {"matFxPluginAttach", matFxPluginAttach, true},
    {"morphPluginAttach", morphPluginAttach, true},
    {"lookupTablePluginAttach", lookupTablePluginAttach, true},
};

void (*engineDriverInstallHook)() = d3d8DriverInstall;

namespace {

// 8 MiB, or 8388608 bytes, given to the engine when it initialises.
constexpr std::size_t engineArenaSize = 8u * 1024u * 1024u;
bool engineUp = false;
// Counted from the first drawing of the notice, so time spent loading uses it up.
constexpr DWORD startScreenMs = 5000;
constexpr std::int32_t legalNoticeMessage = 217;

const char* const driverFaceNames[8] = {"male01",   "male02",   "male03",   "male04",
                                        "female01", "female02", "female03", "female04"};
// The position in this list is the index into genericMenuTextures, so a name can't be moved
// without changing which picture an index gives.
const char* const genericMenuNames[genericMenuTextureCount] = {
    "xbutton",           "trianglebutton",        "updownarrow",           "leftrightarrow",
    "circlebutton",      "squarebutton",          "selectbutton",          "startbutton",
    "analog_R_button",   "Blank_Button_L",        "Blank_Button_M",        "Blank_Button_R",
    "Blank_Button_Sel_L", "Blank_Button_Sel_M",   "Blank_Button_Sel_R",    "BlankDialogTL",
    "BlankDialogT",      "BlankDialogTR",         "BlankDialogL",          "BlankDialogC",
    "BlankDialogR",      "BlankDialogBL",         "BlankDialogB",          "BlankDialogBR",
    "blank-text-field-L", "blank-text-field-hl-L", "blank-text-field-sel-L", "blank-text-field-C",
    "blank-text-field-hl-C", "blank-text-field-sel-C", "blank-text-field-R", "blank-text-field-hl-R",
    "blank-text-field-sel-R",
};

// Drawn directly when the notice first appears and again for each paint message while it is up, so
// legalTexture has to live until the wait is over.
void drawStartScreen()
{
    startScreenDraw(legalTexture, getMessageString(legalNoticeMessage));
}

// The extent of 1.0 by 0.75 gives a view of 4 to 3. Needed after each creation of the main camera,
// which is why mainCamerasRecreate calls it too.
void setMainCameraPlanes()
{
    cameraSetNearPlane(mainCamera, 0.1f);
    cameraSetFarPlane(mainCamera, 200.0f);
    const Vector2 window{1.0f, 0.75f};
    cameraSetViewExtent(mainCamera, &window);
}

TextureDictionary* destroyDictionary(TextureDictionary* dictionary, void*)
{
    texDictDestroy(dictionary);
    return dictionary;
}

// Takes the pointer by reference and clears it, so a second release of the same variable does
// nothing.
void releaseTexture(Texture*& texture)
{
    if (texture) {
        textureRelease(texture);
        texture = nullptr;
    }
}

}  // namespace

// The texture path is one shared setting: each group of loads depends on the path set just before
// it, and moving a load across a path change makes it look in another folder.
void mainLoadMenuArt()
{
    setTexturePath("art/menus/", nullptr);
    mousePointerTexture = textureLoad("mousep", nullptr);
    setTexturePath("art/fonts", "fonts");
    fontsLoad();
    textResetState();
    hudArtLoad();
    // A texture without a raster, so it has no picture of its own.
    emptyTexture = textureCreate(nullptr);
    setTexturePath("art/menus/driver create/", nullptr);
    for (int i = 0; i < 8; ++i)
        driverFaceTextures[i] = textureLoad(driverFaceNames[i], nullptr);
    setTexturePath("art/menus/generic/", nullptr);
    for (int i = 0; i < genericMenuTextureCount; ++i)
        genericMenuTextures[i] = textureLoad(genericMenuNames[i], nullptr);
}

void mainReleaseMenuArt()
{
    // The slots go first, before the textures loaded by mainLoadMenuArt are released.
    menuReleaseTextureSlots();
    releaseTexture(mousePointerTexture);
    fontsFree();
    hudArtRelease();
    releaseTexture(emptyTexture);
    for (Texture*& t : driverFaceTextures)
        releaseTexture(t);
    for (Texture*& t : genericMenuTextures)
        releaseTexture(t);
}

// Returns how many were attached. If the second entry fails the result is 1 and the rest are
// skipped; if the third fails it still counts and the fourth is tried.
std::int32_t enginePluginsAttach()
{
    std::int32_t attached = 0;
    for (const EnginePluginAttach& plugin : enginePluginAttachOrder) {
        if (!plugin.attach)
            continue;
        const bool ok = plugin.attach();
        if (!ok && plugin.resultTested) {
            debugOutputPrintf("engine start: %s failed; the plug-ins after it are not attached\n", plugin.name);
            break;
        }
        ++attached;
    }
    return attached;
}

void imageFormatsRegister()
{
    // PNG is only registered if BMP was accepted.
    if (imageRegisterFormat("bmp", imageReadBmp, nullptr))
        imageRegisterFormat("png", imageReadPng, nullptr);
}

void mainStaticInit()
{
    // What the process's start gives these, each run starts from: a run in a
    // process that ran the game before neither counts its frames on nor
    // races the conditions the other drew.
    frameCounter = 0;
    appFramesRun = 0;
    raceClock = RaceClock{};
    raceChoiceReset();
    levelPresetsReset();
    levelTransitionRunStart();
    renderRunStart();
    clockInit();
    hudAnchorsInit();
    netLobbyGlobalsConstruct();
    scriptMenuCommandsHook = scriptMenuRegisterCommands;
}

// Goes through initialise, open, start and file systems. A failure at any stage undoes the stages
// already reached, last one first, and returns 0, so the caller has nothing to clean up.
std::int32_t engineStart(HWND window)
{
    if (engineDriverInstallHook)
        engineDriverInstallHook();
    // A failure says why, for the line the program ends with; the layer
    // below may have said it first. A cancelled dialog is the player's own
    // choice and says nothing.
    if (!renderEngineInitialise(&gameMemoryFuncs, 0, engineArenaSize)) {
        startFailureNote("the 3D engine could not initialise");
        return 0;
    }
    // Done between initialising and opening the engine. The count is not looked at, so a plug-in
    // that fails is reported in the debug output but does not stop the start.
    enginePluginsAttach();
    appParams.keyboardHandler = appKeyboardHandler;
    appParams.keyboardHandlerCount = 1;
    appParams.mouseHandler = appMouseHandler;
    appParams.mouseHandlerCount = 1;

    RenderEngineOpenParams open{window};
    if (!renderEngineOpen(&open)) {
        startFailureNote("the 3D engine could not open on the window");
        renderEngineTerminate();
        return 0;
    }
    // Comes after the engine is open and before it starts; at this point a cancel only has to
    // close and terminate.
    if (!videoModeDialog()) {
        renderEngineClose();
        renderEngineTerminate();
        return 0;
    }
    if (!renderEngineStart()) {
        startFailureNote("the 3D engine could not start");
        renderEngineClose();
        renderEngineTerminate();
        return 0;
    }
    if (!fileSystemManagerOpen(-1)) {
        startFailureNote("the engine's file systems could not open");
        renderEngineStop();
        renderEngineClose();
        renderEngineTerminate();
        return 0;
    }
    // Needs the manager opened above; engineStop takes it out again before closing the manager.
    fileSystemInstallGame();
    imageFormatsRegister();
    // Set last, so engineRunning stays false after any failed start.
    engineUp = true;
    return 1;
}

bool engineRunning()
{
    return engineUp;
}

void engineStop()
{
    // The car textures live in globals across levels; a later engine would
    // otherwise find them freed.
    carTexturesRelease();
    // Held textures are released one by one before the dictionaries are destroyed below, while
    // their pointers are still good.
    mainReleaseHeldArt();
    fileSystemRemoveGame();
    fileSystemManagerShutdownAll();
    texDictVisitAll(destroyDictionary, nullptr);
    // The visit above destroyed this dictionary along with the others, so the pointer must not be
    // kept.
    levelDictionary = nullptr;
    fileSystemManagerClose();
    renderEngineStop();
    renderEngineClose();
    renderEngineTerminate();
    engineUp = false;
}

// Installed as the engine's texture loader. Tries the DDS reader, then the loader saved in
// mainInit, and returns null when neither gives a texture.
Texture* textureLoadDdsFirst(const char* name, const char* mask)
{
    if (textureDdsReader) {
        if (Texture* texture = textureDdsReader(name, mask))
            return texture;
    }
    return savedEngineTextureLoad ? savedEngineTextureLoad(name, mask) : nullptr;
}

// Stands in as the texture loader while the legal notice is up. It loads the texture and then
// handles at most one waiting message, so the window keeps answering during a long load without a
// thread of its own.
Texture* mainPumpMessages(const char* name, const char* mask)
{
    Texture* texture = savedTextureLoadBeforePump ? savedTextureLoadBeforePump(name, mask) : nullptr;
    MSG msg{};
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        if (msg.message == WM_QUIT) {
            appParams.quitRequested = 1;
            // Reading the message took it off the queue, so it is posted again for the next
            // message loop to find.
            PostQuitMessage(0);
        } else if (msg.message == WM_PAINT && appActivated) {
            drawStartScreen();
            // The default handler marks the window as painted; without it Windows would keep
            // sending the paint message.
            DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        } else {
            mainDispatchMessage(msg);
        }
    }
    return texture;
}

void startScreenWait()
{
    // Drops presses made during loading, which would otherwise end the notice at once.
    playerActionMaps[0].ClearActionStates();
    playerActionMaps[1].ClearActionStates();
    // Asks for a paint message, so the loop below draws the notice again.
    InvalidateRect(appWindow.window, nullptr, TRUE);
    // Waits only for what is left of the five seconds: if loading took 3000 ms, about 2000 remain,
    // and after 5000 or more the loop is not entered. The unsigned subtraction stays right when
    // the timer wraps round to zero.
    while (!appParams.quitRequested && timeGetTime() - startScreenStartTime < startScreenMs) {
        MSG msg{};
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            if (msg.message == WM_QUIT) {
                appParams.quitRequested = 1;
                PostQuitMessage(0);
                break;
            }
            if (msg.message == WM_PAINT) {
                drawStartScreen();
                DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
            } else {
                mainDispatchMessage(msg);
            }
        } else {
            // Nothing waiting: let the clock move rather than spin.
            Sleep(10);
        }
        // Read on every pass, with or without a message, so a press ends the wait quickly.
        inputUpdateDevices();
        if (inputAcceptOrCancelPressed())
            break;
    }
}

// Returns false when the engine fails to start or the player quits during the logo videos. In the
// second case the engine is still up, which engineRunning tells the caller.
bool mainInit()
{
    HWND window = appWindow.window;
    initialising = 1;
    textSetFont(0);
    // At 800 by 600 the four values are -800, 1600, -600 and 1200.
    textSetBox(static_cast<float>(-screenWidth), static_cast<float>(2 * screenWidth),
               static_cast<float>(-screenHeight), static_cast<float>(2 * screenHeight));
    textSetLineSpacing(1.0f);
    textClearHighlight();
    textSetWrap(1);

    // The hooks hand functions of the car, object and video code to modules that call them through
    // a pointer. The video hook has to be in place before the logo videos play.
    videoErrorHook = videoErrorScreen;
    padPlayerCarHook = playerCarGear;
    objectBuildPointBodyHook = objectBuildPointBody;
    objectPushCollideHook = objectPushCollide;
    pushableResetHook = pushableObjectReset;
    carFullRateAnimationHook = carFullRateAnimation;
    soundDriverFlaggedHook = rosterDriverFlagged;
    gameClockMs[0] = gameClockMs[1] = 0;
    gameTimeMs = 0;
    raceTimeSeconds = 0.0f;
    raceFrameCounter = 0;
    lastTick = 0;
    levelNumber = 0;

    wheelInit(window);
    wheelUpdateForces(0);
    wheelUpdateForces(1);
    for (std::int32_t& word : padRepeatWords)
        word = 50;

    // Everything from here on makes engine objects, so nothing below may move above this call.
    if (!engineStart(window)) {
        initialising = 0;
        return false;
    }

    levelResetGlobals();
    cameraCreateViewports(2);
    cameraLayoutViewports(1, 0);
    textureModuleSetOption(1);

    // The old loader must be read before it is replaced. The other way round, textureLoadDdsFirst
    // would be saved as its own fallback and call itself without end.
    savedEngineTextureLoad = textureGetLoadCallback();
    textureSetLoadCallback(textureLoadDdsFirst);

    environmentRasters[0] = rasterCreate(256, 256, 0, reRASTERTYPECAMERATEXTURE);
    environmentRasters[1] = rasterCreate(256, 256, 0, reRASTERTYPEZBUFFER);
    // What the environment pass renders is the effects' screen copy.
    screenCopyTexture = environmentRasters[0] ? textureCreate(environmentRasters[0]) : nullptr;
    // 1024 steps make one full turn, starting an eighth of a turn in. Entry 0 has sine and cosine
    // both about 0.707; entry 128 is at about 1.5708 radians, with sine 1 and cosine 0.
    for (int i = 0; i < 1024; ++i) {
        const float angle = static_cast<float>(i) * 0.0061360206f + 0.7853982f;
        rotationTable[i][0] = std::sin(angle);
        rotationTable[i][1] = std::cos(angle);
    }

    // After the loader is replaced, so that the menu art can come from DDS files too.
    mainLoadMenuArt();

    gameState = 0;
    objectPoolInit();
    menuRegisterHandlers();
    // From now on a display mode change can rebuild the cameras made above.
    displayModeCamerasHook = mainCamerasRecreate;
    for (std::int32_t& record : effectRecordState)
        record = 0;
    fadeCloneReset();
    fadeCloneTableClear();

    randomPoolInit(randomPoolDefaultSize);
    profilerState.enabled = 0;
    profilerReset();

    if (!fullScreen) {
        SetWindowLongA(window, GWL_STYLE,
                       static_cast<LONG>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        // After the style change, because the caption and border alter how much of the window is
        // left for the picture.
        windowFitToScreen(screenWidth, screenHeight);
    }

    if (mainCamera) {
        setMainCameraPlanes();
        // Two pictures in a row are cleared to the fog colour and presented before the window is
        // shown.
        for (int i = 0; i < 2; ++i) {
            cameraClearBuffers(mainCamera, &levelFogColour, cameraClearImage | cameraClearZ | cameraClearStencil);
            if (cameraStartRender(mainCamera))
                cameraFinishRender(mainCamera);
            cameraPresent(mainCamera, nullptr, 1);
        }
    }
    ShowWindow(window, SW_SHOWDEFAULT);

    inputCreateDevices(window, appWindow.instance);
    // The texts that name controls are built below, once the saved options
    // have bound the keys they name.

    // On virtual time the logo videos and the legal screen pass on the game's
    // clock too, as fast as they decode; the game proper starts its own
    // virtual clock afresh with the first frame.
    if (appVirtualTime)
        clockUseVirtualTime();
    // Played in the order listed. A quit during one of them is acted on after the loop.
    for (std::int32_t code : {6, 5, 3, 1})
        videoPlayFullScreen(code, 1);
    if (appParams.quitRequested) {
        initialising = 0;
        return false;
    }

    if (mainCamera) {
        setTexturePath("art/menus", "menus");
        legalTexture = textureLoad("legal.png", nullptr);
        setMainCameraPlanes();
        if (legalTexture) {
            drawStartScreen();
            drawStartScreen();
            // The notice's time starts here, and all the loading below runs within it.
            startScreenStartTime = timeGetTime();
        }
    }
    // Remembered here to decide later whether to wait.
    const bool legalShown = legalTexture != nullptr;

    // From here until the callback is put back, each texture load also handles a window message.
    // The loader saved is textureLoadDdsFirst, so DDS files still come first.
    savedTextureLoadBeforePump = textureGetLoadCallback();
    textureSetLoadCallback(mainPumpMessages);

    saveSystemInit();
    // The interface texts that name controls: the keys the options just
    // loaded bind.
    helpTextBindButtons();
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    levelClump = nullptr;
    gameState = 2;
    renderEnableWord = 1;

    soundInit();
    musicInit();
    {
        const ColourRGBA white{255, 255, 255, 255};
        const ColourRGBA black{0, 0, 0, 255};
        debugCharsetRaster = debugCharsetCreate(&white, &black);
    }
    textureMipNameCallbackInstall();
    gameScriptLoad("scripts/game.gam");
    // The table is built once and kept while it is ready; mainShutdown frees it.
    if (!sineTable.ready)
        sineTableBuild(4096);
    levelCreateLights();

    char dictionary[32];
    // Level 0 gives "art/level0.dic". Even the longest int leaves room in the 32 bytes: 9
    // characters, up to 11 for the number, 4 more and the ending zero make 25.
    std::snprintf(dictionary, sizeof dictionary, "art/level%i.dic", levelNumber);
    levelDictionary = texDictionaryLoad(dictionary);

    // The options load runs through its dialog, without the message.
    frontEndDefaultsReset();
    saveDialogOpenOptionsLoad();
    saveShowResults = 0;
    // The update does the work and returns zero when it is done, so start-up stays here until the
    // options have been dealt with.
    while (saveDialogUpdate()) {
    }
    saveShowResults = 1;
    // Needs both the sound started above and the options just loaded.
    soundSetMusicVolumeOption(optionsRecord.musicVolume);
    optionsApplyGraphics();

    mainStartGameMode();
    fastForwardDrawHook = nullptr;
    loadingScreenFree();
    loadingScreenShown = 0;
    renderOptionWord = 1;
    cameraTiltSetting = -7.5f;
    cameraModeSetting = 4;
    worldMaterialsApplyTextureFilter(levelWorld);

    if (legalShown) {
        // Before the texture is released, because the wait may still have to draw it.
        startScreenWait();
        textureRelease(legalTexture);
    }
    // Ends the message handling during texture loads and leaves the DDS loader in place.
    textureSetLoadCallback(savedTextureLoadBeforePump);
    legalTexture = nullptr;
    setTexturePath("art/menus/", nullptr);

    videoPlayFullScreen(4, 1);
    // The virtual clock was only for the videos and the notice; it ends after the last video.
    if (appVirtualTime)
        clockUseRealTime();
    videoOpen();
    if (levelNumber == 0)
        bgmControlCreate(nullptr, 1.0f, nullptr, 0.32f, nullptr, 0.0f);

    initialising = 0;
    return true;
}

// Called when a level is unloaded and again from engineStop, so each of these releases has to cope
// with having nothing left to release.
void mainReleaseHeldArt()
{
    careerPagesReleaseArt();
    tuningScreenGlowsRelease();
    menuScrollArrowRelease();
    leaderboardReleaseArt();
}

// Frees what belongs to a level and leaves the engine, the cameras and the menu art alone. Objects
// go first, then textures, then the dictionary, and the memory pools are purged after their users
// are gone.
void mainUnloadLevel()
{
    characterShadowListFree();
    characterDecalListFree();
    fadeCloneFreeAll();
    fadeCloneTableFree();
    gaugeSetsClearAll();
    levelUnload(levelEffectsWord ? 0 : 5);
    cameraLevelUnload();
    carPartBuffersFree();
    collisionMeshesFree();
    for (Texture*& texture : levelTextures)
        releaseTexture(texture);
    levelReleaseTextureSlots();
    mainReleaseHeldArt();
    if (levelDictionary) {
        texDictionaryDestroyAll(levelDictionary);
        // Cleared so that a second unload does not destroy it again.
        levelDictionary = nullptr;
    }
    // Placed after the releases above, so the blocks they gave back can be purged as well.
    freeListPurgeAll();
    resourceArenaEmpty();
    soundStopAll();
    soundShutdown();
    levelMarkers[0] = levelMarkers[1] = -1;
}

void mainShutdown()
{
    sineTableFree();
    randomPoolFree();
    if (levelWorld)
        levelWorldDestroyClumps(levelWorld);
    for (Light*& light : levelLights) {
        if (light) {
            // Lights are destroyed through the world, so this has to come before the world itself
            // goes.
            levelWorldDestroyLight(levelWorld, light);
            light = nullptr;
        }
    }
    if (levelWorld) {
        // Cameras outlive the world by a few lines, so they are detached before it is destroyed.
        levelWorldDetachCamera(levelWorld, mainCamera);
        for (CameraSlot& slot : cameraSlots)
            levelWorldDetachCamera(levelWorld, slot.camera);
    }
    gameScriptRelease();
    // Both pointers may name the same world; without this test it would be destroyed twice.
    if (levelWorld2 && levelWorld2 != levelWorld)
        levelWorldDestroy(levelWorld2);
    levelWorldDestroy(levelWorld);
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    // The viewport cameras use parts of the main camera's rasters, so they are destroyed before it
    // and leave those rasters alone.
    for (CameraSlot& slot : cameraSlots) {
        cameraDestroyKeepParents(slot.camera);
        slot.camera = nullptr;
    }
    cameraDestroy(mainCamera);
    mainCamera = nullptr;
    // These may still point to a camera just destroyed, so they are cleared with it.
    referenceCamera = nullptr;
    currentDrawCamera = nullptr;
    viewportCamerasCreated = 0;
    // The rest of what start-up made, before the engine goes: the menus'
    // video (its pictures are the engine's, its sound holds the sound
    // device) and the art.
    videoStateReset();
    mainReleaseMenuArt();
    // The screen copy's raster is the environment raster, destroyed below.
    if (screenCopyTexture) {
        // Taken off the texture first, so that releasing the texture does not destroy the raster
        // and the loop below does not destroy it a second time.
        screenCopyTexture->raster = nullptr;
        textureRelease(screenCopyTexture);
        screenCopyTexture = nullptr;
    }
    for (Raster*& raster : environmentRasters) {
        if (raster) {
            rasterDestroy(raster);
            raster = nullptr;
        }
    }
    if (debugCharsetRaster) {
        debugCharsetDestroy(debugCharsetRaster);
        debugCharsetRaster = nullptr;
    }
    // Last, because everything released above needs a running engine.
    engineStop();
}

// Runs through displayModeCamerasHook when the display mode changes. It takes the cameras out of
// the world, destroys and recreates them, then attaches the new ones to the same world, which
// stays loaded.
void mainCamerasRecreate()
{
    // Without a main camera there is nothing to rebuild.
    if (!mainCamera)
        return;
    if (levelWorld) {
        levelWorldDetachCamera(levelWorld, mainCamera);
        for (CameraSlot& slot : cameraSlots)
            levelWorldDetachCamera(levelWorld, slot.camera);
    }
    // The viewport cameras show parts of the main camera's rasters: they go
    // first, keeping what they show.
    for (CameraSlot& slot : cameraSlots) {
        cameraDestroyKeepParents(slot.camera);
        slot.camera = nullptr;
    }
    cameraDestroy(mainCamera);
    mainCamera = nullptr;
    // Called with the same values as in mainInit, so the layout goes back to one viewport.
    cameraCreateViewports(2);
    cameraLayoutViewports(1, 0);
    if (mainCamera)
        setMainCameraPlanes();
    // Without a world, in a menu for example, the new cameras are ready and have nothing to be
    // attached to.
    if (!levelWorld)
        return;
    levelWorldAttachCamera(levelWorld, mainCamera);
    // Only the viewports in use are attached, while the detaching above covers every slot.
    for (std::int32_t i = 0; i < viewportCount; ++i) {
        if (Camera* camera = cameraSlots[i].camera) {
            levelWorldAttachCamera(levelWorld, camera);
            // A new camera has lost the old one's position, so it is placed at the centre of the
            // world's box.
            cameraMoveToBoxCentre(levelWorld, &camera->object);
        }
    }
}
