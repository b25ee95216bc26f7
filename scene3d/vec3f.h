// The vector the 3D device hands its points and directions in.
#pragma once

struct Vec3f {
    float x, y, z;
};
