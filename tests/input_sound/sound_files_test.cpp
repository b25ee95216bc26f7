#include "input_sound/sound_files.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <string>

#include "sound_builder.h"

namespace {

constexpr int64_t CD_RATE_BYTES = 44100 * 4;

bool Fits(const std::string& file) {
    return SoundFileFits(reinterpret_cast<const uint8_t*>(file.data()), file.size(), CD_RATE_BYTES);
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
        {"a sample rate that multiplies", File(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", std::string(4000, '\0'))), false},
        // At 8 kHz, 8-bit mono a byte becomes 22 bytes.
        {"8 kHz mono, 512 KiB", File(Chunk("fmt ", Format(1, 8000, 8)) + Chunk("data", std::string(1 << 19, '\0'))), true},
        {"8 kHz mono, 1 MiB", File(Chunk("fmt ", Format(1, 8000, 8)) + Chunk("data", std::string(1 << 20, '\0'))), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits(c.file), c.fits) << c.what;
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
