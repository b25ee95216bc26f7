// A host's network thread fed an arbitrary byte stream from one console's
// connection: the packet de-framer, the message check and the host's dispatch,
// on socket pairs inside the process. Beside the attacker sit a well-behaved
// console with one player and the host's own connection with a local player.
// Once the attacker's connection ends, only their records may be left, the
// host's player must keep its id and every queue must be within its cap.
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "net/network_session.h"
#include "net/network_thread.h"

namespace {

constexpr int ROUND_LIMIT = 100000;  // far more than any input needs to be read

struct Pair {
    NLsocket ends[2];
    Pair() {
        if (!nlOpenPair(NL_RELIABLE_PACKETS, ends)) std::abort();
    }
};

NetworkSession* session;
NLsocket listener;

void Check(bool condition) {
    if (!condition) std::abort();
}

void SetUpOnce() {
    nlInit();
    nlSelectNetwork(NL_IP);
    session = NewNetworkSession();
    listener = nlOpen(0, NL_RELIABLE_PACKETS);
    Check(listener != NL_INVALID && nlListen(listener));
}

// Reads and drops whatever the host sent to a console.
void Drain(NLsocket socket) {
    NetMessage sink;
    while (nlRead(socket, &sink, sizeof sink) > 0) {
    }
}

int Connections() { return session->counts.connections; }

void RoundsUntil(NetworkThread* thread, bool (*done)(), NLsocket drainA, NLsocket drainB) {
    for (int i = 0; !done(); ++i) {
        Check(i < ROUND_LIMIT);
        Check(NetworkThreadRound(thread, 0));
        Drain(drainA);
        Drain(drainB);
    }
}

NetPlayer* HostPlayer() { return session->localPlayers.head; }

void AddHostPlayer() {
    NetPlayer* player = new NetPlayer();
    player->socket = NL_INVALID;
    player->id = PLAYER_ID_NEW;
    AppendPlayer(session->localPlayers, player);
}

void SendAnnounce(NLsocket console) {
    NetMessage announce;
    InitNetMessage(announce, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, 0, 0);
    NetPlayer player = {};
    player.socket = NL_INVALID;
    player.id = PLAYER_ID_NEW;
    CopyPlayerName(player.name, "Vic");
    WritePlayerRecord(player, announce.payload);
    Check(SendNetMessage(console, announce));
}

// Writes the input as the attacker, a round after every piece; stops early
// when the host has closed the attacker (its buffer passed the cap).
void Feed(NetworkThread* thread, NLsocket attacker, const uint8_t* data, size_t size, NLsocket victim) {
    size_t sent = 0;
    for (int i = 0; sent < size; ++i) {
        Check(i < ROUND_LIMIT);
        const ssize_t n = send(attacker, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        Check(NetworkThreadRound(thread, 0));
        Drain(victim);
        Drain(attacker);
    }
}

void EndInput(NLsocket victim, NLsocket ownEnd, NLsocket attacker) {
    nlClose(victim);
    nlClose(ownEnd);
    nlClose(attacker);
    FreePlayerList(session->localPlayers);
    FreeMessageQueue(session->answers);
    session->nextPlayerId = 101;
    session->connectionSocket = NL_INVALID;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!session) SetUpOnce();
    Pair own, victim, attacker;
    session->listenSocket = listener;
    session->connectionSocket = own.ends[0];
    session->stopRequested = 0;
    session->threadRunning = 1;
    AddHostPlayer();
    NetworkThread* thread = NetworkThreadBegin(session);
    Check(thread != nullptr);
    Check(NetworkThreadAdoptConnection(thread, own.ends[1]));
    Check(NetworkThreadAdoptConnection(thread, victim.ends[0]));
    Check(NetworkThreadAdoptConnection(thread, attacker.ends[0]));
    SendAnnounce(victim.ends[1]);
    RoundsUntil(thread, [] { return session->peers.count == 2 && HostPlayer()->id > 0; }, victim.ends[1],
                attacker.ends[1]);
    const int32_t hostId = HostPlayer()->id;

    Feed(thread, attacker.ends[1], data, size, victim.ends[1]);
    shutdown(attacker.ends[1], SHUT_WR);
    RoundsUntil(thread, [] { return Connections() == 2; }, victim.ends[1], attacker.ends[1]);

    Check(session->peers.count == 2);
    for (NetPlayer* peer = session->peers.head; peer; peer = peer->next)
        Check(peer->socket == own.ends[1] || peer->socket == victim.ends[0]);
    Check(HostPlayer()->id == hostId);
    Check(HostPlayer()->queue.count <= NET_PLAYER_QUEUE_LIMIT);
    Check(session->answers.count <= NET_ANSWER_QUEUE_LIMIT);
    Check(session->incoming.count == 0);
    NetworkThreadEnd(thread);
    EndInput(victim.ends[1], own.ends[0], attacker.ends[1]);
    return 0;
}
