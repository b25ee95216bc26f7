// The ten sound cues, in the game's slot order: cancel, click, newgame,
// nextmove, startround, attack, defend, exit, endround, won. Each is a short
// tune of plucked or noisy notes, different in pitch, rhythm and timbre, so a
// player can tell them apart with the screen out of sight. The two battle
// cues stay short, since the game waits for them before it redraws.
#include "tools/assetgen/assetgen.h"

#include <cmath>
#include <cstdio>

namespace {

enum class Wave { Sine, Square, Triangle, Noise };

struct Note {
    int startMs;
    int lengthMs;
    int hz;       // start pitch
    int endHz;    // pitch at the end (a slide when it differs)
    Wave wave;
    int volume;   // 0..100
};

struct Cue {
    const char* file;
    int lengthMs;
    std::vector<Note> notes;
};

const std::vector<Cue>& Cues() {
    static const std::vector<Cue> cues = {
        {"cancel", 220, {{0, 90, 660, 660, Wave::Square, 40}, {100, 120, 440, 330, Wave::Square, 40}}},
        {"click", 40, {{0, 40, 1800, 1200, Wave::Triangle, 70}}},
        {"newgame", 700,
         {{0, 140, 523, 523, Wave::Triangle, 70},
          {150, 140, 659, 659, Wave::Triangle, 70},
          {300, 140, 784, 784, Wave::Triangle, 70},
          {450, 250, 1047, 1047, Wave::Triangle, 75}}},
        {"nextmove", 200, {{0, 80, 880, 880, Wave::Sine, 70}, {100, 100, 1175, 1175, Wave::Sine, 70}}},
        {"startround", 450,
         {{0, 100, 392, 392, Wave::Square, 35}, {110, 100, 392, 392, Wave::Square, 35},
          {220, 230, 587, 587, Wave::Square, 40}}},
        {"attack", 300,
         {{0, 120, 2400, 800, Wave::Noise, 60}, {0, 300, 160, 60, Wave::Sine, 70}, {60, 200, 1500, 1400, Wave::Triangle, 25}}},
        {"defend", 300, {{0, 280, 110, 70, Wave::Square, 50}, {0, 90, 900, 300, Wave::Noise, 50}}},
        {"exit", 400,
         {{0, 120, 784, 784, Wave::Triangle, 65}, {130, 120, 587, 587, Wave::Triangle, 65},
          {260, 140, 392, 392, Wave::Triangle, 65}}},
        {"endround", 380, {{0, 180, 988, 988, Wave::Sine, 70}, {150, 230, 740, 740, Wave::Sine, 70}}},
        {"won", 1300,
         {{0, 150, 523, 523, Wave::Square, 35},
          {160, 150, 659, 659, Wave::Square, 35},
          {320, 150, 784, 784, Wave::Square, 35},
          {480, 220, 1047, 1047, Wave::Square, 40},
          {720, 130, 784, 784, Wave::Square, 35},
          {860, 440, 1047, 1047, Wave::Square, 40},
          {860, 440, 523, 523, Wave::Triangle, 50}}},
    };
    return cues;
}

// One sample of the wave at a phase given in 1/65536 turns, -32768..32767.
int WaveSample(Wave wave, uint32_t phase, uint32_t& noise) {
    const int p = static_cast<int>(phase & 0xFFFF);
    switch (wave) {
        case Wave::Sine:
            return static_cast<int>(std::lround(32767.0 * std::sin(p * (6.283185307179586 / 65536.0))));
        case Wave::Square:
            return p < 32768 ? 32767 : -32767;
        case Wave::Triangle:
            return p < 32768 ? -32767 + p * 2 : 32767 - (p - 32768) * 2;
        case Wave::Noise:
            // A fixed linear congruential sequence: same noise on every run.
            noise = noise * 1103515245u + 12345u;
            return static_cast<int>((noise >> 16) & 0xFFFF) - 32768;
    }
    return 0;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<int16_t> SynthesiseCue(int slot) {
    const Cue& cue = Cues().at(static_cast<size_t>(slot));
    const int total = cue.lengthMs * SOUND_RATE / 1000;
    std::vector<int> mix(static_cast<size_t>(total), 0);
    uint32_t noise = 0x1234567u + static_cast<uint32_t>(slot);
    for (const Note& n : cue.notes) {
        const int first = n.startMs * SOUND_RATE / 1000;
        const int count = n.lengthMs * SOUND_RATE / 1000;
        const int attack = SOUND_RATE / 400;  // 2.5 ms: no click at the start
        uint32_t phase = 0;
        uint32_t held = 0;
        int current = 0;
        for (int i = 0; i < count && first + i < total; ++i) {
            // The pitch slides linearly from hz to endHz over the note.
            const int64_t hz = n.hz + static_cast<int64_t>(n.endHz - n.hz) * i / count;
            phase += static_cast<uint32_t>(hz * 65536 / SOUND_RATE);
            int s;
            if (n.wave == Wave::Noise) {
                // Noise held for one period of the note's pitch: a falling
                // pitch sounds like a falling swish.
                if (i == 0 || (phase >> 16) != held) {
                    held = phase >> 16;
                    current = WaveSample(Wave::Noise, 0, noise);
                }
                s = current;
            } else {
                s = WaveSample(n.wave, phase, noise);
            }
            // Envelope: a short rise, then a fall that is steep at first.
            const int rise = i < attack ? i * 256 / attack : 256;
            const int lin = (count - i) * 256 / count;
            const int env = rise * ((lin * lin / 256 + lin) / 2) / 256;
            mix[static_cast<size_t>(first + i)] += s * env / 256 * n.volume / 100;
        }
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        const int v = mix[i] * 3 / 4;
        out[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
    }
    return out;
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, static_cast<uint32_t>(rate));
    Put32(out, static_cast<uint32_t>(rate) * 2);
    Put16(out, 2);   // bytes per sample frame
    Put16(out, 16);  // bits per sample
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

bool WriteSounds(const std::string& dir) {
    bool ok = true;
    for (size_t slot = 0; slot < Cues().size(); ++slot) {
        const std::vector<uint8_t> bytes = WavBytes(SynthesiseCue(static_cast<int>(slot)), SOUND_RATE);
        const std::string path = dir + "/sfx/" + Cues()[slot].file + ".wav";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::printf("assetgen: cannot write %s\n", path.c_str());
            ok = false;
            continue;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ok = false;
        if (std::fclose(f) != 0) ok = false;
    }
    return ok;
}
