// The program end reached from run-time errors, END and the exit handlers:
// the engine's shutdown runs first and the whole end runs once.
#include "core/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/program_end_expect.h"

TEST(RuntimeErrorsDeathTest, ReportCarriesTheSourcePosition) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            SetSourcePosition(4, 12);
            SetRuntimeError(3);
            EndProgram();
        },
        ::testing::ExitedWithCode(0), "^shutdown\n-End On Line\n3\n11\n12\n4\nget pid\n.*\nexit\n$");
}

TEST(RuntimeErrorsDeathTest, WithoutDebugModeNoReportIsPrinted) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 0;
            EndStatement();
        },
        ::testing::ExitedWithCode(0), "^shutdown\nget pid\n.*\nexit\n$");
}

TEST(RuntimeErrorsDeathTest, ProgramEndFromAnExitHandlerRunsOnceAndKeepsOtherHandlers) {
    // The start-up registers the program end as an exit handler; when the end
    // itself leaves through exit(), the handler must not run the end again,
    // and handlers registered before it still run (once). The shutdown runs
    // once: one "shutdown" line.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            std::atexit([] { std::fputs("earlier handler\n", stdout); });
            std::atexit(EndProgramAtExit);
            EndStatement();
        },
        ::testing::ExitedWithCode(0), EndsOnce("^shutdown\n-End On Line\n0\n-1\n0\n0\nget pid\n.*\nexit\nearlier handler\n$"));
}

TEST(RuntimeErrorsDeathTest, ProgramEndRegisteredDirectlyEndsOnceWhenReentered) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            std::atexit(EndProgram);
            SetRuntimeError(7);
            EndProgram();
        },
        ::testing::ExitedWithCode(0), EndsOnce("^shutdown\n-End On Line\n7\n-1\n0\n0\nget pid\n.*\nexit\n$"));
}

TEST(RuntimeErrorsDeathTest, PlainExitReachesTheProgramEndThroughTheHandler) {
    // Inside exit() the end may not call exit() again: it ends the process
    // itself with status 0, so the handlers registered before it do not run.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 0;
            std::atexit([] { std::fputs("earlier handler\n", stdout); });
            std::atexit(EndProgramAtExit);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), EndsOnce("^shutdown\nget pid\n.*\nexit\n$"));
}
