// The well-known object that arbitrates master elections after a station
// failed, as fault recovery calls it: the process-wide referee handle, the
// election request and the call stubs of the referee's remote methods.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/objdup/do_call_context.h"
#include "net/objdup/duplicated_object.h"

namespace net {

// A handle not yet published (object id 0) cannot name an object to a
// peer: signals 0xE000000E and gives 0.
DOHandle PublishedHandleOrZero(DOHandle handle);

class PromotionReferee : public DuplicatedObject {
public:
    // The candidate that masters the referee wins at once; others wait.
    static constexpr std::uint8_t kMasterPriority = 100;
    static constexpr std::uint16_t kMasterDelayMs = 0;
    static constexpr std::uint8_t kCandidatePriority = 0;
    static constexpr std::uint16_t kCandidateDelayMs = 15000;

    // The handle of the well-known referee; 0 while there is none.
    static DOHandle GetRefereeHandle();
    static void SetRefereeHandle(DOHandle handle);
    // The referee the reference resolves to, or null when it names no
    // PromotionReferee.
    static PromotionReferee* CheckRef(const DORef& ref);
    // Aims the call at the referee's master with authority, not waited for.
    static void PrepareCall(DOCallContext& call);

    // True when the result was decided here and written to the outputs;
    // false when "ElectNewMaster" was issued through the call, whose results
    // go to the outputs when it succeeds.
    bool RequestElection(RMCContext& call, DOHandle* master, std::uint8_t* level, DOHandle object,
                         DOHandle failedStation, std::uint8_t objectLevel);

    // Call stubs of the referee's remote methods, parameters in wire order.
    // On return the call is in progress, or finished when it could not be
    // sent; false when it could not be issued.
    virtual bool ElectNewMaster(RMCContext& call, DOHandle* electedStation, std::uint8_t* masterLevel,
                                DOHandle object, DOHandle failedStation, std::uint8_t objectLevel,
                                DOHandle candidate, std::uint8_t priority, std::uint16_t delayMs) = 0;
    virtual bool ConfirmElection(RMCContext& call, DOHandle object, DOHandle failedStation, DOHandle newMaster) = 0;
    virtual bool DeclinePromotion(RMCContext& call, DOHandle object, DOHandle failedStation) = 0;

private:
    // The first station of the store, in selection order, that is not the
    // failed one and whose connection is not faulty; else the local station.
    DOHandle ChooseStation(DOHandle failedStation);
};

}  // namespace net
