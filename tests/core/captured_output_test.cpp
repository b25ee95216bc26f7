// The tests' output capture ends on every way out of its scope: a second
// capture while one is open would abort the whole test program, so a failed
// assertion inside a captured block must cost only its own test.
#include "support/captured_output.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace {

std::FILE* failingStream = nullptr;

void FailInCapture() {
    CapturedOutput captured(failingStream);
    std::fputs("left behind", failingStream);
    ASSERT_TRUE(false) << "failed inside the capture";
}

// A second capture of the same stream, whose text must be its own alone.
void ExpectFreshCapture(std::FILE* stream) {
    CapturedOutput again(stream);
    std::fputs("second", stream);
    std::fflush(stream);
    EXPECT_EQ(again.Take(), "second");
}

}  // namespace

TEST(CapturedOutput, AFailedAssertionEndsTheCapture) {
    for (std::FILE* stream : {stdout, stderr}) {
        failingStream = stream;
        EXPECT_FATAL_FAILURE(FailInCapture(), "failed inside the capture");
        ExpectFreshCapture(stream);
    }
}

TEST(CapturedOutput, AnExceptionEndsTheCapture) {
    EXPECT_THROW(
        {
            CapturedOutput captured;
            throw std::runtime_error("thrown inside the capture");
        },
        std::runtime_error);
    ExpectFreshCapture(stdout);
}

TEST(CapturedOutput, TakeEndsTheCaptureOnce) {
    CapturedOutput captured;
    std::printf("text");
    std::fflush(stdout);
    EXPECT_EQ(captured.Take(), "text");
    EXPECT_EQ(captured.Take(), "");
    ExpectFreshCapture(stdout);
}
