// The dev game server as its own process, put through faults while the game is signed in and
// in the lounge: killed outright, started again on the same port with the same data, and
// slowed down behind a proxy that holds back everything it says.
#include "faults/fault_tools.h"
#include "jobs/jobs_fixture.h"
#include "net/login_page.h"

#include "base/message_box.h"
#include "jobs/Frame_Template.h"
#include "net/Session.h"
#include "screens/Frame_Profile.h"

#include <QTemporaryDir>

using namespace faults;
using namespace jobs_fixture;

namespace {
const QString Other_id = QStringLiteral("FA0175E5-0000-4000-8000-0000000000B2");

QString Cmd_type(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\{\"cmdType\":\"(\\w+)\"")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Everything the game holds of a session, as the player sees it.
struct TSnapshot {
    bool signedIn = false;
    QString wallet, userName, topBar;
    qint64 credits = 0;
    QStringList chat, cards;
    QStringList avatars; // id@x,y

    static TSnapshot Take()
    {
        TSnapshot s;
        s.signedIn = LoggedIn.Status;
        s.wallet = LoggedIn.Wallet;
        s.userName = LoggedIn.UserName;
        s.credits = LoggedIn.Credits;
        s.topBar = MainForm->mainCreditsText();
        s.chat = Chat_lines();
        s.cards = Card_names();
        if (FrameLounge)
            for (QObject* o : FrameLounge->avatarList()) {
                auto* a = qobject_cast<TLoungeAvatar*>(o);
                s.avatars << QStringLiteral("%1@%2,%3").arg(a->playerID()).arg(a->x()).arg(a->y());
            }
        s.avatars.sort();
        return s;
    }
};

// The state is as before, with the given lines added to the chat log.
void Compare(const TSnapshot& now, const TSnapshot& before, const QStringList& addedLines = {})
{
    QCOMPARE(now.signedIn, before.signedIn);
    QCOMPARE(now.wallet, before.wallet);
    QCOMPARE(now.userName, before.userName);
    QCOMPARE(now.credits, before.credits);
    QCOMPARE(now.topBar, before.topBar);
    QCOMPARE(now.cards, before.cards);
    QCOMPARE(now.avatars, before.avatars);
    QCOMPARE(now.chat, before.chat + addedLines);
}
} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT
    QTemporaryDir data_;
    TServerProcess server_;
    quint16 wsPort_ = 0, httpPort_ = 0;
    QWebSocket other_;
    QStringList handled_; // every message the game handled, in order
    int paidJob_ = 0;

    void Handle_and_note(const QString& text)
    {
        handled_ << text;
        Handle_message(text);
    }
    QStringList Handled_types() const
    {
        QStringList types;
        for (const QString& t : handled_)
            types << Cmd_type(t);
        return types;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void killedWhileSignedInInTheLounge();
    void restartedOnTheSamePortWithTheSameData();
    void slowServer_data();
    void slowServer();
};

void TestServerFaults::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Unpack_assets_once();
    QVERIFY2(server_.Start(data_.path()), qPrintable(server_.output));
    wsPort_ = server_.Ws_port();
    httpPort_ = server_.Http_port();

    Game_state_up();
    Job_lists_startup();
    Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
    Sockets_client_startup();
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    WebsocketsClient->Set_message_handler([this](const QString& t) { Handle_and_note(t); });

    // Signed in through the wallet login page, as a player does it.
    login_page::Sign_in(httpPort_, "0xFA17000000000000000000000000000000000001");
    if (QTest::currentTestFailed())
        return;
    FrameProfile->EditProfileButtonClick();
    FrameProfile->Set_username_edit(QStringLiteral("Ann"));
    FrameProfile->SaveSpeedButtonClick();
    FrameProfile->SpeedButton1Click();

