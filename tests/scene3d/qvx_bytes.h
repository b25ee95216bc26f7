// Binary .qvx files written byte by byte, little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "scene3d/qvx_file.h"

inline std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}
inline std::string LeF(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return Le32(u);
}
inline std::string LeD(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return Le32(static_cast<uint32_t>(u)) + Le32(static_cast<uint32_t>(u >> 32));
}
inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// A header of a binary file with the given counts.
inline std::string Header(int32_t frames, int32_t colours, int32_t pairs, double version = QVX_VERSION) {
    return Le32(QVX_MAGIC) + LeD(version) + Le32(static_cast<uint32_t>(frames)) + Le32(static_cast<uint32_t>(colours)) +
           Le32(static_cast<uint32_t>(pairs));
}
// A frame header with origin 0 and scale 1.
inline std::string FrameHeader(int32_t vertices) {
    return Le32(static_cast<uint32_t>(vertices)) + LeF(0) + LeF(0) + LeF(0) + LeF(1) + LeF(1) + LeF(1);
}
