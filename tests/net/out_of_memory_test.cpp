// The network without memory: every call that finds none fails as its layer
// fails and the program goes on. The library answers NL_FALSE, NL_INVALID or
// -1 with NL_OUT_OF_MEMORY and loses nothing it was given; a session command
// fails as a refused connection, the address list is empty, a download fails;
// the network thread drops the peer whose input it cannot take, or the
// message it cannot send, and keeps going round, and no refusal leaves a
// console and its host holding different players or ids. The same call
// made again with memory works. Memory is refused on the calling thread with
// AllocationMeter; the network thread's rounds are driven here, on the test
// thread, so that its own allocations are refused too. Where one request
// alone is refused (allocation_refusal.h), every thread's are numbered: the
// test's own stand-ins are left out of the count. Loopback only.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "net/http_download.h"
#include "net/network_thread.h"
#include "net/nl.h"
#include "script_server.h"
#include "session_fixture.h"
#include "support/allocation_meter.h"
#include "support/allocation_refusal.h"
#include "support/test_folder.h"

namespace {

// Small enough that the kernel takes only the start of a long packet.
constexpr int SMALL_SEND_BUFFER = 4096;
// Pairs enough for a group that a poll cannot hold on the stack.
constexpr int LARGE_GROUP_PAIRS = NL_POLL_STACK_SOCKETS / 2 + 1;
// Reads and flushes between two sockets of this process: each step moves
// bytes at once, so this bounds steps, not time.
constexpr int TRANSFER_STEPS = 10000;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The next read of `reader` that is not "nothing yet", while `writer` sends
// on what it kept.
NLint ReadWhileFlushing(NLsocket reader, NLsocket writer, char* buffer, NLint size) {
    char none[1];
    for (int i = 0; i < TRANSFER_STEPS; ++i) {
        nlRead(writer, none, 0);
        const NLint n = nlRead(reader, buffer, size);
        if (n != 0) return n;
    }
    return 0;
}

// Whether a connection waits on the listening socket (a handle is the
// socket's descriptor), within the bound.
bool ConnectionWaits(NLsocket listener) {
    pollfd entry = {listener, POLLIN, 0};
    return poll(&entry, 1, rawpeer::WAIT_MS) > 0;
}

bool ShrinkSendBuffer(NLsocket socket) {
    // A handle is the socket's descriptor.
    return setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &SMALL_SEND_BUFFER, sizeof SMALL_SEND_BUFFER) == 0;
}

// Runs `call` with the n-th heap request of the process refused, alone or
// with all after it (the test drives every thread it uses on this one): the
// requests refused.
template <class Call>
uint32_t Refusing(RefusalMode mode, uint32_t n, Call call) {
    StartAllocationRefusal(mode, n);
    call();
    const uint32_t refused = RefusedAllocations();
    StopAllocationRefusal();
    return refused;
}

template <class Call>
uint32_t RefusingOnly(uint32_t n, Call call) {
    return Refusing(RefusalMode::ONLY_NTH, n, call);
}

// Leaves the start of a long packet to the kernel and the rest in the
// socket's outgoing buffer: what is written next must be kept there too.
bool LeaveOutputPending(NLsocket socket) {
    const std::string filler = Pattern(NL_MAX_PACKET_LENGTH);
    return ShrinkSendBuffer(socket) && nlWrite(socket, filler.data(), NL_MAX_PACKET_LENGTH) == NL_MAX_PACKET_LENGTH;
}

// The packets `reader` gets after such a filler, while `writer` sends on
// what it kept: each packet's bytes, until nothing more comes.
std::vector<std::string> PacketsAfterFiller(NLsocket reader, NLsocket writer) {
    std::vector<std::string> packets;
    std::vector<char> buffer(NL_MAX_PACKET_LENGTH);
    if (ReadWhileFlushing(reader, writer, buffer.data(), NL_MAX_PACKET_LENGTH) != NL_MAX_PACKET_LENGTH)
        return {"no filler"};
    for (NLint n; (n = ReadWhileFlushing(reader, writer, buffer.data(), NL_MAX_PACKET_LENGTH)) > 0;)
        packets.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    return packets;
}

// The names in the announces among the packets, in order.
std::vector<std::string> AnnouncedNames(const std::vector<std::string>& packets) {
    std::vector<std::string> names;
    for (const std::string& packet : packets) {
        NetMessage message;
        std::memcpy(&message, packet.data(), std::min(packet.size(), sizeof message));
        NetPlayer player = {};
        if (CheckReceivedMessage(message, static_cast<int>(packet.size())) && message.type == MSG_ANNOUNCE &&
            ReadPlayerRecord(message, player))
            names.emplace_back(player.name);
    }
    return names;
}

class NlOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nlInit());
        ASSERT_TRUE(nlSelectNetwork(NL_IP));
    }
    void TearDown() override { nlShutdown(); }

    NLsocket Pair(int end) {
        NLsocket pair[2];
        return nlOpenPair(NL_RELIABLE_PACKETS, pair) ? pair[end] : NL_INVALID;
    }
};

struct NlCase {
    const char* what;
    std::function<void()> prepare;  // before each call, with memory
    std::function<bool()> call;     // true when it succeeded
};

