// Number-to-text conversion and string building, the generated code's most
// frequent text operations (numbers on screen, file names, messages).
#include <benchmark/benchmark.h>

#include "core/engine_string.h"
#include "core/number_text.h"

namespace {

// Zero, integers, negatives, fractions, a repeating fraction, a large value with a fraction, large
// and tiny exponents.
const double kValues[] = {0, 1, -1, 101, 0.5, 123.456, 2.0 / 3.0, 1234567890.6, 1e10, 0.00015, -1e-300};

void BM_NumberToString(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        // Each iteration builds and drops a new string; the next benchmark reuses one string's
        // buffer instead.
        EngineString s = NumberToString(kValues[i++ % (sizeof kValues / sizeof kValues[0])]);
        // Keeps the result from being optimised away.
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_NumberToString);

void BM_AssignNumberReusesTheBuffer(benchmark::State& state) {
    EngineString s;
    size_t i = 0;
    for (auto _ : state) {
        s.AssignNumber(kValues[i++ % (sizeof kValues / sizeof kValues[0])]);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_AssignNumberReusesTheBuffer);

void BM_AssignInteger(benchmark::State& state) {
    EngineString s;
    int i = 0;
    for (auto _ : state) {
        s.AssignInteger(i++ * 7919);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_AssignInteger);

void BM_ConcatCStringNumber(benchmark::State& state) {
    double player = 0;
    for (auto _ : state) {
        EngineString s = ConcatCStringNumber("img/player", player);
        // player cycles 0 to 5, so the names run from img/player0 to img/player5.
        player = player < 5 ? player + 1 : 0;
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_ConcatCStringNumber);

void BM_ConcatStrings(benchmark::State& state) {
    EngineString a("Brown territory "), b("holds 12 troops");
    for (auto _ : state) {
        EngineString s = ConcatStrings(a, b);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_ConcatStrings);

// Building a text of range(0) bytes by appending 8-byte pieces.
void BM_AppendCString(benchmark::State& state) {
    const int total = static_cast<int>(state.range(0));
    for (auto _ : state) {
        EngineString s;
        // Steps of 8 bytes, so every argument, each a multiple of 8, yields exactly total bytes.
        for (int n = 0; n < total; n += 8) s.AppendCString("abcdefgh");
        benchmark::DoNotOptimize(s.data);
    }
    // Reports the bytes built per iteration, so the output shows throughput.
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_AppendCString)->Arg(256)->Arg(4096)->Arg(65536);

void BM_AppendString(benchmark::State& state) {
    const int total = static_cast<int>(state.range(0));
    EngineString piece("abcdefgh");
    for (auto _ : state) {
        EngineString s;
        for (int n = 0; n < total; n += 8) s.Append(piece);
        benchmark::DoNotOptimize(s.data);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_AppendString)->Arg(256)->Arg(4096)->Arg(65536);

void BM_AppendNumber(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh string per iteration, appending 0, 0.5, and so on up to 31.5.
        EngineString s("scores:");
        for (int n = 0; n < 64; ++n) s.AppendNumber(n * 0.5);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_AppendNumber);

}  // namespace
