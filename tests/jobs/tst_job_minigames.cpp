// The three small mini-games: winning and closing each, the requests they send, the puzzle's
// shuffle, the landing's descent, wind and joystick, and frames destroyed while they load.
#include "jobs_fixture.h"

#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "jobs/Frame_Template.h"
#include "jobs/game_image_provider.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <set>

using namespace jobs_fixture;

namespace {
// Accepts a job of a kind on a fresh board and returns its game frame.
template <class T>
T* Accept(const QString& gameType, int id, int reward)
{
    // The board comes before the list, since a list without a board is dropped. The caller gets
    // null when the accept failed or opened another kind of frame.
    TFrameJobs::MakeFrame();
    Handle_message(Job_list({Entry(QString::number(id), gameType, reward)}));
    FrameJobs->Rectangle_accept_jobClick(id);
    return qobject_cast<T*>(FrameJobs->gameFrame());
}

// The ID is a bare number and the device a quoted string, which has to be the value that Sign_in
// returned.
QString Completed_text(int id, const QString& device)
{
    return QStringLiteral("{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":%1,\"DeviceID\":\"%2\"}}").arg(id).arg(device);
}

// The spy sees just what is emitted after this call, so call it right after Accept, before events
// are processed. The result is false after 5 seconds without the signal, or when the signal
// reports a failed load. The text form of the signal lets one helper serve unrelated frame
// classes.
bool Wait_loaded(QObject* frame)
{
    QSignalSpy loaded(frame, SIGNAL(loadingFinished(bool)));
    return loaded.wait(5000) && loaded.first().first().toBool();
}

// Plays the scrambled puzzle back: each cell that shows another cell's tile is swapped with
// that cell. Returns the number of moves made.
int Solve(TFrameTelescopeImage* t)
{
    // One pass is enough because the scramble consists of separate pairs. If cell 0 shows tag 5,
    // then cell 4 shows tag 1, and a single swap puts both right, so cell 4 is skipped later. A
    // longer cycle would need more than one pass.
    int moves = 0;
    for (int i = 0; i < 16; ++i) {
        // Tags count from 1 and cells from 0.
        const int other = t->Cells()->At(i).tag - 1;
        if (other != i) {
            t->Check(i);
            t->Check(other);
            ++moves;
        }
    }
    return moves;
}
} // namespace

// Most tests play a game reached through the board, as a player would. The joystick and wind tests
// build a landing frame on its own and call its handlers directly.
class TestJobMinigames : public QObject {
    Q_OBJECT
    TJobsState state_;

private Q_SLOTS:
    void initTestCase() { Unpack_assets_once(); }
    void init() { state_.Up(); }
    void cleanup()
    {
        // The hooks are static and hold references to semaphores local to a test, which are gone
        // by now. They have to be cleared so that the next test's loading does not call into them.
        TFrameTelescopeImage::Loading_pause = nullptr;
        TFrameShipLand::Loading_pause = nullptr;
        state_.Down();
    }

    void pushTheButtonWin();
    void pushTheButtonNotSignedIn();
    void closeReturnsWithoutRequest_data();
    void closeReturnsWithoutRequest();

    void telescopeShuffleAndSolve();
    void telescopeSameCellTwice();
    void telescopeStartOnlyWhenReady();

    void landingDescentAndWin();
    void landingStartBeforeLoadDoesNothing();
    void landingJoystick_data();
    void landingJoystick();
    void landingWindText_data();
    void landingWindText();

    void destroyedWhileLoading_data();
    void destroyedWhileLoading();
};

