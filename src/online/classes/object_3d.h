// The least of the layer's 3D object classes that the game's car class needs:
// an object with an orientation, a position and a resource id, and the
// character class the car derives from. The orientation and the position
// travel with their time stamp and flag byte; they are sent as they stand,
// without extrapolation.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/objects/root_do.h"

struct ExtrapolatedOrientation {
    static constexpr const char* kTypeName = "ExtrapolatedOrientation";
    std::uint64_t m_tTimeStamp = 0;
    std::uint8_t m_byFlags = 0;
    float m_fPitch = 0.0f;
    float m_fRoll = 0.0f;
    float m_fYaw = 0.0f;
    static constexpr auto Fields()
    {
        using D = ExtrapolatedOrientation;
        return std::make_tuple(net::ddl::MakeField("m_tTimeStamp", &D::m_tTimeStamp),
                               net::ddl::MakeField("m_byFlags", &D::m_byFlags),
                               net::ddl::MakeField("m_fPitch", &D::m_fPitch), net::ddl::MakeField("m_fRoll", &D::m_fRoll),
                               net::ddl::MakeField("m_fYaw", &D::m_fYaw));
    }
};

struct ExtrapolatedPosition {
    static constexpr const char* kTypeName = "ExtrapolatedPosition";
    std::uint64_t m_tTimeStamp = 0;
    std::uint8_t m_byFlags = 0;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    static constexpr auto Fields()
    {
        using D = ExtrapolatedPosition;
        return std::make_tuple(net::ddl::MakeField("m_tTimeStamp", &D::m_tTimeStamp),
                               net::ddl::MakeField("m_byFlags", &D::m_byFlags), net::ddl::MakeField("m_fX", &D::m_fX),
                               net::ddl::MakeField("m_fY", &D::m_fY), net::ddl::MakeField("m_fZ", &D::m_fZ));
    }
};

struct ResourceID {
    static constexpr const char* kTypeName = "ResourceID";
    std::uint32_t m_uiResourceID = 0;
    static constexpr auto Fields()
    {
        return std::make_tuple(net::ddl::MakeField("m_uiResourceID", &ResourceID::m_uiResourceID));
    }
};

class Duplicated3DObject : public net::ddl::DDLObject<Duplicated3DObject, net::RootDO> {
public:
    static constexpr const char* kClassName = "Duplicated3DObject";

    ExtrapolatedOrientation m_dsOrientation;
    ExtrapolatedPosition m_dsPosition;
    ResourceID m_dsResourceID;

    // The distance between both positions when the other is a 3D object,
    // else -1.
    float EstimateTo(net::DuplicatedObject* other) override;

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(net::ddl::DataSet<&Duplicated3DObject::m_dsOrientation>{1, "m_dsOrientation"},
                               net::ddl::DataSet<&Duplicated3DObject::m_dsPosition>{2, "m_dsPosition"},
                               net::ddl::DataSet<&Duplicated3DObject::m_dsResourceID>{3, "m_dsResourceID"});
    }
};

// A dataset whose received values are taken only when usable: other values
// are read past and the dataset keeps what it held, so that a peer's bad
// numbers never reach the object.
template <class D, bool (*Usable)(const D&)>
class CheckedDataSetHandler : public net::ddl::DataSetHandlerOf<D> {
public:
    bool Read(net::DuplicatedObject*, void* dataSet, net::Message& message, std::uint32_t) override
    {
        D incoming = *static_cast<D*>(dataSet);
        if (!net::ddl::ReadFields(incoming, message))
            return false;
        if (Usable(incoming))
            *static_cast<D*>(dataSet) = incoming;
        return true;
    }
};

// An orientation is a direction: finite and not of (near) zero length.
bool orientationUsable(const ExtrapolatedOrientation& orientation);
bool positionUsable(const ExtrapolatedPosition& position);

class Duplicated3DObjectDOClass : public net::ddl::DDLClass<Duplicated3DObject, net::RootDOClass> {
public:
    explicit Duplicated3DObjectDOClass(std::uint32_t classID) : DDLClass(classID) {}
    static bool RegisterClass(std::uint32_t classID);
    // The orientation and the position are checked as they arrive.
    bool DeclareDatasets(std::uint32_t flag) override;
};

class Character : public net::ddl::DDLObject<Character, Duplicated3DObject> {
public:
    static constexpr const char* kClassName = "Character";
    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }
};

using CharacterDOClass = net::ddl::DDLClass<Character, Duplicated3DObjectDOClass>;
