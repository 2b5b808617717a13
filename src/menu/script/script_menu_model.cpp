// The 3D model of the script-driven menus, the select callbacks their
// objects call, the button-sequence detector of the controller screens and
// the arrow hit tests of the page-and-item menus.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/state/front_end_state.h"
#include "engine/core/frame.h"
#include "engine/core/im3d.h"
#include "engine/core/primitive.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world_types.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "menu/script/script_menu_internal.h"
#include "menu/script/script_menu_services.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/script_reader.h"
#include "objects/script/object_defs.h"

// The detector's shared state. A null flag in entry 0 means the table is still empty, and
// controllerAssignmentStep fills it on its first run.
ButtonSequence buttonSequences[buttonSequenceCount];
// Index of the code each sequence expects next; 0 means nothing matched so far.
std::int32_t buttonSequenceProgress[buttonSequenceCount];
// Set to 1 when a sequence is completed. buttonSequencesReset leaves these alone, so a finished
// sequence stays flagged across a reset.
std::int32_t buttonSequenceFlags[buttonSequenceCount];
// Counts calls of menuSelectStartLevel, which ignores the buttons until this is down to 0.
std::int32_t menuStartLevelDelay;

namespace {

constexpr float parked = 999.9f;
// Marks a freshly created model. menuModelStep compares position.x with it exactly, so it has to
// stay different from the parked and createdStep values.
constexpr float created = 999.0f;
constexpr float createdStep = 998.0f;
constexpr float restScale = 7.0f;
constexpr float activeScale = 8.5f;
constexpr float scaleStep = 0.1f;
constexpr float activeForward = 1.3f;
constexpr float restForward = 2.8f;
// Degrees per step. A 90 degree turn takes 28 subtractions down to about 2.9, and the 29th step
// snaps it to 0.
constexpr float turnStep = 3.111f;
constexpr float outlineWidth = 2.0f;
constexpr float calloutWidth = 25.0f;
constexpr float outlineFlatness = 0.05f;
constexpr std::int32_t modelRenderList = 10;
constexpr std::int32_t modelStateList = 36;
constexpr Vector2 labelPoint{60.0f, 50.0f};
constexpr float labelSize = 23.0f;
constexpr std::int32_t reloadLevel = 2;
constexpr std::int32_t reloadExit = 3;
constexpr std::int32_t reloadRaceStart = 7;
constexpr std::int32_t transitionFrames = 60;
constexpr std::uint32_t contextStartFlag = 0x04;
constexpr std::int32_t twoPadBinding = 5;

// Pad bits to the codes the sequences are written in.
struct ButtonCode {
    std::uint32_t bit;
    std::int32_t code;
};
// The codes run from 0 to 7, which keeps 8 free as the end mark.
constexpr ButtonCode buttonCodes[] = {
    {0x020, 0}, {0x080, 1}, {0x010, 2}, {0x004, 3}, {0x008, 4}, {0x002, 5}, {0x001, 6}, {0x100, 7},
};

// The seven sequences; each ends in code 8.
constexpr std::int32_t sequenceCodes[buttonSequenceCount][buttonSequenceLength] = {
    {2, 2, 1, 1, 3, 4, 3, 4, 8},
    {0, 1, 0, 1, 2, 8},
    {6, 6, 5, 5, 7, 8},
    {3, 3, 4, 4, 0, 0, 8},
    {7, 6, 5, 4, 3, 2, 1, 0, 8},
    {1, 2, 3, 1, 2, 3, 8},
    {5, 0, 5, 0, 6, 7, 6, 7, 8},
};

MenuItem* arrowItems[2];
// Together with detectorRan this limits the detector to one run per frame. The separate bool is
// needed because any frame number, 0 included, can be a real one.
std::uint32_t detectorFrame;
bool detectorRan;

// The cast is unchecked, so the object's kind must be one that carries MenuModelData; makeInactive
// tests the kind first for this reason.
MenuModelData* model(OldMenuObject* object)
{
    return oldMenuData<MenuModelData>(object);
}

// setRotation and setScale only write fields, so call them before this; the frame update here is
// what makes all three take effect.
void placeAndUpdate(GenObject* g, float x, float y, float z)
{
    g->position = Vector3{x, y, z};
    objectUpdateFrame(g);
}

void setRotation(GenObject* g, float a, float b, float c)
{
    g->rotation[0] = a;
    g->rotation[1] = b;
    g->rotation[2] = c;
}

void setScale(GenObject* g, float s)
{
    g->scale = Vector3{s, s, s};
}

// The draw routine sees the GenObject, so the active state is copied into one of its words. While
// the model is animating the word keeps its last value.
void mirrorActive(MenuModelData* data)
{
    if (GenObject* g = menuModelObject(data); g && !data->animating)
        g->words62[menuModelActiveWord].i = data->active;
}

// The first visible callout takes the outline of the model's upright faces
// (their normals lie across the model's z axis).
CalloutRecord* outlinePass(GenObject* g)
{
    CalloutRecord* record = nullptr;
    for (CalloutRecord& r : callouts) {
        if (r.visible == 1) {
            record = &r;
            break;
        }
    }
    if (!record)
        return nullptr;
    // Clearing the mark takes the record out of later searches until it is set to 1 again. The
    // line count is zeroed before the geometry checks, so a model without usable geometry returns
    // an empty record and drawOutline skips it.
    record->visible = 0;
    record->width = calloutWidth;
    record->alpha = 255.0f;
    record->lineCount = 0;
    const Geometry* geometry = g->atomic ? g->atomic->geometry : nullptr;
    if (!geometry || !geometry->triangles || geometry->morphTargetCount < 1 || !geometry->morphTargets ||
        !geometry->morphTargets[0].positions)
        return record;
    const Vector3* p = geometry->morphTargets[0].positions;
    for (std::int32_t t = 0; t < geometry->triangleCount; ++t) {
        const GeometryTriangle& tri = geometry->triangles[t];
        // A triangle with an index past the vertex array is skipped, because the positions below
        // are read without further checks.
        if (tri.vertex[0] >= geometry->vertexCount || tri.vertex[1] >= geometry->vertexCount ||
            tri.vertex[2] >= geometry->vertexCount)
            continue;
        const Vector3& a = p[tri.vertex[0]];
        const Vector3& b = p[tri.vertex[1]];
        const Vector3& c = p[tri.vertex[2]];
        const Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        // Cross product of two edges. With a at the origin, b = (1,0,0) and c = (0,0,1) it gives
        // (0,-1,0): the z part is 0, so the face counts as upright.
        const Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The length test comes first to keep a zero-area triangle from dividing by zero; the
        // negated form also rejects NaN.
        if (!(length > 0.0f) || !(std::fabs(n.z / length) < outlineFlatness))
            continue;
        const Vector3* corners[3] = {&a, &b, &c};
        // The limit is tested per edge, so the last triangle may add only one or two of its three
        // lines. An edge shared by two accepted triangles is stored twice.
        for (std::int32_t e = 0; e < 3 && record->lineCount < calloutLineLimit; ++e) {
            record->lines[2 * record->lineCount] = *corners[e];
            record->lines[2 * record->lineCount + 1] = *corners[(e + 1) % 3];
            ++record->lineCount;
        }
    }
    return record;
}

void drawOutline(GenObject* g, const CalloutRecord* record)
{
    if (!record || record->lineCount == 0 || !g->frame || !draw2dReady())
        return;
    // Clamped before the cast, since converting a float outside the range of the 8-bit type is
    // undefined.
    const ColourRGBA colour{255, 255, 255, static_cast<std::uint8_t>(std::clamp(record->alpha, 0.0f, 255.0f))};
    // Two vertices per line, so the array holds a full record; outlinePass keeps lineCount within
    // calloutLineLimit.
    Im3dVertex vertices[calloutLineLimit * 2];
    const std::int32_t count = record->lineCount * 2;
    for (std::int32_t i = 0; i < count; ++i)
        vertices[i] = Im3dVertex{record->lines[i].x, record->lines[i].y, record->lines[i].z, 0.0f, 0.0f, 0.0f,
                                 colourPack(&colour), 0.0f, 0.0f};
    draw2dSetRaster(nullptr);
    // Release is paired with a successful prepare only.
    if (im3dPrepareVertices(vertices, static_cast<std::uint32_t>(count), frameGetWorldMatrix(g->frame), 0)) {
        im3dDrawPrimitive(primitiveLineList);
        im3dReleaseVertices();
    }
}

// The object whose focus moves away stops showing as chosen.
void makeInactive(OldMenuObject* object)
{
    // The kind decides which data type lies behind the object, so it must be tested before either
    // cast.
    if (object->kind == oldKindModel || object->kind == oldKindVerticalModel)
        model(object)->active = 0;
    else if (object->kind == oldKindController)
        oldMenuData<OldMenuControllerScreen>(object)->active = 0;
    calloutsReset();
}

// Accepts null, so next and previous can be passed in directly at the ends of the list.
bool isControllerScreen(const OldMenuObject* object)
{
    return object && (object->kind == oldKindVerticalModel || object->kind == oldKindController);
}

void moveFocus(OldMenuObject* from, OldMenuObject* to)
{
    // Without a current context the focus and flags stay as they are, but the old object is still
    // made inactive. The target must not be null.
    OldMenuContext* context = oldMenuCurrent();
    if (context) {
        if (context->focus)
            context->focus->flags &= ~oldMenuHighlighted;
        context->focus = to;
        to->flags |= oldMenuHighlighted;
    }
    makeInactive(from);
}

void raceStartWords()
{
    // requestedGameMode has to be set before this runs, because it is compared with gameMode
    // below.
    levelReloadRequest = reloadRaceStart;
    levelRestartWord = 1;
    if (requestedGameMode != gameMode)
        frontEndModeByte = 0;
    menuSetRaceStartFlag(menuGetRaceStartFlag());
    levelTransitionWord = transitionFrames;
    transitionFlag = 1;
}

// Width, height and horizontal anchor of an arrow item.
void arrowItemBox(const MenuItem* item, float* width, float* height, std::int32_t* anchor)
{
    *width = static_cast<float>(item->width);
    *height = static_cast<float>(item->height);
    *anchor = 0;
    // An image item takes its size and anchor from the image data; any other item keeps its own
    // size and anchor 0.
    if (item->type == 1 && item->typeData) {
        const auto* image = static_cast<const MenuImageData*>(item->typeData);
        *width = static_cast<float>(image->width);
        *height = static_cast<float>(image->height);
        *anchor = image->anchorX;
    }
}

std::int32_t arrowHit(MenuItem* item, float offsetX)
{
    // Both arrows must be registered and one of them must hold the focus in this item's menu,
    // otherwise there is no hit wherever the mouse is.
    if (!item || !arrowItems[0] || !arrowItems[1])
        return 0;
    const MenuObject* menu = menuOf(item);
    if (!menu || (menu->focused != arrowItems[0] && menu->focused != arrowItems[1]))
        return 0;
    float width = 0.0f, height = 0.0f;
    std::int32_t anchor = 0;
    arrowItemBox(item, &width, &height, &anchor);
    const float half = std::fabs(width) * 0.5f;
    // Finds the x that the arrow offsets count from. For x = 320 and width 100, anchor 1 gives
    // 320, anchor 2 gives 370 and any other 270; the left arrow's offset of 43 then puts its box
    // at 313 in the last case.
    const float baseX = anchor == 1 ? item->x : anchor == 2 ? item->x + half : item->x - half;
    // The row is fixed relative to the screen height and does not use the item's y. At height 480
    // an item 60 high gives 270 - 30 = 240, so the box starts at 287; the added 47 is not scaled
    // with the screen.
    const float baseY = static_cast<float>(screenHeight) / 480.0f * 270.0f - std::fabs(height) * 0.5f;
    return menuMouseInRect(baseX + offsetX, baseY + 47.0f, menuArrowBoxSize, menuArrowBoxSize, 1, 1);
}

}  // namespace

