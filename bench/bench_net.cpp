// Network sessions on loopback: request round trips, texts per second into a
// host's local player, a text to all reaching 99 consoles, 100 consoles
// joining at once, and what an idle session costs. The other consoles are raw sockets in this process; the
// host runs through the session commands and its network thread. Also the
// socket layer alone: a peer that stops reading, its outgoing buffer filled
// with small packets.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/network_session.h"
#include "net/nl.h"
#include "net/session_commands.h"
#include "tests/net/raw_peer.h"

namespace {

using rawpeer::Message;
using rawpeer::Peer;
using rawpeer::Received;

EngineString Str(const std::string& text) { return EngineString(text.c_str()); }

int64_t NowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// A hosted session with the host's player 101 and its request channel.
struct Host {
    int port = 0;
    Host() {
        networkSession = NewNetworkSession();
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t size = sizeof address;
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
            close(fd);
            const int candidate = ntohs(address.sin_port);
            if (HostSession(Str(std::to_string(candidate))) == 1.0) port = candidate;
        }
        CreateLocalPlayer(Str("Host"));
        RequestPlayerCount();
    }
    ~Host() {
        DeleteNetworkSession(networkSession);
        networkSession = nullptr;
    }
};

double Percentile(std::vector<int64_t> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return static_cast<double>(samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))]);
}

void ReportLatency(benchmark::State& state, const std::vector<int64_t>& samples) {
    state.counters["p50_us"] = Percentile(samples, 0.50);
    state.counters["p99_us"] = Percentile(samples, 0.99);
    state.counters["max_us"] = Percentile(samples, 1.0);
}

// The hosting console's own RequestPlayerCount: its connection, the host's
// thread, the answer back, and the command's polling.
void BM_RequestRoundTripCommand(benchmark::State& state) {
    Host host;
    std::vector<int64_t> samples;
    for (auto _ : state) {
        const int64_t start = NowUs();
        if (RequestPlayerCount() != 1.0) state.SkipWithError("no answer");
        samples.push_back(NowUs() - start);
    }
    ReportLatency(state, samples);
}
BENCHMARK(BM_RequestRoundTripCommand)->Iterations(5000)->UseRealTime();

// Another console's request, answered by the host's thread.
void BM_RequestRoundTripPeer(benchmark::State& state) {
    Host host;
    Peer peer;
    peer.Connect(host.port);
    const int32_t channel = peer.AnnounceAndWait("", true);
    std::vector<int64_t> samples;
    Received answer;
    for (auto _ : state) {
        const int64_t start = NowUs();
        if (!peer.Ask(101, channel, {}, answer)) state.SkipWithError("no answer");
        samples.push_back(NowUs() - start);
    }
    ReportLatency(state, samples);
}
BENCHMARK(BM_RequestRoundTripPeer)->Iterations(5000)->UseRealTime();

