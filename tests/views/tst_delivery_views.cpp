// The delivery game as the player sees it: the loading screen, the planet passing through the
// view in a celestial stage, an ambush, the ship dragged by mouse and touch with its engine
// flame, and the end dialog whose click returns to the job list.
#include "view_harness.h"
#include "contrast.h"

#include "base/game_random.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup_layers.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace view_harness;

namespace {

// Pixels that belong to a lit body: neither the black sky nor a one-pixel star.
bool Body_pixel(const QImage& shot, int x, int y)
{
    const QColor c = shot.pixelColor(x, y);
    if (c.red() + c.green() + c.blue() < 90)
        return false;
    // A star is a single bright pixel with dark neighbours.
    int lit = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const int nx = qBound(0, x + dx, shot.width() - 1), ny = qBound(0, y + dy, shot.height() - 1);
            const QColor n = shot.pixelColor(nx, ny);
            lit += n.red() + n.green() + n.blue() >= 90;
        }
    return lit >= 6;
}

struct TBodyArea {
    int pixels = 0;
    double centreY = 0;
};

TBodyArea Body_area(const QImage& shot)
{
    TBodyArea area;
    double sumY = 0;
    for (int y = 40; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (Body_pixel(shot, x, y)) {
                ++area.pixels;
                sumY += y;
            }
    area.centreY = area.pixels ? sumY / area.pixels : -1;
    return area;
}

void Untouchable(TShmupManager& game)
{
    if (game.active_stage)
        game.active_stage->BulletsEnemy.clear();
    if (game.Player_ship)
        game.Player_ship->_hitbox = Box_around(TFloatPoint{-1000, -1000}, 16);
}

} // namespace

