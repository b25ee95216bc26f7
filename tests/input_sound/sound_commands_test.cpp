// The sound device and the sound and music commands through SDL_mixer on
// SDL's disk audio driver (the mixed output lands in a file) or a driver
// that does not exist (the mixer fails to open).
#include "input_sound/sound_commands.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "input_sound/ogg_vorbis.h"
#include "input_sound/sound_device.h"
#include "input_sound/sound_files.h"
#include "platform/clock.h"
#include "platform/desktop/emu_clock.h"
#include "script_file.h"
#include "sound_builder.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/child_check.h"
#include "support/special_files.h"

namespace {

// A 16-bit stereo 44100 Hz WAV file holding `ms` milliseconds of a 440 Hz tone.
std::string ToneWav(int ms) {
    const int frames = 44100 * ms / 1000;
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * i / 44100.0));
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&wav](uint16_t v) { wav += static_cast<char>(v); wav += static_cast<char>(v >> 8); };
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
    wav += "data";
    u32(dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return NewTestFile(wav, ".wav");
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// LoadSound into slot 9 under an allocation meter (refusing past `cap`
// in an optimised build): its answer, and what the heap was asked for.
struct MeteredLoad {
    double loaded;
    size_t requested;
};
MeteredLoad LoadMetered(const std::string& path, size_t cap = SIZE_MAX) {
    EngineString name(path.c_str());
    AllocationMeter meter(cap);
    const double loaded = LoadSound(name, 9, 0);
    return {loaded, meter.Requested()};
}

class SoundTest : public ::testing::Test {
protected:
    void Open(const char* driver) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", driver, 1);
        output_ = NewTestFile("", ".raw");
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        soundDevice = new SoundDevice();
        soundSlots = new SoundSlot[SOUND_SLOT_COUNT];
    }
    void SetUp() override {
        tone_ = ToneWav(100);
        Open("disk");
    }
    // Closes the mixer and answers the loudest sample it wrote.
    int CloseAndMeasure() {
        Close();
        FILE* f = std::fopen(output_.c_str(), "rb");
        if (!f) return -1;
        int loudest = 0;
        int16_t sample;
        while (std::fread(&sample, 2, 1, f) == 1) loudest = std::max(loudest, std::abs(int{sample}));
        std::fclose(f);
        return loudest;
    }
    void Close() {
        if (!soundDevice) return;
        for (int i = SOUND_SLOT_COUNT - 1; i >= 0; --i) soundSlots[i].Free();
        delete[] soundSlots;
        soundSlots = nullptr;
        StopMusic();
        soundDevice->CloseAudio();
        delete soundDevice;
        soundDevice = nullptr;
    }
    void TearDown() override {
        Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::remove(output_.c_str());
        std::remove(tone_.c_str());
    }
    double Load(double slot) {
        EngineString name(tone_.c_str());
        return LoadSound(name, slot, 0);
    }
    std::string tone_;
    std::string output_;
};

TEST_F(SoundTest, ALoadedEffectPlaysAndIsHeard) {
    ASSERT_EQ(Load(3), 1.0);
    const double id = PlaySound(3, 0, 1);
    ASSERT_GE(id, 768.0);
    EXPECT_EQ(IsSoundPlaying(id), 1.0);
    // Played once: it ends by itself (polled, since a loaded machine may
    // run the audio thread late).
    for (int i = 0; i < 250 && IsSoundPlaying(id) != 0.0; ++i) Sleep(20);
    EXPECT_EQ(IsSoundPlaying(id), 0.0);
    EXPECT_GT(CloseAndMeasure(), 6000);
}

TEST_F(SoundTest, AnEffectAtVolumeZeroIsSilent) {
    ASSERT_EQ(Load(0), 1.0);
    EXPECT_GE(PlaySound(0, 0, 0), 0.0);
    EXPECT_EQ(Mix_VolumeChunk(soundSlots[0].sample, -1), 0);
    Sleep(200);
    EXPECT_EQ(CloseAndMeasure(), 0);
}

