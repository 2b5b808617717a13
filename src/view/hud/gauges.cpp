/*
 * Draws the gauge sets and moves their bars toward the bound game values. hudGaugesDraw picks the
 * sets, gaugeSetDraw sets the blending and lays down the pictures, and gaugeElementUpdateDraw then
 * advances and draws the elements in turn. Updating and drawing are one step, so a second draw in
 * a frame also moves the bars and their pulse twice. Sets and elements point at each other:
 * gaugeSetAddElement makes the link and gaugeElementClear undoes it, which gaugeSetClear relies on
 * to empty a set.
 */
#include "view/hud/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/loop/call_trace.h"
#include "view/hud/hud.h"
#include "view/hud/race_hud.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "car/race.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "objects/objects.h"

GaugeSet gaugeSets[gaugeSetCount];
std::int32_t gaugesEnabled = 1;
std::int32_t gaugeExtraSets;
std::int32_t gaugeLaneSlot[2] = {-1, -1};

namespace {

// The Direct3D blend factors D3DBLEND_ONE and D3DBLEND_SRCALPHA.
constexpr std::uint32_t blendOne = 2;
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr ColourRGBA outlineColour{0, 0, 0, 255};

void setState(std::int32_t state, std::uint32_t value)
{
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(state, renderStateValue(value));
}

// A borrowed texture (owned is 0) is forgotten without being released. Both fields are reset, so a
// second call does nothing.
void releaseOwned(Texture*& texture, std::int32_t& owned)
{
    if (texture && owned)
        textureRelease(texture);
    texture = nullptr;
    owned = 0;
}

ColourRGBA withAlpha(ColourRGBA c, std::uint8_t alpha)
{
    c.alpha = alpha;
    return c;
}

// Bounces the alpha between 0 and the set's master alpha while the fill is below the threshold,
// and holds it at the master alpha otherwise. With master 200, alpha 195 and step 10, the sum 205
// is out of range, so the step turns to -10 and the alpha becomes 185. Needs e->set.
void pulse(GaugeElement* e)
{
    const std::int32_t master = e->set->masterAlpha;
    if (e->fill >= e->pulseThreshold) {
        e->colour.alpha = static_cast<std::uint8_t>(master);
        return;
    }
    std::int32_t a = e->colour.alpha;
    if (a + e->pulseStep < 0 || a + e->pulseStep > master)
        e->pulseStep = -e->pulseStep;
    a = std::clamp(a + e->pulseStep, 0, master);
    e->colour.alpha = static_cast<std::uint8_t>(a);
}

// Relies on the order of GaugeType: the stretched types follow the cropped ones four places later,
// so type % 4 gives the direction for both. A cropped bar cuts the texture range along with the
// size, which keeps the picture's scale; a stretched bar squeezes the whole picture into the
// filled part.
void drawBar(const GaugeElement* e, std::int32_t ox, std::int32_t oy)
{
    const float f = e->fill / 100.0f;
    const bool cropped = e->type <= gaugeCropUp;
    float x = static_cast<float>(ox), y = static_cast<float>(oy);
    float w = static_cast<float>(e->barWidth), h = static_cast<float>(e->barHeight);
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    switch (e->type % 4) {
    case 0:
        w = e->horizontalLength * e->fill;
        if (cropped)
            u1 = f;
        break;
    case 1:
        w = e->horizontalLength * e->fill;
        // Keeps the right edge fixed. With barWidth 100, one pixel per percent and fill 25, the
        // bar is 25 wide, starts 75 further right and, when cropped, samples u from 0.75 to 1.
        x += static_cast<float>(e->barWidth) - w;
        if (cropped)
            u0 = 1.0f - f;
        break;
    case 2:
        h = e->verticalLength * e->fill;
        if (cropped)
            v1 = f;
        break;
    default:
        h = e->verticalLength * e->fill;
        y += static_cast<float>(e->barHeight) - h;
        if (cropped)
            v0 = 1.0f - f;
        break;
    }
    const auto draw = [&](float dx, float dy) {
        spriteDrawUV(e->texture, static_cast<std::int32_t>(x + dx), static_cast<std::int32_t>(y + dy),
                     static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), u0, v0, u1, v1, &e->colour);
    };
    // Two copies, 10 pixels apart on both axes, stand in for the single one.
    if (e->doubleDraw && (e->type == gaugeCropRight || e->type == gaugeStretchRight)) {
        draw(-5.0f, -8.0f);
        draw(5.0f, 2.0f);
    } else {
        draw(0.0f, 0.0f);
    }
}

