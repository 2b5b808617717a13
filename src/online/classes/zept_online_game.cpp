/*
 * Puts a hosted match's gathering on the wire, reads it back and answers type questions by name.
 * Add and Extract go through the same fields in the same order after the base gathering's own, so
 * a change to one needs the same change in the other.
 */
#include "online/classes/zept_online_game.h"

#include <cstring>

#include "net/objdup/classes/ddl.h"

bool ZEPTOnlineGame::IsOfType(const char* name) const
{
    return name && std::strcmp(name, kTypeName) == 0;
}

bool ZEPTOnlineGame::IsAKindOf(const char* name) const
{
    return IsOfType(name) || net::Gathering::IsAKindOf(name);
}

bool ZEPTOnlineGame::Add(net::Message& m) const
{
    using net::ddl::WriteValue;
    return net::Gathering::Add(m) && m.AppendU32(m_CarType) && m.AppendU32(m_HostCar) && m.AppendU32(m_Difficulty) &&
           m.AppendU32(m_Level) && m.AppendU32(m_CloudCover) && m.AppendU8(m_DayTime) && WriteValue(m, m_AirTemp) &&
           WriteValue(m, m_SurfaceTemp) && WriteValue(m, m_Humidity) && m.AppendU64(m_PasswordHash) &&
           m.AppendU64(m_data);
}

bool ZEPTOnlineGame::Extract(net::Message& m)
{
    using net::ddl::ReadValue;
    // The chain ends at the first read that fails, so after false the fields before it already
    // hold new values.
    return net::Gathering::Extract(m) && m.ExtractU32(&m_CarType) && m.ExtractU32(&m_HostCar) &&
           m.ExtractU32(&m_Difficulty) && m.ExtractU32(&m_Level) && m.ExtractU32(&m_CloudCover) &&
           m.ExtractU8(&m_DayTime) && ReadValue(m, m_AirTemp) && ReadValue(m, m_SurfaceTemp) &&
           ReadValue(m, m_Humidity) && m.ExtractU64(&m_PasswordHash) && m.ExtractU64(&m_data);
}
