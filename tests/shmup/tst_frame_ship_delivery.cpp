// The delivery frame without its view: loading on the pool (with the real Assets folder), the
// stage banner, steering after the pointer, the end dialog and the job-completed report, and
// a frame destroyed while its loading task still runs.
#include "base/error_report.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "base/game_classes.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Profile.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup_layers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QThread>

// Drives a real TFrame_ShipDelivery from the UI thread while its constructor's loading task works
// on the thread pool and hands results back through the event queue. Nearly all tests get their
// frame from Loaded_frame, which waits for loadingFinished and stops the clock, then call
// TimerTimer by hand and read the frame's properties and its game manager. The frame publishes its
// game in the globals ShmupManager and Layers, and steering goes through the globals ShipPosition
// and PointerPosition. So one frame lives at a time, and cleanup checks that the globals are null
// again before the next test starts.
void Starfreight_init_assets_resource();

namespace {

// The maker hands over ownership, so each frame gets its own journey. The list must not be empty,
// since the TJourney constructor throws on one.
std::unique_ptr<TJourney> Journey_of(const QStringList& bodies)
{
    return std::make_unique<TJourney>(bodies);
}

// Matches by substring, so a message counts whatever else its JSON carries.
int Count_of(const QStringList& list, const QString& part)
{
    return int(std::count_if(list.begin(), list.end(), [&](const QString& s) { return s.contains(part); }));
}

// The ship cannot be hit: no enemy bullet stays, and its hitbox lies far off the game area.
void Untouchable(TShmupManager& game)
{
    // Clearing lasts only until the next enemy bullet appears, so loops that play a whole journey
    // call this before each tick. Both parts accept a null stage or ship, as after a failed
    // loading.
    if (game.active_stage)
        game.active_stage->BulletsEnemy.clear();
    if (game.Player_ship)
        game.Player_ship->_hitbox = Box_around(TFloatPoint{-1000, -1000}, 16);
}

} // namespace

class TestFrameShipDelivery : public QObject {
    Q_OBJECT
    QStringList bodies_;
    // AcceptedJob points at this member during a test, so it has to outlive the frame. init gives
    // it fresh values and cleanup takes the pointer away.
    TJob job_;

    // A frame whose loading has finished (successfully or not); its clock is stopped so that
    // the test drives the ticks.
    std::unique_ptr<TFrame_ShipDelivery> Loaded_frame(bool expectOk = true)
    {
        // The constructor already starts the loading task. The spy can still be attached
        // afterwards, because the task's results reach this thread only through the event loop,
        // which first runs inside wait().
        auto frame = std::make_unique<TFrame_ShipDelivery>();
        QSignalSpy finished(frame.get(), &TFrame_ShipDelivery::loadingFinished);
        // QVERIFY cannot be used here, as it returns without a value. A null frame reports the
        // failure instead, and each caller checks for it before going on.
        if (!finished.wait(20000) && finished.isEmpty())
            return nullptr;
        if (finished.first().at(0).toBool() != expectOk) {
            qWarning() << "loading ended with" << finished.first();
            return nullptr;
        }
        // From here WorldTime moves only when a test calls TimerTimer, so checks on single ticks
        // do not depend on how fast the machine is.
        frame->Timer.stop();
        return frame;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: the resource is registered before it is extracted, and AssetsPath has
        // to be set before Load_solar_system looks for its catalogue below it.
        Starfreight_init_assets_resource();
        AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        QVERIFY(!AssetsPath.isEmpty());
        Load_solar_system();
        QVERIFY(SolarSystem && SolarSystem->Count() >= 4);
    }
    void init()
    {
        bodies_ = {QStringLiteral("Venus"), QStringLiteral("Terra")};
        // The lambda reads bodies_ when the task calls it, not now. A test may therefore change
        // the list, but only before it makes the frame, because the call comes from a pool thread.
        TFrame_ShipDelivery::Set_journey_maker([this] { return Journey_of(bodies_); });
        ErrorReport()->Clear();
        job_ = TJob{};
        // Both numbers come back in the results: 77 as the JobID of the report and 1234 as the
        // credits in the end dialog.
        job_.ID = 77;
        job_.reward.value = 1234;
        AcceptedJob = &job_;
    }
    void cleanup()
    {
        // A running task may still post calls to this thread and use the journey maker, so the
        // queue is emptied and the maker replaced only after the last task has ended.
        QTRY_COMPARE(TFrame_ShipDelivery::Loading_tasks_running(), 0);
        QCoreApplication::sendPostedEvents();
        // Deferred deletions need their own call: the plain sendPostedEvents above leaves those
        // posted at the current event loop level in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ShmupManager, nullptr);
        QCOMPARE(Layers, nullptr);
        // A frame that a test leaked would show up here, in the test that leaked it, and not as a
        // puzzling failure in a later one.
        QCOMPARE(TFrame::Live_count(), 0);
        AcceptedJob = nullptr;
        // The maker captures this test object or locals of a test function, so it must not stay
        // installed beyond them.
        TFrame_ShipDelivery::Set_journey_maker({});
    }
    void cleanupTestCase()
    {
        Free_solar_system();
        QThreadPool::globalInstance()->waitForDone(); // no pool thread outlives the test
    }