// ---- the model ------------------------------------------------------------------------------

GenObject* menuModelObject(MenuModelData* data)
{
    GenObject* g = data ? data->object : nullptr;
    // The stored id must still match the object's own, so a pointer whose object has since been
    // replaced by another is treated as no model. An id of 0 also counts as none.
    return g && g->id != 0 && g->id == data->objectId ? g : nullptr;
}

// Must run before oldMenuModelReadData, which uses the vertical flag to decide how many values to
// expect. The 3D object itself is not created here.
void oldMenuConstructModel(OldMenuObject* object)
{
    object->input = menuModelInput;
    object->draw = menuModelStep;
    object->destroy = menuModelDestroy;
    object->reset = menuModelReset;
    model(object)->vertical = object->kind == oldKindVerticalModel ? 1 : 0;
}

std::int32_t oldMenuModelReadData(OldMenuObject* object, ScriptLine* line)
{
    MenuModelData* data = model(object);
    // Three offsets, the delay, the label and the definition make 6 values; the non-vertical model
    // adds the accept flag.
    const std::int32_t needed = data->vertical ? 6 : 7;
    // A short line is reported and leaves the data untouched.
    if (scriptArgsLeft(line) < needed) {
        scriptReport("MENUITEM_DATA: a menu model takes %d values, this line has %d", needed, scriptArgsLeft(line));
        return 1;
    }
    // Each read consumes one argument, so the order of these statements is the order of values on
    // the script line.
    for (float& offset : data->target)
        offset = scriptArgFloat(line);
    data->turnDelay = std::max(0, scriptArgInt(line));
    oldMenuCopyText(data->label, sizeof data->label, scriptArgNext(line));
    oldMenuCopyText(data->definition, sizeof data->definition, scriptArgNext(line));
    data->acceptReload = data->vertical ? 0 : scriptArgInt(line);
    // A failed creation is only reported. The menu object stays usable, since the other routines
    // check menuModelObject before touching the model.
    if (!menuCreateDffObject(object, data->definition))
        scriptReport("MENUITEM_DATA: no menu model from the definition \"%s\"", data->definition);
    return 1;
}

