#include "input_sound/sound_files.h"

#include <SDL_mixer.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>

#include <strings.h>

#include "input_sound/ogg_vorbis.h"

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

// What the mixer's loader hands over for a file: its samples' format and
// their length, as it would store them.
struct LoadedSample {
    uint16_t format;
    int64_t channels;
    int64_t rate;
    int64_t bytes;
};

// The mixer converts samples in another format than its own in one buffer
// that SDL's converter sizes as their length times its growth factor
// (len_mult), which counts the float stage, an added channel, the rate's
// ratio rounded up and a scratch half: 705,600 for 8-bit mono at 1 Hz, 64
// at 11025 Hz. The loaded samples are held while it fills that buffer. The
// factor is asked of the SDL the program runs with, which is the one that
// sizes the buffer; a sample it cannot convert is refused by the mixer too.
// (A rate above the mixer's adds the resampler's margin, a few hundred KB
// at most.)
bool LoadFits(const LoadedSample& sample, const MixerFormat& mixer) {
    if (sample.bytes > SOUND_SAMPLE_MAX_BYTES) return false;
    if (sample.format == mixer.format && sample.channels == mixer.channels && sample.rate == mixer.rate) return true;
    if (sample.channels > UINT8_MAX || sample.rate > INT32_MAX || mixer.channels > UINT8_MAX) return false;
    SDL_AudioCVT converter;
    if (SDL_BuildAudioCVT(&converter, sample.format, Uint8(sample.channels), int(sample.rate), mixer.format,
                          Uint8(mixer.channels), mixer.rate) < 0)
        return false;
    return sample.bytes * (1 + int64_t{converter.len_mult}) <= SOUND_SAMPLE_MAX_BYTES;
}

// Format tags of a WAV file's format chunk.
constexpr uint32_t WAVE_PCM = 1, WAVE_MS_ADPCM = 2, WAVE_FLOAT = 3, WAVE_ALAW = 6, WAVE_MULAW = 7,
                   WAVE_IMA_ADPCM = 0x11, WAVE_EXTENSIBLE = 0xFFFE;
constexpr size_t WAVE_FORMAT_BYTES = 16, WAVE_EXTENSIBLE_BYTES = 40, WAVE_EXTENSION_BYTES = 22;
// The sizes of the samples SDL's WAV loader widens to, and the most frames
// a byte of 4-bit ADPCM holds for each channel.
constexpr int64_t S32_BYTES = 4, S16_BYTES = 2, ADPCM_FRAMES_PER_BYTE = 2;

struct WavFormat {
    bool found = false;
    uint32_t encoding = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
};

// An extensible format names its encoding by a GUID, which SDL knows only
// in the form that holds a plain format's tag in its first two bytes.
uint32_t WavEncoding(const uint8_t* body, uint32_t length) {
    static const uint8_t GUID_TAIL[14] = {0, 0, 0, 0, 16, 0, 128, 0, 0, 170, 0, 56, 155, 113};
    const uint32_t tag = Le16(body);
    if (tag != WAVE_EXTENSIBLE) return tag;
    if (length < WAVE_EXTENSIBLE_BYTES || Le16(body + 16) < WAVE_EXTENSION_BYTES) return 0;
    return std::memcmp(body + 26, GUID_TAIL, sizeof GUID_TAIL) == 0 ? Le16(body + 24) : 0;
}

