// The image effects of the script-driven menus: rising bubbles, god rays
// whose width and direction drift, a picture that wobbles on a grid of
// vertices and the ripple, which only keeps its numbers; and the controller
// picture screens with their callout lines. Each effect keeps its working
// data in a game object of its own, made with the menu object.
#include <algorithm>
#include <iterator>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "view/camera/cameras.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/core/im3d.h"
#include "engine/core/primitive.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "menu/script/script_menu.h"
#include "menu/script/script_menu_internal.h"
#include "menu/script/script_menu_services.h"
#include "objects/objects.h"
#include "objects/script/script_reader.h"

// Gives effect objects and controller screens their callbacks and reads their script numbers. For
// an effect the constructor attaches a working block, a data line stores numbers and clears the
// initialised mark, and the first visible draw fills the block from those numbers. Later draws
// move the effect one step and paint it, so motion is counted in draw calls and a hidden effect
// stands still. A controller screen splits the work differently: its input callback decides
// whether the screen is active, and its draw callback fades by that state. The callout records and
// the layout word are globals, so code elsewhere can reach them.
CalloutRecord callouts[calloutCount];
std::int32_t controllerLayoutSwitch;
// Indexed by layout, then by layer: controllerDraw paints entry 0 opaque and lays entry 1 over it
// with a varying alpha. A layout other than 0 or 1 would read past the table.
const std::int32_t controllerPictureSlots[2][2] = {{scriptMenuPictureFirst, scriptMenuPictureFirst + 1},
                                                   {scriptMenuPictureFirst + 2, scriptMenuPictureFirst + 3}};

