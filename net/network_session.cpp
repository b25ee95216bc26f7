#include "net/network_session.h"

#include <cstring>
#include <new>

#include "platform/clock.h"

NetworkSession* networkSession = nullptr;

namespace {
constexpr int MAX_IDLE_WRITES = 1000;  // about one second of a full socket
}  // namespace

NetworkSession* NewNetworkSession() {
    NetworkSession* session = new (std::nothrow) NetworkSession();
    if (!session) return nullptr;
    session->nextPlayerId = 101;
    session->requestPlayerId = -1;
    session->listenSocket = NL_INVALID;
    session->connectionSocket = NL_INVALID;
    session->stopRequested = 1;
    session->threadRunning = 0;
    nlMutexInit(&session->mutex);
    return session;
}

void FreeMessageQueue(MessageQueue& queue) {
    MessageNode* node = queue.head;
    while (node) {
        MessageNode* next = node->next;
        delete node;
        node = next;
    }
    queue = MessageQueue{};
}

void FreePlayerList(PlayerList& list) {
    NetPlayer* player = list.head;
    while (player) {
        NetPlayer* next = player->next;
        FreeMessageQueue(player->queue);
        delete player;
        player = next;
    }
    list = PlayerList{};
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
    if (socket < 0 || length < 0 || length > NET_MAX_PAYLOAD) return false;
    const char* bytes = reinterpret_cast<const char*>(&message);
    int left = length + 20;
    int idleWrites = 0;
    while (left > 0) {
        const NLint written = nlWrite(socket, bytes, left);
        if (written < 0) {
            nlWrite(socket, bytes, left);
            return false;
        }
        if (written == 0) {
            // A peer that stops reading must not hold the sender (and the
            // program end, which sends the leave messages) for ever.
            if (++idleWrites > MAX_IDLE_WRITES) return false;
            PlatformSleep(1000);
            continue;
        }
        idleWrites = 0;
        bytes += written;
        left -= written;
    }
    return true;
}
