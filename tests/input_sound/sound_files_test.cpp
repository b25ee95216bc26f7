#include "input_sound/sound_files.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <string>

#include "sound_builder.h"

namespace {

// The format the engine opens the mixer in.
constexpr MixerFormat MIXER{44100, AUDIO_S16LSB, 2};

bool Fits(const std::string& file) {
    return SoundFileFits(reinterpret_cast<const uint8_t*>(file.data()), file.size(), MIXER);
}

TEST(SoundFiles, WavSizesMustAgreeWithTheFile) {
    using namespace wav;
    const std::string fmt = Chunk("fmt ", Format(2, 44100, 16));
    const std::string data = Chunk("data", std::string(400, '\0'));
    std::string lyingData = File(fmt + Chunk("data", "", 0xFFFFFFF0u));
    lyingData.resize(4096, '\0');
    struct Case {
        const char* what;
        std::string file;
        bool fits;
    } cases[] = {
        {"a plain file", File(fmt + data), true},
        {"an odd chunk before the format", File(Chunk("LIST", "abc") + fmt + data), true},
        {"the format after the data", File(data + fmt), true},
        {"no RIFF header, as the mixer also takes it", "WAVE" + fmt + data, true},
        {"not a WAV at all", "OggS and more", true},
        {"a data chunk of 4 GiB in 4 KB", lyingData, false},
        {"a format chunk longer than the file", File(Chunk("fmt ", Format(2, 44100, 16), 0x7FFFFFFF) + data), false},
        {"a chunk before the format longer than the file", File(Chunk("LIST", "abcd", 1000) + fmt + data), false},
        {"a data chunk one byte too long", File(fmt + Chunk("data", std::string(400, '\0'), 401)), false},
        {"no format chunk", File(data), false},
        {"no data chunk", File(fmt), false},
        {"a format chunk too short", File(Chunk("fmt ", std::string(14, '\1')) + data), false},
        {"a sample rate of 0", File(Chunk("fmt ", Format(1, 0, 8)) + data), false},
        {"another RIFF form", "RIFF\4\0\0\0AVI ", false},
        {"a RIFF header cut short", "RIFF\4\0", false},
        // 4000 bytes at 1 Hz would be 705 MB at the mixer's rate.
        {"a sample rate that multiplies", File(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", std::string(4000, '\0'))),
         false},
        // At 8 kHz, 8-bit mono a byte costs 97 bytes: itself and 96 in
        // the converter.
        {"8 kHz mono, 160 KiB", File(Chunk("fmt ", Format(1, 8000, 8)) + Chunk("data", std::string(160 << 10, '\0'))),
         true},
        {"8 kHz mono, 512 KiB", File(Chunk("fmt ", Format(1, 8000, 8)) + Chunk("data", std::string(1 << 19, '\0'))),
         false},
        {"95 frames at 1 Hz in 140 bytes", File(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", std::string(95, '\0'))),
         false},
        {"1 MiB of 8-bit mono at 11025 Hz", Pcm(1, 11025, 8, 1 << 20), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits(c.file), c.fits) << c.what;
}

// What an effect costs is counted in the form the loader makes of it.
TEST(SoundFiles, WavEncodingsCountWhatTheLoaderMakes) {
    using namespace wav;
    // A format chunk of another encoding than PCM, with `extra` after it.
    auto format = [](uint32_t tag, uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits,
                     const std::string& extra = "") {
        std::string f;
        Le(f, tag, 2);
        Le(f, channels, 2);
        Le(f, rate, 4);
        Le(f, rate * blockAlign, 4);
        Le(f, blockAlign, 2);
        Le(f, bits, 2);
        return Chunk("fmt ", f + extra);
    };
    std::string imaExtra;
    Le(imaExtra, 2, 2);  // two more bytes: samples per block, 0 (as many as fit)
    Le(imaExtra, 0, 2);
    auto extensible = [](uint32_t tag) {
        std::string e;
        Le(e, 22, 2);
        Le(e, 16, 2);  // valid bits
        Le(e, 3, 4);   // front left and right
        Le(e, tag, 2);
        return e + std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14);
    };
    struct Case {
        const char* what;
        std::string file;
        bool fits;
    } cases[] = {
        // 24-bit samples widen to 32 bits before the converter's 9 times.
        {"24-bit mono at 22050 Hz, 20 s", WithData(format(1, 1, 22050, 3, 24), 3 * 22050 * 20), true},
        {"24-bit mono at 22050 Hz, 22 s", WithData(format(1, 1, 22050, 3, 24), 3 * 22050 * 22), false},
        // A-law and mu-law bytes become 16-bit samples.
        {"A-law mono at 8000 Hz, 20 s", WithData(format(6, 1, 8000, 1, 8), 8000 * 20), true},
        {"A-law mono at 8000 Hz, 23 s", WithData(format(6, 1, 8000, 1, 8), 8000 * 23), false},
        // 4-bit ADPCM makes up to four bytes of every byte.
        {"IMA ADPCM mono at 11025 Hz, 120,000 bytes", WithData(format(0x11, 1, 11025, 256, 4, imaExtra), 120000), true},
        {"IMA ADPCM mono at 11025 Hz, 140,000 bytes", WithData(format(0x11, 1, 11025, 256, 4, imaExtra), 140000),
         false},
        {"extensible 16-bit stereo PCM at 22050 Hz, 20 s",
         WithData(format(0xFFFE, 2, 22050, 4, 16, extensible(1)), 4 * 22050 * 20), true},
        {"extensible 16-bit stereo PCM at 22050 Hz, 22 s",
         WithData(format(0xFFFE, 2, 22050, 4, 16, extensible(1)), 4 * 22050 * 22), false},
        // The loader reads no samples of these.
        {"an extensible format of an unknown encoding",
         WithData(format(0xFFFE, 2, 22050, 4, 16, extensible(0x55)), 4000), false},
        {"MPEG", WithData(format(0x55, 2, 22050, 4, 16), 4000), false},
        {"blocks of no bytes", WithData(format(1, 2, 22050, 0, 16), 4000), false},
        {"more channels than the converter takes", Pcm(9, 44100, 8, 100), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits(c.file), c.fits) << c.what;
}

// Every common format keeps at least 14 s of an effect (16-bit stereo at
// 32000 Hz costs the most: 9 bytes for each it loads).
TEST(SoundFiles, OrdinaryEffectsFitInEveryCommonFormat) {
    for (uint32_t bits : {8u, 16u})
        for (uint32_t channels : {1u, 2u})
            for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
                EXPECT_TRUE(Fits(wav::Pcm(channels, rate, bits, rate * 14)))
                    << bits << "-bit, " << channels << " channels, " << rate << " Hz";
}

TEST(SoundFiles, AiffSizesMustAgreeWithTheFile) {
    using namespace aiff;
    const std::string samples(400, '\0');  // 100 stereo 16-bit frames
    struct Case {
        const char* what;
        std::string file;
        bool fits;
    } cases[] = {
        {"a plain file", File(Chunk("COMM", Format(2, 100, 16, 44100)) + Sound(samples)), true},
        {"the sound before the format", File(Sound(samples) + Chunk("COMM", Format(2, 100, 16, 22050))), true},
        {"more frames than the file holds", File(Chunk("COMM", Format(2, 101, 16, 44100)) + Sound(samples)), false},
        {"2^31 frames in 4 KB", File(Chunk("COMM", Format(2, 0x7FFFFFF0u, 16, 44100)) + Sound(samples)), false},
        {"a rate of 0", File(Chunk("COMM", Format(2, 100, 16, 0)) + Sound(samples)), false},
        {"100 frames at 1 Hz", File(Chunk("COMM", Format(2, 100, 16, 1)) + Sound(samples)), false},
        {"no sound chunk", File(Chunk("COMM", Format(2, 100, 16, 44100))), false},
        {"no channels", File(Chunk("COMM", Format(0, 100, 16, 44100)) + Sound(samples)), false},
        {"no frames", File(Chunk("COMM", Format(2, 0, 16, 44100)) + Sound(samples)), false},
        {"another FORM", "FORM\0\0\0\4ILBM", false},
        // Chunks are padded to even lengths.
        {"an odd chunk before the format",
         File(Chunk("NAME", "abc") + Chunk("COMM", Format(2, 100, 16, 44100)) + Sound(samples)), true},
        {"an odd chunk without its padding",
         File(std::string("NAME\0\0\0\3abc", 11) + Chunk("COMM", Format(2, 100, 16, 44100)) + Sound(samples)), false},
        // The loader would read the rest of the format from the next chunk.
        {"a format chunk too short", File(Chunk("COMM", Format(2, 100, 16, 44100).substr(0, 2)) + Sound(samples)),
         false},
        {"8-bit mono at 11025 Hz, 200,000 frames",
         File(Chunk("COMM", Format(1, 200000, 8, 11025)) + Sound(std::string(200000, '\1'))), true},
        {"8-bit mono at 11025 Hz, 300,000 frames",
         File(Chunk("COMM", Format(1, 300000, 8, 11025)) + Sound(std::string(300000, '\1'))), false},
        {"12-bit samples", File(Chunk("COMM", Format(2, 100, 12, 44100)) + Sound(samples)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits(c.file), c.fits) << c.what;
}

// The VOC check follows the mixer's loader block by block, its flaws included.
TEST(SoundFiles, VocBlocksMustBeWhatTheMixerCanHold) {
    using namespace voc;
    const std::string sound = Sound(211, std::string(1000, '\x80'));  // 22 kHz
    std::string silences;
    for (int i = 0; i < 300; ++i) silences += Silence(65535, 1);
    std::string extended;  // 22050 Hz stereo, then its data
    wav::Le(extended, 65536 - 256000000 / (2 * 22050), 2);
    extended += std::string(1, '\0') + std::string(1, '\1');
    std::string extendedAt44100;  // the rate code of a 16-bit block at 44100 Hz, stereo
    wav::Le(extendedAt44100, 44100, 2);
    extendedAt44100 += std::string(1, '\0') + std::string(1, '\1');
    struct Case {
        const char* what;
        std::string file;
        bool fits;
    } cases[] = {
        {"a plain file", File(sound), true},
        {"sound, silence and a continuation", File(sound + Silence(500, 211) + Block(2, std::string(300, '\x80'))), true},
        {"stereo through an extended block", File(Block(8, extended) + Sound(0, std::string(400, '\x80'))), true},
        {"16-bit sound", File(Sound16(11025, std::string(400, '\0'))), true},
        {"only a header", File(""), true},
        {"a block of 16 MB in 4 KB", File(Block(1, std::string(4000, '\x80'), 0xFFFFFF)), false},
        // The mixer counts a sound block's bytes as its length less its own
        // head: a length of 0 would be 4 GiB.
        {"a sound block shorter than its head", File(Block(1, "") + sound), false},
        {"a 16-bit block shorter than its head", File(Block(9, std::string(11, '\1'))), false},
        // After a block that yields nothing, the mixer reads the next one
        // into the end of its buffer.
        {"sound after the end mark", File(sound, sound), false},
        {"sound after an empty block", File(Sound(211, "") + sound), false},
        {"sound after empty silence", File(sound + Silence(0, 211) + sound), false},
        {"silence after a 16-bit rate", File(Sound16(256, std::string(400, '\0')) + Silence(10, 211)), false},
        {"rates that differ", File(sound + Sound(200, std::string(10, '\x80'))), false},
        {"silence that makes 20 MB at 3.9 kHz", File(silences), false},
        {"a 16-bit block at 0 Hz", File(Sound16(0, std::string(100, '\1'))), false},
        // A stretch to 65,536 frames is kept in 16 bits as none.
        {"sound after silence stretched to 65,536 frames",
         File(Sound(128, std::string(100, '\x80')) + Silence(43691, 64) + Sound(128, std::string(300, '\x80'))), false},
        // The loader keeps the rate in 16 bits: 66,666 Hz wraps round to
        // 1,130, where a byte costs 641.
        {"20,000 bytes at time constant 241", File(Sound(241, std::string(20000, '\x80'))), true},
        {"30,000 bytes at time constant 241", File(Sound(241, std::string(30000, '\x80'))), false},
        // An extended block last makes the 16-bit samples stereo at 5,971
        // Hz, where a byte costs 33.
        {"16-bit sound made slow stereo by a closing extended block, 400,000 bytes",
         File(Sound16(44100, std::string(400000, '\1')) + Block(8, extendedAt44100)), true},
        {"16-bit sound made slow stereo by a closing extended block, 600,000 bytes",
         File(Sound16(44100, std::string(600000, '\1')) + Block(8, extendedAt44100)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits(c.file), c.fits) << c.what;
}

TEST(SoundFiles, MusicTypesFollowTheExtension) {
    EXPECT_EQ(MusicTypeForName("music/theme.OGG"), MUS_OGG);
    EXPECT_EQ(MusicTypeForName("a.b/tune.xm"), MUS_MOD);
    EXPECT_EQ(MusicTypeForName("song.mid"), MUS_MID);
    EXPECT_EQ(MusicTypeForName("noextension"), MUS_NONE);
    EXPECT_EQ(MusicTypeForName("odd.txt"), MUS_NONE);
}

}  // namespace
