/*
 * Measures colours given as sRGB: it decodes channels to linear light, converts to CIELAB under
 * D65, and computes the CIEDE2000 difference and the luminance contrast ratio. It also simulates
 * colour blindness with a 3x3 matrix applied in linear light. Linear and Encoded are inverse
 * transfer curves, shared by ToLab, AsSeenWith and Luminance. No state is kept between calls.
 */
#include "colour_measure.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Inverse of Linear. Clamping first keeps out-of-range matrix results inside 0..255, and lround
// rounds halves away from zero.
int Encoded(double v) {
    v = std::clamp(v, 0.0, 1.0);
    const double c = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(c * 255));
}

// Relative luminance from the linear channels: 0 for black and 1 for white.
double Luminance(Colour c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }

double Degrees(double radians) { return radians * 180 / PI; }
double Radians(double degrees) { return degrees * PI / 180; }

}  // namespace

const char* VisionName(Vision v) {
    switch (v) {
        case Vision::Normal: return "normal vision";
        case Vision::Deuteranopia: return "deuteranopia";
        case Vision::Protanopia: return "protanopia";
        case Vision::Tritanopia: return "tritanopia";
    }
    return "?";
}

// Converts linear RGB to XYZ, with X and Z divided by the D65 white so that white maps to 1, 1, 1.
// f takes a cube root above 216/24389 and a straight line below it, so white gives L 100 and black
// gives 0.
Lab ToLab(Colour c) {
    const double r = Linear(c.r), g = Linear(c.g), b = Linear(c.b);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return Lab{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double DeltaE2000(Lab p, Lab q) {
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    // Boosts a* when mean chroma is low: at a mean chroma of 25 the ratio is one half, so g = 0.5
    // × (1 − √0.5) ≈ 0.146; g tends to 0 as chroma grows.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
    auto hue = [](double b, double a) {
        const double h = Degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    // A colour with zero chroma has no hue; its hue is taken as 0 and the hue difference stays 0.
    const double h1 = cp1 == 0 ? 0 : hue(p.b, a1), h2 = cp2 == 0 ? 0 : hue(q.b, a2);
    double dh = 0;
    if (cp1 * cp2 != 0) {
        // Wraps the hue difference into -180..180: hues 350 and 10 give -340, then 20.
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dL = q.L - p.L, dC = cp2 - cp1;
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));
    const double lMean = (p.L + q.L) / 2, cpMean = (cp1 + cp2) / 2;
    // With a zero chroma the mean hue is the plain sum, which is the other colour's hue. Across
    // the 0/360 seam the mean takes the short way round: 350 and 10 sum to 360, which gives (360 −
    // 360) / 2 = 0.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
                     0.32 * std::cos(Radians(3 * hMean + 6)) - 0.20 * std::cos(Radians(4 * hMean - 63));
    // This term peaks at 30 degrees for a mean hue of 275 and fades away from it; rt uses it to
    // couple the chroma and hue terms.
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cp7 = std::pow(cpMean, 7);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * (lMean - 50) * (lMean - 50) / std::sqrt(20 + (lMean - 50) * (lMean - 50));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(Radians(2 * dTheta)) * rc;
    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

double DeltaE2000(Colour p, Colour q) { return DeltaE2000(ToLab(p), ToLab(q)); }

Colour AsSeenWith(Colour c, Vision v) {
    static const double MATRICES[3][3][3] = {
        {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}},
        {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}},
        {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}},
    };
    // Normal vision returns the colour unchanged. The other visions index the table by enum value
    // minus one, so Deuteranopia uses the first matrix.
    if (v == Vision::Normal) return c;
    const auto& m = MATRICES[static_cast<int>(v) - 1];
    const double in[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
    int out[3];
    // Each output channel is a weighted sum of the three linear inputs, encoded back to 0..255.
    for (int i = 0; i < 3; ++i) out[i] = Encoded(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2]);
    return Colour{out[0], out[1], out[2]};
}

double ContrastRatio(Colour p, Colour q) {
    const double a = Luminance(p), b = Luminance(q);
    // 0.05 is added to both luminances, so white against black gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
