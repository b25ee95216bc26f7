/*
 * Reads QOR_SEED: *text always gets the raw value (null when unset), and *seed gets the number
 * only when the whole text parses and fits 32 bits.
 */
#include "platform/seed_setting.h"

#include <cerrno>
#include <cstdlib>

SeedSetting ReadSeedSetting(uint32_t* seed, const char** text) {
    const char* value = std::getenv("QOR_SEED");
    *text = value;
    if (!value || !*value) return SEED_NOT_SET;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value, &end, 0);
    if (errno != 0 || *end != '\0' || value[0] == '-' || number > 0xFFFFFFFFull) return SEED_INVALID;
    *seed = static_cast<uint32_t>(number);
    return SEED_SET;
}
