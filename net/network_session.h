// Network sessions between consoles: the MRVN message record, the player
// records, the message queues and the one session (networkSession), made by
// the engine start-up and released by its shutdown.
//
// What comes from the network is checked before anything uses it: a block is
// a message only when CheckReceivedMessage says so, and a player record is
// read field by field (ReadPlayerRecord). What is sent keeps the wire bytes
// of the consoles' protocol.
#pragma once

#include <cstdint>

#include "net/nl.h"

constexpr int NET_MESSAGE_SIZE = 1044;
constexpr int NET_HEADER_SIZE = 17;
constexpr int NET_MIN_MESSAGE_SIZE = 20;  // a header, and an empty payload's NUL and two bytes
constexpr int NET_MAX_PAYLOAD = 1024;
constexpr int NET_PLAYER_NAME_SIZE = 128;
constexpr int NET_PLAYER_RECORD_SIZE = 152;
constexpr int NETWORK_DEFAULT_PORT = 26000;
constexpr int MAX_PEER_CONNECTIONS = 100;

// How long a command waits for the host (ids, answers) or for the network
// thread to stop. The console's 250 checks of 20 microseconds lasted about
// 2.5 s on its 10 ms kernel tick.
constexpr int NET_WAIT_BUDGET_MS = 2500;

// What one connection or queue may hold, so that no peer can grow the
// host's memory or hold its thread. Players and request channels are
// counted apart, so that a console with a full connection of players can
// still ask: it uses one request channel, and another only while the late
// id of one it gave up is on its way back (and then leaves at once). A
// console announces no more than these itself (what the host would refuse
// it could never tell from an id that is late). Texts past a player's
// queue limit are dropped.
constexpr int NET_PLAYERS_PER_CONNECTION = 32;
constexpr int NET_REQUEST_CHANNELS_PER_CONNECTION = 4;
constexpr int NET_PLAYER_QUEUE_LIMIT = 1024;
constexpr int NET_ANSWER_QUEUE_LIMIT = 16;

// A connection on which no player was ever registered, open this long, gives
// its place in the full table to a newcomer: a console announces its first
// player (or its request channel, when it joins) at once and gives up
// joining after the wait budget, so such a connection holds a place that a
// console needs. The host's own connection is never given up.
constexpr int NET_SILENT_CONNECTION_MS = 10 * 1000;

enum NetMessageType : uint8_t {
    MSG_ANNOUNCE = 1,
    MSG_PLAYER_ID = 2,
    MSG_TEXT = 3,
    MSG_LEAVE = 4,
    MSG_REQ_PLAYER_COUNT = 101,
    MSG_REQ_PLAYER_ID = 102,
    MSG_REQ_PLAYER_NAME = 103,
    MSG_REQ_JOIN = 104,
};

enum : int32_t {
    PLAYER_ID_HOST = 0,
    PLAYER_ID_ALL = -1,  // as a destination
    PLAYER_ID_NEW = -1,  // as a local player's id
    PLAYER_ID_DROPPED = -2,
    PLAYER_ID_ANNOUNCED = -3,
};

