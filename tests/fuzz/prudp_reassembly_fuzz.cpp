// Packets of one connection straight into an accepted end point: each record
// of five bytes is a control byte (type and flags), a sequence id relative to
// the expected one, a fragment id and a payload length in units of 4 bytes.
// Ordering, duplicates, acknowledgements, fragments and the message limit run
// as they would for packets off the wire.
#include "prudp_fuzz.h"

#include "net/transport/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192)
        return 0;
    net::UDPTransport* transport = fuzzTransport();
    FuzzListener& listener = fuzzListener();
    net::PRUDPStream* stream = new net::PRUDPStream(4, transport);
    stream->Start(1);
    net::PRUDPEndPoint* endPoint =
        stream->CreateEndPoint(net::StationURL("prudp:/address=127.0.0.1;port=4000;stream=4;sid=2"));
    endPoint->SetListener(&listener);
    endPoint->MarkAccepted();
    endPoint->SetMaxMessageSize(8000);
    static const std::uint8_t types[] = {net::PacketData, net::PacketData, net::PacketData, net::PacketData,
                                         net::PacketDisconnect, net::PacketPing, net::PacketConnect,
                                         net::PacketSyn};
    for (std::size_t at = 0; at + 5 <= size && !endPoint->IsFaulty(); at += 5) {
        const std::uint8_t* r = data + at;
        net::PacketIn* packet = new net::PacketIn;
        packet->SetType(types[r[0] & 7]);
        packet->SetFlags(r[0] & 0xF8);
        packet->SetSessionID(7);
        std::uint16_t expected = endPoint->GetDispatchQueue().GetNextExpected();
        packet->SetSequenceID(static_cast<std::uint16_t>(expected + static_cast<std::int8_t>(r[1]) + r[2] * 256));
        packet->SetFragmentID(r[3]);
        std::uint32_t length = r[4] * 4u;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(i + at);
            packet->GetPayload()->Write(&b, 1);
        }
        packet->SetAddress(net::InetAddress(0x7F000001, 4000));
        endPoint->ProcessPacket(packet);
        packet->ReleaseRef();
        // What waits for earlier ids stays within the accepted range.
        if (endPoint->GetDispatchQueue().GetCount() > 256)
            __builtin_trap();
    }
    stream->Stop();
    stream->ReleaseRef();
    return 0;
}
