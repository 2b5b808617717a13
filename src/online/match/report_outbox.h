// A race's reports outlive the back end. The own run's report (sent as the
// player's car is done, the other still racing) and the final one are kept
// in the player's own save folder ("SavedGames/Reports", one file a report)
// before they are sent, and each stays there until the back end has
// answered it: any answer ends it. A call that got no answer (the back end
// down or lost, the login unknown to it) goes again after the next login of
// that player, in this run or a later one, as its file then holds it. No
// report is waited for: the main thread's step takes the answers, so the
// race and its pages run on. An answer says what became of the race; while
// the race is not decided yet the same report is sent again now and then,
// and its answer then says it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/services/clients/records.h"

// One final report as the back end is sent it: the reporting player (the
// first record's), the match and the records.
struct KeptReport {
    std::uint32_t owner = 0;
    std::uint32_t gatheringId = 0;
    std::vector<net::StatsRecord> records;
};

constexpr const char* reportOutboxFolder = "SavedGames/Reports";
// A report names at most this many racers (the back end's limit).
constexpr std::size_t reportOutboxMaxRecords = 8;

// The file's bytes: "ZRPT", version, owner, match, the records (pid, kind,
// ten value words) and a check sum, little-endian.
std::vector<std::uint8_t> ReportOutbox_Encode(const KeptReport& report);
// False, with the reason, for bytes that hold no whole kept report.
bool ReportOutbox_Decode(const std::uint8_t* bytes, std::size_t size, KeptReport* out, const char** reason);

// What became of this race's report.
enum NetReportState : std::int32_t {
    NetReportNone = 0,         // none made here (yet)
    NetReportSending,          // sent, its answer awaited
    NetReportRecorded,         // booked as sent, the player's times counted
    NetReportKept,             // no answer: kept, it goes when the back end is back
    NetReportRefused,          // the back end refused it
    NetReportPending,          // taken; the race waits for the other racer's report
    NetReportTimesAwaited,     // booked; the player's times wait for the other's report
    NetReportTimesNotCounted,  // booked; the other game did not confirm the player's times
    NetReportDisputed,         // the racers' reports disagree: nothing counted
    NetReportOverruled,        // booked as the other racer's report has it
};
NetReportState ReportOutbox_RaceState();
// The words the results page shows for a state ("" for none).
const char* ReportOutbox_Words(NetReportState state);
// The answer's word after its bool (what the back end booked) as a state;
// a back end that says nothing there booked the report as sent.
constexpr std::uint32_t reportBookingUnsaid = 0xFFFFFFFFu;
NetReportState ReportOutbox_StateOfBooking(std::uint32_t booking);

// What became of a report kept from an earlier race, sent after a later
// login: "" until one is answered; the online main menu shows it.
extern char onlineKeptResultLine[128];

// This race's report of the own run, its end (the other's run still going):
// kept, then sent at once when the back end is there.
void ReportOutbox_SendOwnRun(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records);
// This race's final report: kept, then sent at once when the back end is
// there (else it waits, kept, for a login). It takes the place of an own
// run's report not sent yet.
void ReportOutbox_SendFinal(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records);
// A provisional report: sent, not kept, its answer only logged.
void ReportOutbox_SendInitial(std::uint32_t gatheringId, const std::vector<net::StatsRecord>& records);
// The main thread's step while online: answers taken, the kept reports of
// the player logged in (read once a login) sent one at a time.
void ReportOutbox_Step();
// A new race: it has no final report yet.
void ReportOutbox_ForgetRace();
// What is in memory let go (calls in flight abandoned, no race's report);
// the files stay.
void ReportOutbox_Reset();
