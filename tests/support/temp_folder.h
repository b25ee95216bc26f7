// A fresh folder made current for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        // mkdtemp rewrites the six X's of this writable array in place with a fresh folder's name,
        // so folder_ gets the path that was actually made.
        char pattern[] = "/tmp/qor-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        // Removal is skipped when the old folder cannot be made current again, so rm never runs on
        // the folder that is still current.
        if (chdir(previous_.c_str()) != 0) return;
        std::string command = "rm -rf '" + folder_ + "'";
        if (std::system(command.c_str()) != 0) return;
    }
    std::string folder_;
    std::string previous_;
};
