// The server side of every back-end protocol. Each handler reads its
// parameters with bounds, answers with the values the clients decode, and
// fails a request it cannot serve with a code: 0x8001000A for malformed or
// unknown ids, 0x80010006 for what the caller may not do, 0x80030002 for a
// caller that has not logged in, 0x80010002 for a method the protocol does
// not have.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "backend/query.h"
#include "backend/server.h"
#include "net/runtime/buffer.h"
#include "net/services/clients/records.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/notifications/notification_events.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"
#include "net/transport/prudp_end_point.h"

namespace backend {

namespace code = net::BackEndCode;
using net::Message;
namespace wire = net::wire;
namespace note = net::NotificationType;

namespace {

constexpr std::uint32_t kAuthenticationPID = 1;
constexpr std::size_t kMaxNameLength = 16;
constexpr std::size_t kMaxEmailLength = 128;
constexpr std::size_t kMaxTypeNameLength = 64;
constexpr std::size_t kMaxDescriptionLength = 256;
constexpr std::uint32_t kMaxGatheringBytes = 16384;
constexpr std::uint32_t kMaxResults = 100;
constexpr std::uint32_t kMaxURLs = 16;
constexpr std::uint32_t kMaxReports = 8;
constexpr std::uint32_t kStatsValueCount = 10;
constexpr std::uint32_t kMaxLookUps = 100;
constexpr std::uint32_t kLeaderboardRows = 1000;
constexpr std::size_t kMaxJoinMessageLength = 64;
constexpr std::size_t kKeySize = 16;
// A key sealed with another: the key and the seal's 16-byte check.
constexpr std::size_t kSealedKeySize = 32;
constexpr std::uint32_t kMaxRankingMemberships = 16;
// Rankings and other lasting gatherings are the server's.
constexpr std::uint32_t kServerOwner = 0;
// One ranking per car class, in class order.
constexpr const char* kRankingKeys[3] = {"TF", "FC", "PC"};
// Where the password hash sits in the match gathering's own bytes, and what
// searchers get there instead: 1 for a match with a password.
constexpr std::size_t kPasswordHashOffset = 33;
constexpr std::uint64_t kPasswordMark = 1;
// What one race can produce: seconds and miles an hour.
constexpr float kMinReaction = -10.0f, kMaxReaction = 60.0f;
constexpr float kMaxElapsed = 120.0f;
constexpr float kMaxTrapSpeed = 500.0f;
// A run with a result covered the quarter mile: no faster than at the
// highest trap speed all the way (1,320 feet at 500 mph).
constexpr float kMinFinishedElapsed = 1.8f;
// How far the server's clock and a game's race clock may differ over a
// race.
constexpr std::int64_t kClockSlackMs = 500;

std::string text(const net::String& value)
{
    return value.CStr() ? value.CStr() : "";
}

// The player of a secure connection that proved its session key.
std::uint32_t callerPID(const Session* session)
{
    return session && session->secure && session->proven ? session->pid : 0;
}

// A player's own account, not the public guest.
bool isPlayer(std::uint32_t pid)
{
    return pid >= Store::kFirstPID;
}

// Whether the address and port the server sees are the station's own first
// URL's.
bool sameStation(const net::StationURL& seen, const net::StationURLList& own)
{
    if (own.empty())
        return true;
    char seenAddress[net::StationURL::kValueSize] = {}, ownAddress[net::StationURL::kValueSize] = {};
    seen.GetAddress(seenAddress, sizeof seenAddress);
    own.front().GetAddress(ownAddress, sizeof ownAddress);
    return std::strcmp(seenAddress, ownAddress) == 0 && seen.GetPortNumber() == own.front().GetPortNumber();
}

// A station's address goes only to its peers: the player itself, players in
// a gathering with it, or who may join the match it hosts now.
bool mayReach(Store& store, std::uint32_t pid, std::uint32_t other)
{
    return other == pid ||
           (isPlayer(pid) && (store.ShareGathering(pid, other) || store.MayJoinMatchOf(other, pid)));
}

bool within(std::uint32_t bits, float low, float high)
{
    float value = StatFloat(bits);
    return std::isfinite(value) && value >= low && value <= high;
}

// A record one race can produce: win, loss and tie at most one of them and
// none when disqualified, times and speed in range, the unused words 0.
bool plausibleRecord(const StatsValues& r)
{
    const std::uint32_t* v = r.v;
    for (int i : {0, 1, 2, 7, 8})
        if (v[i] > 1)
            return false;
    if (v[0] + v[1] + v[2] > 1 || (v[0] && v[7]) || v[5] != 0 || v[9] != 0)
        return false;
    const float elapsedFloor = v[0] + v[1] + v[2] ? kMinFinishedElapsed : 0.0f;
    return within(v[3], kMinReaction, kMaxReaction) && within(v[4], elapsedFloor, kMaxElapsed) &&
           within(v[6], 0.0f, kMaxTrapSpeed);
}

// W, L, T or none for a record's win, loss and tie.
char resultOf(const StatsValues& r)
{
    return r.v[0] ? 'W' : r.v[1] ? 'L' : r.v[2] ? 'T' : '-';
}

// The results two racers' records can have together: one wins and the other
// loses or is out, both tie, or both are out.
bool possibleResults(const StatsValues& a, const StatsValues& b)
{
    const std::string pair{resultOf(a), resultOf(b)};
    for (const char* possible : {"WL", "LW", "TT", "W-", "-W", "--"})
        if (pair == possible)
            return true;
    return false;
}

// The longest run of the records, reaction (when late) and elapsed time, in
// milliseconds.
std::int64_t longestRunMs(const std::vector<std::pair<std::uint32_t, StatsValues>>& records)
{
    double longest = 0.0;
    for (const auto& [pid, r] : records)
        longest = std::max(longest, std::max(0.0, double(StatFloat(r.v[3]))) + double(StatFloat(r.v[4])));
    return static_cast<std::int64_t>(longest * 1000.0);
}

// What the race's booking is for the reporter, with the server's times.
Booking bookingFor(BackEndServer* server, std::uint32_t gathering, std::uint32_t reporter)
{
    DecisionTimes times;
    times.timeOutMs = std::int64_t{server->GetOptions().reportTimeOutSeconds} * 1000;
    times.leaveGraceMs = std::int64_t{server->GetOptions().leaveGraceSeconds} * 1000;
    auto online = [](void* context, std::uint32_t pid) {
        return static_cast<BackEndServer*>(context)->FindSecureSession(pid) != nullptr;
    };
    return server->GetStore().BookingFor(gathering, reporter, server->Now(), times, online, server);
}

// The ranking key of a match gathering's car class.
const char* rankingKeyOf(std::uint32_t carType)
{
    return kRankingKeys[carType == 2 ? 2 : carType == 1 ? 1 : 0];
}

// "<car selection>;<password hash>": the text that goes on to the host and
// the proof of the password, 0 when none.
std::string splitJoinMessage(const std::string& message, std::uint32_t* proof)
{
    *proof = 0;
    std::size_t at = message.find(';');
    if (at == std::string::npos)
        return message;
    const char* digits = message.c_str() + at + 1;
    char* end = nullptr;
    unsigned long long value = std::strtoull(digits, &end, 10);
    if (end != digits && *end == '\0' && value <= 0xFFFFFFFFull)
        *proof = static_cast<std::uint32_t>(value);
    return message.substr(0, at);
}

bool isCompetitionType(const std::string& type)
{
    return type == "Ranking" || type == "Competition" || type == "Tournament";
}

// 1 to 16 printable characters, not starting or ending with a space.
bool validName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.front() == ' ' || name.back() == ' ')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The 32 lowercase hexadecimal digits of a 16-byte key (or, with size, the
// digits of that many bytes).
bool keyFromText(const std::string& hex, std::vector<std::uint8_t>* key, std::size_t size = 16)
{
    if (hex.size() != 2 * size)
        return false;
    key->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        key->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

net::Key userKeyOf(const Account& account)
{
    net::Key base(account.key.data(), static_cast<std::uint32_t>(account.key.size()));
    net::Key user;
    net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, account.pid, base, &user);
    return user;
}

bool seal(const net::Key& key, net::Buffer& buffer)
{
    net::KerberosAuthentication cipher;
    return cipher.SetKey(key) && cipher.Seal(buffer);
}

// What the key opens of the sealed bytes; empty when it does not open.
std::vector<std::uint8_t> openWithKey(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& sealed)
{
    net::Buffer buffer(static_cast<std::uint32_t>(sealed.size() + 1));
    net::KerberosAuthentication cipher;
    if (key.empty() || !buffer.Write(sealed.data(), static_cast<std::uint32_t>(sealed.size()), 0) ||
        !cipher.SetKey(net::Key(key.data(), static_cast<std::uint32_t>(key.size()))) || !cipher.Open(buffer))
        return {};
    return std::vector<std::uint8_t>(buffer.GetContentPtr(), buffer.GetContentPtr() + buffer.GetContentSize());
}

// The gathering as the clients read it: the type, a byte count, the base
// fields as this player sees them, then the class's own bytes.
bool writeGathering(Message& out, const GatheringRow& row, std::uint32_t participating)
{
    net::Gathering base;
    base.m_idMyself = row.id;
    base.m_pidOwner = row.owner;
    base.m_uiParticipating = participating;
    base.m_uiMinParticipants = row.minParticipants;
    base.m_uiMaxParticipants = row.maxParticipants;
    base.m_uiPolicy = row.policy;
    base.m_uiPolicyArgument = row.policyArgument;
    base.m_uiFlags = row.flags;
    base.m_uiState = row.state;
    base.m_strDescription = net::String(row.description.c_str());
    // Searchers learn only that a match has a password; the server checks it.
    std::vector<std::uint8_t> bytes = row.body;
    if (row.type == "ZEPTOnlineGame" && bytes.size() >= kPasswordHashOffset + 8) {
        std::uint8_t* hash = bytes.data() + kPasswordHashOffset;
        bool set = std::any_of(hash, hash + 8, [](std::uint8_t b) { return b != 0; });
        for (int i = 0; i < 8; ++i)
            hash[i] = set ? static_cast<std::uint8_t>(kPasswordMark >> (8 * i)) : 0;
    }
    Message* body = new Message;
    bool ok = body && base.Add(*body) &&
              (bytes.empty() || body->AppendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    if (ok) {
        std::uint32_t size = body->GetPayloadSize();
        ok = wire::AppendString(out, row.type.c_str()) && out.AppendU32(size) &&
             out.AppendBytes(body->GetBuffer()->GetContentPtr() + Message::kHeaderSize, size);
    }
    if (body)
        body->ReleaseRef();
    return ok;
}

// The match fields of the game's gathering, from the bytes after the base.
bool readMatchFields(const std::vector<std::uint8_t>& body, MatchFields* fields)
{
    if (body.size() < MatchFields::kWireSize)
        return false;
    Message* message = new Message;
    if (!message)
        return false;
    bool ok = message->AppendBytes(body.data(), MatchFields::kWireSize);
    message->RewindExtraction();
    std::uint32_t air = 0, surface = 0, humidity = 0;
    ok = ok && message->ExtractU32(&fields->carType) && message->ExtractU32(&fields->hostCar) &&
         message->ExtractU32(&fields->difficulty) && message->ExtractU32(&fields->level) &&
         message->ExtractU32(&fields->cloudCover) && message->ExtractU8(&fields->dayTime) &&
         message->ExtractU32(&air) && message->ExtractU32(&surface) && message->ExtractU32(&humidity) &&
         message->ExtractU64(&fields->passwordHash) && message->ExtractU64(&fields->leagueHash);
    message->ReleaseRef();
    std::memcpy(&fields->airTemp, &air, 4);
    std::memcpy(&fields->surfaceTemp, &surface, 4);
    std::memcpy(&fields->humidity, &humidity, 4);
    return ok;
}

// Reads a typed gathering as a client registers it.
std::uint32_t readRegistration(Message& request, std::uint32_t owner, GatheringRow* row, MatchFields* match,
                               bool* isMatch)
{
    net::String type;
    if (!wire::ExtractString(request, &type))
        return code::kInvalidParameters;
    std::uint32_t count = 0;
    if (!wire::ExtractCount(request, 1, &count) || count > kMaxGatheringBytes)
        return code::kInvalidParameters;
    std::vector<std::uint8_t> bytes(count);
    if (count && !request.ExtractU8Array(bytes.data(), count))
        return code::kInvalidParameters;
    row->type = text(type);
    if (row->type.empty() || row->type.size() > kMaxTypeNameLength)
        return code::kInvalidParameters;
    Message* inner = new Message;
    if (!inner)
        return code::kInvalidParameters;
    net::Gathering base;
    bool ok = (count == 0 || inner->AppendBytes(bytes.data(), count));
    inner->RewindExtraction();
    ok = ok && base.Extract(*inner);
    std::uint32_t at = inner->GetReadPosition() - Message::kHeaderSize;
    inner->ReleaseRef();
    if (!ok)
        return code::kInvalidParameters;
    row->owner = owner;
    row->minParticipants = base.m_uiMinParticipants;
    row->maxParticipants = base.m_uiMaxParticipants;
    row->policy = base.m_uiPolicy;
    row->policyArgument = base.m_uiPolicyArgument;
    row->flags = base.m_uiFlags;
    row->description = text(base.m_strDescription);
    if (row->description.size() > kMaxDescriptionLength)
        return code::kInvalidParameters;
    row->body.assign(bytes.begin() + at, bytes.end());
    row->persistent = isCompetitionType(row->type);
    *isMatch = row->type == "ZEPTOnlineGame";
    if (*isMatch && !readMatchFields(row->body, match))
        return code::kInvalidParameters;
    return code::kSuccess;
}

class AuthenticationHandler : public ServiceHandler {
public:
    explicit AuthenticationHandler(BackEndServer* server) : ServiceHandler(server, 10) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        switch (method) {
        case 1:
        case 2: {
            net::String name;
            if (!wire::ExtractString(request, &name))
                return code::kInvalidParameters;
            // 10/2's extra data: the sealed proof of the account key, or
            // data that is read past.
            std::vector<std::uint8_t> proof;
            if (method == 2) {
                net::String type;
                net::Buffer bytes(64);
                if (!wire::ExtractString(request, &type) || !wire::ExtractBytes(request, &bytes))
                    return code::kInvalidParameters;
                if (text(type) == net::LoginProof::kTypeName &&
                    bytes.GetContentSize() <= net::ChallengeProof::kMaxBytes)
                    proof.assign(bytes.GetContentPtr(), bytes.GetContentPtr() + bytes.GetContentSize());
            }
            if (!session || session->secure)
                return code::kNotAuthenticated;
            return Login(text(name), proof, session, result);
        }
        case 3: {
            std::uint32_t requester = 0, target = 0;
            if (!request.ExtractU32(&requester) || !request.ExtractU32(&target))
                return code::kInvalidParameters;
            return Ticket(requester, target, session, result);
        }
        case 4: {
            net::String name;
            if (!wire::ExtractString(request, &name))
                return code::kInvalidParameters;
            // Only a player who logged in (proved its key) looks names up.
            if (!session || !isPlayer(session->secure ? callerPID(session) : session->pid))
                return code::kNotAuthenticated;
            auto account = m_pServer->GetStore().FindAccountByName(text(name));
            return result.AppendU32(account ? account->pid : 0) ? code::kSuccess : code::kInvalidParameters;
        }
        default:
            return code::kUnknownMethod;
        }
    }

private:
    // A ticket sealed with a player's key lets whoever holds it test
    // password guesses at leisure: it goes only to a login that proved the
    // key with its connection's challenge, and is sealed with the key and
    // the login's secret together, which no listener has (the proof came
    // sealed to the server's key). Each challenge serves one try; wrong ones
    // make the source address and the account wait, or the device alone
    // when the account trusts it.
    std::uint32_t Login(const std::string& name, const std::vector<std::uint8_t>& sealed, Session* session,
                        Message& result)
    {
        auto account = m_pServer->GetStore().FindAccountByName(name);
        const std::uint32_t pid = account ? account->pid : 0;
        std::vector<std::uint8_t> challenge;
        challenge.swap(session->loginChallenge);
        net::LoginProofContents contents;
        const bool opened = !challenge.empty() && !sealed.empty() &&
                            net::LoginProof::Open(m_pServer->GetSealReceiver(), sealed, &contents);
        const std::string device = opened ? m_pServer->TrustedDevice(pid, contents.deviceToken) : std::string();
        std::uint32_t outcome = code::kSuccess;
        std::string answerText = net::PublicSeal::KeyText(m_pServer->GetSealPublicKey());
        if (const std::int64_t wait = m_pServer->LoginWait(session, pid, device); wait > 0) {
            // Refused before anything is looked at; the player is told how
            // long it waits.
            m_pServer->LoginHeld();
            outcome = code::kTooManyUsers;
            answerText += net::LoginProof::WaitText(wait);
        } else if (!account) {
            // A name of nobody is a try like a wrong password, however it
            // came: names are not told apart for free.
            m_pServer->LoginFailed(session, 0, device);
            outcome = code::kInvalidUsername;
        } else if (!opened ||
                   !net::ChallengeProof::Matches(
                       net::ChallengeProof::Make(
                           net::Key(account->key.data(), static_cast<std::uint32_t>(account->key.size())), challenge),
                       contents.proof)) {
            // No challenge, no sealed proof (a client of the original wire,
            // a bare proof) or a wrong one.
            m_pServer->LoginFailed(session, pid, device);
            outcome = code::kInvalidPassword;
        } else {
            m_pServer->LoginSucceeded(pid, device);
            m_pServer->ReplaceSessions(pid, session);
        }
        std::fill(contents.proof.begin(), contents.proof.end(), 0);
        net::Buffer ticket(128);
        std::string secureURL;
        if (outcome == code::kSuccess) {
            // The device keeps its token, or gets one now (never the guest,
            // whose password every game holds): its next login is held by
            // no other guesser's wait.
            const std::vector<std::uint8_t> token =
                !device.empty() ? contents.deviceToken : m_pServer->TrustNewDevice(pid);
            net::Key sessionKey = net::Key::GenerateRandom(net::KerberosAuthentication::kSessionKeySize);
            net::Buffer tokenBytes(64);
            const net::Key userKey = net::LoginProof::AnswerKey(userKeyOf(*account), contents.secret);
            if (userKey.IsEmpty() ||
                (!token.empty() && !tokenBytes.Write(token.data(), static_cast<std::uint32_t>(token.size()), 0)) ||
                !net::TicketLayout::WriteTicketReply(ticket, sessionKey, kAuthenticationPID, tokenBytes) ||
                !seal(userKey, ticket))
                return code::kUnknownOutcome;
            session->pid = pid;
            session->userKey = userKey;
            const ServerOptions& options = m_pServer->GetOptions();
            if (!options.publicAddress.empty() ||
                m_pServer->GetSecurePort() != static_cast<std::uint16_t>(m_pServer->GetAuthPort() + 1)) {
                std::string address = !options.publicAddress.empty() ? options.publicAddress
                                      : !options.bindAddress.empty() ? options.bindAddress
                                                                     : "127.0.0.1";
                secureURL = "prudps:/address=" + address + ";port=" + std::to_string(m_pServer->GetSecurePort()) +
                            ";stream=3;sid=1;PID=2;CID=1;type=2";
            }
        }
        bool ok = result.AppendU32(outcome) && result.AppendU32(outcome == code::kSuccess ? pid : 0) &&
                  wire::AppendBytes(result, ticket) && wire::AppendString(result, secureURL.c_str()) &&
                  result.AppendU32(0) && wire::AppendString(result, "") &&
                  wire::AppendString(result, answerText.c_str());
        return ok ? code::kSuccess : code::kUnknownOutcome;
    }

    std::uint32_t Ticket(std::uint32_t requester, std::uint32_t target, Session* session, Message& result)
    {
        std::uint32_t outcome = code::kSuccess;
        if (!session || session->secure || session->pid == 0 || session->pid != requester ||
            session->userKey.GetLength() == 0)
            outcome = code::kNotAuthenticated;
        else if (target != net::kSecureServicePID)
            outcome = code::kInvalidPID;
        net::Buffer reply(256);
        if (outcome == code::kSuccess) {
            net::TicketContents contents;
            contents.target = target;
            contents.sessionKey = net::Key::GenerateRandom(net::KerberosAuthentication::kSessionKeySize);
            contents.requester = requester;
            net::Buffer forTarget(64);
            if (!net::TicketLayout::WriteTicketForTarget(forTarget, contents) ||
                !seal(m_pServer->GetServiceKey(), forTarget) ||
                !net::TicketLayout::WriteTicketReply(reply, contents.sessionKey, target, forTarget) ||
                !seal(session->userKey, reply))
                return code::kUnknownOutcome;
            m_pServer->RememberTicket(contents.sessionKey);
        }
        bool ok = result.AppendU32(outcome) && wire::AppendBytes(result, reply);
        return ok ? code::kSuccess : code::kUnknownOutcome;
    }
};

class SecureConnectionHandler : public ServiceHandler {
public:
    explicit SecureConnectionHandler(BackEndServer* server) : ServiceHandler(server, 11) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        switch (method) {
        case 1:
        case 4: {
            net::StationURLList urls;
            if (!wire::ExtractURLList(request, &urls) || urls.size() > kMaxURLs)
                return code::kInvalidParameters;
            // 11/4's extra data: the proof of the session key, or data that
            // is read past.
            std::vector<std::uint8_t> proof;
            if (method == 4) {
                net::String type;
                net::Buffer bytes(64);
                if (!wire::ExtractString(request, &type) || !wire::ExtractBytes(request, &bytes))
                    return code::kInvalidParameters;
                if (text(type) == net::ChallengeProof::kSessionType)
                    proof.assign(bytes.GetContentPtr(), bytes.GetContentPtr() + bytes.GetContentSize());
            }
            if (!session || !session->secure || (!session->proven && !m_pServer->ProveSession(session, proof)))
                return code::kNotAuthenticated;
            return Register(urls, session, result);
        }
        case 2:
        case 3: {
            std::uint32_t first = 0, second = 0;
            if (!request.ExtractU32(&first) || !request.ExtractU32(&second))
                return code::kInvalidParameters;
            std::uint32_t pid = callerPID(session);
            if (!pid)
                return code::kNotAuthenticated;
            Session* found = method == 2 ? m_pServer->FindSessionByCID(first) : m_pServer->FindSecureSession(second);
            if (found && method == 2 && second != 0 && found->pid != second)
                found = nullptr;
            if (found && !mayReach(m_pServer->GetStore(), pid, found->pid))
                found = nullptr;
            net::StationURLList none;
            bool ok = result.AppendBool(found != nullptr) && result.AppendURLList(found ? found->urls : none);
            return ok ? code::kSuccess : code::kUnknownOutcome;
        }
        default:
            return code::kUnknownMethod;
        }
    }

private:
    std::uint32_t Register(const net::StationURLList& urls, Session* session, Message& result)
    {
        if (session->cid == 0)
            session->cid = m_pServer->NextConnectionID();
        // The station as the server sees it: the first URL with the address
        // and port its packets come from.
        net::StationURL seen = urls.empty() ? net::StationURL() : urls.front();
        if (auto* prudp = dynamic_cast<net::PRUDPEndPoint*>(session->endPoint)) {
            char dotted[32];
            prudp->GetPeerAddress().GetDottedAddress(dotted, sizeof dotted);
            seen.SetAddress(dotted);
            seen.SetPortNumber(prudp->GetPeerAddress().GetPort());
        }
        // An external address (2); one that is not the station's own also
        // says the station sits behind a translating router (1), so that a
        // peer prepares traversal before it dials.
        seen.SetParamValue("type", sameStation(seen, urls) ? "2" : "3");
        session->urls = urls;
        net::StationURL registered = seen;
        registered.SetGXCID(session->cid);
        session->urls.push_front(registered);
        bool ok = result.AppendU32(code::kSuccess) && result.AppendU32(session->cid) && result.AppendStationURL(seen);
        return ok ? code::kSuccess : code::kUnknownOutcome;
    }
};

class AccountHandler : public ServiceHandler {
public:
    explicit AccountHandler(BackEndServer* server) : ServiceHandler(server, 25) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        Store& store = m_pServer->GetStore();
        switch (method) {
        case 1: {
            net::String name, keyText, email;
            std::uint32_t value = 0;
            if (!wire::ExtractString(request, &name) || !wire::ExtractString(request, &keyText) ||
                !request.ExtractU32(&value) || !wire::ExtractString(request, &email))
                return code::kInvalidParameters;
            if (!callerPID(session))
                return code::kNotAuthenticated;
            // Per source address and hour, whatever connection asks: each
            // of the guest's logins is a connection of its own.
            if (!m_pServer->MayMakeAccount(session))
                return code::kAccessDenied;
            // The key comes sealed to the server's public key, so a listener
            // cannot use it; a bare key (what a client of the original wire
            // sends) makes no account.
            std::vector<std::uint8_t> sealed, key;
            std::uint32_t outcome = code::kSuccess;
            if (!validName(text(name)))
                outcome = code::kInvalidUsername;
            else if (store.FindAccountByName(text(name)))
                outcome = code::kUsernameAlreadyExists;
            else if (text(email).size() > kMaxEmailLength ||
                     !keyFromText(text(keyText), &sealed, kKeySize + net::PublicSeal::kOverhead) ||
                     !m_pServer->GetSealReceiver().Open(sealed, &key) || key.size() != kKeySize)
                outcome = code::kInvalidParameters;
            else if (store.CreateAccount(text(name), key, text(email), value) == 0)
                outcome = code::kUsernameAlreadyExists;
            else
                m_pServer->AccountMade(session);
            return result.AppendU32(outcome) ? code::kSuccess : code::kUnknownOutcome;
        }
        case 4: {
            net::String keyText;
            if (!wire::ExtractString(request, &keyText))
                return code::kInvalidParameters;
            std::uint32_t pid = callerPID(session);
            if (!pid)
                return code::kNotAuthenticated;
            // The new key comes sealed with the old one, which proves it; a
            // bare new key changes nothing.
            std::vector<std::uint8_t> sealed;
            if (pid < Store::kFirstPID)
                return code::kInvalidParameters;
            auto account = store.FindAccountByPID(pid);
            std::vector<std::uint8_t> key = account && keyFromText(text(keyText), &sealed, kSealedKeySize)
                                                ? openWithKey(account->key, sealed)
                                                : std::vector<std::uint8_t>();
            bool changed = key.size() == kKeySize && store.ChangeKey(pid, key);
            if (changed)
                m_pServer->ForgetNewDevices(pid);
            return result.AppendBool(changed) ? code::kSuccess : code::kUnknownOutcome;
        }
        case 6: {
            std::uint32_t id = 0;
            if (!request.ExtractU32(&id))
                return code::kInvalidParameters;
            if (!callerPID(session))
                return code::kNotAuthenticated;
            return wire::AppendString(result, store.NameOf(id).c_str()) ? code::kSuccess : code::kUnknownOutcome;
        }
        default:
            return code::kUnknownMethod;
        }
    }
};

