// The telescope's galaxy picture (cut into 99-pixel tiles by the puzzle) and the hull texture
// of the 3D ship of the landing game.
#include "assetgen.h"
#include "paint_util.h"

#include <QFont>
#include <QPainter>

#include <cmath>

namespace gen {

namespace {

// Additive float canvas, tone-mapped at the end.
struct Canvas {
    // Light is stored row by row as unbounded sums, so values above 1 are normal here; they are
    // brought into range once, in tone_mapped().
    int w, h;
    std::vector<Rgb> px;
    Canvas(int aw, int ah) : w(aw), h(ah), px(size_t(aw) * ah) {}
    // No bounds check: callers must keep x in 0..w-1 and y in 0..h-1.
    Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
    // Adds a Gaussian spot whose brightness falls to 1/e at one radius from the centre. The loops
    // are clipped to the canvas, so a centre near or beyond the edge is fine.
    void add_glow(double cx, double cy, double radius, const Rgb& c)
    {
        // At three radii exp(-9) is about 0.0001, so the square cut-off does not show. A radius of
        // 0.55 gives r = 2.
        const int r = int(std::ceil(radius * 3));
        for (int y = std::max(0, int(cy) - r); y <= std::min(h - 1, int(cy) + r); ++y)
            for (int x = std::max(0, int(cx) - r); x <= std::min(w - 1, int(cx) + r); ++x) {
                const double d2 = ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy)) / (radius * radius);
                at(x, y) = at(x, y) + c * std::exp(-d2);
            }
    }
    // Four-pointed diffraction spikes of a bright star.
    void add_spikes(double cx, double cy, double length, const Rgb& c)
    {
        for (int dir = 0; dir < 4; ++dir) {
            const double dx = dir == 0 ? 1 : (dir == 1 ? -1 : 0), dy = dir == 2 ? 1 : (dir == 3 ? -1 : 0);
            // Half-pixel steps touch most pixels of the spike twice, so changing the step also
            // changes its brightness. Starting at 1 leaves the centre to the glow.
            for (double t = 1; t < length; t += 0.5) {
                // Fades from nearly 0.35 to zero at the tip: with length 40, t = 20 gives 0.5^2.2
                // * 0.35, about 0.076.
                const double f = std::pow(1 - t / length, 2.2) * 0.35;
                const int x = int(cx + dx * t), y = int(cy + dy * t);
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                at(x, y) = at(x, y) + c * f;
                // a faint second pixel keeps the spike from looking jagged
                const int x2 = x + (dy != 0 ? 1 : 0), y2 = y + (dx != 0 ? 1 : 0);
                // x and y have already passed the test above and x2, y2 are never smaller, so the
                // upper bounds are enough.
                if (x2 < w && y2 < h)
                    at(x2, y2) = at(x2, y2) + c * (f * 0.3);
            }
        }
    }
    QImage tone_mapped() const
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb& c = px[size_t(y) * w + x];
                // The curve 1 - exp(-c) maps 0 to 0, 1 to 0.63 and 3 to 0.95, so overlapping
                // lights saturate softly instead of clipping.
                img.setPixel(x, y, To_qrgb(Rgb(1 - std::exp(-c.r), 1 - std::exp(-c.g), 1 - std::exp(-c.b))));
            }
        return img;
    }
};

// Runs from bluish at t = 0 through near white to orange at 1. The ramp is static, so it is built
// on the first call and then reused for each star.
Rgb Star_colour(double t)
{
    static const Ramp ramp{{0.0, Rgb(0.65, 0.75, 1.0)}, {0.4, Rgb(0.95, 0.96, 1.0)}, {0.7, Rgb(1.0, 0.92, 0.75)},
                           {1.0, Rgb(1.0, 0.70, 0.45)}};
    return ramp.at(t);
}

