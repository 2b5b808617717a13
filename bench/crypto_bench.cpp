// Digest, signature and cipher costs per packet-sized input.
#include <benchmark/benchmark.h>

#include "net/crypto/checksum.h"
#include "net/crypto/encryption.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"

namespace {

// Fills a new buffer with a repeatable pattern, i * 13 cut to a byte, so that i = 20 gives 260 and
// is stored as 4. The caller owns the reference and gives it up with ReleaseRef.
net::Buffer* filled(std::uint32_t n)
{
    auto* buffer = new net::Buffer(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(i * 13);
        buffer->Write(&b, 1);
    }
    return buffer;
}

void MD5PerKilobyte(benchmark::State& state)
{
    auto* md5 = new net::MD5Checksum;
    net::Buffer* input = filled(1024);
    auto* out = new net::Buffer(16);
    for (auto _ : state) {
        // Each pass starts from an empty output buffer, so digests do not pile up across
        // iterations.
        out->Clear();
        md5->Compute(*input, *out);
        benchmark::DoNotOptimize(out->GetContentPtr());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    out->ReleaseRef();
    input->ReleaseRef();
    md5->ReleaseRef();
}
BENCHMARK(MD5PerKilobyte);

// The per-packet signature: HMAC-MD5 of an address and a port.
void HMACSignature(benchmark::State& state)
{
    auto* hmac = new net::HMACMD5;
    hmac->SetKey(net::Key("0123456789abcdef", 16));
    // Six bytes are enough for a four-byte IPv4 address and a two-byte port.
    net::Buffer* input = filled(6);
    auto* out = new net::Buffer(16);
    for (auto _ : state) {
        out->Clear();
        hmac->Compute(*input, *out);
        benchmark::DoNotOptimize(out->GetContentPtr());
    }
    out->ReleaseRef();
    input->ReleaseRef();
    hmac->ReleaseRef();
}
BENCHMARK(HMACSignature);

void RC4PerKilobyte(benchmark::State& state)
{
    auto* rc4 = new net::RC4Encryption;
    rc4->SetKey(net::Key("0123456789abcdef", 16));
    net::Buffer* data = filled(1024);
    for (auto _ : state) {
        // The buffer is both input and output, so each iteration works on what the one before it
        // left. That does not disturb the timing, since RC4 does the same work for any byte value.
        rc4->Encrypt(*data);
        benchmark::DoNotOptimize(data->GetContentPtr());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    data->ReleaseRef();
    rc4->ReleaseRef();
}
BENCHMARK(RC4PerKilobyte);

void BitStreamUnalignedKilobyte(benchmark::State& state)
{
    net::Buffer* data = filled(1024);
    std::uint8_t lead = 0xA0;
    for (auto _ : state) {
        net::BitStream stream;
        // Three leading bits push each following byte across a byte boundary. The stream ends up 3
        // + 8,192 = 8,195 bits long, and a new one is made in each iteration so that this offset
        // stays the same.
        stream.WriteBits(&lead, 3);
        stream.WriteBuffer(*data);
        benchmark::DoNotOptimize(stream.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    data->ReleaseRef();
}
BENCHMARK(BitStreamUnalignedKilobyte);

}  // namespace
