/*
 * Turns the engine's lights into Direct3D device lights and switches on those a pass needs. Each
 * light carries an extension with a device index, given on first use and recycled when the light
 * is destroyed. A pass gathers world lights and local lights into a list, and the apply step
 * compares it with the previous list to enable and disable lights on the device. Ambient light is
 * summed into a shared colour instead of taking a device light. The plugin must be attached before
 * lights can get an index, and the device capabilities must be known before opening.
 */
#include "engine/d3d8/d3d8_lights.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/light.h"

namespace {

constexpr std::uint32_t hintIndexStack = 0x1030A0D;
constexpr std::uint32_t hintLists = 0x1030A0D;
constexpr float pi = 3.1415927f;

// Stays negative until the plugin is registered; d3d8LightExt then returns null and no light gets
// an index.
std::int32_t extensionOffset = -1;

struct IndexList {
    std::int32_t* entries;
    std::uint32_t count;
    std::uint32_t capacity;
};

IndexList freeIndices{};  // released indices, used again first
// The lowest index not handed out yet; used only when freeIndices is empty.
std::int32_t nextIndex = 0;
// Device indices gathered for the pass being built, in the order they were added.
IndexList thisFrame{};
// Indices enabled by the last lit apply, which are the candidates for disabling at the next one.
IndexList lastFrame{};
std::uint32_t maxActiveLights = 0;  // 0: no limit

// Reused for each light of its kind, so fields that an add function does not write keep the values
// of resetTemplates.
D3DLIGHT8 directionalTemplate{};
D3DLIGHT8 localTemplate{};

// Grows by a fixed number of entries when full. If memory runs out, it returns false and the list
// keeps its entries, count and capacity.
bool push(IndexList& list, std::int32_t value, std::uint32_t growth, std::uint32_t hint)
{
    if (list.count == list.capacity) {
        std::uint32_t capacity = list.capacity + growth;
        auto* grown = static_cast<std::int32_t*>(engineRealloc(list.entries, capacity * sizeof(std::int32_t), hint));
        if (!grown)
            return false;
        list.entries = grown;
        list.capacity = capacity;
    }
    list.entries[list.count++] = value;
    return true;
}

void release(IndexList& list)
{
    engineFree(list.entries);
    list = IndexList{};
}

// Searches the first count entries only, so the caller can leave out those beyond the light limit.
bool contains(const IndexList& list, std::uint32_t count, std::int32_t value)
{
    return std::find(list.entries, list.entries + count, value) != list.entries + count;
}

// Diffuse, specular and ambient start black with alpha 1. The add functions later fill in just the
// diffuse colour, so device lights add no specular or ambient of their own.
void resetTemplates()
{
    directionalTemplate = D3DLIGHT8{};
    directionalTemplate.Type = D3DLIGHT_DIRECTIONAL;
    directionalTemplate.Diffuse.a = 1.0f;
    directionalTemplate.Specular.a = 1.0f;
    directionalTemplate.Ambient.a = 1.0f;
    localTemplate = D3DLIGHT8{};
    localTemplate.Type = D3DLIGHT_POINT;
    localTemplate.Diffuse.a = 1.0f;
    localTemplate.Specular.a = 1.0f;
    localTemplate.Ambient.a = 1.0f;
    localTemplate.Falloff = 1.0f;
}

// The index starts at -1, meaning none taken: a light that is never drawn uses up no device index.
void* extensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* ext = reinterpret_cast<D3d8LightExtension*>(static_cast<char*>(object) + offset);
    *ext = {-1, 1.0f, 0.0f, 5.0f};
    return object;
}

// Hands the light's index back for another light to use, if it ever took one.
void* extensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* ext = reinterpret_cast<D3d8LightExtension*>(static_cast<char*>(object) + offset);
    if (ext->index >= 0) {
        push(freeIndices, ext->index, 256, hintIndexStack);
        ext->index = -1;
    }
    return object;
}

void* extensionCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    std::memcpy(static_cast<char*>(destination) + offset, static_cast<const char*>(source) + offset,
                sizeof(D3d8LightExtension));
    return destination;
}