// A spiral galaxy seen at an angle: bulge, two arms with dust lanes and pink star-forming
// knots. (cx, cy) centre in pixels, tilt squashes the disc, angle turns it.
void Add_spiral_galaxy(Canvas& cv, const Noise& n, double cx, double cy, double scale, double tilt, double angle,
                       double brightness)
{
    const double ca = std::cos(angle), sa = std::sin(angle);
    // For a logarithmic spiral, angle = ln(r / r0) / tan(pitch). With 14 degrees the tangent is
    // about 0.249, so an arm's radius grows about 4.8 times per full turn.
    const double pitch = std::tan(14 * Deg);
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // Turns the pixel offset into the disc's own axes, then undoes the tilt, so r is a
            // true disc radius. With scale 150 and tilt 0.62, r = 1 lies 150 pixels out on the
            // long axis and 93 on the short one.
            const double u = (dx * ca + dy * sa) / scale, v = (-dx * sa + dy * ca) / (scale * tilt);
            const double r = std::hypot(u, v);
            // At r = 1.6 the disc term is down to exp(-5), under 0.01, so stopping here leaves no
            // visible rim.
            if (r > 1.6)
                continue;
            const double th = std::atan2(v, u);
            double arm = 0;
            for (int k = 0; k < 2; ++k) {
                // Angular distance to arm k; the second arm is half a turn from the first. The
                // floor of 0.02 keeps the logarithm finite at the centre.
                double d = th - (std::log(std::max(r, 0.02) / 0.08) / pitch + k * Pi);
                // The spiral angle can exceed a full turn, so the difference is wrapped to
                // -Pi..Pi. At r = 0.8 the arm angle is about 9.24; for th = 3 the raw difference
                // of -6.24 becomes 0.05, almost on the arm.
                d = std::remainder(d, 2 * Pi);
                arm = std::max(arm, std::exp(-(d * d) / (0.18 + 0.1 * r)));
            }
            // The third coordinate picks a separate slice of the same noise, so clumps, dust and
            // knots do not follow one another's pattern.
            const double clump = 0.6 + 0.6 * n.fbm(Vec3(u * 9, v * 9, 2.2), 4);
            const double disc = std::exp(-r / 0.32);
            const double bulge = std::exp(-std::pow(r / 0.09, 0.9));
            const double arms = arm * clump * Smoothstep(1.3, 0.3, r) * Smoothstep(0.05, 0.2, r);
            Rgb c = Rgb(1.0, 0.85, 0.6) * (bulge * 2.2) + Rgb(0.75, 0.8, 1.0) * (disc * 0.55) +
                    Rgb(0.55, 0.7, 1.0) * (arms * 0.9 * (0.4 + disc));
            // Dust lanes on the inner edge of the arms.
            double lane = 0;
            for (int k = 0; k < 2; ++k) {
                // The 0.35 radian shift moves the lane off the arm's ridge, and the divisor 0.03
                // makes it much narrower than the arm.
                double d = th - (std::log(std::max(r, 0.02) / 0.08) / pitch + k * Pi) + 0.35;
                d = std::remainder(d, 2 * Pi);
                lane = std::max(lane, std::exp(-(d * d) / 0.03));
            }
            const double dust = lane * Smoothstep(0.08, 0.25, r) * Smoothstep(1.1, 0.4, r) *
                                (0.5 + 0.5 * n.fbm(Vec3(u * 14, v * 14, 5.5), 3));
            // Dust multiplies the light gathered so far, leaving 30% at dust 1. The knots are
            // added afterwards and therefore stay undimmed.
            c = c * (1 - 0.7 * dust);
            // Star-forming knots.
            const double knot = Smoothstep(0.55, 0.8, n.fbm(Vec3(u * 22, v * 22, 8.8), 3)) * arm * Smoothstep(1.2, 0.3, r);
            c = c + Rgb(1.0, 0.35, 0.6) * (knot * 0.9);
            cv.at(x, y) = cv.at(x, y) + c * brightness;
        }
}

