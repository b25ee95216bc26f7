// The LZSS decoder as first written, byte by byte through PutByte and the
// ring window: slow, but plainly the format's definition. The codec's own
// decoder must leave exactly what this leaves, for every input.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/packrell_codec.h"

namespace lzss_reference {

inline int Decode(PackrellCodec* codec, const uint8_t* input, int inputLength) {
    codec->Reset();
    std::memset(codec->window, 0, sizeof codec->window);
    if (!input || inputLength <= 0) return 0;
    int at = 0;
    while (at < inputLength) {
        int flags = input[at++];
        for (int bit = 7; bit >= 0; --bit) {
            if (at >= inputLength) return 0;
            if (!(flags >> bit & 1)) {
                if (!codec->PutByte(input[at++])) return 0;
                continue;
            }
            int e = input[at++];
            if (e == 0) return codec->outputLength;
            if (at >= inputLength) return 0;
            int f = input[at++];
            int length = (e & 15) + 2;
            int distance = (e >> 4) * 128 + f;
            for (int i = 0; i < length; ++i) {
                int from = (codec->windowPosition - distance) & (CODEC_WINDOW_SIZE - 1);
                if (!codec->PutByte(codec->window[from])) return 0;
            }
        }
    }
    return 0;
}

// Empty when both codecs hold the same result, output, length and window;
// otherwise what differs first.
inline std::string Difference(const PackrellCodec& a, int resultA, const PackrellCodec& b, int resultB) {
    if (resultA != resultB) return "result " + std::to_string(resultA) + " against " + std::to_string(resultB);
    if (a.outputLength != b.outputLength)
        return "length " + std::to_string(a.outputLength) + " against " + std::to_string(b.outputLength);
    if ((a.output == nullptr) != (b.output == nullptr)) return "one output is missing";
    for (int i = 0; i < a.outputLength; ++i)
        if (a.output[i] != b.output[i]) return "output byte " + std::to_string(i);
    if (a.windowPosition != b.windowPosition) return "window position";
    if (std::memcmp(a.window, b.window, sizeof a.window) != 0) return "window contents";
    return "";
}

}  // namespace lzss_reference
