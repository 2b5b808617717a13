/*
 * Turns a career record into its byte layout and back, and refuses bytes that are short or fail
 * its checks. One template, walk, names the fields in file order; the writer or reader passed as
 * its cursor decides the direction, so both sides stay in step. Reading fills a local record,
 * which then passes the reader's ok check and invalidField. Negative sponsor and challenger values
 * are normalised after that, and the caller's record is written last.
 */
#include "career/career_record.h"

#include <cmath>
#include <cstring>

#include "car/event/event_ladder.h"
#include "career/career_tables.h"
#include "kit/settings/record_bytes.h"

namespace {

// The layout as one walk over the fields, for reading and writing alike.
template <class Record, class Cursor>
void walk(Record& r, Cursor& c)
{
    // The order of these calls is the byte layout itself: moving, adding or dropping one shifts
    // each field after it, in reading and writing alike.
    c.bytes(r.playerName, sizeof r.playerName);
    c.i32(r.nickname);
    c.i32(r.carClass);
    c.i32(r.face);
    c.i32(r.currentEvent);
    c.i32(r.season);
    c.i32(r.sponsor);
    c.i32(r.crewChief);
    c.i32(r.contractTerm);
    c.f32(r.salary);
    c.i32(r.eventsLeft);
    for (auto& season : r.eventResults)
        for (auto& result : season)
            c.i32(result);
    c.f32(r.money);
    c.f32(r.totalWinnings);
    c.f32(r.lastEventWinnings);
    c.f32(r.lastEventDamages);
    c.i32(r.challengesOffered);
    c.i32(r.challengesAccepted);
    c.i32(r.challengesWon);
    c.f32(r.challengeWinnings);
    for (auto& rank : r.seasonRank)
        c.i32(rank);
    c.f32(r.bestReactionTime);
    c.f32(r.bestSpeed);
    c.f32(r.bestElapsedTime);
    for (auto& points : r.classPoints)
        c.i32(points);
    c.i32(r.playerPoints);
    for (auto& sponsor : r.offerSponsor)
        c.i32(sponsor);
    for (auto& payment : r.offerPayment)
        c.f32(payment);
    for (auto& term : r.offerTerm)
        c.i32(term);
    c.i32(r.challenger);
    c.f32(r.wager);
    for (auto& bonus : r.sponsorBonus)
        c.f32(bonus);
    c.i32(r.raceWord);
    c.bytes(r.reserved820, sizeof r.reserved820);
    c.i32(r.ladderEntrants);
}

bool within(std::int32_t v, std::int32_t low, std::int32_t high)
{
    return v >= low && v <= high;
}

// The first field that breaks the record's rules, or null.
const char* invalidField(const CareerRecord& r)
{
    // The name must end inside its array, since careerFillNames hands it to snprintf as a C
    // string.
    if (!std::memchr(r.playerName, 0, sizeof r.playerName))
        return "the player name has no end";
    if (!within(r.nickname, 0, careerNicknameCount - 1))
        return "the nickname is out of range";
    if (!within(r.carClass, 0, careerClassCount - 1))
        return "the car class is out of range";
    if (!within(r.face, 0, careerFaceCount - 1))
        return "the face is out of range";
    if (!within(r.currentEvent, 0, careerEventsPerSeason - 1))
        return "the current event is out of range";
    if (!within(r.season, 0, careerLastSeason))
        return "the season is out of range";
    if (!within(r.crewChief, 0, crewChiefRowCount - 1))
        return "the crew chief is out of range";
    if (!within(r.contractTerm, 0, 5) || r.eventsLeft > 5)
        return "the contract is out of range";
    for (const auto& season : r.eventResults)
        for (std::int32_t result : season)
            if (!within(result, 0, 6))
                return "an event result is out of range";
    if (r.challengesOffered < 0 || r.challengesAccepted < 0 || r.challengesWon < 0)
        return "a challenge count is negative";
    for (std::int32_t rank : r.seasonRank)
        if (!within(rank, 0, rosterSize))
            return "a season rank is out of range";
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::int32_t s = r.offerSponsor[i];
        // Negative values pass in each slot, and slot 0 alone may also hold 21, which the same
        // test refuses in slots 1 to 3.
        if (s >= careerSponsorCount && !(i == 0 && s == 21))
            return "a sponsor offer is out of range";
        if (!within(r.offerTerm[i], 0, 5))
            return "a sponsor offer's term is out of range";
    }
    // Only the upper end is tested, because careerRecordFromBytes turns a negative challenger into
    // -1 afterwards.
    if (r.challenger >= rosterSize)
        return "the challenger is out of range";
    if (!within(r.ladderEntrants, 0, ladderRows))
        return "the entrant count is out of range";
    // The list is kept by hand, so a float field added to walk needs an entry here too, or a NaN
    // from a file would get through.
    const float floats[] = {r.salary,          r.money,           r.totalWinnings, r.lastEventWinnings,
                            r.lastEventDamages, r.challengeWinnings, r.bestReactionTime, r.bestSpeed,
                            r.bestElapsedTime,  r.offerPayment[0],  r.offerPayment[1], r.offerPayment[2],
                            r.offerPayment[3],  r.wager,            r.sponsorBonus[0], r.sponsorBonus[1],
                            r.sponsorBonus[2],  r.sponsorBonus[3],  r.sponsorBonus[4]};
    for (float f : floats)
        if (!std::isfinite(f))
            return "a number is not finite";
    return nullptr;
}

}  // namespace

void careerRecordToBytes(const CareerRecord& record, std::uint8_t out[careerRecordBytes])
{
    RecordWriter writer(out);
    walk(record, writer);
}

bool careerRecordFromBytes(const std::uint8_t* bytes, std::size_t size, CareerRecord* out, const char** error)
{
    CareerRecord r{};
    // Null bytes count as size 0, so the reader runs short and the call fails with a reason
    // instead of reading through the pointer.
    RecordReader reader(bytes, bytes ? size : 0);
    walk(r, reader);
    // Shortness is tested first, so that a cut-off record is reported as such and not by whichever
    // field failed to fill.
    const char* failure = !reader.ok() ? "the career record is short" : invalidField(r);
    if (error)
        *error = failure;
    if (failure)
        return false;
    if (r.sponsor < 0)
        r.sponsor = careerSponsorCount;
    if (r.challenger < 0)
        r.challenger = -1;
    if (out)
        *out = r;
    return true;
}
