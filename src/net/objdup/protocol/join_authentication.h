// The record at the head of a join request: protocol bytes, the version and
// build of the networking layer, the application-name sum and the joining
// station's options. The master checks it before it lets a station in.
#pragma once

#include <cstdint>

namespace net {

class Message;

struct JoinAuthenticationInfo {
    static constexpr std::uint8_t kProtocolByte1 = 2;
    static constexpr std::uint8_t kProtocolByte2 = 2;
    static constexpr std::uint8_t kProtocolByte3 = 12;
    static constexpr std::uint32_t kVersionWord = 0x00040003;  // 4.3
    static constexpr std::uint32_t kBuildWord = 0x055B0001;    // 1371.1
    static constexpr std::uint32_t kWireSize = 19;

    // Filled from the product version and the given options.
    explicit JoinAuthenticationInfo(std::uint32_t options = 0);

    bool Write(Message& message) const;
    // Traces "Authentication info: ..." at debug level.
    bool Read(Message& message);
    // On the master, against the local record: false refuses the join.
    bool Check(const JoinAuthenticationInfo& requester, std::uint32_t acceptedOptions);

    // The sum of the name's characters, each as a signed 8-bit value.
    static std::uint32_t SumOfName(const char* name);

    std::uint8_t m_byProtocol1 = kProtocolByte1;
    std::uint8_t m_byProtocol2 = kProtocolByte2;
    std::uint8_t m_byProtocol3 = kProtocolByte3;
    std::uint32_t m_uiVersion = kVersionWord;
    std::uint32_t m_uiBuild = kBuildWord;
    std::uint32_t m_uiNameSum = 0;
    std::uint32_t m_uiOptions = 0;
    // In memory only.
    std::uint8_t m_byVersionCheck = 1;
};

}  // namespace net
