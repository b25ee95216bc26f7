#include "game_fixture.h"

#include "core/runtime.h"

#include <cstdint>

// Every draw of the runtime's generator is one fresh round, so the values after
// a seeding depend on the generator's state before it as well as on the seed.
// The search therefore starts each trial from a copy of the current state.
void ScriptRandomValues(const std::vector<int>& values) {
    const IsaacState before = randomGenerator;
    for (uint32_t seed = 1; seed < 50000000; ++seed) {
        randomGenerator = before;
        SeedRandom(seed);
        size_t matched = 0;
        while (matched < values.size() && RandomInteger(2) == values[matched]) ++matched;
        if (matched == values.size()) {
            randomGenerator = before;
            SeedRandom(seed);
            return;
        }
    }
    FAIL() << "no seed gives the scripted values";
}

void ScriptDice(const std::vector<int>& faces) {
    std::vector<int> values;
    for (int face : faces) values.push_back(face - 1);
    ScriptRandomValues(values);
}
