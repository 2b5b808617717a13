// Key derivation by iterated hashing as a scheduler job ("DeriveKey") that
// spreads the work over several turns, and the cache of its last results.
#pragma once

#include <cstdint>
#include <map>

#include "net/crypto/key.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/job.h"
#include "net/runtime/memory.h"

namespace net {

class Buffer;
class ChecksumAlgorithm;

// For each iteration count, the last input and the key derived from it.
class DerivationCache : public RefCountedObject {
public:
    DerivationCache();
    ~DerivationCache() override;

    // True, with the key, when the entry of that count was made from the
    // same input bytes.
    bool Find(std::uint32_t iterations, const Buffer& input, Key* key);
    // Replaces the entry of that count.
    void Store(std::uint32_t iterations, const Buffer& input, const Key& key);

private:
    CriticalSection m_cs;
    std::map<std::uint32_t, Buffer*> m_mapInputs;
    std::map<std::uint32_t, Key> m_mapKeys;
};

class DeriveKeyJob : public Job {
public:
    // How long one turn may hash before the job yields to others.
    static constexpr std::uint32_t kTimeSliceMs = 10;

    // Holds references on the algorithm and the cache (which may be null).
    // The result goes to the output key only while the call with that id is
    // still pending.
    DeriveKeyJob(std::uint32_t callID, ChecksumAlgorithm* algorithm, const Buffer& input, std::uint32_t iterations,
                 Key* outputKey, DerivationCache* cache);
    ~DeriveKeyJob() override;

    void Execute() override;

    std::uint32_t GetIterationsDone() const { return m_uiDone; }

private:
    void Finish(const Key& key, bool fromCache);

    std::uint32_t m_uiCallID;
    ChecksumAlgorithm* m_pAlgorithm;
    Buffer* m_pWork;
    Buffer* m_pNext;
    std::uint32_t m_uiDone = 0;
    std::uint32_t m_uiWanted;
    Key* m_pOutputKey;
    Buffer* m_pInput;
    DerivationCache* m_pCache;
    bool m_bFailed = false;
};

}  // namespace net
