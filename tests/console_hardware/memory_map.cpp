/*
 * Opens the file at a path read-write and maps three windows of it shared, using the console's
 * physical addresses as file offsets, so stores through upper, video and blitter land in the file.
 * Map succeeds only when all three windows map, and the accessors then index into them.
 */
#include "console_hardware/memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "platform/desktop/emu_blitter.h"
#include "platform/desktop/emu_control.h"

namespace {

constexpr uint32_t VIDEO_SIZE = 0x10000;
constexpr uint32_t BLITTER_SIZE = EMU_BLITTER_REGISTER_COUNT * 4;

uint8_t* MapAt(int fd, uint32_t physical, uint32_t length) {
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(physical));
    return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

}  // namespace

bool ConsoleMemory::Map(const char* path) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        return false;
    }
    upper = MapAt(fd, EMU_UPPER_PHYSICAL, EMU_UPPER_SIZE);
    video = MapAt(fd, EMU_VIDEO_PHYSICAL, VIDEO_SIZE);
    blitter = MapAt(fd, EMU_BLITTER_PHYSICAL, BLITTER_SIZE);
    // The mappings outlive the descriptor, so it is closed whether or not they succeeded.
    close(fd);
    if (upper && video && blitter) return true;
    std::fprintf(stderr, "console_hardware: cannot map %s at the console's physical addresses\n", path);
    return false;
}
