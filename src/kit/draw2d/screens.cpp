/*
 * Draws full-screen frames for the times when the normal game frame is not running: start-up,
 * level loading and a video that fails. Each of the three screens starts rendering on a camera,
 * draws its picture or text, finishes and then presents the frame itself. They differ in the
 * camera: start-up uses the main one, loading the one kept in loadingScreen, and the video error
 * creates and destroys its own. Render states and text settings are shared with the rest of the
 * drawing code and are mostly left as last set, so each screen sets what it depends on first.
 */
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
// Null until something assigns it, so a call through it needs a test first.
void (*videoErrorHook)();

namespace {

constexpr std::uint32_t cullNone = 1;
// Used as a pair, these two weigh the picture by its alpha and what is behind it by the rest: at
// alpha 0.25 the result is a quarter source and three quarters background.
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendInvSrcAlpha = 6;
constexpr std::uint32_t addressClamp = 3;

constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA black{0, 0, 0, 255};
constexpr ColourRGBA tipTitleColour{4, 69, 151, 255};
constexpr ColourRGBA tipBodyColour{252, 37, 44, 255};

constexpr std::int32_t loadingNoticeHeight = 60;  // of 480
// These four are positions in the message table and must move with it. The tips fill 260 to 297,
// which is 38 entries and the reason loadingTriviaFirst is 38.
constexpr std::int32_t tipTitleMessage = 259;
constexpr std::int32_t tipFirstMessage = 260;
constexpr std::int32_t triviaTitleMessage = 298;
constexpr std::int32_t triviaFirstMessage = 299;
// Added once per drawn frame, not per unit of time: 24 draws make a full turn, and the speed
// follows how often the loading code draws.
constexpr float loadingLogoTurnDegrees = 15.0f;
// The tip's body is wrapped in a box this wide, centred under its title.
constexpr float tipBodyHalfWidth = 220.0f;
// In pixels and not scaled with the screen, like the half width above.
constexpr float tipBodyGap = 30.0f;

constexpr char videoErrorMessage[] = "This video could not be played.";
constexpr std::int32_t videoErrorMargin = 64;

void setState(std::int32_t state, std::uint32_t value)
{
    renderStateSet(state, renderStateValue(value));
}

}  // namespace

void screenQuadDraw(float x, float y, float width, float height, Raster* raster, const ColourRGBA* colour,
                    const ScreenQuadUV* uv)
{
    // Tested before any render state is set, so a refused call leaves the states as they were.
    if (!draw2dReady() || !uv)
        return;
    // With the test off the rectangle covers what is already drawn whatever its depth; with the
    // write off it leaves no depth behind to hide later drawing.
    setState(reRENDERSTATEZTESTENABLE, 0);
    setState(reRENDERSTATEZWRITEENABLE, 0);
    setState(reRENDERSTATEVERTEXALPHAENABLE, 0);
    setState(reRENDERSTATETEXTUREFILTER, textureFilterLinear);
    draw2dSetRaster(raster);
    const float z = screenDepthNear();
    // The same value goes into all four corners, so the texture is stretched evenly with no
    // perspective. It comes from the main camera even when another camera is rendering.
    const float rhw = mainCameraRecipNear();
    const std::uint32_t packed = colourPack(colour);
    // Counter-clockwise on the screen, so that the driver's default culling
    // keeps it.
    Im2DVertex v[4] = {{x, y, z, rhw, packed, uv->left, uv->top},
                       {x, y + height, z, rhw, packed, uv->left, uv->bottom},
                       {x + width, y + height, z, rhw, packed, uv->right, uv->bottom},
                       {x + width, y, z, rhw, packed, uv->right, uv->top}};
    // The fan shares the first corner: top left, bottom left, bottom right, then top left, bottom
    // right, top right.
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleFan, v, 4);
    // Both go to 1 whatever they were before, so a caller that had switched the depth test off
    // must do so again. The filter, vertex alpha and raster set above stay in force.
    setState(reRENDERSTATEZTESTENABLE, 1);
    setState(reRENDERSTATEZWRITEENABLE, 1);
}