class TestDeliveryViews : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    QPointer<TFrame_ShipDelivery> frame_;
    QPointer<QQuickView> view_;
    QPointingDevice* touch_ = nullptr;
    QSemaphore go_;
    TJob job_;

    QImage Shot() { return view_->grabWindow(); }
    void Ticks(int n)
    {
        for (int i = 0; i < n && frame_->Manager()->game_state == tgsRunning; ++i) {
            Untouchable(*frame_->Manager());
            frame_->TimerTimer();
        }
    }
    QPoint Ship_point() const { return QPoint(qRound(ShipPosition.X), qRound(ShipPosition.Y)); }

    // The star field on screen against the compositor's own picture of the same layers at the
    // same offsets, wherever nothing else is drawn over it (sprites, bullets, labels, flame).
    struct TFieldMatch {
        int compared = 0;
        int stars = 0;     // lit pixels among those compared
        int different = 0; // pixels unlike the compositor's
        QImage composed;
    };
    TFieldMatch Star_field_match(const QImage& shot)
    {
        TFieldMatch m;
        m.composed = frame_->Image_stars().copy();
        QList<QRect> covered;
        const auto cover = [&](const QRectF& r) { covered << r.toAlignedRect().adjusted(-2, -2, 2, 2); };
        for (const TSpriteView* v : frame_->Manager()->game_frame->Children())
            cover(v->rect);
        for (const TBulletPicture& b : frame_->Bullets_shown())
            cover(b.rect);
        for (const TBulletPicture& b : frame_->Compositor()->painted_bullets)
            cover(b.rect);
        for (const char* name : {"Label_stage", "DebugLabel", "Ellipse_engine_flame"}) {
            QQuickItem* item = Find(view_->rootObject(), QLatin1String(name));
            if (item->isVisible())
                cover(item->mapRectToScene(item->childrenRect().united(item->boundingRect())));
        }
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (std::any_of(covered.begin(), covered.end(), [&](const QRect& r) { return r.contains(x, y); }))
                    continue;
                const QRgb want = m.composed.pixel(x, y) & 0xFFFFFFu;
                ++m.compared;
                m.stars += want != 0;
                m.different += (shot.pixel(x, y) & 0xFFFFFFu) != want;
            }
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qInstallMessageHandler(Collect);
        Choose_render_loop();
        // A fixed seed makes the stages the same on every run (their filling reseeds from the
        // generator itself then), so the ambush always brings an enemy into view.
        Set_random_seed(20261216);
        Starfreight_init_assets_resource();
        QVERIFY(QDir::setCurrent(work_.path()));
        AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        Load_solar_system();
        touch_ = QTest::createTouchDevice();
        job_.ID = 5;
        job_.reward.value = 250;
        AcceptedJob = &job_;
        // Venus, then Mars: the loading waits until the test lets it make the journey.
        TFrame_ShipDelivery::Set_journey_maker([this] {
            go_.acquire();
            return std::make_unique<TJourney>(QStringList{QStringLiteral("Venus"), QStringLiteral("Mars")});
        });
        frame_ = new TFrame_ShipDelivery();
        view_ = new QQuickView();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setInitialProperties({{QStringLiteral("frame"), QVariant::fromValue<QObject*>(frame_.data())}});
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(320, 600);
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/shmup/Frame_ShipDelivery2.qml")));
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(Warnings().join('\n')));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_));
        // The view goes before the frame, as the job board's host drops it.
        connect(frame_.data(), &TMiniGameFrame::returningToJobList, view_.data(), &QObject::deleteLater);
    }
    void cleanupTestCase()
    {
        go_.release();
        delete frame_.data();
        delete view_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone(); // no pool thread outlives the test
        delete touch_; // the test's own device
        TFrame_ShipDelivery::Set_journey_maker({});
        QTRY_COMPARE(TFrame_ShipDelivery::Loading_tasks_running(), 0);
        AcceptedJob = nullptr;
        Free_solar_system();
        QCOMPARE(ErrorReport()->count(), 0);
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    void loadingScreen()
    {
        QQuickItem* stage = Find(view_->rootObject(), QStringLiteral("Label_stage"));
        QVERIFY(stage);
        QCOMPARE(stage->property("text").toString(), QStringLiteral("LOADING"));
        QCOMPARE(stage->size(), QSizeF(320, 39));
        // Centred (to the nearest whole pixel).
        QCOMPARE(stage->mapToScene(QPointF(0, 0)).x(), 0.0);
        QVERIFY(qAbs(stage->mapToScene(QPointF(0, 0)).y() - (600 - 39) / 2.0) <= 0.5);
        QVERIFY(!Find(view_->rootObject(), QStringLiteral("Viewport3D"))->isVisible());
        QVERIFY(!Find(view_->rootObject(), QStringLiteral("Game_over_dlg"))->isVisible());
        // The game area is black once loading has begun.
        QTRY_COMPARE(frame_->viewportColor(), QColor(Qt::black));
        QTRY_COMPARE(Shot().pixelColor(5, 590), QColor(Qt::black));
        const QImage shot = Shot();
        Save_grab(view_, QStringLiteral("delivery-loading"));
        // White letters in the middle of the screen.
        int white = 0;
        for (int x = 40; x < 280; ++x)
            white += shot.pixelColor(x, 300).lightness() > 200;
        QVERIFY(white > 10);

        QSignalSpy finished(frame_.data(), &TFrame_ShipDelivery::loadingFinished);
        go_.release();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        frame_->Timer.stop(); // the test drives the clock from here on
        QVERIFY(Find(view_->rootObject(), QStringLiteral("Viewport3D"))->isVisible());
    }

    // The planet of a celestial stage slides down through the view, under the banner.
    void celestialStage()
    {
        Ticks(1);
        QQuickItem* location = Find(view_->rootObject(), QStringLiteral("Label_location"));
        QCOMPARE(location->property("text").toString(), QStringLiteral("Venus -> Mars"));
        QCOMPARE(Find(view_->rootObject(), QStringLiteral("Label_stage"))->property("text").toString(), QStringLiteral("STAGE 1/5"));
        QCOMPARE(location->mapToScene(QPointF(0, 0)).y() - Find(view_->rootObject(), QStringLiteral("Label_stage"))->mapToScene(QPointF(0, 0)).y(), 48.0);
        QTest::qWait(50);
        const QImage start = Shot();
        Save_grab(view_, QStringLiteral("delivery-celestial-start"));
        const TBodyArea a = Body_area(start);
        Ticks(60);
        QCOMPARE(frame_->Manager()->active_stage->index, 1);
        QTest::qWait(50);
        const QImage later = Shot();
        Save_grab(view_, QStringLiteral("delivery-celestial-later"));
        const TBodyArea b = Body_area(later);
        qInfo() << "planet pixels" << a.pixels << b.pixels << "centre" << a.centreY << b.centreY;
        QVERIFY2(a.pixels > 3000, "the planet fills a good part of the view");
        QVERIFY2(b.centreY > a.centreY + 40, "the planet moved down");
        // The banner has faded to 0.4 by now; the location line, the banner's child, fades
        // by the same amount of its own and so draws at 0.4 x 0.4.
        QQuickItem* stage = Find(view_->rootObject(), QStringLiteral("Label_stage"));
        QVERIFY(qAbs(stage->opacity() - 0.4) < 0.02);
        QCOMPARE(location->parentItem(), stage);
        QCOMPARE(location->opacity(), stage->opacity());
        double drawn = 1;
        for (QQuickItem* i = location; i; i = i->parentItem())
            drawn *= i->opacity();
        QVERIFY2(qAbs(drawn - stage->opacity() * stage->opacity()) < 1e-9, qPrintable(QString::number(drawn)));
        // The ship is drawn where the game has it.
        QQuickItem* ship = Find(view_->rootObject(), QStringLiteral("Sprite_sparrow_cyan_256"));
        QVERIFY(ship);
        QCOMPARE(ship->position(), QPointF(ShipPosition.X - 32, ShipPosition.Y - 32));
        QCOMPARE(ship->size(), QSizeF(64, 64));
    }

    void dragWithTheMouse()
    {
        const QPoint ship = Ship_point();
        QQuickItem* flame = Find(view_->rootObject(), QStringLiteral("Ellipse_engine_flame"));
        QVERIFY(flame);
        // Up and to the left, close to the ship: it follows, with its flame below it.
        QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, ship);
        for (int i = 1; i <= 4; ++i) {
            QTest::mouseMove(view_, ship + QPoint(-5 * i, -10 * i), 16);
            Ticks(1);
        }
        QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, ship + QPoint(-20, -40), 16);
        QCOMPARE(Ship_point(), ship + QPoint(-20, -40));
        QVERIFY(flame->isVisible());
        QCOMPARE(flame->position(), QPointF(ShipPosition.X - 8, ShipPosition.Y));
        QCOMPARE(flame->size(), QSizeF(16, 64));
        QTest::qWait(50);
        const QImage shot = Shot();
        Save_grab(view_, QStringLiteral("delivery-flame"));
        // Below the ship's picture, the flame's pale edge shows.
        int flame_pixels = 0;
        for (int y = Ship_point().y() + 33; y < Ship_point().y() + 60; ++y)
            for (int x = Ship_point().x() - 6; x <= Ship_point().x() + 6; ++x)
                flame_pixels += shot.pixelColor(x, y).blue() > 150;
        QVERIFY2(flame_pixels > 20, qPrintable(QString::number(flame_pixels)));
        // The flame is an ellipse, its gradient spanning it: near the rim, at the bottom of its
        // middle column, it is almost white; the corners of its box stay dark.
        const QPoint corner = flame->mapToScene(QPointF(0, 0)).toPoint();
        const QColor rim = shot.pixelColor(corner + QPoint(8, 61));
        QVERIFY2(rim.red() > 170 && rim.green() > 200 && rim.blue() > 200, qPrintable(rim.name()));
        int lit_corners = 0;
        for (int y : {56, 58, 60, 62})
            for (int x : {0, 1, 14, 15})
                lit_corners += shot.pixelColor(corner + QPoint(x, y)).blue() > 150;
        QVERIFY2(lit_corners <= 2, qPrintable(QString::number(lit_corners)));

        // Moving without the button does nothing; neither does a drag far from the ship.
        const QPoint now = Ship_point();
        QTest::mouseMove(view_, now + QPoint(10, -10), 16);
        Ticks(1);
        QCOMPARE(Ship_point(), now);
        Mouse_drag(view_, now + QPoint(100, 0), now + QPoint(90, -20), 4);
        Ticks(1);
        QCOMPARE(Ship_point(), now);
        // Downward: the flame goes out.
        Mouse_drag(view_, now, now + QPoint(0, 30), 4);
        Ticks(1);
        QCOMPARE(Ship_point(), now + QPoint(0, 30));
        QVERIFY(!flame->isVisible());
    }

    void dragWithTouch()
    {
        const QPoint ship = Ship_point();
        Touch_drag(view_, touch_, ship, ship + QPoint(30, -30), 6);
        Ticks(1);
        QCOMPARE(Ship_point(), ship + QPoint(30, -30));
    }

    // Out in open space: the planet's view is gone and the star field scrolls on, drawn as the
    // compositor would compose it, pixel for pixel.
    void starFieldScrolls()
    {
        TShmupManager& game = *frame_->Manager();
        QQuickItem* planetView = Find(view_->rootObject(), QStringLiteral("Viewport3D"));
        QVERIFY(planetView->isVisible());
        int guard = 0;
        while (game.active_stage->index < 2 && guard++ < 20000)
            Ticks(1);
        QCOMPARE(game.active_stage->stageType, tstSpace);
        QVERIFY(!planetView->isVisible());
        Ticks(20);
        QCOMPARE(game.active_stage->index, 2);
        const QImage a = Shot();
        Save_grab(view_, QStringLiteral("delivery-space"));
        const TFieldMatch ma = Star_field_match(a);
        qInfo() << "compared" << ma.compared << "stars" << ma.stars << "different" << ma.different;
        QVERIFY2(ma.compared > 150000, "most of the field is free to compare");
        QVERIFY2(ma.stars > 300, "the three layers' stars are drawn");
        QCOMPARE(ma.different, 0);
        Ticks(1);
        const QImage b = Shot();
        const TFieldMatch mb = Star_field_match(b);
        QCOMPARE(mb.different, 0);
        QVERIFY2(mb.stars > 300, "the three layers' stars are drawn");
        // Every layer moved: the pictures differ in many places.
        int moved = 0;
        for (int y = 100; y < 400; ++y)
            for (int x = 0; x < 320; ++x)
                moved += ma.composed.pixel(x, y) != mb.composed.pixel(x, y);
        QVERIFY2(moved > 200, qPrintable(QString::number(moved)));
    }

    // The third stage: an ambush by enemy ships, its banner over the fight.
    void ambush()
    {
        TShmupManager& game = *frame_->Manager();
        int guard = 0;
        while (game.active_stage->index < 3 && guard++ < 20000)
            Ticks(1);
        QCOMPARE(game.active_stage->name, QStringLiteral("Ambush!"));
        Ticks(1);
        QVERIFY(!Find(view_->rootObject(), QStringLiteral("Viewport3D"))->isVisible());
        QCOMPARE(Find(view_->rootObject(), QStringLiteral("Label_location"))->property("text").toString(), QStringLiteral("Ambush!"));
        QCOMPARE(Find(view_->rootObject(), QStringLiteral("Label_stage"))->property("text").toString(), QStringLiteral("STAGE 3/5"));
        // Wait for an enemy ship well inside the view.
        const auto enemy_in_view = [&]() -> const TSpriteView* {
            for (const TSpriteView* v : game.game_frame->Children())
                if (v->sprite == QLatin1String("enemyShip") && v->rect.top() > 60 && v->rect.bottom() < 400 && v->rect.left() >= 0
                    && v->rect.right() <= 320)
                    return v;
            return nullptr;
        };
        while (!enemy_in_view() && game.active_stage->index == 3 && guard++ < 40000)
            Ticks(1);
        const TSpriteView* enemy = enemy_in_view();
        QVERIFY(enemy);
        const QPoint enemy_centre = enemy->rect.center().toPoint();
        QTest::qWait(50);
        Save_grab(view_, QStringLiteral("delivery-ambush"));
        QList<QQuickItem*> all;
        Collect_items(view_->rootObject(), all);
        int enemies = 0;
        for (QQuickItem* i : std::as_const(all))
            enemies += i->objectName() == QLatin1String("Sprite_enemyShip");
        int deployed_enemies = 0;
        for (const TSpriteView* v : game.game_frame->Children())
            deployed_enemies += v->sprite == QLatin1String("enemyShip");
        QCOMPARE(enemies, deployed_enemies);
        // The enemy's picture is drawn where the game has it.
        const QImage shot = Shot();
        int drawn = 0;
        for (int dx = -8; dx <= 8; ++dx)
            drawn += shot.pixelColor(enemy_centre + QPoint(dx, 0)).lightness() > 40;
        QVERIFY2(drawn > 8, qPrintable(QString::number(drawn)));
        QCOMPARE(frame_->sprites()->rowCount(), int(game.game_frame->Children().size()));
    }

    void endDialog()
    {
        TShmupManager& game = *frame_->Manager();
        // On through the journey to Mars: its planet passing ends the game.
        int guard = 0;
        while (game.game_state == tgsRunning && guard++ < 40000)
            Ticks(1);
        QCOMPARE(game.game_state, tgsWin);
        // The game's own clock shows the dialog, and stops there.
        QSignalSpy ticks(&frame_->Timer, &QTimer::timeout);
        frame_->Timer.start();
        QVERIFY(ticks.wait(2000));
        QVERIFY(!frame_->Timer.isActive());
        QTest::qWait(200);
        QCOMPARE(ticks.count(), 1);
        // Mars, whose passing ended the game, stays in view behind the dialog.
        QVERIFY(Find(view_->rootObject(), QStringLiteral("Viewport3D"))->isVisible());
        QQuickItem* dlg = Find(view_->rootObject(), QStringLiteral("Game_over_dlg"));
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->size(), QSizeF(268, 106));
        QCOMPARE(dlg->mapToScene(QPointF(0, 0)), QPointF(26, 247));
        QCOMPARE(Find(dlg, QStringLiteral("Game_over_text"))->property("text").toString(), QStringLiteral("Job complete, earned 250 credits."));
        QTest::qWait(50);
        const QImage shot = Shot();
        Save_grab(view_, QStringLiteral("delivery-end-dialog"));
        QCOMPARE(shot.pixelColor(40, 300 - 40), QColor(0x3B, 0xB3, 0xFE));
        // Its words and its return glyph read on the box's blue.
        for (const char* name : {"Game_over_text", "Close_window_glyph"}) {
            QRgb bg, ink;
            const double k = contrast::Words_contrast(shot, Find(dlg, QLatin1String(name)), &bg, &ink);
            qInfo("contrast %s: %.2f:1 (text #%06X on #%06X)", name, k, ink & 0xFFFFFF, bg & 0xFFFFFF);
            QVERIFY2(k >= 4.5, name);
        }
        QSignalSpy back(frame_.data(), &TMiniGameFrame::returningToJobList);
        QTest::mouseClick(view_, Qt::LeftButton, Qt::NoModifier, QPoint(160, 320));
        QCOMPARE(back.count(), 1);
        QTRY_VERIFY(!frame_);
        QTRY_VERIFY(!view_);
        QCOMPARE(ShmupManager, nullptr);
    }
};

QTEST_MAIN(TestDeliveryViews)
#include "tst_delivery_views.moc"