// The light's device index, taken when it has none.
std::int32_t lightIndex(Light* light)
{
    // The last index released is the first used again, which keeps device indices low. Once taken,
    // the index stays with the light from pass to pass. The result is -1 only when the light has
    // no extension.
    D3d8LightExtension* ext = d3d8LightExt(light);
    if (!ext)
        return -1;
    if (ext->index < 0) {
        if (freeIndices.count > 0)
            ext->index = freeIndices.entries[--freeIndices.count];
        else
            ext->index = nextIndex++;
    }
    return ext->index;
}

// Null for a light without a frame; the add functions refuse such a light, as it has neither
// position nor direction.
const Matrix* lightWorldMatrix(Light* light)
{
    return light->object.parent ? frameGetWorldMatrix(light->object.parent) : nullptr;
}

D3DVECTOR d3dVector(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

}  // namespace

// Must succeed before any light is added, since the offset found here is how each light's
// extension is reached.
bool d3d8LightPluginAttach()
{
    extensionOffset = lightRegisterPlugin(sizeof(D3d8LightExtension), d3d8LightExtensionId, extensionConstruct,
                                          extensionDestruct, extensionCopy);
    return extensionOffset >= 0;
}

D3d8LightExtension* d3d8LightExt(Light* light)
{
    if (!light || extensionOffset < 0)
        return nullptr;
    return reinterpret_cast<D3d8LightExtension*>(reinterpret_cast<char*>(light) + extensionOffset);
}

bool d3d8LightsOpen()
{
    // Only the counts are cleared, so memory the lists already hold is kept for reuse.
    freeIndices.count = 0;
    thisFrame.count = 0;
    lastFrame.count = 0;
    nextIndex = 0;
    // Read once here, so d3d8State.caps must be filled in beforehand.
    maxActiveLights = d3d8State.caps.MaxActiveLights;
    d3d8AmbientColour = {0.0f, 0.0f, 0.0f, 1.0f};
    resetTemplates();
    return true;
}

void d3d8LightsClose()
{
    release(freeIndices);
    release(thisFrame);
    release(lastFrame);
    nextIndex = 0;
}

// The light shines along the at axis of its frame. Its index joins the pass only after the device
// has accepted the light's data.
bool d3d8LightsAddDirectional(Light* light)
{
    const Matrix* world = lightWorldMatrix(light);
    std::int32_t index = lightIndex(light);
    if (!world || index < 0)
        return false;
    directionalTemplate.Diffuse.r = light->colour.red;
    directionalTemplate.Diffuse.g = light->colour.green;
    directionalTemplate.Diffuse.b = light->colour.blue;
    directionalTemplate.Direction = d3dVector(world->at);
    if (!d3d8SetLight(static_cast<std::uint32_t>(index), &directionalTemplate))
        return false;
    return push(thisFrame, index, 8, hintLists);
}

// Starts the ambient sum afresh, then walks the current world's global lights and takes those
// whose flags share a bit with mask. Returns whether any light matched.
bool d3d8LightsSetWorldLights(std::uint32_t mask)
{
    d3d8AmbientColour = {0.0f, 0.0f, 0.0f, 1.0f};
    bool any = false;
    SceneWorld* world = renderEngine->currentWorld;
    EngineLink* head = world && worldGlobalLights ? worldGlobalLights(world) : nullptr;
    if (head) {
        // The list is circular and head is a link without a light, so the walk starts after it and
        // ends on coming back to it.
        for (EngineLink* link = head->next; link != head; link = link->next) {
            Light* light = lightFromWorldLink(link);
            if (!(light->object.flags & mask))
                continue;
            any = true;
            if (light->object.subtype == lightDirectional) {
                d3d8LightsAddDirectional(light);
            } else {
                // Any global light that is not directional counts as ambient. The sum is not
                // clamped: two lights of red 0.7 give 1.4.
                d3d8AmbientColour.red += light->colour.red;
                d3d8AmbientColour.green += light->colour.green;
                d3d8AmbientColour.blue += light->colour.blue;
            }
        }
    }
    // The device multiplies this state by the material's ambient, so white passes the material's
    // value unchanged and 0 removes it. The summed colour itself stays in d3d8AmbientColour.
    d3d8RenderStateSet(D3DRS_AMBIENT, any ? 0xFFFFFFFFu : 0);
    return any;
}

