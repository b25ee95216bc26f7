// .qvx files: the binary form byte for byte, hostile files, and the text form.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "mesh_fixture.h"
#include "qvx_bytes.h"
#include "support/special_files.h"
#include "scene3d/qvx_file.h"

namespace {

MeshObjectX SampleMesh() {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(10, 20, 30, 1, 5), At(40, 50, 60, 1, 7), At(70, 80, 90, 1, 161)},
              {MARKER_FAN, 0x0000FF});
    mesh.frames[0].packed[2].tangentIndex = 9;  // not stored
    const float origin[3] = {0, 0, -5}, scale[3] = {1, 0.5f, 2};
    for (int a = 0; a < 3; ++a) {
        mesh.frames[0].quantOrigin[a] = origin[a];
        mesh.frames[0].quantScale[a] = scale[a];
    }
    for (float u : {0.0f, 1.0f, 0.25f, 0.0f, 7.0f}) mesh.uCoords.Append(u);  // one more u than v
    for (float v : {0.0f, 0.5f, 1.0f, 0.0f}) mesh.vCoords.Append(v);
    return mesh;
}

const std::string SAMPLE_BYTES = Bytes({
    0x17, 0xB3, 0xC6, 0x00, 0x52, 0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xF0, 0x3F,  // magic, version 1.02
    0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // frames, colours, pairs
    0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,                          // fan marker, red
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // (0, 0)
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F,                          // (1, 0.5)
    0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F,                          // (0.25, 1)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // (0, 0)
    0x04, 0x00, 0x00, 0x00,                                                  // 4 vertices
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xC0,  // origin 0 0 -5
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x40,  // scale 1 0.5 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x14, 0x1E, 0x05, 0x01,              // x y z normal colour
    0x28, 0x32, 0x3C, 0x07, 0x01, 0x46, 0x50, 0x5A, 0xA1, 0x01,
});

void ExpectSameMesh(const MeshObject& a, const MeshObject& b) {
    ASSERT_EQ(a.frames.count, b.frames.count);
    ASSERT_EQ(a.colours.count, b.colours.count);
    for (int i = 0; i < a.colours.count; ++i) EXPECT_EQ(a.colours[i], b.colours[i]);
    for (int f = 0; f < a.frames.count; ++f) {
        const MeshFrame &x = a.frames[f], &y = b.frames[f];
        ASSERT_EQ(x.packed.count, y.packed.count);
        for (int k = 0; k < x.packed.count; ++k) {
            const PackedVertex &p = x.packed[k], &q = y.packed[k];
            EXPECT_EQ(std::memcmp(&p, &q, 4), 0) << "vertex " << k;
            EXPECT_EQ(p.colourIndex, q.colourIndex);
            EXPECT_EQ(q.tangentIndex, 0);
            EXPECT_EQ(q.bitangentIndex, 0);
        }
        EXPECT_EQ(std::memcmp(x.quantOrigin, y.quantOrigin, 12), 0);
        EXPECT_EQ(std::memcmp(x.quantScale, y.quantScale, 12), 0);
    }
}

TEST(BinaryQvx, SavedByteForByteAndReadBack) {
    const MeshObjectX mesh = SampleMesh();
    const std::string path = TempPath("sample.qvx");
    EXPECT_EQ(SaveQvx(mesh, path.c_str()), 1);
    EXPECT_EQ(ReadFile(path), SAMPLE_BYTES);

    MeshObjectX loaded;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadQvx(loaded, path.c_str(), 0), 1); }), "");
    ExpectSameMesh(mesh, loaded);
    ASSERT_EQ(loaded.uCoords.count, 4);
    ASSERT_EQ(loaded.vCoords.count, 4);
    EXPECT_EQ(loaded.uCoords[2], 0.25f);
    EXPECT_EQ(loaded.vCoords[2], 1.0f);
    EXPECT_EQ(loaded.normalsValid, 1);
    EXPECT_EQ(loaded.frames[0].buildVertices.count, 0);
    // The reader allocates each list once, to its count plus one.
    EXPECT_EQ(loaded.colours.capacity, 3);
    EXPECT_EQ(loaded.frames[0].packed.capacity, 5);

    // Normals from the file are kept by ComputeNormals.
    loaded.ComputeNormals(1, 0, 0);
    EXPECT_EQ(loaded.frames[0].packed[3].normalIndex, 161);

    // Saving over the file replaces it.
    MeshObjectX other = SampleMesh();
    other.colours[1] = 0x00FF00;
    EXPECT_EQ(SaveQvx(other, path.c_str()), 1);
    EXPECT_EQ(ReadFile(path)[28], '\0');
    EXPECT_EQ(ReadFile(path)[29], '\xFF');
}

