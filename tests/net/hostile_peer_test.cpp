// A host under attack from consoles that do not keep to the protocol. After
// every attack: no crash or sanitizer report, the host still answers a
// well-behaved console, no other console's players or mail changed, and once
// the attackers are gone the records, connections and open descriptors are
// back to where they were. Loopback only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/network_thread.h"
#include "session_fixture.h"

using rawpeer::Bytes;
using rawpeer::Frame;
using rawpeer::Message;
using rawpeer::Peer;
using sessiontest::AfterRounds;
using rawpeer::Received;
using sessiontest::Counts;
using sessiontest::Str;
using sessiontest::Text;

namespace {

constexpr int32_t HOST = 101, HOST_CHANNEL = 102, VICTIM = 103, VICTIM_CHANNEL = 104;

Bytes Text3(int32_t length, int32_t destination, int32_t sender, const std::string& text) {
    return Message(3, length, destination, sender, rawpeer::TextPayload(text));
}

void SetSilenceLimit(int ms) {
    nlMutexLock(&networkSession->mutex);
    networkSession->silentConnectionMs = ms;
    nlMutexUnlock(&networkSession->mutex);
}

using Crowd = std::vector<std::unique_ptr<Peer>>;

// Connections that never announce a player until the table is full; some
// say nothing at all, others send what is not an announce.
Crowd SilentCrowd(int port) {
    Crowd crowd;
    const int places = MAX_PEER_CONNECTIONS - Counts().connections;
    for (int i = 0; i < places; ++i) {
        crowd.emplace_back(new Peer());
        EXPECT_TRUE(crowd.back()->Connect(port));
        if (i % 3 == 1) {
            EXPECT_TRUE(crowd.back()->Send(Message(104, 0, 0, 555)));
        } else if (i % 3 == 2) {
            EXPECT_TRUE(crowd.back()->SendRaw(Bytes(7, 'Z')));
        }
    }
    EXPECT_TRUE(AfterRounds([] { return Counts().connections == MAX_PEER_CONNECTIONS; }));
    return crowd;
}

// A console joining as JoinSession does: its request channel first, then the
// join request. Its channel's id, 0 when the host did not take it.
int32_t JoinRaw(Peer& console, int port) {
    Received answer;
    if (!console.Connect(port)) return 0;
    const int32_t channel = console.AnnounceAndWait("", true);
    return channel > 0 && console.Ask(104, channel, {}, answer) ? channel : 0;
}

class HostileTest : public sessiontest::HostedSession {
protected:
    void SetUp() override {
        HostedSession::SetUp();
        ASSERT_EQ(Text(CreateLocalPlayer(Str("Host"))), "101");
        ASSERT_EQ(RequestPlayerCount(), 1.0);  // the host's request channel, 102
        ASSERT_TRUE(victim.Connect(port));
        ASSERT_EQ(victim.AnnounceAndWait("Vic"), VICTIM);
        ASSERT_EQ(victim.AnnounceAndWait("", true), VICTIM_CHANNEL);
        QueueHostMail();
        ASSERT_TRUE(AfterRounds([] { return Counts().peerRecords == 4 && Counts().connections == 2; }));
        baseline = Counts();
        baselineDescriptors = rawpeer::OpenDescriptorCount();
    }

    // Mail for the host's player from the victim, queued before an attack:
    // the host handled it once the victim's next request is answered.
    void QueueHostMail() {
        ASSERT_TRUE(victim.Send(Text3(4, HOST, VICTIM, "kept")));
        Received answer;
        ASSERT_TRUE(victim.Ask(104, VICTIM_CHANNEL, {}, answer));
    }

    // The host player's next mail (waits for it).
    std::string NextHostMail() {
        EngineString mail;
        AfterRounds([&] { return (mail = ReceiveMessage(Str("101"))).Length() > 0; });
        return Text(mail);
    }

    // An attacker with one registered player; its id.
    int32_t Attacker(Peer& peer) {
        EXPECT_TRUE(peer.Connect(port));
        return peer.AnnounceAndWait("Att");
    }

