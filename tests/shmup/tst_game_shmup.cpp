// The delivery game's world objects, stages and manager, tick by tick, and whole games flown
// by scripted pilots.
#include "base/game_errors.h"
#include "base/game_random.h"
#include "shmup_test_support.h"

#include <QGuiApplication>
#include <QSet>
#include <QTest>

#include <cmath>

namespace {

// Tolerance for the float checks in enemyAim. Values there are around 10, where float rounding is
// near 1e-6, so 1e-4 lets rounding through but not a wrong length.
constexpr float Eps = 1e-4f;

// Turns a thrown TGameError into its message so that a test can compare it as text. An empty
// string means nothing was thrown; exceptions of other types pass through and fail the test.
QString Error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TGameError& e) {
        return e.Message();
    }
    return QString();
}

// A chemical table holding one solid element.
void Use_iron_table()
{
    // The table is a global, so whatever an earlier call left there goes first. cleanup() frees
    // this one after the test. With a single element in it, a randomly drawn cargo can only be
    // Iron.
    Free_periodic_table();
    PeriodicTable = std::make_unique<TPeriodicTable>();
    auto iron = std::make_unique<TChemical>();
    iron->Symbol = QStringLiteral("Fe");
    iron->Name = QStringLiteral("Iron");
    iron->AtomicNumber = 26;
    iron->MeltingPoint = 1538;
    iron->BoilingPoint = 2862;
    PeriodicTable->Add(std::move(iron));
}

// Hands the object to the stage and returns a reference to the object itself, not to its slot in
// the vector. Later additions may move the slots without harm to the reference, but it dangles as
// soon as the stage removes the object.
TShmupObject& Add_object(TShmupStage& stage, std::unique_ptr<TShmupObject> object)
{
    stage.WorldObjects.push_back(std::move(object));
    return *stage.WorldObjects.back();
}

// What must stand still once a game is over, reduced to values that can be compared. Objects and
// bullets are recorded by Y only, the ship by both coordinates.
struct TWorldSnapshot {
    int world_time = 0;
    float sphere_y = 0;
    QList<float> object_ys;
    QList<float> bullet_ys;
    TFloatPoint ship;
    // Compares member by member and the floats exactly. That fits here, since a frozen world must
    // not drift by even a rounding error.
    friend bool operator==(const TWorldSnapshot&, const TWorldSnapshot&) = default;
};

// Reads the active stage without a null check, so a stage must be loaded first. The ship may be
// absent; its point then keeps the default value in both snapshots and compares equal.
TWorldSnapshot Snapshot(const TShmupManager& m)
{
    TWorldSnapshot s;
    s.world_time = m.active_stage->WorldTime;
    s.sphere_y = m.CelestialSphere.Y;
    for (const auto& o : m.active_stage->WorldObjects)
        s.object_ys.append(o->_position.Y);
    // Player bullets go in first and enemy bullets after them, in the same list. A bullet added or
    // removed on either side changes the length of the list and so the comparison.
    for (const TBullet& b : m.active_stage->BulletsPlayer)
        s.bullet_ys.append(b.position.Y);
    for (const TBullet& b : m.active_stage->BulletsEnemy)
        s.bullet_ys.append(b.position.Y);
    if (m.Player_ship)
        s.ship = m.Player_ship->_position;
    return s;
}

} // namespace

