// The version check against a web server on loopback: the first bytes of the
// answer are the newest build.
#include <gtest/gtest.h>

#include <string>

#include "backend_process.h"
#include "online/version_check.h"
#include "support/http_responder.h"
#include "support/temp_dir.h"

namespace {

// The cases place the running build at 1002: 1003 is newer, 1002 and 1001 are not. An answer with
// no leading number, or any status but 200, counts as no update even when its body reads 1003.
TEST(VersionCheck, OnlyANewerBuildOffersAnUpdate)
{
    TempDir dir{true};
    HttpResponder server;
    dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nVersionURL=" + server.Url("/versions/zeptvyt.txt") + "\n");
    // With four bytes read, "99999" counts as 9999, while " 1003" is cut to " 100" and "-2000" to
    // "-200", both below 1002.
    const struct {
        int status;
        const char* body;
        bool newer;
    } cases[] = {
        {200, "1003", true},  {200, "1002", false}, {200, "1001", false}, {200, "", false},
        {200, "abc", false},  {200, "1003\n", true}, {200, " 1003", false}, {200, "99999", true},
        // Only four bytes are read: "10030" is 1003.
        {200, "10030", true}, {200, "10020", false}, {200, "-2000", false}, {404, "1003", false},
        {500, "1003", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.SetAnswer(c.status, c.body);
        // Starts false in each round, so a true afterwards shows that the call itself set it.
        bool connected = false;
        EXPECT_EQ(NetLobby_CheckVersion(&connected), c.newer);
        EXPECT_TRUE(connected);
    }
    // Each request asks past caches with a number of its own.
    const auto requests = server.Requests();
    // Stops the test here on an empty list, since the lines below index its first entry.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].rfind("GET /versions/zeptvyt.txt?num=", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Pragma: no-cache\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("User-Agent: Palvento Update Agent\r\n"), std::string::npos);
}

TEST(VersionCheck, AServerThatIsNotThereIsNoUpdate)
{
    TempDir dir{true};
    std::string url;
    {
        // The responder lives only in this block. Its URL is copied out first, so the check below
        // asks a port that the responder has left.
        HttpResponder gone;
        url = gone.Url("/versions/zeptvyt.txt");
    }
    dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nVersionURL=" + url + "\n");
    bool connected = false;
    EXPECT_FALSE(NetLobby_CheckVersion(&connected));
    // The flag comes back true here too, so it does not tell an answer from a failed request.
    EXPECT_TRUE(connected);
    // The flag is optional: a null pointer is accepted and the result is the same.
    EXPECT_FALSE(NetLobby_CheckVersion(nullptr));
}

TEST(VersionCheck, TheBackEndsVersionFileOffersOnlyANewerBuild)
{
    TempDir dir{true};
    const struct {
        const char* latest;
        bool newer;
    } cases[] = {{"1003", true}, {"1002", false}, {"999", false}};
    // "999" shows that builds compare as numbers: as text it would sort after "1002" and offer an
    // update.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest);
        servicestest::BackEndProcess server(dir.file(std::string("backend-") + c.latest + ".db"),
                                            {"--latest-build", c.latest, "--bind", "127.0.0.1"});
        ASSERT_TRUE(server.Start());
        // Written after Start, once the port is known, and again in each round because each server
        // is a new process.
        dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nVersionURL=http://127.0.0.1:" +
                                  std::to_string(server.HttpPort()) + "/versions/zeptvyt.txt\n");
        bool connected = false;
        EXPECT_EQ(NetLobby_CheckVersion(&connected), c.newer);
        EXPECT_TRUE(connected);
    }
}

}  // namespace
