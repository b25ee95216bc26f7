#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "support/allocation_meter.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using namespace special_files;

std::string Path(const std::string& name) {
    static const std::string folder = NewTestFolder("regular_file");
    return folder + "/" + name;
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(RegularFile, OnlyRegularFilesWithinTheCapAreRead) {
    WriteText(Path("ten"), "0123456789");
    ASSERT_TRUE(Make(FIFO, Path("fifo")));
    ASSERT_TRUE(Make(DEV_ZERO, Path("zero")));
    ASSERT_TRUE(Make(FOLDER, Path("folder")));
    struct Case {
        std::string path;
        int64_t cap;
        FileRefusal expected;
    } cases[] = {
        {Path("ten"), 10, FILE_ACCEPTED},
        {Path("ten"), 9, FILE_TOO_LARGE},
        {Path("missing"), 10, FILE_CANNOT_OPEN},
        {Path("fifo"), 10, FILE_NOT_REGULAR},
        {Path("zero"), INT64_MAX, FILE_NOT_REGULAR},
        {Path("folder"), INT64_MAX, FILE_NOT_REGULAR},
    };
    for (const Case& c : cases) {
        std::string bytes = "stale";
        EXPECT_EQ(ReadRegularFile(c.path.c_str(), c.cap, &bytes), c.expected) << c.path;
        EXPECT_EQ(bytes, c.expected == FILE_ACCEPTED ? "0123456789" : "") << c.path;

        int64_t size = -1;
        FileRefusal why = FILE_ACCEPTED;
        FILE* f = OpenRegularFile(c.path.c_str(), c.cap, &size, &why);
        EXPECT_EQ(why, c.expected) << c.path;
        EXPECT_EQ(f != nullptr, c.expected == FILE_ACCEPTED) << c.path;
        if (f) {
            EXPECT_EQ(size, 10);
            char first = 0;
            EXPECT_EQ(std::fread(&first, 1, 1, f), 1u);  // the stream reads, blocking as usual
            EXPECT_EQ(first, '0');
            std::fclose(f);
        }
    }
    // The lookup's test takes whatever opens, without waiting for a writer.
    EXPECT_TRUE(OpensForReading(Path("fifo").c_str()));
    EXPECT_TRUE(OpensForReading(Path("folder").c_str()));
    EXPECT_FALSE(OpensForReading(Path("missing").c_str()));
    EXPECT_STREQ(FileRefusalText(FILE_NOT_REGULAR), "is not a regular file");
    for (const char* name : {"ten", "fifo", "zero", "folder"}) Remove(Path(name));
}

// A FIFO's descriptor stays non-blocking: a reader that forgot the check
// gets no data instead of waiting for ever.
TEST(RegularFile, AFifoNeverBlocksEvenWhenAWriterHoldsIt) {
    ASSERT_TRUE(Make(FIFO, Path("held")));
    int fd = OpenForReadingWithoutBlocking(Path("held").c_str());
    ASSERT_GE(fd, 0);
    int writer = open(Path("held").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    char c;
    EXPECT_EQ(read(fd, &c, 1), -1);
    EXPECT_EQ(CheckRegularFile(fd, INT64_MAX, nullptr), FILE_NOT_REGULAR);
    close(writer);
    close(fd);
    Remove(Path("held"));
}

// Memory for a file's bytes that cannot be had is a read failure like any
// other: nothing read stays allocated, and the next read, with the memory
// there, has the file. A file's room is made at once for the size it has
// when opened; /proc's files, regular but of size 0, grow it as they are
// read.
TEST(RegularFile, NoMemoryForTheBytesIsAReadFailure) {
    const std::string big(1 << 20, 'b');
    WriteText(Path("big"), big);
    struct Case {
        std::string path;
        size_t cap;
    } cases[] = {
        {Path("big"), big.size()},
        {"/proc/self/status", 16},
    };
    for (const Case& c : cases) {
        std::string bytes = "stale";
        FileRefusal why;
        {
            AllocationMeter meter(c.cap);
            why = ReadRegularFile(c.path.c_str(), INT64_MAX, &bytes);
        }
        EXPECT_EQ(why, FILE_READ_FAILED) << c.path;
        EXPECT_EQ(bytes, "") << c.path;
        EXPECT_EQ(bytes.capacity(), std::string().capacity()) << c.path;
        EXPECT_EQ(ReadRegularFile(c.path.c_str(), INT64_MAX, &bytes), FILE_ACCEPTED) << c.path;
        EXPECT_GE(bytes.size(), c.cap) << c.path;
    }
    Remove(Path("big"));
}

}  // namespace
