// The star field's three layers, their scrolling and wrap, and the compositor.
#include "base/game_errors.h"
#include "base/game_random.h"
#include "shmup/game_shmup_layers.h"

#include <QGuiApplication>
#include <QSet>
#include <QTest>

namespace {

// Checks a layered picture of scrolling stars and bullets by building it a second way and
// comparing pixels. Make sets up a fresh compositor and star field through the global Layers
// pointer, and cleanup tears them down after each test or data row. Star positions are checked by
// replaying the random draws from the same seed. Scrolling tests step Move and read the offsets,
// and picture tests compare what Push_all writes with Expected_picture, a plain row-by-row
// composition. Push_all draws only after something has marked the layers invalidated, so tests
// that set offsets by hand must call Invalidate first.
constexpr int W = 320;
constexpr int H = 600;

// Any nonzero pixel value counts as lit, so a fully transparent pixel is the only unlit one. A set
// drops the order and merges stars that share a pixel.
QSet<QPoint> Lit_pixels(const QImage& image)
{
    QSet<QPoint> lit;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0u)
                lit.insert(QPoint(x, y));
    return lit;
}

// What the composed picture must show: black, then layers 1 to 3 each shifted down by its
// offset with the bottom wrapping to the top, then the bullets. Star pixels are opaque.
QImage Expected_picture(const TLayers& layers)
{
    QImage expected(W, H, QImage::Format_ARGB32_Premultiplied);
    expected.fill(0xFF000000u);
    for (const auto& layer : layers.Stars->StarLayers) {
        const int v = layer->vertical_position;
        for (int y = 0; y < H; ++y) {
            // Adding H keeps the dividend from going negative for offsets 0 to H. With v = 17,
            // screen row 17 shows source row 0 and screen row 0 shows source row 583. Offsets 0
            // and H both give source row y.
            const int source_row = (y - v + H) % H;
            // The cast relies on the bitmap being 32 bits per pixel, which the bitmaps test pins
            // down.
            const QRgb* src = reinterpret_cast<const QRgb*>(layer->bitmap->constScanLine(source_row));
            QRgb* dst = reinterpret_cast<QRgb*>(expected.scanLine(y));
            for (int x = 0; x < W; ++x)
                if (src[x] != 0u)
                    dst[x] = src[x];
        }
    }
    const QImage* bullets = layers.Layer(QStringLiteral("bullets"));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (bullets->pixel(x, y) != 0u)
                expected.setPixel(x, y, bullets->pixel(x, y));
    return expected;
}

} // namespace

class TestShmupLayers : public QObject {
    Q_OBJECT

    std::unique_ptr<TLayers> layers;

    // Layers must point at the compositor before TStars is built, because the TStars constructor
    // throws while it is null.
    void Make(const QSizeF& viewport = QSizeF(W, H))
    {
        layers = std::make_unique<TLayers>(0, W, H);
        Layers = layers.get();
        layers->Stars = std::make_unique<TStars>(viewport);
    }

private Q_SLOTS:
    void cleanup()
    {
        // Destroying the compositor must also clear the global pointer, or the next test would
        // start with a dangling one.
        layers.reset();
        QVERIFY(!Layers);
        // Drops the fixed seed so that it does not carry over into the next test.
        Release_random_seed();
    }

    void bitmaps()
    {
        Make();
        for (const char* name : {"stars1", "stars2", "stars3", "bullets"}) {
            const QImage* image = layers->Layer(QLatin1String(name));
            QVERIFY2(image, name);
            QCOMPARE(image->size(), QSize(W, H));
            QCOMPARE(image->format(), QImage::Format_ARGB32_Premultiplied);
        }
        QCOMPARE(layers->dict.size(), size_t(4));
        QCOMPARE(layers->buffer.size(), QSize(W, H));
        QCOMPARE(layers->ScreenRect, QRect(0, 0, W, H));
        QVERIFY(!layers->invalidated);
    }

