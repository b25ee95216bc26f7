// The download against a small web server inside the test on the loopback:
// the exact request, what is stored, and every way it fails, after each of
// which the old local file is byte for byte what it was and nothing is left
// beside it; what downloads cut short by a kill left is removed. Also: a
// hosted session is left answering.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http_download.h"
#include "net/nl.h"
#include "script_server.h"
#include "session_fixture.h"
#include "support/captured_output.h"
#include "support/child_check.h"
#include "support/test_folder.h"

using httptest::Close;
using httptest::Drip;
using httptest::FullListener;
using httptest::Pause;
using httptest::RefusingPort;
using httptest::Reset;
using httptest::ScriptServer;
using httptest::Send;
using httptest::Step;
using httptest::WaitForClient;

namespace {

// Every ScriptServer here listens on this loopback address, and RequestFor puts the same text into
// the Host line, so client and test always agree on the server name.
constexpr char SERVER[] = "127.0.0.1";
constexpr char PATH[] = "/file.bin";
// A status line and the empty line with no headers at all, so the body is whatever the test
// appends and runs until the server closes.
constexpr char OK_HEADER[] = "HTTP/1.0 200 OK\r\n\r\n";
// SetUp writes this into target.bin before each test, and ExpectUntouched compares the file
// against it byte for byte.
const std::string OLD_CONTENT = "the file as it was\n";
// Time-outs lowered for the tests that wait for them.
constexpr int SHORT_TIMEOUT_MS = 200;

std::string RequestFor(const std::string& path, const std::string& server = SERVER) {
    return "GET " + path + " HTTP/1.0\r\nHost:" + server + "\r\nAccept: */*\r\nUser-Agent: Morvane game\r\n\r\n";
}

// A file that cannot be opened reads as the marker text rather than as empty, so a deleted target
// fails a comparison with a readable value.
std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<no file>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream state after the write is returned, and the callers ASSERT on it so that a test never
// runs on a file that was not written.
bool WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Names are sorted so that comparisons with the sorted expected vectors do not depend on readdir
// order; a folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ from their neighbours, so that a lost or doubled block shows.
std::string Pattern(std::size_t size) {
    // Byte i is (i*7 + i/251) & 0xFF: i=1 gives 7, i=2 gives 14, and i=251 gives (1757+1) & 255 =
    // 222. The i/251 term shifts the sequence every 251 bytes, so a block moved by 256 bytes does
    // not line up with the original.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Only the silence time-out and the two caps change; connectTimeoutMs and totalTimeoutMs keep
// their defaults unless the caller sets them afterwards, as the brief limits do.
HttpLimits Lowered(int silenceMs, std::size_t headerCap, uint64_t bodyCap) {
    HttpLimits limits = HTTP_DEFAULT_LIMITS;
    limits.silenceTimeoutMs = silenceMs;
    limits.headerCap = headerCap;
    limits.bodyCap = bodyCap;
    return limits;
}

EngineString WithNulAt(const char* text, int at) {
    EngineString string(text);
    string.SetCharAt(at, 0);
    return string;
}

// Each test gets a fresh folder holding only target.bin with OLD_CONTENT, which lets every failure
// check demand that exact folder listing.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = NewTestFolder("download");
        // An ASSERT in SetUp ends the test before its body runs, so no test works on an empty
        // folder path.
        ASSERT_FALSE(folder.empty());
        target = folder + "/target.bin";
        ASSERT_TRUE(WriteFile(target, OLD_CONTENT));
    }
    // Always downloads PATH from SERVER into the fixture's target.bin; only the server's port and
    // the limits vary.
    HttpOutcome Download(const ScriptServer& server, const HttpLimits& limits = HTTP_DEFAULT_LIMITS) {
        return HttpDownload(SERVER, PATH, server.Port(), target.c_str(), limits);
    }
    // What every failure leaves: the old file byte for byte, nothing beside it.
    void ExpectUntouched(const std::vector<std::string>& others = {}) {
        EXPECT_EQ(ReadFile(target), OLD_CONTENT);
        // others are the extra names a test made itself; target.bin is always expected, and the
        // list is sorted to match Entries.
        std::vector<std::string> expected = others;
        expected.push_back("target.bin");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(folder), expected);
    }

    // In a child process whose files cannot grow past 4 KB: writing past
    // that fails as writing to a full card does. The server's thread ends
    // before the child does, as every thread of a test must.
    void DownloadOntoAFullCard(ScriptServer& server) {
        // Soft and hard limits are both 4096 bytes. SIGXFSZ would end the process by default when
        // a write passes the limit; with it ignored, the write returns an error instead, and that
        // is what the download must report.
        const rlimit small = {4096, 4096};
        signal(SIGXFSZ, SIG_IGN);
        CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &small) == 0);
        CHILD_CHECK(Download(server) == HttpOutcome::WRITE_FAILED);
        // The server's thread is ended before the file checks and the _exit below, as the comment
        // above requires.
        server.Finish();
        CHILD_CHECK(ReadFile(target) == OLD_CONTENT);
        CHILD_CHECK(Entries(folder) == std::vector<std::string>{"target.bin"});
        // _exit skips the stdio flush, so buffered output is flushed first; exit code 0 is what
        // EXPECT_EXIT accepts.
        std::fflush(nullptr);
        _exit(0);
    }

    std::string folder;
    std::string target;
};

