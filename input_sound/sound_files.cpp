#include "input_sound/sound_files.h"

#include <SDL_mixer.h>

#include <cstdint>
#include <cstring>

#include <strings.h>

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint32_t Be16(const uint8_t* p) { return uint32_t(p[1]) | uint32_t(p[0]) << 8; }

bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

struct WavFormat {
    bool found = false;
    uint32_t channels = 0, rate = 0, bits = 0;
};

bool ConvertedFits(int64_t frames, uint32_t rate, int64_t outputBytesPerSecond) {
    return rate != 0 && frames * outputBytesPerSecond / rate <= SOUND_SAMPLE_MAX_BYTES;
}

// An upper bound for the converted sample: every format stores at least
// `bits` bits per sample and channel, so the data holds at most that many
// frames (compressed formats name their coded bits, e.g. 4 for ADPCM).
bool SampleFits(const WavFormat& format, uint32_t dataBytes, int64_t outputBytesPerSecond) {
    if (format.channels == 0) return false;
    const int64_t bitsPerFrame = int64_t{format.bits ? format.bits : 1} * format.channels;
    const int64_t frames = (int64_t{dataBytes} * 8 + bitsPerFrame - 1) / bitsPerFrame;
    return ConvertedFits(frames, format.rate, outputBytesPerSecond);
}

// The whole part of an 80-bit extended number, as the mixer reads the rate:
// below 1 counts as 1, negative as 0, anything past 32 bits as large.
uint32_t ExtendedRate(const uint8_t* p) {
    if (p[0] & 0x80) return 0;
    const int exponent = int((uint32_t(p[0]) << 8 | p[1]) & 0x7FFF) - 16383;
    if (exponent < 0) return 1;
    if (exponent > 31) return UINT32_MAX;
    return Be32(p + 2) >> (31 - exponent);
}

// The mixer's AIFF loader walks the chunks (without padding) until it has
// the format (COMM) and the sound data (SSND), then allocates channels x
// frames x bytes per sample as COMM announces and reads it from SSND.
bool AiffFits(const uint8_t* bytes, size_t size, int64_t outputBytesPerSecond) {
    if (size < 12 || (!Tag(bytes + 8, "AIFF") && !Tag(bytes + 8, "AIFC"))) return false;
    bool haveFormat = false, haveData = false;
    uint32_t channels = 0, frames = 0, sampleBits = 0, rate = 0;
    uint64_t dataStart = 0;
    for (size_t at = 12; !(haveFormat && haveData) && size - at >= 8;) {
        const uint32_t length = Be32(bytes + at + 4);
        if (length == 0 || length > size - at - 8) return false;
        const uint8_t* body = bytes + at + 8;
        if (Tag(bytes + at, "COMM") && length >= 18) {
            haveFormat = true;
            channels = Be16(body);
            frames = Be32(body + 2);
            sampleBits = Be16(body + 6);
            rate = ExtendedRate(body + 8);
        } else if (Tag(bytes + at, "SSND") && length >= 8) {
            haveData = true;
            dataStart = uint64_t(at) + 16 + Be32(body);
        }
        at += 8 + size_t(length);
    }
    if (!haveFormat || !haveData) return false;
    const uint64_t dataBytes = uint64_t{channels} * frames * (sampleBits / 8);
    return dataStart <= size && dataBytes <= size - dataStart && ConvertedFits(frames, rate, outputBytesPerSecond);
}

// What the mixer's VOC loader reads after a 26-byte header: blocks of a
// type byte and a 24-bit length. A sound block (1, 2, 9) is allocated at its
// announced length less its own header (a shorter one wraps that count
// round to 4 GiB); silence (3) is made from nothing; extended (8) and
// silence blocks are read by their fixed size whatever their length says.
struct VocWalk {
    int64_t frames = 0;
    uint32_t slowestRate = UINT32_MAX;

    void Add(int64_t blockFrames, uint32_t rate) {
        frames += blockFrames;
        if (rate < slowestRate) slowestRate = rate;
    }
};

uint32_t Le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

constexpr size_t VOC_HEADER_BYTES = 26;

// Bytes the mixer reads after a block's 4-byte head.
size_t VocStep(uint8_t type, uint32_t length) {
    if (type == 3) return 3;
    if (type == 8) return 4;
    if (type == 4) return 2 + size_t(length);
    return length;
}