// What match-making and the ext protocol share.
class GatheringRules {
public:
    explicit GatheringRules(BackEndServer* server) : m_pServer(server) {}

    std::uint32_t EndParticipation(std::uint32_t id, std::uint32_t pid, Message& result)
    {
        Store& store = m_pServer->GetStore();
        auto gathering = store.FindGathering(id);
        if (!gathering)
            return code::kInvalidParameters;
        bool removed = store.RemoveParticipant(id, pid);
        if (removed && pid != gathering->owner)
            m_pServer->Notify(gathering->owner, net::NotificationEvent(pid, note::kParticipation, note::kLeft, id, pid,
                                                                       net::String("")));
        return result.AppendBool(removed) ? code::kSuccess : code::kUnknownOutcome;
    }

    // Who takes part goes to those who take part (and the owner), and, for a
    // game match open with room, to the players who may join it: the game
    // checks that the host is alone before it joins.
    std::uint32_t Participants(std::uint32_t id, std::uint32_t pid, Message& result)
    {
        Store& store = m_pServer->GetStore();
        auto gathering = store.FindGathering(id);
        if (!gathering)
            return code::kInvalidParameters;
        const std::vector<std::uint32_t> participants = store.Participants(id);
        const bool takesPart = std::find(participants.begin(), participants.end(), pid) != participants.end();
        if (!takesPart && gathering->owner != pid && !(isPlayer(pid) && store.IsOpenMatchWithRoom(id)))
            return code::kAccessDenied;
        return wire::AppendU32List(result, participants) ? code::kSuccess : code::kUnknownOutcome;
    }

private:
    BackEndServer* m_pServer;
};

