// Planet textures: equirectangular maps (longitude -180..180 degrees left to right, north at
// the top) wrapped on the sphere of the delivery stages. Each body is built from seeded noise
// plus a few hand-placed features that make it recognisable (the Great Red Spot, the lunar
// maria, the Martian canyon and ice caps...).
#include "assetgen.h"
#include "paint_util.h"

#include <algorithm>
#include <cmath>

namespace gen {

// Declared outside the unnamed namespace so that both have external linkage; inside it they would
// be separate functions local to this file.
QImage Draw_terra();
QImage Draw_terra_clouds();

namespace {

// Twice as wide as high, so the grid step is about 0.35 degrees, or 0.0061 radians, both ways.
// Crater radii are in radians, so one of 0.003 is only half a pixel.
constexpr int W = 1024;
constexpr int H = 512;

// Angle between the sphere point p and the point at (lat, lon) given in degrees.
double Angle_to(const Vec3& p, double lat_deg, double lon_deg)
{
    // Takes degrees but returns radians, which is why callers that want a distance in feature
    // radii divide by r * Deg. Both points must have unit length. Rounding can still push the dot
    // product just past 1, where acos would give NaN, hence the clamp.
    return std::acos(std::clamp(p.dot(Sphere_point(lat_deg * Deg, lon_deg * Deg)), -1.0, 1.0));
}

// Brings a longitude difference into -180..180 so that features are measured the short way round
// the sphere. A pixel at -170 and a spot at 40 differ by -210, which becomes 150.
double Wrap_deg(double d)
{
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    return d;
}

// Applies the crater fields to an image: relief shading scales the colour, albedo adds to it.
QImage With_craters(QImage img, const Field& shade, const Field& albedo, double shade_gain)
{
    img.detach(); // the rows are written from several threads: no copy-on-write from here on
    Parallel_rows(img.height(), [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const Rgb c = From_qrgb(line[x]);
            // Flat ground has shade 0 and keeps its colour. With a gain of 0.9, a shade of 0.2
            // scales by 1.18 and one of -0.2 by 0.82; strong relief may leave 0..1, and To_qrgb
            // clamps it.
            const double s = 1 + shade_gain * shade.at(x, y);
            const double a = albedo.at(x, y);
            line[x] = To_qrgb(c * s + Rgb(a, a, a));
        }
    });
    return img;
}

QImage Draw_sun()
{
    const Noise n(101);
    struct Spot {
        double lat, lon, r;
    };
    const Spot spots[] = {{15, -40, 2.6}, {-12, 20, 3.4}, {22, 70, 2.2}, {-18, 124, 3.0}, {9, 160, 1.8},
                          {-24, -110, 2.6}, {13, -150, 1.7}, {17, -34, 1.3}, {-14, 27, 1.5}};
    const Ramp ramp{{0.0, Rgb(0.45, 0.08, 0.0)}, {0.35, Rgb(0.85, 0.30, 0.02)}, {0.6, Rgb(0.98, 0.55, 0.08)},
                    {0.8, Rgb(1.0, 0.78, 0.30)}, {1.0, Rgb(1.0, 0.95, 0.72)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double) {
        const Cells c = Cellular(p * 70, 7);
        // f2 - f1 falls to zero on the border between two cells, so the borders become dark lanes
        // and the cell interiors bright granules.
        const double granule = Smoothstep(0.0, 0.3, c.f2 - c.f1);
        const double large = n.fbm(p * 3.5, 5);
        const double fine = n.fbm(p * 30, 3);
        double t = 0.62 + 0.16 * large + 0.07 * fine + 0.16 * (granule - 0.6);
        // Smoothstep with its first edge above the second runs downwards: here it is 1 within 8
        // degrees of the equator and 0 beyond 38. Many masks below use this form.
        const double active = Smoothstep(38 * Deg, 8 * Deg, std::fabs(lat));
        // The constant offset reads another region of the same noise, so these bright patches do
        // not follow the large-scale pattern above. Offsets like this recur in the other bodies.
        t += 0.12 * Smoothstep(0.35, 0.8, n.fbm(p * 7 + Vec3(3, 3, 3), 4)) * active;
        double dark = 1;
        for (const Spot& s : spots) {
            // Distance in spot radii. Taking the minimum over all spots, rather than a product,
            // keeps overlapping spots from darkening each other further.
            const double d = Angle_to(p, s.lat, s.lon) / (s.r * Deg);
            const double wobble = 0.15 * n.at(p * 90);
            dark = std::min(dark, 0.35 + 0.65 * Smoothstep(0.9, 2.0, d + wobble));   // penumbra
            dark = std::min(dark, 0.05 + 0.95 * Smoothstep(0.45, 0.8, d + wobble));  // umbra
        }
        // Spots darken twice: dark moves the ramp position towards the deep red end and also
        // scales the result. In a spot's core dark is 0.05, so the colour is taken near stop 0 and
        // multiplied by 0.62.
        return ramp.at(t * dark) * (0.6 + 0.4 * dark);
    });
}

QImage Draw_mercury()
{
    const Noise n(202);
    QImage img = Equirect(W, H, [&](const Vec3& p, double, double) {
        const double t = 0.5 + 0.10 * n.fbm(p * 2.5, 5) + 0.05 * n.fbm(p * 14, 3);
        const double tint = 0.5 + 0.5 * n.fbm(p * 1.5 + Vec3(4, 1, 2), 3);
        // The factor 1.7 lifts the average t of 0.5 to 0.85 of the tinted grey, leaving headroom
        // for lit crater walls.
        return Mix(Hex(0x6f6a64), Hex(0x9d968c), tint) * (t * 1.7);
    });
    Field shade(W, H), albedo(W, H);
    Rng rng(2021);
    auto craters = Random_craters(rng, 2600, 0.004, 0.13, 0.18);
    // A hand-placed basin of 0.2 radians, about 11.5 degrees, wider than the 0.13 limit of the
    // random ones. Stamping only adds, so its place at the end of the list does not put it on top.
    Crater caloris;
    caloris.centre = Sphere_point(31 * Deg, 160 * Deg);
    caloris.radius = 0.2;
    caloris.depth = 0.5;
    caloris.floor = 0.06;
    craters.push_back(caloris);
    Stamp_craters(shade, albedo, craters, 2022);
    return With_craters(img, shade, albedo, 0.9);
}

// Thick cloud deck of Venus: soft bands bent into the planet's sideways "Y".
double Venus_clouds(const Noise& n, const Vec3& p, double lat, double lon)
{
    const Vec3 w = n.warp(p * 2.0, 4);
    // Lines of equal value satisfy lon = const - 2.44 * |lat|, so they form a V that is mirrored
    // across the equator, with its tip pointing east.
    const double chevron = std::fabs(lat) * 2.2 + lon * 0.9;
    const double bands = 0.5 + 0.5 * std::sin(chevron * 3.0 + 2.5 * n.fbm(p * 3 + w, 4));
    // Scaling y more than x and z makes the noise change faster with latitude than along it, which
    // draws the clouds out into horizontal streaks. The gas giants below use the same trick with
    // stronger ratios.
    const double cloud = n.fbm(Vec3(p.x * 2.5, p.y * 7, p.z * 2.5) + w * 0.9, 6);
    return Clamp01(0.5 + 0.55 * cloud + 0.22 * (bands - 0.5));
}

QImage Draw_venus()
{
    const Noise n(303);
    const Ramp ramp{{0.0, Rgb(0.62, 0.42, 0.20)}, {0.35, Rgb(0.80, 0.62, 0.36)}, {0.65, Rgb(0.92, 0.80, 0.55)},
                    {1.0, Rgb(0.99, 0.95, 0.80)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double lon) {
        const double polar = Smoothstep(50 * Deg, 85 * Deg, std::fabs(lat));
        // Towards the poles the cloud value is squeezed from 0..1 into 0.1..0.85, which mutes
        // contrast there while keeping the darkest parts off the bottom of the ramp.
        return ramp.at(Venus_clouds(n, p, lat, lon) * (1 - 0.25 * polar) + 0.1 * polar);
    });
}

QImage Draw_venus_atmos()
{
    const Noise n(304);
    const Ramp ramp{{0.0, Rgb(0.55, 0.50, 0.42)}, {0.4, Rgb(0.76, 0.71, 0.62)}, {0.75, Rgb(0.92, 0.89, 0.81)},
                    {1.0, Rgb(1.0, 0.98, 0.93)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double lon) {
        const double c = Venus_clouds(n, p, lat, lon);
        // Uses the same cloud function as Draw_venus but with another noise seed, so the two
        // patterns differ. The curve deepens the darker gaps: a cloud value of 0.5 becomes about
        // 0.46 and 0.05 becomes 0.
        return ramp.at(Smoothstep(0.05, 1.0, c));
    });
}

QImage Draw_luna()
{
    const Noise n(404);
    struct Mare {
        double lat, lon, r;
    };
    // The dark "seas" of the near side, centred on longitude 0.
    const Mare maria[] = {{33, -16, 11}, {28, 17, 8},   {8, 31, 9},    {17, 59, 5.5}, {-8, 51, 7},
                          {-15, 35, 5},  {-21, -17, 7}, {18, -57, 14}, {0, -45, 10},  {35, -45, 9},
                          {-24, -39, 4}, {56, 0, 5},    {56, 20, 4},   {56, -25, 4},  {-5, -20, 5},
                          {30, 40, 3},   {-19, 160, 3}, {-35, -90, 3}, {20, 87, 3}};
    // Returns how much a point belongs to a mare, from 0 to 1. It is used for the base colour and
    // again to weaken the craters, so both follow exactly the same ragged coastline.
    auto mare_at = [&](const Vec3& p) {
        // Warping moves the point off the sphere, so it is normalised again; Angle_to takes a dot
        // product and would give wrong angles for other lengths.
        const Vec3 wp = (p + n.warp(p * 2.5, 4) * 0.10).normalized();
        double m = 0;
        for (const Mare& mr : maria) {
            const double d = Angle_to(wp, mr.lat, mr.lon) / (mr.r * Deg * 1.6);
            // Each mare adds a soft bump, so neighbours merge into one sea.
            m += std::exp(-d * d * 1.6);
        }
        // Noise alone reaches about 0.22, the lower threshold, so no sea appears far from the
        // listed ones. Without noise, a lone mare's edge is half dark where the bump is 0.42, at
        // about 1.18 times its r.
        return Smoothstep(0.22, 0.62, m + 0.22 * n.fbm(p * 7 + Vec3(1, 2, 3), 5));
    };
    QImage img = Equirect(W, H, [&](const Vec3& p, double, double) {
        const double m = mare_at(p);
        const double high = 0.66 + 0.07 * n.fbm(p * 4, 5) + 0.04 * n.fbm(p * 20, 3);
        const double low = 0.38 + 0.07 * n.fbm(p * 5 + Vec3(2, 2, 2), 5);
        const double v = Mix(high, low, m);
        return Mix(Rgb(v, v, v * 0.98), Rgb(v, v * 0.99, v * 0.98), m);
    });
    Field shade(W, H), albedo(W, H);
    Rng rng(4041);
    auto craters = Random_craters(rng, 3000, 0.003, 0.09, 0.10);
    Crater tycho;
    tycho.centre = Sphere_point(-43 * Deg, -11 * Deg);
    tycho.radius = 0.02;
    tycho.ejecta = 0.2;
    tycho.rays = 0.22;
    tycho.floor = 0.05;
    // Copies the crater above, so ejecta and floor brightness carry over and only the fields set
    // below differ. A change to tycho's ejecta or floor therefore changes copernicus and kepler
    // too.
    Crater copernicus = tycho;
    copernicus.centre = Sphere_point(10 * Deg, -20 * Deg);
    copernicus.radius = 0.025;
    copernicus.rays = 0.12;
    Crater kepler = tycho;
    kepler.centre = Sphere_point(8 * Deg, -38 * Deg);
    kepler.radius = 0.012;
    kepler.rays = 0.1;
    craters.push_back(tycho);
    craters.push_back(copernicus);
    craters.push_back(kepler);
    Stamp_craters(shade, albedo, craters, 4042);
    // The maria are younger than the highlands: far fewer craters show on them.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Must run after the stamping and before With_craters, since it edits the finished
            // fields. In a full mare the relief keeps a quarter of its strength and the brightness
            // changes keep half, which also dims rays that cross it.
            const double m = mare_at(Sphere_point(Lat_of_row(y, H), Lon_of_col(x, W)));
            shade.at(x, y) *= float(1 - 0.75 * m);
            albedo.at(x, y) *= float(1 - 0.5 * m);
        }
    return With_craters(img, shade, albedo, 0.8);
}