// Qt Test runs the private slots one by one; a slot with a matching _data slot runs once for each
// row of that table. The class has no fields: what tests could pass on to each other lives in
// globals, namely the manager, the layers, the periodic table and the random seed. Each test
// therefore builds its game as a local variable, which is gone before cleanup() looks at the
// globals. Small rules come first, then stages, then steering and complete flights.
class TestShmup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this by name after each test and each data row. The local game has been
    // destroyed by then, so a manager or layers still alive mean a leak. A failing QVERIFY returns
    // at once and the two releases below are then skipped.
    void cleanup()
    {
        QVERIFY(!ShmupManager);
        QVERIFY(!Layers);
        Free_periodic_table();
        // A seed set by one test must not decide the random numbers of the next, whatever order or
        // selection of tests is run.
        Release_random_seed();
    }

    // ---- Geometry and conversions --------------------------------------------------------

    void boxOverlap_data()
    {
        // Points travel through the table as QPointF and are cast to float in the test. The values
        // are multiples of 0.5, which both types hold exactly, so edge cases are not blurred by
        // the cast.
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("overlap");
        // Box a: around (0, 0) with half-side 10; box b: half-side 10 around the given point.
        QTest::newRow("same place") << QPointF(0, 0) << true;
        // Box b spans 10 to 30 and box a ends at 10. One shared edge already counts as overlap,
        // and so does one shared corner.
        QTest::newRow("touching right") << QPointF(20, 0) << true;
        QTest::newRow("touching left") << QPointF(-20, 0) << true;
        QTest::newRow("touching below") << QPointF(0, 20) << true;
        QTest::newRow("touching corner") << QPointF(20, -20) << true;
        // Half a pixel more and b starts at 10.5, which leaves a gap of 0.5 to a.
        QTest::newRow("just apart") << QPointF(20.5, 0) << false;
        QTest::newRow("apart vertically") << QPointF(5, -20.5) << false;
    }
    void boxOverlap()
    {
        QFETCH(QPointF, b);
        QFETCH(bool, overlap);
        const TFloatRect a = Box_around({0, 0}, 10);
        const TFloatRect other = Box_around({float(b.x()), float(b.y())}, 10);
        // Asked in both orders, because the answer must not depend on which box comes first.
        QCOMPARE(Boxes_overlap(a, other), overlap);
        QCOMPARE(Boxes_overlap(other, a), overlap);
    }

    // Pins down a half-open box: left and top edges belong to it, right and bottom edges do not.
    // This differs from Boxes_overlap, where touching edges count on all sides. Bullets and
    // packages follow the point rule, colliding objects the box rule.
    void pointInBox_data()
    {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<bool>("inside");
        // The box from (10, 20) to (30, 40).
        QTest::newRow("top-left corner") << QPointF(10, 20) << true;
        QTest::newRow("left edge") << QPointF(10, 30) << true;
        QTest::newRow("top edge") << QPointF(20, 20) << true;
        QTest::newRow("right edge") << QPointF(30, 30) << false;
        QTest::newRow("bottom edge") << QPointF(20, 40) << false;
        QTest::newRow("just inside right") << QPointF(29.5, 39.5) << true;
        QTest::newRow("left of it") << QPointF(9.5, 30) << false;
        QTest::newRow("above it") << QPointF(20, 19.5) << false;
    }
    void pointInBox()
    {
        QFETCH(QPointF, p);
        QFETCH(bool, inside);
        // Centre (20, 30) with half-side 10 gives 10 to 30 across and 20 to 40 down, the box that
        // the rows are written for.
        const TFloatRect box = Box_around({20, 30}, 10);
        QCOMPARE(box, (TFloatRect{10, 20, 30, 40}));
        QCOMPARE(Point_in_box({float(p.x()), float(p.y())}, box), inside);
    }

    // Column width is the area width over the number of columns, ticks are ms * fps / 1000, and
    // both round halves to the even neighbour. The rows are chosen so that ordinary rounding up
    // would give other numbers.
    void conversions_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("column_width");
        QTest::addColumn<int>("ticks");
        QTest::newRow("shipped, shot") << 320 << 5 << 60 << 500 << 64 << 30;
        QTest::newRow("shipped, volley") << 320 << 5 << 60 << 100 << 64 << 6;
        // 330 / 4 = 82.5 goes down to the even 82, while 25 * 60 / 1000 = 1.5 goes up to the even
        // 2.
        QTest::newRow("half up to even") << 330 << 4 << 60 << 25 << 82 << 2;
        // 322 / 4 = 80.5 becomes 80 and 75 * 60 / 1000 = 4.5 becomes 4. Rounding halves up would
        // give 81 and 5.
        QTest::newRow("half down to even") << 322 << 4 << 60 << 75 << 80 << 4;
        // 320 / 3 is about 106.67 and becomes 107; at 30 ticks a second, 100 ms are exactly 3
        // ticks.
        QTest::newRow("slow clock") << 320 << 3 << 30 << 100 << 107 << 3;
    }
    void conversions()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, fps);
        QFETCH(int, ms);
        QFETCH(int, column_width);
        QFETCH(int, ticks);
        TGameArea area(QRectF(0, 0, width, 600));
        // Built directly rather than through TTestGame, because width, columns and clock differ
        // from row to row. The area is declared first and so outlives the manager that refers to
        // it.
        TShmupManager manager(area, columns, fps);
        QCOMPARE(manager.Object_width_to_fit_column(), column_width);
        QCOMPARE(manager.Milliseconds_to_world_time(ms), ticks);
        QCOMPARE(manager.viewport, QRect(0, 0, width, 600));
        QCOMPARE(manager.scroll_speed, 2);
        // The state straight after construction, before any stage has been loaded.
        QCOMPARE(manager.game_state, tgsLoading);
        QVERIFY(manager.debug_text.isEmpty());
    }

    // Random spawn points are whole numbers, X from 0 to 255 and Y from -319 to -64. An object of
    // half-side 32 placed at the lowest Y reaches down to -32, so it still starts above the
    // visible area.
    void spawnPoints()
    {
        TTestGame game;
        Set_random_seed(1);
        // The extremes start far outside the possible range, so the first draw replaces all four.
        float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
        for (int i = 0; i < 20000; ++i) {
            const TFloatPoint p = TShmupObject::RandomizePosition();
            QCOMPARE(p.X, std::floor(p.X));
            QCOMPARE(p.Y, std::floor(p.Y));
            min_x = std::min(min_x, p.X);
            max_x = std::max(max_x, p.X);
            min_y = std::min(min_y, p.Y);
            max_y = std::max(max_y, p.Y);
        }
        // The checks ask for the exact ends of the range. With 256 values on each axis and 20000
        // draws, a value comes up about 78 times on average, so both ends are sure to be seen in
        // practice.
        QCOMPARE(min_x, 0.0f);
        QCOMPARE(max_x, 255.0f);
        QCOMPARE(min_y, -319.0f);
        QCOMPARE(max_y, -64.0f);
    }

    // ---- World objects -------------------------------------------------------------------

    void creation()
    {
        // Asteroid health is random from 0 to 1999, so its ends are checked by sampling. An enemy
        // ship has fixed values, so one is enough.
        TTestGame game;
        Set_random_seed(2);
        QSet<bool> directions;
        int lowest = 5000, highest = -1;
        for (int i = 0; i < 3000; ++i) {
            TAsteroid asteroid({100, -80}, 2);
            lowest = std::min(lowest, asteroid._health);
            highest = std::max(highest, asteroid._health);
            directions.insert(asteroid.rotation_direction_clockwise);
            QCOMPARE(asteroid._movementPattern, TMP_StationaryRotate);
        }
        // If the draws are spread evenly, about 30 of the 3000 fall below 20 and nearly as many
        // above 1980. A narrower range would miss these limits. Zero is allowed, which is why
        // other tests set an asteroid's health themselves.
        QVERIFY(lowest >= 0 && lowest < 20);
        QVERIFY(highest <= 1999 && highest > 1980);
        QCOMPARE(directions.size(), 2);

        // The second argument is the trigger time in seconds; at 60 ticks a second, 3 becomes the
        // 180 checked below.
        TEnemyShip enemy({50, -100}, 3);
        QCOMPARE(enemy._health, 500);
        QCOMPARE(enemy._movementPattern, TMP_MoveForward);
        QCOMPARE(enemy._triggerTime, 180);
        QVERIFY(!enemy._deployed && !enemy._deleteFlag && !enemy._invincible);
        QCOMPARE(enemy._hitbox, Box_around({50, -100}, 32));
        QCOMPARE(enemy._graphic_offset, 32);
        // The picture is 64 by 64 around the position: 50 - 32 = 18 and -100 - 32 = -132. It
        // already has its place before Deploy() but is not shown yet.
        QCOMPARE(enemy._graphic.rect, QRectF(18, -132, 64, 64));
        QVERIFY(!enemy._graphic.Shown());
        QVERIFY(!enemy._graphic.hit_test);
    }

    // An asteroid gets a random size and angle when it is deployed. Its rectangle is centred at
    // that moment, while Move() afterwards places it with the fixed offset of 32, whatever the
    // size.
    void asteroidPicture()
    {
        TTestGame game;
        Set_random_seed(3);
        QSet<int> widths, heights;
        for (int i = 0; i < 400; ++i) {
            TAsteroid asteroid({100.5f, 40}, 0);
            asteroid.Deploy();
            QVERIFY(asteroid._deployed);
            QVERIFY(asteroid._graphic.Shown());
            QCOMPARE(asteroid._graphic.sprite, QStringLiteral("asteroid"));
            const QRectF r = asteroid._graphic.rect;
            QVERIFY(r.width() >= 32 && r.width() <= 63);
            QVERIFY(r.height() >= 32 && r.height() <= 63);
            widths.insert(int(r.width()));
            heights.insert(int(r.height()));
            // Half of an odd size is rounded to the even neighbour: a width of 33 gives 16.5, so
            // 16 and a left edge of 84.5, while 35 gives 17.5, so 18 and a left edge of 82.5.
            QCOMPARE(r.left(), 100.5 - Round_even(r.width() / 2));
            QCOMPARE(r.top(), 40 - Round_even(r.height() / 2));
            const double angle = asteroid._graphic.rotation;
            QVERIFY(angle >= 0 && angle <= 359 && angle == std::floor(angle));
            // The move puts the smaller picture in the upper-left part of its cell and turns it.
            asteroid.Move();
            // One move adds 2 to Y, from 40 to 42. The top-left corner is then (68.5, 10) for a
            // picture of any size.
            QCOMPARE(asteroid._graphic.rect, QRectF(100.5 - 32, 42 - 32, r.width(), r.height()));
            // The angle changes by one degree and is not wrapped, so 359 may become 360 and 0 may
            // become -1.
            QCOMPARE(asteroid._graphic.rotation, angle + (asteroid.rotation_direction_clockwise ? 1 : -1));
        }
        // There are 32 possible sizes from 32 to 63. In 400 draws each comes up about 12 times on
        // average, so all of them are expected.
        QCOMPARE(widths.size(), 32);
        QCOMPARE(heights.size(), 32);
        // Each asteroid was destroyed at the end of its round and must have taken its picture out
        // of the area.
        QVERIFY(game.area.Children().empty());
    }

    // The step is the change of Y in one move. Both stationary patterns drift by 2, the scroll
    // speed of the background; moving forward makes 3; the sinusoid row expects no change.
    void movement_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<float>("step");
        QTest::newRow("stationary") << int(TMP_Stationary) << 2.0f;
        QTest::newRow("stationary rotate") << int(TMP_StationaryRotate) << 2.0f;
        QTest::newRow("move forward") << int(TMP_MoveForward) << 3.0f;
        QTest::newRow("sinusoid") << int(TMP_Sinusoid) << 0.0f;
    }
    void movement()
    {
        QFETCH(int, pattern);
        QFETCH(float, step);
        TTestGame game;
        TShmupObject object({70, 100}, 0);
        object._movementPattern = TMovementPattern(pattern);
        for (int i = 1; i <= 3; ++i) {
            object.Move();
            QCOMPARE(object._position.Y, 100 + i * step);
        }
        QCOMPARE(object._position.X, 70.0f);
        QCOMPARE(object._hitbox, Box_around(object._position, 32));
        QCOMPARE(object._graphic.rect.topLeft(), QPointF(38, object._position.Y - 32));
        // The angle stays 0 even for the rotating pattern: a plain object only drifts with it. The
        // turning seen in asteroidPicture belongs to the asteroid.
        QCOMPARE(object._graphic.rotation, 0.0);
    }

    // Move() also brings the muzzle along, using the new position: 10 + 3 for the step + 32 for
    // the lower edge of the box gives 45.
    void enemyMuzzle()
    {
        TTestGame game;
        TEnemyShip enemy({90, 10}, 0);
        enemy.Move();
        QCOMPARE(enemy.bullet_creation_point, (TFloatPoint{90, 45}));
    }

    // Follows an asteroid from death to cargo over two updates: the first only sets the flag, the
    // second removes the object and puts the package in. Changing that order would shift the
    // package by a tick or by a step.
    void deadAsteroidDropsPackage()
    {
        TTestGame game;
        Use_iron_table();
        TShmupStage& stage = game.Activate_stage(tstSpace);
        TShmupObject& asteroid = Add_object(stage, std::make_unique<TAsteroid>(TFloatPoint{100, -100}, 0));
        // Health is random and could be anything up to 1999, so zero is set by hand. Deploy()
        // below spares the wait for the trigger time.
        asteroid._health = 0;
        asteroid.Deploy();
        stage.Update_all_objects(); // flagged on its first update, not moved
        QCOMPARE(stage.WorldObjects.size(), size_t(1));
        QVERIFY(stage.WorldObjects[0]->_deleteFlag);
        QCOMPARE(stage.WorldObjects[0]->_position.Y, -100.0f);
        stage.Update_all_objects(); // removed; its package takes its place
        QCOMPARE(stage.WorldObjects.size(), size_t(1));
        // The asteroid reference is dead from here on, because the stage has destroyed its object.
        // The newcomer has to be fetched from the list again.
        auto* package = dynamic_cast<TShmupPackage*>(stage.WorldObjects[0].get());
        QVERIFY(package);
        QCOMPARE(package->_position, (TFloatPoint{100, -100}));
        QVERIFY(package->_deployed && package->_invincible && !package->_deleteFlag);
        QCOMPARE(package->_graphic_offset, 16);
        QCOMPARE(package->_graphic.sprite, QStringLiteral("package"));
        // A package is half as wide as other objects, so its offset is 16: 100 - 16 = 84 and -100
        // - 16 = -116.
        QCOMPARE(package->_graphic.rect, QRectF(84, -116, 32, 32));
        QCOMPARE(package->_hitbox, Box_around({100, -100}, 16));
        QVERIFY(package->_graphic.Shown());
        // One picture in the area means that the asteroid's has gone and the package's has been
        // added exactly once.
        QCOMPARE(game.area.Children().size(), size_t(1));
        QCOMPARE(package->_contains.payload.chemical->Name, QStringLiteral("Iron"));
        QVERIFY(package->_contains.units >= 1 && package->_contains.units <= 32);
        // It drifts into view with the background.
        for (int i = 1; i <= 60; ++i)
            stage.Update_all_objects();
        // 60 updates of 2 pixels: -100 + 120 = 20.
        QCOMPARE(package->_position.Y, 20.0f);
        QVERIFY(!package->_deleteFlag);
    }

    // A hit costs 100 health and an object is dead at zero or below. 1999 needs 20 hits, since 19
    // leave 99; 1000 needs exactly 10, which leave 0.
    void hitsToDestroy_data()
    {
        QTest::addColumn<bool>("asteroid");
        QTest::addColumn<int>("health");
        QTest::addColumn<int>("hits");
        QTest::newRow("toughest asteroid") << true << 1999 << 20;
        QTest::newRow("weakest asteroid") << true << 1 << 1;
        QTest::newRow("asteroid of 1000") << true << 1000 << 10;
        QTest::newRow("enemy ship") << false << 500 << 5;
    }
    void hitsToDestroy()
    {
        QFETCH(bool, asteroid);
        QFETCH(int, health);
        QFETCH(int, hits);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        std::unique_ptr<TShmupObject> made;
        if (asteroid)
            made = std::make_unique<TAsteroid>(TFloatPoint{100, 100}, 0);
        else
            made = std::make_unique<TEnemyShip>(TFloatPoint{100, 100}, 0);
        TShmupObject& object = Add_object(stage, std::move(made));
        // Replaces the random health of the asteroid, so the number of hits is known.
        object._health = health;
        for (int hit = 1; hit <= hits; ++hit) {
            QVERIFY(!object._deleteFlag);
            // The stage is not updated here, so spent bullets stay in its list. Their flag must
            // keep them from counting again, otherwise the second check would already cost 200 and
            // the object would be flagged too early.
            stage.BulletsPlayer.emplace_back(TFloatPoint{100, 100}, Player_bullet_color);
            object.Check_collisions();
            QVERIFY(stage.BulletsPlayer.back()._deleteFlag);
            // A hit only lowers the health; this call is what sets the flag. The check at the top
            // of the next round therefore sees the state after the previous hit.
            object.Check_dead_or_deleteFlag();
        }
        QVERIFY(object._deleteFlag);
    }

    // Both bullets of a volley count in the same check: 500 - 2 * 100 = 300. The enemy's box runs
    // from 68 to 132, so the last bullet sits on the right edge, which is outside.
    void volleyHitsTwice()
    {
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        TShmupObject& enemy = Add_object(stage, std::make_unique<TEnemyShip>(TFloatPoint{100, 100}, 0));
        stage.BulletsPlayer.emplace_back(TFloatPoint{80, 120}, Player_bullet_color);
        stage.BulletsPlayer.emplace_back(TFloatPoint{120, 120}, Player_bullet_color);
        stage.BulletsPlayer.emplace_back(TFloatPoint{100, 100}, Player_bullet_color);
        stage.BulletsPlayer.back()._deleteFlag = true;                             // spent already
        stage.BulletsPlayer.emplace_back(TFloatPoint{132, 100}, Player_bullet_color); // right edge
        enemy.Check_collisions();
        QCOMPARE(enemy._health, 300);
        QVERIFY(stage.BulletsPlayer[0]._deleteFlag && stage.BulletsPlayer[1]._deleteFlag);
        QVERIFY(!stage.BulletsPlayer[3]._deleteFlag);
    }

    // A plain object starts with health 0, so only the invincible flag keeps it from being flagged
    // as dead. The bullet is not used up either and flies on.
    void invincibleTakesNoHits()
    {
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        TShmupObject& object = Add_object(stage, std::make_unique<TShmupObject>(TFloatPoint{100, 100}, 0));
        object._invincible = true;
        stage.BulletsPlayer.emplace_back(TFloatPoint{100, 100}, Player_bullet_color);
        object.Check_collisions();
        object.Check_dead_or_deleteFlag();
        QVERIFY(!stage.BulletsPlayer[0]._deleteFlag);
        QCOMPARE(object._health, 0);
        QVERIFY(!object._deleteFlag); // health does not count
    }

    void leavingAtTheBottom()
    {
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        TShmupObject& asteroid = Add_object(stage, std::make_unique<TAsteroid>(TFloatPoint{40, 599}, 0));
        // Random health may be 0, and a dead asteroid is flagged without moving. The test needs it
        // to fall past the edge.
        asteroid._health = 1000;
        asteroid.Deploy();
        TShmupObject& enemy = Add_object(stage, std::make_unique<TEnemyShip>(TFloatPoint{200, 598}, 0));
        enemy.Deploy();
        // The asteroid goes from 599 to 601 with a step of 2, the enemy from 598 to 601 with a
        // step of 3.
        stage.Update_all_objects(); // both move below 600 and are flagged
        QVERIFY(asteroid._deleteFlag && enemy._deleteFlag);
        stage.Update_all_objects(); // both go; only the asteroid leaves a package, down there
        // Both references taken above are invalid now, so the checks go through the stage's list.
        QCOMPARE(stage.WorldObjects.size(), size_t(1));
        auto* package = dynamic_cast<TShmupPackage*>(stage.WorldObjects[0].get());
        QVERIFY(package);
        QCOMPARE(package->_position, (TFloatPoint{40, 601}));
        stage.Update_all_objects(); // flagged on its first update without moving
        QVERIFY(package->_deleteFlag);
        QCOMPARE(package->_position.Y, 601.0f);
        stage.Update_all_objects();
        QVERIFY(stage.WorldObjects.empty());
        QVERIFY(game.area.Children().empty());
    }

    // A package is picked up when its centre lies in the ship's hitbox; its own box plays no part.
    // At 143.5 its box of half-side 16 reaches 159.5, well into the ship, and still it is not
    // taken. The edges follow the half-open rule of Point_in_box.
    void packagePickup_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("picked");
        // The ship at (160, 450): hitbox from (144, 434) to (176, 466).
        QTest::newRow("centre") << QPointF(160, 450) << true;
        QTest::newRow("left edge") << QPointF(144, 450) << true;
        QTest::newRow("top edge") << QPointF(160, 434) << true;
        QTest::newRow("top-left corner") << QPointF(144, 434) << true;
        QTest::newRow("right edge") << QPointF(176, 450) << false;
        QTest::newRow("bottom edge") << QPointF(160, 466) << false;
        QTest::newRow("left of it") << QPointF(143.5, 450) << false;
    }
    void packagePickup()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, picked);
        TTestGame game;
        game.Activate_stage(tstSpace);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        TShmupPackage package({float(at.x()), float(at.y())}, 0);
        package.Initialize();
        package._contains.units = 12;
        // The question and the action must agree: the package is flagged and the message written
        // exactly when close_to_player() says yes.
        QCOMPARE(package.close_to_player(), picked);
        package.Check_collisions();
        QCOMPARE(package._deleteFlag, picked);
        QCOMPARE(game.manager->debug_text.isEmpty(), !picked);
        QCOMPARE(game.manager->game_state, tgsRunning); // a package never ends the game
    }

    // The message is built from the number of units and the element's name. Without a periodic
    // table the cargo has no units and no name, which leaves the blank at the end of the second
    // text.
    void cargoMessage_data()
    {
        QTest::addColumn<bool>("withTable");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("message");
        QTest::newRow("iron") << true << 12 << "Cargo picked up: 12x Iron";
        QTest::newRow("empty cargo") << false << 0 << "Cargo picked up: 0x ";
    }
    void cargoMessage()
    {
        QFETCH(bool, withTable);
        QFETCH(int, units);
        QFETCH(QString, message);
        if (withTable)
            Use_iron_table();
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        // A shot-down asteroid on the ship's spot: the cargo is random (or empty, no table).
        TShmupObject& asteroid = Add_object(stage, std::make_unique<TAsteroid>(TFloatPoint{160, 448}, 0));
        asteroid.Deploy();
        // Flagged by hand, so the first update replaces it at once. The asteroid lies on top of
        // the ship; had it still been checked for collisions, the game would be lost instead of
        // running.
        asteroid._deleteFlag = true;
        stage.Update_all_objects();
        auto* package = dynamic_cast<TShmupPackage*>(stage.WorldObjects.at(0).get());
        QVERIFY(package);
        // The units were drawn at random, so they are fixed between the drop and the pickup.
        // Without a table they must come out as 0 by themselves.
        if (withTable)
            package->_contains.units = units;
        QCOMPARE(package->_contains.units, units);
        stage.Update_all_objects(); // moves to 450 and is picked up
        QVERIFY(package->_deleteFlag);
        QCOMPARE(game.manager->debug_text, message);
        QCOMPARE(game.manager->game_state, tgsRunning);
    }

    // Objects collide with the ship box against box, and touching is enough: 32 + 16 = 48, so 160
    // - 48 = 112 still loses and 111.5 does not.
    void touchingTheShipLoses_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("lose");
        // Object half-side 32, ship half-side 16: boxes touch 48 apart.
        QTest::newRow("on the ship") << QPointF(160, 450) << true;
        QTest::newRow("touching left") << QPointF(112, 450) << true;
        QTest::newRow("touching above") << QPointF(160, 402) << true;
        QTest::newRow("touching below right") << QPointF(208, 498) << true;
        QTest::newRow("half a pixel left") << QPointF(111.5, 450) << false;
        QTest::newRow("half a pixel above") << QPointF(160, 401.5) << false;
    }
    void touchingTheShipLoses()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, lose);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        TShmupObject& enemy = Add_object(stage, std::make_unique<TEnemyShip>(TFloatPoint{float(at.x()), float(at.y())}, 0));
        // Placed on the enemy's centre, where it is certain to hit if bullets are looked at. The
        // health afterwards thus tells whether the check went that far.
        stage.BulletsPlayer.emplace_back(TFloatPoint{float(at.x()), float(at.y())}, Player_bullet_color);
        enemy.Check_collisions();
        QCOMPARE(game.manager->game_state, lose ? tgsLose : tgsRunning);
        // A touch ends the check before any bullet counts.
        QCOMPARE(enemy._health, lose ? 500 : 400);
    }

    // The rows cover a ship below, to both sides, above and level with the enemy, so a sign
    // mistake on either axis shows up.
    void enemyAim_data()
    {
        QTest::addColumn<QPointF>("enemy");
        QTest::addColumn<QPointF>("ship");
        QTest::newRow("straight below") << QPointF(160, 100) << QPointF(160, 450);
        QTest::newRow("down left") << QPointF(250, 50) << QPointF(60, 400);
        QTest::newRow("down right, steep") << QPointF(10, 0) << QPointF(40, 560);
        QTest::newRow("ship above") << QPointF(100, 500) << QPointF(300, 200);
        QTest::newRow("level") << QPointF(20, 300) << QPointF(300, 300);
    }
    // Checks the firing rhythm first, then the direction of the first bullet. The aim is the
    // vector from enemy to ship with W = 1, scaled to length 10 over all three parts.
    void enemyAim()
    {
        QFETCH(QPointF, enemy);
        QFETCH(QPointF, ship);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstRandomEncounter);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        game.manager->Player_ship->Move({float(ship.x()), float(ship.y())});
        TEnemyShip shooter({float(enemy.x()), float(enemy.y())}, 0);
        shooter.shoot_frequency = game.manager->Milliseconds_to_world_time(500);
        // Normally Move() sets the muzzle, but this enemy stays where it is, so the point is given
        // by hand.
        shooter.bullet_creation_point = {float(enemy.x()), float(enemy.y()) + 32};
        QList<int> shots;
        // Shoot() takes the time from the stage, so the loop drives WorldTime itself. With a
        // frequency of 30, the 95 ticks hold exactly three shots.
        for (stage.WorldTime = 1; stage.WorldTime <= 95; ++stage.WorldTime) {
            const size_t before = stage.BulletsEnemy.size();
            shooter.Shoot();
            if (stage.BulletsEnemy.size() > before)
                shots.append(stage.WorldTime);
        }
        QCOMPARE(shots, (QList<int>{30, 60, 90}));
        const TBullet& bullet = stage.BulletsEnemy.front();
        QCOMPARE(bullet.color, Enemy_bullet_color);
        QCOMPARE(bullet.position, (TFloatPoint{float(enemy.x()), float(enemy.y()) + 32}));
        const TVector d = bullet.direction;
        // Length 10 over X, Y and W; W carries the 1 of the aim vector.
        QVERIFY(std::fabs(std::sqrt(d.X * d.X + d.Y * d.Y + d.W * d.W) - 10) < Eps);
        // Measured from the enemy's centre, not from the muzzle 32 below it. For the first row dy
        // = 350, the length is about 350.0014 and W about 0.0286.
        const double dx = ship.x() - enemy.x(), dy = ship.y() - enemy.y();
        const double length = std::sqrt(dx * dx + dy * dy + 1);
        QVERIFY(std::fabs(d.W - 10 / length) < Eps);
        // The cross product is zero for parallel vectors. It multiplies rounding errors by
        // distances of up to 560, so the tolerance is wider than Eps.
        QVERIFY(std::fabs(d.X * dy - d.Y * dx) < 1e-2); // along the line to the ship
        // A bullet flying away from the ship would also be parallel. The signs rule that out.
        QVERIFY(d.X * dx >= 0 && d.Y * dy >= 0);
        // W takes a small share of the length 10, so the speed on the screen is slightly lower.
        QVERIFY(std::sqrt(d.X * d.X + d.Y * d.Y) < 10);
        // Flown straight, a bullet from the enemy's centre passes through the ship's box.
        TBullet probe({float(enemy.x()), float(enemy.y())}, Enemy_bullet_color);
        probe.direction = d;
        bool hit = false;
        // Steps just under 10 cannot jump over a box 32 wide. The longest distance in the rows is
        // about 561, some 57 steps, so the limit of 200 only stops a bullet that misses.
        for (int i = 0; i < 200 && !hit; ++i) {
            probe.Move();
            hit = probe.Check_hittest(game.manager->Player_ship->_hitbox);
        }
        QVERIFY(hit);
    }

    // 30 ticks at one volley in 6 make 5 volleys of two bullets. Beside a planet the ship does not
    // fire.
    void playerVolleys_data()
    {
        QTest::addColumn<int>("stageType");
        QTest::addColumn<int>("volleys");
        QTest::newRow("space") << int(tstSpace) << 5;
        QTest::newRow("ambush") << int(tstRandomEncounter) << 5;
        QTest::newRow("celestial") << int(tstCelestial) << 0;
    }
    void playerVolleys()
    {
        QFETCH(int, stageType);
        QFETCH(int, volleys);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(TStageType(stageType));
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        TPlayerShip& ship = *game.manager->Player_ship;
        QCOMPARE(ship._shoot_frequency, 6);
        QCOMPARE(ship._position, (TFloatPoint{160, 450}));
        // Moved away from the start, so the bullet positions below prove that the muzzles follow
        // the ship.
        ship.Move({100, 300});
        for (stage.WorldTime = 1; stage.WorldTime <= 30; ++stage.WorldTime)
            ship.Shoot();
        QCOMPARE(int(stage.BulletsPlayer.size()), 2 * volleys);
        for (size_t i = 0; i < stage.BulletsPlayer.size(); ++i) {
            const TBullet& b = stage.BulletsPlayer[i];
            // Each volley adds the right bullet first, 20 to the right, then the left one, 20 to
            // the left, both 28 below the ship's position. Only Shoot() runs here, so the bullets
            // are still where they were created.
            QCOMPARE(b.position, (TFloatPoint{i % 2 == 0 ? 120.0f : 80.0f, 328}));
            QCOMPARE(b.direction, (TVector{0, -30, 1}));
            QCOMPARE(b.color, Player_bullet_color);
        }
    }

    void playerHit_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("centre") << QPointF(160, 450) << true;
        QTest::newRow("left edge") << QPointF(144, 440) << true;
        QTest::newRow("top edge") << QPointF(170, 434) << true;
        QTest::newRow("right edge") << QPointF(176, 440) << false;
        QTest::newRow("bottom edge") << QPointF(150, 466) << false;
    }
    // Three bullets in list order: one far away, the one under test and one that is certain to
    // hit. Which of the last two is flagged shows whether the tested point counted and that the
    // search ends there.
    void playerHit()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstRandomEncounter);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        stage.BulletsEnemy.emplace_back(TFloatPoint{10, 10}, Enemy_bullet_color);
        stage.BulletsEnemy.emplace_back(TFloatPoint{float(at.x()), float(at.y())}, Enemy_bullet_color);
        stage.BulletsEnemy.emplace_back(TFloatPoint{160, 450}, Enemy_bullet_color);
        game.manager->Player_ship->Check_collisions();
        QCOMPARE(game.manager->game_state, tgsLose); // the third bullet always hits
        QVERIFY(!stage.BulletsEnemy[0]._deleteFlag);
        QCOMPARE(stage.BulletsEnemy[1]._deleteFlag, hit);
        // The search stops at the first hit.
        QCOMPARE(stage.BulletsEnemy[2]._deleteFlag, !hit);
    }

    // The visible area includes 0 on both axes and excludes 320 and 600, the same half-open rule
    // as for boxes.
    void bulletOffScreen_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("off");
        QTest::newRow("top-left corner") << QPointF(0, 0) << false;
        QTest::newRow("just inside") << QPointF(319.5, 599.5) << false;
        QTest::newRow("right edge") << QPointF(320, 10) << true;
        QTest::newRow("bottom edge") << QPointF(10, 600) << true;
        QTest::newRow("left of it") << QPointF(-0.5, 10) << true;
        QTest::newRow("above it") << QPointF(10, -0.5) << true;
    }
    void bulletOffScreen()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, off);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        stage.BulletsEnemy.emplace_back(TFloatPoint{float(at.x()), float(at.y())}, Enemy_bullet_color);
        stage.BulletsEnemy.back().direction = TVector{1, 1, 1};
        stage.Update_all_objects();
        if (off) {
            QVERIFY(stage.BulletsEnemy.empty()); // removed before it would move
        } else {
            QCOMPARE(stage.BulletsEnemy.size(), size_t(1));
            // The edge is tested before the move, so a bullet from (319.5, 599.5) ends this update
            // at (320.5, 600.5), outside but still listed. The next update would remove it.
            QCOMPARE(stage.BulletsEnemy[0].position, (TFloatPoint{float(at.x()) + 1, float(at.y()) + 1}));
        }
    }

    // ---- Stages ----------------------------------------------------------------------------

    void stageSequence_data()
    {
        QTest::addColumn<QStringList>("bodies");
        QTest::newRow("two") << QStringList{"Venus", "Terra"};
        QTest::newRow("three") << QStringList{"Terra", "Mars", "Deimos"};
        QTest::newRow("five") << QStringList{"Luna", "Terra", "Mars", "Asteroids", "Jupiter"};
    }
    // Between two neighbouring bodies lie a space stage, an ambush and another space stage. That
    // makes 4n - 3 stages: 5 for two bodies, 9 for three, 17 for five.
    void stageSequence()
    {
        QFETCH(QStringList, bodies);
        TTestGame game;
        Set_random_seed(4);
        auto journey = std::make_unique<TJourney>(bodies);
        // Read before the journey is moved into the game, as the pointer is empty afterwards.
        const int stage_count = journey->stage_count;
        game.Start(std::move(journey));
        TShmupManager& m = *game.manager;
        QCOMPARE(m.game_state, tgsRunning);
        // Starting the game takes the first stage out of the list and makes it active, hence the
        // extra one.
        QCOMPARE(int(m.stages.size()) + 1, stage_count);
        QCOMPARE(stage_count, 4 * int(bodies.size()) - 3);
        // Puts the active stage back in front, so that position i in this list matches stage
        // number i + 1.
        QList<const TShmupStage*> all{m.active_stage.get()};
        for (const auto& s : m.stages)
            all.append(s.get());
        for (int i = 0; i < all.size(); ++i) {
            const TShmupStage& s = *all[i];
            QCOMPARE(s.index, i + 1);
            QCOMPARE(s.WorldTime, 0);
            QVERIFY(!s.safe_zone);
            // With i counted from 0, positions 0, 4, 8 are bodies 0, 1, 2.
            const int k = i / 4; // stages 4k+1 are the bodies
            switch (i % 4) {
            case 0:
                QCOMPARE(s.stageType, tstCelestial);
                QCOMPARE(s.name, QStringLiteral("celestial_") + bodies[k]);
                QCOMPARE(s.background_planet, s.name);
                QVERIFY(s.WorldObjects.empty());
                break;
            case 2:
                QCOMPARE(s.stageType, tstRandomEncounter);
                QCOMPARE(s.name, QStringLiteral("Ambush!"));
                QVERIFY(s.background_planet.isEmpty());
                QCOMPARE(s.WorldObjects.size(), size_t(5));
                for (const auto& o : s.WorldObjects) {
                    auto* enemy = dynamic_cast<const TEnemyShip*>(o.get());
                    QVERIFY(enemy);
                    QCOMPARE(enemy->shoot_frequency, 30);
                    // Enemies appear on whole seconds from 0 to 4, so at multiples of 60 ticks.
                    QVERIFY(enemy->_triggerTime % 60 == 0 && enemy->_triggerTime >= 0 && enemy->_triggerTime <= 240);
                }
                break;
            default:
                QCOMPARE(s.stageType, tstSpace);
                QCOMPARE(s.name, QStringLiteral("No man's land"));
                QVERIFY(s.background_planet.isEmpty());
                QCOMPARE(s.WorldObjects.size(), size_t(10));
                for (const auto& o : s.WorldObjects) {
                    QVERIFY(dynamic_cast<const TAsteroid*>(o.get()));
                    QVERIFY(o->_triggerTime == 0 || o->_triggerTime == 60 || o->_triggerTime == 120);
                }
                break;
            }
            for (const auto& o : s.WorldObjects) {
                // Objects are created with the stage but stay hidden until their trigger time.
                // Their positions lie in the range that spawnPoints establishes.
                QVERIFY(!o->_deployed);
                QVERIFY(o->_position.X >= 0 && o->_position.X <= 255);
                QVERIFY(o->_position.Y >= -319 && o->_position.Y <= -64);
            }
        }
        // The first planet is in place, its picture on the sphere.
        QCOMPARE(m.CelestialSphere.Y, 10.0f);
        QCOMPARE(m.CelestialSphere.X, -5.0f);
        QCOMPARE(m.CelestialSphere.Z, 10.0f);
        QCOMPARE(m.CelestialTex, m.Read_graphic(QStringLiteral("celestial_") + bodies[0]));
        // Only the ship is shown so far.
        QCOMPARE(game.area.Children().size(), size_t(1));
    }

    // Trigger times are compared with WorldTime as it was before the tick: 2 seconds are 120
    // ticks, so the object appears in the update numbered 121. The order 2, 0, 1 shows that an
    // object does not wait for those before it.
    void triggerTicks()
    {
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        QList<TShmupObject*> objects;
        for (int seconds : {2, 0, 1}) {
            auto object = std::make_unique<TShmupObject>(TFloatPoint{100, -100}, seconds);
            // The three objects must last through the whole loop. A plain object has health 0 and
            // would be removed, and a space stage without objects ends soon after its tenth tick.
            object->_invincible = true;
            object->_movementPattern = TMP_Sinusoid;
            objects.append(&Add_object(stage, std::move(object)));
        }
        QList<int> deployed_at(3, 0);
        for (int tick = 1; tick <= 130; ++tick) {
            // The manager's update is used instead of the stage's, so the stage clock advances the
            // way it does in a game.
            game.manager->Update();
            for (int i = 0; i < 3; ++i)
                if (objects[i]->_deployed && deployed_at[i] == 0)
                    deployed_at[i] = tick;
        }
        QCOMPARE(deployed_at, (QList<int>{121, 1, 61}));
        QCOMPARE(game.area.Children().size(), size_t(3));
    }

    void nonCelestialStageEnds_data()
    {
        QTest::addColumn<int>("stageType");
        QTest::addColumn<bool>("enemyBullet");
        QTest::addColumn<bool>("playerBullet");
        QTest::newRow("empty space") << int(tstSpace) << false << false;
        QTest::newRow("empty ambush") << int(tstRandomEncounter) << false << false;
        // The player's own bullets do not hold a stage: this one has only climbed from 590 to
        // about 580 when the stage ends on tick 11.
        QTest::newRow("player bullet in flight") << int(tstRandomEncounter) << false << true;
        QTest::newRow("enemy bullet in flight") << int(tstRandomEncounter) << true << false;
    }
    void nonCelestialStageEnds()
    {
        QFETCH(int, stageType);
        QFETCH(bool, enemyBullet);
        QFETCH(bool, playerBullet);
        TTestGame game;
        TShmupManager& m = *game.manager;
        // Loading a celestial stage reads its planet's picture at once, so the sprite must be
        // there before the stage change.
        Add_planet_sprites(m, {QStringLiteral("celestial_Mars")});
        auto stage = std::make_unique<TShmupStage>(2, QStringLiteral("Ambush!"));
        stage->stageType = TStageType(stageType);
        if (enemyBullet) {
            stage->BulletsEnemy.emplace_back(TFloatPoint{10, 10}, Enemy_bullet_color);
            stage->BulletsEnemy.back().direction = TVector{0, 0.5f, 1}; // slow: 30 ticks to 25
        }
        if (playerBullet) {
            stage->BulletsPlayer.emplace_back(TFloatPoint{10, 590}, Player_bullet_color);
            stage->BulletsPlayer.back().direction = TVector{0, -1, 1};
        }
        m.stages.push_back(std::move(stage));
        // The type is left at its default, which the check after the loop shows to be
        // tstCelestial.
        auto last = std::make_unique<TShmupStage>(3, QStringLiteral("celestial_Mars"));
        last->background_planet = last->name;
        m.stages.push_back(std::move(last));
        QVERIFY(m.Load_next_stage());
        int tick = 0;
        // The second condition stops the test if the stage never ends; the tick count then fails
        // instead of the loop hanging.
        while (m.active_stage->index == 2 && tick < 2000) {
            ++tick;
            // Turned around just before the update: after 39 ticks of 0.5 the bullet is at 29.5,
            // and 40 less puts it at -10.5, above the screen.
            if (tick == 40 && enemyBullet)
                m.active_stage->BulletsEnemy.front().direction = TVector{0, -40, 1}; // away it goes
            m.Update();
        }
        // Done at the first tick with WorldTime above 10; an enemy bullet holds the stage
        // until it is gone: it leaves the screen on tick 40, is removed on tick 41.
        QCOMPARE(tick, enemyBullet ? 42 : 11);
        QCOMPARE(m.active_stage->stageType, tstCelestial);
        QCOMPARE(m.active_stage->WorldTime, 0);
        QCOMPARE(m.CelestialSphere.Y, -30.0f);
    }

    // Runs three planets without any stages between them and counts the ticks of each. The
    // expected counts amount to 0.2 a tick: 30 in 150, 70 in 350, and 40 in 200 plus the one more
    // tick for the last. The last planet stops in view and wins the game there instead of passing
    // by.
    void planetSteps()
    {
        TTestGame game;
        TShmupManager& m = *game.manager;
        const QStringList names{"celestial_Venus", "celestial_Terra", "celestial_Mars"};
        Add_planet_sprites(m, names);
        for (int i = 0; i < names.size(); ++i) {
            auto stage = std::make_unique<TShmupStage>(i + 1, names[i]);
            stage->background_planet = names[i];
            m.stages.push_back(std::move(stage));
        }
        QVERIFY(m.Load_next_stage());
        QList<int> ticks_per_stage;
        QList<std::uint64_t> revisions{m.celestial_tex_revision};
        int tick = 0, stage_ticks = 0, index = 1;
        while (m.game_state == tgsRunning && tick < 5000) {
            ++tick;
            ++stage_ticks;
            m.Update();
            if (m.active_stage->index != index) {
                ticks_per_stage.append(stage_ticks);
                // index still holds the number of the stage just left. Stage numbers start at 1
                // and the list at 0, so the same number picks the name of the new planet.
                QCOMPARE(m.CelestialTex, m.Read_graphic(names[index]));
                revisions.append(m.celestial_tex_revision);
                index = m.active_stage->index;
                stage_ticks = 0;
            }
        }
        // No stage follows the last one, so the loop never records it and its count is added here.
        ticks_per_stage.append(stage_ticks);
        QCOMPARE(m.game_state, tgsWin);
        // From 10 to past 40; from -30 to past 40; the last from -30 past 10 and one more tick.
        QCOMPARE(ticks_per_stage, (QList<int>{150, 350, 201}));
        QCOMPARE(m.active_stage->WorldTime, 201);
        // Many small float steps are added up, so the final Y is checked as a range rather than an
        // exact value.
        QVERIFY(m.CelestialSphere.Y > 10 && m.CelestialSphere.Y < 10.3f);
        QCOMPARE(revisions.size(), 3);
        // The revision has to grow with each planet loaded. Equal numbers would mean a new picture
        // that nobody can notice by its revision.
        QVERIFY(revisions[0] < revisions[1] && revisions[1] < revisions[2]);
    }

    void endedGameStandsStill_data()
    {
        QTest::addColumn<bool>("won");
        QTest::newRow("won") << true;
        QTest::newRow("lost") << false;
    }
    void endedGameStandsStill()
    {
        QFETCH(bool, won);
        TTestGame game(true);
        Set_random_seed(8);
        game.Start(std::make_unique<TJourney>(QStringList{"Venus", "Terra"}));
        TShmupManager& m = *game.manager;
        // Into the ambush with shots in the air.
        while (m.active_stage->index < 3 || m.active_stage->BulletsEnemy.empty() || m.active_stage->BulletsPlayer.empty()) {
            game.Frame_tick();
            // Stops the test if the pilot is hit on the way, because a finished game would never
            // satisfy the loop condition.
            QCOMPARE(m.game_state, tgsRunning);
            game.pointer_position = Dodge(m, game.ship_position);
        }
        // The result is set by hand in the middle of a fight, so both endings are tested with
        // moving objects and bullets that would show any further tick.
        m.game_state = won ? tgsWin : tgsLose;
        const TWorldSnapshot before = Snapshot(m);
        // The snapshot covers positions only. The area's revision also reveals pictures that were
        // added, removed or changed.
        const std::uint64_t area_revision = game.area.Revision();
        for (int i = 0; i < 50; ++i)
            m.Update();
        QCOMPARE(m.game_state, won ? tgsWin : tgsLose);
        QVERIFY(Snapshot(m) == before);
        QCOMPARE(game.area.Revision(), area_revision);
    }

    void debugTextLastsTheStage()
    {
        TTestGame game;
        TShmupManager& m = *game.manager;
        Add_planet_sprites(m, {QStringLiteral("celestial_Mars")});
        auto space = std::make_unique<TShmupStage>(2, QStringLiteral("No man's land"));
        space->stageType = tstSpace;
        m.stages.push_back(std::move(space));
        auto last = std::make_unique<TShmupStage>(3, QStringLiteral("celestial_Mars"));
        last->background_planet = last->name;
        m.stages.push_back(std::move(last));
        m.Load_next_stage();
        m.Player_ship = std::make_unique<TPlayerShip>();
        // Goes from 440 to 442 in the first update, inside the ship's box of 434 to 466. It was
        // not dropped by an asteroid and has no element, so the message ends after the blank.
        auto package = std::make_unique<TShmupPackage>(TFloatPoint{160, 440}, 0);
        package->Initialize();
        package->_contains.units = 3;
        m.active_stage->WorldObjects.push_back(std::move(package));
        m.Update(); // picked up
        QCOMPARE(m.debug_text, QStringLiteral("Cargo picked up: 3x "));
        // The message is compared before each further update, so it must last until the stage
        // changes and be gone right after.
        while (m.active_stage->index == 2) {
            QCOMPARE(m.debug_text, QStringLiteral("Cargo picked up: 3x "));
            m.Update();
        }
        QVERIFY(m.debug_text.isEmpty());
        m.debug_text = QStringLiteral("x");
        // With no stage left, loading reports false but must still clear the text.
        m.stages.clear();
        QVERIFY(!m.Load_next_stage());
        QVERIFY(m.debug_text.isEmpty());
    }

    // The number selects the action that first needs the missing sprite, so each row shows at
    // which moment its error is raised.
    void missingSprites_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("action");
        QTest::newRow("library") << "nothing" << 0;
        QTest::newRow("asteroid") << "asteroid" << 1;
        QTest::newRow("enemy") << "enemyShip" << 2;
        QTest::newRow("package") << "package" << 3;
        QTest::newRow("player ship") << "sparrow_cyan_256" << 4;
        QTest::newRow("planet") << "celestial_Terra" << 5;
        QTest::newRow("bullets") << "bulletOrange" << 6;
    }
    void missingSprites()
    {
        QFETCH(QString, missing);
        QFETCH(int, action);
        TTestGame game(true);
        TShmupManager& m = *game.manager;
        // Removing a name that is not in the library, as in the first row, changes nothing; that
        // row asks for an unknown name directly.
        m.sprites.remove(missing);
        TShmupStage& stage = game.Activate_stage(tstSpace);
        // The action runs inside Error_of, which also covers objects whose constructor throws,
        // such as the player ship.
        const QString error = Error_of([&] {
            switch (action) {
            case 0: m.Read_graphic(missing); break;
            case 1: TAsteroid({10, 10}, 0).Deploy(); break;
            case 2: TEnemyShip({10, 10}, 0).Deploy(); break;
            case 3: TShmupPackage({10, 10}, 0).Initialize(); break;
            case 4: TPlayerShip(); break;
            case 5: {
                auto s = std::make_unique<TShmupStage>(1, missing);
                s->background_planet = missing;
                m.stages.push_back(std::move(s));
                m.Load_next_stage();
                break;
            }
            case 6:
                // Bullets have no picture of their own in the area. Their sprite is needed only
                // when the stage paints them, so the error comes from the update and not from
                // adding the bullet.
                stage.BulletsEnemy.emplace_back(TFloatPoint{10, 10}, Enemy_bullet_color);
                stage.Update_all_objects();
                break;
            }
        });
        QCOMPARE(error, QStringLiteral("Missing sprite: ") + missing);
    }

    void bulletsAreNotPaintedWithoutSprites()
    {
        // No bullets, no sprite needed.
        TTestGame game(true);
        // Nothing is compared in this test; it passes if the update does not throw. The sprites
        // may be looked up only when there is a bullet to paint.
        game.manager->sprites.remove(QStringLiteral("bulletOrange"));
        game.manager->sprites.remove(QStringLiteral("bulletPurple"));
        game.Activate_stage(tstSpace).Update_all_objects();
    }

    void ranOutOfStages()
    {
        TTestGame game;
        TShmupManager& m = *game.manager;
        auto space = std::make_unique<TShmupStage>(1, QStringLiteral("No man's land"));
        // An empty space stage ends by asking for the next one. A planet as the last stage wins
        // the game instead, so the type matters here.
        space->stageType = tstSpace;
        m.stages.push_back(std::move(space));
        QVERIFY(m.Load_next_stage());
        for (int tick = 1; tick <= 10; ++tick)
            m.Update();
        // Ten updates pass quietly. The eleventh is the first that may end the stage, and it finds
        // none to follow.
        QCOMPARE(Error_of([&] { m.Update(); }), QStringLiteral("Ran out of stages before finished the game?!"));
    }

    // Asteroids leave a package when they are removed during play. They must not do so when the
    // whole game is taken down, or new pictures would enter an area that is being emptied.
    void shutdownDropsNoCargo()
    {
        Use_iron_table();
        TTestGame game;
        Set_random_seed(12);
        game.Start(std::make_unique<TJourney>(QStringList{"Venus", "Terra"}));
        TShmupManager& m = *game.manager;
        while (m.active_stage->index < 2)
            m.Update();
        // The latest asteroids are triggered at 2 seconds and appear in update 121, so after 130
        // all of them have had their turn.
        for (int i = 0; i < 130; ++i)
            m.Update();
        // Asteroids in play, some perhaps already turned to cargo.
        QCOMPARE(m.active_stage->stageType, tstSpace);
        int deployed_asteroids = 0;
        for (const auto& o : m.active_stage->WorldObjects)
            deployed_asteroids += o->_deployed && dynamic_cast<TAsteroid*>(o.get()) ? 1 : 0;
        QVERIFY(deployed_asteroids > 0);
        const size_t shown = game.area.Children().size();
        const std::uint64_t revision = game.area.Revision();
        delete game.manager;
        // The test game would otherwise delete the manager a second time when it goes out of
        // scope.
        game.manager = nullptr;
        QVERIFY(!ShmupManager);
        // Each picture left once; none came in.
        QVERIFY(game.area.Children().empty());
        // Each removal raises the revision by one. A package that was shown and taken away again
        // would add two, which the empty list alone would not reveal.
        QCOMPARE(game.area.Revision(), revision + shown);
    }

    void bulletsLayer()
    {
        TTestGame game(true);
        TShmupStage& stage = game.Activate_stage(tstSpace);
        stage.BulletsPlayer.emplace_back(TFloatPoint{100, 200}, Player_bullet_color);
        stage.BulletsEnemy.emplace_back(TFloatPoint{41, 300}, Enemy_bullet_color);
        stage.Update_all_objects(); // no direction: they stay where they are
        // Copied, because the layer is painted again in the next update.
        const QImage layer = Layers->Access_bullet_layer().copy();
        // A bullet picture is 16 by 16 around its position: 100 - 8 = 92 and 200 - 8 = 192 for the
        // player's, 41 - 8 = 33 and 300 - 8 = 292 for the enemy's.
        const QRect purple(92, 192, 16, 16), orange(33, 292, 16, 16);
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) {
                // Compares the whole layer, so stray pixels outside the two squares fail as well.
                // Outside them it must be fully transparent.
                const QRgb expected = purple.contains(x, y) ? Purple_bullet_pixel : orange.contains(x, y) ? Orange_bullet_pixel : 0u;
                if (layer.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        // Next tick the layer starts over.
        stage.BulletsPlayer.clear();
        stage.BulletsEnemy.clear();
        stage.Update_all_objects();
        QCOMPARE(Layers->Access_bullet_layer().pixel(100, 200), 0u);
        QCOMPARE(stage.Count_deployed_objects(), 0);
    }

    // Bullets in flight leave no trail in the layer, whether a few moved (their old squares
    // are cleared) or many (the whole layer is), and the layer lists what it holds.
    void bulletsLayerLeavesNoTrail_data()
    {
        // The number left on each side after the first painting, so the layer goes from 80 bullets
        // to 6, 80 or 0.
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 3;
        QTest::newRow("a busy ambush") << 40;
        QTest::newRow("all gone") << 0;
    }
    void bulletsLayerLeavesNoTrail()
    {
        QFETCH(int, count);
        TTestGame game(true);
        TShmupStage& stage = game.Activate_stage(tstSpace);
        // The factors and remainders scatter the bullets over the area. Even after two ticks of
        // flight their squares stay inside 320 by 600, so no square is cut off at an edge.
        for (int i = 0; i < 40; ++i) {
            stage.BulletsPlayer.emplace_back(TFloatPoint{float(20 + 7 * i % 280), float(30 + 13 * i % 540)}, Player_bullet_color);
            stage.BulletsEnemy.emplace_back(TFloatPoint{float(25 + 11 * i % 270), float(40 + 17 * i % 520)}, Enemy_bullet_color);
        }
        // Painted directly, without an update that would also move or remove bullets. The
        // positions are under the test's control.
        stage.Paint_bullets();
        QCOMPARE(Layers->painted_bullets.size(), size_t(80));
        stage.BulletsPlayer.erase(stage.BulletsPlayer.begin() + count, stage.BulletsPlayer.end());
        stage.BulletsEnemy.erase(stage.BulletsEnemy.begin() + count, stage.BulletsEnemy.end());
        // Two ticks of flight: the first clears after many bullets, the second after those left.
        for (int tick = 0; tick < 2; ++tick) {
            // The step of 3.5 puts X on a half pixel after the first tick, from 20 to 23.5 for
            // instance, so the old square to be cleared does not line up with whole pixels. After
            // the second tick X is whole again.
            for (TBullet& b : stage.BulletsPlayer)
                b.position = TFloatPoint{b.position.X + 3.5f, b.position.Y - 9};
            for (TBullet& b : stage.BulletsEnemy)
                b.position.Y += 5;
            stage.Paint_bullets();
        }
        QCOMPARE(Layers->painted_bullets.size(), size_t(2 * count));
        QList<QRect> boxes;
        for (const TBullet& b : stage.BulletsPlayer)
            boxes << Box_around(b.position, 8).ToRectF().toAlignedRect();
        for (const TBullet& b : stage.BulletsEnemy)
            boxes << Box_around(b.position, 8).ToRectF().toAlignedRect();
        const QImage& layer = Layers->Access_bullet_layer();
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) {
                // Pixels inside a current square are not judged here, because squares may overlap.
                // What lies outside all of them must be empty.
                const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& r) { return r.contains(x, y); });
                if (!inside && layer.pixel(x, y) != 0u)
                    QFAIL(qPrintable(QStringLiteral("trail at %1,%2").arg(x).arg(y)));
            }
        // The other half of the check: clearing the old squares must not have cut into bullets at
        // their new places. Each centre has to be opaque.
        for (const QRect& box : std::as_const(boxes))
            QVERIFY(qAlpha(layer.pixel(box.center())) == 255);
    }

    // ---- Steering ----------------------------------------------------------------------------

    void steering_data()
    {
        // The ship jumps to the pointer or stays where it is; there is no partial move. An
        // accepted move up or sideways shows the flame, one down hides it, and a refused move
        // leaves it alone.
        QTest::addColumn<QPointF>("ship");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<int>("flame");
        QTest::newRow("up") << QPointF(160, 450) << QPointF(170, 400) << true << int(efShown);
        QTest::newRow("level") << QPointF(160, 450) << QPointF(120, 450) << true << int(efShown);
        QTest::newRow("down") << QPointF(160, 450) << QPointF(160, 460) << true << int(efHidden);
        QTest::newRow("same place") << QPointF(160, 450) << QPointF(160, 450) << false << int(efUnchanged);
        // The reach is half-open: 64 to the right or below is accepted, 64 to the left or above is
        // not, though 63.5 is. The pointer is tested against a box around the ship, not by
        // distance.
        QTest::newRow("pointer 64 right") << QPointF(100, 300) << QPointF(164, 300) << true << int(efShown);
        QTest::newRow("pointer 64 left") << QPointF(100, 300) << QPointF(36, 300) << false << int(efUnchanged);
        QTest::newRow("pointer 63.5 left") << QPointF(100, 300) << QPointF(36.5, 300) << true << int(efShown);
        QTest::newRow("pointer 64 below") << QPointF(100, 300) << QPointF(100, 364) << true << int(efHidden);
        QTest::newRow("pointer 64 above") << QPointF(100, 300) << QPointF(100, 236) << false << int(efUnchanged);
        // The top eighth of the area, 600 / 8 = 75, is closed to the ship. The pointer is only
        // 25.5 away here, so this limit alone refuses it.
        QTest::newRow("top eighth") << QPointF(100, 100) << QPointF(100, 74.5) << false << int(efUnchanged);
        QTest::newRow("top eighth edge") << QPointF(100, 100) << QPointF(100, 75) << true << int(efShown);
        // 568 is 600 - 32, where the lower edge of the 64 pixel picture just meets the bottom of
        // the area.
        QTest::newRow("bottom limit") << QPointF(100, 550) << QPointF(100, 568) << true << int(efHidden);
        QTest::newRow("below the limit") << QPointF(100, 550) << QPointF(100, 568.5) << false << int(efUnchanged);
        QTest::newRow("left side") << QPointF(10, 300) << QPointF(0, 300) << true << int(efShown);
        QTest::newRow("left of the area") << QPointF(10, 300) << QPointF(-0.5, 300) << false << int(efUnchanged);
        // Unlike the hitboxes, the area counts both sides as inside, so X may be 0 and also 320.
        QTest::newRow("right side") << QPointF(310, 300) << QPointF(320, 300) << true << int(efShown);
        QTest::newRow("right of the area") << QPointF(310, 300) << QPointF(320.5, 300) << false << int(efUnchanged);
    }
    void steering()
    {
        QFETCH(QPointF, ship);
        QFETCH(QPointF, pointer);
        QFETCH(bool, moves);
        QFETCH(int, flame);
        TTestGame game;
        game.Activate_stage(tstSpace);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        TFloatPoint ship_position{float(ship.x()), float(ship.y())};
        // The ship and the separate position variable must start at the same place, since
        // Steer_ship updates both.
        game.manager->Player_ship->Move(ship_position);
        const TFloatPoint pointer_position{float(pointer.x()), float(pointer.y())};
        const TSteering result = Steer_ship(*game.manager, ship_position, pointer_position);
        QCOMPARE(result.moved, moves);
        QCOMPARE(int(result.flame), flame);
        const TFloatPoint expected = moves ? pointer_position : TFloatPoint{float(ship.x()), float(ship.y())};
        QCOMPARE(ship_position, expected);
        QCOMPARE(game.manager->Player_ship->_position, expected);
        QCOMPARE(game.manager->Player_ship->_hitbox, Box_around(expected, 16));
        // The picture has half-side 32 while the hitbox has only 16, so the ship can look touched
        // without being hit.
        QCOMPARE(game.manager->Player_ship->_graphic.rect, QRectF(expected.X - 32, expected.Y - 32, 64, 64));
        if (flame == efShown)
            QCOMPARE(result.flame_top_left, QPointF(expected.X - 8, expected.Y));
    }

    // The player drags the ship sideways on the very tick a rock or an enemy bullet reaches
    // it. The game is lost on that tick and the frozen ship stays where it was hit; without a
    // hit the same drag moves it.
    void hitShipIsNotSteered_data()
    {
        QTest::addColumn<QString>("hit");
        QTest::newRow("rock") << QStringLiteral("rock");
        QTest::newRow("enemy bullet") << QStringLiteral("bullet");
        QTest::newRow("nothing") << QString();
    }
    void hitShipIsNotSteered()
    {
        QFETCH(QString, hit);
        TTestGame game;
        TShmupStage& stage = game.Activate_stage(tstSpace);
        game.manager->Player_ship = std::make_unique<TPlayerShip>();
        const TFloatPoint at = game.manager->Player_ship->_position; // (160, 450)
        // The game keeps its own copy of the position for steering, so it has to match the new
        // ship.
        game.ship_position = at;
        if (hit == QLatin1String("rock")) {
            // Its box lies a pixel clear of the ship's before the tick; the tick's fall of 2
            // brings it onto the ship.
            TShmupObject& rock = Add_object(stage, std::make_unique<TAsteroid>(TFloatPoint{at.X, at.Y - 49}, 0));
            // Random health could be 0, and such a rock would be flagged without falling onto the
            // ship.
            rock._health = 1000;
            rock.Deploy();
            // Its lower edge is at 401 + 32 = 433, the ship's upper edge at 434. After the fall of
            // 2 it is at 435 and the boxes overlap.
            QVERIFY(!Boxes_overlap(rock._hitbox, game.manager->Player_ship->_hitbox));
        } else if (hit == QLatin1String("bullet")) {
            stage.BulletsEnemy.emplace_back(at, Enemy_bullet_color);
        }
        // A level drag of 30 is well within reach and would be accepted in a running game, as the
        // last row shows.
        const TFloatPoint dragged{at.X + 30, at.Y};
        game.pointer_position = dragged;
        // The world moves before the steering is applied. The other way round, the ship would
        // slide to the new place first and be shown away from where it was hit.
        game.Frame_tick();
        const TFloatPoint expected = hit.isEmpty() ? dragged : at;
        QCOMPARE(game.manager->game_state, hit.isEmpty() ? tgsRunning : tgsLose);
        QCOMPARE(game.ship_position, expected);
        const TPlayerShip& ship = *game.manager->Player_ship;
        QCOMPARE(ship._position, expected);
        QCOMPARE(ship._hitbox, Box_around(expected, 16));
        QCOMPARE(ship._graphic.rect, QRectF(expected.X - 32, expected.Y - 32, 64, 64));
        if (hit.isEmpty())
            return;
        // The frozen frame: more drags and ticks change nothing.
        game.pointer_position = TFloatPoint{at.X - 20, at.Y + 10};
        game.Frame_tick();
        // Also refused when called directly, so the rule sits in Steer_ship itself and not just in
        // the frame around it. The pointer is again within reach.
        QCOMPARE(Steer_ship(*game.manager, game.ship_position, game.pointer_position).moved, false);
        QCOMPARE(game.manager->Player_ship->_position, at);
        QCOMPARE(game.ship_position, at);
    }

    // ---- Whole games ---------------------------------------------------------------------------

    void pilotWins_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QStringList>("bodies");
        for (quint64 seed : {21u, 22u, 23u, 24u})
            QTest::addRow("seed %llu, two bodies", seed) << seed << QStringList{"Venus", "Terra"};
        QTest::addRow("seed 25, four bodies") << quint64(25) << QStringList{"Luna", "Terra", "Mars", "Asteroids"};
    }
    // Flies a full journey with the dodging pilot. The seed is set before Start(), so the random
    // stages and with them the whole flight repeat from run to run.
    void pilotWins()
    {
        QFETCH(quint64, seed);
        QFETCH(QStringList, bodies);
        Use_iron_table();
        TTestGame game(true);
        Set_random_seed(seed);
        game.Start(std::make_unique<TJourney>(bodies));
        const int stage_count = game.manager->journey->stage_count;
        // The last argument limits the number of ticks, so a pilot that gets stuck ends in a
        // failed check instead of an endless run.
        const int ticks = Fly(game, Dodge, 100000);
        QCOMPARE(game.manager->game_state, tgsWin);
        QCOMPARE(game.manager->active_stage->index, stage_count);
        QVERIFY(game.manager->stages.empty());
        // The first planet alone takes 150 ticks and the last one at least 200, whatever happens
        // between them.
        QVERIFY(ticks > 150 + 200);
        // The ship really flew: it left its starting place.
        QVERIFY(!(game.ship_position == (TFloatPoint{160, 450})));
        QCOMPARE(game.stars_picture.size(), QSize(Test_width, Test_height));
    }

    void pilotStandingStillLoses_data()
    {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed : {31u, 32u, 33u})
            QTest::addRow("seed %llu", seed) << seed;
    }
    // The counterpart to pilotWins: without dodging the ship must be hit sooner or later. Five
    // bodies give 8 space stages and 4 ambushes, which is plenty of chances for that.
    void pilotStandingStillLoses()
    {
        QFETCH(quint64, seed);
        TTestGame game(true);
        Set_random_seed(seed);
        game.Start(std::make_unique<TJourney>(QStringList{"Luna", "Terra", "Mars", "Asteroids", "Jupiter"}));
        Fly(game, Stand_still, 100000);
        QCOMPARE(game.manager->game_state, tgsLose);
        // Planet stages hold no objects, so the loss has to happen in space or in an ambush.
        QVERIFY(game.manager->active_stage->stageType != tstCelestial);
        QCOMPARE(game.ship_position, (TFloatPoint{160, 450}));
        // Frozen: further ticks of the frame change nothing.
        const TWorldSnapshot before = Snapshot(*game.manager);
        // A deep copy, as the game may paint into the same picture again. The comparison below
        // would otherwise prove nothing.
        const QImage picture = game.stars_picture.copy();
        // The dodging pilot takes over on purpose: it would move the ship if steering still worked
        // after the loss.
        Fly(game, Dodge, 100);
        QVERIFY(Snapshot(*game.manager) == before);
        QCOMPARE(game.stars_picture, picture);
    }
};

int main(int argc, char** argv)
{
    // Must exist before the tests and outlive them, since they use Qt's GUI classes. qExec returns
    // 0 when all tests pass and otherwise the number of failures, which becomes the exit code.
    QGuiApplication app(argc, argv);
    TestShmup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_game_shmup.moc"