void startScreenDraw(Texture* picture, const char* text)
{
    // The start-up's tests see each redraw here.
    callTrace("startScreenDraw");
    Camera* camera = mainCamera;
    // Skips the frame completely, present included, while the application is inactive or before
    // the main camera exists.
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
            // Text settings persist between calls, so the whole set is given here; otherwise the
            // font, box or shadow of earlier text would carry over.
            textSetFont(0);
            textClearHighlight();
            textSetAlign(3);
            textSetWrap(0);
            textSetScale(1.0f, 1.0f);
            textSetShadow(0, 0.0f, 0.0f, nullptr);
            textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
            // Ten pixels in from the right edge, and 60/480 of the height up from the bottom: y is
            // 420 on a 480-line screen and 768 - 96 = 672 on a 768-line one. Multiplying before
            // dividing keeps the integer division from losing the fraction.
            textSetPosition(static_cast<float>(screenWidth - 10),
                            static_cast<float>(screenHeight - screenHeight * loadingNoticeHeight / 480));
            textSetColor(&black);
            textSetLineSpacing(1.0f);
            textSetTabWidth(40.0f);
            textPrint(text);
        }
        cameraFinishRender(camera);
    }
    // Also reached when rendering could not start; the present stands outside the start and finish
    // pair.
    cameraPresent(camera, nullptr, 1);
}

void loadingTipMessages(std::int32_t tipIndex, std::int32_t* title, std::int32_t* body)
{
    // Index 37 gives body 297, the last tip; 38 gives 38 + 299 - 38 = 299, stepping over the
    // trivia title at 298. There is no range check: 53 reaches the last trivia line, 314, and 54
    // would already fetch a tuning page, so the caller must keep the index within 0 to 53.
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
    // Only the 145/480 part scales with the screen, the 45 is fixed pixels: the title is at 100 on
    // 480 lines and at 232 - 45 = 187 on 768, with the body 30 below.
    const Vector2 titleAt{centre, static_cast<float>(screenHeight * 145 / 480 - 45)};
    textPrintCentred(&titleAt, title, 19.0f, 1.0f, &tipTitleColour);
    const Vector2 bodyAt{centre, titleAt.y + tipBodyGap};
    // The box keeps its 440 pixels at any resolution: 100 to 540 on a 640-wide screen, 292 to 732
    // on a 1024-wide one.
    textPrintCentredInBox(&bodyAt, body, 16.0f, 1.0f, static_cast<std::int32_t>(centre - tipBodyHalfWidth),
                          static_cast<std::int32_t>(centre + tipBodyHalfWidth), &tipBodyColour);
}

void loadingScreenDraw()
{
    // Stamped before the camera test, so the time moves on even when nothing can be drawn.
    loadingScreen.lastDrawTime = tickClockGet();
    if (loadingScreen.logoAtomic) {
        if (TransformFrame* frame = atomicGetFrame(loadingScreen.logoAtomic)) {
            const Vector3 up{0.0f, 1.0f, 0.0f};
            // Combined with the frame's present matrix, so the turns add up from draw to draw.
            frameRotate(frame, &up, loadingLogoTurnDegrees, matrixCombinePostConcat);
        }
    }
    Camera* camera = loadingScreen.camera;
    if (!camera)
        return;
    cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(camera)) {
        // The world needs depth on, and startScreenDraw leaves the test off. Drawing order then
        // decides the layers: world, picture, tip.
        setState(reRENDERSTATEZWRITEENABLE, 1);
        setState(reRENDERSTATEZTESTENABLE, 1);
        if (loadingScreen.world)
            worldRenderVisible(loadingScreen.world);
        setState(reRENDERSTATEZTESTENABLE, 0);
        // The size test also keeps the divisions below away from zero.
        if (Raster* picture = loadingScreen.picture; picture && picture->width > 0 && picture->height > 0) {
            const auto w = static_cast<float>(picture->width);
            const auto h = static_cast<float>(picture->height);
            // Pulls each edge in by half a texel so that linear filtering samples texel centres
            // and does not blend in what lies past the border. For a width of 512 that is 0.5/512
            // to 511.5/512, about 0.00098 to 0.99902.
            const ScreenQuadUV uv{0.5f / w, 0.5f / h, (w - 0.5f) / w, (h - 0.5f) / h};
            screenQuadDraw(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight), picture,
                           &white, &uv);
        }
        loadingScreenTipDraw();
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
}

void videoErrorScreen()
{
    std::string line = "video: ";
    // The reason goes to the debugger output only, with a stock phrase when it is null or empty;
    // the player sees the fixed sentence. Logging comes first so the reason is kept even if no
    // camera can be created.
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
        // Wrapped between margins of 64 pixels, so from 64 to 576 on a 640-wide screen.
        textPrintCentredInBox(&at, videoErrorMessage, 18.0f, 1.0f, videoErrorMargin, screenWidth - videoErrorMargin,
                              &white);
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
    // This function owns the camera, and it must outlive the present above.
    cameraDestroy(camera);
}
