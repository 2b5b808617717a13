/*
 * Derives a key by hashing an input repeatedly in a scheduler job, so that a long derivation is
 * split into short turns. The Create functions start the call and queue the job; each Execute
 * hashes until its time slice is spent and leaves its progress in the work buffer and the done
 * counter for the next turn. Every ending goes through Finish, which settles the call and then
 * stores a newly computed key in the cache.
 */
#include "net/crypto/derive_key.h"

#include <cstring>

#include "net/crypto/checksum.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// Asks for at least 16 bytes, an MD5 digest's size, because one such copy becomes the job's work
// buffer and later receives digests: a 5-byte input asks for 16, a 40-byte one for 40. The caller
// owns the returned reference.
Buffer* copyOf(const Buffer& buffer)
{
    Buffer* copy = new Buffer(buffer.GetContentSize() > 16 ? buffer.GetContentSize() : 16);
    if (copy)
        copy->Assign(buffer);
    return copy;
}

}  // namespace

DerivationCache::DerivationCache() : m_cs(kLockLevelInner) {}

DerivationCache::~DerivationCache()
{
    for (auto& entry : m_mapInputs)
        entry.second->ReleaseRef();
}

bool DerivationCache::Find(std::uint32_t iterations, const Buffer& input, Key* key)
{
    ScopedCS guard(m_cs);
    auto found = m_mapInputs.find(iterations);
    if (found == m_mapInputs.end() || !found->second->Equals(input))
        return false;
    if (key)
        *key = m_mapKeys[iterations];
    return true;
}

void DerivationCache::Store(std::uint32_t iterations, const Buffer& input, const Key& key)
{
    // Copying before taking the lock keeps the allocation outside it, and a failed copy leaves the
    // old entry whole.
    Buffer* copy = copyOf(input);
    if (!copy)
        return;
    ScopedCS guard(m_cs);
    auto found = m_mapInputs.find(iterations);
    if (found != m_mapInputs.end()) {
        found->second->ReleaseRef();
        found->second = copy;
    } else {
        m_mapInputs.emplace(iterations, copy);
    }
    // Both maps change under one lock, so Find cannot pair an input with the key of another.
    m_mapKeys[iterations] = key;
}

DeriveKeyJob::DeriveKeyJob(std::uint32_t callID, ChecksumAlgorithm* algorithm, const Buffer& input,
                           std::uint32_t iterations, Key* outputKey, DerivationCache* cache)
    : Job("DeriveKey"),
      m_uiCallID(callID),
      m_pAlgorithm(algorithm),
      m_pWork(copyOf(input)),
      m_pNext(new Buffer(16)),
      m_uiWanted(iterations),
      m_pOutputKey(outputKey),
      m_pInput(copyOf(input)),
      m_pCache(cache)
{
    if (m_pAlgorithm)
        m_pAlgorithm->AcquireRef();
    if (m_pCache)
        m_pCache->AcquireRef();
    // The constructor only notes a failed allocation; the first Execute then reports it to the
    // call.
    m_bFailed = !m_pAlgorithm || !m_pWork || !m_pNext || !m_pInput;
}

DeriveKeyJob::~DeriveKeyJob()
{
    if (m_pAlgorithm)
        m_pAlgorithm->ReleaseRef();
    if (m_pCache)
        m_pCache->ReleaseRef();
    for (Buffer* buffer : {m_pWork, m_pNext, m_pInput})
        if (buffer)
            buffer->ReleaseRef();
}

void DeriveKeyJob::Finish(const Key& key, bool fromCache)
{
    // The call is looked up by id because it may have ended while the job waited for its turns.
    // The output key is then not written, as its owner may be gone too.
    Core* core = Core::GetInstance();
    CallContext* call = core ? core->FindCall(m_uiCallID) : nullptr;
    if (call) {
        if (m_bFailed) {
            call->SetStateToCallFailure(Result(ResultCode::kInsufficientMemory));
        } else {
            if (m_pOutputKey)
                *m_pOutputKey = key;
            call->SetStateToCallSuccess(Result(ResultCode::kSuccess));
        }
    }
    Complete();
    if (!fromCache && !m_bFailed && m_pCache)
        m_pCache->Store(m_uiWanted, *m_pInput, key);
}

