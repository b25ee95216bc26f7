// A console that joins a host: the exact bytes of every message kind its
// commands send, ids in the order of the announces, and failed joins. The
// host is a fake one in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "fake_host.h"
#include "session_fixture.h"

using rawpeer::Bytes;
using rawpeer::FakeHost;
using rawpeer::Message;
using rawpeer::Received;
using sessiontest::Str;
using sessiontest::Text;

namespace {

class JoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        networkSession = NewNetworkSession();
        baseline = rawpeer::OpenDescriptorCount();
        ASSERT_TRUE(host.Listen(0));
    }
    void TearDown() override {
        if (networkSession) {
            EXPECT_TRUE(DeleteNetworkSession(networkSession));
        }
        networkSession = nullptr;
        host.Stop();
        EXPECT_EQ(rawpeer::OpenDescriptorCount(), baseline);
    }
    double Join() { return JoinSession(Str("127.0.0.1"), Str(std::to_string(host.port()))); }
    // The packet the host got at that position, once it is there.
    Received PacketAt(std::size_t index) {
        EXPECT_TRUE(host.PacketArrived(index));
        const auto packets = host.Packets();
        return index < packets.size() ? packets[index] : Received();
    }

    FakeHost host;
    int baseline = 0;
};

Bytes RecordBytes(const std::string& name, bool requestChannel) {
    Bytes record;
    rawpeer::PutInt32(record, -1);  // a local player's socket
    rawpeer::PutInt32(record, -1);  // not yet an id
    record.push_back(requestChannel ? 1 : 0);
    record.push_back(0);
    record.insert(record.end(), name.begin(), name.end());
    record.resize(152, 0);  // name field, padding, and no pointers of ours
    return record;
}

TEST_F(JoinTest, EveryMessageKindGoesOutAsTheProtocolSays) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    EXPECT_EQ(PacketAt(0).bytes, Message(1, 152, 0, 0, RecordBytes("", true)));
    EXPECT_EQ(PacketAt(1).bytes, Message(104, 0, 0, 201));
    EXPECT_EQ(PacketAt(1).bytes.size(), 20u);

    ASSERT_EQ(Text(CreateLocalPlayer(Str("Ann"))), "202");
    EXPECT_EQ(PacketAt(2).bytes, Message(1, 152, 0, 0, RecordBytes("Ann", false)));
    ASSERT_EQ(SendTextMessage(Str("202"), Str("0"), Str("hi")), 1.0);
    const Bytes hi = {'M', 'R', 'V', 'N', 3, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 202, 0, 0, 0, 'h', 'i', 0, 0, 0};
    EXPECT_EQ(PacketAt(3).bytes, hi);
    ASSERT_EQ(SendTextMessage(Str("202"), Str("abc"), Str("x")), 1.0);  // not a number: to all
    EXPECT_EQ(PacketAt(4).destination, -1);
    ASSERT_EQ(SendPlayerLeave(Str("202")), 1.0);
    EXPECT_EQ(PacketAt(5).bytes, Message(4, 0, 0, 202));
    EXPECT_EQ(RequestPlayerCount(), 7.0);
    EXPECT_EQ(PacketAt(6).bytes, Message(101, 0, 0, 201));
    EXPECT_EQ(Text(RequestPlayerId(2.9)), "301");
    EXPECT_EQ(PacketAt(7).bytes, Message(102, 4, 0, 201, rawpeer::IntPayload(2)));
    EXPECT_EQ(Text(RequestPlayerName(Str("301"))), "Zed");
    EXPECT_EQ(PacketAt(8).bytes, Message(103, 4, 0, 201, rawpeer::IntPayload(301)));

    // The shutdown's leave messages: every local player with an id, the
    // request channel included.
    ASSERT_TRUE(DeleteNetworkSession(networkSession));
    networkSession = nullptr;
    EXPECT_EQ(PacketAt(9).bytes, Message(4, 0, 0, 201));
    EXPECT_EQ(PacketAt(10).bytes, Message(4, 0, 0, 202));
}

TEST_F(JoinTest, TextsFromTheHostReachTheirPlayer) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Ann"))), "202");
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Ben"))), "203");
    host.SendToConsole(Message(3, 5, 203, 999, rawpeer::TextPayload("howdy")));
    host.SendToConsole(Message(3, 4, 202, 998, rawpeer::TextPayload("yo!!")));
    EngineString got;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (got = ReceiveMessage(Str("202"))).Length() > 0; }));
    EXPECT_EQ(Text(got), "yo!!");
    EXPECT_EQ(Text(LastMessageSender()), "998");
    EXPECT_EQ(Text(ReceiveMessage(Str("203"))), "howdy");
    EXPECT_EQ(Text(LastMessageSender()), "999");
}

