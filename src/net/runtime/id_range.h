// A block of object ids, as the id generator of the duplicated-object layer
// keeps it and sends it in its dataset.
#pragma once

#include <cstdint>

namespace net {

class Message;
class String;

class IDRange {
public:
    // Both ids start at 0: a range that its owner forgot to fill must not
    // send stale memory.
    IDRange() = default;
    IDRange(std::uint32_t first, std::uint32_t last) : m_uiFirst(first), m_uiLast(last) {}

    // m_uiFirst, then m_uiLast, each a little-endian u32.
    bool Write(Message& message) const;
    // "m_uiFirst" or "m_uiLast" formatted with "%d" into the output; false,
    // leaving it alone, for any other name.
    bool TraceMember(const char* memberName, String& output) const;

    std::uint32_t m_uiFirst = 0;
    std::uint32_t m_uiLast = 0;
};

}  // namespace net
