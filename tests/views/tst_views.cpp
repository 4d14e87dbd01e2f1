// The main window as the player sees it: layout, drawers opened by swiping, screens hosted.
#include "view_harness.h"

#include "app/Frame_Dialogs.h"
#include "base/error_report.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

using namespace view_harness;

namespace {
// The visible item of that name showing that text.
QQuickItem* Find_showing(QQuickWindow* window, const QString& name, const QString& text)
{
    // Collects the whole item tree under the window and returns the first match. The text is
    // compared as well because both the profile's and the chat's titles are labels named Label1.
    // It returns null when nothing matches, so a caller can poll it until the screen appears.
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    for (QQuickItem* item : std::as_const(all))
        if (item->objectName() == name && item->isVisible() && item->property("text").toString() == text)
            return item;
    return nullptr;
}

QRect Scene_rect(QQuickItem* item)
{
    // toAlignedRect rounds outwards to whole pixels: an item from x 10.5 to 30.5 becomes columns
    // 10 to 30, so no partly covered pixel is cut off. The position is mapped to the scene but the
    // size is the item's own, which holds while the scene is not scaled.
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect();
}

// The rows of a title bar's picture, within the title's own columns, that hold text: white
// ink on the blue bar, the anti-aliased edges included.
int Ink_height(const QImage& bar, int left, int right)
{
    // -1 stands for "no inked row yet", since row 0 is a valid answer.
    int first = -1, last = -1;
    // Rows are scanned from the top and a row is left at its first inked pixel. The columns are
    // clamped to the picture, so a range that runs past its edges is harmless.
    for (int y = 0; y < bar.height(); ++y)
        for (int x = qMax(0, left); x <= qMin(bar.width() - 1, right); ++x)
            if (bar.pixelColor(x, y).blue() < 150) { // dark letters on the light blue bar
                // The first inked row is set once while the last one moves down with every later
                // hit, so blank rows between them count towards the height.
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    // Both ends are inclusive: ink from row 17 to row 26 gives 26 - 17 + 1 = 10. A picture with no
    // ink gives 0.
    return first < 0 ? 0 : last - first + 1;
}
} // namespace

// All tests share one open window, and Qt Test runs the slots in the order they are declared. Each
// test that opens a drawer, a screen or a dialog therefore has to close it again, or the next one
// starts with its buttons hidden.
class TestViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    // Set in initTestCase from game_ and usable until cleanupTestCase closes it; the same goes for
    // window_.
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    QPointingDevice* touch_ = nullptr;

    // The lounge's bottom bar, pressed where a player presses it.
    void Click_logout()
    {
        // A failing QVERIFY here returns from this helper alone: the failure is recorded, but the
        // calling test carries on with its next line.
        QQuickItem* logout = Find(window_, QStringLiteral("Button_logout"));
        QVERIFY(logout && logout->isVisible());
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Visible_point(window_, logout));
    }

