// A host driven through the session commands, with a raw client in the test
// as a second console: ids, counts, names, texts to one and to all, leaving,
// and the exact bytes the host sends.
#include <gtest/gtest.h>

#include <string>

#include "net/network_thread.h"
#include "session_fixture.h"

using rawpeer::Bytes;
using rawpeer::Message;
using rawpeer::Peer;
using rawpeer::Received;
using sessiontest::Counts;
using sessiontest::HostedSession;
using sessiontest::Str;
using sessiontest::Text;

namespace {

class HostTest : public HostedSession {
protected:
    // The host's own player 101, its request channel 102, then a raw console
    // with player "Bob" (103) and its request channel (104).
    void JoinBob() {
        ASSERT_EQ(Text(CreateLocalPlayer(Str("Host"))), "101");
        ASSERT_EQ(RequestPlayerCount(), 1.0);  // makes the request channel 102
        ASSERT_TRUE(bob.Connect(port));
        ASSERT_EQ(bob.AnnounceAndWait("Bob"), 103);
        ASSERT_EQ(bob.AnnounceAndWait("", true), 104);
    }
    Peer bob;
};

TEST_F(HostTest, IdsCountsAndNamesAcrossConsoles) {
    JoinBob();
    EXPECT_EQ(RequestPlayerCount(), 2.0);
    EXPECT_EQ(Text(RequestPlayerId(0)), "101");
    EXPECT_EQ(Text(RequestPlayerId(1)), "103");
    EXPECT_EQ(Text(RequestPlayerId(2)), "0");  // fewer than three players
    EXPECT_EQ(Text(RequestPlayerId(-1)), "0");
    EXPECT_EQ(Text(RequestPlayerName(Str("103"))), "Bob");
    EXPECT_EQ(Text(RequestPlayerName(Str("101"))), "Host");

    // The raw console's requests, answered byte for byte.
    Received answer;
    ASSERT_TRUE(bob.Ask(101, 104, {}, answer));
    Bytes expected = Message(101, 4, 104, 0, rawpeer::IntPayload(2));
    EXPECT_EQ(answer.bytes, expected);
    ASSERT_TRUE(bob.Ask(102, 104, rawpeer::IntPayload(0), answer));
    EXPECT_EQ(answer.bytes, Message(102, 4, 104, 0, rawpeer::IntPayload(101)));
    ASSERT_TRUE(bob.Ask(103, 104, rawpeer::IntPayload(101), answer));
    EXPECT_EQ(answer.bytes, Message(103, 4, 104, 0, rawpeer::TextPayload("Host")));
    ASSERT_TRUE(bob.Ask(104, 104, {}, answer));
    EXPECT_EQ(answer.bytes, Message(104, 4, 104, 0, rawpeer::IntPayload(1)));
}

TEST_F(HostTest, AnIdAnswerIsTwentyBytes) {
    ASSERT_TRUE(bob.Connect(port));
    ASSERT_TRUE(bob.Send(rawpeer::Announce("Bob")));
    Received answer;
    ASSERT_TRUE(bob.Next(answer));
    EXPECT_EQ(answer.bytes, Message(2, 0, 101, 0));
    EXPECT_EQ(answer.bytes.size(), 20u);
}

TEST_F(HostTest, UnknownNamesAndEmptyNamesGetNoAnswer) {
    networkSession->waitBudgetMs = 200;
    JoinBob();
    EXPECT_EQ(Text(RequestPlayerName(Str("999"))), "NO_DATA");
    EXPECT_EQ(Text(RequestPlayerName(Str("104"))), "NO_DATA");  // a request channel has no name
    // The raw console's unknown-name request: the next answer it gets is the
    // one to its following request.
    Received answer;
    ASSERT_TRUE(bob.Send(Message(103, 4, 0, 104, rawpeer::IntPayload(999))));
    ASSERT_TRUE(bob.Send(Message(104, 0, 0, 104)));
    ASSERT_TRUE(bob.Next(answer));
    EXPECT_EQ(answer.type, 104);
}

TEST_F(HostTest, TextToOnePlayerGoesBothWays) {
    JoinBob();
    ASSERT_EQ(SendTextMessage(Str("101"), Str("103"), Str("hello")), 1.0);
    Received text;
    ASSERT_TRUE(bob.NextOfType(3, text));
    EXPECT_EQ(text.bytes, Message(3, 5, 103, 101, rawpeer::TextPayload("hello")));

    ASSERT_TRUE(bob.Send(Message(3, 3, 101, 103, rawpeer::TextPayload("hey"))));
    EngineString got;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (got = ReceiveMessage(Str("101"))).Length() > 0; }));
    EXPECT_EQ(Text(got), "hey");
    EXPECT_EQ(Text(LastMessageSender()), "103");
    EXPECT_EQ(ReceiveMessage(Str("101")).Length(), 0);
}

