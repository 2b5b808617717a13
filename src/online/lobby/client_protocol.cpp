/*
 * Sends the leaderboard request, decodes the protocol's answers by method number and sets single
 * values of a statistics record. CallLeaderboard uses method 2 and passes its two lists in the
 * order in which DecodeResponse reads them, names first and statistics second.
 */
#include "online/lobby/client_protocol.h"

#include <cstring>

#include "net/services/common/wire.h"

const net::ClassRecord ClientProtocol::s_class = {"ClientProtocol", &net::Protocol::s_class};

bool ClientProtocol::IsAKindOf(const net::ClassRecord* record) const
{
    return record == &s_class || net::ServiceProtocol::IsAKindOf(record);
}

bool ClientProtocol::IsAKindOf(const char* name) const
{
    if (!name)
        return false;
    for (const net::ClassRecord* record = &s_class; record; record = record->base)
        if (std::strcmp(record->name, name) == 0)
            return true;
    return false;
}

bool ClientProtocol::DecodeResponse(std::uint32_t method, net::ResponseReader& reader)
{
    switch (method) {
    case 1: return reader.DataList();
    case 2: return reader.Records<net::IdTwoTextRecord>() && reader.Records<net::StatsRecord>();
    default: return false;
    }
}

bool ClientProtocol::CallLeaderboard(net::ProtocolCallContext* call, std::uint32_t rankingID, const char* text,
                                     std::vector<net::IdTwoTextRecord>* names, std::vector<net::StatsRecord>* stats)
{
    const net::String field(text ? text : "");
    return Call(
        call, 2, [&](net::Message& m) { return m.AppendU32(rankingID) && net::wire::AppendString(m, field); },
        {names, stats});
}

void StatsRecord_SetValue(net::StatsRecord& record, std::int32_t index, float value)
{
    constexpr std::int32_t valueCount = 10;
    if (index < 0 || index >= valueCount)
        return;
    // An index out of range has returned already, so it leaves the record's length alone.
    record.values.resize(valueCount);
    std::uint32_t word;
    if (index >= 3 && index <= 6) {
        std::memcpy(&word, &value, sizeof word);
    } else {
        // Whole numbers of a range a counter can hold; anything else is 0.
        const bool fits = value > -2147483648.0f && value < 2147483648.0f;
        // A NaN fails both comparisons, so the cast gets no value outside the 32-bit range, where
        // it would be undefined. The cast cuts towards zero: 3.9 is stored as 3, and -1.5 as -1,
        // the word 0xFFFFFFFF.
        word = static_cast<std::uint32_t>(fits ? static_cast<std::int32_t>(value) : 0);
    }
    record.values[static_cast<std::size_t>(index)] = word;
}
