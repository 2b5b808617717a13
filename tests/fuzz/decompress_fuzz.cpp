// LZO payloads from the wire: decompression of any bytes stays within its
// cap, and whatever is compressed comes back whole.
#include <cstdlib>
#include <cstring>

#include "net/runtime/buffer.h"
#include "net/transport/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static net::LZOCompression* lzo = new net::LZOCompression;
    // The round trip below has to decompress to the full input size, so inputs above the cap could
    // not pass it.
    if (size > net::LZOCompression::kMaxDecompressedSize)
        return 0;
    std::uint32_t n = static_cast<std::uint32_t>(size);
    net::Buffer* input = new net::Buffer(n ? n : 1);
    input->Write(data, n, 0);

    // Arbitrary bytes may be refused, but a success must keep to the cap. The buffer's capacity is
    // checked after a failure too.
    net::Buffer* output = new net::Buffer(1024);
    if (lzo->Decompress(*input, *output) && output->GetContentSize() > net::LZOCompression::kMaxDecompressedSize)
        std::abort();
    if (output->GetBufferSize() > net::LZOCompression::kMaxDecompressedSize)
        std::abort();

    // Starts at one byte, so the compressor has to grow it for larger results.
    net::Buffer* packed = new net::Buffer(1);
    net::Buffer* back = new net::Buffer(1024);
    if (!lzo->Compress(*input, *packed) || !lzo->Decompress(*packed, *back))
        std::abort();
    // An empty input skips memcmp, as its data pointer may be null.
    if (back->GetContentSize() != n || (n && std::memcmp(back->GetContentPtr(), data, n) != 0))
        std::abort();

    input->ReleaseRef();
    output->ReleaseRef();
    packed->ReleaseRef();
    back->ReleaseRef();
    return 0;
}
