// The process entry: the OpenGL device stands behind Direct3D, and the game
// starts with the command line.
#include <string>

#include "app/frame/main_loop.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/heap.h"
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
    const int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
    quitSignalsRemove();
    return exitCode;
}
