#include "net/session_commands.h"

#include <cstring>
#include <new>

#include "core/number_text.h"
#include "core/runtime.h"
#include "net/network_thread.h"

int32_t lastMessageSender = 0;

namespace {

// The console kept the address list in a 4096-byte buffer and stopped once
// less than one more address's room (32 bytes) was left.
constexpr int ADDRESS_LIST_SIZE = 4096;
constexpr int ADDRESS_ROOM = 32;
constexpr int PORT_COUNT = 65536;

int32_t IdFromText(const EngineString& text) { return TruncateToInt(StringToNumber(text)); }

void CloseSessionSockets(NetworkSession* session) {
    if (session->listenSocket != NL_INVALID) nlClose(session->listenSocket);
    if (session->connectionSocket != NL_INVALID) nlClose(session->connectionSocket);
    session->listenSocket = NL_INVALID;
    session->connectionSocket = NL_INVALID;
}

// The network thread announces it in the round the wake-up starts.
void AppendLocalPlayer(NetworkSession* session, NetPlayer* player) {
    nlMutexLock(&session->mutex);
    AppendPlayer(session->localPlayers, player);
    nlMutexUnlock(&session->mutex);
    WakeNetworkThread(session);
}

// What the kernel does not take at once waits in the socket's outgoing
// buffer, which the network thread's rounds send on: it must go round.
bool SendOnSession(NetworkSession* session, const NetMessage& message) {
    const bool sent = SendNetMessage(session->connectionSocket, message);
    WakeNetworkThread(session);
    return sent;
}

void MarkLeaveSent(NetworkSession* session, int32_t id) {
    nlMutexLock(&session->mutex);
    NetPlayer* player = session->localPlayers.head;
    while (player && player->id != id) player = player->next;
    if (player) player->leaveSent = 1;
    nlMutexUnlock(&session->mutex);
}

NetPlayer* NewLocalPlayer(const char* name, uint8_t isRequestChannel) {
    NetPlayer* player = new (std::nothrow) NetPlayer();
    if (!player) return nullptr;
    player->socket = NL_INVALID;
    player->id = PLAYER_ID_NEW;
    player->isRequestChannel = isRequestChannel;
    CopyPlayerName(player->name, name);
    return player;
}

// Connects the session socket to the address at the session port, within
// the wait budget.
bool ConnectSession(NetworkSession* session, NLaddress& address, int port) {
    nlSetAddrPort(&address, static_cast<NLushort>(port));
    nlHint(NL_CONNECT_TIMEOUT, session->waitBudgetMs);
    if (nlConnect(session->connectionSocket, &address)) return true;
    nlClose(session->connectionSocket);
    session->connectionSocket = NL_INVALID;
    return false;
}

// A host's players take their ids over its own connection to itself, which
// its network thread takes in its first rounds: true once it has, with the
// session connection open; false when the connection ended first (a
// thread without memory for it), the thread stopped or the wait budget ran
// out.
bool OwnConnectionTaken(NetworkSession* session) {
    const int64_t deadline = NetDeadlineAfter(session->waitBudgetMs);
    nlMutexLock(&session->mutex);
    const NetThreadCounts& counts = session->counts;
    while (!counts.ownConnection && !counts.sessionEnded && session->threadRunning && !NetDeadlinePassed(deadline))
        NetAwaitRound(session, deadline);
    const bool taken = counts.ownConnection && !counts.sessionEnded && session->threadRunning;
    nlMutexUnlock(&session->mutex);
    return taken;
}

// Takes the first answer of the request's type over the request; answers of
// another type are late ones of an earlier request and go.
bool TakeAnswer(NetworkSession* session, NetMessage& request) {
    MessageQueue& answers = session->answers;
    while (answers.head) {
        MessageNode* node = answers.head;
        UnlinkMessage(answers, node);
        const bool match = node->message.type == request.type;
        if (match) request = node->message;
        delete node;
        if (match) return true;
    }
    return false;
}

}  // namespace

int SessionPortFromText(const EngineString& text) {
    const int value = TruncateToInt(StringToNumber(text));
    if (value <= 0) return NETWORK_DEFAULT_PORT;
    const int port = value % PORT_COUNT;
    return port == 0 ? NETWORK_DEFAULT_PORT : port;
}

