/*
 * Keeps a game server's accounts, gatherings, races and ratings in one SQLite database and works
 * out which race results count. Open comes first: it sets up the connection, the schema and the
 * secret that wraps stored keys, and the other methods then take statements from a shared cache. A
 * race is noted once a launched gathering has two racers, collects their reports in
 * StoreRaceReport, is booked with weights by SettleRace and becomes a rating in Aggregate. Races
 * left undecided after a final report wait for DecideDueRaces, which needs calling repeatedly with
 * the current time.
 */
#include "backend/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "net/crypto/key.h"
#include "net/crypto/md5.h"
#include "net/runtime/buffer.h"
#include "net/services/tickets/kerberos.h"

namespace backend {

namespace {

// Open runs this script each time, so it has to bear repeating. An existing table stays as it is,
// so a new column also needs an entry in Open's list, and no index here may use such a column,
// because the ALTERs run later. AUTOINCREMENT keeps a gathering's id from being given out again:
// races, race_reports, race_disputes and reports use it as a key and outlive the gathering. The
// INSERTs without a column list depend on the column order of ZEPTOnlineGame and race_reports.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  pid INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  key BLOB NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  value INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS Gatherings(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  owner INTEGER NOT NULL,
  min INTEGER NOT NULL,
  max INTEGER NOT NULL,
  policy INTEGER NOT NULL,
  policy_argument INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  description TEXT NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  ranking INTEGER NOT NULL DEFAULT 0,
  body BLOB,
  persistent INTEGER NOT NULL DEFAULT 0,
  launched INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS gatherings_type ON Gatherings(type, state);
CREATE INDEX IF NOT EXISTS gatherings_owner ON Gatherings(owner);
CREATE TABLE IF NOT EXISTS ZEPTOnlineGame(
  id INTEGER PRIMARY KEY,
  m_CarType INTEGER, m_HostCar INTEGER, m_Difficulty INTEGER, m_Level INTEGER, m_CloudCover INTEGER,
  m_DayTime INTEGER, m_AirTemp REAL, m_SurfaceTemp REAL, m_Humidity REAL, m_PasswordHash INTEGER,
  m_data INTEGER);
CREATE TABLE IF NOT EXISTS participants(
  gathering INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(gathering, pid));
CREATE INDEX IF NOT EXISTS participants_pid ON participants(pid);
CREATE TABLE IF NOT EXISTS racers(
  gathering INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  joined INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(gathering, pid));
DROP TABLE IF EXISTS reporters;
CREATE TABLE IF NOT EXISTS races(
  gathering INTEGER PRIMARY KEY,
  ranking INTEGER NOT NULL,
  first INTEGER NOT NULL,
  second INTEGER NOT NULL,
  started INTEGER NOT NULL,
  first_final INTEGER NOT NULL DEFAULT 0,
  outcome INTEGER NOT NULL DEFAULT 0,
  decided INTEGER NOT NULL DEFAULT 0,
  done_first INTEGER NOT NULL DEFAULT 0,
  done_second INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS races_open ON races(outcome, first_final);
CREATE INDEX IF NOT EXISTS races_pair ON races(first, second, decided);
CREATE TABLE IF NOT EXISTS race_reports(
  gathering INTEGER NOT NULL,
  reporter INTEGER NOT NULL,
  subject INTEGER NOT NULL,
  final INTEGER NOT NULL,
  received INTEGER NOT NULL,
  v0 INTEGER, v1 INTEGER, v2 INTEGER, v3 INTEGER, v4 INTEGER,
  v5 INTEGER, v6 INTEGER, v7 INTEGER, v8 INTEGER, v9 INTEGER,
  PRIMARY KEY(gathering, reporter, subject));
CREATE TABLE IF NOT EXISTS ranking_members(
  ranking INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  PRIMARY KEY(ranking, pid));
CREATE TABLE IF NOT EXISTS reports(
  gathering INTEGER NOT NULL,
  subject INTEGER NOT NULL,
  reporter INTEGER NOT NULL,
  ranking INTEGER NOT NULL,
  v0 INTEGER, v1 INTEGER, v2 INTEGER, v3 INTEGER, v4 INTEGER,
  v5 INTEGER, v6 INTEGER, v7 INTEGER, v8 INTEGER, v9 INTEGER,
  weight REAL NOT NULL DEFAULT 1,
  new_opponent INTEGER NOT NULL DEFAULT 0,
  timed INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY(gathering, subject));
CREATE INDEX IF NOT EXISTS reports_ranking ON reports(ranking);
CREATE INDEX IF NOT EXISTS reports_subject ON reports(subject);
CREATE TABLE IF NOT EXISTS departures(
  pid INTEGER PRIMARY KEY,
  left_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS race_disputes(
  gathering INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  PRIMARY KEY(gathering, pid));
CREATE INDEX IF NOT EXISTS race_disputes_pid ON race_disputes(pid);
CREATE TABLE IF NOT EXISTS device_tokens(
  digest BLOB PRIMARY KEY,
  pid INTEGER NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS device_tokens_pid ON device_tokens(pid, created);
)SQL";

// A prepared statement: reset for the next use when the store keeps it,
// finalised otherwise.
class Statement {
public:
    // A kept statement is one handle shared through the cache. Two live Statements with the same
    // SQL would step and reset each other, so let one go out of scope before the same SQL is
    // prepared again.
    explicit Statement(const Store::Prepared& prepared) : m_pStatement(prepared.statement), m_bKept(prepared.kept) {}
    ~Statement()
    {
        // The reset ends a read still in progress. Bound values outlast a reset, so they are
        // cleared apart, or the next user of the SQL would inherit them.
        if (m_pStatement && m_bKept) {
            sqlite3_reset(m_pStatement);
            sqlite3_clear_bindings(m_pStatement);
        } else if (m_pStatement) {
            sqlite3_finalize(m_pStatement);
        }
    }
    // A copy would finalise or reset the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // False when Prepare failed. Callers test this first in their condition, so that nothing is
    // bound to or stepped on a null handle.
    explicit operator bool() const { return m_pStatement != nullptr; }
    sqlite3_stmt* get() const { return m_pStatement; }

    // The binders return the statement itself, so that a call can chain them and end in Step or
    // Run. Parameters count from 1, while the Column methods count from 0.
    Statement& Int(int index, std::int64_t value)
    {
        sqlite3_bind_int64(m_pStatement, index, value);
        return *this;
    }
    Statement& Real(int index, double value)
    {
        sqlite3_bind_double(m_pStatement, index, value);
        return *this;
    }
    Statement& Text(int index, const std::string& value)
    {
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, so a temporary string may be passed,
        // as Open does with its table names.
        sqlite3_bind_text(m_pStatement, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Blob(int index, const std::vector<std::uint8_t>& value)
    {
        // A null pointer would bind NULL, and an empty vector may have one. The empty literal
        // gives a blob of length zero instead, which a NOT NULL column accepts.
        sqlite3_bind_blob(m_pStatement, index, value.empty() ? "" : reinterpret_cast<const char*>(value.data()),
                          static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // False means either that the rows have ended or that the step failed. Leave needs to tell the
    // two apart and therefore calls sqlite3_step itself.
    bool Step() { return sqlite3_step(m_pStatement) == SQLITE_ROW; }
    bool Run()
    {
        // For writes: a finished statement reports DONE, and one that yields a row counts as
        // success too.
        int rc = sqlite3_step(m_pStatement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    std::int64_t ColumnInt(int index) const { return sqlite3_column_int64(m_pStatement, index); }
    double ColumnReal(int index) const { return sqlite3_column_double(m_pStatement, index); }
    std::string ColumnText(int index) const
    {
        // NULL becomes an empty string, and the text is read up to its first zero byte.
        const unsigned char* text = sqlite3_column_text(m_pStatement, index);
        return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
    }
    std::vector<std::uint8_t> ColumnBlob(int index) const
    {
        // SQLite owns these bytes only until the next step or reset, so they are copied out. NULL
        // and a zero-length blob both come back as an empty vector.
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_pStatement, index));
        int size = sqlite3_column_bytes(m_pStatement, index);
        return data && size > 0 ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
    }

private:
    sqlite3_stmt* m_pStatement;
    bool m_bKept;
};

// Keeps the low 32 bits. Unsigned values are bound as non-negative 64-bit integers, so 4294967295
// is stored as that number and comes back unchanged.
std::uint32_t u32(std::int64_t value)
{
    return static_cast<std::uint32_t>(value);
}

// Rejects NaN, infinities, zero and negatives. Aggregate relies on zero being refused, because it
// uses 0.0 for "no value yet".
bool usable(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// The order is the one readGathering reads by index. QueryRows spells out the same fourteen
// columns with a table prefix, so a change has to be made in all three places.
const char* const kGatheringColumns =
    "id, type, owner, min, max, policy, policy_argument, flags, description, state, ranking, body, persistent, "
    "launched";

// Expects the columns 0 to 13 in the order of kGatheringColumns, on a statement that stands on a
// row. Columns after those are left to the caller.
GatheringRow readGathering(const Statement& s)
{
    GatheringRow row;
    row.id = u32(s.ColumnInt(0));
    row.type = s.ColumnText(1);
    row.owner = u32(s.ColumnInt(2));
    row.minParticipants = static_cast<std::uint16_t>(s.ColumnInt(3));
    row.maxParticipants = static_cast<std::uint16_t>(s.ColumnInt(4));
    row.policy = u32(s.ColumnInt(5));
    row.policyArgument = u32(s.ColumnInt(6));
    row.flags = u32(s.ColumnInt(7));
    row.description = s.ColumnText(8);
    row.state = u32(s.ColumnInt(9));
    row.ranking = u32(s.ColumnInt(10));
    row.body = s.ColumnBlob(11);
    row.persistent = s.ColumnInt(12) != 0;
    row.launched = s.ColumnInt(13) != 0;
    return row;
}

// The salt size decides where a stored blob is split, so changing it makes existing blobs
// unreadable. The key size is the least length of a secret, and the query in WrapBareKeys repeats
// it as a literal 16.
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kSaltSize = 8;
constexpr mode_t kOwnerOnly = 0600;

// The key that wraps one stored key: MD5 of the secret and the blob's salt.
net::Key wrappingKey(const std::vector<std::uint8_t>& secret, const std::uint8_t* salt)
{
    // The same secret and salt give the same key again, which is how UnwrapKey gets back what
    // WrapKey used. The order of the two updates is therefore part of the stored format. The salt
    // pointer must have kSaltSize bytes behind it.
    net::MD5 md5;
    md5.Init();
    md5.Update(secret.data(), secret.size());
    md5.Update(salt, kSaltSize);
    md5.Finalize();
    return net::Key(md5.GetDigest(), net::MD5::kDigestSize);
}

// Makes the file when missing, owner-only either way. A file the database
// has open is never opened here: closing any descriptor of it would drop the
// process's locks on it, and another process opening the database would
// then take its shared memory for unused and clear it under the server.
bool restrictFile(const std::string& path, bool create)
{
    // A side file that does not exist counts as success, since SQLite makes these files only when
    // it needs them.
    if (!create)
        return ::chmod(path.c_str(), kOwnerOnly) == 0 || errno == ENOENT;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, kOwnerOnly);
    if (fd < 0)
        return false;
    // The mode passed to open applies only to a file that the call creates. This sets it on one
    // that was already there.
    bool ok = ::fchmod(fd, kOwnerOnly) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Takes an exclusive lock that lasts as long as the descriptor stays open, and lets go of an
// earlier one first. The error pointer is written without a test, so it must not be null.
bool FileLock::Acquire(const std::string& path, std::string* error)
{
    Release();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, kOwnerOnly);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second process fail at once instead of waiting for the first to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int reason = errno;
        ::close(fd);
        *error = reason == EWOULDBLOCK ? "the database " + path +
                                             " is in use by another process (another zept-backend serves it); "
                                             "not started"
                                       : "cannot lock " + path + ": " + std::strerror(reason);
        return false;
    }
    m_iFD = fd;
    return true;
}

// Closing the descriptor gives up the lock. The -1 turns a second call into a no-op, so Acquire
// may call this at any time.
void FileLock::Release()
{
    if (m_iFD >= 0)
        ::close(m_iFD);
    m_iFD = -1;
}

// Returns the secret in the file, or makes one of 16 random bytes when there is no file. An empty
// result means failure, with the reason in *error, which must not be null.
std::vector<std::uint8_t> LoadOrMakeSecret(const std::string& path, std::string* error)
{
    std::vector<std::uint8_t> secret;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        std::uint8_t bytes[256];
        // At most 256 bytes are used, and anything beyond them is ignored. A failed fstat or read
        // gives -1, which the length test below turns into an error.
        ssize_t got = ::fstat(fd, &info) == 0 ? ::read(fd, bytes, sizeof bytes) : -1;
        ::close(fd);
        // Any permission bit for group or others refuses the file: 0640 leaves 040 here, while
        // 0600 leaves 0.
        if ((info.st_mode & 077) != 0) {
            *error = path + " is readable by others; make it mode 0600";
            return {};
        }
        if (got < static_cast<ssize_t>(kKeySize)) {
            *error = path + " holds no secret of 16 bytes or more";
            return {};
        }
        return std::vector<std::uint8_t>(bytes, bytes + got);
    }
    // Only a missing file leads to a new secret. After any other error a secret may exist, and a
    // fresh one would not open the keys wrapped under it.
    if (errno != ENOENT) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return {};
    }
    net::Key fresh = net::Key::GenerateRandom(kKeySize);
    // O_EXCL fails if the file has appeared since the first open, so another process's secret is
    // not overwritten. The fsync puts the secret on disk before any key is wrapped with it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0 || fresh.GetLength() != kKeySize ||
        ::write(fd, fresh.GetData(), kKeySize) != static_cast<ssize_t>(kKeySize) || ::fsync(fd) != 0) {
        *error = "cannot make " + path;
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    ::close(fd);
    secret.assign(fresh.GetData(), fresh.GetData() + kKeySize);
    return secret;
}

// Three wins, one loss and two ties give 60 - 20 + 10 = 50. The 64-bit terms keep the subtraction
// from wrapping in unsigned arithmetic. WeightAgainst repeats this formula in SQL, and the two
// must agree.
std::int32_t RatingPoints(std::uint32_t wins, std::uint32_t losses, std::uint32_t ties)
{
    return static_cast<std::int32_t>(20 * static_cast<std::int64_t>(wins) - 20 * static_cast<std::int64_t>(losses) +
                                     5 * static_cast<std::int64_t>(ties));
}

// Starts from 1000 and rounds halves away from zero: 12.5 points give 1013. The clamp keeps the
// result in the range of a non-negative 32-bit integer, so -1200 points give 0.
std::int32_t RatingOf(double points)
{
    return static_cast<std::int32_t>(std::clamp(std::llround(1000.0 + points), 0LL, 0x7FFFFFFFLL));
}

Store::~Store()
{
    Close();
}

// Milliseconds of the clock that was set, or else of the system's wall clock. The times kept in
// the tables are compared across restarts, so a clock that starts anew with the process would not
// do.
std::int64_t Store::NowMs() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs one or more statements separated by semicolons and stops at the first that fails. The
// reason stays in m_strError, which a success does not clear.
bool Store::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_pDB, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        m_strError = message ? message : "SQLite error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Looks the SQL up among the kept statements and compiles it only when it is not there. The result
// should go straight into a Statement, which uses the kept flag to choose between reset and
// finalise. A failure gives a null handle and sets m_strError.
Store::Prepared Store::Prepare(const char* sql)
{
    // Preparing costs more than most of the statements themselves.
    constexpr std::size_t kKeptStatements = 128;
    if (!m_pDB) {
        m_strError = "no database";
        return {};
    }
    auto found = m_mapStatements.find(sql);
    if (found != m_mapStatements.end())
        return {found->second, true};
    // Once the cache is full, further SQL still works but is compiled for each use. Nothing is
    // evicted, because a kept handle may be in use.
    bool keep = m_mapStatements.size() < kKeptStatements;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_pDB, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr) != SQLITE_OK) {
        m_strError = sqlite3_errmsg(m_pDB);
        sqlite3_finalize(statement);
        return {};
    }
    if (keep)
        m_mapStatements.emplace(sql, statement);
    return {statement, keep};
}

// Opens or creates the database, brings its tables up to date, wraps keys still stored bare and
// makes sure of the guest account. It may be called on an open store, which is closed first. The
// error pointer may be null. A failure on the way closes the database again.
bool Store::Open(const std::string& path, const std::vector<std::uint8_t>& guestKey, std::string* error,
                 const std::vector<std::uint8_t>& secret)
{
    Close();
    // An in-memory database has no file, and the empty path makes the permission steps skip it.
    m_strPath = path == ":memory:" ? std::string() : path;
    m_secret = secret;
    // A secret of fewer than 16 bytes is replaced by a random one that is stored nowhere, so keys
    // wrapped under it cannot be read after the store is opened again.
    if (m_secret.size() < kKeySize) {
        net::Key fresh = net::Key::GenerateRandom(kKeySize);
        m_secret.assign(fresh.GetData(), fresh.GetData() + fresh.GetLength());
    }
    // The keys are password-equivalent: nobody else reads the file.
    if (!m_strPath.empty() && !restrictFile(m_strPath, true)) {
        m_strError = "cannot make " + m_strPath + " owner-only: " + std::strerror(errno);
        if (error)
            *error = m_strError;
        return false;
    }
    // NOMUTEX leaves out SQLite's own locking of the connection, and the class adds none, so only
    // one thread at a time may use a Store.
    if (sqlite3_open_v2(path.c_str(), &m_pDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message has to be read
        // from it before Close releases it.
        m_strError = m_pDB ? sqlite3_errmsg(m_pDB) : "cannot open the database";
        Close();
        if (error)
            *error = m_strError;
        return false;
    }
    // A statement that meets another connection's lock retries for up to two seconds before it
    // fails.
    sqlite3_busy_timeout(m_pDB, 2000);
    bool ok = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; PRAGMA secure_delete=ON;") && Exec(kSchema);
    // A file of an older server lacks these columns; its reports count in
    // full.
    for (const auto& [table, column, definition] :
         {std::tuple{"Gatherings", "launched", "INTEGER NOT NULL DEFAULT 0"},
          std::tuple{"racers", "joined", "INTEGER NOT NULL DEFAULT 0"},
          std::tuple{"reports", "weight", "REAL NOT NULL DEFAULT 1"},
          std::tuple{"reports", "new_opponent", "INTEGER NOT NULL DEFAULT 0"},
          std::tuple{"reports", "timed", "INTEGER NOT NULL DEFAULT 1"},
          std::tuple{"races", "done_first", "INTEGER NOT NULL DEFAULT 0"},
          std::tuple{"races", "done_second", "INTEGER NOT NULL DEFAULT 0"}}) {
        if (!ok)
            break;
        // No row means that the column is missing. ALTER TABLE can add a NOT NULL column only with
        // a default that is not NULL, so each definition in the list has one, and existing rows
        // take that value.
        Statement s(Prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
        if (s && !s.Text(1, table).Text(2, column).Step())
            ok = Exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition).c_str());
    }
    ok = ok && WrapBareKeys();
    // An existing guest account keeps the key it has: guestKey is used only when the row is made.
    if (ok && !FindAccountByPID(kGuestPID)) {
        Statement s(Prepare("INSERT INTO accounts(pid, name, key, created) VALUES(?, 'guest', ?, ?)"));
        ok = s && s.Int(1, kGuestPID).Blob(2, WrapKey(guestKey)).Int(3, NowMs() / 1000).Run();
    }
    // DecideDueRaces and BookingFor count their time-outs from this moment when a race's first
    // final report is older.
    m_iOpenedAt = NowMs();
    // Comes after the schema work, by which time SQLite has made its side files. They can hold the
    // same data as the database itself.
    RestrictSideFiles();
    if (!ok) {
        if (error)
            *error = m_strError;
        Close();
    }
    return ok;
}

// Changes the modes by path and opens none of the files, for the reason given at restrictFile.
void Store::RestrictSideFiles()
{
    if (!m_strPath.empty())
        for (const char* side : {"-wal", "-shm", "-journal"})
            restrictFile(m_strPath + side, false);
}

// The result is the salt followed by the sealed key. Each call draws a new salt, so wrapping the
// same key twice gives different blobs. An empty result means failure, and callers must test for
// it before they store anything.
std::vector<std::uint8_t> Store::WrapKey(const std::vector<std::uint8_t>& key) const
{
    net::Key salt = net::Key::GenerateRandom(kSaltSize);
    net::Buffer sealed(64);
    net::KerberosAuthentication cipher;
    if (salt.GetLength() != kSaltSize || !sealed.Write(key.data(), static_cast<std::uint32_t>(key.size()), 0) ||
        !cipher.SetKey(wrappingKey(m_secret, salt.GetData())) || !cipher.Seal(sealed))
        return {};
    std::vector<std::uint8_t> blob(salt.GetData(), salt.GetData() + kSaltSize);
    blob.insert(blob.end(), sealed.GetContentPtr(), sealed.GetContentPtr() + sealed.GetContentSize());
    return blob;
}

// Splits the blob after the salt, derives the wrapping key again and opens the rest. A blob with
// nothing after the salt, or one that does not open, gives an empty vector.
std::vector<std::uint8_t> Store::UnwrapKey(const std::vector<std::uint8_t>& blob) const
{
    if (blob.size() <= kSaltSize)
        return {};
    net::Buffer sealed(static_cast<std::uint32_t>(blob.size()));
    net::KerberosAuthentication cipher;
    if (!sealed.Write(blob.data() + kSaltSize, static_cast<std::uint32_t>(blob.size() - kSaltSize), 0) ||
        !cipher.SetKey(wrappingKey(m_secret, blob.data())) || !cipher.Open(sealed))
        return {};
    return std::vector<std::uint8_t>(sealed.GetContentPtr(), sealed.GetContentPtr() + sealed.GetContentSize());
}

// Finds keys stored without wrapping by their length of 16, so a wrapped blob must never be
// exactly that long. When there are none it returns without touching the file, which makes it
// cheap to call on each Open.
bool Store::WrapBareKeys()
{
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> bare;
    {
        // The rows are collected first and the statement is released, because the updates change
        // the column this query selects on, and VACUUM refuses to run while a statement is active.
        Statement s(Prepare("SELECT pid, key FROM accounts WHERE length(key) = 16"));
        if (!s)
            return false;
        while (s.Step())
            bare.emplace_back(s.ColumnInt(0), s.ColumnBlob(1));
    }
    if (bare.empty())
        return true;
    // All keys are changed together or none is, so a failure leaves the bare ones to be found by
    // the next Open.
    if (!Exec("BEGIN"))
        return false;
    bool ok = true;
    for (const auto& [pid, key] : bare) {
        std::vector<std::uint8_t> blob = WrapKey(key);
        Statement s(Prepare("UPDATE accounts SET key = ? WHERE pid = ?"));
        ok = ok && !blob.empty() && s && s.Blob(1, blob).Int(2, pid).Run();
    }
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    // The bare keys must not linger in free pages or the log.
    return Exec("COMMIT") && Exec("VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

// May be called when nothing is open, and more than once. The statements belong to the connection,
// so they are finalised first; one left over would keep the connection alive after
// sqlite3_close_v2.
void Store::Close()
{
    for (auto& entry : m_mapStatements)
        sqlite3_finalize(entry.second);
    m_mapStatements.clear();
    if (m_pDB)
        sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
}

// The column's NOCASE collation makes the match ignore the case of ASCII letters, while the result
// carries the name as it was stored. If the key cannot be unwrapped, the account still comes back,
// with an empty key.
std::optional<Account> Store::FindAccountByName(const std::string& name)
{
    Statement s(Prepare("SELECT pid, name, key, email, value FROM accounts WHERE name = ?"));
    if (!s || !s.Text(1, name).Step())
        return std::nullopt;
    return Account{u32(s.ColumnInt(0)), s.ColumnText(1), UnwrapKey(s.ColumnBlob(2)), s.ColumnText(3),
                   u32(s.ColumnInt(4))};
}

std::optional<Account> Store::FindAccountByPID(std::uint32_t pid)
{
    Statement s(Prepare("SELECT pid, name, key, email, value FROM accounts WHERE pid = ?"));
    if (!s || !s.Int(1, pid).Step())
        return std::nullopt;
    return Account{u32(s.ColumnInt(0)), s.ColumnText(1), UnwrapKey(s.ColumnBlob(2)), s.ColumnText(3),
                   u32(s.ColumnInt(4))};
}

std::string Store::NameOf(std::uint32_t pid)
{
    // The name alone: a board of many rows unwraps no keys.
    Statement s(Prepare("SELECT name FROM accounts WHERE pid = ?"));
    return s && s.Int(1, pid).Step() ? s.ColumnText(0) : std::string();
}

// Gives the account the number after the highest one in use, or kFirstPID when all are below it.
// Returns 0 when the name is taken or something failed.
std::uint32_t Store::CreateAccount(const std::string& name, const std::vector<std::uint8_t>& key,
                                   const std::string& email, std::uint32_t value)
{
    std::uint32_t pid = kFirstPID;
    {
        Statement s(Prepare("SELECT MAX(pid) FROM accounts"));
        // MAX over an empty table still yields a row, holding NULL, which reads as 0 and leaves
        // kFirstPID in place.
        if (s && s.Step() && s.ColumnInt(0) >= kFirstPID)
            pid = u32(s.ColumnInt(0) + 1);
    }
    Statement s(Prepare("INSERT OR IGNORE INTO accounts(pid, name, key, email, value, created) VALUES(?,?,?,?,?,?)"));
    std::vector<std::uint8_t> blob = WrapKey(key);
    if (blob.empty() || !s || !s.Int(1, pid).Text(2, name).Blob(3, blob).Text(4, email).Int(5, value).Int(6, NowMs() / 1000).Run())
        return 0;
    // OR IGNORE turns a name that is taken into a successful statement that changes no row. Only
    // the count of changes shows whether the account was made.
    return sqlite3_changes(m_pDB) == 1 ? pid : 0;
}

// Replaces the key and deletes the account's device tokens in one transaction, so no token given
// under the old key outlives it. An unknown pid changes no row and rolls back.
bool Store::ChangeKey(std::uint32_t pid, const std::vector<std::uint8_t>& key)
{
    std::vector<std::uint8_t> blob = WrapKey(key);
    if (blob.empty() || !Exec("BEGIN"))
        return false;
    bool ok = false;
    {
        Statement s(Prepare("UPDATE accounts SET key = ? WHERE pid = ?"));
        // The count belongs to the last finished write on the connection, so it has to be read
        // before the DELETE below runs.
        ok = s && s.Blob(1, blob).Int(2, pid).Run() && sqlite3_changes(m_pDB) == 1;
    }
    if (ok) {
        Statement s(Prepare("DELETE FROM device_tokens WHERE pid = ?"));
        ok = s && s.Int(1, pid).Run();
    }
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT");
}

// The digest has to belong to this very account; one stored for another pid is not accepted.
bool Store::IsDeviceToken(std::uint32_t pid, const std::vector<std::uint8_t>& digest)
{
    Statement s(Prepare("SELECT 1 FROM device_tokens WHERE digest = ? AND pid = ?"));
    return s && s.Blob(1, digest).Int(2, pid).Step();
}

bool Store::AddDeviceToken(std::uint32_t pid, const std::vector<std::uint8_t>& digest, std::uint32_t keep)
{
    return AddDeviceTokens({{pid, digest}}, keep);
}

// Stores all tokens in one transaction and then trims each account to its newest `keep` tokens. An
// empty digest fails the whole batch, and an empty list succeeds without a transaction. A digest
// already stored is replaced, which moves it to the pid given and renews its time.
bool Store::AddDeviceTokens(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& devices,
                            std::uint32_t keep)
{
    if (devices.empty())
        return true;
    if (!Exec("BEGIN"))
        return false;
    bool ok = true;
    std::vector<std::uint32_t> accounts;
    for (const auto& [pid, digest] : devices) {
        Statement s(Prepare("INSERT OR REPLACE INTO device_tokens(digest, pid, created) VALUES(?,?,?)"));
        ok = ok && !digest.empty() && s && s.Blob(1, digest).Int(2, pid).Int(3, NowMs()).Run();
        // An account with several tokens in the batch is noted once, so that it is trimmed once,
        // after all inserts.
        if (std::find(accounts.begin(), accounts.end(), pid) == accounts.end())
            accounts.push_back(pid);
    }
    for (std::uint32_t pid : accounts) {
        // The oldest go first; rowid breaks a tie of the same millisecond.
        Statement s(Prepare("DELETE FROM device_tokens WHERE pid = ? AND rowid NOT IN (SELECT rowid FROM "
                            "device_tokens WHERE pid = ? ORDER BY created DESC, rowid DESC LIMIT ?)"));
        // With keep 3 and four tokens, the subquery names the newest three and the fourth is
        // deleted. A keep of 0 deletes them all.
        ok = ok && s && s.Int(1, pid).Int(2, pid).Int(3, keep).Run();
    }
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT");
}

std::uint32_t Store::CountDeviceTokens(std::uint32_t pid)
{
    Statement s(Prepare("SELECT COUNT(*) FROM device_tokens WHERE pid = ?"));
    return s && s.Int(1, pid).Step() ? u32(s.ColumnInt(0)) : 0;
}

std::uint32_t Store::CountAccounts()
{
    Statement s(Prepare("SELECT COUNT(*) FROM accounts"));
    return s && s.Step() ? u32(s.ColumnInt(0)) : 0;
}

// Stores the gathering and, when match is given, its match row under the same id, both or neither.
// State and ranking start at 0 whatever the row says, and SetGatheringState and
// SetGatheringRanking change them later. Returns the new id, or 0 on failure.
std::uint32_t Store::AddGathering(const GatheringRow& row, const MatchFields* match)
{
    if (!Exec("BEGIN"))
        return 0;
    Statement s(Prepare("INSERT INTO Gatherings(type, owner, min, max, policy, policy_argument, flags, description, "
                        "state, ranking, body, persistent) VALUES(?,?,?,?,?,?,?,?,0,0,?,?)"));
    bool ok = s && s.Text(1, row.type)
                       .Int(2, row.owner)
                       .Int(3, row.minParticipants)
                       .Int(4, row.maxParticipants)
                       .Int(5, row.policy)
                       .Int(6, row.policyArgument)
                       .Int(7, row.flags)
                       .Text(8, row.description)
                       .Blob(9, row.body)
                       .Int(10, row.persistent ? 1 : 0)
                       .Run();
    // The id column is the table's rowid, so this is the new gathering's id. It is taken before
    // the second insert, which sets the last rowid again.
    std::uint32_t id = ok ? u32(sqlite3_last_insert_rowid(m_pDB)) : 0;
    if (ok && match) {
        // Twelve values in the table's column order, with leagueHash going into m_data. The hashes
        // are unsigned 64-bit numbers, stored as the signed integers with the same bits.
        Statement m(Prepare("INSERT INTO ZEPTOnlineGame VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"));
        ok = m && m.Int(1, id)
                      .Int(2, match->carType)
                      .Int(3, match->hostCar)
                      .Int(4, match->difficulty)
                      .Int(5, match->level)
                      .Int(6, match->cloudCover)
                      .Int(7, match->dayTime)
                      .Real(8, match->airTemp)
                      .Real(9, match->surfaceTemp)
                      .Real(10, match->humidity)
                      .Int(11, static_cast<std::int64_t>(match->passwordHash))
                      .Int(12, static_cast<std::int64_t>(match->leagueHash))
                      .Run();
    }
    if (!ok) {
        Exec("ROLLBACK");
        return 0;
    }
    return Exec("COMMIT") ? id : 0;
}

std::optional<GatheringRow> Store::FindGathering(std::uint32_t id)
{
    std::string sql = std::string("SELECT ") + kGatheringColumns + " FROM Gatherings WHERE id = ?";
    Statement s(Prepare(sql.c_str()));
    if (!s || !s.Int(1, id).Step())
        return std::nullopt;
    return readGathering(s);
}

// Removes the gathering with its match row, participants and racers. Its races, reports and
// disputes stay, because ratings are computed from them after the gathering is gone.
bool Store::DeleteGathering(std::uint32_t id)
{
    if (!Exec("BEGIN"))
        return false;
    bool ok = true;
    for (const char* sql : {"DELETE FROM Gatherings WHERE id = ?", "DELETE FROM ZEPTOnlineGame WHERE id = ?",
                            "DELETE FROM participants WHERE gathering = ?", "DELETE FROM racers WHERE gathering = ?"}) {
        Statement s(Prepare(sql));
        ok = ok && s && s.Int(1, id).Run();
    }
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT");
}

// Marks the gathering launched and notes its race in the same transaction. BEGIN IMMEDIATE takes
// the write lock at the start, so nothing NoteRace reads can be changed by another connection
// before the commit. An unknown id fails.
bool Store::SetGatheringLaunched(std::uint32_t id)
{
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = false;
    {
        Statement s(Prepare("UPDATE Gatherings SET launched = 1 WHERE id = ?"));
        ok = s && s.Int(1, id).Run() && sqlite3_changes(m_pDB) == 1;
    }
    // Has to follow the update, because NoteRace passes over a gathering that is not launched.
    ok = ok && NoteRace(id);
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

// Makes, keeps or drops the race row according to how many racers the gathering has had. It starts
// no transaction: the caller holds one and rolls back when this returns false. Callers run it at
// the launch and for each new racer, so it does not matter which comes last.
bool Store::NoteRace(std::uint32_t gathering)
{
    auto row = FindGathering(gathering);
    if (!row)
        return false;
    // A persistent gathering, one not launched or one without a ranking makes no race, which is no
    // failure.
    if (row->persistent || !row->launched || row->ranking == 0)
        return true;
    const auto racers = RacersOf(gathering);
    if (racers.size() == 2) {
        // RacersOf sorts by pid, so first is the smaller one, and WeightAgainst finds earlier
        // meetings of a pair whoever joined first. The race starts with the later join: joins at
        // 1000 and 5000 give 5000. OR IGNORE keeps a race that is already noted.
        Statement add(Prepare("INSERT OR IGNORE INTO races(gathering, ranking, first, second, started) "
                              "VALUES(?,?,?,?,?)"));
        return add && add.Int(1, gathering)
                          .Int(2, row->ranking)
                          .Int(3, racers[0].first)
                          .Int(4, racers[1].first)
                          .Int(5, std::max(racers[0].second, racers[1].second))
                          .Run();
    }
    // A third racer: no race of two, unless it was reported on already.
    Statement drop(Prepare("DELETE FROM races WHERE gathering = ? AND outcome = 0 AND "
                           "NOT EXISTS(SELECT 1 FROM race_reports WHERE race_reports.gathering = races.gathering)"));
    // With fewer than two racers there is nothing to drop yet, and that counts as success.
    return racers.size() < 2 || (drop && drop.Int(1, gathering).Run());
}

// Sets the owner of persistent gatherings to 0. The second condition keeps a repeated call from
// rewriting rows that already have it.
void Store::AdoptPersistentGatherings()
{
    Exec("UPDATE Gatherings SET owner = 0 WHERE persistent = 1 AND owner <> 0");
}

// The lowest id wins when several match. Ids start at 1, so 0 can stand for no match or a failure.
std::uint32_t Store::FindGatheringByDescription(const std::string& type, const std::string& description)
{
    Statement s(Prepare("SELECT id FROM Gatherings WHERE type = ? AND description = ? ORDER BY id LIMIT 1"));
    return s && s.Text(1, type).Text(2, description).Step() ? u32(s.ColumnInt(0)) : 0;
}

// Fills only the three fields selected here; the others keep the defaults of MatchFields.
std::optional<MatchFields> Store::FindMatchFields(std::uint32_t id)
{
    Statement s(Prepare("SELECT m_CarType, m_PasswordHash, m_data FROM ZEPTOnlineGame WHERE id = ?"));
    if (!s || !s.Int(1, id).Step())
        return std::nullopt;
    MatchFields fields;
    fields.carType = u32(s.ColumnInt(0));
    // Turns the stored signed number back into the unsigned hash that AddGathering was given, even
    // with the top bit set.
    fields.passwordHash = static_cast<std::uint64_t>(s.ColumnInt(1));
    fields.leagueHash = static_cast<std::uint64_t>(s.ColumnInt(2));
    return fields;
}

// SQLite counts the rows an UPDATE matches, so setting the state a gathering already has still
// returns true. False means an unknown id or a failure. The queries for open matches look for
// state 0.
bool Store::SetGatheringState(std::uint32_t id, std::uint32_t state)
{
    Statement s(Prepare("UPDATE Gatherings SET state = ? WHERE id = ?"));
    return s && s.Int(1, state).Int(2, id).Run() && sqlite3_changes(m_pDB) == 1;
}

// Does not note a race by itself: NoteRace reads the ranking when the gathering launches or a new
// racer joins.
bool Store::SetGatheringRanking(std::uint32_t id, std::uint32_t ranking)
{
    Statement s(Prepare("UPDATE Gatherings SET ranking = ? WHERE id = ?"));
    return s && s.Int(1, ranking).Int(2, id).Run() && sqlite3_changes(m_pDB) == 1;
}

// Persistent gatherings are left out. A failure also reads as 0.
std::uint32_t Store::CountGatheringsOf(std::uint32_t owner)
{
    Statement s(Prepare("SELECT COUNT(*) FROM Gatherings WHERE owner = ? AND persistent = 0"));
    return s && s.Int(1, owner).Step() ? u32(s.ColumnInt(0)) : 0;
}

// Match rows and participants go before the gatherings, since they are found through them. The
// racers table is emptied completely, for persistent gatherings too, while races and reports stay.
void Store::DeleteTransientGatherings()
{
    Exec("BEGIN;"
         "DELETE FROM ZEPTOnlineGame WHERE id IN (SELECT id FROM Gatherings WHERE persistent = 0);"
         "DELETE FROM participants WHERE gathering IN (SELECT id FROM Gatherings WHERE persistent = 0);"
         "DELETE FROM racers;"
         "DELETE FROM Gatherings WHERE persistent = 0;"
         "COMMIT;");
}

// Takes the player out of every gathering, deletes the transient ones it owns and records when it
// left. placesLeft gets a pair of gathering and owner for each place held in someone else's
// gathering, so that the caller can tell those owners. It must not be null, and it is empty after
// a failure.
bool Store::Leave(std::uint32_t pid, std::vector<std::pair<std::uint32_t, std::uint32_t>>* placesLeft)
{
    placesLeft->clear();
    // One commit (one sync) for the whole leave, however many matches it
    // closes: a kill leaves all of it or none.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        // Read before the deletes below, which remove the rows it needs. Rowid order gives the
        // order in which the player joined.
        Statement s(Prepare("SELECT p.gathering, g.owner FROM participants p JOIN Gatherings g ON g.id = p.gathering "
                            "WHERE p.pid = ? AND g.owner <> ? ORDER BY p.rowid"));
        ok = static_cast<bool>(s);
        if (ok) {
            s.Int(1, pid).Int(2, pid);
            // A list cut short by an error must not be taken for a complete one, so the last
            // result code is kept and has to be DONE.
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
                placesLeft->emplace_back(u32(s.ColumnInt(0)), u32(s.ColumnInt(1)));
            ok = rc == SQLITE_DONE;
        }
    }
    // The first three find their rows through Gatherings, so the gatherings themselves go after
    // them. The last one removes the player from gatherings of others. Its racers rows there stay,
    // so it still counts as having taken part.
    for (const char* sql :
         {"DELETE FROM ZEPTOnlineGame WHERE id IN (SELECT id FROM Gatherings WHERE owner = ? AND persistent = 0)",
          "DELETE FROM participants WHERE gathering IN (SELECT id FROM Gatherings WHERE owner = ? AND persistent = 0)",
          "DELETE FROM racers WHERE gathering IN (SELECT id FROM Gatherings WHERE owner = ? AND persistent = 0)",
          "DELETE FROM Gatherings WHERE owner = ? AND persistent = 0", "DELETE FROM participants WHERE pid = ?"}) {
        Statement s(Prepare(sql));
        ok = ok && s && s.Int(1, pid).Run();
    }
    {
        // A race the player has not reported may be decided without it.
        Statement s(Prepare("INSERT INTO departures(pid, left_at) VALUES(?,?) ON CONFLICT(pid) DO UPDATE SET "
                            "left_at = excluded.left_at"));
        ok = ok && s && s.Int(1, pid).Int(2, NowMs()).Run();
    }
    if (!ok || !Exec("COMMIT")) {
        // Taken before the ROLLBACK, which replaces the connection's message and may set
        // m_strError itself.
        std::string reason = ok ? m_strError : (m_pDB ? sqlite3_errmsg(m_pDB) : "no database");
        Exec("ROLLBACK");
        m_strError = reason;
        placesLeft->clear();
        return false;
    }
    return true;
}

// Fetches one page of the gatherings that match a compiled query, newest id first when fromEnd is
// set. Each row is paired with whether pid takes part in it or belongs to the ranking with that
// id. The text in query.where goes into the SQL as it stands and needs exactly one placeholder for
// each entry in query.values.
bool Store::QueryRows(const CompiledQuery& query, bool fromEnd, std::uint32_t offset, std::uint32_t count,
                      std::uint32_t pid, std::vector<std::pair<GatheringRow, bool>>* rows)
{
    std::string sql = "SELECT Gatherings.id, Gatherings.type, Gatherings.owner, Gatherings.min, Gatherings.max, "
                      "Gatherings.policy, Gatherings.policy_argument, Gatherings.flags, Gatherings.description, "
                      "Gatherings.state, Gatherings.ranking, Gatherings.body, Gatherings.persistent, "
                      "Gatherings.launched, "
                      "EXISTS(SELECT 1 FROM participants p WHERE p.gathering = Gatherings.id AND p.pid = ?) OR "
                      "EXISTS(SELECT 1 FROM ranking_members r WHERE r.ranking = Gatherings.id AND r.pid = ?) "
                      "FROM Gatherings";
    // A LEFT JOIN keeps gatherings that have no match row. Both tables have an id column, which is
    // why the columns above carry the table's name.
    if (query.join)
        sql += " LEFT JOIN ZEPTOnlineGame ON Gatherings.id = ZEPTOnlineGame.id";
    sql += query.where;
    sql += fromEnd ? " ORDER BY Gatherings.id DESC" : " ORDER BY Gatherings.id ASC";
    sql += " LIMIT ? OFFSET ?";
    Statement s(Prepare(sql.c_str()));
    if (!s)
        return false;
    s.Int(1, pid).Int(2, pid);
    // Parameters 1 and 2 are the pid in the two EXISTS tests. With two query values, these take 3
    // and 4, the limit 5 and the offset 6, following the placeholders through the text.
    int index = 3;
    for (const CompiledQuery::Value& value : query.values) {
        if (value.isText)
            s.Text(index++, value.text);
        else
            s.Int(index++, value.number);
    }
    s.Int(index, count);
    s.Int(index + 1, offset);
    rows->clear();
    while (s.Step())
        rows->emplace_back(readGathering(s), s.ColumnInt(14) != 0);
    return true;
}

// Adds the player, or updates the message of one already in. The first join is also recorded in
// racers, and later joins leave that row and its time alone. A first join to a gathering that does
// not exist fails, because NoteRace does not find it.
bool Store::AddParticipant(std::uint32_t gathering, std::uint32_t pid, const std::string& message,
                           std::int64_t nowMs)
{
    // One commit: the race a second racer makes is in the file with its join.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = false, newRacer = false;
    {
        Statement s(Prepare("INSERT INTO participants(gathering, pid, message) VALUES(?,?,?) "
                            "ON CONFLICT(gathering, pid) DO UPDATE SET message = excluded.message"));
        Statement r(Prepare("INSERT OR IGNORE INTO racers(gathering, pid, joined) VALUES(?,?,?)"));
        // The racers insert runs last, so that the count of changes read next is its own.
        ok = s && r && s.Int(1, gathering).Int(2, pid).Text(3, message).Run() &&
             r.Int(1, gathering).Int(2, pid).Int(3, nowMs).Run();
        // OR IGNORE changes no row for someone who raced here before, and then the race needs no
        // second look.
        newRacer = ok && sqlite3_changes(m_pDB) == 1;
    }
    ok = ok && (!newRacer || NoteRace(gathering));
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

// Gives each racer with the time of its first join. The order by pid is part of the contract:
// NoteRace takes first and second from it.
std::vector<std::pair<std::uint32_t, std::int64_t>> Store::RacersOf(std::uint32_t gathering)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> racers;
    Statement s(Prepare("SELECT pid, joined FROM racers WHERE gathering = ? ORDER BY pid"));
    if (s) {
        s.Int(1, gathering);
        while (s.Step())
            racers.emplace_back(u32(s.ColumnInt(0)), s.ColumnInt(1));
    }
    return racers;
}

// Stays true after the player has left, since RemoveParticipant and Leave do not take it out of a
// gathering that goes on.
bool Store::IsRacer(std::uint32_t gathering, std::uint32_t pid)
{
    Statement s(Prepare("SELECT 1 FROM racers WHERE gathering = ? AND pid = ?"));
    return s && s.Int(1, gathering).Int(2, pid).Step();
}

std::uint32_t Store::CountRacers(std::uint32_t gathering)
{
    Statement s(Prepare("SELECT COUNT(*) FROM racers WHERE gathering = ?"));
    return s && s.Int(1, gathering).Step() ? u32(s.ColumnInt(0)) : 0;
}

// Looks for a match of the owner that is in state 0 and has room. A max of 0 means no limit; with
// a max of 2 and one participant there is room. A password hash of 0 means no password.
bool Store::MayJoinMatchOf(std::uint32_t owner, std::uint32_t pid)
{
    // A match with a password only for one who proved it by taking part.
    Statement s(Prepare("SELECT 1 FROM Gatherings g JOIN ZEPTOnlineGame z ON z.id = g.id "
                        "WHERE g.owner = ? AND g.persistent = 0 AND g.state = 0 AND "
                        "(g.max = 0 OR (SELECT COUNT(*) FROM participants p WHERE p.gathering = g.id) < g.max) AND "
                        "(z.m_PasswordHash = 0 OR EXISTS(SELECT 1 FROM racers r WHERE r.gathering = g.id AND r.pid = ?)) "
                        "LIMIT 1"));
    return s && s.Int(1, owner).Int(2, pid).Step();
}

// The same test of state and room as in MayJoinMatchOf, for one gathering and without regard to a
// password. A gathering without a match row does not qualify.
bool Store::IsOpenMatchWithRoom(std::uint32_t gathering)
{
    Statement s(Prepare("SELECT 1 FROM Gatherings g JOIN ZEPTOnlineGame z ON z.id = g.id "
                        "WHERE g.id = ? AND g.persistent = 0 AND g.state = 0 AND "
                        "(g.max = 0 OR (SELECT COUNT(*) FROM participants p WHERE p.gathering = g.id) < g.max)"));
    return s && s.Int(1, gathering).Step();
}

// Looks at present participants only, so two players who have since left a gathering no longer
// share it.
bool Store::ShareGathering(std::uint32_t first, std::uint32_t second)
{
    Statement s(Prepare("SELECT 1 FROM participants a JOIN participants b ON a.gathering = b.gathering "
                        "WHERE a.pid = ? AND b.pid = ? LIMIT 1"));
    return s && s.Int(1, first).Int(2, second).Step();
}

// Leaves the racers row in place, so the race and the player's right to come back are not lost.
// False also when the player was not in.
bool Store::RemoveParticipant(std::uint32_t gathering, std::uint32_t pid)
{
    Statement s(Prepare("DELETE FROM participants WHERE gathering = ? AND pid = ?"));
    return s && s.Int(1, gathering).Int(2, pid).Run() && sqlite3_changes(m_pDB) == 1;
}

// Lists the players in the order they joined. AddParticipant updates a repeated join in place,
// which keeps the rowid and with it the player's position.
std::vector<std::uint32_t> Store::Participants(std::uint32_t gathering)
{
    std::vector<std::uint32_t> pids;
    Statement s(Prepare("SELECT pid FROM participants WHERE gathering = ? ORDER BY rowid"));
    if (s) {
        s.Int(1, gathering);
        while (s.Step())
            pids.push_back(u32(s.ColumnInt(0)));
    }
    return pids;
}

bool Store::IsParticipant(std::uint32_t gathering, std::uint32_t pid)
{
    Statement s(Prepare("SELECT 1 FROM participants WHERE gathering = ? AND pid = ?"));
    return s && s.Int(1, gathering).Int(2, pid).Step();
}

std::vector<std::uint32_t> Store::ParticipationsOf(std::uint32_t pid)
{
    std::vector<std::uint32_t> ids;
    Statement s(Prepare("SELECT gathering FROM participants WHERE pid = ?"));
    if (s) {
        s.Int(1, pid);
        while (s.Step())
            ids.push_back(u32(s.ColumnInt(0)));
    }
    return ids;
}

// True also when the player is a member already.
bool Store::AddRankingMember(std::uint32_t ranking, std::uint32_t pid)
{
    Statement s(Prepare("INSERT OR IGNORE INTO ranking_members(ranking, pid) VALUES(?,?)"));
    return s && s.Int(1, ranking).Int(2, pid).Run();
}

bool Store::IsRankingMember(std::uint32_t ranking, std::uint32_t pid)
{
    Statement s(Prepare("SELECT 1 FROM ranking_members WHERE ranking = ? AND pid = ?"));
    return s && s.Int(1, ranking).Int(2, pid).Step();
}

std::uint32_t Store::CountRankingMembershipsOf(std::uint32_t pid)
{
    Statement s(Prepare("SELECT COUNT(*) FROM ranking_members WHERE pid = ?"));
    return s && s.Int(1, pid).Step() ? u32(s.ColumnInt(0)) : 0;
}

// Reads the race row by fixed column positions. A time of 0 in firstFinal, decided or doneAt means
// that it has not happened yet.
std::optional<RaceRow> Store::FindRace(std::uint32_t gathering)
{
    Statement s(Prepare("SELECT gathering, ranking, first, second, started, first_final, outcome, decided, done_first, "
                        "done_second FROM races WHERE gathering = ?"));
    if (!s || !s.Int(1, gathering).Step())
        return std::nullopt;
    RaceRow race;
    race.gathering = u32(s.ColumnInt(0));
    race.ranking = u32(s.ColumnInt(1));
    race.first = u32(s.ColumnInt(2));
    race.second = u32(s.ColumnInt(3));
    race.started = s.ColumnInt(4);
    race.firstFinal = s.ColumnInt(5);
    race.outcome = static_cast<RaceOutcome>(s.ColumnInt(6));
    race.decided = s.ColumnInt(7);
    race.doneAt[0] = s.ColumnInt(8);
    race.doneAt[1] = s.ColumnInt(9);
    return race;
}

// Takes one racer's report in a single transaction: it checks what that racer sent before,
// replaces it, and settles the race if a final report makes that possible. The reporter must be
// one of the two racers, since anyone but the first is taken for the second. Only Stored and Late
// write anything; the other outcomes roll back.
ReportOutcome Store::StoreRaceReport(const RaceRow& race, std::uint32_t reporter,
                                     const std::vector<std::pair<std::uint32_t, StatsValues>>& records, ReportKind kind,
                                     std::int64_t nowMs)
{
    if (!Exec("BEGIN IMMEDIATE"))
        return ReportOutcome::Failed;
    // Read again inside the transaction, because the caller's copy may be older than a decision
    // made since.
    std::optional<RaceRow> stored = FindRace(race.gathering);
    bool ok = stored.has_value();
    // What the reporter sent last (-1: nothing).
    int last = -1;
    if (ok) {
        // One row is enough: a reporter's rows for a race are replaced together and so carry the
        // same kind.
        Statement seen(Prepare("SELECT final FROM race_reports WHERE gathering = ? AND reporter = ? LIMIT 1"));
        ok = static_cast<bool>(seen);
        if (ok && seen.Int(1, race.gathering).Int(2, reporter).Step())
            last = static_cast<int>(seen.ColumnInt(0));
    }
    // The kind is stored as its number in the column "final", and other queries look for final =
    // 1, so the numbers of ReportKind cannot be changed without regard to existing files.
    const int finalKind = static_cast<int>(ReportKind::Final), ownRunKind = static_cast<int>(ReportKind::OwnRun);
    ReportOutcome outcome = ReportOutcome::Stored;
    if (ok) {
        // The game sends a report until it gets an answer: the same one again
        // changes nothing and is answered as the first was.
        if (kind != ReportKind::Provisional && last == static_cast<int>(kind) &&
            SameReport(race.gathering, reporter, records))
            outcome = ReportOutcome::Repeated;
        else if (last == finalKind || (last == ownRunKind && kind != ReportKind::Final))
            outcome = ReportOutcome::AlreadyFinal;
        else if (stored->outcome != RaceOutcome::Open)
            outcome = kind == ReportKind::Provisional ? ReportOutcome::Decided : ReportOutcome::Late;
    }
    if (ok && (outcome == ReportOutcome::Stored || outcome == ReportOutcome::Late)) {
        // The reporter's last report stands for it: an earlier one goes.
        Statement drop(Prepare("DELETE FROM race_reports WHERE gathering = ? AND reporter = ?"));
        ok = drop && drop.Int(1, race.gathering).Int(2, reporter).Run();
        for (const auto& [subject, values] : records) {
            // Fifteen values in table order: the five bound first below, then v0 to v9 as
            // parameters 6 to 15.
            Statement s(Prepare("INSERT INTO race_reports VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            ok = ok && s;
            if (!ok)
                break;
            s.Int(1, race.gathering).Int(2, reporter).Int(3, subject).Int(4, static_cast<int>(kind)).Int(5, nowMs);
            for (int i = 0; i < 10; ++i)
                s.Int(6 + i, values.v[i]);
            ok = s.Run();
        }
        if (ok && kind != ReportKind::Provisional) {
            // When the racer's own account of its ended run first came: the
            // first finisher's comes as it crosses the line.
            Statement done(Prepare(reporter == stored->first
                                       ? "UPDATE races SET done_first = ? WHERE gathering = ? AND done_first = 0"
                                       : "UPDATE races SET done_second = ? WHERE gathering = ? AND done_second = 0"));
            ok = done && done.Int(1, nowMs).Int(2, race.gathering).Run();
        }
        if (ok && outcome == ReportOutcome::Late) {
            // The race is decided and its result stands. A late report can only change whether the
            // racers' times count.
            ok = RecountTimes(*stored);
        } else if (ok && kind == ReportKind::Final) {
            bool decided = false;
            // The update above may have set done_first or done_second, which SettleRace takes from
            // the row it is given.
            stored = FindRace(race.gathering);
            ok = stored && SettleRace(*stored, false, nowMs, &decided);
            if (ok && !decided) {
                // Starts the wait for the other racer. The test for 0 keeps the earliest time, so
                // a further final report does not prolong it. The flag then makes DecideDueRaces
                // look.
                Statement mark(Prepare("UPDATE races SET first_final = ? WHERE gathering = ? AND first_final = 0"));
                ok = mark && mark.Int(1, nowMs).Int(2, race.gathering).Run();
                m_bRacesPending = true;
            }
        }
    }
    // A refused report returns its own outcome although the transaction is rolled back; Failed is
    // left for database errors and an unknown race.
    const bool kept = outcome == ReportOutcome::Stored || outcome == ReportOutcome::Late;
    if (!ok || !kept || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return ok && !kept ? outcome : ReportOutcome::Failed;
    }
    return outcome;
}

// Compares by subject, so the order of the records does not matter. Values are compared as raw
// 32-bit numbers, also where they hold the bits of a float.
bool Store::SameReport(std::uint32_t gathering, std::uint32_t reporter,
                       const std::vector<std::pair<std::uint32_t, StatsValues>>& records)
{
    std::map<std::uint32_t, StatsValues> kept;
    Statement s(Prepare("SELECT subject, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 FROM race_reports "
                        "WHERE gathering = ? AND reporter = ?"));
    if (!s)
        return false;
    s.Int(1, gathering).Int(2, reporter);
    while (s.Step()) {
        StatsValues& values = kept[u32(s.ColumnInt(0))];
        for (int i = 0; i < 10; ++i)
            values.v[i] = u32(s.ColumnInt(1 + i));
    }
    // With equal counts and each record found below, no stored subject can be left over.
    if (kept.size() != records.size())
        return false;
    for (const auto& [subject, values] : records) {
        auto found = kept.find(subject);
        if (found == kept.end() || !std::equal(std::begin(values.v), std::end(values.v), std::begin(found->second.v)))
            return false;
    }
    return true;
}

// Collects what each racer reported, for Settle and TimesCount. Index 0 is race.first and 1 is
// race.second throughout, so own[0] is the first racer's word about itself and other[0] its word
// about the second.
bool Store::ReadAccounts(const RaceRow& race, RaceAccounts* a)
{
    *a = RaceAccounts{};
    a->racers[0] = race.first;
    a->racers[1] = race.second;
    a->doneAt[0] = race.doneAt[0];
    a->doneAt[1] = race.doneAt[1];
    Statement s(Prepare("SELECT reporter, subject, final, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 FROM race_reports "
                        "WHERE gathering = ?"));
    if (!s)
        return false;
    s.Int(1, race.gathering);
    while (s.Step()) {
        const std::uint32_t reporter = u32(s.ColumnInt(0)), subject = u32(s.ColumnInt(1));
        // Reports by anyone else are passed over.
        const int i = reporter == race.first ? 0 : reporter == race.second ? 1 : -1;
        if (i < 0)
            continue;
        const auto kind = static_cast<ReportKind>(s.ColumnInt(2));
        StatsValues values;
        for (int v = 0; v < 10; ++v)
            values.v[v] = u32(s.ColumnInt(3 + v));
        a->reported[i] = true;
        a->kind[i] = kind;
        // A racer's word about itself counts once its run has ended, but its word about the
        // opponent counts only from a final report. A provisional report sets no more than
        // reported and kind.
        if (subject == a->racers[i] && kind != ReportKind::Provisional) {
            a->hasOwn[i] = true;
            a->own[i] = values;
        } else if (subject == a->racers[1 - i] && kind == ReportKind::Final) {
            a->hasOther[i] = true;
            a->other[i] = values;
        }
    }
    for (int i = 0; i < 2; ++i) {
        // Counts disputes from other races only, so that settling this one is not swayed by a
        // charge it made itself.
        Statement d(Prepare("SELECT COUNT(*) FROM race_disputes WHERE pid = ? AND gathering <> ?"));
        if (!d || !d.Int(1, a->racers[i]).Int(2, race.gathering).Step())
            return false;
        a->disputes[i] = d.ColumnInt(0);
    }
    return true;
}

// Works out the share of its points a racer gets for this race, from how often the pair met lately
// and how established the opponent is. The window ends at atMs, so the answer depends on when the
// race is decided, not on when this runs. *ok is only ever cleared, and once it is, the weight
// means nothing.
double Store::WeightAgainst(const RaceRow& race, std::uint32_t racer, std::uint32_t opponent, std::int32_t points,
                            std::int64_t atMs, bool* newOpponent, bool* ok)
{
    *newOpponent = false;
    // Races of the same two accounts booked in the day before count half as
    // much each.
    std::int64_t earlier = 0;
    {
        Statement s(Prepare("SELECT COUNT(*) FROM races WHERE first = ? AND second = ? AND outcome IN (1, 3, 4, 5) AND "
                            "gathering <> ? AND decided > ? AND decided <= ?"));
        *ok = *ok && s && s.Int(1, race.first)
                              .Int(2, race.second)
                              .Int(3, race.gathering)
                              .Int(4, atMs - kRepeatWindowMs)
                              .Int(5, atMs)
                              .Step();
        earlier = *ok ? s.ColumnInt(0) : 0;
    }
    // No earlier race gives 1, one gives 0.5, two give 0.25. The cap keeps the conversion to int
    // in range, and by then the weight is practically 0.
    double weight = std::ldexp(1.0, -static_cast<int>(std::min<std::int64_t>(earlier, 1000)));
    // The opponent's standing: how old its account is and how many races it
    // has booked.
    std::int64_t age = 0, booked = 0;
    {
        Statement s(Prepare("SELECT created FROM accounts WHERE pid = ?"));
        *ok = *ok && s;
        // The column holds seconds and atMs milliseconds. An opponent without an account row gets
        // age 0 and so counts as the youngest possible.
        age = *ok && s.Int(1, opponent).Step() ? atMs - s.ColumnInt(0) * 1000 : 0;
    }
    {
        Statement s(Prepare("SELECT COUNT(*) FROM reports WHERE subject = ?"));
        *ok = *ok && s && s.Int(1, opponent).Step();
        booked = *ok ? s.ColumnInt(0) : 0;
    }
    // A race against such an account is still booked, but moves the rating by nothing.
    if (age < kFreshAccountMs) {
        *newOpponent = true;
        return 0.0;
    }
    // Both are needed: an old account with few booked races still counts as new, and so does a
    // young one with many.
    if (age >= kNewAccountMs && booked >= kEstablishedRaces)
        return weight;
    *newOpponent = true;
    // Only gains are limited. A loss to a new account costs its usual weight, and returning here
    // also avoids dividing by zero below.
    if (points <= 0)
        return weight;
    // What the racer gained from new accounts in the day before.
    double gained = 0.0;
    {
        // TOTAL gives 0.0 where no row matches, while SUM would give NULL. Losses are left out, so
        // they do not make room for further gains.
        Statement s(Prepare("SELECT TOTAL(r.weight * (20 * r.v0 - 20 * r.v1 + 5 * r.v2)) FROM reports r "
                            "JOIN races g ON g.gathering = r.gathering WHERE r.subject = ? AND r.new_opponent = 1 AND "
                            "20 * r.v0 - 20 * r.v1 + 5 * r.v2 > 0 AND g.decided > ? AND g.decided <= ?"));
        *ok = *ok && s && s.Int(1, racer).Int(2, atMs - kRepeatWindowMs).Int(3, atMs).Step();
        gained = *ok ? s.ColumnReal(0) : 0.0;
    }
    const double left = std::max(0.0, kNewOpponentPointsADay - gained);
    // Scales the race down to what is left of the allowance: with 10 points left and a win worth
    // 20, the weight is at most 0.5, which adds 10 points.
    return std::min(weight, left / points);
}

// Has Settle judge the two accounts and writes down the result: charges, bookings and the race's
// outcome. It needs the caller's transaction, because a failure can leave some of these written. A
// race that cannot be decided yet returns true with *decided false and changes nothing.
bool Store::SettleRace(const RaceRow& race, bool due, std::int64_t atMs, bool* decided)
{
    *decided = false;
    RaceAccounts accounts;
    if (!ReadAccounts(race, &accounts))
        return false;
    const Settlement settled = Settle(accounts, due);
    if (!settled.decided)
        return true;
    *decided = true;
    const std::uint32_t racers[2] = {race.first, race.second};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        // OR IGNORE on the pair of race and racer means that one race adds at most one dispute to
        // an account.
        if (!settled.charged[i])
            continue;
        Statement charge(Prepare("INSERT OR IGNORE INTO race_disputes(gathering, pid) VALUES(?,?)"));
        ok = charge && charge.Int(1, race.gathering).Int(2, racers[i]).Run();
    }
    // Both weights before either row is in: a racer's own race does not
    // count towards its opponent's standing.
    double weight[2] = {};
    bool newOpponent[2] = {};
    for (int i = 0; i < 2 && ok; ++i) {
        const std::uint32_t* v = settled.booked[i].v;
        if (settled.book[i])
            weight[i] = WeightAgainst(race, racers[i], racers[1 - i], RatingPoints(v[0], v[1], v[2]), atMs,
                                      &newOpponent[i], &ok);
    }
    for (int i = 0; i < 2 && ok; ++i) {
        if (!settled.book[i])
            continue;
        // The key is race and subject, so a racer has one booking for a race and booking again
        // replaces it. Each racer appears as its own reporter. The ten values take parameters 5 to
        // 14, followed by weight, new_opponent and timed.
        Statement book(Prepare("INSERT OR REPLACE INTO reports(gathering, subject, reporter, ranking, v0, v1, v2, "
                               "v3, v4, v5, v6, v7, v8, v9, weight, new_opponent, timed) "
                               "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        ok = static_cast<bool>(book);
        if (!ok)
            break;
        book.Int(1, race.gathering).Int(2, racers[i]).Int(3, racers[i]).Int(4, race.ranking);
        for (int v = 0; v < 10; ++v)
            book.Int(5 + v, settled.booked[i].v[v]);
        ok = book.Real(15, weight[i]).Int(16, newOpponent[i] ? 1 : 0).Int(17, settled.timed[i] ? 1 : 0).Run();
    }
    // Stores atMs as the time of the decision, which is what the windows in WeightAgainst compare
    // with. An outcome other than 0 also takes the race out of DecideDueRaces.
    Statement mark(Prepare("UPDATE races SET outcome = ?, decided = ? WHERE gathering = ?"));
    return ok && mark && mark.Int(1, static_cast<int>(settled.outcome)).Int(2, atMs).Int(3, race.gathering).Run();
}

// Sets the timed flag of both bookings from the reports as they are now; points and weights stay.
// A racer without a booking matches no row, which is not an error.
bool Store::RecountTimes(const RaceRow& race)
{
    RaceAccounts accounts;
    if (!ReadAccounts(race, &accounts))
        return false;
    for (int i = 0; i < 2; ++i) {
        Statement s(Prepare("UPDATE reports SET timed = ? WHERE gathering = ? AND subject = ?"));
        if (!s || !s.Int(1, TimesCount(accounts, i) ? 1 : 0).Int(2, race.gathering).Int(3, accounts.racers[i]).Run())
            return false;
    }
    return true;
}

// Tells a reporter what became of its race, without changing anything. The tests go from the race
// as a whole to the reporter's own result and last to its times. The online callback may be null,
// and context is passed to it as given.
Booking Store::BookingFor(std::uint32_t gathering, std::uint32_t reporter, std::int64_t nowMs,
                          const DecisionTimes& times, bool (*online)(void*, std::uint32_t), void* context)
{
    std::optional<RaceRow> race = FindRace(gathering);
    if (!race || race->outcome == RaceOutcome::Open)
        return Booking::Pending;
    if (race->outcome == RaceOutcome::Disputed)
        return Booking::Disputed;
    {
        Statement charged(Prepare("SELECT 1 FROM race_disputes WHERE gathering = ? AND pid = ?"));
        if (charged && charged.Int(1, gathering).Int(2, reporter).Step())
            return Booking::Overruled;
    }
    StatsValues booked;
    bool timed = false;
    {
        Statement row(Prepare("SELECT v0, v1, v2, timed FROM reports WHERE gathering = ? AND subject = ?"));
        // A decided race without a row for this racer booked nothing for it, which it is told as a
        // dispute.
        if (!row || !row.Int(1, gathering).Int(2, reporter).Step())
            return Booking::Disputed;
        for (int v = 0; v < 3; ++v)
            booked.v[v] = u32(row.ColumnInt(v));
        timed = row.ColumnInt(3) != 0;
    }
    {
        // The result the reporter's own final report gave it.
        Statement own(Prepare("SELECT v0, v1, v2 FROM race_reports WHERE gathering = ? AND reporter = ? AND "
                              "subject = ? AND final = 1"));
        // Only wins, losses and ties are compared, so a difference in times does not count as
        // being overruled. Without a final report of its own there is nothing to compare.
        if (own && own.Int(1, gathering).Int(2, reporter).Int(3, reporter).Step())
            for (int v = 0; v < 3; ++v)
                if (u32(own.ColumnInt(v)) != booked.v[v])
                    return Booking::Overruled;
    }
    if (timed)
        return Booking::Recorded;
    // Its times wait for the other racer's account while that may still
    // come: its final report, before it left or its time ran out.
    const std::uint32_t other = reporter == race->first ? race->second : race->first;
    // From here on, settled means that the other racer's account is no longer waited for.
    bool settled = race->outcome == RaceOutcome::OneReport;
    {
        Statement theirs(Prepare("SELECT 1 FROM race_reports WHERE gathering = ? AND reporter = ? AND final = 1"));
        settled = settled || (theirs && theirs.Int(1, gathering).Int(2, other).Step());
    }
    // With a first final report at 1000, the store opened at 5000 and a time-out of 60000, the
    // wait ends at 65000.
    if (!settled && race->firstFinal > 0)
        settled = std::max(race->firstFinal, m_iOpenedAt) + times.timeOutMs <= nowMs;
    if (!settled) {
        Statement left(Prepare("SELECT left_at FROM departures WHERE pid = ?"));
        if (left && left.Int(1, other).Step()) {
            const std::int64_t at = left.ColumnInt(0);
            // The departure must be later than the start, since the table keeps only the last one
            // and it may belong to an earlier session. A racer who is online again is still waited
            // for, and without a callback it counts as away.
            settled = at > race->started && at + times.leaveGraceMs <= nowMs && !(online && online(context, other));
        }
    }
    return settled ? Booking::TimesNotCounted : Booking::TimesAwaited;
}

std::uint32_t Store::DisputesOf(std::uint32_t pid)
{
    Statement s(Prepare("SELECT COUNT(*) FROM race_disputes WHERE pid = ?"));
    return s && s.Int(1, pid).Step() ? u32(s.ColumnInt(0)) : 0;
}

// Decides the races whose wait for the second final report is over, by time-out or because the
// other racer left. It has to be called regularly, since nothing here sets a timer. All due races
// share one transaction: after a failure they all stay open and the next call tries again.
bool Store::DecideDueRaces(std::int64_t nowMs, const DecisionTimes& times, bool (*online)(void*, std::uint32_t),
                           void* context)
{
    // Spares the database a query on most calls. StoreRaceReport sets the flag when a race starts
    // to wait, and the check below clears it once none does.
    if (!m_bRacesPending)
        return true;
    {
        Statement s(Prepare("SELECT EXISTS(SELECT 1 FROM races WHERE outcome = 0 AND first_final > 0)"));
        if (!s || !s.Step())
            return false;
        m_bRacesPending = s.ColumnInt(0) != 0;
        if (!m_bRacesPending)
            return true;
    }
    // Each race due, with when it fell due.
    std::map<std::uint32_t, std::int64_t> dueAt;
    {
        // The time-out: never sooner after the store opened, so that a racer
        // whose game sends again once the server is back is waited for.
        Statement s(Prepare("SELECT gathering, MAX(first_final, ?) + ? FROM races WHERE outcome = 0 AND "
                            "first_final > 0 AND first_final <= ?"));
        if (!s)
            return false;
        // Before the time-out has passed since opening, no race can be due this way. The
        // two-argument MAX then counts from the later of report and opening, as BookingFor does.
        if (nowMs - times.timeOutMs >= m_iOpenedAt) {
            s.Int(1, m_iOpenedAt).Int(2, times.timeOutMs).Int(3, nowMs - times.timeOutMs);
            while (s.Step())
                dueAt[u32(s.ColumnInt(0))] = s.ColumnInt(1);
        }
    }
    {
        // The other racer left after the race began (its last secure
        // connection ended; a restart of the server is no leave) without its
        // final report, and has not come back within the grace.
        Statement s(Prepare("SELECT r.gathering, d.pid, MAX(r.first_final, d.left_at + ?) FROM races r "
                            "JOIN departures d ON d.pid IN (r.first, r.second) "
                            "WHERE r.outcome = 0 AND r.first_final > 0 AND d.left_at > r.started AND d.left_at <= ? AND "
                            "NOT EXISTS(SELECT 1 FROM race_reports x WHERE x.gathering = r.gathering AND "
                            "x.reporter = d.pid AND x.final = 1)"));
        if (!s)
            return false;
        s.Int(1, times.leaveGraceMs).Int(2, nowMs - times.leaveGraceMs);
        while (s.Step()) {
            // Asked only for departures whose grace is over; a racer who is back still has until
            // the time-out.
            if (online && online(context, u32(s.ColumnInt(1))))
                continue;
            // A race can be due by both rules, or by both racers' departures, and the earliest
            // time counts. With a first final report at 10000, a departure at 12000 and a grace of
            // 5000, that is 17000.
            auto [at, added] = dueAt.emplace(u32(s.ColumnInt(0)), s.ColumnInt(2));
            if (!added)
                at->second = std::min(at->second, s.ColumnInt(2));
        }
    }
    if (dueAt.empty())
        return true;
    // In the order they fell due, each decided as of then, so a late look
    // changes no weight.
    std::vector<std::pair<std::int64_t, RaceRow>> due;
    for (const auto& [id, at] : dueAt)
        if (auto race = FindRace(id))
            due.emplace_back(at, *race);
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    for (const auto& [at, race] : due) {
        bool decided = false;
        // The due time stands in for the present, so each race sees those decided before it in the
        // weight windows. A race that Settle still leaves open is looked at again by the next
        // call.
        ok = ok && SettleRace(race, true, at, &decided);
    }
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

std::uint32_t Store::CountReports()
{
    Statement s(Prepare("SELECT COUNT(*) FROM reports"));
    return s && s.Step() ? u32(s.ColumnInt(0)) : 0;
}

// Adds up the booked reports of a ranking for each player and sorts by rating. An onlyPID of 0
// means all players. Nothing is cached, so a changed booking shows in the next call.
std::vector<LeaderboardRow> Store::Aggregate(std::uint32_t ranking, std::uint32_t onlyPID)
{
    struct Totals {
        std::uint64_t wins = 0, losses = 0, ties = 0, dqs = 0, crashes = 0;
        float bestRT = 0.0f, bestET = 0.0f, topSpeed = 0.0f;
        double sumET = 0.0;
        std::uint32_t countET = 0;
        double points = 0.0;
    };
    // Ordered by pid, which the stable sort below keeps for players with equal ratings.
    std::map<std::uint32_t, Totals> totals;
    // Two separate texts, each the same on every call, so that both can stay among the kept
    // statements.
    Statement s(Prepare(onlyPID ? "SELECT subject, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, weight, timed FROM reports "
                                  "WHERE ranking = ? AND subject = ?"
                                : "SELECT subject, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, weight, timed FROM reports "
                                  "WHERE ranking = ?"));
    if (!s)
        return {};
    s.Int(1, ranking);
    if (onlyPID)
        s.Int(2, onlyPID);
    while (s.Step()) {
        Totals& t = totals[u32(s.ColumnInt(0))];
        std::uint32_t v[10];
        for (int i = 0; i < 10; ++i)
            v[i] = u32(s.ColumnInt(1 + i));
        t.wins += v[0];
        t.losses += v[1];
        t.ties += v[2];
        // Wins, losses and ties are counted in full, and only the points are weighted. A win at
        // weight 1 and one at 0.5 make 30 points and a rating of 1030, with two wins shown.
        t.points += s.ColumnReal(11) * RatingPoints(v[0], v[1], v[2]);
        t.dqs += v[7];
        t.crashes += v[8];
        // Times only of runs the other game confirmed.
        if (s.ColumnInt(12) == 0)
            continue;
        // These values are floats kept as their 32-bit patterns. Unusable ones are skipped one by
        // one, so a bad time does not cost the run its speed.
        float rt = StatFloat(v[3]), et = StatFloat(v[4]), speed = StatFloat(v[6]);
        if (usable(rt) && (t.bestRT == 0.0f || rt < t.bestRT))
            t.bestRT = rt;
        if (usable(et)) {
            if (t.bestET == 0.0f || et < t.bestET)
                t.bestET = et;
            t.sumET += et;
            ++t.countET;
        }
        if (usable(speed) && speed > t.topSpeed)
            t.topSpeed = speed;
    }
    std::vector<LeaderboardRow> rows;
    for (auto& [pid, t] : totals) {
        LeaderboardRow row;
        row.pid = pid;
        row.name = NameOf(pid);
        // The sums are 64 bits wide and stop at the largest 32-bit value instead of wrapping.
        auto clamp32 = [](std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)); };
        row.values.v[0] = clamp32(t.wins);
        row.values.v[1] = clamp32(t.losses);
        row.values.v[2] = clamp32(t.ties);
        row.values.v[3] = StatBits(t.bestRT);
        row.values.v[4] = StatBits(t.bestET);
        // The average covers only runs with a usable time, and is 0 when there are none.
        row.values.v[5] = StatBits(t.countET ? static_cast<float>(t.sumET / t.countET) : 0.0f);
        row.values.v[6] = StatBits(t.topSpeed);
        row.values.v[7] = clamp32(t.dqs);
        row.values.v[8] = clamp32(t.crashes);
        row.values.v[9] = static_cast<std::uint32_t>(RatingOf(t.points));
        row.disputes = DisputesOf(pid);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const LeaderboardRow& a, const LeaderboardRow& b) {
        return static_cast<std::int32_t>(a.values.v[9]) > static_cast<std::int32_t>(b.values.v[9]);
    });
    return rows;
}

// The limit is applied after sorting, because the rating exists only once all of a player's
// reports are added up.
std::vector<LeaderboardRow> Store::Leaderboard(std::uint32_t ranking, std::uint32_t limit)
{
    std::vector<LeaderboardRow> rows = Aggregate(ranking, 0);
    if (rows.size() > limit)
        rows.resize(limit);
    return rows;
}

std::optional<LeaderboardRow> Store::PlayerStats(std::uint32_t ranking, std::uint32_t pid)
{
    // Aggregate takes 0 to mean everybody, so without this test the leader's row would be
    // returned.
    if (pid == 0)
        return std::nullopt;
    std::vector<LeaderboardRow> rows = Aggregate(ranking, pid);
    // A player without a booked race in this ranking has no row, not a row of zeros.
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

}  // namespace backend