TEST_F(JoinTest, AnIdThatComesLateGoesToThePlayerThatAskedForIt) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    host.HoldAnnounces(2);
    networkSession->waitBudgetMs = 100;
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Early"))), "-1");  // its id (202) comes too late
    networkSession->waitBudgetMs = NET_WAIT_BUDGET_MS * 8;
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Later"))), "203");
    // The console hands the orphaned id back.
    EXPECT_TRUE(host.PacketCame(Message(4, 0, 0, 202)));
}

TEST_F(JoinTest, AGivenUpPlayerIsFreedWithoutFurtherTraffic) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    host.HoldAnnounces(2);  // the host stays silent from now on
    networkSession->waitBudgetMs = 50;
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Lost"))), "-1");
    // Only the request channel stays; nothing comes from the host meanwhile.
    EXPECT_TRUE(sessiontest::AfterRounds([] { return sessiontest::LocalPlayerCount() == 1; }));
}

// The tail of the local players is a new player of that name, not announced.
bool WaitsUnannounced(const char* name) {
    nlMutexLock(&networkSession->mutex);
    const NetPlayer* tail = networkSession->localPlayers.tail;
    const bool waiting = tail && std::strcmp(tail->name, name) == 0 && tail->id == PLAYER_ID_NEW;
    nlMutexUnlock(&networkSession->mutex);
    return waiting;
}

TEST_F(JoinTest, APlaceThatALateIdFreesGoesToTheNextPlayer) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    for (int i = 0; i < NET_PLAYERS_PER_CONNECTION - 1; ++i)
        ASSERT_EQ(Text(CreateLocalPlayer(Str("P"))), std::to_string(202 + i));
    host.HoldAnnounces(2);
    networkSession->waitBudgetMs = 50;
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Late"))), "-1");  // its id, 233, is held back
    // The host may still give that id, so the next player waits for the
    // place; once the id came and went back, it is announced.
    std::thread release([this] {
        EXPECT_TRUE(sessiontest::AfterRounds([] { return WaitsUnannounced("Next"); }));
        host.ReleaseAnnounces();
    });
    networkSession->waitBudgetMs = NET_WAIT_BUDGET_MS * 8;
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Next"))), "234");
    release.join();
    EXPECT_TRUE(host.PacketCame(Message(4, 0, 0, 233)));
}

TEST_F(JoinTest, WhatTheKernelCouldNotTakeAtOnceStillGoes) {
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Ann"))), "202");
    ASSERT_TRUE(host.PacketArrived(2));
    const std::size_t before = host.Packets().size();
    // Texts while the host reads nothing, until the console's outgoing
    // buffer refuses one: the last ones wait there for the network thread.
    host.PauseReading(true);
    auto text = [](int i) { return std::to_string(i) + std::string(1000, '.'); };
    int sent = 0;
    while (SendTextMessage(Str("202"), Str("0"), Str(text(sent))) == 1.0) ++sent;
    host.PauseReading(false);
    ASSERT_TRUE(host.PacketArrived(before + sent - 1)) << sent;
    const auto packets = host.Packets();
    ASSERT_EQ(packets.size(), before + sent);
    for (int i = 0; i < sent; ++i) ASSERT_EQ(packets[before + i].Text(), text(i)) << i;
}

TEST_F(JoinTest, AStrayAnswerOfAnotherKindIsNotTaken) {
    host.SendStrayAnswers();
    host.Start();
    ASSERT_EQ(Join(), 1.0);
    EXPECT_EQ(RequestPlayerCount(), 7.0);
    EXPECT_EQ(RequestPlayerCount(), 7.0);
}

TEST_F(JoinTest, AHostThatNeverAnswersFailsTheJoin) {
    host.Start(true);
    networkSession->waitBudgetMs = 200;
    EXPECT_EQ(Join(), 0.0);
    nlMutexLock(&networkSession->mutex);
    EXPECT_EQ(networkSession->threadRunning, 0);
    nlMutexUnlock(&networkSession->mutex);
    EXPECT_EQ(networkSession->connectionSocket, NL_INVALID);
}

}  // namespace
