/*
 * Starts xdg-open through a double fork and reports the outcome as a small number in the form of a
 * handle.
 */
#include "platform/win32/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::uintptr_t fileNotFound = 2;
constexpr std::uintptr_t noAssociation = 31;
constexpr std::uintptr_t started = 33;

HINSTANCE code(std::uintptr_t value)
{
    return reinterpret_cast<HINSTANCE>(value);
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT)
{
    if (operation && std::strcmp(operation, "open") != 0)
        return code(noAssociation);
    if (!file || !file[0])
        return code(fileNotFound);
    // Two forks: the opener is nobody's child to wait for.
    const pid_t child = fork();
    if (child < 0)
        return code(noAssociation);
    if (child == 0) {
        // The first child leaves at once, so the waitpid below is brief, and the opener passes to
        // another parent that reaps it.
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", file, static_cast<char*>(nullptr));
            // _exit skips the exit handlers and stream buffers copied from the parent process.
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return code(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? started : noAssociation);
}