class MatchMakingHandler : public ServiceHandler {
public:
    explicit MatchMakingHandler(BackEndServer* server) : ServiceHandler(server, 21), m_rules(server) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        std::uint32_t pid = callerPID(session);
        Store& store = m_pServer->GetStore();
        static const std::uint32_t kMethods[] = {1, 2, 11, 12, 13, 25, 26, 29, 30, 31, 32};
        if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
            return code::kUnknownMethod;
        if (method == 1) {
            GatheringRow row;
            MatchFields match;
            bool isMatch = false;
            std::uint32_t outcome = readRegistration(request, pid, &row, &match, &isMatch);
            if (outcome != code::kSuccess)
                return outcome;
            if (!pid)
                return code::kNotAuthenticated;
            if (row.persistent || !isPlayer(pid) ||
                store.CountGatheringsOf(pid) >= m_pServer->GetOptions().maxGatheringsPerPlayer)
                return code::kAccessDenied;
            std::uint32_t id = store.AddGathering(row, isMatch ? &match : nullptr);
            if (!id)
                return code::kUnknownOutcome;
            return result.AppendU32(id) ? code::kSuccess : code::kUnknownOutcome;
        }
        if (method == 25)
            return Query(request, result, pid);
        if (method == 32)
            return LookUp(request, result, pid);
        std::uint32_t id = 0;
        if (!request.ExtractU32(&id))
            return code::kInvalidParameters;
        net::String message;
        std::uint32_t value = 0;
        switch (method) {
        case 2:
        case 13:
        case 29:
            break;
        case 11:
        case 12:
        case 26:
            if (!wire::ExtractString(request, &message))
                return code::kInvalidParameters;
            break;
        case 30:
            if (!request.ExtractU32(&value))
                return code::kInvalidParameters;
            break;
        case 31:
            return Report(id, request, result, pid);
        default:
            return code::kUnknownMethod;
        }
        if (!pid)
            return code::kNotAuthenticated;
        auto gathering = store.FindGathering(id);
        if (!gathering)
            return code::kInvalidParameters;
        // Nobody but the server owns a lasting gathering.
        bool owner = gathering->owner == pid && !gathering->persistent;
        switch (method) {
        case 2:
            if (!owner)
                return code::kAccessDenied;
            return result.AppendBool(store.DeleteGathering(id)) ? code::kSuccess : code::kUnknownOutcome;
        case 11:
            return TakePart(*gathering, pid, owner, text(message), session, result);
        case 12:
            return m_rules.EndParticipation(id, pid, result);
        case 13:
            return m_rules.Participants(id, pid, result);
        case 26:
            if (!owner || !store.SetGatheringLaunched(id))
                return code::kAccessDenied;
            for (std::uint32_t other : store.Participants(id))
                if (other != pid)
                    m_pServer->Notify(other, net::NotificationEvent(pid, note::kSessionLaunched, 0, id, pid, message));
            return result.AppendBool(true) ? code::kSuccess : code::kUnknownOutcome;
        case 29:
            return result.AppendBool(true) && result.AppendU32(gathering->state) ? code::kSuccess
                                                                                 : code::kUnknownOutcome;
        case 30:
            if (!owner)
                return code::kAccessDenied;
            return result.AppendBool(store.SetGatheringState(id, value)) ? code::kSuccess : code::kUnknownOutcome;
        default:
            return code::kUnknownMethod;
        }
    }