// SDL's WAV loader as far as its memory goes: PCM and companded data are
// whole blocks of blockAlign bytes each; 24-bit samples widen to 32 bits
// and companded ones to 16. Its ADPCM decoders (4-bit samples) make at
// most two frames a byte for each channel, block heads included, as 16-bit
// samples. It reads the data of no other encoding.
bool WavLoaded(const WavFormat& format, uint32_t dataBytes, LoadedSample* sample) {
    if (format.channels == 0 || format.blockAlign == 0) return false;
    const int64_t channels = format.channels;
    const int64_t blocks = dataBytes / format.blockAlign;
    auto loaded = [&](uint16_t sampleFormat, int64_t bytes) {
        *sample = LoadedSample{sampleFormat, channels, format.rate, bytes};
        return true;
    };
    switch (format.encoding) {
        case WAVE_PCM:
            if (format.bits == 8) return loaded(AUDIO_U8, blocks * format.blockAlign);
            if (format.bits == 16) return loaded(AUDIO_S16LSB, blocks * format.blockAlign);
            if (format.bits == 24) return loaded(AUDIO_S32LSB, blocks * channels * S32_BYTES);
            if (format.bits == 32) return loaded(AUDIO_S32LSB, blocks * format.blockAlign);
            return false;
        case WAVE_FLOAT: return format.bits == 32 && loaded(AUDIO_F32LSB, blocks * format.blockAlign);
        case WAVE_ALAW:
        case WAVE_MULAW: return loaded(AUDIO_S16SYS, blocks * channels * S16_BYTES);
        case WAVE_MS_ADPCM:
        case WAVE_IMA_ADPCM:
            return loaded(AUDIO_S16SYS, dataBytes * ADPCM_FRAMES_PER_BYTE / channels * channels * S16_BYTES);
        default: return false;
    }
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

constexpr uint32_t AIFF_FORMAT_BYTES = 18, AIFF_SOUND_HEAD_BYTES = 8;

// The mixer's AIFF loader walks the chunks (padded to even lengths) until
// it has the format (COMM) and the sound data (SSND), then allocates
// channels x frames x bytes per sample as COMM announces and reads it from
// SSND. It reads a COMM or SSND chunk's fields whatever the chunk's length,
// so a shorter one would take them from the next chunk: such a file is
// refused. A file of no samples (no channels or no frames) fails that read,
// and the loader then keeps both the buffer and the file's reader: such a
// file is refused here, as the mixer would refuse it anyway.
bool AiffFits(const uint8_t* bytes, size_t size, const MixerFormat& mixer) {
    if (size < 12 || (!Tag(bytes + 8, "AIFF") && !Tag(bytes + 8, "AIFC"))) return false;
    bool haveFormat = false, haveData = false;
    uint32_t channels = 0, frames = 0, sampleBits = 0, rate = 0;
    uint64_t dataStart = 0;
    for (size_t at = 12; !(haveFormat && haveData) && size - at >= 8;) {
        const uint32_t length = Be32(bytes + at + 4);
        if (length == 0 || length > size - at - 8) return false;
        const uint8_t* body = bytes + at + 8;
        if (Tag(bytes + at, "COMM")) {
            if (length < AIFF_FORMAT_BYTES) return false;
            haveFormat = true;
            channels = Be16(body);
            frames = Be32(body + 2);
            sampleBits = Be16(body + 6);
            rate = ExtendedRate(body + 8);
        } else if (Tag(bytes + at, "SSND")) {
            if (length < AIFF_SOUND_HEAD_BYTES) return false;
            haveData = true;
            dataStart = uint64_t(at) + 8 + AIFF_SOUND_HEAD_BYTES + Be32(body);
        }
        at += 8 + size_t(length) + (length & 1);
        if (at > size) break;
    }
    if (!haveFormat || !haveData || (sampleBits != 8 && sampleBits != 16)) return false;
    const uint64_t dataBytes = uint64_t{channels} * frames * (sampleBits / 8);
    // The loader keeps the channels in a byte, whatever it allocated for.
    const LoadedSample sample{uint16_t(sampleBits == 8 ? AUDIO_S8 : AUDIO_S16MSB), channels & UINT8_MAX, rate,
                              int64_t(dataBytes)};
    return dataBytes != 0 && dataStart <= size && dataBytes <= size - dataStart && LoadFits(sample, mixer);
}

// The mixer's VOC loader, as far as its memory goes. After a 26-byte header
// it reads blocks of a type byte and a 24-bit length (a lone 0 byte ends
// them). A sound block (1, 2, 9) is allocated at its length less its own
// head, which a shorter block wraps round to 4 GiB; silence (3) is made from
// nothing; extended (8) and silence blocks are read by their fixed size,
// whatever their length says. Blocks must agree on the rate, and a block
// cut short by the end of the file fails the load. Its flaw: once a block
// yields no bytes (the end mark, an empty block), its next read takes one
// more block without making room for it, so anything that block holds is
// written past the end of the buffer.
//
// The samples take their format from the first block that yields, their
// channels from the last extended block or else from that first block, and
// their rate from the last block that names one.
struct VocReader {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    int64_t rate = -1;  // the block's rate code; -1 before the first
    bool extended = false;
    bool emptyBefore = false;
    bool started = false;
    int64_t loadedBytes = 0;
    uint16_t format = 0;  // none: the loader refuses samples it has no size for
    int64_t firstChannels = 0;
    int64_t extendedChannels = 0;
    int64_t sampleRate = 0;

    enum Step { NEXT, STOP, REFUSE };

    // A block that gives the loader `rest` bytes, in `blockFormat` and
    // `channels` when it is the first.
    Step Yield(int64_t rest, uint16_t blockFormat = 0, int64_t channels = 0) {
        if (!started) {
            started = true;
            format = blockFormat;
            firstChannels = channels;
        }
        if (rest == 0) {
            if (emptyBefore) return STOP;  // the loader's loop ends here
            emptyBefore = true;
            return NEXT;
        }
        if (emptyBefore) return REFUSE;
        loadedBytes += rest;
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
            return Yield(0);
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
        if (type == 1) return Sound8(body, length - head);
        if (type == 9) {
            if (!SameRate(Le32(body)) || (body[4] != 8 && body[4] != 16)) return REFUSE;
            sampleRate = Le32(body);
            return Yield(length - head, body[4] == 8 ? AUDIO_U8 : AUDIO_S16LSB, body[5]);
        }
        if (type == 2) return Yield(length);
        if (type == 3) return Silence(Le16(body), body[2]);
        if (type == 8) {
            if (!SameRate(Le16(body)) || body[2] != 0) return REFUSE;
            extended = true;
            extendedChannels = body[3] ? 2 : 1;
            sampleRate = 256000000 / (65536 - rate) / extendedChannels;
        }
        return NEXT;
    }

    // 8-bit mono sound, or as the extended block before it says. The
    // loader keeps the rate its time constant gives in 16 bits, so that
    // constants past 240 wrap round (241 plays at 1,130 Hz).
    Step Sound8(const uint8_t* body, int64_t rest) {
        if (!extended && !SameRate(body[0])) return REFUSE;
        if (body[1] != 0) return REFUSE;
        if (!extended) sampleRate = uint16_t(1000000 / (256 - body[0]));
        const int64_t channels = extended ? 0 : 1;
        extended = false;
        return Yield(rest, AUDIO_U8, channels);
    }

    // A silence block with another rate code is stretched by the ratio of
    // the two, which divides by zero (or wraps) past code 255, and kept in
    // 16 bits: a stretch to 65,536 frames yields none.
    Step Silence(int64_t period, uint32_t code) {
        if (code == 0 || rate > 255) return REFUSE;
        if (rate >= 0 && code != rate) period = uint16_t(period * (256 - code) / (256 - rate));
        else rate = code;
        return Yield(period);
    }
};

constexpr size_t VOC_HEADER_BYTES = 26;

// Silence is made from nothing, so the bytes the loader keeps are bounded
// as well as what converting them costs.
bool VocFits(const uint8_t* bytes, size_t size, const MixerFormat& mixer) {
    if (size < VOC_HEADER_BYTES) return false;
    VocReader reader{bytes, size, Le16(bytes + 20)};
    VocReader::Step step;
    while ((step = reader.Block()) == VocReader::NEXT) {
    }
    if (step == VocReader::REFUSE) return false;
    if (reader.loadedBytes == 0) return true;
    const int64_t channels = reader.extendedChannels ? reader.extendedChannels : reader.firstChannels;
    return reader.format != 0 && LoadFits({reader.format, channels, reader.sampleRate, reader.loadedBytes}, mixer);
}

// How the mixer tells a file's kind when it is not told: of an Ogg file
// ("OggS"), one whose first packet (at 28) is an Opus head goes to its Opus
// decoder and any other to its Vorbis decoder. It reads 12 bytes first.
constexpr size_t KIND_BYTES = 12, OPUS_HEAD_AT = 28, OPUS_HEAD_BYTES = 8;

bool VorbisDecoderReads(const uint8_t* start, size_t size) {
    if (size < KIND_BYTES || !Tag(start, "OggS")) return false;
    return size < OPUS_HEAD_AT + OPUS_HEAD_BYTES || std::memcmp(start + OPUS_HEAD_AT, "OpusHead", OPUS_HEAD_BYTES) != 0;
}

bool VorbisFits(const OggFile& file) { return CheckOggVorbis(file).verdict != OggVorbisVerdict::REFUSED; }

}  // namespace

