// The well-known object that arbitrates master elections after a station
// failed: its remote methods, which run on the referee's master over its
// election table, the call stubs fault recovery uses, and the election
// request.
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/objects/root_do.h"
#include "net/transport/id_pair_map.h"

namespace net {

class PromotionReferee : public ddl::DDLObject<PromotionReferee, RootDO> {
public:
    static constexpr const char* kClassName = "PromotionReferee";
    // The candidate that masters the referee wins at once; others wait.
    static constexpr std::uint8_t kMasterPriority = 100;
    static constexpr std::uint16_t kMasterDelayMs = 0;
    static constexpr std::uint8_t kCandidatePriority = 0;
    static constexpr std::uint16_t kCandidateDelayMs = 15000;
    // A call still undecided is postponed by the table's suggestion plus
    // this, at most kMaxPostponeMs.
    static constexpr std::uint32_t kPostponeExtraMs = 10;
    static constexpr std::uint32_t kMaxPostponeMs = 250;

    bool HasFirstClassFlag() const override { return true; }
    bool IsAcceptedWhileJoining() const override { return true; }

    // The handle of the well-known referee; 0 while there is none.
    static DOHandle GetRefereeHandle();
    static void SetRefereeHandle(DOHandle handle);
    // The referee the reference resolves to, or null when it names no
    // PromotionReferee.
    static PromotionReferee* CheckRef(const DORef& ref);
    // The object when its class is a kind of PromotionReferee; otherwise
    // 0xE0030007 and null.
    static PromotionReferee* Cast(DuplicatedObject* object);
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
                                DOHandle candidate, std::uint8_t priority, std::uint16_t delayMs);
    virtual bool ConfirmElection(RMCContext& call, DOHandle object, DOHandle failedStation, DOHandle newMaster);
    virtual bool DeclinePromotion(RMCContext& call, DOHandle object, DOHandle failedStation);

    // The methods on the referee's master.
    void OnConfirmElection(CallMethodOperation& op, std::uint32_t object, std::uint32_t failed,
                           std::uint32_t newMaster);
    void OnDeclinePromotion(CallMethodOperation& op, std::uint32_t object, std::uint32_t failed);
    void OnElectNewMaster(CallMethodOperation& op, std::uint32_t object, std::uint32_t failed,
                          std::uint8_t objectLevel, std::uint32_t candidate, std::uint8_t priority,
                          std::uint16_t delayMs, std::uint32_t* elected, std::uint8_t* level);

    IdPairExpiryMap& GetElectionTable() { return m_oElections; }

    // Decides whether a candidate may become the new master (1) or not (0),
    // from its station object, its handle and its priority. A refused
    // candidate is elected only when no other asks in time.
    using DecisionCallback = std::uint8_t (*)(DuplicatedObject* candidate, DOHandle station, std::uint8_t priority);
    static void SetDecisionCallback(DecisionCallback callback);
    static constexpr std::uint16_t kRefusedDelayMs = 0xFFFF;

    static constexpr auto Methods()
    {
        return std::make_tuple(ddl::Call<&PromotionReferee::OnConfirmElection>{"ConfirmElection"},
                               ddl::Call<&PromotionReferee::OnDeclinePromotion>{"DeclinePromotion"},
                               ddl::Call<&PromotionReferee::OnElectNewMaster>{"ElectNewMaster"});
    }
    static constexpr auto DataSets() { return std::tuple<>(); }

private:
    // The first station of the store, in handle order, that is not the
    // failed one and whose connection is not faulty; else the local station.
    DOHandle ChooseStation(DOHandle failedStation);

    IdPairExpiryMap m_oElections;
};

using PromotionRefereeDOClass = ddl::DDLClass<PromotionReferee, RootDOClass>;

}  // namespace net
