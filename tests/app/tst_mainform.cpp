// The main window's behaviour: start sequence, navigation between screens, drawers, shutdown.
#include "app/Frame_Dialogs.h"
#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// Drives the main window by calling its event handlers directly, then checks which screens,
// drawers and frames result. Each test gets a new form, published in MainForm before FormCreate,
// inside a temporary working directory where the start sequence puts its Assets folder. Frames are
// reached through global pointers such as FrameChat and are deleted lazily. Teardown therefore
// runs FormDestroy, flushes the pending deletes, deletes the form and insists that no frame is
// still alive.
void Starfreight_init_assets_resource();

namespace {
// A null receiver means every object, so all pending deleteLater calls are carried out at once.
void Flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}

class TestMainForm : public QObject {
    Q_OBJECT
    TMainForm* form_ = nullptr;
    // One directory serves all tests, so an Assets folder unpacked by one test is still there for
    // the next.
    QTemporaryDir work_;
    QString home_;

private Q_SLOTS:
    void initTestCase()
    {
        Starfreight_init_assets_resource();
        home_ = QDir::currentPath();
        QVERIFY(work_.isValid());
    }
    // Lets jobs on the global thread pool finish before the test object and its temporary
    // directory go away.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void init()
    {
        // Comes before the form is used, because the assets path is worked out from the current
        // directory.
        QVERIFY(QDir::setCurrent(work_.path()));
        form_ = new TMainForm();
        MainForm = form_;
        form_->FormCreate(320, 600);
        // The error report is shared between tests. Clearing it last leaves out anything reported
        // during setup, so later counts belong to the test alone.
        ErrorReport()->Clear();
    }
    void cleanup()
    {
        form_->FormDestroy();
        Flush_deletes();
        delete form_;
        MainForm = nullptr;
        // Checked after the flush, since frames still waiting for deletion would count as alive.
        QCOMPARE(TFrame::Live_count(), 0);
        QDir::setCurrent(home_);
    }

    void createRecordsTheScreenSize()
    {
        QCOMPARE(ScreenWidth, 320);
        QCOMPARE(ScreenHeight, 600);
        form_->FormResize(400, 700); // recorded once, not on resize
        QCOMPARE(ScreenWidth, 320);
    }

    void homeScreenAtStart()
    {
        QVERIFY(form_->homeLayoutVisible());
        QVERIFY(form_->mainRectangleVisible());
        QVERIFY(!form_->activityRectangleVisible());
        QVERIFY(!form_->dialogsLayoutVisible());
        QCOMPARE(form_->mainCreditsText(), QStringLiteral("Not logged in"));
        QCOMPARE(form_->ActiveFrame, fChat);
    }

