// The demo's objects, built with the 3D commands: shared with the 3D tests,
// which draw and hit them as the demo does.
#pragma once

// A cube of side 1.6 around the origin, one strip per face, each face
// showing the whole texture.
void BuildDemoCube(double slot);
// A small untextured square of side 0.16 in the x-y plane, facing the
// camera, in one colour (0xBBGGRR).
void BuildDemoMark(double slot, double colour);
