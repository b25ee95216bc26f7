/*
 * Answers the program's platform queries by keyword: a fixed name, a device identifier, the device
 * model or the local time. The identifier comes from a serial-bus read through the mapped video
 * register window. If that fails it comes from the drive identity block, and otherwise from a
 * fixed text. ReadHardwareId turns the bus on, runs the transfer in ReadIdBytes, where every step
 * waits for the pending flag, and always stops and releases the bus afterwards. The file also
 * finds symbols in the loaded shared libraries, unloads them, and waits on the timer.
 */
#include "engine/platform_query.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/number_text.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "input_sound/input_device.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

constexpr uint16_t ID_DEVICE_ADDRESS = 0xA0;
constexpr long I2C_WAIT_READS = 10000000;
constexpr int DRIVE_ID_TEXT_OFFSET = 40;
constexpr char FALLBACK_ID[] = "FA17ED";
// The bus is left alone this long before it is released.
constexpr uint64_t ID_RELEASE_PAUSE_MICROS = 10000;

void Write(void* window, uint32_t offset, uint16_t value) { SerialBusWrite16(window, offset, value); }

// Polls the control register up to I2C_WAIT_READS times. A result of 0 means the bus never
// signalled, and every caller then abandons the transfer.
int WaitPending(void* window) {
    for (long i = 0; i < I2C_WAIT_READS; ++i)
        if (SerialBusRead16(window, I2C_CONTROL) & I2C_PENDING) return 1;
    return 0;
}

// One 24-byte read; the count of bytes received.
int ReadIdBytes(void* window, char* buffer) {
    Write(window, I2C_DATA, ID_DEVICE_ADDRESS);
    Write(window, I2C_STATUS, I2C_START_TRANSMIT);
    if (!WaitPending(window)) return 0;
    Write(window, I2C_DATA, 0x00);
    Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
    if (!WaitPending(window)) return 0;
    Write(window, I2C_DATA, 0x20);
    Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
    if (!WaitPending(window)) return 0;
    Write(window, I2C_DATA, ID_DEVICE_ADDRESS);
    Write(window, I2C_STATUS, I2C_START_RECEIVE);
    Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
    if (!WaitPending(window)) return 0;
    int received = 0;
    for (; received < HARDWARE_ID_BYTES; ++received) {
        Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
        if (!WaitPending(window)) break;
        buffer[received] = static_cast<char>(SerialBusRead16(window, I2C_DATA) & 0xFF);
        buffer[received + 1] = 0;
    }
    return received;
}

EngineString DeviceIdentifier() {
    char id[32] = {};
    // Only a read of all HARDWARE_ID_BYTES counts as success; a partial read falls through to the
    // drive block.
    if (ReadHardwareId(id)) return EngineString(id);
    uint8_t block[DRIVE_IDENTITY_SIZE] = {};
    if (PlatformReadDriveIdentity(block)) {
        // The identity text is read within the block, whatever it holds.
        const char* text = reinterpret_cast<const char*>(block) + DRIVE_ID_TEXT_OFFSET;
        // One byte longer than the part copied and zero-filled, so the text ends even when the
        // block holds no NUL.
        char bounded[DRIVE_IDENTITY_SIZE - DRIVE_ID_TEXT_OFFSET + 1] = {};
        std::memcpy(bounded, text, DRIVE_IDENTITY_SIZE - DRIVE_ID_TEXT_OFFSET);
        return EngineString(bounded);
    }
    return EngineString(FALLBACK_ID);
}