// Layers are summed on one canvas. The background loop assigns its pixels and so has to come
// first; the galaxies, smudges and stars after it add to what is there, and tone mapping comes
// last.
QImage Draw_telescope()
{
    const int S = 400;
    const Noise n(1717);
    Canvas cv(S, S);
    // Background: dark sky with a faint wash that changes hue across the field, and two nebulae.
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const double fx = x / double(S), fy = y / double(S);
            const Vec3 q(fx * 3, fy * 3, 0.4);
            // Offsetting the sample point by a second noise lookup bends the gas into swirls.
            const double gas = Smoothstep(-0.1, 0.8, n.fbm(q + n.warp(q, 3) * 0.8, 6));
            // The sum reaches about 1.2 in the lower right corner, hence the clamp.
            Rgb c = Mix(Rgb(0.035, 0.015, 0.07), Rgb(0.01, 0.045, 0.06), Clamp01(fx * 0.6 + fy * 0.6));
            c = c + Mix(Rgb(0.10, 0.03, 0.14), Rgb(0.02, 0.09, 0.11), fx) * gas;
            // Emission nebula (lower left) and reflection nebula (upper right).
            const double e = std::exp(-((fx - 0.17) * (fx - 0.17) + (fy - 0.80) * (fy - 0.80)) / 0.012);
            c = c + Rgb(0.9, 0.18, 0.32) * (e * Smoothstep(-0.2, 0.7, n.fbm(Vec3(fx * 9, fy * 9, 1.1), 5)) * 0.9);
            const double rn = std::exp(-((fx - 0.86) * (fx - 0.86) + (fy - 0.14) * (fy - 0.14)) / 0.010);
            c = c + Rgb(0.18, 0.35, 0.9) * (rn * Smoothstep(-0.3, 0.6, n.fbm(Vec3(fx * 8, fy * 8, 7.7), 5)) * 0.8);
            cv.at(x, y) = c;
        }
    Add_spiral_galaxy(cv, n, 205, 195, 150, 0.62, 28 * Deg, 1.0);
    // An edge-on galaxy with its dust lane (upper left), a small elliptical (lower right) and a
    // few far-away smudges.
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // y grows downwards, so the negative angle makes the long axis rise to the right.
            const double a = -35 * Deg;
            const double dx = x + 0.5 - 62, dy = y + 0.5 - 118;
            const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
            const double edge = std::exp(-std::pow(std::fabs(u) / 34, 1.5) - (v * v) / 18);
            // The lane is little more than a pixel thick and leaves 25% of the light at the
            // centre; it fades out towards the tips.
            const double lane = 1 - 0.75 * std::exp(-(v * v) / 1.5) * Smoothstep(30, 8, std::fabs(u));
            cv.at(x, y) = cv.at(x, y) + Rgb(0.95, 0.88, 0.75) * (edge * lane * 1.3);
            const double ex = (x + 0.5 - 338) / 20.0, ey = (y + 0.5 - 338) / 13.0;
            cv.at(x, y) = cv.at(x, y) + Rgb(1.0, 0.82, 0.55) * (1.4 * std::exp(-std::sqrt(ex * ex + ey * ey) * 2.2));
        }
    Rng rng(1718);
    for (int i = 0; i < 14; ++i)
        cv.add_glow(rng.range(10, 390), rng.range(10, 390), rng.range(1.5, 3), Rgb(0.9, 0.75, 0.6) * rng.range(0.2, 0.5));
    // Stars: many faint, few bright.
    for (int i = 0; i < 1400; ++i) {
        const double x = rng.range(0, S), y = rng.range(0, S);
        // The fifth power makes bright stars rare: a draw of 0.5 gives m = 0.03 and brightness
        // 0.36, while 0.9 gives 0.59 and 2.3.
        const double m = std::pow(rng.uniform(), 5.0);
        cv.add_glow(x, y, 0.55 + 0.9 * m, Star_colour(rng.uniform()) * (0.25 + 3.5 * m));
    }
    // Bright foreground stars with spikes, one in several tiles so that no tile looks empty.
    const struct {
        // Position in pixels; size drives glow, halo and spike length together, and tint is the
        // argument for Star_colour().
        double x, y, size, tint;
    } bright[] = {{36, 30, 1.0, 0.2},  {170, 20, 0.6, 0.8}, {362, 250, 0.8, 0.1}, {300, 75, 0.5, 0.6},
                  {28, 262, 0.7, 0.9}, {245, 362, 0.9, 0.3}, {120, 320, 0.45, 0.5}, {375, 375, 0.5, 0.7},
                  {140, 250, 0.35, 0.2}, {260, 130, 0.35, 0.85}};
    for (const auto& b : bright) {
        const Rgb c = Star_colour(b.tint);
        // A tight core far above 1, which tone mapping burns out to near white, then a wide dim
        // halo that keeps the tint. Size 1 gives a 3.8 pixel core, an 11 pixel halo and 40 pixel
        // spikes.
        cv.add_glow(b.x, b.y, 1.6 + 2.2 * b.size, c * (3.5 + 4 * b.size));
        cv.add_glow(b.x, b.y, 5 + 6 * b.size, c * 0.25);
        cv.add_spikes(b.x, b.y, 14 + 26 * b.size, c);
    }
    return cv.tone_mapped();
}