namespace {

const char* const sourceTag = "script_menu_effects";
constexpr std::int32_t effectStateList = 5;
constexpr std::int32_t objectKindNoModel = 5;
// In screen pixels and negative, so a bubble has risen past the top edge at y = 0 before it starts
// over.
constexpr float bubbleRespawnHeight = -30.0f;
constexpr float bubbleMinSize = 5.0f;
// Alpha grows by 1 a step, so a full fade-in takes 128 steps; the limit also keeps the later cast
// to a byte in range.
constexpr float bubbleAlphaLimit = 128.0f;
// With the source alpha / one blend, alpha 64 adds about a quarter of the colour: 200 * 64 / 255
// is roughly 50 per channel before the texture is applied.
constexpr ColourRGBA rayColour{200, 200, 200, 64};
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendOne = 2;
constexpr std::uint32_t blendInvSrcAlpha = 6;
constexpr float wobblyTop = 0.7f;
constexpr std::uint8_t wobblyGrey = 128;
// A full fade takes 22 draws: 21 steps reach 252 and the last one is cut at 255.
constexpr std::int32_t controllerFadeStep = 12;
constexpr std::int32_t controllerDelay = 10;

// The ripple's buffers, which nothing fills: the ripple is never drawn.
struct RippleData {
    // effectDestroy passes each of these to std::free, so an entry must be null or come from the
    // malloc family.
    void* buffers[3];
};

// A kind that is not named falls through to the mesh size. A new effect kind with its own data
// needs a case here, because oldMenuConstructEffect asks for exactly this many bytes.
std::int32_t dataSize(std::int32_t kind)
{
    switch (kind) {
    case oldKindRipple:
        return static_cast<std::int32_t>(sizeof(RippleData));
    case oldKindBubble:
        return static_cast<std::int32_t>(sizeof(BubbleData));
    case oldKindGodray:
        return static_cast<std::int32_t>(sizeof(GodrayData));
    default:
        return static_cast<std::int32_t>(sizeof(WobblyMesh));
    }
}

// Looks the block up afresh on each call instead of keeping a pointer, so a holder that has gone
// gives null and the draw callbacks return early. The cast is unchecked: T has to be the type
// dataSize measured for the object's kind.
template <class T>
T* working(OldMenuObject* object)
{
    GenObject* holder = oldMenuEffectObject(oldMenuData<OldMenuEffect>(object));
    return holder ? static_cast<T*>(holder->data) : nullptr;
}

float random01()
{
    return randomPoolFloat(sourceTag);
}

bool hidden(const OldMenuObject* object)
{
    return (object->flags & oldMenuHidden) != 0;
}

// The states stay in force after the call, so whoever switches to another blend has to set the
// usual pair again when done.
void setBlend(std::uint32_t source, std::uint32_t destination)
{
    draw2dSetState(reRENDERSTATESRCBLEND, source);
    draw2dSetState(reRENDERSTATEDESTBLEND, destination);
}

// ---- bubbles ----

// The numbers of a bubble line, by name.
struct BubbleNumbers {
    // The data reader clamps count to 0 to bubbleLimit, which is what lets the loops index
    // BubbleData's arrays without a test. life is counted in steps, one for each visible draw.
    std::int32_t count, life;
    // The two ranges come on top of a floor: sizeRange on bubbleMinSize, riseRange on riseBase.
    // damping scales the sideways drift at each step and noise bounds the push then added to it.
    float sizeRange, startX, baseY, riseBase, riseRange, damping, noise;
};

BubbleNumbers bubbleNumbers(const OldMenuEffect* e)
{
    // Filled by position, so the order here must follow the field order of BubbleNumbers and the
    // order in which the data line stores its values.
    return {e->integers[0], e->integers[1], e->decimals[0], e->decimals[1], e->decimals[2],
            e->decimals[3], e->decimals[4], e->decimals[5], e->decimals[6]};
}

// With a size range of 20, a random number of 0.25 gives 0.25 * 20 + 5 = 10 pixels.
float bubbleSize(const BubbleNumbers& n)
{
    return random01() * n.sizeRange + bubbleMinSize;
}

// Puts one bubble back at the base, transparent and with a full life. The drift is left as it was,
// so the sideways motion of the old bubble carries over into the new one.
void bubbleRespawn(BubbleData* b, std::int32_t i, const BubbleNumbers& n, float spread)
{
    b->alpha[i] = 0.0f;
    b->life[i] = n.life;
    b->x[i] = n.startX;
    // y grows downwards, so the spread places the bubble at or below the base line, and bubbles
    // that restart together do not rise in one row.
    b->y[i] = random01() * spread + n.baseY;
    b->size[i] = bubbleSize(n);
    // A size range of 0 gives every bubble the least size and the base speed.
    const float share = n.sizeRange != 0.0f ? (b->size[i] - bubbleMinSize) / n.sizeRange : 0.0f;
    // Larger bubbles tend to rise faster. For size 10 and range 20 the share is (10 - 5) / 20 =
    // 0.25; with a rise range of 4 and a random number of 0.5 that adds 0.5 to the base speed.
    b->rise[i] = share * n.riseRange * random01() + n.riseBase;
}

// Fills the arrays for the first draw. Unlike a respawn, the speed here does not depend on the
// size, and the drift starts from 0.
void bubbleInitialise(BubbleData* b, const BubbleNumbers& n)
{
    // True when the base line lies within the height of the screen, that is, when bubbles would be
    // seen starting from it.
    const bool tall = static_cast<float>(screenHeight) >= n.baseY;
    for (std::int32_t i = 0; i < n.count; ++i) {
        const float fi = static_cast<float>(i);
        b->life[i] = n.life;
        b->size[i] = bubbleSize(n);
        b->x[i] = n.startX;
        b->rise[i] = random01() * n.riseRange + n.riseBase;
        // The term in i queues the bubbles below the base so that they arrive one after another.
        // With the base at 400 on a 480 line screen, bubble 3 starts between 430 and 450; with the
        // base below the screen the gaps are 50 instead of 10.
        b->y[i] = tall ? n.baseY + random01() * 20.0f + 10.0f * fi : n.baseY + random01() * 50.0f + 50.0f * fi;
        b->alpha[i] = 0.0f;
        b->drift[i] = 0.0f;
    }
}

// Moves the bubbles first and then settles life and alpha. A bubble that restarts for having left
// the top does not move in that step, but it still goes through the life and alpha tests below.
void bubbleStep(BubbleData* b, const BubbleNumbers& n)
{
    const bool tall = static_cast<float>(screenHeight) >= n.baseY;
    for (std::int32_t i = 0; i < n.count; ++i) {
        if (b->y[i] < bubbleRespawnHeight) {
            bubbleRespawn(b, i, n, 50.0f);
        } else {
            b->x[i] += b->drift[i];
            // The position above has used the old drift; this prepares the next step. With drift
            // 1, damping 0.9, noise 0.2 and a random number of 0.75 the result is 0.9 + 0.25 * 2 *
            // 0.2 = 1.0.
            b->drift[i] = b->drift[i] * n.damping + (random01() - 0.5f) * 2.0f * n.noise;
            b->y[i] -= b->rise[i];
        }
        // The life runs down first, and only then does the alpha fall by 1 a step, so a bubble at
        // full alpha stays for up to 128 more steps.
        if (b->life[i] > 0)
            --b->life[i];
        else if (b->alpha[i] > 0.0f)
            b->alpha[i] = std::max(0.0f, b->alpha[i] - 1.0f);
        // Both must have run out, so an ageing bubble fades away before it jumps back to the base.
        // With a life of 0 in the script this holds at each step and the bubbles never become
        // visible.
        if (b->life[i] <= 0 && b->alpha[i] <= 0.0f)
            bubbleRespawn(b, i, n, 80.0f);
        // Living bubbles gain alpha, except those still waiting at or below a base line that is on
        // the screen; these stay transparent until they have risen above it.
        if (b->life[i] > 0 && !(tall && b->y[i] >= n.baseY))
            b->alpha[i] = std::min(bubbleAlphaLimit, b->alpha[i] + 1.0f);
    }
}

std::int32_t bubbleDraw(OldMenuObject* object, std::int32_t)
{
    auto* effect = oldMenuData<OldMenuEffect>(object);
    auto* b = working<BubbleData>(object);
    if (!b || hidden(object))
        return 0;
    const BubbleNumbers n = bubbleNumbers(effect);
    // The mark sits in the menu data and not in the working block, so oldMenuEffectReadData can
    // clear it and have the next visible draw start over with new numbers.
    if (!effect->initialised) {
        bubbleInitialise(b, n);
        effect->initialised = 1;
    }
    bubbleStep(b, n);
    Texture* texture = spriteSlotTexture(effect->texture);
    for (std::int32_t i = 0; i < n.count; ++i) {
        // The steps hold the alpha between 0 and 128, so the narrowing to a byte loses no more
        // than a fraction.
        const ColourRGBA colour{255, 255, 255, static_cast<std::uint8_t>(b->alpha[i])};
        const auto size = static_cast<std::int32_t>(b->size[i]);
        spriteDraw(texture, static_cast<std::int32_t>(b->x[i]), static_cast<std::int32_t>(b->y[i]), size, size,
                   &colour);
    }
    return 0;
}

// ---- god rays ----

// Decimals 1 and 2 place the origin (layout units); 3 and 4 bound the far
// width (shares of the screen width); 5 and 6 the direction (0 to 1 across a
// half turn below the origin) and its spread; 7 the drift speed; 8 and 9 the
// length (a share of the screen height) and its spread.
void godrayInitialise(GodrayData* data, const OldMenuEffect* e)
{
    // The list above counts the decimals from 1 and the array counts from 0: decimal 5, the
    // direction, is d[4].
    const float* d = e->decimals;
    for (std::int32_t r = 0; r < e->integers[0]; ++r) {
        GodrayRay& ray = data->rays[r];
        // Centre plus or minus spread: for 0.5 and 0.2, a random number of 0.75 gives 0.5 + 0.25 *
        // 2 * 0.2 = 0.6.
        ray.channels[0] = d[4] + (random01() - 0.5f) * 2.0f * d[5];
        ray.channels[1] = d[7] + (random01() - 0.5f) * 2.0f * d[8];
        ray.channels[2] = random01() * d[6];
        ray.channels[3] = d[2] + (d[3] - d[2]) * random01();
        // The third value is the speed the ray starts to drift at; like a
        // new speed, it is never exactly 0, or the ray would never move.
        const float start = ray.channels[2] != 0.0f ? ray.channels[2] : 0.1f * d[6];
        // Speeds are set for channels 0 and 3, the direction and the far width, because godrayDraw
        // steps just these two. The length in channel 1 stays as drawn here until the effect
        // starts over.
        ray.speeds[0] = ray.speeds[3] = start;
    }
}

// Works out the corners again from the channels at each draw, so a drift or a changed screen size
// shows at once and the corners need not be kept in step by anyone else.
void godrayBuild(GodrayRay& ray, const OldMenuEffect* e)
{
    const float* d = e->decimals;
    const float ox = oldMenuX(d[0]), oy = oldMenuY(d[1]);
    // A direction of 0.5 gives an angle of 0, where dx = 0 and dy = 1 point straight down the
    // screen; 0 points left and 1 points right.
    const float angle = (ray.channels[0] - 0.5f) * 3.14159265f;
    const float dx = std::sin(angle), dy = std::cos(angle);
    const float length = ray.channels[1] * static_cast<float>(screenHeight);
    const float farHalf = ray.channels[3] * static_cast<float>(screenWidth) * 0.5f;
    // The near end is a tenth as wide as the far end. A width share of 0.2 on a 640 pixel screen
    // gives half widths of 64 and 6.4.
    const float nearHalf = farHalf * 0.1f;
    const float fx = ox + dx * length, fy = oy + dy * length;
    // Across the ray: the direction turned a quarter.
    ray.corners[0] = Vector3{ox - dy * nearHalf, oy + dx * nearHalf, 0.0f};
    ray.corners[1] = Vector3{ox + dy * nearHalf, oy - dx * nearHalf, 0.0f};
    // The near pair comes first and the far pair follows with its sides in the same order. The
    // triangle strip and the texture coordinates in godrayDrawRay both rely on this; swapping one
    // pair would cross the ray over itself.
    ray.corners[2] = Vector3{fx - dy * farHalf, fy + dx * farHalf, 0.0f};
    ray.corners[3] = Vector3{fx + dy * farHalf, fy - dx * farHalf, 0.0f};
    for (std::uint32_t& c : ray.colours)
        c = colourPack(&rayColour);
}

void godrayDrawRay(const GodrayRay& ray, Texture* texture)
{
    // u runs across the ray and v from the near end to the far end, matching the order of the
    // corners.
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    Im2DVertex v[4];
    for (std::int32_t i = 0; i < 4; ++i)
        v[i] = Im2DVertex{ray.corners[i].x, ray.corners[i].y, screenDepthNear(), mainCameraRecipNear(),
                          ray.colours[i], uv[i][0], uv[i][1]};
    // Without a texture the raster is set to null, so the ray does not pick up whatever picture
    // was drawn last.
    draw2dSetRaster(texture ? texture->raster : nullptr);
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
}

std::int32_t godrayDraw(OldMenuObject* object, std::int32_t)
{
    auto* effect = oldMenuData<OldMenuEffect>(object);
    auto* data = working<GodrayData>(object);
    if (!data || hidden(object))
        return 0;
    if (!effect->initialised) {
        godrayInitialise(data, effect);
        effect->initialised = 1;
    }
    // Only the drawing waits for the 2D layer; the rays are still built and stepped, so their
    // drift does not pause.
    const bool ready = draw2dReady();
    // The destination factor of one adds each ray to the picture behind it, so rays brighten where
    // they cross.
    if (ready)
        setBlend(blendSrcAlpha, blendOne);
    Texture* texture = spriteSlotTexture(effect->texture);
    for (std::int32_t r = 0; r < effect->integers[0]; ++r) {
        GodrayRay& ray = data->rays[r];
        godrayBuild(ray, effect);
        if (ready)
            godrayDrawRay(ray, texture);
        // Stepped after drawing, so the first draw shows the values from godrayInitialise. Both
        // channels share one speed scale but get their own random speeds when they turn.
        frontendWobbleStep(&ray, 0, effect->decimals[6]);
        frontendWobbleStep(&ray, 3, effect->decimals[6]);
    }
    // Puts ordinary alpha blending back. Left out, the sprites drawn next would be added to the
    // screen instead of laid over it.
    if (ready)
        setBlend(blendSrcAlpha, blendInvSrcAlpha);
    return 0;
}

// ---- the wobbling picture ----

void wobblyFree(WobblyMesh* mesh)
{
    // Nulls the pointers and zeroes the counts, so a second call frees nothing and wobblyStep
    // loops over no vertices. Since wobblyAllocate begins by calling this, a new block must arrive
    // with its pointers null.
    for (float** array : {&mesh->u, &mesh->v, &mesh->baseU, &mesh->baseV, &mesh->radius, &mesh->angle,
                          &mesh->speed, &mesh->direction}) {
        std::free(*array);
        *array = nullptr;
    }
    std::free(mesh->indices);
    std::free(mesh->vertices);
    mesh->indices = nullptr;
    mesh->vertices = nullptr;
    mesh->vertexCount = mesh->indexCount = 0;
}

// Sizes the arrays for a grid of at least 2 x 2 points. A grid of 4 x 3 has 12 vertices and 6 * 3
// * 2 = 36 indices, two triangles for each of its 6 cells.
bool wobblyAllocate(WobblyMesh* mesh, std::int32_t columns, std::int32_t rows)
{
    wobblyFree(mesh);
    const auto n = static_cast<std::size_t>(columns * rows);
    const auto indices = static_cast<std::size_t>(6 * (columns - 1) * (rows - 1));
    bool ok = true;
    for (float** array : {&mesh->u, &mesh->v, &mesh->baseU, &mesh->baseV, &mesh->radius, &mesh->angle,
                          &mesh->speed, &mesh->direction}) {
        *array = static_cast<float*>(std::calloc(n, sizeof(float)));
        // The loop carries on after a failure; the check below handles all the arrays at once, and
        // std::free accepts the null ones.
        ok = ok && *array;
    }
    mesh->indices = static_cast<std::uint16_t*>(std::calloc(indices, sizeof(std::uint16_t)));
    mesh->vertices = static_cast<Im3dVertex*>(std::calloc(n, sizeof(Im3dVertex)));
    if (!ok || !mesh->indices || !mesh->vertices) {
        wobblyFree(mesh);
        return false;
    }
    // The sizes are written once all arrays exist, so a vertex count above 0 means there are
    // arrays behind it.
    mesh->columns = columns;
    mesh->rows = rows;
    mesh->vertexCount = static_cast<std::int32_t>(n);
    mesh->indexCount = static_cast<std::int32_t>(indices);
    return true;
}

// On false the caller leaves initialised clear, so the next visible draw tries again.
bool wobblyInitialise(WobblyMesh* mesh, const OldMenuEffect* e)
{
    const std::int32_t columns = e->integers[0], rows = e->integers[1];
    // The 0 x 0 grid of a refused data line stops here, and so does a grid one point wide, for
    // which the divisions by cols - 1 and rws - 1 below would divide by 0.
    if (columns < 2 || rows < 2 || !wobblyAllocate(mesh, columns, rows))
        return false;
    const float cols = static_cast<float>(columns), rws = static_cast<float>(rows);
    const float baseSpeed = e->decimals[0], speedRange = e->decimals[1];
    // The grid is 2 units wide, so this is its height at the screen's proportions: 480 / 320 = 1.5
    // at 640 x 480, which takes y from 0.7 down to -0.8.
    const float drop = static_cast<float>(screenHeight) / (static_cast<float>(screenWidth) / 2.0f);
    const auto alpha = static_cast<std::uint8_t>(std::clamp(e->integers[2], 0, 255));
    const ColourRGBA colour{wobblyGrey, wobblyGrey, wobblyGrey, alpha};
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < rows; ++j) {
        for (std::int32_t i = 0; i < columns; ++i, ++k) {
            mesh->direction[k] = random01() < 0.5f ? 1.0f : -1.0f;
            // Degrees per draw, spread evenly around the base speed; direction decides which way
            // the point circles.
            mesh->speed[k] = (random01() - 0.5f) * 2.0f * speedRange + baseSpeed;
            // The radius of a point's circle in texture units. On a 10 x 10 grid it runs from
            // 0.005 to 0.045, less than half the spacing of 1/9, so neighbouring points cannot
            // swap places.
            mesh->radius[k] = (1.0f / (2.0f * rws) - 0.2f / (2.0f * cols)) * random01() + 0.1f / (2.0f * cols);
            mesh->angle[k] = 0.0f;
            mesh->baseU[k] = static_cast<float>(i) / (cols - 1.0f);
            mesh->baseV[k] = static_cast<float>(j) / (rws - 1.0f);
            mesh->u[k] = mesh->baseU[k];
            mesh->v[k] = mesh->baseV[k];
            Im3dVertex& v = mesh->vertices[k];
            // x falls from 1 to -1 while baseU climbs from 0 to 1, so the left edge of the picture
            // stands at positive x in the camera's space. The vertex u and v are not set here;
            // wobblyStep must run before the first draw.
            v.x = 1.0f - static_cast<float>(i) * 2.0f / (cols - 1.0f);
            v.y = wobblyTop - static_cast<float>(j) * drop / (rws - 1.0f);
            v.z = 1.0f;
            v.colour = colourPack(&colour);
        }
    }
    std::int32_t n = 0;
    for (std::int32_t j = 0; j + 1 < rows; ++j) {
        for (std::int32_t i = 0; i + 1 < columns; ++i) {
            // The indices have 16 bits, so the grid may hold at most 65536 points; a
            // wobblyGridLimit above 256 could make them wrap.
            const auto a = static_cast<std::uint16_t>(j * columns + i);
            const auto c = static_cast<std::uint16_t>(columns);
            // Two triangles sharing a diagonal. With 4 columns, the cell at j = 1, i = 2 starts at
            // a = 6 and gives 6, 7, 10 and 7, 11, 10.
            const std::uint16_t cell[6] = {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + c),
                                           static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + c + 1),
                                           static_cast<std::uint16_t>(a + c)};
            std::memcpy(mesh->indices + n, cell, sizeof cell);
            n += 6;
        }
    }
    return true;
}

