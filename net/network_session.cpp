/*
 * Builds, links and frees the session's records and queues, and packs and checks the MRVN wire
 * messages. Player lists and message queues are doubly linked lists whose head, tail and count are
 * kept in step only by the append and unlink helpers, and freeing walks the next links and then
 * resets the list to empty. A session ends in order: leave messages go out while the connection is
 * open, then the network thread is asked to stop and awaited on roundDone within the wait budget,
 * and only once it is gone are the sockets closed, the library shut down and the records freed.
 * Every wait is measured against deadlines on the monotonic clock in microseconds.
 */
#include "net/network_session.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>

NetworkSession* networkSession = nullptr;

namespace {

// The monotonic clock keeps a change of the wall clock from stretching or cutting a wait; 1 s and
// 250000000 ns read as 1250000.
int64_t MonotonicMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// memcpy moves the four bytes whatever the alignment of the address, such as offset 148 inside a
// payload, in the byte order the header asserts.
void WriteInt32(char* at, int32_t value) { std::memcpy(at, &value, 4); }

int32_t ReadInt32(const char* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Offsets in the 152-byte player record of an announce.
enum : int {
    // The name fills bytes 10..137; two bytes of padding and two 4-byte links put the count at
    // 148, ending the record at 152.
    RECORD_SOCKET = 0,
    RECORD_ID = 4,
    RECORD_REQUEST_CHANNEL = 8,
    RECORD_RESERVED = 9,
    RECORD_NAME = 10,
    RECORD_QUEUE_COUNT = 148,  // after the padding and the two queue links
};

void SendLeaveMessages(NetworkSession* session) {
    for (NetPlayer* player = session->localPlayers.head; player; player = player->next) {
        // Negative ids (new, dropped, announced) were never given by the host, so there is nothing
        // for it to forget.
        if (player->id < 0) continue;
        NetMessage message;
        InitNetMessage(message, MSG_LEAVE, 0, PLAYER_ID_HOST, player->id);
        SendNetMessage(session->connectionSocket, message);
    }
}

}  // namespace

// The milliseconds are widened before the multiply, so even INT32_MAX ms cannot overflow.
int64_t NetDeadlineAfter(int ms) { return MonotonicMicroseconds() + static_cast<int64_t>(ms) * 1000; }
bool NetDeadlinePassed(int64_t deadline) { return MonotonicMicroseconds() >= deadline; }

int NetMillisecondsLeft(int64_t deadline) {
    const int64_t left = deadline - MonotonicMicroseconds();
    if (left <= 0) return 0;
    // Rounding up keeps a wait from ending before its deadline: 1500 µs left gives 2 ms, not 1.
    return static_cast<int>(std::min<int64_t>((left + 999) / 1000, INT32_MAX));
}

void NetAwaitRound(NetworkSession* session, int64_t deadline) {
    const int left = NetMillisecondsLeft(deadline);
    // With nothing left no wait is made; a wake-up may come early, which is why callers test their
    // condition again.
    if (left > 0) nlCondTimedWait(&session->roundDone, &session->mutex, left);
}

// The value-initialising new leaves every list, queue and count at zero before the fields below
// are set.
NetworkSession* NewNetworkSession() {
    NetworkSession* session = new (std::nothrow) NetworkSession();
    if (!session) return nullptr;
    session->nextPlayerId = 101;
    session->requestPlayerId = -1;
    session->listenSocket = NL_INVALID;
    session->connectionSocket = NL_INVALID;
    session->stopRequested = 1;
    session->threadRunning = 0;
    session->wake[0] = session->wake[1] = NL_INVALID;
    session->waitBudgetMs = NET_WAIT_BUDGET_MS;
    session->silentConnectionMs = NET_SILENT_CONNECTION_MS;
    nlMutexInit(&session->mutex);
    nlCondInit(&session->roundDone);
    return session;
}

void WakeNetworkThread(NetworkSession* session) {
    // A full pair already holds a wake-up the thread has not taken.
    const char byte = 0;
    // Only the byte's arrival matters: it ends the thread's poll. Without a thread wake[1] is -1
    // and nothing is written.
    if (session->wake[1] != NL_INVALID) nlWrite(session->wake[1], &byte, 1);
}

bool EndNetworkThread(NetworkSession* session) {
    nlMutexLock(&session->mutex);
    // The flag is set under the mutex before the wake-up, so the round the byte starts already
    // sees it.
    session->stopRequested = 1;
    nlMutexUnlock(&session->mutex);
    WakeNetworkThread(session);
    nlMutexLock(&session->mutex);
    const int64_t deadline = NetDeadlineAfter(session->waitBudgetMs);
    while (session->threadRunning != 0 && !NetDeadlinePassed(deadline)) NetAwaitRound(session, deadline);
    const bool stopped = session->threadRunning == 0;
    nlMutexUnlock(&session->mutex);
    // On a timeout the thread, its handle and the wake-up pair are left untouched, since the
    // thread may still use them.
    if (!stopped) return false;
    // The thread cleared its flag as its last act: the join is immediate.
    if (session->thread.valid) nlThreadJoin(session->thread, nullptr);
    session->thread.valid = NL_FALSE;
    // The pair is closed only after the join, so the thread never polls a closed socket.
    for (NLsocket& end : session->wake) {
        if (end != NL_INVALID) nlClose(end);
        end = NL_INVALID;
    }
    return true;
}

bool DeleteNetworkSession(NetworkSession* session) {
    SendLeaveMessages(session);
    // A thread still running keeps every socket and record, so nothing below may be freed.
    if (!EndNetworkThread(session)) return false;
    if (session->listenSocket != NL_INVALID) nlClose(session->listenSocket);
    session->listenSocket = NL_INVALID;
    if (session->connectionSocket != NL_INVALID) nlClose(session->connectionSocket);
    session->connectionSocket = NL_INVALID;
    nlShutdown();
    nlCondDestroy(&session->roundDone);
    nlMutexDestroy(&session->mutex);
    FreeMessageQueue(session->answers);
    FreeMessageQueue(session->incoming);
    FreePlayerList(session->peers);
    FreePlayerList(session->localPlayers);
    delete session;
    return true;
}

void FreeMessageQueue(MessageQueue& queue) {
    MessageNode* node = queue.head;
    while (node) {
        MessageNode* next = node->next;
        delete node;
        node = next;
    }
    // The reset leaves an empty queue ready for reuse, not dangling links.
    queue = MessageQueue{};
}

void FreePlayer(NetPlayer* player) {
    FreeMessageQueue(player->queue);
    delete player;
}

void FreePlayerList(PlayerList& list) {
    NetPlayer* player = list.head;
    while (player) {
        NetPlayer* next = player->next;
        FreePlayer(player);
        player = next;
    }
    list = PlayerList{};
}

MessageNode* AppendMessage(MessageQueue& queue, const NetMessage& message, NLsocket connection) {
    MessageNode* node = new (std::nothrow) MessageNode();
    if (!node) return nullptr;
    node->message = message;
    node->connection = connection;
    node->prev = queue.tail;
    if (queue.tail) queue.tail->next = node;
    else queue.head = node;
    queue.tail = node;
    ++queue.count;
    return node;
}

void UnlinkMessage(MessageQueue& queue, MessageNode* node) {
    // The node must belong to this queue; its links are cleared so the caller holds a detached
    // node.
    if (node->prev) node->prev->next = node->next;
    else queue.head = node->next;
    if (node->next) node->next->prev = node->prev;
    else queue.tail = node->prev;
    node->prev = node->next = nullptr;
    --queue.count;
}

void AppendPlayer(PlayerList& list, NetPlayer* player) {
    player->prev = list.tail;
    player->next = nullptr;
    if (list.tail) list.tail->next = player;
    else list.head = player;
    list.tail = player;
    ++list.count;
}

void UnlinkPlayer(PlayerList& list, NetPlayer* player) {
    if (player->prev) player->prev->next = player->next;
    else list.head = player->next;
    if (player->next) player->next->prev = player->prev;
    else list.tail = player->prev;
    player->prev = player->next = nullptr;
    --list.count;
}

void InitNetMessage(NetMessage& message, uint8_t type, int32_t length, int32_t destination,
                    int32_t sender) {
    // The whole record: the bytes sent after a payload's terminator would
    // otherwise carry whatever memory the record was made in.
    std::memset(&message, 0, sizeof message);
    std::memcpy(message.magic, "MRVN", 4);
    message.type = type;
    message.length = length;
    message.destination = destination;
    message.sender = sender;
}

bool SendNetMessage(NLsocket socket, const NetMessage& message) {
    const int32_t length = message.length;
    // A payload of 5 bytes sends 25: the 17-byte header, the payload, then its NUL and two bytes.
    if (socket < 0 || length < 0 || length > NET_MAX_PAYLOAD) return false;
    const char* bytes = reinterpret_cast<const char*>(&message);
    int left = length + NET_MIN_MESSAGE_SIZE;
    while (left > 0) {
        NLint written = nlWrite(socket, bytes, left);
        // A write that failed is made once more, and the send is what that
        // one did: a message that left whole was sent, whatever the first
        // try met (no memory for the rest of the packet, a full buffer).
        if (written < 0) written = nlWrite(socket, bytes, left);
        if (written < 0) return false;
        // A session socket takes a message whole or not at all; a stream
        // that takes nothing now must not hold the sender.
        if (written == 0) return false;
        bytes += written;
        left -= written;
    }
    return true;
}

bool CheckReceivedMessage(NetMessage& message, int size) {
    if (size < NET_MIN_MESSAGE_SIZE || size > NET_MESSAGE_SIZE) return false;
    if (std::memcmp(message.magic, "MRVN", 4) != 0) return false;
    const int32_t length = message.length;
    // The read must hold the whole payload: 20 bytes allow a length of at most 3.
    if (length < 0 || length > NET_MAX_PAYLOAD || size - NET_HEADER_SIZE < length) return false;
    // The payload array is 1027 bytes, so a length of 1024 zeroes the last 3, and payload[length]
    // is always a NUL.
    std::memset(message.payload + length, 0, sizeof message.payload - static_cast<std::size_t>(length));
    return true;
}

int32_t ReadPayloadInt(const NetMessage& message) { return ReadInt32(message.payload); }
void WritePayloadInt(NetMessage& message, int32_t value) { WriteInt32(message.payload, value); }

int WritePayloadText(NetMessage& message, const char* text, int length) {
    // A negative length keeps nothing; index 1024 for the NUL still lies inside the 1027-byte
    // payload.
    const int kept = std::max(0, std::min(length, NET_MAX_PAYLOAD));
    if (kept > 0) std::memcpy(message.payload, text, static_cast<std::size_t>(kept));
    message.payload[kept] = '\0';
    return kept;
}

void CopyPlayerName(char* field, const char* name) {
    // "Bob" copies 3 bytes and zeroes the other 125; a name of 127 characters or more keeps 127
    // and a NUL.
    const std::size_t length = strnlen(name, NET_PLAYER_NAME_SIZE - 1);
    std::memcpy(field, name, length);
    std::memset(field + length, 0, NET_PLAYER_NAME_SIZE - length);
}

void WritePlayerRecord(const NetPlayer& player, char* payload) {
    // Zeroing the record first sends the padding and the two link fields as zero.
    std::memset(payload, 0, NET_PLAYER_RECORD_SIZE);
    WriteInt32(payload + RECORD_SOCKET, player.socket);
    WriteInt32(payload + RECORD_ID, player.id);
    payload[RECORD_REQUEST_CHANNEL] = static_cast<char>(player.isRequestChannel);
    payload[RECORD_RESERVED] = static_cast<char>(player.reserved);
    CopyPlayerName(payload + RECORD_NAME, player.name);
    WriteInt32(payload + RECORD_QUEUE_COUNT, player.queue.count);
}

bool ReadPlayerRecord(const NetMessage& message, NetPlayer& player) {
    if (message.length != NET_PLAYER_RECORD_SIZE) return false;
    const char* payload = message.payload;
    player.socket = ReadInt32(payload + RECORD_SOCKET);
    player.id = ReadInt32(payload + RECORD_ID);
    player.isRequestChannel = payload[RECORD_REQUEST_CHANNEL] != 0 ? 1 : 0;
    // The reserved byte is not taken from the wire.
    player.reserved = 0;
    char name[NET_PLAYER_NAME_SIZE];
    std::memcpy(name, payload + RECORD_NAME, NET_PLAYER_NAME_SIZE);
    // A terminator is forced at 127 whatever the peer sent, before the name is copied into the
    // record.
    name[NET_PLAYER_NAME_SIZE - 1] = '\0';
    CopyPlayerName(player.name, name);
    return true;
}