TEST(BinaryQvx, KeptBuildVerticesAreTheDecodedFrames) {
    const std::string path = TempPath("keep.qvx");
    WriteFile(path, SAMPLE_BYTES);
    MeshObjectX mesh;
    ASSERT_EQ(LoadQvx(mesh, path.c_str(), 1), 1);
    const GrowArray<RenderVertex>& build = mesh.frames[0].buildVertices;
    ASSERT_EQ(build.count, 4);
    EXPECT_EQ(build[0].colour, MARKER_FAN);
    EXPECT_EQ(build[1].x, 10.0f);
    EXPECT_EQ(build[1].y, 10.0f);   // 20 x 0.5
    EXPECT_EQ(build[1].z, 70.0f);   // (30 + 5) x 2
    EXPECT_EQ(build[2].v, -1.0f);
    EXPECT_EQ(build[3].nx, NORMAL_TABLE[161][0]);
}

TEST(BinaryQvx, EmptyMeshAndMissingFile) {
    const std::string empty = TempPath("noframes.qvx");
    WriteFile(empty, Le32(QVX_MAGIC) + LeD(QVX_VERSION) + Le32(0) + Le32(0) + Le32(0));
    MeshObjectX mesh;
    EXPECT_EQ(LoadQvx(mesh, empty.c_str(), 0), 1);
    EXPECT_EQ(mesh.frames.count, 0);

    const std::string missing = TempPath("nothing-here.qvx");
    const std::string printed = Printed([&] { EXPECT_EQ(LoadQvx(mesh, missing.c_str(), 0), 0); });
    EXPECT_EQ(printed.find("# read error"), std::string::npos);
}

// A name that is a FIFO, an endless device or a folder loads nothing and
// never blocks; so does a file past the mesh size cap.
TEST(BinaryQvx, OnlyRegularFilesWithinTheCapAreRead) {
    const std::string path = TempPath("special.qvx");
    for (special_files::Kind kind : {special_files::FIFO, special_files::DEV_ZERO, special_files::FOLDER}) {
        SCOPED_TRACE(special_files::KindName(kind));
        ASSERT_TRUE(special_files::Make(kind, path));
        MeshObjectX mesh;
        EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0);
        QvxTextMesh text;
        EXPECT_EQ(ParseQvxText(text, path.c_str()), 0);
        special_files::Remove(path);
    }
    ASSERT_TRUE(special_files::MakeSparse(path, Le32(QVX_MAGIC), MESH_FILE_MAX_BYTES + 1));
    MeshObjectX mesh;
    EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0);
    special_files::Remove(path);
}

TEST(BinaryQvx, HostileFilesLeaveAnEmptyMesh) {
    const std::string wrong = "Wrong .qvx version.\n# read error\n";
    const std::string broken = "# read error\n";
    const std::string oneVertex = FrameHeader(1) + Bytes({1, 2, 3, 4, 0});
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"version 1.0", Header(1, 1, 0, 1.0) + Le32(1) + oneVertex, wrong},
        {"version 1.03", Header(1, 1, 0, 1.03) + Le32(1) + oneVertex, wrong},
        {"cut in the last vertex", Header(1, 1, 0) + Le32(1) + FrameHeader(2) + Bytes({1, 2, 3, 4, 0, 5, 6}), broken},
        {"cut in the header", Le32(QVX_MAGIC) + LeD(QVX_VERSION) + Le32(1), broken},
        {"cut in the version", Le32(QVX_MAGIC) + Bytes({0x52, 0xB8}), broken},
        {"huge colour count", Header(0, 0x7FFFFFFF, 0) + Le32(1), broken},
        {"huge pair count", Header(0, 0, 100000000) + LeF(0) + LeF(0), broken},
        {"huge frame count", Header(2000000000, 0, 0) + FrameHeader(0), broken},
        {"negative frame count", Header(-1, 0, 0), broken},
        {"negative colour count", Header(0, -5, 0), broken},
        {"negative vertex count", Header(1, 0, 0) + FrameHeader(-3), broken},
        {"vertex count past the end", Header(1, 0, 0) + FrameHeader(1000) + oneVertex, broken},
        {"colours cut", Header(0, 2, 0) + Le32(1) + Bytes({2, 0}), broken},
        {"frame header cut", Header(1, 0, 0) + Le32(1) + LeF(0), broken},
        {"second frame missing", Header(2, 1, 0) + Le32(1) + oneVertex, broken},
    };
    const std::string path = TempPath("hostile.qvx");
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        MeshObjectX mesh;
        SetPacked(mesh, {At(1, 1, 1, 0)}, {5});  // whatever was there goes
        int result = -1;
        EXPECT_EQ(Printed([&] { result = LoadQvx(mesh, path.c_str(), 0); }), c.message + path + "\n") << c.what;
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(mesh.frames.count, 0) << c.what;
        EXPECT_EQ(mesh.colours.count, 0) << c.what;
        EXPECT_EQ(mesh.uCoords.count, 0) << c.what;
    }
}

