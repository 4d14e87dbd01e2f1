// The dev game server end to end: an in-process server on free loopback ports, real WebSocket
// clients, and the login page over HTTP. Each test starts with a fresh data folder.
#include "server/game_server.h"
#include "server/server_protocol.h"
#include "server/raw_peer.h"
#include "server_test_client.h"
#include "child_process.h"
#include "postgres_fixture.h"

#include <QDateTime>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <chrono>
#include <future>

using namespace sfserver;

namespace {

// Everything the server prints while a test runs, to check that no device identifier leaks.
QStringList Captured_log;
QtMessageHandler Previous_handler = nullptr;
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Captured_log.append(text);
    if (Previous_handler)
        Previous_handler(type, context, text);
}

const char* const User_data_members[] = {"Wallet", "UserName", "Credit", "DiscordName", "AvatarData", "CreatedOn", "Inventory"};

// A bound on silence short enough for a test, long enough that a loaded machine's pauses do
// not reach it: the tests' own traffic comes a dozen times within it.
constexpr int Short_idle_ms = 3000;

enum TTraffic { Ping_frames, Lounge_reports, Binary_messages };
enum TPeer { Game_socket, Raw_peer, Raw_peer_behind };

} // namespace

Q_DECLARE_METATYPE(TTraffic)
Q_DECLARE_METATYPE(TPeer)

class TestGameServer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TGameServer> server;
    QStringList deviceIdsSeen;
    // A test that keeps the data in PostgreSQL sets its database; the others use dir.
    QString database;
    std::unique_ptr<TPostgresFixture> postgres;

    // A fresh PostgreSQL database; the private server starts with the first one asked for.
    QString Postgres_database(QString* error)
    {
        if (!postgres) {
            postgres = std::make_unique<TPostgresFixture>();
            if (!postgres->Start(error)) {
                postgres.reset();
                return {};
            }
        }
        return postgres->New_database(error);
    }

    void Start_server(int idleTimeoutMs = TServerOptions{}.idleTimeoutMs, const THubLimits& limits = {})
    {
        TServerOptions options;
        options.limits = limits;
        options.dataFolder = dir->path();
        options.database = database;
        options.wsPort = 0;
        options.httpPort = 0;
        options.idleTimeoutMs = idleTimeoutMs;
        options.devWallets = true; // these tests sign in with typed wallets
        server = std::make_unique<TGameServer>(options);
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
        QVERIFY(server->Ws_port() != 0);
        QVERIFY(server->Http_port() != 0);
    }

    quint16 Ws() const { return server->Ws_port(); }

    void Restart_server(int idleTimeoutMs, const THubLimits& limits = {})
    {
        server.reset();
        Start_server(idleTimeoutMs, limits);
    }

    // A full wallet sign-in on the client's connection: subscription, page, confirmation,
    // "UserLogin", "UserData" request and answer. Returns the device identifier.
    QString Sign_in(TTestClient& client, const QString& wallet, TJson* userData = nullptr)
    {
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        const int waitingBefore = server->Hub().Waiting_for_login();
        client.Send(msg::Login_subscription());
        if (!QTest::qWaitFor([&] { return server->Hub().Waiting_for_login() > waitingBefore; }, 3000))
            return {};
        TPageClient page(server->Http_port());
        const QString session = page.Open(Login_token(device));
        if (session.isEmpty())
            return {};
        const THttpResult done = page.Sign_in(session, wallet);
        if (done.status != 200)
            return {};
        const auto login = client.Take("UserLogin");
        if (!login || (*login)["data"]["DeviceID"] != device.toStdString())
            return {};
        client.Send(msg::User_data(QString::fromStdString((*login)["data"]["Wallet"].get<std::string>())));
        const auto data = client.Take("UserData");
        if (!data)
            return {};
        if (userData)
            *userData = *data;
        return device;
    }

    TJson Job_list(TTestClient& client, const QString& player)
    {
        client.Send(msg::Job_subscription(player));
        const auto list = client.Take("JobList");
        return list ? (*list)["data"] : TJson();
    }

    static qint64 Credit_of(const TJson& userData) { return userData["data"]["Credit"].get<qint64>(); }

    // Jobs pay only after a play time: the tests move the hub's clock by hand instead.
    qint64 clock = 0;
    void Use_manual_clock()
    {
        server->Hub().Set_clock([this] { return clock; });
    }
    // Once the server holds the pay of a reported job, its play time passes.
    void Let_play_time_pass(quint64 heldBefore)
    {
        QTRY_VERIFY(server->Hub().Stats().held > heldBefore);
        const THubLimits limits;
        clock += std::max({limits.minPlayPushMs, limits.minPlayTelescopeMs, limits.minPlayLandingMs, limits.minPlayDeliveryMs});
    }

