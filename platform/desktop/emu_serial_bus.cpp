// Desktop stand-in for the serial bus (I2C) of the I/O register window: the
// registers are the emulated window's, and no device answers on the bus
// unless a test puts the identity memory at address 0xA0 there.
#include "platform/desktop/emu_process_control.h"
#include "platform/device_io.h"
#include "platform/process.h"

#include <cstring>

namespace {

constexpr int ID_BYTES = 24;
constexpr int DATA_LOG_SIZE = 64;

// The emulated identity memory at bus address 0xA0.
struct BusDevice {
    bool present = false;
    int answered = 0;
    uint8_t bytes[ID_BYTES] = {};
    bool receiving = false;
    int receiveStep = 0;  // 0: the address byte is being acknowledged
    bool pending = false;
    uint16_t data = 0;
    uint8_t dataLog[DATA_LOG_SIZE] = {};
    int dataLogCount = 0;
};
BusDevice bus;

void BusControlWritten(uint16_t value) {
    if (value != I2C_NEXT_BYTE) {
        bus.pending = false;
        return;
    }
    // "Next byte" clears the pending flag and lets the next byte go.
    bus.pending = false;
    if (!bus.receiving) {
        bus.pending = true;
        return;
    }
    if (bus.receiveStep == 0) {
        bus.pending = true;
    } else {
        const int index = bus.receiveStep - 1;
        if (index < bus.answered && index < ID_BYTES) {
            bus.data = bus.bytes[index];
            bus.pending = true;
        }
    }
    ++bus.receiveStep;
}

void BusStatusWritten(uint16_t value) {
    if (value == I2C_START_TRANSMIT) {
        bus.receiving = false;
        bus.pending = true;
    } else if (value == I2C_START_RECEIVE) {
        bus.receiving = true;
        bus.receiveStep = 0;
        bus.pending = false;
    } else if (value == I2C_STOP_RECEIVE || value == 0) {
        bus.receiving = false;
        bus.pending = false;
    }
}

}  // namespace

uint16_t SerialBusRead16(void* window, uint32_t offset) {
    if (bus.present) {
        if (offset == I2C_CONTROL)
            return static_cast<uint16_t>((DeviceRead16(window, offset) & ~I2C_PENDING) |
                                         (bus.pending ? I2C_PENDING : 0));
        if (offset == I2C_DATA) return bus.data;
    }
    return DeviceRead16(window, offset);
}

void SerialBusWrite16(void* window, uint32_t offset, uint16_t value) {
    DeviceWrite16(window, offset, value);
    if (!bus.present) return;
    if (offset == I2C_CONTROL) BusControlWritten(value);
    else if (offset == I2C_STATUS) BusStatusWritten(value);
    else if (offset == I2C_DATA && bus.dataLogCount < DATA_LOG_SIZE)
        bus.dataLog[bus.dataLogCount++] = static_cast<uint8_t>(value);
}

void EmuSetSerialBusDevice(const uint8_t* bytes, int answeredBytes) {
    bus = BusDevice();
    if (answeredBytes < 0 || !bytes) return;
    bus.present = true;
    bus.answered = answeredBytes > ID_BYTES ? ID_BYTES : answeredBytes;
    std::memcpy(bus.bytes, bytes, static_cast<size_t>(bus.answered));
}

int EmuSerialBusDataLog(uint8_t* out, int capacity) {
    const int n = bus.dataLogCount < capacity ? bus.dataLogCount : capacity;
    if (n > 0) std::memcpy(out, bus.dataLog, static_cast<size_t>(n));
    return n;
}