// Turns each point's angle and moves its texture coordinate round a small circle. The vertices
// keep their places, so the picture swims inside a fixed outline.
void wobblyStep(WobblyMesh* mesh)
{
    constexpr float degrees = 3.14159265f / 180.0f;
    for (std::int32_t k = 0; k < mesh->vertexCount; ++k) {
        float angle = mesh->angle[k] + mesh->speed[k] * mesh->direction[k];
        // The angle snaps to the other end and drops the remainder: 359.5 plus 1 becomes 0, not
        // 0.5.
        if (angle < 0.0f)
            angle = 360.0f;
        else if (angle >= 360.0f)
            angle = 0.0f;
        mesh->angle[k] = angle;
        mesh->u[k] = mesh->baseU[k] + std::cos(angle * degrees) * mesh->radius[k];
        mesh->v[k] = mesh->baseV[k] + std::sin(angle * degrees) * mesh->radius[k];
        mesh->vertices[k].u = mesh->u[k];
        mesh->vertices[k].v = mesh->v[k];
    }
}

std::int32_t wobblyDraw(OldMenuObject* object, std::int32_t)
{
    auto* effect = oldMenuData<OldMenuEffect>(object);
    auto* mesh = working<WobblyMesh>(object);
    if (!mesh || hidden(object))
        return 0;
    if (!effect->initialised) {
        if (!wobblyInitialise(mesh, effect))
            return 0;
        effect->initialised = 1;
    }
    // Stepped ahead of the camera tests, so the wobble keeps its pace while nothing can be drawn.
    wobblyStep(mesh);
    // The grid stands one unit in front of the camera, in its own space.
    Camera* camera = mainCamera;
    if (!camera || !renderEngine || !cameraGetFrame(camera) || !draw2dReady())
        return 0;
    const Matrix* view = frameGetWorldMatrix(cameraGetFrame(camera));
    Texture* texture = spriteSlotTexture(effect->texture);
    draw2dSetRaster(texture ? texture->raster : nullptr);
    // The release belongs to a prepare that succeeded, so it stays inside the branch.
    if (im3dPrepareVertices(mesh->vertices, static_cast<std::uint32_t>(mesh->vertexCount), view, im3dVertexUV)) {
        im3dDrawIndexedPrimitive(primitiveTriangleList, mesh->indices, mesh->indexCount);
        im3dReleaseVertices();
    }
    return 0;
}

