#include "net/network_thread.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

// While descriptors are short, how long a round waits before it tries to
// accept again.
constexpr int NET_ACCEPT_RETRY_MS = 10;
// The thread's group: the peer connections, the session connection, the
// listening socket and the wake-up end.
constexpr int READY_TABLE_SIZE = MAX_PEER_CONNECTIONS + 3;
static_assert(READY_TABLE_SIZE <= NL_POLL_STACK_SOCKETS, "the thread's wait needs no heap");
// Announces waiting for their ids: this console announces no more than the
// host keeps for its connection (AnnounceLocalPlayers). The ids that came for
// given-up players and wait for their leaves to leave are at most as many:
// their places on the host stay counted until then.
constexpr std::size_t AWAITED_IDS_CAP = NET_PLAYERS_PER_CONNECTION + NET_REQUEST_CHANNELS_PER_CONNECTION;

struct Connection {
    NLsocket socket;
    // Announces honoured on it and not left since: players [0], request
    // channels [1].
    int registered[2];
    bool announced;    // a player was ever registered on it
    bool own;          // the host's own connection to itself
    int64_t openedAt;  // NetDeadlineAfter(0) when it was taken
};

// An announce of this console that the host has not answered yet.
struct AwaitedId {
    NetPlayer* player;  // null once the player was given up
    uint8_t isRequestChannel;
};

// An id the host gave a player this console had given up, whose leave has
// not left yet: the host still keeps its record.
struct OrphanId {
    int32_t id;
    uint8_t isRequestChannel;
};

// How many records of the kind the host keeps for one connection.
int RegistrationCap(uint8_t isRequestChannel) {
    return isRequestChannel ? NET_REQUEST_CHANNELS_PER_CONNECTION : NET_PLAYERS_PER_CONNECTION;
}

}  // namespace

struct NetworkThread {
    NetworkSession* session;
    NetMessage buffer;      // reads of the session connection; what the thread sends
    NetMessage peerBuffer;  // reads of peer connections
    NLint group;            // peer connections, and the session's own sockets for the wait
    std::vector<Connection> connections;  // in the order they were taken
    NLsocket ready[READY_TABLE_SIZE];
    NLaddress ownAddress;  // the host's session connection, as its own peer connection sees it
    // This console's announced players in announce order: the host answers
    // them in that order.
    std::vector<AwaitedId> awaitingIds;
    std::vector<OrphanId> orphanIds;  // ids that came for dropped players
    std::vector<NLsocket> broken;    // connections to close at the end of the round
    // The lists above are reserved to their bounds when the thread begins:
    // a round never grows them, so it needs no memory of its own but for
    // messages and player records, which it takes with new (std::nothrow).
    bool sessionEnded;               // the session connection was closed by the host
    bool acceptStalled;              // the last accept failed for want of resources
};

