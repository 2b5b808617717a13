/*
 * Measures the distance between duplicated 3D objects and registers their class, with checks on
 * arriving orientations and positions. The usable tests here are bound into the dataset handlers,
 * which call them on a decoded copy before the object's data changes.
 */
#include "online/classes/object_3d.h"

#include <cmath>

float Duplicated3DObject::EstimateTo(net::DuplicatedObject* other)
{
    auto* object = dynamic_cast<Duplicated3DObject*>(other);
    if (!object)
        return -1.0f;
    // A real distance is never negative, so the -1 above stays distinct from it.
    const float dx = m_dsPosition.m_fX - object->m_dsPosition.m_fX;
    const float dy = m_dsPosition.m_fY - object->m_dsPosition.m_fY;
    const float dz = m_dsPosition.m_fZ - object->m_dsPosition.m_fZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

bool finite3(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

bool orientationUsable(const ExtrapolatedOrientation& o)
{
    constexpr float minimumLength = 1.0e-6f;
    // Compares squared lengths, which saves a square root: (0.001, 0, 0) gives about 1e-6, above
    // the 1e-12 limit, while all zeros fails.
    return finite3(o.m_fPitch, o.m_fRoll, o.m_fYaw) &&
           o.m_fPitch * o.m_fPitch + o.m_fRoll * o.m_fRoll + o.m_fYaw * o.m_fYaw > minimumLength * minimumLength;
}

bool positionUsable(const ExtrapolatedPosition& p)
{
    return finite3(p.m_fX, p.m_fY, p.m_fZ);
}

bool Duplicated3DObjectDOClass::RegisterClass(std::uint32_t classID)
{
    // The id stays stored even when the allocation or Setup fails and this returns false.
    net::ddl::ClassIDOf<Duplicated3DObject>::value = classID;
    auto* descriptor = new (std::nothrow) Duplicated3DObjectDOClass(classID);
    return descriptor && descriptor->Setup();
}

bool Duplicated3DObjectDOClass::DeclareDatasets(std::uint32_t flag)
{
    const bool ok = DDLClass::DeclareDatasets(flag);
    if (flag == 0) {
        // Entries 1 and 2 match the indices in DataSets().
        SetDataSetHandler(FindOrCreateDataSetEntry(1),
                          new CheckedDataSetHandler<ExtrapolatedOrientation, &orientationUsable>);
        SetDataSetHandler(FindOrCreateDataSetEntry(2), new CheckedDataSetHandler<ExtrapolatedPosition, &positionUsable>);
    }
    return ok;
}