TEST_F(SoundTest, VolumesAndSoundIdsMap) {
    ASSERT_EQ(Load(3), 1.0);
    ASSERT_EQ(Load(127), 1.0);
    struct Case {
        double slot, pan, volume;
        int mixerVolume;
    } cases[] = {
        {3, 0, 0.5, 64}, {3, 2, 1.7, 128}, {3, -3, -0.2, 0}, {3.9, 0.5, 0.333, 42},
        {3, 0, 0.01, 1}, {127, 0, 1, 128},
    };
    for (const Case& c : cases) {
        Mix_HaltChannel(-1);
        const double id = PlaySound(c.slot, c.pan, c.volume);
        const int slot = static_cast<int>(c.slot);
        EXPECT_EQ(id, slot * 256.0) << c.slot << " " << c.volume;  // channel 0 was free
        EXPECT_EQ(Mix_VolumeChunk(soundSlots[slot].sample, -1), c.mixerVolume) << c.volume;
    }
    Mix_HaltChannel(-1);
    PlaySound(3, 0, 1);
    PlaySound(3, 0, 1);
    const double third = PlaySound(3, 0, 1);
    EXPECT_EQ(third, 768.0 + 2);
    EXPECT_EQ(IsSoundPlaying(2), 1.0);  // the slot part of an id is not used
    EXPECT_EQ(IsSoundPlaying(5 * 256 + 3), 0.0);
    EXPECT_EQ(IsSoundPlaying(-1), 0.0);
    EXPECT_EQ(IsSoundPlaying(NAN), 0.0);

    // Slots past 127 play slot 127, where LoadSound stores them.
    for (double slot : {128.0, 200.7, 1e300, static_cast<double>(INFINITY)}) {
        Mix_HaltChannel(-1);
        EXPECT_EQ(PlaySound(slot, 0, 0.5), 127 * 256.0) << slot;
        EXPECT_EQ(Mix_VolumeChunk(soundSlots[127].sample, -1), 64) << slot;
        EXPECT_EQ(IsSoundPlaying(127 * 256.0), 1.0) << slot;
    }
    Mix_HaltChannel(-1);
    EngineString high(tone_.c_str());
    ASSERT_EQ(LoadSound(high, 300, 0), 1.0);  // replaces slot 127
    PlaySound(3, 0, 1);
    EXPECT_EQ(PlaySound(250, 0, 1), 127 * 256.0 + 1);

    // Negative slots and empty slots play nothing.
    for (double slot : {-1.0, -0.5 - 1, static_cast<double>(NAN), -static_cast<double>(INFINITY), 4.0})
        EXPECT_EQ(PlaySound(slot, 0, 1), -1.0) << slot;
    StopAllSounds();
    EXPECT_EQ(IsSoundPlaying(third), 0.0);
}

TEST_F(SoundTest, LoadingReportsUnreadableFilesAndKeepsToTheSlots) {
    EngineString missing("no-such-sound.wav");
    EXPECT_EQ(LoadSound(missing, 5, 0), 0.0);
    EXPECT_EQ(soundSlots[5].sample, nullptr);
    ASSERT_EQ(Load(5), 1.0);
    EXPECT_EQ(LoadSound(missing, 5, 0), 0.0);  // the old sample is freed first
    EXPECT_EQ(soundSlots[5].sample, nullptr);
    EngineString notSound(NewTestFile("not a sound at all").c_str());
    EXPECT_EQ(LoadSound(notSound, 6, 0), 0.0);
    std::remove(notSound.Chars());
    EngineString tooLong(std::string(5000, 'a').c_str());
    EXPECT_EQ(LoadSound(tooLong, 7, 0), 0.0);
    EXPECT_EQ(Load(-1), 0.0);
    EXPECT_EQ(Load(NAN), 0.0);
    EXPECT_EQ(Load(200), 1.0);
    EXPECT_NE(soundSlots[127].sample, nullptr);
}

