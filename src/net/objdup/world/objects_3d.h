// Duplicated classes for objects that live in a 3D world: an object with an
// extrapolated orientation and position and a resource id, and three kinds
// of it: characters, landscape elements and items that have an owner.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/world/extrapolation.h"

namespace net {

struct ResourceRecord {
    static constexpr const char* kTypeName = "ResourceID";
    std::uint32_t m_uiResourceID = 0;
    static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_uiResourceID", &ResourceRecord::m_uiResourceID)); }
};

struct OwnerRecord {
    static constexpr const char* kTypeName = "ItemOwnership";
    std::uint32_t m_hOwner = 0;
    static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_hOwner", &OwnerRecord::m_hOwner)); }
};

class Duplicated3DObject : public ddl::DDLObject<Duplicated3DObject, RootDO> {
public:
    static constexpr const char* kClassName = "Duplicated3DObject";

    // The Euclidean distance between the two positions; -1 for an object
    // that is no 3D object.
    float EstimateTo(DuplicatedObject* other) override;
    float GetDistance(DuplicatedObject* other) { return EstimateTo(other); }

    // The values at a session time, from what arrived (the current values on
    // the master).
    bool ExtrapolatePosition(TimeValue time, float (&out)[3]) { return m_dsPosition.Extrapolate(time, out); }
    bool ExtrapolateOrientation(TimeValue time, float (&out)[3]) { return m_dsOrientation.Extrapolate(time, out); }

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(ddl::DataSet<&Duplicated3DObject::m_dsOrientation>{1, "m_dsOrientation"},
                               ddl::DataSet<&Duplicated3DObject::m_dsPosition>{2, "m_dsPosition"},
                               ddl::DataSet<&Duplicated3DObject::m_dsResourceID>{3, "m_dsResourceID"});
    }

    EOrientation m_dsOrientation;
    EPosition m_dsPosition;
    ResourceRecord m_dsResourceID;
};

using Duplicated3DObjectDOClass = ddl::DDLClass<Duplicated3DObject, RootDOClass>;

class Character : public ddl::DDLObject<Character, Duplicated3DObject> {
public:
    static constexpr const char* kClassName = "Character";
    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }
};

class LandscapeElement : public ddl::DDLObject<LandscapeElement, Duplicated3DObject> {
public:
    static constexpr const char* kClassName = "LandscapeElement";
    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }
};

class Item : public ddl::DDLObject<Item, Duplicated3DObject> {
public:
    static constexpr const char* kClassName = "Item";
    // How long the answer of a call that moves the item waits for the move.
    static constexpr std::uint32_t kMigrationWaitMs = 100;

    // "ChangeOwner": the owner becomes the new one when it is the expected
    // one and the caller's station masters the current owner; the item
    // moves to the station, when one is given.
    void OnChangeOwner(CallMethodOperation& op, std::uint32_t expectedOwner, std::uint32_t newOwner,
                       std::uint32_t station, bool* changed);
    bool ChangeOwner(DOHandle expectedOwner, DOHandle newOwner, DOHandle station, CallMethodOperation& op);

    static constexpr auto Methods() { return std::make_tuple(ddl::Call<&Item::OnChangeOwner>{"ChangeOwner"}); }
    static constexpr auto DataSets()
    {
        return std::make_tuple(ddl::DataSet<&Item::m_dsOwner>{4, "m_dsOwner"});
    }

    OwnerRecord m_dsOwner;
};

using CharacterDOClass = ddl::DDLClass<Character, Duplicated3DObjectDOClass>;
using LandscapeElementDOClass = ddl::DDLClass<LandscapeElement, Duplicated3DObjectDOClass>;
using ItemDOClass = ddl::DDLClass<Item, Duplicated3DObjectDOClass>;

// The two optional modules an application names in its registration hook:
// the 3D object itself, then its three kinds.
class Object3DModule : public DDLRegistration {
public:
    Object3DModule() : DDLRegistration(false) {}
    void RegisterClasses() override;
};

class Object3DKindsModule : public DDLRegistration {
public:
    Object3DKindsModule() : DDLRegistration(false) {}
    void RegisterClasses() override;
};

// Links both modules (once per process).
void Register3DObjectModules();

}  // namespace net