TEST_F(NlOutOfMemory, CallsThatMakeSomethingFailWithOutOfMemoryAndWorkAgain) {
    const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_NE(listener, NL_INVALID);
    ASSERT_TRUE(nlListen(listener));
    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(listener, &address));
    std::vector<rawpeer::Peer> consoles(2);
    int consolesConnected = 0;
    NLint group = -1;
    NLsocket member = NL_INVALID;
    const NLint largeGroup = nlGroupCreate();
    ASSERT_GE(largeGroup, 0);
    for (int i = 0; i < LARGE_GROUP_PAIRS; ++i) {
        NLsocket pair[2];
        ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
        ASSERT_TRUE(nlGroupAddSocket(largeGroup, pair[0]) && nlGroupAddSocket(largeGroup, pair[1]));
    }
    const NlCase cases[] = {
        {"open a socket", [] {}, [] { return nlOpen(0, NL_RELIABLE_PACKETS) != NL_INVALID; }},
        {"open a pair", [] {},
         [] {
             NLsocket pair[2];
             return nlOpenPair(NL_RELIABLE_PACKETS, pair) != NL_FALSE;
         }},
        {"accept a console",
         [&] {
             ASSERT_TRUE(consoles[consolesConnected++].Connect(address.port));
             ASSERT_TRUE(ConnectionWaits(listener));
         },
         [&] { return nlAcceptConnection(listener) != NL_INVALID; }},
        {"create a group", [] {}, [] { return nlGroupCreate() >= 0; }},
        {"add a socket to a group",
         [&] {
             group = nlGroupCreate();
             member = Pair(0);
         },
         [&] { return nlGroupAddSocket(group, member) != NL_FALSE; }},
        {"poll a group larger than the stack holds", [] {},
         [&] {
             NLsocket ready[2 * LARGE_GROUP_PAIRS];
             return nlPollGroup(largeGroup, NL_WRITE_STATUS, ready, 2 * LARGE_GROUP_PAIRS, 0) > 0;
         }},
    };
    for (const NlCase& c : cases) {
        c.prepare();
        const int descriptors = rawpeer::OpenDescriptorCount();
        bool succeeded;
        NLenum error;
        {
            AllocationMeter meter(0);
            succeeded = c.call();
            error = nlGetError();
        }
        EXPECT_FALSE(succeeded) << c.what;
        EXPECT_EQ(error, NL_OUT_OF_MEMORY) << c.what;
        EXPECT_EQ(rawpeer::OpenDescriptorCount(), descriptors) << c.what << ": nothing is left open";
        c.prepare();
        EXPECT_TRUE(c.call()) << c.what << ", again";
    }
    // The console refused was closed; the one after it was taken.
    EXPECT_TRUE(consoles[0].ClosedByPeer());
}

struct ReadCase {
    const char* what;
    std::size_t before;   // a packet read first, with memory
    std::size_t refused;  // the packet whose read finds no memory
};

TEST_F(NlOutOfMemory, AReadWithoutRoomForItsPacketKeepsItForTheNextRead) {
    const ReadCase cases[] = {
        {"the socket's first packet", 0, 3},
        {"a packet longer than the input held so far", 3, 20000},
    };
    for (const ReadCase& c : cases) {
        NLsocket pair[2];
        ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
        std::vector<char> buffer(NL_MAX_PACKET_LENGTH);
        if (c.before > 0) {
            ASSERT_EQ(nlWrite(pair[1], Pattern(c.before).data(), static_cast<NLint>(c.before)),
                      static_cast<NLint>(c.before));
            ASSERT_EQ(nlRead(pair[0], buffer.data(), NL_MAX_PACKET_LENGTH), static_cast<NLint>(c.before)) << c.what;
        }
        const std::string packet = Pattern(c.refused);
        ASSERT_EQ(nlWrite(pair[1], packet.data(), static_cast<NLint>(packet.size())),
                  static_cast<NLint>(packet.size()));
        NLint n;
        NLenum error;
        {
            AllocationMeter meter(0);
            n = nlRead(pair[0], buffer.data(), NL_MAX_PACKET_LENGTH);
            error = nlGetError();
        }
        EXPECT_EQ(n, -1) << c.what;
        EXPECT_EQ(error, NL_OUT_OF_MEMORY) << c.what;
        n = ReadWhileFlushing(pair[0], pair[1], buffer.data(), NL_MAX_PACKET_LENGTH);
        ASSERT_EQ(n, static_cast<NLint>(packet.size())) << c.what;
        EXPECT_EQ(std::string(buffer.data(), packet.size()), packet) << c.what;
    }
}