std::int32_t menuCreateDffObject(OldMenuObject* object, const char* definitionName)
{
    MenuModelData* data = model(object);
    // The old model goes before the lookup, so any failure below leaves the menu object with no
    // model rather than the previous one.
    if (GenObject* old = menuModelObject(data))
        objectDestroy(old);
    data->object = nullptr;
    const std::int32_t definition = definitionName ? objDefFindResolved(definitionName) : -1;
    if (definition < 0)
        return 0;
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    // The object's data area has room for one pointer, which leads menuModelDraw back to the
    // MenuModelData. That data must therefore outlive the object.
    GenObject* g = objectCreateWithData(&origin, definition, objKindAlias, nullptr,
                                        static_cast<std::int32_t>(sizeof(MenuModelData*)), modelRenderList,
                                        modelStateList);
    if (!g)
        return 0;
    if (!g->data) {
        objectDestroy(g);
        return 0;
    }
    *static_cast<MenuModelData**>(g->data) = data;
    g->handlerName = "menu model";
    g->visible = 1;
    g->drawRoutine = menuModelDraw;
    g->words62[menuModelActiveWord].i = 0;
    g->words62[menuModelOutlineWord].f = 0.0f;
    setScale(g, restScale);
    // Puts the creation mark into position.x for menuModelStep to find.
    placeAndUpdate(g, created, created, created);
    data->object = g;
    // Stored with the pointer; menuModelObject needs both to accept the model.
    data->objectId = g->id;
    data->active = 0;
    data->animating = 0;
    data->countdown = 0;
    // Set here as well, so the routines are in place even if oldMenuConstructModel was not called;
    // the vertical flag is not touched.
    object->input = menuModelInput;
    object->draw = menuModelStep;
    object->destroy = menuModelDestroy;
    object->reset = menuModelReset;
    return 1;
}

