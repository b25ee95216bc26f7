// The default port, 26000: hosting, joining "this machine" and listing the
// addresses, which opens it. Only this test uses the port.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "session_fixture.h"

using rawpeer::FakeHost;
using rawpeer::Peer;
using sessiontest::Str;
using sessiontest::Text;

TEST(DefaultPort, HostJoinAndListUseIt) {
    {
        FakeHost probe;
        if (!probe.Listen(NETWORK_DEFAULT_PORT)) GTEST_SKIP() << "port 26000 is in use on this machine";
    }
    networkSession = NewNetworkSession();
    for (const char* port : {"0", "-5", "", "65536"}) {
        ASSERT_EQ(HostSession(Str(port)), 1.0) << port;
        Peer peer;
        ASSERT_TRUE(peer.Connect(NETWORK_DEFAULT_PORT)) << port;
        EXPECT_EQ(peer.AnnounceAndWait("P"), 101) << port;
    }
    // Listing the addresses ends the session for good.
    Peer peer;
    ASSERT_TRUE(peer.Connect(NETWORK_DEFAULT_PORT));
    ASSERT_EQ(peer.AnnounceAndWait("P"), 102);  // after the last round's player
    const std::string list = Text(ListLocalAddresses());
    EXPECT_NE(list.find("127.0.0.1:0"), std::string::npos) << list;
    EXPECT_NE(list.back(), '|');
    EXPECT_TRUE(peer.ClosedByPeer());
    networkSession->waitBudgetMs = 100;
    EXPECT_EQ(RequestPlayerCount(), 0.0);

    // An empty host name and port join this machine on 26000.
    FakeHost host;
    ASSERT_TRUE(host.Listen(NETWORK_DEFAULT_PORT));
    host.Start();
    networkSession->waitBudgetMs = NET_WAIT_BUDGET_MS;
    EXPECT_EQ(JoinSession(Str(""), Str("")), 1.0);
    EXPECT_TRUE(DeleteNetworkSession(networkSession));
    networkSession = nullptr;
}