private:
    std::uint32_t TakePart(const GatheringRow& gathering, std::uint32_t pid, bool owner, const std::string& message,
                           const Session* session, Message& result)
    {
        Store& store = m_pServer->GetStore();
        std::uint32_t id = gathering.id;
        std::uint32_t proof = 0;
        std::string forwarded = splitJoinMessage(message, &proof);
        if (gathering.persistent || !isPlayer(pid) || message.size() > kMaxJoinMessageLength)
            return code::kAccessDenied;
        std::vector<std::uint32_t> participants = store.Participants(id);
        bool present = std::find(participants.begin(), participants.end(), pid) != participants.end();
        if (!owner && !present) {
            if (gathering.state != 0 ||
                (gathering.maxParticipants && participants.size() >= gathering.maxParticipants))
                return code::kAccessDenied;
            // Guesses wait longer and longer, the guesser's own account and
            // address; the match stays open to the host's friends.
            if (auto match = store.FindMatchFields(id); match && match->passwordHash != 0) {
                if (!m_pServer->MayTryPassword(session, pid)) {
                    m_pServer->PasswordHeld();
                    return code::kAccessDenied;
                }
                if (static_cast<std::uint32_t>(match->passwordHash) != proof) {
                    m_pServer->PasswordFailed(session, pid);
                    return code::kInvalidPassword;
                }
            }
        }
        if (!present && store.ParticipationsOf(pid).size() >= m_pServer->GetOptions().maxGatheringsPerPlayer)
            return code::kAccessDenied;
        if (!store.AddParticipant(id, pid, forwarded, m_pServer->Now()))
            return code::kUnknownOutcome;
        if (!owner)
            m_pServer->Notify(gathering.owner, net::NotificationEvent(pid, note::kParticipation, note::kJoined, id, pid,
                                                                      net::String(forwarded.c_str())));
        return result.AppendBool(true) ? code::kSuccess : code::kUnknownOutcome;
    }

    std::uint32_t Query(Message& request, Message& result, std::uint32_t pid)
    {
        net::String text;
        std::uint32_t offset = 0, count = 0;
        if (!wire::ExtractString(request, &text) || !request.ExtractU32(&offset) || !request.ExtractU32(&count))
            return code::kInvalidParameters;
        if (!pid)
            return code::kNotAuthenticated;
        CompiledQuery query;
        if (!CompileQuery(backend::text(text), &query, nullptr))
            return code::kInvalidParameters;
        bool fromEnd = offset == 0xFFFFFFFFu;
        std::vector<std::pair<GatheringRow, bool>> rows;
        Store& store = m_pServer->GetStore();
        if (!store.QueryRows(query, fromEnd, fromEnd ? 0 : offset, std::min(count, kMaxResults), pid, &rows))
            return code::kInvalidParameters;
        if (!result.AppendU32(static_cast<std::uint32_t>(rows.size())))
            return code::kUnknownOutcome;
        for (const auto& [row, participating] : rows)
            if (!writeGathering(result, row, participating ? 1 : 0))
                return code::kUnknownOutcome;
        return code::kSuccess;
    }

    std::uint32_t Report(std::uint32_t id, Message& request, Message& result, std::uint32_t pid)
    {
        std::vector<net::StatsRecord> records;
        if (!net::ExtractRecordList(request, &records) || records.size() > kMaxReports)
            return code::kInvalidParameters;
        for (const net::StatsRecord& record : records)
            if (record.values.size() != kStatsValueCount)
                return code::kInvalidParameters;
        if (!pid)
            return code::kNotAuthenticated;
        Store& store = m_pServer->GetStore();
        const std::int64_t now = m_pServer->Now();
        m_pServer->DecideDueRaces();
        // A race: a launched match on one of the server's rankings that two
        // players took part in, kept from the moment it had both; it
        // outlives its match and a restart of the server.
        std::optional<RaceRow> race = store.FindRace(id);
        if (!race)
            return store.FindGathering(id) ? code::kAccessDenied : code::kInvalidParameters;
        if (pid != race->first && pid != race->second)
            return code::kAccessDenied;
        std::vector<std::pair<std::uint32_t, StatsValues>> accepted;
        std::vector<std::uint32_t> kinds;
        for (const net::StatsRecord& record : records) {
            StatsValues values;
            std::copy(record.values.begin(), record.values.end(), values.v);
            if (!plausibleRecord(values) || (record.kind == kRecordRunning && HasResult(values)))
                return code::kInvalidParameters;
            if (std::any_of(accepted.begin(), accepted.end(), [&](const auto& a) { return a.first == record.pid; }))
                return code::kInvalidParameters;
            if (record.pid != race->first && record.pid != race->second)
                continue;
            accepted.emplace_back(record.pid, values);
            kinds.push_back(record.kind);
        }
        // What the report is: the race's start, the reporter's own run ended
        // (the other's still going: that record says so), or both runs.
        ReportKind kind = ReportKind::Provisional;
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            if (kinds[i] == kRecordRunning)
                kind = ReportKind::OwnRun;
            else if (kind == ReportKind::Provisional && !IsProvisional(accepted[i].second))
                kind = ReportKind::Final;
        }
        if (kind == ReportKind::OwnRun) {
            // Its own run, with no result yet, and the other's still going.
            for (std::size_t i = 0; i < accepted.size(); ++i) {
                const bool own = accepted[i].first == pid;
                if (kinds[i] != (own ? kRecordRun : kRecordRunning) || (own && HasResult(accepted[i].second)))
                    return code::kInvalidParameters;
            }
        }
        // A final report says how both racers' runs ended, as one race ends;
        // a report of a run comes no sooner than it could have been raced
        // since the later racer joined.
        if (kind != ReportKind::Provisional &&
            (accepted.size() != 2 || now - race->started + kClockSlackMs < longestRunMs(accepted) ||
             (kind == ReportKind::Final && !possibleResults(accepted[0].second, accepted[1].second))))
            return code::kInvalidParameters;
        switch (store.StoreRaceReport(*race, pid, accepted, kind, now)) {
        case ReportOutcome::Stored:
            // The other racer may be gone already: the race need not wait.
            m_pServer->DecideDueRaces();
            [[fallthrough]];
        case ReportOutcome::Repeated:
        case ReportOutcome::Late:
            // What became of it, for the game's results page; a game that
            // reads only the bool reads past it.
            return result.AppendBool(true) && result.AppendU32(static_cast<std::uint32_t>(bookingFor(m_pServer, id, pid)))
                       ? code::kSuccess
                       : code::kUnknownOutcome;
        case ReportOutcome::AlreadyFinal:
        case ReportOutcome::Decided:
            return code::kAccessDenied;
        default:
            return code::kUnknownOutcome;
        }
    }

    std::uint32_t LookUp(Message& request, Message& result, std::uint32_t pid)
    {
        std::uint32_t ranking = 0;
        std::vector<std::uint32_t> pids;
        std::vector<std::uint8_t> flags;
        if (!request.ExtractU32(&ranking) || !wire::ExtractU32List(request, &pids) ||
            !wire::ExtractU8List(request, &flags) || pids.size() > kMaxLookUps)
            return code::kInvalidParameters;
        if (!pid)
            return code::kNotAuthenticated;
        Store& store = m_pServer->GetStore();
        auto gathering = store.FindGathering(ranking);
        if (!gathering || !isCompetitionType(gathering->type))
            return code::kInvalidParameters;
        m_pServer->DecideDueRaces();
        std::vector<net::StatsRecord> records;
        for (std::uint32_t who : pids) {
            if (auto row = store.PlayerStats(ranking, who)) {
                net::StatsRecord record;
                record.pid = who;
                record.kind = 1;
                // Ten values: a game reads a look-up's record only whole.
                record.values.assign(row->values.v, row->values.v + kStatsValueCount);
                records.push_back(std::move(record));
            }
        }
        return result.AppendBool(true) && net::AppendRecordList(result, records) ? code::kSuccess
                                                                                 : code::kUnknownOutcome;
    }

    GatheringRules m_rules;
};