// Fills the shared template for a point, spot or soft spot light. Other subtypes are refused
// before anything reaches the device.
bool d3d8LightsAddLocal(Light* light)
{
    const Matrix* world = lightWorldMatrix(light);
    std::int32_t index = lightIndex(light);
    if (!world || index < 0)
        return false;
    D3d8LightExtension* ext = d3d8LightExt(light);
    float radius = light->radius;
    // The attenuation below divides by the radius.
    if (radius == 0.0f)
        return false;
    D3DLIGHT8& l = localTemplate;
    l.Position = d3dVector(world->position);
    l.Diffuse.r = light->colour.red;
    l.Diffuse.g = light->colour.green;
    l.Diffuse.b = light->colour.blue;
    l.Range = radius;
    // Scaling by the radius makes the fall-off depend on distance as a fraction of it. With
    // factors 1, 0 and 5 and radius 10, the quadratic term is 0.05; at distance 10 the divisor is
    // 1 + 0.05 * 100 = 6, as it would be at the edge of any other radius.
    l.Attenuation0 = ext->attenuationConstant;
    l.Attenuation1 = ext->attenuationLinear / radius;
    l.Attenuation2 = ext->attenuationQuadratic / (radius * radius);
    switch (light->object.subtype) {
    case lightPoint:
        l.Type = D3DLIGHT_POINT;
        // The template may still hold the cone and direction of an earlier spot light.
        l.Direction = {0.0f, 0.0f, 0.0f};
        l.Theta = 0.0f;
        l.Phi = 0.0f;
        break;
    case lightSpot: {
        l.Type = D3DLIGHT_SPOT;
        l.Direction = d3dVector(world->at);
        // The device takes cones up to pi across; a wider one is cut there,
        // with the inner cone just inside it.
        float phi = std::min(2.0f * lightGetConeAngle(light), pi);
        l.Phi = phi;
        // Equal inner and outer cones give a hard edge. The engine's angle is measured from the
        // axis and the device's across the whole cone, hence the doubling: 0.5 becomes 1.0 for
        // both.
        l.Theta = phi < pi ? phi : phi - 0.001f;
        break;
    }
    case lightSoftSpot:
        l.Type = D3DLIGHT_SPOT;
        l.Direction = d3dVector(world->at);
        // An inner cone of zero makes the light fade all the way from the axis to the outer edge.
        l.Theta = 0.0f;
        l.Phi = std::min(2.0f * lightGetConeAngle(light), pi);
        break;
    default:
        return false;
    }
    if (!d3d8SetLight(static_cast<std::uint32_t>(index), &l))
        return false;
    return push(thisFrame, index, 8, hintLists);
}

// Ends the gathering for a pass and leaves thisFrame empty for the next. An unlit pass keeps
// lastFrame, because those lights are still enabled on the device and the next lit pass must be
// able to disable them.
void d3d8LightsApply(bool enable)
{
    if (!enable) {
        // The pass draws unlit: what it gathered is not needed.
        thisFrame.count = 0;
        d3d8RenderStateSet(D3DRS_LIGHTING, 0);
        return;
    }
    // Over the limit, the lights added first win: with a limit of 8 and 10 gathered, the last two
    // are dropped.
    std::uint32_t count = thisFrame.count;
    if (maxActiveLights != 0 && count > maxActiveLights)
        count = maxActiveLights;
    // Old lights go off before new ones come on, so the number enabled does not pass the limit on
    // the way. A dropped light that was on before is disabled too, as only the first count entries
    // are searched.
    for (std::uint32_t i = 0; i < lastFrame.count; ++i) {
        std::int32_t index = lastFrame.entries[i];
        if (!contains(thisFrame, count, index))
            d3d8EnableLight(static_cast<std::uint32_t>(index), false);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        d3d8EnableLight(static_cast<std::uint32_t>(thisFrame.entries[i]), true);
    // Records only what was really enabled. Swapping the lists then keeps both arrays allocated
    // for later passes.
    thisFrame.count = count;
    std::swap(thisFrame, lastFrame);
    thisFrame.count = 0;
    d3d8RenderStateSet(D3DRS_LIGHTING, 1);
}
