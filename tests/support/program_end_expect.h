// Death-test helper: runs a statement in a child process that reports the
// program end (debugMode set, its standard output sent to standard error so
// the death test sees it) and expects the end with the given error number:
// the report, then the lines of the way back to the menu program, then
// "exit" (no menu program is started on this machine).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/runtime.h"

#define EXPECT_PROGRAM_END(statement, errorNumber)                                       \
    EXPECT_EXIT(                                                                          \
        {                                                                                 \
            std::fflush(stdout);                                                          \
            dup2(2, 1);                                                                   \
            debugMode = 1;                                                                \
            statement;                                                                    \
        },                                                                                \
        ::testing::ExitedWithCode(0), "-End On Line\n" #errorNumber "\n-1\n0\n0\n.*\nexit\n")

// The output of exactly one program end that matches `regex`: one
// "shutdown" line and one "exit" line.
inline ::testing::Matcher<const std::string&> EndsOnce(const std::string& regex) {
    return ::testing::AllOf(::testing::ContainsRegex(regex),
                            ::testing::Not(::testing::ContainsRegex("shutdown.*shutdown")),
                            ::testing::Not(::testing::ContainsRegex("\nexit\n.*\nexit\n")));
}