void DeriveKeyJob::Execute()
{
    if (m_bFailed) {
        Finish(Key(), false);
        return;
    }
    if (GetExecutionCount() == 0 && m_pCache) {
        Key cached;
        if (m_pCache->Find(m_uiWanted, *m_pInput, &cached)) {
            Finish(cached, true);
            return;
        }
    }
    // The first turn takes the general loop at the end even for MD5, as nothing is done yet and
    // the work buffer still holds the input. Later turns find a 16-byte digest there and can use
    // the fast path.
    TimeValue deadline = GetLastExecutionTime() + kTimeSliceMs;
    // MD5 over its own 16-byte digest, one padded block each time, without
    // buffers (the time of a login is mostly this loop).
    if (m_uiDone > 0 && m_pWork->GetContentSize() == MD5::kDigestSize &&
        dynamic_cast<MD5Checksum*>(m_pAlgorithm) != nullptr) {
        // The clock is read between runs of iterations, not for each.
        constexpr std::uint32_t kRun = 8;
        std::uint8_t digest[MD5::kDigestSize];
        std::memcpy(digest, m_pWork->GetContentPtr(), sizeof digest);
        while (m_uiDone < m_uiWanted) {
            // The last run is cut to hit the count exactly: 20 iterations left give runs of 8, 8
            // and 4.
            const std::uint32_t run = m_uiWanted - m_uiDone < kRun ? m_uiWanted - m_uiDone : kRun;
            MD5::IterateOverDigest(digest, run);
            m_uiDone += run;
            if (m_uiDone < m_uiWanted && Time::GetTime() >= deadline)
                break;
        }
        m_pWork->Clear();
        m_pWork->Write(digest, sizeof digest);
        if (m_uiDone < m_uiWanted) {
            SetDelayed(0);
            return;
        }
        Finish(Key(*m_pWork), false);
        return;
    }
    while (m_uiDone < m_uiWanted) {
        // Compute appends, so without this the digest left from an earlier round would stay in
        // front of the new one.
        m_pNext->Clear();
        if (!m_pAlgorithm->Compute(*m_pWork, *m_pNext)) {
            m_bFailed = true;
            Finish(Key(), false);
            return;
        }
        std::swap(m_pWork, m_pNext);
        ++m_uiDone;
        if (m_uiDone < m_uiWanted && Time::GetTime() >= deadline) {
            SetDelayed(0);
            return;
        }
    }
    Finish(Key(*m_pWork), false);
}

bool ChecksumAlgorithm::CreateDeriveKeyJob(CallContext* call, const Buffer& input, std::uint32_t iterations,
                                           Key* outputKey, DerivationCache* cache)
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    // Without a scheduler the job would never run and the call never end.
    if (!call || !scheduler || !call->Start())
        return false;
    // The job copies the input and takes its own references, so the caller's buffer may go once
    // this returns. The output key must stay valid while the call is pending.
    DeriveKeyJob* job = new DeriveKeyJob(call->GetCallID(), this, input, iterations, outputKey, cache);
    if (!job) {
        call->SetStateToCallFailure(Result(ResultCode::kInsufficientMemory));
        return false;
    }
    scheduler->Queue(job);
    return true;
}

bool ChecksumAlgorithm::CreateDeriveKeyJobOverString(CallContext* call, const char* text, std::uint32_t iterations,
                                                     Key* outputKey, DerivationCache* cache)
{
    Buffer input(16);
    if (text)
        input.Write(text, static_cast<std::uint32_t>(std::strlen(text)));
    return CreateDeriveKeyJob(call, input, iterations, outputKey, cache);
}

}  // namespace net
