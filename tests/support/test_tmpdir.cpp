// Every test process gets a private temporary folder (testing::TempDir()
// reads TEST_TMPDIR each time), so tests that ctest runs side by side never
// write, remove or read each other's files under fixed names.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