TEST_F(NlOutOfMemory, AWriteThatCannotKeepItsPacketSendsNoneOfIt) {
    NLsocket pair[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
    ASSERT_TRUE(ShrinkSendBuffer(pair[0]));
    // The kernel takes the start of it; the library keeps the rest, in a
    // buffer with no room to spare.
    const std::string first = Pattern(NL_MAX_PACKET_LENGTH);
    ASSERT_EQ(nlWrite(pair[0], first.data(), NL_MAX_PACKET_LENGTH), NL_MAX_PACKET_LENGTH);
    NLint n;
    NLenum error;
    {
        AllocationMeter meter(0);
        n = nlWrite(pair[0], "refused", 7);
        error = nlGetError();
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, NL_OUT_OF_MEMORY);
    EXPECT_EQ(nlWrite(pair[0], "abc", 3), 3);
    std::vector<char> buffer(NL_MAX_PACKET_LENGTH);
    ASSERT_EQ(ReadWhileFlushing(pair[1], pair[0], buffer.data(), NL_MAX_PACKET_LENGTH), NL_MAX_PACKET_LENGTH);
    EXPECT_EQ(std::string(buffer.data(), first.size()), first);
    ASSERT_EQ(ReadWhileFlushing(pair[1], pair[0], buffer.data(), NL_MAX_PACKET_LENGTH), 3);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
}

TEST_F(NlOutOfMemory, APacketCutShortForWantOfMemoryEndsTheConnection) {
    NLsocket pair[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
    ASSERT_TRUE(ShrinkSendBuffer(pair[0]));
    const std::string packet = Pattern(NL_MAX_PACKET_LENGTH);
    NLint n;
    NLenum error;
    {
        AllocationMeter meter(0);
        n = nlWrite(pair[0], packet.data(), NL_MAX_PACKET_LENGTH);
        error = nlGetError();
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, NL_OUT_OF_MEMORY);
    // The peer meets the end, never the start of the packet as a packet.
    std::vector<char> buffer(NL_MAX_PACKET_LENGTH);
    EXPECT_EQ(ReadWhileFlushing(pair[1], pair[0], buffer.data(), NL_MAX_PACKET_LENGTH), -1);
    EXPECT_EQ(nlGetError(), NL_MESSAGE_END);
}

TEST_F(NlOutOfMemory, AThreadsFirstPollAndAddressListTakeNoMemoryOfTheirOwn) {
    NLsocket pair[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
    const NLint group = nlGroupCreate();
    ASSERT_TRUE(nlGroupAddSocket(group, pair[0]));
    ASSERT_EQ(nlWrite(pair[1], "abc", 3), 3);
    NLint polled = -1;
    NLsocket ready[2] = {NL_INVALID, NL_INVALID};
    bool listed = false;
    bool loopbackListed = false;
    std::thread fresh([&] {
        {
            AllocationMeter meter(0);
            polled = nlPollGroup(group, NL_READ_STATUS, ready, 2, 0);
            // The system's list of interfaces may itself find no memory.
            NLint count = -1;
            const NLaddress* addresses = nlGetAllLocalAddr(&count);
            listed = (addresses && count > 0) || (!addresses && count == 0 && nlGetError() != NL_NO_ERROR);
        }
        NLint count = 0;
        const NLaddress* addresses = nlGetAllLocalAddr(&count);
        for (NLint i = 0; i < count; ++i)
            loopbackListed = loopbackListed || addresses[i].host == htonl(INADDR_LOOPBACK);
    });
    fresh.join();
    EXPECT_EQ(polled, 1);
    EXPECT_EQ(ready[0], pair[0]);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(loopbackListed);
}

void StartTheLibraryWithoutMemory() {
    bool started;
    {
        AllocationMeter meter(0);
        started = nlInit() && nlSelectNetwork(NL_IP);
    }
    _exit(started ? 0 : 3);
}

TEST(NlFirstCall, TheLibrarysFirstCallTakesNoMemory) {
    // A child of its own: this process has made the library's state already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartTheLibraryWithoutMemory(), ::testing::ExitedWithCode(0), "");
}

// A new player of the session's console, as CreateLocalPlayer makes it.
NetPlayer* AddLocalPlayer(NetworkSession* session, const std::string& name) {
    NetPlayer* player = new NetPlayer();
    player->socket = NL_INVALID;
    player->id = PLAYER_ID_NEW;
    CopyPlayerName(player->name, name.c_str());
    AppendPlayer(session->localPlayers, player);
    return player;
}

// A host's network thread driven round by round on this thread, over socket
// pairs: its own connection, and consoles adopted as accepted ones would be.
class ThreadOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nlInit());
        ASSERT_TRUE(nlSelectNetwork(NL_IP));
        session = NewNetworkSession();
        ASSERT_NE(session, nullptr);
        session->listenSocket = nlOpen(0, NL_RELIABLE_PACKETS);
        ASSERT_NE(session->listenSocket, NL_INVALID);
        ASSERT_TRUE(nlListen(session->listenSocket));
        ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, own));
        session->connectionSocket = own[0];
        session->stopRequested = 0;
        session->threadRunning = 1;
    }
    void TearDown() override {
        if (thread) NetworkThreadEnd(thread);
        EXPECT_TRUE(DeleteNetworkSession(session));  // closes the sockets, shuts the library down
    }
    // The thread begun, its own connection adopted and one round gone.
    void Begin() {
        thread = NetworkThreadBegin(session);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(NetworkThreadAdoptConnection(thread, own[1]));
        ASSERT_TRUE(NetworkThreadRound(thread, 0));
    }
    bool RoundWithoutMemory() {
        AllocationMeter meter(0);
        return NetworkThreadRound(thread, 0);
    }
    // A console adopted; [1] is its end.
    bool AdoptConsole(NLsocket console[2]) {
        return nlOpenPair(NL_RELIABLE_PACKETS, console) && NetworkThreadAdoptConnection(thread, console[0]);
    }
    static bool Announce(NLsocket console, const char* name) {
        NetMessage announce;
        InitNetMessage(announce, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, PLAYER_ID_HOST, 0);
        NetPlayer player = {};
        player.socket = NL_INVALID;
        player.id = PLAYER_ID_NEW;
        CopyPlayerName(player.name, name);
        WritePlayerRecord(player, announce.payload);
        return SendNetMessage(console, announce);
    }
    // The id the host sent the console, after as many rounds as that takes;
    // 0 when none came.
    int32_t IdSentTo(NLsocket console) {
        NetMessage message;
        for (int i = 0; i < TRANSFER_STEPS; ++i) {
            if (!NetworkThreadRound(thread, 0)) return 0;
            const NLint n = nlRead(console, &message, NET_MESSAGE_SIZE);
            if (n < 0) return 0;
            if (n > 0 && CheckReceivedMessage(message, n) && message.type == MSG_PLAYER_ID) return message.destination;
        }
        return 0;
    }
    // The id the host gives the player of a console adopted now; 0 when
    // none came.
    int32_t IdOfANewConsolesPlayer() {
        NLsocket console[2];
        if (!AdoptConsole(console) || !Announce(console[1], "Bob")) return 0;
        return IdSentTo(console[1]);
    }
    // Whether the host closed the console's connection (with what the
    // console sent unread, a reset).
    static bool Closed(NLsocket console) {
        NetMessage message;
        NLint n;
        while ((n = nlRead(console, &message, NET_MESSAGE_SIZE)) > 0) {
        }
        return n < 0 && (nlGetError() == NL_MESSAGE_END || nlGetError() == NL_SOCK_DISCONNECT);
    }
    int Connections() const { return session->counts.connections; }
    // A joining console's thread instead: no listening socket, and its
    // connection's far end (the host) read and written here. Without
    // `firstRound` its first round is left to the test.
    void BeginConsole(bool firstRound = true) {
        nlClose(session->listenSocket);
        session->listenSocket = NL_INVALID;
        thread = NetworkThreadBegin(session);
        ASSERT_NE(thread, nullptr);
        if (firstRound) {
            ASSERT_TRUE(NetworkThreadRound(thread, 0));
        }
    }
    NetPlayer* AddLocalPlayer(const std::string& name) { return ::AddLocalPlayer(session, name); }
    // The host gives the console's oldest waiting announce its id.
    bool HostGivesId(int32_t id) {
        NetMessage message;
        InitNetMessage(message, MSG_PLAYER_ID, 0, id, PLAYER_ID_HOST);
        return SendNetMessage(own[1], message);
    }
    // Whether the player holds the id after as many rounds as that takes.
    bool TakesId(const NetPlayer* player, int32_t id) {
        for (int i = 0; i < TRANSFER_STEPS && player->id != id; ++i)
            if (!NetworkThreadRound(thread, 0)) return false;
        return player->id == id;
    }

    NetworkSession* session = nullptr;
    NetworkThread* thread = nullptr;
    NLsocket own[2] = {NL_INVALID, NL_INVALID};
};

