// The clients against zept-backend on loopback: accounts and logins.
#include <gtest/gtest.h>

#include "backend_process.h"
#include "net_test_support.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

class BackEndTest : public ::testing::Test {
protected:
    BackEndTest() : m_server(m_dir.file("backend.db")) {}
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server;
};

TEST_F(BackEndTest, GuestLoginCreatesAnAccountThatLogsIn)
{
    CallOutcome created = Player::CreateAccount(m_server.AuthPort(), "alice", "secret");
    EXPECT_TRUE(created.Succeeded()) << std::hex << created.code;
    Player alice(m_server.AuthPort());
    EXPECT_EQ(alice.Login("alice", "secret"), 0x00010001u);
    EXPECT_GE(alice.PID(), 1000u);
    EXPECT_TRUE(alice.services.IsLoggedIn());
    EXPECT_EQ(alice.Logout(), 0x00010001u);
}

}  // namespace
}  // namespace servicestest

