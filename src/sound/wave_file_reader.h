// RIFF WAVE files: the reader walks the chunks of a file held in memory (the
// format chunk and the data chunk may stand anywhere after the header, with
// any other chunks between them) and copies out the sample data; the writer
// makes a file with a format, a "fact" and a data chunk. One reader per
// sample id lives for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/dsound/dsound.h"

constexpr DWORD WAVEFILE_READ = 1;
constexpr DWORD WAVEFILE_WRITE = 2;

class WaveFileReader {
public:
    WaveFileReader();
    ~WaveFileReader();
    WaveFileReader(const WaveFileReader&) = delete;
    WaveFileReader& operator=(const WaveFileReader&) = delete;

    // Readers alive in the process.
    static std::int32_t liveCount();

    // Read mode: loads the named file and reads its header. Write mode:
    // creates the file and writes a header for `format`. E_FAIL with a reason
    // in error() when the file is missing or not a usable WAVE file.
    HRESULT open(const char* name, const WAVEFORMATEX* format, DWORD mode);
    // Reads a WAVE file held by the caller, who keeps it alive while the
    // reader is open.
    HRESULT openMemory(const BYTE* data, std::size_t size);
    // Rewinds to the start of the sample data (read mode).
    HRESULT seekData();
    // Copies up to `size` bytes of sample data, never past the data chunk.
    HRESULT read(BYTE* buffer, DWORD size, DWORD* readOut);
    // Appends sample data (write mode).
    HRESULT write(const BYTE* data, DWORD size, DWORD* writtenOut);
    // Write mode finishes the chunks; read mode lets go of the file.
    HRESULT close();

    bool isOpen() const { return mode_ != 0; }
    // The format of the open file; null when none was read.
    const WAVEFORMATEX* format() const { return hasFormat_ ? &format_ : nullptr; }
    DWORD dataSize() const { return dataSize_; }
    // Where the sample data starts in the file.
    std::size_t dataOffset() const { return dataOffset_; }
    // Why the last open failed.
    const char* error() const { return error_; }

private:
    HRESULT readHeader();
    HRESULT fail(const char* reason);

    DWORD mode_ = 0;
    std::vector<BYTE> owned_;
    const BYTE* bytes_ = nullptr;
    std::size_t size_ = 0;
    WAVEFORMATEX format_{};
    bool hasFormat_ = false;
    std::size_t dataOffset_ = 0;
    DWORD dataSize_ = 0;
    DWORD cursor_ = 0;
    std::FILE* out_ = nullptr;
    long riffSizeAt_ = 0;
    long factAt_ = 0;
    long dataSizeAt_ = 0;
    DWORD written_ = 0;
    const char* error_ = "";
};

// The readers of the sample ids, built before the game starts.
extern WaveFileReader waveFileReaders[378];
