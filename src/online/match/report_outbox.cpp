#include "online/match/report_outbox.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

using ReportCall = net::ProtocolCallContext;

// A final report to send: its file, the report, whether it is this race's.
struct Outgoing {
    std::string path;  // its file ("" when it could not be kept)
    KeptReport report;
    bool race = false;  // this race's own
};

// A report call awaiting its answer: what it was sent for, and when.
struct InFlight {
    ReportCall* call = nullptr;
    Outgoing item;
    bool final = true;
    net::TimeValue sent = 0;
};

// The final reports to send in this login, the one awaiting its answer, the
// provisional ones awaiting theirs.
std::deque<Outgoing> queue;
InFlight finalCall;
std::vector<InFlight> initialCalls;
// The login whose player's kept reports were read (0: none yet).
std::uint32_t readForLogin;
NetReportState raceState = NetReportNone;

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

// The back end is there to be sent to.
bool backEndUp()
{
    NetLobbyBackend& l = lobby();
    net::MatchMakingClient* matchMaking = l.GetMatchMakingClient();
    return l.GetState() == NetLobbyBackend::ServicesConnected && !l.IsBackEndLost() && matchMaking &&
           matchMaking->IsBound() && l.IsLoggedIn();
}

void logEnd(const InFlight& flight, std::uint32_t state, std::uint32_t code, const char* end)
{
    // What became of it: a race the back end never booked is traced from here.
    EventLine("netReport")
        .add("final", flight.final ? 1 : 0)
        .add("gathering", flight.item.report.gatheringId)
        .add("state", state)
        .hex("code", code)
        .add("ms", static_cast<std::int64_t>(net::Time::Difference(net::Time::GetTime(), flight.sent)))
        .add("end", end);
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

// The player's kept reports, read once a login: each queued unless queued
// already (this race's own).
void readKeptReports(std::uint32_t owner)
{
    const std::string pattern = std::string(reportOutboxFolder) + "/" + std::to_string(owner) + "-*.rpt";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string path = std::string(reportOutboxFolder) + "/" + found.cFileName;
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
        EventLine("netReportKept").add("path", path).add("ok", 1).add("gathering", item.report.gatheringId);
        queue.push_back(std::move(item));
    } while (FindNextFileA(search, &found));
    FindClose(search);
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

// The answer of the final report in flight, when it has come; or the call
// let go when the back end is lost meanwhile.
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
        if (finalCall.item.race)
            setRaceState(NetReportKept);
    } else if (NetLobbyBackend::AnsweredByBackEnd(state, code)) {
        const bool success = state == net::CallContext::CallSuccess;
        logEnd(finalCall, state, code, success ? "recorded" : "refused");
        if (!finalCall.item.path.empty())
            std::remove(playerFilePath(finalCall.item.path.c_str()).c_str());
        if (finalCall.item.race)
            setRaceState(success ? NetReportRecorded : NetReportRefused);
    } else {
        logEnd(finalCall, state, code, "kept");
        if (finalCall.item.race)
            setRaceState(NetReportKept);
    }
    call->ReleaseRef();
    finalCall = InFlight{};
}

void sendNext()
{
    while (!queue.empty() && !finalCall.call) {
        Outgoing item = std::move(queue.front());
        queue.pop_front();
        auto* call = new ReportCall;
        const net::TimeValue sent = net::Time::GetTime();
        if (lobby().GetMatchMakingClient()->CallReportStats(call, item.report.gatheringId, item.report.records)) {
            finalCall = InFlight{call, std::move(item), true, sent};
            if (finalCall.item.race)
                setRaceState(NetReportSending);
            return;
        }
        InFlight failed{call, std::move(item), true, sent};
        logEnd(failed, call->GetState(), call->GetOutcome().GetReturnCode(), "kept");
        if (failed.item.race)
            setRaceState(NetReportKept);
        call->ReleaseRef();
    }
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
    default: return "";
    }
}

NetReportState ReportOutbox_RaceState()
{
    return raceState;
}

void ReportOutbox_SendFinal(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records)
{
    if (gatheringId == 0 || records.empty() || records[0].pid == 0)
        return;
    Outgoing item;
    item.race = true;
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
    // Kept before it is sent: a game that ends while it waits keeps it too.
    if (!keep(item.path, item.report))
        item.path.clear();
    if (!backEndUp()) {
        InFlight unsent{nullptr, item, true, net::Time::GetTime()};
        logEnd(unsent, 0, 0, "kept");
    }
    queue.push_front(std::move(item));
    setRaceState(NetReportKept);
    ReportOutbox_Step();
}

void ReportOutbox_SendInitial(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records)
{
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    if (gatheringId == 0 || !backEndUp() || !matchMaking)
        return;
    auto* call = new ReportCall;
    InFlight flight{call, Outgoing{}, false, net::Time::GetTime()};
    flight.item.report.gatheringId = gatheringId;
    if (!matchMaking->CallReportStats(call, gatheringId, records)) {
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
    setRaceState(NetReportNone);
}