    // The attacker's last word, from its own player: everything it sent
    // before was handled when this arrives. Checks that the victim and the
    // host's player got nothing but this in the meantime.
    void ExpectOnlySentinel(Peer& attacker, int32_t attackerId) {
        ASSERT_TRUE(attacker.Send(Text3(4, VICTIM, attackerId, "done")));
        Received packet;
        ASSERT_TRUE(victim.Next(packet));
        EXPECT_EQ(packet.bytes, Text3(4, VICTIM, attackerId, "done"));
        ASSERT_TRUE(attacker.Send(Text3(4, HOST, attackerId, "done")));
        EXPECT_EQ(NextHostMail(), "kept");  // the mail from before the attack, unchanged
        EXPECT_EQ(NextHostMail(), "done");
        EXPECT_EQ(Text(LastMessageSender()), std::to_string(attackerId));
    }

    // The victim is answered, the names stand, and once the attackers left
    // everything is back to the baseline.
    void ExpectSurvived() {
        Received answer;
        ASSERT_TRUE(victim.Ask(103, VICTIM_CHANNEL, rawpeer::IntPayload(HOST), answer));
        EXPECT_EQ(answer.Text(), "Host");
        EXPECT_EQ(Text(RequestPlayerName(Str("103"))), "Vic");
        EXPECT_TRUE(AfterRounds([this] {
            const NetThreadCounts now = Counts();
            return now.peerRecords == baseline.peerRecords && now.connections == baseline.connections &&
                   rawpeer::OpenDescriptorCount() == baselineDescriptors;
        })) << "records " << Counts().peerRecords << " connections " << Counts().connections << " descriptors "
            << rawpeer::OpenDescriptorCount() << " (baseline " << baseline.peerRecords << ", "
            << baseline.connections << ", " << baselineDescriptors << ")";
        EXPECT_EQ(RequestPlayerCount(), 2.0);
        ASSERT_TRUE(victim.Ask(101, VICTIM_CHANNEL, {}, answer));
        EXPECT_EQ(answer.IntPayload(), 2);
    }

    Peer victim;
    NetThreadCounts baseline = {};
    int baselineDescriptors = 0;
};

struct Attack {
    const char* name;
    std::function<Bytes(int32_t attacker)> bytes;  // framed, ready to send
};

const Attack ATTACKS[] = {
    {"length -1", [](int32_t a) { return Frame(Text3(-1, HOST, a, "neg")); }},
    {"length 1025", [](int32_t a) { return Frame(Text3(1025, HOST, a, std::string(1025, 'x'))); }},
    {"length 0x7FFFFFFF", [](int32_t a) { return Frame(Text3(0x7FFFFFFF, HOST, a, "huge")); }},
    {"length larger than sent", [](int32_t a) { return Frame(Text3(500, HOST, a, "short")); }},
    {"short frame", [](int32_t a) {
         Bytes m = Text3(2, HOST, a, "hi");
         return Frame(Bytes(m.begin(), m.begin() + 19));
     }},
    {"bad magic", [](int32_t a) {
         Bytes m = Text3(3, HOST, a, "bad");
         m[3] = 'X';
         return Frame(m);
     }},
    {"bad frame id", [](int32_t a) { return Frame(Text3(3, HOST, a, "bad"), 'X', 'Y'); }},
    {"frame longer than any message", [](int32_t) { return Frame(Bytes(60000, 'M')); }},
    {"spoofed leave", [](int32_t) { return Frame(Message(4, 0, 0, VICTIM)); }},
    {"spoofed text", [](int32_t) {
         Bytes both = Frame(Text3(4, HOST, VICTIM, "fake"));
         const Bytes second = Frame(Text3(4, VICTIM, HOST, "fake"));
         both.insert(both.end(), second.begin(), second.end());
         return both;
     }},
    {"spoofed requests", [](int32_t) {
         Bytes all;
         for (uint8_t type : {101, 102, 103, 104}) {
             const Bytes one = Frame(Message(type, 4, 0, VICTIM_CHANNEL, rawpeer::IntPayload(HOST)));
             all.insert(all.end(), one.begin(), one.end());
         }
         return all;
     }},
    {"answers with sender 0", [](int32_t) {
         Bytes all = Frame(Message(2, 0, 555, 0));
         const Bytes count = Frame(Message(101, 4, HOST_CHANNEL, 0, rawpeer::IntPayload(99)));
         const Bytes name = Frame(Message(103, 3, VICTIM_CHANNEL, 0, rawpeer::TextPayload("Eve")));
         all.insert(all.end(), count.begin(), count.end());
         all.insert(all.end(), name.begin(), name.end());
         return all;
     }},
    {"text to a dangling id", [](int32_t a) { return Frame(Text3(4, 999, a, "lost")); }},
    {"unknown type", [](int32_t a) { return Frame(Message(77, 0, 0, a)); }},
    {"announce of the wrong length", [](int32_t) {
         Bytes record = rawpeer::PlayerRecord("X");
         record.pop_back();
         return Frame(Message(1, 151, 0, 0, record));
     }},
};

TEST_F(HostileTest, MalformedAndSpoofedMessages) {
    for (const Attack& attack : ATTACKS) {
        SCOPED_TRACE(attack.name);
        Peer attacker;
        const int32_t id = Attacker(attacker);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(attacker.SendRaw(attack.bytes(id)));
        ExpectOnlySentinel(attacker, id);
        // The victim got no answer it did not ask for: its next packet is
        // the answer to its own request.
        Received answer;
        ASSERT_TRUE(victim.Send(Message(104, 0, 0, VICTIM_CHANNEL)));
        ASSERT_TRUE(victim.Next(answer));
        EXPECT_EQ(answer.bytes, Message(104, 4, VICTIM_CHANNEL, 0, rawpeer::IntPayload(1)));
        EXPECT_EQ(RequestPlayerCount(), 3.0);  // the host, the victim, the attacker
        attacker.Close();
        ExpectSurvived();
        QueueHostMail();
    }
}

TEST_F(HostileTest, FramesCutByAClose) {
    for (std::size_t cut : {1u, 3u, 4u, 10u, 22u}) {
        SCOPED_TRACE(cut);
        Peer attacker;
        const int32_t id = Attacker(attacker);
        const Bytes frame = Frame(Text3(20, HOST, id, std::string(20, 'c')));
        ASSERT_TRUE(attacker.SendRaw(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut))));
        attacker.Close();
        ExpectSurvived();
        // All the attacker sent was handled before its connection went.
        EXPECT_EQ(NextHostMail(), "kept");
        EXPECT_EQ(ReceiveMessage(Str("101")).Length(), 0);
        QueueHostMail();
    }
}

