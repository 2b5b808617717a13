// Call contexts of calls made on behalf of duplicated objects: the flag bits
// that choose a call's recipients, its explicit target station, and the
// return-value addresses of a remote method call.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/call_context.h"
#include "net/runtime/do_ref.h"

namespace net {

class DOCallContext : public CallContext {
public:
    enum DOFlags : std::uint32_t {
        FlagWaitForCompletion = 32,  // the issuing thread waits for the call
        FlagTargetMustBeMaster = 64,
        FlagNeedsAuthority = 128,
        FlagToDuplicationSet = 512,
        FlagToMasterStation = 1024,
        FlagToTargetStation = 2048,
        FlagToAllStations = 4096,
        FlagToLocalStation = 8192,
    };

    explicit DOCallContext(bool waitForCompletion);

    // Points the call at a station: flag 2048 with a nonzero handle, cleared
    // with 0.
    void SetTargetStation(DOHandle station);
    DOHandle GetTargetStation() const { return m_uiTargetStation; }

private:
    DOHandle m_uiTargetStation = 0;
};

// The context of remote method calls: results of the response go to the
// addresses registered in order.
class RMCContext : public DOCallContext {
public:
    // No target, flag 32 set.
    RMCContext();

    void AddReturnValue(void* address) { m_vReturnValues.push_back(address); }
    // Null past the last one registered.
    void* GetReturnValue(std::uint32_t index) const;
    std::size_t GetReturnValueCount() const { return m_vReturnValues.size(); }
    void ClearReturnValues() { m_vReturnValues.clear(); }

    // A reset forgets the return addresses.
    void OnStateChange(std::uint32_t state, const Result& outcome, bool notify) override;

private:
    std::vector<void*> m_vReturnValues;
};

}  // namespace net
