// Fresh folders for tests, always inside the test process's private
// temporary folder (tests/support/test_tmpdir.cpp), which goes when the
// process ends.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

// A new empty folder named after `prefix`; empty text when none could be made.
std::string NewTestFolder(const char* prefix);
// A new file holding `text`, its name ending in `suffix`; its path, or empty
// text when it could not be written.
std::string NewTestFile(const std::string& text, const char* suffix = ".txt");

// The names in `folder` (the current one by default), but those starting
// with a dot.
std::set<std::string> FolderEntries(const std::string& folder = ".");

// A fresh folder made current for one test, removed afterwards.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string folder_;
    std::string previous_;
};
