// Standard output or standard error captured for the length of a scope.
// GoogleTest keeps one capture per stream for the whole process, and starting
// a second one aborts the test program: a capture left open by a failed
// ASSERT (which returns from the test at once) would take every later test
// of the program with it. This one ends on every way out of the scope.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class CapturedOutput {
public:
    // `stream` is stdout or stderr.
    explicit CapturedOutput(std::FILE* stream = stdout) : stderr_(stream == stderr) {
        if (stderr_)
            ::testing::internal::CaptureStderr();
        else
            ::testing::internal::CaptureStdout();
    }
    ~CapturedOutput() { Take(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Ends the capture: what was written since it began (empty once ended).
    std::string Take() {
        if (!open_) return std::string();
        open_ = false;
        return stderr_ ? ::testing::internal::GetCapturedStderr() : ::testing::internal::GetCapturedStdout();
    }

private:
    bool stderr_;
    bool open_ = true;
};