// ---- making and freeing ----

void effectDestroy(OldMenuObject* object)
{
    auto* effect = oldMenuData<OldMenuEffect>(object);
    if (GenObject* holder = oldMenuEffectObject(effect)) {
        // The mesh arrays are separate allocations that only the block points to, so they have to
        // go before objectDestroy ends the holder.
        if (object->kind == oldKindWobbly && holder->data)
            wobblyFree(static_cast<WobblyMesh*>(holder->data));
        if (object->kind == oldKindRipple && holder->data) {
            for (void*& buffer : static_cast<RippleData*>(holder->data)->buffers) {
                std::free(buffer);
                buffer = nullptr;
            }
        }
        objectDestroy(holder);
    }
    effect->objectIndex = -1;
    oldMenuFreeName(object);
}

// Reports and refuses a number that spriteSlotTexture should not be asked for. Callers test before
// storing, so the earlier picture number stays.
bool textureInRange(std::int32_t texture)
{
    if (texture >= 0 && texture < spriteSlotCount)
        return true;
    scriptReport("MENUITEM_DATA: picture %d is outside the %d menu pictures", texture, spriteSlotCount);
    return false;
}

// Counts the values before the first one is taken, so a short line is turned down without
// overwriting the stored numbers.
bool tooFew(ScriptLine* line, std::int32_t needed, const char* what)
{
    if (scriptArgsLeft(line) >= needed)
        return false;
    scriptReport("MENUITEM_DATA: a %s takes %d values, this line has %d", what, needed, scriptArgsLeft(line));
    return true;
}

