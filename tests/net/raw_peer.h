// A second console for tests, written straight on POSIX sockets: it frames
// and parses the wire bytes itself, so it checks the session code against the
// protocol rather than against its own structures. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<uint8_t>;

// Generous bound for every wait on the code under test: a loaded machine
// (sanitizers, two cores) is slow, never this slow.
constexpr int WAIT_MS = 20000;

inline int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Checks the condition each time the descriptor is ready as asked (POLLIN,
// POLLOUT), until it holds; false when it still does not at the bound.
template <class Condition>
bool UntilReady(int fd, short events, Condition condition, int boundMs = WAIT_MS) {
    const int64_t end = NowMs() + boundMs;
    for (;;) {
        if (condition()) return true;
        const int64_t left = end - NowMs();
        if (left <= 0) return false;
        pollfd entry = {fd, events, 0};
        poll(&entry, 1, static_cast<int>(left));
    }
}

inline int OpenDescriptorCount() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    while (readdir(folder)) ++count;
    closedir(folder);
    return count;
}

inline void PutInt32(Bytes& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline int32_t GetInt32(const Bytes& in, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A message's wire bytes: header, payload, then the three bytes after it.
inline Bytes Message(uint8_t type, int32_t length, int32_t destination, int32_t sender, const Bytes& payload = {}) {
    Bytes out;
    for (char c : {'M', 'R', 'V', 'N'}) out.push_back(static_cast<uint8_t>(c));
    out.push_back(type);
    PutInt32(out, length);
    PutInt32(out, destination);
    PutInt32(out, sender);
    out.insert(out.end(), payload.begin(), payload.end());
    out.resize(out.size() + 3, 0);
    return out;
}

inline Bytes IntPayload(int32_t value) {
    Bytes out;
    PutInt32(out, value);
    return out;
}

inline Bytes TextPayload(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The 152-byte player record of an announce.
inline Bytes PlayerRecord(const std::string& name, bool requestChannel = false, std::size_t nameBytes = 0) {
    Bytes out;
    PutInt32(out, 7);   // the sender's own socket: the host ignores it
    PutInt32(out, -1);  // not yet an id
    out.push_back(requestChannel ? 1 : 0);
    out.push_back(0);
    Bytes field(128, 0);
    std::memcpy(field.data(), name.data(), std::min(name.size(), nameBytes ? nameBytes : std::size_t(127)));
    out.insert(out.end(), field.begin(), field.end());
    out.resize(152, 0);
    return out;
}

inline Bytes Announce(const std::string& name, bool requestChannel = false) {
    return Message(1, 152, 0, 0, PlayerRecord(name, requestChannel));
}

// The library's framing: 'N' 'L', a 16-bit big-endian length, the data.
inline Bytes Frame(const Bytes& data, uint8_t id0 = 'N', uint8_t id1 = 'L') {
    Bytes out(4 + data.size());
    out[0] = id0;
    out[1] = id1;
    out[2] = static_cast<uint8_t>(data.size() >> 8);
    out[3] = static_cast<uint8_t>(data.size() & 0xFF);
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

struct Received {
    uint8_t type = 0;
    int32_t length = 0, destination = 0, sender = 0;
    Bytes bytes;  // the whole packet
    int32_t IntPayload() const { return bytes.size() >= 21 ? GetInt32(bytes, 17) : 0; }
    std::string Text() const {
        std::string text;
        for (std::size_t i = 17; i < bytes.size() && bytes[i]; ++i) text += static_cast<char>(bytes[i]);
        return text;
    }
};

class Peer {
public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { Close(); }

    // receiveBuffer > 0 shrinks the kernel's receive buffer before connecting.
    bool Connect(int port, int receiveBuffer = 0) { return Open(receiveBuffer) && ConnectOpened(port); }
    // The socket alone, to connect later without needing a new descriptor.
    bool Open(int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    bool ConnectOpened(int port) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        input_.clear();
    }
    // Closes with a reset instead of the orderly end.
    void Reset() {
        linger hard = {1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    int fd() const { return fd_; }
    void Adopt(int fd) {
        Close();
        fd_ = fd;
    }

    bool SendRaw(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Send(const Bytes& message) { return SendRaw(Frame(message)); }

    // The next packet within the bound; false on timeout or end of stream.
    bool Next(Received& out, int boundMs = WAIT_MS) {
        const int64_t end = NowMs() + boundMs;
        for (;;) {
            if (TakePacket(out)) return true;
            const int64_t left = end - NowMs();
            if (left <= 0 || !Fill(static_cast<int>(left))) return false;
        }
    }
    // The next packet of that type, skipping others.
    bool NextOfType(uint8_t type, Received& out, int boundMs = WAIT_MS) {
        const int64_t end = NowMs() + boundMs;
        while (Next(out, static_cast<int>(std::max<int64_t>(0, end - NowMs()))))
            if (out.type == type) return true;
        return false;
    }
    // True once the host has closed the connection (within the bound).
    bool ClosedByPeer(int boundMs = WAIT_MS) {
        const int64_t end = NowMs() + boundMs;
        for (;;) {
            input_.clear();
            pollfd entry = {fd_, POLLIN, 0};
            const int64_t left = end - NowMs();
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
            uint8_t chunk[4096];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
        }
    }

    // Announces a player and returns the id the host gives (0 when none came).
    int32_t AnnounceAndWait(const std::string& name, bool requestChannel = false) {
        if (!Send(Announce(name, requestChannel))) return 0;
        Received answer;
        if (!NextOfType(2, answer)) return 0;
        return answer.destination;
    }
    // A request from this console's request channel; the answer's packet.
    bool Ask(uint8_t type, int32_t channel, const Bytes& payload, Received& answer, int boundMs = WAIT_MS) {
        if (!Send(Message(type, static_cast<int32_t>(payload.size()), 0, channel, payload))) return false;
        return NextOfType(type, answer, boundMs);
    }

private:
    bool TakePacket(Received& out) {
        if (input_.size() < 4) return false;
        const std::size_t length = static_cast<std::size_t>(input_[2]) << 8 | input_[3];
        if (input_.size() < 4 + length) return false;
        out.bytes.assign(input_.begin() + 4, input_.begin() + 4 + static_cast<long>(length));
        input_.erase(input_.begin(), input_.begin() + 4 + static_cast<long>(length));
        if (out.bytes.size() >= 17) {
            out.type = out.bytes[4];
            out.length = GetInt32(out.bytes, 5);
            out.destination = GetInt32(out.bytes, 9);
            out.sender = GetInt32(out.bytes, 13);
        }
        return true;
    }
    bool Fill(int boundMs) {
        pollfd entry = {fd_, POLLIN, 0};
        if (poll(&entry, 1, boundMs) <= 0) return false;
        uint8_t chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        input_.insert(input_.end(), chunk, chunk + n);
        return true;
    }

    int fd_ = -1;
    Bytes input_;
};

}  // namespace rawpeer
