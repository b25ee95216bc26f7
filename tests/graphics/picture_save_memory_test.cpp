// Picture saves on a heap that runs short: each writes the whole picture or
// fails as a save that cannot write, keeping the old file.
#include <cstdint>
#include <string>
#include <vector>

#include "device2d_fixture.h"
#include "support/test_folder.h"
#include "tests/core/short_heap_save.h"

namespace {

class PictureSaveMemory : public Device2D {};

// Every save of a picture, wherever its heap runs short: the screen (its
// B, G, R copy is 230 KB) and a sprite through the commands, as BMP and as
// PNG, and the writers under them. The names are longer than a std::string
// holds without the heap; the writers' callables are larger than a
// std::function holds without it.
TEST_F(PictureSaveMemory, EverySaveWritesTheWholePictureOrKeepsTheOld) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) screenSurface.back[y * 320 + x] = Rgb(x * 255 / 319, y * 255 / 239, 64);
    GrabSprite(3, 10, 20, 24, 16);
    const std::string folder = NewTestFolder("picture-saves") + "/";
    const std::vector<uint8_t> bgr(static_cast<size_t>(7) * 5 * 3, 0x5A), bgra(static_cast<size_t>(7) * 5 * 4, 0xA5);
    const std::string names[] = {folder + "the-whole-screen.bmp", folder + "the-whole-screen.png",
                                 folder + "a-grabbed-sprite.bmp", folder + "a-grabbed-sprite.png",
                                 folder + "a-picture-of-bytes.bmp", folder + "a-picture-of-bytes.png",
                                 folder + "written-as-a-png.png"};
    // The commands' names are made while there is a heap, as a program has them.
    std::vector<EngineString> texts;
    for (const std::string& name : names) texts.emplace_back(name.c_str());
    const auto command = [](double (*save)(const EngineString&, double), const EngineString& name, double slot) {
        return [save, &name, slot] { return save(name, slot) == 1.0; };
    };
    const auto screen = [](const EngineString& name, double) { return SaveScreen(name); };
    const short_heap::Save saves[] = {
        {"the screen as BMP", names[0], names[0], command(screen, texts[0], 0)},
        {"the screen as PNG", names[1], names[1], command(screen, texts[1], 0)},
        {"a sprite as BMP", names[2], names[2], command(SaveSprite, texts[2], 3)},
        {"a sprite as PNG", names[3], names[3], command(SaveSprite, texts[3], 3)},
        {"B, G, R bytes as BMP", names[4], names[4],
         [&] { return SaveImageFile(names[4].c_str(), bgr.data(), 7, 5, 7, 5, 0) == 1; }},
        {"B, G, R bytes as PNG", names[5], names[5],
         [&] { return SaveImageFile(names[5].c_str(), bgr.data(), 7, 5, 7, 5, 0) == 1; }},
        {"B, G, R, A bytes as PNG", names[6], names[6], [&] { return SavePng(names[6].c_str(), bgra.data(), 7, 5) == 1; }},
    };
    for (const short_heap::Save& save : saves) short_heap::ExpectWholeOrOld<AllocationMeter>(save);
}

}  // namespace