// Every sound byte counts as a frame (no VOC format packs more), and the
// slowest rate of any block decides what the frames become; silence is made
// from nothing, so the frames themselves are bounded too.
bool VocFits(const uint8_t* bytes, size_t size, int64_t outputBytesPerSecond) {
    if (size < VOC_HEADER_BYTES) return false;
    size_t at = Le16(bytes + 20);
    VocWalk walk;
    uint32_t extendedRate = 0;
    while (at < size && bytes[at] != 0 && size - at >= 4) {
        const uint8_t type = bytes[at];
        const uint32_t length = Le24(bytes + at + 1);
        const uint8_t* body = bytes + at + 4;
        const size_t left = size - at - 4;
        const size_t step = VocStep(type, length);
        if (type == 1 || type == 2 || type == 9) {
            const uint32_t head = type == 1 ? 2 : type == 9 ? 12 : 0;
            if (length < head || length > left) return false;
            const uint32_t rate = type == 2   ? walk.slowestRate
                                  : type == 9 ? Le32(body)
                                  : extendedRate ? extendedRate
                                                 : 1000000 / (256 - body[0]);
            walk.Add(length - head, rate);
            if (type == 1) extendedRate = 0;
        } else if (step > left) {
            break;  // the mixer stops at a block it cannot read
        } else if (type == 3) {
            walk.Add(Le16(body), 1000000 / (256 - body[2]));
        } else if (type == 8) {
            extendedRate = 256000000 / (65536 - Le16(body)) / (body[3] ? 2 : 1);
        }
        at += 4 + step;
    }
    return walk.frames == 0 ||
           (walk.frames <= SOUND_SAMPLE_MAX_BYTES && ConvertedFits(walk.frames, walk.slowestRate, outputBytesPerSecond));
}

}  // namespace

// The mixer hands files that start with "RIFF" or "WAVE" to SDL's WAV
// loader, which walks the chunks (padded to even lengths) until it has both
// the format and the first data chunk, allocating each one's length.
bool SoundFileFits(const uint8_t* bytes, size_t size, int64_t outputBytesPerSecond) {
    if (size >= 4 && Tag(bytes, "FORM")) return AiffFits(bytes, size, outputBytesPerSecond);
    if (size >= 4 && Tag(bytes, "Crea")) return VocFits(bytes, size, outputBytesPerSecond);
    size_t at;
    if (size >= 4 && Tag(bytes, "RIFF")) {
        if (size < 12 || !Tag(bytes + 8, "WAVE")) return false;
        at = 12;
    } else if (size >= 4 && Tag(bytes, "WAVE")) {
        at = 4;
    } else {
        return true;
    }
    WavFormat format;
    bool haveData = false;
    uint32_t dataBytes = 0;
    while (!(format.found && haveData) && size - at >= 8) {
        const uint32_t length = Le32(bytes + at + 4);
        if (length > size - at - 8) return false;
        const uint8_t* body = bytes + at + 8;
        if (Tag(bytes + at, "fmt ") && !format.found) {
            if (length < 16) return false;
            format.found = true;
            format.channels = Le16(body + 2);
            format.rate = Le32(body + 4);
            format.bits = Le16(body + 14);
        } else if (Tag(bytes + at, "data") && !haveData) {
            haveData = true;
            dataBytes = length;
        }
        at += 8 + size_t(length) + (length & 1);
        if (at > size) break;
    }
    if (!format.found || !haveData) return false;
    return SampleFits(format, dataBytes, outputBytesPerSecond);
}

int MusicTypeForName(const char* name) {
    static const struct {
        const char* extension;
        Mix_MusicType type;
    } types[] = {
        {"WAV", MUS_WAV},   {"MID", MUS_MID},   {"MIDI", MUS_MID},  {"KAR", MUS_MID},   {"OGG", MUS_OGG},
        {"OPUS", MUS_OPUS}, {"FLAC", MUS_FLAC}, {"MPG", MUS_MP3},   {"MPEG", MUS_MP3},  {"MP3", MUS_MP3},
        {"MAD", MUS_MP3},   {"669", MUS_MOD},   {"AMF", MUS_MOD},   {"AMS", MUS_MOD},   {"DBM", MUS_MOD},
        {"DSM", MUS_MOD},   {"FAR", MUS_MOD},   {"IT", MUS_MOD},    {"MED", MUS_MOD},   {"MDL", MUS_MOD},
        {"MOD", MUS_MOD},   {"MOL", MUS_MOD},   {"MTM", MUS_MOD},   {"NST", MUS_MOD},   {"OKT", MUS_MOD},
        {"PTM", MUS_MOD},   {"S3M", MUS_MOD},   {"STM", MUS_MOD},   {"ULT", MUS_MOD},   {"UMX", MUS_MOD},
        {"WOW", MUS_MOD},   {"XM", MUS_MOD},
    };
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot) return MUS_NONE;
    for (const auto& t : types)
        if (strcasecmp(dot + 1, t.extension) == 0) return t.type;
    return MUS_NONE;
}
