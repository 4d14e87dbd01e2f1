// The contact sheet: every picture at a glance. Planet maps are shown flat and wrapped on a
// lit sphere as the delivery game shows them; sprites over a checkerboard (to show their
// transparency) and at the size the game draws them; the telescope picture with the puzzle's
// 99-pixel grid.
#include "assetgen.h"
#include "paint_util.h"

#include <QFont>
#include <QPainter>

#include <cmath>

namespace gen {

namespace {

// Works backwards from the screen: each pixel centre becomes a point on the unit disc, that point
// is lifted onto the front of the sphere, and its latitude and longitude pick the colour from the
// map. Only the half of the map facing the viewer shows. With lit false the map colours are used
// unshaded.
QImage Sphere_view(const QImage& map, int diameter, bool lit)
{
    QImage img(diameter, diameter, QImage::Format_ARGB32);
    // Points from the sphere towards the light, which stands up, to the left and in front; y
    // counts upwards here, unlike image rows.
    const Vec3 light = Vec3(-0.55, 0.45, 0.70).normalized();
    const double r = diameter / 2.0;
    for (int y = 0; y < diameter; ++y)
        for (int x = 0; x < diameter; ++x) {
            const double nx = (x + 0.5 - r) / r, ny = (r - y - 0.5) / r;
            const double d2 = nx * nx + ny * ny;
            // Fades the rim over one pixel: the value is the distance inside the edge in pixels,
            // plus a half. With a diameter of 150 (r = 75), a pixel centre 75.25 from the middle
            // gets 0.25, and one at 75.5 or beyond stays transparent.
            const double cover = Clamp01((1 - std::sqrt(d2)) * r + 0.5);
            if (cover <= 0) {
                img.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            // Rim pixels that are only partly covered can have d2 above 1; without the max the
            // root would be NaN there.
            const double nz = std::sqrt(std::max(0.0, 1 - d2));
            const double lat = std::asin(std::clamp(ny, -1.0, 1.0));
            // Runs from 0 at the middle column to a quarter turn either way at the rim.
            const double lon = std::atan2(nx, nz);
            Rgb c = Sample_equirect(map, lat, lon);
            if (lit)
                c = c * (0.12 + 0.95 * std::max(0.0, Vec3(nx, ny, nz).dot(light)));
            img.setPixel(x, y, To_qrgb(c, cover));
        }
    return img;
}

void Checkerboard(QPainter& p, const QRect& r)
{
    // The save and restore keep the clip from leaking into what the caller draws next; the clip
    // trims squares that would overhang r.
    p.save();
    p.setClipRect(r);
    const int s = 10;
    for (int y = r.top(); y < r.bottom(); y += s)
        for (int x = r.left(); x < r.right(); x += s)
            p.fillRect(QRect(x, y, s, s), (((x - r.left()) / s + (y - r.top()) / s) % 2) ? QColor(0x9a, 0x9a, 0x9a)
                                                                                         : QColor(0xd8, 0xd8, 0xd8));
    p.restore();
}

QString Describe(const Sheet_entry& e)
{
    return QStringLiteral("%1 x %2 %3").arg(e.image.width()).arg(e.image.height()).arg(e.kind == Kind::Jpeg ? "JPEG" : "PNG");
}

// Size the game draws a sprite at (the longer side), for the in-game preview.
int Game_size(const QString& name)
{
    // The tests run in order and the first match wins, so a name holding both "package" and
    // "asteroid" gives 32.
    if (name.contains("package"))
        return 32;
    if (name.contains("bullet"))
        return 16;
    if (name.contains("asteroid"))
        return 48;
    if (name.contains("vexmoor"))
        return 48;
    return 64;
}

} // namespace

QImage Draw_contact_sheet(const std::vector<Sheet_entry>& entries)
{
    // These point into entries, which must stay unchanged while the sheet is drawn. The kind is
    // tested first, so a JPEG lands among the planets whatever its name.
    std::vector<const Sheet_entry*> planets, sprites, big;
    for (const Sheet_entry& e : entries) {
        if (e.kind == Kind::Jpeg)
            planets.push_back(&e);
        else if (e.name.contains("telescope") || e.name.endsWith("spaceship"))
            big.push_back(&e);
        else
            sprites.push_back(&e);
    }
    const int width = 1640;
    const int planet_h = 190, planet_w = 410;
    // Rounds up to whole rows: 5 planets give (5 + 3) / 4 = 2 rows, none give 0.
    const int planet_rows = int(planets.size() + 3) / 4;
    const int sprite_w = 328, sprite_h = 230;
    const int sprite_rows = int(sprites.size() + 4) / 5;
    const int big_h = 460;
    // Has to agree with the steps of y0 below, or the lower bands fall off the sheet. With 8
    // planets and 10 sprites: 60 + 380 + 20 + 460 + 20 + 460 = 1400.
    const int height = 60 + planet_rows * planet_h + 20 + sprite_rows * sprite_h + 20 + big_h;

    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x14, 0x17, 0x1f));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(24);
    title.setBold(true);
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(14);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 10, width - 40, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Starfreight asset archive: %1 pictures").arg(entries.size()));

