// The process entry: the OpenGL device stands behind Direct3D, and the game
// starts with the command line.
#include <string>

#include "frame/main_loop.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/heap.h"
#include "platform/win32/messages.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/resources.h"

int main(int argc, char** argv)
{
    // Before any thread starts: a SIGINT or SIGTERM from here on ends the
    // run through the message loop and the shutdown, with exit code 0.
    quitSignalsInstall();
    heapKeepFreedMemory();
    glDeviceInstall();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    // The run's last: the window system, whose threads (the software
    // renderer's among them) end with it, and the signals' own thread, so
    // that nothing runs on into the process's exit and its leak check.
    appProcessEndHook = [] {
        win32VideoStop();
        quitSignalsRemove();
    };
    const int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
    // Also after a run that never started (a bad option, another copy).
    appProcessEndHook();
    return exitCode;
}
