#include "net/http_download.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/file_lookup.h"
#include "core/runtime.h"
#include "core/text_file_io.h"
#include "net/http_reply.h"
#include "net/network_session.h"
#include "net/nl.h"

namespace {

constexpr char REQUEST_FORMAT[] = "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Morvane game\r\n\r\n";
// The temporary file is "<local file>.download-<process id>-<n>".
constexpr char DOWNLOAD_MARK[] = ".download-";
// Another download of this process may have left a name behind only if it
// was killed; a few names more are plenty.
constexpr int TEMP_NAME_TRIES = 100;
// As fopen creates files: the umask decides.
constexpr mode_t NEW_FILE_MODE = 0666;

int OpenExclusive(const char* name) {
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The digits at `text` as a number below INT_MAX, `text` moved past them;
// -1 when there are none or too many.
long TakeNumber(const char*& text) {
    long value = 0;
    const char* start = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value >= INT_MAX) return -1;
    }
    return text > start ? value : -1;
}

// The process that made `entry` as a temporary file of a download of
// `base`, "<base>.download-<process id>-<n>"; -1 for a name of any other form.
long DownloaderOf(const char* entry, const char* base) {
    const std::size_t baseLength = std::strlen(base);
    const std::size_t markLength = sizeof DOWNLOAD_MARK - 1;
    if (std::strncmp(entry, base, baseLength) != 0 || std::strncmp(entry + baseLength, DOWNLOAD_MARK, markLength) != 0)
        return -1;
    const char* rest = entry + baseLength + markLength;
    const long process = TakeNumber(rest);
    if (process <= 0 || *rest++ != '-' || TakeNumber(rest) < 0 || *rest != '\0') return -1;
    return process;
}

bool HasEnded(long process) { return kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH; }

// The downloads of this process that have their temporary file now, and the
// lock under which one looks for leftovers and makes its own file: a
// download looking for them never takes another's file for one.
std::mutex downloadsLock;
int downloadsMaking = 0;

// A download cut short by a kill or a power loss leaves its temporary file;
// on the console's card these would pile up, one per interrupted download.
// Those of processes that have ended are stale: another program may be
// downloading the same file now. So are those that bear this process's own
// id while it makes no other download: the console gives its programs the
// same ids at every start, and one killed earlier left them.
bool IsStaleDownload(const char* entry, const char* base, bool ownAreStale) {
    const long process = DownloaderOf(entry, base);
    if (process <= 0) return false;
    if (process == static_cast<long>(getpid())) return ownAreStale;
    return HasEnded(process);
}

