/*
 * Works out in plan view, on x and z alone, which objects a wall hides from camera slot 0, and
 * spreads that work over frames. The update handler calls occlusionSetListLimits, which makes one
 * occlusionPass per list; each pass asks occlusionPointVisible about single points and stores the
 * answer in the object's notOccluded. The cursors are the state carried between frames, and the
 * walls come from the manager's data block, so a manager without one does no pass.
 */
#include "objects/occlusion.h"

#include <cmath>

#include "kit/state/camera_words.h"
#include "objects/level.h"
#include "objects/objects.h"

GenObject* occlusionManager;
OcclusionCursor occlusionCursors[occlusionListCount];

namespace {

// limit caps the objects handled in one pass; boxTest trades the single test of the position for
// up to eight points of the box.
struct ListPass {
    std::int32_t list;
    std::int32_t limit;
    bool boxTest;
};
constexpr ListPass handlerPasses[occlusionListCount] = {{7, 50, false}, {9, 80, false}, {34, 6, true}};

constexpr float managerRadius = 200.0f;
constexpr float boxPointScale = 0.85f;

struct Flat {
    float x, z;
};

Flat flatNormalised(float x, float z)
{
    const float length = std::sqrt(x * x + z * z);
    // A zero length gives a zero vector instead of a division by zero; products with it then have
    // sign 0.
    return length > 0.0f ? Flat{x / length, z / length} : Flat{0.0f, 0.0f};
}

std::int32_t sign(float v)
{
    return (v > 0.0f) - (v < 0.0f);
}

// The object counts as visible as soon as one of its corner or edge points is, so a wall has to
// cover all eight to hide it. The box offsets are added to the position unrotated and pulled in to
// 0.85: an offset of 2 is tested at 1.7.
bool boxVisible(const OcclusionData* data, const Vector3& eye, const GenObject* object)
{
    const Vector3& upper = object->box.max;
    const Vector3& lower = object->box.min;
    const Flat offsets[8] = {{lower.x, lower.z}, {upper.x, upper.z}, {upper.x, lower.z}, {lower.x, upper.z},
                             {lower.x, 0.0f},    {upper.x, 0.0f},    {0.0f, lower.z},    {0.0f, upper.z}};
    for (const Flat& o : offsets) {
        const Vector3 point{object->position.x + boxPointScale * o.x, object->position.y,
                            object->position.z + boxPointScale * o.z};
        if (occlusionPointVisible(data, &eye, &point))
            return true;
    }
    return false;
}

void occlusionPass(GenObject* manager, std::int32_t cursorIndex, const ListPass& pass)
{
    OcclusionCursor& cursor = occlusionCursors[cursorIndex];
    GenObject* first = cursor.object;
    // Since the last pass the object may have changed list or its record may hold another object,
    // so both id and list must still match. Otherwise the pass starts again at the head of the
    // list.
    if (!first || first->id != cursor.id || first->stateList != pass.list) {
        first = objectStateLists[pass.list];
        if (!first)
            return;
        cursor.object = first;
        cursor.id = first->id;
    }
    const Vector3 eye = cameraSlots[0].eye;
    manager->position = eye;
    const auto* data = static_cast<const OcclusionData*>(manager->data);

    GenObject* object = first;
    for (std::int32_t k = 0; k < pass.limit; ++k) {
        // Must be saved before the branches below overwrite the last result.
        object->previousNotOccluded = object->notOccluded;
        if (!object->visible)
            object->notOccluded = 0;
        else if (object->neverOcclude)
            object->notOccluded = 1;
        else if (pass.boxTest)
            object->notOccluded = boxVisible(data, eye, object) ? 1 : 0;
        else
            object->notOccluded = occlusionPointVisible(data, &eye, &object->position);
        // The walk wraps to the head and ends on meeting its first object again, so a list of 3
        // with a limit of 50 is tested once, not repeatedly. With 120 objects and a limit of 50,
        // the third pass takes the last 20 and then the first 30.
        object = object->stateNext ? object->stateNext : objectStateLists[pass.list];
        if (object == first)
            break;
    }
    cursor.object = object;
    cursor.id = object->id;
}

}  // namespace

std::int32_t occlusionPointVisible(const OcclusionData* data, const Vector3* eye, const Vector3* point)
{
    if (!data || !eye || !point)
        return 1;
    const std::int32_t count = data->count < 0 ? 0 : (data->count > occluderLimit ? occluderLimit : data->count);
    const Flat d = flatNormalised(point->x - eye->x, point->z - eye->z);
    // Example: eye (0, 0), point (0, 10), wall from (-1, 5) to (1, 5). The ends lie on different
    // sides of the sight line, and the point and the eye on different sides of the wall, so the
    // result is 0. A point at (0, 3) passes the first test but is on the eye's side, so this wall
    // does not hide it. The second test also rules out walls behind the eye.
    for (std::int32_t i = 0; i < count; ++i) {
        const Vector3& A = data->occluders[i].a;
        const Vector3& B = data->occluders[i].b;
        const Flat a = flatNormalised(A.x - eye->x, A.z - eye->z);
        const Flat b = flatNormalised(B.x - eye->x, B.z - eye->z);
        // The sight line passes between the wall's ends...
        if (sign(d.z * a.x - d.x * a.z) == sign(d.z * b.x - d.x * b.z))
            continue;
        // ...and the point and the eye lie on opposite sides of the wall.
        const Flat e = flatNormalised(B.x - A.x, B.z - A.z);
        const Flat p = flatNormalised(point->x - A.x, point->z - A.z);
        const Flat c = flatNormalised(eye->x - A.x, eye->z - A.z);
        if (sign(p.x * e.z - p.z * e.x) != sign(c.x * e.z - c.z * e.x))
            return 0;
    }
    return 1;
}

void occlusionManagerCreate()
{
    occlusionManager = nullptr;
    GenObject* manager = objectCreateNamed(&levelWorldCentre, -1, 5, updateOcclusionManager,
                                           "(void *)updateOcclusionManager");
    if (!manager)
        return;
    manager->boundingRadius = managerRadius;
    auto* data =
        static_cast<OcclusionData*>(objectAllocData(manager, static_cast<std::int32_t>(sizeof(OcclusionData))));
    if (!data) {
        objectDestroy(manager);
        return;
    }
    data->count = 0;
    // Cleared cursors make the first pass over each list start at its head.
    for (OcclusionCursor& cursor : occlusionCursors)
        cursor = OcclusionCursor{};
    // Destroyed with the level's objects: the pointer must not outlive it.
    manager->ownerSlot = &occlusionManager;
    occlusionManager = manager;
}

void updateOcclusionManager(GenObject* manager)
{
    occlusionSetListLimits(manager, 0);
}

void occlusionSetListLimits(GenObject* manager, std::int32_t n)
{
    if (!manager || !manager->data)
        return;
    for (std::int32_t i = 0; i < occlusionListCount; ++i) {
        // A copy, so that n replaces the limit for this call only; the list and the kind of test
        // stay as in the table.
        ListPass pass = handlerPasses[i];
        if (n >= 1)
            pass.limit = n;
        occlusionPass(manager, i, pass);
    }
}