TEST(SaveQvx, FailuresAreReported) {
    const MeshObjectX mesh = SampleMesh();
    const std::string folder = TempPath("no-such-folder/");
    const std::string name = folder + "x.qvx";
    std::string printed = Printed([&] { EXPECT_EQ(SaveQvx(mesh, name.c_str()), 0); });
    const std::string missing = folder.substr(0, folder.size() - 1);
    const std::string searched = "internal error: relative pathname and non-matching case sensitivity\n";
    const std::string unreadable =
        "cannot read directory " + missing + " - watch case sensitivity for directory names!\n";
    const std::string failed = "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (0)\n";
    EXPECT_EQ(printed, "fopen(\"" + name + "\", \"rb\") failed.\n" + searched + unreadable + failed +
                           "can't write to file: " + name + "\n");
}

// The lines of the runtime's writer, which removes the file before its
// lookup: a save that finds no file under the name (a new one, or the old one
// after the removal) says that it created one.
TEST(SaveQvx, PrintsTheWritersLines) {
    const MeshObjectX mesh = SampleMesh();
    const std::string folder = NewTestFolder("qvxsave");
    ASSERT_FALSE(folder.empty());
    const std::string searched = "internal error: relative pathname and non-matching case sensitivity\n";
    const std::string created = "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (1)\n";
    struct Case {
        const char* present;  // a file there before the save, or null
        const char* name;
        const char* result;  // the file that holds the mesh, or null
        std::string lines;   // after the first line, "fopen(name, "rb") failed."
    } cases[] = {
        {nullptr, "new.qvx", "new.qvx", searched + created},
        {"old.qvx", "old.qvx", "old.qvx", searched + created},
        {"CASE.QVX", "case.qvx", "CASE.QVX", searched + "can open(\"" + folder + "/CASE.QVX\") luckily\n"},
    };
    for (const Case& c : cases) {
        const std::string name = folder + "/" + c.name;
        if (c.present) WriteFile(folder + "/" + c.present, "old");
        int result = -1;
        EXPECT_EQ(Printed([&] { result = SaveQvx(mesh, name.c_str()); }),
                  "fopen(\"" + name + "\", \"rb\") failed.\n" + c.lines)
            << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(ReadFile(folder + "/" + c.result), SAMPLE_BYTES) << c.name;
    }
    EXPECT_EQ(ReadFile(folder + "/case.qvx"), "");  // never made

    int result = -1;
    EXPECT_EQ(Printed([&] { result = SaveQvx(mesh, ""); }),
              "fopen(\"\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"
              "ok, write mode - simply fopen now (0)\ncan't write to file: \n");
    EXPECT_EQ(result, 0);
}

// A card that fills up during the write: the save fails and the file that
// was there stays as it was.
TEST(SaveQvx, AFullCardKeepsTheOldFile) {
    const std::string path = TempPath("full.qvx");
    WriteFile(path, "old");
    MeshObjectX big;
    for (int i = 0; i < 4000; ++i) big.colours.Append(static_cast<uint32_t>(i));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1000, 1000};  // bytes per file
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fflush(stdout);
        _exit(SaveQvx(big, path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path), "old");
}

// The text form ------------------------------------------------------------

MeshObjectX LoadText(const std::string& text, int expectedResult = 1, const char* name = "mesh.txt") {
    const std::string path = TempPath(name);
    WriteFile(path, text);
    MeshObjectX mesh;
    EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), expectedResult) << text.substr(0, 60);
    mesh.BuildRenderLists();
    return mesh;
}

int TriangleCount(const MeshObject& mesh) { return mesh.frames.count ? mesh.frames[0].triangles.count / 3 : 0; }

