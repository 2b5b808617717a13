// Payload algorithms: transforms the packet writer and reader run on payloads
// of the stream types that name one. The one algorithm is LZO1X-1
// compression, whose payloads start with a marker byte: 1 compressed, 0 stored.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/profiling.h"

namespace net {

class PayloadAlgorithm : public RefCountedObject {
public:
    ~PayloadAlgorithm() override = default;
};

class CompressionAlgorithm : public PayloadAlgorithm {
public:
    CompressionAlgorithm();

    // Both false when the input cannot be transformed; the output is then
    // left without meaning.
    virtual bool Compress(const Buffer& input, Buffer& output) = 0;
    virtual bool Decompress(const Buffer& input, Buffer& output) = 0;

    // Each serialised by the algorithm's lock and timed.
    bool CompressInto(const Buffer& input, Buffer& output);
    bool CompressInPlace(Buffer& buffer);
    // On failure the buffer keeps its content.
    bool DecompressInPlace(Buffer& buffer);

    std::uint32_t GetTotalInputBytes() const { return m_uiTotalInput; }
    std::uint32_t GetTotalOutputBytes() const { return m_uiTotalOutput; }

private:
    std::uint32_t m_uiTotalInput = 0;
    std::uint32_t m_uiTotalOutput = 0;
    CriticalSection m_cs{kLockLevelInner};
    ProfilingUnit m_puCompression{"Compression", 0};
    ProfilingUnit m_puDecompression{"Decompression", 0};
};

class LZOCompression : public CompressionAlgorithm {
public:
    // Payloads never expand beyond this: one datagram cannot make the
    // receiver allocate more.
    static constexpr std::uint32_t kMaxDecompressedSize = 65536;
    static constexpr std::uint8_t kMarkerStored = 0;
    static constexpr std::uint8_t kMarkerCompressed = 1;

    LZOCompression();
    ~LZOCompression() override;

    bool Compress(const Buffer& input, Buffer& output) override;
    // Refuses an empty input, corrupt compressed data and data that would
    // expand beyond kMaxDecompressedSize.
    bool Decompress(const Buffer& input, Buffer& output) override;

private:
    void* m_pWorkMemory;
};

}  // namespace net
