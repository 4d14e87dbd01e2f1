// The connection against real servers on loopback ports in this process: the exact text of
// every outgoing message, the guards, the delivery of incoming messages, and how the
// connection heals itself: background connects, pings, tries again with growing waits, the
// messages that wait for it, the session asked for again, and won jobs kept until paid.
#include "game_fixture.h"
#include "test_server.h"

#include "app/startup.h"
#include "net/Session.h"
#include "net/Sockets_Client.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");

void Store_cookie(const QString& deviceId)
{
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(deviceId, true, 10));
}
} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void outgoingText_data();
    void outgoingText();
    void guards_data();
    void guards();
    void messagesRightAfterHandshakeAreHandled();
    void badMessagesFromServerAreReportedAndLaterOnesHandled();
    void connectingNeverWaits();
    void triesAgainWithGrowingWaits();
    void pingsNoticeASilentPeer();
    void waitingMessagesGoOutInOrder();
    void transientMessagesGiveUp();
    void sessionAskedForAgainOnEachConnection();
    void wonJobsStayPendingUntilPaid();
    void disconnectIsBounded();
    void shutdownWithoutServer();
    void moduleStartupAndShutdown();

private:
    // The server goes and a new one listens on the same port.
    void Restart_server()
    {
        const quint16 port = port_;
        server_->Stop();
        QTRY_VERIFY(!Server_connected());
        delete server_;
        server_ = new TTestServer();
        QVERIFY(server_->Listen(port));
    }
    // Short waits between tries, so that the tests need not sit through the real ones.
    static void Quick_retries()
    {
        WebsocketsClient->BackoffFirstMs = 50;
        WebsocketsClient->BackoffCapMs = 200;
    }

    TTestServer* server_ = nullptr;
    quint16 port_ = 0; // the server's, also while it is stopped
};

void TestConnection::init()
{
    Game_state_up();
    server_ = new TTestServer();
    QVERIFY(server_->Listen());
    port_ = server_->Port();
    Set_server_address(QStringLiteral("127.0.0.1"), server_->Port());
    Sockets_client_startup();
    Quick_retries();
    QTRY_VERIFY(Server_connected());
}

void TestConnection::cleanup()
{
    Sockets_client_shutdown();
    delete server_;
    server_ = nullptr;
    Game_state_down();
    QFile::remove(Pending_jobs_file_path());
    ErrorReport()->Clear();
}

void TestConnection::outgoingText_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // %ID%: own player ID, %STAMP%: the local time stamp
    QTest::newRow("CookieLogin") << "CookieLogin" << "{\"cmdType\":\"CookieLogin\",\"data\":{\"DeviceID\":\"dev\\/\\u00E9-42\"}}";
    QTest::newRow("UserData") << "UserData" << "{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"0xAb\\/\\u00E9\"}}";
    QTest::newRow("NewChatMessage")
        << "NewChatMessage"
        << "{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%ID%\",\"senderName\":\"Ann \\u00E9\",\"msg\":"
           "\"caf\\u00E9 \\/ \\uD83D\\uDE80 \\\"q\\\" \\\\ \\b\\t\\n\\f\\r\\u0001\x7F~\",\"stamp\":%STAMP%}}";
    QTest::newRow("NewChatMessage of blanks")
        << "NewChatMessage blanks"
        << "{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%ID%\",\"senderName\":\"Ann \\u00E9\",\"msg\":\"   \",\"stamp\":%STAMP%}}";
    QTest::newRow("JobListSubscription") << "JobListSubscription"
                                         << "{\"cmdType\":\"JobListSubscription\",\"data\":{\"senderID\":\"%ID%\",\"stamp\":%STAMP%}}";
    QTest::newRow("JobCompleted") << "JobCompleted" << "{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":-2147483648,\"DeviceID\":\"dev\\/\\u00E9-42\"}}";
    QTest::newRow("UserLoginSubscription") << "UserLoginSubscription" << "{\"cmdType\":\"UserLoginSubscription\"}";
    QTest::newRow("LoungePlayerPosition")
        << "LoungePlayerPosition"
        << "{\"cmdType\":\"LoungePlayerPosition\",\"data\":{\"playerID\":\"%ID%\",\"userName\":\"Ann \\u00E9\",\"avatar\":{\"color\":-65536},"
           "\"position\":[[57.3499984741211,12],57.3499984741211,12],\"inventory\":{\"inventoryID\":\"\",\"items\":{\"items\":[],"
           "\"count\":0,\"growThreshold\":0,\"keyCollection\":null,\"valueCollection\":null},\"max_items\":3},\"assets\":null}}";
    QTest::newRow("PlayerMovingToArea")
        << "PlayerMovingToArea"
        << "{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Activity\",\"data\":{\"playerID\":\"%ID%\",\"userName\":\"Ann \\u00E9\","
           "\"avatar\":null,\"position\":[[0.5,-3],0.5,-3],\"inventory\":null,\"assets\":null}}";
}

