// Received datagrams split into PRUDP packets as the queuing socket does,
// with the size field on for stream type 1 and compression on types 2 and 3;
// every packet read is then handed to a PRUDP stream, as the transport would.
// A packet signature of 0 is replaced by the one the stream expects, so that
// packets also reach its end points.
#include <cstdlib>

#include "prudp_fuzz.h"

#include "net/runtime/buffer.h"
#include "net/transport/compression.h"
#include "net/transport/packet.h"
#include "net/runtime/stream_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = [] {
        static net::LZOCompression lzo;
        net::StreamSettings::GetSettings(1).GetSendPeriod().StartPeriod(0);
        net::StreamSettings::GetSettings(2).SetPayloadTransform(&lzo);
        net::StreamSettings::GetSettings(3).SetPayloadTransform(&lzo);
        net::StreamSettings::GetSettings(4).SetAccessKeySum("abcde");
        return true;
    }();
    (void)ready;
    if (size > 65536)
        return 0;
    std::uint32_t n = static_cast<std::uint32_t>(size);
    // Exactly as large as the datagram, so an over-read shows.
    net::Buffer* datagram = new net::Buffer(n ? n : 1);
    datagram->Write(data, n, 0);
    net::PRUDPStream* stream = new net::PRUDPStream(1, fuzzTransport());
    stream->Start(1);
    stream->SetConnectionListener(&fuzzListener());
    net::InetAddress peer(0x7F000001, 4000);
    std::uint32_t offset = 0;
    while (offset < n) {
        net::PacketIn* packet = new net::PacketIn;
        std::uint32_t length = 0;
        bool ok = packet->ReadFrom(*datagram, offset, &length);
        if (length > n - offset)
            std::abort();
        if (ok) {
            if (length == 0 || !packet->GetPayload() ||
                packet->GetPayload()->GetContentSize() > net::LZOCompression::kMaxDecompressedSize)
                std::abort();
            // What was read writes back.
            net::Buffer* out = new net::Buffer(64);
            packet->WriteTo(*out);
            out->ReleaseRef();
            packet->SetAddress(peer);
            if (packet->GetPacketSignature() == 0)
                packet->SetPacketSignature(stream->ComputeSignature(peer));
            packet->AcquireRef();
            if (!stream->ReceivePacket(4000, packet->GetSource() & 0x0F, packet))
                packet->ReleaseRef();
        }
        packet->ReleaseRef();
        if (!ok)
            break;
        offset += length;
    }
    datagram->ReleaseRef();
    stream->Stop();
    stream->ReleaseRef();
    return 0;
}
