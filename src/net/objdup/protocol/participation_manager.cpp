/*
 * Keeps participants in the order they were added: AddParticipant fills an entry from a request
 * through ExtractURLList, and WriteParticipants later writes the stored URL lists out in that
 * order, without the station handles.
 */
#include "net/objdup/protocol/participation_manager.h"

#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"

namespace net {

bool ParticipationManager::ExtractURLList(Message& message, StationURLList& list)
{
    std::uint32_t count = 0;
    if (!message.ExtractU32(&count))
        return false;
    std::uint32_t size = message.GetBuffer() ? message.GetBuffer()->GetContentSize() : 0;
    // Unsigned subtraction would wrap if the read position passed the size, so that case counts as
    // 0 left.
    std::uint32_t left = size > message.GetReadPosition() ? size - message.GetReadPosition() : 0;
    // Dividing avoids the overflow that multiplying count could cause; with 11 bytes left, 5 URLs
    // pass and 6 are refused.
    if (count > left / ObjDupProtocol::kMinURLSize) {
        // More URLs than the message can hold: nothing of it is believed.
        std::uint8_t none;
        message.ExtractU8Array(&none, left + 1);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        StationURL url(nullptr);
        if (!message.ExtractStationURL(&url))
            return false;
        list.push_back(url);
    }
    return true;
}

bool ParticipationManager::AddParticipant(DOHandle station, Message& request)
{
    Participant participant{station, StationURLList()};
    bool ok = ExtractURLList(request, participant.urls);
    // Stored even when ok is false, and without a check for an existing entry of the station.
    m_lParticipants.push_back(std::move(participant));
    return ok;
}

bool ParticipationManager::RemoveParticipant(DOHandle station)
{
    // Removes the first match only; a station added twice keeps its later entry.
    for (auto it = m_lParticipants.begin(); it != m_lParticipants.end(); ++it) {
        if (it->station == station) {
            m_lParticipants.erase(it);
            return true;
        }
    }
    return false;
}

bool ParticipationManager::WriteParticipants(Message& message) const
{
    bool ok = message.AppendU32(static_cast<std::uint32_t>(m_lParticipants.size()));
    // After a failed append, ok short-circuits the remaining ones.
    for (const Participant& participant : m_lParticipants)
        ok = ok && message.AppendURLList(participant.urls);
    return ok;
}

}  // namespace net