// The win is shown first and reported when the box closes, which also brings the list back. The
// job is paid once, however often the button is pushed before that.
void TestJobMinigames::pushTheButtonWin()
{
    const QString device = Sign_in();
    auto* game = Accept<TFrameTemplate>(QStringLiteral("TMG_PushTheButton"), 77, 250);
    QVERIFY(game);
    QPointer<TFrameTemplate> alive(game);
    game->Button1Click();
    game->Button1Click(); // a second push while the box shows pays nothing more
    QVERIFY(MessageBox()->visible());
    QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 250 credits"));
    // Time for a request sent too early to reach the server, so that the empty record below means
    // something.
    QTest::qWait(100);
    QVERIFY(Received(*state_.server, QStringLiteral("JobCompleted")).isEmpty()); // only after the box
    QVERIFY(FrameJobs->gameLayoutVisible());
    MessageBox()->Close();
    QVERIFY(!MessageBox()->visible());
    state_.Settle(QStringLiteral("JobCompleted"), 1);
    QCOMPARE(Received(*state_.server, QStringLiteral("JobCompleted")).first(), Completed_text(77, device));
    QVERIFY(FrameJobs->mainLayoutVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
}

// The player still gets the box and the way back to the list. Just the report is left out, because
// there is no login to report with.
void TestJobMinigames::pushTheButtonNotSignedIn()
{
    auto* game = Accept<TFrameTemplate>(QStringLiteral("TMG_PushTheButton"), 3, 10);
    game->Button1Click();
    QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 10 credits"));
    MessageBox()->Close();
    QTest::qWait(150);
    QVERIFY(Received(*state_.server, QStringLiteral("JobCompleted")).isEmpty());
    QVERIFY(FrameJobs->mainLayoutVisible());
}

void TestJobMinigames::closeReturnsWithoutRequest_data()
{
    QTest::addColumn<QString>("gameType");
    QTest::newRow("push the button") << QStringLiteral("TMG_PushTheButton");
    QTest::newRow("telescope") << QStringLiteral("TMG_TelescopeImage");
    QTest::newRow("ship landing") << QStringLiteral("TMG_ShipLanding");
}

// Leaving a game without winning must show no box and send nothing.
void TestJobMinigames::closeReturnsWithoutRequest()
{
    QFETCH(QString, gameType);
    // Signed in on purpose: otherwise the missing login alone would explain why no request was
    // sent.
    Sign_in();
    auto* game = Accept<TMiniGameFrame>(gameType, 5, 10);
    QVERIFY(game);
    // The push-the-button frame passes by its type if no loading signal comes. The other two have
    // to load, or their start buttons would do nothing.
    QVERIFY(Wait_loaded(game) || qobject_cast<TFrameTemplate*>(game));
    if (auto* land = qobject_cast<TFrameShipLand*>(game)) {
        land->Button1Click();
        QVERIFY(land->Timer1.isActive());
        land->CloseRectangleClick();
        // The timer has to stop at the click itself. The frame lives on until its deferred delete,
        // and a tick in between would go on with a game that has been left.
        QVERIFY(!land->Timer1.isActive());
    } else if (auto* t = qobject_cast<TFrameTelescopeImage*>(game)) {
        t->StartRectangleClick();
        t->BackRectangleClick();
    } else {
        // The slot is called by name through the meta-object. If the call did not get through, the
        // list would not come back and the check below would fail.
        QMetaObject::invokeMethod(game, "CloseRectangleClick");
    }
    QVERIFY(!MessageBox()->visible());
    QVERIFY(FrameJobs->mainLayoutVisible());
    QVERIFY(!FrameJobs->gameLayoutVisible());
    // The frame has been closed but not yet deleted, so it can still be tracked here. It goes with
    // the deferred delete on the next line.
    QPointer<TMiniGameFrame> alive(game);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
    QTest::qWait(150);
    QVERIFY(Received(*state_.server, QStringLiteral("JobCompleted")).isEmpty());
    QCOMPARE(ErrorReport()->count(), 0);
}

// Covers a whole round: the buttons before loading, the shape of the scramble, the solution in as
// few moves as it allows, the locked grid and the report.
void TestJobMinigames::telescopeShuffleAndSolve()
{
    const QString device = Sign_in();
    auto* t = Accept<TFrameTelescopeImage>(QStringLiteral("TMG_TelescopeImage"), 31, 420);
    QVERIFY(t);
    QVERIFY(!t->startEnabled());
    QVERIFY(Wait_loaded(t));
    QVERIFY(t->startEnabled());
    // No cell shows its own tile, and the scramble is 8 disjoint swaps.
    std::set<int> tags;
    for (int i = 0; i < 16; ++i) {
        const int tag = t->Cells()->At(i).tag;
        tags.insert(tag);
        QVERIFY2(tag != i + 1, qPrintable(QString::number(i)));
        // Cells have to point at each other: if cell 2 shows tag 7, cell 6 must show tag 3. With
        // 16 cells and none at home, that makes exactly 8 pairs.
        QCOMPARE(t->Cells()->At(tag - 1).tag, i + 1);
        // The first 13 characters of the source are cut off, and the rest is the name under which
        // the picture is looked up.
        QVERIFY(Game_image_exists(t->cells()->index(i, 0).data(TTelescopeCells::TileSourceRole).toString().mid(13)));
    }
    // Sixteen different tags mean that no tile is missing or shown twice.
    QCOMPARE(int(tags.size()), 16);
    QVERIFY(!t->Is_solved());
    QCOMPARE(t->movesRightMargin(), 20);
    QCOMPARE(t->loadingRightMargin(), 40);
    QCOMPARE(t->gridRightMargin(), 10);
    t->StartRectangleClick();
    QCOMPARE(t->tabIndex(), 1);
    // Each pair takes one swap, so the count is the same in every run although the scramble may
    // differ.
    QCOMPARE(Solve(t), 8);
    QCOMPARE(t->movesText(), QStringLiteral("Moves : 8"));
    QVERIFY(t->Is_solved());
    QVERIFY(t->gameFinished());
    QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 420 credits"));
    // The grid is locked now.
    t->Check(0);
    t->Check(1);
    // Both clicks after the win were ignored: no move was counted, cell 0 kept its own tile and no
    // border was marked.
    QCOMPARE(t->Moves, 8);
    QCOMPARE(t->Cells()->At(0).tag, 1);
    QCOMPARE(t->Cells()->At(0).border, QColor(Qt::white));
    MessageBox()->Close();
    state_.Settle(QStringLiteral("JobCompleted"), 1);
    QCOMPARE(Received(*state_.server, QStringLiteral("JobCompleted")).first(), Completed_text(31, device));
    // Closing the box reports the win but leaves the solved picture on show, unlike in the other
    // two games, where it leads back to the list.
    QVERIFY(FrameJobs->gameLayoutVisible()); // the player leaves with the back button
    t->BackRectangleClick();
    QVERIFY(FrameJobs->mainLayoutVisible());
}

// The first click on a cell marks it and the second completes a move. Choosing the same cell twice
// counts as a move too, but leaves its tile where it was and clears the mark.
void TestJobMinigames::telescopeSameCellTwice()
{
    auto* t = Accept<TFrameTelescopeImage>(QStringLiteral("TMG_TelescopeImage"), 8, 1);
    QVERIFY(Wait_loaded(t));
    t->StartRectangleClick();
    const int before = t->Cells()->At(5).tag;
    t->Check(5);
    QCOMPARE(t->Cells()->At(5).border, QColor(0xFF, 0, 0));
    QCOMPARE(t->Cells()->At(5).opacity, 0.5);
    t->Check(5);
    QCOMPARE(t->Moves, 1);
    QCOMPARE(t->movesText(), QStringLiteral("Moves : 1"));
    QCOMPARE(t->Cells()->At(5).tag, before);
    QCOMPARE(t->Cells()->At(5).border, QColor(Qt::white));
    QCOMPARE(t->Cells()->At(5).opacity, 1.0);
    // -1 means that no cell is chosen, so the next click starts a new pair.
    QCOMPARE(t->FirstCase, -1);
    QVERIFY(!t->IsSwaping);
    // A swap of two different cells exchanges their tiles.
    const int a = t->Cells()->At(0).tag, b = t->Cells()->At(15).tag;
    t->Check(0);
    t->Check(15);
    QCOMPARE(t->Cells()->At(0).tag, b);
    QCOMPARE(t->Cells()->At(15).tag, a);
    QCOMPARE(t->Moves, 2);
}

// Holds the loading task so that the clicks certainly come before the pictures are ready. They
// must neither open the puzzle page nor choose a cell.
void TestJobMinigames::telescopeStartOnlyWhenReady()
{
    QSemaphore hold;
    // The semaphore starts at zero, so the task blocks here until the test releases it.
    TFrameTelescopeImage::Loading_pause = [&] { hold.acquire(); };
    auto* t = Accept<TFrameTelescopeImage>(QStringLiteral("TMG_TelescopeImage"), 8, 1);
    t->StartRectangleClick();
    t->Check(0);
    QCOMPARE(t->tabIndex(), 0);
    QCOMPARE(t->FirstCase, -1);
    hold.release();
    QVERIFY(Wait_loaded(t));
    t->StartRectangleClick();
    QCOMPARE(t->tabIndex(), 1);
}

// The ship sinks 0.05 per tick: -29.95 after the first, and 579 more ticks, worth 28.95, bring it
// to -1. The tick after that ends the game.
void TestJobMinigames::landingDescentAndWin()
{
    const QString device = Sign_in();
    auto* land = Accept<TFrameShipLand>(QStringLiteral("TMG_ShipLanding"), 55, 600);
    QVERIFY(land);
    QVERIFY(Wait_loaded(land));
    QVERIFY(land->assetsLoaded());
    QVERIFY(Game_image_exists(land->textureSource().mid(13)));
    QCOMPARE(land->cameraZ(), -5.0f);
    land->Button1Click();
    QVERIFY(land->Timer1.isActive());
    QCOMPARE(land->Timer1.interval(), 33);
    QCOMPARE(land->cameraX(), 0.0f);
    QCOMPARE(land->cameraZ(), 0.0f);
    // At 33 ms a tick the descent would take about 19 seconds. Stopping the timer also keeps a
    // real tick from upsetting the count.
    land->Timer1.stop(); // the test drives the ticks itself
    // The steering is shared state outside the frame, so a value left over from another test could
    // change the drift.
    JoystickVector = {};
    land->Timer1Timer();
    // At 1 degree, 50 times the sine is 0.87 and 50 times the cosine is 49.99.
    QCOMPARE(land->text1(), QStringLiteral("Wind.X:0.87,Y:49.99"));
    QCOMPARE(land->Wind_angle(), 1);
    QCOMPARE(land->shipY(), -29.95f);
    for (int tick = 2; tick <= 580; ++tick)
        land->Timer1Timer();
    QCOMPARE(land->shipY(), -1.0f);
    QVERIFY(!MessageBox()->visible());
    QVERIFY(land->shipX() != 0.0f); // the wind has carried it
    // This tick moves the ship no lower. It stops the timer and shows the box.
    land->Timer1Timer(); // tick 581: touch-down
    QVERIFY(!land->Timer1.isActive());
    QCOMPARE(land->shipY(), -1.0f);
    QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 600 credits"));
    land->Timer1Timer(); // a late tick does nothing more
    // The late tick is not even counted, so a timer event already on its way cannot pay the job
    // twice.
    QCOMPARE(land->ticks(), 581);
    QVERIFY(FrameJobs->gameLayoutVisible());
    MessageBox()->Close();
    state_.Settle(QStringLiteral("JobCompleted"), 1);
    QCOMPARE(Received(*state_.server, QStringLiteral("JobCompleted")).first(), Completed_text(55, device));
    QVERIFY(FrameJobs->mainLayoutVisible());
}

// A start before the model is loaded is ignored: the timer stays off and the camera keeps its
// waiting position at -5. The same click works once loading has finished.
void TestJobMinigames::landingStartBeforeLoadDoesNothing()
{
    QSemaphore hold;
    TFrameShipLand::Loading_pause = [&] { hold.acquire(); };
    auto* land = Accept<TFrameShipLand>(QStringLiteral("TMG_ShipLanding"), 2, 1);
    land->Button1Click();
    QVERIFY(!land->Timer1.isActive());
    QCOMPARE(land->cameraZ(), -5.0f);
    hold.release();
    QVERIFY(Wait_loaded(land));
    land->Button1Click();
    QVERIFY(land->Timer1.isActive());
}

// Steering is the pointer minus the centre (90, 90), and the knob is drawn at the pointer minus
// (10, 30). For (140, 90) that gives steering (50, 0) and knob (130, 60). At 60 from the centre
// the knob stays at rest, but the steering still follows the pointer. The text shows where the
// knob was before the move, hence the rest position in each row.
void TestJobMinigames::landingJoystick_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("knob");
    QTest::addColumn<QPointF>("steering");
    QTest::addColumn<QString>("text");
    const QString rest = QStringLiteral("Joystick.X80, Y:60\r\n");
    QTest::newRow("drag inside") << true << QPointF(140, 90) << QPointF(130, 60) << QPointF(50, 0)
                                 << QStringLiteral("Mouse.X:140, Y:90\r\n") + rest;
    QTest::newRow("drag to the rim: knob stays") << true << QPointF(150, 90) << QPointF(80, 60) << QPointF(60, 0)
                                                 << QStringLiteral("Mouse.X:150, Y:90\r\n") + rest;
    QTest::newRow("drag outside") << true << QPointF(10, 10) << QPointF(80, 60) << QPointF(-80, -80)
                                  << QStringLiteral("Mouse.X:10, Y:10\r\n") + rest;
    QTest::newRow("fraction") << true << QPointF(90.5, 100.25) << QPointF(80.5, 70.25) << QPointF(0.5, 10.25)
                              << QStringLiteral("Mouse.X:90.5, Y:100.25\r\n") + rest;
    QTest::newRow("move without button keeps steering") << false << QPointF(140, 90) << QPointF(80, 60) << QPointF(7, -3)
                                                         << QStringLiteral("Mouse.X:140, Y:90\r\n") + rest;
}

