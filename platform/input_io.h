// The console's input devices as the engine reads them: the button word of
// "/dev/GPIO", the touchscreen events of "/dev/touchscreen/wm97xx" and the
// calibration text of "/etc/pointercal".
//
// On the console these are plain open/read/close. On a desktop machine the
// emulation in this folder answers them (window keys and mouse, or a
// headless input script), and the callers cannot tell the difference.
#pragma once

// Opens an input device; `touch` selects the touchscreen's open mode (read
// only, no controlling terminal) over the buttons' (read-write, non-blocking).
// A descriptor, or -1 when the device is not there.
int InputDeviceOpen(const char* path, bool touch);
void InputDeviceClose(int fd);
// Reads up to `size` bytes; the count read, 0 when nothing is waiting, -1 on
// an error (a bad descriptor included).
int InputDeviceRead(int fd, void* buffer, int size);

// Reads at most `size` bytes of a small system file into `buffer` (not
// terminated). The count read, or -1 when the file cannot be opened.
int InputReadSystemFile(const char* path, char* buffer, int size);

// The system asks the program to end (on the console: never).
bool InputEndRequested();