    void unknownScreenSize()
    {
        // The main window has not recorded its size in a test.
        QVERIFY_THROWS_EXCEPTION(TGameError, TLayers(0));
        QVERIFY_THROWS_EXCEPTION(TGameError, TLayers(0, W, 0));
        QVERIFY(!Layers);
        // Layers is null here, so there is nothing for the star field to draw on.
        QVERIFY_THROWS_EXCEPTION(TGameError, TStars(QSizeF(W, H)));
    }

    void starLayers_data()
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("density");
        QTest::addColumn<uint>("color");
        QTest::newRow("1") << 1 << 1 << 200 << 0xFF808080u;
        QTest::newRow("2") << 2 << 2 << 150 << 0xFFD3D3D3u;
        QTest::newRow("3") << 3 << 3 << 100 << 0xFFFFFFFFu;
    }
    void starLayers()
    {
        QFETCH(int, layer);
        QFETCH(int, speed);
        QFETCH(int, density);
        QFETCH(uint, color);
        Set_random_seed(99);
        Make();
        // The same draws again tell where every star of every layer went, in layer order.
        Set_random_seed(99);
        // Draws for the other layers are made and discarded, since skipping them would shift the
        // sequence. Within a star, x must be drawn before y.
        QSet<QPoint> expected;
        for (int l = 1; l <= 3; ++l) {
            const int stars = Star_layer_definitions[size_t(l - 1)].density;
            for (int i = 0; i < stars; ++i) {
                const int x = Random_int(W);
                const int y = Random_int(H);
                if (l == layer)
                    expected.insert(QPoint(x, y));
            }
        }
        const TStarLayer& star_layer = *layers->Stars->StarLayers[size_t(layer - 1)];
        QCOMPARE(star_layer.scroll_speed, speed);
        QCOMPARE(star_layer.vertical_position, 0);
        // This compares pointers: the star layer has to use the very image registered under its
        // name, not a copy.
        QCOMPARE(star_layer.bitmap, layers->Layer(QStringLiteral("stars") + QString::number(layer)));
        const QSet<QPoint> lit = Lit_pixels(*star_layer.bitmap);
        QCOMPARE(lit, expected); // two stars on one pixel leave one pixel
        // Collisions may cost some stars, but fewer than a tenth: 200 draws must leave more than
        // 180 lit pixels.
        QVERIFY(lit.size() <= density && lit.size() > density * 9 / 10);
        for (const QPoint& p : lit)
            QCOMPARE(star_layer.bitmap->pixel(p), QRgb(color));
    }

    void starsStayInTheViewport_data()
    {
        QTest::addColumn<QSizeF>("viewport");
        QTest::newRow("smaller") << QSizeF(100.4, 49.6);
        QTest::newRow("larger") << QSizeF(2 * W, 2 * H);
    }
    void starsStayInTheViewport()
    {
        QFETCH(QSizeF, viewport);
        Make(viewport);
        // Sizes round to the nearest pixel and are clipped to the bitmap. 100.4 by 49.6 allows x 0
        // to 99 and y 0 to 49, while the double-sized viewport allows the full 320 by 600.
        const QRect allowed(0, 0, std::min(W, qRound(viewport.width())), std::min(H, qRound(viewport.height())));
        int total = 0;
        for (const auto& layer : layers->Stars->StarLayers) {
            const QSet<QPoint> lit = Lit_pixels(*layer->bitmap);
            total += int(lit.size());
            for (const QPoint& p : lit)
                QVERIFY(allowed.contains(p));
        }
        // Without this, an empty star field would pass the loop above.
        QVERIFY(total > 0);
    }

    void scrollOffsets()
    {
        Make();
        QList<int> seen[3];
        // 1205 ticks take even the slowest layer through two full wraps.
        for (int tick = 1; tick <= 2 * H + 5; ++tick) {
            // Cleared on every tick so that each Move has to set it again itself.
            layers->invalidated = false;
            layers->Stars->Move();
            QVERIFY(layers->invalidated);
            for (int l = 0; l < 3; ++l)
                seen[l].append(layers->Stars->StarLayers[size_t(l)]->vertical_position);
        }
        // Speed 1: 1, 2, ... 600, 1, 2, ...
        for (int i = 0; i < seen[0].size(); ++i)
            QCOMPARE(seen[0][i], i % H + 1);
        for (int l = 0; l < 3; ++l)
            for (int v : std::as_const(seen[l]))
                QVERIFY(v >= 1 && v <= H);
        // Speed 3 stays at 600 on its 200th tick and wraps to 3 on the next.
        QCOMPARE(seen[2][199], 600);
        // Index 199 is tick 200, where 200 * 3 = 600.
        QCOMPARE(seen[2][200], 3);
    }

    void composedPicture_data()
    {
        QTest::addColumn<int>("v1");
        QTest::addColumn<int>("v2");
        QTest::addColumn<int>("v3");
        QTest::newRow("start: first blit only") << 0 << 0 << 0;
        // Offset H must look the same as offset 0, though it is reached through the other blit.
        QTest::newRow("full: second blit only") << H << H << H;
        QTest::newRow("one row") << 1 << 1 << 1;
        QTest::newRow("mixed") << 17 << 300 << 599;
    }
    void composedPicture()
    {
        QFETCH(int, v1);
        QFETCH(int, v2);
        QFETCH(int, v3);
        Set_random_seed(5);
        Make();
        layers->Stars->StarLayers[0]->vertical_position = v1;
        layers->Stars->StarLayers[1]->vertical_position = v2;
        layers->Stars->StarLayers[2]->vertical_position = v3;
        // The offsets were written directly, without Move, so the change has to be announced by
        // hand.
        layers->Invalidate();
        // A null image is passed on purpose: Push_all has to give it the screen size.
        QImage target;
        layers->Push_all(target);
        QVERIFY(!layers->invalidated);
        QCOMPARE(target.size(), QSize(W, H));
        QCOMPARE(target, Expected_picture(*layers));
    }

    void fullCircleReturnsToTheStart()
    {
        Set_random_seed(11);
        Make();
        layers->Invalidate();
        QImage start;
        layers->Push_all(start);
        // A deep copy, so later pushes cannot alter the reference through shared pixels.
        start = start.copy();
        QImage picture;
        // After 600 ticks the layers have travelled 600, 1200 and 1800 rows, which is one, two and
        // three whole passes, so all of them end at offset 600.
        for (int tick = 1; tick <= H; ++tick) {
            layers->Stars->Move();
            layers->Push_all(picture);
            if (tick == 1)
                QVERIFY(picture != start);
        }
        QCOMPARE(picture, start);
    }

    void pushWithoutChangeLeavesTarget()
    {
        Make();
        QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
        // Magenta appears in no layer, so any pixel of it left over shows that nothing was drawn
        // there.
        target.fill(0xFFFF00FFu);
        // constBits does not detach, so the address can be compared later to detect a
        // reallocation.
        const uchar* pixels = target.constBits();
        layers->Push_all(target); // nothing invalidated it yet
        QCOMPARE(target.pixel(0, 0), 0xFFFF00FFu);
        layers->Stars->Move();
        layers->Push_all(target);
        QCOMPARE(target, Expected_picture(*layers));
        QCOMPARE(target.constBits(), pixels); // the target's own pixels, reused
        target.fill(0xFFFF00FFu);
        // The previous push used up the change, so this one must leave the fill alone.
        layers->Push_all(target);
        QCOMPARE(target.pixel(5, 5), 0xFFFF00FFu);
    }

    void bulletsLieOnTop()
    {
        Set_random_seed(3);
        Make();
        // A bullet pixel over a star pixel of the top layer.
        const QPoint star = *Lit_pixels(*layers->Stars->StarLayers[2]->bitmap).begin();
        layers->Bullet_painter().fillRect(QRect(star, QSize(1, 1)), QColor::fromRgba(0xFFFF0000u));
        layers->Invalidate();
        QImage target;
        layers->Push_all(target);
        QCOMPARE(target.pixel(star), 0xFFFF0000u);
        QCOMPARE(target, Expected_picture(*layers));
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestShmupLayers test;
    // qExec returns the number of failures, so the process exits with zero only when all tests
    // pass.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_game_shmup_layers.moc"
