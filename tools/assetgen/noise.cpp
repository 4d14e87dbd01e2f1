/*
 * Produces repeatable noise for the drawing code: the same seed and point give the same value. The
 * constructor shuffles a table that at() uses to pick a gradient for each lattice corner; fbm()
 * and ridged() add up octaves of at(), and warp() makes a vector from three fbm() values.
 * Cellular() needs no table and hashes the cell coordinates instead.
 */
#include "noise.h"

namespace gen {

namespace {

// Runs from 0 to 1 with zero slope at both ends, so neighbouring lattice cells join without a
// visible crease.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double Grad(int hash, double x, double y, double z)
{
    const int h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

std::uint32_t Hash3(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x27d4eb2dU;
    h ^= std::uint32_t(x) * 0x85ebca6bU;
    h = (h << 13) | (h >> 19);
    h ^= std::uint32_t(y) * 0xc2b2ae35U;
    h = (h << 17) | (h >> 15);
    h ^= std::uint32_t(z) * 0x165667b1U;
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

} // namespace

Noise::Noise(std::uint64_t seed)
{
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i)
        p[i] = std::uint8_t(i);
    Rng rng(seed);
    // Fisher-Yates shuffle: each value from 0 to 255 stays in the table exactly once.
    for (int i = 255; i > 0; --i) {
        const int j = rng.below(i + 1);
        std::swap(p[i], p[j]);
    }
    // The table is stored twice so that at() needs no wrapping: its largest index is 255 + 255 + 1
    // = 511.
    for (int i = 0; i < 512; ++i)
        perm_[i] = p[i & 255];
}

double Noise::at(double x, double y, double z) const
{
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    // The mask also wraps negative cells, -1 to 255, so the pattern repeats every 256 units.
    const int X = int(fx) & 255, Y = int(fy) & 255, Z = int(fz) & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    const double u = Fade(x), v = Fade(y), w = Fade(z);
    const int A = perm_[X] + Y, AA = perm_[A] + Z, AB = perm_[A + 1] + Z;
    const int B = perm_[X + 1] + Y, BA = perm_[B] + Z, BB = perm_[B + 1] + Z;
    const double r = Mix(Mix(Mix(Grad(perm_[AA], x, y, z), Grad(perm_[BA], x - 1, y, z), u),
                             Mix(Grad(perm_[AB], x, y - 1, z), Grad(perm_[BB], x - 1, y - 1, z), u), v),
                         Mix(Mix(Grad(perm_[AA + 1], x, y, z - 1), Grad(perm_[BA + 1], x - 1, y, z - 1), u),
                             Mix(Grad(perm_[AB + 1], x, y - 1, z - 1), Grad(perm_[BB + 1], x - 1, y - 1, z - 1), u), v),
                         w);
    return r;
}

double Noise::fbm(const Vec3& p, int octaves, double lacunarity, double gain) const
{
    double sum = 0, amp = 1, norm = 0;
    Vec3 q = p;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * at(q);
        norm += amp;
        amp *= gain;
        // A small offset per octave keeps the lattice of the octaves apart.
        q = q * lacunarity + Vec3(19.1, 7.3, 3.7);
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count. At least
    // one octave is needed, or this is 0 / 0.
    return sum / norm * 1.4;
}

double Noise::ridged(const Vec3& p, int octaves, double lacunarity, double gain) const
{
    double sum = 0, amp = 1, norm = 0;
    Vec3 q = p;
    for (int i = 0; i < octaves; ++i) {
        // Highest where the noise crosses zero, which turns those crossings into sharp ridges.
        const double n = 1 - std::fabs(at(q));
        sum += amp * n * n;
        norm += amp;
        amp *= gain;
        q = q * lacunarity + Vec3(5.3, 11.7, 2.9);
    }
    return sum / norm;
}

Vec3 Noise::warp(const Vec3& p, int octaves) const
{
    return {fbm(p + Vec3(1.7, 9.2, 4.1), octaves), fbm(p + Vec3(8.3, 2.8, 7.7), octaves),
            fbm(p + Vec3(3.1, 5.9, 12.4), octaves)};
}

Cells Cellular(const Vec3& p, std::uint32_t seed)
{
    const int cx = int(std::floor(p.x)), cy = int(std::floor(p.y)), cz = int(std::floor(p.z));
    double f1 = 1e9, f2 = 1e9;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // A cell's point depends only on its own coordinates and the seed, so it is the
                // same from whichever neighbour it is looked at.
                const std::uint32_t h = Hash3(cx + dx, cy + dy, cz + dz, seed);
                const double ox = (h & 1023) / 1023.0;
                const double oy = ((h >> 10) & 1023) / 1023.0;
                const double oz = ((h >> 20) & 1023) / 1023.0;
                const Vec3 f(cx + dx + ox, cy + dy + oy, cz + dz + oz);
                const double d = (f - p).length();
                // Keeps f1 <= f2: a new nearest point pushes the old one into second place.
                if (d < f1) {
                    f2 = f1;
                    f1 = d;
                } else if (d < f2) {
                    f2 = d;
                }
            }
    return {f1, f2};
}

} // namespace gen
