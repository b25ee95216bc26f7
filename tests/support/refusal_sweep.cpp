// The sweep's processes: the test forks the row's process, which prepares
// the row, counts its command's requests in a first child and then forks
// one child for each N and kind of refusal, one after the other.
#include "refusal_sweep.h"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <typeinfo>

#include "allocation_refusal.h"
#include "core/runtime.h"
#include "sanitizer_new.h"
#include "test_folder.h"

#ifdef QOR_SANITIZER_HEAP
extern "C" {
void __sanitizer_print_stack_trace();
int __lsan_do_recoverable_leak_check();
}
#endif

namespace {

// How a child ends, besides a signal: all checks held, a check failed (its
// reason on standard error), or the program ended through exit().
constexpr int CHILD_PASSED = 0;
constexpr int CHILD_CHECK_FAILED = 3;
constexpr int CHILD_EXITED = 4;
// A child that runs longer than this is stuck (a command that waits for
// ever): its alarm ends it, and the sweep says so. A child takes
// milliseconds.
constexpr unsigned CHILD_SECONDS = 60;
// The lines of a failing child's output that go into the report: its
// reason and the frames of its stack.
constexpr int REPORTED_LINES = 80;
constexpr const char* REASON_MARK = "sweep: ";

struct FileState {
    bool exists = false;
    std::string bytes;
    bool operator==(const FileState& other) const { return exists == other.exists && bytes == other.bytes; }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

// What a run without refusals leaves: each saved file and the folder's names.
struct Expectation {
    std::vector<FileState> files;
    std::set<std::string> names;
};

FileState Snapshot(const std::string& path) {
    FileState state;
    std::ifstream in(path, std::ios::binary);
    if (!in) return state;
    state.exists = true;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    state.bytes = bytes.str();
    return state;
}

std::string Describe(const FileState& state) {
    return state.exists ? std::to_string(state.bytes.size()) + " bytes" : "no file";
}

std::string Names(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return "{" + text + "}";
}

// Removes what the folder open as `fd` holds, each entry by its name in its
// own folder, so that a tree deeper than the system's longest path goes
// too; closes `fd`.
void EmptyFolder(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (unlinkat(fd, entry->d_name, 0) == 0) continue;
        const int inner = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) EmptyFolder(inner);
        unlinkat(fd, entry->d_name, AT_REMOVEDIR);
    }
    closedir(dir);
}

void RemoveTree(const std::string& path) {
    if (unlink(path.c_str()) == 0) return;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) EmptyFolder(fd);
    rmdir(path.c_str());
}

// Set once the terminate handler has shown the stack, so that the abort
// after it does not show it again; set from the start in a child whose end
// the report will not show (a symbolised stack under the sanitizers costs
// far more than the child's own work).
bool stackShown = false;

// In a child: says why on standard error and ends.
[[noreturn]] void Fail(const std::string& why) {
    StopAllocationRefusal();
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s\n", REASON_MARK, why.c_str());
    std::fflush(stderr);
    if (!stackShown) PrintFirstRefusal();
    _exit(CHILD_CHECK_FAILED);
}

// Where a child ends (an exception, an exit, a signal): the frames that led
// there.
void PrintStack() {
    if (stackShown) return;
    PrintFirstRefusal();
    std::fprintf(stderr, "and the child ended at:\n");
    std::fflush(stderr);
#ifdef QOR_SANITIZER_HEAP
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
}

// The child's terminate handler: names the exception as the standard
// library's handler does, then shows where it was thrown (nothing has been
// unwound for an exception nothing catches) and aborts.
[[noreturn]] void ReportTermination() {
    StopAllocationRefusal();
    std::fflush(stdout);
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        std::fprintf(stderr, "%sterminate called after throwing an instance of '%s'\n", REASON_MARK,
                     name ? name : type->name());
        std::free(name);
    } else {
        std::fprintf(stderr, "%sterminate called without an active exception\n", REASON_MARK);
    }
    std::fflush(stderr);
    PrintStack();
    stackShown = true;
    std::abort();
}