// The mixer hands files that start with "RIFF" or "WAVE" to SDL's WAV
// loader, which walks the chunks (padded to even lengths) until it has both
// the format and the first data chunk, allocating each one's length.
bool SoundFileFits(const uint8_t* bytes, size_t size, const MixerFormat& mixer) {
    if (size >= 4 && Tag(bytes, "FORM")) return AiffFits(bytes, size, mixer);
    if (size >= 4 && Tag(bytes, "Crea")) return VocFits(bytes, size, mixer);
    if (VorbisDecoderReads(bytes, size)) return VorbisFits(OggFile{bytes, nullptr, int64_t(size)});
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
            if (length < WAVE_FORMAT_BYTES) return false;
            format.found = true;
            format.encoding = WavEncoding(body, length);
            format.channels = Le16(body + 2);
            format.rate = Le32(body + 4);
            format.blockAlign = Le16(body + 12);
            format.bits = Le16(body + 14);
        } else if (Tag(bytes + at, "data") && !haveData) {
            haveData = true;
            dataBytes = length;
        }
        at += 8 + size_t(length) + (length & 1);
        if (at > size) break;
    }
    LoadedSample sample;
    return format.found && haveData && WavLoaded(format, dataBytes, &sample) && LoadFits(sample, mixer);
}

// Music the mixer is told is Ogg goes to its Vorbis decoder whatever it
// holds; the decoder then looks for the first page itself.
bool MusicFileFits(FILE* file, int64_t size, int type) {
    if (type == MUS_NONE) {
        uint8_t start[OPUS_HEAD_AT + OPUS_HEAD_BYTES];
        if (fseeko(file, 0, SEEK_SET) != 0) return false;
        const size_t got = std::fread(start, 1, sizeof start, file);
        if (!VorbisDecoderReads(start, got)) return true;
    } else if (type != MUS_OGG) {
        return true;
    }
    return VorbisFits(OggFile{nullptr, file, size});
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
