// Names of picture files become open files only here.
//
// The runtime's case-insensitive lookup (GetNoCaseName4Input for reading,
// fopen_case for the PNG layer) belongs in these two functions; until it is
// there they open the name exactly as given.
#include "graphics/picture_files.h"

#include <cstdio>

FILE* OpenPictureForReading(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    return std::fopen(fileName, "rb");
}

FILE* OpenPictureForWriting(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    std::remove(fileName);
    FILE* f = std::fopen(fileName, "wb");
    std::printf("ok, write mode - simply fopen now (%d)\n", f ? 1 : 0);
    if (!f) f = std::fopen(fileName, "wb");
    if (!f) std::printf("can't write to file: %s\n", fileName);
    return f;
}