void menuModelReset(OldMenuObject* object)
{
    MenuModelData* data = model(object);
    // The countdown and active state are reset even when there is no model to move.
    data->countdown = data->turnDelay;
    data->active = 0;
    GenObject* g = menuModelObject(data);
    if (!g)
        return;
    setRotation(g, 0.0f, 90.0f, 180.0f);
    setScale(g, restScale);
    placeAndUpdate(g, parked, parked, parked);
}

void menuModelDestroy(OldMenuObject* object)
{
    MenuModelData* data = model(object);
    if (GenObject* g = menuModelObject(data))
        objectDestroy(g);
    data->object = nullptr;
    oldMenuFreeName(object);
}

// Leave takes precedence over enter, and enter over the focus bits. A call with the focus-arrived
// bit leaves the active state unchanged, so the press that moved the focus here is not handled a
// second time by the navigation.
std::int32_t menuModelInput(OldMenuObject* object, OldMenuInput input)
{
    MenuModelData* data = model(object);
    GenObject* g = menuModelObject(data);
    // Runs for every model that gets input; the detector's own frame check keeps one press from
    // counting several times.
    controllerAssignmentStep();
    if (data->acceptReload == 1 && (input & oldMenuAccept))
        levelReloadRequest = reloadLevel;
    if (input & oldMenuLeave) {
        if (g)
            placeAndUpdate(g, parked, parked, parked);
        data->active = 0;
        calloutsReset();
    } else if (input & oldMenuEnter) {
        // Raised on each enter and lowered by menuModelStep as turns end. While it is above 0, no
        // model in the menu is scaled.
        ++oldMenuChanged;
        data->animating = 1;
        data->countdown = data->turnDelay;
        data->active = 0;
        if (g) {
            // The start pose picks the axis that will turn: a vertical model starts with 90 in the
            // first angle and 0 in the second, the other kind the reverse.
            if (data->vertical)
                setRotation(g, 90.0f, 0.0f, 90.0f);
            else
                setRotation(g, 0.0f, 90.0f, 180.0f);
            setScale(g, restScale);
            objectUpdateFrame(g);
        }
    } else if (!(input & oldMenuFocusArrived)) {
        if (input & oldMenuInactive) {
            data->active = 0;
            calloutsReset();
        } else {
            data->active = 1;
            if (data->vertical)
                controllerScreenNavigate(object);
        }
    }
    // Comes last because navigation may have moved the focus and cleared the active state just
    // above.
    mirrorActive(data);
    return 1;
}