bool EndSession() {
    NetworkSession* session = networkSession;
    if (!session || !EndNetworkThread(session)) return false;
    CloseSessionSockets(session);
    FreePlayerList(session->localPlayers);
    FreePlayerList(session->peers);
    session->networkType = NL_IP;
    session->socketType = NL_RELIABLE_PACKETS;
    session->nextPlayerId = 101;
    session->requestPlayerId = -1;
    session->isHost = 0;
    nlShutdown();
    if (nlInit()) {
        nlSelectNetwork(session->networkType);
        // Session sockets never block, whatever a download left switched on.
        nlDisable(NL_BLOCKING_IO);
    }
    return true;
}

int WaitForPlayerId() {
    NetworkSession* session = networkSession;
    const int64_t deadline = NetDeadlineAfter(session->waitBudgetMs);
    nlMutexLock(&session->mutex);
    int32_t id;
    bool gaveUp = false;
    for (;;) {
        NetPlayer* last = session->localPlayers.tail;
        id = last ? last->id : PLAYER_ID_NEW;
        if (id >= 0 || !last) break;
        if (NetDeadlinePassed(deadline)) {
            last->id = PLAYER_ID_DROPPED;  // the network thread frees it
            id = -1;
            gaveUp = true;
            break;
        }
        NetAwaitRound(session, deadline);
    }
    nlMutexUnlock(&session->mutex);
    // The thread may sleep until input comes, which may be never: the
    // given-up record is freed by the round this starts.
    if (gaveUp) WakeNetworkThread(session);
    return id;
}

int SendRequestAndWait(NetworkSession* session, NetMessage& request) {
    if (session->requestPlayerId < 0) {
        NetPlayer* channel = NewLocalPlayer("", 1);
        if (!channel) return 0;
        AppendLocalPlayer(session, channel);
        session->requestPlayerId = WaitForPlayerId();
        if (session->requestPlayerId < 0) return 0;
    }
    request.destination = PLAYER_ID_HOST;
    request.sender = session->requestPlayerId;
    nlMutexLock(&session->mutex);
    FreeMessageQueue(session->answers);
    nlMutexUnlock(&session->mutex);
    SendOnSession(session, request);
    const int64_t deadline = NetDeadlineAfter(session->waitBudgetMs);
    nlMutexLock(&session->mutex);
    bool answered = TakeAnswer(session, request);
    while (!answered && !NetDeadlinePassed(deadline)) {
        NetAwaitRound(session, deadline);
        answered = TakeAnswer(session, request);
    }
    nlMutexUnlock(&session->mutex);
    return answered ? 1 : 0;
}

double HostSession(const EngineString& portText) {
    NetworkSession* session = networkSession;
    const int port = SessionPortFromText(portText);
    if (!EndSession()) return 0.0;
    session->listenSocket = nlOpen(static_cast<NLushort>(port), session->socketType);
    if (session->listenSocket == NL_INVALID) return 0.0;
    if (!nlListen(session->listenSocket)) {
        CloseSessionSockets(session);
        return 0.0;
    }
    session->connectionSocket = nlOpen(0, session->socketType);
    if (session->connectionSocket == NL_INVALID) return 0.0;
    NLaddress address = {};
    nlGetLocalAddr(session->connectionSocket, &address);
    if (!ConnectSession(session, address, port)) return 0.0;
    session->isHost = 1;
    if (!StartNetworkThread(session)) {
        CloseSessionSockets(session);
        return 0.0;
    }
    if (OwnConnectionTaken(session)) return 1.0;
    if (EndNetworkThread(session)) CloseSessionSockets(session);
    return 0.0;
}

double JoinSession(const EngineString& host, const EngineString& portText) {
    NetworkSession* session = networkSession;
    const int port = SessionPortFromText(portText);
    if (!EndSession()) return 0.0;
    session->connectionSocket = nlOpen(0, session->socketType);
    if (session->connectionSocket == NL_INVALID) return 0.0;
    NLaddress address = {};
    if (host.Length() == 0) nlGetLocalAddr(session->connectionSocket, &address);
    else nlGetAddrFromName(host.Chars(), &address);
    if (!ConnectSession(session, address, port)) return 0.0;
    if (!StartNetworkThread(session)) {
        CloseSessionSockets(session);
        return 0.0;
    }
    NetMessage request;
    InitNetMessage(request, MSG_REQ_JOIN, 0, PLAYER_ID_HOST, 0);
    if (SendRequestAndWait(session, request)) return 1.0;
    if (EndNetworkThread(session)) CloseSessionSockets(session);
    return 0.0;
}

