/*
 * Starts threads through CreateThread and reads the process's thread list from /proc/self/task,
 * where each thread has a directory named by its id. SetThreadPriority checks its arguments and
 * changes nothing.
 */
#include "platform/win32/thread_start.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/sync.h"

std::uintptr_t _beginthreadex(void*, unsigned stackSize, ThreadStartRoutine start, void* argument, unsigned flags,
                              unsigned* threadId)
{
    DWORD id = 0;
    // The thread starts at once: CreateThread uses neither the stack size nor the flags.
    HANDLE thread = CreateThread(nullptr, stackSize, start, argument, flags, &id);
    if (!thread)
        return 0;
    if (threadId)
        *threadId = id;
    return reinterpret_cast<std::uintptr_t>(thread);
}

std::int32_t win32ProcessThreadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    std::int32_t count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

std::string win32OtherThreadNames()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return "";
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    std::string names;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        char name[32] = {};
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        // A thread may end between the listing and this open; its name then stays empty and is
        // shown as "?".
        if (FILE* comm = std::fopen(path.c_str(), "r")) {
            if (!std::fgets(name, sizeof name, comm))
                name[0] = '\0';
            std::fclose(comm);
        }
        // The comm text ends with a newline, which would otherwise land in the list.
        name[std::strcspn(name, "\n")] = '\0';
        names += (names.empty() ? "" : ",") + std::string(name[0] ? name : "?");
    }
    closedir(tasks);
    return names;
}

HANDLE GetCurrentThread()
{
    // Points to no KernelObject, so it suits only calls that do not look inside the handle, such
    // as SetThreadPriority.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    if (!thread || priority < -15 || priority > 15) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