class MatchMakingExtHandler : public ServiceHandler {
public:
    explicit MatchMakingExtHandler(BackEndServer* server) : ServiceHandler(server, 50), m_rules(server) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        std::uint32_t id = 0;
        if (method == 1) {
            net::String message;
            if (!request.ExtractU32(&id) || !wire::ExtractString(request, &message))
                return code::kInvalidParameters;
            if (!callerPID(session))
                return code::kNotAuthenticated;
            return m_rules.EndParticipation(id, callerPID(session), result);
        }
        if (method == 2) {
            std::uint8_t flag = 0;
            if (!request.ExtractU32(&id) || !request.ExtractU8(&flag))
                return code::kInvalidParameters;
            if (!callerPID(session))
                return code::kNotAuthenticated;
            return m_rules.Participants(id, callerPID(session), result);
        }
        return code::kUnknownMethod;
    }

private:
    GatheringRules m_rules;
};

class CompetitionHandler : public ServiceHandler {
public:
    explicit CompetitionHandler(BackEndServer* server) : ServiceHandler(server, 26) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        std::uint32_t ranking = 0, gathering = 0;
        if (method != 1 && method != 2)
            return code::kUnknownMethod;
        if (!request.ExtractU32(&ranking) || (method == 2 && !request.ExtractU32(&gathering)))
            return code::kInvalidParameters;
        std::uint32_t pid = callerPID(session);
        if (!pid)
            return code::kNotAuthenticated;
        Store& store = m_pServer->GetStore();
        auto competition = store.FindGathering(ranking);
        if (!competition || !isCompetitionType(competition->type))
            return code::kInvalidParameters;
        if (!isPlayer(pid))
            return code::kAccessDenied;
        if (method == 1) {
            if (!store.IsRankingMember(ranking, pid) && store.CountRankingMembershipsOf(pid) >= kMaxRankingMemberships)
                return code::kAccessDenied;
            return result.AppendBool(store.AddRankingMember(ranking, pid)) ? code::kSuccess : code::kUnknownOutcome;
        }
        auto match = store.FindGathering(gathering);
        if (!match || match->persistent)
            return code::kInvalidParameters;
        // Linked once, while open and before it is launched; a game match
        // only to the ranking of its car class.
        if (match->owner != pid || competition->owner != kServerOwner || match->state != 0 || match->launched ||
            (match->ranking != 0 && match->ranking != ranking))
            return code::kAccessDenied;
        if (auto fields = store.FindMatchFields(gathering);
            fields && competition->description != rankingKeyOf(fields->carType))
            return code::kAccessDenied;
        return result.AppendBool(store.SetGatheringRanking(gathering, ranking)) ? code::kSuccess
                                                                                : code::kUnknownOutcome;
    }
};

