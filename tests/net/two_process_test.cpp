// A real session between two processes on loopback: this test program hosts
// and starts itself again as the joining console. Texts go both ways, names
// cross consoles, and the joiner is killed in the middle of the session.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "session_fixture.h"
#include "support/program_launcher.h"

extern char** environ;

using sessiontest::Counts;
using sessiontest::Str;
using sessiontest::Text;

namespace {

constexpr const char* JOINER_PORT = "QOR_NET_JOINER_PORT";

// Lines the joiner reports on its standard output start with this.
constexpr const char* REPORT = "JOINER ";

void Report(const std::string& line) {
    std::printf("%s%s\n", REPORT, line.c_str());
    std::fflush(stdout);
}

// The joiner's side, run only in the process the host test starts.
TEST(TwoProcessesJoiner, Run) {
    const char* port = std::getenv(JOINER_PORT);
    if (!port) GTEST_SKIP() << "started by TwoProcesses.HostAndJoiner";
    networkSession = NewNetworkSession();
    ASSERT_EQ(JoinSession(Str("127.0.0.1"), Str(port)), 1.0);
    const std::string id = Text(CreateLocalPlayer(Str("Bob")));
    Report("joined " + id);
    EngineString text;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (text = ReceiveMessage(Str(id))).Length() > 0; }));
    Report("got " + Text(text) + " from " + Text(LastMessageSender()));
    Report("name " + Text(RequestPlayerName(Str("101"))));
    Report("count " + Text(NumberToString(RequestPlayerCount())));
    ASSERT_EQ(SendTextMessage(Str(id), Str("0"), Str("hi all from bob")), 1.0);
    Report("sent");
    // Stays in the session until the host kills it.
    for (;;) pause();
}

class Joiner {
public:
    ~Joiner() { Kill(); }
    bool Start(int port) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        self[n] = '\0';
        int pipes[2];
        if (pipe2(pipes, O_CLOEXEC) != 0) return false;
        std::vector<std::string> env = {std::string(JOINER_PORT) + "=" + std::to_string(port)};
        for (char** e = environ; *e; ++e) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=TwoProcessesJoiner.Run";
        std::string launcher = ProgramLauncher();
        std::vector<char*> argv;
        if (!launcher.empty()) argv.push_back(&launcher[0]);
        argv.insert(argv.end(), {self, &filter[0], nullptr});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        const int result = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        output_ = pipes[0];
        return result == 0;
    }
    // The joiner's next report line, within the bound ("" at its end).
    std::string NextReport() {
        const int64_t end = rawpeer::NowMs() + rawpeer::WAIT_MS;
        for (;;) {
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                const std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.rfind(REPORT, 0) == 0) return line.substr(std::string(REPORT).size());
                continue;
            }
            pollfd entry = {output_, POLLIN, 0};
            const int64_t left = end - rawpeer::NowMs();
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return "";
            char chunk[512];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
        pid_ = -1;
        output_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
};

class TwoProcesses : public sessiontest::HostedSession {
protected:
    void SetUp() override {
        if (std::getenv(JOINER_PORT)) GTEST_SKIP() << "this is the joiner";
        HostedSession::SetUp();
    }
};

TEST_F(TwoProcesses, HostAndJoinerExchangeTextsAndNames) {
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Alice"))), "101");
    Joiner joiner;
    ASSERT_TRUE(joiner.Start(port));
    // The joiner's request channel (102, made by its join) and Bob.
    ASSERT_EQ(joiner.NextReport(), "joined 103");
    EXPECT_EQ(RequestPlayerCount(), 2.0);
    EXPECT_EQ(Text(RequestPlayerName(Str("103"))), "Bob");
    ASSERT_EQ(SendTextMessage(Str("101"), Str("103"), Str("hello bob")), 1.0);
    EXPECT_EQ(joiner.NextReport(), "got hello bob from 101");
    EXPECT_EQ(joiner.NextReport(), "name Alice");
    EXPECT_EQ(joiner.NextReport(), "count 2");
    ASSERT_EQ(joiner.NextReport(), "sent");
    EngineString text;
    ASSERT_TRUE(sessiontest::AfterRounds([&] { return (text = ReceiveMessage(Str("101"))).Length() > 0; }));
    EXPECT_EQ(Text(text), "hi all from bob");
    EXPECT_EQ(Text(LastMessageSender()), "103");

    // Killed in the middle of the session: its connection breaks and every
    // record it held goes; the host carries on.
    joiner.Kill();
    EXPECT_TRUE(sessiontest::AfterRounds([] { return RequestPlayerCount() == 1.0; }));
    EXPECT_TRUE(sessiontest::AfterRounds([] { return Counts().connections == 1 && Counts().peerRecords == 2; }));
    EXPECT_EQ(Text(CreateLocalPlayer(Str("Carol"))), "105");
    EXPECT_EQ(Text(RequestPlayerName(Str("105"))), "Carol");
    EXPECT_EQ(SendTextMessage(Str("101"), Str("103"), Str("to nobody")), 1.0);
}

}  // namespace