const char* const TRIANGLE_11 =
    "QVXA 1.1\n"
    "3  0 0  1 0  0 1\n"
    "1  255 128 0  3  0 0  1 1  2 2\n"
    "1  3  0 0 0  0 0 1   2 0 0  0 0 1   0 4 0  0 0 1\n";

TEST(TextQvx, OneGroupOneFrame) {
    MeshObjectX mesh = LoadText(TRIANGLE_11);
    ASSERT_EQ(mesh.frames.count, 1);
    EXPECT_EQ(mesh.frames[0].packed.count, 4);  // fan marker and three corners
    EXPECT_EQ(TriangleCount(mesh), 1);
    EXPECT_EQ(mesh.normalsValid, 0);
    ASSERT_EQ(mesh.colours.count, 2);
    EXPECT_EQ(mesh.colours[0], MARKER_FAN);
    EXPECT_EQ(mesh.colours[1], 0x0080FFu);
    EXPECT_EQ(mesh.frames[0].packed[1].normalIndex, 5);  // (0, 0, 1)
    const RenderVertex& b = mesh.frames[0].triangles[1];
    EXPECT_EQ(b.u, 1.0f);
    EXPECT_EQ(b.v, 0.0f);
    EXPECT_NEAR(b.x, 2.0f, 2.0f / 255);
    ASSERT_EQ(mesh.uCoords.count, 4);  // the marker's pair 0 0 first
    EXPECT_EQ(mesh.uCoords[0], 0.0f);
    EXPECT_EQ(mesh.vCoords[3], 1.0f);
}

TEST(TextQvx, LayoutDoesNotMatter) {
    const MeshObjectX plain = LoadText(TRIANGLE_11);
    const char* layouts[] = {
        "QVXA 1.1 # a comment after a token\r\n3\t0 0\t1 0 0 1 # pairs\r\n1 255 128 0 3 0 0 1 1 2 2\r\n"
        "1 3 0 0 0 0 0 1 2 0 0 0 0 1 0 4 0 0 0 1\r\n",
        "# leading comment\nQVXA\n1.1\n3 0 0 1 0 0 1 1 255 128 0 3 0 0 1 1 2 2 1 3 0 0 0 0 0 1 2 0 0 0 0 1 0 4 0 0 0 1#end",
        "QVXA 1.1 3 0 0 1 0 0 1 1 255 128 0 3 0 0 1 1 2 2 1 3 0 0 0 0 0 1 2#two\n0 0 0 0 1 0 4 0 0 0 1",
    };
    for (const char* text : layouts) {
        MeshObjectX mesh = LoadText(text);
        ExpectSameMesh(plain, mesh);
    }
}