// The game's own protocol: the leaderboard of a ranking.
class GameHandler : public ServiceHandler {
public:
    explicit GameHandler(BackEndServer* server) : ServiceHandler(server, 102) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message& result, Session* session) override
    {
        if (method != 2)
            return code::kUnknownMethod;
        std::uint32_t ranking = 0;
        net::String filter;
        if (!request.ExtractU32(&ranking) || !wire::ExtractString(request, &filter))
            return code::kInvalidParameters;
        if (!callerPID(session))
            return code::kNotAuthenticated;
        Store& store = m_pServer->GetStore();
        auto competition = store.FindGathering(ranking);
        if (!competition || !isCompetitionType(competition->type))
            return code::kInvalidParameters;
        m_pServer->DecideDueRaces();
        std::vector<LeaderboardRow> rows = store.Leaderboard(ranking, kLeaderboardRows);
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> stats;
        for (const LeaderboardRow& row : rows) {
            net::IdTwoTextRecord name;
            name.id = row.pid;
            name.first = net::String(row.name.c_str());
            name.second = net::String("");
            names.push_back(name);
            net::StatsRecord record;
            record.pid = row.pid;
            record.kind = 1;
            record.values.assign(row.values.v, row.values.v + kStatsValueCount);
            // The eleventh: the account's disputes, shown beside its rating
            // (a game reads a leaderboard row's values as far as it knows them).
            record.values.push_back(row.disputes);
            stats.push_back(std::move(record));
        }
        return net::AppendRecordList(result, names) && net::AppendRecordList(result, stats) ? code::kSuccess
                                                                                             : code::kUnknownOutcome;
    }
};

