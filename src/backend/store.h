// The back end's state in one SQLite file: accounts with their derived keys,
// gatherings (the base fields, the class's own bytes, and for the game's
// match gathering its fields as columns, so queries can select on them),
// participants, ranking members and the race reports the leaderboards are
// made of. Every call is one statement or one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/race_rules.h"

namespace backend {

struct Account {
    std::uint32_t pid = 0;
    std::string name;
    std::vector<std::uint8_t> key;  // MD5 applied 65,000 times over the password
    std::string email;
    std::uint32_t value = 0;
};

// The fields of the game's match gathering, in wire order.
struct MatchFields {
    std::uint32_t carType = 0;
    std::uint32_t hostCar = 0;
    std::uint32_t difficulty = 0;
    std::uint32_t level = 0;
    std::uint32_t cloudCover = 0;
    std::uint8_t dayTime = 0;
    float airTemp = 0.0f;
    float surfaceTemp = 0.0f;
    float humidity = 0.0f;
    std::uint64_t passwordHash = 0;
    std::uint64_t leagueHash = 0;
    static constexpr std::uint32_t kWireSize = 49;
};

struct GatheringRow {
    std::uint32_t id = 0;
    std::string type;
    std::uint32_t owner = 0;
    std::uint16_t minParticipants = 0;
    std::uint16_t maxParticipants = 0;
    std::uint32_t policy = 0;
    std::uint32_t policyArgument = 0;
    std::uint32_t flags = 0;
    std::string description;
    std::uint32_t state = 0;
    std::uint32_t ranking = 0;
    // The bytes the class writes after the base fields.
    std::vector<std::uint8_t> body;
    bool persistent = false;
    // The owner launched it (21/26).
    bool launched = false;
};

// What storing one reporter's records came to: kept; the same report as
// the reporter's stored one (a game sends it again until it has an answer:
// nothing changes); kept after the race was decided, as the account of a
// racer that had not sent its own (its times are checked again); refused, as
// the reporter's final report is in already or the race was decided; not
// stored.
enum class ReportOutcome { Stored, Repeated, Late, AlreadyFinal, Decided, Failed };

// A race: a launched match on a ranking, between its two racers, from the
// later one's join (milliseconds since the epoch). Kept from the moment the
// match has both, so a restart of the server keeps it.
struct RaceRow {
    std::uint32_t gathering = 0;
    std::uint32_t ranking = 0;
    // The smaller principal id first.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::int64_t started = 0;
    // When the first final report came, 0 before.
    std::int64_t firstFinal = 0;
    RaceOutcome outcome = RaceOutcome::Open;
    std::int64_t decided = 0;
    // When each racer's own account of its ended run first came, 0 before.
    std::int64_t doneAt[2] = {};
};

// When the server decides a race that one racer's final report is missing
// from: the time-out after the first final report (never sooner after the
// store opened), or, once the other racer has gone (its last secure
// connection ended) and not come back, the grace after its leave.
struct DecisionTimes {
    std::int64_t timeOutMs = 600000;
    std::int64_t leaveGraceMs = 30000;
};

struct LeaderboardRow {
    std::uint32_t pid = 0;
    std::string name;
    StatsValues values;
    // Disputes charged to the account, in all races.
    std::uint32_t disputes = 0;
};

// A query after parsing: SQL over the tables "Gatherings" and (joined)
// "ZEPTOnlineGame" with bound values only.
struct CompiledQuery {
    std::string where;  // starts with " WHERE" or is empty
    bool join = false;
    struct Value {
        bool isText = false;
        std::int64_t number = 0;
        std::string text;
    };
    std::vector<Value> values;
};

class Store {
public:
    // A statement ready to bind: one kept prepared for its text (reset when
    // done), or, past the cache's bound, one of its own (finalised).
    struct Prepared {
        sqlite3_stmt* statement = nullptr;
        bool kept = false;
    };

