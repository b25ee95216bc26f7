// Network sessions between consoles: the MRVN message record, the player
// records, the message queues and the one session (networkSession), made by
// the engine start-up and released by its shutdown.
#pragma once

#include <cstdint>

#include "net/nl.h"

constexpr int NET_MESSAGE_SIZE = 1044;
constexpr int NET_HEADER_SIZE = 17;
constexpr int NET_MAX_PAYLOAD = 1024;
constexpr int NET_PLAYER_NAME_SIZE = 128;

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
    PLAYER_ID_NEW = -1,
    PLAYER_ID_DROPPED = -2,
    PLAYER_ID_ANNOUNCED = -3,
};

// The message as it goes on the wire: packed, little-endian. A sender writes
// its first length + 20 bytes.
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

struct MessageNode {
    MessageNode* prev;
    MessageNode* next;
    NetMessage message;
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
};

struct PlayerList {
    NetPlayer* head;
    NetPlayer* tail;
    int count;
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
    MessageQueue incoming;
    MessageQueue answers;
};

extern NetworkSession* networkSession;

// A session as the start-up makes it: no players, empty queues, no sockets,
// ids from 101, the thread asked to stop and not running, the mutex made.
// The network library is not started. Null when out of memory.
NetworkSession* NewNetworkSession();
// Frees every node of the queue.
void FreeMessageQueue(MessageQueue& queue);
// Frees every player record of the list with its own queue.
void FreePlayerList(PlayerList& list);

// A zeroed message with the MRVN tag and the given header fields.
void InitNetMessage(NetMessage& message, uint8_t type, int32_t length, int32_t destination,
                    int32_t sender);
// Writes the first length + 20 bytes, continuing partial writes; after a
// failed write (-1) the remainder is written once more and the send ends
// (false). Socket -1 fails. A length outside 0..1024 is refused.
bool SendNetMessage(NLsocket socket, const NetMessage& message);
