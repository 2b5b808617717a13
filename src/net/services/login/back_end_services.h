// One user's login to the back end: authentication over a plain PRUDP
// connection, the ticket exchange, the secure connection, an optional special
// connection and the registration of the station's URLs, as a job that ends
// the caller's call; the logout undoes it step by step, and terminate waits
// for pending work and logs out when needed.
//
// A login never runs longer than its time-out: a step still waiting when the
// time is up is cancelled and the login fails with 0x80050008, so a caller
// that waits GetLoginTimeout() plus a little always sees the outcome.
#pragma once

#include <cstdint>

#include "net/runtime/call_context.h"
#include "net/runtime/net_string.h"
#include "net/services/common/data_holder.h"

namespace net {

class AuthenticationClient;
class BackEndTextProtocol;
class Credentials;
class Job;
class NotificationEventManager;
class NotificationHandler;
class SecureConnectionClient;
class StreamManager;
struct LoginTrust;

class BackEndServices {
public:
    static constexpr std::uint32_t kDefaultLoginTimeoutMs = 30000;
    static constexpr std::uint16_t kDefaultPort = 30080;
    // The PRUDP stream type of every connection to the back end.
    static constexpr std::uint8_t kStreamType = 3;

    // How long the destructor waits for a terminate it has to start.
    static constexpr std::int32_t kDestroyWaitMs = 4000;

    BackEndServices();
    // With credentials or a login still present, cuts the login short and
    // terminates, waiting kDestroyWaitMs at most; jobs that outlive the
    // wait end their calls without touching this object.
    ~BackEndServices();
    BackEndServices(const BackEndServices&) = delete;
    BackEndServices& operator=(const BackEndServices&) = delete;

    // The caller's credentials pointer receives the login's credentials
    // (no reference: they stay valid until the logout). False when a job
    // runs or the call cannot start. The trust (LoginTrust, may be null)
    // gives the key to seal the proof to and the device's token, and gets
    // what the login learned (the token to keep, the wait of a refused try)
    // when the call ends; it must live as long as the call.
    bool Login(CallContext* call, Result* outcome, const char* userName, const char* password, const char* host,
               std::uint16_t port, Credentials** credentials, const DataHolder* extra = nullptr,
               String* text = nullptr, LoginTrust* trust = nullptr);
    bool Login(CallContext* call, const char* userName, const char* password, const char* host,
               std::uint16_t port, Credentials** credentials)
    {
        return Login(call, nullptr, userName, password, host, port, credentials);
    }
    bool Logout(CallContext* call, Credentials* credentials);
    bool StartLogout(CallContext* call, Credentials* credentials);
    bool Terminate(CallContext* call);

    bool IsLoggedIn() const;
    bool IsLoginPending() const;
    bool IsLogoutPending() const;
    AuthenticationClient* GetAuthenticationClient() const;
    SecureConnectionClient* GetSecureConnectionClient() const;

    bool RegisterNotificationHandler(NotificationHandler* handler);
    bool UnregisterNotificationHandler(NotificationHandler* handler);
    bool RegisterNotificationEventManager();
    void UnregisterNotificationEventManager();
    NotificationEventManager* GetNotificationManager() const { return m_pNotificationManager; }

    // The text (at most 127 characters) whose byte sum keys the back-end
    // stream's packets.
    static void SetAccessKey(const char* key);

    void SetLoginTimeout(std::uint32_t ms) { m_uiLoginTimeoutMs = ms; }
    std::uint32_t GetLoginTimeout() const { return m_uiLoginTimeoutMs; }
    // Nonzero keeps the text protocol (id 1) of the login's broker.
    void SetNotificationFlag(std::uint32_t flag);
    std::uint32_t GetNotificationFlag() const { return m_uiNotificationFlag; }
    Credentials* GetCredentials() const { return m_pCredentials; }
    // The last text the back end sent on the text protocol.
    String GetLastText() const;

    // For the jobs.
    StreamManager* CreateSecureStream();
    void CreateNotificationHandler();
    void DestroyNotificationHandler();
    void ReleaseCredentials();
    static void OnText(const String& text, void* owner);

private:
    friend class JobBackEndServicesLogin;
    friend class JobBackEndServicesLogout;
    friend class JobBackEndServicesTerminate;

    // True when a job of the slot runs; a finished one is released.
    bool Busy(Job** slot);
    // Under the core lock: whether the services of the serial still exist.
    static bool IsAlive(std::uint64_t serial);

    std::uint64_t m_uiSerial;
    Credentials* m_pCredentials = nullptr;
    std::uint16_t m_uiInstanceHandle = 0;
    std::uint8_t m_byInstanceFlag = 0;
    std::uint32_t m_uiFlags = 1;
    BackEndTextProtocol* m_pTextProtocol = nullptr;
    NotificationEventManager* m_pNotificationManager = nullptr;
    std::uint32_t m_uiNotificationFlag = 0;
    std::uint32_t m_uiLoginTimeoutMs = kDefaultLoginTimeoutMs;
    Job* m_pLoginJob = nullptr;
    Job* m_pLogoutJob = nullptr;
    Job* m_pTerminateJob = nullptr;
    String m_strLastText;
};

}  // namespace net
