// The application icon for the desktop: the player's ship, tilted as if banking into a turn,
// over a rounded deep-space badge with a few stars, a distant planet and a thin cyan rim.
// Outside the badge the icon is transparent. One painting routine draws the PNGs of the fixed
// sizes and the scalable SVG, so they show the same picture.
#include "assetgen.h"
#include "noise.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace gen {

namespace {

constexpr int Frame = 256;                 // the icon's own coordinates: 256 x 256
const QRectF Badge_rect(10, 10, 236, 236); // the badge inside the frame
constexpr double Badge_radius = 52;
constexpr std::uint64_t Star_seed = 0x5f2022;

QPainterPath Badge(double inset = 0)
{
    QPainterPath badge;
    badge.addRoundedRect(Badge_rect.adjusted(inset, inset, -inset, -inset), Badge_radius - inset, Badge_radius - inset);
    return badge;
}

// Where the ship's own 256 x 256 frame goes in the icon: centred, banked 24 degrees to the
// right and scaled so that the wing tips and the nose keep clear of the rim.
QTransform Ship_placement()
{
    QTransform t;
    t.translate(130, 124);
    t.rotate(24);
    t.scale(0.8, 0.8);
    t.translate(-128, -138);
    return t;
}

// A four-pointed sparkle of a bright star: two thin crossed diamonds.
QPainterPath Sparkle(QPointF at, double arm, double waist)
{
    QPainterPath s;
    s.moveTo(at.x(), at.y() - arm);
    s.lineTo(at.x() + waist, at.y());
    s.lineTo(at.x(), at.y() + arm);
    s.lineTo(at.x() - waist, at.y());
    s.closeSubpath();
    s.moveTo(at.x() - arm, at.y());
    s.lineTo(at.x(), at.y() - waist);
    s.lineTo(at.x() + arm, at.y());
    s.lineTo(at.x(), at.y() + waist);
    s.closeSubpath();
    return s.simplified();
}

// Paints the icon into the 256 x 256 frame of the painter's coordinates. `pixels` is the size
// the result is shown at (the scalable drawing uses the full 256). From 96 pixels up it is the
// same drawing at every size; below, a frame unit is far less than a pixel, so the small stars
// are left out, the others, the sparkles and the rim get about a pixel's width at least, and
// the ship a heavier outline without its panel lines. Nothing is clipped (the SVG output knows no clip
// paths); whatever would stick out of the badge is cut to it with path operations instead.
void Paint_icon(QPainter& p, int pixels)
{
    const bool small = pixels < 96;
    const double pixel = small ? double(Frame) / pixels : 0.0; // least width of a small mark
    const QPainterPath badge = Badge();
    const QTransform ship = Ship_placement();

    // The night sky: indigo in the upper left, deepening to near black at the lower right.
    QRadialGradient sky(QPointF(84, 64), 270);
    sky.setColorAt(0, QColor(0x3e, 0x2c, 0x9c));
    sky.setColorAt(0.42, QColor(0x1d, 0x19, 0x66));
    sky.setColorAt(1, QColor(0x05, 0x07, 0x1f));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawPath(badge);

    // A faint teal nebula across the lower right.
    QRadialGradient haze(QPointF(196, 196), 120);
    haze.setColorAt(0, QColor(0x22, 0xb8, 0xd8, 80));
    haze.setColorAt(0.6, QColor(0x22, 0x70, 0xc8, 30));
    haze.setColorAt(1, QColor(0x22, 0x70, 0xc8, 0));
    p.setBrush(haze);
    p.drawPath(badge);

    // Stars: the same seeded field at every size; the small sizes keep only the brighter half,
    // each at least about a pixel across.
    Rng rng(Star_seed);
    const QPainterPath inner = Badge(12);
    for (int i = 0; i < 70; ++i) {
        const QPointF at(rng.range(16, 240), rng.range(16, 240));
        const double bright = rng.uniform();
        const double warm = rng.uniform();
        if (!inner.contains(at) || (small && bright < 0.55))
            continue;
        const double r = std::max(0.5 + 1.5 * bright * bright, 0.55 * pixel);
        const QColor tint = warm < 0.2 ? QColor(255, 226, 190) : (warm < 0.45 ? QColor(190, 220, 255) : QColor(255, 255, 255));
        p.setBrush(QColor(tint.red(), tint.green(), tint.blue(), int(110 + 145 * bright)));
        p.drawEllipse(at, r, r);
    }

    // A ringless gas giant in the upper left corner, lit from the right; the badge cuts it.
    QPainterPath planet;
    planet.addEllipse(QPointF(34, 40), 58, 58);
    planet = planet.intersected(badge);
    QRadialGradient planet_fill(QPointF(74, 70), 92);
    planet_fill.setColorAt(0, QColor(0xff, 0xb8, 0x6a));
    planet_fill.setColorAt(0.35, QColor(0xd0, 0x5a, 0x5c));
    planet_fill.setColorAt(0.75, QColor(0x5a, 0x1e, 0x5e));
    planet_fill.setColorAt(1, QColor(0x2a, 0x10, 0x40));
    p.setBrush(planet_fill);
    p.drawPath(planet);
    if (!small) {
        // Cloud bands across the lit side.
        p.setBrush(QColor(0x3a, 0x0c, 0x30, 48));
        for (const double y : {30.0, 52.0, 70.0}) {
            QPainterPath band;
            band.addEllipse(QPointF(34, y), 70, 4.5);
            p.drawPath(band.intersected(planet));
        }
    }

    // Sparkles of three bright stars where the ship leaves the sky open.
    p.setBrush(QColor(235, 250, 255, 235));
    const struct {
        double x, y, arm;
    } sparkles[] = {{206, 208, 11}, {216, 56, 8}, {44, 150, 7}};
    for (const auto& s : sparkles)
        p.drawPath(Sparkle(QPointF(s.x, s.y), std::max(s.arm, 3 * pixel), std::max(1.3, 0.6 * pixel)));

    // The exhaust trail: a tapering cyan streak from the engines, cut at the badge.
    QPainterPath trail;
    trail.moveTo(106, 232);
    trail.cubicTo(110, 300, 122, 360, 128, 420);
    trail.cubicTo(134, 360, 146, 300, 150, 232);
    trail.closeSubpath();
    QLinearGradient trail_fill(ship.map(QPointF(128, 236)), ship.map(QPointF(128, 380)));
    trail_fill.setColorAt(0, QColor(0x9a, 0xf4, 0xff, 170));
    trail_fill.setColorAt(0.4, QColor(0x1c, 0xb8, 0xe8, 80));
    trail_fill.setColorAt(1, QColor(0x1c, 0x80, 0xe8, 0));
    p.setBrush(trail_fill);
    p.drawPath(ship.map(trail).intersected(badge));

    // A soft cyan glow that lifts the ship off the dark sky.
    QRadialGradient halo(ship.map(QPointF(128, 140)), 112);
    halo.setColorAt(0, QColor(0x40, 0xd8, 0xff, 70));
    halo.setColorAt(0.6, QColor(0x40, 0xa8, 0xff, 22));
    halo.setColorAt(1, QColor(0x40, 0xa8, 0xff, 0));
    p.setBrush(halo);
    p.drawPath(badge);

    // The ship.
    p.save();
    p.setTransform(ship, true);
    Sparrow_style style;
    if (small) {
        style.outline = 6;
        style.panel_lines = false;
    }
    Paint_sparrow(p, style);
    p.restore();

    // The rim: a thin cyan line just inside the badge's edge, over a darker one that keeps it
    // apart from light desktops.
    const double edge = std::max(1.5, 1.35 * pixel), rim = std::max(2.5, 1.1 * pixel);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x04, 0x06, 0x1a, 200), edge));
    p.drawPath(Badge(edge / 2));
    p.setPen(QPen(QColor(0x5c, 0xec, 0xff, 215), rim));
    p.drawPath(Badge(edge + rim / 2));
}

