#include "platform/console/console_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#ifndef QOR_CONSOLE_TEST_BUILD
#error "the build says whether this is a console test build (QOR_CONSOLE_TEST_BUILD 0 or 1)"
#endif
#ifndef QOR_CONSOLE_ROOT
#error "the build names the folder of the console's devices (QOR_CONSOLE_ROOT, empty for the console itself)"
#endif

// A test build with an empty folder would open the machine's own devices.
static_assert(!QOR_CONSOLE_TEST_BUILD || sizeof(QOR_CONSOLE_ROOT) > 1,
              "a console test build needs a folder of stand-ins (QOR_CONSOLE_ROOT)");

const char* ConsoleRoot() { return QOR_CONSOLE_ROOT; }

std::string ConsolePath(const char* path) { return std::string(QOR_CONSOLE_ROOT) + path; }

bool ConsoleRefusesNode(const std::string& rootedPath) {
    if (!QOR_CONSOLE_TEST_BUILD) return false;
    struct stat st;
    return stat(rootedPath.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

int ConsoleOpen(const char* path, int flags) {
    const std::string rooted = ConsolePath(path);
    if (ConsoleRefusesNode(rooted)) {
        errno = EACCES;
        return -1;
    }
    return open(rooted.c_str(), flags);
}