void TestConnection::outgoingText()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    Store_cookie(QStringLiteral("dev/é-42"));
    LoggedIn.Status = true;
    Players->CurrentPlayer->UserName = QStringLiteral("Ann é");
    const qint64 before = Local_time_stamp();
    if (request == QLatin1String("CookieLogin")) {
        Cookie_login();
    } else if (request == QLatin1String("UserData")) {
        Send_user_data_request(QStringLiteral("0xAb/é"));
    } else if (request == QLatin1String("NewChatMessage")) {
        Send_chat_message(QStringLiteral("café / \U0001F680 \"q\" \\ \b\t\n\f\r\x01\x7F~"));
    } else if (request == QLatin1String("NewChatMessage blanks")) {
        Send_chat_message(QStringLiteral("   "));
    } else if (request == QLatin1String("JobListSubscription")) {
        Send_job_list_subscription();
    } else if (request == QLatin1String("JobCompleted")) {
        Send_job_completed(std::numeric_limits<std::int32_t>::min());
    } else if (request == QLatin1String("UserLoginSubscription")) {
        SendToServer(QString::fromLatin1(User_login_subscription_text));
    } else if (request == QLatin1String("LoungePlayerPosition")) {
        TPlayerData& me = *Players->CurrentPlayer;
        me.Avatar->Color = 0xFFFF0000;
        me.Position = TPointF{57.35f, 12};
        me.Inventory->Discard_item(me.Inventory->List_items().first());
        me.Inventory->items = TItemTable{};
        Players->Push_update_position();
    } else if (request == QLatin1String("PlayerMovingToArea")) {
        Players->CurrentPlayer->Avatar.reset();
        Players->CurrentPlayer->Inventory.reset();
        Players->CurrentPlayer->Position = TPointF{0.5f, -3};
        Players->Push_update_moving_to_area(aActivity);
    } else {
        QFAIL("unknown request");
    }
    const qint64 after = Local_time_stamp();
    QTRY_COMPARE(server_->received.size(), 1);
    const QString got = server_->received.first();
    expected.replace(QLatin1String("%ID%"), Players->CurrentPlayer->PlayerID.Text());
    if (expected.contains(QLatin1String("%STAMP%"))) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\"stamp\":(-?\\d+)")).match(got);
        QVERIFY2(m.hasMatch(), qPrintable(got));
        const qint64 stamp = m.captured(1).toLongLong();
        QVERIFY(stamp >= before && stamp <= after);
        expected.replace(QLatin1String("%STAMP%"), m.captured(1));
    }
    QCOMPARE(got, expected);
    QVERIFY(Chat_lines().isEmpty());
}

void TestConnection::guards_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("chat while not signed in") << "chat no name";
    QTest::newRow("chat with empty text") << "chat empty";
    QTest::newRow("job completed while not signed in") << "job not signed in";
    QTest::newRow("job completed without cookie") << "job no cookie";
    QTest::newRow("job completed with a cookie of ten characters") << "job short cookie";
    QTest::newRow("cookie login without cookie") << "cookie none";
}

