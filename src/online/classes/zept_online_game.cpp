#include "online/classes/zept_online_game.h"

#include <cstring>

namespace {

std::uint32_t bits(float value)
{
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

float fromBits(std::uint32_t b)
{
    float value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

}  // namespace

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
    return net::Gathering::Add(m) && m.AppendU32(m_CarType) && m.AppendU32(m_HostCar) && m.AppendU32(m_Difficulty) &&
           m.AppendU32(m_Level) && m.AppendU32(m_CloudCover) && m.AppendU8(m_DayTime) && m.AppendU32(bits(m_AirTemp)) &&
           m.AppendU32(bits(m_SurfaceTemp)) && m.AppendU32(bits(m_Humidity)) && m.AppendU64(m_PasswordHash) &&
           m.AppendU64(m_data);
}

bool ZEPTOnlineGame::Extract(net::Message& m)
{
    std::uint32_t air = 0, surface = 0, humidity = 0;
    if (!net::Gathering::Extract(m) || !m.ExtractU32(&m_CarType) || !m.ExtractU32(&m_HostCar) ||
        !m.ExtractU32(&m_Difficulty) || !m.ExtractU32(&m_Level) || !m.ExtractU32(&m_CloudCover) ||
        !m.ExtractU8(&m_DayTime) || !m.ExtractU32(&air) || !m.ExtractU32(&surface) || !m.ExtractU32(&humidity) ||
        !m.ExtractU64(&m_PasswordHash) || !m.ExtractU64(&m_data))
        return false;
    m_AirTemp = fromBits(air);
    m_SurfaceTemp = fromBits(surface);
    m_Humidity = fromBits(humidity);
    return true;
}