QImage Draw_mars()
{
    const Noise n(505);
    struct Region {
        double lat, lon, r, dark;
    };
    // Positive dark values lower the ramp position and negative ones raise it, so the same loop
    // paints dark plains and bright dust.
    const Region regions[] = {
        {10, 70, 13, 0.75},   // Syrtis Major
        {45, -30, 14, 0.5},   // Acidalia
        {-25, -40, 16, 0.55}, // Erythraeum
        {-15, 10, 18, 0.5},   // Sinus Sabaeus / Meridiani
        {-20, 120, 14, 0.45}, // Cimmerium
        {-42, 70, 13, -0.5},  // Hellas, bright
        {20, 120, 12, -0.2},  // Elysium
        {5, -140, 18, -0.3},  // Tharsis / Amazonis dust
    };
    const Ramp ramp{{0.0, Rgb(0.22, 0.12, 0.08)}, {0.3, Rgb(0.40, 0.21, 0.12)}, {0.55, Rgb(0.64, 0.33, 0.17)},
                    {0.8, Rgb(0.80, 0.47, 0.26)}, {1.0, Rgb(0.90, 0.66, 0.45)}};
    // Valles Marineris: a dark, ragged canyon along this arc.
    const Vec3 va = Sphere_point(-6 * Deg, -98 * Deg), vb = Sphere_point(-13 * Deg, -42 * Deg);
    // Normal of the great circle through the canyon's two ends. The dot product of a point with it
    // is the sine of the point's distance from that circle, which serves below as the distance
    // from the canyon's centre line.
    const Vec3 axis = va.cross(vb).normalized();
    QImage img = Equirect(W, H, [&](const Vec3& p, double lat, double) {
        const Vec3 wp = (p + n.warp(p * 2.5, 3) * 0.12).normalized();
        double t = 0.68 + 0.22 * n.fbm(wp * 3, 6) + 0.06 * n.fbm(p * 18, 3);
        const double patchy = 0.7 + 0.5 * n.fbm(p * 6 + Vec3(9, 9, 9), 4);
        // Each region is at full strength within 0.3 of its radius and gone at 1.3. With patchy at
        // 0.7, a dark of 0.75 takes about 0.29 off the base of 0.68, moving from orange into
        // brown.
        for (const Region& r : regions)
            t -= r.dark * 0.55 * patchy * Smoothstep(1.3, 0.3, Angle_to(wp, r.lat, r.lon) / (r.r * Deg));
        // Canyon
        const double off = std::fabs(p.dot(axis));
        // The two half-space tests keep only the stretch from va to vb; without them the trough
        // would circle the whole planet. The 0.03 lets it overrun each end by about 1.7 degrees.
        const bool between = p.dot(va.cross(axis)) <= 0.03 && p.dot(axis.cross(vb)) <= 0.03;
        if (between) {
            // A broad dark trough with ragged walls and a brighter rim.
            const double width = 0.035 + 0.02 * n.fbm(p * 25, 3);
            t -= 0.30 * Smoothstep(width, width * 0.15, off) * (0.7 + 0.3 * n.at(p * 60));
            // The product of a falling and a rising step leaves a narrow band from 0.8 to 1.8
            // widths, peaking at 1.1, which forms the bright rim.
            t += 0.06 * Smoothstep(width * 1.8, width * 1.1, off) * Smoothstep(width * 0.8, width * 1.1, off);
        }
        // Olympus Mons and its neighbours
        const double om = Angle_to(p, 18, -134) / (5.5 * Deg);
        // The raised disc adds 0.10 out to about one radius, and the inner term takes 0.12 away at
        // the centre, leaving a summit slightly darker than the plains.
        t += 0.10 * Smoothstep(1.1, 0.9, om) - 0.12 * Smoothstep(0.35, 0.15, om);
        Rgb c = ramp.at(Clamp01(t));
        // Ice caps with ragged edges
        const double edge = 6 * Deg * n.fbm(p * 9, 4);
        // The same noise shifts the latitude for both caps by up to roughly 6 degrees, so their
        // borders wander. A positive shift widens the northern cap and shrinks the southern one.
        const double north = Smoothstep(79 * Deg, 82 * Deg, lat + edge);
        const double south = Smoothstep(-82 * Deg, -85 * Deg, lat + edge);
        const double ice = std::max(north, south);
        return Mix(c, Rgb(0.96, 0.94, 0.92) * (0.92 + 0.08 * n.at(p * 30)), ice);
    });
    Field shade(W, H), albedo(W, H);
    Rng rng(5051);
    auto craters = Random_craters(rng, 700, 0.003, 0.07, 0.02);
    // Random_craters draws depths from 0.5 to 1, so the relief here ends up between 0.2 and 0.4.
    // This has to happen before stamping, which bakes depth into the shade field.
    for (auto& c : craters)
        c.depth *= 0.4;
    Stamp_craters(shade, albedo, craters, 5052);
    return With_craters(img, shade, albedo, 0.8);
}

