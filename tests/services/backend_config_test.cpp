// zept-backend's configuration file: options as NAME = VALUE lines, taken in
// order with the command line's, and a bad line that stops the server before
// it starts, naming the file and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend_process.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

TEST(BackEndConfig, ABadFileStopsTheServerNamingTheLineAndChangesNothing)
{
    struct Case {
        const char* text;  // the file, or null for none
        const char* said;
    };
    const Case cases[] = {
        {"# a comment\n\nno-such-option = 1\n", "backend.conf:3: bad option \"no-such-option = 1\""},
        {"auth-port = 70000\n", "backend.conf:1: bad option"},
        {"http-port = 30090\nauth-port 30080\n", "backend.conf:2: bad option \"auth-port 30080\""},
        {"database =\n", "backend.conf:1: bad option"},
        {"config = /etc/zept-backend.conf\n", "backend.conf:1: bad option"},
        {nullptr, "cannot read the configuration file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.text)
            dir.write("backend.conf", c.text);
        std::string output;
        EXPECT_EQ(BackEndProcess::RunToExit(dir.file("zept-backend.db"), {"--config", dir.file("backend.conf")},
                                            &output),
                  2)
            << (c.text ? c.text : "(no file)");
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        // Stopped before it made anything.
        EXPECT_FALSE(std::filesystem::exists(dir.file("zept-backend.db"))) << output;
    }
}

TEST(BackEndConfig, OptionsAreTakenInOrderFromTheFileAndTheCommandLine)
{
    TempDir dir;
    dir.write("backend.conf", "  # spaces around everything\n  http-port   =   off  \n");
    // The file after the test's own "--http-port 0": no HTTP port.
    BackEndProcess quiet(dir.file("quiet.db"), {"--config", dir.file("backend.conf")});
    ASSERT_TRUE(quiet.Start());
    EXPECT_EQ(quiet.HttpPort(), -1);
    EXPECT_EQ(quiet.Stop(), 0);
    // A command-line option after the file overrides it.
    BackEndProcess served(dir.file("served.db"), {"--config", dir.file("backend.conf"), "--http-port", "0"});
    ASSERT_TRUE(served.Start());
    EXPECT_GT(served.HttpPort(), 0);
    EXPECT_EQ(served.Stop(), 0);
}

}  // namespace
}  // namespace servicestest
