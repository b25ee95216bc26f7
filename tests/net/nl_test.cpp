// The network library layer: packet framing on the wire, one packet per
// read, skipped packets that keep the stream, ends of streams, the bounded
// outgoing buffer, atomic frames between threads, blocking per socket and
// each socket's own options, counted start-up, per-thread errors, groups,
// addresses and connecting.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/nl.h"
#include "raw_peer.h"

using rawpeer::Bytes;
using rawpeer::Frame;
using rawpeer::UntilReady;

namespace {

class NlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nlInit());
        ASSERT_TRUE(nlSelectNetwork(NL_IP));
    }
    void TearDown() override { nlShutdown(); }

    // A connected pair: [0] read and written through the library, [1] raw.
    void OpenPair(NLenum type = NL_RELIABLE_PACKETS) { ASSERT_TRUE(nlOpenPair(type, pair)); }
    void SendRaw(const Bytes& bytes) {
        ASSERT_EQ(send(pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    Bytes ReadRaw() {
        Bytes bytes;
        uint8_t chunk[4096];
        ssize_t n;
        while ((n = recv(pair[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        return bytes;
    }
    // The next read that is not "nothing yet", within the bound.
    NLint ReadSome(NLsocket socket, char* buffer, NLint size) {
        NLint n = 0;
        UntilReady(socket, POLLIN, [&] { return (n = nlRead(socket, buffer, size)) != 0; });
        return n;
    }
    // Whether the socket sent everything it buffered within the bound: the
    // write-status poll sends more whenever the peer has room.
    bool AllSent(NLsocket socket) {
        const NLint group = nlGroupCreate();
        nlGroupAddSocket(group, socket);
        const int64_t end = rawpeer::NowMs() + rawpeer::WAIT_MS;
        NLsocket ready;
        NLint count = 0;
        for (int64_t left = rawpeer::WAIT_MS; count == 0 && left > 0; left = end - rawpeer::NowMs())
            count = nlPollGroup(group, NL_WRITE_STATUS, &ready, 1, static_cast<NLint>(left));
        nlGroupDestroy(group);
        return count == 1;
    }
    std::string ReadPacket(NLint size = 1044) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const NLint n = ReadSome(pair[0], buffer.data(), size);
        return n < 0 ? "<error>" : std::string(buffer.data(), static_cast<std::size_t>(n));
    }

    NLsocket pair[2] = {NL_INVALID, NL_INVALID};
};

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(NlTest, APacketIsFramedAsNLLengthAndDataInOneSend) {
    OpenPair();
    EXPECT_EQ(nlWrite(pair[0], "abc", 3), 3);
    EXPECT_EQ(ReadRaw(), (Bytes{'N', 'L', 0, 3, 'a', 'b', 'c'}));
    const std::string big(300, 'x');
    EXPECT_EQ(nlWrite(pair[0], big.data(), 300), 300);
    EXPECT_EQ(ReadRaw(), Frame(Data(big)));
    EXPECT_EQ(nlWrite(pair[0], big.data(), 0), 0);
    EXPECT_EQ(ReadRaw(), (Bytes{'N', 'L', 0, 0}));
    // Longer than the 16-bit length can say.
    std::vector<char> huge(NL_MAX_PACKET_LENGTH + 1);
    EXPECT_EQ(nlWrite(pair[0], huge.data(), NL_MAX_PACKET_LENGTH + 1), -1);
    EXPECT_EQ(nlGetError(), NL_PACKET_SIZE);
}

TEST_F(NlTest, AStreamSocketHasNoFraming) {
    OpenPair(NL_RELIABLE);
    EXPECT_EQ(nlWrite(pair[0], "abc", 3), 3);
    EXPECT_EQ(ReadRaw(), Data("abc"));
    SendRaw(Data("hello"));
    char buffer[3];
    EXPECT_EQ(ReadSome(pair[0], buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
}

TEST_F(NlTest, OneReadReturnsOnePacket) {
    OpenPair();
    Bytes both = Frame(Data("first"));
    const Bytes second = Frame(Data("second"));
    both.insert(both.end(), second.begin(), second.end());
    SendRaw(both);
    EXPECT_EQ(ReadPacket(), "first");
    EXPECT_EQ(ReadPacket(), "second");
    char buffer[16];
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 0);
    // A packet that arrives in pieces comes out whole.
    const Bytes third = Frame(Data("third"));
    SendRaw(Bytes(third.begin(), third.begin() + 3));
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 0);
    SendRaw(Bytes(third.begin() + 3, third.end()));
    EXPECT_EQ(ReadPacket(), "third");
}

TEST_F(NlTest, SkippedPacketsKeepTheStream) {
    const struct {
        const char* what;
        Bytes frame;
        NLenum error;
    } cases[] = {
        {"longer than the buffer", Frame(Bytes(2000, 'z')), NL_BUFFER_SIZE},
        {"bad frame id", Frame(Data("evil"), 'X', 'Y'), NL_PACKET_SYNC},
        {"bad id, long", Frame(Bytes(5000, 'q'), 'N', 'N'), NL_PACKET_SYNC},
    };
    for (const auto& c : cases) {
        OpenPair();
        Bytes stream = c.frame;
        const Bytes after = Frame(Data("after"));
        stream.insert(stream.end(), after.begin(), after.end());
        // In two pieces, cut inside the skipped packet.
        SendRaw(Bytes(stream.begin(), stream.begin() + 6));
        char buffer[1044];
        EXPECT_EQ(ReadSome(pair[0], buffer, sizeof buffer), -1) << c.what;
        EXPECT_EQ(nlGetError(), c.error) << c.what;
        SendRaw(Bytes(stream.begin() + 6, stream.end()));
        EXPECT_EQ(ReadPacket(), "after") << c.what;
        nlClose(pair[0]);
        nlClose(pair[1]);
    }
}

TEST_F(NlTest, TheEndOfTheStreamComesAfterWhatWasBeforeIt) {
    OpenPair();
    Bytes stream = Frame(Data("last"));
    const Bytes cut = Frame(Bytes(100, 'c'));
    stream.insert(stream.end(), cut.begin(), cut.begin() + 14);  // a packet cut by the close
    SendRaw(stream);
    nlClose(pair[1]);
    EXPECT_EQ(ReadPacket(), "last");
    char buffer[1044];
    EXPECT_EQ(ReadSome(pair[0], buffer, sizeof buffer), -1);
    EXPECT_EQ(nlGetError(), NL_MESSAGE_END);
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), -1);  // and stays ended
    EXPECT_EQ(nlGetError(), NL_MESSAGE_END);
}

TEST_F(NlTest, AResetIsADisconnect) {
    const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_NE(listener, NL_INVALID);
    ASSERT_TRUE(nlListen(listener));
    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(listener, &address));
    rawpeer::Peer peer;
    ASSERT_TRUE(peer.Connect(address.port));
    NLsocket accepted = NL_INVALID;
    ASSERT_TRUE(UntilReady(listener, POLLIN, [&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; }));
    peer.Reset();
    char buffer[64];
    EXPECT_EQ(ReadSome(accepted, buffer, sizeof buffer), -1);
    EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
}

TEST_F(NlTest, OutgoingBufferIsBoundedAndKeepsWholePackets) {
    OpenPair();
    // Nobody reads [1]: the kernel fills, then the socket's own buffer, then
    // writes fail instead of waiting or growing.
    const std::vector<char> packet(1000, 'p');
    int accepted = 0;
    while (nlWrite(pair[0], packet.data(), 1000) == 1000) ++accepted;
    EXPECT_EQ(nlGetError(), NL_BUFFER_SIZE);
    EXPECT_GT(accepted, NL_MAX_PENDING_OUTPUT / 1004 - 1);
    // Every accepted packet arrives whole once the reader reads: the
    // library sends its buffer whenever the socket is used.
    std::size_t received = 0;
    Bytes stream;
    // Read first, then send more: what was sent is then always readable.
    ASSERT_TRUE(UntilReady(pair[1], POLLIN, [&] {
        const Bytes more = ReadRaw();
        stream.insert(stream.end(), more.begin(), more.end());
        received = stream.size();
        char ignored[4];
        nlRead(pair[0], ignored, sizeof ignored);
        return received >= static_cast<std::size_t>(accepted) * 1004;
    }));
    EXPECT_EQ(received, static_cast<std::size_t>(accepted) * 1004);
    for (int i = 0; i < accepted; ++i) {
        ASSERT_EQ(stream[i * 1004], 'N');
        ASSERT_EQ(stream[i * 1004 + 2] * 256 + stream[i * 1004 + 3], 1000);
    }
}

TEST_F(NlTest, FramesFromTwoThreadsNeverInterleave) {
    OpenPair();
    constexpr int PER_THREAD = 2000;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::vector<std::string> got;
    std::thread reader([&] {
        char buffer[1044];
        while (static_cast<int>(got.size()) < 2 * PER_THREAD) {
            const NLint n = nlRead(pair[1], buffer, sizeof buffer);
            if (n > 0) got.emplace_back(buffer, static_cast<std::size_t>(n));
            if (n < 0) break;
        }
        done.set_value();
    });
    auto writer = [&](char mark) {
        const std::string packet(900, mark);
        for (int i = 0; i < PER_THREAD;) {
            if (nlWrite(pair[0], packet.data(), 900) == 900) ++i;
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    ASSERT_TRUE(AllSent(pair[0]));
    ASSERT_EQ(finished.wait_for(std::chrono::milliseconds(rawpeer::WAIT_MS)), std::future_status::ready);
    reader.join();
    ASSERT_EQ(got.size(), 2u * PER_THREAD);
    for (const std::string& packet : got)
        ASSERT_TRUE(packet == std::string(900, 'a') || packet == std::string(900, 'b'));
}

TEST_F(NlTest, EachSocketKeepsTheBlockingModeItWasOpenedWith) {
    ASSERT_TRUE(nlEnable(NL_BLOCKING_IO));
    NLsocket blocking[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, blocking));
    ASSERT_TRUE(nlDisable(NL_BLOCKING_IO));
    OpenPair();
    char buffer[16];
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 0);  // nothing: at once
    // The blocking socket waits for its packet, however late it is written.
    std::thread writer([&] { nlWrite(blocking[1], "late", 4); });
    EXPECT_EQ(nlRead(blocking[0], buffer, sizeof buffer), 4);
    writer.join();
    EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST_F(NlTest, ASocketsOwnOptionsLeaveEveryOtherSocketAsItWas) {
    OpenPair(NL_RELIABLE);
    ASSERT_TRUE(nlSetSocketOpt(pair[0], NL_BLOCKING_IO, NL_TRUE));
    ASSERT_TRUE(nlSetSocketOpt(pair[0], NL_IO_TIMEOUT, 50));
    EXPECT_FALSE(nlGetBoolean(NL_BLOCKING_IO));
    char buffer[16];
    // The blocking end waits, and gives up once its time-out has passed.
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), -1);
    EXPECT_EQ(nlGetError(), NL_TIMED_OUT);
    SendRaw(Data("late"));
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 4);
    // Its partner and a socket opened now never wait.
    EXPECT_EQ(nlRead(pair[1], buffer, sizeof buffer), 0);
    NLsocket other[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, other));
    EXPECT_EQ(nlRead(other[0], buffer, sizeof buffer), 0);
    ASSERT_TRUE(nlSetSocketOpt(pair[0], NL_BLOCKING_IO, NL_FALSE));
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 0);

    const struct {
        NLsocket socket;
        NLenum name;
        NLint arg;
        NLenum error;
    } refused[] = {
        {pair[0], NL_SOCKET_STATS, 1, NL_INVALID_ENUM},
        {pair[0], NL_BLOCKING_IO, 2, NL_INVALID_ENUM},
        {pair[0], NL_IO_TIMEOUT, -2, NL_INVALID_ENUM},
        {pair[0], NL_CONNECT_TIMEOUT, -2, NL_INVALID_ENUM},
        {9999, NL_BLOCKING_IO, NL_TRUE, NL_INVALID_SOCKET},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(nlSetSocketOpt(r.socket, r.name, r.arg));
        EXPECT_EQ(nlGetError(), r.error);
    }
}

