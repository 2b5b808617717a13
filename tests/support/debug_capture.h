// What the program writes to the debugger output (debug.h): while a
// DebugCapture lives, or from captureDebug() until capturedDebug(), as
// gtest's CaptureStdout does for the standard output.
#pragma once

#include <string>

#include "platform/win32/debug.h"

class DebugCapture {
public:
    DebugCapture()
    {
        text().clear();
        debugOutputSetSink(keep);
    }
    ~DebugCapture() { debugOutputSetSink(nullptr); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // What came since the last take.
    std::string take()
    {
        std::string taken;
        taken.swap(text());
        return taken;
    }

private:
    static std::string& text()
    {
        static std::string kept;
        return kept;
    }
    static void keep(const char* line) { text() += line; }
    friend void captureDebug();
    friend std::string capturedDebug();
};

inline void captureDebug()
{
    DebugCapture::text().clear();
    debugOutputSetSink(DebugCapture::keep);
}

inline std::string capturedDebug()
{
    debugOutputSetSink(nullptr);
    std::string taken;
    taken.swap(DebugCapture::text());
    return taken;
}
