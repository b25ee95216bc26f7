// console_hardware: the console's hardware, played for the console backend's
// tests from a process of its own, as the chips would play it.
//
//   console_hardware MEMORY [--gpio FIFO] [--touch FIFO] [--steps FILE]
//                    [--frames DIR] [--stdin FILE] [-- PROGRAM ARGS...]
//
// MEMORY is the stand-in for "/dev/mem": a sparse file whose bytes sit at
// the physical addresses of the console (upper memory, the video registers,
// the blitter's registers). The player maps the same file and
//   - runs every blitter operation the program starts, with the desktop
//     stand-in's software blitter, and then clears the busy bit;
//   - makes the vertical-sync bit of the status register go low and high in
//     turn, and before each rise keeps the frame the display registers name
//     when they changed (DIR/frame_NNNNN.raw, 320 x 240 RGB565, numbered
//     from 1): a flip waits for a rise and the program draws into a shown
//     buffer only after the next flip, so no frame is missed or torn;
//   - keeps the button FIFO holding the current button word and the
//     touchscreen FIFO holding touch events, as the steps say (input_feed.h).
// With a PROGRAM it starts it (standard input from --stdin), plays until it
// ends and ends with its status; without, it plays until its own standard
// input ends. It ends with status 3 when a blitter operation was refused.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console_hardware/input_feed.h"
#include "console_hardware/memory_map.h"
#include "platform/desktop/emu_blitter.h"
#include "platform/desktop/emu_control.h"

namespace {

constexpr uint32_t STATUS = 0x1182;
constexpr uint16_t STATUS_VSYNC = 0x10;
constexpr uint32_t DISPLAY_LO = 0x2912, DISPLAY_HI = 0x2914;
constexpr uint32_t FRAME_BYTES = EMU_FRAME_WIDTH * EMU_FRAME_HEIGHT * 2;
constexpr int EXIT_REFUSED = 3;
constexpr int EXIT_USAGE = 2;
// Rounds of the loop between two looks at the program's end: a look is a
// system call, a round is a few loads.
constexpr unsigned ROUNDS_PER_LOOK = 256;

struct Options {
    const char* memory = nullptr;
    const char* gpio = nullptr;
    const char* touch = nullptr;
    const char* steps = nullptr;
    const char* frames = nullptr;
    const char* input = nullptr;
    char** program = nullptr;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    if (argc < 2) return false;
    o->memory = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            if (i + 1 >= argc) return false;
            o->program = argv + i + 1;
            return true;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--gpio") o->gpio = value;
        else if (option == "--touch") o->touch = value;
        else if (option == "--steps") o->steps = value;
        else if (option == "--frames") o->frames = value;
        else if (option == "--stdin") o->input = value;
        else return false;
    }
    return true;
}

class Display {
public:
    Display(ConsoleMemory* memory, const char* folder) : memory_(memory), folder_(folder ? folder : "") {}

    // One half of the vertical-sync rhythm; a rise first keeps a new frame.
    void Tick() {
        if (!high_) Capture();
        high_ = !high_;
        memory_->Video16(STATUS) = high_ ? STATUS_VSYNC : 0;
    }

    void Capture() {
        const uint16_t hi = memory_->Video16(DISPLAY_HI);
        if (hi == shownHi_) return;
        shownHi_ = hi;
        ++frames_;
        if (folder_.empty()) return;
        const uint32_t address = uint32_t{hi} << 16 | memory_->Video16(DISPLAY_LO);
        const uint8_t* frame = EmuUpperRange(memory_->upper, address, FRAME_BYTES, FRAME_BYTES, 1);
        char path[4096];
        std::snprintf(path, sizeof path, "%s/frame_%05d.raw", folder_.c_str(), frames_);
        FILE* out = std::fopen(path, "wb");
        const bool written = out && frame && std::fwrite(frame, 1, FRAME_BYTES, out) == FRAME_BYTES;
        if (out) std::fclose(out);
        if (!written) std::fprintf(stderr, "console_hardware: cannot keep frame %d (address 0x%08x)\n", frames_, address);
    }

    int Frames() const { return frames_; }

private:
    ConsoleMemory* memory_;
    std::string folder_;
    bool high_ = false;
    uint16_t shownHi_ = 0;
    int frames_ = 0;
};

class Blitter {
public:
    explicit Blitter(ConsoleMemory* memory) : memory_(memory) {}

    void Serve() {
        volatile uint32_t& start = memory_->Blitter32(EMU_BLITTER_START);
        if (!(start & EMU_BLITTER_BUSY)) return;
        uint32_t registers[EMU_BLITTER_REGISTER_COUNT];
        for (int i = 0; i < EMU_BLITTER_REGISTER_COUNT; ++i) registers[i] = memory_->Blitter32(i * 4);
        ++runs_;
        if (const char* refusal = EmuRunBlitter(registers, memory_->upper)) {
            ++refused_;
            std::fprintf(stderr, "console_hardware: blitter operation refused: %s\n", refusal);
        }
        start = 0;
    }

    int Runs() const { return runs_; }
    int Refused() const { return refused_; }

private:
    ConsoleMemory* memory_;
    int runs_ = 0;
    int refused_ = 0;
};

pid_t StartProgram(char** program, const char* input) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (input) {
        const int fd = open(input, O_RDONLY);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(127);
        close(fd);
    }
    execvp(program[0], program);
    std::perror(program[0]);
    _exit(127);
}

// True once the player's own standard input has ended (or failed).
bool InputEnded() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return false;
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: console_hardware MEMORY [--gpio FIFO] [--touch FIFO] [--steps FILE] "
                             "[--frames DIR] [--stdin FILE] [-- PROGRAM ARGS...]\n");
        return EXIT_USAGE;
    }
    ConsoleMemory memory;
    if (!memory.Map(options.memory)) return EXIT_USAGE;
    InputFeed feed;
    if (!feed.Open(options.gpio, options.touch, options.steps)) return EXIT_USAGE;
    Display display(&memory, options.frames);
    Blitter blitter(&memory);

    const pid_t child = options.program ? StartProgram(options.program, options.input) : -1;
    if (options.program && child < 0) return EXIT_USAGE;
    int status = 0;
    for (unsigned round = 1;; ++round) {
        blitter.Serve();
        display.Tick();
        feed.Serve();
        if (round % ROUNDS_PER_LOOK == 0) {
            if (child > 0) {
                int wstatus = 0;
                if (waitpid(child, &wstatus, WNOHANG) == child) {
                    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
                    break;
                }
            } else if (InputEnded()) {
                break;
            }
        }
        sched_yield();
    }
    // The last flip before the end has no rise after it.
    display.Capture();
    std::printf("console_hardware: %d blitter operations (%d refused), %d frames, %s\n", blitter.Runs(),
                blitter.Refused(), display.Frames(), feed.Summary().c_str());
    std::fflush(stdout);
    return blitter.Refused() > 0 ? EXIT_REFUSED : status;
}
