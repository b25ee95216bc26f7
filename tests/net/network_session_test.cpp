// The session record, message sending and the session's part of the engine
// shutdown.
#include "net/network_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/startup.h"
#include "net/network_thread.h"
#include "raw_peer.h"
#include "support/captured_output.h"

namespace {

// A connected pair of the session's socket type: [0] for the code under
// test, [1] read raw by the test (the library's framing included).
struct SessionPair {
    SessionPair() {
        nlInit();
        nlSelectNetwork(NL_IP);
        nlOpenPair(NL_RELIABLE_PACKETS, fds);
    }
    ~SessionPair() {
        nlClose(fds[0]);
        nlClose(fds[1]);
        nlShutdown();
    }
    NLsocket fds[2] = {NL_INVALID, NL_INVALID};
};

std::vector<uint8_t> Framed(const uint8_t* bytes, std::size_t count) {
    std::vector<uint8_t> out(4 + count);
    out[0] = 'N';
    out[1] = 'L';
    out[2] = static_cast<uint8_t>(count >> 8);
    out[3] = static_cast<uint8_t>(count);
    std::memcpy(out.data() + 4, bytes, count);
    return out;
}

// Reads what is waiting on a non-blocking socket (nothing once it is empty).
std::vector<uint8_t> Drain(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[256];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

NetPlayer* AddLocalPlayer(NetworkSession* session, int32_t id) {
    NetPlayer* player = new NetPlayer();
    player->socket = -1;
    player->id = id;
    PlayerList& list = session->localPlayers;
    player->prev = list.tail;
    if (list.tail) list.tail->next = player;
    else list.head = player;
    list.tail = player;
    ++list.count;
    MessageNode* node = new MessageNode();  // a queued text, freed with the player
    player->queue.head = player->queue.tail = node;
    player->queue.count = 1;
    return player;
}

void QueueMessage(MessageQueue& queue) {
    MessageNode* node = new MessageNode();
    node->prev = queue.tail;
    if (queue.tail) queue.tail->next = node;
    else queue.head = node;
    queue.tail = node;
    ++queue.count;
}

const uint8_t kLeave101[20] = {'M', 'R', 'V', 'N', 4, 0, 0, 0, 0, 0, 0, 0, 0, 101, 0, 0, 0, 0, 0, 0};
const uint8_t kLeave102[20] = {'M', 'R', 'V', 'N', 4, 0, 0, 0, 0, 0, 0, 0, 0, 102, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(NetSession, NewSessionIsIdleWithIdsFrom101) {
    NetworkSession* session = NewNetworkSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->nextPlayerId, 101);
    EXPECT_EQ(session->requestPlayerId, -1);
    EXPECT_EQ(session->listenSocket, -1);
    EXPECT_EQ(session->connectionSocket, -1);
    EXPECT_EQ(session->stopRequested, 1);
    EXPECT_EQ(session->threadRunning, 0);
    EXPECT_EQ(session->localPlayers.count, 0);
    EXPECT_EQ(session->peers.head, nullptr);
    EXPECT_EQ(session->answers.count, 0);
    EXPECT_EQ(session->waitBudgetMs, 2500);
    EXPECT_FALSE(session->thread.valid);
    // The mutex is the error-checking kind: a second lock fails, no hang.
    EXPECT_EQ(nlMutexLock(&session->mutex), NL_TRUE);
    EXPECT_EQ(nlMutexLock(&session->mutex), NL_FALSE);
    EXPECT_EQ(nlMutexUnlock(&session->mutex), NL_TRUE);
    nlMutexDestroy(&session->mutex);
    delete session;
}

TEST(NetSession, MessagesGoOutAsLengthPlusTwentyBytesInOneFrame) {
    SessionPair pair;
    NLsocket* fds = pair.fds;
    NetMessage message;
    InitNetMessage(message, MSG_TEXT, 2, -1, 101);
    std::memcpy(message.payload, "hi", 3);
    EXPECT_TRUE(SendNetMessage(fds[0], message));
    const uint8_t text[22] = {'M', 'R', 'V', 'N', 3, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 101, 0, 0, 0, 'h', 'i', 0, 0, 0};
    EXPECT_EQ(Drain(fds[1]), Framed(text, 22));

    InitNetMessage(message, MSG_REQ_JOIN, 0, 0, 7);
    EXPECT_TRUE(SendNetMessage(fds[0], message));
    EXPECT_EQ(Drain(fds[1]).size(), 4u + 20u);

    // A length no sender keeps to is refused rather than sent past the record.
    InitNetMessage(message, MSG_TEXT, NET_MAX_PAYLOAD + 1, 0, 7);
    EXPECT_FALSE(SendNetMessage(fds[0], message));
    InitNetMessage(message, MSG_TEXT, -1, 0, 7);
    EXPECT_FALSE(SendNetMessage(fds[0], message));
    EXPECT_TRUE(Drain(fds[1]).empty());
    EXPECT_FALSE(SendNetMessage(-1, message));

    // A peer that went away is a failed send, not a SIGPIPE.
    nlClose(fds[1]);
    InitNetMessage(message, MSG_LEAVE, 0, 0, 7);
    EXPECT_FALSE(SendNetMessage(fds[0], message));
}

TEST(NetSession, ShutdownSendsLeaveMessagesAndFreesTheSession) {
    SessionPair pair;
    NLsocket* fds = pair.fds;
    nlInit();  // the session's own use of the library, which the shutdown ends
    networkSession = NewNetworkSession();
    networkSession->connectionSocket = fds[0];
    AddLocalPlayer(networkSession, 101);
    AddLocalPlayer(networkSession, PLAYER_ID_ANNOUNCED);  // no id yet: no message
    AddLocalPlayer(networkSession, 102);
    QueueMessage(networkSession->incoming);
    QueueMessage(networkSession->answers);
    QueueMessage(networkSession->answers);

    CapturedOutput captured;
    EngineShutdown();
    EXPECT_EQ(captured.Take(), "shutdown\n");
    EXPECT_EQ(networkSession, nullptr);
    std::vector<uint8_t> expected = Framed(kLeave101, 20);
    const std::vector<uint8_t> second = Framed(kLeave102, 20);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Drain(fds[1]), expected);
    // The connection socket was closed: the peer reads its end.
    uint8_t byte;
    EXPECT_EQ(recv(fds[1], &byte, 1, 0), 0);
    pair.fds[0] = NL_INVALID;
}

TEST(NetSession, ShutdownWaitsForTheNetworkThreadToSeeItsStopFlag) {
    networkSession = NewNetworkSession();
    NetworkSession* session = networkSession;
    session->stopRequested = 0;
    session->threadRunning = 1;
    std::atomic<int> rounds{0};
    // Rounds as the real thread makes them: each one told, then a wait of at
    // most a millisecond (for input there); the end told too.
    std::thread networkThread([session, &rounds] {
        nlMutexLock(&session->mutex);
        while (session->stopRequested == 0) {
            ++rounds;
            nlCondBroadcast(&session->roundDone);
            nlCondTimedWait(&session->roundDone, &session->mutex, 1);
        }
        session->threadRunning = 0;
        nlCondBroadcast(&session->roundDone);
        nlMutexUnlock(&session->mutex);
    });
    // Shut down only once the thread is really going round.
    nlMutexLock(&session->mutex);
    while (rounds.load() == 0) nlCondTimedWait(&session->roundDone, &session->mutex, -1);
    nlMutexUnlock(&session->mutex);
    CapturedOutput captured;
    EngineShutdown();
    EXPECT_EQ(captured.Take(), "shutdown\n");
    networkThread.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(networkSession, nullptr);
}

TEST(NetSession, ShutdownWaitForAThreadThatNeverStopsIsBounded) {
    // A thread that hangs (here: none at all, with its running flag left
    // set) must not hold the program end for ever. Its record stays
    // allocated, since the thread may still use it.
    networkSession = NewNetworkSession();
    networkSession->threadRunning = 1;
    CapturedOutput captured;
    EngineShutdown();
    EXPECT_EQ(captured.Take(), "shutdown\nnetwork thread did not stop\n");
    EXPECT_EQ(networkSession, nullptr);
}

TEST(NetSession, DeleteStopsAndJoinsARunningThread) {
    SessionPair pair;
    nlInit();
    NetworkSession* session = NewNetworkSession();
    session->connectionSocket = pair.fds[0];
    pair.fds[0] = NL_INVALID;  // the session closes it
    AddLocalPlayer(session, 101);
    ASSERT_TRUE(StartNetworkThread(session));
    nlMutexLock(&session->mutex);
    EXPECT_EQ(session->threadRunning, 1);  // marked before the thread exists
    nlMutexUnlock(&session->mutex);
    ASSERT_TRUE(DeleteNetworkSession(session));
    // The leave went out before the thread stopped; the socket is closed.
    std::vector<uint8_t> got;
    ASSERT_TRUE(rawpeer::UntilReady(pair.fds[1], POLLIN, [&] {
        const std::vector<uint8_t> more = Drain(pair.fds[1]);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 24;
    }));
    EXPECT_EQ(got, Framed(kLeave101, 20));
}
