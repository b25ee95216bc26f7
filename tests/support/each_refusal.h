// A call with each of its heap requests refused alone, one child process
// for each (see allocation_refusal.h for what is refused in which build): a
// small form of the out-of-memory sweep (refusal_sweep.h) for one module's
// tests. The call's requests are counted once first; then each child
// refuses the N-th, makes the call and reports what its answer was, as
// `judge` reads it. A child may also end the program in a form the engine
// allows for a command that hands back a text or an array: the text type's
// abort, or a run-time error's program end. The test then checks that no
// answer was a wrong one and that the failure form was reached.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "allocation_refusal.h"

enum class RefusedAnswer { WHOLE = 10, FAILED = 11, WRONG = 12 };

struct EachRefusalOutcome {
    uint32_t requests = 0;
    int whole = 0, failed = 0, wrong = 0;
    int endedOnText = 0;   // SIGABRT: the text type's abort
    int endedProgram = 0;  // status 0: EndProgram after a run-time error
    int other = 0;         // anything else
    uint32_t firstWrong = 0;
};

// `call` makes the command; `judge` reads its answer, counting stopped.
template <class Call, class Judge> EachRefusalOutcome RefuseEachRequest(Call call, Judge judge) {
    EachRefusalOutcome outcome;
    StartAllocationRefusal(RefusalMode::COUNT_ONLY);
    call();
    outcome.requests = StopAllocationRefusal();
    for (uint32_t n = 1; n <= outcome.requests; ++n) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // What the child prints (a program end's lines) is not the test's.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            StartAllocationRefusal(RefusalMode::ONLY_NTH, n);
            call();
            StopAllocationRefusal();
            const RefusedAnswer answer = judge();
            std::fflush(nullptr);
            _exit(static_cast<int>(answer));
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (child < 0) {
            ++outcome.other;
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) {
            ++outcome.endedOnText;
        } else if (!WIFEXITED(status)) {
            ++outcome.other;
        } else if (WEXITSTATUS(status) == 0) {
            ++outcome.endedProgram;
        } else if (WEXITSTATUS(status) == static_cast<int>(RefusedAnswer::WHOLE)) {
            ++outcome.whole;
        } else if (WEXITSTATUS(status) == static_cast<int>(RefusedAnswer::FAILED)) {
            ++outcome.failed;
        } else if (WEXITSTATUS(status) == static_cast<int>(RefusedAnswer::WRONG)) {
            if (outcome.wrong++ == 0) outcome.firstWrong = n;
        } else {
            ++outcome.other;
        }
    }
    return outcome;
}

inline std::string Describe(const EachRefusalOutcome& o) {
    return std::to_string(o.requests) + " requests: " + std::to_string(o.whole) + " whole, " +
           std::to_string(o.failed) + " failed, " + std::to_string(o.wrong) + " wrong (first at " +
           std::to_string(o.firstWrong) + "), " + std::to_string(o.endedOnText) + " text aborts, " +
           std::to_string(o.endedProgram) + " program ends, " + std::to_string(o.other) + " other";
}
