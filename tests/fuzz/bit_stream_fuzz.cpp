// The bit stream reader over any bytes. The input's first byte gives a
// number of operations, the next bytes the operations (kind and bit count),
// the rest is the stream. Everything read successfully is written to a
// second stream, which must then hold exactly the bits consumed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/runtime/bit_stream.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t operations = std::min<std::size_t>(data[0] % 64, size - 1);
    const std::uint8_t* ops = data + 1;
    const std::uint8_t* bytes = ops + operations;
    std::size_t length = size - 1 - operations;

    auto* input = new net::Buffer(static_cast<std::uint32_t>(length));
    input->Write(bytes, static_cast<std::uint32_t>(length));
    net::BitStream reader;
    reader.AttachBuffer(input);
    input->ReleaseRef();
    net::BitStream mirror;

    for (std::size_t i = 0; i < operations; ++i) {
        std::uint32_t kind = ops[i] & 3;
        std::uint32_t bits = ops[i] >> 2;
        std::uint64_t before = reader.GetBytePosition() * 8ull + reader.GetBitPosition();
        bool read = false;
        if (kind <= 1) {
            std::uint8_t out[9];
            std::memset(out, 0xA5, sizeof out);
            read = reader.ReadBits(out, bits);
            if (read) {
                // Unused low bits of a partly filled last byte are zero.
                if (bits % 8)
                    check((out[bits / 8] & (0xFF >> (bits % 8))) == 0);
                check(mirror.WriteBits(out, bits));
            } else {
                check(out[0] == 0xA5);
            }
        } else {
            auto* buffer = new net::Buffer(4);
            read = kind == 2 ? reader.ReadBuffer(*buffer) : false;
            if (kind == 3) {
                net::BitStream target;
                read = reader.ReadBuffer(target);
                if (read) {
                    check(target.GetLimit() == target.GetBuffer()->GetContentSize() * 8ull);
                    buffer->Assign(*target.GetBuffer());
                }
            }
            if (read)
                check(mirror.WriteBuffer(*buffer));
            buffer->ReleaseRef();
        }
        std::uint64_t after = reader.GetBytePosition() * 8ull + reader.GetBitPosition();
        check(read ? after >= before : after == before);
        check(after <= length * 8);
        if (!read)
            reader.ClearError();
    }

    // The mirror holds the consumed bits, bit for bit.
    std::uint64_t consumed = reader.GetBytePosition() * 8ull + reader.GetBitPosition();
    check(mirror.GetLimit() == consumed);
    const net::Buffer* copy = mirror.GetBuffer();
    std::size_t whole = static_cast<std::size_t>(consumed / 8);
    check(copy->GetContentSize() == (consumed + 7) / 8);
    check(whole == 0 || std::memcmp(copy->GetContentPtr(), bytes, whole) == 0);
    if (consumed % 8) {
        std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - consumed % 8));
        check((copy->GetContentPtr()[whole] & mask) == (bytes[whole] & mask));
    }
    return 0;
}
