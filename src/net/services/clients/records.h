// The small records that back-end calls carry in lists.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/message.h"
#include "net/runtime/net_string.h"
#include "net/runtime/station_url.h"

namespace net {

// A player's statistics: the player, a kind word and the values. In race
// reports and leaderboards the kind is 1 and there are ten values: indices 0,
// 1, 2, 7, 8 and 9 are whole numbers, 3 to 6 the bits of 32-bit floats.
struct StatsRecord {
    std::uint32_t pid = 0;
    std::uint32_t kind = 0;
    std::vector<std::uint32_t> values;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 12;
};

// An id and a text.
struct IdTextRecord {
    std::uint32_t id = 0;
    String text;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 6;
};

// An id and two texts (the leaderboard's name records: player, name, a
// second text).
struct IdTwoTextRecord {
    std::uint32_t id = 0;
    String first;
    String second;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 8;
};

// Two ids and a text.
struct IdPairTextRecord {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    String text;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 10;
};

struct IdTripleRecord {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 12;
};

// An id and a list of station URLs.
struct IdURLsRecord {
    std::uint32_t id = 0;
    StationURLList urls;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 8;
};

// An id, a text, a flag, a word and a text.
struct IdTextFlagRecord {
    std::uint32_t id = 0;
    String name;
    std::uint8_t flag = 0;
    std::uint32_t value = 0;
    String text;

    bool Add(Message& message) const;
    bool Extract(Message& message);
    static constexpr std::uint32_t kMinSize = 13;
};

// An account as the account service describes it.
struct AccountRecord {
    std::uint32_t pid = 0;
    String name;
    std::uint32_t groups = 0;
    String email;
    std::uint64_t created = 0;
    std::uint64_t lastLogin = 0;
    String address;
    std::uint64_t expires = 0;
    String text;

    bool Add(Message& message) const;
    bool Extract(Message& message);
};

// A u32 count bounded by the bytes left, then the records.
template <class R>
bool AppendRecordList(Message& message, const std::vector<R>& records)
{
    if (!message.AppendU32(static_cast<std::uint32_t>(records.size())))
        return false;
    for (const R& record : records)
        if (!record.Add(message))
            return false;
    return true;
}

bool ExtractRecordCount(Message& message, std::uint32_t minSize, std::uint32_t* count);

template <class R>
bool ExtractRecordList(Message& message, std::vector<R>* records)
{
    std::uint32_t count = 0;
    if (!ExtractRecordCount(message, R::kMinSize, &count))
        return false;
    std::vector<R> read(count);
    for (R& record : read)
        if (!record.Extract(message))
            return false;
    if (records)
        *records = std::move(read);
    return true;
}

}  // namespace net
