// The reply to an HTTP/1.0 GET, scanned as its bytes arrive in blocks of any
// size: where the header ends, whether the reply may be stored, and which
// bytes of each block are body.
//
// The header ends as the console's download found its end: a line feed adds
// one to a counter, a carriage return leaves it, any other byte clears it,
// and the header ends when the counter reaches two ("\r\n\r\n" and "\n\n"
// alike). The counter carries over from block to block, so where the blocks
// are cut never changes the outcome.
//
// Only a whole 2xx reply is a success: a redirect or an error page, a header
// that never ends or outgrows its cap, a framed body (Transfer-Encoding), a
// body longer than its cap, and a body that is shorter or longer than its
// Content-Length all fail, and so does a header that finds no memory (no
// call throws). A failed reply stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class HttpReplyFault {
    NONE,
    HEADER_TOO_LONG,     // more header bytes than the cap
    HEADER_UNENDED,      // the connection closed inside the header
    BAD_STATUS_LINE,     // not "HTTP/x.y nnn ..."
    STATUS_NOT_SUCCESS,  // a status outside 200..299
    FRAMED_BODY,         // a Transfer-Encoding other than identity
    BAD_LENGTH,          // a Content-Length that is not one number
    BODY_TOO_LONG,       // more body bytes than the cap
    BODY_PAST_LENGTH,    // more body bytes than the Content-Length
    BODY_SHORT,          // the connection closed before the Content-Length
    NO_MEMORY,           // no memory to keep or take apart the header
};

class HttpReplyScanner {
public:
    HttpReplyScanner(std::size_t headerCap, uint64_t bodyCap);

    // Scans the next block. False once the reply has failed; otherwise the
    // block's body bytes are bytes[*bodyStart, count).
    bool Scan(const uint8_t* bytes, std::size_t count, std::size_t* bodyStart);
    // The server closed the connection in order after every block scanned:
    // true when the reply is a whole 2xx reply.
    bool Finish();

    bool HeaderEnded() const { return state_ == State::BODY; }
    HttpReplyFault Fault() const { return fault_; }
    int Status() const { return status_; }  // once the header ended; else 0

private:
    enum class State { HEADER, BODY, FAILED };

    std::size_t ScanHeader(const uint8_t* bytes, std::size_t count);
    void EndHeader();
    bool CountBody(std::size_t count);
    bool Fail(HttpReplyFault fault);

    std::size_t headerCap_;
    uint64_t bodyCap_;
    State state_ = State::HEADER;
    HttpReplyFault fault_ = HttpReplyFault::NONE;
    int lineFeeds_ = 0;
    std::string header_;
    int status_ = 0;
    bool hasLength_ = false;
    uint64_t length_ = 0;
    uint64_t received_ = 0;
};