private Q_SLOTS:
    void initTestCase()
    {
        touch_ = QTest::createTouchDevice();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
    }
    void cleanupTestCase()
    {
        // Any error reported during the tests makes the run fail here. The count is read while the
        // game is still open, whereas the warnings are read after Close so that those raised
        // during shutdown are included.
        QCOMPARE(ErrorReport()->count(), 0);
        game_.Close();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    void homeScreenLayout()
    {
        QCOMPARE(window_->title(), QStringLiteral("Starfreight"));
        QCOMPARE(window_->size(), QSize(320, 600));
        // Minimum and maximum equal to the size mean that the player cannot resize the window by
        // dragging its border.
        QCOMPARE(window_->minimumSize(), QSize(320, 600));
        QCOMPARE(window_->maximumSize(), QSize(320, 600));
        QQuickItem* home = Find(window_, QStringLiteral("HomeLayout"));
        QVERIFY(home);
        QQuickItem* top = Find(home, QStringLiteral("TopRectangle"));
        QVERIFY(top);
        QCOMPARE(top->height(), 49.0);
        QCOMPARE(top->width(), 320.0);
        QQuickItem* layout1 = Find(window_, QStringLiteral("Layout1"));
        QVERIFY(layout1);
        QCOMPARE(layout1->size(), QSizeF(164, 90));
        // The home screen fills the window below the 49-high top bar.
        QQuickItem* main = Find(home, QStringLiteral("MainRectangle"));
        QCOMPARE(main->mapToScene(QPointF(0, 0)), QPointF(0, 49));
        QCOMPARE(main->size(), QSizeF(320, 551));
        // Centred (to the nearest whole pixel).
        const QPointF corner = layout1->mapToScene(QPointF(0, 0));
        // The exact corner is x = (320 - 164) / 2 = 78 and y = 49 + (551 - 90) / 2 = 279.5. The
        // tolerance of 0.5 accepts both 279 and 280 for y.
        QVERIFY(qAbs(corner.x() - (320 - 164) / 2.0) <= 0.5 && qAbs(corner.y() - (49 + (551 - 90) / 2.0)) <= 0.5);
        QQuickItem* memo = Find(window_, QStringLiteral("Memo1"));
        QVERIFY(memo);
        QCOMPARE(memo->mapToScene(QPointF(0, 0)), QPointF(0, 49 + 63));
        QCOMPARE(memo->size(), QSizeF(320, 90));
        QQuickItem* credits = Find(window_, QStringLiteral("MainCreditsLabel"));
        QCOMPARE(credits->property("text").toString(), QStringLiteral("Not logged in"));
        QCOMPARE(Find(window_, QStringLiteral("ProfileSpeedButton"))->width(), 80.0);

        const QImage shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("home"));
        // One sample lies inside the 49-high top bar and the other near the bottom of the page, so
        // this checks what was really painted and not just the items' properties.
        QCOMPARE(shot.pixelColor(5, 5), QColor(0x3B, 0xB3, 0xFE));
        QCOMPARE(shot.pixelColor(5, 590), QColor(Qt::white));
    }

    void jobsDrawerOpensBySwipe_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void jobsDrawerOpensBySwipe()
    {
        QFETCH(bool, touch);
        // The swipe starts 3 pixels from the left edge and ends 20 short of the right one, at half
        // the window's height.
        const QPoint from(3, 300), to(300, 300);
        if (touch)
            Touch_drag(window_, touch_, from, to);
        else
            Mouse_drag(window_, from, to);
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QVERIFY(FrameJobs);
        QTRY_VERIFY(Find(window_, QStringLiteral("Label_frame")) != nullptr);
        QCOMPARE(Find(window_, QStringLiteral("MultiView_jobs")) == nullptr, true); // a popup, not an item
        // The two data rows save under different names, so the touch picture does not overwrite
        // the mouse one.
        Save_grab(window_, touch ? QStringLiteral("jobs-drawer-touch") : QStringLiteral("jobs-drawer"));
        // Swipe back to the left to close it.
        if (touch)
            Touch_drag(window_, touch_, QPoint(300, 300), QPoint(10, 300));
        else
            Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        // The second data row and the later tests use the same window, so the drawer has to be
        // shut before this one ends.
        QTRY_VERIFY(!form_->jobsDrawerOpen());
    }

    void chatDrawerOpensBySwipe()
    {
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QQuickItem* label = nullptr;
        // The assignment sits inside the polled expression, so label is looked up afresh on each
        // try and holds the found item afterwards.
        QTRY_VERIFY((label = Find(window_, QStringLiteral("Memo_chat"))) != nullptr);
        Save_grab(window_, QStringLiteral("chat-drawer"));
        const QImage shot = window_->grabWindow();
        // The drawer is 12 narrower than the window: the home screen shows at its left edge.
        QVERIFY(shot.pixelColor(16, 300) != QColor(Qt::white) || shot.pixelColor(5, 5) != QColor(0x3B, 0xB3, 0xFE));
        // The closing swipe starts at x = 20, inside the drawer, whose left edge is at 12.
        Mouse_drag(window_, QPoint(20, 300), QPoint(317, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
    }

    void profileAndBack()
    {
        QQuickItem* button = Find(window_, QStringLiteral("ProfileSpeedButton"));
        QVERIFY(button);
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, button->mapToScene(QPointF(40, 24)).toPoint());
        QTRY_VERIFY(FrameProfile != nullptr);
        QTRY_VERIFY(Find(window_, QStringLiteral("SpeedButton1")) != nullptr);
        // The home layout is still found while the profile shows: it is hidden, not destroyed.
        // isVisible also takes hidden parents into account.
        QVERIFY(!Find(window_, QStringLiteral("HomeLayout"))->isVisible());
        Save_grab(window_, QStringLiteral("profile"));
        QQuickItem* back = Find(window_, QStringLiteral("SpeedButton1"));
        QVERIFY(back);
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, back->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    void loungeTwiceShowsOneFloor()
    {
        // The first round logs out again and the second stays in the lounge for the checks below.
        // If the first visit's floor were left behind, the second round would count two Viewport2D
        // items.
        for (int i = 0; i < 2; ++i) {
            QQuickItem* button = Find(window_, QStringLiteral("Button_act_lounge"));
            QVERIFY(button && button->isVisible());
            QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, button->mapToScene(QPointF(80, 45)).toPoint());
            QTRY_VERIFY(FrameLounge != nullptr);
            QTRY_COMPARE(Count(window_, QStringLiteral("Viewport2D")), 1);
            if (i == 0)
                Click_logout();
        }
        QTRY_VERIFY(!Find(window_, QStringLiteral("MainRectangle"))->isVisible());
        Save_grab(window_, QStringLiteral("lounge"));
        Click_logout();
        QTRY_VERIFY(Find(window_, QStringLiteral("MainRectangle"))->isVisible());
    }

    // The three title bars draw their titles at the same size: the profile's, the chat's and
    // the job board's, each reached as a player reaches it.
    void titleBarsTextSameHeight()
    {
        struct TBar {
            QString title;
            QImage picture;
            QRect titleColumns; // in the bar's picture
        };
        QList<TBar> bars;
        // The checks inside this lambda return from the lambda only, so a bar that fails is simply
        // not added to the list. The count of 3 further down then stops the test before the
        // heights are indexed.
        const auto grab_bar = [&](const QString& name, const QString& title) {
            QQuickItem* label = nullptr;
            QTRY_VERIFY((label = Find_showing(window_, name, title)) != nullptr);
            QTest::qWait(500); // a drawer has finished sliding in
            // The label's parent is taken as the title bar. Its height must be 49 because the
            // strip below is made exactly that high.
            const QRect bar = Scene_rect(label->parentItem());
            QCOMPARE(bar.height(), 49);
            // The columns of the title's painted text, centred in its label.
            const qreal painted = label->property("contentWidth").toReal();
            // Subtracting the bar's left edge turns scene columns into picture columns, which
            // matters for a drawer that does not start at 0. The range has a small margin: a
            // 46-wide text in a 320-wide label at the bar's left edge starts at 137, and the
            // columns run from 136 to 184. This keeps other controls on the bar out of the
            // measurement.
            const QRect columns(int(label->mapToScene(QPointF((label->width() - painted) / 2, 0)).x()) - bar.left() - 1, 0,
                            int(painted) + 3, bar.height());
            bars << TBar{title, window_->grabWindow().copy(bar), columns};
        };

        QQuickItem* profile = Find(window_, QStringLiteral("ProfileSpeedButton"));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, profile->mapToScene(QPointF(40, 24)).toPoint());
        grab_bar(QStringLiteral("Label1"), QStringLiteral("Profile"));
        QQuickItem* back = Find(window_, QStringLiteral("SpeedButton1"));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, back->mapToScene(QPointF(10, 10)).toPoint());
        // The home screen must be back before the next swipe, and likewise each drawer is closed
        // before the other is opened.
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());

        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        grab_bar(QStringLiteral("Label1"), QStringLiteral("Global chat"));
        Mouse_drag(window_, QPoint(20, 300), QPoint(317, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());

        Mouse_drag(window_, QPoint(2, 300), QPoint(300, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        grab_bar(QStringLiteral("Label_frame"), QStringLiteral("Job list"));
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QCOMPARE(bars.size(), 3);

        // Side by side, 4 black columns apart.
        int width = 0;
        // Every bar adds its width plus 4, the last one included: widths of 320, 308 and 320 would
        // give 960.
        for (const TBar& b : std::as_const(bars))
            width += b.picture.width() + 4;
        QImage strip(width, 49, QImage::Format_RGB32);
        // A new QImage has undefined contents, so without the fill the gaps would show garbage.
        strip.fill(Qt::black);
        {
            // The inner scope ends the painter before the strip is saved.
            QPainter painter(&strip);
            int x = 0;
            for (const TBar& b : std::as_const(bars)) {
                painter.drawImage(x, 0, b.picture);
                x += b.picture.width() + 4;
            }
        }
        // QImage::save does not create folders, so a missing one would make it fail.
        QDir().mkpath(QStringLiteral(STARFREIGHT_GRAB_DIR));
        QVERIFY(strip.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/title-bars.png")));

        QList<int> heights;
        for (const TBar& b : std::as_const(bars))
            heights << Ink_height(b.picture, b.titleColumns.left(), b.titleColumns.right());
        const QString shown = QStringLiteral("Profile %1, Global chat %2, Job list %3").arg(heights[0]).arg(heights[1]).arg(heights[2]);
        qInfo("title text heights: %s", qPrintable(shown));
        // 14-pixel Roboto: "l" and "b" reach about 10 pixels above the line, none goes below.
        QVERIFY2(heights[0] >= 9 && heights[0] <= 12, qPrintable(shown));
        // The range check on the first height and this equality together bound all three.
        QVERIFY2(heights[0] == heights[1] && heights[1] == heights[2], qPrintable(shown));
    }

    // The views' singletons are the program's own objects, not fresh ones an engine made.
    void singletonsAreTheProgramsObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QObject*>("expected");
        // This data function runs after initTestCase, so the pointers are those of the opened
        // game. The casts are needed because the value's type must match the QObject* column.
        QTest::newRow("MainForm") << QStringLiteral("MainForm") << static_cast<QObject*>(MainForm);
        QTest::newRow("ErrorReport") << QStringLiteral("ErrorReport") << static_cast<QObject*>(ErrorReport());
        QTest::newRow("MessageBox") << QStringLiteral("MessageBox") << static_cast<QObject*>(MessageBox());
    }
    void singletonsAreTheProgramsObjects()
    {
        QFETCH(QString, name);
        QFETCH(QObject*, expected);
        // qmlTypeId gives a negative number when the module or the name is not registered.
        const int type = qmlTypeId("Starfreight.Core", 1, 0, qPrintable(name));
        QVERIFY(type >= 0);
        QObject* seen = game_.engine->singletonInstance<QObject*>(type);
        QVERIFY(seen);
        QCOMPARE(seen, expected);
        // With C++ ownership the engine will not delete the object, which the program still uses.
        QCOMPARE(QJSEngine::objectOwnership(seen), QJSEngine::CppOwnership);
    }

    void dialogShowsOverTheWindow()
    {
        QString saved;
        FrameDialogs->SetDialogType(dtInputQuery);
        FrameDialogs->SetDialogTitle(QStringLiteral("Your name"));
        FrameDialogs->SetDialogBody(QStringLiteral("Ann"));
        // The callback writes into a local by reference, so it has to run before this test
        // returns; the wait on saved below covers that.
        FrameDialogs->SetExecuteProc([&] { saved = FrameDialogs->InputQueryResult(); });
        FrameDialogs->ShowDialog();
        QQuickItem* panel = nullptr;
        QTRY_VERIFY((panel = Find(window_, QStringLiteral("InputQueryRectangle"))) != nullptr && panel->isVisible());
        QCOMPARE(panel->size(), QSizeF(214, 134));
        Save_grab(window_, QStringLiteral("dialog"));
        QQuickItem* save = Find(window_, QStringLiteral("InputQuerySaveButton"));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, save->mapToScene(QPointF(100, 19)).toPoint());
        // Nothing is typed into the box, so getting "Ann" back shows that the body text is the
        // input's starting value.
        QTRY_COMPARE(saved, QStringLiteral("Ann"));
        QTRY_VERIFY(!form_->dialogsLayoutVisible());
    }
};

int main(int argc, char** argv)
{
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The application is declared before the test object and so outlives it, including the game
    // window the test holds as a member.
    QGuiApplication app(argc, argv);
    TestViews test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_views.moc"