QImage Draw_ceres()
{
    const Noise n(606);
    QImage img = Equirect(W, H, [&](const Vec3& p, double, double) {
        const double t = 0.30 + 0.04 * n.fbm(p * 3, 5) + 0.03 * n.fbm(p * 16, 3);
        return Rgb(t, t * 0.98, t * 0.96);
    });
    Field shade(W, H), albedo(W, H);
    Rng rng(6061);
    auto craters = Random_craters(rng, 1800, 0.005, 0.14, 0.03);
    Crater occator;
    occator.centre = Sphere_point(20 * Deg, -121 * Deg);
    occator.radius = 0.05;
    craters.push_back(occator);
    Stamp_craters(shade, albedo, craters, 6062);
    img = With_craters(img, shade, albedo, 1.0);
    // The bright salt spots on Occator's floor.
    img.detach();
    Parallel_rows(H, [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const Vec3 p = Sphere_point(Lat_of_row(y, H), Lon_of_col(x, W));
            const double a = Angle_to(p, 20, -121.5), b = Angle_to(p, 20.6, -119.6);
            // Two spots, the second at 80 percent strength. Their full-strength cores are 0.3 and
            // 0.2 degrees in radius, under a pixel, so the soft edges carry much of the visible
            // shape. They are painted after With_craters so that relief does not shade them.
            const double spot = std::max(Smoothstep(0.9 * Deg, 0.3 * Deg, a), 0.8 * Smoothstep(0.6 * Deg, 0.2 * Deg, b));
            if (spot > 0)
                line[x] = To_qrgb(Mix(From_qrgb(line[x]), Rgb(0.97, 0.97, 0.95), spot));
        }
    });
    return img;
}

