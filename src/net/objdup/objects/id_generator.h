// Object ids that are unique per class across the session: the generator of
// a class (object id = the class id) holds the master range of ids not yet
// handed out on its master; every station keeps a local block and asks the
// master for the next block before its block runs out.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/objects/root_do.h"
#include "net/runtime/id_range.h"

namespace net {

namespace ddl {
template <>
struct DataSetTraits<IDRange> {
    static constexpr const char* TypeName() { return "Range"; }
    static constexpr auto Fields()
    {
        return std::make_tuple(MakeField("m_uiFirst", &IDRange::m_uiFirst), MakeField("m_uiLast", &IDRange::m_uiLast));
    }
};
}  // namespace ddl

class IDGenerator : public ddl::DDLObject<IDGenerator, RootDO> {
public:
    static constexpr const char* kClassName = "IDGenerator";
    static constexpr std::uint32_t kDefaultBlockSize = 256;
    // A station that becomes the master moves the master range on by this
    // much, in case the old master handed out ids it could not send.
    static constexpr std::uint32_t kTakeOverGap = 250;

    IDGenerator();
    ~IDGenerator() override;

    bool HasFirstClassFlag() const override { return true; }
    bool IsAcceptedWhileJoining() const override { return true; }
    // Every mode but 1: a leaving station hands its generators over.
    bool CanEmigrate(std::uint32_t mode) const override { return mode != 1; }
    void Trace(std::uint32_t flags) override;
    void OperationBracket(Operation& operation, std::uint32_t phase) override;
    void OnOperationEnd(Operation& operation) override;

    // The generator of a class: IDGenerator's class id with the class id as
    // object id.
    static DOHandle HandleFor(std::uint32_t classID);
    static IDGenerator* Find(std::uint32_t classID);

    // Master only: the smaller value as next id, the larger as end; sent.
    bool SetMasterRange(std::uint32_t a, std::uint32_t b);
    // A block of the size from the master range, or 0..0 when it is short.
    void TakeFromMasterRange(std::uint32_t size, std::uint32_t* first, std::uint32_t* end);
    bool GenerateID(std::uint32_t* id, std::int32_t timeoutMs);

    // The remote method on the master.
    void OnRequestIDRangeFromMaster(CallMethodOperation& op, std::uint32_t size, std::uint32_t* first,
                                    std::uint32_t* end);

    const IDRange& GetMasterRange() const { return m_oMasterRange; }
    const IDRange& GetLocalRange() const { return m_oLocalRange; }
    const IDRange& GetPendingRange() const { return m_oPendingRange; }
    std::uint32_t GetBlockSize() const { return m_uiBlockSize; }
    void SetBlockSize(std::uint32_t size) { m_uiBlockSize = size; }
    bool IsRequestInProgress() const;
    std::uint32_t GetRequestCount() const { return m_uiRequests; }

    static constexpr auto Methods()
    {
        return std::make_tuple(
            ddl::Call<&IDGenerator::OnRequestIDRangeFromMaster>{"RequestIDRangeFromMaster"});
    }
    static constexpr auto DataSets()
    {
        return std::make_tuple(ddl::DataSet<&IDGenerator::m_oMasterRange>{1, "m_oMasterRange"});
    }

private:
    // Asks for the next block unless one is asked for or waiting.
    void RequestBlock();
    bool TakeLocal(std::uint32_t* id, bool request);

    // The master range: next id (m_uiFirst) and end (m_uiLast).
    IDRange m_oMasterRange;
    IDRange m_oLocalRange;    // next, end (exclusive)
    IDRange m_oPendingRange;  // 0..0 when none is pending
    std::uint32_t m_uiBlockSize = kDefaultBlockSize;
    RMCContext* m_pRequest;
    std::uint32_t m_uiRequests = 0;
};

using IDGeneratorDOClass = ddl::DDLClass<IDGenerator, RootDOClass>;

}  // namespace net
