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

bool ClientProtocol::CallMethod2(net::ProtocolCallContext* call, std::uint32_t rankingID, const char* text,
                                 std::vector<net::IdTwoTextRecord>* names, std::vector<net::StatsRecord>* stats)
{
    const net::String field(text ? text : "");
    return Call(
        call, 2, [&](net::Message& m) { return m.AppendU32(rankingID) && net::wire::AppendString(m, field); },
        {names, stats});
}