TEST_F(ThreadOutOfMemory, AThreadWithoutMemoryForItsRecordsDoesNotBegin) {
    {
        AllocationMeter meter(0);
        thread = NetworkThreadBegin(session);
    }
    EXPECT_EQ(thread, nullptr);
    thread = NetworkThreadBegin(session);
    ASSERT_NE(thread, nullptr);
    // Its first round finds no memory to read its own connection: it goes on
    // round, and registers the consoles' players.
    EXPECT_TRUE(RoundWithoutMemory());
    EXPECT_EQ(IdOfANewConsolesPlayer(), 101);
}

TEST_F(ThreadOutOfMemory, AConsoleWhoseConnectionFindsNoMemoryIsRefused) {
    Begin();
    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(session->listenSocket, &address));
    rawpeer::Peer refused, taken;
    ASSERT_TRUE(refused.Connect(address.port));
    ASSERT_TRUE(ConnectionWaits(session->listenSocket));
    EXPECT_TRUE(RoundWithoutMemory());
    EXPECT_EQ(Connections(), 1);  // its own
    EXPECT_TRUE(refused.ClosedByPeer());
    ASSERT_TRUE(taken.Connect(address.port));
    ASSERT_TRUE(taken.Send(rawpeer::Announce("Ann")));
    rawpeer::Received answer;
    for (int i = 0; i < TRANSFER_STEPS && answer.type != MSG_PLAYER_ID; ++i) {
        ASSERT_TRUE(NetworkThreadRound(thread, 0));
        pollfd entry = {taken.fd(), POLLIN, 0};
        if (poll(&entry, 1, 0) > 0) taken.Next(answer);
    }
    EXPECT_EQ(answer.type, MSG_PLAYER_ID);
    EXPECT_EQ(answer.destination, 101);
}

TEST_F(ThreadOutOfMemory, AConsoleWhoseMessageFindsNoMemoryIsDropped) {
    Begin();
    NLsocket dropped[2];
    ASSERT_TRUE(AdoptConsole(dropped));
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    ASSERT_EQ(Connections(), 2);
    ASSERT_TRUE(Announce(dropped[1], "Ann"));
    EXPECT_TRUE(RoundWithoutMemory());
    EXPECT_EQ(Connections(), 1);
    EXPECT_EQ(session->peers.count, 0);
    EXPECT_TRUE(Closed(dropped[1]));
    // Nothing of it stays: the next console's player takes the first id.
    EXPECT_EQ(IdOfANewConsolesPlayer(), 101);
}

TEST_F(ThreadOutOfMemory, ConsolesAdoptedWithoutMemoryAreTakenWholeOrClosed) {
    Begin();
    constexpr int CONSOLES = 4;
    NLsocket consoles[CONSOLES][2];
    bool adopted[CONSOLES];
    for (auto& console : consoles) ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, console));
    {
        AllocationMeter meter(0);
        for (int i = 0; i < CONSOLES; ++i) adopted[i] = NetworkThreadAdoptConnection(thread, consoles[i][0]);
    }
    int32_t nextId = 101;
    for (int i = 0; i < CONSOLES; ++i) {
        if (!adopted[i]) {
            EXPECT_TRUE(Closed(consoles[i][1])) << i;
            continue;
        }
        ASSERT_TRUE(Announce(consoles[i][1], "Ann"));
        EXPECT_EQ(IdSentTo(consoles[i][1]), nextId++) << i;
    }
    EXPECT_EQ(IdOfANewConsolesPlayer(), nextId);
}

