#include "net/http_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_lookup.h"
#include "core/runtime.h"
#include "net/http_reply.h"
#include "net/network_session.h"
#include "net/nl.h"

namespace {

constexpr char REQUEST_FORMAT[] = "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Morvane game\r\n\r\n";
// Another download of this process may have left a name behind only if it
// was killed; a few names more are plenty.
constexpr int TEMP_NAME_TRIES = 100;
// As fopen creates files: the umask decides.
constexpr mode_t NEW_FILE_MODE = 0666;

int OpenExclusive(const std::string& name) {
    int fd;
    do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool SyncToCard(int fd) {
    int result;
    do result = fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The body on its way: a temporary file beside the local file, renamed over
// it only once the whole body is stored; removed on every other way out.
class PendingFile {
public:
    ~PendingFile() { Discard(); }
    bool Create(const std::string& target);
    bool Write(const uint8_t* bytes, std::size_t count) {
        return count == 0 || std::fwrite(bytes, 1, count, file_) == count;
    }
    bool Commit();

private:
    void Discard();

    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool tempExists_ = false;
};

bool PendingFile::Create(const std::string& target) {
    target_ = target;
    const std::string stem = target + ".download-" + std::to_string(getpid()) + "-";
    for (int n = 0; n < TEMP_NAME_TRIES; ++n) {
        temp_ = stem + std::to_string(n);
        const int fd = OpenExclusive(temp_);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        tempExists_ = true;
        file_ = fdopen(fd, "wb");
        if (file_) return true;
        close(fd);
        Discard();
        return false;
    }
    return false;
}

bool PendingFile::Commit() {
    // A full card shows at the flush or only at the sync: the file replaces
    // the old one only when all of it is on the card.
    const bool synced = std::fflush(file_) == 0 && SyncToCard(fileno(file_));
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!synced || !closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        Discard();
        return false;
    }
    tempExists_ = false;
    return true;
}

void PendingFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (tempExists_) std::remove(temp_.c_str());
    tempExists_ = false;
}

// A line break would end the request line or the Host line early and let the
// text add lines of its own to the request.
bool SafeInRequest(const char* text) { return !std::strpbrk(text, "\r\n"); }

bool HoldsNul(const EngineString& text) { return std::strlen(text.Chars()) != static_cast<std::size_t>(text.Length()); }

// False when the request is too long to write.
bool FormatRequest(const char* server, const char* path, std::string& request) {
    const int size = std::snprintf(nullptr, 0, REQUEST_FORMAT, path, server);
    if (size < 0) return false;
    request.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&request[0], request.size(), REQUEST_FORMAT, path, server);
    request.resize(static_cast<std::size_t>(size));
    return true;
}

// The looked-up local file (an existing one whose name differs only in
// letter case), else the name as given; the lines are those of a writer that
// removed the file first.
bool CreateLocalFile(const char* localFile, PendingFile& file) {
    char found[NO_CASE_NAME_SIZE];
    const bool lookedUp = LookUpForReplacing(localFile, found) != 0;
    const bool created = file.Create(lookedUp ? found : localFile);
    if (!lookedUp) std::printf("ok, write mode - simply fopen now (%d)\n", created ? 1 : 0);
    if (!created) std::printf("can't write to file: %s\n", localFile);
    return created;
}

// The waits of one download: each within its own limit and all of them
// within the whole download's.
class Deadline {
public:
    explicit Deadline(const HttpLimits& limits)
        : silenceMs_(limits.silenceTimeoutMs), end_(NetDeadlineAfter(limits.totalTimeoutMs)) {}
    int Within(int limitMs) const { return std::min(limitMs, NetMillisecondsLeft(end_)); }
    bool Passed() const { return NetDeadlinePassed(end_); }
    // The socket's next read or write waits at most the silence limit, and
    // never past the end.
    bool LimitWait(NLsocket socket) const { return nlSetSocketOpt(socket, NL_IO_TIMEOUT, Within(silenceMs_)); }

private:
    int silenceMs_;
    int64_t end_;
};

// Only this socket waits, and never longer than the limits.
bool ConnectWithin(NLsocket socket, const NLaddress& address, const Deadline& deadline,
                   const HttpLimits& limits) {
    return nlSetSocketOpt(socket, NL_BLOCKING_IO, NL_TRUE) &&
           nlSetSocketOpt(socket, NL_CONNECT_TIMEOUT, deadline.Within(limits.connectTimeoutMs)) &&
           nlConnect(socket, &address);
}

