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
    const int result = codec->Decompress(data, int(size));
    // A whole member is one Decompress also accepts, with its announced length.
    if (codec->DecompressMember(data, int(size))) {
        const uint32_t announced = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
        if (codec->outputLength != result || result != int32_t(announced)) std::abort();
    }

    codec->Compress(data, int(size));
    back->mode = CODEC_MODE_LZO;
    if (back->Decompress(codec->output, codec->outputLength) != int(size)) std::abort();
    if (size && std::memcmp(back->output, data, size) != 0) std::abort();
    // What the compressor writes is a member the archive reader takes whole.
    if (!back->DecompressMember(codec->output, codec->outputLength)) std::abort();
    return 0;
}
