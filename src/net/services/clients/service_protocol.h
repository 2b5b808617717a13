// The calling side of a back-end protocol: a request stub that writes the
// call envelope and the parameters and registers where the return values go,
// and a response decoder that reads each value into the next registered
// return-value pointer (or into a temporary when none is registered, so the
// read position stays right).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/call_context.h"
#include "net/services/clients/records.h"

namespace net {

class Gathering;
class TypedRecord;
class TypedRecordList;

// Reads return values in order. Each read takes the next return-value
// pointer of the call; the type it must point to is named at each read. A
// value that cannot be read leaves its target as it was.
class ResponseReader {
public:
    ResponseReader(Message& message, CallContext* call);

    bool Bool();         // bool
    bool U32();          // std::uint32_t
    bool ResultCode();   // Result (a u32 code)
    bool Text();         // String
    bool U32List();      // std::vector<std::uint32_t>
    bool URL();          // StationURL
    bool URLList();      // StationURLList
    bool Bytes();        // Buffer
    bool Times(std::uint32_t count);  // std::uint64_t each
    bool OneGathering();   // Gathering* (the target receives a reference)
    bool GatheringList();  // TypedRecordList
    bool OneData();        // TypedRecord* (the target receives a reference)
    bool DataList();       // TypedRecordList
    template <class R>
    bool Records()  // std::vector<R>
    {
        std::vector<R> records;
        if (!ExtractRecordList(m_message, &records))
            return false;
        if (auto* target = static_cast<std::vector<R>*>(Next()))
            *target = std::move(records);
        return true;
    }
    template <class R>
    bool OneRecord()  // R
    {
        R record;
        if (!record.Extract(m_message))
            return false;
        if (auto* target = static_cast<R*>(Next()))
            *target = std::move(record);
        return true;
    }

    Message& GetMessage() { return m_message; }

private:
    void* Next();

    Message& m_message;
    ProtocolCallContext* m_pCall;
    std::uint32_t m_uiIndex = 0;
};

class ServiceProtocol : public ClientProtocol {
public:
    static constexpr std::uint32_t kResponseBit = 0x8000;
    using Writer = std::function<bool(Message&)>;

    explicit ServiceProtocol(std::uint8_t protocolID, std::uint32_t flags = RegisterWithBroker);

    // Reads the response's method id and decodes its values.
    bool ReadResponse(Message& response, CallContext* call) override;
    // False when the method is not one the protocol decodes (nothing read).
    virtual bool DecodeResponse(std::uint32_t method, ResponseReader& reader) = 0;
    // Whether a response of a method it does not decode fails the call with
    // 0x80010002 (otherwise it is left undecoded).
    virtual bool FailsUnknownResponses() const { return false; }

    // Under the core lock: the envelope, the method id and the parameters;
    // the return-value pointers in response order (only for a protocol call
    // context); then the send. False when the call cannot start or the
    // request cannot go (nothing is sent).
    bool Call(CallContext* call, std::uint32_t method, const Writer& write,
              std::initializer_list<void*> returnValues = {});
    ProtocolRequestBroker* GetBroker() const;
};

// Writes one request of protocol id and method into message (envelope
// included) without sending it; for tests and tools that build requests.
bool BuildRequest(Message& message, std::uint8_t protocolID, std::uint32_t callID, std::uint32_t method,
                  const ServiceProtocol::Writer& write);

}  // namespace net