TEST_F(NlTest, ABlockingWriteGivesUpAfterItsTimeOut) {
    OpenPair(NL_RELIABLE);
    ASSERT_TRUE(nlSetSocketOpt(pair[0], NL_BLOCKING_IO, NL_TRUE));
    ASSERT_TRUE(nlSetSocketOpt(pair[0], NL_IO_TIMEOUT, 50));
    // Far more than the pair's buffers hold, and nobody reads.
    const std::vector<char> block(4 << 20);
    EXPECT_EQ(nlWrite(pair[0], block.data(), static_cast<NLint>(block.size())), -1);
    EXPECT_EQ(nlGetError(), NL_TIMED_OUT);
}

TEST_F(NlTest, StartUpIsCountedAndTheLastShutdownClosesEverything) {
    OpenPair();
    ASSERT_TRUE(nlInit());
    nlShutdown();  // another user's shutdown leaves ours working
    EXPECT_EQ(nlWrite(pair[0], "x", 1), 1);
    ASSERT_TRUE(nlEnable(NL_BLOCKING_IO));
    nlShutdown();
    EXPECT_EQ(nlWrite(pair[0], "x", 1), -1);
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    EXPECT_EQ(nlOpen(0, NL_RELIABLE_PACKETS), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
    nlShutdown();  // one too many: nothing happens
    ASSERT_TRUE(nlInit());
    EXPECT_FALSE(nlGetBoolean(NL_BLOCKING_IO));  // switches start afresh
    EXPECT_EQ(nlOpen(0, NL_RELIABLE_PACKETS), NL_INVALID);  // no network selected yet
    ASSERT_TRUE(nlSelectNetwork(NL_IP));
    EXPECT_FALSE(nlSelectNetwork(99));
    EXPECT_EQ(nlGetError(), NL_INVALID_ENUM);
}

TEST_F(NlTest, ErrorsAreKeptPerThread) {
    char buffer[4];
    EXPECT_EQ(nlRead(12345, buffer, 4), -1);
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    NLenum other = NL_INVALID_SOCKET;
    std::thread([&] { other = nlGetError(); }).join();
    EXPECT_EQ(other, NL_NO_ERROR);
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
}

TEST_F(NlTest, AcceptingAndConnecting) {
    const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_NE(listener, NL_INVALID);
    EXPECT_EQ(nlAcceptConnection(listener), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NOT_LISTEN);
    ASSERT_TRUE(nlListen(listener));
    EXPECT_EQ(nlAcceptConnection(listener), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NO_PENDING);

    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(listener, &address));
    char text[NL_ADDRESS_STRING_SIZE], ownText[NL_ADDRESS_STRING_SIZE];
    EXPECT_EQ(std::string(nlAddrToString(&address, text)), "127.0.0.1:" + std::to_string(address.port));
    const NLsocket client = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_TRUE(nlConnect(client, &address));
    NLsocket accepted = NL_INVALID;
    ASSERT_TRUE(UntilReady(listener, POLLIN, [&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; }));
    EXPECT_EQ(nlWrite(client, "ping", 4), 4);
    char buffer[8];
    EXPECT_EQ(ReadSome(accepted, buffer, sizeof buffer), 4);
    // Each end's peer is the other end.
    NLaddress own, peer;
    ASSERT_TRUE(nlGetLocalAddr(client, &own));
    ASSERT_TRUE(nlGetRemoteAddr(accepted, &peer));
    EXPECT_EQ(std::string(nlAddrToString(&peer, text)), nlAddrToString(&own, ownText));
    ASSERT_TRUE(nlGetRemoteAddr(client, &peer));
    EXPECT_EQ(std::string(nlAddrToString(&peer, text)), "127.0.0.1:" + std::to_string(address.port));
    EXPECT_FALSE(nlGetRemoteAddr(listener, &peer));

    // Nobody listening on the port any more.
    nlClose(listener);
    const NLsocket refused = nlOpen(0, NL_RELIABLE_PACKETS);
    EXPECT_FALSE(nlConnect(refused, &address));
    EXPECT_EQ(nlGetError(), NL_CON_REFUSED);
    NLaddress invalid = {};
    EXPECT_FALSE(nlConnect(refused, &invalid));
    EXPECT_EQ(nlGetError(), NL_BAD_ADDR);
}