QImage Icon_image(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(double(size) / Frame, double(size) / Frame);
    Paint_icon(p, size);
    return img;
}

QByteArray Icon_svg()
{
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(Frame, Frame));
    generator.setViewBox(QRectF(0, 0, Frame, Frame));
    generator.setTitle(QStringLiteral("Starfreight"));
    generator.setDescription(QStringLiteral("Application icon of the Starfreight space game"));
    {
        QPainter p(&generator);
        p.setRenderHint(QPainter::Antialiasing);
        Paint_icon(p, Frame);
    }
    // The generator gives the drawing's size in millimetres from its resolution; an icon is
    // measured in pixels, so width and height become plain 256 like the view box.
    QString text = QString::fromUtf8(svg);
    const QRegularExpression size_attrs(QStringLiteral(R"(<svg width="[^"]*" height="[^"]*")"));
    if (!text.contains(size_attrs))
        throw std::runtime_error("the SVG generator wrote no width and height");
    text.replace(size_attrs, QStringLiteral(R"(<svg width="%1" height="%1")").arg(Frame));
    return text.toUtf8();
}

} // namespace

std::vector<Icon_file> Icon_files()
{
    std::vector<Icon_file> files;
    for (const int size : {48, 128, 256})
        files.push_back({QStringLiteral("hicolor/%1x%1/apps/starfreight.png").arg(size), Png_bytes(Icon_image(size))});
    files.push_back({QStringLiteral("hicolor/scalable/apps/starfreight.svg"), Icon_svg()});
    return files;
}

} // namespace gen
