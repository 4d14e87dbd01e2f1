// The game's connection heals itself: the dev game server as its own process is killed and
// started again (on the same ports, with the same data) during a wallet sign-in, during each
// mini-game, twice in a row and while the game is closed; a server that takes connections
// and never answers; and a path that silently swallows everything for a while. What the
// player sees (top bar, chat log, board, lounge) and what the server stored (its SQLite file)
// are checked after each.
#include "faults/fault_tools.h"
#include "jobs/jobs_fixture.h"
#include "net/login_page.h"

#include "app/startup.h"
#include "base/message_box.h"
#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "jobs/Frame_Template.h"
#include "net/Session.h"
#include "screens/Frame_Profile.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_shmup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <set>

using namespace faults;
using namespace jobs_fixture;

namespace {

const QByteArray Wallet = "0xFA17000000000000000000000000000000000002";
const QString Other_id = QStringLiteral("FA0175E5-0000-4000-8000-0000000000C3");
constexpr int Quick_backoff_cap_ms = 1000;

QString Cmd_type(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\{\"cmdType\":\"(\\w+)\"")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString Top_bar(qint64 credits)
{
    return QStringLiteral("Credit: %1").arg(credits);
}

// What the server stored, read from its SQLite file by a read-only connection of its own
// (the server may be running, killed or gone).
class TServerData {
public:
    explicit TServerData(QString file) : file_(std::move(file)) {}

    // The account's balance; -1 without the account.
    qint64 Credits(const QByteArray& wallet) const
    {
        qint64 credits = -1;
        Query(QStringLiteral("SELECT credits FROM accounts WHERE wallet = ?"), {QString::fromLatin1(wallet)},
              [&](QSqlQuery& q) { credits = q.value(0).toLongLong(); });
        return credits;
    }
    qint64 Account_id(const QByteArray& wallet) const
    {
        qint64 id = -1;
        Query(QStringLiteral("SELECT id FROM accounts WHERE wallet = ?"), {QString::fromLatin1(wallet)},
              [&](QSqlQuery& q) { id = q.value(0).toLongLong(); });
        return id;
    }
    // "<status> <paid_to>" of a job, as "offered 0" or "paid 3".
    QString Job(int id) const
    {
        QString row;
        Query(QStringLiteral("SELECT status, IFNULL(paid_to, 0) FROM jobs WHERE id = ?"), {id},
              [&](QSqlQuery& q) { row = q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString(); });
        return row;
    }
    bool Accepted(int job, qint64 account) const
    {
        bool found = false;
        Query(QStringLiteral("SELECT 1 FROM acceptances WHERE job_id = ? AND account_id = ?"), {job, account},
              [&](QSqlQuery&) { found = true; });
        return found;
    }
    int Jobs_paid_to(qint64 account) const
    {
        int n = 0;
        Query(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE paid_to = ?"), {account}, [&](QSqlQuery& q) { n = q.value(0).toInt(); });
        return n;
    }
    std::set<int> Offered_jobs() const
    {
        std::set<int> ids;
        Query(QStringLiteral("SELECT id FROM jobs WHERE status = 'offered'"), {}, [&](QSqlQuery& q) { ids.insert(q.value(0).toInt()); });
        return ids;
    }

private:
    void Query(const QString& sql, const QVariantList& values, const std::function<void(QSqlQuery&)>& row) const
    {
        const QString name = QStringLiteral("server-data-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file_);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(sql);
                for (const QVariant& v : values)
                    q.addBindValue(v);
                if (q.exec())
                    while (q.next())
                        row(q);
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString file_;
};

// Another player on a raw WebSocket of its own, in the lounge: it keeps what the server
// tells it and works out who it sees in the lounge.
class TOtherPlayer : public QObject {
public:
    TOtherPlayer()
    {
        connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& t) { received << t; });
        // The server closes game connections silent for a minute.
        keepAlive_.setInterval(10000);
        connect(&keepAlive_, &QTimer::timeout, this, [this] {
            if (socket_.state() == QAbstractSocket::ConnectedState)
                socket_.ping();
        });
        keepAlive_.start();
    }
    // Connects (again) and enters the lounge; false when the connection did not come.
    bool Enter(quint16 port)
    {
        socket_.abort();
        received.clear();
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        QElapsedTimer clock;
        clock.start();
        while (socket_.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 10000)
            QTest::qWait(20);
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        socket_.sendTextMessage(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":%1}")
                                    .arg(Player_json(Other_id, QStringLiteral("Bea"), 120, 140)));
        return true;
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void Say(const QString& text)
    {
        socket_.sendTextMessage(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Bea\","
                                               "\"msg\":\"%2\",\"stamp\":%3}}")
                                    .arg(Other_id, text)
                                    .arg(Local_time_stamp()));
    }
    // Whether the player is in the lounge as far as this player was told.
    bool Sees(const QString& playerId) const
    {
        bool in = false;
        for (const QString& t : received) {
            const QJsonObject m = QJsonDocument::fromJson(t.toUtf8()).object();
            const QString type = m.value(QStringLiteral("cmdType")).toString();
            if (type == QLatin1String("PlayersInLounge")) {
                in = false;
                for (const QJsonValue& p : m.value(QStringLiteral("data")).toArray())
                    in = in || p.toObject().value(QStringLiteral("playerID")).toString() == playerId;
            } else if (type == QLatin1String("PlayerMovingToArea") || type == QLatin1String("LoungePlayerPosition")) {
                if (m.value(QStringLiteral("data")).toObject().value(QStringLiteral("playerID")).toString() != playerId)
                    continue;
                in = type == QLatin1String("LoungePlayerPosition") || m.value(QStringLiteral("destination")).toString() == QLatin1String("Lounge");
            }
        }
        return in;
    }
    QStringList Chat_heard() const
    {
        QStringList heard;
        for (const QString& t : received)
            if (Cmd_type(t) == QLatin1String("NewChatMessage"))
                heard << QJsonDocument::fromJson(t.toUtf8()).object().value(QStringLiteral("data")).toObject().value(QStringLiteral("msg")).toString();
        return heard;
    }

    QStringList received;

private:
    QWebSocket socket_;
    QTimer keepAlive_;
};

// The first offered job of a kind on the board: its ID and reward.
bool Offered(TMiniGame kind, int& id, int& reward)
{
    if (!JobTemplates)
        return false;
    for (const auto& card : JobTemplates->JobTemplatesList)
        if (TJob* job = TFrameJobs::Find_job(card->JobID); job && job->gameType == kind) {
            id = job->ID;
            reward = job->reward.value;
            return true;
        }
    return false;
}

std::set<int> Board_jobs()
{
    std::set<int> ids;
    if (JobTemplates)
        for (const auto& card : JobTemplates->JobTemplatesList)
            if (TJob* job = TFrameJobs::Find_job(card->JobID))
                ids.insert(job->ID);
    return ids;
}

QString Ids(const std::set<int>& ids)
{
    QStringList out;
    for (int id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

// The delivery ship cannot be hit: no enemy bullet stays, and its hitbox lies far off.
void Untouchable(TShmupManager& game)
{
    if (game.active_stage)
        game.active_stage->BulletsEnemy.clear();
    if (game.Player_ship)
        game.Player_ship->_hitbox = Box_around(TFloatPoint{-1000, -1000}, 16);
}

// A mini-game played up to just before its win.
void Play_until_almost_won(QObject* game)
{
    if (auto* t = qobject_cast<TFrameTelescopeImage*>(game)) {
        QTRY_VERIFY_WITH_TIMEOUT(t->startEnabled(), 10000);
        t->StartRectangleClick();
    } else if (auto* land = qobject_cast<TFrameShipLand*>(game)) {
        QTRY_VERIFY_WITH_TIMEOUT(land->assetsLoaded(), 10000);
        land->Button1Click();
        land->Timer1.stop(); // the test drives the ticks
        JoystickVector = {};
        for (int tick = 1; tick <= 580; ++tick)
            land->Timer1Timer();
        QVERIFY(!MessageBox()->visible());
    } else if (auto* delivery = qobject_cast<TFrame_ShipDelivery*>(game)) {
        QTRY_VERIFY_WITH_TIMEOUT(delivery->Manager() && delivery->Manager()->game_state != tgsLoading, 20000);
        QCOMPARE(delivery->Manager()->game_state, tgsRunning);
        delivery->Timer.stop(); // the test drives the ticks
        delivery->Manager()->stages.clear(); // the stage under way is the last one
        Untouchable(*delivery->Manager());
    } else {
        QVERIFY(qobject_cast<TFrameTemplate*>(game));
    }
}

// The winning move, and the win's box closed as the player does.
void Win(QObject* game)
{
    if (auto* t = qobject_cast<TFrameTelescopeImage*>(game)) {
        for (int i = 0; i < 16; ++i)
            if (const int other = t->Cells()->At(i).tag - 1; other != i) {
                t->Check(i);
                t->Check(other);
            }
        QVERIFY(t->gameFinished());
        MessageBox()->Close();
    } else if (auto* land = qobject_cast<TFrameShipLand*>(game)) {
        land->Timer1Timer(); // touch-down
        QVERIFY(MessageBox()->visible());
        MessageBox()->Close();
    } else if (auto* delivery = qobject_cast<TFrame_ShipDelivery*>(game)) {
        for (int i = 0; i < 400 && !delivery->gameOverVisible(); ++i) {
            Untouchable(*delivery->Manager());
            delivery->TimerTimer();
        }
        QCOMPARE(delivery->Manager()->game_state, tgsWin);
        QVERIFY(delivery->gameOverVisible());
    } else if (auto* push = qobject_cast<TFrameTemplate*>(game)) {
        push->Button1Click();
        MessageBox()->Close();
    }
}

bool Owner_only(const QString& path)
{
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                            | QFileDevice::ExeOwner;
    return (p & rw) == rw && !(p & others);
}

} // namespace

class TestReconnectFaults : public QObject {
    Q_OBJECT
    QTemporaryDir data_;
    TServerProcess server_;
    quint16 wsPort_ = 0, httpPort_ = 0;
    std::unique_ptr<TServerData> stored_;
    std::unique_ptr<TOtherPlayer> other_;
    QStringList handled_; // what the game handled on its current connection, in order
    int connections_ = 0;  // connections made
    QMetaObject::Connection onConnected_;

    QStringList Handled_types() const
    {
        QStringList types;
        for (const QString& t : handled_)
            types << Cmd_type(t);
        return types;
    }
    QString Handled_text() const { return Handled_types().join(QLatin1Char(',')); }

    // The client of the game's connection module as the tests watch it. The waits between
    // tries are capped low where a case is not about them, so that a test spends its time on
    // what it checks and not on waiting for the next try.
    void Watch_client(int backoffCapMs = Quick_backoff_cap_ms)
    {
        QVERIFY(WebsocketsClient);
        WebsocketsClient->BackoffCapMs = backoffCapMs;
        WebsocketsClient->Set_message_handler([this](const QString& t) {
            handled_ << t;
            Handle_message(t);
        });
        QObject::disconnect(onConnected_);
        onConnected_ = connect(WebsocketsClient.get(), &TWebsocketsClient::connected, this, [this] {
            handled_.clear();
            ++connections_;
        });
    }
    // The connection module started again (the game's modules stay), pointed at a port.
    void Restart_client(quint16 port)
    {
        Sockets_client_shutdown();
        Set_server_address(QStringLiteral("127.0.0.1"), port);
        Sockets_client_startup();
        Watch_client();
        // The new module's session is told what the game is in; it asks for it on connecting.
        if (FrameLounge)
            Players->Push_update_moving_to_area(aLounge);
        if (FrameJobs)
            Send_job_list_subscription();
    }

    void Kill_and_see_it()
    {
        server_.Kill();
        QTRY_VERIFY_WITH_TIMEOUT(Connection_state() != TConnectionState::Connected, 10000);
    }
    void Start_again()
    {
        QVERIFY2(server_.Start(data_.path(), wsPort_, httpPort_), qPrintable(server_.output));
        QCOMPARE(server_.Ws_port(), wsPort_);
    }

    // Signed in, in the lounge with the other player, the chat log open and the board filled,
    // with the connection up: the state every case starts from. A fresh connection module
    // (after a case that remade it) is told again what the game is in.
    void Session_ready();

    // The game closed as a player closes it, its settings and pending files left in place,
    // and opened again as the first show does it.
    void Close_game();
    void Open_game();

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // A case that stopped half-way leaves no game open and the client on the real server.
    void cleanup()
    {
        if (FrameJobs && FrameJobs->gameLayoutVisible())
            qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (MainForm && Server_port() != wsPort_)
            Restart_client(wsPort_);
    }

    void walletSignInAcrossRestart();
    void killedDuringAGame_data();
    void killedDuringAGame();
    void restartedTwiceInARow();
    void serverThatNeverAnswers();
    void blackholedConnection();
    void closedWithAPendingWin();
};

void TestReconnectFaults::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Unpack_assets_once();
    QVERIFY2(server_.Start(data_.path()), qPrintable(server_.output));
    wsPort_ = server_.Ws_port();
    httpPort_ = server_.Http_port();
    stored_ = std::make_unique<TServerData>(data_.filePath(QStringLiteral("starfreight.sqlite")));
    other_ = std::make_unique<TOtherPlayer>();

    Game_state_up();
    Job_lists_startup();
    Register_mini_games();
    Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
    Sockets_client_startup();
    Watch_client();
    QTRY_COMPARE_WITH_TIMEOUT(Connection_state(), TConnectionState::Connected, 10000);
}

void TestReconnectFaults::cleanupTestCase()
{
    Set_shell_opener({});
    MessageBox()->Reset();
    other_.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    if (MainForm) {
        Game_state_down();
        Job_lists_shutdown();
    }
    Sockets_client_shutdown();
    server_.Kill();
}

void TestReconnectFaults::Session_ready()
{
    if (!server_.Running())
        Start_again();
    QTRY_COMPARE_WITH_TIMEOUT(Connection_state(), TConnectionState::Connected, 15000);
    if (!LoggedIn.Status) {
        login_page::Sign_in(httpPort_, Wallet);
        if (QTest::currentTestFailed())
            return;
    }
    if (!other_->Connected())
        QVERIFY(other_->Enter(wsPort_));
    if (!FrameLounge)
        TFrameLounge::MakeFrame();
    QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Has_avatar(Other_id), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(other_->Sees(Players->CurrentPlayer->PlayerID.Text()), 10000);
    if (!FrameJobs)
        MainForm->MultiView_jobsShown();
    QTRY_VERIFY_WITH_TIMEOUT(!Board_jobs().empty() && Board_jobs() == stored_->Offered_jobs(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->mainCreditsText(), Top_bar(stored_->Credits(Wallet)), 10000);
    QCOMPARE(Pending_jobs(), QList<std::int32_t>());
}

// ---- The wallet sign-in ---------------------------------------------------------------------

void TestReconnectFaults::walletSignInAcrossRestart()
{
    QVERIFY(!LoggedIn.Status);
    QCOMPARE(stored_->Credits(Wallet), qint64(-1));
    // The player asks to sign in with a wallet: the game subscribes and opens the page.
    const QString token = login_page::Begin_sign_in();
    QVERIFY(!token.isEmpty());
    QVERIFY(Wallet_sign_in_waiting());
    QTest::qWait(300); // the subscription reaches the server

    // The server goes and comes back; it knows nothing of the subscription now.
    Kill_and_see_it();
    Start_again();
    QTRY_COMPARE_WITH_TIMEOUT(Connection_state(), TConnectionState::Connected, 15000);
    QVERIFY(Wallet_sign_in_waiting());
    QTest::qWait(300); // the subscription sent again reaches the server

    // The player completes the page only now: the server confirms to the game waiting on
    // the new connection, and the game signs in.
    const QString answer = login_page::Complete_sign_in(httpPort_, token, Wallet);
    QTRY_VERIFY2_WITH_TIMEOUT(LoggedIn.Status, qPrintable(answer.left(400)), 10000);
    QVERIFY(!Cookie_device_id().isEmpty());
    QVERIFY(!Wallet_sign_in_waiting());
    QCOMPARE(LoggedIn.Wallet, QString::fromLatin1(Wallet));
    const qint64 credits = stored_->Credits(Wallet);
    QVERIFY(credits >= 0);
    QCOMPARE(LoggedIn.Credits, credits);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->mainCreditsText(), Top_bar(credits), 5000);
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- A mini-game under way ------------------------------------------------------------------

void TestReconnectFaults::killedDuringAGame_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lostInFlight"); // won just before the kill, the report unread
    QTest::newRow("push the button, won while down") << int(TMG_PushTheButton) << false;
    QTest::newRow("telescope, won while down") << int(TMG_TelescopeImage) << false;
    QTest::newRow("ship landing, won while down") << int(TMG_ShipLanding) << false;
    QTest::newRow("delivery, won while down") << int(TMG_Delivery) << false;
    QTest::newRow("push the button, report lost in flight") << int(TMG_PushTheButton) << true;
}

void TestReconnectFaults::killedDuringAGame()
{
    QFETCH(int, kind);
    QFETCH(bool, lostInFlight);
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    const qint64 account = stored_->Account_id(Wallet);
    const qint64 before = stored_->Credits(Wallet);
    const int paidBefore = stored_->Jobs_paid_to(account);
    int id = 0, reward = 0;
    QVERIFY(Offered(TMiniGame(kind), id, reward));
    QVERIFY(reward > 0);

    FrameJobs->Rectangle_accept_jobClick(id);
    QObject* game = FrameJobs->gameFrame();
    QVERIFY(game);
    QTRY_VERIFY_WITH_TIMEOUT(stored_->Accepted(id, account), 10000);
    Play_until_almost_won(game);
    if (QTest::currentTestFailed())
        return;

    if (lostInFlight) {
        // The server stops reading; the report goes out on the open connection and is never
        // read, then the server dies with it.
        server_.Pause();
        Win(game);
        QTest::qWait(200);
        Kill_and_see_it();
        QCOMPARE(stored_->Job(id), QStringLiteral("offered 0"));
    } else {
        Kill_and_see_it();
        Win(game);
    }
    if (QTest::currentTestFailed())
        return;
    // Won and kept until paid; nothing paid yet.
    QCOMPARE(Pending_jobs(), QList<std::int32_t>{id});
    QVERIFY(Owner_only(Pending_jobs_file_path()));
    QCOMPARE(MainForm->mainCreditsText(), Top_bar(before));
    QCOMPARE(stored_->Credits(Wallet), before);

    // Back, with no further input: the game reconnects, signs in by cookie, reports the job
    // again and is paid once.
    Start_again();
    QTRY_COMPARE_WITH_TIMEOUT(stored_->Credits(Wallet), before + reward, 15000);
    QCOMPARE(stored_->Job(id), QStringLiteral("paid %1").arg(account));
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->mainCreditsText(), Top_bar(before + reward), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Pending_jobs_file_path()), 10000);
    QVERIFY2(Handled_types().contains(QStringLiteral("UserData")), qPrintable(Handled_text()));
    QCOMPARE(Connection_state(), TConnectionState::Connected);
    QTest::qWait(300); // no second payment follows
    QCOMPARE(stored_->Credits(Wallet), before + reward);
    QCOMPARE(stored_->Jobs_paid_to(account), paidBefore + 1);
    QCOMPARE(MainForm->mainCreditsText(), Top_bar(before + reward));
    QCOMPARE(LoggedIn.Credits, before + reward);