// DownloadFile returns 1.0 on success and 0.0 on failure. The Content-Type line is read past, and
// only the three bytes after the empty line are stored.
TEST_F(DownloadTest, AStatusLineAHeaderLineAnEmptyLineAndAbcStoreExactlyAbc) {
    ScriptServer server({Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc")});
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(DownloadFile(EngineString(SERVER), EngineString(PATH), server.Port(), EngineString(target.c_str())), 1.0);
    EXPECT_EQ(server.Request(), RequestFor(PATH));
    EXPECT_EQ(ReadFile(target), "abc");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"target.bin"});
}

// With the server on port p, p + 0.75 truncates to p, and p ± 65536 wrap back to p; each offset
// gets its own server, because one ScriptServer serves one connection.
TEST_F(DownloadTest, ThePortIsTruncatedAndTakenModulo65536) {
    for (double offset : {0.75, 65536.0, -65536.0}) {
        ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
        ASSERT_NE(server.Port(), 0);
        EXPECT_EQ(DownloadFile(EngineString(SERVER), EngineString(PATH), server.Port() + offset,
                               EngineString(target.c_str())),
                  1.0)
            << offset;
        EXPECT_EQ(ReadFile(target), "abc");
    }
}

// Blanks, '?', '&' and '%' go out unescaped, and a 20001-byte path is sent whole; the exact
// request comparison checks both.
TEST_F(DownloadTest, PathsOfAnyLengthAreSentAsTheyStand) {
    for (const std::string& path : {std::string("/a dir/file name.txt?x=1&y=%20"), "/" + std::string(20000, 'p')}) {
        ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
        EXPECT_EQ(HttpDownload(SERVER, path.c_str(), server.Port(), target.c_str(), HTTP_DEFAULT_LIMITS),
                  HttpOutcome::STORED);
        EXPECT_EQ(server.Request(), RequestFor(path));
    }
}

// Only the first "\n\n" ends the header; the one inside the body is stored as data.
TEST_F(DownloadTest, HeadersWithBareLineFeedsEndAtTwoLineFeeds) {
    ScriptServer server({Send("HTTP/1.0 200 OK\nContent-Type: text/plain\n\nline one\n\nline two")});
    EXPECT_EQ(Download(server), HttpOutcome::STORED);
    EXPECT_EQ(ReadFile(target), "line one\n\nline two");
}

