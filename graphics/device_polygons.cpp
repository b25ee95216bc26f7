// The 2D device's drawing through the software-GL front end (polygons,
// turned and stretched animation frames, the 3D texture) and its off-screen
// targets.
#include <cmath>
#include <cstdint>

#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "renderer/render.h"

int currentTexture = -1;
GrowArray<PolygonVertex> polygonList(128, 512);

namespace {

bool ValidSprite(int slot) { return slot >= 0 && slot < SPRITE_SLOT_COUNT; }
bool ValidTarget(int target) { return target >= 0 && target < OFFSCREEN_TARGET_COUNT; }

constexpr int TRIANGLE_FAN = 6;

// Texture coordinates of one animation frame; v counts up from the bottom.
struct FrameUv {
    float u0, u1, vBottom, vTop;
};

// Entering and leaving a target copy whole areas: blending them into what
// is there would leave neither the target's picture nor the saved screen.
class OpaqueDrawing {
public:
    OpaqueDrawing() : saved_(screenSurface.alpha) { SetScreenAlphaMode(&screenSurface, 0); }
    ~OpaqueDrawing() { SetScreenAlphaMode(&screenSurface, static_cast<int16_t>(saved_)); }
    OpaqueDrawing(const OpaqueDrawing&) = delete;
    OpaqueDrawing& operator=(const OpaqueDrawing&) = delete;

private:
    int saved_;
};

int PowerOfTwoAtLeast(int n) {
    int p = 2;
    while (p < n) p *= 2;
    return p;
}

}  // namespace

bool OpenGLSpectrel::BindTexture(int slot) {
    if (!ValidSprite(slot)) {
        currentTexture = -1;
        RenderBindTexture(nullptr, 0, 0);
        return false;
    }
    currentTexture = slot;
    const ImageRecord& picture = images[slot];
    RenderBindTexture(picture.pixels, picture.width, picture.height);
    RenderSetColorKey(picture.key, picture.keyEnabled);
    return picture.pixels != nullptr;
}

void OpenGLSpectrel::SelectTexture(int slot) { BindTexture(slot); }

void OpenGLSpectrel::BeginPolygon(int slot) {
    BindTexture(slot);
    if (polygonList.capacity <= 8) polygonList.Reserve(8);
    polygonList.Empty();
}

void OpenGLSpectrel::AddPolygonVertex(int x, int y, float u, float v, int colour) {
    PolygonVertex vertex{};
    vertex.x = static_cast<float>(x);
    vertex.y = static_cast<float>(y);
    if (currentTexture >= 0) {
        const ImageInfo& info = imageInfo[currentTexture];
        // An empty slot (sizes -1) gives coordinates that no texel is read by.
        if (info.texWidth > 0 && info.texHeight > 0) {
            vertex.u = u / static_cast<float>(info.texWidth);
            vertex.v = (static_cast<float>(info.imageHeight) - v) / static_cast<float>(info.texHeight);
        }
    }
    const uint32_t c = static_cast<uint32_t>(colour);
    vertex.r = static_cast<float>(c & 0xFF) / 255.0f;
    vertex.g = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    vertex.b = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    vertex.a = colour == transparentColor ? 0.0f : alphaFactor;
    polygonList.Append(vertex);
}

void OpenGLSpectrel::DrawPolygon() {
    if (polygonList.count < 1) return;
    RenderDrawPrimitives(TRIANGLE_FAN, polygonList.count, &polygonList.data[0].x, 0, 0, currentTexture >= 0, 1, 1);
}

void OpenGLSpectrel::DrawStretchedAnimFrame(int slot, int frame, float x, float y, float w, float h) {
    int sx = 0, sy = 0;
    if (!FrameRect(slot, frame, sx, sy)) return;
    const ImageInfo& info = imageInfo[slot];
    const float tw = info.texWidth, th = info.texHeight;
    const int column = sx / info.frameWidth;
    const float du = info.frameWidth / tw;
    const float u0 = du * static_cast<float>(column), u1 = u0 + du;
    const float vBottom = (static_cast<float>(info.imageHeight) - static_cast<float>(sy + info.frameHeight)) / th;
    const float vTop = vBottom + info.frameHeight / th;
    const float x0 = std::ceil(x), y0 = std::ceil(y);
    const float x1 = x0 + std::ceil(w) + 0.1f, y1 = y0 + std::ceil(h) + 0.1f;
    const float quad[16] = {x0, y0, u0, vTop, x0, y1, u0, vBottom, x1, y1, u1, vBottom, x1, y0, u1, vTop};
    if (!BindTexture(slot)) return;
    RenderDrawPrimitives(TRIANGLE_FAN, 4, quad, 0, 0, 1, 0, 0);
}