    if (FrameJobs->gameLayoutVisible())
        qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The paid job has left the board, which shows the server's fresh list.
    QTRY_VERIFY_WITH_TIMEOUT(Board_jobs() == stored_->Offered_jobs() && !Board_jobs().count(id), 10000);
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- Twice in a row -------------------------------------------------------------------------

void TestReconnectFaults::restartedTwiceInARow()
{
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    const QString me = Players->CurrentPlayer->PlayerID.Text();
    const qint64 credits = stored_->Credits(Wallet);
    const QStringList chatBefore = Chat_lines();

    // The second kill comes as soon as the game has connected to the first new server, while
    // it asks for its session again.
    Kill_and_see_it();
    const int connected = connections_;
    Start_again();
    QTRY_VERIFY_WITH_TIMEOUT(connections_ > connected, 15000);
    server_.Kill();
    const int toTheDeadOne = connections_;
    Start_again();
    QTRY_VERIFY_WITH_TIMEOUT(connections_ > toTheDeadOne, 15000);

    // The session comes back on the last server: signed in by cookie, the board refilled from
    // its list, and the player back in the lounge.
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("UserData")), qPrintable(Handled_text()), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("JobList")), qPrintable(Handled_text()), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("PlayersInLounge")), qPrintable(Handled_text()), 10000);
    QCOMPARE(Connection_state(), TConnectionState::Connected);
    QVERIFY(LoggedIn.Status);
    QCOMPARE(LoggedIn.Credits, credits);
    QCOMPARE(MainForm->mainCreditsText(), Top_bar(credits));
    QTRY_COMPARE_WITH_TIMEOUT(Ids(Board_jobs()), Ids(stored_->Offered_jobs()), 5000);

    // The other player comes back too, and each sees the other in the lounge.
    QVERIFY(other_->Enter(wsPort_));
    QTRY_VERIFY_WITH_TIMEOUT(other_->Sees(me), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Has_avatar(Other_id), 10000);

    // Chat works both ways.
    FrameChat->Set_chat_message(QStringLiteral("back again"));
    FrameChat->SpeedButton1Click();
    QTRY_VERIFY_WITH_TIMEOUT(other_->Chat_heard().contains(QStringLiteral("back again")), 10000);
    other_->Say(QStringLiteral("welcome back"));
    QTRY_VERIFY_WITH_TIMEOUT(!Chat_lines().isEmpty() && Chat_lines().last().endsWith(QStringLiteral(" Bea welcome back")), 10000);
    QCOMPARE(Chat_lines().mid(0, chatBefore.size()), chatBefore);
    QCOMPARE(Chat_lines().filter(QStringLiteral("(not sent)")).size(), chatBefore.filter(QStringLiteral("(not sent)")).size());
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- A server that never answers ------------------------------------------------------------

