#include "online/classes/object_3d.h"

#include <cmath>

float Duplicated3DObject::EstimateTo(net::DuplicatedObject* other)
{
    auto* object = dynamic_cast<Duplicated3DObject*>(other);
    if (!object)
        return -1.0f;
    const float dx = m_dsPosition.m_fX - object->m_dsPosition.m_fX;
    const float dy = m_dsPosition.m_fY - object->m_dsPosition.m_fY;
    const float dz = m_dsPosition.m_fZ - object->m_dsPosition.m_fZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
