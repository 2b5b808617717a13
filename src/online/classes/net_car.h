// The game's duplicated object for one racer's car. Each station masters the
// car of its own racer and holds a duplica of the opponent's; the race
// synchronisation fills and reads the four datasets. A dataset goes out with
// the next update only when it was marked dirty, and is clean again once it
// went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/world/objects_3d.h"

// Fixed-size arrays inside a dataset: the elements in order, nothing else.
template <class T, std::size_t N>
struct DataSetArray {
    T v[N] = {};
    T& operator[](std::size_t i) { return v[i]; }
    const T& operator[](std::size_t i) const { return v[i]; }
};

template <class T, std::size_t N>
bool WriteValue(net::Message& m, const DataSetArray<T, N>& a)
{
    for (const T& value : a.v)
        if (!net::ddl::WriteValue(m, value))
            return false;
    return true;
}

template <class T, std::size_t N>
bool ReadValue(net::Message& m, DataSetArray<T, N>& a)
{
    for (T& value : a.v)
        if (!net::ddl::ReadValue(m, value))
            return false;
    return true;
}

template <class T, std::size_t N>
void TraceValue(net::String& out, const DataSetArray<T, N>&)
{
    out = "...";
}

struct CarDescription {
    static constexpr const char* kTypeName = "CarDescription";
    std::int32_t m_carMode = 0;
    std::int32_t m_chute = 0;
    std::int32_t m_crashing = 0;
    std::int32_t m_engineFire = 0;
    std::int32_t m_engineOff = 0;
    float m_gas = 0.0f;
    std::int32_t m_greenLight = 0;
    std::int32_t m_jumpLightStart = 0;
    std::int32_t m_lineLock = 0;
    float m_mph = 0.0f;
    std::int32_t m_rearSlipping = 0;
    std::int32_t m_stageLight = 0;
    std::int32_t m_syncState = 0;
    std::int32_t m_type = 0;
    std::uint8_t m_dirty = 0;  // not sent
    static constexpr auto Fields()
    {
        using D = CarDescription;
        using net::ddl::MakeField;
        return std::make_tuple(MakeField("m_carMode", &D::m_carMode), MakeField("m_chute", &D::m_chute),
                               MakeField("m_crashing", &D::m_crashing), MakeField("m_engineFire", &D::m_engineFire),
                               MakeField("m_engineOff", &D::m_engineOff), MakeField("m_gas", &D::m_gas),
                               MakeField("m_greenLight", &D::m_greenLight),
                               MakeField("m_jumpLightStart", &D::m_jumpLightStart),
                               MakeField("m_lineLock", &D::m_lineLock), MakeField("m_mph", &D::m_mph),
                               MakeField("m_rearSlipping", &D::m_rearSlipping),
                               MakeField("m_stageLight", &D::m_stageLight), MakeField("m_syncState", &D::m_syncState),
                               MakeField("m_type", &D::m_type));
    }
};

struct CarPosition {
    static constexpr const char* kTypeName = "CarPosition";
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint8_t m_dirty = 0;
    static constexpr auto Fields()
    {
        using D = CarPosition;
        return std::make_tuple(net::ddl::MakeField("x", &D::x), net::ddl::MakeField("y", &D::y),
                               net::ddl::MakeField("z", &D::z));
    }
};

struct CarStats {
    static constexpr const char* kTypeName = "CarStats";
    float m_DQTime = 0.0f;
    std::int32_t m_carSelect = 0;
    std::int32_t m_distance = 0;
    float m_elapsedTime = 0.0f;
    float m_finalSpeed = 0.0f;
    std::int32_t m_launchTimer = 0;
    std::uint32_t m_playerID = 0;
    float m_split0 = 0.0f;
    float m_split1 = 0.0f;
    float m_split2 = 0.0f;
    float m_split3 = 0.0f;
    float m_split4 = 0.0f;
    float m_totalTime = 0.0f;
    std::uint8_t m_dirty = 0;
    static constexpr auto Fields()
    {
        using D = CarStats;
        using net::ddl::MakeField;
        return std::make_tuple(MakeField("m_DQTime", &D::m_DQTime), MakeField("m_carSelect", &D::m_carSelect),
                               MakeField("m_distance", &D::m_distance), MakeField("m_elapsedTime", &D::m_elapsedTime),
                               MakeField("m_finalSpeed", &D::m_finalSpeed),
                               MakeField("m_launchTimer", &D::m_launchTimer), MakeField("m_playerID", &D::m_playerID),
                               MakeField("m_split0", &D::m_split0), MakeField("m_split1", &D::m_split1),
                               MakeField("m_split2", &D::m_split2), MakeField("m_split3", &D::m_split3),
                               MakeField("m_split4", &D::m_split4), MakeField("m_totalTime", &D::m_totalTime));
    }
};

