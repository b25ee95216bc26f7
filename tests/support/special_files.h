// Names that do not name a plain file of sensible size, made for a test:
// a FIFO nobody writes to (a blocking open or read waits for ever), a link
// to the endless /dev/zero, a folder, and a sparse file of a given size that
// takes no room on the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace special_files {

enum Kind { FIFO, DEV_ZERO, FOLDER };

inline const char* KindName(Kind kind) {
    return kind == FIFO ? "a FIFO" : kind == DEV_ZERO ? "a link to /dev/zero" : "a folder";
}

inline bool Make(Kind kind, const std::string& path) {
    std::remove(path.c_str());
    if (kind == FIFO) return mkfifo(path.c_str(), 0600) == 0;
    if (kind == DEV_ZERO) return symlink("/dev/zero", path.c_str()) == 0;
    return mkdir(path.c_str(), 0700) == 0;
}

// `head` at the start, then a hole up to `size` bytes.
inline bool MakeSparse(const std::string& path, const std::string& head, int64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size()) && ftruncate(fd, off_t(size)) == 0;
    return close(fd) == 0 && ok;
}

inline void Remove(const std::string& path) {
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

}  // namespace special_files
