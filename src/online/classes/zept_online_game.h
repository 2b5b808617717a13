// The match-making gathering of a hosted match: its car class, host car,
// difficulty, track and conditions, password hash and league, written after
// the gathering's own fields (49 bytes, little-endian; the floats as their
// bits, the day flag as one byte, the 64-bit values low half first).
#pragma once

#include <cstdint>

#include "net/services/gatherings/gathering.h"

class ZEPTOnlineGame : public net::Gathering {
public:
    static constexpr const char* kTypeName = "ZEPTOnlineGame";
    static constexpr std::size_t kOwnBytes = 49;
    // Between the host's name and the game's name in the description.
    static constexpr char kNameSeparator = static_cast<char>(0xF7);

    net::TypedRecord* CreateInstance() const override { return new ZEPTOnlineGame; }
    net::String GetTypeName() const override { return net::String(kTypeName); }
    bool IsOfType(const char* name) const override;
    bool IsAKindOf(const char* name) const override;
    bool Add(net::Message& message) const override;
    bool Extract(net::Message& message) override;

    std::uint32_t m_CarType = 0;
    std::uint32_t m_HostCar = 0;
    std::uint32_t m_Difficulty = 0;
    std::uint32_t m_Level = 0;
    std::uint32_t m_CloudCover = 0;
    std::uint8_t m_DayTime = 0;
    float m_AirTemp = 0.0f;
    float m_SurfaceTemp = 0.0f;
    float m_Humidity = 0.0f;
    std::uint64_t m_PasswordHash = 0;
    std::uint64_t m_data = 0;
};