namespace {

void SetFlagsStopped(NetworkSession* session) {
    nlMutexLock(&session->mutex);
    session->stopRequested = 1;
    session->threadRunning = 0;
    nlCondBroadcast(&session->roundDone);
    nlMutexUnlock(&session->mutex);
}

bool StopRequested(NetworkSession* session) {
    nlMutexLock(&session->mutex);
    const bool stop = session->stopRequested != 0;
    nlMutexUnlock(&session->mutex);
    return stop;
}

bool IsHost(const NetworkThread* thread) { return thread->session->listenSocket != NL_INVALID; }

Connection* FindConnection(NetworkThread* thread, NLsocket socket) {
    for (Connection& connection : thread->connections)
        if (connection.socket == socket) return &connection;
    return nullptr;
}

NetPlayer* FindPeer(NetworkSession* session, int32_t id) {
    for (NetPlayer* peer = session->peers.head; peer; peer = peer->next)
        if (peer->id == id) return peer;
    return nullptr;
}

// The peer record `id` when it was registered on that connection.
NetPlayer* PeerOnConnection(NetworkSession* session, int32_t id, NLsocket connection) {
    NetPlayer* peer = FindPeer(session, id);
    return peer && peer->socket == connection ? peer : nullptr;
}

bool IsBroken(const NetworkThread* thread, NLsocket socket) {
    return std::find(thread->broken.begin(), thread->broken.end(), socket) != thread->broken.end();
}

void MarkBroken(NetworkThread* thread, NLsocket socket) {
    if (!IsBroken(thread, socket)) thread->broken.push_back(socket);
}

// A peer that cannot take a message (gone, or its buffer over the cap) is
// closed rather than waited for, so it cannot hold the others.
void SendToPeer(NetworkThread* thread, NLsocket socket, const NetMessage& message) {
    if (IsBroken(thread, socket)) return;
    if (!SendNetMessage(socket, message)) MarkBroken(thread, socket);
}

// The id that may still come for it is then handed back (LeaveOrphans).
void ForgetAnnounce(NetworkThread* thread, NetPlayer* player) {
    for (AwaitedId& awaited : thread->awaitingIds)
        if (awaited.player == player) awaited.player = nullptr;
}

// Local players ---------------------------------------------------------------

// With the session mutex held: the places this console's connection takes
// on the host, by kind (players [0], request channels [1]): what was
// announced and not answered yet, what holds an id and has not left, and
// the given-up players whose leave has not left.
void CountHostPlaces(NetworkThread* thread, int places[2]) {
    places[0] = places[1] = 0;
    for (const AwaitedId& awaited : thread->awaitingIds) ++places[awaited.isRequestChannel];
    for (const OrphanId& orphan : thread->orphanIds) ++places[orphan.isRequestChannel];
    for (const NetPlayer* player = thread->session->localPlayers.head; player; player = player->next)
        if (player->id >= 0 && !player->leaveSent) ++places[player->isRequestChannel ? 1 : 0];
}

// A new player is announced only when the host has a place for it: the host
// answers a refused announce with nothing, and the next id would then go to
// the wrong player. One that finds no place stays new until a leave makes
// room, or its command gives up on it.
void AnnounceLocalPlayers(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    int places[2];
    CountHostPlaces(thread, places);
    NetPlayer* player = session->localPlayers.head;
    while (player) {
        NetPlayer* next = player->next;
        const uint8_t kind = player->isRequestChannel ? 1 : 0;
        if (player->id == PLAYER_ID_DROPPED) {
            ForgetAnnounce(thread, player);
            UnlinkPlayer(session->localPlayers, player);
            FreePlayer(player);
        } else if (player->id == PLAYER_ID_NEW && places[kind] < RegistrationCap(kind)) {
            InitNetMessage(thread->buffer, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, PLAYER_ID_HOST, 0);
            WritePlayerRecord(*player, thread->buffer.payload);
            // Marked before the lock is let go, so that a command that gives
            // up on it meanwhile (-2) is not overwritten.
            player->id = PLAYER_ID_ANNOUNCED;
            thread->awaitingIds.push_back({player, kind});
            ++places[kind];
            nlMutexUnlock(&session->mutex);
            const bool sent = SendNetMessage(session->connectionSocket, thread->buffer);
            nlMutexLock(&session->mutex);
            // The host never saw an announce that did not leave (no memory
            // for the rest of it, a full buffer): no id comes for it, and
            // waiting for one would hand the next id to the wrong player.
            if (!sent) {
                thread->awaitingIds.pop_back();
                --places[kind];
                if (player->id == PLAYER_ID_ANNOUNCED) player->id = PLAYER_ID_NEW;
            }
            next = player->next;  // the main thread may have appended meanwhile
        }
        player = next;
    }
    nlMutexUnlock(&session->mutex);
}

// Reading ---------------------------------------------------------------------

// A packet that was skipped (too long, bad frame id) leaves the stream usable.
bool SkippedPacket(NLenum error) { return error == NL_BUFFER_SIZE || error == NL_PACKET_SYNC; }

// The connection is shut, not closed: the main thread's commands still
// write on it (and fail now), and the session closes it. The host sees its
// end and drops this console's players, as it does when a console leaves.
void EndSessionConnection(NetworkThread* thread) {
    const NLsocket socket = thread->session->connectionSocket;
    // An ended stream stays readable for ever: it must not wake every wait.
    thread->sessionEnded = true;
    nlGroupDeleteSocket(thread->group, socket);
    shutdown(socket, SHUT_RDWR);  // a handle is the socket's descriptor
}

// The id goes to the oldest announce still waiting: the host answers a
// connection's announces in order.
void GiveId(NetworkThread* thread, int32_t id) {
    if (id <= PLAYER_ID_HOST || thread->awaitingIds.empty()) return;
    const AwaitedId awaited = thread->awaitingIds.front();
    thread->awaitingIds.erase(thread->awaitingIds.begin());
    if (awaited.player && awaited.player->id == PLAYER_ID_ANNOUNCED) awaited.player->id = id;
    else thread->orphanIds.push_back({id, awaited.isRequestChannel});
}

// An id is taken as it is read, needing no memory: one lost would hand
// every later id to the player announced before its own.
void TakeId(NetworkThread* thread, int32_t id) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    GiveId(thread, id);
    nlMutexUnlock(&session->mutex);
}