void drawNumber(const GaugeElement* e, std::int32_t ox, std::int32_t oy)
{
    char text[64];
    const std::int32_t reading = e->reading ? *e->reading : 0;
    const std::int32_t maximum = e->maximum ? *e->maximum : 0;
    // The format receives two 32-bit integers, so its conversions must match them; "%d" simply
    // ignores the maximum. Text beyond 63 characters is cut off.
    std::snprintf(text, sizeof text, e->format ? e->format : "%d", reading, maximum);
    const std::uint8_t alpha = e->set ? e->set->masterAlpha : e->colour.alpha;
    textSetFont(0);
    textSetWrap(0);
    textClearHighlight();
    textSetPixelSize(static_cast<std::int32_t>(e->pixelSize), e->aspect);
    const float x = static_cast<float>(ox), y = static_cast<float>(oy);
    if (e->outline) {
        textSetBox(x - 200.0f, x + 200.0f, -10000.0f, 10000.0f);
        textSetAlign(1);
        const ColourRGBA outline = withAlpha(outlineColour, alpha);
        textSetColor(&outline);
        // 49 prints, shifted by -3 to 3 pixels each way, build a rim three pixels wide around the
        // number.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                textSetPosition(x + static_cast<float>(dx), y + static_cast<float>(dy));
                textPrint(text);
            }
        const ColourRGBA top = withAlpha(e->colour, alpha);
        const ColourRGBA bottom = withAlpha(e->colour2, alpha);
        textSetColor(&top, &top, &bottom, &bottom);
        // Repeats the face at one position; where the text is blended by alpha, the passes add up
        // to a stronger colour than one print gives.
        for (int i = 0; i < 11; ++i) {
            textSetPosition(x, y);
            textPrint(text);
        }
        return;
    }
    textSetBox(-10000.0f, 10000.0f, -10000.0f, 10000.0f);
    const ColourRGBA top = withAlpha(e->colour, alpha);
    const ColourRGBA bottom = withAlpha(e->colour2, alpha);
    textSetColor(&top, &top, &bottom, &bottom);
    if (e->alignment < 0.0f) {
        textSetAlign(3);
        textSetPosition(x - 2.0f, y);
    } else {
        textSetAlign(0);
        textSetPosition(x, y);
    }
    textPrint(text);
}

// A lane whose car exists, has a gauge slot and still runs its own update.
bool laneDraws(std::int32_t lane)
{
    const GenObject* object = carLaneSlots[lane].object;
    return object && gaugeLaneSlot[lane] >= 0 && object->update != emptyObjectCode;
}

// The first element stands for the whole set: without a bound reading there, the set is not drawn.
bool extraSetDraws(const GaugeSet& set)
{
    return set.elementCount > 0 && set.elements[0] && set.elements[0]->reading;
}

}  // namespace

// Stores the pointer, not a copy, so the element must stay alive until it is cleared. It should
// not be in another set already, because its back pointer is overwritten here.
bool gaugeSetAddElement(GaugeSet* set, GaugeElement* element)
{
    if (!set || !element || set->elementCount >= gaugeElementsPerSet)
        return false;
    set->elements[set->elementCount++] = element;
    element->set = set;
    return true;
}

void gaugeSetDraw(GaugeSet* set)
{
    if (!set)
        return;
    // The blend states are not restored here, so later drawing inherits them.
    setState(reRENDERSTATESRCBLEND, set->sourceBlend);
    setState(reRENDERSTATEDESTBLEND, set->destinationBlend);
    if (set->background) {
        const ColourRGBA c = withAlpha(set->backgroundColour, set->masterAlpha);
        spriteDraw(set->background, set->x, set->y, set->backgroundWidth, set->backgroundHeight, &c);
    }
    if (set->foreground) {
        const ColourRGBA c = withAlpha(set->foregroundColour, set->masterAlpha);
        spriteDraw(set->foreground, set->x, set->y, set->foregroundWidth, set->foregroundHeight, &c);
    }
    for (std::int32_t i = 0; i < set->elementCount && i < gaugeElementsPerSet; ++i)
        gaugeElementUpdateDraw(set->x, set->y, set->elements[i]);
}