std::int32_t menuModelStep(OldMenuObject* object, std::int32_t)
{
    MenuModelData* data = model(object);
    GenObject* g = menuModelObject(data);
    if (!g)
        return 0;
    // The first step after creation only changes the mark, so the model is placed in front of the
    // camera from the second step on.
    if (g->position.x == created) {
        g->position.x = createdStep;
        return 0;
    }
    if (data->animating) {
        // While turning, the model sits at the script's offsets, which also undoes the forward
        // distance set by an earlier highlight.
        std::copy(std::begin(data->target), std::end(data->target), data->current);
        if (data->countdown > 0) {
            --data->countdown;
        } else {
            float& first = g->rotation[0];
            float& second = g->rotation[1];
            // Turns whichever angle the start pose set: with (0, 90) it is the second, with (90,
            // 0) the first.
            float& turning = second > 0.0f ? second : first;
            if (turning - turnStep < 0.0f) {
                first = second = 0.0f;
                if (--oldMenuChanged < 1) {
                    oldMenuChanged = 0;
                    data->animating = 0;
                }
            } else {
                turning -= turnStep;
            }
        }
    } else if (oldMenuChanged == 0) {
        // The scale moves by 0.1 per step, so 7.0 to 8.5 takes about 15 steps, and min and max
        // stop it at the ends. The forward distance switches at once.
        const float s = g->scale.x;
        if (data->active) {
            setScale(g, std::min(activeScale, s + scaleStep));
            data->current[2] = activeForward;
        } else {
            setScale(g, std::max(restScale, s - scaleStep));
            data->current[2] = restForward;
        }
    }
    const MenuCameraFrame& c = menuCameraFrame;
    const float* o = data->current;
    // The offsets are measured along the camera's right, up and at vectors, so the model keeps its
    // place on screen when the camera moves.
    Vector3 p{c.position.x + c.right.x * o[0] + c.up.x * o[1] + c.at.x * o[2],
              c.position.y + c.right.y * o[0] + c.up.y * o[1] + c.at.y * o[2],
              c.position.z + c.right.z * o[0] + c.up.z * o[1] + c.at.z * o[2]};
    // The camera frame's depth replaces the z just worked out, so the offsets affect only x and y.
    p.z = c.depth;
    placeAndUpdate(g, p.x, p.y, p.z);
    return 0;
}