TEST_F(DownloadTest, AHeaderEndingExactlyAtABlocksEndKeepsTheWholeBody) {
    const std::string start = "HTTP/1.0 200 OK\r\nX-Padding: ";
    const std::string end = "\r\n\r\n";
    // start is 28 bytes and end 4, so the padding is HTTP_READ_BLOCK - 32 bytes, and the header
    // fills exactly one read block; the body must then be taken from the block that follows.
    const std::string header = start + std::string(HTTP_READ_BLOCK - start.size() - end.size(), 'x') + end;
    ASSERT_EQ(header.size(), static_cast<std::size_t>(HTTP_READ_BLOCK));
    const std::string body = Pattern(5000);
    ScriptServer server({Send(header + body)});
    EXPECT_EQ(Download(server), HttpOutcome::STORED);
    // EXPECT_TRUE on the comparison keeps a failure from printing both 5000-byte strings, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(target) == body);
}

TEST_F(DownloadTest, AnEightMegabyteBodyArrivesWhole) {
    const std::string body = Pattern(8 * 1024 * 1024);
    ScriptServer server(
        {Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"), Send(body)});
    EXPECT_EQ(Download(server), HttpOutcome::STORED);
    const std::string stored = ReadFile(target);
    EXPECT_EQ(stored.size(), body.size());
    EXPECT_TRUE(stored == body);
}

// An empty handler: installing it makes SIGALRM interrupt the blocking calls instead of ending the
// process, which is the signal's default action.
void CountSignal(int) {}

TEST_F(DownloadTest, InterruptedCallsAreRetried) {
    // A timer signal every millisecond, without SA_RESTART, interrupts the
    // waits and the reads of the transfer.
    struct sigaction action = {};
    // sa_flags stays zero, so interrupted calls are not restarted by the system, and the download
    // itself must retry them.
    struct sigaction previous = {};
    action.sa_handler = CountSignal;
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    // Both the first expiry and the interval are 1000 microseconds.
    const itimerval often = {{0, 1000}, {0, 1000}};
    const itimerval off = {};
    const std::string body = Pattern(8 * 1024 * 1024);
    ScriptServer server({Send(std::string(OK_HEADER) + body)});
    ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);
    const HttpOutcome outcome = Download(server);
    // The timer is stopped before the old handler is restored, so that no alarm arrives under the
    // previous disposition; both happen before the checks, so a failing check still leaves later
    // tests without the timer.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(outcome, HttpOutcome::STORED);
    EXPECT_TRUE(ReadFile(target) == body);
}

TEST_F(DownloadTest, TheFileFoundWithoutRegardToCaseIsTheOneReplaced) {
    ScriptServer server({Send(std::string(OK_HEADER) + "new")});
    // TARGET.BIN exists on disk only as target.bin, so the download replaces that file and creates
    // no second one.
    EXPECT_EQ(HttpDownload(SERVER, PATH, server.Port(), (folder + "/TARGET.BIN").c_str(), HTTP_DEFAULT_LIMITS),
              HttpOutcome::STORED);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(DownloadTest, ANewFileIsCreated) {
    ScriptServer server({Send(std::string(OK_HEADER) + "new")});
    CapturedOutput captured;
    const HttpOutcome outcome =
        HttpDownload(SERVER, PATH, server.Port(), (folder + "/new.bin").c_str(), HTTP_DEFAULT_LIMITS);
    const std::string output = captured.Take();
    EXPECT_EQ(outcome, HttpOutcome::STORED);
    // CapturedOutput collects the writer's console lines; this line is the one it prints when it
    // creates a file.
    EXPECT_NE(output.find("ok, write mode - simply fopen now (1)\n"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(folder + "/new.bin"), "new");
    // The old target.bin must be unchanged, with new.bin as the only extra entry.
    ExpectUntouched({"new.bin"});
}

// The lines of the runtime's writer, which removes the local file before its
// lookup: a file the lookup does not find (a new one, or the old one after
// the removal) is created; one that differs in case is found.
TEST_F(DownloadTest, TheLocalFileIsWrittenWithTheWritersLines) {
    // Both cases whose name has no matching file print the search line and then the creation
    // lines; the differing-case name prints the search line and then the path of the file found.
    const std::string searched = "internal error: relative pathname and non-matching case sensitivity\n";
    const std::string created = "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (1)\n";
    struct Case {
        std::string name, stored, lines;
    } cases[] = {
        {folder + "/new.bin", folder + "/new.bin", searched + created},
        {target, target, searched + created},
        {folder + "/TARGET.BIN", target, searched + "can open(\"" + target + "\") luckily\n"},
    };
    for (const Case& c : cases) {
        ScriptServer server({Send(std::string(OK_HEADER) + "new")});
        CapturedOutput captured;
        const HttpOutcome outcome = HttpDownload(SERVER, PATH, server.Port(), c.name.c_str(), HTTP_DEFAULT_LIMITS);
        // stdout is flushed so the buffered lines reach the capture before Take reads it.
        std::fflush(stdout);
        EXPECT_EQ(captured.Take(), "fopen(\"" + c.name + "\", \"rb\") failed.\n" + c.lines) << c.name;
        EXPECT_EQ(outcome, HttpOutcome::STORED) << c.name;
        EXPECT_EQ(ReadFile(c.stored), "new") << c.name;
        // The second and third cases replace target.bin, so it is rewritten for the next case.
        ASSERT_TRUE(WriteFile(target, OLD_CONTENT));
    }
    // Only new.bin from the first case is added; the third case made no file under the upper-case
    // name.
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"new.bin", "target.bin"}));
}