// Connects to a listener whose queue is full and never accepts, which drops
// further connection attempts (a connect would wait for ever), until one
// attempt times out; each attempt with that connect option of its own when
// it is not -1.
bool SomeConnectTimesOut(NLint socketTimeoutMs) {
    if (!nlHint(NL_LISTEN_BACKLOG, 1)) return false;
    const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
    NLaddress address;
    if (!nlListen(listener) || !nlGetLocalAddr(listener, &address)) return false;
    for (int i = 0; i < 16; ++i) {
        const NLsocket client = nlOpen(0, NL_RELIABLE_PACKETS);
        if (socketTimeoutMs >= 0 && !nlSetSocketOpt(client, NL_CONNECT_TIMEOUT, socketTimeoutMs)) return false;
        if (!nlConnect(client, &address)) return nlGetError() == NL_TIMED_OUT;
    }
    return false;
}

TEST_F(NlTest, ConnectingGivesUpAfterItsTimeOut) {
    ASSERT_TRUE(nlHint(NL_CONNECT_TIMEOUT, 300));
    EXPECT_TRUE(SomeConnectTimesOut(-1));
}

TEST_F(NlTest, ASocketsOwnConnectTimeOutWinsOverTheHint) {
    // Were the hint obeyed, each attempt would wait ten minutes.
    ASSERT_TRUE(nlHint(NL_CONNECT_TIMEOUT, 600000));
    EXPECT_TRUE(SomeConnectTimesOut(300));
}