// A joining console's thread whose announce finds no memory to leave.
TEST_F(ThreadOutOfMemory, AnAnnounceThatCouldNotLeaveIsMadeAgain) {
    BeginConsole();
    // The connection keeps the rest of a long packet, with no room to spare.
    ASSERT_TRUE(LeaveOutputPending(own[0]));
    NetPlayer* player = AddLocalPlayer("Ann");
    EXPECT_TRUE(RoundWithoutMemory());
    EXPECT_EQ(player->id, PLAYER_ID_NEW);
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    EXPECT_EQ(player->id, PLAYER_ID_ANNOUNCED);
    // The host sees the filler, then one announce.
    std::vector<char> buffer(NL_MAX_PACKET_LENGTH);
    ASSERT_EQ(ReadWhileFlushing(own[1], own[0], buffer.data(), NL_MAX_PACKET_LENGTH), NL_MAX_PACKET_LENGTH);
    NetMessage message;
    ASSERT_EQ(ReadWhileFlushing(own[1], own[0], reinterpret_cast<char*>(&message), NET_MESSAGE_SIZE),
              NET_MIN_MESSAGE_SIZE + NET_PLAYER_RECORD_SIZE);
    EXPECT_EQ(message.type, MSG_ANNOUNCE);
    EXPECT_EQ(ReadWhileFlushing(own[1], own[0], buffer.data(), NL_MAX_PACKET_LENGTH), 0);
    // Its id goes to it.
    InitNetMessage(message, MSG_PLAYER_ID, 0, 201, PLAYER_ID_HOST);
    ASSERT_TRUE(SendNetMessage(own[1], message));
    for (int i = 0; i < TRANSFER_STEPS && player->id != 201; ++i) ASSERT_TRUE(NetworkThreadRound(thread, 0));
    EXPECT_EQ(player->id, 201);
}

// A message that adds or removes a record, lost for want of memory, would
// leave the console and the host counting different players: the console's
// connection is closed with its records instead, and the console sees it.
struct RecordMessageCase {
    const char* what;
    bool leave;           // a registered player leaves; else a new one is announced
    bool queueHasMemory;  // the message gets its place in the queue, and only the record finds none
};

TEST_F(ThreadOutOfMemory, AConsoleWhoseAnnounceOrLeaveFindsNoMemoryIsClosedWithItsRecords) {
    Begin();
    const RecordMessageCase cases[] = {
        {"an announce without a place in the queue", false, false},
        {"an announce without memory for its record", false, true},
        {"a leave without a place in the queue", true, false},
    };
    std::string refusedNothing;
    int32_t nextId = 101;
    for (const RecordMessageCase& c : cases) {
        NLsocket console[2];
        ASSERT_TRUE(AdoptConsole(console)) << c.what;
        // With memory: the connection's room for input, and the player that leaves.
        int32_t leaving = 0;
        if (c.leave) {
            ASSERT_TRUE(Announce(console[1], "Ann"));
            leaving = IdSentTo(console[1]);
            ASSERT_EQ(leaving, nextId++) << c.what;
        } else {
            NetMessage unanswered;
            InitNetMessage(unanswered, MSG_REQ_PLAYER_COUNT, 0, PLAYER_ID_HOST, 0);
            ASSERT_TRUE(SendNetMessage(console[1], unanswered));
            ASSERT_TRUE(NetworkThreadRound(thread, 0));
        }
        ASSERT_EQ(Connections(), 2) << c.what;
        NetMessage leave;
        InitNetMessage(leave, MSG_LEAVE, 0, PLAYER_ID_HOST, leaving);
        ASSERT_TRUE(c.leave ? SendNetMessage(console[1], leave) : Announce(console[1], "Bob")) << c.what;
        const std::size_t cap = c.queueHasMemory ? sizeof(MessageNode) : 0;
        std::size_t requested;
        {
            AllocationMeter meter(cap);
            EXPECT_TRUE(NetworkThreadRound(thread, 0)) << c.what;
            requested = meter.Requested();
        }
        if (requested <= cap) refusedNothing += std::string(" ") + c.what + ";";
        EXPECT_TRUE(Closed(console[1])) << c.what;
        EXPECT_EQ(Connections(), 1) << c.what;
        EXPECT_EQ(session->peers.count, 0) << c.what;
        nlClose(console[1]);
    }
    if (!refusedNothing.empty()) GTEST_SKIP() << "refused nothing:" << refusedNothing;
    // Nothing of them stays: the next console's player takes the next id.
    EXPECT_EQ(IdOfANewConsolesPlayer(), nextId);
}

TEST_F(ThreadOutOfMemory, AnIdThatComesWhileMemoryIsShortGoesToItsPlayer) {
    BeginConsole();
    NetPlayer* ann = AddLocalPlayer("Ann");
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    ASSERT_EQ(ann->id, PLAYER_ID_ANNOUNCED);
    // The id, and a text for its player, which needs memory to be kept.
    ASSERT_TRUE(HostGivesId(201));
    NetMessage text;
    InitNetMessage(text, MSG_TEXT, 0, 201, 301);
    text.length = WritePayloadText(text, "hello", 5);
    ASSERT_TRUE(SendNetMessage(own[1], text));
    std::size_t requested;
    {
        AllocationMeter meter(0);
        EXPECT_TRUE(NetworkThreadRound(thread, 0));
        requested = meter.Requested();
    }
    if (requested == 0) GTEST_SKIP() << "the round refused nothing";
    EXPECT_EQ(ann->id, 201);
    // The next player's id is its own, not the one after Ann's.
    NetPlayer* bob = AddLocalPlayer("Bob");
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    ASSERT_TRUE(HostGivesId(202));
    EXPECT_TRUE(TakesId(bob, 202));
    EXPECT_EQ(ann->id, 201);
}

