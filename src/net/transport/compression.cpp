/*
 * Packs and unpacks buffers with LZO1X-1 behind a one-byte marker that tells compressed data from
 * stored data. The base class's wrappers add the lock, the timing and the temporary buffer, and
 * total the sizes on compression; the LZO class does the work on the bytes. The lock also covers
 * the single work memory, so concurrent compression has to go through the wrappers.
 */
#include "net/transport/compression.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "net/runtime/clock.h"

namespace net {

namespace {

// Initialises LZO once per process and remembers the result. If that failed, Compress still works
// by storing, while Decompress refuses compressed blocks.
bool libraryReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
    return ready;
}

// Times its own scope, hence the extra braces around each call: copying the result back is not
// counted.
class Timer {
public:
    explicit Timer(ProfilingUnit& unit) : m_unit(unit), m_uiStart(ReadHighResolutionCounter()) {}
    ~Timer() { m_unit.AddSample(CounterToMicroseconds(ReadHighResolutionCounter() - m_uiStart)); }

private:
    ProfilingUnit& m_unit;
    std::uint64_t m_uiStart;
};

}  // namespace

CompressionAlgorithm::CompressionAlgorithm() = default;

bool CompressionAlgorithm::CompressInto(const Buffer& input, Buffer& output)
{
    ScopedCS guard(m_cs);
    bool done;
    {
        Timer timer(m_puCompression);
        done = Compress(input, output);
    }
    if (done) {
        m_uiTotalInput += input.GetContentSize();
        m_uiTotalOutput += output.GetContentSize();
    }
    return done;
}

bool CompressionAlgorithm::CompressInPlace(Buffer& buffer)
{
    ScopedCS guard(m_cs);
    // Input and output must be separate, so the result is built aside and copied back only on
    // success; a failure leaves the buffer unchanged.
    Buffer* temporary = new Buffer(buffer.GetBufferSize());
    if (!temporary)
        return false;
    bool done;
    {
        Timer timer(m_puCompression);
        done = Compress(buffer, *temporary);
    }
    if (done) {
        m_uiTotalInput += buffer.GetContentSize();
        m_uiTotalOutput += temporary->GetContentSize();
        buffer.Assign(*temporary);
    }
    temporary->ReleaseRef();
    return done;
}

bool CompressionAlgorithm::DecompressInPlace(Buffer& buffer)
{
    ScopedCS guard(m_cs);
    Buffer* temporary = new Buffer(1024);
    if (!temporary)
        return false;
    bool done;
    {
        Timer timer(m_puDecompression);
        done = Decompress(buffer, *temporary);
    }
    if (done)
        buffer.Assign(*temporary);
    temporary->ReleaseRef();
    return done;
}

LZOCompression::LZOCompression()
    : m_pWorkMemory(MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), LZO1X_1_MEM_COMPRESS))
{
    libraryReady();
}

LZOCompression::~LZOCompression()
{
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_pWorkMemory);
}

bool LZOCompression::Compress(const Buffer& input, Buffer& output)
{
    std::uint32_t length = input.GetContentSize();
    // Room for the marker and for LZO1X-1's worst case on incompressible data.
    std::uint64_t room = 1 + std::uint64_t{length} + length / 16 + 64 + 3;
    // A length of 1,600 asks for 1 + 1,600 + 100 + 64 + 3 = 1,768 bytes. The 64-bit sum lets a
    // length near the 32-bit limit be refused here instead of wrapping to a small size.
    if (room > 0xFFFFFFFFu || (output.GetBufferSize() < room && !output.Resize(static_cast<std::uint32_t>(room))))
        return false;
    std::uint8_t* out = output.GetContentPtr();
    lzo_uint packed = 0;
    // Data that does not shrink is stored, so the output is at most one byte longer than the
    // input. Empty input becomes the marker alone.
    bool compressed = m_pWorkMemory && libraryReady() && length > 0 &&
                      lzo1x_1_compress(input.GetContentPtr(), length, out + 1, &packed, m_pWorkMemory) == LZO_E_OK &&
                      packed < length;
    if (compressed) {
        out[0] = kMarkerCompressed;
        output.SetContentSize(static_cast<std::uint32_t>(packed) + 1);
    } else {
        out[0] = kMarkerStored;
        if (length)
            std::memcpy(out + 1, input.GetContentPtr(), length);
        output.SetContentSize(length + 1);
    }
    return true;
}

bool LZOCompression::Decompress(const Buffer& input, Buffer& output)
{
    std::uint32_t length = input.GetContentSize();
    if (length == 0)
        return false;
    const std::uint8_t* in = input.GetContentPtr();
    if (in[0] != kMarkerCompressed) {
        output.Clear();
        return output.Write(in + 1, length - 1, 0);
    }
    if (!libraryReady())
        return false;
    // Doubling a capacity of 0 would stay at 0, so the loop needs a real size to start from.
    if (output.GetBufferSize() == 0 && !output.Resize(1024))
        return false;
    for (;;) {
        // Holds the room going in and the bytes written coming out, so it is set anew for each
        // try, which starts over from the beginning of the input.
        lzo_uint unpacked = output.GetBufferSize();
        int status = lzo1x_decompress_safe(in + 1, length - 1, output.GetContentPtr(), &unpacked, nullptr);
        if (status == LZO_E_OK) {
            output.SetContentSize(static_cast<std::uint32_t>(unpacked));
            return true;
        }
        // Only a short output is worth another try, and only up to the cap.
        std::uint32_t capacity = output.GetBufferSize();
        if (status != LZO_E_OUTPUT_OVERRUN || capacity >= kMaxDecompressedSize)
            return false;
        // Grows 1,024, 2,048, 4,096 and so on, with the last step cut to the cap; an overrun at
        // the cap ends in failure above.
        if (!output.Resize(std::min(capacity * 2, kMaxDecompressedSize)))
            return false;
    }
}

}  // namespace net
