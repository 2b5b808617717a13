/*
 * Wraps C stdio in a table of file functions and holds the table in use, initially the stdio one.
 * Setting copies the caller's table, so pointers from the getter stay valid and show the
 * replacement.
 */
#include "engine/core/file.h"

#include <cstdio>

namespace {

void* stdOpen(const char* path, const char* mode)
{
    return path && mode ? std::fopen(path, mode) : nullptr;
}

int stdClose(void* file)
{
    // fclose fails with EOF, a negative value that callers would read as success, so failure
    // becomes 1.
    return std::fclose(static_cast<std::FILE*>(file)) == 0 ? 0 : 1;
}

std::size_t stdRead(void* buffer, std::size_t size, std::size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

std::size_t stdWrite(const void* buffer, std::size_t size, std::size_t count, void* file)
{
    return std::fwrite(buffer, size, count, static_cast<std::FILE*>(file));
}

int stdSeek(void* file, long offset, int origin)
{
    // The SEEK_ values belong to the C library, so origins 0 to 2 are mapped by index.
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return -1;
    return std::fseek(static_cast<std::FILE*>(file), offset, origins[origin]) == 0 ? 0 : -1;
}

int stdAtEnd(void* file)
{
    return std::feof(static_cast<std::FILE*>(file));
}

int stdCheck(void* file)
{
    return file ? 0 : -1;
}

const RenderFileFuncs stdFuncs{stdOpen, stdClose, stdRead, stdWrite, stdSeek, stdAtEnd, stdCheck, nullptr};
RenderFileFuncs current = stdFuncs;

}  // namespace

void renderEngineSetFileFunctions(const RenderFileFuncs* funcs)
{
    current = funcs ? *funcs : stdFuncs;
}

const RenderFileFuncs* renderEngineGetFileFunctions()
{
    return &current;
}