    static constexpr std::uint32_t kGuestPID = 100;
    static constexpr std::uint32_t kFirstPID = 1000;

    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The clock of every time the store keeps (milliseconds since the
    // epoch); null for the system's. Set before Open.
    void SetClock(std::int64_t (*clock)()) { m_clock = clock; }
    std::int64_t NowMs() const;

    // Opens (creating when needed) the database; ":memory:" for one in
    // memory. The guest account is made with the guest key when missing.
    // The file and its side files are the server's user's alone; the
    // account keys are kept wrapped with the secret (16 bytes or more), and
    // keys an older server kept bare are wrapped on opening.
    bool Open(const std::string& path, const std::vector<std::uint8_t>& guestKey, std::string* error,
              const std::vector<std::uint8_t>& secret = {});
    void Close();
    bool IsOpen() const { return m_pDB != nullptr; }
    // The secret the keys are wrapped with (random for a database in memory).
    const std::vector<std::uint8_t>& GetSecret() const { return m_secret; }

    std::optional<Account> FindAccountByName(const std::string& name);
    std::optional<Account> FindAccountByPID(std::uint32_t pid);
    // The account's name, "" for none.
    std::string NameOf(std::uint32_t pid);
    // The new principal id, or 0 when the name is taken.
    std::uint32_t CreateAccount(const std::string& name, const std::vector<std::uint8_t>& key,
                                const std::string& email, std::uint32_t value);
    // A new key ends the trust of the account's devices (their tokens go).
    bool ChangeKey(std::uint32_t pid, const std::vector<std::uint8_t>& key);
    std::uint32_t CountAccounts();

    // The devices an account trusts, each by the digest of the token it was
    // given (table device_tokens); the newest `keep` of an account stay.
    bool IsDeviceToken(std::uint32_t pid, const std::vector<std::uint8_t>& digest);
    bool AddDeviceToken(std::uint32_t pid, const std::vector<std::uint8_t>& digest, std::uint32_t keep);
    // Many at once, one transaction (one synchronised commit).
    bool AddDeviceTokens(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& devices,
                         std::uint32_t keep);
    std::uint32_t CountDeviceTokens(std::uint32_t pid);

    // The new id, or 0.
    std::uint32_t AddGathering(const GatheringRow& row, const MatchFields* match);
    std::optional<GatheringRow> FindGathering(std::uint32_t id);
    bool DeleteGathering(std::uint32_t id);
    bool SetGatheringState(std::uint32_t id, std::uint32_t state);
    bool SetGatheringRanking(std::uint32_t id, std::uint32_t ranking);
    std::uint32_t CountGatheringsOf(std::uint32_t owner);
    // Rankings and the other lasting gatherings belong to the server: owner 0.
    void AdoptPersistentGatherings();
    // The oldest gathering of the type with the description, 0 for none.
    std::uint32_t FindGatheringByDescription(const std::string& type, const std::string& description);
    std::optional<MatchFields> FindMatchFields(std::uint32_t id);
    // At start: nobody owns a match any more.
    void DeleteTransientGatherings();
    // A player went offline: its matches close and its places in other
    // gatherings go, and the time of its leave is kept (a race it has not
    // reported may then be decided without it), in one transaction.
    // placesLeft gets the gatherings of others it took part in, with their
    // owners, in the order it joined.
    bool Leave(std::uint32_t pid, std::vector<std::pair<std::uint32_t, std::uint32_t>>* placesLeft);
    // The gatherings the query selects, as whole rows in one pass: oldest
    // first, or newest first when fromEnd, at most count after skipping
    // offset; each with whether the player takes part (a participant, or a
    // member of a ranking).
    bool QueryRows(const CompiledQuery& query, bool fromEnd, std::uint32_t offset, std::uint32_t count,
                   std::uint32_t pid, std::vector<std::pair<GatheringRow, bool>>* rows);

    // A racer's first join is kept with its time. The second racer of a
    // launched match on a ranking makes the race; a third unmakes it while
    // nobody has reported on it.
    bool AddParticipant(std::uint32_t gathering, std::uint32_t pid, const std::string& message, std::int64_t nowMs);
    // Everyone who ever took part, with the time of its first join, by id.
    std::vector<std::pair<std::uint32_t, std::int64_t>> RacersOf(std::uint32_t gathering);
    bool RemoveParticipant(std::uint32_t gathering, std::uint32_t pid);
    std::vector<std::uint32_t> Participants(std::uint32_t gathering);
    bool IsParticipant(std::uint32_t gathering, std::uint32_t pid);
    // The gatherings the player takes part in.
    std::vector<std::uint32_t> ParticipationsOf(std::uint32_t pid);
    // Everyone who ever took part in the gathering, leavers included.
    bool IsRacer(std::uint32_t gathering, std::uint32_t pid);
    std::uint32_t CountRacers(std::uint32_t gathering);
    // True when the owner hosts a game match (ZEPTOnlineGame) that the player
    // may join now: open, with room, and without a password or with one the
    // player proved (it took part in the match before).
    bool MayJoinMatchOf(std::uint32_t owner, std::uint32_t pid);
    // True for a game match that is open and has room.
    bool IsOpenMatchWithRoom(std::uint32_t gathering);
    // True when both take part in one gathering now.
    bool ShareGathering(std::uint32_t first, std::uint32_t second);

    bool AddRankingMember(std::uint32_t ranking, std::uint32_t pid);
    bool IsRankingMember(std::uint32_t ranking, std::uint32_t pid);
    std::uint32_t CountRankingMembershipsOf(std::uint32_t pid);

    // How long the races of the same two accounts count less: a race
    // booked within a day after n others of the pair weighs 1 / 2^n.
    static constexpr std::int64_t kRepeatWindowMs = 24 * 3600 * 1000;
    // New accounts count little in the ratings of others: a race against an
    // account less than a day old counts nothing; one against an account
    // less than a week old or with fewer than 20 booked races adds at most
    // 20 points in any day, together with the others of its kind.
    static constexpr std::int64_t kFreshAccountMs = 24 * 3600 * 1000;
    static constexpr std::int64_t kNewAccountMs = 7 * 24 * 3600 * 1000LL;
    static constexpr std::int64_t kEstablishedRaces = 20;
    static constexpr double kNewOpponentPointsADay = 20.0;

    std::optional<RaceRow> FindRace(std::uint32_t gathering);
    // Launches the gathering; a match on a ranking that has its two racers
    // becomes a race.
    bool SetGatheringLaunched(std::uint32_t id);
    // One racer's report about the race, in one transaction: refused when
    // the reporter's final report is in (or, for a provisional one, its own
    // run's), unless it is that report again; an earlier report is replaced
    // by the next one. A final report decides the race when the other's is
    // in or when it concedes the race (race_rules.h); else the first one
    // starts its time-out. Once the race is decided, the account of a racer
    // that had sent none of its run is kept and its times checked again.
    ReportOutcome StoreRaceReport(const RaceRow& race, std::uint32_t reporter,
                                  const std::vector<std::pair<std::uint32_t, StatsValues>>& records, ReportKind kind,
                                  std::int64_t nowMs);
    // What the race's booking is for the reporter's last report, as its
    // answer tells it (race_rules.h); online as for DecideDueRaces.
    Booking BookingFor(std::uint32_t gathering, std::uint32_t reporter, std::int64_t nowMs, const DecisionTimes& times,
                       bool (*online)(void*, std::uint32_t) = nullptr, void* context = nullptr);
    // The disputes charged to the account, in all races.
    std::uint32_t DisputesOf(std::uint32_t pid);
    // Decides each race whose missing final report is due (DecisionTimes);
    // online tells whether a player has a secure connection now (one that
    // came back is not gone).
    bool DecideDueRaces(std::int64_t nowMs, const DecisionTimes& times, bool (*online)(void*, std::uint32_t) = nullptr,
                        void* context = nullptr);
    // The booked rows (those the leaderboards sum).
    std::uint32_t CountReports();

    // Every player with reports on the ranking, the values aggregated
    // (wins, losses, ties, best reaction, best elapsed, mean elapsed, top
    // speed, disqualifications, crashes, rating; the times only of runs the
    // other game confirmed) and its disputes, best rating first.
    std::vector<LeaderboardRow> Leaderboard(std::uint32_t ranking, std::uint32_t limit);
    std::optional<LeaderboardRow> PlayerStats(std::uint32_t ranking, std::uint32_t pid);

    const std::string& LastError() const { return m_strError; }

private:
    bool Exec(const char* sql);
    Prepared Prepare(const char* sql);
    std::vector<LeaderboardRow> Aggregate(std::uint32_t ranking, std::uint32_t onlyPID);
    // What the two games reported of the race, by racer.
    bool ReadAccounts(const RaceRow& race, RaceAccounts* accounts);
    // Decides the race when its reports allow (due: the missing report's
    // time is up) and books it, inside the caller's transaction.
    bool SettleRace(const RaceRow& race, bool due, std::int64_t atMs, bool* decided);
    // Checks the booked runs' times again after a late account.
    bool RecountTimes(const RaceRow& race);
    // Makes or unmakes the race of a gathering by its racers (inside the
    // caller's transaction).
    bool NoteRace(std::uint32_t gathering);
    // The reporter's stored report holds these records, no more.
    bool SameReport(std::uint32_t gathering, std::uint32_t reporter,
                    const std::vector<std::pair<std::uint32_t, StatsValues>>& records);
    // What a race booked at atMs adds to a racer's rating, times its points,
    // against that opponent with those points; whether the opponent is new.
    double WeightAgainst(const RaceRow& race, std::uint32_t racer, std::uint32_t opponent, std::int32_t points,
                         std::int64_t atMs, bool* newOpponent, bool* ok);

    std::vector<std::uint8_t> WrapKey(const std::vector<std::uint8_t>& key) const;
    std::vector<std::uint8_t> UnwrapKey(const std::vector<std::uint8_t>& blob) const;
    bool WrapBareKeys();
    void RestrictSideFiles();

    sqlite3* m_pDB = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_mapStatements;
    std::string m_strPath;
    std::vector<std::uint8_t> m_secret;
    std::string m_strError;
    std::int64_t (*m_clock)() = nullptr;
    // When the store opened: a time-out runs no sooner out after a start, so
    // a racer whose game resends after the restart is waited for.
    std::int64_t m_iOpenedAt = 0;
    // Whether an open race may have a final report in (true until a look
    // found none): while none has, nothing can fall due and the file is not
    // read for it.
    bool m_bRacesPending = true;
};

// An exclusive lock (flock) on a file for as long as it is held: the kernel
// lets it go when the process ends, however it ends, so a crash leaves none
// behind. The descriptor stays open until the lock is released: closing a
// descriptor of the database would drop SQLite's own locks of the process,
// so the store must be closed first.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Makes the file when missing (mode 0600); false with the reason when
    // another process holds it or it cannot be opened.
    bool Acquire(const std::string& path, std::string* error);
    void Release();
    bool IsHeld() const { return m_iFD >= 0; }

private:
    int m_iFD = -1;
};

// The secret that wraps the stored keys, read from the file or made there
// (16 random bytes, mode 0600); empty with the reason on failure.
std::vector<std::uint8_t> LoadOrMakeSecret(const std::string& path, std::string* error);

// What one race's results add to a rating: 20 per win, -20 per loss, 5 per
// tie; a rating is 1000 and the points of every race times its weight,
// rounded, never below 0.
std::int32_t RatingPoints(std::uint32_t wins, std::uint32_t losses, std::uint32_t ties);
std::int32_t RatingOf(double points);

}  // namespace backend
