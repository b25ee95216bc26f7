// Death-test helper: runs a statement in a child process that reports the
// program end (debugMode set, its standard output sent to standard error so
// the death test sees it) and expects the end with the given error number.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "core/runtime.h"

#define EXPECT_PROGRAM_END(statement, errorNumber)                                       \
    EXPECT_EXIT(                                                                          \
        {                                                                                 \
            std::fflush(stdout);                                                          \
            dup2(2, 1);                                                                   \
            debugMode = 1;                                                                \
            statement;                                                                    \
        },                                                                                \
        ::testing::ExitedWithCode(0), "-End On Line\n" #errorNumber "\n-1\n0\n0\nexit\n")