HttpOutcome ReadError() {
    return nlGetError() == NL_TIMED_OUT ? HttpOutcome::TIMED_OUT : HttpOutcome::CONNECTION_BROKEN;
}

HttpOutcome ReceiveReply(NLsocket socket, PendingFile& file, const Deadline& deadline, const HttpLimits& limits) {
    HttpReplyScanner scanner(limits.headerCap, limits.bodyCap);
    uint8_t block[HTTP_READ_BLOCK];
    for (;;) {
        // Each byte restarts the silence limit, never the whole download's.
        if (deadline.Passed() || !deadline.LimitWait(socket)) return HttpOutcome::TIMED_OUT;
        const NLint count = nlRead(socket, block, HTTP_READ_BLOCK);
        // The socket blocks: a read of nothing is the end of the stream, never
        // a reason to read again at once.
        if (count == 0 || (count < 0 && nlGetError() == NL_MESSAGE_END))
            return scanner.Finish() ? HttpOutcome::STORED : HttpOutcome::BAD_REPLY;
        if (count < 0) return ReadError();
        std::size_t bodyStart = 0;
        if (!scanner.Scan(block, static_cast<std::size_t>(count), &bodyStart)) return HttpOutcome::BAD_REPLY;
        if (!file.Write(block + bodyStart, static_cast<std::size_t>(count) - bodyStart))
            return HttpOutcome::WRITE_FAILED;
    }
}

HttpOutcome OverSocket(NLsocket socket, const NLaddress& address, const char* localFile, const std::string& request,
                       const HttpLimits& limits) {
    const Deadline deadline(limits);
    if (!ConnectWithin(socket, address, deadline, limits))
        return nlGetError() == NL_TIMED_OUT ? HttpOutcome::TIMED_OUT : HttpOutcome::CONNECT_FAILED;
    PendingFile file;
    if (!CreateLocalFile(localFile, file)) return HttpOutcome::FILE_NOT_CREATED;
    const NLint size = static_cast<NLint>(request.size());
    if (deadline.Passed() || !deadline.LimitWait(socket)) return HttpOutcome::TIMED_OUT;
    if (nlWrite(socket, request.data(), size) != size) return HttpOutcome::SEND_FAILED;
    const HttpOutcome outcome = ReceiveReply(socket, file, deadline, limits);
    if (outcome != HttpOutcome::STORED) return outcome;
    return file.Commit() ? HttpOutcome::STORED : HttpOutcome::WRITE_FAILED;
}

HttpOutcome Transfer(const char* server, int port, const char* localFile, const std::string& request,
                     const HttpLimits& limits) {
    NLaddress address;
    if (!nlGetAddrFromName(server, &address) || !nlSetAddrPort(&address, static_cast<NLushort>(port)))
        return HttpOutcome::UNRESOLVED;
    const NLsocket socket = nlOpen(0, NL_RELIABLE);
    if (socket == NL_INVALID) return HttpOutcome::CONNECT_FAILED;
    const HttpOutcome outcome = OverSocket(socket, address, localFile, request, limits);
    nlClose(socket);
    return outcome;
}

}  // namespace

HttpOutcome HttpDownload(const char* server, const char* path, int port, const char* localFile,
                         const HttpLimits& limits) {
    std::string request;
    if (!server || !path || !localFile || !SafeInRequest(server) || !SafeInRequest(path) ||
        !FormatRequest(server, path, request))
        return HttpOutcome::BAD_REQUEST;
    // Counted: a session that uses the library keeps it when this ends.
    if (!nlInit()) return HttpOutcome::NO_NETWORK;
    const HttpOutcome outcome =
        nlSelectNetwork(NL_IP) ? Transfer(server, port, localFile, request, limits) : HttpOutcome::NO_NETWORK;
    nlShutdown();
    return outcome;
}

bool HttpGetToFile(const char* server, const char* path, int port, const char* localFile) {
    return HttpDownload(server, path, port, localFile, HTTP_DEFAULT_LIMITS) == HttpOutcome::STORED;
}

double DownloadFile(const EngineString& server, const EngineString& path, double port, const EngineString& localFile) {
    if (HoldsNul(server) || HoldsNul(path) || HoldsNul(localFile)) return 0.0;
    return HttpGetToFile(server.Chars(), path.Chars(), TruncateToInt(port), localFile.Chars()) ? 1.0 : 0.0;
}