void TestConnection::guards()
{
    QFETCH(QString, request);
    Players->CurrentPlayer->UserName = QStringLiteral("Ann");
    LoggedIn.Status = true;
    Store_cookie(QStringLiteral("dev"));
    if (request == QLatin1String("chat no name")) {
        Players->CurrentPlayer->UserName.clear();
        Send_chat_message(QStringLiteral("hi"));
    } else if (request == QLatin1String("chat empty")) {
        Send_chat_message(QString());
    } else if (request == QLatin1String("job not signed in")) {
        LoggedIn.Status = false;
        Send_job_completed(1);
    } else if (request == QLatin1String("job no cookie")) {
        QFile::remove(Settings_file_path());
        Send_job_completed(1);
    } else if (request == QLatin1String("job short cookie")) {
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QStringLiteral("0123456789"));
        Send_job_completed(1);
    } else if (request == QLatin1String("cookie none")) {
        QFile::remove(Settings_file_path());
        Cookie_login();
    }
    // Nothing went out: the next message is the first the server sees.
    QVERIFY(SendToServer(QStringLiteral("marker")));
    QTRY_COMPARE(server_->received, QStringList{QStringLiteral("marker")});
    QVERIFY(Chat_lines().isEmpty());
}

void TestConnection::messagesRightAfterHandshakeAreHandled()
{
    Sockets_client_shutdown();
    server_->on_connect = [](QWebSocket* socket) {
        socket->sendTextMessage(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":42}}"));
        for (int i = 1; i <= 3; ++i)
            socket->sendTextMessage(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderName\":\"S\",\"msg\":\"%1\",\"stamp\":0}}").arg(i));
    };
    Sockets_client_startup();
    QTRY_VERIFY(Server_connected());
    QTRY_COMPARE(Chat_lines().size(), 3);
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 42"));
    QCOMPARE(Chat_lines(), (QStringList{QStringLiteral("00:00:00 S 1"), QStringLiteral("00:00:00 S 2"), QStringLiteral("00:00:00 S 3")}));
}

void TestConnection::badMessagesFromServerAreReportedAndLaterOnesHandled()
{
    QSignalSpy reports(ErrorReport(), &TErrorReport::reported);
    server_->Send_all(QStringLiteral("not json"));
    server_->Send_all(QStringLiteral("{\"cmdType\":\"Bogus\"}"));
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":5}}"));
    QTRY_COMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 5"));
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0][0].toString(), QStringLiteral("Path not found: cmdType"));
    QCOMPARE(reports[1][0].toString(), QStringLiteral("Unknown package type"));
}

void TestConnection::connectingNeverWaits()
{
    // A server that takes the TCP connection and never answers: Connect returns with the try
    // under way, and the try fails by itself when its time is up.
    TRawServer silent(TRawServer::Never_answer);
    QVERIFY(silent.Listen());
    TWebsocketsClient client;
    client.ConnectTimeoutMs = 300;
    client.BackoffFirstMs = client.BackoffCapMs = 60000; // one try is enough here
    QSignalSpy states(&client, &TWebsocketsClient::stateChanged);
    client.Connect(QStringLiteral("127.0.0.1"), silent.Port());
    QCOMPARE(client.State(), TConnectionState::Connecting);
    QVERIFY(!client.IsConnected());
    QVERIFY(!client.WriteData(QStringLiteral("x"))); // nothing to write to yet; no error
    QTRY_COMPARE(client.State(), TConnectionState::Offline);
    QCOMPARE(client.Failures(), 1);
    QVERIFY(client.Ms_to_next_try() > 30000);
    QVERIFY(states.size() >= 2);
    QCOMPARE(client.Host(), QStringLiteral("127.0.0.1"));
    // A tap on "retry" tries at once; a port nobody listens on fails at once, raising nothing.
    TTestServer closed;
    QVERIFY(closed.Listen());
    const quint16 port = closed.Port();
    closed.Stop();
    client.Connect(QStringLiteral("127.0.0.1"), port);
    QTRY_COMPARE(client.State(), TConnectionState::Offline);
    client.Retry_now();
    QCOMPARE(client.State(), TConnectionState::Connecting);
    QTRY_COMPARE(client.State(), TConnectionState::Offline);
    QCOMPARE(client.Failures(), 2);
}

