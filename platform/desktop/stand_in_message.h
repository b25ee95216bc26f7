// The desktop stand-in's one way to tell the developer something: a line
// "qor stand-in: ..." on standard error. The stand-in never ends the program
// for what it reports here; where it must end a run (a bad input script, the
// watchdog) it says so first through this call.
#pragma once

// printf-style; the prefix and the line end are added.
void StandInMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
