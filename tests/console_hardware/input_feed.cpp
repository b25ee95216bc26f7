#include "console_hardware/input_feed.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int TOUCH_EVENT_BYTES = 16;
constexpr uint16_t TOUCH_PRESSURE = 400;
// One reading of the touchscreen averages six events.
constexpr int EVENTS_PER_TAP = 6;
// Releases after the last tap that show the program has handled it: one may
// be read by the reading of the tap's position, the next only once the
// program waits for a new tap.
constexpr uint64_t SETTLE_RELEASES = 2;
// Releases kept waiting between taps: each is one reading, 32 ms apart.
constexpr int WAITING_RELEASES = 1;
// Bytes of button words kept waiting: the program reads the buttons
// hundreds of times in a row.
constexpr int BUTTONS_LOW = 16 * 1024;
constexpr int BUTTONS_HIGH = 48 * 1024;

std::vector<uint8_t> TouchEvent(uint16_t pressure, uint16_t x, uint16_t y) {
    std::vector<uint8_t> event(TOUCH_EVENT_BYTES, 0);
    std::memcpy(&event[0], &pressure, 2);
    std::memcpy(&event[2], &x, 2);
    std::memcpy(&event[4], &y, 2);
    return event;
}

int Waiting(int fd) {
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

int OpenFifo(const char* path) {
    if (!path) return -1;
    // Read-write: the open never waits for the program, and the FIFO never
    // reads as ended while the player lives.
    const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::perror(path);
    return fd;
}

bool Number(const std::string& word, uint32_t* out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0') return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool InputFeed::Open(const char* gpio, const char* touch, const char* steps) {
    gpioFd_ = OpenFifo(gpio);
    touchFd_ = OpenFifo(touch);
    if ((gpio && gpioFd_ < 0) || (touch && touchFd_ < 0)) return false;
    return !steps || ReadSteps(steps);
}

bool InputFeed::ReadSteps(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::perror(path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string kind, a, b, extra;
        words >> kind >> a >> b >> extra;
        Step step{Step::BUTTONS};
        bool ok = extra.empty();
        if (kind.empty()) continue;
        if (kind == "buttons") ok = ok && b.empty() && Number(a, &step.a);
        else if (kind == "tap") step.kind = Step::TAP, ok = ok && Number(a, &step.a) && Number(b, &step.b);
        else if (kind == "await-touch") step.kind = Step::AWAIT_TOUCH, ok = ok && b.empty() && Number(a, &step.a);
        else if (kind == "settle") step.kind = Step::SETTLE, ok = ok && a.empty();
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "console_hardware: %s:%d: not a step: %s\n", path, number, line.c_str());
            return false;
        }
        steps_.push_back(step);
    }
    return true;
}

void InputFeed::RunSteps(uint64_t read) {
    while (next_ < steps_.size()) {
        const Step& step = steps_[next_];
        if (step.kind == Step::BUTTONS) {
            buttons_ = step.a;
        } else if (step.kind == Step::TAP) {
            for (int i = 0; i < EVENTS_PER_TAP; ++i)
                pending_.push_back(TouchEvent(TOUCH_PRESSURE, static_cast<uint16_t>(step.a),
                                              static_cast<uint16_t>(step.b)));
            pending_.push_back(TouchEvent(0, 0, 0));
        } else if (step.kind == Step::AWAIT_TOUCH) {
            if (read < step.a) return;
        } else {
            if (settleTarget_ == 0) settleTarget_ = touchWritten_ + pending_.size() + SETTLE_RELEASES;
            if (read < settleTarget_) return;
            settleTarget_ = 0;
        }
        ++next_;
    }
}

void InputFeed::ServeButtons() {
    const int waiting = Waiting(gpioFd_);
    if (waiting >= BUTTONS_LOW) return;
    std::vector<uint32_t> words((BUTTONS_HIGH - waiting) / 4, buttons_);
    // A full FIFO takes what fits; the rest waits for the next look.
    if (write(gpioFd_, words.data(), words.size() * 4) < 0) return;
}

void InputFeed::ServeTouch() {
    while (!pending_.empty()) {
        if (write(touchFd_, pending_.front().data(), TOUCH_EVENT_BYTES) != TOUCH_EVENT_BYTES) return;
        pending_.pop_front();
        ++touchWritten_;
    }
    while (Waiting(touchFd_) < WAITING_RELEASES * TOUCH_EVENT_BYTES) {
        const std::vector<uint8_t> release = TouchEvent(0, 0, 0);
        if (write(touchFd_, release.data(), TOUCH_EVENT_BYTES) != TOUCH_EVENT_BYTES) return;
        ++touchWritten_;
    }
}

void InputFeed::Serve() {
    if (touchFd_ >= 0) touchRead_ = touchWritten_ - static_cast<uint64_t>(Waiting(touchFd_) / TOUCH_EVENT_BYTES);
    RunSteps(touchRead_);
    if (gpioFd_ >= 0) ServeButtons();
    if (touchFd_ >= 0) ServeTouch();
}

std::string InputFeed::Summary() const {
    char text[160];
    std::snprintf(text, sizeof text, "%llu touch events read, %zu of %zu steps run",
                  static_cast<unsigned long long>(touchRead_), next_, steps_.size());
    return text;
}