// A console whose connection finds no room for what it reads stops reading
// it; the host must see the end, and drop the console's players.
TEST_F(ThreadOutOfMemory, AConsoleWhoseConnectionFindsNoRoomForInputClosesIt) {
    BeginConsole(false);
    std::size_t requested;
    {
        AllocationMeter meter(0);
        EXPECT_TRUE(NetworkThreadRound(thread, 0));
        requested = meter.Requested();
    }
    if (requested == 0) GTEST_SKIP() << "the round refused nothing";
    EXPECT_TRUE(Closed(own[1]));
}

// The announce's first write finds no memory for the rest of its packet
// and the write made again takes it: the announce left, once, and is never
// made again (the host would give the next id to it).
TEST_F(ThreadOutOfMemory, AnAnnounceThatLeftOnItsSecondWriteIsNotMadeAgain) {
    BeginConsole();
    int refusedRuns = 0;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(NET_PLAYERS_PER_CONNECTION); ++n) {
        ASSERT_TRUE(LeaveOutputPending(own[0]));
        const std::string name = "P" + std::to_string(n);
        NetPlayer* player = AddLocalPlayer(name);
        const uint32_t refused = RefusingOnly(n, [&] { EXPECT_TRUE(NetworkThreadRound(thread, 0)); });
        ASSERT_TRUE(NetworkThreadRound(thread, 0));
        EXPECT_EQ(AnnouncedNames(PacketsAfterFiller(own[1], own[0])), std::vector<std::string>{name}) << n;
        const int32_t id = 200 + static_cast<int32_t>(n);
        ASSERT_TRUE(HostGivesId(id));
        EXPECT_TRUE(TakesId(player, id)) << n;
        if (refused == 0) break;
        ++refusedRuns;
    }
    if (refusedRuns == 0) GTEST_SKIP() << "no round refused anything";
}

// A player given up before its id came leaves at once when the id comes,
// so that the host keeps no record of it; a leave that finds no memory to
// leave goes in a later round, and until then its place stays taken.
TEST_F(ThreadOutOfMemory, TheLeaveOfAPlayerGivenUpGoesOnceThereIsMemory) {
    BeginConsole();
    NetPlayer* late = AddLocalPlayer("Late");
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    ASSERT_EQ(late->id, PLAYER_ID_ANNOUNCED);
    late->id = PLAYER_ID_DROPPED;  // its command gave up waiting, as CreateLocalPlayer does
    NetMessage announce;
    ASSERT_EQ(ReadWhileFlushing(own[1], own[0], reinterpret_cast<char*>(&announce), NET_MESSAGE_SIZE),
              NET_MIN_MESSAGE_SIZE + NET_PLAYER_RECORD_SIZE);
    ASSERT_TRUE(LeaveOutputPending(own[0]));
    ASSERT_TRUE(HostGivesId(201));
    std::size_t requested;
    {
        AllocationMeter meter(0);
        EXPECT_TRUE(NetworkThreadRound(thread, 0));
        requested = meter.Requested();
    }
    if (requested == 0) GTEST_SKIP() << "the round refused nothing";
    ASSERT_TRUE(NetworkThreadRound(thread, 0));
    std::vector<int32_t> leaves;
    for (const std::string& packet : PacketsAfterFiller(own[1], own[0])) {
        NetMessage message;
        std::memcpy(&message, packet.data(), std::min(packet.size(), sizeof message));
        if (CheckReceivedMessage(message, static_cast<int>(packet.size())) && message.type == MSG_LEAVE)
            leaves.push_back(static_cast<int32_t>(message.sender));
    }
    EXPECT_EQ(leaves, std::vector<int32_t>{201});
}

// A host's thread and a console's thread in this process, both driven round
// by round on this thread over socket pairs, and a second console written
// by hand: every heap request of their rounds can be refused in turn.
class SessionUnderRefusal {
public:
    SessionUnderRefusal() {
        host_ = NewSession(true);
        console_ = NewSession(false);
        if (!host_ || !console_ || !hostThread_ || !consoleThread_) return;
        ready_ = NetworkThreadAdoptConnection(hostThread_, hostOwn_) &&
                 NetworkThreadAdoptConnection(hostThread_, consoleLink_) && nlOpenPair(NL_RELIABLE_PACKETS, vic_) &&
                 NetworkThreadAdoptConnection(hostThread_, vic_[0]);
    }
    ~SessionUnderRefusal() {
        if (hostThread_) NetworkThreadEnd(hostThread_);
        if (consoleThread_) NetworkThreadEnd(consoleThread_);
        if (vic_[1] != NL_INVALID) nlClose(vic_[1]);
        for (NetworkSession* session : {host_, console_})
            if (session) DeleteNetworkSession(session);
    }
    bool Ready() const { return ready_; }
    NetworkSession* Host() { return host_; }
    NetworkSession* Console() { return console_; }