    int y0 = 60;
    for (size_t i = 0; i < planets.size(); ++i) {
        const Sheet_entry& e = *planets[i];
        // Fills four columns row by row: planet 5 goes to column 1 of row 1, at cx = 420, cy =
        // 250.
        const int cx = int(i % 4) * planet_w + 10, cy = y0 + int(i / 4) * planet_h;
        // The sun gives off its own light, so it gets no dark side.
        const bool lit = !e.name.endsWith("celestial_sun");
        p.drawImage(QPoint(cx, cy + 10), Sphere_view(e.image, 150, lit));
        p.drawImage(QRect(cx + 160, cy + 10, 240, 120), e.image);
        p.setFont(label);
        p.setPen(Qt::white);
        p.drawText(QRect(cx + 160, cy + 134, 240, 20), Qt::AlignLeft, e.name);
        p.setFont(small);
        p.setPen(QColor(0xa0, 0xa8, 0xb8));
        p.drawText(QRect(cx + 160, cy + 154, 240, 18), Qt::AlignLeft, Describe(e));
    }
    y0 += planet_rows * planet_h + 20;

    for (size_t i = 0; i < sprites.size(); ++i) {
        const Sheet_entry& e = *sprites[i];
        const int cx = int(i % 5) * sprite_w + 10, cy = y0 + int(i / 5) * sprite_h;
        const QRect box(cx, cy, 180, 180);
        Checkerboard(p, box);
        // The whole sprite fits the box with its proportions kept.
        QSize fit = e.image.size().scaled(box.size(), Qt::KeepAspectRatio);
        if (e.image.width() <= 32)
            fit = e.image.size() * (160 / e.image.width()); // tiny sprites blown up to see them
        // The smaller size is centred, so the checkerboard shows evenly around it.
        p.drawImage(QRect(box.center().x() - fit.width() / 2, box.center().y() - fit.height() / 2, fit.width(), fit.height()),
                    e.image);
        // In-game size over space.
        const QRect game(cx + 190, cy, 120, 180);
        p.fillRect(game, QColor(0x02, 0x03, 0x0a));
        const int gs = Game_size(e.name);
        // Fitting into a square makes the longer side gs: a 96 x 48 sprite at 48 becomes 48 x 24.
        const QSize gsz = e.image.size().scaled(QSize(gs, gs), Qt::KeepAspectRatio);
        p.drawImage(QRect(game.center().x() - gsz.width() / 2, game.center().y() - gsz.height() / 2, gsz.width(),
                          gsz.height()),
                    e.image);
        p.setFont(label);
        p.setPen(Qt::white);
        p.drawText(QRect(cx, cy + 184, 320, 20), Qt::AlignLeft, e.name);
        p.setFont(small);
        p.setPen(QColor(0xa0, 0xa8, 0xb8));
        p.drawText(QRect(cx, cy + 204, 320, 18), Qt::AlignLeft,
                   Describe(e) + QStringLiteral(", in game %1 px").arg(gs));
    }
    y0 += sprite_rows * sprite_h + 20;

    for (size_t i = 0; i < big.size(); ++i) {
        const Sheet_entry& e = *big[i];
        // This band is a single row that doesn't wrap; the sheet's width holds three pictures.
        const int cx = 10 + int(i) * 520;
        const QRect box(cx, y0, 400, 400);
        p.drawImage(box, e.image);
        if (e.name.contains("telescope")) {
            // The puzzle's 4 x 4 grid of 99-pixel tiles.
            const double k = 400.0 / e.image.width();
            p.setPen(QPen(QColor(255, 255, 0, 160), 1));
            for (int t = 0; t <= 4; ++t) {
                p.drawLine(QPointF(cx + t * 99 * k, y0), QPointF(cx + t * 99 * k, y0 + 396 * k));
                p.drawLine(QPointF(cx, y0 + t * 99 * k), QPointF(cx + 396 * k, y0 + t * 99 * k));
            }
        }
        p.setFont(label);
        p.setPen(Qt::white);
        p.drawText(QRect(cx, y0 + 404, 500, 20), Qt::AlignLeft, e.name);
        p.setFont(small);
        p.setPen(QColor(0xa0, 0xa8, 0xb8));
        p.drawText(QRect(cx, y0 + 424, 500, 18), Qt::AlignLeft, Describe(e));
    }
    // The painter must let go of the sheet before the return hands the image over.
    p.end();
    return sheet;
}

} // namespace gen