bool SyncToCard(int fd) {
    int result;
    do result = fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The body on its way: a temporary file beside the local file, renamed over
// it only once the whole body is stored; removed on every other way out.
// Both names are kept here: a name no longer than the system takes needs no
// heap.
class PendingFile {
public:
    ~PendingFile() { Discard(); }
    bool Create(const char* target);
    bool Write(const uint8_t* bytes, std::size_t count) {
        return count == 0 || std::fwrite(bytes, 1, count, file_) == count;
    }
    bool Commit();

private:
    bool CreateTemporary();
    void Discard();
    void Forget();

    char target_[PATH_MAX];
    char temp_[PATH_MAX];
    FILE* file_ = nullptr;
    bool tempExists_ = false;
    bool counted_ = false;  // among downloadsMaking
};

bool PendingFile::Create(const char* target) {
    // A name the system does not take fails here as its open would.
    const int length = std::snprintf(target_, sizeof target_, "%s", target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target_) return false;
    std::lock_guard<std::mutex> guard(downloadsLock);
    const bool ownAreStale = downloadsMaking == 0;
    RemoveLeftovers(target_, [ownAreStale](const char* entry, const char* base) {
        return IsStaleDownload(entry, base, ownAreStale);
    });
    if (!CreateTemporary()) return false;
    ++downloadsMaking;
    counted_ = true;
    return true;
}

// Once the temporary file is gone (renamed or removed).
void PendingFile::Forget() {
    if (!counted_) return;
    std::lock_guard<std::mutex> guard(downloadsLock);
    --downloadsMaking;
    counted_ = false;
}

bool PendingFile::CreateTemporary() {
    const long process = static_cast<long>(getpid());
    for (int n = 0; n < TEMP_NAME_TRIES; ++n) {
        const int tempLength = std::snprintf(temp_, sizeof temp_, "%s%s%ld-%d", target_, DOWNLOAD_MARK, process, n);
        if (tempLength < 0 || static_cast<std::size_t>(tempLength) >= sizeof temp_) return false;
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
    if (!synced || !closed || std::rename(temp_, target_) != 0) {
        Discard();
        return false;
    }
    tempExists_ = false;
    Forget();
    return true;
}

void PendingFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (tempExists_) std::remove(temp_);
    tempExists_ = false;
    Forget();
}

// A line break would end the request line or the Host line early and let the
// text add lines of its own to the request.
bool SafeInRequest(const char* text) { return !std::strpbrk(text, "\r\n"); }

bool HoldsNul(const EngineString& text) { return std::strlen(text.Chars()) != static_cast<std::size_t>(text.Length()); }

// The request's bytes, in a block of new (std::nothrow).
struct Request {
    std::unique_ptr<char[]> bytes;
    NLint size = 0;
};

// False, with the reason in `failure`, when the request is too long to
// write or finds no memory.
bool FormatRequest(const char* server, const char* path, Request& request, HttpOutcome& failure) {
    const int size = std::snprintf(nullptr, 0, REQUEST_FORMAT, path, server);
    failure = HttpOutcome::BAD_REQUEST;
    if (size < 0) return false;
    failure = HttpOutcome::NO_MEMORY;
    request.bytes.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
    if (!request.bytes) return false;
    std::snprintf(request.bytes.get(), static_cast<std::size_t>(size) + 1, REQUEST_FORMAT, path, server);
    request.size = size;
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
        if (!scanner.Scan(block, static_cast<std::size_t>(count), &bodyStart))
            return scanner.Fault() == HttpReplyFault::NO_MEMORY ? HttpOutcome::NO_MEMORY : HttpOutcome::BAD_REPLY;
        if (!file.Write(block + bodyStart, static_cast<std::size_t>(count) - bodyStart))
            return HttpOutcome::WRITE_FAILED;
    }
}

HttpOutcome OverSocket(NLsocket socket, const NLaddress& address, const char* localFile, const Request& request,
                       const HttpLimits& limits) {
    const Deadline deadline(limits);
    if (!ConnectWithin(socket, address, deadline, limits))
        return nlGetError() == NL_TIMED_OUT ? HttpOutcome::TIMED_OUT : HttpOutcome::CONNECT_FAILED;
    PendingFile file;
    if (!CreateLocalFile(localFile, file)) return HttpOutcome::FILE_NOT_CREATED;
    if (deadline.Passed() || !deadline.LimitWait(socket)) return HttpOutcome::TIMED_OUT;
    if (nlWrite(socket, request.bytes.get(), request.size) != request.size) return HttpOutcome::SEND_FAILED;
    const HttpOutcome outcome = ReceiveReply(socket, file, deadline, limits);
    if (outcome != HttpOutcome::STORED) return outcome;
    return file.Commit() ? HttpOutcome::STORED : HttpOutcome::WRITE_FAILED;
}

// The outcome of a library call that failed: no memory, or the other one.
HttpOutcome FailedFor(HttpOutcome other) { return nlGetError() == NL_OUT_OF_MEMORY ? HttpOutcome::NO_MEMORY : other; }

HttpOutcome Transfer(const char* server, int port, const char* localFile, const Request& request,
                     const HttpLimits& limits) {
    NLaddress address;
    if (!nlGetAddrFromName(server, &address) || !nlSetAddrPort(&address, static_cast<NLushort>(port)))
        return FailedFor(HttpOutcome::UNRESOLVED);
    const NLsocket socket = nlOpen(0, NL_RELIABLE);
    if (socket == NL_INVALID) return FailedFor(HttpOutcome::CONNECT_FAILED);
    const HttpOutcome outcome = OverSocket(socket, address, localFile, request, limits);
    nlClose(socket);
    return outcome;
}

}  // namespace

HttpOutcome HttpDownload(const char* server, const char* path, int port, const char* localFile,
                         const HttpLimits& limits) {
    if (!server || !path || !localFile || !SafeInRequest(server) || !SafeInRequest(path))
        return HttpOutcome::BAD_REQUEST;
    Request request;
    HttpOutcome failure;
    if (!FormatRequest(server, path, request, failure)) return failure;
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