void TestConnection::triesAgainWithGrowingWaits()
{
    // The planned waits double from the first one up to the cap, each varied by up to a
    // fifth either way.
    TTestServer closed;
    QVERIFY(closed.Listen());
    const quint16 port = closed.Port();
    closed.Stop();
    TWebsocketsClient client;
    client.BackoffFirstMs = 20;
    client.BackoffCapMs = 160;
    QList<qint64> waits;
    connect(&client, &TWebsocketsClient::stateChanged, this, [&] {
        if (client.State() == TConnectionState::Offline && client.Ms_to_next_try() > 0 && waits.size() < client.Failures())
            waits << client.Ms_to_next_try();
    });
    client.Connect(QStringLiteral("127.0.0.1"), port);
    QTRY_VERIFY_WITH_TIMEOUT(waits.size() >= 7, 10000);
    QSet<qint64> distinct;
    for (int i = 0; i < waits.size(); ++i) {
        const qint64 nominal = std::min<qint64>(20LL << i, 160);
        QVERIFY2(waits[i] >= nominal * 8 / 10 - 1 && waits[i] <= std::min<qint64>(nominal * 12 / 10, 160),
                 qPrintable(QStringLiteral("try %1 waited %2 ms").arg(i).arg(waits[i])));
        distinct << waits[i];
    }
    QVERIFY(distinct.size() > 1); // not in step with every other game
    // Once a server listens again, the next try connects and the count starts over.
    TTestServer back;
    QVERIFY(back.Listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(client.IsConnected(), 5000);
    QCOMPARE(client.Failures(), 0);
    QCOMPARE(client.Ms_to_next_try(), 0);
}

void TestConnection::pingsNoticeASilentPeer()
{
    // A server that answers pings keeps the connection ...
    Sockets_client_shutdown();
    Sockets_client_startup();
    WebsocketsClient->PingIntervalMs = 100;
    WebsocketsClient->PongWaitMs = 150;
    QTRY_VERIFY(Server_connected());
    QSignalSpy lost(WebsocketsClient.get(), &TWebsocketsClient::disconnected);
    QTest::qWait(800);
    QVERIFY(Server_connected());
    QCOMPARE(lost.size(), 0);
    // ... one that answers the handshake and then nothing is given up within the bound.
    TRawServer stalled(TRawServer::Answer_then_stall);
    QVERIFY(stalled.Listen());
    TWebsocketsClient client;
    client.PingIntervalMs = 100;
    client.PongWaitMs = 150;
    client.BackoffFirstMs = 60000;
    QSignalSpy gone(&client, &TWebsocketsClient::disconnected);
    client.Connect(QStringLiteral("127.0.0.1"), stalled.Port());
    QTRY_VERIFY(client.IsConnected());
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 5000);
    QCOMPARE(client.State(), TConnectionState::Offline);
    QVERIFY(client.Ms_to_next_try() > 0);
}