constexpr std::size_t netCarPartCount = 15;

struct CrashData {
    static constexpr const char* kTypeName = "CrashData";
    std::uint8_t m_active = 0;
    DataSetArray<std::uint8_t, netCarPartCount> m_partDetached;
    DataSetArray<float, 3> m_velocity;
    DataSetArray<float, netCarPartCount> m_partValue;
    std::uint8_t m_dirty = 0;
    static constexpr auto Fields()
    {
        using D = CrashData;
        using net::ddl::MakeField;
        return std::make_tuple(MakeField("m_active", &D::m_active), MakeField("m_partDetached", &D::m_partDetached),
                               MakeField("m_velocity", &D::m_velocity), MakeField("m_partValue", &D::m_partValue));
    }
};

// A dataset whose received values are taken only when usable: other values
// are read past and the dataset keeps what it held, so that a peer's bad
// numbers never reach the car.
template <class D, bool (*Usable)(const D&)>
class CheckedDataSetHandler : public net::ddl::DataSetHandlerOf<D> {
public:
    bool Read(net::DuplicatedObject* object, void* dataSet, net::Message& message, std::uint32_t flag) override
    {
        D incoming = *static_cast<D*>(dataSet);
        if (!net::ddl::DataSetHandlerOf<D>::Read(object, &incoming, message, flag))
            return false;
        if (Usable(incoming))
            *static_cast<D*>(dataSet) = std::move(incoming);
        return true;
    }
};

// The car's position, finite; its forward direction (which travels in the
// orientation dataset), finite and not of (near) zero length.
bool carPositionUsable(const CarPosition& position);
bool carPlaceUsable(const net::EPosition& position);
bool carDirectionUsable(const net::EOrientation& orientation);

class NetCar : public net::ddl::DDLObject<NetCar, net::Character> {
public:
    static constexpr const char* kClassName = "NetCar";
    enum DataSetIndex : std::uint8_t { DescriptionIndex = 4, PositionIndex = 5, StatsIndex = 6, CrashIndex = 7 };

    // Every field 0 but the car selection (-1); the car joins the match's
    // car list.
    NetCar();
    // Leaves the match's car list.
    ~NetCar() override;

    CarDescription m_dsCarDescription;
    CarPosition m_dsCarPosition;
    CarStats m_dsCarStats;
    CrashData m_dsCrashData;

    // The dirty byte of a dataset of the car, or null for another index.
    std::uint8_t* DirtyByte(std::uint8_t index);
    // The class id the game module gave the class (0 before).
    static std::uint32_t GetClassID();

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(net::ddl::DataSet<&NetCar::m_dsCarDescription>{DescriptionIndex, "m_dsCarDescription"},
                               net::ddl::DataSet<&NetCar::m_dsCarPosition>{PositionIndex, "m_dsCarPosition"},
                               net::ddl::DataSet<&NetCar::m_dsCarStats>{StatsIndex, "m_dsCarStats"},
                               net::ddl::DataSet<&NetCar::m_dsCrashData>{CrashIndex, "m_dsCrashData"});
    }
};

class NetCarDOClass : public net::ddl::DDLClass<NetCar, net::CharacterDOClass> {
public:
    explicit NetCarDOClass(std::uint32_t classID) : DDLClass(classID) {}
    // Stores the class id and builds the descriptor.
    static bool RegisterClass(std::uint32_t classID);

    // Each of the car's datasets with the policy that sends it only when
    // dirty; positions and the direction are checked as they arrive.
    bool DeclareDatasets(std::uint32_t flag) override;
    // The car's own datasets are not refreshed from the master.
    bool Refresh(net::DuplicatedObject* object, const void* dataSet, net::TimeValue time) override;
    // The crash data traces only whether the car crashed.
    bool FindDataSetMember(net::DuplicatedObject* object, const char* name, net::String& out) override;
};

// Per car and frame: a master sends its dirty datasets, a duplica refreshes.
void NetCar_Update(NetCar* car);
