// The reply scanner: where the header ends (CR LF, bare LF, stray CRs), which
// replies may be stored (status, framing, lengths, caps), that the body and
// the verdict are the same wherever the blocks are cut, and that a header
// without memory fails the reply.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_reply.h"
#include "support/allocation_meter.h"

namespace {

// The default caps are large enough for every reply in the cases below, so only
// TheCapsHoldToTheByte, which passes its own caps, can reach them.
constexpr std::size_t HEADER_CAP = 64 * 1024;
constexpr uint64_t BODY_CAP = 1024 * 1024;

// What a download leaves behind, compared as a whole so that a right body with a wrong fault, or
// the reverse, still fails the case.
struct Outcome {
    bool stored;
    std::string body;
    HttpReplyFault fault;
    int status;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.stored == b.stored && a.body == b.body && a.fault == b.fault && a.status == b.status;
}

// Lets gtest print both outcomes when a comparison fails; the fault shows as its enum's integer
// value.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.stored ? "stored" : "failed") << " body \"" << o.body << "\" fault " << static_cast<int>(o.fault)
               << " status " << o.status;
}

// The reply cut before each position in `cuts` (ascending), as blocks that
// arrive one after the other, then the server's orderly close.
Outcome ScanInBlocks(const std::string& reply, const std::vector<std::size_t>& cuts, std::size_t headerCap = HEADER_CAP,
                     uint64_t bodyCap = BODY_CAP) {
    // A fresh scanner per call, so no state from an earlier split carries into this one.
    HttpReplyScanner scanner(headerCap, bodyCap);
    Outcome outcome = {false, "", HttpReplyFault::NONE, 0};
    std::size_t start = 0;
    bool going = true;
    // There are cuts.size() + 1 blocks, the last one running to the reply's end, and the loop
    // stops at the first block the scanner rejects. For a 19-byte reply and cuts {15}, the blocks
    // are bytes 0 to 14 and 15 to 18; a cut at 0 or at the reply's size gives an empty first or
    // last block.
    for (std::size_t i = 0; i <= cuts.size() && going; ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : reply.size();
        const auto* block = reinterpret_cast<const uint8_t*>(reply.data()) + start;
        std::size_t bodyStart = 0;
        // Bytes before bodyStart are header to the scanner; only the rest of the block is appended
        // as body, so a block holding both the header's end and the body's start is split here.
        going = scanner.Scan(block, end - start, &bodyStart);
        if (going) outcome.body.append(reinterpret_cast<const char*>(block) + bodyStart, end - start - bodyStart);
        start = end;
    }
    // Finish is asked only when every block was accepted; it gives the verdicts that need the end
    // of the reply, such as a body shorter than its Content-Length.
    outcome.stored = going && scanner.Finish();
    if (!outcome.stored) outcome.body.clear();  // a failed download keeps none of it
    // Fault and status are read on both paths; the cases expect status 0 wherever the status line
    // was never read, as with a missing empty line or a bad status line.
    outcome.fault = scanner.Fault();
    outcome.status = scanner.Status();
    return outcome;
}

Outcome Scan(const std::string& reply) { return ScanInBlocks(reply, {}); }

// Failed keeps an empty body to match ScanInBlocks, which clears the body of any failed reply; its
// status defaults to 200 because most faults come after a good status line.
Outcome Stored(const std::string& body, int status = 200) { return {true, body, HttpReplyFault::NONE, status}; }
Outcome Failed(HttpReplyFault fault, int status = 200) { return {false, "", fault, status}; }

struct ReplyCase {
    const char* what;
    std::string reply;
    Outcome expected;
};

