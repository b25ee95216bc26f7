// QOR_SEED, the fixed seed a run may be given instead of the clock's, for the
// backends that honour it (the desktop stand-in, the console's test build).
#pragma once

#include <cstdint>

enum SeedSetting {
    SEED_NOT_SET,   // unset or empty
    SEED_SET,       // a 32-bit number, decimal or hex with "0x"; in *seed
    SEED_INVALID,   // anything else; the text in *text
};

SeedSetting ReadSeedSetting(uint32_t* seed, const char** text);
