// Debugger output: the program's log takes it; a player's terminal never
// sees it unless ZEPT_DEBUG_OUTPUT asks (the tests run without it).
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/debug.h"

namespace {

std::string logged;
std::string sunk;

TEST(DebugOutput, GoesToTheLogOrATestsSinkAndNeverToStderrUnasked)
{
    logged.clear();
    sunk.clear();
    testing::internal::CaptureStderr();
    OutputDebugStringA("nobody listens\n");
    debugOutputSetLog([](const char* text) { logged += text; });
    OutputDebugStringA("ERROR: trying to read a wheel on channel 0 that doesn't have a handle\n");
    debugOutputPrintf("mode %02d: %lu x %lu\n", 1, 640ul, 480ul);
    debugOutputSetSink([](const char* text) { sunk += text; });
    OutputDebugStringA("for the test\n");
    debugOutputSetSink(nullptr);
    debugOutputSetLog(nullptr);
    OutputDebugStringA(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(logged, "ERROR: trying to read a wheel on channel 0 that doesn't have a handle\nmode 01: 640 x 480\n");
    EXPECT_EQ(sunk, "for the test\n") << "a sink takes the lines instead of the log";
}

}  // namespace
