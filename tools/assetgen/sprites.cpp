// Sprites with transparent backgrounds: the player's ship (and its hi-res sibling), the enemy
// ship, the asteroid, the two bullets, the cargo package, the rocket, the smoke puff and the
// "vexmoor" emoji of the lounge.
#include "assetgen.h"
#include "paint_util.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace gen {

namespace {

// Blank canvas for the sprites drawn with QPainter. A new QImage has undefined pixels, so the fill
// is required; the premultiplied format is the one QPainter blends into most efficiently.
QImage Transparent(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Reflects a path about the vertical line x = axis_x, so symmetric parts need only their left half
// written out.
QPainterPath Mirrored(const QPainterPath& half, double axis_x)
{
    QTransform t;
    // QTransform applies the operation added last first: x is negated, then shifted. With axis
    // 128, x = 10 becomes -10 and then 246.
    t.translate(2 * axis_x, 0);
    t.scale(-1, 1);
    return t.map(half);
}

} // namespace

// Paints in a fixed 256 by 256 design space, nose up and symmetric about x = 128; the caller sets
// scale and antialiasing beforehand. Parts go on from back to front, so moving a block changes
// what hides what. The painter's state is saved and restored around it all.
void Paint_sparrow(QPainter& p, const Sparrow_style& style)
{
    p.save();
    const QColor outline(0x05, 0x3d, 0x4c);

    // Engine glow behind the ship.
    for (int side : {-1, 1}) {
        // The centres at x = 113 and 143 match the middles of the two nozzles drawn later.
        QRadialGradient glow(QPointF(128 + side * 15, 236), 22);
        glow.setColorAt(0, QColor(255, 255, 255, 240));
        glow.setColorAt(0.35, QColor(120, 240, 255, 200));
        // Alpha zero at the outer stop lets the glow melt into the transparent background.
        glow.setColorAt(1, QColor(0, 180, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(128 + side * 15, 238), 18, 22);
    }

    // Wings: swept back like a bird's, with feathered trailing edges.
    QPainterPath wing;
    // Left wing only, beginning at the root under the fuselage; the right one is its mirror image.
    wing.moveTo(116, 104);
    wing.cubicTo(90, 118, 40, 140, 10, 176);
    wing.lineTo(8, 186);
    wing.lineTo(30, 182);
    wing.lineTo(38, 192);
    wing.lineTo(56, 184);
    wing.lineTo(66, 196);
    wing.lineTo(84, 186);
    wing.lineTo(112, 196);
    wing.closeSubpath();
    // The gradient is fixed in painter coordinates and is not mirrored with the path. The point
    // (60, 150) sits at 0.28 along it, its mirror (196, 150) at 0.87, so the right wing comes out
    // darker.
    QLinearGradient wing_fill(QPointF(60, 130), QPointF(80, 195));
    wing_fill.setColorAt(0, QColor(0x9b, 0xf8, 0xff));
    wing_fill.setColorAt(0.35, QColor(0x1e, 0xd2, 0xea));
    wing_fill.setColorAt(1, QColor(0x08, 0x7f, 0x9a));
    // Round joins keep the sharp feather tips from growing long mitred points.
    p.setPen(QPen(outline, style.outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(wing_fill);
    p.drawPath(wing);
    p.drawPath(Mirrored(wing, 128));
    // Leading-edge stripe and panel lines.
    QPainterPath stripe;
    stripe.moveTo(114, 110);
    stripe.cubicTo(88, 124, 44, 146, 16, 178);
    // Without this the wing gradient would fill the area between the open curve's ends.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 210), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(stripe);
    p.drawPath(Mirrored(stripe, 128));
    if (style.panel_lines) {
        p.setPen(QPen(QColor(0x06, 0x5a, 0x6e, 200), 1.6));
        for (const QLineF& l : {QLineF(100, 130, 70, 186), QLineF(82, 138, 48, 182), QLineF(64, 148, 32, 180)}) {
            p.drawLine(l);
            // The same reflection as Mirrored(), done by hand for a line: x = 100 goes to 156.
            p.drawLine(QLineF(256 - l.x1(), l.y1(), 256 - l.x2(), l.y2()));
        }
    }

    // Tail fins.
    QPainterPath fin;
    fin.moveTo(116, 196);
    fin.lineTo(84, 232);
    fin.lineTo(92, 240);
    fin.lineTo(118, 224);
    fin.closeSubpath();
    // The stripe and panel lines changed the pen, so the outline is set again; it then also serves
    // the nozzles and the fuselage.
    p.setPen(QPen(outline, style.outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x0b, 0x9c, 0xb8));
    p.drawPath(fin);
    p.drawPath(Mirrored(fin, 128));

    // Engine nozzles.
    p.setBrush(QColor(0x2a, 0x34, 0x3c));
    // Painted before the fuselage, which covers their inner edges.
    p.drawRoundedRect(QRectF(104, 214, 18, 20), 4, 4);
    p.drawRoundedRect(QRectF(134, 214, 18, 20), 4, 4);

    // Fuselage.
    QPainterPath body;
    // One closed outline, down the right side and up the left, so no seam runs along the middle.
    // Both sides are written out: a change to one point needs its partner at 256 - x, as with 142
    // and 114.
    body.moveTo(128, 12);
    body.cubicTo(142, 30, 150, 90, 148, 140);
    body.cubicTo(147, 180, 142, 212, 136, 228);
    body.lineTo(120, 228);
    body.cubicTo(114, 212, 109, 180, 108, 140);
    body.cubicTo(106, 90, 114, 30, 128, 12);
    // Both ends share the same y, so colour varies across the hull alone; the bright stop near the
    // middle makes it look round.
    QLinearGradient body_fill(QPointF(108, 0), QPointF(148, 0));
    body_fill.setColorAt(0, QColor(0x0c, 0x92, 0xad));
    body_fill.setColorAt(0.45, QColor(0xa8, 0xfa, 0xff));
    body_fill.setColorAt(1, QColor(0x0a, 0x86, 0xa0));
    p.setBrush(body_fill);
    p.drawPath(body);
    // Dorsal stripe.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawRoundedRect(QRectF(125, 130, 6, 80), 3, 3);
    p.setBrush(QColor(0x05, 0x3d, 0x4c, 180));
    p.drawRect(QRectF(112, 150, 32, 3));
    p.drawRect(QRectF(113, 186, 30, 3));

    // Canopy.
    QRadialGradient glass(QPointF(122, 70), 40);
    glass.setColorAt(0, QColor(0x9a, 0xd8, 0xff));
    glass.setColorAt(0.4, QColor(0x1f, 0x4e, 0x8c));
    glass.setColorAt(1, QColor(0x08, 0x16, 0x33));
    // Slightly thinner than the other outlines. This needs style.outline above 0.5: a pen width of
    // zero means a one-pixel line in Qt, whatever the scale.
    p.setPen(QPen(outline, style.outline - 0.5));
    p.setBrush(glass);
    p.drawEllipse(QPointF(128, 86), 11, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(124, 74), 3, 9);

    // Wing-tip lights.
    p.setBrush(QColor(255, 80, 80));
    p.drawEllipse(QPointF(13, 180), 4, 4);
    p.setBrush(QColor(80, 255, 120));
    p.drawEllipse(QPointF(243, 180), 4, 4);
    p.restore();
}

namespace {

// The player's ship at the requested size.
QImage Draw_sparrow(int size)
{
    QImage img = Transparent(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling the painter redraws the shapes at the target size, so 512 gives outlines twice as
    // thick and still sharp, not an enlarged bitmap.
    p.scale(size / 256.0, size / 256.0);
    Paint_sparrow(p);
    return img;
}

// The enemy fighter, nose down (it flies towards the player): dark hull, crimson claws that
// carry its guns, a glowing red eye.
QImage Draw_enemy_ship()
{
    // Coordinates here are final pixels, symmetric about x = 64. The order is glow, claws, guns,
    // hull, eye, each covering part of what lies beneath.
    QImage img = Transparent(128, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(0x1a, 0x06, 0x08);

    // Engine glow at the rear (top).
    for (double x : {54.0, 74.0}) {
        QRadialGradient glow(QPointF(x, 10), 12);
        glow.setColorAt(0, QColor(255, 230, 160, 240));
        glow.setColorAt(0.4, QColor(255, 110, 30, 190));
        glow.setColorAt(1, QColor(255, 40, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(x, 9), 9, 11);
    }

    QPainterPath claw;
    // Left claw, from its root at the hull round to the tip and back.
    claw.moveTo(48, 30);
    claw.lineTo(14, 16);
    claw.lineTo(5, 28);
    claw.lineTo(12, 62);
    claw.lineTo(10, 100);
    claw.lineTo(20, 106);
    claw.lineTo(28, 80);
    claw.lineTo(50, 68);
    claw.closeSubpath();
    // As with the player's wings, the gradient is not mirrored: (20, 60) falls at 0.48 and its
    // mirror (108, 60) at 0.86, so the right claw is darker.
    QLinearGradient red(QPointF(8, 20), QPointF(40, 100));
    red.setColorAt(0, QColor(0xe0, 0x3a, 0x34));
    red.setColorAt(0.5, QColor(0xa3, 0x16, 0x1c));
    red.setColorAt(1, QColor(0x5c, 0x08, 0x10));
    p.setPen(QPen(outline, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(red);
    p.drawPath(claw);
    p.drawPath(Mirrored(claw, 64));
    // Gun barrels at the claw tips.
    p.setBrush(QColor(0x2b, 0x2f, 0x36));
    p.drawRoundedRect(QRectF(11, 92, 6, 24), 2, 2);
    // Mirror of the barrel above: its right edge at 17 becomes a left edge at 128 - 17 = 111.
    p.drawRoundedRect(QRectF(111, 92, 6, 24), 2, 2);
    // Claw panel lines.
    p.setPen(QPen(QColor(0x3a, 0x04, 0x08, 200), 1.3));
    for (const QLineF& l : {QLineF(16, 24, 44, 38), QLineF(12, 44, 46, 52), QLineF(14, 70, 30, 74)}) {
        p.drawLine(l);
        p.drawLine(QLineF(128 - l.x1(), l.y1(), 128 - l.x2(), l.y2()));
    }

    // Hull.
    QPainterPath hull;
    // Starts at the nose, which points down the image. The hull is painted over the claws to close
    // the joints with them.
    hull.moveTo(64, 124);
    hull.lineTo(78, 94);
    hull.lineTo(84, 44);
    hull.lineTo(74, 12);
    hull.lineTo(54, 12);
    hull.lineTo(44, 44);
    hull.lineTo(50, 94);
    hull.closeSubpath();
    QLinearGradient metal(QPointF(44, 0), QPointF(84, 0));
    metal.setColorAt(0, QColor(0x2e, 0x32, 0x3a));
    metal.setColorAt(0.5, QColor(0x8a, 0x90, 0x9c));
    metal.setColorAt(1, QColor(0x26, 0x29, 0x30));
    p.setPen(QPen(outline, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(metal);
    p.drawPath(hull);
    p.setPen(QPen(QColor(0x1c, 0x1e, 0x24), 1.4));
    p.drawLine(QLineF(50, 40, 78, 40));
    p.drawLine(QLineF(52, 96, 76, 96));
    p.drawLine(QLineF(64, 100, 64, 120));

    // The red eye (cockpit).
    QRadialGradient eye(QPointF(64, 70), 14);
    // The hot spot sits just below the middle of the ellipse, and the dark outer stop gives the
    // eye a rim.
    eye.setColorAt(0, QColor(255, 235, 200));
    eye.setColorAt(0.3, QColor(255, 60, 40));
    eye.setColorAt(1, QColor(90, 0, 0));
    p.setPen(QPen(outline, 2));
    p.setBrush(eye);
    p.drawEllipse(QPointF(64, 68), 8, 14);
    return img;
}

// A lumpy rock lit from the upper left, with craters.
QImage Draw_asteroid()
{
    // Works per pixel instead of with QPainter: radius() gives the outline, height() the relief,
    // and the slope of the relief bends the normal of a ball that is then lit.
    const int S = 128;
    const Noise n(1414);
    Rng rng(1415);
    struct Pit {
        // Crater centre and rim radius in pixels.
        double x, y, r;
    };
    std::vector<Pit> pits;
    for (int i = 0; i < 14; ++i)
        pits.push_back({rng.range(22, 106), rng.range(22, 106), rng.range(4, 13)});
    // Outline radius in a given direction, about 50 pixels. Sampling the noise along a circle
    // makes the outline close without a step where atan2 jumps from Pi to -Pi.
    auto radius = [&](double ang) {
        const Vec3 q(std::cos(ang) * 1.3, std::sin(ang) * 1.3, 0.7);
        return 50 * (1 + 0.16 * n.fbm(q, 4) + 0.04 * n.fbm(q * 5, 2));
    };
    // Surface relief at a pixel: broad noise plus every crater in reach. Overlapping craters add
    // up.
    auto height = [&](double x, double y) {
        double h = 0.35 * n.fbm(Vec3(x / 28, y / 28, 3.3), 5);
        for (const Pit& c : pits) {
            // Distance in crater radii; radii start at 4, so the division is sound.
            const double d = std::hypot(x - c.x, y - c.y) / c.r;
            if (d < 1.4)
                h += (d < 1 ? (d * d - 1) * 0.5 : 0) + 0.18 * std::exp(-((d - 1) / 0.2) * ((d - 1) / 0.2));
        }
        return h;
    };
    // Points from the surface to the light. Negative y is up in image coordinates, and positive z
    // faces the viewer.
    const Vec3 light = Vec3(-0.6, -0.65, 0.55).normalized();
    QImage img(S, S, QImage::Format_ARGB32);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const double dx = x + 0.5 - 64, dy = y + 0.5 - 64;
            const double dist = std::hypot(dx, dy);
            const double r = radius(std::atan2(dy, dx));
            // Gives a one-pixel soft edge: 0.5 exactly on the outline, 0 half a pixel outside it
            // and 1 half a pixel inside.
            const double alpha = Clamp01(r - dist + 0.5);
            if (alpha <= 0) {
                img.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            // Dividing by the local radius stretches the ball to fit the lumpy outline, so u and v
            // reach length 1 right at the edge.
            const double u = dx / r, v = dy / r;
            // Edge pixels can lie just outside the outline, where the root would be of a negative
            // number. The floor of 0.05 prevents that and keeps the normal turned slightly to the
            // viewer.
            const double nz = std::sqrt(std::max(0.05, 1 - u * u - v * v));
            // Central difference over two pixels, with the factor 3 exaggerating the relief.
            // Subtracting the slope tilts the normal away from rising ground.
            const double hx = (height(x + 1, y) - height(x - 1, y)) * 3;
            const double hy = (height(x, y + 1) - height(x, y - 1)) * 3;
            const Vec3 normal = Vec3(u - hx, v - hy, nz).normalized();
            const double lambert = std::max(0.0, normal.dot(light));
            const double tone = 0.5 + 0.5 * n.fbm(Vec3(x / 18.0, y / 18.0, 9.1), 4);
            const Rgb rock = Mix(Rgb(0.34, 0.29, 0.25), Rgb(0.60, 0.54, 0.47), tone);
            // The 0.22 is ambient light, which keeps the shadow side from going black.
            const Rgb c = rock * (0.22 + 0.95 * lambert);
            img.setPixel(x, y, To_qrgb(c, alpha));
        }
    return img;
}

// A white core inside a glow of the given colour; the shape lies entirely in the alpha channel.
QImage Draw_bullet(const Rgb& colour)
{
    const int S = 16;
    QImage img(S, S, QImage::Format_ARGB32);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // The centre falls between pixels 7 and 8, so the sprite is symmetric; d = 1 is the
            // middle of each side.
            const double d = std::hypot(x + 0.5 - 8, y + 0.5 - 8) / 8.0;
            const double core = Smoothstep(0.55, 0.25, d);
            // On its own the Gaussian would still be 0.11 at d = 1 and show the square's border,
            // so a second factor takes it to zero there.
            const double halo = std::exp(-d * d * 2.2) * Smoothstep(1.0, 0.85, d);
            const Rgb c = Mix(colour, Rgb(1, 1, 1), core);
            // The gain of 1.5 with the clamp keeps the middle fully opaque out to about d = 0.43.
            img.setPixel(x, y, To_qrgb(c, Clamp01(halo * 1.5)));
        }
    return img;
}

// The cargo package: an amber crate with dark edges, cross straps and a green status light.
QImage Draw_package()
{
    QImage img = Transparent(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a 4 pixel margin. Insetting it by 6 gives the amber panel, 10 to 54, and leaves a
    // dark frame around it.
    const QRectF box(4, 4, 56, 56);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2e, 0x34));
    p.drawRoundedRect(box, 9, 9);
    QLinearGradient amber(QPointF(10, 10), QPointF(54, 54));
    amber.setColorAt(0, QColor(0xff, 0xc6, 0x4a));
    amber.setColorAt(0.55, QColor(0xf0, 0x96, 0x1e));
    amber.setColorAt(1, QColor(0xb8, 0x62, 0x0c));
    p.setBrush(amber);
    p.drawRoundedRect(box.adjusted(6, 6, -6, -6), 4, 4);
    // Cross straps.
    p.setPen(QPen(QColor(0x3a, 0x2a, 0x16), 4, Qt::SolidLine, Qt::FlatCap));
    // Keeps the ends of the wide straps from spilling onto the frame.
    p.setClipRect(box.adjusted(6, 6, -6, -6));
    p.drawLine(QLineF(10, 10, 54, 54));
    p.drawLine(QLineF(54, 10, 10, 54));
    // The bolts are centred on the panel's corners, so with the clip still on three quarters of
    // each would be lost.
    p.setClipping(false);
    // Centre emblem.
    p.setPen(QPen(QColor(0x2b, 0x2e, 0x34), 2));
    p.setBrush(QColor(0x2e, 0xd8, 0xf0));
    // Covers the place where the straps cross.
    p.drawEllipse(QPointF(32, 32), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(30, 30), 2.5, 2.5);
    // Corner bolts.
    p.setBrush(QColor(0x9a, 0xa0, 0xaa));
    for (const QPointF& b : {QPointF(10, 10), QPointF(54, 10), QPointF(10, 54), QPointF(54, 54)})
        p.drawEllipse(b, 2.4, 2.4);
    // Status light with a glow.
    QRadialGradient glow(QPointF(51, 32), 7);
    glow.setColorAt(0, QColor(200, 255, 200, 255));
    glow.setColorAt(0.4, QColor(60, 230, 90, 230));
    glow.setColorAt(1, QColor(20, 200, 60, 0));
    p.setBrush(glow);
    // Reaches x = 57 and so overlaps the dark frame, which is why it is painted after it.
    p.drawEllipse(QPointF(51, 32), 6, 6);
    // Top highlight.
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
    return img;
}

// Nose up and symmetric about x = 64, drawn from the flame forward so that each part hides the
// joint of the one before.
QImage Draw_rocket()
{
    QImage img = Transparent(128, 256);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(0x22, 0x26, 0x30);
    // Flame.
    QPainterPath flame;
    flame.moveTo(50, 206);
    // The top of the flame ends up behind the nozzle; the gradient runs down to full transparency
    // at the tip.
    flame.cubicTo(46, 226, 56, 240, 64, 254);
    flame.cubicTo(72, 240, 82, 226, 78, 206);
    flame.closeSubpath();
    QLinearGradient fire(QPointF(0, 206), QPointF(0, 254));
    fire.setColorAt(0, QColor(255, 255, 220));
    fire.setColorAt(0.3, QColor(255, 210, 60));
    fire.setColorAt(0.7, QColor(255, 110, 20, 200));
    fire.setColorAt(1, QColor(255, 60, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fire);
    p.drawPath(flame);
    // Fins.
    QPainterPath fin;
    fin.moveTo(36, 140);
    fin.cubicTo(20, 160, 14, 190, 16, 214);
    fin.lineTo(38, 196);
    fin.closeSubpath();
    // This outline pen stays in use for the nozzle and the body as well.
    p.setPen(QPen(outline, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xd8, 0x2c, 0x2c));
    p.drawPath(fin);
    p.drawPath(Mirrored(fin, 64));
    // Nozzle.
    p.setBrush(QColor(0x55, 0x5c, 0x68));
    QPolygonF nozzle;
    // The top edge at 192 lies above the body's lower edge at 196, so the body overlaps it and no
    // gap appears.
    nozzle << QPointF(46, 192) << QPointF(82, 192) << QPointF(86, 208) << QPointF(42, 208);
    p.drawPolygon(nozzle);
    // Body.
    QPainterPath body;
    body.moveTo(64, 6);
    body.cubicTo(92, 30, 96, 80, 92, 196);
    body.lineTo(36, 196);
    body.cubicTo(32, 80, 36, 30, 64, 6);
    // The brightest stop falls at x = 58, left of the centre line, so the light seems to come from
    // the left.
    QLinearGradient metal(QPointF(34, 0), QPointF(94, 0));
    metal.setColorAt(0, QColor(0xb4, 0xbb, 0xc6));
    metal.setColorAt(0.4, QColor(0xfb, 0xfc, 0xff));
    metal.setColorAt(1, QColor(0x8a, 0x92, 0x9e));
    p.setBrush(metal);
    p.drawPath(body);
    // Red nose cone (the body clipped above a curve).
    p.save();
    // Clipping lets plain rectangles take the curved sides of the hull: the nose down to y = 52
    // and the blue band at 164 to 174.
    p.setClipPath(body);
    p.setBrush(QColor(0xe0, 0x34, 0x30));
    p.drawRect(QRectF(0, 0, 128, 52));
    p.setBrush(QColor(0x2a, 0x5d, 0xb8));
    p.drawRect(QRectF(0, 164, 128, 10));
    p.restore();
    // The restore brought the metal brush back. Filling again would paint over the nose and the
    // band; this pass just renews the outline they partly covered.
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    // Window.
    QRadialGradient glass(QPointF(58, 88), 18);
    glass.setColorAt(0, QColor(0xb8, 0xe8, 0xff));
    glass.setColorAt(0.5, QColor(0x2d, 0x7f, 0xd0));
    glass.setColorAt(1, QColor(0x0c, 0x2a, 0x5c));
    p.setPen(QPen(QColor(0x6c, 0x74, 0x80), 5));
    p.setBrush(glass);
    p.drawEllipse(QPointF(64, 96), 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawEllipse(QPointF(58, 90), 4, 3);
    // Rivets.
    p.setBrush(QColor(0x7a, 0x82, 0x8e));
    // Five rivets at x = 44 to 84, centred on the axis.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(44 + i * 10, 140), 1.6, 1.6);
    // Centre fin seen edge-on.
    p.setPen(QPen(outline, 2));
    p.setBrush(QColor(0xb0, 0x20, 0x20));
    p.drawRoundedRect(QRectF(61, 170, 6, 42), 3, 3);
    return img;
}

// A puff of smoke: round billows, each lit from the upper left, their edges frayed by noise.
QImage Draw_smoke()
{
    // Each pixel is tested against a set of overlapping balls: coverage from all of them sets the
    // alpha, while the nearest to the viewer sets the shading.
    const int S = 128;
    const Noise n(1616);
    Rng rng(1617);
    struct Puff {
        double x, y, r;
    };
    std::vector<Puff> puffs;
    for (int i = 0; i < 13; ++i) {
        // The first puff is the large one in the middle, at distance 0; the others are scattered
        // around it so that the cloud has no hole.
        const double a = rng.range(0, 2 * Pi), d = i == 0 ? 0 : rng.range(14, 34);
        // The factor 0.85 squashes the ring of puffs vertically. Sideways they reach at most 34 +
        // 22 = 56 pixels from x = 64, which leaves 8 pixels of margin.
        puffs.push_back({64 + std::cos(a) * d, 66 + std::sin(a) * d * 0.85, i == 0 ? 30 : rng.range(13, 22)});
    }
    const Vec3 light = Vec3(-0.5, -0.6, 0.65).normalized();
    QImage img(S, S, QImage::Format_ARGB32);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Shifts the sample point instead of the puffs, which frays all their edges; x and y
            // use different noise slices so the shift is not along one diagonal.
            const double jx = 3 * n.fbm(Vec3(x / 10.0, y / 10.0, 2.5), 3), jy = 3 * n.fbm(Vec3(x / 10.0, y / 10.0, 7.5), 3);
            double cover = 0, shade = 0, best = -1;
            for (const Puff& pf : puffs) {
                const double u = (x + 0.5 + jx - pf.x) / pf.r, v = (y + 0.5 + jy - pf.y) / pf.r;
                const double d2 = u * u + v * v;
                // Depth inside the rim in pixels, divided by 3, so the soft edge is equally wide
                // for every puff size. With radius 30, a point 28.5 from the centre gets 0.5.
                const double c = Clamp01((1 - std::sqrt(d2)) * pf.r / 3.0);
                if (c <= 0)
                    continue;
                // Taking the maximum, not the sum, keeps overlaps from showing as denser patches.
                cover = std::max(cover, c);
                // The front-most billow (largest height on its sphere) decides the light.
                const double hgt = std::sqrt(std::max(0.0, 1 - d2)) * pf.r + pf.r * 0.2;
                if (hgt > best) {
                    best = hgt;
                    shade = std::max(0.0, Vec3(u, v, std::sqrt(std::max(0.0, 1 - d2))).normalized().dot(light));
                }
            }
            if (cover <= 0) {
                img.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            const double grain = 0.04 * n.fbm(Vec3(x / 5.0, y / 5.0, 4.2), 3);
            // Shadow sits at 0.42 and full light at 0.92, before the grain.
            const double v = 0.42 + 0.5 * shade + grain;
            // Alpha stops at 0.88, so even the thickest smoke lets some background through; the
            // blue channel is raised by 3% for a cool tone.
            img.setPixel(x, y, To_qrgb(Rgb(v, v, v * 1.03), cover * 0.88));
        }
    return img;
}

// "vexmoor", the game's own emoji: a violet face with a sly smirk and a golden crescent moon.
QImage Draw_vexmoor()
{
    QImage img = Transparent(128, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2c, 0x0e, 0x5c);
    // Centred up and left of the face, so the lower right falls into shadow.
    QRadialGradient face(QPointF(52, 44), 74);
    face.setColorAt(0, QColor(0xd2, 0xb4, 0xff));
    face.setColorAt(0.45, QColor(0x95, 0x5c, 0xf0));
    face.setColorAt(1, QColor(0x4d, 0x1f, 0xa6));
    p.setPen(QPen(ink, 4));
    p.setBrush(face);
    p.drawEllipse(QPointF(64, 66), 56, 56);
    // Crescent moon on the forehead.
    QPainterPath moon, bite;
    moon.addEllipse(QPointF(64, 32), 13, 13);
    // The moon is a disc with this smaller disc cut out; its offset to the upper right decides
    // where the crescent opens.
    bite.addEllipse(QPointF(70, 27), 11, 11);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 2));
    p.setBrush(QColor(0xff, 0xd2, 0x3f));
    p.drawPath(moon.subtracted(bite));
    // Eyes: the left one half-lidded, the right one wide under a raised brow.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(44, 62), 11, 12);
    p.drawEllipse(QPointF(84, 60), 11, 14);
    p.setBrush(ink);
    // Both pupils sit right of their eye's centre, so the face glances sideways.
    p.drawEllipse(QPointF(47, 65), 5.5, 6);
    p.drawEllipse(QPointF(87, 62), 6, 7);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(89, 59), 2, 2);
    // Heavy lid over the left eye.
    QPainterPath lid;
    // Has to follow the eye, whose upper half it hides. The curve peaks at y = 50, exactly the top
    // of the eye, and is 2 pixels wider on each side.
    lid.moveTo(31, 62);
    lid.cubicTo(34, 46, 56, 46, 57, 62);
    lid.closeSubpath();
    p.setBrush(QColor(0x7a, 0x42, 0xd8));
    p.drawPath(lid);
    p.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(31, 62, 57, 61));
    // Brows.
    p.drawLine(QLineF(32, 44, 56, 48));
    QPainterPath brow;
    brow.moveTo(72, 42);
    brow.quadTo(84, 32, 98, 40);
    // An open path would otherwise be filled with the lid's violet. The mouth relies on this
    // setting too.
    p.setBrush(Qt::NoBrush);
    p.drawPath(brow);
    // Smirk.
    QPainterPath mouth;
    mouth.moveTo(42, 92);
    // The right end lies 10 pixels higher than the left, which makes the smile lopsided; the short
    // stroke after it marks the cheek there.
    mouth.cubicTo(58, 98, 76, 96, 90, 82);
    p.setPen(QPen(ink, 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(mouth);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(88, 78, 93, 86));
    // Gloss.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QPointF(40, 30), 16, 9);
    return img;
}

} // namespace

std::vector<Picture> Sprite_pictures()
{
    // Entries need a function without arguments, so those that take a size or a colour are wrapped
    // in lambdas. One drawing function thus serves two files.
    return {
        {"starfreight/sparrow_cyan_256.png", Kind::Png, [] { return Draw_sparrow(256); }},
        {"starfreight/sparrow_cyan_hires.png", Kind::Png, [] { return Draw_sparrow(512); }},
        {"shmup/enemyShip.png", Kind::Png, Draw_enemy_ship},
        {"shmup/asteroid.png", Kind::Png, Draw_asteroid},
        {"shmup/bullet_orange.png", Kind::Png, [] { return Draw_bullet(Rgb(1.0, 0.55, 0.08)); }},
        {"shmup/bullet_purple.png", Kind::Png, [] { return Draw_bullet(Rgb(0.72, 0.30, 1.0)); }},
        {"shmup/package64.png", Kind::Png, Draw_package},
        {"rocket.png", Kind::Png, Draw_rocket},
        {"smoke.png", Kind::Png, Draw_smoke},
        {"vexmoor.png", Kind::Png, Draw_vexmoor},
    };
}

} // namespace gen
