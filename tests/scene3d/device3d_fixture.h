// An open 2D device on the stand-in with the 3D device over it, as the
// engine start-up makes them, and objects built through the device.
#pragma once

#include "mesh_fixture.h"
#include "scene3d/spectrel3d.h"
#include "tests/graphics/device2d_fixture.h"

class Device3D : public Device2D {
public:
    void SetUp() override {
        Device2D::SetUp();
        device3D = new Spectrel3D(device);
        buildObjectIndex = -1;
        // As after the start-up's first presented frame.
        device3D->ClearDepthBuffer();
    }
    void TearDown() override {
        delete device3D;
        device3D = nullptr;
        buildObjectIndex = -1;
        Device2D::TearDown();
    }

    // A square of side 2 around the origin at depth z, in one colour.
    static void BuildSquare(int slot, float z, uint32_t colour) {
        device3D->StartObject(slot, 1);
        device3D->AddObjectVertex(-1, -1, z, 0, 0, colour);
        device3D->AddObjectVertex(1, -1, z, 1, 0, colour);
        device3D->AddObjectVertex(-1, 1, z, 0, 1, colour);
        device3D->AddObjectVertex(1, 1, z, 1, 1, colour);
        device3D->FinishObject();
    }
    // Perspective and a camera at (0, 0, 5) looking at the origin.
    static void LookAtOrigin() {
        device3D->SetPerspective(1, 100, 60);
        device3D->SetCamera(0, 0, 5, 0, 0, 0);
    }
    static int Count(uint16_t colour) {
        int n = 0;
        for (int i = 0; i < 320 * 240; ++i) n += screenSurface.back[i] == colour;
        return n;
    }
};

constexpr uint16_t RED565 = 0xF800;
constexpr uint16_t GREEN565 = 0x07E0;
constexpr uint16_t BLUE565 = 0x001F;