// Registered last in a child, so run first when something calls exit().
// The run-time error the program ended with is named, so that the sweep can
// tell the arrays' own end from any other.
constexpr const char* ARRAY_END = "with run-time error 7";

void ReportExit() {
    StopAllocationRefusal();
    std::fflush(stdout);
    std::fprintf(stderr, "%sthe program ended through exit() with run-time error %g\n", REASON_MARK,
                 runtimeErrorNumber);
    PrintStack();
    std::fflush(stderr);
    _exit(CHILD_EXITED);
}

void CheckAnswer(const SweepRow& row, const char* when, bool mustSucceed) {
    const SweepAnswer answer = row.result();
    if (answer.kind == SweepAnswer::WRONG) Fail(std::string(when) + ": " + answer.why);
    if (mustSucceed && answer.kind != SweepAnswer::SUCCEEDED) Fail(std::string(when) + ": it failed");
}

void CheckFiles(const SweepRow& row, const std::vector<FileState>& old, const Expectation& clean, const char* when,
                bool oldAllowed) {
    for (size_t i = 0; i < row.savedFiles.size(); ++i) {
        const FileState now = Snapshot(row.savedFiles[i]);
        if (now == clean.files[i] || (oldAllowed && now == old[i])) continue;
        Fail(std::string(when) + ": " + row.savedFiles[i] + " holds " + Describe(now) + ", neither its old " +
             Describe(old[i]) + " nor its new " + Describe(clean.files[i]));
    }
}

// A child ends without the leak check of a process's end. QOR_SWEEP_LEAKS
// set, each child checks before it ends: a block that a refused run left
// unreachable is reported as the child's failure. It is not on by default:
// the check stops and scans the whole process, several times the cost of
// the child's own work, for every N.
void CheckLeaks() {
#ifdef QOR_SANITIZER_HEAP
    if (std::getenv("QOR_SWEEP_LEAKS") && __lsan_do_recoverable_leak_check() != 0)
        Fail("memory was leaked (the leak report is above)");
#endif
}

// A child's end on a signal (the text type's abort, a fault): what led there.
void ReportSignal(int signal) {
    PrintStack();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The names of the folder and of each folder a saved file lives in (those
// of a folder prefixed with its path).
std::set<std::string> RunFolderNames(const SweepRow& row, const std::string& run) {
    std::set<std::string> names = FolderEntries(run);
    for (const std::string& file : row.savedFiles) {
        const size_t slash = file.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string folder = file.substr(0, slash);
        for (const std::string& name : FolderEntries(run + "/" + folder)) names.insert(folder + "/" + name);
    }
    return names;
}

// The child's part. `clean` is null for the counting run, which writes the
// number of requests to `countFile`. Nothing the command throws may be
// caught on the way out (the test framework would catch it and go on with
// the next test, in the child): an exception that reaches this function
// ends the child through the terminate handler, where it was thrown.
[[noreturn]] void RunChild(const SweepRow& row, RefusalMode mode, uint32_t n, const Expectation* clean,
                           const std::string& folder, const std::string& countFile, bool showStack) noexcept {
    stackShown = !showStack;
    std::set_terminate(ReportTermination);
    std::atexit(ReportExit);
    std::signal(SIGABRT, ReportSignal);
#ifndef QOR_SANITIZER_HEAP
    // The sanitizers report a fault themselves, with its stack.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, ReportSignal);
#endif
    alarm(CHILD_SECONDS);
    if (chdir(folder.c_str()) != 0) Fail("no folder to run in");
    if (row.setup) row.setup();
    std::vector<FileState> old;
    for (const std::string& name : row.savedFiles) old.push_back(Snapshot(name));
    StartAllocationRefusal(mode, n);
    row.command();
    const uint32_t requests = StopAllocationRefusal();
    if (!clean) {
        CheckAnswer(row, "without a refusal", true);
        if (!WriteSweepFile(countFile, std::to_string(requests))) Fail("the count could not be written");
        std::fflush(nullptr);
        _exit(CHILD_PASSED);
    }
    CheckAnswer(row, "with the refusal", false);
    CheckFiles(row, old, *clean, "with the refusal", true);
    row.command();
    CheckAnswer(row, "run again", true);
    CheckFiles(row, old, *clean, "run again", false);
    const std::set<std::string> names = RunFolderNames(row, ".");
    if (names != clean->names)
        Fail("run again: the folder holds " + Names(names) + ", a run without a refusal leaves " + Names(clean->names));
    CheckLeaks();
    // The requests of the refused run, for the sweep to know when a refusal
    // from the N-th on would refuse nothing more.
    if (!WriteSweepFile(countFile, std::to_string(requests))) Fail("the count could not be written");
    std::fflush(nullptr);
    _exit(CHILD_PASSED);
}

// The first lines of what the child wrote, from its reason on.
std::string Excerpt(const std::string& log) {
    size_t start = log.find(REASON_MARK);
    if (start == std::string::npos) start = 0;
    std::string text;
    int lines = 0;
    for (size_t at = start; at < log.size() && lines < REPORTED_LINES; ++lines) {
        const size_t end = log.find('\n', at);
        text += "    " + log.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return text;
}

// Empty when the child's end is one the row allows; else why not, with the
// child's own words.
std::string JudgeEnd(const SweepRow& row, int status, const std::string& log) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_PASSED) return "";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT && row.mayEndOnText &&
        log.find("EngineString: out of memory") != std::string::npos)
        return "";
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_EXITED && row.mayEndOnArray &&
        log.find(ARRAY_END) != std::string::npos)
        return "";
    std::string how;
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        how = code == CHILD_CHECK_FAILED ? "a check failed"
              : code == CHILD_EXITED     ? "the program ended"
                                         : "ended with status " + std::to_string(code);
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        how = signal == SIGALRM   ? "still running after " + std::to_string(CHILD_SECONDS) + " s"
              : signal == SIGABRT ? "aborted"
                                  : std::string("killed by ") + strsignal(signal);
    }
    return how + "\n" + Excerpt(log);
}

