#include "net/objdup/objects/station.h"

#include <atomic>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"

namespace net {

namespace {
// Without a core (the runtime's own tests of fault recovery) the handle is
// kept here.
std::atomic<DOHandle> localStationWithoutCore{0};
}  // namespace

Station::Station() = default;

Station::~Station() = default;

bool Station::GetLocalStationHandle(DOHandle* handle)
{
    DOHandle local = GetLocalStationHandle();
    if (handle)
        *handle = local;
    return local != 0;
}

DOHandle Station::GetLocalStationHandle()
{
    if (DOCore* core = DOCore::GetInstance())
        return core->GetLocalStationHandle();
    return localStationWithoutCore.load(std::memory_order_acquire);
}

void Station::SetLocalStationHandle(DOHandle handle)
{
    if (DOCore* core = DOCore::GetInstance())
        core->SetLocalStationHandle(handle);
    else
        localStationWithoutCore.store(handle, std::memory_order_release);
}

Station* Station::GetLocalStation()
{
    return Find(GetLocalStationHandle());
}

Station* Station::Find(DOHandle handle)
{
    DOCore* core = DOCore::GetInstance();
    if (!handle || !core || !core->GetStore())
        return nullptr;
    DuplicatedObject* object = core->GetStore()->Find(handle);
    return object && object->IsAStation() ? static_cast<Station*>(object) : nullptr;
}

DOHandle Station::MakeHandle(std::uint32_t objectID)
{
    return net::MakeHandle(CoreClassIDs::Station(), objectID);
}

bool Station::IsLocal() const
{
    return PublishedHandleOrZero(GetHandle()) == GetLocalStationHandle();
}

bool Station::IsConnectionFaulty()
{
    CoreLock lock;
    return m_pEndPoint && m_pEndPoint->IsFaulty();
}

bool Station::IsConnected() const
{
    return m_pEndPoint && m_pEndPoint->IsConnected();
}

void Station::SetEndPoint(EndPoint* endPoint)
{
    CoreLock lock;
    m_pEndPoint = endPoint;
    if (endPoint && endPoint->GetStation() != GetHandle())
        endPoint->AttachStation(GetHandle());
}

EndPoint* Station::TakeEndPoint()
{
    CoreLock lock;
    Flush(true);
    EndPoint* endPoint = m_pEndPoint;
    m_pEndPoint = nullptr;
    return endPoint;
}

Result Station::Send(Message& message, std::uint32_t sendFlags)
{
    CoreLock lock;
    if (!HasFlags(FlagConstructed))
        return Result(ResultCode::kUnknownOutcome);
    DOCore* core = DOCore::GetInstance();
    ObjDupProtocol* protocol = core ? core->GetProtocol() : nullptr;
    if (!protocol)
        return Result(ResultCode::kUnknownOutcome);
    if (IsLocal()) {
        protocol->SendToLocalStation(message);
        return Result(ResultCode::kSuccess);
    }
    if (!IsConnected())
        return Result(ResultCode::kUnknownOutcome);
    const BundlingSettings& settings = core->GetBundlingSettings();
    if (!settings.enabled)
        return protocol->SendToStation(m_pEndPoint, message, sendFlags);
    MessageBundle& bundle =
        (sendFlags & ObjDupProtocol::SendReliable) || (settings.flags & 1) ? m_aBundles[0] : m_aBundles[1];
    std::uint32_t limit = MessageBundle::SizeLimit(m_pEndPoint, settings);
    if (bundle.MustFlushBefore(message, sendFlags, limit)) {
        Result flushed = Flush(true);
        if (!flushed.IsSuccess())
            return flushed;
    }
    if (sendFlags & ObjDupProtocol::SendAtOnce)
        return protocol->SendToStation(m_pEndPoint, message, sendFlags);
    bundle.Add(message, sendFlags);
    if (!bundle.IsDue(settings.maxDelay, limit))
        return Result(ResultCode::kSuccess);
    return Flush(true);
}

Result Station::Flush(bool restartWaterMark)
{
    CoreLock lock;
    if (!IsConnected())
        return Result(ResultCode::kUnknownOutcome);
    DOCore* core = DOCore::GetInstance();
    ObjDupProtocol* protocol = core ? core->GetProtocol() : nullptr;
    if (!protocol)
        return Result(ResultCode::kUnknownOutcome);
    Result result = m_aBundles[1].Flush(*protocol, m_pEndPoint);
    if (result.IsSuccess())
        result = m_aBundles[0].Flush(*protocol, m_pEndPoint);
    if (restartWaterMark && core->GetWaterMarkPeriod().IsEnabled())
        core->GetWaterMarkPeriod().RestartPeriod();
    return result;
}

void Station::FlushAll()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return;
    for (DuplicatedObject* object : core->GetStore()->Snapshot(ObjectStore::AllObjects))
        if (object->IsAStation())
            static_cast<Station*>(object)->Flush(false);
    if (core->GetWaterMarkPeriod().IsEnabled())
        core->GetWaterMarkPeriod().RestartPeriod();
}

}  // namespace net
