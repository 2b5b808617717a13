/*
 * Writes a pair of ids to a message and gives tracing a text view of either one by member name.
 */
#include "net/runtime/id_range.h"

#include <cstring>

#include "net/runtime/message.h"
#include "net/runtime/net_string.h"

namespace net {

bool IDRange::Write(Message& message) const
{
    // Both appends run before their results are combined, so a failed first append does not skip
    // the second.
    bool first = message.AppendU32(m_uiFirst);
    bool last = message.AppendU32(m_uiLast);
    return first && last;
}

bool IDRange::TraceMember(const char* memberName, String& output) const
{
    if (!memberName)
        return false;
    if (std::strcmp(memberName, "m_uiFirst") == 0) {
        // The signed cast prints ids above 0x7FFFFFFF as negative numbers.
        output.Format("%d", static_cast<int>(m_uiFirst));
        return true;
    }
    if (std::strcmp(memberName, "m_uiLast") == 0) {
        output.Format("%d", static_cast<int>(m_uiLast));
        return true;
    }
    return false;
}

}  // namespace net
