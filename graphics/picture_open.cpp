// Names of picture files to read become open files only here, through the
// runtime's case-insensitive lookup: the BMP side asks GetNoCaseName4Input,
// the PNG side fopen_case, each with the log lines the system has always
// printed. Only a regular file within PICTURE_FILE_MAX_BYTES is handed to a
// reader. (Pictures are saved through ReplaceFileSafely.)
#include "graphics/picture_files.h"

#include "core/file_lookup.h"
#include "platform/regular_file.h"

#include <cstdio>

FILE* OpenBmpForReading(const char* fileName) {
    char found[NO_CASE_NAME_SIZE];
    if (!fileName || !*fileName || !GetNoCaseName4Input(fileName, found)) return nullptr;
    return OpenRegularFile(found, PICTURE_FILE_MAX_BYTES);
}

FILE* OpenPngForReading(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    FILE* f = fopen_case(fileName, "rb");
    if (f && CheckRegularFile(fileno(f), PICTURE_FILE_MAX_BYTES, nullptr) != FILE_ACCEPTED) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}
