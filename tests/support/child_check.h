// Checks inside a death test's child process: a failed check ends the child
// with status 3 and names the check, so the parent's EXPECT_EXIT fails.
#pragma once

#include <unistd.h>

#include <cstdio>

#define CHILD_CHECK(condition)                                                    \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "child check failed: %s (line %d)\n", #condition, \
                         __LINE__);                                               \
            std::fflush(nullptr);                                                 \
            _exit(3);                                                             \
        }                                                                         \
    } while (0)
