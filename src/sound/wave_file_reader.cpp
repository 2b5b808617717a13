#include "sound/wave_file_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Larger files are refused rather than read whole.
constexpr std::size_t maxWaveFileBytes = 64u << 20;

std::atomic<std::int32_t> readerCount{0};

// Built byte by byte in little-endian order, so it works at odd addresses and on any host.
std::uint32_t readU32(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t readU16(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void putU32(std::FILE* file, std::uint32_t v)
{
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    std::fwrite(b, 1, 4, file);
}

void putU16(std::FILE* file, std::uint16_t v)
{
    const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    std::fwrite(b, 1, 2, file);
}

}  // namespace

WaveFileReader waveFileReaders[378];

WaveFileReader::WaveFileReader()
{
    ++readerCount;
}

WaveFileReader::~WaveFileReader()
{
    close();
    --readerCount;
}

std::int32_t WaveFileReader::liveCount()
{
    return readerCount.load();
}

// close() does not touch error_, so the reason outlasts it. Returning E_FAIL lets callers fail in
// one statement.
HRESULT WaveFileReader::fail(const char* reason)
{
    close();
    error_ = reason;
    return E_FAIL;
}

HRESULT WaveFileReader::open(const char* name, const WAVEFORMATEX* format, DWORD mode)
{
    close();
    error_ = "";
    if (!name)
        return fail("no file name");
    if (mode == WAVEFILE_WRITE) {
        if (!format)
            return fail("no format to write");
        out_ = std::fopen(name, "wb");
        if (!out_)
            return fail("the file cannot be created");
        mode_ = WAVEFILE_WRITE;
        format_ = *format;
        hasFormat_ = true;
        const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
        // PCM takes the 16 fixed bytes; other formats add the 2-byte cbSize and its extension, so
        // a cbSize of 2 gives 20.
        const std::uint32_t formatBytes = pcm ? 16 : 18u + format->cbSize;
        std::fwrite("RIFF", 1, 4, out_);
        riffSizeAt_ = std::ftell(out_);
        // Holds the place until close() writes the real size at riffSizeAt_; the fact and data
        // sizes work the same way.
        putU32(out_, 0);
        std::fwrite("WAVEfmt ", 1, 8, out_);
        putU32(out_, formatBytes);
        putU16(out_, format->wFormatTag);
        putU16(out_, format->nChannels);
        putU32(out_, format->nSamplesPerSec);
        putU32(out_, format->nAvgBytesPerSec);
        putU16(out_, format->nBlockAlign);
        putU16(out_, format->wBitsPerSample);
        if (!pcm) {
            putU16(out_, format->cbSize);
            for (WORD i = 0; i < format->cbSize; ++i)
                std::fputc(0, out_);
        }
        // RIFF chunks start at even offsets, so an odd chunk is followed by a byte that its size
        // does not count.
        if (formatBytes & 1)
            std::fputc(0, out_);
        std::fwrite("fact", 1, 4, out_);
        putU32(out_, 4);
        factAt_ = std::ftell(out_);
        putU32(out_, 0xFFFFFFFFu);
        std::fwrite("data", 1, 4, out_);
        dataSizeAt_ = std::ftell(out_);
        putU32(out_, 0);
        written_ = 0;
        return std::ferror(out_) ? fail("the header cannot be written") : S_OK;
    }
    if (mode != WAVEFILE_READ)
        return fail("unknown open mode");
    std::FILE* file = std::fopen(name, "rb");
    if (!file)
        return fail("the file cannot be opened");
    std::vector<BYTE> bytes;
    BYTE chunk[8192];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > maxWaveFileBytes) {
            std::fclose(file);
            return fail("the file is too large");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
        return fail("the file cannot be read");
    // bytes_ points into owned_ here and into the caller's memory after openMemory, so readHeader
    // and read() serve both.
    owned_ = std::move(bytes);
    bytes_ = owned_.data();
    size_ = owned_.size();
    mode_ = WAVEFILE_READ;
    return readHeader();
}

HRESULT WaveFileReader::openMemory(const BYTE* data, std::size_t size)
{
    close();
    error_ = "";
    if (!data)
        return fail("no data");
    if (size > maxWaveFileBytes)
        return fail("the file is too large");
    bytes_ = data;
    size_ = size;
    mode_ = WAVEFILE_READ;
    return readHeader();
}

// Walks the chunks in order, skipping unknown ones. The first data chunk counts, whereas a later
// format chunk replaces an earlier one.
HRESULT WaveFileReader::readHeader()
{
    if (size_ < 12 || std::memcmp(bytes_, "RIFF", 4) != 0 || std::memcmp(bytes_ + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    bool haveData = false;
    std::size_t at = 12;
    // Guarantees that the 8-byte chunk header is readable and that `left` cannot go below zero.
    while (at + 8 <= size_) {
        const BYTE* id = bytes_ + at;
        const std::uint32_t declared = readU32(bytes_ + at + 4);
        const std::size_t body = at + 8;
        const std::size_t left = size_ - body;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (declared < 16 || declared > left)
                return fail(declared < 16 ? "the format chunk is shorter than 16 bytes"
                                          : "the format chunk runs past the end of the file");
            const BYTE* f = bytes_ + body;
            format_.wFormatTag = readU16(f);
            format_.nChannels = readU16(f + 2);
            format_.nSamplesPerSec = readU32(f + 4);
            format_.nAvgBytesPerSec = readU32(f + 8);
            format_.nBlockAlign = readU16(f + 12);
            format_.wBitsPerSample = readU16(f + 14);
            // The extension size is read only when the chunk is long enough to hold it; PCM has
            // none.
            format_.cbSize = format_.wFormatTag != WAVE_FORMAT_PCM && declared >= 18 ? readU16(f + 16) : 0;
            hasFormat_ = true;
        } else if (std::memcmp(id, "data", 4) == 0 && !haveData) {
            // A file cut short keeps what it has.
            dataOffset_ = body;
            dataSize_ = static_cast<DWORD>(std::min<std::size_t>(declared, left));
            haveData = true;
        }
        // Stepping over a length that exceeds the file could wrap the offset where size_t has 32
        // bits.
        if (declared > left)
            break;
        // Adds the pad byte of an odd chunk: a body at 20 with 5 bytes puts the next chunk at 26.
        at = body + declared + (declared & 1);
    }
    if (!hasFormat_)
        return fail("no format chunk");
    if (!haveData)
        return fail("no data chunk");
    if (dataSize_ == 0)
        return fail("the data chunk is empty");
    cursor_ = 0;
    return S_OK;
}

HRESULT WaveFileReader::seekData()
{
    if (mode_ != WAVEFILE_READ)
        return E_FAIL;
    cursor_ = 0;
    return S_OK;
}

// At the end of the data it still returns S_OK with a count of 0, so a loop must stop on the
// count.
HRESULT WaveFileReader::read(BYTE* buffer, DWORD size, DWORD* readOut)
{
    if (readOut)
        *readOut = 0;
    if (mode_ != WAVEFILE_READ || !buffer)
        return E_FAIL;
    // cursor_ does not pass dataSize_, so the subtraction cannot wrap.
    const DWORD count = std::min(size, dataSize_ - cursor_);
    std::memcpy(buffer, bytes_ + dataOffset_ + cursor_, count);
    cursor_ += count;
    if (readOut)
        *readOut = count;
    return S_OK;
}

HRESULT WaveFileReader::write(const BYTE* data, DWORD size, DWORD* writtenOut)
{
    if (writtenOut)
        *writtenOut = 0;
    if (mode_ != WAVEFILE_WRITE || !data)
        return E_FAIL;
    const std::size_t done = std::fwrite(data, 1, size, out_);
    // A partial write is counted too, so close() records what fwrite accepted.
    written_ += static_cast<DWORD>(done);
    if (writtenOut)
        *writtenOut = static_cast<DWORD>(done);
    return done == size ? S_OK : E_FAIL;
}

HRESULT WaveFileReader::close()
{
    HRESULT result = S_OK;
    if (out_) {
        // The pad byte enters the RIFF size through `end` but stays out of the data size.
        if (written_ & 1)
            std::fputc(0, out_);
        const long end = std::ftell(out_);
        std::fseek(out_, dataSizeAt_, SEEK_SET);
        putU32(out_, written_);
        std::fseek(out_, factAt_, SEEK_SET);
        // Sample frames: 44100 bytes in blocks of 2 give 22050. A zero block size would divide by
        // zero, so it writes 0.
        putU32(out_, format_.nBlockAlign ? written_ / format_.nBlockAlign : 0);
        std::fseek(out_, riffSizeAt_, SEEK_SET);
        // The size leaves out "RIFF" and itself. With PCM and 100 data bytes the file is 156 long,
        // and 148 is written.
        putU32(out_, static_cast<std::uint32_t>(end - 8));
        if (std::ferror(out_))
            result = E_FAIL;
        if (std::fclose(out_) != 0)
            result = E_FAIL;
        out_ = nullptr;
    }
    owned_.clear();
    owned_.shrink_to_fit();
    bytes_ = nullptr;
    size_ = 0;
    mode_ = 0;
    hasFormat_ = false;
    dataOffset_ = 0;
    dataSize_ = 0;
    cursor_ = 0;
    return result;
}