// Colours of a gas giant by latitude, with sharp edges between belts and zones.
struct Band {
    // In degrees. Lists run from north to south, and Band_colour relies on that order.
    double lat;
    Rgb colour;
};

// Callers add turbulence to the latitude, so it may pass either pole; the end colours then apply.
// The list must not be empty.
Rgb Band_colour(const std::vector<Band>& bands, double lat_deg)
{
    if (lat_deg >= bands.front().lat)
        return bands.front().colour;
    for (size_t i = 1; i < bands.size(); ++i)
        if (lat_deg >= bands[i].lat) {
            // Blends across the gap between two entries, so close entries make a sharp edge. On
            // Jupiter, latitude 18 falls between 19 and 17 and gets an even mix of cream and
            // brown, while 26 to 19 joins two near-identical creams.
            const double t = (lat_deg - bands[i].lat) / (bands[i - 1].lat - bands[i].lat);
            return Mix(bands[i].colour, bands[i - 1].colour, Smoothstep(0.0, 1.0, t));
        }
    return bands.back().colour;
}

QImage Draw_jupiter()
{
    const Noise n(707);
    const std::vector<Band> bands = {
        {90, Rgb(0.50, 0.48, 0.47)},  {62, Rgb(0.58, 0.53, 0.48)},  {52, Rgb(0.74, 0.66, 0.56)},
        {46, Rgb(0.62, 0.52, 0.43)},  {40, Rgb(0.84, 0.78, 0.68)},  {33, Rgb(0.82, 0.75, 0.64)},
        {30, Rgb(0.62, 0.46, 0.35)},  {26, Rgb(0.90, 0.86, 0.78)},  {19, Rgb(0.93, 0.89, 0.80)},
        {17, Rgb(0.58, 0.38, 0.26)},  {9, Rgb(0.64, 0.44, 0.31)},   {7, Rgb(0.94, 0.90, 0.80)},
        {0, Rgb(0.90, 0.80, 0.64)},   {-6, Rgb(0.94, 0.90, 0.80)},  {-8, Rgb(0.60, 0.40, 0.28)},
        {-17, Rgb(0.68, 0.48, 0.34)}, {-19, Rgb(0.93, 0.89, 0.81)}, {-27, Rgb(0.91, 0.87, 0.79)},
        {-29, Rgb(0.68, 0.54, 0.42)}, {-34, Rgb(0.70, 0.57, 0.45)}, {-36, Rgb(0.86, 0.80, 0.70)},
        {-43, Rgb(0.70, 0.60, 0.50)}, {-50, Rgb(0.78, 0.70, 0.60)}, {-62, Rgb(0.58, 0.53, 0.48)},
        {-90, Rgb(0.50, 0.48, 0.47)}};
    const double grs_lat = -22, grs_lon = 40;
    return Equirect(W, H, [&](const Vec3& p, double lat, double lon) {
        const double lat_deg = lat / Deg, lon_deg = lon / Deg;
        // Great Red Spot coordinates
        const double dx = Wrap_deg(lon_deg - grs_lon) / 13.0, dy = (lat_deg - grs_lat) / 6.5;
        // Distance in units of the spot's half-axes, 13 degrees of longitude by 6.5 of latitude,
        // so e = 1 is the spot's outline.
        const double e = std::sqrt(dx * dx + dy * dy);
        // Flow bends around the spot and swirls inside it.
        const Vec3 stretched(p.x * 3, p.y * 16, p.z * 3);
        double turb = n.fbm(stretched + n.warp(p * 4, 3) * 1.5, 5);
        // The bands themselves stay fixed; it is the latitude used to look them up that is
        // shifted, by up to about 3 degrees, which makes their borders curl.
        double b = lat_deg + 2.2 * turb + 0.8 * n.fbm(Vec3(p.x * 12, p.y * 40, p.z * 12), 3);
        // Outside the spot, pixels to its north look up a more northerly band and those to its
        // south a more southerly one, by about 0.9 degrees at the outline. The jump at e = 1 does
        // not show, because the spot covers everything out to 1.15.
        b += 3.0 * dy * std::exp(-e * e * 1.2) * (e > 1 ? 1 : 0);
        Rgb c = Band_colour(bands, b);
        c = c * (1 + 0.07 * n.fbm(Vec3(p.x * 10, p.y * 30, p.z * 10), 4));
        // Festoons: dark blue-grey plumes on the equatorial edge of the north belt.
        const double fest = Smoothstep(0.45, 0.75, n.fbm(Vec3(p.x * 7, p.y * 20, p.z * 7), 3)) *
                            Smoothstep(3, 7, lat_deg) * Smoothstep(10, 7, lat_deg);
        c = Mix(c, Rgb(0.45, 0.45, 0.50), fest * 0.6);
        // White ovals in the southern temperate belt.
        for (int i = 0; i < 5; ++i) {
            // Five ovals, 62 degrees apart: longitudes -150, -88, -26, 36 and 98.
            const double ox = Wrap_deg(lon_deg - (-150 + 62 * i)) / 3.2, oy = (lat_deg + 37.5) / 2.2;
            const double oe = std::sqrt(ox * ox + oy * oy);
            c = Mix(c, Rgb(0.96, 0.94, 0.90), Smoothstep(1.0, 0.6, oe));
        }
        // At 1.45 the last mix below returns the band colour alone, so skipping the pixels beyond
        // leaves no edge.
        if (e < 1.45) {
            const double ang = std::atan2(dy, dx);
            // Twice the angle gives two spiral arms and, being a whole multiple, joins up where
            // atan2 jumps from Pi to -Pi. The e * 9 term winds the arms outwards.
            const double swirl = 0.5 + 0.5 * std::sin(ang * 2 + e * 9 + 2 * n.at(p * 30));
            Rgb spot = Mix(Rgb(0.74, 0.32, 0.20), Rgb(0.86, 0.50, 0.34), swirl);
            spot = Mix(Rgb(0.66, 0.26, 0.16), spot, Smoothstep(0.0, 0.5, e));
            const Rgb collar(0.95, 0.91, 0.84);
            // The layers from the centre out are the dark core, the swirl, a pale collar that is
            // complete at e = 1, and then a fade into the bands from 1.15 to 1.45.
            const Rgb inner = Mix(spot, collar, Smoothstep(0.8, 1.0, e));
            c = Mix(inner, c, Smoothstep(1.15, 1.45, e));
        }
        return c;
    });
}

