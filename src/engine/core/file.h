// The engine's file functions: the layer under file streams. The C runtime's
// stdio by default; the file-system manager installs its own.
#pragma once

#include <cstddef>

struct RenderFileFuncs {
    void* (*open)(const char* path, const char* mode);  // "rb", "wb", "ab"; null on failure
    int (*close)(void* file);                             // 0 or less on success
    std::size_t (*read)(void* buffer, std::size_t size, std::size_t count, void* file);   // elements read
    std::size_t (*write)(const void* buffer, std::size_t size, std::size_t count, void* file);
    int (*seek)(void* file, long offset, int origin);     // origin 0 start, 1 current, 2 end; 0 on success
    int (*atEnd)(void* file);                             // non-zero at the end of the file
    int (*check)(void* file);                             // -1 for a handle the layer does not accept
    // Whether a file of that path exists; null: none does (the C runtime's
    // functions answer only to a file system manager's).
    bool (*exists)(const char* path);
};

// Null puts the C runtime's functions back.
void renderEngineSetFileFunctions(const RenderFileFuncs* funcs);
const RenderFileFuncs* renderEngineGetFileFunctions();