TEST_F(HostTest, TextToAllReachesEveryOtherPlayerOnce) {
    JoinBob();
    Peer cat;
    ASSERT_TRUE(cat.Connect(port));
    ASSERT_EQ(cat.AnnounceAndWait("Cat"), 105);
    // Bob writes to all: the host's player and Cat get one copy each, with
    // their own id as destination; Bob and the request channels get none.
    ASSERT_TRUE(bob.Send(Message(3, 2, -1, 103, rawpeer::TextPayload("hi"))));
    Received text;
    ASSERT_TRUE(cat.NextOfType(3, text));
    EXPECT_EQ(text.bytes, Message(3, 2, 105, 103, rawpeer::TextPayload("hi")));
    EngineString got;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (got = ReceiveMessage(Str("101"))).Length() > 0; }));
    EXPECT_EQ(Text(got), "hi");
    EXPECT_EQ(Text(LastMessageSender()), "103");

    // The host's player writes to all ("0"): Bob's next text is this one,
    // so Bob never got his own back.
    ASSERT_EQ(SendTextMessage(Str("101"), Str("0"), Str("all")), 1.0);
    ASSERT_TRUE(bob.NextOfType(3, text));
    EXPECT_EQ(text.bytes, Message(3, 3, 103, 101, rawpeer::TextPayload("all")));
    ASSERT_TRUE(cat.NextOfType(3, text));
    EXPECT_EQ(text.destination, 105);
    // ... and the host's player does not get its own either.
    ASSERT_TRUE(sessiontest::TwoRoundsLater());
    ASSERT_TRUE(sessiontest::TwoRoundsLater());
    EXPECT_EQ(ReceiveMessage(Str("101")).Length(), 0);
}

TEST_F(HostTest, ATextToAHostPlayerIsDeliveredWithoutRelay) {
    ASSERT_EQ(Text(CreateLocalPlayer(Str("A"))), "101");
    ASSERT_EQ(Text(CreateLocalPlayer(Str("B"))), "102");
    ASSERT_EQ(SendTextMessage(Str("101"), Str("102"), Str("local")), 1.0);
    EngineString got;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (got = ReceiveMessage(Str("102"))).Length() > 0; }));
    EXPECT_EQ(Text(got), "local");
    EXPECT_EQ(Text(LastMessageSender()), "101");
}

TEST_F(HostTest, LeavingPlayersDisappearFromTheCounts) {
    JoinBob();
    ASSERT_TRUE(bob.Send(Message(4, 0, 0, 103)));
    ASSERT_TRUE(CountBecomes(1));
    // Bob's console stays connected and is still answered.
    Received answer;
    ASSERT_TRUE(bob.Ask(101, 104, {}, answer));
    EXPECT_EQ(answer.IntPayload(), 1);

    EXPECT_EQ(SendPlayerLeave(Str("101")), 1.0);
    ASSERT_TRUE(CountBecomes(0));
    EXPECT_EQ(SendPlayerLeave(Str("-1")), 1.0);
}

TEST_F(HostTest, ADroppedConsoleLosesEveryRecordItHeld) {
    JoinBob();
    ASSERT_EQ(bob.AnnounceAndWait("Bob2"), 105);
    ASSERT_EQ(RequestPlayerCount(), 3.0);
    bob.Close();
    ASSERT_TRUE(CountBecomes(1));
    EXPECT_TRUE(sessiontest::AfterRounds([] { return Counts().peerRecords == 2 && Counts().connections == 1; }));
}

TEST_F(HostTest, AConsoleWithAFullConnectionStillAsksAndTakesNewPlayersAfterALeave) {
    for (int i = 0; i < NET_PLAYERS_PER_CONNECTION; ++i)
        ASSERT_EQ(Text(CreateLocalPlayer(Str("P" + std::to_string(i)))), std::to_string(101 + i));
    // The host registers no more players on one connection; these are given
    // up, and their records go without anything more happening.
    networkSession->waitBudgetMs = 50;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(CreateLocalPlayer(Str("Over"))), "-1");
    EXPECT_TRUE(sessiontest::AfterRounds([] { return sessiontest::LocalPlayerCount() == NET_PLAYERS_PER_CONNECTION; }));
    networkSession->waitBudgetMs = NET_WAIT_BUDGET_MS;
    // The request channel (133) is not one of the players.
    EXPECT_EQ(RequestPlayerCount(), NET_PLAYERS_PER_CONNECTION);
    EXPECT_EQ(Text(RequestPlayerId(NET_PLAYERS_PER_CONNECTION - 1)), "132");
    EXPECT_EQ(Text(RequestPlayerName(Str("132"))), "P31");
    // A player that leaves makes room for the next one.
    EXPECT_EQ(SendPlayerLeave(Str("132")), 1.0);
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Next"))), "134");
    EXPECT_EQ(RequestPlayerCount(), NET_PLAYERS_PER_CONNECTION);
    EXPECT_EQ(Text(RequestPlayerId(NET_PLAYERS_PER_CONNECTION - 1)), "134");
}

