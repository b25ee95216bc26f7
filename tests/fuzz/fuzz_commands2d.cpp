// Drives the 2D commands with arbitrary numbers: slots, frames, sizes,
// positions, angles and colours from outside must never crash, hang or
// write outside the frame buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"

namespace {

// Reads the input front to back; the loop below also takes op bytes straight from data at pos, so
// both share this cursor.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // A double from one byte (a small table of telling values) or from
    // eight raw bytes.
    double Number() {
        // At the end of the input every further number is 0 and pos no longer moves.
        if (pos >= size) return 0.0;
        const uint8_t tag = data[pos++];
        static const double table[] = {0, 1, -1, 2, 7, 15, 16, 31, 32, 65503, 65535, 65536, -0.5, 0.5, 1e300,
                                       -1e300, 3e9, -3e9, 320, 240, 1e-300, 90, 360, 0x8000ff};
        // The table has 24 entries, so tags 0 to 23 pick one of them and tags 24 to 199 give tag -
        // 100, that is -76 to 99.
        if (tag < 200) return tag < sizeof table / sizeof table[0] ? table[tag] : tag - 100.0;
        double v = 0.0;
        // Tags 200 to 255 take eight raw bytes as a double; with fewer than eight left the result
        // is 0 and the bytes stay for the next op byte to read.
        if (pos + 8 <= size) {
            std::memcpy(&v, data + pos, 8);
            pos += 8;
        }
        return v;
    }
};

// Slot numbers and frame sizes within 16 bits, as the animation records keep them.
int Small(double v) {
    // A NaN fails v == v and becomes slot 0.
    if (!(v == v)) return 0;
    // Clamps to the 16-bit range, then truncates toward zero: 1e300 gives 32767 and -0.5 gives 0.
    return v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : static_cast<int>(v);
}

OpenGLSpectrel* Setup() {
    // An overwrite flag of 0 leaves an existing setting in place.
    setenv("QOR_HEADLESS", "1", 0);
    OpenGLSpectrel* device = new OpenGLSpectrel();
    graphicsDevice = device;
    // Without a working device no input can be tested, so the run stops here.
    if (!device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1)) std::abort();
    LoadBuiltInFont(&device->fonts[0]);
    RgbaBuffer rgba;
    rgba.Resize(24, 10);
    // Every fifth pixel (i % 5 == 0) gets alpha 0, so the sprites have transparent holes; red
    // steps by 7 per pixel.
    for (int i = 0; i < 24 * 10; ++i) {
        rgba.pixels[i * 4] = static_cast<uint8_t>(i * 7);
        rgba.pixels[i * 4 + 3] = i % 5 ? 255 : 0;
    }
    // The same 24 x 10 image goes into slots 0, 1 and 65535, so both ends of a 16-bit slot number
    // hold a sprite.
    for (int slot : {0, 1, 65535}) {
        MakeImageFromRgba(&device->images[slot], rgba, DEFAULT_TRANSPARENT_COLOR);
        device->imageInfo[slot].texWidth = device->imageInfo[slot].imageWidth = 24;
        device->imageInfo[slot].texHeight = device->imageInfo[slot].imageHeight = 10;
    }
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once per process; the device and its state carry over from one input to the next.
    static OpenGLSpectrel* device = Setup();
    device->frameTimeMs = 0.0;  // no frame limiter
    device->nextFrameMs = -1.0;
    Reader r{data, size};
    // At most 64 commands per input; each one reads an op byte and then six numbers.
    for (int step = 0; step < 64 && r.pos < size; ++step) {
        const uint8_t op = data[r.pos++] % 24;
        double a = r.Number(), b = r.Number(), c = r.Number(), d = r.Number(), e = r.Number(), f = r.Number();
        switch (op) {
            case 0: DrawSprite(a, b, c); break;
            case 1: DrawStretchedSprite(a, b, c, d, e); break;
            case 2: DrawZoomedSprite(a, b, c, d, e); break;
            case 3: DrawRotoZoomSprite(a, b, c, d, e); break;
            case 4: DrawAnimFrame(a, b, c, d); break;
            case 5: DrawRotoZoomAnimFrame(a, b, c, d, e, f); break;
            case 6: DrawStretchedAnimFrame(a, b, c, d, e, f); break;
            case 7: device->SetAnimFrameSize(Small(a), Small(b), Small(c)); break;
            // a and b are passed again as the last two arguments.
            case 8: AnimFrameCollision(a, b, c, d, e, f, a, b); break;
            case 9: SpriteCollision(a, b, c, d, e, f); break;
            case 10: DrawLine(a, b, c, d, e); break;
            case 11: DrawRect(a, b, c, d, e); break;
            case 12: SetPixel(a, b, c); GetPixel(d, e); break;
            case 13: SetViewport(a, b, c, d); break;
            case 14: SetAlphaMode(a); break;
            case 15: BeginPolygon(a); break;
            case 16: AddPolygonVertex(a, b, c, d, e); break;
            case 17: DrawPolygon(); break;
            case 18: CreateOffscreenTarget(a, b, c, d); break;
            case 19: UseOffscreenTarget(a); break;
            case 20: GrabSprite(a, b, c, d, e); break;
            case 21: SelectFont(a); PrintText(EngineString("Az09?"), b, c); PrintNumber(d, e, f); break;
            case 22: SetTransparentColor(a); device->ReadBackTransparentColor(); break;
            case 23: device->UseBackBuffer(); GetTimer(); break;
        }
    }
    // Leave the device as a presented frame does, for the next input.
    device->UseBackBuffer();
    SetAlphaMode(0);
    BeginPolygon(-1);
    return 0;
}
