// A web server for the download's tests, written straight on POSIX sockets
// on the loopback: it accepts one connection, records the request up to its
// empty line, then plays a script of sends, pauses, an orderly close, a reset,
// a wait for the client to give up or a drip of bytes that never ends, and
// closes in order after the last step. Every wait has a bound and Finish stops it, so it always ends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raw_peer.h"

namespace httptest {

struct Step {
    enum Kind { SEND, PAUSE, CLOSE, RESET, WAIT_FOR_CLIENT, DRIP } kind;
    std::string bytes;
    int ms;
};

inline Step Send(std::string bytes) { return {Step::SEND, std::move(bytes), 0}; }
// Only for time-outs a test has lowered below it; Finish ends it early.
inline Step Pause(int ms) { return {Step::PAUSE, "", ms}; }
inline Step Close() { return {Step::CLOSE, "", 0}; }
inline Step Reset() { return {Step::RESET, "", 0}; }
// Says nothing more until the client closes its end.
inline Step WaitForClient() { return {Step::WAIT_FOR_CLIENT, "", 0}; }
// One byte every `ms`, never silent for longer, until the client closes its
// end: only a limit on the whole download ends it.
inline Step Drip(int ms) { return {Step::DRIP, "x", ms}; }

// A bound port that nobody listens on: connecting to it is refused at once.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A listener that never accepts, its queue filled by connections of its own:
// the kernel drops further connection attempts, so connecting to it waits
// until the client gives up.
class FullListener {
public:
    explicit FullListener(int fillers = 4) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < fillers; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), size);
            fillers_.push_back(filler);
        }
    }
    ~FullListener() {
        for (int filler : fillers_) close(filler);
        close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

class ScriptServer {
public:
    explicit ScriptServer(std::vector<Step> script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || pipe2(stop_, O_CLOEXEC) != 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, SOMAXCONN) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    ~ScriptServer() {
        Finish();
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
    }

    int Port() const { return port_; }  // 0 when the server could not start

    // Stops whatever is left of the script and ends the server; afterwards
    // Request and Connected answer.
    void Finish() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        if (write(stop_[1], &byte, 1) != 1) return;
        thread_.join();
    }
    const std::string& Request() {
        Finish();
        return request_;
    }
    bool Connected() {
        Finish();
        return connected_;
    }

private:
    // Waits for the descriptor or the stop: false on the stop or the bound.
    bool WaitFor(int fd, short events, int boundMs = rawpeer::WAIT_MS) {
        pollfd entries[2] = {{fd, events, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            const int ready = poll(entries, 2, boundMs);
            if (ready < 0 && errno == EINTR) continue;
            return ready > 0 && !(entries[1].revents & POLLIN);
        }
    }

    // Waits the time out, or less when the stop comes: true then.
    bool StopWithin(int ms) {
        pollfd entry = {stop_[0], POLLIN, 0};
        int ready;
        do ready = poll(&entry, 1, ms);
        while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    void Run() {
        int fd = -1;
        while (fd < 0 && WaitFor(listener_, POLLIN))
            fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A client that came just before the stop still counts.
        if (fd < 0) fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        connected_ = true;
        if (ReadRequest(fd) && Play(fd)) CloseInOrder(fd);
    }

    bool ReadRequest(int fd) {
        char chunk[4096];
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0)
                request_.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR) || !WaitFor(fd, POLLIN)) {
                close(fd);
                return false;
            }
        }
        return true;
    }

    // False when the connection is gone (closed here or broken).
    bool Play(int fd) {
        for (const Step& step : script_) {
            switch (step.kind) {
                case Step::SEND:
                    if (SendAll(fd, step.bytes)) break;
                    close(fd);
                    return false;
                case Step::PAUSE:
                    // Only the stop cuts it short.
                    if (!StopWithin(step.ms)) break;
                    close(fd);
                    return false;
                case Step::CLOSE: CloseInOrder(fd); return false;
                case Step::RESET: ResetConnection(fd); return false;
                case Step::WAIT_FOR_CLIENT:
                    DrainUntilClosed(fd);
                    close(fd);
                    return false;
                case Step::DRIP:
                    while (SendAll(fd, step.bytes) && !StopWithin(step.ms)) {
                    }
                    close(fd);
                    return false;
            }
        }
        return true;
    }

    bool SendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if ((errno != EAGAIN && errno != EINTR) || !WaitFor(fd, POLLOUT))
                return false;
        }
        return true;
    }

    // Reads and drops until the client's end comes (or the stop or bound).
    void DrainUntilClosed(int fd) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            if (n < 0 && !WaitFor(fd, POLLIN)) return;
        }
    }

    // The end of the reply as a server sends it: its own end first, then
    // the client's, so nothing unread turns the close into a reset.
    void CloseInOrder(int fd) {
        shutdown(fd, SHUT_WR);
        DrainUntilClosed(fd);
        close(fd);
    }

    static void ResetConnection(int fd) {
        const linger now = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(fd);
    }

    std::vector<Step> script_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::string request_;
    bool connected_ = false;
};

}  // namespace httptest