TEST_F(NlTest, GroupsReportBufferedPacketsAndBreaks) {
    OpenPair();
    const NLint group = nlGroupCreate();
    ASSERT_GE(group, 0);
    ASSERT_TRUE(nlGroupAddSocket(group, pair[0]));
    NLsocket ready[4];
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
    Bytes two = Frame(Data("one"));
    const Bytes second = Frame(Data("two"));
    two.insert(two.end(), second.begin(), second.end());
    SendRaw(two);
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 1000), 1);
    EXPECT_EQ(ready[0], pair[0]);
    EXPECT_EQ(ReadPacket(), "one");
    // The kernel has nothing more, the library still holds a packet.
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 1);
    EXPECT_EQ(ReadPacket(), "two");
    // Half a packet is not ready.
    SendRaw(Bytes(second.begin(), second.begin() + 5));
    char buffer[8];
    EXPECT_EQ(nlRead(pair[0], buffer, sizeof buffer), 0);
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
    // A closed peer is ready: the read says it ended.
    nlClose(pair[1]);
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 1000), 1);
    EXPECT_TRUE(nlGroupDeleteSocket(group, pair[0]));
    EXPECT_FALSE(nlGroupDeleteSocket(group, pair[0]));
    EXPECT_TRUE(nlGroupDestroy(group));
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), -1);
    EXPECT_EQ(nlGetError(), NL_INVALID_GROUP);
}

