// Throughput of the packed-member codec on a 1 MB mixed buffer (half text,
// half an RGB565 picture with flat areas and gradients), next to the LZO
// library's own safe decoder and memcpy, so the ratios are visible in one run.
// BM_LzssAgainstLibraryLzo decodes the buffer's LZSS and LZO forms turn about
// in the same iterations and reports the time of one against the other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lzo/lzo1x.h>

#include "core/packrell_codec.h"

namespace {

// 1 << 20 is 1,048,576 bytes: half text, half picture.
constexpr int SIZE = 1 << 20;

const std::vector<uint8_t>& MixedBuffer() {
    // Built once by an immediately called lambda. The fixed seed makes the buffer identical in
    // every run, so sizes and ratios can be compared.
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b;
        b.reserve(SIZE);
        const char* words[] = {"territory ", "attack ", "the ", "dice ", "player ", "[config]\r\n", "fog=1\r\n",
                               "army ", "move ", "conquest "};
        uint32_t seed = 1;
        while (b.size() < SIZE / 2) {
            // A linear congruential step. Bits 16 and up of the seed pick one of the ten words.
            seed = seed * 1103515245u + 12345u;
            const char* w = words[(seed >> 16) % 10];
            b.insert(b.end(), w, w + std::strlen(w));
        }
        // The last word can run past the half, so this trims the text to exactly 524,288 bytes.
        b.resize(SIZE / 2);
        for (int y = 0; b.size() < SIZE; ++y) {
            for (int x = 0; x < 320 && b.size() < SIZE; ++x) {
                // Columns alternate in 40-pixel bands. Odd bands hold one flat value, and even
                // bands hold a gradient built from x >> 3, y & 63 and 7. For example, x = 8 and y
                // = 1 give (1 << 11) | (1 << 5) | 7. A row is 320 pixels, which is 640 bytes.
                uint16_t pixel = (x / 40 % 2) ? uint16_t(0xF810) : uint16_t(((x >> 3) << 11) | ((y & 63) << 5) | 7);
                // Each pixel is stored low byte first.
                b.push_back(uint8_t(pixel));
                if (b.size() < SIZE) b.push_back(uint8_t(pixel >> 8));
            }
        }
        return b;
    }();
    return buffer;
}

// The compressed bytes are copied out of codec->output before the codec is deleted, because that
// storage belongs to the codec.
std::vector<uint8_t> Packed(int mode) {
    PackrellCodec* codec = NewPackrellCodec();
    codec->mode = mode;
    codec->Compress(MixedBuffer().data(), SIZE);
    std::vector<uint8_t> packed(codec->output, codec->output + codec->outputLength);
    DeletePackrellCodec(codec);
    return packed;
}

// One codec is reused for every decode. Any result other than SIZE marks the run as an error. The
// ratio counter is packed size over original size.
void Decode(benchmark::State& state, int mode) {
    std::vector<uint8_t> packed = Packed(mode);
    PackrellCodec* codec = NewPackrellCodec();
    codec->mode = mode;
    for (auto _ : state) {
        int n = codec->Decompress(packed.data(), int(packed.size()));
        benchmark::DoNotOptimize(n);
        if (n != SIZE) state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE);
    state.counters["ratio"] = double(packed.size()) / SIZE;
    DeletePackrellCodec(codec);
}

void Encode(benchmark::State& state, int mode) {
    PackrellCodec* codec = NewPackrellCodec();
    codec->mode = mode;
    // Holds the last compressed length, which gives the ratio after the loop.
    int n = 0;
    for (auto _ : state) {
        n = codec->Compress(MixedBuffer().data(), SIZE);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE);
    state.counters["ratio"] = double(n) / SIZE;
    DeletePackrellCodec(codec);
}

void BM_LzssDecode(benchmark::State& state) { Decode(state, CODEC_MODE_LZSS); }
void BM_LzoDecode(benchmark::State& state) { Decode(state, CODEC_MODE_LZO); }
void BM_LzssEncode(benchmark::State& state) { Encode(state, CODEC_MODE_LZSS); }
void BM_LzoEncode(benchmark::State& state) { Encode(state, CODEC_MODE_LZO); }

void BM_LibraryLzoDecompressSafe(benchmark::State& state) {
    // The first four bytes of the codec's LZO output are skipped, and the rest is handed to the
    // library as an LZO1X stream.
    std::vector<uint8_t> packed = Packed(CODEC_MODE_LZO);
    std::vector<uint8_t> out(SIZE);
    for (auto _ : state) {
        // written is both input and output: it goes in as the capacity of out and comes back as
        // the count decoded, so it is reset on every pass.
        lzo_uint written = SIZE;
        int r = lzo1x_decompress_safe(packed.data() + 4, packed.size() - 4, out.data(), &written, nullptr);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LzssAgainstLibraryLzo(benchmark::State& state) {
    const std::vector<uint8_t> lzss = Packed(CODEC_MODE_LZSS);
    const std::vector<uint8_t> lzo = Packed(CODEC_MODE_LZO);
    PackrellCodec* codec = NewPackrellCodec();
    codec->mode = CODEC_MODE_LZSS;
    std::vector<uint8_t> out(SIZE);
    lzo_uint written = SIZE;
    // Both decoders must give back exactly the original buffer before any timing counts.
    const bool same =
        codec->Decompress(lzss.data(), int(lzss.size())) == SIZE &&
        std::memcmp(codec->output, MixedBuffer().data(), SIZE) == 0 &&
        lzo1x_decompress_safe(lzo.data() + 4, lzo.size() - 4, out.data(), &written, nullptr) == LZO_E_OK &&
        written == SIZE && out == MixedBuffer();
    if (!same) state.SkipWithError("the two decoders do not give the buffer back");
    double lzssSeconds = 0, lzoSeconds = 0;
    // Each iteration decodes the LZSS form and then the LZO form, timing each on its own, so load
    // on the machine affects both alike.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(codec->Decompress(lzss.data(), int(lzss.size())));
        benchmark::ClobberMemory();
        const double one = Seconds(start);
        start = std::chrono::steady_clock::now();
        written = SIZE;
        benchmark::DoNotOptimize(lzo1x_decompress_safe(lzo.data() + 4, lzo.size() - 4, out.data(), &written, nullptr));
        benchmark::ClobberMemory();
        const double other = Seconds(start);
        lzssSeconds += one;
        lzoSeconds += other;
        // The benchmark is registered with UseManualTime, so this sum is the time reported for the
        // iteration.
        state.SetIterationTime(one + other);
    }
    const double n = double(state.iterations());
    state.counters["lzss_us"] = lzssSeconds / n * 1e6;
    state.counters["lzo_us"] = lzoSeconds / n * 1e6;
    // A value above 1 means the LZSS decode took longer than the library's LZO decode.
    state.counters["lzss_per_lzo"] = lzssSeconds / lzoSeconds;
    DeletePackrellCodec(codec);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(SIZE);
    for (auto _ : state) {
        std::memcpy(out.data(), MixedBuffer().data(), SIZE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE);
}

}  // namespace

BENCHMARK(BM_LzssDecode);
BENCHMARK(BM_LzoDecode);
BENCHMARK(BM_LibraryLzoDecompressSafe);
// Without UseManualTime the SetIterationTime values would be ignored.
BENCHMARK(BM_LzssAgainstLibraryLzo)->UseManualTime();
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_LzssEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzoEncode);