    void drawerWidthsFollowTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("designed") << 320;
        QTest::newRow("wider") << 480;
        QTest::newRow("narrow") << 200;
    }
    void drawerWidthsFollowTheWindow()
    {
        QFETCH(int, width);
        form_->FormResize(width, 600);
        QCOMPARE(form_->multiViewJobsWidth(), width);
        // The chat drawer stays 12 narrower than the window at any size: 320 gives 308, 480 gives
        // 468 and 200 gives 188.
        QCOMPARE(form_->multiViewChatWidth(), width - 12);
    }

    void firstShowRunsTheStartSequence()
    {
        form_->FormShow();
        QCOMPARE(ErrorReport()->count(), 0);
        // The path is absolute and ends with a slash, so file names can be appended directly and a
        // later change of directory does not matter.
        QCOMPARE(AssetsPath, QDir(work_.path()).absoluteFilePath(QStringLiteral("Assets")) + QLatin1Char('/'));
        QVERIFY(QDir(AssetsPath).exists());
        QVERIFY(FrameDialogs);
        QVERIFY(!form_->dialogsLayoutVisible());
        QVERIFY(FrameChat);
        QCOMPARE(form_->multiViewJobsWidth(), 320);
        QCOMPARE(form_->multiViewChatWidth(), 308);
        form_->FormShow(); // only the first show starts the game
        QCOMPARE(form_->findChildren<TFrameChat*>().size(), 1);
    }

    void failedUnpackStopsTheStartSequence()
    {
        QTemporaryDir blocked;
        // Uses a directory of its own, because the shared one may already hold an Assets folder
        // from another test.
        QVERIFY(QDir::setCurrent(blocked.path()));
        QFile inTheWay(QStringLiteral("Assets"));
        // A plain file with the folder's name keeps the Assets folder from being created, which
        // makes unpacking fail.
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        QSignalSpy reports(ErrorReport(), &TErrorReport::reported);
        form_->FormShow();
        // The failure is reported once and not thrown at the caller. The sequence stops there,
        // before the dialog and chat frames are made.
        QCOMPARE(reports.count(), 1);
        QVERIFY(ErrorReport()->lastMessage().contains(QStringLiteral("Assets")));
        QVERIFY(!FrameDialogs);
        QVERIFY(!FrameChat);
    }

    void profileTwiceLeavesOneFrame()
    {
        form_->ProfileSpeedButtonClick();
        // Kept only to compare addresses. The second press replaces this frame, so the pointer
        // must not be followed after the flush.
        TFrameProfile* first = FrameProfile;
        QVERIFY(first);
        QVERIFY(!form_->homeLayoutVisible());
        form_->ProfileSpeedButtonClick();
        Flush_deletes();
        QVERIFY(FrameProfile && FrameProfile != first);
        QCOMPARE(form_->findChildren<TFrameProfile*>().size(), 1);
        FrameProfile->SpeedButton1Click();
        QVERIFY(form_->homeLayoutVisible());
        // Going back hides the frame but does not release it, so FrameProfile still points to it.
        QVERIFY(!FrameProfile->visible());
    }

    void loungeTwiceLeavesOneFrame()
    {
        QSignalSpy frames(form_, &TMainForm::framesChanged);
        form_->Button_act_loungeClick();
        form_->Button_act_loungeClick();
        Flush_deletes();
        QCOMPARE(form_->findChildren<TFrameLounge*>().size(), 1);
        // A lower bound, as only one signal or more for each press is required, not an exact
        // number.
        QVERIFY(frames.count() >= 2);
        QVERIFY(form_->activityRectangleVisible());
        QVERIFY(!form_->mainRectangleVisible());
        // The drawer is attached to whichever area is showing: the viewport in the lounge, the
        // main rectangle after logging out.
        QCOMPARE(form_->drawerTarget(), QStringLiteral("Viewport2D"));
        FrameLounge->Button_logoutClick();
        QVERIFY(form_->mainRectangleVisible());
        QVERIFY(!form_->activityRectangleVisible());
        QCOMPARE(form_->drawerTarget(), QStringLiteral("MainRectangle"));
        QVERIFY(FrameLounge); // the lounge stays until the next press or shutdown
    }

    void jobsDrawerMakesTheBoardOnce()
    {
        QVERIFY(!FrameJobs);
        form_->MultiView_jobsShown();
        TFrameJobs* board = FrameJobs;
        QVERIFY(board);
        QVERIFY(form_->jobsDrawerOpen());
        form_->MultiView_jobsHidden();
        QVERIFY(!form_->jobsDrawerOpen());
        // Hiding the drawer keeps the board, and showing it again reuses the same object, unlike
        // the profile, which is made anew on every press.
        QCOMPARE(FrameJobs, board);
        form_->MultiView_jobsShown();
        QCOMPARE(FrameJobs, board);
        // The board closes the drawer that holds it, so this call has to travel from the frame
        // back to the form.
        board->CloseContractFrameActionExecute();
        QVERIFY(!form_->jobsDrawerOpen());
    }

    void keyboardLiftsTheChatRow()
    {
        form_->FormVirtualKeyboardShown(260);
        QCOMPARE(form_->chatBottomMargin(), 260);
        form_->FormVirtualKeyboardHidden();
        QCOMPARE(form_->chatBottomMargin(), 0);
    }

    void shutdownReleasesEveryFrame()
    {
        form_->FormShow();
        form_->ProfileSpeedButtonClick();
        form_->Button_act_loungeClick();
        form_->MultiView_jobsShown();
        // FormShow makes the dialog and chat frames; the three calls after it add profile, lounge
        // and job board.
        QCOMPARE(TFrame::Live_count(), 5);
        // Teardown calls FormDestroy again, so it has to cope with frames that are already gone.
        form_->FormDestroy();
        Flush_deletes();
        QCOMPARE(TFrame::Live_count(), 0);
        QVERIFY(!FrameProfile && !FrameLounge && !FrameJobs && !FrameChat && !FrameDialogs);
    }
};

QTEST_GUILESS_MAIN(TestMainForm)
#include "tst_mainform.moc"
