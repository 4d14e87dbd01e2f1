// Deterministic noise and random numbers for the asset generator. Everything here depends on
// its seed only, never on the platform's library, so a re-run draws the same pictures.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace gen {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
    Vec3 normalized() const
    {
        const double l = length();
        return l > 0 ? *this * (1.0 / l) : *this;
    }
};

// Point on the unit sphere for a latitude and longitude in radians (y is the north axis).
inline Vec3 Sphere_point(double lat, double lon)
{
    return {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
}

// Rotates p about the unit axis a by angle (Rodrigues).
inline Vec3 Rotate(const Vec3& p, const Vec3& a, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return p * c + a.cross(p) * s + a * (a.dot(p) * (1 - c));
}

// SplitMix64: small, fast and the same everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // A uniformly distributed point on the unit sphere.
    Vec3 on_sphere()
    {
        const double z = range(-1, 1), a = range(0, 6.283185307179586);
        const double r = std::sqrt(1 - z * z);
        return {r * std::cos(a), z, r * std::sin(a)};
    }

private:
    std::uint64_t state_;
};

// Gradient noise in three dimensions, roughly in -1..1.
class Noise {
public:
    explicit Noise(std::uint64_t seed);
    double at(double x, double y, double z) const;
    double at(const Vec3& p) const { return at(p.x, p.y, p.z); }
    // Fractal sum of octaves, normalised to roughly -1..1.
    double fbm(const Vec3& p, int octaves, double lacunarity = 2.0, double gain = 0.5) const;
    // Ridged fractal: sharp crests near 1, valleys near 0.
    double ridged(const Vec3& p, int octaves, double lacunarity = 2.0, double gain = 0.5) const;
    // Vector-valued fbm for domain warping.
    Vec3 warp(const Vec3& p, int octaves) const;

private:
    std::array<std::uint8_t, 512> perm_{};
};

// Cellular noise: distances to the nearest and second nearest feature points.
struct Cells {
    double f1, f2;
};
Cells Cellular(const Vec3& p, std::uint32_t seed);

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double Smoothstep(double a, double b, double v)
{
    const double t = Clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }

constexpr double Pi = 3.14159265358979323846;
constexpr double Deg = Pi / 180.0;

} // namespace gen
