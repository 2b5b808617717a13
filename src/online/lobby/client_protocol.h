// The game's own back-end protocol (id 102), registered on the match-making
// client: method 2 answers a ranking's leaderboard (the players' names and
// their statistics records), method 1 a list of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "net/services/clients/records.h"
#include "net/services/clients/service_protocol.h"

class ClientProtocol : public net::ServiceProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 102;
    static const net::ClassRecord s_class;

    ClientProtocol() : net::ServiceProtocol(kProtocolID) {}

    const char* GetClassNameString() const override { return "ClientProtocol"; }
    bool IsAKindOf(const net::ClassRecord* record) const override;
    // By class name along the class records.
    bool IsAKindOf(const char* name) const;

    bool DecodeResponse(std::uint32_t method, net::ResponseReader& reader) override;
    bool FailsUnknownResponses() const override { return true; }

    // The leaderboard of a ranking; text is the request's text field.
    bool CallLeaderboard(net::ProtocolCallContext* call, std::uint32_t rankingID, const char* text,
                         std::vector<net::IdTwoTextRecord>* names, std::vector<net::StatsRecord>* stats);
};

// Sets value index (0-9) of a race report's record, made ten values long:
// 0-2 and 7-9 take the value as a whole number, 3-6 the float's bits; other
// indices are ignored.
void StatsRecord_SetValue(net::StatsRecord& record, std::int32_t index, float value);