// ---- controller screens ----

struct CalloutLine {
    // The points are joined in order, so a line with 3 points is drawn as 2 strokes; unused
    // entries of the array stay 0 and are never reached.
    std::int32_t pointCount;
    float points[4][2];
};

// The callouts of the two controller pictures, in layout units: from a
// button of the picture out to where its label stands.
constexpr CalloutLine layoutOne[] = {
    {3, {{200, 180}, {170, 130}, {90, 130}}},   {3, {{230, 200}, {230, 110}, {150, 110}}},
    {3, {{420, 180}, {470, 130}, {550, 130}}},  {3, {{400, 200}, {400, 110}, {490, 110}}},
    {3, {{250, 260}, {220, 330}, {90, 330}}},   {3, {{390, 260}, {420, 330}, {550, 330}}},
    {2, {{320, 220}, {320, 360}}},              {3, {{280, 230}, {260, 380}, {150, 380}}},
};
// Five lines against eight in the first layout, and both use the callout records from 0 up: hiding
// record 2 hides the third line in either layout.
constexpr CalloutLine layoutTwo[] = {
    {3, {{180, 200}, {150, 150}, {80, 150}}},  {3, {{460, 200}, {490, 150}, {560, 150}}},
    {2, {{320, 240}, {320, 380}}},             {3, {{260, 260}, {240, 340}, {120, 340}}},
    {3, {{380, 260}, {400, 340}, {520, 340}}},
};