TEST_F(NlTest, PollingWorksForDescriptorsAbove1024) {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200 && limit.rlim_max >= 1200) {
        limit.rlim_cur = 1200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) GTEST_SKIP() << "too few descriptors allowed";
    // Occupy the low numbers so the pair lands above 1024.
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 1100) fillers.push_back(dup(0));
    OpenPair();
    ASSERT_GT(pair[0], 1024);
    const NLint group = nlGroupCreate();
    ASSERT_TRUE(nlGroupAddSocket(group, pair[0]));
    SendRaw(Frame(Data("high")));
    NLsocket ready[1];
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 1, 1000), 1);
    EXPECT_EQ(ReadPacket(), "high");
    for (int fd : fillers) close(fd);
}

TEST_F(NlTest, Addresses) {
    NLaddress address;
    ASSERT_TRUE(nlGetAddrFromName("127.0.0.1", &address));
    ASSERT_TRUE(nlSetAddrPort(&address, 26000));
    EXPECT_EQ(nlGetPortFromAddr(&address), 26000);
    char text[NL_ADDRESS_STRING_SIZE];
    EXPECT_EQ(std::string(nlAddrToString(&address, text)), "127.0.0.1:26000");
    ASSERT_TRUE(nlGetAddrFromName("localhost", &address));
    EXPECT_EQ(std::string(nlAddrToString(&address, text)), "127.0.0.1:0");

    NLint count = 0;
    const NLaddress* all = nlGetAllLocalAddr(&count);
    ASSERT_GT(count, 0);
    bool loopback = false;
    for (NLint i = 0; i < count; ++i) loopback = loopback || std::string(nlAddrToString(&all[i], text)) == "127.0.0.1:0";
    EXPECT_TRUE(loopback);

    // The ends of a pair have no IPv4 address.
    OpenPair();
    EXPECT_FALSE(nlGetRemoteAddr(pair[0], &address));
    EXPECT_EQ(nlGetError(), NL_BAD_ADDR);
    EXPECT_FALSE(nlGetLocalAddr(pair[0], &address));
    EXPECT_EQ(nlGetError(), NL_BAD_ADDR);
}

