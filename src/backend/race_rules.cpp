#include "backend/race_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace backend {

namespace {

constexpr int kWin = 0, kLoss = 1, kTie = 2, kReaction = 3, kElapsed = 4, kSpeed = 6, kOut = 7, kCrashed = 8;

// Whole milliseconds as the game rounds a time it reports in seconds.
std::int64_t wholeMs(std::uint32_t bits)
{
    const float seconds = StatFloat(bits);
    return std::isfinite(seconds) ? std::lround(seconds * 1000.0f) : 0;
}

bool sameResult(const StatsValues& a, const StatsValues& b)
{
    return a.v[kWin] == b.v[kWin] && a.v[kLoss] == b.v[kLoss] && a.v[kTie] == b.v[kTie];
}

// Who won as a report has it: racer 0 or 1, a tie, or nobody (both out).
enum class Winner { First, Second, Tie, Nobody };

Winner winnerOf(const StatsValues& first, const StatsValues& second)
{
    if (first.v[kWin])
        return Winner::First;
    if (second.v[kWin])
        return Winner::Second;
    if (first.v[kTie] && second.v[kTie])
        return Winner::Tie;
    return Winner::Nobody;
}

// The racer claims it finished first or level with the other.
bool claimsFirstOrLevel(Winner claim, int racer)
{
    return claim == Winner::Tie || (racer == 0 ? claim == Winner::First : claim == Winner::Second);
}

void setResult(StatsValues* r, bool win, bool loss, bool tie)
{
    r->v[kWin] = win ? 1 : 0;
    r->v[kLoss] = loss ? 1 : 0;
    r->v[kTie] = tie ? 1 : 0;
}

// The two runs booked with the result: the winner a win, the other a loss
// (out of the race or not), a tie for both.
void bookResult(Settlement* s, Winner winner)
{
    for (int i = 0; i < 2; ++i) {
        const bool won = (winner == Winner::First && i == 0) || (winner == Winner::Second && i == 1);
        const bool lost = (winner == Winner::First && i == 1) || (winner == Winner::Second && i == 0);
        const bool tied = winner == Winner::Tie && !IsOut(s->booked[i]);
        setResult(&s->booked[i], won, lost, tied);
    }
}

}  // namespace

float StatFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t StatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool IsProvisional(const StatsValues& r)
{
    for (int i = 0; i < 10; ++i)
        if (r.v[i] != (i == kOut ? 1u : 0u))
            return false;
    return true;
}

bool IsOut(const StatsValues& r)
{
    return r.v[kOut] != 0;
}

bool HasResult(const StatsValues& r)
{
    return r.v[kWin] || r.v[kLoss] || r.v[kTie];
}

std::int64_t TotalMs(const StatsValues& r)
{
    return wholeMs(r.v[kReaction]) + wholeMs(r.v[kElapsed]);
}

StatsValues WithResultByTimes(const StatsValues& own, const StatsValues& other)
{
    StatsValues r = own;
    if (IsOut(own)) {
        setResult(&r, false, false, false);
        return r;
    }
    const std::int64_t mine = TotalMs(own), theirs = TotalMs(other);
    const bool otherOut = IsOut(other);
    setResult(&r, otherOut || mine < theirs, !otherOut && mine > theirs, !otherOut && mine == theirs);
    return r;
}

bool FollowsTimes(const StatsValues& own, const StatsValues& other)
{
    return sameResult(own, WithResultByTimes(own, other)) && sameResult(other, WithResultByTimes(other, own));
}

bool RunsAgree(const StatsValues& a, const StatsValues& b)
{
    if (IsOut(a) != IsOut(b) || (a.v[kCrashed] != 0) != (b.v[kCrashed] != 0))
        return false;
    const float speedA = StatFloat(a.v[kSpeed]), speedB = StatFloat(b.v[kSpeed]);
    return std::llabs(wholeMs(a.v[kReaction]) - wholeMs(b.v[kReaction])) <= kRunToleranceMs &&
           std::llabs(wholeMs(a.v[kElapsed]) - wholeMs(b.v[kElapsed])) <= kRunToleranceMs &&
           std::isfinite(speedA) && std::isfinite(speedB) && std::fabs(speedA - speedB) <= kTrapSpeedTolerance;
}