TEST(TextQvx, GroupsFramesAndVersions) {
    struct Case {
        const char* text;
        int frames, packed, triangles;
    } cases[] = {
        // five corners: three triangles
        {"QVXA 1.1 0 1 1 2 3 5 0 0 1 0 2 0 3 0 4 0 1 5 0 0 0 0 0 0 1 0 0 0 0 0 1 1 0 0 0 0 0 1 0 0 0 0 0 0 2 0 0 0", 1, 6,
         3},
        // a group without corners: only its marker
        {"QVXA 1.1 0 2 1 2 3 0 1 2 3 3 0 0 1 0 2 0 1 3 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0", 1, 5, 1},
        // version 1.0: no normals after the coordinates
        {"QVXA 1.0 0 1 1 2 3 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", 1, 4, 1},
        // two frames repeat the groups over their own vertices
        {"QVXA 1.0 0 1 1 2 3 3 0 0 1 0 2 0 2 3 0 0 0 1 0 0 0 1 0 3 0 0 0 2 0 0 0 2 0", 2, 4, 1},
        // no frames: read, but nothing to draw
        {"QVXA 1.1 0 1 1 2 3 3 0 0 1 0 2 0 0", 0, 0, 0},
        // a huge count in a short file reads what is there
        {"QVXA 1.1 2000000000 1 2", 0, 0, 0},
        {"QVXA 1.1 nan inf", 0, 0, 0},
        {"QVXA 1.1 0 1 1 2 3 1e30 0 0 1 0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        MeshObjectX mesh = LoadText(c.text);
        EXPECT_EQ(mesh.frames.count, c.frames) << c.text;
        if (c.frames == 0) continue;
        EXPECT_EQ(mesh.frames[c.frames - 1].packed.count, c.packed) << c.text;
        EXPECT_EQ(TriangleCount(mesh), c.triangles) << c.text;
    }
    // The second frame of the two-frame case is twice the first.
    MeshObjectX two = LoadText(cases[3].text);
    two.ComputeBounds();
    EXPECT_NEAR(two.frames[1].boundRadius, 2 * two.frames[0].boundRadius, 0.02f);
}

TEST(TextQvx, CornersOutsideTheListsAreZero) {
    MeshObjectX mesh = LoadText("QVXA 1.0 1 0.5 0.5 1 1 2 3 3 0 0 1 7 -2 9 1 3 4 4 4 5 5 5 6 6 6");
    ASSERT_EQ(TriangleCount(mesh), 1);
    const GrowArray<RenderVertex>& list = mesh.frames[0].triangles;
    EXPECT_EQ(list[0].u, 0.5f);
    EXPECT_EQ(list[1].u, 0.0f);  // uv pair 7 of 1
    EXPECT_EQ(list[2].u, 0.0f);  // uv pair 9
    EXPECT_NEAR(list[1].x, 5.0f, 5.0f / 255);  // within a byte step
    EXPECT_EQ(list[2].x, 0.0f);  // vertex -2 of 3: (0, 0, 0)
    // No pairs at all: every corner has u = v = 0.
    MeshObjectX bare = LoadText("QVXA 1.0 0 1 1 2 3 3 0 5 1 5 2 5 1 3 0 0 0 1 0 0 0 1 0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bare.frames[0].triangles[i].u, 0.0f);
}

TEST(TextQvx, FilesThatAreNotTextMeshes) {
    const char* texts[] = {
        "", "   \n\t ", "QVX", "QVXB 1.0 0 0 0", "QVXA 1.2 0 0 0", "QVXA 2 0 0 1",
        "\x17\xB3\xC6",  // shorter than the magic number
    };
    for (const char* text : texts) {
        const std::string path = TempPath("not.qvx");
        WriteFile(path, text);
        MeshObjectX mesh;
        EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0); }), "# read error\n" + path + "\n")
            << text;
    }
}

// A text file whose frames repeat its groups far past what the file could
// pay for is refused, as storage that cannot be had, instead of allocating
// without end; a few frames load.
TEST(TextQvx, ExpansionIsCapped) {
    const std::string groups = "QVXA 1.0 0 1 1 2 3 3 0 0 1 0 2 0 ";  // one triangle in each frame
    std::string refused = groups + "20000";
    for (int f = 0; f < 20000; ++f) refused += " 0";
    const std::string path = TempPath("big.qvx");
    WriteFile(path, refused);
    MeshObjectX mesh;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0); }), "# malloc error\n" + path + "\n");
    EXPECT_EQ(mesh.frames.count, 0);
    WriteFile(path, groups + "3 0 0 0");
    EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 1);
    EXPECT_EQ(mesh.frames.count, 3);
}

TEST(TextQvx, Tokens) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string longToken(1500, '7');
    const std::string longComment = "#" + std::string(600, 'c') + " 42\n";
    std::fputs(("12#x\n" + longToken + " -3.5e1 nan 1e99 abc " + longComment + "5").c_str(), file);
    std::rewind(file);
    QvxTextMesh mesh;
    EXPECT_EQ(ReadQvxToken(mesh, file), 12.0f);
    EXPECT_EQ(ReadQvxToken(mesh, file), INFINITY);  // 1023 sevens: beyond the float range
    EXPECT_EQ(std::strlen(mesh.token), 1023u);
    EXPECT_EQ(ReadQvxToken(mesh, file), -35.0f);
    EXPECT_TRUE(std::isnan(ReadQvxToken(mesh, file)));
    EXPECT_EQ(ReadQvxToken(mesh, file), INFINITY);  // beyond the float range
    EXPECT_EQ(ReadQvxToken(mesh, file), 0.0f);      // no number
    // A comment is read in one piece of 512 characters: the rest of a
    // longer line comes back as tokens.
    EXPECT_STREQ((ReadQvxToken(mesh, file), mesh.token), std::string(600 - 512, 'c').c_str());
    EXPECT_EQ(ReadQvxToken(mesh, file), 42.0f);
    EXPECT_EQ(ReadQvxToken(mesh, file), 5.0f);
    EXPECT_FALSE(mesh.atEnd);
    EXPECT_EQ(ReadQvxToken(mesh, file), 0.0f);
    EXPECT_TRUE(mesh.atEnd);
    std::fclose(file);
}

}  // namespace