QImage Draw_saturn()
{
    const Noise n(808);
    const std::vector<Band> bands = {
        {90, Rgb(0.55, 0.60, 0.62)},  {78, Rgb(0.62, 0.64, 0.60)},  {70, Rgb(0.78, 0.72, 0.56)},
        {60, Rgb(0.86, 0.78, 0.58)},  {50, Rgb(0.78, 0.68, 0.48)},  {42, Rgb(0.90, 0.82, 0.62)},
        {34, Rgb(0.82, 0.70, 0.48)},  {26, Rgb(0.92, 0.84, 0.64)},  {18, Rgb(0.84, 0.72, 0.50)},
        {10, Rgb(0.95, 0.89, 0.72)},  {0, Rgb(0.97, 0.92, 0.76)},   {-10, Rgb(0.95, 0.89, 0.72)},
        {-18, Rgb(0.84, 0.72, 0.50)}, {-26, Rgb(0.92, 0.84, 0.64)}, {-34, Rgb(0.80, 0.68, 0.47)},
        {-44, Rgb(0.90, 0.82, 0.62)}, {-55, Rgb(0.78, 0.68, 0.50)}, {-70, Rgb(0.80, 0.74, 0.60)},
        {-90, Rgb(0.66, 0.64, 0.58)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double lon) {
        const double lat_deg = lat / Deg;
        const Vec3 stretched(p.x * 2.5, p.y * 14, p.z * 2.5);
        const double b = lat_deg + 1.4 * n.fbm(stretched + n.warp(p * 3, 3), 5);
        Rgb c = Band_colour(bands, b) * (1 + 0.04 * n.fbm(Vec3(p.x * 8, p.y * 40, p.z * 8), 3));
        // The hexagonal jet stream around the north pole.
        const double ang = lon + Pi;
        // Splits the circle into six sectors and measures the angle from the middle of each, -30
        // to 30 degrees. Six fit exactly into a full turn, so there is no break at longitude 180.
        const double sector = std::fmod(ang, Pi / 3) - Pi / 6;
        // Dividing by the cosine turns a constant radius into straight sides: 11.4 degrees from
        // the pole at the middle of a side and about 13.2 at a corner.
        const double hex_r = (12 * Deg) / std::cos(sector) * 0.95;
        const double pd = Pi / 2 - lat;
        c = Mix(c, Rgb(0.60, 0.62, 0.58), Smoothstep(hex_r + 1 * Deg, hex_r - 1 * Deg, pd) * 0.6);
        // Uses the distance from the outline on both sides, so a pale line about 1.5 degrees to
        // each side is drawn over the edge of the fill above.
        c = Mix(c, Rgb(0.80, 0.74, 0.58), Smoothstep(1.5 * Deg, 0, std::fabs(pd - hex_r)) * 0.5);
        return c;
    });
}