// Texts from another console to the host's player, taken by ReceiveMessage,
// in windows the player's queue holds.
void BM_TextsFromPeerToHostPlayer(benchmark::State& state) {
    constexpr int WINDOW = 512;
    Host host;
    Peer peer;
    peer.Connect(host.port);
    const int32_t id = peer.AnnounceAndWait("Writer");
    rawpeer::Bytes window;
    for (int i = 0; i < WINDOW; ++i) {
        const rawpeer::Bytes one = rawpeer::Frame(Message(3, 11, 101, id, rawpeer::TextPayload("hello world")));
        window.insert(window.end(), one.begin(), one.end());
    }
    const EngineString player = Str("101");
    int64_t received = 0;
    for (auto _ : state) {
        peer.SendRaw(window);
        for (int got = 0; got < WINDOW;)
            if (ReceiveMessage(player).Length() > 0) ++got;
        received += WINDOW;
    }
    state.counters["texts_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextsFromPeerToHostPlayer)->Iterations(200)->UseRealTime();

// The host's player writes to all; the time until each of 99 consoles has
// its copy. The table holds them and the host's own connection.
void BM_TextToAllReaches99Peers(benchmark::State& state) {
    Host host;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < MAX_PEER_CONNECTIONS - 1; ++i) {
        peers.emplace_back(new Peer());
        peers.back()->Connect(host.port);
        if (peers.back()->AnnounceAndWait("P" + std::to_string(i)) <= 0) state.SkipWithError("not registered");
    }
    std::vector<int64_t> samples;
    Received text;
    for (auto _ : state) {
        const int64_t start = NowUs();
        SendTextMessage(Str("101"), Str("0"), Str("to everyone"));
        for (auto& peer : peers)
            if (!peer->NextOfType(3, text)) state.SkipWithError("a console got nothing");
        samples.push_back(NowUs() - start);
    }
    ReportLatency(state, samples);
}
BENCHMARK(BM_TextToAllReaches99Peers)->Iterations(200)->UseRealTime();

// 99 consoles connect and announce at once beside the host's own: the time
// until all have their ids; then one more connection is closed at once.
void BM_HundredConsolesJoin(benchmark::State& state) {
    std::vector<int64_t> samples;
    int closedCleanly = 0;
    for (auto _ : state) {
        Host host;
        std::vector<std::unique_ptr<Peer>> peers;
        const int64_t start = NowUs();
        for (int i = 0; i < MAX_PEER_CONNECTIONS - 1; ++i) {
            peers.emplace_back(new Peer());
            peers.back()->Connect(host.port);
            peers.back()->Send(rawpeer::Announce("P" + std::to_string(i)));
        }
        Received id;
        for (auto& peer : peers)
            if (!peer->NextOfType(2, id)) state.SkipWithError("no id");
        samples.push_back(NowUs() - start);
        Peer extra;
        extra.Connect(host.port);
        if (extra.ClosedByPeer()) ++closedCleanly;
    }
    state.counters["all_ids_ms"] = Percentile(samples, 0.5) / 1000.0;
    state.counters["worst_ms"] = Percentile(samples, 1.0) / 1000.0;
    state.counters["extra_closed"] = closedCleanly == static_cast<int>(samples.size()) ? 1 : 0;
}
BENCHMARK(BM_HundredConsolesJoin)->Iterations(20)->UseRealTime();

// A hosted session with a player and nothing to do: the share of one core
// its network thread uses (the main thread sleeps), and its rounds.
void BM_IdleHostedSession(benchmark::State& state) {
    constexpr int SECONDS = 2;
    Host host;
    double cpuSeconds = 0, wallSeconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        timespec cpu0, cpu1;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        const int64_t start = NowUs();
        nlMutexLock(&networkSession->mutex);
        const int rounds0 = networkSession->counts.rounds;
        nlMutexUnlock(&networkSession->mutex);
        sleep(SECONDS);
        nlMutexLock(&networkSession->mutex);
        rounds += networkSession->counts.rounds - rounds0;
        nlMutexUnlock(&networkSession->mutex);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        wallSeconds += static_cast<double>(NowUs() - start) / 1e6;
        cpuSeconds += static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) +
                      static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    }
    state.counters["cpu_percent"] = 100.0 * cpuSeconds / wallSeconds;
    state.counters["rounds_per_s"] = rounds / wallSeconds;
}
BENCHMARK(BM_IdleHostedSession)->Iterations(3)->UseRealTime();

// A peer that reads nothing: 20-byte packets (a message's least) go to it
// until the socket's outgoing buffer is at its cap. The time of one fill,
// from the first packet to the refused one.
void BM_FillPendingOutputOfASilentPeer(benchmark::State& state) {
    constexpr NLint PACKET = NET_MIN_MESSAGE_SIZE;
    const char packet[PACKET] = {};
    if (!nlInit() || !nlSelectNetwork(NL_IP)) state.SkipWithError("no network library");
    int64_t packets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NLsocket pair[2];
        if (!nlOpenPair(NL_RELIABLE_PACKETS, pair)) state.SkipWithError("no socket pair");
        state.ResumeTiming();
        while (nlWrite(pair[0], packet, PACKET) == PACKET) ++packets;
        state.PauseTiming();
        if (nlGetError() != NL_BUFFER_SIZE) state.SkipWithError("the buffer did not reach its cap");
        nlClose(pair[0]);
        nlClose(pair[1]);
        state.ResumeTiming();
    }
    nlShutdown();
    state.counters["packets_per_fill"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FillPendingOutputOfASilentPeer)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