void* Twice(void* value) {
    *static_cast<int*>(value) *= 2;
    return value;
}

TEST_F(NlTest, ThreadsAreJoinable) {
    int value = 21;
    const NLthreadID thread = nlThreadCreate(Twice, &value, NL_TRUE);
    ASSERT_TRUE(thread.valid);
    void* status = nullptr;
    ASSERT_TRUE(nlThreadJoin(thread, &status));
    EXPECT_EQ(status, &value);
    EXPECT_EQ(value, 42);
}

// A timed wait that runs out says so and gives the mutex back locked; a
// broadcast wakes a waiter that waits without a limit.
TEST_F(NlTest, ConditionsTimeOutOrWakeWithTheMutexHeld) {
    NLmutex mutex;
    NLcond cond;
    ASSERT_TRUE(nlMutexInit(&mutex));
    ASSERT_TRUE(nlCondInit(&cond));
    ASSERT_TRUE(nlMutexLock(&mutex));
    EXPECT_FALSE(nlCondTimedWait(&cond, &mutex, 0));
    EXPECT_FALSE(nlMutexLock(&mutex));  // still ours: a second lock is refused
    bool told = false;
    std::thread teller([&] {
        nlMutexLock(&mutex);
        told = true;
        nlCondBroadcast(&cond);
        nlMutexUnlock(&mutex);
    });
    while (!told) ASSERT_TRUE(nlCondTimedWait(&cond, &mutex, -1));
    EXPECT_TRUE(nlMutexUnlock(&mutex));
    teller.join();
    EXPECT_TRUE(nlCondDestroy(&cond));
    EXPECT_FALSE(nlCondTimedWait(&cond, &mutex, 0));  // destroyed
    EXPECT_TRUE(nlMutexDestroy(&mutex));
}

}  // namespace