QImage Draw_uranus()
{
    const Noise n(909);
    return Equirect(W, H, [&](const Vec3& p, double lat, double) {
        const double lat_deg = lat / Deg;
        // The sine takes degrees times 0.22 as radians, so it repeats about every 28.6 degrees of
        // latitude, with a swing of only 2 percent.
        const double band = 0.02 * std::sin(lat_deg * 0.22) + 0.015 * n.fbm(Vec3(p.x * 2, p.y * 18, p.z * 2), 4);
        const double polar = Smoothstep(-40, -80, lat_deg) * 0.06;
        const Rgb base(0.60, 0.84, 0.88);
        // The south is brightened by up to 6 percent, while the north gains up to 0.02 of red
        // alone, a slightly warmer tint.
        return base * (1 + band + polar) + Rgb(0.02, 0.0, 0.0) * Smoothstep(20, 60, lat_deg);
    });
}

QImage Draw_neptune()
{
    const Noise n(1010);
    const std::vector<Band> bands = {
        {90, Rgb(0.22, 0.36, 0.78)},  {50, Rgb(0.26, 0.42, 0.86)},  {30, Rgb(0.22, 0.36, 0.80)},
        {10, Rgb(0.28, 0.46, 0.90)},  {-10, Rgb(0.27, 0.45, 0.88)}, {-25, Rgb(0.18, 0.30, 0.72)},
        {-45, Rgb(0.24, 0.40, 0.84)}, {-60, Rgb(0.17, 0.28, 0.68)}, {-90, Rgb(0.22, 0.36, 0.76)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double lon) {
        const double lat_deg = lat / Deg, lon_deg = lon / Deg;
        const double b = lat_deg + 3 * n.fbm(Vec3(p.x * 2, p.y * 10, p.z * 2) + n.warp(p * 2, 3), 4);
        Rgb c = Band_colour(bands, b) * (1 + 0.05 * n.fbm(Vec3(p.x * 6, p.y * 24, p.z * 6), 3));
        // Great Dark Spot with its bright companion clouds.
        const double dx = Wrap_deg(lon_deg - 30) / 11.0, dy = (lat_deg + 20) / 5.5;
        const double e = std::sqrt(dx * dx + dy * dy);
        // The noise is added to the distance rather than the colour, so it frays the outline and
        // leaves the middle evenly dark.
        c = Mix(c, Rgb(0.10, 0.16, 0.45), Smoothstep(1.0, 0.6, e + 0.1 * n.at(p * 40)));
        const double cx = Wrap_deg(lon_deg - 34) / 9.0, cy = (lat_deg + 27.5) / 1.6;
        // Painted after the dark spot so that the cloud lies over its southern edge; at 0.85 some
        // of the colour below still shows through.
        c = Mix(c, Rgb(0.92, 0.95, 1.0), 0.85 * Smoothstep(1.0, 0.3, std::sqrt(cx * cx + cy * cy) + 0.3 * n.at(p * 30)));
        // Bright methane streaks at the temperate latitudes, and the small fast "scooter".
        const double streak = n.fbm(Vec3(p.x * 4, p.y * 45, p.z * 4), 4);
        // Using the absolute latitude gives one lane in each hemisphere, from 22 to 48 degrees and
        // at full strength between 28 and 40.
        const double lanes = Smoothstep(22, 28, std::fabs(lat_deg)) * Smoothstep(48, 40, std::fabs(lat_deg));
        c = Mix(c, Rgb(0.90, 0.94, 1.0), Smoothstep(0.35, 0.75, streak) * lanes * 0.9);
        const double sx = Wrap_deg(lon_deg + 120) / 4.0, sy = (lat_deg + 42) / 1.5;
        c = Mix(c, Rgb(0.92, 0.95, 1.0), 0.8 * Smoothstep(1.0, 0.4, std::sqrt(sx * sx + sy * sy)));
        return c;
    });
}

