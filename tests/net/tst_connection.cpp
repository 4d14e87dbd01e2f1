// The connection against real servers on loopback ports in this process: the exact text of
// every outgoing message, the guards, reconnection, and the delivery of incoming messages.
#include "game_fixture.h"
#include "test_server.h"

#include "app/startup.h"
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
    void serverDownEachSendOneLine();
    void serverDownWithoutChatLog();
    void serverRestartedMidRun();
    void messagesRightAfterHandshakeAreHandled();
    void badMessagesFromServerAreReportedAndLaterOnesHandled();
    void messagesDuringReconnectWaitKeepTheirOrder();
    void connectToSilentHostIsBounded();
    void disconnectIsBounded();
    void shutdownWithoutServer();
    void moduleStartupAndShutdown();

private:
    TTestServer* server_ = nullptr;
};

void TestConnection::init()
{
    Game_state_up();
    server_ = new TTestServer();
    QVERIFY(server_->Listen());
    Set_server_address(QStringLiteral("127.0.0.1"), server_->Port());
    Sockets_client_startup();
    QVERIFY(Server_connected());
}

void TestConnection::cleanup()
{
    Sockets_client_shutdown();
    delete server_;
    server_ = nullptr;
    Game_state_down();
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

void TestConnection::serverDownEachSendOneLine()
{
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    QVERIFY(!SendToServer(QStringLiteral("one")));
    QCOMPARE(Chat_lines(), QStringList{QStringLiteral("Cannot connect to server")});
    QVERIFY(!SendToServer(QStringLiteral("two")));
    QCOMPARE(Chat_lines().size(), 2);
    // Requests whose callers test the connection first make no attempt and add no line.
    Players->CurrentPlayer->UserName = QStringLiteral("Ann");
    Send_chat_message(QStringLiteral("hello"));
    Send_job_list_subscription();
    Players->Push_update_position();
    Players->Push_update_moving_to_area(aLounge);
    TFrameJobs::MakeFrame();
    FrameJobs->Unpack_job_list();
    QVERIFY(FrameJobs->Subscribed);
    QCOMPARE(Chat_lines().size(), 2);
    // The requests that rely on SendToServer do try, once each.
    LoggedIn.Status = true;
    Store_cookie(QStringLiteral("dev"));
    Send_job_completed(3);
    Cookie_login(); // its failure is swallowed but still noted in the log
    QCOMPARE(Chat_lines().size(), 4);
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(server_->connections, 1);
}

void TestConnection::serverDownWithoutChatLog()
{
    TFrameChat::ReleaseFrame();
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    QVERIFY(!SendToServer(QStringLiteral("lost")));
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestConnection::serverRestartedMidRun()
{
    Store_cookie(QStringLiteral("dev"));
    Cookie_login();
    QTRY_COMPARE(server_->received.size(), 1);
    const quint16 port = server_->Port();
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    delete server_;
    server_ = new TTestServer();
    QVERIFY(server_->Listen(port));
    QVERIFY(SendToServer(QStringLiteral("after restart")));
    QVERIFY(Server_connected());
    // Only the pending message goes out: no new sign-in, no subscription.
    QTRY_COMPARE(server_->received, QStringList{QStringLiteral("after restart")});
    QVERIFY(Chat_lines().isEmpty());
    // And what the new server says is handled.
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":77}}"));
    QTRY_COMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 77"));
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
    QVERIFY(Server_connected());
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

void TestConnection::messagesDuringReconnectWaitKeepTheirOrder()
{
    // A handler that sends while the connection is down waits for the reconnection; what
    // the new server says meanwhile is handled after that handler, in arrival order.
    const quint16 port = server_->Port();
    server_->Stop();
    QTRY_VERIFY(!Server_connected());
    delete server_;
    server_ = new TTestServer();
    server_->on_connect = [](QWebSocket* socket) {
        socket->sendTextMessage(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderName\":\"S\",\"msg\":\"welcome\",\"stamp\":0}}"));
    };
    QVERIFY(server_->Listen(port));
    DeviceUniqueID = QStringLiteral("DEV");
    // Handled directly, as the socket delivers it: the UserData request reconnects.
    WebsocketsClient->Set_message_handler([](const QString& t) {
        Handle_message(t);
        if (FrameChat)
            FrameChat->Append_line(QStringLiteral("handled"));
    });
    Guarded([] { Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"DEV\",\"Wallet\":\"W\"}}")); });
    if (FrameChat)
        FrameChat->Append_line(QStringLiteral("login handled"));
    QTRY_COMPARE(Chat_lines().size(), 3);
    QCOMPARE(Chat_lines(), (QStringList{QStringLiteral("login handled"), QStringLiteral("00:00:00 S welcome"), QStringLiteral("handled")}));
    QTRY_COMPARE(server_->received, QStringList{QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"W\"}}")});
}

void TestConnection::connectToSilentHostIsBounded()
{
    TRawServer silent(TRawServer::Never_answer);
    QVERIFY(silent.Listen());
    TWebsocketsClient client;
    client.ConnectTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    client.Connect(QStringLiteral("127.0.0.1"), silent.Port());
    QVERIFY(!client.IsConnected());
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!client.IsConnected());
    QCOMPARE(client.Host(), QStringLiteral("127.0.0.1"));
    // A port nobody listens on fails at once, raising nothing.
    TTestServer closed;
    QVERIFY(closed.Listen());
    const quint16 port = closed.Port();
    closed.Stop();
    client.Connect(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!client.IsConnected());
    QVERIFY(Error_of([&] { client.WriteData(QStringLiteral("x")); }) == QStringLiteral("Cannot write to the server"));
}

void TestConnection::disconnectIsBounded()
{
    TRawServer stalled(TRawServer::Answer_then_stall);
    QVERIFY(stalled.Listen());
    auto* client = new TWebsocketsClient();
    client->Connect(QStringLiteral("127.0.0.1"), stalled.Port());
    QVERIFY(client->IsConnected());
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
    QVERIFY(Server_connected());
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