void drawLayout(std::int32_t layout, std::int32_t fade)
{
    const CalloutLine* lines = layout ? layoutTwo : layoutOne;
    const std::int32_t count = layout ? static_cast<std::int32_t>(std::size(layoutTwo))
                                      : static_cast<std::int32_t>(std::size(layoutOne));
    const ColourRGBA colour{255, 255, 255, static_cast<std::uint8_t>(std::clamp(fade, 0, 255))};
    // Bounded by the record table as well as by the layout, so a longer layout would lose lines
    // rather than read past callouts.
    for (std::int32_t k = 0; k < count && k < calloutCount; ++k) {
        if (callouts[k].visible != 1)
            continue;
        for (std::int32_t p = 0; p + 1 < lines[k].pointCount; ++p)
            draw2dLine(oldMenuX(lines[k].points[p][0]), oldMenuY(lines[k].points[p][1]),
                       oldMenuX(lines[k].points[p + 1][0]), oldMenuY(lines[k].points[p + 1][1]), &colour);
    }
}

// Leaves the fade where it is; with active at 0 controllerDraw then takes it down step by step.
// The callouts are all switched on again for the next visit.
void controllerInactive(OldMenuControllerScreen* screen)
{
    screen->active = 0;
    calloutsReset();
}

// The tests run in order of rank: back, enter and leave act even while the delay runs, and the
// delay hides the remaining messages. Only a call that passes all of them makes the screen active.
std::int32_t controllerInput(OldMenuObject* object, OldMenuInput input)
{
    auto* screen = oldMenuData<OldMenuControllerScreen>(object);
    if (input & oldMenuBack) {
        oldMenuReturnSilently();
        controllerInactive(screen);
        menuSetDefaultPlayerOptions();
        return 1;
    }
    if (input & oldMenuEnter) {
        screen->active = 0;
        screen->fade = 0;
        screen->fadeState = 0;
        // The next 10 calls do nothing but count down, so the screen stays inactive for that long
        // after it is entered.
        screen->delay = controllerDelay;
        return 1;
    }
    if (input & oldMenuLeave) {
        controllerInactive(screen);
        menuSetDefaultPlayerOptions();
        return 1;
    }
    if (screen->delay > 0) {
        --screen->delay;
        return 1;
    }
    if (input & oldMenuFocusArrived)
        return 1;
    if (input & oldMenuInactive) {
        controllerInactive(screen);
        return 1;
    }
    screen->active = 1;
    controllerAssignmentStep();
    // Written on each active call, so the global follows the layout of the screen being shown.
    controllerLayoutSwitch = screen->layout;
    return 1;
}