QImage Draw_haumea()
{
    const Noise n(1111);
    return Equirect(W, H, [&](const Vec3& p, double, double) {
        const double t = 0.86 + 0.06 * n.fbm(p * 3, 5) + 0.03 * n.fbm(p * 20, 3);
        Rgb c = Rgb(t * 0.97, t * 0.98, t);
        // The large dark red region.
        const double d = Angle_to((p + n.warp(p * 2, 3) * 0.25).normalized(), 5, 60) / (30 * Deg);
        // The noise shifts the edge by up to about a quarter of the region's 30-degree radius, on
        // top of the warp that already bends its outline.
        const double red = Smoothstep(1.1, 0.2, d + 0.25 * n.fbm(p * 8, 4));
        c = Mix(c, Rgb(0.62, 0.34, 0.28) * (0.9 + 0.2 * n.at(p * 12)), red * 0.85);
        return c;
    });
}

QImage Draw_makemake()
{
    const Noise n(1212);
    const Ramp ramp{{0.0, Rgb(0.48, 0.30, 0.20)}, {0.4, Rgb(0.66, 0.45, 0.32)}, {0.7, Rgb(0.82, 0.64, 0.48)},
                    {1.0, Rgb(0.95, 0.86, 0.74)}};
    return Equirect(W, H, [&](const Vec3& p, double lat, double) {
        const Vec3 w = n.warp(p * 2, 4);
        double t = 0.5 + 0.45 * n.fbm(p * 2.5 + w * 0.8, 6);
        // Added before the clamp, so poles that are already bright simply stay at the top of the
        // ramp.
        t += 0.2 * Smoothstep(55 * Deg, 85 * Deg, std::fabs(lat)); // brighter, frosty poles
        return ramp.at(Clamp01(t));
    });
}