// The relay of probe requests, for stations behind NAT devices that drop
// what they did not ask for: a station names stations it wants to reach (and,
// with method 3, the URL to probe it at); each of them that may reach it is
// asked (3/2) to send its probes there, which opens its own NAT device to the
// caller. The URL relayed carries the address the caller's packets come from
// and the caller's own ids, whatever the caller wrote, so no station can
// aim others' probes at a third party or pose as another station.
class RelayHandler : public ServiceHandler {
public:
    explicit RelayHandler(BackEndServer* server) : ServiceHandler(server, 3) {}

    std::uint32_t Handle(std::uint32_t method, Message& request, Message&, Session* session) override
    {
        net::StationURLList urls;
        net::StationURL url(nullptr);
        if (method != 1 && method != 3)
            return code::kUnknownMethod;
        if (!wire::ExtractURLList(request, &urls) || urls.size() > kMaxURLs ||
            (method == 3 && (!request.ExtractStationURL(&url) || !url.IsValid())))
            return code::kInvalidParameters;
        std::uint32_t pid = callerPID(session);
        if (!pid)
            return code::kNotAuthenticated;
        if (urls.empty())
            return code::kSuccess;
        std::string address;
        std::uint16_t port = 0;
        if (session->cid == 0 || session->urls.empty() || !m_pServer->GetSeenAddress(session, &address, &port))
            return code::kAccessDenied;
        net::StationURL relayed = method == 1 ? session->urls.front() : url;
        relayed.SetAddress(address.c_str());
        if (method == 1 || relayed.GetPortNumber() == 0)
            relayed.SetPortNumber(port);
        relayed.SetGXCID(session->cid);
        relayed.SetParamValue("PID", std::to_string(pid).c_str());
        std::vector<Session*> targets;
        for (const net::StationURL& wanted : urls) {
            Session* target = m_pServer->FindStation(wanted);
            if (target && target != session && mayReach(m_pServer->GetStore(), pid, target->pid) &&
                std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        }
        if (targets.empty())
            return code::kAccessDenied;
        for (Session* target : targets)
            m_pServer->RelayProbeRequest(target, relayed);
        return code::kSuccess;
    }
};

}  // namespace