// what labels the failure message, script is what the server does, and outcome is what
// HttpDownload must return.
struct FailureCase {
    const char* what;
    std::vector<Step> script;
    HttpOutcome outcome;
};

// Every case must still have sent the exact request before failing, and must leave target.bin and
// the folder as they were. Cases that end in Reset expect CONNECTION_BROKEN; all the others, a 302
// and a chunked body among them, expect BAD_REPLY.
TEST_F(DownloadTest, RepliesThatMustNotBeStored) {
    const std::vector<FailureCase> cases = {
        {"404 with a body",
         {Send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")},
         HttpOutcome::BAD_REPLY},
        {"a redirect",
         {Send("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/elsewhere\r\n\r\n")},
         HttpOutcome::BAD_REPLY},
        {"no empty line", {Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nabc")}, HttpOutcome::BAD_REPLY},
        {"a body shorter than its length",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc")},
         HttpOutcome::BAD_REPLY},
        {"a body longer than its length",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabc")},
         HttpOutcome::BAD_REPLY},
        {"a chunked body",
         {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")},
         HttpOutcome::BAD_REPLY},
        {"no status line", {Send("abc\n\nbody")}, HttpOutcome::BAD_REPLY},
        {"nothing before the close", {Close()}, HttpOutcome::BAD_REPLY},
        {"a reset inside the body", {Send(std::string(OK_HEADER) + "abc"), Reset()}, HttpOutcome::CONNECTION_BROKEN},
        {"a reset short of the length",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"), Reset()},
         HttpOutcome::CONNECTION_BROKEN},
        {"a reset before the reply", {Reset()}, HttpOutcome::CONNECTION_BROKEN},
    };
    for (const FailureCase& c : cases) {
        ScriptServer server(c.script);
        EXPECT_EQ(Download(server), c.outcome) << c.what;
        EXPECT_EQ(server.Request(), RequestFor(PATH)) << c.what;
        ExpectUntouched();
    }
}

struct LimitCase {
    const char* what;
    std::vector<Step> script;
    HttpLimits limits;
    HttpOutcome outcome;
};

TEST_F(DownloadTest, TimeOutsAndCapsEndTheDownload) {
    // The status line plus 2000 bytes with no end of header passes the 1024-byte header cap.
    const std::string longHeader = "HTTP/1.0 200 OK\r\n" + std::string(2000, 'x');
    const std::size_t cap = 1024;
    const HttpLimits quiet = Lowered(SHORT_TIMEOUT_MS, HTTP_DEFAULT_LIMITS.headerCap, HTTP_DEFAULT_LIMITS.bodyCap);
    // capped lowers only the two caps, to 1024 bytes each; quiet lowers only the silence time-out,
    // to 200 ms.
    const HttpLimits capped = Lowered(HTTP_DEFAULT_LIMITS.silenceTimeoutMs, cap, cap);
    // A dripping server would take minutes to reach these caps.
    HttpLimits brief = Lowered(HTTP_DEFAULT_LIMITS.silenceTimeoutMs, 64 * 1024, 64 * 1024);
    // brief keeps 64 KB caps but ends the whole download after 200 ms.
    brief.totalTimeoutMs = SHORT_TIMEOUT_MS;
    // The servers that go on never end the reply until the client gives up:
    // what ends each download is its own limit, never the server.
    const std::vector<LimitCase> cases = {
        {"a server silent from the start", {WaitForClient()}, quiet, HttpOutcome::TIMED_OUT},
        {"a server that stalls in the body",
         {Send(std::string(OK_HEADER) + "ab"), WaitForClient()},
         quiet,
         HttpOutcome::TIMED_OUT},
        {"a pause longer than the time-out",
         {Send(std::string(OK_HEADER) + "ab"), Pause(rawpeer::WAIT_MS), Send("cd")},
         quiet,
         HttpOutcome::TIMED_OUT},
        // Never silent for the silence limit, far below the body cap: only
        // the limit on the whole download ends it.
        {"a server that drips the body", {Send(OK_HEADER), Drip(5)}, brief, HttpOutcome::TIMED_OUT},
        {"a server that drips the header", {Send("HTTP/1.0 200 OK\r\n"), Drip(5)}, brief, HttpOutcome::TIMED_OUT},
        {"a header past its cap", {Send(longHeader), WaitForClient()}, capped, HttpOutcome::BAD_REPLY},
        {"a body past its cap",
         {Send(std::string(OK_HEADER) + Pattern(cap + 1)), WaitForClient()},
         capped,
         HttpOutcome::BAD_REPLY},
        {"a length past the cap",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 1025\r\n\r\n"), WaitForClient()},
         capped,
         HttpOutcome::BAD_REPLY},
    };
    // Each case builds its own server, since one ScriptServer serves a single connection. "a
    // length past the cap" sends Content-Length 1025, one byte over cap, and no body at all, so
    // only the header can trigger its BAD_REPLY.
    for (const LimitCase& c : cases) {
        ScriptServer server(c.script);
        EXPECT_EQ(Download(server, c.limits), c.outcome) << c.what;
        ExpectUntouched();
    }
}

TEST_F(DownloadTest, AConnectionNobodyTakesTimesOut) {
    FullListener full;
    ASSERT_NE(full.Port(), 0);
    HttpLimits limits = HTTP_DEFAULT_LIMITS;
    // Only the connect time-out is lowered, so a wait for the connection ends after 200 ms.
    limits.connectTimeoutMs = SHORT_TIMEOUT_MS;
    // A filler's attempt may still be on its way into the queue: the next
    // download meets the full queue.
    HttpOutcome outcome = HttpOutcome::STORED;
    // outcome starts as anything but TIMED_OUT so the loop runs at least once; it stops at the
    // first time-out, and after 16 attempts without one the check below fails.
    for (int i = 0; i < 16 && outcome != HttpOutcome::TIMED_OUT; ++i)
        outcome = HttpDownload(SERVER, PATH, full.Port(), target.c_str(), limits);
    EXPECT_EQ(outcome, HttpOutcome::TIMED_OUT);
    ExpectUntouched();
}

TEST_F(DownloadTest, ARefusedPortAndAnUnknownNameTouchNothing) {
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    // A refused connection returns CONNECT_FAILED.
    EXPECT_EQ(HttpDownload(SERVER, PATH, refusing.Port(), target.c_str(), HTTP_DEFAULT_LIMITS),
              HttpOutcome::CONNECT_FAILED);
    ExpectUntouched();
    // The resolver refuses a name with blanks without asking a name server:
    // the test sends nothing off this machine.
    EXPECT_EQ(HttpDownload("no such host", PATH, 80, target.c_str(), HTTP_DEFAULT_LIMITS), HttpOutcome::UNRESOLVED);
    // An empty server name also gives 0.0 through the DownloadFile entry point.
    EXPECT_EQ(DownloadFile(EngineString(""), EngineString(PATH), 80, EngineString(target.c_str())), 0.0);
    ExpectUntouched();
}

TEST_F(DownloadTest, LineBreaksAndNulsInTheRequestAreRefusedBeforeConnecting) {
    ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
    const struct {
        const char* server;
        const char* path;
    } texts[] = {
        {"127.0.0.1\r\nX-Injected: 1", PATH},
        {"127.0.0.1\n", PATH},
        {SERVER, "/file.bin HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET /other"},
        {SERVER, "/file\r.bin"},
        {SERVER, "/file\n.bin"},
    };
    // A CR or LF in the server or the path returns BAD_REQUEST, including a path that would
    // smuggle in a second request line.
    for (const auto& t : texts)
        EXPECT_EQ(HttpDownload(t.server, t.path, server.Port(), target.c_str(), HTTP_DEFAULT_LIMITS),
                  HttpOutcome::BAD_REQUEST)
            << t.server << " " << t.path;
    // Valid server, path and local texts; each call below swaps one of the three for a copy with
    // an embedded NUL.
    const EngineString port = EngineString(SERVER), path = EngineString(PATH), local = EngineString(target.c_str());
    EXPECT_EQ(DownloadFile(WithNulAt("127.0.0.1x", 9), path, server.Port(), local), 0.0);
    EXPECT_EQ(DownloadFile(port, WithNulAt("/file.bin?x", 9), server.Port(), local), 0.0);
    // The NUL replaces the appended 'x', so the text read as a C string is exactly target. Had the
    // call gone ahead, target.bin would have been replaced, and ExpectUntouched would catch that.
    EXPECT_EQ(DownloadFile(port, path, server.Port(), WithNulAt((target + "x").c_str(), target.size())), 0.0);
    // None of the eight calls may connect, which shows they are refused before any connection is
    // made.
    EXPECT_FALSE(server.Connected());
    ExpectUntouched();
}

TEST_F(DownloadTest, AFileThatCannotBeCreatedFailsBeforeTheRequest) {
    ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
    const std::string unwritable = folder + "/missing/target.bin";
    CapturedOutput captured;
    // The subfolder named here was never made, so the local file cannot be created.
    const HttpOutcome outcome = HttpDownload(SERVER, PATH, server.Port(), unwritable.c_str(), HTTP_DEFAULT_LIMITS);
    const std::string output = captured.Take();
    EXPECT_EQ(outcome, HttpOutcome::FILE_NOT_CREATED);
    EXPECT_NE(output.find("can't write to file: " + unwritable + "\n"), std::string::npos) << output;
    // An empty request means nothing was sent: creating the file comes before the request.
    EXPECT_EQ(server.Request(), "");
    ExpectUntouched();
}

TEST_F(DownloadTest, AFileThatCannotBeReplacedLeavesNothingBehind) {
    const std::string directory = folder + "/dir";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
    // The local name is a folder, so storing fails once the reply has been read.
    EXPECT_EQ(HttpDownload(SERVER, PATH, server.Port(), directory.c_str(), HTTP_DEFAULT_LIMITS),
              HttpOutcome::WRITE_FAILED);
    struct stat info = {};
    // The folder must still exist as a folder, and ExpectUntouched checks that nothing else was
    // left beside it.
    EXPECT_TRUE(stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    ExpectUntouched({"dir"});
}

TEST_F(DownloadTest, AFullCardFailsAndKeepsTheOldFile) {
    // The threadsafe style re-runs the test in a fresh child process up to EXPECT_EXIT, so the
    // child has its own ScriptServer thread and avoids forking while a thread runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptServer server({Send(std::string(OK_HEADER) + Pattern(64 * 1024))});
    EXPECT_EXIT(DownloadOntoAFullCard(server), ::testing::ExitedWithCode(0), "");
    // The parent's own folder is checked too; its download never ran.
    ExpectUntouched();
}

// The id of a process that has ended: a child of this one, gone and reaped.
pid_t EndedProcess() {
    // The child ends at once and is reaped, so its id names no live process unless the system
    // hands it out again.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Downloads of this process's id that no download of it is making now were
// cut short in an earlier program that had the same id: on the console ids
// repeat at every start, and a hundred of them would take every name.
TEST_F(DownloadTest, WhatDownloadsOfEndedProcessesLeftIsRemoved) {
    const std::string ended = std::to_string(EndedProcess());
    // Two names in the leftover form base.download-id-counter with the ended id, and counters 0 to
    // 99 under this process's own id; the test's own download must remove them all.
    std::vector<std::string> stale = {"target.bin.download-" + ended + "-0",
                                      "target.bin.download-" + ended + "-17"};
    const std::string own = std::to_string(getpid());
    for (int n = 0; n < 100; ++n) stale.push_back("target.bin.download-" + own + "-" + std::to_string(n));
    // Each of these differs from that form in one way (a live id, another base name, no counter,
    // an extra field, a non-numeric id, an empty id), and all must survive.
    const std::vector<std::string> kept = {
        "target.bin.download-" + std::to_string(getppid()) + "-0",  // a program still downloading
        "other.bin.download-" + ended + "-0",
        "target.bin.download-" + ended,
        "target.bin.download-" + ended + "-0-1",
        "target.bin.download-x-0",
        "target.bin.download--0",
    };
    for (const std::string& name : stale) ASSERT_TRUE(WriteFile(folder + "/" + name, "cut short"));
    for (const std::string& name : kept) ASSERT_TRUE(WriteFile(folder + "/" + name, "cut short"));
    ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
    // ASSERT rather than EXPECT: the folder checks below mean nothing if the download failed.
    ASSERT_EQ(Download(server), HttpOutcome::STORED);
    EXPECT_EQ(ReadFile(target), "abc");
    std::vector<std::string> expected = kept;
    expected.push_back("target.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(folder), expected);
}

// A server on the loopback that the test plays by hand: it takes one
// connection and reads its request, then answers what the test says.
class HandServer {
public:
    // Binding to a zeroed address on the loopback lets the system pick the port, which getsockname
    // then reads. If any step fails, port_ stays 0, which the test checks.
    HandServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~HandServer() {
        if (client_ >= 0) close(client_);
        close(listener_);
    }
    int Port() const { return port_; }
    // Whether a client connected and sent a whole request, within the bound.
    bool TakeRequest() {
        if (!rawpeer::UntilReady(listener_, POLLIN, [this] {
                client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                return client_ >= 0;
            }))
            return false;
        std::string request;
        return rawpeer::UntilReady(client_, POLLIN, [&] {
            char chunk[512];
            const ssize_t n = recv(client_, chunk, sizeof chunk, 0);
            if (n > 0) request.append(chunk, static_cast<std::size_t>(n));
            return request.find("\r\n\r\n") != std::string::npos || n == 0;
        }) && request.find("\r\n\r\n") != std::string::npos;
    }
    // Sends the reply and closes in order.
    bool Answer(const std::string& reply) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
        // client_ is reset after close so the destructor does not close it a second time.
        const bool sent = send(client_, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
        close(client_);
        client_ = -1;
        return sent;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

// Another thread of this process downloads the same file meanwhile: its
// temporary file bears this process's id too, and is no leftover.
TEST_F(DownloadTest, ADownloadOfThisProcessInProgressKeepsItsTemporaryFile) {
    HandServer slow;
    ASSERT_NE(slow.Port(), 0);
    // Starts at something other than STORED, so a thread that never assigned it fails the check.
    HttpOutcome first = HttpOutcome::BAD_REQUEST;
    std::thread other([&] { first = HttpDownload(SERVER, PATH, slow.Port(), target.c_str(), HTTP_DEFAULT_LIMITS); });
    // The request goes out once its temporary file is made.
    const bool requested = slow.TakeRequest();
    {
        ScriptServer server({Send(std::string(OK_HEADER) + "second")});
        EXPECT_EQ(Download(server), HttpOutcome::STORED);
    }
    EXPECT_TRUE(slow.Answer(std::string(OK_HEADER) + "first"));
    other.join();
    // Checked only after join: an ASSERT returning with the thread still joinable would end the
    // program through std::thread's destructor.
    ASSERT_TRUE(requested);
    EXPECT_EQ(first, HttpOutcome::STORED);
    // The first download stored last, so its bytes are the ones kept.
    EXPECT_EQ(ReadFile(target), "first");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"target.bin"});
}

TEST(DownloadLibraryTest, TheDownloadReleasesTheLibraryAndItsSwitches) {
    const std::string folder = NewTestFolder("library");
    ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
    EXPECT_EQ(HttpDownload(SERVER, PATH, server.Port(), (folder + "/file").c_str(), HTTP_DEFAULT_LIMITS),
              HttpOutcome::STORED);
    // After the download, opening a socket fails with NL_NO_NETWORK, meaning the library is no
    // longer initialised.
    EXPECT_EQ(nlOpen(0, NL_RELIABLE), NL_INVALID);  // nobody uses the library now
    EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
    // Once initialised again, blocking I/O must be off; the nlShutdown below balances this nlInit.
    ASSERT_TRUE(nlInit());
    EXPECT_FALSE(nlGetBoolean(NL_BLOCKING_IO));
    nlShutdown();
}

class DownloadBesideSession : public sessiontest::HostedSession {};

TEST_F(DownloadBesideSession, AHostedSessionStillAnswersAfterDownloads) {
    using sessiontest::Str;
    using sessiontest::Text;
    // The session hosted by the fixture creates the local player and returns its id as text.
    ASSERT_EQ(Text(CreateLocalPlayer(Str("Host"))), "101");
    const std::string target = NewTestFolder("beside-session") + "/file.bin";
    {
        ScriptServer server({Send(std::string(OK_HEADER) + "abc")});
        // One successful and one refused download run beside the session; afterwards blocking I/O
        // must still be off and the session must still take a new peer.
        EXPECT_EQ(HttpDownload(SERVER, PATH, server.Port(), target.c_str(), HTTP_DEFAULT_LIMITS), HttpOutcome::STORED);
    }
    {
        RefusingPort refusing;
        EXPECT_EQ(HttpDownload(SERVER, PATH, refusing.Port(), target.c_str(), HTTP_DEFAULT_LIMITS),
                  HttpOutcome::CONNECT_FAILED);
    }
    EXPECT_FALSE(nlGetBoolean(NL_BLOCKING_IO));
    EXPECT_EQ(RequestPlayerCount(), 1.0);  // makes the host's request channel 102
    rawpeer::Peer bob;
    ASSERT_TRUE(bob.Connect(port));
    // A raw peer joins through the fixture's port and gets the next id after the host's request
    // channel.
    EXPECT_EQ(bob.AnnounceAndWait("Bob"), 103);
    EXPECT_EQ(RequestPlayerCount(), 2.0);
    EXPECT_EQ(Text(RequestPlayerName(Str("103"))), "Bob");
}

}  // namespace
