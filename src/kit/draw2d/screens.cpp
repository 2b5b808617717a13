#include "kit/draw2d/screens.h"

#include <string>

#include "kit/loop/call_trace.h"
#include "kit/engine/camera_viewports.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"
#include "kit/draw2d/message_table.h"
#include "platform/win32/debug.h"

std::int32_t demoRaceActive;
std::int32_t attractMode;
std::int32_t attractFlag;
std::int32_t demoCameraTimer;
const char* videoErrorText = "";
void (*videoErrorHook)();

namespace {

constexpr std::uint32_t cullNone = 1;
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendInvSrcAlpha = 6;
constexpr std::uint32_t addressClamp = 3;

constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA black{0, 0, 0, 255};
constexpr ColourRGBA tipTitleColour{4, 69, 151, 255};
constexpr ColourRGBA tipBodyColour{252, 37, 44, 255};
constexpr ColourRGBA bannerHighlight{10, 10, 50, 120};

constexpr std::int32_t loadingNoticeHeight = 60;  // of 480
constexpr std::int32_t tipTitleMessage = 259;
constexpr std::int32_t tipFirstMessage = 260;
constexpr std::int32_t triviaTitleMessage = 298;
constexpr std::int32_t triviaFirstMessage = 299;
constexpr float loadingLogoTurnDegrees = 15.0f;
// The tip's body is wrapped in a box this wide, centred under its title.
constexpr float tipBodyHalfWidth = 220.0f;
constexpr float tipBodyGap = 30.0f;

constexpr std::int32_t raceClassProStock = 2;
constexpr std::int32_t demoCameraFirstMode = 17;  // "SIDE CAM"; 17 to 25
constexpr std::int32_t demoCameraModes = 9;
constexpr float demoCameraViewWindow = 0.5f;

constexpr char videoErrorMessage[] = "This video could not be played.";
constexpr std::int32_t videoErrorMargin = 64;

void setState(std::int32_t state, std::uint32_t value)
{
    renderStateSet(state, renderStateValue(value));
}

// The camera of the viewport being drawn.
Camera* viewportCamera()
{
    if (currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount && cameraSlots[currentCameraSlot].camera)
        return cameraSlots[currentCameraSlot].camera;
    return mainCamera;
}

// The demo camera follows one car from a car camera mode picked at random.
void demoCameraFollow(CarData* followed, CarData* other)
{
    auto k = static_cast<std::int32_t>(randomPoolFloat("demoCamera") * static_cast<float>(demoCameraModes));
    if (k > demoCameraModes - 1)
        k = 0;
    else if (k < 0)
        k = demoCameraModes - 1;
    GenObject* object = followed ? followed->object : nullptr;
    cameraSlotSetTarget(currentCameraSlot, object, demoCameraFirstMode + k);
    cameraTargetObject = object;
    cameraSetViewWindow(currentCameraSlot, demoCameraViewWindow);
    carLaneModel(followed, 1);
    carLaneModel(other, 0);
}

void demoCameraStep()
{
    if (++demoCameraTimer <= demoCameraChangeFrames)
        return;
    demoCameraTimer = 0;
    const auto r = static_cast<std::int32_t>(randomPoolFloat("demoCamera") * 6.0f);
    if (r <= 2) {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraFollowPlayer = 1;
        demoCameraFollow(playerCar, opponentCar);
    } else if (r <= 4) {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraFollowOpponent = 1;
        demoCameraFollow(opponentCar, playerCar);
    } else {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 1;
    }
    if (attractMode)
        randomRaceSetupPending = 1;
}

}  // namespace

void screenQuadDraw(float x, float y, float width, float height, Raster* raster, const ColourRGBA* colour,
                    const ScreenQuadUV* uv)
{
    if (!draw2dReady() || !uv)
        return;
    setState(reRENDERSTATEZTESTENABLE, 0);
    setState(reRENDERSTATEZWRITEENABLE, 0);
    setState(reRENDERSTATEVERTEXALPHAENABLE, 0);
    setState(reRENDERSTATETEXTUREFILTER, textureFilterLinear);
    draw2dSetRaster(raster);
    const float z = screenDepthNear();
    const float rhw = mainCameraRecipNear();
    const std::uint32_t packed = colourPack(colour);
    // Counter-clockwise on the screen, so that the driver's default culling
    // keeps it.
    Im2DVertex v[4] = {{x, y, z, rhw, packed, uv->left, uv->top},
                       {x, y + height, z, rhw, packed, uv->left, uv->bottom},
                       {x + width, y + height, z, rhw, packed, uv->right, uv->bottom},
                       {x + width, y, z, rhw, packed, uv->right, uv->top}};
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleFan, v, 4);
    setState(reRENDERSTATEZTESTENABLE, 1);
    setState(reRENDERSTATEZWRITEENABLE, 1);
}

void startScreenDraw(Texture* picture, const char* text)
{
    // The start-up's tests see each redraw here.
    callTrace("startScreenDraw");
    Camera* camera = mainCamera;
    if (!appActivated || !camera)
        return;
    cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(camera)) {
        setState(reRENDERSTATETEXTUREFILTER, textureFilterLinear);
        setState(reRENDERSTATEVERTEXALPHAENABLE, 1);
        setState(reRENDERSTATESRCBLEND, blendSrcAlpha);
        setState(reRENDERSTATEDESTBLEND, blendInvSrcAlpha);
        setState(reRENDERSTATEFOGENABLE, 0);
        setState(reRENDERSTATEZWRITEENABLE, 1);
        setState(reRENDERSTATEZTESTENABLE, 0);
        setState(reRENDERSTATECULLMODE, cullNone);
        setState(reRENDERSTATETEXTUREADDRESS, addressClamp);
        spriteDraw(picture, 0, 0, screenWidth, screenHeight, &white);
        if (text) {
            textSetFont(0);
            textClearHighlight();
            textSetAlign(3);
            textSetWrap(0);
            textSetScale(1.0f, 1.0f);
            textSetShadow(0, 0.0f, 0.0f, nullptr);
            textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
            textSetPosition(static_cast<float>(screenWidth - 10),
                            static_cast<float>(screenHeight - screenHeight * loadingNoticeHeight / 480));
            textSetColor(&black);
            textSetLineSpacing(1.0f);
            textSetTabWidth(40.0f);
            textPrint(text);
        }
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
}

