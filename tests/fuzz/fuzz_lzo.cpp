// LZO member decoder on arbitrary members, and compressor round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/packrell_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PackrellCodec* codec = NewPackrellCodec();
    static PackrellCodec* back = NewPackrellCodec();
    if (size > (1 << 20)) return 0;
    codec->mode = CODEC_MODE_LZO;
    codec->Decompress(data, int(size));

    codec->Compress(data, int(size));
    back->mode = CODEC_MODE_LZO;
    if (back->Decompress(codec->output, codec->outputLength) != int(size)) std::abort();
    if (size && std::memcmp(back->output, data, size) != 0) std::abort();
    return 0;
}