void menuModelDraw(GenObject* g)
{
    if (!g || !g->data)
        return;
    MenuModelData* data = *static_cast<MenuModelData**>(g->data);
    // Uses the word copied by mirrorActive, not data->active, so an outline does not start in the
    // middle of a turn.
    if (g->words62[menuModelActiveWord].i) {
        g->words62[menuModelOutlineWord].f = outlineWidth;
        drawOutline(g, outlinePass(g));
        // A label that is empty or starts with a space prints nothing, which lets a script line
        // fill the value without showing text.
        if (data && data->label[0] && data->label[0] != ' ') {
            const ColourRGBA white{255, 255, 255, 255};
            textPrintSized(&labelPoint, data->label, labelSize, 1.0f, &white);
        }
    }
    // The model is drawn after its outline and label, whether or not it is active.
    if (g->atomic && g->atomic->renderCallback)
        g->atomic->renderCallback(g->atomic);
}

// ---- the controller screens ------------------------------------------------------------------------

void buttonSequencesReset()
{
    for (std::int32_t s = 0; s < buttonSequenceCount; ++s) {
        buttonSequences[s].flag = &buttonSequenceFlags[s];
        // Copies whole rows. Short rows are padded with 0, which is also a valid code, so only the
        // end mark tells where a sequence stops.
        std::copy(std::begin(sequenceCodes[s]), std::end(sequenceCodes[s]), buttonSequences[s].codes);
        buttonSequenceProgress[s] = 0;
    }
    // Lets the detector run again even in the frame of the reset.
    detectorRan = false;
}

void controllerAssignmentStep()
{
    if (!buttonSequences[0].flag)
        buttonSequencesReset();
    if (detectorRan && detectorFrame == frameCounter)
        return;
    detectorRan = true;
    detectorFrame = frameCounter;
    // Counts presses over both pads. The code kept is that of the last bit found, which is enough
    // because it is used only when the count is exactly 1.
    std::int32_t pressed = 0, code = -1;
    for (std::int32_t pad = 0; pad < 2; ++pad) {
        if (oldMenuPadLost(pad))
            continue;
        const std::uint32_t word = oldMenuPadPressed(pad);
        for (const ButtonCode& b : buttonCodes) {
            if (word & b.bit) {
                ++pressed;
                code = b.code;
            }
        }
    }
    if (pressed >= 2) {
        std::fill(std::begin(buttonSequenceProgress), std::end(buttonSequenceProgress), 0);
        return;
    }
    // A frame without a press keeps the progress, so there is no time limit between buttons.
    if (pressed == 0)
        return;
    for (std::int32_t s = 0; s < buttonSequenceCount; ++s) {
        ButtonSequence& sequence = buttonSequences[s];
        std::int32_t& progress = buttonSequenceProgress[s];
        // The bound keeps the index valid after the increment below. A wrong press drops the
        // progress to 0 and is not tried as a new first code: for 0, 1, 0, 1, 2 the presses 0, 0
        // leave progress at 0, not 1.
        if (progress < 0 || progress >= buttonSequenceLength - 1 || sequence.codes[progress] != code) {
            progress = 0;
            continue;
        }
        ++progress;
        // Looks ahead for the end mark, so the last real button completes the sequence. For 0, 1,
        // 0, 1, 2, 8 the fifth press moves progress from 4 to 5, where the 8 stands.
        if (sequence.codes[progress] == buttonSequenceEnd) {
            if (sequence.flag)
                *sequence.flag = 1;
            oldMenuPlaySound();
            // All progress is cleared, so buttons of the finished sequence do not count towards
            // another one.
            std::fill(std::begin(buttonSequenceProgress), std::end(buttonSequenceProgress), 0);
            return;
        }
    }
}

void controllerScreenNavigate(OldMenuObject* object)
{
    // At most one action per call: pad 0 is looked at before pad 1, and right before left before
    // accept. Returning after a move keeps the second pad from moving the focus again from the old
    // object.
    for (std::int32_t pad = 0; pad < 2; ++pad) {
        const std::uint32_t pressed = oldMenuPadPressed(pad);
        if (isControllerScreen(object->next) && (pressed & padBitRight)) {
            moveFocus(object, object->next);
            return;
        }
        if (isControllerScreen(object->previous) && (pressed & padBitLeft)) {
            moveFocus(object, object->previous);
            return;
        }
        if (pressed & (padBitAccept | padBitStart)) {
            oldMenuDescendWithSound();
            calloutsReset();
            return;
        }
    }
}

// ---- select callbacks ----------------------------------------------------------------------------------

