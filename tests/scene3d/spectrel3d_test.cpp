#include "scene3d/spectrel3d.h"

#include <gtest/gtest.h>

#include "graphics/opengl_spectrel.h"

TEST(Spectrel3D, MadeWithTheTwoDDeviceAndEmptySlots) {
    OpenGLSpectrel* device2D = reinterpret_cast<OpenGLSpectrel*>(0x1000);  // stored, never used here
    Spectrel3D* device = new Spectrel3D(device2D);
    EXPECT_EQ(device->device2D, device2D);
    EXPECT_EQ(device->normalsMode, 2);
    EXPECT_EQ(device->currentLevel, 0);
    ASSERT_EQ(device->slots.count, OBJECT_SLOT_COUNT);
    EXPECT_EQ(device->slots.growthStep, 128);
    for (int i = 0; i < OBJECT_SLOT_COUNT; ++i) {
        const ObjectSlot& slot = device->slots.data[i];
        ASSERT_EQ(slot.multiPart, 0);
        ASSERT_EQ(slot.partCount, 0);
        ASSERT_EQ(slot.textureCount, 0);
    }
    EXPECT_EQ(buildObjectIndex, -1);
    delete device;
}
