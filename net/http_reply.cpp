#include "net/http_reply.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr int LINE_FEEDS_AT_END = 2;
constexpr char VERSION_PREFIX[] = "HTTP/";
constexpr std::size_t VERSION_PREFIX_SIZE = sizeof VERSION_PREFIX - 1;
constexpr std::size_t STATUS_DIGITS = 3;
constexpr int SUCCESS_CLASS_LOW = 200;
constexpr int SUCCESS_CLASS_HIGH = 299;

struct Field {
    std::string name;
    std::string value;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte for byte without regard to letter case; a NUL inside a name is a
// byte like any other, never its end.
bool EqualsNoCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i]; ++i)
        if (Lower(text[i]) != Lower(word[i])) return false;
    return i == text.size() && !word[i];
}

std::string Trim(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// The header's lines without their line feeds and trailing carriage returns,
// less the empty line that ends the header.
std::vector<std::string> HeaderLines(const std::string& header) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = header.find('\n', start)) != std::string::npos; start = end + 1) {
        std::size_t stop = end;
        while (stop > start && header[stop - 1] == '\r') --stop;
        lines.push_back(header.substr(start, stop - start));
    }
    if (!lines.empty()) lines.pop_back();
    return lines;
}

// At least one digit from `at` on; `at` ends after them.
bool SkipDigits(const std::string& text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at > start;
}

// "HTTP/" digits "." digits, spaces, a three-digit status, then the end or
// a blank before the reason: the status, else -1.
int ParseStatusLine(const std::string& line) {
    if (line.compare(0, VERSION_PREFIX_SIZE, VERSION_PREFIX) != 0) return -1;
    std::size_t at = VERSION_PREFIX_SIZE;
    if (!SkipDigits(line, at) || at >= line.size() || line[at] != '.') return -1;
    ++at;
    if (!SkipDigits(line, at) || at >= line.size() || line[at] != ' ') return -1;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t digitsStart = at;
    if (!SkipDigits(line, at) || at - digitsStart != STATUS_DIGITS) return -1;
    if (at < line.size() && !IsBlank(line[at])) return -1;
    int status = 0;
    for (std::size_t i = digitsStart; i < at; ++i) status = status * 10 + (line[i] - '0');
    return status;
}

// A line that begins with a blank continues the field before it.
std::vector<Field> ParseFields(const std::vector<std::string>& lines) {
    std::vector<Field> fields;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && IsBlank(line[0])) {
            if (!fields.empty()) fields.back().value += " " + Trim(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        fields.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
    }
    return fields;
}

// Digits only, and within 64 bits.
bool ParseLength(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

HttpReplyScanner::HttpReplyScanner(std::size_t headerCap, uint64_t bodyCap)
    : headerCap_(headerCap), bodyCap_(bodyCap) {}

bool HttpReplyScanner::Scan(const uint8_t* bytes, std::size_t count, std::size_t* bodyStart) {
    *bodyStart = count;
    std::size_t at = 0;
    // The header is kept and taken apart in std strings, whose growth can
    // only throw: a header that finds no memory fails the reply.
    try {
        if (state_ == State::HEADER) at = ScanHeader(bytes, count);
    } catch (const std::bad_alloc&) {
        return Fail(HttpReplyFault::NO_MEMORY);
    }
    if (state_ != State::BODY) return state_ != State::FAILED;
    *bodyStart = at;
    return CountBody(count - at);
}

bool HttpReplyScanner::Finish() {
    if (state_ == State::HEADER) return Fail(HttpReplyFault::HEADER_UNENDED);
    if (state_ == State::FAILED) return false;
    if (hasLength_ && received_ != length_) return Fail(HttpReplyFault::BODY_SHORT);
    return true;
}

std::size_t HttpReplyScanner::ScanHeader(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (header_.size() >= headerCap_) {
            Fail(HttpReplyFault::HEADER_TOO_LONG);
            return count;
        }
        const uint8_t byte = bytes[i];
        header_.push_back(static_cast<char>(byte));
        if (byte == '\n')
            ++lineFeeds_;
        else if (byte != '\r')
            lineFeeds_ = 0;
        if (lineFeeds_ == LINE_FEEDS_AT_END) {
            EndHeader();
            return i + 1;
        }
    }
    return count;
}

void HttpReplyScanner::EndHeader() {
    const std::vector<std::string> lines = HeaderLines(header_);
    header_.clear();
    header_.shrink_to_fit();
    status_ = lines.empty() ? -1 : ParseStatusLine(lines[0]);
    if (status_ < 0) {
        status_ = 0;
        Fail(HttpReplyFault::BAD_STATUS_LINE);
        return;
    }
    if (status_ < SUCCESS_CLASS_LOW || status_ > SUCCESS_CLASS_HIGH) {
        Fail(HttpReplyFault::STATUS_NOT_SUCCESS);
        return;
    }
    for (const Field& field : ParseFields(lines)) {
        // Any framing but none would be stored as if it were the file.
        if (EqualsNoCase(field.name, "Transfer-Encoding") && !EqualsNoCase(field.value, "identity")) {
            Fail(HttpReplyFault::FRAMED_BODY);
            return;
        }
        if (!EqualsNoCase(field.name, "Content-Length")) continue;
        uint64_t length = 0;
        // Two lengths that disagree leave no way to know where the body ends.
        if (!ParseLength(field.value, length) || (hasLength_ && length != length_)) {
            Fail(HttpReplyFault::BAD_LENGTH);
            return;
        }
        hasLength_ = true;
        length_ = length;
    }
    if (hasLength_ && length_ > bodyCap_) {
        Fail(HttpReplyFault::BODY_TOO_LONG);
        return;
    }
    state_ = State::BODY;
}

bool HttpReplyScanner::CountBody(std::size_t count) {
    const uint64_t more = count;
    // With a length the cap cannot be passed first: a longer length failed above.
    if (hasLength_ && more > length_ - received_) return Fail(HttpReplyFault::BODY_PAST_LENGTH);
    if (more > bodyCap_ - received_) return Fail(HttpReplyFault::BODY_TOO_LONG);
    received_ += more;
    return true;
}

bool HttpReplyScanner::Fail(HttpReplyFault fault) {
    state_ = State::FAILED;
    fault_ = fault;
    return false;
}
