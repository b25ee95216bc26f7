#include "core/file_channels.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/grow_array.h"
#include "core/number_text.h"
#include "core/runtime.h"
#include "core/text_file_io.h"
#include "platform/regular_file.h"

// fileChannels are made by the runtime's static set-up (core/static_setup.cpp).

namespace {

// The room WriteNumberText asks for.
constexpr int NUMBER_TEXT_BYTES = 64;

[[noreturn]] void Fail(double number) {
    SetRuntimeError(number);
    EndProgram();
}

// Channel numbers are truncated toward zero, so -0.5 is channel 0.
bool ValidChannel(double ch) { return ch > -1.0 && ch < double(FILE_CHANNEL_COUNT); }

FileChannel& Channel(double ch) {
    if (!ValidChannel(ch)) Fail(RUNTIME_ERROR_BAD_ARGUMENT);
    return fileChannels[int(ch)];
}

// Truncation toward zero to 32 bits; negative numbers give their two's
// complement, numbers past the 64-bit range saturate.
uint32_t ToUnsigned32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return UINT32_MAX;
    if (value <= -9.2e18) return 0;
    return uint32_t(uint64_t(int64_t(value)));
}

void WriteBytes(double ch, const void* bytes, size_t count) {
    FileChannel& channel = Channel(ch);
    if (!channel.file) Fail(RUNTIME_ERROR_FILE);
    if (count == 0) return;
    if (std::fwrite(bytes, count, 1, channel.file) != 1) Fail(RUNTIME_ERROR_FILE);
}

void WriteLittleEndian(double ch, uint32_t value, int size) {
    uint8_t bytes[4];
    for (int i = 0; i < size; ++i) bytes[i] = uint8_t(value >> (8 * i));
    WriteBytes(ch, bytes, size_t(size));
}

