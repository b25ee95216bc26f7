// The library's state and its sockets over POSIX TCP, with the library's
// packet framing on NL_RELIABLE_PACKETS sockets. Descriptors are always
// non-blocking; a blocking socket waits in poll with its lock released, so a
// thread writing a frame never waits behind a thread waiting for input.
#include "net/nl_internal.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace nl {
namespace {

thread_local NLenum lastError = NL_NO_ERROR;
thread_local int lastSystemError = 0;

constexpr std::size_t FRAME_HEADER_SIZE = 4;
constexpr std::size_t INPUT_CHUNK = 16 * 1024;
// What TakeBuffered answers when the buffered bytes hold no whole packet.
constexpr NLint NEED_MORE = -2;

}  // namespace

Library& State() {
    // Made in place in static storage: the library's first call needs no
    // heap, and the record is never destroyed.
    alignas(Library) static unsigned char storage[sizeof(Library)];
    static Library* library = new (storage) Library();
    return *library;
}

void SetError(NLenum error) { lastError = error; }

void SetSystemError(int errnum) {
    lastError = NL_SYSTEM_ERROR;
    lastSystemError = errnum;
}

std::shared_ptr<Socket> FindSocket(NLsocket socket) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (socket >= 0 && static_cast<std::size_t>(socket) < library.sockets.size() && library.sockets[socket])
        return library.sockets[socket];
    SetError(NL_INVALID_SOCKET);
    return nullptr;
}

namespace {

// A peer that went away is a broken connection, not a reason to stop.
NLenum ConnectionError(int errnum) {
    switch (errnum) {
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ENETRESET:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return NL_SOCK_DISCONNECT;
    default:
        return NL_SYSTEM_ERROR;
    }
}

void SetIoError(int errnum) {
    const NLenum error = ConnectionError(errnum);
    if (error == NL_SYSTEM_ERROR) SetSystemError(errnum);
    else SetError(error);
}

bool LibraryReady() {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (library.users > 0 && library.networkSelected) return true;
    SetError(NL_NO_NETWORK);
    return false;
}

int RemainingMs(int timeoutMs, const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    return elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
}

// Waits until the descriptor is ready as asked, or until timeoutMs (-1: no
// limit) has passed: false then. A failing poll counts as ready, so that the
// call that follows meets and reports the error.
bool WaitForDescriptor(int fd, short events, int timeoutMs) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pollfd entry = {fd, events, 0};
        const int ready = poll(&entry, 1, timeoutMs < 0 ? -1 : RemainingMs(timeoutMs, start));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        if (ready == 0) return false;
    }
}

// A blocking socket's wait for its peer, its lock released. False (error
// set) when the socket was closed meanwhile or its time-out passed.
bool WaitForPeer(std::unique_lock<std::mutex>& guard, Socket& socket, short events) {
    const int fd = socket.fd;
    const int timeoutMs = socket.ioTimeoutMs;
    guard.unlock();
    const bool ready = WaitForDescriptor(fd, events, timeoutMs);
    guard.lock();
    if (socket.closed) SetError(NL_INVALID_SOCKET);
    else if (!ready) SetError(NL_TIMED_OUT);
    return ready && !socket.closed;
}