void TestJobMinigames::landingJoystick()
{
    QFETCH(bool, pressed);
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, knob);
    QFETCH(QPointF, steering);
    QFETCH(QString, text);
    TFrameShipLand land;
    // A start value other than zero makes "keeps the steering" differ from "sets it to zero".
    JoystickVector = {7, -3};
    land.Joystick_boundaryMouseMove(pressed, float(pointer.x()), float(pointer.y()));
    QCOMPARE(land.text1(), text);
    QCOMPARE(QPointF(land.knobX(), land.knobY()), knob);
    QCOMPARE(QPointF(JoystickVector.X, JoystickVector.Y), steering);
    // The next move reports the knob where this one left it; a move without a button sends it
    // back to rest while the steering stays.
    land.Joystick_boundaryMouseMove(false, 1, 2);
    // The position comes from the row's expected knob, which shows that the text is written before
    // the knob is moved back.
    QCOMPARE(land.text1(), QStringLiteral("Mouse.X:1, Y:2\r\nJoystick.X%1, Y:%2\r\n").arg(knob.x()).arg(knob.y()));
    QCOMPARE(QPointF(land.knobX(), land.knobY()), QPointF(80, 60));
    QCOMPARE(QPointF(JoystickVector.X, JoystickVector.Y), steering);
    // The steering is added to the wind on the next tick.
    land.Timer1Timer();
    // Wind and joystick add up component by component. The tick works out the wind first, so the
    // drift uses the new angle.
    QCOMPARE(DriftVector.X, WindVector.X + JoystickVector.X);
    QCOMPARE(DriftVector.Y, WindVector.Y + JoystickVector.Y);
    // The vector outlives this frame, so it is put back to zero for whoever uses it next.
    JoystickVector = {};
}

