// Every test process gets a private temporary folder (testing::TempDir()
// reads TEST_TMPDIR each time), so tests that ctest runs side by side never
// write, remove or read each other's files under fixed names.
#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_folder.h"

namespace {

pid_t creator = 0;
char folder[] = "/tmp/qor-test-XXXXXX";

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

// Death-test children inherit the folder; only the process that made it
// removes it.
void RemoveFolder() {
    if (getpid() == creator) nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

struct PrivateTempDir {
    PrivateTempDir() {
        const char* inherited = std::getenv("QOR_TEST_TMPDIR_OWNER");
        if (inherited && std::to_string(getppid()) == inherited) return;  // re-executed death test
        if (!mkdtemp(folder)) return;
        creator = getpid();
        setenv("TEST_TMPDIR", folder, 1);
        setenv("QOR_TEST_TMPDIR_OWNER", std::to_string(creator).c_str(), 1);
        std::atexit(RemoveFolder);
    }
} privateTempDir;

}  // namespace

std::string NewTestFolder(const char* prefix) {
    std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

std::string NewTestFile(const std::string& text, const char* suffix) {
    std::string path = ::testing::TempDir() + "file-XXXXXX" + suffix;
    const int fd = mkstemps(&path[0], static_cast<int>(std::string(suffix).size()));
    if (fd < 0) return "";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? path : "";
}

void InTempFolder::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    folder_ = NewTestFolder("folder");
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ(chdir(folder_.c_str()), 0);
}

void InTempFolder::TearDown() {
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* e = dir ? readdir(dir) : nullptr)
        if (e->d_name[0] != '.') names.insert(e->d_name);
    if (dir) closedir(dir);
    return names;
}
