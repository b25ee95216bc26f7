// What the source files of the network library layer share: the library's
// state, the socket records and the per-thread error.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/nl.h"

namespace nl {

struct Socket {
    std::mutex lock;  // one frame at a time, between threads
    int fd = -1;
    NLenum type = NL_RELIABLE;
    bool blocking = false;
    int connectTimeoutMs = -1;  // -1: the library's hint
    int ioTimeoutMs = -1;       // how long a blocking read or write waits; -1: for ever
    bool listening = false;
    bool closed = false;
    // Packet sockets: bytes received and not yet handed out, the rest of a
    // packet being skipped, and the error that ends the stream once the
    // buffered packets before it are read.
    std::vector<uint8_t> input;
    std::size_t inputStart = 0;
    std::size_t inputEnd = 0;
    std::size_t skipBytes = 0;
    NLenum endError = NL_NO_ERROR;
    // Packet sockets: framed bytes the kernel has not taken yet.
    std::vector<uint8_t> output;
    std::size_t outputStart = 0;
};

struct Group {
    std::vector<NLsocket> sockets;
};

struct Library {
    std::mutex lock;  // guards everything below
    int users = 0;
    bool networkSelected = false;
    bool blockingIo = false;
    bool socketStats = false;
    int backlog = SOMAXCONN;  // a burst of connections waits instead of being dropped
    int connectTimeoutMs = NL_DEFAULT_CONNECT_TIMEOUT_MS;
    std::vector<std::shared_ptr<Socket>> sockets;  // by descriptor
    std::vector<std::unique_ptr<Group>> groups;    // by group id; null when free
};

// Never destroyed: the program end runs as an exit handler and may still
// close a session after static objects are gone.
Library& State();

void SetError(NLenum error);
void SetSystemError(int errnum);  // NL_SYSTEM_ERROR and the errno
// The record of a socket of this library, or null (NL_INVALID_SOCKET set).
std::shared_ptr<Socket> FindSocket(NLsocket socket);
// Under the socket's lock: a read would return a packet, skip one or report
// the end of the stream without waiting.
bool InputReady(const Socket& socket);
bool HasPendingOutput(const Socket& socket);
// Under the socket's lock: sends buffered output as far as the kernel takes it
// without waiting; false (error set) when the connection is broken.
bool FlushOutput(Socket& socket);
// Closes every group (library lock held).
void ReleaseGroups(Library& library);

}  // namespace nl