    // Follows one loading from the constructor to the destructor. Until the spy waits, no event
    // loop runs and no hand-over can arrive, so the checks of the LOADING state cannot race with
    // the task.
    void loadingRunsEveryStep()
    {
        auto frame = std::make_unique<TFrame_ShipDelivery>();
        QCOMPARE(frame->stageText(), QStringLiteral("LOADING"));
        QCOMPARE(frame->viewportColor(), QColor(0x00, 0x80, 0x80));
        QVERIFY(!frame->timerEnabled());
        QVERIFY(!frame->viewport3DVisible());
        Game_over_shown = true; // loading resets it
        QSignalSpy finished(frame.get(), &TFrame_ShipDelivery::loadingFinished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toBool(), true);

        QVERIFY(!Game_over_shown);
        QCOMPARE(frame->viewportColor(), QColor(Qt::black));
        QVERIFY(frame->timerEnabled());
        // 33 ms between ticks makes about 30 ticks a second.
        QCOMPARE(frame->Timer.interval(), 33);
        QVERIFY(frame->viewport3DVisible());
        TShmupManager* game = frame->Manager();
        QVERIFY(game);
        QCOMPARE(ShmupManager, game);
        QCOMPARE(Layers, frame->Compositor());
        QVERIFY(Layers->Stars);
        QCOMPARE(game->game_state, tgsRunning);
        QCOMPARE(game->journey->planet_names, QStringList({QStringLiteral("celestial_Venus"), QStringLiteral("celestial_Terra")}));
        // The running stage has been taken out of the waiting list, hence the + 1. Two bodies make
        // 4 * 2 - 3 = 5 stages: one active and four waiting.
        QCOMPARE(game->stages.size() + 1, size_t(5));
        QCOMPARE(game->active_stage->index, 1);
        // Two planets and the six sprites, under their names.
        QStringList names = game->sprites.keys();
        // Sorted so that the comparison does not depend on the order in which the container
        // returns its keys.
        names.sort();
        QCOMPARE(names, QStringList({"asteroid", "bulletOrange", "bulletPurple", "celestial_Terra", "celestial_Venus", "enemyShip",
                                     "package", "sparrow_cyan_256"}));
        QCOMPARE(game->sprites.value("package").size(), QSize(64, 64));
        QCOMPARE(game->sprites.value("sparrow_cyan_256").size(), QSize(256, 256));
        // The ship stands where it was made, and both points are there.
        QVERIFY(game->Player_ship);
        // The position is held both in the global and in the ship object. They must agree at the
        // start, and the pointer must lie on the ship, or the first tick would already steer.
        QCOMPARE(ShipPosition, game->Player_ship->_position);
        QCOMPARE(PointerPosition, ShipPosition);
        // The middle of the 320 px width and three quarters of the 600 px height.
        QCOMPARE(ShipPosition, (TFloatPoint{160, 450}));
        QVERIFY(!frame->flameVisible());
        // The first stage's planet is the texture.
        QCOMPARE(frame->Picture("planet"), game->sprites.value("celestial_Venus"));
        QCOMPARE(frame->planetY(), 10.0);
        QCOMPARE(frame->sprites()->rowCount(), 1); // the player's ship
        QCOMPARE(ErrorReport()->count(), 0);

        // The clock runs the game by itself.
        const int before = game->active_stage->WorldTime;
        // QTRY_VERIFY runs the event loop while it waits, so these ticks come from the frame's own
        // timer. This is why the test does not use Loaded_frame, which stops it.
        QTRY_VERIFY(game->active_stage->WorldTime >= before + 3);
        QCOMPARE(frame->stageText(), QStringLiteral("STAGE 1/5"));
        QVERIFY(!frame->Image_stars().isNull());
        QCOMPARE(frame->Image_stars().size(), QSize(320, 600));

        frame.reset();
        QCOMPARE(ShmupManager, nullptr);
        QCOMPARE(Layers, nullptr);
    }

