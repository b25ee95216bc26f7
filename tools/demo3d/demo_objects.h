// The demo's objects, built with the 3D commands: shared with the 3D tests,
// which draw and hit them as the demo does.
#pragma once

#include <string>

// A cube of side 1.6 around the origin, one strip per face, each face
// showing the whole texture.
void BuildDemoCube(double slot);
// A small untextured square of side 0.16 in the x-y plane, facing the
// camera, in one colour (0xBBGGRR).
void BuildDemoMark(double slot, double colour);
// A square of half-size 0.8 around (x, y, z) in a plane of constant z, in
// one colour ("R G B"), as the text of a mesh file.
std::string DemoSquareText(double x, double y, double z, const char* rgb);