void ReadSessionConnection(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    if (thread->sessionEnded) return;
    for (int i = 0; i < NET_SESSION_READS_PER_ROUND; ++i) {
        const NLint n = nlRead(session->connectionSocket, &thread->buffer, NET_MESSAGE_SIZE);
        if (n == 0) return;
        if (n < 0) {
            const NLenum error = nlGetError();
            if (SkippedPacket(error)) continue;
            // A connection whose input finds no memory stays readable: the
            // wait would never sleep again. It ends as one the host closed,
            // and what it held is lost: the host must know.
            if (error == NL_MESSAGE_END || error == NL_SOCK_DISCONNECT || error == NL_OUT_OF_MEMORY)
                EndSessionConnection(thread);
            return;
        }
        if (!CheckReceivedMessage(thread->buffer, n)) continue;
        const NetMessage& message = thread->buffer;
        if (message.type == MSG_PLAYER_ID && message.sender == PLAYER_ID_HOST) TakeId(thread, message.destination);
        else AppendMessage(session->incoming, message, NL_INVALID);
    }
}

bool TransientAcceptError(int errnum) {
    switch (errnum) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPERM:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// False when the listening socket can no longer accept.
bool AcceptConnection(NetworkThread* thread) {
    thread->acceptStalled = false;
    const NLsocket socket = nlAcceptConnection(thread->session->listenSocket);
    if (socket != NL_INVALID) {
        NetworkThreadAdoptConnection(thread, socket);
        return true;
    }
    const NLenum error = nlGetError();
    if (error == NL_NOT_LISTEN) return false;
    if (error != NL_SYSTEM_ERROR) return true;
    thread->acceptStalled = TransientAcceptError(nlGetSystemError());
    return thread->acceptStalled;
}

bool HonouredFromPeer(NetworkSession* session, const NetMessage& message, NLsocket connection) {
    switch (message.type) {
    case MSG_ANNOUNCE:
        return true;
    case MSG_TEXT:
    case MSG_LEAVE:
    case MSG_REQ_PLAYER_COUNT:
    case MSG_REQ_PLAYER_ID:
    case MSG_REQ_PLAYER_NAME:
    case MSG_REQ_JOIN:
        return PeerOnConnection(session, message.sender, connection) != nullptr;
    default:
        return false;  // ids and answers come only from the host
    }
}

// Announces and leaves change the records both ends keep of a connection's
// players: one lost would leave them counting different players.
bool ChangesRecords(const NetMessage& message) { return message.type == MSG_ANNOUNCE || message.type == MSG_LEAVE; }

void ReadPeer(NetworkThread* thread, NLsocket socket) {
    NetworkSession* session = thread->session;
    for (int i = 0; i < NET_PEER_READS_PER_ROUND; ++i) {
        const NLint n = nlRead(socket, &thread->peerBuffer, NET_MESSAGE_SIZE);
        if (n == 0) return;
        if (n < 0) {
            if (SkippedPacket(nlGetError())) continue;
            MarkBroken(thread, socket);
            return;
        }
        const NetMessage& message = thread->peerBuffer;
        if (!CheckReceivedMessage(thread->peerBuffer, n) || !HonouredFromPeer(session, message, socket)) continue;
        // Without memory to keep it, a text or a request is lost alone; an
        // announce or a leave ends the connection, with the records it held.
        if (!AppendMessage(session->incoming, message, socket) && ChangesRecords(message)) {
            MarkBroken(thread, socket);
            return;
        }
    }
}

void ReadPeerConnections(NetworkThread* thread) {
    const NLint count = nlPollGroup(thread->group, NL_READ_STATUS, thread->ready, READY_TABLE_SIZE, 0);
    for (NLint i = 0; i < count; ++i) {
        const NLsocket socket = thread->ready[i];
        if (FindConnection(thread, socket) && !IsBroken(thread, socket)) ReadPeer(thread, socket);
    }
}

// Delivery to local players -------------------------------------------------------

void DeliverTexts(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    MessageNode* node = session->incoming.head;
    while (node) {
        MessageNode* next = node->next;
        const NetMessage& message = node->message;
        // A text for all is relayed by the host as one copy per player; no
        // local player takes it from here (those not yet announced neither).
        NetPlayer* player = session->localPlayers.head;
        while (message.type == MSG_TEXT && message.destination >= 0 && player &&
               player->id != message.destination)
            player = player->next;
        if (message.type == MSG_TEXT && message.destination >= 0 && player) {
            if (player->queue.count < NET_PLAYER_QUEUE_LIMIT) AppendMessage(player->queue, message, NL_INVALID);
            UnlinkMessage(session->incoming, node);
            delete node;
        }
        node = next;
    }
    nlMutexUnlock(&session->mutex);
}

// The host's dispatch ---------------------------------------------------------------

void RelayText(NetworkThread* thread, const NetMessage& message) {
    NetworkSession* session = thread->session;
    thread->buffer = message;
    if (message.destination != PLAYER_ID_ALL) {
        NetPlayer* peer = FindPeer(session, message.destination);
        if (peer) SendToPeer(thread, peer->socket, thread->buffer);
        return;
    }
    for (NetPlayer* peer = session->peers.head; peer; peer = peer->next) {
        if (peer->isRequestChannel || peer->id == message.sender) continue;
        thread->buffer.destination = peer->id;
        SendToPeer(thread, peer->socket, thread->buffer);
    }
}

void RegisterPlayer(NetworkThread* thread, const NetMessage& message, NLsocket socket) {
    NetworkSession* session = thread->session;
    Connection* connection = FindConnection(thread, socket);
    NetPlayer announced = {};
    if (!connection || session->nextPlayerId == INT32_MAX || !ReadPlayerRecord(message, announced) ||
        connection->registered[announced.isRequestChannel] >= RegistrationCap(announced.isRequestChannel))
        return;
    NetPlayer* peer = new (std::nothrow) NetPlayer();
    if (!peer) {
        // The console waits for an id: an announce left unanswered would
        // give its next one to this player. Its connection ends instead.
        MarkBroken(thread, socket);
        return;
    }
    peer->socket = socket;
    peer->id = session->nextPlayerId++;
    peer->isRequestChannel = announced.isRequestChannel;
    std::memcpy(peer->name, announced.name, sizeof peer->name);
    AppendPlayer(session->peers, peer);
    ++connection->registered[peer->isRequestChannel];
    connection->announced = true;
    InitNetMessage(thread->buffer, MSG_PLAYER_ID, 0, peer->id, PLAYER_ID_HOST);
    SendToPeer(thread, socket, thread->buffer);
}

void RemovePlayer(NetworkThread* thread, NetPlayer* peer) {
    Connection* connection = FindConnection(thread, peer->socket);
    if (connection) --connection->registered[peer->isRequestChannel];
    UnlinkPlayer(thread->session->peers, peer);
    FreePlayer(peer);
}

// The n-th registered player that is not a request channel, counted from 0;
// 0 when there is none.
int32_t NthPlayerId(NetworkSession* session, int32_t n) {
    if (n < 0) return 0;
    for (NetPlayer* peer = session->peers.head; peer; peer = peer->next) {
        if (peer->isRequestChannel) continue;
        if (n-- == 0) return peer->id;
    }
    return 0;
}

int32_t PlayerCount(NetworkSession* session) {
    int32_t count = 0;
    for (NetPlayer* peer = session->peers.head; peer; peer = peer->next)
        if (!peer->isRequestChannel) ++count;
    return count;
}

// False when no answer goes out (an unknown name, or an empty one).
bool BuildAnswer(NetworkSession* session, const NetMessage& request, NetMessage& answer) {
    InitNetMessage(answer, request.type, 4, request.sender, PLAYER_ID_HOST);
    if (request.type == MSG_REQ_PLAYER_COUNT) WritePayloadInt(answer, PlayerCount(session));
    else if (request.type == MSG_REQ_PLAYER_ID) WritePayloadInt(answer, NthPlayerId(session, ReadPayloadInt(request)));
    else if (request.type == MSG_REQ_JOIN) WritePayloadInt(answer, 1);
    else {
        const NetPlayer* peer = FindPeer(session, ReadPayloadInt(request));
        if (!peer || peer->name[0] == '\0') return false;
        answer.length = WritePayloadText(answer, peer->name, static_cast<int>(strlen(peer->name)));
    }
    return true;
}

// Whether the host handled the message from a console's connection.
bool Dispatch(NetworkThread* thread, const NetMessage& message, NLsocket socket) {
    NetworkSession* session = thread->session;
    if (message.type == MSG_TEXT) {
        RelayText(thread, message);
        return true;
    }
    if (message.destination != PLAYER_ID_HOST) return false;
    if (message.type == MSG_ANNOUNCE) {
        RegisterPlayer(thread, message, socket);
        return true;
    }
    // Checked again: the player may have left earlier in this round.
    NetPlayer* asker = PeerOnConnection(session, message.sender, socket);
    if (message.type == MSG_LEAVE) {
        if (asker) RemovePlayer(thread, asker);
    } else if (asker && BuildAnswer(session, message, thread->buffer)) {
        SendToPeer(thread, socket, thread->buffer);
    }
    return true;
}

void DispatchHostMessages(NetworkThread* thread) {
    MessageQueue& incoming = thread->session->incoming;
    MessageNode* node = incoming.head;
    while (node) {
        MessageNode* next = node->next;
        // What the host reads on its own connection is for its own players
        // only: relaying it again could loop.
        if (node->connection != NL_INVALID && Dispatch(thread, node->message, node->connection)) {
            UnlinkMessage(incoming, node);
            delete node;
        }
        node = next;
    }
}

// Answers ------------------------------------------------------------------------

// Ids were taken as they were read (ReadSessionConnection).
void TakeAnswers(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    MessageNode* node = session->incoming.head;
    while (node) {
        MessageNode* next = node->next;
        const NetMessage& message = node->message;
        if (node->connection == NL_INVALID && message.sender == PLAYER_ID_HOST && message.type >= 100) {
            if (session->answers.count < NET_ANSWER_QUEUE_LIMIT) AppendMessage(session->answers, message, NL_INVALID);
            UnlinkMessage(session->incoming, node);
            delete node;
        }
        node = next;
    }
    nlMutexUnlock(&session->mutex);
}

// A player that was given up before its id came leaves again, so that the
// host does not keep a record nobody owns. A leave that could not leave (no
// memory for the rest of it, a full buffer) is made again in a later round,
// its place on the host counted until then. True when one left: its place
// is free again.
bool LeaveOrphans(NetworkThread* thread) {
    std::vector<OrphanId>& orphans = thread->orphanIds;
    std::size_t kept = 0;
    for (const OrphanId& orphan : orphans) {
        InitNetMessage(thread->buffer, MSG_LEAVE, 0, PLAYER_ID_HOST, orphan.id);
        if (!SendNetMessage(thread->session->connectionSocket, thread->buffer)) orphans[kept++] = orphan;
    }
    const bool left = kept < orphans.size();
    orphans.resize(kept);
    return left;
}

// End of a round ------------------------------------------------------------------

void DropConnection(NetworkThread* thread, NLsocket socket) {
    NetworkSession* session = thread->session;
    NetPlayer* peer = session->peers.head;
    while (peer) {
        NetPlayer* next = peer->next;
        if (peer->socket == socket) RemovePlayer(thread, peer);
        peer = next;
    }
    nlClose(socket);
    auto& connections = thread->connections;
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [socket](const Connection& c) { return c.socket == socket; }),
                      connections.end());
}

