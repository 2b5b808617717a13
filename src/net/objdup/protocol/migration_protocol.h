// The core's own server protocol, carried inside DOPROTOCOL messages: it
// changes the master of an object on request (method 1), brings an object's
// datasets to a station, creating the duplica when the station has none
// (method 2), and does both at once (method 3). It answers the requesting
// station with a CALL_OUTCOME.
#pragma once

#include <cstdint>
#include <vector>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/do_ref.h"

namespace net {

class CallContext;
class Message;

class MigrationProtocol : public ServerProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 1;
    enum Method : std::uint32_t { ChangeMaster = 1, Migrate = 2, MigrateAndConfirm = 3 };

    MigrationProtocol();
    const char* GetClassNameString() const override { return "MigrationProtocol"; }

    // Each appends the call id (0 without a call), the method id and the
    // fields; false when the call cannot start.
    static bool WriteRequest1(Message& message, CallContext* call, std::uint16_t callID, DOHandle source,
                              DOHandle object, DOHandle targetStation, std::uint8_t sequence,
                              const std::vector<DOHandle>& stations);
    static bool WriteRequest2(Message& message, CallContext* call, DOHandle object, DOHandle master,
                              std::uint8_t flag, const Message& dataSets);
    static bool WriteRequest3(Message& message, CallContext* call, std::uint16_t callID, DOHandle newMaster,
                              DOHandle object, std::uint8_t flag, const Message& dataSets,
                              const std::vector<DOHandle>& stations);

    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;

    // Changes the object's master and answers the origin with CALL_OUTCOME.
    virtual bool ProcessMigrationRequest(DOHandle origin, DOHandle object, DOHandle newMaster,
                                         std::uint16_t callID, const std::vector<DOHandle>& stations,
                                         std::uint8_t flag);
    // Brings the datasets to the object (a new duplica when it is not here).
    virtual bool MigrateObject(DOHandle origin, DOHandle object, Message& dataSets, std::uint8_t flag,
                               DOHandle newMaster);
    virtual bool MigrateAndConfirmObject(DOHandle origin, DOHandle object, Message& dataSets, std::uint8_t flag,
                                         DOHandle newMaster, std::uint16_t callID,
                                         const std::vector<DOHandle>& stations);

    // The lists and byte blocks of the requests, bounded by the message.
    static bool ExtractHandles(Message& message, std::vector<DOHandle>& handles);
    static bool ExtractBytes(Message& message, Message& target);
};

}  // namespace net