    // Both threads' rounds, `count` times.
    bool Rounds(int count) {
        for (int i = 0; i < count; ++i)
            if (!NetworkThreadRound(hostThread_, 0) || !NetworkThreadRound(consoleThread_, 0)) return false;
        return true;
    }
    // The hand-written console announces Vic (its requests are not counted).
    bool AnnounceVic() {
        UncountedAllocations console;
        NetMessage announce;
        InitNetMessage(announce, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, PLAYER_ID_HOST, 0);
        NetPlayer player = {};
        CopyPlayerName(player.name, "Vic");
        WritePlayerRecord(player, announce.payload);
        return SendNetMessage(vic_[1], announce);
    }
    // Vic's id as the host sent it; 0 when none came, -1 when the host
    // closed its connection.
    int32_t VicsId() {
        UncountedAllocations console;
        NetMessage message;
        NLint n;
        while ((n = nlRead(vic_[1], &message, NET_MESSAGE_SIZE)) > 0)
            if (CheckReceivedMessage(message, n) && message.type == MSG_PLAYER_ID) vicsId_ = message.destination;
        return n < 0 ? -1 : vicsId_;
    }
    // Whether the host's records of a connection are the players its
    // console holds ids for: the same names with the same ids.
    std::string RecordsOf(NLsocket connection) const {
        std::string records;
        for (const NetPlayer* peer = host_->peers.head; peer; peer = peer->next)
            if (peer->socket == connection) records += std::string(peer->name) + "=" + std::to_string(peer->id) + " ";
        return records;
    }
    static std::string IdsHeldBy(const NetworkSession* session) {
        std::string ids;
        for (const NetPlayer* player = session->localPlayers.head; player; player = player->next)
            if (player->id >= 0) ids += std::string(player->name) + "=" + std::to_string(player->id) + " ";
        return ids;
    }
    NLsocket HostOwn() const { return hostOwn_; }
    NLsocket ConsoleLink() const { return consoleLink_; }
    NLsocket Vic() const { return vic_[0]; }

private:
    NetworkSession* NewSession(bool host) {
        NetworkSession* session = NewNetworkSession();
        NLsocket pair[2];
        if (!session || !nlOpenPair(NL_RELIABLE_PACKETS, pair)) return session;
        session->connectionSocket = pair[0];
        (host ? hostOwn_ : consoleLink_) = pair[1];
        if (host) {
            session->listenSocket = nlOpen(0, NL_RELIABLE_PACKETS);
            if (session->listenSocket == NL_INVALID || !nlListen(session->listenSocket)) return session;
        }
        session->stopRequested = 0;
        session->threadRunning = 1;
        nlInit();  // each session's delete shuts the library down once
        (host ? hostThread_ : consoleThread_) = NetworkThreadBegin(session);
        return session;
    }

    NetworkSession* host_ = nullptr;
    NetworkSession* console_ = nullptr;
    NetworkThread* hostThread_ = nullptr;
    NetworkThread* consoleThread_ = nullptr;
    NLsocket hostOwn_ = NL_INVALID, consoleLink_ = NL_INVALID;
    NLsocket vic_[2] = {NL_INVALID, NL_INVALID};
    int32_t vicsId_ = 0;
    bool ready_ = false;
};

// Rounds enough for everything sent to be read and answered.
constexpr int SETTLING_ROUNDS = 8;

// Each request of the session's rounds is refused alone, and from there on:
// when memory comes back, the host's records of each connection are the
// players its console holds ids for, with the same ids, and its players
// all get theirs; or the connection ended, and the host holds nothing of it.
TEST(SessionOutOfMemory, NoRefusalLeavesTheEndsWithDifferentPlayers) {
    ASSERT_TRUE(nlInit());
    ASSERT_TRUE(nlSelectNetwork(NL_IP));
    int refusedRuns = 0;
    for (const RefusalMode mode : {RefusalMode::ONLY_NTH, RefusalMode::FROM_NTH}) {
        for (uint32_t n = 1; n <= 256; ++n) {
            SCOPED_TRACE((mode == RefusalMode::ONLY_NTH ? "refused alone: " : "refused from: ") + std::to_string(n));
            SessionUnderRefusal session;
            ASSERT_TRUE(session.Ready());
            AddLocalPlayer(session.Console(), "Ann");
            AddLocalPlayer(session.Console(), "Bob");
            AddLocalPlayer(session.Host(), "Hal");
            ASSERT_TRUE(session.AnnounceVic());
            const uint32_t refused = Refusing(mode, n, [&] { EXPECT_TRUE(session.Rounds(SETTLING_ROUNDS)); });
            // With memory again, a player more on each console that is still in.
            AddLocalPlayer(session.Console(), "Cid");
            AddLocalPlayer(session.Host(), "Hob");
            ASSERT_TRUE(session.Rounds(SETTLING_ROUNDS));
            for (NetworkSession* side : {session.Console(), session.Host()}) {
                const NLsocket connection = side == session.Host() ? session.HostOwn() : session.ConsoleLink();
                const std::string held = SessionUnderRefusal::IdsHeldBy(side);
                const std::string records = session.RecordsOf(connection);
                // A connection that ended holds no records; one that goes on
                // gives every player its own id.
                if (side->counts.sessionEnded) {
                    EXPECT_EQ(records, "");
                } else {
                    EXPECT_EQ(held, records);
                    EXPECT_EQ(side->localPlayers.count, side == session.Host() ? 2 : 3);
                    for (const NetPlayer* player = side->localPlayers.head; player; player = player->next)
                        EXPECT_GT(player->id, 0) << player->name;
                }
            }
            const int32_t vic = session.VicsId();
            const std::string vicsRecord = session.RecordsOf(session.Vic());
            if (vic > 0)
                EXPECT_EQ(vicsRecord, "Vic=" + std::to_string(vic) + " ");
            else
                EXPECT_EQ(vicsRecord, "") << "Vic's id " << vic;
            if (refused == 0) break;
            ++refusedRuns;
        }
    }
    nlShutdown();
    if (refusedRuns == 0) GTEST_SKIP() << "no round refused anything";
}