// While the screen is active, fade state 2 takes the fade down and then becomes 3, where it rests;
// a state below 2 takes it up. An inactive screen fades down in any case and returns to state 0,
// ready to climb when it is next active.
std::int32_t controllerDraw(OldMenuObject* object, std::int32_t)
{
    auto* screen = oldMenuData<OldMenuControllerScreen>(object);
    if (hidden(object))
        return 0;
    if (screen->active) {
        drawLayout(screen->layout, screen->fade);
        if (screen->fadeState == 2) {
            screen->fade = std::max(0, screen->fade - controllerFadeStep);
            if (screen->fade == 0)
                screen->fadeState = 3;
        } else if (screen->fadeState < 2) {
            screen->fade = std::min(255, screen->fade + controllerFadeStep);
            if (screen->fade == 255)
                screen->fadeState = 0;
        }
    } else {
        screen->fade = std::max(0, screen->fade - controllerFadeStep);
        screen->fadeState = 0;
    }
    const std::int32_t w = screenWidth, h = screenHeight;
    const ColourRGBA white{255, 255, 255, 255};
    // At fade 0 the second picture covers the first; at 255 it is fully transparent and the first
    // shows. A fade of 60 gives it an alpha of 195.
    const ColourRGBA over{255, 255, 255, static_cast<std::uint8_t>(255 - screen->fade)};
    spriteDraw(spriteSlotTexture(controllerPictureSlots[screen->layout][0]), 0, 0, w, h, &white);
    spriteDraw(spriteSlotTexture(controllerPictureSlots[screen->layout][1]), 0, 0, w, h, &over);
    return 0;
}

}  // namespace

// Index and id must both agree. A pool slot can be given to another object after the holder has
// gone, and the id then differs, so the effect gets null instead of a stranger's data. An id of 0
// counts as no object.
GenObject* oldMenuEffectObject(const OldMenuEffect* effect)
{
    GenObject* holder = effect ? objectFromIndex(effect->objectIndex) : nullptr;
    return holder && holder->id != 0 && holder->id == effect->objectId ? holder : nullptr;
}

// Adds the speed and turns the value round near the ends of 0.05 to 0.95. The value is not
// clamped: from 0.94 with speed 0.02 it reaches 0.96, gets a new negative speed, and draws a new
// one at each step until it is back below 0.95. Between the ends the speed does not change.
void frontendWobbleStep(GodrayRay* ray, std::int32_t channel, float speedScale)
{
    float& value = ray->channels[channel];
    float& speed = ray->speeds[channel];
    value += speed;
    float direction = 0.0f;
    if (value >= 0.95f)
        direction = -1.0f;
    else if (value < 0.05f)
        direction = 1.0f;
    if (direction == 0.0f)
        return;
    // A random number of exactly 0 would stop the channel for good at the end it reached, so a
    // tenth of the scale takes its place. With a scale of 0 the value stays still.
    speed = random01() * speedScale * direction;
    if (speed == 0.0f)
        speed = 0.1f * speedScale * direction;
}

// 1 is the value drawLayout tests for, so this makes all the callout lines show.
void calloutsReset()
{
    for (CalloutRecord& record : callouts)
        record.visible = 1;
}

// The callbacks and the index of -1 are in place before the holder is requested. If that fails the
// object is still complete: the lookup finds no holder and the draw callbacks return without
// drawing.
void oldMenuConstructEffect(OldMenuObject* object)
{
    const std::int32_t kind = object->kind;
    object->input = oldMenuAlwaysTrue;
    object->destroy = effectDestroy;
    object->draw = kind == oldKindBubble   ? bubbleDraw
                   : kind == oldKindGodray ? godrayDraw
                   : kind == oldKindWobbly ? wobblyDraw
                                           : oldMenuDrawNothing;
    auto* effect = oldMenuData<OldMenuEffect>(object);
    effect->objectIndex = -1;
    GenObject* holder = objectCreateWithData(nullptr, -1, objectKindNoModel, nullptr, dataSize(kind), 0,
                                             effectStateList);
    if (!holder) {
        scriptReport("no game object left for a menu image effect");
        return;
    }
    // A holder without its block is of no use to the effect and is given back at once, so it does
    // not hold a place in the object pool.
    if (!holder->data) {
        objectDestroy(holder);
        return;
    }
    holder->handlerName = "script menu effect";
    effect->objectIndex = holder->poolIndex;
    // Kept beside the index so that oldMenuEffectObject can tell this holder from a later object
    // in the same slot.
    effect->objectId = holder->id;
}

