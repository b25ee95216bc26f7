// Render front end (first cut: targets only; the rest follows).
#include "renderer/render.h"

namespace {
uint16_t* colorTarget = nullptr;
uint16_t* depthTarget = nullptr;
int targetStride = 0;
}  // namespace

void RenderAttachFrame(uint16_t* colorBuffer, uint16_t* depthBuffer, int stride) {
    colorTarget = colorBuffer;
    depthTarget = depthBuffer;
    targetStride = stride;
}
void RenderSetTargets(uint16_t* colorBuffer, uint16_t* depthBuffer) {
    colorTarget = colorBuffer;
    depthTarget = depthBuffer;
}
void RenderSetColorKey(uint16_t, uint8_t) {}
void RenderBindTexture(const uint16_t*, int, int) {}
void RenderEnableDepthTest(int) {}
void RenderCullFace(int) {}
void RenderViewport(int, int, int, int) {}
void RenderLoadIdentity() {}
void RenderPushMatrix() {}
void RenderPopMatrix() {}
void RenderMultMatrix(const float*) {}
void RenderOrtho(int, int, int, int, float, float) {}
void RenderFrustum(float, float, float, float, float, float) {}
void RenderPerspective(float, float, float, float) {}
void RenderLookAt(float, float, float, float, float, float, float, float, float) {}
void RenderDrawPrimitives(int, int, const float*, int, int, int, int, int) {}
int RenderAllocObjects(int) { return 0; }
int RenderBeginObject(int objectNumber) { return objectNumber; }
void RenderEndObject() {}
void RenderDrawObjects(int, int) {}
