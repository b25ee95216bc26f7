// LZSS decoder on arbitrary streams, and compressor round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/packrell_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PackrellCodec* codec = NewPackrellCodec();
    if (size > (1 << 16)) return 0;
    codec->mode = CODEC_MODE_LZSS;
    codec->Decompress(data, int(size));

    if (size < 2) return 0;
    static PackrellCodec* back = NewPackrellCodec();
    back->mode = CODEC_MODE_LZSS;
    int packed = codec->Compress(data, int(size));
    if (packed <= 0) std::abort();
    if (back->Decompress(codec->output, packed) != int(size)) std::abort();
    if (std::memcmp(back->output, data, size) != 0) std::abort();
    return 0;
}