bool TimesCount(const RaceAccounts& a, int i)
{
    const int j = 1 - i;
    const bool seen = a.reported[j] && a.kind[j] == ReportKind::Final && a.hasOther[j];
    if (a.hasOwn[i] && seen)
        return RunsAgree(a.own[i], a.other[j]);
    return seen;
}

Settlement Settle(const RaceAccounts& a, bool due)
{
    Settlement s;
    bool final[2];
    for (int i = 0; i < 2; ++i)
        final[i] = a.reported[i] && a.kind[i] == ReportKind::Final && a.hasOwn[i] && a.hasOther[i];
    if (!final[0] && !final[1])
        return s;

    // Each final report read by its own times, as the game made it: one
    // whose result does not follow from them was edited, and is charged.
    StatsValues read[2][2];  // [reporter][racer]
    Winner claim[2] = {Winner::Nobody, Winner::Nobody};
    for (int i = 0; i < 2; ++i) {
        if (!final[i])
            continue;
        const int j = 1 - i;
        read[i][i] = WithResultByTimes(a.own[i], a.other[i]);
        read[i][j] = WithResultByTimes(a.other[i], a.own[i]);
        s.charged[i] = !FollowsTimes(a.own[i], a.other[i]);
        claim[i] = winnerOf(read[i][0], read[i][1]);
    }
    // A claim to have finished first or level, made by a racer whose own
    // account of its run came in well after the other's.
    auto contradicted = [&](int i) {
        const int j = 1 - i;
        return claimsFirstOrLevel(claim[i], i) && a.doneAt[i] && a.doneAt[j] &&
               a.doneAt[i] > a.doneAt[j] + kFinishOrderSlackMs;
    };

    int believed = -1;  // whose final report the booking follows
    if (final[0] && final[1]) {
        if (claim[0] == claim[1]) {
            s.outcome = RaceOutcome::Agreed;
            s.booked[0] = read[0][0];
            s.booked[1] = read[1][1];
        } else {
            int against = -1;
            if (contradicted(0) != contradicted(1))
                against = contradicted(0) ? 0 : 1;
            else if (a.disputes[0] != a.disputes[1])
                against = a.disputes[0] > a.disputes[1] ? 0 : 1;
            if (against < 0) {
                // Word against word between equal records: nothing booked,
                // and the dispute counts for both.
                s.decided = true;
                s.outcome = RaceOutcome::Disputed;
                s.charged[0] = s.charged[1] = true;
                return s;
            }
            s.charged[against] = true;
            believed = 1 - against;
        }
    } else {
        const int r = final[0] ? 0 : 1, o = 1 - r;
        const Winner otherWon = o == 0 ? Winner::First : Winner::Second;
        const bool concedes = claim[r] == otherWon;
        if (!concedes && !due)
            return s;
        // The silent racer's game told its run as it ended, before the
        // reporter's: a reporter that claims it was first then is not
        // believed.
        const bool silentFinished = a.hasOwn[o] && !IsOut(a.own[o]) && a.doneAt[o];
        if (!concedes && silentFinished && claimsFirstOrLevel(claim[r], r) && a.doneAt[r] &&
            a.doneAt[r] > a.doneAt[o] + kFinishOrderSlackMs) {
            s.charged[r] = true;
            s.booked[o] = a.own[o];
            s.booked[r] = read[r][r];
            bookResult(&s, otherWon);
        } else {
            believed = r;
            s.outcome = concedes ? RaceOutcome::Conceded : RaceOutcome::OneReport;
        }
    }
    if (believed >= 0 && s.outcome != RaceOutcome::Agreed) {
        s.booked[0] = read[believed][0];
        s.booked[1] = read[believed][1];
        bookResult(&s, claim[believed]);
    } else if (s.outcome == RaceOutcome::Agreed) {
        bookResult(&s, claim[0]);
    }
    if (s.charged[0] || s.charged[1])
        s.outcome = RaceOutcome::Overruled;
    s.decided = true;
    for (int i = 0; i < 2; ++i) {
        s.book[i] = true;
        s.timed[i] = TimesCount(a, i);
    }
    return s;
}

}  // namespace backend
