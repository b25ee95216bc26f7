// The console backend's tests run against stand-ins for the console's
// devices and system files, in the folder the build names for them
// (ConsoleRoot(), a link). Each test points that link at a fresh folder of
// its own, inside its private temporary folder; since every test of the
// build shares the link, a test holds a lock beside it from SetUp to its end.
//
// The console's hardware (the blitter, the vertical sync, and in a whole
// run the button and touchscreen devices) is played by console_hardware, a
// program of its own that the test starts (Hardware).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The video registers' physical address (upper memory's and the frame
// buffers' are in graphics/upper_memory.h and graphics/screen.h).
constexpr uint32_t VIDEO_PHYSICAL = 0xC0000000u;

// The console program the tests run with the player in front, as a command
// line (the emulator first where the build runs under one).
std::string ConsoleProgram(const char* path);

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // `path` of the console's system, among this test's stand-ins.
    std::string Path(const char* path) const;
    // Every folder of `path` (a file's path) made.
    void MakeFolders(const char* path) const;
    // The stand-in for "/dev/mem": a sparse file reaching past the blitter's
    // registers, every byte 0.
    void MakeMemory() const;
    // A FIFO at `path`, and a descriptor on it for the test (read-write and
    // non-blocking: the test writes what the device will answer).
    int MakeFifo(const char* path) const;
    void WriteFile(const char* path, const std::string& text, int mode = 0600) const;
    // A shell script at `path` (for the console's programs).
    void WriteScript(const char* path, const std::string& body) const;
    // Bytes of the stand-in memory at a physical address.
    std::string ReadMemory(uint32_t physical, uint32_t length) const;
    uint16_t Memory16(uint32_t physical) const;

    // Starts console_hardware on the stand-in memory with `arguments`; it
    // plays until StopHardware, whose result is its exit status. Its output
    // goes to HardwareLog().
    void StartHardware(const std::string& arguments = "");
    int StopHardware();
    std::string HardwareLog() const;

    std::string folder_;  // this test's stand-in folder (what the root names)

private:
    int lock_ = -1;
    FILE* hardware_ = nullptr;
};

std::string ReadWholeFile(const std::string& path);