// Hull plating for the landing game's ship: panels, seams, rivets, cyan stripes, windows,
// a stencilled registration and some soot.
QImage Draw_spaceship_texture()
{
    const int S = 512;
    const Noise n(1919);
    Rng rng(1920);
    QImage img(S, S, QImage::Format_RGB32);
    img.fill(QColor(0xc8, 0xcc, 0xd2));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Panels: rows of plates of varying width.
    const int rows[] = {0, 56, 112, 160, 224, 288, 344, 400, 456, 512};
    for (int r = 0; r + 1 < int(std::size(rows)); ++r) {
        // A random start left of the image staggers the vertical seams from row to row.
        int x = -int(rng.range(0, 60));
        while (x < S) {
            const int w = int(rng.range(56, 150));
            const int g = 188 + rng.below(26);
            p.fillRect(QRect(x, rows[r], w, rows[r + 1] - rows[r]), QColor(g, g + 3, g + 8));
            p.setPen(QPen(QColor(0x5a, 0x60, 0x6a), 2));
            p.drawLine(x, rows[r], x, rows[r + 1]);
            // rivets along the seam
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x8c, 0x92, 0x9c));
            for (int ry = rows[r] + 6; ry < rows[r + 1] - 3; ry += 10)
                p.drawEllipse(QPointF(x + 5, ry), 1.5, 1.5);
            x += w;
        }
        // Drawn after this row's plates, since their fill would cover the lower half of the line.
        p.setPen(QPen(QColor(0x4c, 0x52, 0x5c), 2.5));
        p.drawLine(0, rows[r], S, rows[r]);
    }
    // Cyan livery stripes.
    p.fillRect(QRect(0, 166, S, 22), QColor(0x14, 0xc8, 0xe4));
    p.fillRect(QRect(0, 192, S, 8), QColor(0x0a, 0x7f, 0x99));
    p.fillRect(QRect(0, 404, S, 10), QColor(0x14, 0xc8, 0xe4));
    // A row of windows.
    for (int i = 0; i < 7; ++i) {
        const QRectF wr(24 + i * 70, 240, 40, 26);
        QLinearGradient glass(wr.topLeft(), wr.bottomLeft());
        glass.setColorAt(0, QColor(0x7e, 0xc8, 0xff));
        glass.setColorAt(1, QColor(0x0e, 0x2a, 0x52));
        p.setPen(QPen(QColor(0x30, 0x36, 0x40), 3));
        p.setBrush(glass);
        p.drawRoundedRect(wr, 8, 8);
    }
    // Vents.
    p.setPen(QPen(QColor(0x3a, 0x3e, 0x46), 3));
    for (int i = 0; i < 9; ++i)
        p.drawLine(QLineF(400 + i * 10, 122, 400 + i * 10, 152));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QLineF(40 + i * 10, 360, 40 + i * 10, 392));
    // Hazard chevrons.
    p.save();
    // The slanted stripes overrun the sign on both sides, so they are clipped to it. Starting at i
    // = -1 fills the lower left corner.
    p.setClipRect(QRect(380, 470, 120, 24));
    p.fillRect(QRect(380, 470, 120, 24), QColor(0xf2, 0xc1, 0x1d));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x22, 0x22));
    for (int i = -1; i < 10; ++i) {
        QPolygonF stripe;
        stripe << QPointF(380 + i * 16, 494) << QPointF(388 + i * 16, 494) << QPointF(404 + i * 16, 470)
               << QPointF(396 + i * 16, 470);
        p.drawPolygon(stripe);
    }
    // Also drops the clip; with it still set, the lettering below would not appear.
    p.restore();
    // Registration.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x2c, 0x31, 0x3a));
    p.drawText(QRect(20, 60, 380, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SF-07 SPARROW"));
    font.setPixelSize(18);
    // The painter holds its own copy of the font, so the new size has to be set again.
    p.setFont(font);
    p.drawText(QRect(240, 300, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("STARFREIGHT CARGO"));
    p.end();
    // Soot and wear, strongest near the bottom (the engine end).
    for (int y = 0; y < S; ++y) {
        // The cast relies on the 32-bit pixel format chosen above. This pass runs over the
        // finished painting, so stripes, windows and lettering get dirty too.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < S; ++x) {
            const double grime = 0.5 + 0.5 * n.fbm(Vec3(x / 90.0, y / 90.0, 0.3), 4);
            const double soot = Smoothstep(380, 512, y) * Smoothstep(0.4, 0.8, n.fbm(Vec3(x / 40.0, y / 60.0, 4.4), 3));
            // With grime and soot both at 1 the factor is 0.45, so the paint still shows through.
            const double k = 1 - 0.10 * grime - 0.45 * soot;
            const Rgb c = From_qrgb(line[x]) * k;
            line[x] = To_qrgb(c);
        }
    }
    return img;
}

} // namespace

std::vector<Picture> Space_pictures()
{
    // Each entry holds the drawing function itself, not its result, so building this list draws
    // nothing.
    return {
        {"telescope/telescope.png", Kind::Png, Draw_telescope},
        {"starfreight/spaceship.png", Kind::Png, Draw_spaceship_texture},
    };
}

} // namespace gen
