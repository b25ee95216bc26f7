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
uint32_t Le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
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
// frames x bytes per sample as COMM announces and reads it from SSND. A file
// of no samples (no channels or no frames) fails that read, and the loader
// then keeps both the buffer and the file's reader: such a file is refused
// here, as the mixer would refuse it anyway.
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
    return dataBytes != 0 && dataStart <= size && dataBytes <= size - dataStart &&
           ConvertedFits(frames, rate, outputBytesPerSecond);
}

// The mixer's VOC loader, as far as its memory goes. After a 26-byte header
// it reads blocks of a type byte and a 24-bit length (a lone 0 byte ends
// them). A sound block (1, 2, 9) is allocated at its length less its own
// head, which a shorter block wraps round to 4 GiB; silence (3) is made from
// nothing; extended (8) and silence blocks are read by their fixed size,
// whatever their length says. Blocks must agree on the rate, and a block
// cut short by the end of the file fails the load. Its flaw: once a block yields no bytes (the end mark, an empty
// block), its next read takes one more block without making room for it,
// so anything that block holds is written past the end of the buffer.
struct VocReader {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    int64_t rate = -1;  // the block's rate code; -1 before the first
    bool extended = false;
    uint32_t extendedFrequency = 0;
    bool emptyBefore = false;
    int64_t frames = 0;
    uint32_t slowestFrequency = UINT32_MAX;

    enum Step { NEXT, STOP, REFUSE };

    // A block that gives the loader `rest` bytes at `frequency`.
    Step Yield(int64_t rest, uint32_t frequency) {
        if (rest == 0) {
            if (emptyBefore) return STOP;  // the loader's loop ends here
            emptyBefore = true;
            return NEXT;
        }
        if (emptyBefore) return REFUSE;
        frames += rest;
        if (frequency < slowestFrequency) slowestFrequency = frequency;
        return NEXT;
    }

    bool SameRate(int64_t code) {
        if (code == 0 || (rate >= 0 && code != rate)) return false;
        rate = code;
        return true;
    }

    Step Block() {
        if (at >= size) return STOP;  // read as the end, and so is every read after it
        const uint8_t type = bytes[at];
        if (type == 0) {
            at += 1;
            return Yield(0, 0);
        }
        if (size - at < 4) return STOP;
        const uint32_t length = Le24(bytes + at + 1);
        const uint8_t* body = bytes + at + 4;
        const size_t left = size - at - 4;
        const uint32_t head = type == 1 ? 2 : type == 9 ? 12 : type == 3 ? 3 : type == 8 ? 4 : 0;
        const bool sound = type == 1 || type == 2 || type == 9;
        const size_t step = type == 3 || type == 8 ? head : type == 4 ? 2 + size_t(length) : size_t(length);
        if (left < head || step > left || (sound && length < head)) return REFUSE;
        at += 4 + step;
        if (type == 1) {
            if (!extended && !SameRate(body[0])) return REFUSE;
            if (body[1] != 0) return REFUSE;
            const uint32_t frequency = extended ? extendedFrequency : 1000000 / (256 - body[0]);
            extended = false;
            return Yield(length - head, frequency);
        }
        if (type == 9) {
            if (!SameRate(Le32(body)) || (body[4] != 8 && body[4] != 16)) return REFUSE;
            return Yield(length - head, Le32(body));
        }
        if (type == 2) return Yield(length, slowestFrequency);
        if (type == 3) return Silence(Le16(body), body[2]);
        if (type == 8) {
            if (!SameRate(Le16(body)) || body[2] != 0) return REFUSE;
            extended = true;
            extendedFrequency = uint32_t(256000000 / (65536 - rate) / (body[3] ? 2 : 1));
        }
        return NEXT;
    }

    // A silence block with another rate code is stretched by the ratio of
    // the two, which divides by zero (or wraps) past code 255.
    Step Silence(int64_t period, uint32_t code) {
        if (code == 0 || rate > 255) return REFUSE;
        if (rate >= 0 && code != rate) period = period * (256 - code) / (256 - rate);
        else rate = code;
        return Yield(period, 1000000 / (256 - code));
    }
};

constexpr size_t VOC_HEADER_BYTES = 26;

// Every byte the loader keeps counts as a frame (no VOC format packs more)
// at the slowest rate of any block; silence is made from nothing, so the
// frames themselves are bounded too.
bool VocFits(const uint8_t* bytes, size_t size, int64_t outputBytesPerSecond) {
    if (size < VOC_HEADER_BYTES) return false;
    VocReader reader{bytes, size, Le16(bytes + 20)};
    VocReader::Step step;
    while ((step = reader.Block()) == VocReader::NEXT) {
    }
    if (step == VocReader::REFUSE) return false;
    return reader.frames == 0 || (reader.frames <= SOUND_SAMPLE_MAX_BYTES &&
                                  ConvertedFits(reader.frames, reader.slowestFrequency, outputBytesPerSecond));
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
