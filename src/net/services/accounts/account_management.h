// Account management (protocol 25): creating an account and changing the
// password, each as a job that first hashes the password into the user key
// (whose hexadecimal text is what travels, sealed to the back end's key for
// a new account); and account creation for a
// player without an account, which logs in as "guest" to do it.
#pragma once

#include <cstdint>
#include <vector>

#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class AccountManagementProtocol : public ServiceProtocol {
public:
    enum Method : std::uint32_t { CreateAccount = 1, ChangePassword = 4, LookUpAccount = 6 };

    AccountManagementProtocol() : ServiceProtocol(25) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;

    // Return value: the result code (Result).
    bool CallCreateAccount(CallContext* call, const String& userName, const String& keyText, std::uint32_t value,
                           const String& email, Result* outcome);
    // Return value: bool.
    bool CallChangePassword(CallContext* call, const String& keyText, bool* done);
    // Return value: String.
    bool CallLookUpAccount(CallContext* call, std::uint32_t id, String* text);
};

class AccountManagementClient : public ServiceClient {
public:
    static constexpr const char* kGuestName = "guest";

    AccountManagementClient();
    ~AccountManagementClient() override;

    bool RegisterProtocols() override;

    // An empty user name asks for a password change of the logged-in
    // account, which needs the old password (ChangePassword): without it the
    // call fails with 0x8001000D and nothing is sent.
    // The outcome receives the server's result code. A new account's key is
    // sealed to the server's key (SetServerKey); without one the call fails
    // with 0x8001000D and nothing is sent.
    bool CreateAccount(CallContext* call, Result* outcome, const char* userName, const char* password,
                       std::uint32_t value, const char* email);
    // Changes the logged-in account's password: the new key goes sealed with
    // the key of the old password. The call fails with 0x80030065 when the
    // back end did not take it (the old password wrong); `changed` receives
    // its answer.
    bool ChangePassword(CallContext* call, bool* changed, const char* oldPassword, const char* newPassword);
    // Logs in as "guest" with the guest password, creates the account, logs
    // the guest out; the call ends with the creation's outcome. With a pinned
    // key, a back end whose login names another key gets nothing and the
    // call fails with 0x8003006A. `seenKey` (when given, written as the call
    // ends) receives the key the back end named and the seal used: empty
    // when it named none or another than the pinned one.
    static bool RegisterNewAccount(CallContext* call, const char* guestPassword, const char* host, std::uint16_t port,
                                   const char* userName, const char* password, std::uint32_t value,
                                   const char* email, const std::vector<std::uint8_t>& pinnedKey = {},
                                   std::vector<std::uint8_t>* seenKey = nullptr);
    bool CallLookUpAccount(CallContext* call, std::uint32_t id, String* text);

    AccountManagementProtocol* GetProtocol() const { return m_pProtocol; }
    // The back end's public key (32 bytes) that new accounts' keys are
    // sealed to, as its login answer names it.
    void SetServerKey(const std::vector<std::uint8_t>& key) { m_serverKey = key; }

private:
    AccountManagementProtocol* m_pProtocol;
    std::vector<std::uint8_t> m_serverKey;
};

}  // namespace net
