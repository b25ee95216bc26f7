#include "platform/regular_file.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* FileRefusalText(FileRefusal why) {
    switch (why) {
    case FILE_ACCEPTED: return "is accepted";
    case FILE_CANNOT_OPEN: return "cannot be opened";
    case FILE_NOT_REGULAR: return "is not a regular file";
    case FILE_TOO_LARGE: return "is too large";
    case FILE_READ_FAILED: break;
    }
    return "cannot be read";
}

int OpenForReadingWithoutBlocking(const char* path) {
    if (!path) return -1;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

bool OpensForReading(const char* path) {
    int fd = OpenForReadingWithoutBlocking(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

FileRefusal CheckRegularFile(int fd, int64_t maxBytes, int64_t* size) {
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return FILE_CANNOT_OPEN;
    if (!S_ISREG(info.st_mode)) return FILE_NOT_REGULAR;
    if (int64_t{info.st_size} > maxBytes) return FILE_TOO_LARGE;
    if (size) *size = int64_t{info.st_size};
    return FILE_ACCEPTED;
}

namespace {

// A regular file's descriptor, or -1 with the reason.
int OpenChecked(const char* path, int64_t maxBytes, int64_t* size, FileRefusal* why) {
    int fd = OpenForReadingWithoutBlocking(path);
    *why = fd < 0 ? FILE_CANNOT_OPEN : CheckRegularFile(fd, maxBytes, size);
    if (*why == FILE_ACCEPTED) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

FILE* OpenRegularFile(const char* path, int64_t maxBytes, int64_t* size, FileRefusal* why) {
    FileRefusal refusal;
    int fd = OpenChecked(path, maxBytes, size, &refusal);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !file) {
        close(fd);
        refusal = FILE_CANNOT_OPEN;
    }
    if (why) *why = refusal;
    return file;
}

namespace {

// Reads the open file to its end into *bytes. The size noted at the open
// only sizes the buffer: a file that grows while it is read is still read
// no further than its cap.
//
// A std::string tells that it could not get storage only by throwing, and
// the callers have a failure of their own for a file that cannot be read:
// storage that cannot be had is such a failure, caught here, where the
// string grows, and nowhere else.
FileRefusal ReadOpenFile(int fd, int64_t maxBytes, int64_t size, std::string* bytes) {
    try {
        bytes->reserve(size_t(size));
        char chunk[65536];
        for (;;) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? FILE_READ_FAILED : FILE_ACCEPTED;
            if (int64_t(bytes->size()) + n > maxBytes) return FILE_TOO_LARGE;
            bytes->append(chunk, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        return FILE_READ_FAILED;
    }
}

}  // namespace

FileRefusal ReadRegularFile(const char* path, int64_t maxBytes, std::string* bytes) {
    bytes->clear();
    int64_t size = 0;
    FileRefusal why;
    int fd = OpenChecked(path, maxBytes, &size, &why);
    if (fd < 0) return why;
    why = ReadOpenFile(fd, maxBytes, size, bytes);
    close(fd);
    // A refused file keeps nothing, not even the room made for it.
    if (why != FILE_ACCEPTED) std::string().swap(*bytes);
    return why;
}