EngineString LocalTime() {
    const std::time_t now = PlatformWallClock().seconds;
    std::tm parts{};
    localtime_r(&now, &parts);
    char date[48];
    // Year, month and day are written without padding; the time fields follow through FormatFixed.
    std::snprintf(date, sizeof date, "%d-%d-%d ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    EngineString answer(date);
    answer.Append(FormatFixed(2, 0, parts.tm_hour));
    answer.AppendCString(":");
    answer.Append(FormatFixed(2, 0, parts.tm_min));
    answer.AppendCString(":");
    answer.Append(FormatFixed(2, 0, parts.tm_sec));
    return answer;
}

void AsciiCase(EngineString& text, bool upper) {
    for (int i = 0; i < text.Length(); ++i) {
        const int c = text.CharAt(i);
        if (upper && c >= 'a' && c <= 'z') text.SetCharAt(i, c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') text.SetCharAt(i, c - 'A' + 'a');
    }
}

}  // namespace

EngineString GetPlatformInfo(EngineString keyword) {
    // The keyword is taken by value, so upper-casing leaves the caller's text alone and the match
    // ignores case: "time" answers as TIME.
    AsciiCase(keyword, true);
    const char* k = keyword.Chars();
    if (keyword.Length() == 0) return EngineString("GP2X");
    // Any keyword starting with GLEXT: answers "0", whatever follows.
    if (std::strncmp(k, "GLEXT:", 6) == 0) return EngineString("0");
    if (std::strcmp(k, "ID") == 0) return DeviceIdentifier();
    if (std::strcmp(k, "DEVICE") == 0) {
        // Before the start-up made the input device there is no touchscreen
        // known to the engine.
        const bool touch = inputDevice && inputDevice->touchFd >= 0;
        return EngineString(touch ? "F200" : "F100");
    }
    if (std::strcmp(k, "TIME") == 0) return LocalTime();
    return EngineString("NO_DATA");
}

int ReadHardwareId(char* buffer) {
    buffer[0] = 0;
    void* window = videoRegisters;
    // Before the screen is open the register window is not mapped: the bus
    // cannot be reached, which is a silent bus.
    if (!window) return 0;
    // The bus is switched on before the read, and stopped and released after it whatever the read
    // returned, so a failed read does not leave it held.
    Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
    Write(window, I2C_ADDRESS, ID_DEVICE_ADDRESS);
    Write(window, I2C_STATUS, I2C_BUS_ON);
    const int received = ReadIdBytes(window, buffer);
    Write(window, I2C_STATUS, I2C_STOP_RECEIVE);
    Write(window, I2C_CONTROL, I2C_NEXT_BYTE);
    PlatformSleep(ID_RELEASE_PAUSE_MICROS);
    Write(window, I2C_CONTROL, I2C_RELEASE);
    Write(window, I2C_STATUS, 0);
    return received == HARDWARE_ID_BYTES ? 1 : 0;
}

int WaitI2cPending() {
    void* window = videoRegisters;
    return window ? WaitPending(window) : 0;
}

void LookupLibrarySymbol(EngineString library, const EngineString& symbol, void** result) {
    *result = nullptr;
    // The name is lower-cased and compared byte for byte with the stored names. The first equal
    // name decides: if its handle is null, the search stops without calling dlsym.
    AsciiCase(library, false);
    const GrowArray<EngineString>& names = sharedLibraries.names;
    for (int i = 0; i < names.count && i < sharedLibraries.handles.count; ++i) {
        const EngineString& name = names.data[i];
        if (name.Length() != library.Length() ||
            std::memcmp(name.Chars(), library.Chars(), static_cast<size_t>(library.Length())) != 0)
            continue;
        void* handle = sharedLibraries.handles.data[i];
        if (handle) {
            *result = dlsym(handle, symbol.Chars());
            return;
        }
        break;
    }
    if (debugMode) std::printf("Failed to load: %s", library.Chars());
}

// Both lists are freed after each non-null handle is closed, so a later lookup finds no library.
void UnloadLibraries() {
    for (int i = 0; i < sharedLibraries.handles.count; ++i)
        if (sharedLibraries.handles.data[i]) dlclose(sharedLibraries.handles.data[i]);
    sharedLibraries.handles.Free();
    sharedLibraries.names.Free();
}

void BusyWaitMs(double milliseconds) {
    const double target = GetTimer() + milliseconds;
    // Each pass awaits the time still remaining and reads the timer again, so an early wake-up
    // just loops. A zero or negative wait returns at once.
    for (double now = GetTimer(); now < target; now = GetTimer()) PlatformAwaitClock(target - now);
}