// Sizes the mixer would trust are checked first: a lying file loads nothing
// (the mixer would have allocated what it announces), an honest one loads.
TEST_F(SoundTest, SoundFilesWhoseSizesLieDoNotLoad) {
    using namespace wav;
    std::string lying = File(Chunk("fmt ", Format(2, 44100, 16)) + Chunk("data", "", 0xFFFFFFF0u));
    lying.resize(4096, '\0');
    const std::string slow = File(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", std::string(4000, '\1')));
    const std::string odd = File(Chunk("LIST", "abc") + Chunk("fmt ", Format(2, 44100, 16)) +
                                 Chunk("data", std::string(4000, '\1')));
    struct Case {
        const char* what;
        std::string file;
        double loads;
    } cases[] = {
        {"4 GiB announced in 4 KB", lying, 0.0},
        {"1 Hz", slow, 0.0},
        {"an odd chunk", odd, 1.0},
        {"an AIFF of 2^31 frames in 4 KB",
         aiff::File(aiff::Chunk("COMM", aiff::Format(2, 0x7FFFFFF0u, 16, 44100)) + aiff::Sound(std::string(4000, '\1'))),
         0.0},
        {"a VOC block of 16 MB in 4 KB", voc::File(voc::Block(1, std::string(4000, '\x80'), 0xFFFFFF)), 0.0},
        {"an honest VOC", voc::File(voc::Sound(211, std::string(4000, '\x80'))), 1.0},
        {"a VOC of sound, silence and a continuation",
         voc::File(voc::Sound(211, std::string(400, '\x80')) + voc::Silence(500, 211) +
                   voc::Block(2, std::string(300, '\x80'))),
         1.0},
        {"a 16-bit VOC", voc::File(voc::Sound16(11025, std::string(400, '\0'))), 1.0},
        {"a VOC with sound after its end mark",
         voc::File(voc::Sound(211, std::string(400, '\x80')), voc::Sound(211, std::string(400, '\x80'))), 0.0},
        // The mixer fails it by a path that leaks what it read.
        {"an AIFF of no channels",
         aiff::File(aiff::Chunk("COMM", aiff::Format(0, 1000, 16, 44100)) + aiff::Sound(std::string(4000, '\1'))),
         0.0},
        {"an honest AIFF",
         aiff::File(aiff::Chunk("COMM", aiff::Format(2, 1000, 16, 44100)) + aiff::Sound(std::string(4000, '\1'))),
         1.0},
        {"an AIFF with an odd chunk before its format",
         aiff::File(aiff::Chunk("NAME", "abc") + aiff::Chunk("COMM", aiff::Format(2, 1000, 16, 44100)) +
                    aiff::Sound(std::string(4000, '\1'))),
         1.0},
        // The loader would read the second sound past the end of its buffer.
        {"a VOC with sound after silence stretched to 65,536 frames",
         voc::File(voc::Sound(128, std::string(100, '\x80')) + voc::Silence(43691, 64) +
                   voc::Sound(128, std::string(3000, '\x80'))),
         0.0},
    };
    for (const Case& c : cases) {
        EngineString name(NewTestFile(c.file, ".wav").c_str());
        EXPECT_EQ(LoadSound(name, 9, 0), c.loads) << c.what;
        EXPECT_EQ(soundSlots[9].sample != nullptr, c.loads == 1.0) << c.what;
        std::remove(name.Chars());
    }
}

// Loading an effect asks the heap for the file, the mixer's loaded samples
// and, when they are not in the mixer's format, SDL's conversion buffer:
// the samples' length times the converter's growth factor, which counts
// the float stage, the added channel, the rate's ratio rounded up and a
// scratch half (705,600 for 8-bit mono at 1 Hz, 64 at 11025 Hz). An effect
// whose load would take more than SOUND_SAMPLE_MAX_BYTES is refused before
// the mixer allocates; ordinary effects load.
TEST_F(SoundTest, LoadingAnEffectTakesAtMostTheSampleBound) {
    using namespace wav;
    struct Case {
        const char* what;
        std::string file;
        double loads;
    } cases[] = {
        {"140 bytes: 95 8-bit mono frames at 1 Hz",
         File(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", std::string(95, '\x80'))), 0.0},
        {"1 MiB of 8-bit mono at 11025 Hz", Pcm(1, 11025, 8, 1 << 20), 0.0},
        {"a cue as the game writes it: 16-bit mono at 22050 Hz, 1.3 s", Pcm(1, 22050, 16, 28665), 1.0},
        {"8-bit mono at 11025 Hz, 0.5 s", Pcm(1, 11025, 8, 5512), 1.0},
        {"8-bit mono at 8000 Hz, 0.5 s", Pcm(1, 8000, 8, 4000), 1.0},
        {"8-bit stereo at 22050 Hz, 0.5 s", Pcm(2, 22050, 8, 11025), 1.0},
        {"16-bit mono at 44100 Hz, 0.5 s", Pcm(1, 44100, 16, 22050), 1.0},
        {"16-bit stereo at 44100 Hz, 3 s", Pcm(2, 44100, 16, 3 * 44100), 1.0},
        // Its 4 MiB of data and the 16 MiB they decode to are held at once.
        {"IMA ADPCM stereo at 44100 Hz, 95 s: the most the bound lets through", ImaAdpcm(2048, 2048), 1.0},
        {"a 16-bit stereo AIFF at 22050 Hz, 0.5 s",
         aiff::File(aiff::Chunk("COMM", aiff::Format(2, 11025, 16, 22050)) + aiff::Sound(std::string(11025 * 4, '\1'))),
         1.0},
        {"an 8-bit VOC at 10 kHz, 0.5 s", voc::File(voc::Sound(156, std::string(5000, '\x90'))), 1.0},
        // The loader keeps the rate of time constant 241 in 16 bits: 1,130 Hz.
        {"30,000 bytes of VOC at time constant 241", voc::File(voc::Sound(241, std::string(30000, '\x80'))), 0.0},
    };
    for (const Case& c : cases) {
        const std::string path = NewTestFile(c.file, ".wav");
        // Beside the bound: the file read whole, the data a loader reads
        // to decode into another buffer, the libraries' bookkeeping.
        const size_t bound = size_t(SOUND_SAMPLE_MAX_BYTES) + 2 * c.file.size() + (256 << 10);
        const MeteredLoad load = LoadMetered(path, bound + 1);
        EXPECT_EQ(load.loaded, c.loads) << c.what;
        EXPECT_LE(load.requested, bound) << c.what;
        std::remove(path.c_str());
    }
}

// The mixer decodes a compressed effect whole, through SDL's heap, and no
// header says how long it is: a Vorbis block of 4096 silent frames takes a
// byte, a FLAC frame of 4608 takes 16, and a module plays its patterns as
// often and as slowly as its orders and tempo say (2 KB of one plays for an
// hour: 650 MB). A load that would hold more than the sample bound fails,
// gives back what it took, and the next load works; effects of a few seconds
// load. Each format is tried where this mixer decodes it.
TEST_F(SoundTest, ACompressedEffectTakesAtMostTheSampleBound) {
    Mix_Init(MIX_INIT_OGG | MIX_INIT_FLAC | MIX_INIT_MOD);
    struct Case {
        const char* what;
        const char* decoder;
        std::string file;
        double loads;
    } cases[] = {
        {"3 s of Vorbis", "OGG", vorbis::Silence(34), 1.0},
#ifndef __SOFTFP__
        // Vorbis decodes in floating point, which the console's build (run
        // under emulation) does in library calls: there the 95 s decoded
        // before the bound takes seconds, and FLAC and the module stand
        // for it.
        {"111 s of Vorbis in 2.7 KB", "OGG", vorbis::Silence(1200), 0.0},
#endif
        {"3 s of FLAC", "FLAC", flac::Silence(4410, 30), 1.0},
        {"104 s of FLAC in 16 KB", "FLAC", flac::Silence(4608, 1000), 0.0},
        {"a module of 7.7 s", "MOD", mod::Silence(6, 125, 1), 1.0},
        {"a module of 116 s in 2 KB", "MOD", mod::Silence(6, 33, 4), 0.0},
    };
    for (const Case& c : cases) {
        if (!Mix_HasChunkDecoder(c.decoder)) continue;
        const std::string path = NewTestFile(c.file);
        // Beside the bound: the file read whole, the data a loader reads
        // to decode into another buffer, the libraries' bookkeeping and the
        // decoder's own state (230 KB for Vorbis blocks of 8192 samples).
        const size_t bound = size_t(SOUND_SAMPLE_MAX_BYTES) + 2 * c.file.size() + (512 << 10);
        const MeteredLoad load = LoadMetered(path, bound + 1);
        EXPECT_EQ(load.loaded, c.loads) << c.what;
        EXPECT_LE(load.requested, bound) << c.what;
        EXPECT_EQ(Load(10), 1.0) << c.what;
        std::remove(path.c_str());
    }
}

// The codebooks of libvorbis's encoder's largest setup (six channels at
// quality 10) and its largest codebook (from its setups for 11 kHz).
std::vector<vorbis::Book> EncoderBooks() {
    std::vector<vorbis::Book> books;
    for (uint32_t entries : {8, 64, 64, 128, 32, 128, 18, 50, 128, 18, 50, 128, 16, 8, 256, 64, 128, 32, 128, 32, 128,
                             18, 50, 128, 18, 50, 128, 8})
        books.push_back({entries});
    for (uint32_t entries : {243, 3125, 243, 243, 243, 3125, 3125, 7, 243, 243, 3125, 3125, 25, 25})
        books.push_back({entries, entries > 25 ? 5u : 1u, 1});
    books.push_back({4, 2});
    for (uint32_t entries : {169, 25, 9}) books.push_back({entries, 2, 1});
    books.push_back({25, 1, 1});
    books.push_back({25, 1, 1});
    books.push_back({8});
    books.push_back({6561, 8, 1});
    return books;
}

// Loading and playing `path` as an effect and as music in a child process:
// a failed check ends it (status 3). Both must be refused and take at most
// `bound` bytes of the heap each.
void RefuseAsEffectAndMusic(const std::string& path, size_t bound) {
    const MeteredLoad load = LoadMetered(path, bound + 1);
    CHILD_CHECK(load.loaded == 0.0 && soundSlots[9].sample == nullptr);
    CHILD_CHECK(load.requested <= bound);
    size_t requested;
    std::string out;
    {
        AllocationMeter meter(bound + 1);
        CapturedOutput captured;
        PLAYMUSIC(EngineString(path.c_str()));
        out = captured.Take();
        requested = meter.Requested();
    }
    CHILD_CHECK(out == "PLAYMUSIC:\n" + path + " has Vorbis headers that are malformed or too large\n");
    CHILD_CHECK(currentMusic == nullptr);
    CHILD_CHECK(requested <= bound);
}

struct NamedFile {
    const char* what;
    std::string file;
};

// Each file refused as an effect and as music (RefuseAsEffectAndMusic), in
// one child process, where a crash or a refusal of the allocation meter's
// cap ends only the child (naming the file last tried). A refused file
// takes little beside itself.
void RefuseEachInAChild(const std::vector<NamedFile>& files) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto tryEach = [&files] {
        for (const NamedFile& f : files) {
            std::fprintf(stderr, "%s\n", f.what);
            const std::string path = NewTestFile(f.file, ".ogg");
            RefuseAsEffectAndMusic(path, 2 * f.file.size() + (512 << 10));
            std::remove(path.c_str());
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(tryEach(), ::testing::ExitedWithCode(0), "");
}

// The mixer's Vorbis decoder trusts the codebook sizes in a stream's setup
// header, for an effect and for music alike: a codebook of 2^20 + 1
// entries overflows the stack when the stream starts to decode, and what a
// few hundred bytes of codebooks, their values and the residues' maps
// declare takes hundreds of MB.
TEST_F(SoundTest, VorbisHeadersTooLargeForTheDecoderAreRefused) {
    Mix_Init(MIX_INIT_OGG);
    using namespace vorbis;
    Stream spread = WithBooks({{(1u << 20) + 1}});
    spread.headerSegments = 1;
    Stream chained = WithBooks({{(1u << 20) + 1}});
    chained.serial = 2;
    RefuseEachInAChild({
        {"a codebook of 2^20 + 1 entries", File(WithBooks({{(1u << 20) + 1}}))},
        {"64 codebooks of 2^19 entries", File(WithBooks(std::vector<Book>(63, Book{1u << 19})))},
        {"64 codebooks of 32,768 entries", File(WithBooks(std::vector<Book>(63, Book{32768})))},
        {"16 MB of codebook values", File(WithBooks({{32768, 128, 1}}))},
        {"64 residues mapping 32,768 class combinations each", File(ResidueMaps(64))},
        {"a codebook of 2^20 + 1 entries, its setup over pages of one segment", File(spread)},
        {"a chained stream with a codebook of 2^20 + 1 entries", Silence(2) + File(chained)},
    });
}

// Where a chained file passes to its next stream, the mixer has decoded
// that stream's first samples into the buffer it sized for the stream
// before (256 frames of its channels); it then replaces the buffer with one
// sized for the new stream's channels and copies out of it what it
// decoded, so that a stream of fewer channels is read past the buffer's
// end: 1,024 bytes of 512 for stereo, then mono; 3,072 of 1,024 for 5.1,
// then stereo. As an effect the load does it; as music, the audio thread,
// which also passes from the last stream back to the first when the music
// loops (mono, then stereo). Every stream of a chained file must have the
// first one's channels.
TEST_F(SoundTest, ChainedVorbisStreamsOfAnotherChannelCountAreRefused) {
    Mix_Init(MIX_INIT_OGG);
    using namespace vorbis;
    RefuseEachInAChild({
        {"stereo, then mono", Chained(Layout(2), Layout(1))},
        {"5.1, then stereo", Chained(Layout(6), Layout(2))},
        {"mono, then stereo", Chained(Layout(1), Layout(2))},
        {"stereo, then mono at 8000 Hz", Chained(Layout(2), Layout(1, 8000))},
    });
}

// Streams with codebooks as large as encoders write them, and larger up to
// the caps, load and play as effects and as music; what loading one asks
// of the heap is within what the check counted for the decoder, the file
// read whole and the mixer's own part (decoding two blocks). (For a comment
// over several pages the framing's buffer grows a page at a time, and the
// meter counts every size it passes through: that one is not metered; nor
// are the chains of another rate, where the meter adds up each stream's
// decoder, held one at a time, and what the sound decodes to at the mixer's
// rate.) Chained streams may change their rate.
TEST_F(SoundTest, OrdinaryVorbisStreamsLoadAndPlay) {
    Mix_Init(MIX_INIT_OGG);
    using namespace vorbis;
    constexpr size_t MIXER_BYTES = 256 << 10;
    Stream spread = WithBooks({{600, 1, 0, false}});
    spread.headerSegments = 1;
    Stream art;
    art.comment = "METADATA_BLOCK_PICTURE=" + std::string(300000, 'A');
    Stream second;
    second.serial = 2;
    struct Case {
        const char* what;
        std::string file;
        bool metered;
    } cases[] = {
        {"the codebooks of libvorbis's largest setups", File(WithBooks(EncoderBooks())), true},
        {"a codebook of the most entries allowed", File(WithBooks({{32768}})), true},
        {"headers over pages of one segment", File(spread), true},
        {"300 KB of cover art in a comment", File(art), false},
        {"two chained streams", Silence(2) + File(second), true},
        {"stereo, then stereo at 8000 Hz", Chained(Layout(2), Layout(2, 8000)), false},
        {"5.1 at 48000 Hz, then 5.1 at 44100 Hz", Chained(Layout(6, 48000), Layout(6)), false},
        {"stereo alone", File(Layout(2)), true},
        {"codebook tables and residue maps close to the bound", File(ResidueMaps(2)), true},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
        const OggVorbisCheck check = CheckOggVorbis(OggFile{bytes, nullptr, int64_t(c.file.size())});
        EXPECT_EQ(check.verdict, OggVorbisVerdict::FITS) << c.what;
        const std::string path = NewTestFile(c.file, ".ogg");
        const MeteredLoad load = LoadMetered(path);
        EXPECT_EQ(load.loaded, 1.0) << c.what;
        if (c.metered) {
            EXPECT_LE(load.requested, size_t(check.heapBytes) + 2 * c.file.size() + MIXER_BYTES) << c.what;
        }
        EXPECT_GE(PlaySound(9, 0, 1), 0.0) << c.what;
        {
            CapturedOutput quiet;
            PLAYMUSIC(EngineString(path.c_str()));
        }
        EXPECT_NE(currentMusic, nullptr) << c.what;
        EXPECT_EQ(Mix_PlayingMusic(), 1) << c.what;
        StopMusic();
        std::remove(path.c_str());
    }
}

// An effect that finds no memory for its bytes, or for the check of its
// headers, is not loaded, like one that cannot be read: LoadSound answers 0
// and the slot stays empty; with the memory there the next effect loads.
// An accepted WAV of the whole 8 MiB with 8 MiB of heap, and an Ogg Vorbis
// effect with room for its bytes alone.
TEST_F(SoundTest, AnEffectWithoutMemoryForItIsNotLoaded) {
    Mix_Init(MIX_INIT_OGG);
    const uint32_t wholeFrames = uint32_t(SOUND_FILE_MAX_BYTES - 44) / 4;
    struct Case {
        const char* suffix;
        std::string file;
        size_t cap;
    } cases[] = {
        {".wav", wav::Pcm(2, 44100, 16, wholeFrames), size_t{8} << 20},
        {".ogg", vorbis::Silence(34), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        ASSERT_LE(c.file.size(), size_t(SOUND_FILE_MAX_BYTES));
        if (c.cap == 0) c.cap = c.file.size() + 1;  // the file's bytes and their end
        const std::string path = NewTestFile(c.file, c.suffix);
        const MeteredLoad load = LoadMetered(path, c.cap);
        EXPECT_EQ(load.loaded, 0.0);
        EXPECT_GT(load.requested, c.cap);
        EXPECT_EQ(soundSlots[9].sample, nullptr);
        EXPECT_EQ(Load(9), 1.0);
        std::remove(path.c_str());
    }
}

// Music whose check finds no memory is refused with the check's line, and
// with the memory there it plays.
TEST_F(SoundTest, MusicWithoutMemoryForItsCheckIsRefused) {
    Mix_Init(MIX_INIT_OGG);
    const std::string music = NewTestFile(vorbis::Silence(34), ".ogg");
    const EngineString name(music.c_str());
    CapturedOutput captured;
    {
        AllocationMeter meter(64 << 10);
        PLAYMUSIC(name);
    }
    EXPECT_EQ(captured.Take(), "PLAYMUSIC:\n" + music + " has Vorbis headers that are malformed or too large\n");
    EXPECT_EQ(currentMusic, nullptr);
    {
        CapturedOutput quiet;
        PLAYMUSIC(name);
    }
    EXPECT_NE(currentMusic, nullptr);
    StopMusic();
    std::remove(music.c_str());
}

// SDL keeps a thread's error text in memory it allocates with the thread's
// first error. Music refused on a thread that has had none is reported when
// that memory cannot be had too: the same refusal is asked once to learn
// what it takes, the text last, then with no room for the text.
TEST_F(SoundTest, MusicRefusedWithoutMemoryForTheErrorTextIsReported) {
    using namespace special_files;
    const std::string path = NewTestFolder("fifo_music") + "/music.ogg";
    ASSERT_TRUE(Make(FIFO, path));
    const EngineString name(path.c_str());
    auto refuseOnAFreshThread = [&name](size_t cap) {
        size_t requested = 0;
        std::thread fresh([&] {
            SDL_ClearError();  // the thread's record of errors, still without a text
            {
                AllocationMeter meter(cap);
                PLAYMUSIC(name);
                requested = meter.Requested();
            }
            SDL_TLSCleanup();  // SDL frees a thread's storage itself only for threads it made
        });
        fresh.join();
        return requested;
    };
    CapturedOutput captured;
    refuseOnAFreshThread(refuseOnAFreshThread(SIZE_MAX) - 1);
    const std::string line = "PLAYMUSIC:\n" + path + " is not a regular file\n";
    EXPECT_EQ(captured.Take(), line + (AllocationMeter::RefusesCRequests() ? "PLAYMUSIC:\nOut of memory\n" : line));
    EXPECT_EQ(currentMusic, nullptr);
    Remove(path);
}

TEST_F(SoundTest, WhatIsNoRegularFileOrTooLargeDoesNotLoad) {
    using namespace special_files;
    const std::string path = NewTestFolder("odd_sound") + "/odd.wav";
    for (Kind kind : {FIFO, DEV_ZERO, FOLDER}) {
        ASSERT_TRUE(Make(kind, path));
        EngineString name(path.c_str());
        EXPECT_EQ(LoadSound(name, 4, 0), 0.0) << KindName(kind);
        CapturedOutput captured;
        PLAYMUSIC(EngineString(path.c_str()));
        const std::string out = captured.Take();
        EXPECT_EQ(out, "PLAYMUSIC:\n" + path + " is not a regular file\n") << KindName(kind);
        EXPECT_EQ(currentMusic, nullptr);
        Remove(path);
    }
    ASSERT_TRUE(MakeSparse(path, wav::Silence(44100, 100), SOUND_FILE_MAX_BYTES + 1));
    EngineString name(path.c_str());
    EXPECT_EQ(LoadSound(name, 4, 0), 0.0);
    ASSERT_TRUE(MakeSparse(path, wav::Silence(44100, 100), MUSIC_FILE_MAX_BYTES + 1));
    CapturedOutput tooLarge;
    PLAYMUSIC(EngineString(path.c_str()));
    EXPECT_EQ(tooLarge.Take(), "PLAYMUSIC:\n" + path + " is too large\n");
    std::remove(path.c_str());
}

TEST_F(SoundTest, MusicLoopsAtFullVolumeAndSetsItsVolumeOnce) {
    const std::string music = ToneWav(30);
    {
        CapturedOutput quiet;
        PLAYMUSIC(EngineString(music.c_str()));
    }
    ASSERT_NE(currentMusic, nullptr);
    EXPECT_EQ(musicVolume, 1.0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    Sleep(200);
    EXPECT_EQ(Mix_PlayingMusic(), 1);  // far past its 30 ms

    SetMusicVolume(0.5);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    Mix_VolumeMusic(100);
    SetMusicVolume(0.5);  // unchanged: the library is not called
    EXPECT_EQ(Mix_VolumeMusic(-1), 100);
    {
        CapturedOutput quiet;
        PLAYMUSIC(EngineString(music.c_str()));
    }
    SetMusicVolume(0.5);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);

    StopMusic();
    EXPECT_EQ(currentMusic, nullptr);
    EXPECT_EQ(musicVolume, -1.0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_GT(CloseAndMeasure(), 6000);
    std::remove(music.c_str());
}

TEST_F(SoundTest, MusicThatCannotLoadIsReported) {
    const std::string notMusic = NewTestFile("not music", ".ogg");
    CapturedOutput captured;
    PLAYMUSIC(EngineString(notMusic.c_str()));
    const std::string out = captured.Take();
    EXPECT_NE(out.find("PLAYMUSIC:\n"), std::string::npos) << out;
    EXPECT_EQ(currentMusic, nullptr);
    std::remove(notMusic.c_str());
    CapturedOutput missingMusic;
    PLAYMUSIC(EngineString("missing-music.ogg"));
    PLAYMUSIC(EngineString(std::string(5000, 'm').c_str()));
    EXPECT_EQ(missingMusic.Take().find("PLAYMUSIC:"), std::string::npos);
    EXPECT_EQ(currentMusic, nullptr);
}

TEST_F(SoundTest, MoviesOnlyPrintALine) {
    CapturedOutput captured;
    PLAYMOVIE(EngineString("a.avi"));
    LOOPMOVIE(EngineString("a.avi"));
    EXPECT_EQ(MovieQuery(), 0.0);
    EXPECT_EQ(captured.Take(), std::string() +
                                   "PLAYMOVIE + LOOPMOVIE only on Win32\n"
                                   "PLAYMOVIE + LOOPMOVIE only on Win32\n"
                                   "PLAYMOVIE + LOOPMOVIE only on Win32\n");
}

TEST_F(SoundTest, AMixerThatFailsToOpenLeavesEverythingSilent) {
    Close();
    CapturedOutput captured;
    Open("no-such-audio-driver");
    EXPECT_EQ(captured.Take(), "");
    EXPECT_EQ(Load(1), 0.0);
    EXPECT_EQ(PlaySound(1, 0, 1), -1.0);
    EXPECT_EQ(IsSoundPlaying(0), 0.0);
    StopAllSounds();
    {
        CapturedOutput quiet;
        PLAYMUSIC(EngineString(tone_.c_str()));
    }
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    SetMusicVolume(0.3);
    StopMusic();
}

// In virtual time the stand-in runs the mixer as the clock moves on: a cue
// plays for as long as its samples last, however the machine is loaded, and
// the written sound is the same in every run.
struct VirtualRun {
    uint64_t playedMicros;
    std::string written;
};

VirtualRun PlayInVirtualTime(const std::string& tone) {
    EmuUseVirtualTime(true);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const std::string output = NewTestFile("", ".raw");
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    soundDevice = new SoundDevice();
    soundSlots = new SoundSlot[SOUND_SLOT_COUNT];
    PlatformSleep(10000);
    EngineString name(tone.c_str());
    EXPECT_EQ(LoadSound(name, 3, 0), 1.0);
    const double id = PlaySound(3, 0, 1);
    const uint64_t start = EmuVirtualMicroseconds();
    while (IsSoundPlaying(id) != 0.0) {
    }
    VirtualRun run{EmuVirtualMicroseconds() - start, {}};
    PlatformSleep(10000);
    for (int i = SOUND_SLOT_COUNT - 1; i >= 0; --i) soundSlots[i].Free();
    delete[] soundSlots;
    soundSlots = nullptr;
    soundDevice->CloseAudio();
    delete soundDevice;
    soundDevice = nullptr;
    EmuUseVirtualTime(false);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::ifstream file(output, std::ios::binary);
    run.written.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::remove(output.c_str());
    return run;
}

TEST(VirtualSound, ACuePlaysForItsLengthAndSoundsTheSameInEveryRun) {
    const std::string tone = ToneWav(100);
    const VirtualRun first = PlayInVirtualTime(tone);
    const VirtualRun second = PlayInVirtualTime(tone);
    std::remove(tone.c_str());
    // The mixer takes 256 frames at a time, as the device asks for them.
    constexpr uint64_t BUFFER_MICROS = 256 * 1000000 / 44100 + 1;
    EXPECT_GE(first.playedMicros, 100000u);
    EXPECT_LE(first.playedMicros, 100000u + BUFFER_MICROS + 1000);
    EXPECT_EQ(second.playedMicros, first.playedMicros);
    ASSERT_FALSE(first.written.empty());
    EXPECT_EQ(first.written, second.written);
    // Every buffer due is in the file (16-bit stereo), the tone's 4410
    // frames among them and silence around it.
    EXPECT_EQ(first.written.size() % (256 * 4), 0u);
    const int16_t* samples = reinterpret_cast<const int16_t*>(first.written.data());
    const size_t frames = first.written.size() / 4;
    size_t sounding = 0, firstSounding = frames;
    for (size_t f = 0; f < frames; ++f)
        if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) {
            ++sounding;
            if (firstSounding == frames) firstSounding = f;
        }
    EXPECT_GT(sounding, 4300u);
    EXPECT_LE(sounding, 4410u);
    EXPECT_GE(firstSounding, 441u);  // after the first 10 ms
}

}  // namespace
