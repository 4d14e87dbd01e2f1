// The job board played end to end against the dev game server running as its own process:
// sign in through the wallet login page, open the board, accept a job of each small
// mini-game, win it, and see the server pay it into the credit shown in the top bar.
#include "child_process.h"
#include "jobs_fixture.h"
#include "net/login_page.h"

#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "jobs/Frame_Template.h"
#include "screens/Frame_Profile.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace jobs_fixture;

namespace {
int Credits_shown()
{
    const QString text = MainForm->mainCreditsText();
    return text.startsWith(QStringLiteral("Credit: ")) ? text.mid(8).toInt() : -1;
}
} // namespace

class TestJobsEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir data_;
    QProcess server_;
    quint16 wsPort_ = 0, httpPort_ = 0;

    // The card of the first offered job of a kind: its ID and reward.
    bool Offered(TMiniGame kind, int& id, int& reward)
    {
        for (const auto& card : JobTemplates->JobTemplatesList) {
            TJob* job = TFrameJobs::Find_job(card->JobID);
            if (job->gameType == kind) {
                id = job->ID;
                reward = job->reward.value;
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Unpack_assets_once();
        server_.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        server_.setArguments({QStringLiteral("--data"), data_.path(), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--dev-wallets")});
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        End_with_test(server_);
        server_.start();
        QVERIFY(server_.waitForStarted(10000));
        QString out;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/")), page(QStringLiteral("login page on http://[^:]+:(\\d+)/"));
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(server_.readAllStandardOutput()), game.match(out).hasMatch() && page.match(out).hasMatch()), 10000);
        wsPort_ = quint16(game.match(out).captured(1).toUInt());
        httpPort_ = quint16(page.match(out).captured(1).toUInt());

        Game_state_up();
        Job_lists_startup();
        Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
        Sockets_client_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    }

    void cleanupTestCase()
    {
        Set_shell_opener({});
        MessageBox()->Reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        Game_state_down();
        Job_lists_shutdown();
        Sockets_client_shutdown();
        server_.terminate();
        QVERIFY(server_.waitForFinished(10000));
    }

    void signInThroughLoginPage()
    {
        login_page::Sign_in(httpPort_, "0xE2E0000000000000000000000000000000000001");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(Credits_shown() >= 0);
        qInfo("signed in; top bar shows \"%s\"", qPrintable(MainForm->mainCreditsText()));
        TFrameProfile::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void boardFillsFromServer()
    {
        MainForm->MultiView_jobsShown();
        QTRY_VERIFY_WITH_TIMEOUT(!JobTemplates->JobTemplatesList.empty(), 10000);
        QStringList names;
        for (const auto& card : JobTemplates->JobTemplatesList)
            names << card->JobName + QStringLiteral(" / ") + card->JobReward;
        qInfo("board: %s", qPrintable(names.join(QStringLiteral("; "))));
        int id, reward;
        QVERIFY(Offered(TMG_PushTheButton, id, reward));
        QVERIFY(Offered(TMG_TelescopeImage, id, reward));
        QVERIFY(Offered(TMG_ShipLanding, id, reward));
    }

    void winEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("push the button") << int(TMG_PushTheButton);
        QTest::newRow("telescope") << int(TMG_TelescopeImage);
        QTest::newRow("ship landing") << int(TMG_ShipLanding);
    }

    void winEachKind()
    {
        QFETCH(int, kind);
        int id = 0, reward = 0;
        QVERIFY(Offered(TMiniGame(kind), id, reward));
        const int before = Credits_shown();
        QVERIFY(before >= 0);
        FrameJobs->Rectangle_accept_jobClick(id);
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        QObject* game = FrameJobs->gameFrame();
        QVERIFY(game);
        if (auto* push = qobject_cast<TFrameTemplate*>(game)) {
            push->Button1Click();
        } else if (auto* t = qobject_cast<TFrameTelescopeImage*>(game)) {
            QTRY_VERIFY_WITH_TIMEOUT(t->startEnabled(), 5000);
            t->StartRectangleClick();
            for (int i = 0; i < 16; ++i)
                if (t->Cells()->At(i).tag != i + 1) {
                    const int other = t->Cells()->At(i).tag - 1;
                    t->Check(i);
                    t->Check(other);
                }
            QVERIFY(t->gameFinished());
        } else if (auto* land = qobject_cast<TFrameShipLand*>(game)) {
            QTRY_VERIFY_WITH_TIMEOUT(land->assetsLoaded(), 5000);
            land->Button1Click();
            land->Timer1.stop();
            for (int tick = 0; tick < 581; ++tick)
                land->Timer1Timer();
        }
        QCOMPARE(MessageBox()->text(), Job_complete_text(TPayment{TGC_credits, reward}));
        // Nothing is paid before the player closes the box.
        QTest::qWait(300);
        QCOMPARE(Credits_shown(), before);
        MessageBox()->Close();
        // The server pays a job no sooner than a real play of it could end (the landing's
        // ship sinks for about 19 s); this test plays it in no time, so the pay comes then.
        QTRY_COMPARE_WITH_TIMEOUT(Credits_shown(), before + reward, 30000);
        QTest::qWait(300);
        QCOMPARE(Credits_shown(), before + reward); // paid once
        qInfo("%s job %d won: top bar \"%s\" (was %d, reward %d)", Minigame_name(TMiniGame(kind)).toLatin1().constData(), id,
              qPrintable(MainForm->mainCreditsText()), before, reward);
        if (FrameJobs->gameLayoutVisible())
            qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
        QVERIFY(FrameJobs->mainLayoutVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The paid job has left the board; the server offers a new one in its place.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(JobTemplates->JobTemplatesList.begin(), JobTemplates->JobTemplatesList.end(),
                                              [&](const auto& c) { return c->JobID == id; }),
                                 5000);
        QCOMPARE(ErrorReport()->count(), 0);
    }
};

QTEST_MAIN(TestJobsEndToEnd)
#include "tst_jobs_e2e.moc"