void loadingTipMessages(std::int32_t tipIndex, std::int32_t* title, std::int32_t* body)
{
    const bool trivia = tipIndex >= loadingTriviaFirst;
    *title = trivia ? triviaTitleMessage : tipTitleMessage;
    *body = trivia ? tipIndex + triviaFirstMessage - loadingTriviaFirst : tipIndex + tipFirstMessage;
}

void loadingScreenTipDraw()
{
    if (levelNumber != 0)
        return;
    std::int32_t titleMessage = 0, bodyMessage = 0;
    loadingTipMessages(loadingHintIndex, &titleMessage, &bodyMessage);
    const char* title = getMessageString(titleMessage);
    const char* body = getMessageString(bodyMessage);
    textSetShadow(0, 0.0f, 0.0f, nullptr);
    const float centre = static_cast<float>(screenWidth / 2);
    const Vector2 titleAt{centre, static_cast<float>(screenHeight * 145 / 480 - 45)};
    textPrintCentred(&titleAt, title, 19.0f, 1.0f, &tipTitleColour);
    const Vector2 bodyAt{centre, titleAt.y + tipBodyGap};
    textPrintCentredInBox(&bodyAt, body, 16.0f, 1.0f, static_cast<std::int32_t>(centre - tipBodyHalfWidth),
                          static_cast<std::int32_t>(centre + tipBodyHalfWidth), &tipBodyColour);
}

void loadingScreenDraw()
{
    loadingScreen.lastDrawTime = tickClockGet();
    if (loadingScreen.logoAtomic) {
        if (TransformFrame* frame = atomicGetFrame(loadingScreen.logoAtomic)) {
            const Vector3 up{0.0f, 1.0f, 0.0f};
            frameRotate(frame, &up, loadingLogoTurnDegrees, matrixCombinePostConcat);
        }
    }
    Camera* camera = loadingScreen.camera;
    if (!camera)
        return;
    cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(camera)) {
        setState(reRENDERSTATEZWRITEENABLE, 1);
        setState(reRENDERSTATEZTESTENABLE, 1);
        if (loadingScreen.world)
            worldRenderVisible(loadingScreen.world);
        setState(reRENDERSTATEZTESTENABLE, 0);
        if (Raster* picture = loadingScreen.picture; picture && picture->width > 0 && picture->height > 0) {
            const auto w = static_cast<float>(picture->width);
            const auto h = static_cast<float>(picture->height);
            const ScreenQuadUV uv{0.5f / w, 0.5f / h, (w - 0.5f) / w, (h - 0.5f) / h};
            screenQuadDraw(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight), picture,
                           &white, &uv);
        }
        loadingScreenTipDraw();
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
}

void hudDemoBanner()
{
    if (levelNumber == 0)
        return;
    Camera* camera = viewportCamera();
    const bool spectator = raceIsComputerOnly() && !demoRaceActive;
    textSetFont(0);
    textSetHighlight(&bannerHighlight);
    if (spectator)
        textSetScale(1.0f, 0.9f);
    else
        textSetScale(1.2f, 1.2f);
    textSetColor(&white);
    if (camera && cameraStartRender(camera)) {
        textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
        textSetAlign(1);
        if (spectator) {
            textSetPosition(40.0f, 30.0f);
            textPrint("Spectator Mode");
        } else {
            const bool proStock = playerCar && playerCar->carClass == raceClassProStock;
            textSetPosition(0.0f, static_cast<float>(screenHeight / 2 + (proStock ? 105 : 120)));
            textPrint("Demo");
        }
        cameraFinishRender(camera);
    }
    textClearHighlight();
    if (spectator)
        return;
    if (demoRaceActive && camera && cameraStartRender(camera)) {
        const bool playerTargeted = playerCar && cameraTargetObject == playerCar->object;
        if (CarData* car = playerTargeted ? playerCar : opponentCar)
            raceDrawDashboard(car);
        cameraFinishRender(camera);
    }
    demoCameraStep();
}

void videoErrorScreen()
{
    std::string line = "video: ";
    line += videoErrorText && *videoErrorText ? videoErrorText : "cannot be played";
    line += "\n";
    OutputDebugStringA(line.c_str());
    // A camera of its own: the error may come before the game's cameras.
    Camera* camera = cameraCreate(screenWidth, screenHeight, 0);
    if (!camera)
        return;
    cameraSetNearPlane(camera, 0.1f);
    cameraSetFarPlane(camera, 200.0f);
    const Vector2 window{1.0f, 0.75f};
    cameraSetViewExtent(camera, &window);
    const Vector3 back{0.0f, 0.0f, -0.7f};
    frameTranslate(cameraGetFrame(camera), &back, matrixCombinePostConcat);
    if (cameraStartRender(camera)) {
        const Vector2 at{static_cast<float>(screenWidth / 2), static_cast<float>(screenHeight / 2)};
        textPrintCentredInBox(&at, videoErrorMessage, 18.0f, 1.0f, videoErrorMargin, screenWidth - videoErrorMargin,
                              &white);
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
    cameraDestroy(camera);
}
