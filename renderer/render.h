// Render front end: the software-GL entry points that the 2D and 3D devices
// call. Conventions follow OpenGL 1.x: primitive types 4 (triangles), 5 (strip)
// and 6 (fan); face constants 0x404 (front) and 0x405 (back); matrices passed
// as 16 floats in column-major order. Everything runs on the main thread.
#pragma once

#include <cstdint>

// Targets ------------------------------------------------------------------
// Attaches the colour and depth buffers (rows `stride` pixels apart, `height`
// rows), resets the colour key to 0xF810 (enabled), turns the depth test off,
// makes no object current and discards every render object. Call before any
// draw. Nothing is ever drawn outside stride x height, whatever the viewport;
// `height` defaults to the console's 240 rows.
void RenderAttachFrame(uint16_t* colorBuffer, uint16_t* depthBuffer, int stride, int height = 240);
// Replaces the two buffer pointers after a flip; the stride is kept.
void RenderSetTargets(uint16_t* colorBuffer, uint16_t* depthBuffer);
// Whether `depthBuffer` may hold anything but what its last clear left:
// false only for the attached depth buffer when no depth-tested primitive
// was drawn since RenderDepthCleared (true after every attach). A caller
// that clears the buffer every frame skips the clear when it is false.
bool RenderDepthNeedsClear(const uint16_t* depthBuffer);
// The attached depth buffer was just cleared.
void RenderDepthCleared();

// Texture and fragment state -----------------------------------------------
// Texels equal to `key` are skipped while `enabled` is not 0.
void RenderSetColorKey(uint16_t key, uint8_t enabled);
// Binds an RGB565 texture of width x height texels (rows `width` apart);
// null, or a size below 1, unbinds.
void RenderBindTexture(const uint16_t* pixels, int width, int height);
// A fragment passes when the stored 16-bit depth is >= its own (smaller is nearer).
void RenderEnableDepthTest(int flag);
// 0x404: only triangles that run counter-clockwise on the screen (y down) are
// drawn (zero-area ones are dropped too); 0x405: only clockwise ones; any other
// value culls nothing.
void RenderCullFace(int mode);
// The geometry viewport and the clip rectangle of the rasterizer.
void RenderViewport(int x, int y, int width, int height);

// Matrices (16-entry modelview stack, 16.16 fixed point) --------------------
void RenderLoadIdentity();
void RenderPushMatrix();  // nothing at the top of the stack
void RenderPopMatrix();   // nothing at the bottom of the stack
void RenderMultMatrix(const float m[16]);
// Orthographic and frustum projections as GL defines them; equal planes give
// the identity.
void RenderOrtho(int left, int right, int bottom, int top, float nearVal, float farVal);
void RenderFrustum(float left, float right, float bottom, float top, float nearVal, float farVal);
void RenderPerspective(float fovyDegrees, float aspect, float nearVal, float farVal);
void RenderLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX, float upY,
                  float upZ);

// Geometry ------------------------------------------------------------------
// type 4 triangles, 5 strip, 6 fan. Per vertex: x, y, then z when hasZ, then
// nx, ny (and nz when hasZ) when hasNormals, then always two floats u, v (read
// when hasTexCoords), then r, g, b, a when hasColors, or four skipped floats
// when colorSlot (colour white without hasColors).
// Drawn at once, or stored in the current render object when one is open.
void RenderDrawPrimitives(int type, int count, const float* data, int hasZ, int hasNormals, int hasTexCoords,
                          int hasColors, int colorSlot);

// Render objects: stored primitive lists drawn later with the current state.
int RenderAllocObjects(int count);        // number of the first new object
int RenderBeginObject(int objectNumber);  // returns objectNumber
void RenderEndObject();
void RenderDrawObjects(int first, int count);