// The session commands on the test thread (their network thread has its
// memory).
class CommandsOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        networkSession = NewNetworkSession();
        ASSERT_NE(networkSession, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(DeleteNetworkSession(networkSession));
        networkSession = nullptr;
    }
};

struct CommandCase {
    const char* what;
    std::function<std::string()> command;
    std::string refused;  // its answer without memory
    std::function<bool(const std::string&)> works;
};

TEST_F(CommandsOutOfMemory, ACommandWithoutMemoryFailsAsItsLayerSaysAndWorksAgain) {
    using sessiontest::Str;
    using sessiontest::Text;
    const int port = sessiontest::FreePort();
    rawpeer::FakeHost host;
    ASSERT_TRUE(host.Listen(0));
    host.Start();
    const std::string folder = NewTestFolder("download-without-memory");
    const std::string target = folder + "/file.bin";
    httptest::ScriptServer server({httptest::Send("HTTP/1.0 200 OK\r\n\r\nabc")});
    ASSERT_NE(server.Port(), 0);
    // The commands' texts are made with memory: a text without it ends the
    // program, as it always has.
    const EngineString hostPort = Str(std::to_string(port));
    const EngineString loopback = Str("127.0.0.1");
    const EngineString joinPort = Str(std::to_string(host.port()));
    const EngineString path = Str("/file.bin");
    const EngineString local = Str(target);
    const CommandCase cases[] = {
        {"host a session", [&] { return std::to_string(HostSession(hostPort)); }, "0.000000",
         [](const std::string& answer) {
             return answer == "1.000000" && Text(CreateLocalPlayer(Str("Host"))) == "101";
         }},
        {"join a session", [&] { return std::to_string(JoinSession(loopback, joinPort)); }, "0.000000",
         [](const std::string& answer) { return answer == "1.000000"; }},
        {"list the local addresses", [] { return Text(ListLocalAddresses()); }, "",
         [](const std::string& answer) { return answer.find("127.0.0.1:0") != std::string::npos; }},
        {"download a file", [&] { return std::to_string(DownloadFile(loopback, path, server.Port(), local)); },
         "0.000000",
         [&](const std::string& answer) {
             return answer == "1.000000" && FolderEntries(folder) == std::set<std::string>{"file.bin"};
         }},
    };
    for (const CommandCase& c : cases) {
        std::string answer;
        {
            AllocationMeter meter(0);
            answer = c.command();
        }
        EXPECT_EQ(answer, c.refused) << c.what;
        EXPECT_TRUE(c.works(c.command())) << c.what << ", again";
    }
}

// A text whose first write finds no memory for the rest of its packet and
// whose write made again takes it was sent: 1, as for any text that left.
TEST_F(CommandsOutOfMemory, ATextIsReportedSentExactlyWhenItLeft) {
    ASSERT_TRUE(nlInit());
    ASSERT_TRUE(nlSelectNetwork(NL_IP));
    NLsocket pair[2];
    ASSERT_TRUE(nlOpenPair(NL_RELIABLE_PACKETS, pair));
    networkSession->connectionSocket = pair[0];  // the session closes it
    const EngineString from("101"), to("102"), text("hello");
    int refusedRuns = 0;
    for (uint32_t n = 1; n <= 64; ++n) {
        ASSERT_TRUE(LeaveOutputPending(pair[0]));
        double sent = -1;
        const uint32_t refused = RefusingOnly(n, [&] { sent = SendTextMessage(from, to, text); });
        EXPECT_EQ(PacketsAfterFiller(pair[1], pair[0]).size(), sent == 1.0 ? 1u : 0u) << n << ": answered " << sent;
        if (refused == 0) break;
        ++refusedRuns;
    }
    nlClose(pair[1]);
    if (refusedRuns == 0) GTEST_SKIP() << "no send refused anything";
}

// A host's players take their ids over its own connection to itself, which
// its network thread takes in its first rounds: a host whose thread found no
// memory for that fails, and one that answers 1 gives its player an id.
TEST_F(CommandsOutOfMemory, AHostWhoseOwnConnectionFindsNoMemoryFailsOrGivesItsPlayerAnId) {
    using sessiontest::Str;
    using sessiontest::Text;
    const EngineString name("Host");
    int refusedRuns = 0;
    for (uint32_t n = 1; n <= 64; ++n) {
        const EngineString port = Str(std::to_string(sessiontest::FreePort()));
        double hosted = -1;
        // Only the network thread's requests are numbered.
        const uint32_t refused = RefusingOnly(n, [&] {
            UncountedAllocations command;
            hosted = HostSession(port);
            if (hosted == 1.0) {
                EXPECT_TRUE(sessiontest::AfterRounds([] { return sessiontest::Counts().rounds > 0; }));
            }
        });
        if (hosted == 1.0)
            EXPECT_EQ(Text(CreateLocalPlayer(name)), "101") << n;
        else
            EXPECT_EQ(hosted, 0.0) << n;
        if (refused == 0) break;
        ++refusedRuns;
    }
    if (refusedRuns == 0) GTEST_SKIP() << "no thread's start refused anything";
}

}  // namespace