void TestConnection::waitingMessagesGoOutInOrder()
{
    Players->CurrentPlayer->UserName = QStringLiteral("Ann");
    TFrameChat::ReleaseFrame(); // no chat log: nothing may depend on one
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    WebsocketsClient->BackoffFirstMs = 60000; // the server stays away until the test says
    WebsocketsClient->BackoffCapMs = 60000;
    QVERIFY(SendToServer(QStringLiteral("one")));
    Players->CurrentPlayer->Position = TPointF{1, 1};
    Players->Push_update_position();
    Send_chat_message(QStringLiteral("hello"));
    Players->CurrentPlayer->Position = TPointF{2, 2};
    Players->Push_update_position();
    QVERIFY(SendToServer(QStringLiteral("two")));
    Players->CurrentPlayer->Position = TPointF{3, 3};
    Players->Push_update_position();
    const QString latest = Players->Position_report_text();
    QCOMPARE(Session_outbox_size(), 4); // only the latest position report is kept
    QCOMPARE(ErrorReport()->count(), 0);

    Restart_server();
    QTRY_COMPARE(Connection_state(), TConnectionState::Offline);
    Connection_retry_now(); // the indicator's tap
    QTRY_COMPARE(server_->received.size(), 4);
    QCOMPARE(server_->received[0], QStringLiteral("one"));
    QVERIFY(server_->received[1].contains(QStringLiteral("\"msg\":\"hello\"")));
    QCOMPARE(server_->received[2], QStringLiteral("two"));
    QCOMPARE(server_->received[3], latest);
    QCOMPARE(Session_outbox_size(), 0);
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestConnection::transientMessagesGiveUp()
{
    Players->CurrentPlayer->UserName = QStringLiteral("Ann");
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    Send_chat_message(QStringLiteral("lost line"));
    Players->Push_update_position();
    QVERIFY(SendToServer(QStringLiteral("kept")));
    QCOMPARE(Session_outbox_size(), 3);
    QVERIFY(Chat_lines().isEmpty());
    // The chat line gives up after its wait and says so; the position report goes quietly;
    // the other message still waits.
    QTRY_COMPARE_WITH_TIMEOUT(Chat_lines().size(), 1, Session_transient_wait_ms + 3000);
    QVERIFY2(Chat_lines().first().endsWith(QStringLiteral(" Ann lost line (not sent)")), qPrintable(Chat_lines().first()));
    QCOMPARE(Session_outbox_size(), 1);
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestConnection::sessionAskedForAgainOnEachConnection()
{
    Store_cookie(QStringLiteral("dev"));
    LoggedIn.Status = true;
    DeviceUniqueID = QStringLiteral("DEV");
    Cookie_login();
    SendToServer(QString::fromLatin1(User_login_subscription_text));
    Send_job_list_subscription();
    Players->Push_update_moving_to_area(aLounge);
    QTRY_COMPARE(server_->received.size(), 4);
    const auto types = [&] {
        QStringList t;
        for (const QString& m : std::as_const(server_->received)) {
            const QString type = Json_value_at_path(m, QStringLiteral("cmdType"));
            t << (type == QLatin1String("PlayerMovingToArea") ? type + QLatin1Char(' ') + Json_value_at_path(m, QStringLiteral("destination")) : type);
        }
        return t;
    };
    const QStringList session{QStringLiteral("CookieLogin"), QStringLiteral("UserLoginSubscription"),
                              QStringLiteral("JobListSubscription"), QStringLiteral("PlayerMovingToArea Lounge")};
    QCOMPARE(types(), session);
    // Another player seen before the loss is gone after it, unless the server lists it again.
    Handle_message(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":%1}")
                       .arg(Player_json(Other_id, QStringLiteral("Bea"), 5, 5)));
    QVERIFY(Players->PlayerAlreadyInLounge(Other_id));

    // Twice in a row: each new connection asks for the same again, once, with no input.
    for (int round = 0; round < 2; ++round) {
        Restart_server();
        QTRY_COMPARE(server_->received.size(), 4);
        QTest::qWait(100);
        QCOMPARE(types(), session);
        QVERIFY(!Players->PlayerAlreadyInLounge(Other_id));
    }

    // The wallet sign-in arrives; the player leaves the lounge: neither is asked for again.
    Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"DEV\",\"Wallet\":\"0xW\"}}"));
    QVERIFY(!Wallet_sign_in_waiting());
    Players->Push_update_moving_to_area(aActivity);
    QTRY_COMPARE(server_->received.size(), 6); // UserData request and the move
    Restart_server();
    QTRY_COMPARE(server_->received.size(), 2);
    QTest::qWait(100);
    QCOMPARE(types(), (QStringList{QStringLiteral("CookieLogin"), QStringLiteral("JobListSubscription")}));
    // A waiting sign-in the player gave up on is not asked for either.
    SendToServer(QString::fromLatin1(User_login_subscription_text));
    QVERIFY(Wallet_sign_in_waiting());
    Cancel_wallet_sign_in();
    QVERIFY(!Wallet_sign_in_waiting());
    Restart_server();
    QTRY_COMPARE(server_->received.size(), 2);
    QTest::qWait(100);
    QCOMPARE(types(), (QStringList{QStringLiteral("CookieLogin"), QStringLiteral("JobListSubscription")}));
    QVERIFY(Chat_lines().isEmpty());
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestConnection::wonJobsStayPendingUntilPaid()
{
    Store_cookie(QStringLiteral("dev"));
    LoggedIn.Status = true;
    const QString completed7 = Job_completed_text(7, QStringLiteral("dev"));
    QCOMPARE(completed7, QStringLiteral("{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":7,\"DeviceID\":\"dev\"}}"));
    Send_job_completed(7);
    QTRY_COMPARE(server_->received, QStringList{completed7});
    // Kept beside the settings file, readable by its owner only, until the payment is heard.
    QCOMPARE(Pending_jobs(), QList<std::int32_t>{7});
    QCOMPARE(QFileInfo(Pending_jobs_file_path()).absolutePath(), QFileInfo(Settings_file_path()).absolutePath());
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    QCOMPARE(QFile::permissions(Pending_jobs_file_path()) & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Lost with the connection: the new connection's sign-in sends it again.
    Restart_server();
    QTRY_COMPARE(server_->received.size(), 1); // the cookie sign-in
    QVERIFY(server_->received.first().startsWith(QStringLiteral("{\"cmdType\":\"CookieLogin\"")));
    // Won while the connection is down: pending at once, reported after the sign-in.
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    Send_job_completed(8);
    QCOMPARE(Pending_jobs(), (QList<std::int32_t>{7, 8}));
    // The game closes and starts again with the jobs still pending.
    Sockets_client_shutdown();
    LoggedIn = TLoggedIn{};
    delete server_;
    server_ = new TTestServer();
    QVERIFY(server_->Listen());
    port_ = server_->Port();
    Set_server_address(QStringLiteral("127.0.0.1"), server_->Port());
    Sockets_client_startup();
    QTRY_VERIFY(Server_connected());
    Cookie_login(); // the first show
    QTRY_COMPARE(server_->received.size(), 1);
    server_->received.clear();
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"W\",\"UserName\":\"Ann\",\"Credit\":10,"
                                     "\"DiscordName\":\"\",\"AvatarData\":\"\",\"CreatedOn\":\"\",\"Inventory\":\"\"}}"));
    QTRY_COMPARE(server_->received, (QStringList{completed7, Job_completed_text(8, QStringLiteral("dev"))}));
    // Each answer settles the oldest report; a balance nobody asked for settles nothing more.
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":20}}"));
    QTRY_COMPARE(Pending_jobs(), QList<std::int32_t>{8});
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":30}}"));
    QTRY_VERIFY(Pending_jobs().isEmpty());
    QVERIFY(!QFile::exists(Pending_jobs_file_path()));
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":40}}"));
    QTRY_COMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 40"));
    // A second sign-in on the same connection reports nothing again.
    server_->received.clear();
    Send_job_completed(9);
    QTRY_COMPARE(server_->received.size(), 1);
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"W\",\"UserName\":\"Ann\",\"Credit\":40,"
                                     "\"DiscordName\":\"\",\"AvatarData\":\"\",\"CreatedOn\":\"\",\"Inventory\":\"\"}}"));
    QTest::qWait(200);
    QCOMPARE(server_->received.size(), 1);
    QCOMPARE(Pending_jobs(), QList<std::int32_t>{9});
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestConnection::disconnectIsBounded()
{
    TRawServer stalled(TRawServer::Answer_then_stall);
    QVERIFY(stalled.Listen());
    auto* client = new TWebsocketsClient();
    client->Connect(QStringLiteral("127.0.0.1"), stalled.Port());
    QTRY_VERIFY(client->IsConnected());
    // More than the network buffers hold: the connection cannot finish closing.
    client->WriteData(QString(32 * 1024 * 1024, QLatin1Char('x')));
    client->DisconnectTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client->Disconnect()); // the server never takes the data, nor the close
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!client->IsConnected());
    delete client;
    // A server that answers: the connection goes in time.
    QVERIFY(WebsocketsClient->Disconnect());
    QVERIFY(!Server_connected());
}

