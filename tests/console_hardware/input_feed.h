// The stand-in button and touchscreen devices as the device player feeds
// them: FIFOs the console backend reads as it reads the devices.
//
// The button FIFO always holds copies of the current 32-bit button word, as
// many as the program may read before the player looks again (a new word is
// read once the copies of the old one are used up). The touchscreen FIFO
// holds 16-byte events (pressure, raw x, raw y): the steps' taps in order,
// and between them releases, always at least one waiting so that the
// program's blocking read never waits long. A FIFO's content tells how many
// events the program has read, which is what the steps wait for.
//
// Steps, one a line (# starts a comment):
//   buttons WORD    the button word from now on (0x... or decimal)
//   tap X Y         a touch at raw (X, Y): six events (one averaged reading), then a release
//   await-touch N   wait until the program has read N touch events in all
//   settle          wait until the program has read every tap so far and two releases after
//                   them: it has handled the last tap and is back waiting for the next
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class InputFeed {
public:
    // Opens the FIFOs (either may be null) and reads the steps (may be null);
    // false (with a line on standard error) when one cannot be.
    bool Open(const char* gpio, const char* touch, const char* steps);
    // Runs the steps that may run and tops both FIFOs up.
    void Serve();
    std::string Summary() const;

private:
    struct Step {
        enum Kind { BUTTONS, TAP, AWAIT_TOUCH, SETTLE } kind;
        uint32_t a = 0, b = 0;
    };
    bool ReadSteps(const char* path);
    void RunSteps(uint64_t read);
    void ServeButtons();
    void ServeTouch();

    int gpioFd_ = -1;
    int touchFd_ = -1;
    uint32_t buttons_ = 0;
    std::vector<Step> steps_;
    size_t next_ = 0;
    uint64_t settleTarget_ = 0;  // touch events read that end the current settle, 0 before it starts
    std::deque<std::vector<uint8_t>> pending_;  // scripted events not yet in the FIFO
    uint64_t touchWritten_ = 0;
    uint64_t touchRead_ = 0;
};
