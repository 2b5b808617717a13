/*
 * Carries a joining station's identity over the wire and decides whether it matches the local one.
 * Write and Read must keep the same field order, as the record has no tags. Check runs on the
 * local record with the received one as argument, testing versions, then options, then the
 * application name.
 */
#include "net/objdup/protocol/join_authentication.h"

#include "net/objdup/classes/registration.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"

namespace net {

JoinAuthenticationInfo::JoinAuthenticationInfo(std::uint32_t options)
    : m_uiNameSum(SumOfName(GetApplicationName())), m_uiOptions(options)
{
}

std::uint32_t JoinAuthenticationInfo::SumOfName(const char* name)
{
    std::uint32_t sum = 0;
    // A null name sums to 0. "AB" gives 65 + 66 = 131; a byte of 0xFF counts as -1, wrapping
    // modulo 2^32.
    for (const char* c = name; c && *c; ++c)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(*c)));
    return sum;
}

bool JoinAuthenticationInfo::Write(Message& message) const
{
    return message.AppendU8(m_byProtocol1) && message.AppendU8(m_byProtocol2) && message.AppendU8(m_byProtocol3) &&
           message.AppendU32(m_uiVersion) && message.AppendU32(m_uiBuild) && message.AppendU32(m_uiNameSum) &&
           message.AppendU32(m_uiOptions);
}

bool JoinAuthenticationInfo::Read(Message& message)
{
    // Extraction stops at the first failure: later fields keep their old values, and the trace
    // below still prints them all.
    bool ok = message.ExtractU8(&m_byProtocol1) && message.ExtractU8(&m_byProtocol2) &&
              message.ExtractU8(&m_byProtocol3) && message.ExtractU32(&m_uiVersion) &&
              message.ExtractU32(&m_uiBuild) && message.ExtractU32(&m_uiNameSum) && message.ExtractU32(&m_uiOptions);
    TraceLog::GetInstance().Trace(LogDebug, "Authentication info: %d,%d,%d,%d,%d,%d", m_byProtocol1, m_byProtocol2,
                                  m_byProtocol3, m_uiVersion, m_uiBuild, m_uiNameSum);
    return ok;
}

bool JoinAuthenticationInfo::Check(const JoinAuthenticationInfo& requester, std::uint32_t acceptedOptions)
{
    // Recomputed so that the name in force now is compared, not the one at construction.
    m_uiNameSum = SumOfName(GetApplicationName());
    if (m_byVersionCheck) {
        // Only the upper half of the build counts: 0x055B0001 and 0x055B0002 match. The third
        // protocol byte is not compared.
        if (requester.m_byProtocol1 != m_byProtocol1 || requester.m_byProtocol2 != m_byProtocol2 ||
            requester.m_uiVersion != m_uiVersion || (requester.m_uiBuild >> 16) != (m_uiBuild >> 16))
            return false;
    }
    // Options 3 against accepted 1 leaves bit 2 over and refuses the join.
    if (requester.m_uiOptions & ~acceptedOptions)
        return false;
    // This bit waives the name comparison, but only where the accepted options include it, as the
    // test above comes first.
    if (requester.m_uiOptions & 2)
        return true;
    return requester.m_uiNameSum == m_uiNameSum;
}

}  // namespace net
