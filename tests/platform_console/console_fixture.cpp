/*
 * Sets up each console test: it takes an exclusive lock on a file beside the console root, makes a
 * fresh test folder and points the root link at it, so paths under the root reach that folder.
 * Helpers build folders, files, scripts, FIFOs and a sparse memory file there, and read values
 * back by physical address. StartHardware runs the hardware program on that memory file through a
 * pipe. StopHardware closes the pipe, which ends the program, and returns its exit code. TearDown
 * stops a running program before it releases the lock.
 */
#include "console_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/console/console_root.h"
#include "support/program_launcher.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

// The memory file reaches past the blitter's registers (0xE0020000, a page).
constexpr int64_t MEMORY_FILE_BYTES = 0xE0021000ll;

}  // namespace

// Both parts are single-quoted for the shell. The result is either "'launcher' 'path'" or, with no
// launcher, just "'path'".
std::string ConsoleProgram(const char* path) {
    const std::string launcher = ProgramLauncher();
    return (launcher.empty() ? "" : "'" + launcher + "' ") + "'" + path + "'";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void ConsoleTest::SetUp() {
    const std::string root = ConsoleRoot();
    ASSERT_FALSE(root.empty());
    // The lock keeps tests that share this root in order across processes, and it is held until
    // TearDown closes it. O_CLOEXEC keeps the hardware program from inheriting it.
    lock_ = open((root + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    folder_ = NewTestFolder("console");
    ASSERT_FALSE(folder_.empty());
    // The link is made under a temporary name and then renamed over the root, so the root switches
    // in one step. The rename fails if the root is a real folder.
    const std::string link = root + ".new";
    unlink(link.c_str());
    ASSERT_EQ(symlink(folder_.c_str(), link.c_str()), 0);
    ASSERT_EQ(rename(link.c_str(), root.c_str()), 0) << root << " must be a link the tests own";
}

void ConsoleTest::TearDown() {
    if (hardware_) StopHardware();
    if (lock_ >= 0) close(lock_);
}

std::string ConsoleTest::Path(const char* path) const { return folder_ + path; }

void ConsoleTest::MakeFolders(const char* path) const {
    std::string p = Path(path);
    // Each parent folder is made in turn, starting past the test folder. The last part is not
    // made, so "/dev/mem" gives only "/dev", while "/frames/" gives the folder itself. mkdir
    // errors, such as a folder that already exists, are ignored.
    for (size_t slash = folder_.size() + 1; (slash = p.find('/', slash)) != std::string::npos; ++slash)
        mkdir(p.substr(0, slash).c_str(), 0700);
}

void ConsoleTest::MakeMemory() const {
    MakeFolders("/dev/mem");
    ASSERT_TRUE(special_files::MakeSparse(Path("/dev/mem"), "", MEMORY_FILE_BYTES));
}

int ConsoleTest::MakeFifo(const char* path) const {
    MakeFolders(path);
    if (mkfifo(Path(path).c_str(), 0600) != 0) return -1;
    // O_RDWR with O_NONBLOCK opens the FIFO at once, without waiting for the other end. The result
    // is -1 if mkfifo fails, which includes a FIFO that is already there.
    return open(Path(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void ConsoleTest::WriteFile(const char* path, const std::string& text, int mode) const {
    MakeFolders(path);
    std::ofstream(Path(path), std::ios::binary) << text;
    chmod(Path(path).c_str(), static_cast<mode_t>(mode));
}

void ConsoleTest::WriteScript(const char* path, const std::string& body) const {
    WriteFile(path, "#!/bin/sh\n" + body, 0700);
}

std::string ConsoleTest::ReadMemory(uint32_t physical, uint32_t length) const {
    std::string bytes(length, '\0');
    const int fd = open(Path("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC);
    // The physical address is the file offset. A failed open or a short read gives an empty
    // string, never a partial one.
    const ssize_t n = fd < 0 ? -1 : pread(fd, &bytes[0], length, static_cast<off_t>(physical));
    if (fd >= 0) close(fd);
    return n == static_cast<ssize_t>(length) ? bytes : std::string();
}

uint16_t ConsoleTest::Memory16(uint32_t physical) const {
    const std::string bytes = ReadMemory(physical, 2);
    // The two bytes are read as little-endian, so 0x04, 0x59 gives 0x5904. 0xDEAD marks an address
    // that could not be read.
    return bytes.size() == 2 ? static_cast<uint16_t>(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8) : 0xDEAD;
}

void ConsoleTest::StartHardware(const std::string& arguments) {
    const std::string command = ConsoleProgram(QOR_CONSOLE_HARDWARE) + " '" + Path("/dev/mem") + "' " +
                                arguments + " > '" + folder_ + "/hardware.log' 2>&1";
    // The program's standard input is this pipe, and it stays open until StopHardware.
    hardware_ = popen(command.c_str(), "w");
    ASSERT_NE(hardware_, nullptr);
}

int ConsoleTest::StopHardware() {
    // The player ends when its standard input does.
    const int status = pclose(hardware_);
    hardware_ = nullptr;
    // Anything but a normal exit gives -1, and that includes a failed pclose.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ConsoleTest::HardwareLog() const { return ReadWholeFile(folder_ + "/hardware.log"); }
