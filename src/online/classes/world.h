// The host's world object: a duplicated object without datasets that the
// host creates from its well-known entry and publishes before it opens its
// session.
#pragma once

#include <tuple>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/objects/root_do.h"

class World : public net::ddl::DDLObject<World, net::RootDO> {
public:
    static constexpr const char* kClassName = "World";
    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }

    bool HasFirstClassFlag() const override { return true; }

    // The master of the well-known world object (not yet published); null,
    // with 0xE0030007 signalled, when the entry is not of the World class.
    static World* CreateWellKnown();
    static net::DOHandle GetWellKnownHandle();
    static void SetWellKnownHandle(net::DOHandle handle);
    static std::uint32_t GetClassID();
};

using WorldDOClass = net::ddl::DDLClass<World, net::RootDOClass>;
