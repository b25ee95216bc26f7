// A session hosted by this test process through the commands, on a free
// loopback port, with the helpers the session tests share.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/network_session.h"
#include "net/session_commands.h"
#include "raw_peer.h"

namespace sessiontest {

// A port nobody listens on now (the kernel's choice for an ephemeral bind).
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

inline NetThreadCounts Counts() {
    nlMutexLock(&networkSession->mutex);
    const NetThreadCounts counts = networkSession->counts;
    nlMutexUnlock(&networkSession->mutex);
    return counts;
}

// Records on this console's local-player list, dropped ones not yet freed
// included.
inline int LocalPlayerCount() {
    nlMutexLock(&networkSession->mutex);
    const int count = networkSession->localPlayers.count;
    nlMutexUnlock(&networkSession->mutex);
    return count;
}

// Checks the condition after each round of the network thread until it
// holds; false when it still does not at the bound, or the thread is gone.
// What a session test waits for is done by a round that input from outside
// or a command's wake-up starts.
template <class Condition>
bool AfterRounds(Condition condition, int boundMs = rawpeer::WAIT_MS) {
    NetworkSession* session = networkSession;
    const int64_t deadline = NetDeadlineAfter(boundMs);
    for (;;) {
        const int seen = Counts().rounds;
        if (condition()) return true;
        nlMutexLock(&session->mutex);
        while (session->counts.rounds == seen && session->threadRunning && !NetDeadlinePassed(deadline))
            NetAwaitRound(session, deadline);
        const bool over = !session->threadRunning || NetDeadlinePassed(deadline);
        nlMutexUnlock(&session->mutex);
        if (over) return condition();
    }
}

// Makes the network thread finish two more rounds, each after a wake-up:
// whatever was waiting for it when this was called has been handled.
inline bool TwoRoundsLater() {
    for (int i = 0; i < 2; ++i) {
        const int start = Counts().rounds;
        WakeNetworkThread(networkSession);
        if (!AfterRounds([start] { return Counts().rounds > start; })) return false;
    }
    return true;
}

inline std::string Text(const EngineString& text) { return std::string(text.Chars(), text.Length()); }
inline EngineString Str(const std::string& text) { return EngineString(text.c_str()); }

class HostedSession : public ::testing::Test {
protected:
    void SetUp() override {
        networkSession = NewNetworkSession();
        ASSERT_NE(networkSession, nullptr);
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const int candidate = FreePort();
            if (HostSession(Str(std::to_string(candidate))) == 1.0) port = candidate;
        }
        ASSERT_NE(port, 0) << "no port to host on";
    }
    void TearDown() override {
        if (networkSession) {
            EXPECT_TRUE(DeleteNetworkSession(networkSession));
        }
        networkSession = nullptr;
    }
    // Polls with the host's own requests until the player count is n.
    bool CountBecomes(int n) {
        return AfterRounds([n] { return RequestPlayerCount() == n; });
    }

    int port = 0;
};

}  // namespace sessiontest