TEST_F(HostTest, ReceiveForAnotherConsolesPlayerIsEmpty) {
    JoinBob();
    ASSERT_EQ(SendTextMessage(Str("101"), Str("103"), Str("x")), 1.0);
    Received text;
    ASSERT_TRUE(bob.NextOfType(3, text));
    lastMessageSender = 55;
    EXPECT_EQ(ReceiveMessage(Str("103")).Length(), 0);
    EXPECT_EQ(Text(LastMessageSender()), "55");
}

TEST_F(HostTest, LongTextsAndNamesAreCut) {
    ASSERT_TRUE(bob.Connect(port));
    ASSERT_EQ(bob.AnnounceAndWait("Bob"), 101);
    const std::string longName(300, 'n');
    ASSERT_EQ(Text(CreateLocalPlayer(Str(longName))), "102");
    EXPECT_EQ(Text(RequestPlayerName(Str("102"))), std::string(127, 'n'));

    const std::string longText(3000, 't');
    ASSERT_EQ(SendTextMessage(Str("102"), Str("101"), Str(longText)), 1.0);
    Received text;
    ASSERT_TRUE(bob.NextOfType(3, text));
    EXPECT_EQ(text.length, 1024);
    EXPECT_EQ(text.bytes.size(), 1044u);
    EXPECT_EQ(text.Text(), std::string(1024, 't'));
}

TEST_F(HostTest, ANewHostSessionEndsTheOldOne) {
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Host"))), "101");
    ASSERT_TRUE(bob.Connect(port));
    ASSERT_EQ(bob.AnnounceAndWait("Bob"), 102);
    const int next = sessiontest::FreePort();
    ASSERT_EQ(HostSession(Str(std::to_string(next))), 1.0);
    EXPECT_TRUE(bob.ClosedByPeer());  // the old host's connections went with it
    // Ids start again at 101, and the old port is closed.
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Again"))), "101");
    Peer late;
    EXPECT_FALSE(late.Connect(port));
    port = next;
}

TEST_F(HostTest, StartingAndStoppingAtOnceNeverLosesTheThread) {
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(HostSession(Str(std::to_string(port))), 1.0);
        ASSERT_TRUE(EndSession());
        nlMutexLock(&networkSession->mutex);
        EXPECT_EQ(networkSession->threadRunning, 0);
        nlMutexUnlock(&networkSession->mutex);
    }
}

}  // namespace

// Without a session every command fails quietly, and waits end.
TEST(NoSession, CommandsFailQuietly) {
    networkSession = NewNetworkSession();
    networkSession->waitBudgetMs = 50;
    EXPECT_EQ(SendTextMessage(Str("101"), Str("0"), Str("hi")), 0.0);
    EXPECT_EQ(SendPlayerLeave(Str("101")), 1.0);
    EXPECT_EQ(Text(CreateLocalPlayer(Str("A"))), "-1");
    EXPECT_EQ(RequestPlayerCount(), 0.0);
    EXPECT_EQ(Text(RequestPlayerId(0)), "0");
    EXPECT_EQ(Text(RequestPlayerName(Str("101"))), "NO_DATA");
    EXPECT_EQ(ReceiveMessage(Str("101")).Length(), 0);
    EXPECT_TRUE(DeleteNetworkSession(networkSession));
    networkSession = nullptr;
    // And without a session record at all.
    EXPECT_EQ(HostSession(Str("0")), 0.0);
    EXPECT_EQ(JoinSession(Str(""), Str("")), 0.0);
    EXPECT_EQ(Text(CreateLocalPlayer(Str("A"))), "-1");
    EXPECT_EQ(ListLocalAddresses().Length(), 0);
}

TEST(SessionPort, FromText) {
    const struct {
        const char* text;
        int port;
    } cases[] = {{"0", 26000},      {"-5", 26000},     {"70000", 4464},    {"", 26000},
                 {"abc", 26000},    {"nan", 26000},    {"65536", 26000},   {"131072", 26000},
                 {"26001", 26001},  {"12.9", 12},      {"1e10", 65535},    {"-inf", 26000},
                 {"65535", 65535},  {" 80", 80}};
    for (const auto& c : cases) EXPECT_EQ(SessionPortFromText(Str(c.text)), c.port) << c.text;
}

TEST(JoinFailures, NobodyListening) {
    networkSession = NewNetworkSession();
    const int baseline = rawpeer::OpenDescriptorCount();
    EXPECT_EQ(JoinSession(Str("127.0.0.1"), Str(std::to_string(sessiontest::FreePort()))), 0.0);
    EXPECT_EQ(JoinSession(Str("no.such.host.invalid"), Str("1")), 0.0);
    EXPECT_TRUE(DeleteNetworkSession(networkSession));
    networkSession = nullptr;
    EXPECT_EQ(rawpeer::OpenDescriptorCount(), baseline);
}
