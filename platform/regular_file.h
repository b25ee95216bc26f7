// Files read from outside: only regular files, opened without blocking and
// read within a size cap that each kind of file sets for itself.
//
// A name the program reads need not name a file at all: a FIFO blocks the
// open (and later the read) for ever, a device such as /dev/zero never ends,
// and a real file may be far larger than anything of its kind. Every reader
// of the runtime therefore goes through here:
//   OpenRegularFile    a stdio stream ("rb") on a regular file of at most
//                      `maxBytes` bytes, its size noted
//   ReadRegularFile    the whole of such a file into memory
//   CheckRegularFile   the same test for a descriptor that is already open
//   OpensForReading    the lookup's test: the name opens for reading (any
//                      kind of file, a folder included), without blocking
// Opening never blocks: the open is non-blocking and the flag is cleared
// only once fstat shows a regular file. A refused file is the kind's normal
// failure; FileRefusalText words the reason for kinds that print one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum FileRefusal {
    FILE_ACCEPTED = 0,
    FILE_CANNOT_OPEN,   // missing, or no permission
    FILE_NOT_REGULAR,   // a folder, FIFO, device or socket
    FILE_TOO_LARGE,     // over the kind's cap (also when it grew while read)
    FILE_READ_FAILED,   // the system reported an error while reading, or no memory could hold the bytes
};

// "cannot be opened", "is not a regular file", "is too large", "cannot be read".
const char* FileRefusalText(FileRefusal why);

// FILE_ACCEPTED when `fd` is a regular file of at most maxBytes; its size in
// *size when size is not null.
FileRefusal CheckRegularFile(int fd, int64_t maxBytes, int64_t* size);

// The open stream, or null with the reason in *why (when not null).
FILE* OpenRegularFile(const char* path, int64_t maxBytes, int64_t* size = nullptr, FileRefusal* why = nullptr);

// The whole file in *bytes (emptied, its storage given back, on failure).
FileRefusal ReadRegularFile(const char* path, int64_t maxBytes, std::string* bytes);

bool OpensForReading(const char* path);

// A descriptor opened for reading without blocking (O_CLOEXEC, never a
// controlling terminal); -1 when it does not open. The flag is cleared for a
// regular file only, so whatever else it is can never block a read.
int OpenForReadingWithoutBlocking(const char* path);
