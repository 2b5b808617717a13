// The stations that take part in the session and their URLs, as the session
// master hands them to joining stations.
#pragma once

#include <cstdint>
#include <list>

#include "net/runtime/do_ref.h"
#include "net/runtime/station_url.h"

namespace net {

class Message;

class ParticipationManager {
public:
    struct Participant {
        DOHandle station;
        StationURLList urls;
    };

    // Reads the URL list (u32 count, then the URLs) and appends the
    // participant; a list that cannot be read whole keeps what was read and
    // reports false.
    bool AddParticipant(DOHandle station, Message& request);
    bool RemoveParticipant(DOHandle station);
    // u32 count, then per participant its u32 URL count and the URLs.
    bool WriteParticipants(Message& message) const;
    std::size_t GetCount() const { return m_lParticipants.size(); }
    const std::list<Participant>& GetParticipants() const { return m_lParticipants; }

    // A URL list from the network: a count larger than the message can hold
    // is refused before anything is read, and reading stops at the first URL
    // that cannot be read.
    static bool ExtractURLList(Message& message, StationURLList& list);

private:
    std::list<Participant> m_lParticipants;
};

}  // namespace net