void gaugeElementUpdateDraw(std::int32_t x, std::int32_t y, GaugeElement* e)
{
    if (!e || !e->enabled || e->type > gaugeNumber)
        return;
    // A maximum of 0 gives no percentage: the fill stays until it has one.
    if (e->reading && e->maximum && *e->maximum != 0 &&
        (*e->reading != e->lastReading || *e->maximum != e->lastMaximum)) {
        // Moves at most maxChange per call. For reading 30 of maximum 120 the target is 25; from 0
        // with maxChange 10 the fill goes 10, 20, 25. The last values are stored only on arrival,
        // so the test above keeps letting the bar through until then.
        const float target = static_cast<float>(*e->reading) / static_cast<float>(*e->maximum) * 100.0f;
        const float delta = target - e->lastFill;
        if (std::fabs(delta) < e->maxChange) {
            e->fill = e->lastFill + delta;
            e->lastReading = *e->reading;
            e->lastMaximum = *e->maximum;
        } else {
            e->fill = e->lastFill + (delta > 0.0f ? e->maxChange : -e->maxChange);
        }
        e->lastFill = e->fill;
    }
    if (e->fill < 0.0f)
        return;
    const std::int32_t ox = x + e->x, oy = y + e->y;
    if (e->type == gaugeNumber) {
        drawNumber(e, ox, oy);
        return;
    }
    // pulse reads the master alpha through the set, so an element outside a set keeps its own
    // alpha.
    if (e->set)
        pulse(e);
    drawBar(e, ox, oy);
}

void gaugeElementClear(GaugeElement* e)
{
    if (!e)
        return;
    releaseOwned(e->texture, e->textureOwned);
    // The format must be null or come from the malloc family.
    std::free(e->format);
    if (GaugeSet* set = e->set) {
        for (std::int32_t i = 0; i < set->elementCount; ++i) {
            if (set->elements[i] == e) {
                // The last element fills the gap, so removal does not keep the drawing order.
                set->elements[i] = set->elements[set->elementCount - 1];
                set->elements[--set->elementCount] = nullptr;
                break;
            }
        }
    }
    *e = GaugeElement{};
    e->type = gaugeNone;
    e->colour = e->colour2 = hudTextColour;
}

void gaugeSetClear(GaugeSet* set)
{
    if (!set)
        return;
    releaseOwned(set->foreground, set->foregroundOwned);
    releaseOwned(set->background, set->backgroundOwned);
    // Each pass shortens the list through the element's back pointer; the loop ends only because
    // these elements point to this set.
    while (set->elementCount > 0)
        gaugeElementClear(set->elements[set->elementCount - 1]);
    *set = GaugeSet{};
    // Defaults to additive blending, scaled by the source alpha. The master alpha stays 0 from the
    // reset above, so whoever builds the set has to raise it.
    set->sourceBlend = blendSrcAlpha;
    set->destinationBlend = blendOne;
    set->foregroundColour = set->backgroundColour = hudTextColour;
}

void gaugeSetsClearAll()
{
    for (GaugeSet& set : gaugeSets)
        gaugeSetClear(&set);
}

void hudGaugesDraw()
{
    callTrace("hudGaugesDraw");
    if (!gaugesEnabled)
        return;
    bool lastDrew = false;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        lastDrew = laneDraws(lane);
        if (lastDrew)
            gaugeSetDraw(&gaugeSets[lane]);
    }
    // After the loop lastDrew holds lane 1's answer, so the extra sets depend on that lane and not
    // on lane 0.
    if (!gaugeExtraSets || !lastDrew)
        return;
    for (std::int32_t extra : {4, 5})
        if (extraSetDraws(gaugeSets[extra]))
            gaugeSetDraw(&gaugeSets[extra]);
}
