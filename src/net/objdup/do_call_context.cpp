/*
 * Keeps a call's target-station flag in step with the station handle, and looks up return
 * addresses by index until the call becomes Available again.
 */
#include "net/objdup/do_call_context.h"

namespace net {

DOCallContext::DOCallContext(bool waitForCompletion)
{
    if (waitForCompletion)
        SetFlag(FlagWaitForCompletion);
}

void DOCallContext::SetTargetStation(DOHandle station)
{
    m_uiTargetStation = station;
    if (station)
        SetFlag(FlagToTargetStation);
    else
        ClearFlag(FlagToTargetStation);
}

RMCContext::RMCContext() : DOCallContext(true) {}

void* RMCContext::GetReturnValue(std::uint32_t index) const
{
    return index < m_vReturnValues.size() ? m_vReturnValues[index] : nullptr;
}

void RMCContext::OnStateChange(std::uint32_t state, const Result&, bool)
{
    // The other states keep the addresses, which the response still needs.
    if (state == Available)
        m_vReturnValues.clear();
}

}  // namespace net