private slots:
    void initTestCase()
    {
        Previous_handler = qInstallMessageHandler(Capture);
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Start_server();
    }

    void cleanup()
    {
        server.reset();
        dir.reset();
        database.clear();
    }

    void cleanupTestCase()
    {
        postgres.reset();
        qInstallMessageHandler(Previous_handler);
        // A device identifier is a credential: nothing the server printed may contain one.
        for (const QString& line : std::as_const(Captured_log)) {
            for (const QString& id : std::as_const(deviceIdsSeen))
                QVERIFY2(!line.contains(id, Qt::CaseInsensitive), "a device identifier reached the log");
        }
    }

    // ---- Sign-in ------------------------------------------------------------------------------

    void walletSignInSendsUserLoginAndUserData()
    {
        TTestClient waiting(Ws()), bystander(Ws());
        QVERIFY(waiting.Is_open() && bystander.Is_open());
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        waiting.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);

        TPageClient page(server->Http_port());
        THttpResult form;
        const QString session = page.Open(Login_token(device), &form);
        QCOMPARE(form.status, 200);
        QVERIFY(!session.isEmpty());
        QVERIFY(form.body.contains("name=\"viewport\""));
        QVERIFY(!form.body.contains("<script>")); // its one script is a file of its own
        QVERIFY(!form.body.contains(device.toLatin1())); // the page never shows the identifier

        const QString wallet = QStringLiteral("0xAbCdEf0123456789aBcDeF0123456789ABCDEF01");
        const THttpResult done = page.Sign_in(session, wallet);
        QCOMPARE(done.status, 200);
        QVERIFY(done.body.contains(wallet.toLatin1()));
        QVERIFY(done.body.contains("Go back to the game"));

        const auto login = waiting.Take("UserLogin");
        QVERIFY(login.has_value());
        QCOMPARE(waiting.raw.size(), 0);
        QCOMPARE((*login)["data"]["DeviceID"].get<std::string>(), device.toStdString());
        QCOMPARE((*login)["data"]["Wallet"].get<std::string>(), wallet.toStdString());
        QCOMPARE((*login)["data"].size(), size_t(2));
        QVERIFY(bystander.None("UserLogin")); // only connections that asked for it

        waiting.Send(msg::User_data(wallet));
        const auto data = waiting.Take("UserData");
        QVERIFY(data.has_value());
        const TJson& d = (*data)["data"];
        QCOMPARE(d.size(), std::size(User_data_members));
        size_t i = 0;
        for (auto it = d.begin(); it != d.end(); ++it, ++i) {
            QCOMPARE(it.key(), std::string(User_data_members[i]));
            if (it.key() == "Credit")
                QVERIFY(it->is_number_integer());
            else
                QVERIFY2(it->is_string(), it.key().c_str());
        }
        QCOMPARE(d["Wallet"].get<std::string>(), wallet.toStdString());
        QCOMPARE(d["Credit"].get<qint64>(), THubLimits{}.startingCredits);
        QVERIFY(!d["UserName"].get<std::string>().empty());
        QVERIFY(QDateTime::fromString(QString::fromStdString(d["CreatedOn"].get<std::string>()), Qt::ISODate).isValid());
    }

    void signInOnTheSameWalletReusesTheAccount()
    {
        TTestClient a(Ws());
        TJson first, second;
        const QString wallet = QStringLiteral("devwallet0001");
        QVERIFY(!Sign_in(a, wallet, &first).isEmpty());
        a.Send(msg::Change_username(deviceIdsSeen.last(), QStringLiteral("Ann")));
        TTestClient b(Ws());
        QVERIFY(!Sign_in(b, wallet, &second).isEmpty());
        QCOMPARE(second["data"]["UserName"].get<std::string>(), std::string("Ann"));
        QCOMPARE(second["data"]["CreatedOn"], first["data"]["CreatedOn"]);
    }

    void generatedDevWalletSignsIn()
    {
        TTestClient client(Ws());
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        client.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);
        TPageClient page(server->Http_port());
        const THttpResult done = page.Sign_in(page.Open(Login_token(device)), QString(), QStringLiteral("generate"));
        QCOMPARE(done.status, 200);
        const auto login = client.Take("UserLogin");
        QVERIFY(login.has_value());
        const QString wallet = QString::fromStdString((*login)["data"]["Wallet"].get<std::string>());
        QVERIFY(Is_wallet(wallet));
        QVERIFY(done.body.contains(wallet.toLatin1()));
    }

    void tokenWithRawPlusOrBlankIsAccepted_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("raw plus") << "raw";
        QTest::newRow("plus as %20") << "blank";
        QTest::newRow("plus as %2B") << "encoded";
    }

    void tokenWithRawPlusOrBlankIsAccepted()
    {
        QFETCH(QString, encoding);
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        QString token = Login_token(device, QStringLiteral("+++++++++++++++")); // plenty of "+"
        QString query = QString::fromLatin1(QUrl::toPercentEncoding(token, "+/*"));
        if (encoding == "blank")
            query.replace("+", "%20");
        else if (encoding == "encoded")
            query.replace("+", "%2B");
        TPageClient page(server->Http_port());
        const THttpResult r = page.Get(QStringLiteral("/?unique_id=") + query);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("name=\"session\""));
    }

    void pageRefusesBadTokensClearly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("no token") << "/" << 400 << "Open it from the game";
        QTest::newRow("empty token") << "/?unique_id=" << 400 << "Open it from the game";
        QTest::newRow("malformed") << "/?unique_id=hello" << 400 << "malformed";
        QTest::newRow("markup") << "/?unique_id=%3Cscript%3Ealert(1)%3C/script%3E" << 400 << "malformed";
        QTest::newRow("other platform")
            << QStringLiteral("/?unique_id=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("ABCDEFGHIJKLMNO") + QString::fromLatin1(QByteArray("LINUX@0F8FAD5B-D9CB-469F-A165-70867728950E").toBase64())))
            << 400 << "malformed";
        QTest::newRow("unknown path") << "/admin" << 404 << "no page here";
    }

    void pageRefusesBadTokensClearly()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, says);
        TPageClient page(server->Http_port());
        const THttpResult r = page.Get(query);
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(says.toUtf8()), r.body.constData());
        QVERIFY(!r.body.contains("<script"));
        QVERIFY(!r.body.contains("name=\"session\""));
        bool csp = false;
        for (const auto& [name, value] : r.headers)
            csp = csp || (name.toLower() == "content-security-policy" && value.contains("default-src 'none'"));
        QVERIFY(csp);
    }

    void usedTokenAndForgedSessionSendNothing()
    {
        TTestClient client(Ws());
        const QString device = Sign_in(client, QStringLiteral("wallet1234"));
        QVERIFY(!device.isEmpty());
        TPageClient page(server->Http_port());

        // The link of a sign-in that happened is used up.
        THttpResult again;
        QVERIFY(page.Open(Login_token(device), &again).isEmpty());
        QCOMPARE(again.status, 409);
        QVERIFY(again.body.contains("already been used"));

        // A form not made by the page, and a form of the page with extra fields, send nothing
        // but the one "UserLogin" for the token's own device.
        client.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);
        const THttpResult forged = page.Post(QStringLiteral("/signin"), "session=00112233445566778899aabbccddeeff&wallet=wallet5678");
        QCOMPARE(forged.status, 400);
        QVERIFY(client.None("UserLogin"));

        const QString other = New_device_id();
        deviceIdsSeen.append(other);
        const QString session = page.Open(Login_token(other));
        const THttpResult r = page.Post(QStringLiteral("/signin"),
                                        "session=" + session.toLatin1() + "&wallet=wallet5678&cmdType=UpdateUserCredit&Credit=999999&DeviceID=" + device.toLatin1());
        QCOMPARE(r.status, 200);
        const auto login = client.Take("UserLogin");
        QVERIFY(login.has_value());
        QCOMPARE((*login)["data"]["DeviceID"].get<std::string>(), other.toStdString());
        QCOMPARE((*login)["data"]["Wallet"].get<std::string>(), std::string("wallet5678"));
        QVERIFY(client.None("UpdateUserCredit"));
        QCOMPARE(client.raw.size(), 0);
    }

    void pageEscapesWhatItEchoes()
    {
        TTestClient client(Ws());
        client.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        TPageClient page(server->Http_port());
        const QString session = page.Open(Login_token(device));
        const THttpResult r = page.Sign_in(session, QStringLiteral("\"><script>alert('x')</script>"));
        QCOMPARE(r.status, 400);
        QVERIFY(r.body.contains("&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"));
        QVERIFY(!r.body.contains("<script>"));
        QVERIFY(r.body.contains("not a wallet address"));
        QVERIFY(client.None("UserLogin"));
        // The same page still works with a good address.
        QCOMPARE(page.Sign_in(session, QStringLiteral("goodwallet1")).status, 200);
        QVERIFY(client.Take("UserLogin").has_value());
    }

    void userLoginGoesOnlyToWaitingConnectionsOnce()
    {
        TTestClient first(Ws()), second(Ws()), idle(Ws());
        // Two connections race to the server; wait for the first before the second subscribes,
        // so that "latest" is the second for certain.
        first.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);
        second.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 2);
        TPageClient page(server->Http_port());
        const QString d1 = New_device_id(), d2 = New_device_id();
        deviceIdsSeen << d1 << d2;
        QCOMPARE(page.Sign_in(page.Open(Login_token(d1)), QStringLiteral("walletAAAA")).status, 200);
        // The latest subscription of the browser's address hears it, and only that one.
        QVERIFY(second.Take("UserLogin").has_value());
        QVERIFY(first.None("UserLogin"));
        QVERIFY(idle.None("UserLogin"));
        QCOMPARE(server->Hub().Waiting_for_login(), 1);
        QCOMPARE(page.Sign_in(page.Open(Login_token(d2)), QStringLiteral("walletBBBB")).status, 200);
        QVERIFY(first.Take("UserLogin").has_value());
        // Each subscription is answered once: nobody waits any more.
        QCOMPARE(server->Hub().Waiting_for_login(), 0);
        const QString d3 = New_device_id();
        deviceIdsSeen << d3;
        const THttpResult late = page.Sign_in(page.Open(Login_token(d3)), QStringLiteral("walletCCCC"));
        QCOMPARE(late.status, 409);
        QVERIFY(late.body.contains("No game is waiting"));
        QVERIFY(first.None("UserLogin") && second.None("UserLogin", 50));
    }

    void loginWaitExpires()
    {
        qint64 clock = 0;
        server->Hub().Set_clock([&clock] { return clock; });
        TTestClient client(Ws());
        client.Send(msg::Login_subscription());
        QTRY_COMPARE(server->Hub().Waiting_for_login(), 1);
        clock += THubLimits{}.loginWaitMs + 1;
        QCOMPARE(server->Hub().Waiting_for_login(), 0);
        const QString device = New_device_id();
        deviceIdsSeen.append(device);
        TPageClient page(server->Http_port());
        QCOMPARE(page.Sign_in(page.Open(Login_token(device)), QStringLiteral("walletCCCC")).status, 409);
        QVERIFY(client.None("UserLogin"));
    }

    void userDataOnlyForTheConnectionsOwnWallet()
    {
        TTestClient owner(Ws()), stranger(Ws());
        QVERIFY(!Sign_in(owner, QStringLiteral("walletOwner1")).isEmpty());
        stranger.Send(msg::User_data(QStringLiteral("walletOwner1")));
        QVERIFY(stranger.None("UserData"));
        owner.Send(msg::User_data(QStringLiteral("walletOwner1")));
        QVERIFY(owner.Take("UserData").has_value());
        owner.Send(msg::User_data(QStringLiteral("walletOther1")));
        QVERIFY(owner.None("UserData"));
    }

    void cookieLoginAnswersKnownDevicesOnly()
    {
        TTestClient first(Ws());
        TJson data;
        const QString device = Sign_in(first, QStringLiteral("walletCookie"), &data);
        QVERIFY(!device.isEmpty());

        TTestClient later(Ws());
        later.Send(msg::Cookie_login(device));
        const auto answer = later.Take("UserData");
        QVERIFY(answer.has_value());
        QCOMPARE((*answer)["data"], data["data"]);

        const QString unknown = New_device_id();
        deviceIdsSeen.append(unknown);
        TTestClient stranger(Ws());
        stranger.Send(msg::Cookie_login(unknown));
        stranger.Send(msg::Cookie_login(QStringLiteral("not-a-guid")));
        QVERIFY(stranger.None("UserData"));
        QCOMPARE(stranger.raw.size(), 0);
    }

    // ---- Chat and lounge ----------------------------------------------------------------------

    void chatGoesToEveryoneSenderIncluded()
    {
        TTestClient a(Ws()), b(Ws()), c(Ws());
        const QString pa = New_device_id();
        const TJson line = msg::Chat(pa, QStringLiteral("Ann"), QStringLiteral("h\u00E9llo / \"world\""), 1700000123);
        a.Send(line);
        for (TTestClient* client : {&a, &b, &c}) {
            const auto got = client->Take("NewChatMessage");
            QVERIFY(got.has_value());
            QCOMPARE((*got)["data"], line["data"]);
        }
        QVERIFY(a.raw.isEmpty());
        // The relay is written in the game's pure-ASCII form.
        a.Send(line);
        QTRY_COMPARE(b.raw.size(), 1);
        QVERIFY(b.raw.first().contains(QStringLiteral("h\\u00E9llo \\/ \\\"world\\\"")));

        // A connection speaks for the one player it first named.
        b.Clear();
        a.Send(msg::Chat(New_device_id(), QStringLiteral("Bob"), QStringLiteral("spoof"), 1));
        QVERIFY(b.None("NewChatMessage"));
    }

    void loungeEntryRelaysAndPlayersInLounge()
    {
        TTestClient a(Ws()), b(Ws()), outside(Ws());
        const TJson pa = msg::Player(New_device_id(), QStringLiteral("Ann"), 10, 20);
        const TJson pb = msg::Player(New_device_id(), QStringLiteral("Bob"), 57.3499984741211, 3);

        a.Send(msg::Moving("Lounge", pa));
        auto list = a.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"], TJson::array());
        auto entered = outside.Take("PlayerMovingToArea");
        QVERIFY(entered.has_value());
        QCOMPARE((*entered)["data"], pa);

        b.Send(msg::Moving("Lounge", pb));
        list = b.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"], TJson::array({pa}));

        for (TTestClient* other : {&a, &outside}) {
            const auto moved = other->Take("PlayerMovingToArea");
            QVERIFY(moved.has_value());
            QCOMPARE((*moved)["destination"].get<std::string>(), std::string("Lounge"));
            QCOMPARE((*moved)["data"], pb);
        }
        entered = b.Take("PlayerMovingToArea"); // Ann's entry, from before
        QVERIFY(entered.has_value());
        QCOMPARE((*entered)["data"], pa);
        QVERIFY(b.None("PlayerMovingToArea", 100)); // not its own back to the sender

        TJson moved = pb;
        moved["position"] = TJson::array({TJson::array({11.5, 12}), 11.5, 12});
        b.Send(msg::Position(moved));
        for (TTestClient* other : {&a, &outside}) {
            const auto pos = other->Take("LoungePlayerPosition");
            QVERIFY(pos.has_value());
            QCOMPARE((*pos)["data"], moved);
        }
        QVERIFY(b.None("LoungePlayerPosition", 100));

        // A newcomer sees the last report of everyone in the lounge.
        TTestClient c(Ws());
        c.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Cy"), 0, 0)));
        list = c.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"], TJson::array({pa, moved}));

        // Leaving to an activity, and dropping the connection, both reach the others.
        const auto to = [](const char* area) { return [area](const TJson& m) { return m["destination"] == area; }; };
        a.Send(msg::Moving("Activity", pa));
        const auto left = b.Take_if("PlayerMovingToArea", to("Activity"));
        QVERIFY(left.has_value());
        QCOMPARE((*left)["data"], pa);
        QVERIFY(c.Take_if("PlayerMovingToArea", to("Activity")).has_value());
        b.socket.close();
        const auto gone = c.Take_if("PlayerMovingToArea", to("Void"));
        QVERIFY(gone.has_value());
        QCOMPARE((*gone)["data"], moved);
        QVERIFY(a.Take_if("PlayerMovingToArea", to("Void")).has_value());
        TTestClient d(Ws());
        d.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Di"), 0, 0)));
        list = d.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"].size(), size_t(1)); // only Cy is still there
    }

    void reconnectedClientReportingPositionsGetsTheLounge()
    {
        TTestClient a(Ws()), b(Ws());
        const TJson pa = msg::Player(New_device_id(), QStringLiteral("Ann"), 1, 2);
        a.Send(msg::Moving("Lounge", pa));
        QVERIFY(a.Take("PlayersInLounge").has_value());
        // b never says it enters: its first position report puts it in and tells it who is there.
        b.Send(msg::Position(msg::Player(New_device_id(), QStringLiteral("Bob"), 5, 5)));
        const auto list = b.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"], TJson::array({pa}));
        QVERIFY(a.Take("LoungePlayerPosition").has_value());
        // Reports for another player than the connection's own are dropped.
        b.Send(msg::Position(pa));
        QVERIFY(a.None("LoungePlayerPosition"));
    }

    // ---- Jobs ---------------------------------------------------------------------------------

    void jobListOffersEveryMiniGame()
    {
        TTestClient client(Ws());
        const TJson list = Job_list(client, New_device_id());
        QVERIFY(list.is_array());
        QVERIFY(list.size() >= 8);
        QSet<QString> types, ids;
        QSet<int> rewards;
        for (const TJson& job : list) {
            QCOMPARE(job.size(), size_t(4));
            auto it = job.begin();
            QCOMPARE(it.key(), std::string("jobID"));
            QVERIFY(it->is_number_integer());
            QCOMPARE((++it).key(), std::string("gameType"));
            QCOMPARE((++it).key(), std::string("currency"));
            QCOMPARE((++it).key(), std::string("reward"));
            QVERIFY(it->is_number_integer() && it->get<int>() > 0);
            types.insert(QString::fromStdString(job["gameType"].get<std::string>()));
            ids.insert(QString::number(job["jobID"].get<int>()));
            rewards.insert(job["reward"].get<int>());
        }
        QCOMPARE(types, (QSet<QString>{"TMG_PushTheButton", "TMG_ShipLanding", "TMG_TelescopeImage", "TMG_Delivery"}));
        QCOMPARE(ids.size(), qsizetype(list.size()));
        QVERIFY(rewards.size() > 1);
    }

    void completedJobPaysOnceAndTheListChanges()
    {
        TTestClient client(Ws()), watcher(Ws());
        TJson data;
        const QString device = Sign_in(client, QStringLiteral("walletPay01"), &data);
        QVERIFY(!device.isEmpty());
        const QString player = New_device_id();
        const TJson list = Job_list(client, player);
        Job_list(watcher, New_device_id());
        const TJson job = list[2];
        const qint64 jobId = job["jobID"].get<qint64>();

        Use_manual_clock();
        client.Send(msg::Job_acceptance(player, jobId));
        client.Send(msg::Job_completed(jobId, device));
        Let_play_time_pass(0);
        const auto credit = client.Take("UpdateUserCredit");
        QVERIFY(credit.has_value());
        QCOMPARE((*credit)["data"].size(), size_t(1));
        QCOMPARE((*credit)["data"]["Credit"].get<qint64>(), Credit_of(data) + job["reward"].get<qint64>());
        QVERIFY(watcher.None("UpdateUserCredit", 50)); // not the watcher's money

        // Every subscriber gets the new board: the paid job is gone, a job of its mini-game took its place.
        for (TTestClient* c : {&client, &watcher}) {
            const auto pushed = c->Take("JobList");
            QVERIFY(pushed.has_value());
            const TJson& jobs = (*pushed)["data"];
            QCOMPARE(jobs.size(), list.size());
            int sameType = 0, before = 0;
            for (const TJson& j : jobs) {
                QVERIFY(j["jobID"] != job["jobID"]);
                sameType += j["gameType"] == job["gameType"];
            }
            for (const TJson& j : list)
                before += j["gameType"] == job["gameType"];
            QCOMPARE(sameType, before);
        }

        // Never twice: a repeat is answered with the balance as it stands.
        client.Send(msg::Job_acceptance(player, jobId));
        client.Send(msg::Job_completed(jobId, device));
        const auto repeat = client.Take("UpdateUserCredit");
        QVERIFY(repeat.has_value());
        QCOMPARE(Credit_of(*repeat), (*credit)["data"]["Credit"].get<qint64>());
        QVERIFY(client.None("UpdateUserCredit"));
        client.Send(msg::Cookie_login(device));
        const auto after = client.Take("UserData");
        QVERIFY(after.has_value());
        QCOMPARE(Credit_of(*after), (*credit)["data"]["Credit"].get<qint64>());
    }

    void completedJobIsPaidOnlyWhenAllowed_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("device never issued") << "unknown-device";
        QTest::newRow("job never offered") << "unknown-job";
        QTest::newRow("job not accepted") << "not-accepted";
        QTest::newRow("accepted by another account") << "other-account";
        QTest::newRow("device id in other letter case") << "other-case";
    }

    void completedJobIsPaidOnlyWhenAllowed()
    {
        QFETCH(QString, case_);
        TTestClient me(Ws()), other(Ws());
        TJson data;
        const QString device = Sign_in(me, QStringLiteral("walletMine01"), &data);
        const QString otherDevice = Sign_in(other, QStringLiteral("walletTheirs"));
        QVERIFY(!device.isEmpty() && !otherDevice.isEmpty());
        const QString player = New_device_id();
        const TJson list = Job_list(me, player);
        qint64 jobId = list[0]["jobID"].get<qint64>();
        QString reported = device;

        if (case_ == "unknown-device") {
            me.Send(msg::Job_acceptance(player, jobId));
            reported = New_device_id();
            deviceIdsSeen.append(reported);
        } else if (case_ == "unknown-job") {
            jobId = 999999;
            me.Send(msg::Job_acceptance(player, jobId));
        } else if (case_ == "other-account") {
            other.Send(msg::Job_acceptance(New_device_id(), jobId));
            // Stored before the completion comes: answered questions keep a connection's order.
            other.Send(msg::Cookie_login(otherDevice));
            QVERIFY(other.Take("UserData").has_value());
        } else if (case_ == "other-case") {
            me.Send(msg::Job_acceptance(player, jobId));
            reported = device.toLower();
        }
        me.Send(msg::Job_completed(jobId, reported));
        // A device the server knows hears its unchanged balance; an unknown one hears nothing.
        if (case_ == "unknown-job" || case_ == "not-accepted" || case_ == "other-account") {
            const auto answer = me.Take("UpdateUserCredit");
            QVERIFY(answer.has_value());
            QCOMPARE(Credit_of(*answer), Credit_of(data));
        }
        QVERIFY(me.None("UpdateUserCredit"));
        QVERIFY(other.None("UpdateUserCredit", 50));
        QCOMPARE(server->Hub().Stats().paid, quint64(0));
        // The account still has its starting credits.
        me.Send(msg::Cookie_login(device));
        const auto now = me.Take("UserData");
        QVERIFY(now.has_value());
        QCOMPARE(Credit_of(*now), Credit_of(data));
    }

    void reconnectedClientIsPaidWithoutSigningInAgain()
    {
        TJson data;
        QString device;
        const QString player = New_device_id();
        qint64 acceptedBeforeDrop = 0;
        TJson list;
        Use_manual_clock();
        {
            TTestClient first(Ws());
            device = Sign_in(first, QStringLiteral("walletRecon1"), &data);
            QVERIFY(!device.isEmpty());
            list = Job_list(first, player);
            acceptedBeforeDrop = list[0]["jobID"].get<qint64>();
            first.Send(msg::Job_acceptance(player, acceptedBeforeDrop));
            // The acceptance has no answer; a question on the same connection is answered
            // after it, so the acceptance is stored before the connection drops.
            first.Send(msg::Cookie_login(device));
            QVERIFY(first.Take("UserData").has_value());
        } // the connection drops

        // Accepted while signed in, completed on a new connection that never signed in.
        TTestClient second(Ws());
        second.Send(msg::Job_completed(acceptedBeforeDrop, device));
        Let_play_time_pass(0);
        auto credit = second.Take("UpdateUserCredit");
        QVERIFY(credit.has_value());
        qint64 expected = Credit_of(data) + list[0]["reward"].get<qint64>();
        QCOMPARE((*credit)["data"]["Credit"].get<qint64>(), expected);

        // Accepted and completed on a connection that never signed in at all.
        TTestClient third(Ws());
        const qint64 jobId = list[1]["jobID"].get<qint64>();
        third.Send(msg::Job_acceptance(player, jobId));
        third.Send(msg::Job_completed(jobId, device));
        Let_play_time_pass(1);
        credit = third.Take("UpdateUserCredit");
        QVERIFY(credit.has_value());
        expected += list[1]["reward"].get<qint64>();
        QCOMPARE((*credit)["data"]["Credit"].get<qint64>(), expected);
    }

    void changeUsernameChangesOnlyTheDevicesAccount()
    {
        TTestClient a(Ws()), b(Ws());
        TJson dataA, dataB;
        const QString da = Sign_in(a, QStringLiteral("walletNameA"), &dataA);
        const QString db = Sign_in(b, QStringLiteral("walletNameB"), &dataB);
        QVERIFY(!da.isEmpty() && !db.isEmpty());

        struct TCase {
            QString device;
            QString name;
        };
        const QString unknown = New_device_id();
        deviceIdsSeen.append(unknown);
        const TCase refused[] = {
            {unknown, QStringLiteral("Ghost")},                  // a device never issued
            {da, QString(41, QLatin1Char('x'))},                  // too long
            {da, QStringLiteral("bad\nname")},                    // control character
            {QStringLiteral("nope"), QStringLiteral("Nobody")},   // not an identifier
        };
        for (const TCase& c : refused)
            a.Send(msg::Change_username(c.device, c.name));
        a.Send(msg::Change_username(da, QStringLiteral("Zo\u00E9")));
        // The change has no answer; a question on the same connection is answered after it.
        // Another connection may be served by another thread, so it asks only once this came.
        a.Send(msg::Cookie_login(da));
        auto own = a.Take("UserData");
        QVERIFY(own.has_value());
        QCOMPARE(QString::fromStdString((*own)["data"]["UserName"].get<std::string>()), QStringLiteral("Zo\u00E9"));

        TTestClient check(Ws());
        check.Send(msg::Cookie_login(da));
        auto now = check.Take("UserData");
        QVERIFY(now.has_value());
        QCOMPARE(QString::fromStdString((*now)["data"]["UserName"].get<std::string>()), QStringLiteral("Zo\u00E9"));
        check.Send(msg::Cookie_login(db));
        now = check.Take("UserData");
        QVERIFY(now.has_value());
        QCOMPARE((*now)["data"]["UserName"], dataB["data"]["UserName"]);
    }

    // ---- Lasting data -------------------------------------------------------------------------

    void creditsAndCookieSignInSurviveARestart_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    void creditsAndCookieSignInSurviveARestart()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("postgresql")) {
            QString error;
            database = Postgres_database(&error);
            QVERIFY2(!database.isEmpty(), qPrintable(error));
            server.reset();
            Start_server();
            QCOMPARE(server->Data_file(), database);
        }
        QString device;
        qint64 paidJob = 0, credits = 0, highestId = 0;
        {
            TTestClient client(Ws());
            device = Sign_in(client, QStringLiteral("walletKeep01"));
            QVERIFY(!device.isEmpty());
            const QString player = New_device_id();
            const TJson list = Job_list(client, player);
            QVERIFY(list.is_array() && list.size() > 3);
            paidJob = list[3]["jobID"].get<qint64>();
            Use_manual_clock();
            client.Send(msg::Job_acceptance(player, paidJob));
            client.Send(msg::Job_completed(paidJob, device));
            Let_play_time_pass(0);
            const auto credit = client.Take("UpdateUserCredit");
            QVERIFY(credit.has_value());
            credits = (*credit)["data"]["Credit"].get<qint64>();
            const auto pushed = client.Take("JobList");
            QVERIFY(pushed.has_value());
            for (const TJson& j : (*pushed)["data"])
                highestId = std::max(highestId, j["jobID"].get<qint64>());
        }
        const QList<TJobOffer> before = server->Hub().Offered_jobs();
        server.reset();
        Start_server();

        TTestClient client(Ws());
        const QString player = New_device_id();
        client.Send(msg::Cookie_login(device));
        const auto data = client.Take("UserData");
        QVERIFY(data.has_value());
        QCOMPARE(Credit_of(*data), credits);
        QCOMPARE(QString::fromStdString((*data)["data"]["Wallet"].get<std::string>()), QStringLiteral("walletKeep01"));

        // The same board comes back, and the paid job stays paid.
        const QList<TJobOffer> after = server->Hub().Offered_jobs();
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            QCOMPARE(after[i].id, before[i].id);
        client.Send(msg::Job_acceptance(player, paidJob));
        client.Send(msg::Job_completed(paidJob, device));
        const auto repeat = client.Take("UpdateUserCredit");
        QVERIFY(repeat.has_value());
        QCOMPARE(Credit_of(*repeat), credits);
        QVERIFY(client.None("UpdateUserCredit"));
        // New jobs get new numbers.
        const TJson list = Job_list(client, player);
        QVERIFY(list.is_array() && !list.empty());
        const qint64 jobId = list[0]["jobID"].get<qint64>();
        Use_manual_clock();
        client.Send(msg::Job_acceptance(player, jobId));
        client.Send(msg::Job_completed(jobId, device));
        Let_play_time_pass(0);
        QVERIFY(client.Take("UpdateUserCredit").has_value());
        const auto pushed = client.Take("JobList");
        QVERIFY(pushed.has_value());
        qint64 newest = 0;
        for (const TJson& j : (*pushed)["data"])
            newest = std::max(newest, j["jobID"].get<qint64>());
        QVERIFY(newest > highestId);
    }

    // ---- Bad input ----------------------------------------------------------------------------

    void badInputIsDroppedAndTheNextMessageAnswered_data()
    {
        QTest::addColumn<QString>("text");
        const QString player = QStringLiteral(R"({"playerID":"p1","position":[[0,0],0,0]})");
        QTest::newRow("not json") << "hello {";
        QTest::newRow("empty") << "";
        QTest::newRow("array") << "[1,2,3]";
        QTest::newRow("no cmdType") << R"({"data":{}})";
        QTest::newRow("cmdType a number") << R"({"cmdType":12,"data":{}})";
        QTest::newRow("cmdType other case") << R"({"cmdType":"joblistsubscription","data":{}})";
        QTest::newRow("unknown type") << R"({"cmdType":"GiveMeCredits","data":{"Credit":1000000}})";
        QTest::newRow("server-only type") << R"({"cmdType":"UpdateUserCredit","data":{"Credit":1000000}})";
        QTest::newRow("data a string") << R"({"cmdType":"CookieLogin","data":"x"})";
        QTest::newRow("chat stamp text") << R"({"cmdType":"NewChatMessage","data":{"senderID":"a","senderName":"b","msg":"c","stamp":"1"}})";
        QTest::newRow("chat missing msg") << R"({"cmdType":"NewChatMessage","data":{"senderID":"a","senderName":"b","stamp":1}})";
        QTest::newRow("short position") << R"({"cmdType":"LoungePlayerPosition","data":{"playerID":"p1","position":[[0,0],0]}})";
        QTest::newRow("unknown area") << QStringLiteral(R"({"cmdType":"PlayerMovingToArea","destination":"Mars","data":%1})").arg(player);
        QTest::newRow("job id text") << R"({"cmdType":"JobAcceptance","data":{"PlayerID":"p1","JobID":"1001"}})";
        QTest::newRow("job id huge") << R"({"cmdType":"JobCompleted","data":{"JobID":99999999999,"DeviceID":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})";
        QTest::newRow("deep nesting") << QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']'));
        QTest::newRow("oversized") << QStringLiteral(R"({"cmdType":"NewChatMessage","data":{"senderID":"a","senderName":"b","msg":"%1","stamp":1}})")
                                          .arg(QString(100 * 1024, QLatin1Char('x')));
        QTest::newRow("invalid utf-16") << QString(QChar(0xD800)) + "{}";
    }

    void badInputIsDroppedAndTheNextMessageAnswered()
    {
        QFETCH(QString, text);
        TTestClient client(Ws()), other(Ws());
        client.Send_text(text);
        client.Send(msg::Job_subscription(QStringLiteral("p1")));
        QVERIFY(client.Take("JobList").has_value());
        QVERIFY(client.Is_open());
        QCOMPARE(client.raw.size(), 0);
        QCOMPARE(other.raw.size(), 0);
        const THubStats& s = server->Hub().Stats();
        QVERIFY(s.malformed + s.unknownType + s.oversized > 0);
    }

    void binaryAndHugeMessagesLeaveTheServerUp()
    {
        TTestClient client(Ws());
        client.socket.sendBinaryMessage(QByteArray(100, 'x'));
        client.Send(msg::Job_subscription(QStringLiteral("p1")));
        QVERIFY(client.Take("JobList").has_value());

        // Past the hard bound the connection is closed; the server goes on.
        TTestClient huge(Ws());
        huge.Send_text(QString(2 * 1024 * 1024, QLatin1Char('x')));
        QTRY_VERIFY_WITH_TIMEOUT(huge.closed, 5000);
        TTestClient next(Ws());
        next.Send(msg::Job_subscription(QStringLiteral("p2")));
        QVERIFY(next.Take("JobList").has_value());
    }

    void floodsAreRateLimited()
    {
        TTestClient flooder(Ws()), listener(Ws());
        const QString player = New_device_id();
        const TJson p = msg::Player(player, QStringLiteral("Fast"), 1, 1);
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < 300; ++i)
            flooder.Send(msg::Position(p));
        for (int i = 0; i < 60; ++i)
            flooder.Send(msg::Chat(player, QStringLiteral("Fast"), QStringLiteral("spam %1").arg(i), i));
        const THubLimits limits;
        // A busy machine may take a while to relay the burst; what passes depends on the time the
        // server took, since the allowance refills at the rate.
        QTRY_VERIFY_WITH_TIMEOUT(listener.Count("LoungePlayerPosition") >= limits.positionBurst - 1
                                     && listener.Count("NewChatMessage") >= limits.chatBurst - 1, 15000);
        QTest::qWait(300);
        const double seconds = flood.elapsed() / 1000.0;
        const int positions = listener.Count("LoungePlayerPosition");
        const int chats = listener.Count("NewChatMessage");
        QVERIFY2(positions <= limits.positionBurst + limits.positionRate * seconds + 1, qPrintable(QString::number(positions)));
        QVERIFY2(chats <= limits.chatBurst + limits.chatRate * seconds + 1, qPrintable(QString::number(chats)));
        QVERIFY2(positions < 300 && chats < 60, "the flood was not limited");
        QVERIFY(server->Hub().Stats().rateLimited > 0);
        QVERIFY(flooder.Is_open());

        // After a pause the same connection is heard again.
        QTest::qWait(1200);
        listener.Clear();
        flooder.Send(msg::Chat(player, QStringLiteral("Fast"), QStringLiteral("calm"), 1));
        QVERIFY(listener.Take("NewChatMessage").has_value());

        // A connection that keeps flooding is closed; others are not.
        for (int i = 0; i < 1000; ++i)
            flooder.Send_text(QStringLiteral(R"({"cmdType":"Nonsense"})"));
        QTRY_VERIFY_WITH_TIMEOUT(flooder.closed, 5000);
        QVERIFY(listener.Is_open());
        QCOMPARE(server->Hub().Stats().floodClosed, quint64(1));
    }

    void webPagesCannotConnect()
    {
        TTestClient web(Ws(), QStringLiteral("http://example.invalid"));
        QTRY_VERIFY_WITH_TIMEOUT(web.closed || !web.Is_open(), 5000);
        QCOMPARE(server->Hub().Connection_count(), 0);
        TTestClient game(Ws());
        QVERIFY(game.Is_open());
        QTRY_COMPARE(server->Hub().Connection_count(), 1);
    }

    // ---- Pings and silence -----------------------------------------------------------------

    void pingIsAnsweredWithItsPayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("are you there?");
        QByteArray largest(125, '\0'); // the most a control frame carries
        for (int i = 0; i < largest.size(); ++i)
            largest[i] = char(i * 7 + 3);
        QTest::newRow("largest, any bytes") << largest;
    }

    void pingIsAnsweredWithItsPayload()
    {
        QFETCH(QByteArray, payload);
        TTestClient client(Ws());
        QVERIFY(client.Is_open());
        QTRY_COMPARE(server->Hub().Connection_count(), 1);
        const quint64 messagesBefore = server->Hub().Stats().received;
        QSignalSpy pongs(&client.socket, &QWebSocket::pong);
        client.socket.ping(payload);
        QTRY_COMPARE_WITH_TIMEOUT(pongs.size(), 1, 10000);
        QCOMPARE(pongs.at(0).at(1).toByteArray(), payload);

        // A ping is not a message for the game's rules, and the connection carries on.
        QCOMPARE(server->Hub().Stats().received, messagesBefore);
        client.Send(msg::Job_subscription(QStringLiteral("p1")));
        QVERIFY(client.Take("JobList").has_value());
        QCOMPARE(pongs.size(), 1);
    }

    void silentConnectionIsClosedAndLeavesTheLounge_data()
    {
        QTest::addColumn<TPeer>("peer");
        QTest::newRow("game that answers the close") << Game_socket;
        QTest::newRow("peer that answers nothing") << Raw_peer;
        QTest::newRow("peer that reads nothing, far behind") << Raw_peer_behind;
    }

    void silentConnectionIsClosedAndLeavesTheLounge()
    {
        QFETCH(TPeer, peer);
        // Far behind takes a few seconds of heavy reports first.
        // The peer behind has to fall more than the skipping threshold behind before it is found
        // silent: the kernel's buffers take megabytes first, and a sanitizer build relays slowly.
        const int bound = peer == Raw_peer_behind ? 5 * Short_idle_ms : Short_idle_ms;
        THubLimits limits;
        if (peer == Raw_peer_behind) {
            limits.positionRate = limits.positionBurst = 1e6;
            limits.relayBacklogBytes = 64 * 1024; // skipping starts soon after the kernel's buffers are full
        }
        Restart_server(bound, limits);
        TTestClient watcher(Ws());
        QVERIFY(watcher.Is_open());
        QTimer keepAlive;
        if (peer == Raw_peer_behind) {
            // Lounge reports as large as a player may be, many at a time: the peer that takes
            // nothing in falls behind by megabytes, which its close has to wait for.
            const TJson heavy = msg::Heaviest_player(New_device_id(), QStringLiteral("Heavy"), 1, 1);
            const QString report = Json_qstring(msg::Position(heavy));
            connect(&keepAlive, &QTimer::timeout, &watcher.socket, [&watcher, report] {
                for (int i = 0; i < 16; ++i)
                    watcher.Send_text(report);
            });
            keepAlive.start(30);
        } else {
            connect(&keepAlive, &QTimer::timeout, &watcher.socket, [&watcher] { watcher.socket.ping("w"); });
            keepAlive.start(Short_idle_ms / 12);
        }

        const TJson quiet = msg::Player(New_device_id(), QStringLiteral("Quiet"), 5, 6);
        const QString entry = Json_qstring(msg::Moving("Lounge", quiet));
        // The game runs on a thread of its own, which stalls once it has entered: a game that
        // stops answering pings (Qt answers them by itself while its thread runs).
        std::unique_ptr<QWebSocket> game;
        bool gameClosed = false;
        QThread gameThread;
        QObject gameContext;
        std::atomic<bool> stalled{false};
        auto inGame = [&](auto f) { QMetaObject::invokeMethod(&gameContext, f, Qt::BlockingQueuedConnection); };
        auto endGame = qScopeGuard([&] {
            stalled = false;
            if (gameThread.isRunning()) {
                inGame([&] { game.reset(); });
                gameThread.quit();
                gameThread.wait();
            }
        });
        TRawPeer raw;
        if (peer == Game_socket) {
            gameContext.moveToThread(&gameThread);
            gameThread.start();
            bool open = false;
            inGame([&] {
                game = std::make_unique<QWebSocket>();
                QObject::connect(game.get(), &QWebSocket::disconnected, [&gameClosed] { gameClosed = true; });
                game->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(Ws())));
            });
            QTRY_VERIFY_WITH_TIMEOUT((inGame([&] { open = game->state() == QAbstractSocket::ConnectedState; }), open), 5000);
            inGame([&] { game->sendTextMessage(entry); });
        } else {
            QVERIFY(raw.Connect(Ws(), peer == Raw_peer_behind));
            QVERIFY(raw.Send(entry));
        }
        const auto entered = watcher.Take("PlayerMovingToArea", 10000);
        QVERIFY(entered.has_value());
        QCOMPARE((*entered)["data"], quiet);
        QCOMPARE(server->Hub().Connection_count(), 2);
        if (peer == Game_socket) {
            stalled = true;
            QMetaObject::invokeMethod(&gameContext, [&stalled] {
                while (stalled)
                    QThread::msleep(5);
            }, Qt::QueuedConnection);
        }
        // Silent, but not yet for the bound.
        QTest::qWait(bound / 4);
        QCOMPARE(server->Hub().Connection_count(), 2);

        // Closed, and gone from the lounge as any lost connection.
        const auto gone = watcher.Take_if("PlayerMovingToArea", [](const TJson& m) { return m["destination"] == "Void"; }, 40000);
        QVERIFY(gone.has_value());
        QCOMPARE((*gone)["data"], quiet);
        switch (peer) {
        case Game_socket: {
            stalled = false;
            bool closed = false;
            QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
            QTRY_VERIFY_WITH_TIMEOUT((inGame([&] { closed = gameClosed; code = game->closeCode(); }), closed), 10000);
            QCOMPARE(code, QWebSocketProtocol::CloseCodeGoingAway);
            break;
        }
        case Raw_peer:
            QTRY_VERIFY_WITH_TIMEOUT(raw.Ended(), 10000);
            QCOMPARE(raw.Close_code(), int(QWebSocketProtocol::CloseCodeGoingAway));
            break;
        case Raw_peer_behind:
            // Reports were skipped for it, so megabytes for it were still waiting when it was
            // closed (a closing connection gets no more relays); it was dropped all the same.
#if !defined(__SANITIZE_ADDRESS__)
            // (A sanitizer build on a busy machine relays too slowly to get this far behind
            // within the bound; there the case checks the close and the drop only.)
            QVERIFY(server->Relays_skipped() > 0);
#endif
            break;
        }
        keepAlive.stop();
        QVERIFY(watcher.Is_open());
        QTRY_COMPARE(server->Hub().Connection_count(), 1);

        TTestClient next(Ws());
        next.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Next"), 0, 0)));
        const auto list = next.Take("PlayersInLounge", 10000);
        QVERIFY(list.has_value());
        QVERIFY((*list)["data"].is_array());
        for (const TJson& p : (*list)["data"])
            QVERIFY(p["playerID"] != quiet["playerID"]);
        QCOMPARE((*list)["data"].size(), size_t(peer == Raw_peer_behind ? 1 : 0)); // the heavy reporter
    }

    void steadyTrafficKeepsTheConnectionOpen_data()
    {
        QTest::addColumn<TTraffic>("traffic");
        QTest::newRow("pings only") << Ping_frames;
        QTest::newRow("lounge reports") << Lounge_reports;
        QTest::newRow("binary messages, dropped") << Binary_messages;
    }

    void steadyTrafficKeepsTheConnectionOpen()
    {
        QFETCH(TTraffic, traffic);
        Restart_server(Short_idle_ms);
        // The silent one is a bare peer: a QWebSocket would answer the server's pings by itself.
        TTestClient busy(Ws());
        TRawPeer silent;
        QVERIFY(busy.Is_open() && silent.Connect(Ws()));
        QSignalSpy pongs(&busy.socket, &QWebSocket::pong);
        const TJson player = msg::Player(New_device_id(), QStringLiteral("Busy"), 1, 1);
        QTimer sender;
        connect(&sender, &QTimer::timeout, &busy.socket, [&] {
            switch (traffic) {
            case Ping_frames: busy.socket.ping("still here"); break;
            case Lounge_reports: busy.Send(msg::Position(player)); break;
            case Binary_messages: busy.socket.sendBinaryMessage(QByteArray(16, 'b')); break;
            }
        });
        sender.start(Short_idle_ms / 12);
        QElapsedTimer clock;
        clock.start();

        // The silent one shows that the bound has passed and the server closes connections.
        QTRY_VERIFY_WITH_TIMEOUT(silent.Ended(), 30000);
        QTest::qWait(int(std::max<qint64>(0, 5 * Short_idle_ms / 2 - clock.elapsed())));
        QVERIFY(busy.Is_open());
        QVERIFY(!busy.closed);
        QCOMPARE(server->Hub().Connection_count(), 1);
        if (traffic == Ping_frames)
            QVERIFY(pongs.size() > 10);
    }

    // The executable takes the bound from its command line.
    void idleTimeoutOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("2 s") << QStringLiteral("2") << true;
        QTest::newRow("not a number") << QStringLiteral("soon") << false;
        QTest::newRow("negative") << QStringLiteral("-1") << false;
        QTest::newRow("over a day") << QStringLiteral("86401") << false;
    }

    void idleTimeoutOption()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        server.reset(); // the process uses the data folder
        QProcess process;
        End_with_test(process);
        process.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        process.setArguments({QStringLiteral("--data"), dir->path(), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--idle-timeout"), value});
        process.start();
        QVERIFY(process.waitForStarted(10000));
        if (!valid) {
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 2);
            QVERIFY(process.readAllStandardError().contains("idle timeout"));
            return;
        }
        QString out;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput()), game.match(out).hasMatch()), 10000);
        TRawPeer silent; // answers no ping
        QVERIFY(silent.Connect(quint16(game.match(out).captured(1).toUInt())));
        QTRY_VERIFY_WITH_TIMEOUT(silent.Ended(), 30000);
        QCOMPARE(silent.Close_code(), int(QWebSocketProtocol::CloseCodeGoingAway));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
    }

    // The executable keeps its data in PostgreSQL when asked, says where without the password,
    // and refuses an address it cannot take before it touches anything.
    void databaseOption_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("refusal"); // empty: it starts
        QTest::newRow("PostgreSQL") << QString() << false << QString();
        QTest::newRow("PostgreSQL, --data given too") << QString() << true << QString();
        QTest::newRow("other scheme") << QStringLiteral("mysql://alice:s3cret@db.example/game") << false
                                      << QStringLiteral("must begin with postgresql://");
        QTest::newRow("unknown query key") << QStringLiteral("postgresql://alice:s3cret@db.example/game?options=-c%20fsync%3Doff")
                                           << false << QStringLiteral("only host, sslmode and connect_timeout");
        QTest::newRow("injected option") << QStringLiteral("postgresql://alice:s3cret@db.example/game?sslmode=disable host=evil")
                                         << false << QStringLiteral("sslmode must be one of");
    }

    void databaseOption()
    {
        QFETCH(QString, url);
        QFETCH(bool, withData);
        QFETCH(QString, refusal);
        server.reset();
        if (url.isEmpty()) {
            QString error;
            database = Postgres_database(&error);
            QVERIFY2(!database.isEmpty(), qPrintable(error));
            url = QString(database).replace(QLatin1String("://starfreight@"), QLatin1String("://starfreight:s3cret@"));
            QVERIFY(url != database);
        }
        QProcess process;
        End_with_test(process);
        process.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        QStringList arguments{QStringLiteral("--database"), url, QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--http-port"), QStringLiteral("0")};
        QTemporaryDir unused;
        if (withData)
            arguments << QStringLiteral("--data") << unused.path();
        process.setArguments(arguments);
        process.start();
        QVERIFY(process.waitForStarted(10000));
        if (!refusal.isEmpty()) {
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 2);
            const QString err = QString::fromUtf8(process.readAllStandardError());
            QVERIFY2(err.contains(refusal), qPrintable(err));
            QVERIFY(!err.contains(QLatin1String("s3cret")));
            return;
        }
        QString out;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        const QRegularExpression where(QStringLiteral("data in (\\S+)\n"));
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput()), where.match(out).hasMatch()), 10000);
        QCOMPARE(where.match(out).captured(1), database);
        // It works on that database: a job list comes from it.
        TTestClient client(quint16(game.match(out).captured(1).toUInt()));
        client.Send(msg::Job_subscription(QStringLiteral("p1")));
        const auto list = client.Take("JobList");
        QVERIFY(list.has_value());
        QCOMPARE((*list)["data"][0]["jobID"].get<qint64>(), qint64(1001));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        out += QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(!out.contains(QLatin1String("s3cret")), qPrintable(out));
        QVERIFY(QDir(unused.path()).isEmpty());
    }

    void oversizedFormIsRefused()
    {
        TPageClient page(server->Http_port());
        const THttpResult r = page.Post(QStringLiteral("/signin"), "session=x&wallet=" + QByteArray(20000, 'a'));
        QCOMPARE(r.status, 413);
    }

    // Messages to a game wait a few milliseconds to go out together. They still arrive whole and
    // in the order they were said, and a close goes out after what was said before it.
    void messagesBeforeACloseGoOutBeforeIt()
    {
        TTestClient game(Ws());
        QVERIFY(game.Is_open());
        QTRY_COMPARE_WITH_TIMEOUT(server->Hub().Connection_count(), 1, 10000);
        const TConnId first = 1; // the server's first connection
        const int count = 300;
        for (int i = 0; i < count; ++i)
            server->Send(first, QStringLiteral("{\"cmdType\":\"Note\",\"data\":%1}").arg(i));
        server->Close(first);
        QTRY_VERIFY_WITH_TIMEOUT(game.closed, 10000);
        QCOMPARE(game.raw.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(game.raw[i], QStringLiteral("{\"cmdType\":\"Note\",\"data\":%1}").arg(i));
        QCOMPARE(game.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
};

QTEST_GUILESS_MAIN(TestGameServer)
#include "tst_game_server.moc"