void CloseBrokenConnections(NetworkThread* thread) {
    for (NLsocket socket : thread->broken) DropConnection(thread, socket);
    thread->broken.clear();
}

void PublishCounts(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    session->counts.connections = static_cast<int>(thread->connections.size());
    session->counts.peerRecords = session->peers.count;
    session->counts.sessionEnded = thread->sessionEnded;
    session->counts.ownConnection = std::any_of(thread->connections.begin(), thread->connections.end(),
                                                [](const Connection& connection) { return connection.own; });
    ++session->counts.rounds;
    nlCondBroadcast(&session->roundDone);
    nlMutexUnlock(&session->mutex);
}

// Wake-ups the main thread sent: the round that follows sees what it changed.
void TakeWakeUps(NetworkThread* thread) {
    const NLsocket wake = thread->session->wake[0];
    if (wake == NL_INVALID) return;
    char bytes[64];
    while (nlRead(wake, bytes, sizeof bytes) > 0) {
    }
}

void WaitForInput(NetworkThread* thread, int waitMs) {
    if (waitMs == 0) return;
    const NLsocket listener = thread->session->listenSocket;
    // A connection that waits while no descriptor is free keeps the
    // listening socket readable: wait without it, and try again soon.
    if (thread->acceptStalled) {
        nlGroupDeleteSocket(thread->group, listener);
        waitMs = waitMs < 0 ? NET_ACCEPT_RETRY_MS : std::min(waitMs, NET_ACCEPT_RETRY_MS);
    }
    nlPollGroup(thread->group, NL_READ_STATUS, thread->ready, READY_TABLE_SIZE, waitMs);
    if (thread->acceptStalled) nlGroupAddSocket(thread->group, listener);
}

