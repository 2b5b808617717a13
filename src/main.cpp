// The process entry. Until the window and the frame loop are in place, the game
// reads its settings file, writes it back and exits.
#include <cstdio>

#include "app/settings.h"
#include "app/window.h"
#include "platform/d3d8/gl_device.h"

int main()
{
    // Direct3DCreate8 hands out the OpenGL device from here on.
    glDeviceInstall();
    settingsLoad();
    std::printf("ZEPT: settings read (resolution %d, full screen %d); the game loop is not built yet.\n",
                resolutionIndex, fullScreen);
    settingsSave();
    return 0;
}
