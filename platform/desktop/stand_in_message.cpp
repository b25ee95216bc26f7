#include "platform/desktop/stand_in_message.h"

#include <cstdarg>
#include <cstdio>

void StandInMessage(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One call for the whole line: the watchdog's thread may report while
    // the program's own thread does.
    std::fprintf(stderr, "qor stand-in: %s\n", text);
}