EngineString CreateLocalPlayer(const EngineString& name) {
    NetworkSession* session = networkSession;
    NetPlayer* player = session ? NewLocalPlayer(name.Chars(), 0) : nullptr;
    if (!player) return NumberToString(-1);
    AppendLocalPlayer(session, player);
    return NumberToString(WaitForPlayerId());
}

EngineString ReceiveMessage(const EngineString& playerId) {
    NetworkSession* session = networkSession;
    if (!session) return EngineString();
    const int32_t id = IdFromText(playerId);
    NetMessage message;
    bool taken = false;
    nlMutexLock(&session->mutex);
    NetPlayer* player = session->localPlayers.head;
    while (player && player->id != id) player = player->next;
    if (player && player->queue.head) {
        MessageNode* node = player->queue.head;
        UnlinkMessage(player->queue, node);
        message = node->message;
        delete node;
        taken = true;
    }
    nlMutexUnlock(&session->mutex);
    if (!taken) return EngineString();
    lastMessageSender = message.sender;
    return EngineString(message.payload);
}

EngineString LastMessageSender() {
    EngineString text;
    text.ConstructFromInteger(lastMessageSender);
    return text;
}

double SendPlayerLeave(const EngineString& playerId) {
    NetworkSession* session = networkSession;
    const int32_t id = IdFromText(playerId);
    if (id < 0 || !session) return 1.0;
    NetMessage message;
    InitNetMessage(message, MSG_LEAVE, 0, PLAYER_ID_HOST, id);
    // Marked only once the leave is on its way, and before the wake-up: the
    // round it starts may announce a player waiting for the place it frees,
    // and that announce must reach the host after the leave.
    if (SendNetMessage(session->connectionSocket, message)) MarkLeaveSent(session, id);
    WakeNetworkThread(session);
    return 1.0;
}

double SendTextMessage(const EngineString& from, const EngineString& to, const EngineString& text) {
    if (!networkSession) return 0.0;
    int32_t destination = IdFromText(to);
    if (destination == 0) destination = PLAYER_ID_ALL;
    NetMessage message;
    InitNetMessage(message, MSG_TEXT, 0, destination, IdFromText(from));
    message.length = WritePayloadText(message, text.Chars(), text.Length());
    return SendOnSession(networkSession, message) ? 1.0 : 0.0;
}

double RequestPlayerCount() {
    NetMessage request;
    InitNetMessage(request, MSG_REQ_PLAYER_COUNT, 0, PLAYER_ID_HOST, 0);
    if (!networkSession || !SendRequestAndWait(networkSession, request)) return 0.0;
    return ReadPayloadInt(request);
}

EngineString RequestPlayerId(double n) {
    NetMessage request;
    InitNetMessage(request, MSG_REQ_PLAYER_ID, 4, PLAYER_ID_HOST, 0);
    WritePayloadInt(request, TruncateToInt(n));
    if (!networkSession || !SendRequestAndWait(networkSession, request)) return NumberToString(0);
    return NumberToString(ReadPayloadInt(request));
}

EngineString RequestPlayerName(const EngineString& playerId) {
    NetMessage request;
    InitNetMessage(request, MSG_REQ_PLAYER_NAME, 4, PLAYER_ID_HOST, 0);
    WritePayloadInt(request, IdFromText(playerId));
    if (!networkSession || !SendRequestAndWait(networkSession, request)) return EngineString("NO_DATA");
    return EngineString(request.payload);
}

EngineString ListLocalAddresses() {
    NetworkSession* session = networkSession;
    EngineString list;
    if (!session || !EndSession()) return list;
    const NLsocket socket = nlOpen(NETWORK_DEFAULT_PORT, session->socketType);
    if (socket == NL_INVALID) return list;
    NLint count = 0;
    const NLaddress* addresses = nlGetAllLocalAddr(&count);
    // Put together where it stands, and handed over only whole: a heap that
    // has run out answers an empty list.
    char text[ADDRESS_LIST_SIZE];
    int total = 0;
    for (NLint i = 0; i < count; ++i) {
        if (i > 0) text[total++] = '|';
        nlAddrToString(&addresses[i], text + total);
        total += static_cast<int>(std::strlen(text + total));
        if (total + ADDRESS_ROOM > ADDRESS_LIST_SIZE) break;
    }
    text[total] = '\0';
    nlClose(socket);
    if (total > 0) list.TryAssignCStringExact(text);
    return list;
}
