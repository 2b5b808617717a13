/*
 * Reads the process's current directory with getcwd and hands it out under the Win32 length rules.
 */
#include "platform/win32/directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    std::string path(256, '\0');
    // Only ERANGE, a path too long for the buffer, is retried, with double the size.
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE)
            return 0;
        path.resize(path.size() * 2);
    }
    std::size_t length = std::strlen(path.c_str());
    if (!buffer || length + 1 > bufferLength)
        return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path.c_str(), length + 1);
    return static_cast<DWORD>(length);
}
