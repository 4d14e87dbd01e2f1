/*
 * Turns colours, ramps and per-pixel functions into equirectangular images, and builds crater
 * relief as float fields to lay over them. Equirect fills its rows through Parallel_rows, so a
 * pixel callback runs on several threads at once and may only read what it shares. Colours stay
 * unclamped doubles until To_qrgb packs them into bytes. Random_craters makes lists that
 * Stamp_craters can draw; stamping adds to its two fields, so overlapping craters and repeated
 * calls accumulate.
 */
#include "paint_util.h"

#include <algorithm>
#include <thread>

namespace gen {

Rgb Hex(unsigned rgb)
{
    // Reads 0xRRGGBB: 0xff8000 gives 1.0, about 0.502 and 0. Bits above the low 24 are masked off.
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}

QRgb To_qrgb(const Rgb& c, double alpha)
{
    // Clamping here lets callers overshoot 0..1 while mixing; without it 1.1 would round to 281
    // and no longer fit a byte.
    auto q = [](double v) { return int(std::lround(Clamp01(v) * 255.0)); };
    return qRgba(q(c.r), q(c.g), q(c.b), q(alpha));
}

Rgb From_qrgb(QRgb c) { return {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0}; }

Rgb Ramp::at(double t) const
{
    if (t <= stops_.front().first)
        return stops_.front().second;
    // Reaching stop i means t lies above stop i-1, so b - a is positive even when two stops share
    // a position; such a pair makes a hard colour step.
    for (size_t i = 1; i < stops_.size(); ++i) {
        if (t <= stops_[i].first) {
            const double a = stops_[i - 1].first, b = stops_[i].first;
            return Mix(stops_[i - 1].second, stops_[i].second, (t - a) / (b - a));
        }
    }
    return stops_.back().second;
}

void Parallel_rows(int height, const std::function<void(int)>& body)
{
    const int threads = 4;
    std::vector<std::thread> pool;
    // Thread t takes rows t, t + 4, t + 8 and so on, which spreads costly latitudes evenly. t is
    // captured by value because the loop changes it; the joins keep the other captures alive.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < height; y += threads)
                body(y);
        });
    for (auto& th : pool)
        th.join();
}

QImage Equirect(int w, int h, const std::function<Rgb(const Vec3&, double, double)>& f)
{
    QImage img(w, h, QImage::Format_RGB32);
    Parallel_rows(h, [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double lat = Lat_of_row(y, h);
        for (int x = 0; x < w; ++x) {
            const double lon = Lon_of_col(x, w);
            line[x] = To_qrgb(f(Sphere_point(lat, lon), lat, lon));
        }
    });
    return img;
}

namespace {

// Height of a crater's relief at normalised distance t from its centre.
double Crater_height(double t)
{
    // The bowl is flat at -0.75 out to t = 0.5, then climbs to 0 at the rim, t = 1, where rim and
    // apron add 0.35 + 0.075.
    const double bowl = t < 1 ? std::max(t * t - 1, -0.75) : 0.0;
    const double rim = 0.35 * std::exp(-((t - 1) / 0.2) * ((t - 1) / 0.2));
    const double apron = t > 1 ? 0.15 * std::exp(-(t - 1) * 2.5) : 0.15;
    return bowl + rim + apron * 0.5;
}

} // namespace

