#include "online/match/report_outbox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "engine/world/chunk_read.h"
#include "kit/common/event_log.h"
#include "kit/state/online_words.h"
#include "net/runtime/call_context.h"
#include "net/runtime/time_value.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/lobby/net_lobby_backend.h"
#include "platform/win32/file_replace.h"
#include "platform/win32/files.h"
#include "platform/win32/game_dirs.h"

char onlineKeptResultLine[128];

namespace {

constexpr std::uint8_t magic[4] = {'Z', 'R', 'P', 'T'};
constexpr std::uint32_t version = 1;
constexpr std::size_t valueCount = 10;
constexpr std::size_t headerBytes = 4 + 4 + 4 + 4 + 4;
constexpr std::size_t recordBytes = 4 + 4 + 4 * valueCount;
constexpr std::size_t largestFile = headerBytes + recordBytes * reportOutboxMaxRecords + 4;

std::uint32_t checkSum(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// A report call: what the answer says of the booking lives with the call.
class ReportCall : public net::ProtocolCallContext {
public:
    std::uint32_t booking = reportBookingUnsaid;
};

// While the race is not decided its report is sent again, first after 2 s,
// then twice as long each time, at most every 30 s.
constexpr std::int64_t askAgainFirstMs = 2000;
constexpr std::int64_t askAgainMostMs = 30000;

// A report to send: its file, the report, whether it is this race's.
struct Outgoing {
    std::string path;  // its file ("" when it could not be kept, or was answered)
    KeptReport report;
    bool race = false;    // this race's own
    bool ownRun = false;  // the own run's report: the other's run went on
    // The login it was made in (0: read from its file): answered in a later
    // one, it is an earlier race's.
    std::uint32_t login = 0;
    std::int32_t askedAgain = 0;
    net::TimeValue notBefore = 0;
};

// A report call awaiting its answer: what it was sent for, and when.
struct InFlight {
    ReportCall* call = nullptr;
    Outgoing item;
    std::int32_t kind = 1;  // as logged: 0 provisional, 1 final, 2 the own run's
    net::TimeValue sent = 0;
};

// The reports to send in this login, the one awaiting its answer, the
// provisional ones awaiting theirs.
std::deque<Outgoing> queue;
InFlight finalCall;
std::vector<InFlight> initialCalls;
// The login whose player's kept reports were read (0: none yet).
std::uint32_t readForLogin;
NetReportState raceState = NetReportNone;
// The match whose final report this race made (0: none yet): its own run's
// report says nothing more.
std::uint32_t finalMadeFor;

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

void setRaceState(NetReportState state)
{
    if (state == raceState)
        return;
    raceState = state;
    std::snprintf(onlineResultLine, sizeof onlineResultLine, "%s", ReportOutbox_Words(state));
}

bool hasOwnRunRecord(const KeptReport& report)
{
    for (const net::StatsRecord& record : report.records)
        if (record.kind == 2)
            return true;
    return false;
}

bool superseded(const Outgoing& item)
{
    return item.race && item.ownRun && finalMadeFor == item.report.gatheringId;
}

// The back end is there to be sent to.
bool backEndUp()
{
    NetLobbyBackend& l = lobby();
    net::MatchMakingClient* matchMaking = l.GetMatchMakingClient();
    return l.GetState() == NetLobbyBackend::ServicesConnected && !l.IsBackEndLost() && matchMaking &&
           matchMaking->IsBound() && l.IsLoggedIn();
}

void logEnd(const InFlight& flight, std::uint32_t state, std::uint32_t code, const char* end,
            std::uint32_t booking = reportBookingUnsaid)
{
    // What became of it: a race the back end never booked is traced from here.
    EventLine line("netReport");
    line.add("final", flight.kind)
        .add("gathering", flight.item.report.gatheringId)
        .add("state", state)
        .hex("code", code)
        .add("ms", static_cast<std::int64_t>(net::Time::Difference(net::Time::GetTime(), flight.sent)))
        .add("end", end);
    if (booking != reportBookingUnsaid)
        line.add("booking", booking);
}

bool readKept(const std::string& path, KeptReport* report, const char** reason)
{
    std::FILE* file = std::fopen(playerFilePath(path.c_str()).c_str(), "rb");
    if (!file) {
        *reason = "cannot be opened";
        return false;
    }
    std::vector<std::uint8_t> bytes(largestFile + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return ReportOutbox_Decode(bytes.data(), got, report, reason);
}

// A damaged file is set aside under another name, never read again as a
// report, and never lost.
void setAside(const std::string& path, const char* reason)
{
    const std::string aside = path + ".bad";
    const bool moved = std::rename(playerFilePath(path.c_str()).c_str(), playerFilePath(aside.c_str()).c_str()) == 0;
    std::fprintf(stderr, "zept: %s: not a kept report (%s)%s\n", path.c_str(), reason, moved ? ", set aside" : "");
    EventLine("netReportKept").add("path", path).add("ok", 0).add("reason", reason).add("setAside", moved ? 1 : 0);
}

// The player's kept reports, read once a login, oldest first (a race's own
// run before its final): each queued unless queued already (this race's own).
void readKeptReports(std::uint32_t owner)
{
    const std::string pattern = std::string(reportOutboxFolder) + "/" + std::to_string(owner) + "-*.rpt";
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Named player-match-time: by the time, the match's reports in order.
    auto stamp = [](const std::string& name) {
        const std::size_t dash = name.rfind('-');
        return dash == std::string::npos ? 0ull : std::strtoull(name.c_str() + dash + 1, nullptr, 10);
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return stamp(a) < stamp(b); });
    for (const std::string& name : names) {
        const std::string path = std::string(reportOutboxFolder) + "/" + name;
        bool queued = finalCall.call && finalCall.item.path == path;
        for (const Outgoing& item : queue)
            queued = queued || item.path == path;
        if (queued)
            continue;
        Outgoing item;
        item.path = path;
        const char* reason = nullptr;
        if (!readKept(path, &item.report, &reason)) {
            setAside(path, reason);
            continue;
        }
        if (item.report.owner != owner) {
            setAside(path, "made by another player");
            continue;
        }
        item.ownRun = hasOwnRunRecord(item.report);
        EventLine("netReportKept").add("path", path).add("ok", 1).add("gathering", item.report.gatheringId);
        queue.push_back(std::move(item));
    }
}

bool keep(const std::string& path, const KeptReport& report)
{
    for (const char* folder : {"SavedGames", reportOutboxFolder})
        if (!PathFileExistsA(folder))
            CreateDirectoryA(folder, nullptr);
    const std::vector<std::uint8_t> bytes = ReportOutbox_Encode(report);
    const bool kept = fileReplaceContents(path.c_str(), bytes.data(), bytes.size());
    EventLine line("netReportKept");
    line.add("path", path).add("ok", kept ? 1 : 0).add("gathering", report.gatheringId);
    if (!kept) {
        line.add("reason", std::strerror(errno));
        std::fprintf(stderr, "zept: %s: the report could not be kept (%s)\n", path.c_str(), std::strerror(errno));
    }
    return kept;
}

void forget(const std::string& path)
{
    if (!path.empty())
        std::remove(playerFilePath(path.c_str()).c_str());
}

// What the answer said, where the player sees it: this race's on its
// results page, an earlier race's (sent after a later login) on the online
// main menu.
void tell(const Outgoing& item, NetReportState state)
{
    if (item.race && !superseded(item))
        setRaceState(state);
    if (item.login != lobby().GetLoginCount() && !superseded(item)) {
        std::snprintf(onlineKeptResultLine, sizeof onlineKeptResultLine, "Earlier race: %s",
                      ReportOutbox_Words(state));
    }
}

// A race not decided yet: the same report goes again a while later, and
// its answer then says what became of it.
void askAgain(Outgoing item)
{
    // Nobody would be told: a race of this login whose page is gone.
    if (superseded(item) || (!item.race && item.login == lobby().GetLoginCount()))
        return;
    forget(item.path);
    item.path.clear();
    const std::int64_t delay = std::min(askAgainMostMs, askAgainFirstMs << std::min(item.askedAgain, 4));
    ++item.askedAgain;
    item.notBefore = net::Time::AddOffset(net::Time::GetTime(), static_cast<std::int32_t>(delay));
    queue.push_back(std::move(item));
}

// The answer of the report in flight, when it has come; or the call let go
// when the back end is lost meanwhile.
void takeFinalAnswer(bool up)
{
    ReportCall* call = finalCall.call;
    const std::uint32_t state = call->GetState();
    const std::uint32_t code = call->GetOutcome().GetReturnCode();
    if (state == net::CallContext::CallInProgress) {
        if (up)
            return;
        // Its answer may yet come, but nothing waits for it: the report
        // stays kept and goes again after a login.
        logEnd(finalCall, state, code, "lost");
        if (finalCall.item.race && !finalCall.item.askedAgain && !superseded(finalCall.item))
            setRaceState(NetReportKept);
    } else if (NetLobbyBackend::AnsweredByBackEnd(state, code)) {
        const bool success = state == net::CallContext::CallSuccess;
        logEnd(finalCall, state, code, success ? "recorded" : "refused", success ? call->booking : reportBookingUnsaid);
        forget(finalCall.item.path);
        const NetReportState told = success ? ReportOutbox_StateOfBooking(call->booking) : NetReportRefused;
        tell(finalCall.item, told);
        if (told == NetReportPending || told == NetReportTimesAwaited)
            askAgain(std::move(finalCall.item));
    } else {
        logEnd(finalCall, state, code, "kept");
        if (finalCall.item.race && !finalCall.item.askedAgain && !superseded(finalCall.item))
            setRaceState(NetReportKept);
    }
    call->ReleaseRef();
    finalCall = InFlight{};
}

void sendNext()
{
    const net::TimeValue now = net::Time::GetTime();
    while (!finalCall.call) {
        auto next = std::find_if(queue.begin(), queue.end(), [&](const Outgoing& item) {
            return net::Time::Difference(now, item.notBefore) >= 0;
        });
        if (next == queue.end())
            return;
        Outgoing item = std::move(*next);
        queue.erase(next);
        if (superseded(item)) {
            forget(item.path);
            continue;
        }
        // A kept report goes as its file holds it now.
        if (!item.path.empty()) {
            const char* reason = nullptr;
            if (!readKept(item.path, &item.report, &reason)) {
                setAside(item.path, reason);
                continue;
            }
        }
        auto* call = new ReportCall;
        const bool ownRun = hasOwnRunRecord(item.report);
        if (lobby().GetMatchMakingClient()->CallMethod31(call, item.report.gatheringId, item.report.records,
                                                         &call->booking)) {
            finalCall = InFlight{call, std::move(item), ownRun ? 2 : 1, now};
            if (finalCall.item.race && !finalCall.item.askedAgain)
                setRaceState(NetReportSending);
            return;
        }
        InFlight failed{call, std::move(item), ownRun ? 2 : 1, now};
        logEnd(failed, call->GetState(), call->GetOutcome().GetReturnCode(), "kept");
        if (failed.item.race && !failed.item.askedAgain)
            setRaceState(NetReportKept);
        call->ReleaseRef();
    }
}

// This race's report: kept, then first in the queue.
void sendRaceReport(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records, bool ownRun)
{
    if (gatheringId == 0 || records.empty() || records[0].pid == 0)
        return;
    Outgoing item;
    item.race = true;
    item.ownRun = ownRun;
    item.login = lobby().GetLoginCount();
    item.report.owner = records[0].pid;
    item.report.gatheringId = gatheringId;
    item.report.records.assign(records.begin(),
                               records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(),
                                                                                      reportOutboxMaxRecords)));
    // Named by its player, its match and the time: a later race of the same
    // match id (a back end started again counts anew) never takes its place.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    item.path = std::string(reportOutboxFolder) + "/" + std::to_string(item.report.owner) + "-" +
                std::to_string(gatheringId) + "-" + std::to_string(stamp) + ".rpt";
    // The final says all the own run's report did: one of this race not yet
    // sent goes, file and all.
    if (!ownRun) {
        finalMadeFor = gatheringId;
        for (auto it = queue.begin(); it != queue.end();) {
            if (superseded(*it)) {
                forget(it->path);
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        // The own run's report kept under the same millisecond: one later.
        if (finalCall.call && finalCall.item.path == item.path)
            item.path.insert(item.path.size() - 4, "-1");
    }
    // Kept before it is sent: a game that ends while it waits keeps it too.
    if (!keep(item.path, item.report))
        item.path.clear();
    if (!backEndUp()) {
        InFlight unsent{nullptr, item, ownRun ? 2 : 1, net::Time::GetTime()};
        logEnd(unsent, 0, 0, "kept");
    }
    queue.push_front(std::move(item));
    setRaceState(NetReportKept);
    ReportOutbox_Step();
}

}  // namespace

std::vector<std::uint8_t> ReportOutbox_Encode(const KeptReport& report)
{
    const std::size_t count = std::min(report.records.size(), reportOutboxMaxRecords);
    std::vector<std::uint8_t> bytes(headerBytes + recordBytes * count + 4, 0);
    std::uint8_t* p = bytes.data();
    std::memcpy(p, magic, 4);
    writeLE32(p + 4, version);
    writeLE32(p + 8, report.owner);
    writeLE32(p + 12, report.gatheringId);
    writeLE32(p + 16, static_cast<std::uint32_t>(count));
    p += headerBytes;
    for (std::size_t r = 0; r < count; ++r, p += recordBytes) {
        const net::StatsRecord& record = report.records[r];
        writeLE32(p, record.pid);
        writeLE32(p + 4, record.kind);
        for (std::size_t v = 0; v < valueCount; ++v)
            writeLE32(p + 8 + 4 * v, v < record.values.size() ? record.values[v] : 0);
    }
    writeLE32(p, checkSum(bytes.data(), bytes.size() - 4));
    return bytes;
}

bool ReportOutbox_Decode(const std::uint8_t* bytes, std::size_t size, KeptReport* out, const char** reason)
{
    const char* why = nullptr;
    std::uint32_t count = 0;
    if (!bytes || size < headerBytes + 4 || std::memcmp(bytes, magic, 4) != 0)
        why = "not a kept report";
    else if (readLE32(bytes + 4) != version)
        why = "of another version";
    else if ((count = readLE32(bytes + 16)) == 0 || count > reportOutboxMaxRecords)
        why = "a count of records out of range";
    else if (size != headerBytes + recordBytes * count + 4)
        why = "of the wrong size";
    else if (readLE32(bytes + size - 4) != checkSum(bytes, size - 4))
        why = "damaged (its check sum differs)";
    if (why) {
        if (reason)
            *reason = why;
        return false;
    }
    KeptReport report;
    report.owner = readLE32(bytes + 8);
    report.gatheringId = readLE32(bytes + 12);
    const std::uint8_t* p = bytes + headerBytes;
    for (std::uint32_t r = 0; r < count; ++r, p += recordBytes) {
        net::StatsRecord record;
        record.pid = readLE32(p);
        record.kind = readLE32(p + 4);
        for (std::size_t v = 0; v < valueCount; ++v)
            record.values.push_back(readLE32(p + 8 + 4 * v));
        report.records.push_back(std::move(record));
    }
    if (out)
        *out = std::move(report);
    return true;
}

const char* ReportOutbox_Words(NetReportState state)
{
    switch (state) {
    case NetReportSending: return "Sending the result to ZEPT Online...";
    case NetReportRecorded: return "Result recorded on ZEPT Online.";
    case NetReportKept: return "Result kept: it will be sent when ZEPT Online is back.";
    case NetReportRefused: return "ZEPT Online did not record this result.";
    case NetReportPending: return "Result sent: ZEPT Online waits for the other racer's result.";
    case NetReportTimesAwaited: return "Result recorded on ZEPT Online; your times wait for the other racer's result.";
    case NetReportTimesNotCounted: return "Result recorded on ZEPT Online; your times were not confirmed, so not counted.";
    case NetReportDisputed: return "Result disputed: ZEPT Online did not count this race.";
    case NetReportOverruled: return "Result disputed: ZEPT Online counted the other racer's result.";
    default: return "";
    }
}

NetReportState ReportOutbox_StateOfBooking(std::uint32_t booking)
{
    switch (booking) {
    case 0: return NetReportPending;
    case 2: return NetReportTimesNotCounted;
    case 3: return NetReportDisputed;
    case 4: return NetReportOverruled;
    case 5: return NetReportTimesAwaited;
    default: return NetReportRecorded;
    }
}

NetReportState ReportOutbox_RaceState()
{
    return raceState;
}

void ReportOutbox_SendOwnRun(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records)
{
    sendRaceReport(gatheringId, records, true);
}

void ReportOutbox_SendFinal(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records)
{
    sendRaceReport(gatheringId, records, false);
}

void ReportOutbox_SendInitial(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records)
{
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    if (gatheringId == 0 || !backEndUp() || !matchMaking)
        return;
    auto* call = new ReportCall;
    InFlight flight{call, Outgoing{}, 0, net::Time::GetTime()};
    flight.item.report.gatheringId = gatheringId;
    if (!matchMaking->CallMethod31(call, gatheringId, records)) {
        logEnd(flight, call->GetState(), call->GetOutcome().GetReturnCode(), "notSent");
        call->ReleaseRef();
        return;
    }
    initialCalls.push_back(std::move(flight));
}

void ReportOutbox_Step()
{
    const bool up = backEndUp();
    for (auto it = initialCalls.begin(); it != initialCalls.end();) {
        const std::uint32_t state = it->call->GetState();
        if (state == net::CallContext::CallInProgress && up) {
            ++it;
            continue;
        }
        logEnd(*it, state, it->call->GetOutcome().GetReturnCode(),
               state == net::CallContext::CallInProgress ? "lost" : "answered");
        it->call->ReleaseRef();
        it = initialCalls.erase(it);
    }
    if (finalCall.call)
        takeFinalAnswer(up);
    if (!up)
        return;
    NetLobbyBackend& l = lobby();
    if (readForLogin != l.GetLoginCount()) {
        readForLogin = l.GetLoginCount();
        readKeptReports(l.GetOwnPID());
    }
    sendNext();
}

void ReportOutbox_ForgetRace()
{
    // An earlier race's report still asked about says nothing to this one;
    // one of this login is asked about no more.
    for (auto it = queue.begin(); it != queue.end();) {
        it->race = false;
        if (it->askedAgain && it->login == lobby().GetLoginCount())
            it = queue.erase(it);
        else
            ++it;
    }
    if (finalCall.call)
        finalCall.item.race = false;
    finalMadeFor = 0;
    setRaceState(NetReportNone);
}

void ReportOutbox_Reset()
{
    for (InFlight& flight : initialCalls)
        flight.call->ReleaseRef();
    initialCalls.clear();
    if (finalCall.call)
        finalCall.call->ReleaseRef();
    finalCall = InFlight{};
    queue.clear();
    readForLogin = 0;
    finalMadeFor = 0;
    onlineKeptResultLine[0] = '\0';
    setRaceState(NetReportNone);
}
