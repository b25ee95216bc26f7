#include "platform/console/console_root.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef QOR_CONSOLE_TEST_BUILD
#error "the build says whether this is a console test build (QOR_CONSOLE_TEST_BUILD 0 or 1)"
#endif
#ifndef QOR_CONSOLE_ROOT
#error "the build names the folder of the console's devices (QOR_CONSOLE_ROOT, empty for the console itself)"
#endif

// A test build with an empty folder would open the machine's own devices.
static_assert(!QOR_CONSOLE_TEST_BUILD || sizeof(QOR_CONSOLE_ROOT) > 1,
              "a console test build needs a folder of stand-ins (QOR_CONSOLE_ROOT)");

namespace {

bool IsNode(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode); }

// The folder is a link that the tests point anew for every test, so it is
// resolved at each use rather than once: the configure step checked its
// name, not what it leads to now.
bool RootIsTheMachines() {
    char resolved[PATH_MAX];
    return realpath(QOR_CONSOLE_ROOT, resolved) && std::strcmp(resolved, "/") == 0;
}

}  // namespace

bool ConsoleTestBuild() { return QOR_CONSOLE_TEST_BUILD != 0; }

const char* ConsoleRoot() { return QOR_CONSOLE_ROOT; }

std::string ConsolePath(const char* path) {
    if (QOR_CONSOLE_TEST_BUILD && RootIsTheMachines()) {
        errno = EACCES;
        return std::string();
    }
    return std::string(QOR_CONSOLE_ROOT) + path;
}

bool ConsoleRefusesNode(const std::string& rootedPath) {
    if (!QOR_CONSOLE_TEST_BUILD) return false;
    struct stat st;
    return rootedPath.empty() || (stat(rootedPath.c_str(), &st) == 0 && IsNode(st.st_mode));
}

int ConsoleOpen(const char* path, int flags) {
    const std::string rooted = ConsolePath(path);
    if (ConsoleRefusesNode(rooted)) {
        errno = EACCES;
        return -1;
    }
    const int fd = open(rooted.c_str(), flags);
    // The look before the open cannot see a stand-in replaced in between:
    // what was opened is checked as well.
    struct stat st;
    if (fd >= 0 && QOR_CONSOLE_TEST_BUILD && (fstat(fd, &st) != 0 || IsNode(st.st_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}