void TestConnection::shutdownWithoutServer()
{
    Sockets_client_shutdown();
    server_->Stop();
    Sockets_client_startup(); // start-up completes with the server down
    QVERIFY(WebsocketsClient);
    QVERIFY(!Server_connected());
    QVERIFY(Connection_state() != TConnectionState::Connected);
    Sockets_client_shutdown();
    QVERIFY(!WebsocketsClient);
    QVERIFY(!Server_connected());
    QVERIFY(!SendToServer(QStringLiteral("x")));
    QCOMPARE(Chat_lines(), QStringList{QStringLiteral("Cannot connect to server")});
    Sockets_client_startup(); // for cleanup
}

void TestConnection::moduleStartupAndShutdown()
{
    Sockets_client_shutdown();
    Players_shutdown();
    LoggedIn.Status = true;
    Module_startup();
    QVERIFY(WebsocketsClient);
    QTRY_VERIFY(Server_connected());
    QVERIFY(Players);
    QCOMPARE(WebsocketsClient->Port(), server_->Port());
    QTRY_COMPARE(server_->Client_count(), 1);
    Module_shutdown();
    QVERIFY(!WebsocketsClient);
    QVERIFY(!Players);
    QVERIFY(!LoggedIn.Status);
    QTRY_COMPARE(server_->Client_count(), 0);
    Players_startup(); // for cleanup
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
