/*
 * Hands out object ids from a local block that is refilled from a second, pending block.
 * GenerateID takes from the local block through TakeLocal, which moves the pending block in when
 * the local one is used up. RequestBlock fills the pending block, either directly from the master
 * range on the master or by a remote call whose response is written into the pending fields. The
 * ranges are worked on under the core lock, but waiting for a response happens outside it.
 */
#include "net/objdup/objects/id_generator.h"

#include <algorithm>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"

namespace net {

IDGenerator::IDGenerator() : m_pRequest(new RMCContext) {}

IDGenerator::~IDGenerator()
{
    if (m_pRequest) {
        {
            // A response that still arrives must not write into this object.
            CoreLock lock;
            m_pRequest->ClearReturnValues();
        }
        m_pRequest->ReleaseRef();
    }
}

DOHandle IDGenerator::HandleFor(std::uint32_t classID)
{
    return MakeHandle(CoreClassIDs::IDGenerator(), classID);
}

IDGenerator* IDGenerator::Find(std::uint32_t classID)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore() || !CoreClassIDs::IDGenerator())
        return nullptr;
    // The cast also gives null when the object stored under that handle is of another type.
    return dynamic_cast<IDGenerator*>(core->GetStore()->Find(HandleFor(classID)));
}

void IDGenerator::Trace(std::uint32_t flags)
{
    DuplicatedObject::Trace(flags);
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.HasFlags(flags))
        trace.Trace(LogDebug, "master %u..%u local %u..%u pending %u..%u", m_oMasterRange.m_uiFirst,
                    m_oMasterRange.m_uiLast, m_oLocalRange.m_uiFirst, m_oLocalRange.m_uiLast,
                    m_oPendingRange.m_uiFirst, m_oPendingRange.m_uiLast);
}

void IDGenerator::OperationBracket(Operation& operation, std::uint32_t phase)
{
    operation.Concerns(1);
    DuplicatedObject::OperationBracket(operation, phase);
}

void IDGenerator::OnOperationEnd(Operation& operation)
{
    switch (operation.GetType()) {
    case Operation::AddToStore:
        // The first block is asked for as soon as the generator is in the store, before anyone
        // needs an id.
        RequestBlock();
        break;
    case Operation::ChangeMasterStation:
        if (static_cast<ChangeMasterStationOperation&>(operation).GetNewMaster() == Station::GetLocalStationHandle() &&
            IsADuplicationMaster()) {
            // Ids the old master handed out but could not tell us about are
            // skipped.
            std::uint64_t next = static_cast<std::uint64_t>(m_oMasterRange.m_uiFirst) + kTakeOverGap;
            // The sum is made in 64 bits so that it cannot wrap, and is capped at the end of the
            // range. With 1000..1100 the next id becomes 1100, which leaves the range empty.
            m_oMasterRange.m_uiFirst =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(next, m_oMasterRange.m_uiLast));
            Update(&m_oMasterRange);
        }
        break;
    default: break;
    }
    DuplicatedObject::OnOperationEnd(operation);
}

bool IDGenerator::SetMasterRange(std::uint32_t a, std::uint32_t b)
{
    CoreLock lock;
    if (!IsADuplicationMaster())
        return false;
    m_oMasterRange.m_uiFirst = std::min(a, b);
    m_oMasterRange.m_uiLast = std::max(a, b);
    Update(&m_oMasterRange);
    return true;
}

void IDGenerator::TakeFromMasterRange(std::uint32_t size, std::uint32_t* first, std::uint32_t* end)
{
    CoreLock lock;
    std::uint32_t next = m_oMasterRange.m_uiFirst;
    std::uint32_t last = m_oMasterRange.m_uiLast;
    // The first test keeps the subtraction from wrapping. With 900..1000 a size of 100 still fits
    // and leaves 1000..1000, while 101 yields 0..0 and leaves the range as it was.
    if (next <= last && size <= last - next) {
        *first = next;
        *end = next + size;
        m_oMasterRange.m_uiFirst = next + size;
        Update(&m_oMasterRange);
    } else {
        *first = 0;
        *end = 0;
    }
}

bool IDGenerator::IsRequestInProgress() const
{
    return m_pRequest && m_pRequest->GetState() == CallContext::CallInProgress;
}

void IDGenerator::RequestBlock()
{
    CoreLock lock;
    // One block at most is on its way or waiting, so repeated calls are harmless and do not
    // overwrite a block not yet used.
    if (IsRequestInProgress() || m_oPendingRange.m_uiFirst != m_oPendingRange.m_uiLast)
        return;
    ++m_uiRequests;
    if (IsADuplicationMaster()) {
        TakeFromMasterRange(m_uiBlockSize, &m_oPendingRange.m_uiFirst, &m_oPendingRange.m_uiLast);
        return;
    }
    if (!m_pRequest)
        return;
    m_pRequest->Reset();
    // The caller of GenerateID waits with its own time-out.
    m_pRequest->ClearFlag(DOCallContext::FlagWaitForCompletion);
    m_pRequest->SetFlag(DOCallContext::FlagToMasterStation);
    // The call gets the addresses of these fields for its results, so they are emptied first:
    // until the response comes, the range reads as none pending.
    m_oPendingRange = IDRange();
    ddl::Invoke<&IDGenerator::OnRequestIDRangeFromMaster>(*m_pRequest, GetHandle(), m_uiBlockSize,
                                                         &m_oPendingRange.m_uiFirst, &m_oPendingRange.m_uiLast);
}

bool IDGenerator::TakeLocal(std::uint32_t* id, bool request)
{
    // While a request runs, the pending fields belong to its response and are not moved.
    if (m_oLocalRange.m_uiFirst >= m_oLocalRange.m_uiLast && !IsRequestInProgress()) {
        m_oLocalRange = m_oPendingRange;
        m_oPendingRange = IDRange();
    }
    *id = 0;
    if (m_oLocalRange.m_uiFirst < m_oLocalRange.m_uiLast) {
        *id = m_oLocalRange.m_uiFirst++;
        bool pending = m_oPendingRange.m_uiFirst != m_oPendingRange.m_uiLast;
        // With a block of 256, the id that leaves 63 in the local block asks for the next one. Id
        // 0 counts as no id, so a range starting at 0 loses its first value.
        if (request && (*id == 0 || (m_oLocalRange.m_uiLast - m_oLocalRange.m_uiFirst < m_uiBlockSize / 4 && !pending)))
            RequestBlock();
    }
    return *id != 0;
}

bool IDGenerator::GenerateID(std::uint32_t* id, std::int32_t timeoutMs)
{
    std::uint32_t result = 0;
    {
        CoreLock lock;
        if (!TakeLocal(&result, true))
            RequestBlock();
    }
    if (result == 0) {
        // The lock scope above has ended before this wait. On the master no call is in progress
        // and the pending block is already filled, so the second TakeLocal finds it at once.
        if (IsRequestInProgress() && timeoutMs != 0)
            m_pRequest->Wait(timeoutMs);
        CoreLock lock;
        TakeLocal(&result, false);
    }
    if (id)
        *id = result;
    return result != 0;
}

void IDGenerator::OnRequestIDRangeFromMaster(CallMethodOperation& op, std::uint32_t size, std::uint32_t* first,
                                             std::uint32_t* end)
{
    // Only the master hands out ids: a copy's view of the range is not its
    // to give.
    if (!IsADuplicationMaster()) {
        // The caller sees a failed call here, whereas a master whose range is too short answers
        // successfully with 0..0.
        op.SetOutcome(Result(ResultCode::kInvalidRole));
        return;
    }
    TakeFromMasterRange(size, first, end);
}

}  // namespace net
