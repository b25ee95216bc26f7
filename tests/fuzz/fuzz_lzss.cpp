// LZSS decoder on arbitrary streams, against the byte-by-byte decoder it
// replaced; and compressor round trips.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/packrell_codec.h"
#include "tests/core/lzss_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PackrellCodec* codec = NewPackrellCodec();
    static PackrellCodec* reference = NewPackrellCodec();
    if (size > (1 << 16)) return 0;
    codec->mode = CODEC_MODE_LZSS;
    const int result = codec->Decompress(data, int(size));
    // The byte-by-byte decoder decodes the same bytes into its own codec, so the two results and
    // outputs can be compared.
    const int expected = lzss_reference::Decode(reference, data, int(size));
    // An empty difference means both decoders agreed; otherwise its text is printed before the
    // abort.
    const std::string difference = lzss_reference::Difference(*codec, result, *reference, expected);
    if (!difference.empty()) {
        std::fprintf(stderr, "decoders differ: %s\n", difference.c_str());
        std::abort();
    }

    // Only inputs of two bytes or more go through the round trip.
    if (size < 2) return 0;
    static PackrellCodec* back = NewPackrellCodec();
    back->mode = CODEC_MODE_LZSS;
    // Compress replaces the decoder's output in the same codec; a second codec must then give back
    // exactly the input.
    int packed = codec->Compress(data, int(size));
    if (packed <= 0) std::abort();
    if (back->Decompress(codec->output, packed) != int(size)) std::abort();
    if (std::memcmp(back->output, data, size) != 0) std::abort();
    return 0;
}
