// The application icon committed under packaging/icons: each PNG of the icon theme is an RGBA
// picture of exactly its size, transparent in the corners around the badge, with the cyan ship
// in the middle, and the scalable SVG draws the same picture as the 256 pixel PNG.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace {

const QString Icon_dir = QStringLiteral(STARFREIGHT_ICON_DIR);

QString Png_path(int size) { return Icon_dir + QStringLiteral("/hicolor/%1x%1/apps/starfreight.png").arg(size); }
QString Svg_path() { return Icon_dir + QStringLiteral("/hicolor/scalable/apps/starfreight.svg"); }

QByteArray File_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage Render_svg(const QByteArray& svg, int size)
{
    QSvgRenderer renderer(svg);
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    renderer.render(&p, QRectF(0, 0, size, size));
    return img;
}

// Mean absolute difference per channel (alpha included) of two pictures of the same size, in
// 0..255, compared premultiplied so that the colour of a transparent pixel does not count.
double Mean_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
    }
    return sum / (4.0 * x.width() * x.height());
}

// The picture moved right and down by a few pixels (what comes in at the edges is transparent).
QImage Shifted(const QImage& img, int by)
{
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(by, by, img);
    return out;
}

// A pixel of the ship's cyan hull: clearly more green and blue than red, and not dark.
bool Cyan_ish(QRgb c)
{
    return qAlpha(c) == 255 && qGreen(c) >= 110 && qBlue(c) >= 110 && qRed(c) + 50 <= std::min(qGreen(c), qBlue(c));
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void png_data();
    void png();
    void svg_document();
    void svg_matches_png_data();
    void svg_matches_png();
};

void TestIcons::png_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {48, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestIcons::png()
{
    QFETCH(int, size);
    const QByteArray bytes = File_bytes(Png_path(size));
    QVERIFY2(!bytes.isEmpty(), qPrintable(Png_path(size)));

    // PNG with 8-bit RGBA samples (colour type 6) of exactly the theme folder's size.
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(quint8(bytes[24]), quint8(8));
    QCOMPARE(quint8(bytes[25]), quint8(6));
    QImage img;
    QVERIFY(img.loadFromData(bytes, "PNG"));
    QCOMPARE(img.size(), QSize(size, size));
    QVERIFY(img.hasAlphaChannel());
    img = img.convertToFormat(QImage::Format_ARGB32);

    // The corners around the badge are fully transparent (a triangle of a tenth of the side
    // in each).
    int corner_pixels = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int cx = std::min(x, size - 1 - x), cy = std::min(y, size - 1 - y);
            if (cx + cy + 1 >= size / 10)
                continue;
            ++corner_pixels;
            if (qAlpha(img.pixel(x, y)) != 0)
                QFAIL(qPrintable(QStringLiteral("corner pixel %1,%2 is not transparent").arg(x).arg(y)));
        }
    QVERIFY(corner_pixels >= 4 * 6);

    // The badge fills the frame: just inside the middle of each edge it is opaque.
    const int in = size * 7 / 100, mid = size / 2;
    for (const QPoint& at : {QPoint(mid, in), QPoint(mid, size - 1 - in), QPoint(in, mid), QPoint(size - 1 - in, mid)})
        QVERIFY2(qAlpha(img.pixel(at)) == 255, qPrintable(QStringLiteral("edge pixel %1,%2").arg(at.x()).arg(at.y())));

    // The ship's cyan hull covers much of the middle; the sky around is dark indigo.
    int cyan = 0, centre = 0;
    const double radius = size * 0.2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (std::hypot(x + 0.5 - mid, y + 0.5 - mid) > radius)
                continue;
            ++centre;
            cyan += Cyan_ish(img.pixel(x, y)) ? 1 : 0;
        }
    QVERIFY2(cyan * 4 >= centre, qPrintable(QStringLiteral("%1 of %2 pixels near the centre are cyan").arg(cyan).arg(centre)));
}

void TestIcons::svg_document()
{
    const QByteArray svg = File_bytes(Svg_path());
    QVERIFY2(!svg.isEmpty(), qPrintable(Svg_path()));
    QVERIFY(svg.contains("<title>Starfreight</title>"));
    QVERIFY(svg.contains(R"(width="256" height="256")"));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBox(), QRect(0, 0, 256, 256));
    QCOMPARE(renderer.defaultSize(), QSize(256, 256));
    // A vector drawing, not a PNG wrapped in SVG.
    QVERIFY(!svg.contains("<image"));
    QVERIFY(svg.count("<path") >= 20);
}

void TestIcons::svg_matches_png_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("bound");
    // From 96 pixels up the PNGs are the scalable drawing at their size. The 48 pixel one is
    // drawn for its size (heavier rim and outline, fewer and bolder stars), so it is not
    // compared with the SVG; its checks are those of png().
    QTest::addRow("256") << 256 << 1.5;
    QTest::addRow("128") << 128 << 1.5;
}

void TestIcons::svg_matches_png()
{
    QFETCH(int, size);
    QFETCH(double, bound);
    QImage png;
    QVERIFY(png.load(Png_path(size), "PNG"));
    const QImage svg = Render_svg(File_bytes(Svg_path()), size);

    const double difference = Mean_difference(svg, png);
    QVERIFY2(difference <= bound, qPrintable(QStringLiteral("mean difference %1").arg(difference)));

    // The bound is tight enough to tell a changed drawing: the same icon moved by a single
    // pixel, or the badge without the ship, is well beyond it.
    QVERIFY(Mean_difference(Shifted(png, 1), png) > 2 * bound);
    QImage empty_badge = png.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (Cyan_ish(empty_badge.pixel(x, y)))
                empty_badge.setPixel(x, y, qRgba(0x1d, 0x19, 0x66, 255));
    QVERIFY(Mean_difference(svg, empty_badge) > 2 * bound);
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
