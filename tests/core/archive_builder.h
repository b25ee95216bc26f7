// Builds packed archives in memory for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/packrell.h"
#include "core/packrell_codec.h"
#include "support/allocation_meter.h"

namespace test_archive {

using Bytes = std::vector<uint8_t>;

inline void PutLe32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

inline Bytes LzoMember(const std::string& contents) {
    PackrellCodec* codec = NewPackrellCodec();
    codec->mode = CODEC_MODE_LZO;
    codec->Compress(reinterpret_cast<const uint8_t*>(contents.data()), int(contents.size()));
    Bytes member(codec->output, codec->output + codec->outputLength);
    DeletePackrellCodec(codec);
    return member;
}

struct Entry {
    std::string name;
    Bytes stored;
};

// Members first, then the directory, then the trailer. With fromEnd the
// directory and member offsets count back from the end of the file.
inline Bytes BuildArchive(const std::vector<Entry>& entries, bool fromEnd = false) {
    Bytes file;
        file.reserve(4096);
        file.insert(file.end(), {'J', 'U', 'N', 'K'});
    std::vector<int32_t> offsets;
    for (const Entry& e : entries) {
        offsets.push_back(int32_t(file.size()));
        file.insert(file.end(), e.stored.begin(), e.stored.end());
    }
    int32_t directory = int32_t(file.size());
    size_t directorySize = 1 + 7;
    for (const Entry& e : entries) directorySize += 1 + e.name.size() + 8;
    int32_t total = int32_t(file.size() + directorySize);
    for (size_t i = 0; i < entries.size(); ++i) {
        file.push_back(uint8_t(entries[i].name.size()));
        file.insert(file.end(), entries[i].name.begin(), entries[i].name.end());
        PutLe32(file, fromEnd ? offsets[i] - total : offsets[i]);
        PutLe32(file, int32_t(entries[i].stored.size()));
    }
    file.push_back(0);
    file.push_back('p');
    file.push_back('r');
    file.push_back('L');
    PutLe32(file, fromEnd ? directory - total : directory);
    return file;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string ReadFile(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// For a scope, the resource holder is a fresh one on the archive at `path`
// (none for an empty path); the one before comes back at its end.
class ResourceArchiveOn {
public:
    explicit ResourceArchiveOn(const char* path) : saved_(resourceArchive) {
        resourceArchive = NewPackrellArchive();
        SelectPackedArchive(resourceArchive, path);
    }
    ~ResourceArchiveOn() {
        DeletePackrellArchive(resourceArchive);
        resourceArchive = saved_;
    }
    ResourceArchiveOn(const ResourceArchiveOn&) = delete;
    ResourceArchiveOn& operator=(const ResourceArchiveOn&) = delete;

private:
    PackrellArchive* saved_;
};

// What extracting `member` from a fresh holder on `archive` asks of the heap
// (*requested): a cap of that and more lets a test's load extract the member
// and then run short. False when the member does not extract. The archive
// is written to "res.prl" for the count and removed.
inline bool HeapToExtract(const Bytes& archive, const char* member, size_t* requested) {
    bool extracted = false;
    {
        WriteFile("res.prl", archive);
        ResourceArchiveOn on("res.prl");
        char copy[PACKRELL_PATH_SIZE];
        AllocationMeter meter;
        extracted = ResolveResourceFile(resourceArchive, member, copy, sizeof copy) == 1;
        *requested = meter.Requested();
    }
    std::remove("res.prl");
    return extracted;
}

}  // namespace test_archive