TEST_F(HostileTest, UnterminatedNamesAreCut) {
    Peer attacker;
    ASSERT_TRUE(attacker.Connect(port));
    Bytes record = rawpeer::PlayerRecord(std::string(128, 'A'), false, 128);
    ASSERT_TRUE(attacker.Send(Message(1, 152, 0, 0, record)));
    Received id;
    ASSERT_TRUE(attacker.NextOfType(2, id));
    EXPECT_EQ(Text(RequestPlayerName(Str(std::to_string(id.destination)))), std::string(127, 'A'));
    Received answer;
    ASSERT_TRUE(victim.Ask(103, VICTIM_CHANNEL, rawpeer::IntPayload(id.destination), answer));
    EXPECT_EQ(answer.Text(), std::string(127, 'A'));
    EXPECT_EQ(answer.length, 127);
    attacker.Close();
    ExpectSurvived();
}

TEST_F(HostileTest, AThousandAnnouncesOnOneConnection) {
    // Players first, then request channels: each kind has its own cap, so a
    // connection full of players still has room for its request channel.
    const struct {
        bool requestChannel;
        int cap;
    } kinds[] = {{false, NET_PLAYERS_PER_CONNECTION}, {true, NET_REQUEST_CHANNELS_PER_CONNECTION}};
    Peer attacker;
    ASSERT_TRUE(attacker.Connect(port));
    Received packet;
    for (const auto& kind : kinds) {
        Bytes flood;
        for (int i = 0; i < 1000; ++i) {
            const Bytes one = Frame(rawpeer::Announce("Many", kind.requestChannel));
            flood.insert(flood.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(attacker.SendRaw(flood));
        int ids = 0;
        while (ids < kind.cap && attacker.NextOfType(2, packet)) ++ids;
        EXPECT_EQ(ids, kind.cap) << kind.requestChannel;
        // Past the cap nothing more is registered: the next packet the
        // attacker gets is the answer to its next request.
        ASSERT_TRUE(attacker.Send(Message(104, 0, 0, packet.destination)));
        ASSERT_TRUE(attacker.Next(packet));
        EXPECT_EQ(packet.type, 104);
    }
    ASSERT_TRUE(attacker.Ask(101, packet.destination, {}, packet));
    EXPECT_EQ(packet.IntPayload(), 2 + NET_PLAYERS_PER_CONNECTION);
    EXPECT_EQ(RequestPlayerCount(), 2.0 + NET_PLAYERS_PER_CONNECTION);
    attacker.Close();
    ExpectSurvived();
}

TEST_F(HostileTest, AnswersFromPeersNeverReachThisConsole) {
    Peer attacker;
    const int32_t id = Attacker(attacker);
    // Forged ids and answers, sent while the host's own commands wait.
    Bytes forged;
    for (int i = 0; i < 50; ++i) {
        for (const Bytes& one : {Frame(Message(2, 0, 555, 0)),
                                 Frame(Message(101, 4, HOST_CHANNEL, 0, rawpeer::IntPayload(99))),
                                 Frame(Message(102, 4, HOST_CHANNEL, 0, rawpeer::IntPayload(555)))})
            forged.insert(forged.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(attacker.SendRaw(forged));
    EXPECT_EQ(RequestPlayerCount(), 3.0);
    EXPECT_EQ(Text(RequestPlayerId(2)), std::to_string(id));
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Fresh"))), std::to_string(id + 1));
    ExpectOnlySentinel(attacker, id);
}

TEST_F(HostileTest, MoreConnectionsThanTheTableHolds) {
    // The table holds the host's own connection, the victim's and 98 more;
    // a connection with a player never gives way, however long it has been
    // open.
    SetSilenceLimit(0);
    std::vector<std::unique_ptr<Peer>> attackers;
    int registered = 0, refused = 0;
    for (int i = 0; i < MAX_PEER_CONNECTIONS + 20; ++i) {
        attackers.emplace_back(new Peer());
        ASSERT_TRUE(attackers.back()->Connect(port));
        if (attackers.back()->AnnounceAndWait("Crowd") > 0) ++registered;
        else ++refused;  // closed by the host at once: the announce met the end
    }
    EXPECT_EQ(registered, MAX_PEER_CONNECTIONS - 2);
    EXPECT_EQ(refused, 22);
    EXPECT_EQ(RequestPlayerCount(), 2.0 + registered);
    attackers.clear();
    ExpectSurvived();
}

TEST_F(HostileTest, SilentConnectionsGiveWayToConsoles) {
    SetSilenceLimit(0);
    Crowd crowd = SilentCrowd(port);
    // Consoles join one after another, each in the place of the oldest
    // silent connection; none of them has created a player, and none gives
    // way to the next.
    Crowd consoles;
    std::vector<int32_t> channels;
    for (int i = 0; i < 3; ++i) {
        consoles.emplace_back(new Peer());
        channels.push_back(JoinRaw(*consoles.back(), port));
        ASSERT_GT(channels.back(), 0) << i;
        EXPECT_TRUE(crowd[i]->ClosedByPeer()) << i;
    }
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        Received answer;
        EXPECT_TRUE(consoles[i]->Ask(101, channels[i], {}, answer)) << i;
        EXPECT_EQ(answer.IntPayload(), 2);
    }
    EXPECT_EQ(Counts().connections, MAX_PEER_CONNECTIONS);
    EXPECT_EQ(RequestPlayerCount(), 2.0);
    crowd.clear();
    consoles.clear();
    ExpectSurvived();
}

TEST_F(HostileTest, SilentConnectionsKeepTheirPlacesWithinTheLimit) {
    // A console may still be on its way to its first announce: within the
    // limit a newcomer is refused instead.
    SetSilenceLimit(60 * 60 * 1000);
    Crowd crowd = SilentCrowd(port);
    Peer late;
    EXPECT_EQ(JoinRaw(late, port), 0);
    EXPECT_EQ(Counts().connections, MAX_PEER_CONNECTIONS);
    late.Close();
    crowd.clear();
    ExpectSurvived();
}

using BareHostTest = sessiontest::HostedSession;

TEST_F(BareHostTest, TheHostsOwnConnectionNeverGivesWay) {
    // The host has no player yet: its own connection is as silent as the
    // crowd's and the oldest of all.
    SetSilenceLimit(0);
    Crowd crowd = SilentCrowd(port);
    Peer console;
    ASSERT_TRUE(console.Connect(port));
    EXPECT_EQ(console.AnnounceAndWait("Con"), 101);
    EXPECT_TRUE(crowd[0]->ClosedByPeer());
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Host"))), "102");
    EXPECT_EQ(RequestPlayerCount(), 2.0);
}

TEST_F(HostileTest, AThousandConnectAndClose) {
    for (int i = 0; i < 1000; ++i) {
        Peer peer;
        ASSERT_TRUE(peer.Connect(port));
        if (i % 2) peer.Reset();
    }
    ExpectSurvived();
}

TEST_F(HostileTest, APeerThatNeverReadsCannotStallTheOthers) {
    // Texts to all in windows the victim reads before the next: the victim
    // never lags more than a window, the sleeper lags without end until the
    // host closes it (its buffers and the outgoing cap are far below the
    // 64 MB bound).
    constexpr int WINDOW = 128, MOST = 64 * 1024;
    Peer sleeper, flooder;
    ASSERT_TRUE(sleeper.Connect(port, 4096));
    ASSERT_GT(sleeper.AnnounceAndWait("Sleeper"), 0);
    const int32_t flood = Attacker(flooder);
    const int records = baseline.peerRecords + 2;
    ASSERT_TRUE(AfterRounds([records] { return Counts().peerRecords == records; }));
    auto text = [](int i) { return std::to_string(i) + std::string(1000, '.'); };
    int sent = 0;
    while (Counts().peerRecords == records && sent < MOST) {
        Bytes window;
        for (int i = 0; i < WINDOW; ++i) {
            const Bytes one = Frame(Text3(static_cast<int32_t>(text(sent + i).size()), -1, flood, text(sent + i)));
            window.insert(window.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(flooder.SendRaw(window));
        for (int i = 0; i < WINDOW; ++i, ++sent) {
            Received packet;
            ASSERT_TRUE(victim.NextOfType(3, packet)) << sent;
            ASSERT_EQ(packet.Text(), text(sent));
        }
    }
    // The sleeper passed the cap: the host closed it and dropped its record;
    // the flooder's and the victim's are still there.
    EXPECT_EQ(Counts().peerRecords, records - 1);
    EXPECT_TRUE(sleeper.ClosedByPeer());
    sleeper.Close();
    EXPECT_EQ(RequestPlayerCount(), 3.0);
    // The host's player got what its queue holds, the first texts in order.
    EXPECT_EQ(NextHostMail(), "kept");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextHostMail(), text(i));
    flooder.Close();
    ExpectSurvived();
}

TEST_F(HostileTest, AFloodDoesNotKeepTheThreadFromStopping) {
    Peer flooder;
    const int32_t id = Attacker(flooder);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        const Bytes one = Frame(Text3(4, 999, id, "spam"));
        Bytes burst;
        for (int i = 0; i < 256; ++i) burst.insert(burst.end(), one.begin(), one.end());
        while (!stop && flooder.SendRaw(burst)) ++sent;
    });
    ASSERT_TRUE(AfterRounds([&] { return sent.load() > 10; }));
    EXPECT_TRUE(EndSession());  // the thread saw its stop flag within the wait budget
    stop = true;
    flood.join();
}

TEST_F(HostileTest, RunningOutOfDescriptorsDoesNotEndTheSession) {
    Peer late;
    ASSERT_TRUE(late.Open());  // made while descriptors remain
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;  // the host's next accept finds no descriptor
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool connected = late.ConnectOpened(port);
    const int before = Counts().rounds;
    const bool tried = AfterRounds([before] { return Counts().rounds > before + 20; });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(tried);
    nlMutexLock(&networkSession->mutex);
    EXPECT_EQ(networkSession->threadRunning, 1);
    nlMutexUnlock(&networkSession->mutex);
    EXPECT_EQ(late.AnnounceAndWait("Late"), 105);
    late.Close();
    ExpectSurvived();
}

}  // namespace
