// What the game's online layer reads from the network and from its settings:
// the first byte picks the reader (the match gathering through the gathering
// registry, the car's four datasets and its checked place and direction, the
// game protocol's answers, a back-end event, a key blob); the rest is the
// input. Nothing it says may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/notifications/notification_events.h"
#include "online/classes/net_car.h"
#include "online/classes/zept_online_game.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_notifications.h"
#include "online/lobby/net_lobby_backend.h"
#include "platform/crypt/wincrypt.h"

namespace {

std::string& keyDirectory()
{
    static std::string path;
    return path;
}

struct World {
    HCRYPTPROV provider = 0;
    HCRYPTKEY exchange = 0;
    ClientProtocol* protocol = new ClientProtocol;
    NetLobbyBackend lobby;

    World()
    {
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        // The key container of the run lives in a directory of its own.
        char pattern[] = "/tmp/zept-fuzz-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            keyDirectory() = dir;
            setenv("XDG_CONFIG_HOME", dir, 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(keyDirectory(), ignored);
            });
        }
        CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET);
        CryptGenKey(provider, AT_KEYEXCHANGE, 0, &exchange);
        net::GatheringPrototypeRegistry::Acquire();
        net::GatheringPrototypeRegistry::GetInstance()->Register(new ZEPTOnlineGame);
    }
};

World& world()
{
    static World* instance = new World;
    return *instance;
}

template <class D>
void readDataSet(net::Message& message)
{
    D dataSet;
    net::ddl::ReadFields(dataSet, message);
}

template <class D, bool (*Usable)(const D&)>
void readChecked(net::Message& message)
{
    CheckedDataSetHandler<D, Usable> handler;
    D dataSet;
    handler.Read(nullptr, &dataSet, message, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    World& w = world();
    auto* message = new net::Message;
    message->AppendBytes(data + 1, static_cast<std::uint32_t>(size - 1));
    message->RewindExtraction();
    switch (data[0] % 10) {
    case 0: {
        net::Gathering* gathering = nullptr;
        if (net::GatheringPrototypeRegistry::GetInstance()->ReadGathering(*message, &gathering) && gathering)
            gathering->ReleaseRef();
        break;
    }
    case 1: readDataSet<CarDescription>(*message); break;
    case 2: readChecked<CarPosition, &carPositionUsable>(*message); break;
    case 3: readDataSet<CarStats>(*message); break;
    case 4: readDataSet<CrashData>(*message); break;
    case 5: readChecked<net::EOrientation, &carDirectionUsable>(*message); break;
    case 6: readChecked<net::EPosition, &carPlaceUsable>(*message); break;
    case 7: {
        auto* call = new net::ProtocolCallContext;
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> rows;
        call->AddReturnValuePointer(&names);
        call->AddReturnValuePointer(&rows);
        w.protocol->ReadResponse(*message, call);
        call->ReleaseRef();
        break;
    }
    case 8: {
        // Posted as the handler posts it (the queue keeps a bounded number),
        // and a game message run by its type.
        auto* event = new net::NotificationEvent;
        if (event->Extract(*message)) {
            LobbyNotificationHandler handler(&w.lobby);
            handler.ProcessNotificationEvent(event);
            NetLobby_DispatchGameMessage(event->GetType(), event->GetSubType(), event->m_uiFirst, event->m_uiSecond,
                                         event->m_strText.CStr());
        }
        event->ReleaseRef();
        break;
    }
    default: {
        HCRYPTKEY key = 0;
        if (CryptImportKey(w.provider, data + 1, static_cast<DWORD>(size - 1), w.exchange, 0, &key))
            CryptDestroyKey(key);
        break;
    }
    }
    // Reading past the end is never taken for a success.
    const std::uint32_t end = message->GetBuffer()->GetContentSize();
    if (message->GetReadPosition() > end && message->GetLastExtractionResult().IsSuccess())
        __builtin_trap();
    message->ReleaseRef();
    return 0;
}
