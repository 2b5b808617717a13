/*
 * Checks how addresses are parsed, printed and ordered, and how a machine id is read from a file
 * or else taken from the host address. The address tests build their own values and share nothing.
 * The machine id tests share a process-wide file path, which their fixture sets back to null after
 * each test.
 */
#include "net/runtime/inet_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/runtime/platform.h"
#include "support/temp_dir.h"

using net::InetAddress;

namespace {

TEST(InetAddress, StartsAsAnyAddressAndPortZero)
{
    InetAddress address;
    EXPECT_EQ(address.GetSockAddrIn().sin_family, AF_INET);
    EXPECT_EQ(address.GetAddress(), 0u);
    EXPECT_EQ(address.GetPort(), 0);
    address.SetPort(9103);
    EXPECT_EQ(address.GetSockAddrIn().sin_port, htons(9103));
}

TEST(InetAddress, HostNames)
{
    InetAddress address;
    EXPECT_TRUE(address.SetHostName("255.255.255.255"));
    EXPECT_EQ(address.GetAddress(), 0xFFFFFFFFu);
    EXPECT_TRUE(address.SetHostName("10.1.2.3"));
    EXPECT_EQ(address.GetAddress(), 0x0A010203u);
    EXPECT_TRUE(address.SetHostName("localhost"));
    // Address values are in host order, so the shift leaves the first part: 0x7F000001 >> 24 is
    // 127. Other loopback addresses pass too.
    EXPECT_EQ(address.GetAddress() >> 24, 127u);
    EXPECT_FALSE(address.SetHostName("no.such.host.invalid"));
    EXPECT_FALSE(address.SetHostName(nullptr));
    // A failed look-up keeps the earlier address, here the one from localhost.
    EXPECT_EQ(address.GetAddress() >> 24, 127u);
}

TEST(InetAddress, LookupsOnSeveralThreadsKeepTheirOwnAnswers)
{
    // Each thread resolves a name and a dotted form in turn; a look-up that
    // shared one static answer between threads would mix them up.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 25; ++i) {
                InetAddress address;
                // In the same round, threads with odd and even t ask for opposite forms.
                const bool named = (i + t) % 2 == 0;
                const bool ok = address.SetHostName(named ? "localhost" : "10.0.0.9");
                if (!ok || (named ? address.GetAddress() >> 24 != 127u : address.GetAddress() != 0x0A000009u))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(InetAddress, TextForms)
{
    InetAddress address(0x0A010203u, 9103);
    char text[32];
    address.ToString(text, sizeof text);
    EXPECT_STREQ(text, "10.1.2.3:9103");
    char small[6];
    // Six bytes hold five characters and the terminator, so the text is cut, yet the call still
    // reports success.
    EXPECT_TRUE(address.GetDottedAddress(small, sizeof small));
    EXPECT_STREQ(small, "10.1.");
    EXPECT_STREQ(address.ToString().CStr(), "10.1.2.3:9103");
}

TEST(InetAddress, OrderComparesTheNetworkWordAsASignedNumber)
{
    auto at = [](const char* host, std::uint16_t port) {
        InetAddress a;
        a.SetHostName(host);
        a.SetPort(port);
        return a;
    };
    EXPECT_TRUE(at("2.0.0.1", 1).LessThan(at("1.0.0.2", 1)));
    // The last part lands in the top byte: 200 gives 0xC8000001, which is negative when signed and
    // sorts before 0x01000001.
    EXPECT_TRUE(at("1.0.0.200", 1).LessThan(at("1.0.0.1", 1)));
    EXPECT_TRUE(at("1.2.3.4", 80).LessThan(at("1.2.3.4", 9103)));
    EXPECT_FALSE(at("1.2.3.4", 9103).LessThan(at("1.2.3.4", 80)));
    EXPECT_TRUE(at("1.2.3.4", 80).Equals(at("1.2.3.4", 80)));
    EXPECT_FALSE(at("1.2.3.4", 80).Equals(at("1.2.3.4", 81)));
}

class MachineID : public ::testing::Test {
protected:
    void TearDown() override { net::SetMachineIDFile(nullptr); }
    TempDir dir;
};

TEST_F(MachineID, ComesFromTheFirstEightHexDigitsOfTheFile)
{
    dir.write("machine-id", "0123abcdEF456789aaaa\n");
    net::SetMachineIDFile(dir.file("machine-id").c_str());
    EXPECT_EQ(net::GetMachineID(), 0x0123ABCDu);
    EXPECT_EQ(net::Platform::GetMachineUID(), 0x0123ABCDu);
}

TEST_F(MachineID, FallsBackToTheHostAddress)
{
    // No digits, seven digits, a bad eighth character and a bare newline: none gives eight hex
    // digits.
    for (const char* contents : {"", "0123abc", "0123abcg9999", "\n"}) {
        dir.write("machine-id", contents);
        net::SetMachineIDFile(dir.file("machine-id").c_str());
        EXPECT_EQ(net::GetMachineID(), net::GetHostIPAddress()) << contents;
    }
    net::SetMachineIDFile(dir.file("missing").c_str());
    EXPECT_EQ(net::GetMachineID(), net::GetHostIPAddress());
}

}  // namespace
