// WAV and AIFF files built chunk by chunk, with sizes that may lie.
#pragma once

#include <cstdint>
#include <string>

namespace wav {

inline void Le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

// A chunk whose declared length is `declared` (its real length by default),
// padded to an even length as the format asks.
inline std::string Chunk(const char* tag, const std::string& body, int64_t declared = -1) {
    std::string c(tag, 4);
    Le(c, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared), 4);
    c += body;
    if (body.size() % 2) c += '\0';
    return c;
}

inline std::string Format(uint32_t channels, uint32_t rate, uint32_t bits) {
    std::string f;
    Le(f, 1, 2);  // PCM
    Le(f, channels, 2);
    Le(f, rate, 4);
    Le(f, rate * channels * bits / 8, 4);
    Le(f, channels * bits / 8, 2);
    Le(f, bits, 2);
    return f;
}

inline std::string File(const std::string& chunks) {
    std::string w = "RIFF";
    Le(w, static_cast<uint32_t>(4 + chunks.size()), 4);
    return w + "WAVE" + chunks;
}

// A well-formed 16-bit stereo file of `frames` silent frames at `rate`.
inline std::string Silence(uint32_t rate, uint32_t frames) {
    return File(Chunk("fmt ", Format(2, rate, 16)) + Chunk("data", std::string(frames * 4, '\0')));
}

// A file of the format chunk `format` and `dataBytes` bytes of one steady
// level, built in place: tables make many of some MB.
inline std::string WithData(const std::string& format, uint32_t dataBytes) {
    std::string w = "RIFF";
    w.reserve(20 + format.size() + dataBytes + 1);
    Le(w, static_cast<uint32_t>(4 + format.size() + 8 + dataBytes + dataBytes % 2), 4);
    w += "WAVE" + format + "data";
    Le(w, dataBytes, 4);
    w.append(dataBytes, '\1');
    if (dataBytes % 2) w += '\0';
    return w;
}

// A well-formed PCM file of `frames` frames.
inline std::string Pcm(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t frames) {
    return WithData(Chunk("fmt ", Format(channels, rate, bits)), frames * channels * bits / 8);
}

}  // namespace wav

namespace aiff {

inline void Be(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

// Padded to an even length, as the format asks.
inline std::string Chunk(const char* tag, const std::string& body) {
    std::string c(tag, 4);
    Be(c, static_cast<uint32_t>(body.size()), 4);
    return c + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

// COMM: channels, frames, bits per sample and the rate as an 80-bit
// extended number (whole rates below 65536 only).
inline std::string Format(uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate) {
    std::string f;
    Be(f, channels, 2);
    Be(f, frames, 4);
    Be(f, bits, 2);
    int exponent = 15;
    while (exponent > 0 && !(rate >> exponent)) --exponent;
    Be(f, 16383 + exponent, 2);
    Be(f, rate << (31 - exponent), 4);
    Be(f, 0, 4);
    return f;
}

inline std::string Sound(const std::string& samples) {
    std::string body(8, '\0');  // offset and block size
    return Chunk("SSND", body + samples);
}

inline std::string File(const std::string& chunks) {
    std::string f = "FORM";
    Be(f, static_cast<uint32_t>(4 + chunks.size()), 4);
    return f + "AIFF" + chunks;
}

}  // namespace aiff

namespace voc {

// The Creative Voice header, then the blocks.
inline std::string File(const std::string& blocks, const std::string& afterEnd = "") {
    std::string f = "Creative Voice File\x1A";
    wav::Le(f, 26, 2);
    wav::Le(f, 0x010A, 2);
    wav::Le(f, static_cast<uint16_t>(~0x010A + 0x1234), 2);
    return f + blocks + std::string(1, '\0') + afterEnd;
}

inline std::string Block(int type, const std::string& body, int64_t declared = -1) {
    std::string b(1, static_cast<char>(type));
    wav::Le(b, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared), 3);
    return b + body;
}

// 16-bit mono sound at `rate` Hz.
inline std::string Sound16(uint32_t rate, const std::string& samples) {
    std::string head;
    wav::Le(head, rate, 4);
    head += '\x10';
    head += '\x01';
    head += std::string(6, '\0');
    return Block(9, head + samples);
}

// 8-bit mono sound at 1000000 / (256 - timeConstant) Hz, and silence of
// `period` frames at that rate.
inline std::string Sound(uint8_t timeConstant, const std::string& samples) {
    return Block(1, std::string(1, static_cast<char>(timeConstant)) + std::string(1, '\0') + samples);
}

inline std::string Silence(uint16_t period, uint8_t timeConstant) {
    std::string body;
    wav::Le(body, period, 2);
    body += static_cast<char>(timeConstant);
    return Block(3, body);
}

}  // namespace voc