void OpenGLSpectrel::DrawRotoZoomAnimFrame(int slot, int frame, float x, float y, float angle, float scale) {
    int sx = 0, sy = 0;
    if (!FrameRect(slot, frame, sx, sy)) return;
    const ImageInfo& info = imageInfo[slot];
    const int fw = info.frameWidth, fh = info.frameHeight;
    const float tw = info.texWidth, th = info.texHeight;
    const float du = fw / tw;
    const float u0 = du * static_cast<float>(sx / fw), u1 = u0 + du;
    const float vBottom = (static_cast<float>(info.imageHeight) - static_cast<float>(sy + fh)) / th;
    const float vTop = vBottom + fh / th;
    const float cx = static_cast<float>(fw / 2) + x, cy = static_cast<float>(fh / 2) + y;
    const float hw = static_cast<float>(fw) * (scale * 0.5f), hh = static_cast<float>(fh) * (scale * 0.5f);
    const float rad = angle * 0.0174532924f;
    const float sinA = std::sin(rad), cosA = std::cos(rad);
    const float corners[4][4] = {{-hw, -hh, u0, vTop}, {-hw, hh, u0, vBottom}, {hw, hh, u1, vBottom}, {hw, -hh, u1, vTop}};
    float quad[16];
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0], dy = corners[i][1];
        quad[i * 4] = std::ceil(cx + dx * cosA + dy * sinA);
        quad[i * 4 + 1] = std::ceil(cy - dx * sinA + dy * cosA);
        quad[i * 4 + 2] = corners[i][2];
        quad[i * 4 + 3] = corners[i][3];
    }
    if (!BindTexture(slot)) return;
    RenderDrawPrimitives(TRIANGLE_FAN, 4, quad, 0, 0, 1, 0, 0);
}

void OpenGLSpectrel::CreateOffscreenTarget(int target, int slot, int w, int h) {
    if (!ValidTarget(target) || !ValidSprite(slot) || slot == SCRATCH_SPRITE) return;
    // A target is drawn on in the top-left corner of the back buffer, so it
    // can be no larger than the screen.
    const int maxW = screenSurface.width > 0 ? screenSurface.width : SCREEN_WIDTH;
    const int maxH = screenSurface.height > 0 ? screenSurface.height : SCREEN_HEIGHT;
    w = w < 1 ? 1 : w > maxW ? maxW : w;
    h = h < 1 ? 1 : h > maxH ? maxH : h;
    const int tw = PowerOfTwoAtLeast(w), th = PowerOfTwoAtLeast(h);
    if (currentTarget >= 0 && targets[currentTarget].sprite == slot) UseBackBuffer();
    FreeSprite(slot);
    RgbaBuffer clear;
    if (!clear.Resize(tw, th)) return;
    MakeImageFromRgba(&images[slot], clear, transparentColor);
    if (!images[slot].pixels) return;
    targets[target].sprite = slot;
    targets[target].created = 1;
    ImageInfo& info = imageInfo[slot];
    info.texWidth = static_cast<int16_t>(tw);
    info.texHeight = static_cast<int16_t>(th);
    info.imageWidth = static_cast<int16_t>(w);
    info.imageHeight = static_cast<int16_t>(h);
}

void OpenGLSpectrel::UseOffscreenTarget(int target) {
    // A target never made would name sprite 0 and overwrite it when left.
    if (!ValidTarget(target) || !targets[target].created) return;
    if (currentTarget >= 0) UseBackBuffer();
    currentTarget = target;
    const int slot = targets[target].sprite;
    const int w = imageInfo[slot].imageWidth, h = imageInfo[slot].imageHeight;
    SetViewport(0, 0, w, h);
    GrabSprite(SCRATCH_SPRITE, 0, 0, w, h);
    const OpaqueDrawing opaque;
    FillRect(0, 0, static_cast<float>(w), static_cast<float>(h), transparentColor);
    DrawSprite(slot, 0, 0);
}

// The whole-screen viewport comes first: a viewport that the program set
// while the target was current would otherwise move the area that is saved
// into the target and the place the hidden screen content returns to.
void OpenGLSpectrel::UseBackBuffer() {
    if (ready) SetViewport(0, 0, 0, 0);
    if (currentTarget >= 0 && currentTarget < OFFSCREEN_TARGET_COUNT) {
        const int slot = targets[currentTarget].sprite;
        ImageInfo& info = imageInfo[slot];
        GrabSprite(slot, 0, 0, info.imageWidth, info.imageHeight);
        const OpaqueDrawing opaque;
        FillRect(0, 0, info.texWidth, info.texHeight, 0);
        DrawSprite(SCRATCH_SPRITE, 0, 0);
    }
    currentTarget = -1;
}
