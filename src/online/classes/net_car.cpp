#include "online/classes/net_car.h"

#include <cmath>
#include <cstring>

#include "online/match/net_match.h"

namespace {

// Lets an update of a car's dataset go only while its dirty byte is set, and
// clears the byte once the update went.
class DirtyDataSetFilter : public net::UpdateFilter {
public:
    bool Test(net::DuplicatedObject* object, std::uint8_t index, net::TimeValue) override
    {
        auto* car = dynamic_cast<NetCar*>(object);
        std::uint8_t* dirty = car ? car->DirtyByte(index) : nullptr;
        return dirty && *dirty;
    }
    // Clean only once the update reached a station: one that could not be
    // sent (the link down for a moment) goes with a later update instead of
    // being lost, as a start or a finish sent only on change would be.
    void Notify(net::DuplicatedObject* object, std::uint8_t index, std::uint32_t reached) override
    {
        auto* car = dynamic_cast<NetCar*>(object);
        if (std::uint8_t* dirty = car && reached > 0 ? car->DirtyByte(index) : nullptr)
            *dirty = 0;
    }
};

DirtyDataSetFilter dirtyFilter;

// The base class's resource id dataset.
constexpr std::uint8_t resourceIndex = 3;

// The car's position goes every frame and the next one replaces it: sent
// unreliably, a lost one is not resent and holds none of the later ones back.
class CarPositionHandler : public CheckedDataSetHandler<CarPosition, &carPositionUsable> {
public:
    std::uint32_t GetSendFlags(net::DuplicatedObject*, std::uint8_t) const override { return 0; }
};

}  // namespace

NetCar::NetCar()
{
    m_dsCarStats.m_carSelect = -1;
    NetMatch_AddCar(this);
}

NetCar::~NetCar()
{
    NetMatch_RemoveCar(this);
}

std::uint8_t* NetCar::DirtyByte(std::uint8_t index)
{
    switch (index) {
    case DescriptionIndex: return &m_dsCarDescription.m_dirty;
    case PositionIndex: return &m_dsCarPosition.m_dirty;
    case StatsIndex: return &m_dsCarStats.m_dirty;
    case CrashIndex: return &m_dsCrashData.m_dirty;
    default: return nullptr;
    }
}

std::uint32_t NetCar::GetClassID()
{
    return net::ddl::ClassIDOf<NetCar>::value;
}

bool NetCarDOClass::RegisterClass(std::uint32_t classID)
{
    net::ddl::ClassIDOf<NetCar>::value = classID;
    auto* descriptor = new (std::nothrow) NetCarDOClass(classID);
    return descriptor && descriptor->Setup();
}

namespace {

bool finite3(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

bool carPositionUsable(const CarPosition& position)
{
    return finite3(position.x, position.y, position.z);
}

bool carPlaceUsable(const net::EPosition& position)
{
    return finite3(position.m_f0, position.m_f1, position.m_f2);
}

bool carDirectionUsable(const net::EOrientation& o)
{
    constexpr float minimumLength = 1.0e-6f;
    return finite3(o.m_f0, o.m_f1, o.m_f2) &&
           o.m_f0 * o.m_f0 + o.m_f1 * o.m_f1 + o.m_f2 * o.m_f2 > minimumLength * minimumLength;
}

bool NetCarDOClass::DeclareDatasets(std::uint32_t flag)
{
    const bool ok = DDLClass::DeclareDatasets(flag);
    if (flag != 0)
        return ok;
    SetDataSetHandler(FindOrCreateDataSetEntry(1), new CheckedDataSetHandler<net::EOrientation, &carDirectionUsable>);
    SetDataSetHandler(FindOrCreateDataSetEntry(2), new CheckedDataSetHandler<net::EPosition, &carPlaceUsable>);
    SetDataSetHandler(FindOrCreateDataSetEntry(NetCar::PositionIndex), new CarPositionHandler);
    // The resource id never changes: it goes with the car's creation only.
    // Sent reliably on every update it crowded the line, and on a lossy one
    // the car's description and times queued behind it for minutes.
    FindOrCreateDataSetEntry(resourceIndex)->AddUpdateFilter(&dirtyFilter);
    for (std::uint8_t index = NetCar::DescriptionIndex; index <= NetCar::CrashIndex; ++index)
        FindOrCreateDataSetEntry(index)->AddUpdateFilter(&dirtyFilter);
    return ok;
}

bool NetCarDOClass::Refresh(net::DuplicatedObject* object, const void* dataSet, net::TimeValue time)
{
    auto* car = dynamic_cast<NetCar*>(object);
    if (car && dataSet &&
        (dataSet == &car->m_dsCarDescription || dataSet == &car->m_dsCarPosition || dataSet == &car->m_dsCarStats ||
         dataSet == &car->m_dsCrashData))
        return false;
    return DDLClass::Refresh(object, dataSet, time);
}

bool NetCarDOClass::FindDataSetMember(net::DuplicatedObject* object, const char* name, net::String& out)
{
    auto* car = dynamic_cast<NetCar*>(object);
    if (car && name && std::strcmp(name, "m_dsCrashData") == 0) {
        out.Format("m_active=%d", car->m_dsCrashData.m_active);
        return true;
    }
    return DDLClass::FindDataSetMember(object, name, out);
}

void NetCar_Update(NetCar* car)
{
    if (!car)
        return;
    if (car->IsADuplicationMaster())
        car->Update();
    else
        car->Refresh();
}