void SetNoDelay(const Socket& socket) {
    // Packets are whole messages: holding one back for more to come only
    // delays the answer a peer is waiting for.
    if (socket.type != NL_RELIABLE_PACKETS) return;
    int one = 1;
    setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// NL_INVALID (NL_OUT_OF_MEMORY, the descriptor closed) when there is no
// memory for the record or the table's room for it.
NLsocket Register(int fd, NLenum type, bool blocking) {
    Library& library = State();
    // The record and the table's growth are the only allocations of a new
    // socket, and they can only throw: the refusal is the open's failure.
    try {
        auto socket = std::make_shared<Socket>();
        socket->fd = fd;
        socket->type = type;
        socket->blocking = blocking;
        SetNoDelay(*socket);
        std::lock_guard<std::mutex> guard(library.lock);
        if (library.sockets.size() <= static_cast<std::size_t>(fd)) library.sockets.resize(fd + 1);
        library.sockets[fd] = socket;
        return fd;
    } catch (const std::bad_alloc&) {
        close(fd);
        SetError(NL_OUT_OF_MEMORY);
        return NL_INVALID;
    }
}

void RemoveFromGroups(Library& library, NLsocket handle) {
    for (auto& group : library.groups) {
        if (!group) continue;
        auto& members = group->sockets;
        members.erase(std::remove(members.begin(), members.end(), handle), members.end());
    }
}

void CloseRecord(Socket& socket, bool flush) {
    std::lock_guard<std::mutex> guard(socket.lock);
    if (socket.closed) return;
    if (flush) FlushOutput(socket);
    socket.closed = true;
    close(socket.fd);
}

std::size_t FrameLength(const uint8_t* header) { return static_cast<std::size_t>(header[2]) << 8 | header[3]; }
bool FrameIdValid(const uint8_t* header) { return header[0] == 'N' && header[1] == 'L'; }

// A whole packet from the buffered input (its length), -1 (error set) for a
// packet that is skipped whole, or NEED_MORE.
NLint TakeBuffered(Socket& socket, void* buffer, NLint nbytes) {
    for (;;) {
        const std::size_t available = socket.inputEnd - socket.inputStart;
        if (socket.skipBytes > 0) {
            const std::size_t n = std::min(available, socket.skipBytes);
            socket.inputStart += n;
            socket.skipBytes -= n;
            if (socket.skipBytes > 0) return NEED_MORE;
            continue;
        }
        if (available < FRAME_HEADER_SIZE) return NEED_MORE;
        const uint8_t* header = socket.input.data() + socket.inputStart;
        const std::size_t length = FrameLength(header);
        if (!FrameIdValid(header) || length > static_cast<std::size_t>(nbytes)) {
            // The length still delimits the packet, so the stream goes on
            // with the one after it.
            SetError(FrameIdValid(header) ? NL_BUFFER_SIZE : NL_PACKET_SYNC);
            socket.inputStart += FRAME_HEADER_SIZE;
            socket.skipBytes = length;
            const std::size_t n = std::min(available - FRAME_HEADER_SIZE, length);
            socket.inputStart += n;
            socket.skipBytes -= n;
            return -1;
        }
        if (available < FRAME_HEADER_SIZE + length) return NEED_MORE;
        if (length > 0) std::memcpy(buffer, header + FRAME_HEADER_SIZE, length);
        socket.inputStart += FRAME_HEADER_SIZE + length;
        if (socket.inputStart == socket.inputEnd) socket.inputStart = socket.inputEnd = 0;
        return static_cast<NLint>(length);
    }
}

// Room at the end of the input for the packet that has begun (at most one
// whole packet: a skipped one is not kept). False (NL_OUT_OF_MEMORY) when
// the input cannot grow; what it holds stays as it was.
bool MakeInputRoom(Socket& socket) {
    const std::size_t available = socket.inputEnd - socket.inputStart;
    if (socket.inputStart > 0) {
        std::memmove(socket.input.data(), socket.input.data() + socket.inputStart, available);
        socket.inputStart = 0;
        socket.inputEnd = available;
    }
    std::size_t wanted = INPUT_CHUNK;
    if (socket.skipBytes == 0 && available >= FRAME_HEADER_SIZE)
        wanted = std::max(wanted, FRAME_HEADER_SIZE + FrameLength(socket.input.data()));
    if (socket.input.size() >= wanted) return true;
    // The input's growth can only throw: the refusal fails this read alone.
    try {
        socket.input.resize(wanted);
        return true;
    } catch (const std::bad_alloc&) {
        SetError(NL_OUT_OF_MEMORY);
        return false;
    }
}

// What Receive answers when the input has no room for what comes.
constexpr long NO_INPUT_ROOM = -2;

// One receive into the input: bytes received, 0 when nothing waits, -1 when
// the stream ended (endError set), NO_INPUT_ROOM (error set) when the input
// could not grow.
long Receive(Socket& socket) {
    if (!MakeInputRoom(socket)) return NO_INPUT_ROOM;
    for (;;) {
        const ssize_t n = recv(socket.fd, socket.input.data() + socket.inputEnd,
                               socket.input.size() - socket.inputEnd, 0);
        if (n > 0) {
            socket.inputEnd += static_cast<std::size_t>(n);
            return n;
        }
        if (n == 0) {
            socket.endError = NL_MESSAGE_END;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        socket.endError = NL_SOCK_DISCONNECT;
        return -1;
    }
}

NLint ReadPacket(std::unique_lock<std::mutex>& guard, Socket& socket, void* buffer, NLint nbytes) {
    for (;;) {
        const NLint taken = TakeBuffered(socket, buffer, nbytes);
        if (taken != NEED_MORE) return taken;
        if (socket.endError != NL_NO_ERROR) {
            // A packet cut by the end of the stream is dropped.
            socket.inputStart = socket.inputEnd = socket.skipBytes = 0;
            SetError(socket.endError);
            return -1;
        }
        const long received = Receive(socket);
        if (received == NO_INPUT_ROOM) return -1;
        if (received != 0) continue;
        if (!socket.blocking) return 0;
        if (!WaitForPeer(guard, socket, POLLIN)) return -1;
    }
}

NLint ReadStream(std::unique_lock<std::mutex>& guard, Socket& socket, void* buffer, NLint nbytes) {
    for (;;) {
        const ssize_t n = recv(socket.fd, buffer, static_cast<std::size_t>(nbytes), 0);
        if (n > 0) return static_cast<NLint>(n);
        if (n == 0) {
            if (nbytes == 0) return 0;
            SetError(NL_MESSAGE_END);
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetIoError(errno);
            return -1;
        }
        if (!socket.blocking) return 0;
        if (!WaitForPeer(guard, socket, POLLIN)) return -1;
    }
}

// Blocking sockets: waits until the outgoing buffer is empty.
bool DrainOutput(std::unique_lock<std::mutex>& guard, Socket& socket) {
    for (;;) {
        if (!FlushOutput(socket)) return false;
        if (!HasPendingOutput(socket)) return true;
        if (!WaitForPeer(guard, socket, POLLOUT)) return false;
    }
}

// Room in the outgoing buffer for `size` bytes, with the inserts that
// follow unable to throw. The buffer grows to twice what it held at least,
// so that a peer that stops reading costs each packet queued after it only
// the copy of that packet, not of all before it. The growth can only throw:
// false then, and the buffer stays as it was.
bool MakeOutputRoom(std::vector<uint8_t>& output, std::size_t size) {
    if (size <= output.capacity()) return true;
    try {
        output.reserve(std::max(size, 2 * output.capacity()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Keeps the part of a frame the kernel did not take (all but its first
// `sent` bytes): the whole part, or nothing (false, NL_OUT_OF_MEMORY).
bool QueueRest(Socket& socket, const uint8_t* header, const uint8_t* data, std::size_t nbytes, std::size_t sent) {
    std::vector<uint8_t>& output = socket.output;
    if (!MakeOutputRoom(output, output.size() + FRAME_HEADER_SIZE + nbytes - sent)) {
        SetError(NL_OUT_OF_MEMORY);
        return false;
    }
    if (sent < FRAME_HEADER_SIZE) {
        output.insert(output.end(), header + sent, header + FRAME_HEADER_SIZE);
        output.insert(output.end(), data, data + nbytes);
    } else {
        output.insert(output.end(), data + (sent - FRAME_HEADER_SIZE), data + nbytes);
    }
    return true;
}

// A frame the peer got only the start of can never be completed: the
// connection is shut, so that the peer meets its end instead of reading the
// next frame's bytes as the rest of this one.
void CutConnection(Socket& socket) { shutdown(socket.fd, SHUT_RDWR); }

NLint WritePacket(std::unique_lock<std::mutex>& guard, Socket& socket, const void* buffer, NLint nbytes) {
    if (nbytes > NL_MAX_PACKET_LENGTH) {
        SetError(NL_PACKET_SIZE);
        return -1;
    }
    if (!FlushOutput(socket)) return -1;
    const std::size_t frameSize = FRAME_HEADER_SIZE + static_cast<std::size_t>(nbytes);
    const std::size_t pending = socket.output.size() - socket.outputStart;
    if (!socket.blocking && pending + frameSize > static_cast<std::size_t>(NL_MAX_PENDING_OUTPUT)) {
        SetError(NL_BUFFER_SIZE);
        return -1;
    }
    const uint8_t header[FRAME_HEADER_SIZE] = {'N', 'L', static_cast<uint8_t>(nbytes >> 8),
                                               static_cast<uint8_t>(nbytes & 0xFF)};
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    std::size_t sent = 0;
    if (pending == 0) {
        iovec parts[2] = {{const_cast<uint8_t*>(header), FRAME_HEADER_SIZE},
                          {const_cast<uint8_t*>(data), static_cast<std::size_t>(nbytes)}};
        msghdr message = {};
        message.msg_iov = parts;
        message.msg_iovlen = nbytes > 0 ? 2 : 1;
        ssize_t n;
        do n = sendmsg(socket.fd, &message, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetIoError(errno);
            return -1;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (sent < frameSize && !QueueRest(socket, header, data, static_cast<std::size_t>(nbytes), sent)) {
        if (sent > 0) CutConnection(socket);
        return -1;
    }
    if (socket.blocking && !DrainOutput(guard, socket)) return -1;
    return nbytes;
}

NLint WriteStream(std::unique_lock<std::mutex>& guard, Socket& socket, const void* buffer, NLint nbytes) {
    const char* bytes = static_cast<const char*>(buffer);
    NLint written = 0;
    while (written < nbytes) {
        const ssize_t n = send(socket.fd, bytes + written, static_cast<std::size_t>(nbytes - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<NLint>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetIoError(errno);
            return -1;
        }
        if (!socket.blocking) break;
        if (!WaitForPeer(guard, socket, POLLOUT)) return -1;
    }
    return written;
}

// The result of a non-blocking connect, waiting at most timeoutMs.
int FinishConnect(int fd, int timeoutMs) {
    if (!WaitForDescriptor(fd, POLLOUT, timeoutMs)) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

bool HasPendingOutput(const Socket& socket) { return socket.outputStart < socket.output.size(); }

bool InputReady(const Socket& socket) {
    if (socket.type != NL_RELIABLE_PACKETS) return false;
    const std::size_t available = socket.inputEnd - socket.inputStart;
    if (socket.skipBytes > 0) return available > 0 || socket.endError != NL_NO_ERROR;
    if (available >= FRAME_HEADER_SIZE) {
        const uint8_t* header = socket.input.data() + socket.inputStart;
        if (!FrameIdValid(header) || available >= FRAME_HEADER_SIZE + FrameLength(header)) return true;
    }
    return socket.endError != NL_NO_ERROR;
}

bool FlushOutput(Socket& socket) {
    while (HasPendingOutput(socket)) {
        const ssize_t n = send(socket.fd, socket.output.data() + socket.outputStart,
                               socket.output.size() - socket.outputStart, MSG_NOSIGNAL);
        if (n > 0) {
            socket.outputStart += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetIoError(errno);
            return false;
        }
        break;
    }
    if (!HasPendingOutput(socket)) {
        socket.output.clear();
        socket.outputStart = 0;
        if (socket.output.capacity() > INPUT_CHUNK) socket.output.shrink_to_fit();
    } else if (socket.outputStart >= socket.output.size() / 2) {
        socket.output.erase(socket.output.begin(), socket.output.begin() + static_cast<long>(socket.outputStart));
        socket.outputStart = 0;
    }
    return true;
}

}  // namespace nl

using namespace nl;

NLboolean nlInit() {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    ++library.users;
    return NL_TRUE;
}

void nlShutdown() {
    Library& library = State();
    std::vector<std::shared_ptr<Socket>> sockets;
    {
        std::lock_guard<std::mutex> guard(library.lock);
        if (library.users == 0 || --library.users > 0) return;
        sockets.swap(library.sockets);
        ReleaseGroups(library);
        library.networkSelected = false;
        library.blockingIo = false;
        library.socketStats = false;
        library.backlog = SOMAXCONN;
        library.connectTimeoutMs = NL_DEFAULT_CONNECT_TIMEOUT_MS;
    }
    for (auto& socket : sockets)
        if (socket) CloseRecord(*socket, false);
}

NLboolean nlSelectNetwork(NLenum network) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (library.users == 0) {
        SetError(NL_NO_NETWORK);
        return NL_FALSE;
    }
    if (network != NL_IP) {
        SetError(NL_INVALID_ENUM);
        return NL_FALSE;
    }
    library.networkSelected = true;
    return NL_TRUE;
}

namespace {

bool* Switch(Library& library, NLenum name) {
    if (name == NL_BLOCKING_IO) return &library.blockingIo;
    if (name == NL_SOCKET_STATS) return &library.socketStats;
    SetError(NL_INVALID_ENUM);
    return nullptr;
}

NLboolean SetSwitch(NLenum name, bool on) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    bool* flag = Switch(library, name);
    if (!flag) return NL_FALSE;
    *flag = on;
    return NL_TRUE;
}

}  // namespace

NLboolean nlEnable(NLenum name) { return SetSwitch(name, true); }
NLboolean nlDisable(NLenum name) { return SetSwitch(name, false); }

NLboolean nlGetBoolean(NLenum name) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    bool* flag = Switch(library, name);
    return flag && *flag ? NL_TRUE : NL_FALSE;
}

NLboolean nlHint(NLenum name, NLint value) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (name == NL_LISTEN_BACKLOG && value > 0) library.backlog = value;
    else if (name == NL_CONNECT_TIMEOUT && value >= 0) library.connectTimeoutMs = value;
    else {
        SetError(NL_INVALID_ENUM);
        return NL_FALSE;
    }
    return NL_TRUE;
}

NLenum nlGetError() { return lastError; }
NLint nlGetSystemError() { return lastSystemError; }

NLsocket nlOpen(NLushort port, NLenum type) {
    if (!LibraryReady()) return NL_INVALID;
    if (type != NL_RELIABLE && type != NL_RELIABLE_PACKETS) {
        SetError(NL_INVALID_ENUM);
        return NL_INVALID;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetSystemError(errno);
        return NL_INVALID;
    }
    // A host that starts again on its port must not wait for the old
    // connections' TIME_WAIT to pass.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        SetSystemError(errno);
        close(fd);
        return NL_INVALID;
    }
    return Register(fd, type, nlGetBoolean(NL_BLOCKING_IO) != 0);
}

NLboolean nlListen(NLsocket handle) {
    auto socket = FindSocket(handle);
    if (!socket) return NL_FALSE;
    int backlog;
    {
        Library& library = State();
        std::lock_guard<std::mutex> guard(library.lock);
        backlog = library.backlog;
    }
    std::lock_guard<std::mutex> guard(socket->lock);
    if (listen(socket->fd, backlog) != 0) {
        SetSystemError(errno);
        return NL_FALSE;
    }
    socket->listening = true;
    return NL_TRUE;
}

NLsocket nlAcceptConnection(NLsocket handle) {
    auto listener = FindSocket(handle);
    if (!listener) return NL_INVALID;
    if (!listener->listening) {
        SetError(NL_NOT_LISTEN);
        return NL_INVALID;
    }
    for (;;) {
        const int fd = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            return Register(fd, listener->type, listener->blocking);
        }
        // A connection that was reset before it was taken is simply gone.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) {
            SetError(NL_NOT_LISTEN);
            return NL_INVALID;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetSystemError(errno);
            return NL_INVALID;
        }
        if (!listener->blocking) {
            SetError(NL_NO_PENDING);
            return NL_INVALID;
        }
        WaitForDescriptor(listener->fd, POLLIN, -1);
    }
}

NLboolean nlConnect(NLsocket handle, const NLaddress* address) {
    auto socket = FindSocket(handle);
    if (!socket) return NL_FALSE;
    if (!address) {
        SetError(NL_NULL_POINTER);
        return NL_FALSE;
    }
    if (!address->valid) {
        SetError(NL_BAD_ADDR);
        return NL_FALSE;
    }
    int timeoutMs;
    {
        Library& library = State();
        std::lock_guard<std::mutex> guard(library.lock);
        timeoutMs = library.connectTimeoutMs;
    }
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        if (socket->connectTimeoutMs >= 0) timeoutMs = socket->connectTimeoutMs;
    }
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address->host;
    target.sin_port = htons(address->port);
    int error = 0;
    if (connect(socket->fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) error = FinishConnect(socket->fd, timeoutMs);
    }
    if (error == ECONNREFUSED) SetError(NL_CON_REFUSED);
    else if (error == ETIMEDOUT) SetError(NL_TIMED_OUT);
    else if (error != 0) SetIoError(error);
    return error == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlClose(NLsocket handle) {
    std::shared_ptr<Socket> socket;
    {
        Library& library = State();
        std::lock_guard<std::mutex> guard(library.lock);
        if (handle >= 0 && static_cast<std::size_t>(handle) < library.sockets.size())
            socket.swap(library.sockets[handle]);
        if (socket) RemoveFromGroups(library, handle);
    }
    if (!socket) {
        SetError(NL_INVALID_SOCKET);
        return NL_FALSE;
    }
    CloseRecord(*socket, true);
    return NL_TRUE;
}

namespace {

// The socket behind `handle` when it is open and the caller's buffer makes
// sense, its lock taken in `guard`; null with the error set otherwise.
std::shared_ptr<Socket> OpenSocketLocked(NLsocket handle, bool bufferOk, std::unique_lock<std::mutex>& guard) {
    auto socket = FindSocket(handle);
    if (!socket) return nullptr;
    if (!bufferOk) {
        SetError(NL_NULL_POINTER);
        return nullptr;
    }
    guard = std::unique_lock<std::mutex>(socket->lock);
    if (socket->closed) {
        SetError(NL_INVALID_SOCKET);
        return nullptr;
    }
    return socket;
}

}  // namespace

NLint nlRead(NLsocket handle, NLvoid* buffer, NLint nbytes) {
    std::unique_lock<std::mutex> guard;
    auto socket = OpenSocketLocked(handle, buffer && nbytes >= 0, guard);
    if (!socket) return -1;
    if (socket->type != NL_RELIABLE_PACKETS) return ReadStream(guard, *socket, buffer, nbytes);
    // Reading is also when buffered output leaves: a reader never waits on it.
    FlushOutput(*socket);
    return ReadPacket(guard, *socket, buffer, nbytes);
}

NLint nlWrite(NLsocket handle, const NLvoid* buffer, NLint nbytes) {
    std::unique_lock<std::mutex> guard;
    auto socket = OpenSocketLocked(handle, (buffer || nbytes == 0) && nbytes >= 0, guard);
    if (!socket) return -1;
    if (socket->type != NL_RELIABLE_PACKETS) return WriteStream(guard, *socket, buffer, nbytes);
    return WritePacket(guard, *socket, buffer, nbytes);
}

NLboolean nlSetSocketOpt(NLsocket handle, NLenum name, NLint arg) {
    auto socket = FindSocket(handle);
    if (!socket) return NL_FALSE;
    std::lock_guard<std::mutex> guard(socket->lock);
    if (name == NL_BLOCKING_IO && (arg == NL_TRUE || arg == NL_FALSE)) socket->blocking = arg == NL_TRUE;
    else if (name == NL_CONNECT_TIMEOUT && arg >= -1) socket->connectTimeoutMs = arg;
    else if (name == NL_IO_TIMEOUT && arg >= -1) socket->ioTimeoutMs = arg;
    else {
        SetError(NL_INVALID_ENUM);
        return NL_FALSE;
    }
    return NL_TRUE;
}

NLboolean nlOpenPair(NLenum type, NLsocket pair[2]) {
    if (!LibraryReady()) return NL_FALSE;
    if (type != NL_RELIABLE && type != NL_RELIABLE_PACKETS) {
        SetError(NL_INVALID_ENUM);
        return NL_FALSE;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        SetSystemError(errno);
        return NL_FALSE;
    }
    const bool blocking = nlGetBoolean(NL_BLOCKING_IO) != 0;
    const NLsocket first = Register(fds[0], type, blocking);
    if (first == NL_INVALID) {
        close(fds[1]);
        return NL_FALSE;
    }
    const NLsocket second = Register(fds[1], type, blocking);
    if (second == NL_INVALID) {
        nlClose(first);
        return NL_FALSE;
    }
    pair[0] = first;
    pair[1] = second;
    return NL_TRUE;
}
