// The reply scanner on arbitrary replies cut into blocks where the input
// says. The body and the verdict must be those of the reply scanned whole,
// and of the reply scanned byte by byte; a stored body is the reply's tail,
// within its cap.
//
// Input: a byte for the header cap, a byte for the body cap (0xFF: the
// download's own caps), a count n of block sizes (0..15), n sizes, then the
// reply. The sizes are used in turn, again and again, until the reply ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_download.h"
#include "net/http_reply.h"

namespace {

constexpr uint8_t DEFAULT_CAP = 0xFF;
constexpr std::size_t HEADER_CAP_STEP = 8;
constexpr uint64_t BODY_CAP_STEP = 16;
constexpr std::size_t MAX_BLOCK_SIZES = 16;
constexpr std::size_t PREFIX_SIZE = 3;

struct Result {
    bool stored;
    std::string body;
    HttpReplyFault fault;
    int status;
    bool operator==(const Result& other) const {
        return stored == other.stored && body == other.body && fault == other.fault && status == other.status;
    }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

Result ScanInBlocks(const uint8_t* reply, std::size_t size, const std::vector<std::size_t>& blockSizes,
                    std::size_t headerCap, uint64_t bodyCap) {
    HttpReplyScanner scanner(headerCap, bodyCap);
    Result result = {false, "", HttpReplyFault::NONE, 0};
    bool going = true;
    for (std::size_t at = 0, turn = 0; at < size && going; ++turn) {
        const std::size_t count = std::min(blockSizes[turn % blockSizes.size()], size - at);
        std::size_t bodyStart = 0;
        going = scanner.Scan(reply + at, count, &bodyStart);
        Check(bodyStart <= count);
        if (going) result.body.append(reinterpret_cast<const char*>(reply + at + bodyStart), count - bodyStart);
        at += count;
    }
    result.stored = going && scanner.Finish();
    if (!result.stored) result.body.clear();
    result.fault = scanner.Fault();
    result.status = scanner.Status();
    Check(result.stored == (result.fault == HttpReplyFault::NONE));
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PREFIX_SIZE) return 0;
    const std::size_t headerCap = data[0] == DEFAULT_CAP ? HTTP_DEFAULT_LIMITS.headerCap : data[0] * HEADER_CAP_STEP;
    const uint64_t bodyCap = data[1] == DEFAULT_CAP ? HTTP_DEFAULT_LIMITS.bodyCap : data[1] * BODY_CAP_STEP;
    const std::size_t sizeCount = data[2] % MAX_BLOCK_SIZES;
    if (size < PREFIX_SIZE + sizeCount) return 0;
    std::vector<std::size_t> blockSizes;
    for (std::size_t i = 0; i < sizeCount; ++i) blockSizes.push_back(1 + data[PREFIX_SIZE + i]);
    if (blockSizes.empty()) blockSizes.push_back(HTTP_READ_BLOCK);
    const uint8_t* reply = data + PREFIX_SIZE + sizeCount;
    const std::size_t replySize = size - PREFIX_SIZE - sizeCount;

    const Result whole = ScanInBlocks(reply, replySize, {replySize + 1}, headerCap, bodyCap);
    Check(ScanInBlocks(reply, replySize, {1}, headerCap, bodyCap) == whole);
    Check(ScanInBlocks(reply, replySize, blockSizes, headerCap, bodyCap) == whole);
    if (whole.stored) {
        Check(whole.body.size() <= bodyCap);
        Check(whole.status >= 200 && whole.status <= 299);
        const std::string tail(reinterpret_cast<const char*>(reply) + replySize - whole.body.size(), whole.body.size());
        Check(tail == whole.body);
    }
    return 0;
}