void Stamp_craters(Field& shade, Field& albedo, const std::vector<Crater>& craters, std::uint64_t seed)
{
    const Noise rays(seed);
    const int w = shade.w, h = shade.h;
    const double lx = -0.82, ly = 0.57; // light from the west-north-west in local east/north
    for (const Crater& c : craters) {
        const double ext = c.radius * (c.rays > 0 ? 6.0 : 2.2);
        const double clat = std::asin(std::clamp(c.centre.y, -1.0, 1.0));
        const double clon = std::atan2(c.centre.z, c.centre.x);
        Vec3 east = Vec3(0, 1, 0).cross(c.centre);
        if (east.length() < 1e-6)
            east = Vec3(1, 0, 0);
        // Sphere_point puts longitude growing towards +z, so "east" is the direction of growing
        // longitude.
        east = east.normalized() * -1.0;
        const Vec3 north = c.centre.cross(east).normalized() * -1.0;
        const int y0 = std::max(0, int(std::floor((0.5 - (clat + ext) / Pi) * h)));
        const int y1 = std::min(h - 1, int(std::ceil((0.5 - (clat - ext) / Pi) * h)));
        // Haversine formula solved for longitude: what remains of sin²(ext / 2) after the latitude
        // part, divided by the cosines, is sin²(dlon / 2). A negative rest means the row misses
        // the crater.
        const double hav_ext = std::sin(ext / 2) * std::sin(ext / 2);
        for (int y = y0; y <= y1; ++y) {
            const double lat = Lat_of_row(y, h);
            const double dl = std::sin((lat - clat) / 2);
            const double rest = hav_ext - dl * dl;
            if (rest < 0)
                continue;
            const double cc = std::cos(lat) * std::cos(clat);
            double dlon = Pi;
            if (cc > 1e-9) {
                const double s = std::sqrt(rest / cc);
                if (s < 1)
                    dlon = 2 * std::asin(s);
            }
            int span = int(std::ceil(dlon / (2 * Pi) * w)) + 1;
            int xc = int(std::floor((clon / (2 * Pi) + 0.5) * w));
            // Near a pole the span can wrap past itself. Since the fields are added to, a column
            // visited twice would be stamped twice; for w = 1024, k runs from -512 to 511.
            if (2 * span + 1 >= w) { // the whole row, each column once
                xc = w / 2;
                span = w / 2;
            }
            for (int k = -span; k < -span + std::min(w, 2 * span + 1); ++k) {
                const int x = ((xc + k) % w + w) % w;
                const Vec3 p = Sphere_point(lat, Lon_of_col(x, w));
                const double d = std::acos(std::clamp(p.dot(c.centre), -1.0, 1.0));
                if (d > ext)
                    continue;
                const double t = d / c.radius;
                const Vec3 o = p - c.centre;
                const double u = o.dot(east), v = o.dot(north);
                const double ul = std::sqrt(u * u + v * v);
                const double ru = ul > 1e-12 ? u / ul : 0, rv = ul > 1e-12 ? v / ul : 0;
                if (t < 2.2) {
                    const double eps = 0.02;
                    const double slope = (Crater_height(t + eps) - Crater_height(std::max(0.0, t - eps))) / (2 * eps);
                    // Ground that falls towards the light brightens and ground that rises towards
                    // it darkens, so the far inner wall and near outer flank are lit.
                    shade.at(x, y) += float(-slope * (ru * lx + rv * ly) * 0.32 * c.depth);
                }
                double a = 0;
                if (t < 1)
                    a += c.floor * (1 - t * t);
                if (c.ejecta > 0 && t > 0.85)
                    a += c.ejecta * std::exp(-(t - 0.9) * 2.2) * (0.6 + 0.4 * rays.at(u * 3 / c.radius, v * 3 / c.radius, 0.5));
                if (c.rays > 0 && t > 1) {
                    const double ang = std::atan2(rv, ru);
                    // Sampling noise on a circle keeps the rays seamless where the angle jumps
                    // from Pi to -Pi; the radius picks a different slice for craters of different
                    // size.
                    const double streak = rays.fbm(Vec3(std::cos(ang) * 5, std::sin(ang) * 5, c.radius * 100), 3);
                    a += c.rays * Smoothstep(0.15, 0.6, streak) * std::exp(-(t - 1) * 0.6) * Smoothstep(6, 3, t);
                }
                albedo.at(x, y) += float(a);
            }
        }
    }
}

std::vector<Crater> Random_craters(Rng& rng, int count, double rmin, double rmax, double fresh_fraction)
{
    std::vector<Crater> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        Crater c;
        c.centre = rng.on_sphere();
        // Power law: many small, few large.
        const double u = rng.uniform();
        // Cubing u favours small radii: with 0.004 and 0.13, the median u = 0.5 gives only about
        // 0.0062. rmin must be above zero.
        c.radius = rmin * std::pow(rmax / rmin, u * u * u);
        c.depth = rng.range(0.5, 1.0);
        const bool fresh = rng.uniform() < fresh_fraction;
        c.ejecta = fresh ? rng.range(0.05, 0.14) : 0.0;
        // The last draw happens only for fresh, large craters, so changing these conditions shifts
        // the random sequence for every later crater.
        c.rays = (fresh && c.radius > rmin * 3 && rng.uniform() < 0.3) ? rng.range(0.05, 0.12) : 0.0;
        c.floor = fresh ? 0.02 : -0.03;
        out.push_back(c);
    }
    return out;
}

Rgb Sample_equirect(const QImage& map, double lat, double lon)
{
    const int w = map.width(), h = map.height();
    // Inverse of Lon_of_col; the -0.5 puts whole numbers on pixel centres. Longitude -180 degrees
    // gives -0.5, which blends the last and first columns through the wrap in px.
    double fx = (lon / (2 * Pi) + 0.5) * w - 0.5;
    double fy = (0.5 - lat / Pi) * h - 0.5;
    fy = std::clamp(fy, 0.0, double(h - 1));
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto px = [&](int x, int y) {
        x = ((x % w) + w) % w;
        y = std::clamp(y, 0, h - 1);
        return From_qrgb(map.pixel(x, y));
    };
    const Rgb a = Mix(px(x0, y0), px(x0 + 1, y0), tx);
    const Rgb b = Mix(px(x0, y0 + 1), px(x0 + 1, y0 + 1), tx);
    return Mix(a, b, ty);
}

} // namespace gen
