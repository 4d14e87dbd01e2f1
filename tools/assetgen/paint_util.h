// Colours, colour ramps, equirectangular maps and craters: the building blocks of the planet
// textures and of the per-pixel sprites.
#pragma once

#include "noise.h"

#include <QImage>

#include <functional>
#include <initializer_list>
#include <vector>

namespace gen {

struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb() = default;
    Rgb(double ar, double ag, double ab) : r(ar), g(ag), b(ab) {}
    Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator*(double s) const { return {r * s, g * s, b * s}; }
    Rgb operator*(const Rgb& o) const { return {r * o.r, g * o.g, b * o.b}; }
};

inline Rgb Mix(const Rgb& a, const Rgb& b, double t) { return a + (b + a * -1) * t; }
Rgb Hex(unsigned rgb);
QRgb To_qrgb(const Rgb& c, double alpha = 1.0);
Rgb From_qrgb(QRgb c);

// Piecewise linear colour ramp over 0..1 (stops sorted by position).
class Ramp {
public:
    Ramp(std::initializer_list<std::pair<double, Rgb>> stops) : stops_(stops) {}
    Rgb at(double t) const;

private:
    std::vector<std::pair<double, Rgb>> stops_;
};

// Runs body(y) for every row, spread over a few threads; rows are independent so the result
// does not depend on the scheduling.
void Parallel_rows(int height, const std::function<void(int)>& body);

// A float field over an equirectangular grid (x = longitude from -180 degrees eastwards,
// y = latitude from +90 degrees southwards).
struct Field {
    int w = 0, h = 0;
    std::vector<float> v;
    Field(int aw, int ah, float fill = 0) : w(aw), h(ah), v(size_t(aw) * ah, fill) {}
    float& at(int x, int y) { return v[size_t(y) * w + x]; }
    float at(int x, int y) const { return v[size_t(y) * w + x]; }
};

inline double Lat_of_row(int y, int h) { return (0.5 - (y + 0.5) / h) * Pi; }
inline double Lon_of_col(int x, int w) { return ((x + 0.5) / w - 0.5) * 2 * Pi; }

// Builds an opaque equirectangular map; f gets the sphere point and latitude / longitude in
// radians of each pixel's centre.
QImage Equirect(int w, int h, const std::function<Rgb(const Vec3& p, double lat, double lon)>& f);

// Craters stamped into two fields: "shade" (relief lit from the west-north-west, 0 = flat)
// and "albedo" (brightness change: bright rims, ejecta and rays).
struct Crater {
    Vec3 centre;
    double radius;      // angular radius in radians
    double depth = 1;   // relief strength
    double ejecta = 0;  // brightness of the ejecta blanket
    double rays = 0;    // brightness of the ray system
    double floor = 0;   // brightness change of the crater floor
};
void Stamp_craters(Field& shade, Field& albedo, const std::vector<Crater>& craters, std::uint64_t seed);
// A population of craters with a power-law size spread.
std::vector<Crater> Random_craters(Rng& rng, int count, double rmin, double rmax, double fresh_fraction);

// Bilinear sample of an equirectangular image at latitude/longitude (radians).
Rgb Sample_equirect(const QImage& map, double lat, double lon);

} // namespace gen