    // Another player already in the lounge; this game walks in and they chat.
    TPlayerData other;
    other.PlayerID = TIdent(Other_id);
    other.UserName = QStringLiteral("Bea");
    other.Position = TPointF{120, 140};
    other_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort_)));
    QTRY_VERIFY_WITH_TIMEOUT(other_.state() == QAbstractSocket::ConnectedState, 10000);
    other_.sendTextMessage(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":%1}").arg(other.SaveIntoJSON()));
    QTest::qWait(200);
    TFrameLounge::MakeFrame();
    QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Has_avatar(Other_id), 10000);
    FrameChat->Set_chat_message(QStringLiteral("hi Bea"));
    FrameChat->SpeedButton1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!Chat_lines().isEmpty() && Chat_lines().last().endsWith(QStringLiteral(" Ann hi Bea")), 10000);

    // The job board, and one job won and paid.
    MainForm->MultiView_jobsShown();
    QTRY_VERIFY_WITH_TIMEOUT(!JobTemplates->JobTemplatesList.empty(), 10000);
    int reward = 0;
    for (const auto& card : JobTemplates->JobTemplatesList)
        if (TJob* job = TFrameJobs::Find_job(card->JobID); job->gameType == TMG_PushTheButton) {
            paidJob_ = job->ID;
            reward = job->reward.value;
        }
    QVERIFY(paidJob_ != 0);
    const qint64 before = LoggedIn.Credits;
    FrameJobs->Rectangle_accept_jobClick(paidJob_);
    auto* push = qobject_cast<TFrameTemplate*>(FrameJobs->gameFrame());
    QVERIFY(push);
    push->Button1Click();
    MessageBox()->Close();
    QTRY_COMPARE_WITH_TIMEOUT(LoggedIn.Credits, before + reward, 10000);
    if (FrameJobs->gameLayoutVisible())
        qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(!Card_names().isEmpty(), 10000);
    QTest::qWait(300); // the board's refresh after the payment has come
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestServerFaults::cleanupTestCase()
{
    Set_shell_opener({});
    MessageBox()->Reset();
    other_.abort();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    Game_state_down();
    Job_lists_shutdown();
    Sockets_client_shutdown();
    server_.Kill();
}

void TestServerFaults::killedWhileSignedInInTheLounge()
{
    const TSnapshot before = TSnapshot::Take();
    QVERIFY(before.signedIn);
    QVERIFY(!before.avatars.isEmpty());
    QVERIFY(!before.cards.isEmpty());
    QVERIFY(!before.chat.isEmpty());
    const int handledBefore = int(handled_.size());

    server_.Kill();
    // The game notices the dropped connection and keeps what the player sees: no line, no
    // error, the board, the lounge and the balance as they were.
    QTRY_VERIFY_WITH_TIMEOUT(!Server_connected(), 5000);
    QVERIFY(Connection_state() != TConnectionState::Connected);
    QTest::qWait(300);
    Compare(TSnapshot::Take(), before);
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(handled_.size(), handledBefore);

    // A chat line waits a few seconds for the connection, then is marked as not sent.
    FrameChat->Set_chat_message(QStringLiteral("anyone?"));
    FrameChat->SpeedButton1Click();
    Compare(TSnapshot::Take(), before);
    QTRY_VERIFY_WITH_TIMEOUT(Chat_lines().size() == before.chat.size() + 1, Session_transient_wait_ms + 3000);
    QVERIFY2(Chat_lines().last().endsWith(QStringLiteral(" Ann anyone? (not sent)")), qPrintable(Chat_lines().last()));

    // A job reported again (paid before the kill) stays pending; an acceptance waits.
    Send_job_completed(paidJob_);
    QCOMPARE(Pending_jobs(), QList<std::int32_t>{paidJob_});
    FrameJobs->Rectangle_accept_jobClick(TFrameJobs::Find_job(JobTemplates->JobTemplatesList.front()->JobID)->ID);
    if (FrameJobs->gameLayoutVisible())
        qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(ErrorReport()->count(), 0);
    QVERIFY(!Server_connected());
    QCOMPARE(handled_.size(), handledBefore);
}