class RowProcess {
public:
    explicit RowProcess(const SweepRow& row) : row_(row) {
        base_ = NewTestFolder("sweep");
        folder_ = base_ + "/run";
        log_ = base_ + "/log";
        countFile_ = base_ + "/count";
    }

    SweepReport Run() {
        SweepReport report;
        if (base_.empty()) return Broken(report, "no folder for the sweep");
        // The unwinder is loaded now, not first in a child short of memory.
        void* frames[4];
        backtrace(frames, 4);
        if (row_.prepare) row_.prepare();
        std::string log;
        const std::string counting = RunOne(RefusalMode::COUNT_ONLY, 0, nullptr, &log, true);
        if (!counting.empty()) return Broken(report, "without any refusal: " + counting);
        report.requests = std::strtoull(Snapshot(countFile_).bytes.c_str(), nullptr, 10);
        for (const std::string& name : row_.savedFiles) clean_.files.push_back(Snapshot(folder_ + "/" + name));
        clean_.names = RunFolderNames(row_, folder_);
        std::string lines;
        for (RefusalMode mode : {RefusalMode::ONLY_NTH, RefusalMode::FROM_NTH}) lines += Sweep(mode, report);
        report.passed = lines.empty();
        report.text = row_.name + ": " + std::to_string(report.requests) + " requests, " +
                      std::to_string(report.children) + " children" + (lines.empty() ? "" : "\n" + lines);
        RemoveTree(base_);
        return report;
    }

private:
    SweepReport& Broken(SweepReport& report, const std::string& why) {
        report.text = row_.name + ": " + why;
        return report;
    }