QImage Draw_eris()
{
    const Noise n(1313);
    QImage img = Equirect(W, H, [&](const Vec3& p, double, double) {
        const double t = 0.80 + 0.06 * n.fbm(p * 2.5 + n.warp(p * 2, 3) * 0.5, 5) + 0.02 * n.fbm(p * 18, 3);
        const double warm = 0.5 + 0.5 * n.fbm(p * 1.5 + Vec3(7, 3, 1), 3);
        return Mix(Rgb(t * 0.96, t * 0.97, t), Rgb(t, t * 0.95, t * 0.88), warm);
    });
    Field shade(W, H), albedo(W, H);
    Rng rng(13131);
    auto craters = Random_craters(rng, 250, 0.006, 0.08, 0.0);
    // With a fresh fraction of 0, Random_craters gives no ejecta or rays but still darkens each
    // floor by 0.03. Clearing that leaves the albedo field at zero, so these craters show through
    // relief alone.
    for (auto& c : craters) {
        c.depth *= 0.4;
        c.floor = 0;
    }
    Stamp_craters(shade, albedo, craters, 13132);
    return With_craters(img, shade, albedo, 0.7);
}

QImage Draw_terra_atmos() { return Draw_terra_clouds(); }

} // namespace

// The Draw functions are listed, not called, so building the table draws nothing. The maps are
// opaque, which suits JPEG, a format without an alpha channel.
std::vector<Picture> Planet_pictures()
{
    return {
        {"planets/celestial_sun.jpg", Kind::Jpeg, Draw_sun},
        {"planets/celestial_mercury.jpg", Kind::Jpeg, Draw_mercury},
        {"planets/celestial_venus.jpg", Kind::Jpeg, Draw_venus},
        {"planets/celestial_venus_atmos.jpg", Kind::Jpeg, Draw_venus_atmos},
        {"planets/celestial_terra.jpg", Kind::Jpeg, Draw_terra},
        {"planets/celestial_terra_atmos.jpg", Kind::Jpeg, Draw_terra_atmos},
        {"planets/celestial_luna.jpg", Kind::Jpeg, Draw_luna},
        {"planets/celestial_mars.jpg", Kind::Jpeg, Draw_mars},
        {"planets/celestial_ceres.jpg", Kind::Jpeg, Draw_ceres},
        {"planets/celestial_jupiter.jpg", Kind::Jpeg, Draw_jupiter},
        {"planets/celestial_saturn.jpg", Kind::Jpeg, Draw_saturn},
        {"planets/celestial_uranus.jpg", Kind::Jpeg, Draw_uranus},
        {"planets/celestial_neptune.jpg", Kind::Jpeg, Draw_neptune},
        {"planets/celestial_haumea.jpg", Kind::Jpeg, Draw_haumea},
        {"planets/celestial_makemake.jpg", Kind::Jpeg, Draw_makemake},
        {"planets/celestial_eris.jpg", Kind::Jpeg, Draw_eris},
    };
}

} // namespace gen