void TestServerFaults::restartedOnTheSamePortWithTheSameData()
{
    if (server_.Running())
        QSKIP("the kill before did not happen");
    FrameProfile->EditProfileButtonClick();
    FrameProfile->Set_username_edit(QStringLiteral("Ann Again"));
    FrameProfile->SaveSpeedButtonClick(); // waits for the connection
    const TSnapshot before = TSnapshot::Take();
    QVERIFY2(server_.Start(data_.path(), wsPort_, httpPort_), qPrintable(server_.output));
    QCOMPARE(server_.Ws_port(), wsPort_);
    handled_.clear();

    // With no input, the game reconnects and restores its session: signed in by cookie, the
    // board subscribed again, back in the lounge, the repeated job answered and settled.
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("UserData")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("JobList")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("PlayersInLounge")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Pending_jobs().isEmpty(), 10000);
    QVERIFY(!QFile::exists(Pending_jobs_file_path()));
    QCOMPARE(LoggedIn.Credits, before.credits);
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: %1").arg(before.credits));
    // The name change waited and went before the sign-in, whose answer carries it.
    QCOMPARE(LoggedIn.UserName, QStringLiteral("Ann Again"));
    QCOMPARE(LoggedIn.Wallet, before.wallet);
    QCOMPARE(Chat_lines(), before.chat);
    QVERIFY(!Card_names().isEmpty());
    QCOMPARE(ErrorReport()->count(), 0);

    // The server kept the account: the stored cookie signs in again, with the same credits
    // and the new name.
    handled_.clear();
    LoggedIn.Credits = -1;
    Cookie_login();
    QTRY_VERIFY_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("UserData")), 10000);
    QCOMPARE(LoggedIn.Credits, before.credits);
    QCOMPARE(LoggedIn.UserName, QStringLiteral("Ann Again"));
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestServerFaults::slowServer_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("delayHandshake");
    QTest::newRow("answers held back 2 s") << 2000 << false;
    QTest::newRow("handshake and answers held back 1.5 s") << 1500 << true;
}

void TestServerFaults::slowServer()
{
    QFETCH(int, delayMs);
    QFETCH(bool, delayHandshake);
    if (!server_.Running())
        QSKIP("the server did not start again");
    TProxy proxy(QStringLiteral("127.0.0.1"), wsPort_);
    proxy.Delay_ms = delayMs;
    proxy.Delay_handshake = delayHandshake;
    QVERIFY(proxy.Listen());
    const qint64 credits = LoggedIn.Credits;
    QVERIFY(credits > 0);

    TGapMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    Sockets_client_shutdown();
    Set_server_address(QStringLiteral("127.0.0.1"), proxy.Port());
    Sockets_client_startup();
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    WebsocketsClient->Set_message_handler([this](const QString& t) { Handle_and_note(t); });
    handled_.clear();
    LoggedIn.Credits = -1;
    // Two requests at once; their answers come back late and in the order asked.
    Cookie_login();
    Send_job_list_subscription();
    const qint64 sent = clock.elapsed();
    QTest::qWait(delayMs / 2);
    QVERIFY(handled_.isEmpty()); // nothing yet
    QTRY_VERIFY_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("JobList")), delayMs + 15000);
    const qint64 answered = clock.elapsed();
    meter.Stop();

    const QStringList types = Handled_types();
    QVERIFY2(types.indexOf(QStringLiteral("UserData")) >= 0 && types.indexOf(QStringLiteral("UserData")) < types.indexOf(QStringLiteral("JobList")),
             qPrintable(types.join(QLatin1Char(','))));
    QCOMPARE(LoggedIn.Credits, credits);
    QVERIFY2(answered - sent >= delayMs - 50, qPrintable(QString::number(answered - sent)));
    // The UI thread ran during the wait, including during a held back handshake.
    QVERIFY2(meter.largest < 1000, qPrintable(QStringLiteral("largest pause %1 ms").arg(meter.largest)));
    QVERIFY(meter.ticks >= delayMs / 10 / 4);
    QCOMPARE(ErrorReport()->count(), 0);
    Sockets_client_shutdown();
    Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
    Sockets_client_startup();
}

QTEST_MAIN(TestServerFaults)
#include "tst_server_faults.moc"