bool EnsureServerRankings(Store& store)
{
    store.AdoptPersistentGatherings();
    for (const char* key : kRankingKeys) {
        if (store.FindGatheringByDescription("Ranking", key) != 0)
            continue;
        // The ranking as the game's class writes it.
        net::Ranking ranking;
        ranking.SetDescription(net::String(key));
        ranking.SetParticipationPolicy(2, 32);
        ranking.m_uiFlags = 1;
        ranking.m_strSecondDescription = net::String("RacingStats");
        Message* bytes = new Message;
        Message* registration = new Message;
        bool ok = bytes && registration && ranking.Add(*bytes);
        if (ok) {
            std::uint32_t size = bytes->GetPayloadSize();
            ok = wire::AppendString(*registration, "Ranking") && registration->AppendU32(size) &&
                 registration->AppendBytes(bytes->GetBuffer()->GetContentPtr() + Message::kHeaderSize, size);
            registration->RewindExtraction();
        }
        GatheringRow row;
        MatchFields none;
        bool isMatch = false;
        ok = ok && readRegistration(*registration, kServerOwner, &row, &none, &isMatch) == code::kSuccess &&
             store.AddGathering(row, nullptr) != 0;
        if (bytes)
            bytes->ReleaseRef();
        if (registration)
            registration->ReleaseRef();
        if (!ok)
            return false;
    }
    return true;
}

std::vector<ServiceHandler*> MakeServiceHandlers(BackEndServer* server)
{
    return {new AuthenticationHandler(server), new SecureConnectionHandler(server), new AccountHandler(server),
            new MatchMakingHandler(server),    new MatchMakingExtHandler(server),   new CompetitionHandler(server),
            new GameHandler(server),           new RelayHandler(server)};
}

}  // namespace backend