// The message as it goes on the wire: packed, little-endian (the consoles and
// this machine alike). A sender writes its first length + 20 bytes.
#pragma pack(push, 1)
struct NetMessage {
    char magic[4];  // "MRVN"
    uint8_t type;
    int32_t length;
    int32_t destination;  // 0 the host, -1 every player
    int32_t sender;
    char payload[NET_MESSAGE_SIZE - NET_HEADER_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(NetMessage) == NET_MESSAGE_SIZE, "the wire record is 1044 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire record is little-endian");

struct MessageNode {
    MessageNode* prev;
    MessageNode* next;
    NetMessage message;
    NLsocket connection;  // where the network thread read it; -1 the session connection
};

struct MessageQueue {
    MessageNode* head;
    MessageNode* tail;
    int count;
};

struct NetPlayer {
    NetPlayer* prev;
    NetPlayer* next;
    NLsocket socket;  // -1 for a local player
    int32_t id;
    uint8_t isRequestChannel;
    uint8_t reserved;
    char name[NET_PLAYER_NAME_SIZE];
    MessageQueue queue;
    // A local player's leave went to the host: the host's record of it is
    // gone and no longer takes a place on this console's connection.
    uint8_t leaveSent;
};

struct PlayerList {
    NetPlayer* head;
    NetPlayer* tail;
    int count;
};

// What the network thread holds, published under the mutex after each round.
struct NetThreadCounts {
    int connections;  // open peer connections (the host's own included)
    int peerRecords;  // request channels included
    int rounds;
    // The session connection ended: the host closed it, it broke, or the
    // thread shut it when it found no memory for what came on it.
    bool sessionEnded;
    // A host's own connection to itself is among the peer connections.
    bool ownConnection;
};

struct NetworkSession {
    int32_t nextPlayerId;
    int32_t requestPlayerId;
    uint8_t isHost;
    NLsocket listenSocket;
    NLsocket connectionSocket;
    PlayerList localPlayers;
    PlayerList peers;
    NLint networkType;
    NLint socketType;
    uint8_t stopRequested;
    uint8_t threadRunning;
    NLmutex mutex;
    // Broadcast after every round and when the thread ends: all a command
    // waits for (an id, an answer, the end) comes from a round, so it sleeps
    // until one is done instead of spinning beside the thread on one core.
    NLcond roundDone;
    MessageQueue incoming;
    MessageQueue answers;
    NLthreadID thread;
    // The thread sleeps in a poll of its sockets until one has input; the
    // main thread wakes it after a change the thread must act on (a new
    // player, the stop flag, a message it sent) with a byte on wake[1]:
    // wake[0] is in the thread's group. Made by StartNetworkThread, closed
    // by EndNetworkThread once the thread is gone; -1 without a thread.
    NLsocket wake[2];
    int waitBudgetMs;  // NET_WAIT_BUDGET_MS; tests shorten it
    // NET_SILENT_CONNECTION_MS; tests lower it (under the mutex: the thread
    // reads it when the table is full).
    int silentConnectionMs;
    NetThreadCounts counts;
};

extern NetworkSession* networkSession;

// Records and queues ---------------------------------------------------------
// A session as the start-up makes it: no players, empty queues, no sockets,
// ids from 101, the thread asked to stop and not running, the mutex made.
// The network library is not started. Null when out of memory.
NetworkSession* NewNetworkSession();
// The shutdown's part: a leave message for every local player with an id,
// the thread stopped and joined, the sockets closed, the library released
// and everything freed. False when the thread did not stop within the wait
// budget: then the record is left to it, allocated.
bool DeleteNetworkSession(NetworkSession* session);
// Asks the network thread to stop and waits, within the wait budget, for it
// to end; joins it and closes its wake-up pair. True when no thread runs any
// more.
bool EndNetworkThread(NetworkSession* session);
// Makes the network thread go round now (nothing without a thread). The main
// thread calls it after each change the thread must see: the thread
// otherwise sleeps until a socket has input.
void WakeNetworkThread(NetworkSession* session);

void FreeMessageQueue(MessageQueue& queue);
// Frees every player record of the list with its own queue.
void FreePlayerList(PlayerList& list);
// A copy of the message at the tail; null when out of memory.
MessageNode* AppendMessage(MessageQueue& queue, const NetMessage& message, NLsocket connection);
void UnlinkMessage(MessageQueue& queue, MessageNode* node);  // the node is the caller's
void AppendPlayer(PlayerList& list, NetPlayer* player);
void UnlinkPlayer(PlayerList& list, NetPlayer* player);  // the record is the caller's
void FreePlayer(NetPlayer* player);                      // with its queue

// Waiting ----------------------------------------------------------------------
// A point on the monotonic clock `ms` from now, and whether it has passed.
int64_t NetDeadlineAfter(int ms);
bool NetDeadlinePassed(int64_t deadline);
// Milliseconds until the deadline, rounded up; 0 once it has passed.
int NetMillisecondsLeft(int64_t deadline);
// With the session mutex held: waits until the network thread ends a round
// or stops, or the deadline passes. Callers check again after it returns.
void NetAwaitRound(NetworkSession* session, int64_t deadline);

// Messages -------------------------------------------------------------------
// A zeroed message with the MRVN tag and the given header fields.
void InitNetMessage(NetMessage& message, uint8_t type, int32_t length, int32_t destination,
                    int32_t sender);
// Writes the first length + 20 bytes, continuing partial writes; a failed
// write (-1) is made once more, and a second failure ends the send (false).
// True when every byte left. Socket -1 fails. A length outside 0..1024 is
// refused.
bool SendNetMessage(NLsocket socket, const NetMessage& message);
// Whether `size` bytes read into the message are one: the magic, at least 20
// bytes, a length of 0..1024 and at least that many payload bytes. Zeroes
// every byte after the payload, so a payload reads as a text and nothing of
// an earlier message stays behind.
bool CheckReceivedMessage(NetMessage& message, int size);
int32_t ReadPayloadInt(const NetMessage& message);
void WritePayloadInt(NetMessage& message, int32_t value);
// The bytes of a text as the payload, cut to 1024, then a NUL; returns the
// payload length.
int WritePayloadText(NetMessage& message, const char* text, int length);

// The 152-byte player record of an announce, field by field: socket, id,
// request flag, reserved, the name (cut to 127 characters and terminated),
// two bytes of padding and the 12 bytes of the sender's queue, which a
// console writes as they stand in its memory and no receiver reads (zero
// links here, the count).
void WritePlayerRecord(const NetPlayer& player, char* payload);
// False for a payload that is not 152 bytes; the name is always terminated.
bool ReadPlayerRecord(const NetMessage& message, NetPlayer& player);
// Copies a name into a record's field, cut to 127 characters.
void CopyPlayerName(char* field, const char* name);