std::int32_t menuSelectTwoPads(OldMenuObject*, OldMenuInput input)
{
    if (input & oldMenuEnter)
        return 1;
    for (std::int32_t pad = 0; pad < 2; ++pad) {
        // Only a pad bound to a player is asked for, and the prompt is an optional hook that may
        // be null.
        if (padPlayerBinding[pad] >= 0 && oldMenuPadLost(pad) && controllerPrompt)
            controllerPrompt(pad);
    }
    return 1;
}

std::int32_t menuSelectOnePad(OldMenuObject*, OldMenuInput input)
{
    if (input & oldMenuEnter)
        return 1;
    // One working pad is enough here. The argument 2 is not a pad index; it stands for the case
    // where both are lost.
    if (oldMenuPadLost(0) && oldMenuPadLost(1) && controllerPrompt)
        controllerPrompt(2);
    return 1;
}

std::int32_t menuSelectPads(OldMenuObject* object, OldMenuInput input)
{
    return gameMode != 0 ? menuSelectTwoPads(object, input) : menuSelectOnePad(object, input);
}

std::int32_t menuSelectExit(OldMenuObject*, OldMenuInput input)
{
    if (!(input & oldMenuEnter) && (input & oldMenuAccept))
        levelReloadRequest = reloadExit;
    return 1;
}

std::int32_t menuSelectGoBack(OldMenuObject*, OldMenuInput input)
{
    if (!(input & oldMenuEnter) && (input & oldMenuAccept))
        oldMenuGoBack();
    return 1;
}

std::int32_t menuSelectRaceStart(OldMenuObject* object, OldMenuInput input)
{
    if (input & oldMenuEnter)
        return 1;
    // Written on every call except the entering one, even without an accept, so the requested mode
    // follows the item that gets input. raceStartWords relies on it being set first.
    requestedGameMode = static_cast<std::int32_t>(object->extraWord);
    if (!(input & (oldMenuAccept | oldMenuStartAccept)))
        return 1;
    raceStartWords();
    // Pad bindings are only worked out when the current mode is 0; in other modes the existing
    // ones stay.
    if (gameMode != 0)
        return 1;
    padPlayerBinding[0] = padPlayerBinding[1] = -1;
    const bool twoPads = requestedGameMode == 7 || requestedGameMode == 10;
    // The first connected pad gets the binding and the other stays at -1. If both are lost, both
    // stay at -1.
    for (std::int32_t pad = 0; pad < 2; ++pad) {
        if (!oldMenuPadLost(pad)) {
            padPlayerBinding[pad] = twoPads ? twoPadBinding : 0;
            break;
        }
    }
    twoPadModeWord = twoPads ? 1 : 0;
    return 1;
}

std::int32_t menuSelectStartLevel(OldMenuObject*, OldMenuInput input)
{
    // menuStartNow is compared as a whole value first, so it passes even if it shares the enter
    // bit.
    if (input != menuStartNow && (input & oldMenuEnter))
        return 1;
    // The delay holds back menuStartNow too. With a delay of 3, three calls only count down and
    // the fourth can start the level.
    if (menuStartLevelDelay > 0) {
        --menuStartLevelDelay;
        return 1;
    }
    const bool pressed = ((oldMenuPadPressed(0) | oldMenuPadPressed(1)) & (padBitStart | padBitAccept)) != 0;
    if (!pressed && input != menuStartNow)
        return 1;
    raceStartWords();
    if (OldMenuContext* context = oldMenuCurrent())
        context->flags &= ~contextStartFlag;
    // The only path that returns 0; every call that does not start the level returns 1.
    return 0;
}

// ---- arrow hit tests --------------------------------------------------------------------------------

void menuSetArrowItems(MenuItem* left, MenuItem* right)
{
    // The items are only referenced, not owned. Passing null for either one turns off both hit
    // tests.
    arrowItems[0] = left;
    arrowItems[1] = right;
}

std::int32_t menuLeftArrowHit(MenuItem* item)
{
    // Offset from the base x found by arrowHit; the right arrow's box lies 88 further along.
    return arrowHit(item, 43.0f);
}

std::int32_t menuRightArrowHit(MenuItem* item)
{
    return arrowHit(item, 131.0f);
}
