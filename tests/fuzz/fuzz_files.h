// The engine's file functions over the fuzz input: every name opens it, so a
// reader that opens its file by name reads the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/file.h"

// Borrows the input without copying it, so the bytes must outlive the reads made through it.
struct FuzzFile {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

inline FuzzFile& fuzzFile()
{
    static FuzzFile file{};
    return file;
}

inline void fuzzFilesInstall(const std::uint8_t* data, std::size_t size)
{
    fuzzFile() = FuzzFile{data, size, 0};
    static const RenderFileFuncs funcs{
        [](const char*, const char* mode) -> void* {
            // Modes that do not begin with r get no handle, so a writer fails at its open.
            if (!mode || mode[0] != 'r')
                return nullptr;
            // There is one shared file, so a new open also rewinds a handle that is still in use.
            fuzzFile().position = 0;
            return &fuzzFile();
        },
        [](void*) { return 0; },
        [](void* buffer, std::size_t size, std::size_t count, void* handle) -> std::size_t {
            auto* f = static_cast<FuzzFile*>(handle);
            if (size == 0 || f->position >= f->size)
                return 0;
            // Whole elements only: with 10 bytes left, a request for 5 elements of 4 bytes returns
            // 2 and leaves 2 bytes unread.
            std::size_t n = std::min(count, (f->size - f->position) / size);
            std::memcpy(buffer, f->data + f->position, n * size);
            f->position += n * size;
            return n;
        },
        [](const void*, std::size_t, std::size_t, void*) -> std::size_t { return 0; },
        [](void* handle, long offset, int origin) {
            auto* f = static_cast<FuzzFile*>(handle);
            // Origins 0, 1 and 2 count from the start, the position and the end. A target before
            // the start fails; one past the end is kept, and the next read returns 0.
            long base = origin == 0 ? 0 : origin == 1 ? static_cast<long>(f->position) : static_cast<long>(f->size);
            if (origin < 0 || origin > 2 || offset < -base)
                return -1;
            f->position = static_cast<std::size_t>(base + offset);
            return 0;
        },
        [](void* handle) { return static_cast<FuzzFile*>(handle)->position >= static_cast<FuzzFile*>(handle)->size ? 1 : 0; },
        [](void* handle) { return handle ? 0 : -1; },
        nullptr,
    };
    renderEngineSetFileFunctions(&funcs);
}