// Takes the values in the order of the line, each kind with its own count. A refused line is
// reported and still returns 1.
std::int32_t oldMenuEffectReadData(OldMenuObject* object, ScriptLine* line)
{
    auto* effect = oldMenuData<OldMenuEffect>(object);
    // New numbers make the effect start over; the old mesh no longer fits.
    if (object->kind == oldKindWobbly)
        if (auto* mesh = working<WobblyMesh>(object))
            wobblyFree(mesh);
    // Cleared before the line is checked, so even a refused line makes the effect start over, with
    // whatever numbers it holds then.
    effect->initialised = 0;
    switch (object->kind) {
    case oldKindRipple:
        if (tooFew(line, 10, "ripple image"))
            return 1;
        for (std::int32_t& n : effect->integers)
            n = scriptArgInt(line);
        for (std::int32_t i = 0; i < 5; ++i)
            effect->decimals[i] = scriptArgFloat(line);
        return 1;
    case oldKindBubble: {
        if (tooFew(line, 10, "bubble image"))
            return 1;
        const std::int32_t texture = scriptArgInt(line);
        if (!textureInRange(texture))
            return 1;
        effect->texture = texture;
        // The clamp is what keeps the bubble loops inside the arrays of BubbleData.
        effect->integers[0] = std::clamp(scriptArgInt(line), 0, bubbleLimit);
        effect->integers[1] = scriptArgInt(line);
        for (std::int32_t i = 0; i < 7; ++i)
            effect->decimals[i] = scriptArgFloat(line);
        return 1;
    }
    case oldKindGodray: {
        if (tooFew(line, 11, "godray image"))
            return 1;
        const std::int32_t texture = scriptArgInt(line);
        if (!textureInRange(texture))
            return 1;
        effect->texture = texture;
        // Bounds the loops over data->rays in the same way; a count of 0 draws no rays.
        effect->integers[0] = std::clamp(scriptArgInt(line), 0, godrayLimit);
        for (float& d : effect->decimals)
            d = scriptArgFloat(line);
        return 1;
    }
    default: {
        if (tooFew(line, 6, "wobbly image"))
            return 1;
        const std::int32_t texture = scriptArgInt(line);
        // Taken before the picture is checked. Separate declarators are evaluated from left to
        // right, so columns gets the earlier value.
        const std::int32_t columns = scriptArgInt(line), rows = scriptArgInt(line);
        if (!textureInRange(texture))
            return 1;
        if (columns < 2 || rows < 2 || columns > wobblyGridLimit || rows > wobblyGridLimit) {
            scriptReport("MENUITEM_DATA: a wobbly grid takes 2 to %d columns and rows, not %d x %d",
                         wobblyGridLimit, columns, rows);
            // A 0 x 0 grid makes wobblyInitialise refuse, so nothing is drawn until a good line
            // arrives; the old grid does not come back.
            effect->integers[0] = effect->integers[1] = 0;
            return 1;
        }
        effect->texture = texture;
        effect->integers[0] = columns;
        effect->integers[1] = rows;
        effect->integers[2] = std::clamp(scriptArgInt(line), 0, 255);
        effect->decimals[0] = scriptArgFloat(line);
        effect->decimals[1] = scriptArgFloat(line);
        return 1;
    }
    }
}

void oldMenuConstructController(OldMenuObject* object)
{
    object->input = controllerInput;
    object->draw = controllerDraw;
    // The screen has no working object, so the name is all there is to free.
    object->destroy = oldMenuFreeName;
}

std::int32_t oldMenuControllerReadData(OldMenuObject* object, ScriptLine* line)
{
    if (tooFew(line, 5, "controller screen"))
        return 1;
    auto* screen = oldMenuData<OldMenuControllerScreen>(object);
    oldMenuCopyText(screen->screenName, sizeof screen->screenName, scriptArgNext(line));
    for (std::int32_t& n : screen->numbers)
        n = scriptArgInt(line);
    char lower[sizeof screen->screenName];
    oldMenuCopyText(lower, sizeof lower, screen->screenName);
    // Folding the case lets "Controller2" match as well. The cast to unsigned char is needed
    // because std::tolower is undefined for negative values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any other name selects layout 0, so the layout is always a valid index into
    // controllerPictureSlots.
    screen->layout = std::strcmp(lower, "controller2") == 0 ? 1 : 0;
    return 1;
}
