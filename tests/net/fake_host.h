// A host for tests, written straight on POSIX sockets: it accepts one
// console, records every packet it sends and answers as the protocol says
// (ids from 201; a count of 7, id 301, the name "Zed", join 1), so that the
// commands of a joining console can be checked byte for byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "raw_peer.h"

namespace rawpeer {

class FakeHost {
public:
    ~FakeHost() { Stop(); }

    // Listens on the loopback port (0: any); false when the port is taken.
    bool Listen(int port) {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        socklen_t size = sizeof address;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        return listen(listenFd_, 8) == 0;
    }
    int port() const { return port_; }

    // silent: nothing is ever answered.
    void Start(bool silent = false) {
        silent_ = silent;
        thread_ = std::thread([this] { Serve(); });
    }
    // From now on announces are held until n of them wait, then answered
    // together in order.
    void HoldAnnounces(int n) { holdUntil_ = n; }
    // Answers the held announces now (from any thread), and later ones at once.
    void ReleaseAnnounces() { holdUntil_ = 0; }
    // Every answer to a count request is preceded by a stray name answer.
    void SendStrayAnswers() { stray_ = true; }
    // While paused nothing more is read: what the console sends fills the
    // kernel's buffers and then its own.
    void PauseReading(bool paused) { paused_ = paused; }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        console_.Close();
    }
    std::vector<Received> Packets() {
        std::lock_guard<std::mutex> guard(lock_);
        return packets_;
    }
    // Whether more than `index` packets came within the bound.
    bool PacketArrived(std::size_t index, int boundMs = WAIT_MS) {
        std::unique_lock<std::mutex> guard(lock_);
        return arrived_.wait_for(guard, std::chrono::milliseconds(boundMs), [&] { return packets_.size() > index; });
    }
    // Whether a packet of exactly these bytes came within the bound.
    bool PacketCame(const Bytes& bytes, int boundMs = WAIT_MS) {
        std::unique_lock<std::mutex> guard(lock_);
        return arrived_.wait_for(guard, std::chrono::milliseconds(boundMs), [&] {
            for (const Received& packet : packets_)
                if (packet.bytes == bytes) return true;
            return false;
        });
    }
    // Sends raw bytes to the console (from the test thread).
    void SendToConsole(const Bytes& message) {
        std::lock_guard<std::mutex> guard(sendLock_);
        console_.Send(message);
    }

private:
    void Serve() {
        pollfd entry = {listenFd_, POLLIN, 0};
        while (!stop_ && poll(&entry, 1, 20) <= 0) {
        }
        if (stop_) return;
        console_.Adopt(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        std::vector<Received> held;
        while (!stop_) {
            Received packet;
            if (paused_) {
                poll(nullptr, 0, 20);
                continue;
            }
            if (console_.Next(packet, 20)) {
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    packets_.push_back(packet);
                }
                arrived_.notify_all();
                if (packet.type == 1) held.push_back(packet);
                else Answer(packet);
            }
            // The hold ends before the answers go: a hold that a test sets
            // once it has its answer is never undone here.
            if (!held.empty() && static_cast<int>(held.size()) >= holdUntil_) {
                holdUntil_ = 0;
                for (const Received& announce : held) Answer(announce);
                held.clear();
            }
        }
    }
    void Answer(const Received& packet) {
        if (silent_) return;
        std::lock_guard<std::mutex> guard(sendLock_);
        switch (packet.type) {
        case 1: console_.Send(Message(2, 0, nextId_++, 0)); break;
        case 101:
            if (stray_) console_.Send(Message(103, 3, packet.sender, 0, TextPayload("Zed")));
            console_.Send(Message(101, 4, packet.sender, 0, IntPayload(7))); break;
        case 102: console_.Send(Message(102, 4, packet.sender, 0, IntPayload(301))); break;
        case 103: console_.Send(Message(103, 3, packet.sender, 0, TextPayload("Zed"))); break;
        case 104: console_.Send(Message(104, 4, packet.sender, 0, IntPayload(1))); break;
        default: break;
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    int32_t nextId_ = 201;
    std::atomic<bool> stop_{false}, silent_{false}, stray_{false}, paused_{false};
    std::atomic<int> holdUntil_{0};
    std::thread thread_;
    std::mutex lock_, sendLock_;
    std::condition_variable arrived_;
    std::vector<Received> packets_;
    Peer console_;
};

}  // namespace rawpeer