void TestReconnectFaults::serverThatNeverAnswers()
{
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    TRawServer never(TRawServer::Never_answer);
    QVERIFY(never.Listen());
    int id = 0, reward = 0;
    QVERIFY(Offered(TMG_PushTheButton, id, reward));

    // The module starts and the player chats, moves in the lounge and accepts a job while the
    // client tries: the UI thread never waits for it. A round is short and is taken three
    // times; the best round counts, so a pause the machine's load makes does not.
    qint64 best = std::numeric_limits<qint64>::max(), bestStartup = best;
    QStringList rounds;
    QElapsedTimer typed;
    for (int round = 0; round < 3; ++round) {
        Sockets_client_shutdown();
        Set_server_address(QStringLiteral("127.0.0.1"), never.Port());
        TGapMeter meter;
        meter.Start();
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        Sockets_client_startup();
        const qint64 startup = clock.elapsed();
        Watch_client();
        QCOMPARE(Connection_state(), TConnectionState::Connecting);
        QTest::qWait(200);
        FrameChat->Set_chat_message(QStringLiteral("round %1").arg(round));
        FrameChat->SpeedButton1Click();
        typed.start();
        QTest::qWait(200);
        Players->CurrentPlayer->Position.X += 5;
        Players->Push_update_position();
        QTest::qWait(200);
        FrameJobs->Rectangle_accept_jobClick(id);
        QVERIFY(FrameJobs->gameLayoutVisible());
        QTest::qWait(300);
        meter.Stop();
        QVERIFY(meter.ticks > 20);
        QCOMPARE(Connection_state(), TConnectionState::Connecting);
        rounds << QStringLiteral("start-up %1 ms, largest pause %2 ms").arg(startup).arg(meter.largest);
        best = std::min(best, meter.largest);
        bestStartup = std::min(bestStartup, startup);
        qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame())->Return_to_job_list();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qInfo("%s", qPrintable(rounds.join(QStringLiteral("; "))));
    QVERIFY2(bestStartup <= 50, qPrintable(rounds.join(QStringLiteral("; "))));
    QVERIFY2(best <= 50, qPrintable(rounds.join(QStringLiteral("; "))));
    // Nothing the session waits with is lost or written yet: the position and the acceptance
    // wait, and so does the chat line.
    QCOMPARE(Session_outbox_size(), 3);

    // The last round's chat line gives up after about five seconds and says so.
    const QRegularExpression notSent(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d %1 round 2 \\(not sent\\)$")
                                         .arg(QRegularExpression::escape(LoggedIn.UserName)));
    const int linesBefore = int(Chat_lines().size());
    QTest::qWait(int(std::max<qint64>(0, Session_transient_wait_ms - 800 - typed.elapsed())));
    QCOMPARE(int(Chat_lines().size()), linesBefore); // not before its time
    QTRY_VERIFY_WITH_TIMEOUT(Chat_lines().size() > linesBefore, 10000);
    const qint64 gaveUp = typed.elapsed();
    QCOMPARE(int(Chat_lines().size()), linesBefore + 1);
    QVERIFY2(notSent.match(Chat_lines().last()).hasMatch(), qPrintable(Chat_lines().last()));
    // Not before its time; the upper margin is for a loaded machine's late timers.
    QVERIFY2(gaveUp >= Session_transient_wait_ms - 100 && gaveUp <= Session_transient_wait_ms + 3000, qPrintable(QString::number(gaveUp)));
    QTRY_COMPARE_WITH_TIMEOUT(Session_outbox_size(), 1, 2000); // the acceptance still waits
    QVERIFY(Connection_state() != TConnectionState::Connected);
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- A path that swallows everything --------------------------------------------------------

void TestReconnectFaults::blackholedConnection()
{
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    TProxy proxy(QStringLiteral("127.0.0.1"), wsPort_);
    QVERIFY(proxy.Listen());
    Restart_client(proxy.Port());
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    const QString me = Players->CurrentPlayer->PlayerID.Text();
    const qint64 credits = stored_->Credits(Wallet);
    // This case is about the pings: their timing is the client's own.
    const TWebsocketsClient defaults;
    QCOMPARE(WebsocketsClient->PingIntervalMs, defaults.PingIntervalMs);
    QCOMPARE(WebsocketsClient->PongWaitMs, defaults.PongWaitMs);
    const int bound = WebsocketsClient->PingIntervalMs + WebsocketsClient->PongWaitMs;

    QElapsedTimer clock;
    qint64 noticed = -1;
    const auto watch = connect(Connection_notifier(), &TConnectionNotifier::changed, this, [&] {
        if (noticed < 0 && Connection_state() != TConnectionState::Connected)
            noticed = clock.elapsed();
    });
    proxy.Blackhole = true;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(noticed >= 0, bound + 5000);
    disconnect(watch);
    // The timers are coarse (a twentieth of their interval late at most): the margin.
    QVERIFY2(noticed <= bound + bound / 20 + 250, qPrintable(QStringLiteral("noticed after %1 ms").arg(noticed)));
    QVERIFY2(noticed >= WebsocketsClient->PongWaitMs - WebsocketsClient->PongWaitMs / 20 - 50, qPrintable(QStringLiteral("noticed after %1 ms").arg(noticed)));

    // Still swallowed for a while: a try made now goes nowhere.
    QTest::qWait(1500);
    QVERIFY(Connection_state() != TConnectionState::Connected);
    proxy.Blackhole = false;

    // The client comes back by itself and the session is restored.
    QTRY_COMPARE_WITH_TIMEOUT(Connection_state(), TConnectionState::Connected, 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("UserData")), qPrintable(Handled_text()), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("JobList")), qPrintable(Handled_text()), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(Handled_types().contains(QStringLiteral("PlayersInLounge")), qPrintable(Handled_text()), 10000);
    QCOMPARE(LoggedIn.Credits, credits);
    QCOMPARE(MainForm->mainCreditsText(), Top_bar(credits));
    QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Has_avatar(Other_id), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(other_->Sees(me), 10000);

    // The server's side of the swallowed connection is found dead once the server writes to
    // it; the player it spoke for is still in the lounge on the new one.
    FrameChat->Set_chat_message(QStringLiteral("through again"));
    FrameChat->SpeedButton1Click();
    QTRY_VERIFY_WITH_TIMEOUT(other_->Chat_heard().contains(QStringLiteral("through again")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(proxy.staleClosed >= 1, 10000);
    QTest::qWait(300);
    QVERIFY(other_->Sees(me));
    QVERIFY(FrameLounge->Has_avatar(Other_id));
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- The game closed with a win not yet paid -------------------------------------------------

void TestReconnectFaults::Close_game()
{
    MessageBox()->Reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    MainForm->Release_frames();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Players_shutdown();
    delete MainForm;
    MainForm = nullptr;
    LoggedIn = TLoggedIn{};
    DeviceUniqueID.clear();
    Job_lists_shutdown();
    Sockets_client_shutdown();
}

void TestReconnectFaults::Open_game()
{
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    Players_startup();
    TFrameChat::MakeFrame();
    Job_lists_startup();
    Register_mini_games();
    Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
    Sockets_client_startup();
    Watch_client();
    Start_cookie_login();
}

void TestReconnectFaults::closedWithAPendingWin()
{
    Session_ready();
    if (QTest::currentTestFailed())
        return;
    const qint64 account = stored_->Account_id(Wallet);
    const qint64 before = stored_->Credits(Wallet);
    int id = 0, reward = 0;
    QVERIFY(Offered(TMG_PushTheButton, id, reward));
    FrameJobs->Rectangle_accept_jobClick(id);
    QObject* game = FrameJobs->gameFrame();
    QTRY_VERIFY_WITH_TIMEOUT(stored_->Accepted(id, account), 10000);
    Kill_and_see_it();
    Win(game);
    QCOMPARE(Pending_jobs(), QList<std::int32_t>{id});
    QVERIFY(Owner_only(Pending_jobs_file_path()));

    Close_game();
    QVERIFY(QFile::exists(Settings_file_path()));
    QVERIFY(QFile::exists(Pending_jobs_file_path()));
    QVERIFY(Owner_only(Pending_jobs_file_path()));
    QCOMPARE(stored_->Credits(Wallet), before);

    Start_again();
    Open_game();
    QTRY_COMPARE_WITH_TIMEOUT(stored_->Credits(Wallet), before + reward, 15000);
    QCOMPARE(stored_->Job(id), QStringLiteral("paid %1").arg(account));
    QTRY_VERIFY_WITH_TIMEOUT(LoggedIn.Status, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->mainCreditsText(), Top_bar(before + reward), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Pending_jobs_file_path()), 10000);
    QTest::qWait(300); // no second payment follows
    QCOMPARE(stored_->Credits(Wallet), before + reward);
    QCOMPARE(LoggedIn.Credits, before + reward);
    QCOMPARE(Pending_jobs(), QList<std::int32_t>());
    QCOMPARE(ErrorReport()->count(), 0);
}

QTEST_MAIN(TestReconnectFaults)
#include "tst_reconnect_faults.moc"
