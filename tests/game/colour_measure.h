// Colour measures for checking the game's pictures: CIEDE2000 colour
// difference, the WCAG contrast ratio, and how a colour looks to the common
// forms of colour blindness (Machado, Oliveira and Fernandes 2009, full
// severity).
#pragma once

struct Colour {
    int r, g, b;  // 0..255, sRGB
};

enum class Vision { Normal, Deuteranopia, Protanopia, Tritanopia };
constexpr Vision ALL_VISIONS[4] = {Vision::Normal, Vision::Deuteranopia, Vision::Protanopia, Vision::Tritanopia};
const char* VisionName(Vision v);

struct Lab {
    double L, a, b;
};

Lab ToLab(Colour c);
// CIEDE2000 difference of two colours in CIELAB (D65).
double DeltaE2000(Lab p, Lab q);
double DeltaE2000(Colour p, Colour q);
// The colour as a viewer with that vision sees it.
Colour AsSeenWith(Colour c, Vision v);
// Contrast ratio of two colours, 1 to 21.
double ContrastRatio(Colour p, Colour q);