    // The failures of one kind of refusal: the first N with its child's
    // words, and how many N failed.
    std::string Sweep(RefusalMode mode, SweepReport& report) {
        const char* kind = mode == RefusalMode::ONLY_NTH ? "refusing only request " : "refusing from request ";
        std::string first;
        uint64_t failures = 0;
        for (uint32_t n = 1; n <= report.requests; ++n) {
            std::string log;
            const auto start = std::chrono::steady_clock::now();
            // A refusal from the N-th on is the refusal of the N-th alone
            // when that run asked for nothing after it.
            if (mode == RefusalMode::FROM_NTH && n < lastOnly_.size() && lastOnly_[n] == n) continue;
            std::string why = RunOne(mode, n, &clean_, &log, false);
            ++report.children;
            if (mode == RefusalMode::ONLY_NTH && why.empty()) {
                if (lastOnly_.size() <= n) lastOnly_.resize(n + 1, 0);
                lastOnly_[n] = static_cast<uint32_t>(std::strtoul(Snapshot(countFile_).bytes.c_str(), nullptr, 10));
            }
            // The first failure is run again to show where it came from: a
            // symbolised stack costs far more than a child, and most
            // children that end on an allowed abort would show one.
            if (!why.empty() && failures == 0) {
                std::string shown = RunOne(mode, n, &clean_, &log, true);
                if (!shown.empty()) why = shown;
            }
            if (trace_)
                std::fprintf(stderr, "%s %s%llu: %lld ms %s\n", row_.name.c_str(), kind, static_cast<unsigned long long>(n),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start)
                                                        .count()),
                             why.empty() ? "passed" : why.substr(0, why.find('\n')).c_str());
            if (why.empty()) continue;
            if (failures++ == 0) first = std::string(kind) + std::to_string(n) + ": " + why;
        }
        if (failures == 0) return "";
        return "  " + std::to_string(failures) + " of " + std::to_string(report.requests) + " N fail; first " + first;
    }

    // Runs one child; empty when it passed. Its stack is shown only when
    // asked, where the report will show it.
    std::string RunOne(RefusalMode mode, uint32_t n, const Expectation* clean, std::string* log, bool showStack) {
        RemoveTree(folder_);
        if (mkdir(folder_.c_str(), 0755) != 0) return "no folder to run in";
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return "no log";
        if (row_.beforeChild) row_.beforeChild();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            RunChild(row_, mode, n, clean, folder_, countFile_, showStack);
        }
        close(out);
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (row_.afterChild) row_.afterChild();
        if (child < 0) return "no child could be made";
        *log = Snapshot(log_).bytes;
        return JudgeEnd(row_, status, *log);
    }

    const SweepRow& row_;
    // QOR_SWEEP_TRACE set: a line for each child on standard error, with
    // how long it took.
    const bool trace_ = std::getenv("QOR_SWEEP_TRACE") != nullptr;
    std::string base_, folder_, log_, countFile_;
    Expectation clean_;
    // For each N whose refusal alone passed: the requests its run asked for.
    std::vector<uint32_t> lastOnly_;
};

// The report crosses from the row's process as "passed requests children"
// on the first line, then the text.
std::string Encode(const SweepReport& report) {
    return std::to_string(report.passed ? 1 : 0) + " " + std::to_string(report.requests) + " " +
           std::to_string(report.children) + "\n" + report.text;
}

SweepReport Decode(const std::string& bytes) {
    SweepReport report;
    std::istringstream in(bytes);
    int passed = 0;
    in >> passed >> report.requests >> report.children;
    report.passed = passed == 1;
    const size_t text = bytes.find('\n');
    report.text = text == std::string::npos ? "" : bytes.substr(text + 1);
    return report;
}

std::string ReadAll(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) bytes.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) return bytes;
    }
}

}  // namespace

SweepReport RunSweep(const SweepRow& row) {
    int channel[2];
    SweepReport report;
    if (pipe2(channel, O_CLOEXEC) != 0) {
        report.text = row.name + ": no pipe";
        return report;
    }
    std::fflush(nullptr);
    const pid_t process = fork();
    if (process == 0) {
        close(channel[0]);
        // What the row's preparation prints (a device's start-up lines) is
        // not the test's; each child's output goes to its own log.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        const std::string bytes = Encode(RowProcess(row).Run());
        const bool sent = write(channel[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    const std::string bytes = process > 0 ? ReadAll(channel[0]) : std::string();
    close(channel[0]);
    int status = 0;
    while (process > 0 && waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    if (bytes.empty()) {
        report.text = row.name + ": the row's process ended with status " + std::to_string(status) + " and no report";
        return report;
    }
    return Decode(bytes);
}

bool WriteSweepFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}