uint32_t ReadLittleEndian(double ch, int size) {
    FileChannel& channel = Channel(ch);
    channel.position += size;
    uint8_t bytes[8];
    if (!channel.file || std::fread(bytes, size_t(size), 1, channel.file) != 1) Fail(RUNTIME_ERROR_FILE);
    uint32_t value = 0;
    for (int i = 0; i < size && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

bool SameFile(const struct stat& a, const char* path) {
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

double OpenChannel(double ch, const EngineString& name, double forReading) {
    FileChannel& channel = Channel(ch);
    CloseFileChannel(channel);
    if (forReading != 0) {
        OpenFileForReading(channel, name.Chars());
    } else {
        OpenFileForWriting(channel, name.Chars());
    }
    return channel.file ? 1.0 : 0.0;
}

void CloseChannel(double ch) { CloseFileChannel(Channel(ch)); }

void CloseAllChannels() {
    for (FileChannel& channel : fileChannels) CloseFileChannel(channel);
}

// Not checked like the other commands: a number outside 0..7 names no open
// file, so it is at its end.
double ChannelAtEnd(double ch) {
    if (!ValidChannel(ch)) return 1.0;
    const FileChannel& channel = fileChannels[int(ch)];
    return unsigned(channel.position) >= unsigned(channel.size) ? 1.0 : 0.0;
}

void WriteChannelByte(double ch, double value) { WriteLittleEndian(ch, ToUnsigned32(value), 1); }
void WriteChannelWord(double ch, double value) { WriteLittleEndian(ch, ToUnsigned32(value), 2); }
void WriteChannelLong(double ch, double value) { WriteLittleEndian(ch, ToUnsigned32(value), 4); }

void WriteChannelDouble(double ch, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(bits >> (32 + 8 * i));
        bytes[4 + i] = uint8_t(bits >> (8 * i));
    }
    WriteBytes(ch, bytes, sizeof bytes);
}

void WriteChannelString(double ch, const EngineString& text) {
    WriteBytes(ch, text.Chars(), size_t(text.Length()));
}

// The text and its CR LF go to the channel's stream one after the other,
// which writes them out together as it would one piece: nothing is put
// together on the heap, so a line is written whatever memory is left.
void WriteChannelLine(double ch, const EngineString& text) {
    WriteBytes(ch, text.Chars(), size_t(text.Length()));
    WriteBytes(ch, "\r\n", 2);
}

// The number's text is made on the stack: a write takes no heap, so it
// cannot end the program for want of memory where it would not for want of
// room on the card.
void WriteChannelLineNumber(double ch, double value) {
    char text[NUMBER_TEXT_BYTES];
    const int length = WriteNumberText(value, text);
    WriteBytes(ch, text, size_t(length));
    WriteBytes(ch, "\r\n", 2);
}

double ReadChannelByte(double ch) { return double(ReadLittleEndian(ch, 1)); }
double ReadChannelWord(double ch) { return double(ReadLittleEndian(ch, 2)); }
double ReadChannelLong(double ch) { return double(ReadLittleEndian(ch, 4)); }

double ReadChannelDouble(double ch) {
    FileChannel& channel = Channel(ch);
    channel.position += 8;
    uint8_t bytes[8];
    if (!channel.file || std::fread(bytes, sizeof bytes, 1, channel.file) != 1) Fail(RUNTIME_ERROR_FILE);
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= uint64_t(bytes[i]) << (32 + 8 * i);
        bits |= uint64_t(bytes[4 + i]) << (8 * i);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ReadChannelLine(double ch, EngineString& out) {
    FileChannel& channel = Channel(ch);
    char* buffer = out.GetBuffer(CHANNEL_LINE_BYTES);
    std::memset(buffer, 0, CHANNEL_LINE_BYTES + 1);
    if (!channel.file) Fail(RUNTIME_ERROR_FILE);
    int length = 0;
    int taken = ReadTextLine(channel.file, buffer, CHANNEL_LINE_BYTES, &length);
    if (taken < 0) Fail(RUNTIME_ERROR_FILE);
    channel.position += taken;
    buffer[length] = '\0';
    out.UpdateLength();
}

double ReadChannelLineNumber(double ch) {
    EngineString line;
    ReadChannelLine(ch, line);
    return std::strtod(line.Chars(), nullptr);
}

// The count comes from the program: it is checked against what the file
// still holds before anything is allocated.
void ReadChannelString(double ch, EngineString& out, double count) {
    if (!(count >= 1.0)) {
        out.AssignCString("");
        return;
    }
    FileChannel& channel = Channel(ch);
    if (!channel.file) Fail(RUNTIME_ERROR_FILE);
    double remaining = double(channel.size) - double(channel.position);
    if (count >= remaining + 1.0) Fail(RUNTIME_ERROR_FILE);
    int n = int(count);
    char* buffer = out.GetBuffer(n);
    std::memset(buffer, 0, size_t(n) + 1);
    channel.position += n;
    if (std::fread(buffer, size_t(n), 1, channel.file) != 1) Fail(RUNTIME_ERROR_FILE);
    out.UpdateLength();
}

// Whatever opens for reading exists, a folder or a FIFO included; neither
// test reads the file, so neither needs a size cap.
double FileExists(const EngineString& name) {
    char found[NO_CASE_NAME_SIZE];
    return GetNoCaseName4Input(name.Chars(), found) ? 1.0 : 0.0;
}

// Only a regular file has a length; past 4 GiB it is given as 4 GiB - 1.
double GetFileSize(const EngineString& name) {
    char found[NO_CASE_NAME_SIZE];
    if (!GetNoCaseName4Input(name.Chars(), found)) return 0.0;
    int64_t size = 0;
    FILE* file = OpenRegularFile(found, INT64_MAX, &size);
    if (!file) return 0.0;
    std::fclose(file);
    return double(size > int64_t{UINT32_MAX} ? int64_t{UINT32_MAX} : size);
}

// Opening the destination for writing removes it first: when it is the
// source under another name (case, link), the copy would destroy its source.
void CopyFile(const EngineString& source, const EngineString& destination) {
    FileChannel in;
    if (!OpenFileForReading(in, source.Chars())) return;
    struct stat sourceInfo;
    char found[NO_CASE_NAME_SIZE];
    if (fstat(fileno(in.file), &sourceInfo) != 0 || SameFile(sourceInfo, destination.Chars()) ||
        (GetNoCaseName4Input(destination.Chars(), found) && SameFile(sourceInfo, found))) {
        CloseFileChannel(in);
        return;
    }
    FileChannel out;
    if (!OpenFileForWriting(out, destination.Chars())) {
        CloseFileChannel(in);
        return;
    }
    char chunk[4096];
    bool ok = true;
    for (int left = in.size; ok && left > 0;) {
        size_t n = left < int(sizeof chunk) ? size_t(left) : sizeof chunk;
        ok = std::fread(chunk, n, 1, in.file) == 1 && std::fwrite(chunk, n, 1, out.file) == 1;
        left -= int(n);
    }
    CloseFileChannel(in);
    if (std::fclose(out.file) != 0) ok = false;
    out.file = nullptr;
    if (!ok) std::remove(destination.Chars());
}

int DeleteFile(const EngineString& name) { return std::remove(name.Chars()) == 0 ? 0 : -1; }

namespace {

// The folder where it stands in `buffer` of `size` bytes, "\\" turned into
// "/" and a "/" added; false when the system cannot name it there (ERANGE:
// the buffer is too small). One byte is kept for the "/".
bool CurrentFolderInto(char* buffer, size_t size) {
    if (!getcwd(buffer, size - 1)) return false;
    for (char* c = buffer; *c; ++c)
        if (*c == '\\') *c = '/';
    const size_t length = std::strlen(buffer);
    if (length == 0 || buffer[length - 1] != '/') std::memcpy(buffer + length, "/", 2);
    return true;
}

// The answer's text; without memory for it, the empty text, which takes none.
EngineString FolderText(const char* folder) {
    EngineString text;
    text.TryAssignCStringExact(folder);
    return text;
}

}  // namespace

// Asked with a buffer on the stack, then with growing ones of the heap, so
// deep folders are answered whole. A folder that cannot be named, or one
// deeper than a megabyte's path, is "/", as the empty text with its "/". A
// folder whose name finds no memory (a buffer, or what the system takes to
// name a folder deeper than it names at once) is the empty text, as the
// answer without memory for it: "/" would name another folder.
EngineString GetCurrentDirectory() {
    constexpr size_t LARGEST_ASKED = size_t{1} << 20;
    char onStack[PATH_MAX + 1];
    char* buffer = onStack;
    std::unique_ptr<char[]> onHeap;
    for (size_t size = sizeof onStack; !CurrentFolderInto(buffer, size); size *= 2) {
        if (errno == ENOMEM) return EngineString();
        if (errno != ERANGE || size >= LARGEST_ASKED) return FolderText("/");
        onHeap.reset(new (std::nothrow) char[2 * size]);
        if (!onHeap) return EngineString();
        buffer = onHeap.get();
    }
    return FolderText(buffer);
}

int IsDirectory(const char* path) {
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name || !*pattern) return 0;
    const char* p = pattern;
    const char* n = name;
    const char* afterStar = nullptr;
    const char* retry = nullptr;
    while (*n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            afterStar = p;
            retry = n;
        } else if (*p && (*p == '?' ? *n != '.' : LowerAscii(*p) == LowerAscii(*n))) {
            ++p;
            ++n;
        } else if (afterStar) {
            p = afterStar;
            n = ++retry;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

// A list without room for one of its names is no listing of the folder: it
// is answered as a folder that cannot be opened, with no name at all, never
// as a folder without that name.
double ListDirectory(const EngineString& pattern, StringArray& out) {
    GrowArray<EngineString> directories(128, 512);
    GrowArray<EngineString> files(128, 512);
    bool whole = true;
    if (DIR* dir = opendir(".")) {
        while (whole) {
            dirent* entry = readdir(dir);
            if (!entry) break;
            if (IsDirectory(entry->d_name)) {
                whole = directories.Append(EngineString(entry->d_name));
            } else if (WildcardMatch(pattern.Chars(), entry->d_name)) {
                whole = files.Append(EngineString(entry->d_name));
            }
        }
        closedir(dir);
    }
    if (!whole) {
        directories.Free();
        files.Free();
    }
    int total = directories.count + files.count;
    out.Dimension(double(total));
    for (int i = 0; i < directories.count; ++i) *out.At(i) = directories[i];
    for (int i = 0; i < files.count; ++i) *out.At(directories.count + i) = files[i];
    return double(uint32_t(files.count) + 65536u * uint32_t(directories.count));
}