bool IsOwnConnection(const NetworkThread* thread, NLsocket socket) {
    NLaddress peer;
    return thread->ownAddress.valid && nlGetRemoteAddr(socket, &peer) && peer.host == thread->ownAddress.host &&
           peer.port == thread->ownAddress.port;
}

// Makes room in the full table: closes the oldest connection that never had
// a player registered and has been open for the session's silence limit.
// False when every connection has a player, is the host's own or is young.
bool GiveUpSilentConnection(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    nlMutexLock(&session->mutex);
    const int silentMs = session->silentConnectionMs;
    nlMutexUnlock(&session->mutex);
    for (const Connection& connection : thread->connections) {
        if (connection.announced || connection.own || IsBroken(thread, connection.socket) ||
            !NetDeadlinePassed(connection.openedAt + static_cast<int64_t>(silentMs) * 1000))
            continue;
        DropConnection(thread, connection.socket);
        return true;
    }
    return false;
}

// The lists' growth can only throw: a thread without room for them does
// not begin.
bool ReserveLists(NetworkThread* thread) {
    try {
        thread->connections.reserve(MAX_PEER_CONNECTIONS);
        thread->broken.reserve(MAX_PEER_CONNECTIONS);
        thread->awaitingIds.reserve(AWAITED_IDS_CAP);
        thread->orphanIds.reserve(AWAITED_IDS_CAP);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The session's own sockets in the thread's group: a thread that could not
// wait for them would never see their input.
bool JoinGroup(NetworkThread* thread) {
    const NetworkSession* session = thread->session;
    for (NLsocket socket : {session->connectionSocket, session->listenSocket, session->wake[0]})
        if (socket != NL_INVALID && !nlGroupAddSocket(thread->group, socket)) return false;
    return true;
}

}  // namespace

bool NetworkThreadAdoptConnection(NetworkThread* thread, NLsocket socket) {
    const bool full = thread->connections.size() >= static_cast<std::size_t>(MAX_PEER_CONNECTIONS);
    if ((full && !GiveUpSilentConnection(thread)) || !nlGroupAddSocket(thread->group, socket)) {
        nlClose(socket);
        return false;
    }
    thread->connections.push_back({socket, {0, 0}, false, IsOwnConnection(thread, socket), NetDeadlineAfter(0)});
    return true;
}

NetworkThread* NetworkThreadBegin(NetworkSession* session) {
    NetworkThread* thread = new (std::nothrow) NetworkThread();
    if (!thread) return nullptr;
    thread->session = session;
    InitNetMessage(thread->buffer, 0, 0, 0, 0);
    InitNetMessage(thread->peerBuffer, 0, 0, 0, 0);
    thread->group = nlGroupCreate();
    if (thread->group < 0 || !ReserveLists(thread) || !JoinGroup(thread)) {
        if (thread->group >= 0) nlGroupDestroy(thread->group);
        delete thread;
        return nullptr;
    }
    if (IsHost(thread)) nlGetLocalAddr(session->connectionSocket, &thread->ownAddress);
    return thread;
}

bool NetworkThreadRound(NetworkThread* thread, int waitMs) {
    NetworkSession* session = thread->session;
    TakeWakeUps(thread);
    if (StopRequested(session)) return false;
    AnnounceLocalPlayers(thread);
    ReadSessionConnection(thread);
    bool listening = true;
    if (IsHost(thread)) {
        listening = AcceptConnection(thread);
        ReadPeerConnections(thread);
    }
    DeliverTexts(thread);
    if (IsHost(thread)) DispatchHostMessages(thread);
    TakeAnswers(thread);
    FreeMessageQueue(session->incoming);
    const bool placeFreed = LeaveOrphans(thread);
    CloseBrokenConnections(thread);
    PublishCounts(thread);
    if (!listening) {
        nlMutexLock(&session->mutex);
        session->stopRequested = 1;
        nlMutexUnlock(&session->mutex);
        return false;
    }
    // A new player may wait for the place an orphan's leave freed: the next
    // round announces it without waiting for input.
    if (!placeFreed) WaitForInput(thread, waitMs);
    return true;
}

void NetworkThreadEnd(NetworkThread* thread) {
    NetworkSession* session = thread->session;
    for (const Connection& connection : thread->connections) nlClose(connection.socket);
    nlGroupDestroy(thread->group);
    FreePlayerList(session->peers);
    FreeMessageQueue(session->incoming);
    nlMutexLock(&session->mutex);
    session->counts = NetThreadCounts{};
    nlMutexUnlock(&session->mutex);
    delete thread;
    SetFlagsStopped(session);
}

namespace {

int RunRounds(NetworkThread* thread) {
    while (NetworkThreadRound(thread, NET_ROUND_WAIT_MS)) {
    }
    NetworkThreadEnd(thread);
    return 0;
}

void* NetworkThreadEntry(void* thread) {
    RunRounds(static_cast<NetworkThread*>(thread));
    return nullptr;
}

}  // namespace

int NetworkThreadMain(NetworkSession* session) {
    NetworkThread* thread = NetworkThreadBegin(session);
    if (!thread) {
        SetFlagsStopped(session);
        return 0;
    }
    return RunRounds(thread);
}

bool StartNetworkThread(NetworkSession* session) {
    if (!nlOpenPair(NL_RELIABLE, session->wake)) return false;
    // A wake-up never waits: one byte left unread is enough.
    for (NLsocket end : session->wake) nlSetSocketOpt(end, NL_BLOCKING_IO, NL_FALSE);
    // Marked before the thread exists: a stop asked for right after the
    // start is then never lost, and never missed by a wait for the thread.
    nlMutexLock(&session->mutex);
    session->stopRequested = 0;
    session->threadRunning = 1;
    nlMutexUnlock(&session->mutex);
    // The thread's records are made here, so that a session without memory
    // for them fails its command instead of running without a thread.
    NetworkThread* thread = NetworkThreadBegin(session);
    if (thread) session->thread = nlThreadCreate(NetworkThreadEntry, thread, NL_TRUE);
    if (thread && session->thread.valid) return true;
    if (thread) NetworkThreadEnd(thread);  // clears the flags
    else SetFlagsStopped(session);
    EndNetworkThread(session);  // closes the pair
    return false;
}