    // Mars has a picture of its own. The other three bodies have none and fall back to the picture
    // of Eris.
    void planetPictures_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("file");
        QTest::newRow("shipped picture") << "Mars" << "planets\\celestial_mars";
        QTest::newRow("Asteroids entry") << "Asteroids" << "planets\\celestial_eris";
        QTest::newRow("Pluto") << "Pluto" << "planets\\celestial_eris";
        QTest::newRow("a moon") << "Phobos" << "planets\\celestial_eris";
    }
    void planetPictures()
    {
        QFETCH(QString, body);
        QFETCH(QString, file);
        // Set before the frame is made, since loading starts in its constructor. The body under
        // test comes first because the planet of the first stage is the one whose picture is
        // shown.
        bodies_ = {body, QStringLiteral("Terra")};
        auto frame = Loaded_frame();
        QVERIFY(frame);
        const QImage expected = Load_bitmap_asset(file, ikJPEG);
        const QImage other = Load_bitmap_asset(body == "Mars" ? "planets\\celestial_eris" : "planets\\celestial_mars", ikJPEG);
        // If the two files held the same image, the comparisons below would pass with the wrong
        // picture, so the difference is established first.
        QVERIFY(expected != other);
        const QString sprite = QStringLiteral("celestial_") + body;
        // The fallback changes the picture and not the key: for Pluto the sprite is still called
        // celestial_Pluto but holds the image of Eris.
        QCOMPARE(frame->Manager()->Read_graphic(sprite), expected);
        // The planet of the first stage wears it.
        QCOMPARE(frame->Picture("planet"), expected);
        QCOMPARE(frame->Manager()->Read_graphic("celestial_Terra"), Load_bitmap_asset("planets\\celestial_terra", ikJPEG));
    }

    void cannotLoadInitialStage()
    {
        // A journey without bodies prepares no stage at all.
        TFrame_ShipDelivery::Set_journey_maker([] {
            auto j = Journey_of({QStringLiteral("Venus"), QStringLiteral("Terra")});
            // An empty list passed to the constructor would throw there and end the loading in
            // another way. So a valid journey is made first and its names are removed afterwards.
            j->planet_names.clear();
            return j;
        });
        auto frame = std::make_unique<TFrame_ShipDelivery>();
        QSignalSpy finished(frame.get(), &TFrame_ShipDelivery::loadingFinished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Cannot load initial stage"));
        QCOMPARE(ErrorReport()->lastMessage(), QStringLiteral("Cannot load initial stage"));
        // The failure is reported once, although it appears both in the signal and in the error
        // report.
        QCOMPARE(ErrorReport()->count(), 1);
        QVERIFY(!frame->timerEnabled());
        QVERIFY(!frame->viewport3DVisible());
        QCOMPARE(frame->stageText(), QStringLiteral("LOADING"));
        QVERIFY(frame->bannerVisible());
        // The manager exists even after a failed loading, but it has no ship. Code that ticks or
        // steers has to cope with that.
        QVERIFY(!frame->Manager()->Player_ship);
        // Ticks of a game that never started change nothing.
        frame->TimerTimer();
        QCOMPARE(frame->stageText(), QStringLiteral("LOADING"));
        QVERIFY(!frame->gameOverVisible());
    }

    // Takes one sprite file away during a loading. The error must name the file, and loading must
    // stop at it instead of going on with a gap.
    void unreadableSpriteStopsLoading()
    {
        const QString path = Asset_file_path(QStringLiteral("shmup\\enemyShip"));
        QVERIFY(QFile::rename(path, path + ".away"));
        auto frame = std::make_unique<TFrame_ShipDelivery>();
        QSignalSpy finished(frame.get(), &TFrame_ShipDelivery::loadingFinished);
        // The result is only stored here. A failing QVERIFY leaves the function at once, and the
        // file would then stay renamed for all later tests, so it is put back before anything
        // about the loading is checked.
        const bool ended = finished.wait(20000);
        QVERIFY(QFile::rename(path + ".away", path));
        QVERIFY(ended);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("enemyShip")), qPrintable(finished.first().at(1).toString()));
        QCOMPARE(ErrorReport()->count(), 1);
        QVERIFY(!frame->timerEnabled());
        QCOMPARE(frame->stageText(), QStringLiteral("LOADING"));
        // The sprite before it came in, the ones after it did not.
        QVERIFY(frame->Manager()->sprites.contains("celestial_Venus"));
        QVERIFY(!frame->Manager()->sprites.contains("asteroid"));
        QVERIFY(!frame->Manager()->active_stage);
    }

    // Every stage opens with its banner: the whole journey first, then each stage's place.
    void bannerOfEveryStage()
    {
        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        QStringList seen;
        QSignalSpy banner(frame.get(), &TFrame_ShipDelivery::bannerChanged);
        int last_index = 0;
        // The tick limit ends the loop if the game never leaves tgsRunning; the check for tgsWin
        // below then fails instead of the test hanging.
        for (int tick = 0; tick < 200000 && game.game_state == tgsRunning; ++tick) {
            Untouchable(game);
            // Time and index are read before the tick, because the tick itself advances WorldTime
            // and may move on to the next stage.
            const bool opening = game.active_stage->WorldTime == 0;
            const int index = game.active_stage->index;
            frame->TimerTimer();
            if (opening) {
                QVERIFY(frame->bannerVisible());
                // Each opening must follow the one before it, so a stage that is skipped or opened
                // twice fails here: 1, 2, 3, 4, 5.
                QCOMPARE(index, last_index + 1);
                last_index = index;
                seen << frame->stageText() + " | " + frame->locationText();
            }
        }
        QCOMPARE(game.game_state, tgsWin);
        QCOMPARE(seen, QStringList({"STAGE 1/5 | Venus -> Terra", "STAGE 2/5 | No man's land", "STAGE 3/5 | Ambush!",
                                    "STAGE 4/5 | No man's land", "STAGE 5/5 | Terra orbit"}));
    }

    // During the fade the opacity is 1 - WorldTime / 100, so 1 gives 0.99, 50 gives 0.5 and 100
    // gives 0. Outside 1 to 100 the tick leaves the opacity alone, and the rows for 0, 101 and 102
    // keep the 0.3 set beforehand. The banner is hidden at exactly 101, not from 101 on, which is
    // why a banner made visible beforehand is still visible at 102.
    void bannerFade_data()
    {
        QTest::addColumn<int>("worldTime");
        QTest::addColumn<double>("opacity"); // after a tick at worldTime, from a banner at 0.3
        QTest::addColumn<bool>("visible");   // from a visible banner
        QTest::newRow("stage start keeps the last fade") << 0 << 0.3 << true;
        QTest::newRow("first fade tick") << 1 << 0.99 << true;
        QTest::newRow("half way") << 50 << 0.5 << true;
        QTest::newRow("last fade tick") << 100 << 0.0 << true;
        QTest::newRow("hidden after the fade") << 101 << 0.3 << false;
        QTest::newRow("later ticks leave it") << 102 << 0.3 << true;
    }
    void bannerFade()
    {
        QFETCH(int, worldTime);
        QFETCH(double, opacity);
        QFETCH(bool, visible);
        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        // A banner at 0.3, shown.
        game.active_stage->WorldTime = 70;
        // WorldTime 70 gives 1 - 70 / 100 = 0.3, a value that no row reaches by its own fade, so
        // an untouched opacity can be told from a newly set one.
        frame->TimerTimer();
        QVERIFY(qFuzzyCompare(frame->bannerOpacity(), 0.3));
        QVERIFY(frame->bannerVisible());
        game.active_stage->WorldTime = worldTime;
        frame->TimerTimer();
        // An absolute tolerance is used because qFuzzyCompare does not work when one side is 0, as
        // in the last fade row.
        QVERIFY2(qAbs(frame->bannerOpacity() - opacity) < 1e-9, qPrintable(QString::number(frame->bannerOpacity())));
        QCOMPARE(frame->bannerVisible(), visible);
        if (worldTime == 0)
            QCOMPARE(frame->stageText(), QStringLiteral("STAGE 1/5"));
    }

    void bannerShowsAgainAfterHiding()
    {
        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        game.active_stage->WorldTime = 101;
        frame->TimerTimer();
        QVERIFY(!frame->bannerVisible());
        // Setting the time of the same stage back to 0 stands in for the opening of a new stage,
        // without playing up to one.
        game.active_stage->WorldTime = 0;
        frame->TimerTimer();
        QVERIFY(frame->bannerVisible());
        QCOMPARE(frame->locationText(), QStringLiteral("Venus -> Terra"));
    }

    // The 3D view is shown while a planet's stage runs and hidden through open space and the
    // ambush, when the planet lies below the view; the planet that ends the game stays shown.
    void planetViewFollowsThePlanet()
    {
        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        // The view is already visible after loading, so the first stage adds no signal and only
        // real switches are counted.
        QSignalSpy shown(frame.get(), &TFrame_ShipDelivery::viewport3DVisibleChanged);
        QList<int> hiddenStages, shownStages;
        int guard = 0;
        while (game.game_state == tgsRunning && guard++ < 20000) {
            Untouchable(game);
            frame->TimerTimer();
            const TShmupStage& stage = *game.active_stage;
            // The stage is read after the tick, so the visibility must be right in the very tick
            // that changes the stage, not one tick later.
            QCOMPARE(frame->viewport3DVisible(), stage.stageType == tstCelestial);
            QList<int>& seen = frame->viewport3DVisible() ? shownStages : hiddenStages;
            if (!seen.contains(stage.index))
                seen << stage.index;
        }
        QCOMPARE(game.game_state, tgsWin);
        // A stage is listed once, on its first tick in that state. Had the view flickered within a
        // stage, its index would appear in both lists.
        QCOMPARE(shownStages, QList<int>({1, 5}));
        QCOMPARE(hiddenStages, QList<int>({2, 3, 4}));
        QCOMPARE(shown.count(), 2); // off after Venus, on for Terra
        // Out of open space the planet came back at the top of the view, and it still stands in
        // it behind the end dialog.
        frame->TimerTimer();
        QVERIFY(frame->gameOverVisible());
        QVERIFY(frame->viewport3DVisible());
        // The first stage puts the planet at Y = 10, and it drifts from there. A value just above
        // 10 shows that Terra started again from the top and was not left where Venus went out of
        // view.
        QVERIFY(game.CelestialSphere.Y > 10 && game.CelestialSphere.Y < 11);
    }

    // The ship follows only if it lies in a box reaching 64 px from the pointer, with the left and
    // top edges inside and the right and bottom edges outside. A pointer at x = 224 gives a box
    // from 160 to 288, which holds a ship at 160; a pointer at 96 gives 32 to 160, which does not.
    void steering_data()
    {
        QTest::addColumn<QPointF>("ship");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("leftButton");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<int>("flame"); // 1 shown, 0 hidden, -1 unchanged (stays hidden)
        QTest::newRow("drag up close by") << QPointF(160, 450) << QPointF(190, 420) << true << true << 1;
        QTest::newRow("drag level") << QPointF(160, 450) << QPointF(100, 450) << true << true << 1;
        QTest::newRow("drag down") << QPointF(160, 450) << QPointF(160, 500) << true << true << 0;
        QTest::newRow("pointer 64 right: ship on the box's left edge") << QPointF(160, 450) << QPointF(224, 450) << true << true << 1;
        QTest::newRow("pointer 64 below: ship on the box's top edge") << QPointF(160, 450) << QPointF(160, 514) << true << true << 0;
        QTest::newRow("65 px to the right") << QPointF(160, 450) << QPointF(225, 450) << true << false << -1;
        QTest::newRow("65 px to the left") << QPointF(160, 450) << QPointF(95, 450) << true << false << -1;
        QTest::newRow("65 px up") << QPointF(160, 450) << QPointF(160, 385) << true << false << -1;
        QTest::newRow("65 px down") << QPointF(160, 450) << QPointF(160, 515) << true << false << -1;
        QTest::newRow("pointer 64 left: right edge is outside") << QPointF(160, 450) << QPointF(96, 450) << true << false << -1;
        QTest::newRow("no left button") << QPointF(160, 450) << QPointF(170, 440) << false << false << -1;
        // The pointer's own limits are tested on both sides. The top eighth of 600 px ends at 75,
        // so 74 is refused and 75 accepted.
        QTest::newRow("top eighth") << QPointF(160, 100) << QPointF(160, 74) << true << false << -1;
        QTest::newRow("top eighth's edge") << QPointF(160, 100) << QPointF(160, 75) << true << true << 1;
        // The lower limit is 600 - 32 = 568, and that value itself is still accepted.
        QTest::newRow("bottom 32 px") << QPointF(160, 550) << QPointF(160, 569) << true << false << -1;
        QTest::newRow("bottom edge") << QPointF(160, 550) << QPointF(160, 568) << true << true << 0;
        // Across the area, both 0 and 320 are accepted; one pixel beyond either is refused.
        QTest::newRow("left of the area") << QPointF(10, 300) << QPointF(-1, 300) << true << false << -1;
        QTest::newRow("left edge") << QPointF(10, 300) << QPointF(0, 300) << true << true << 1;
        QTest::newRow("right of the area") << QPointF(310, 300) << QPointF(321, 300) << true << false << -1;
        QTest::newRow("right edge") << QPointF(310, 300) << QPointF(320, 300) << true << true << 1;
    }
    void steering()
    {
        QFETCH(QPointF, ship);
        QFETCH(QPointF, pointer);
        QFETCH(bool, leftButton);
        QFETCH(bool, moves);
        QFETCH(int, flame);
        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        const TFloatPoint start{float(ship.x()), float(ship.y())};
        // The two globals and the ship object must all stand at the same point, or the tick would
        // start from a position other than the one in the row.
        ShipPosition = PointerPosition = start;
        game.Player_ship->Move(start);
        Untouchable(game);
        frame->MainViewport2DMouseMove(pointer.x(), pointer.y(), leftButton);
        // With the button held, the pointer is stored even when the ship will not follow. In the
        // row 65 px to the right it becomes (225, 450) while the ship stays at 160, because the
        // box and the area are tested in the tick and not in the mouse handler.
        QCOMPARE(PointerPosition, (leftButton ? TFloatPoint{float(pointer.x()), float(pointer.y())} : start));
        QSignalSpy flameSpy(frame.get(), &TFrame_ShipDelivery::flameChanged);
        frame->TimerTimer();
        const TFloatPoint expected = moves ? TFloatPoint{float(pointer.x()), float(pointer.y())} : start;
        QCOMPARE(ShipPosition, expected);
        QCOMPARE(game.Player_ship->_position, expected);
        QCOMPARE(frame->flameVisible(), flame == 1);
        QCOMPARE(flameSpy.count(), flame == 1 ? 1 : 0); // hidden from the start: hiding changes nothing
        // The flame's x lies 8 px left of the ship's position: a pointer at 190 puts it at 182.
        if (flame == 1)
            QCOMPARE(frame->flamePosition(), QPointF(pointer.x() - 8, pointer.y()));
        // The sprite of the ship follows.
        const QModelIndex row = frame->sprites()->index(0, 0);
        // The row holds the sprite's corner, 32 px left of and above the ship's position, so a
        // ship at 190 has its X at 158.
        QCOMPARE(row.data(TDeliverySpritesModel::XRole).toDouble(), double(expected.X) - 32);
        QCOMPARE(row.data(TDeliverySpritesModel::YRole).toDouble(), double(expected.Y) - 32);
    }

    void flameHidesWhenMovingDownAndStaysWhenStill()
    {
        auto frame = Loaded_frame();
        QVERIFY(frame);
        Untouchable(*frame->Manager());
        // From (160, 450) this is 10 px left and 30 px up, well inside the box, so the ship
        // follows and the flame appears.
        frame->MainViewport2DMouseMove(150, 420, true);
        frame->TimerTimer();
        QVERIFY(frame->flameVisible());
        QCOMPARE(frame->flamePosition(), QPointF(142, 420));
        frame->TimerTimer(); // standing still
        QVERIFY(frame->flameVisible());
        frame->MainViewport2DMouseMove(150, 440, true);
        frame->TimerTimer();
        QVERIFY(!frame->flameVisible());
        // A tick without movement keeps the flame as it was: shown after the move up, hidden after
        // the move down.
        frame->TimerTimer();
        QVERIFY(!frame->flameVisible());
    }

    // A won game shows its dialog and reports the job once, however many ticks follow.
    void winReportsOnce()
    {
        TTestServer server;
        QVERIFY(server.Listen());
        // The address must be set before the client starts. The connection is awaited before the
        // game begins, so that the report has somewhere to go when the game is won.
        Set_server_address(QStringLiteral("127.0.0.1"), server.Port());
        Sockets_client_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
        // The report takes its DeviceID from this stored cookie, which is decoded back to dev-7 in
        // the message checked below.
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(QStringLiteral("dev-7"), true, 10));
        LoggedIn.Status = true;

        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        game.stages.clear(); // the first stage is the last one: its planet passing means the win
        // Loaded_frame stopped the timer. It is started again so that the test can see the end
        // dialog stop it; the loops below call TimerTimer directly and do not wait for it.
        frame->Timer.start();
        QSignalSpy dialog(frame.get(), &TFrame_ShipDelivery::gameOverChanged);
        for (int i = 0; i < 3 && game.game_state == tgsRunning; ++i)
            frame->TimerTimer();
        QCOMPARE(game.game_state, tgsWin);
        // The winning tick only changes the game state. The dialog comes with a following tick,
        // which is also the one that stops the clock.
        QVERIFY(!frame->gameOverVisible());
        for (int i = 0; i < 20; ++i)
            frame->TimerTimer();
        QVERIFY(frame->gameOverVisible());
        QCOMPARE(frame->gameOverText(), QStringLiteral("Job complete, earned 1234 credits."));
        QCOMPARE(dialog.count(), 1);
        QVERIFY(Game_over_shown);
        // The clock stopped with the dialog: a finished game wakes nothing.
        QVERIFY(!frame->Timer.isActive());
        QVERIFY(!frame->timerEnabled());
        // The ship no longer follows: the world is frozen.
        frame->MainViewport2DMouseMove(ShipPosition.X, ShipPosition.Y - 20, true);
        frame->TimerTimer();
        QVERIFY(PointerPosition == ShipPosition);

        // The marker is sent last. Once the server has it, every message sent earlier has arrived
        // too, so the count below is final and needs no fixed waiting time.
        SendToServer(QStringLiteral("marker"));
        QTRY_VERIFY(server.received.contains(QStringLiteral("marker")));
        QCOMPARE(Count_of(server.received, QStringLiteral("JobCompleted")), 1);
        QCOMPARE(server.received.filter("JobCompleted").first(),
                 QStringLiteral("{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":77,\"DeviceID\":\"dev-7\"}}"));

        // The frame goes before the client it reports through. After that the login state and the
        // settings file are reset, so the cookie does not leak into other tests.
        frame.reset();
        Sockets_client_shutdown();
        LoggedIn = TLoggedIn{};
        QFile::remove(Settings_file_path());
    }

    // The counterpart of the win, with the same server and login, so a missing report comes from
    // the lost game and not from a missing connection.
    void lossSendsNothing()
    {
        TTestServer server;
        QVERIFY(server.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server.Port());
        Sockets_client_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(QStringLiteral("dev-7"), true, 10));
        LoggedIn.Status = true;

        auto frame = Loaded_frame();
        QVERIFY(frame);
        TShmupManager& game = *frame->Manager();
        // An enemy bullet right on the ship.
        game.active_stage->BulletsEnemy.emplace_back(ShipPosition, Enemy_bullet_color);
        frame->Timer.start();
        // The spy is made after the start, so its single signal is the stop that comes with the
        // dialog.
        QSignalSpy timerChanged(frame.get(), &TFrame_ShipDelivery::timerEnabledChanged);
        QSignalSpy dialog(frame.get(), &TFrame_ShipDelivery::gameOverChanged);
        for (int i = 0; i < 10; ++i)
            frame->TimerTimer();
        QCOMPARE(game.game_state, tgsLose);
        QVERIFY(frame->gameOverVisible());
        QCOMPARE(frame->gameOverText(), QStringLiteral("Job failed, ship destroyed!"));
        QCOMPARE(dialog.count(), 1);
        QVERIFY(!frame->Timer.isActive());
        QCOMPARE(timerChanged.count(), 1);

        SendToServer(QStringLiteral("marker"));
        QTRY_VERIFY(server.received.contains(QStringLiteral("marker")));
        // The whole list is compared, not just searched for JobCompleted: a lost game must send
        // nothing of any kind before the marker.
        QCOMPARE(server.received, QStringList(QStringLiteral("marker")));

        frame.reset();
        Sockets_client_shutdown();
        LoggedIn = TLoggedIn{};
        QFile::remove(Settings_file_path());
    }

    void dialogClickReturnsToTheList()
    {
        auto frame = Loaded_frame();
        QVERIFY(frame);
        // The click makes the frame delete itself later, so the unique_ptr has to give it up or it
        // would be deleted twice. The QPointer does not own it and turns null when it is gone.
        QPointer<TFrame_ShipDelivery> guard = frame.release();
        QSignalSpy back(guard.data(), &TMiniGameFrame::returningToJobList);
        guard->Game_over_dlgClick();
        QCOMPARE(back.count(), 1);
        QVERIFY(guard); // released after the click has been handled
        QCOMPARE(ShmupManager, guard->Manager());
        // Runs the posted deletion now, without a full event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        QCOMPARE(ShmupManager, nullptr);
        QCOMPARE(Layers, nullptr);
    }

    // The frame may go (the window closes) while its loading task runs; the task then ends
    // without touching it, and nothing of the game stays behind.
    void destroyedWhileLoading_data()
    {
        QTest::addColumn<int>("when");
        QTest::newRow("before its first step") << 0;
        QTest::newRow("while it makes the journey") << 1;
        QTest::newRow("while a hand-over waits for the UI thread") << 2;
    }
    void destroyedWhileLoading()
    {
        QFETCH(int, when);
        // Two gates in the journey maker: entered tells the test that the task has reached it, and
        // go holds the task there until the test lets it continue. Both live on this stack, so the
        // task must have ended before the function returns.
        QSemaphore entered, go;
        TFrame_ShipDelivery::Set_journey_maker([&] {
            entered.release();
            go.acquire();
            return Journey_of({QStringLiteral("Venus"), QStringLiteral("Mars"), QStringLiteral("Jupiter"), QStringLiteral("Terra")});
        });
        // A raw pointer, because the moment of deletion is what each row varies.
        auto* frame = new TFrame_ShipDelivery();
        QCOMPARE(TFrame_ShipDelivery::Loading_tasks_running(), 1);
        if (when == 0) {
            delete frame; // its first hand-over still waits in the queue
            go.release();
        } else {
            // Waiting here runs the event loop, which lets the first hand-over through. That call
            // creates the manager, and only then does the task get as far as the maker.
            QTRY_COMPARE(entered.available(), 1);
            QVERIFY(ShmupManager);
            QCOMPARE(ShmupManager, frame->Manager());
            if (when == 1) {
                delete frame;
                go.release();
            } else {
                go.release();
                // Without the event loop, the task's next hand-over cannot run: it waits.
                QThread::msleep(50);
                delete frame;
            }
        }
        QCOMPARE(ShmupManager, nullptr);
        QCOMPARE(Layers, nullptr);
        QTRY_COMPARE(TFrame_ShipDelivery::Loading_tasks_running(), 0);
        // Calls still queued for the UI thread find the frame gone.
        QCoreApplication::sendPostedEvents();
        QTest::qWait(20);
        QCOMPARE(ShmupManager, nullptr);
        QCOMPARE(Layers, nullptr);
        // An abandoned loading is not an error, so nothing may be reported for it.
        QCOMPARE(ErrorReport()->count(), 0);
        QCOMPARE(TFrame::Live_count(), 0);
    }
};

// The frame handles images and colours, so the test runs with the application object QTEST_MAIN
// creates. The moc file is included below because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestFrameShipDelivery)
#include "tst_frame_ship_delivery.moc"