// The wind has strength 50 and turns one degree per tick, with X as the sine and Y as the cosine.
// Angles 0 and 360 both occur, so ticks 360 and 361 give the same text and a full turn takes 361
// ticks. Values that round to zero must print without a minus sign.
void TestJobMinigames::landingWindText_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 degree") << 1 << QStringLiteral("Wind.X:0.87,Y:49.99");
    QTest::newRow("90 degrees") << 90 << QStringLiteral("Wind.X:50.00,Y:0.00");
    QTest::newRow("180 degrees") << 180 << QStringLiteral("Wind.X:0.00,Y:-50.00");
    QTest::newRow("270 degrees") << 270 << QStringLiteral("Wind.X:-50.00,Y:0.00");
    QTest::newRow("360 degrees") << 360 << QStringLiteral("Wind.X:0.00,Y:50.00");
    QTest::newRow("0 after 360") << 361 << QStringLiteral("Wind.X:0.00,Y:50.00");
    QTest::newRow("1 again") << 362 << QStringLiteral("Wind.X:0.87,Y:49.99");
}

void TestJobMinigames::landingWindText()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    TFrameShipLand land;
    for (int i = 0; i < ticks; ++i)
        land.Timer1Timer();
    QCOMPARE(land.text1(), text);
    // Tick 360 gives 360, tick 361 gives 0 and tick 362 gives 1.
    QCOMPARE(land.Wind_angle(), ticks % 361);
    QCOMPARE(land.ticks(), ticks);
}