// Built once on first call and shared by both case-driven tests, so each case must hold both whole
// and under every split.
const std::vector<ReplyCase>& Cases() {
    using F = HttpReplyFault;
    static const std::vector<ReplyCase> cases = {
        {"status line, one header line, empty line, abc", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc",
         Stored("abc")},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\nline one\n\nline two",
         Stored("line one\n\nline two")},
        {"stray carriage returns before line feeds", "HTTP/1.1 200 OK\r\r\nServer: x\n\r\r\nabc", Stored("abc")},
        {"a body that holds an empty line", "HTTP/1.0 200 OK\r\n\r\n\r\n\r\nabc\r\n\r\n",
         Stored("\r\n\r\nabc\r\n\r\n")},
        {"no reason phrase", "HTTP/1.1 200\r\n\r\nabc", Stored("abc")},
        {"an empty body", "HTTP/1.0 204 No Content\r\n\r\n", Stored("", 204)},
        {"exactly its Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", Stored("abc")},
        {"the same length twice", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\ncontent-length:3\r\n\r\nabc", Stored("abc")},
        {"identity is no framing", "HTTP/1.0 200 OK\r\nTransfer-Encoding: identity\r\n\r\nabc", Stored("abc")},
        {"shorter than its Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", Failed(F::BODY_SHORT)},
        {"longer than its Content-Length", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 2\r\n\r\nabc",
         Failed(F::BODY_PAST_LENGTH)},
        {"two lengths", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc", Failed(F::BAD_LENGTH)},
        {"a negative length", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc", Failed(F::BAD_LENGTH)},
        {"a length with letters", "HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nabc", Failed(F::BAD_LENGTH)},
        {"an empty length", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nabc", Failed(F::BAD_LENGTH)},
        {"a length past 64 bits", "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nabc",
         Failed(F::BAD_LENGTH)},
        {"a length folded onto two lines", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n 4\r\n\r\nabc",
         Failed(F::BAD_LENGTH)},
        {"a chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         Failed(F::FRAMED_BODY)},
        {"any other framing", "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip\r\n\r\nabc", Failed(F::FRAMED_BODY)},
        {"a redirect", "HTTP/1.0 301 Moved Permanently\r\nLocation: http://example.invalid/\r\n\r\n",
         Failed(F::STATUS_NOT_SUCCESS, 301)},
        {"404 with a body", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
         Failed(F::STATUS_NOT_SUCCESS, 404)},
        {"an interim reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nabc",
         Failed(F::STATUS_NOT_SUCCESS, 100)},
        {"299 is the last success", "HTTP/1.0 299 Odd\r\n\r\nabc", Stored("abc", 299)},
        {"300 is none", "HTTP/1.0 300 Multiple Choices\r\n\r\nabc", Failed(F::STATUS_NOT_SUCCESS, 300)},
        {"no empty line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nabc", Failed(F::HEADER_UNENDED, 0)},
        {"nothing at all", "", Failed(F::HEADER_UNENDED, 0)},
        {"no status line", "hello\n\nbody", Failed(F::BAD_STATUS_LINE, 0)},
        {"an empty line first", "\nHTTP/1.0 200 OK\n\nabc", Failed(F::BAD_STATUS_LINE, 0)},
        {"a two-digit status", "HTTP/1.0 20 OK\r\n\r\nabc", Failed(F::BAD_STATUS_LINE, 0)},
        {"a four-digit status", "HTTP/1.0 2000 OK\r\n\r\nabc", Failed(F::BAD_STATUS_LINE, 0)},
        {"no blank after the version", "HTTP/1.0200 OK\r\n\r\nabc", Failed(F::BAD_STATUS_LINE, 0)},
        {"no version number", "HTTP/ 200 OK\r\n\r\nabc", Failed(F::BAD_STATUS_LINE, 0)},
        {"another protocol", "ICY 200 OK\r\n\r\nabc", Failed(F::BAD_STATUS_LINE, 0)},
    };
    return cases;
}

TEST(HttpReplyTest, RepliesWholeInOneBlock) {
    for (const ReplyCase& c : Cases()) EXPECT_EQ(Scan(c.reply), c.expected) << c.what;
}

TEST(HttpReplyTest, EverySplitPointGivesTheSameBodyAndVerdict) {
    for (const ReplyCase& c : Cases()) {
        // Cuts run from 0 to the reply's size inclusive, so empty blocks at either end are tried
        // too. In "no reason phrase" (19 bytes), cut 15 leaves the CR of the empty line at the end
        // of the first block and its LF at the start of the second.
        for (std::size_t cut = 0; cut <= c.reply.size(); ++cut)
            EXPECT_EQ(ScanInBlocks(c.reply, {cut}), c.expected) << c.what << ", cut at " << cut;
        std::vector<std::size_t> everyByte;
        // Cuts 1 to size - 1 make every block one byte; the empty reply gets no cuts and is
        // scanned as one empty block.
        for (std::size_t cut = 1; cut < c.reply.size(); ++cut) everyByte.push_back(cut);
        EXPECT_EQ(ScanInBlocks(c.reply, everyByte), c.expected) << c.what << ", byte by byte";
    }
}

// Once the header has ended, later bytes that look like line ends are body: the second block's
// bodyStart is 0, not the position after its two LFs.
TEST(HttpReplyTest, AHeaderEndingAtABlocksEndLeavesTheBlockWithoutBody) {
    const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
    HttpReplyScanner scanner(HEADER_CAP, BODY_CAP);
    std::size_t bodyStart = 0;
    ASSERT_TRUE(scanner.Scan(reinterpret_cast<const uint8_t*>(header.data()), header.size(), &bodyStart));
    EXPECT_TRUE(scanner.HeaderEnded());
    // The header ends exactly at the block's end, so bodyStart equals the block size and this
    // block holds no body bytes.
    EXPECT_EQ(bodyStart, header.size());
    const uint8_t body[] = {'\n', '\n', 'x'};
    ASSERT_TRUE(scanner.Scan(body, sizeof body, &bodyStart));
    EXPECT_EQ(bodyStart, 0u);
    EXPECT_TRUE(scanner.Finish());
}

// The header here is 19 bytes, its empty line included. A header cap of 19 stores and 18 fails, so
// the cap counts the empty line; a body cap of 3 holds "abc" and 2 does not.
TEST(HttpReplyTest, TheCapsHoldToTheByte) {
    const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
    using F = HttpReplyFault;
    EXPECT_EQ(ScanInBlocks(header + "abc", {}, header.size()), Stored("abc"));
    // The expected status is 0: a header rejected for its length reports no status.
    EXPECT_EQ(ScanInBlocks(header + "abc", {}, header.size() - 1), Failed(F::HEADER_TOO_LONG, 0));
    EXPECT_EQ(ScanInBlocks(header + "abc", {}, HEADER_CAP, 3), Stored("abc"));
    EXPECT_EQ(ScanInBlocks(header + "abc", {}, HEADER_CAP, 2), Failed(F::BODY_TOO_LONG));
    // A length past the cap fails at once, before any of the body.
    HttpReplyScanner scanner(HEADER_CAP, 2);
    // Only the header is scanned; with a length of 3 against a body cap of 2, this Scan already
    // fails without waiting for the body.
    const std::string withLength = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n";
    std::size_t bodyStart = 0;
    EXPECT_FALSE(scanner.Scan(reinterpret_cast<const uint8_t*>(withLength.data()), withLength.size(), &bodyStart));
    EXPECT_EQ(scanner.Fault(), F::BODY_TOO_LONG);
}

TEST(HttpReplyTest, AFailedReplyStaysFailed) {
    HttpReplyScanner scanner(HEADER_CAP, BODY_CAP);
    const std::string reply = "HTTP/1.0 404 Not Found\r\n\r\n";
    std::size_t bodyStart = 0;
    // A 404 fails as soon as its header is scanned, whatever body would follow.
    EXPECT_FALSE(scanner.Scan(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &bodyStart));
    const uint8_t more[] = {'a'};
    // Later blocks are still refused, and bodyStart is set to the whole block so a caller
    // appending from bodyStart adds nothing.
    EXPECT_FALSE(scanner.Scan(more, sizeof more, &bodyStart));
    EXPECT_EQ(bodyStart, sizeof more);
    EXPECT_FALSE(scanner.Finish());
    EXPECT_EQ(scanner.Fault(), HttpReplyFault::STATUS_NOT_SUCCESS);
}

TEST(HttpReplyTest, AHeaderThatFindsNoMemoryFailsTheReply) {
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"a header longer than a short string holds", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc"},
        {"a short header taken apart", "HTTP/1.0 200\n\nabc"},
    };
    for (const auto& c : cases) {
        HttpReplyScanner scanner(HEADER_CAP, BODY_CAP);
        std::size_t bodyStart = 0;
        bool scanned;
        {
            // The meter's scope holds only the Scan, so Finish and the retry with memory run
            // outside it; the braces end the meter before the checks.
            AllocationMeter meter(0);
            scanned = scanner.Scan(reinterpret_cast<const uint8_t*>(c.reply.data()), c.reply.size(), &bodyStart);
        }
        EXPECT_FALSE(scanned) << c.what;
        EXPECT_EQ(scanner.Fault(), HttpReplyFault::NO_MEMORY) << c.what;
        EXPECT_FALSE(scanner.Finish()) << c.what;
        // A fresh scan of the same reply with memory stores it, so the failure above comes from
        // the meter alone.
        EXPECT_EQ(Scan(c.reply), Stored("abc")) << c.what << ", with memory";
    }
}

}  // namespace
