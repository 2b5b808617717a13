#include "net/objdup/objects/session.h"

#include <atomic>

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"

namespace net {

namespace {
std::atomic<DOHandle> wellKnownHandle{0};
}

Session* Session::GetInstance()
{
    DOCore* core = DOCore::GetInstance();
    DOHandle handle = wellKnownHandle.load();
    if (!core || !core->GetStore() || !handle)
        return nullptr;
    return dynamic_cast<Session*>(core->GetStore()->Find(handle));
}

DOHandle Session::GetWellKnownHandle()
{
    return wellKnownHandle.load();
}

void Session::SetWellKnownHandle(DOHandle handle)
{
    wellKnownHandle.store(handle);
}

std::uint32_t Session::GetSessionState()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetSessionState() : 0;
}

void Session::SetSessionState(std::uint32_t state)
{
    if (DOCore* core = DOCore::GetInstance())
        core->SetSessionState(state);
}

}  // namespace net