void TestJobMinigames::destroyedWhileLoading_data()
{
    QTest::addColumn<QString>("gameType");
    QTest::newRow("telescope") << QStringLiteral("TMG_TelescopeImage");
    QTest::newRow("ship landing") << QStringLiteral("TMG_ShipLanding");
}

// The task finishes after the frame it works for is gone. Its result then has to be dropped
// without touching the dead frame, raising an error or leaving a frame behind.
void TestJobMinigames::destroyedWhileLoading()
{
    QFETCH(QString, gameType);
    QSemaphore entered, hold;
    auto pause = [&] {
        // Reports first and waits second. The other way round, the test would wait for a task that
        // is itself waiting for the test.
        entered.release();
        hold.acquire();
    };
    TFrameTelescopeImage::Loading_pause = pause;
    TFrameShipLand::Loading_pause = pause;
    // Taken before the board and the game exist, so both have to be gone for the count to match
    // again.
    const int frames = TFrame::Live_count();
    auto* game = Accept<TMiniGameFrame>(gameType, 9, 1);
    QVERIFY(game);
    QVERIFY(entered.tryAcquire(1, 5000)); // the task has read its picture and waits
    // The main window closes while the task runs: the board goes with its game.
    TFrameJobs::ReleaseFrame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The frames are really destroyed while the task is still held, which is the situation under
    // test.
    QCOMPARE(TFrame::Live_count(), frames);
    hold.release();
    // The task has to end before the semaphores on this stack do. What it posts on finishing is
    // then delivered by the two calls below, where a use of the dead frame would come to light.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(TFrame::Live_count(), frames);
}

QTEST_MAIN(TestJobMinigames)
#include "tst_job_minigames.moc"
