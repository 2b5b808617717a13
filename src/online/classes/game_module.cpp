/*
 * Gives the car and world classes their ids when the networking layer calls RegisterClasses, and
 * links that module in from onlineRegisterModules.
 */
#include "online/classes/game_module.h"

#include "net/objdup/classes/registration.h"
#include "online/classes/net_car.h"
#include "net/objdup/world/objects_3d.h"
#include "online/classes/world.h"

namespace {

class GameDDLModule : public net::DDLRegistration {
public:
    GameDDLModule() : net::DDLRegistration(true) {}

    void RegisterClasses() override
    {
        // Read once, before the counter moves, so all ids share one base: from 10, the car gets 14
        // and the world 15.
        const std::uint32_t first = net::DDLRegistration::GetNextClassID();
        NetCarDOClass::RegisterClass(first + onlineNetCarClassOffset);
        WorldDOClass::RegisterClass(first + onlineWorldClassOffset);
        net::DDLRegistration::AdvanceClassIDs(onlineClassCount);
        // Must use the same id the world class was registered under.
        World::SetWellKnownHandle(net::WellKnownObject::Register(first + onlineWorldClassOffset));
    }
};

GameDDLModule gameModule;

}  // namespace

void onlineRegisterModules()
{
    net::SetApplicationName(onlineApplicationName);
    // Modules register newest first: the 3D object classes before the car.
    gameModule.Register();
    net::Register3DObjectModules();
}
