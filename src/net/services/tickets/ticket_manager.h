// Runs the ticket login and the ticket requests of an authentication client
// as jobs, and keeps the tickets it got by target principal.
#pragma once

#include <cstdint>
#include <map>

#include "net/runtime/net_string.h"
#include "net/services/common/data_holder.h"

namespace net {

class AuthenticationClient;
class CallContext;
class Ticket;
struct ConnectionData;
struct LoginTrust;

class TicketManager {
public:
    explicit TicketManager(AuthenticationClient* client);
    ~TicketManager();
    TicketManager(const TicketManager&) = delete;
    TicketManager& operator=(const TicketManager&) = delete;

    // Authenticates the user: the login call, the user key derived from the
    // password and the principal id of the answer, and the check that the
    // answer's ticket opens with it. A wrong password ends the call with
    // CallSuccess 0x8003006A and the login outcome 0x80030065. A back end
    // that sends a challenge gets the proof sealed to its key (the trust's
    // pinned one, else the one it names: a named key other than the pinned
    // one, or none, ends the call with CallFailure 0x8003006A); the trust
    // (may be null) gets what the login learns while the call waits.
    bool Login(CallContext* call, Result* loginOutcome, const String& userName, const char* password,
               std::uint32_t* pid, ConnectionData* connectionData, const DataHolder& extra, String* text,
               LoginTrust* trust = nullptr);
    // A ticket from requester to target: from the cache, or asked of the
    // authentication service. The caller gets a reference.
    bool AcquireTicket(CallContext* call, std::uint32_t requester, std::uint32_t target, Ticket** ticket);

    // Under the core lock. Null when none; no reference.
    Ticket* FindCached(std::uint32_t target) const;
    // Takes a reference; replaces an older ticket of the target.
    void Cache(Ticket* ticket);
    void ClearCache();
    AuthenticationClient* GetClient() const { return m_pClient; }

private:
    AuthenticationClient* m_pClient;
    std::map<std::uint32_t, Ticket*> m_mapCache;
};

}  // namespace net
