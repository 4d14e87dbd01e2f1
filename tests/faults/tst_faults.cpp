// Faults on loopback and on disk, each with the outcome the player gets: connections reset
// while the game writes, a server that talks a thousand times a second, a working folder the
// game cannot write, an "Assets" folder made read-only after an earlier start, and a settings
// file edited by hand while the game runs.
#include "faults/fault_tools.h"
#include "net/Session.h"
#include "net/game_fixture.h"
#include "net/test_server.h"

#include "app/Frame_Dialogs.h"
#include "net/Sockets_Client.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace faults;

void Starfreight_init_assets_resource();

namespace {
const QString Other_id = QStringLiteral("F100D000-0000-4000-8000-0000000000C3");

QString Cookie_of(const QString& deviceId) { return Random_prefixed_base64(deviceId, true, 10); }

void Write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray File_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// The working folder of one test: a fresh temporary folder, made current, and the previous
// one restored (and everything made writable again so that it can be removed) at the end.
struct TWorkFolder {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    TWorkFolder() { QDir::setCurrent(dir.path()); }
    ~TWorkFolder()
    {
        QDir::setCurrent(previous);
        Set_tree_writable(dir.path(), true);
    }
    QString Path(const QString& name = QString()) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};
} // namespace

class TestFaults : public QObject {
    Q_OBJECT
    TTestServer* server_ = nullptr;

    void Connect_to(quint16 port)
    {
        Sockets_client_shutdown();
        Set_server_address(QStringLiteral("127.0.0.1"), port);
        Sockets_client_startup();
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void resetWhileWriting_data();
    void resetWhileWriting();
    void resetArrivedBeforeTheGameNoticed();
    void thousandMessagesASecond_data();
    void thousandMessagesASecond();
    void unwritableWorkingFolderAtFirstShow_data();
    void unwritableWorkingFolderAtFirstShow();
    void readOnlyAssetsAtSecondStart_data();
    void readOnlyAssetsAtSecondStart();
    void settingsCannotBeWritten_data();
    void settingsCannotBeWritten();
    void settingsEditedByHand_data();
    void settingsEditedByHand();
    void writeAfterHandEditKeepsOtherLines();
};

void TestFaults::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Starfreight_init_assets_resource();
}

void TestFaults::init()
{
    Game_state_up();
    server_ = new TTestServer();
    QVERIFY(server_->Listen());
    Connect_to(server_->Port());
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
}

void TestFaults::cleanup()
{
    Sockets_client_shutdown();
    delete server_;
    server_ = nullptr;
    if (MainForm)
        Game_state_down();
    ErrorReport()->Clear();
    AssetsPath.clear();
}

// ---- Connection reset while the game writes ------------------------------------------------

void TestFaults::resetWhileWriting_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("size");      // of the message being written
    QTest::addColumn<bool>("serverGone"); // after the reset
    QTest::newRow("reset on the first bytes, server stays") << "data" << 100 << false;
    QTest::newRow("reset on the first bytes, server gone") << "data" << 100 << true;
    QTest::newRow("reset halfway through 4 MiB") << "half" << 4 * 1024 * 1024 << false;
    QTest::newRow("reset of every handshake") << "handshake" << 100 << false;
}

void TestFaults::resetWhileWriting()
{
    QFETCH(QString, fault);
    QFETCH(int, size);
    QFETCH(bool, serverGone);
    TProxy proxy(QStringLiteral("127.0.0.1"), server_->Port());
    QVERIFY(proxy.Listen());
    Connect_to(proxy.Port());
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    const QString message = QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"msg\":\"%1\"}}").arg(QString(size, QLatin1Char('m')));

    if (fault == QLatin1String("handshake")) {
        // The connection is gone and every new one is reset while the handshake is sent: the
        // send returns at once, the message waits, and the game keeps trying by itself.
        proxy.Reset_handshake = true;
        proxy.Reset_all();
        QTRY_VERIFY(!Server_connected());
        QVERIFY(SendToServer(QStringLiteral("{\"cmdType\":\"JobAcceptance\"}")));
        QCOMPARE(Session_outbox_size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.resets >= 3, 15000);
        QVERIFY(Connection_state() != TConnectionState::Connected);
        QVERIFY(Chat_lines().isEmpty());
        QCOMPARE(ErrorReport()->count(), 0);
        QVERIFY(server_->received.isEmpty());
        // Once the handshake gets through, the waiting message goes out.
        proxy.Reset_handshake = false;
        Connection_retry_now();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 20000);
        QTRY_COMPARE(server_->received, QStringList{QStringLiteral("{\"cmdType\":\"JobAcceptance\"}")});
        QCOMPARE(Session_outbox_size(), 0);
        return;
    }

    proxy.Reset_on_data = true;
    proxy.Reset_after = fault == QLatin1String("half") ? size / 2 : 0;
    // The message is handed to the connection; the reset comes while it travels.
    QVERIFY(SendToServer(message));
    QTRY_COMPARE(proxy.resets, 1);
    QTRY_VERIFY(!Server_connected());
    // The drop itself shows nothing: no line, no error.
    QTest::qWait(100);
    QVERIFY(Chat_lines().isEmpty());
    QCOMPARE(ErrorReport()->count(), 0);
    QVERIFY(server_->received.isEmpty());
    proxy.Reset_on_data = false;

    if (serverGone) {
        proxy.Stop();
        server_->Stop();
    }
    QVERIFY(SendToServer(QStringLiteral("after the reset")));
    if (serverGone) {
        // It waits for a connection that does not come; nothing is written meanwhile.
        QTest::qWait(1500);
        QCOMPARE(Session_outbox_size(), 1);
        QVERIFY(Chat_lines().isEmpty());
    } else {
        // The game reconnects by itself and the waiting message goes out.
        QTRY_COMPARE_WITH_TIMEOUT(server_->received, QStringList{QStringLiteral("after the reset")}, 10000);
        QCOMPARE(proxy.connections, 2);
        QVERIFY(Chat_lines().isEmpty());
    }
    QCOMPARE(ErrorReport()->count(), 0);
}

void TestFaults::resetArrivedBeforeTheGameNoticed()
{
    // The server resets the connection while the UI thread is busy; the game's next write
    // meets the reset connection. The message is not lost: it waits for the connection the
    // game makes again by itself, and arrives once.
    TProxy proxy(QStringLiteral("127.0.0.1"), server_->Port());
    QVERIFY(proxy.Listen());
    Connect_to(proxy.Port());
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    QVERIFY(SendToServer(QStringLiteral("before")));
    QTRY_COMPARE(server_->received, QStringList{QStringLiteral("before")});
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Cookie_of(QStringLiteral("DEV-RESET")));
    TFrameProfile::MakeFrame();
    FrameProfile->Set_username_edit(QStringLiteral("Ann"));

    proxy.Reset_all(); // no event is handled between this and the click
    QThread::msleep(50);
    FrameProfile->SaveSpeedButtonClick();
    QCOMPARE(ErrorReport()->count(), 0);
    QVERIFY(Chat_lines().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    QTRY_COMPARE(server_->received.size(), 2);
    QVERIFY(server_->received.last().startsWith(QStringLiteral("{\"cmdType\":\"ChangeUsername\"")));
    QCOMPARE(proxy.connections, 2);
    QTest::qWait(200);
    QCOMPARE(server_->received.size(), 2);
    QCOMPARE(ErrorReport()->count(), 0);
}

// ---- A server that talks a thousand times a second -----------------------------------------

void TestFaults::thousandMessagesASecond_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("NewChatMessage") << "NewChatMessage";
    QTest::newRow("UpdateUserCredit") << "UpdateUserCredit";
    QTest::newRow("LoungePlayerPosition") << "LoungePlayerPosition";
}

void TestFaults::thousandMessagesASecond()
{
    QFETCH(QString, type);
    constexpr int Count = 2500; // 2.5 s at one a millisecond
    // The n-th message, and what the game shows for it.
    const auto x_of = [](int n) { return 10 + n % 200; };
    const auto y_of = [](int n) { return 10 + n / 200; };
    std::function<QString(int)> make;
    if (type == QLatin1String("NewChatMessage")) {
        make = [](int n) {
            return QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Bea\",\"msg\":\"m%2\",\"stamp\":%2}}")
                .arg(Other_id)
                .arg(n);
        };
    } else if (type == QLatin1String("UpdateUserCredit")) {
        make = [](int n) { return QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(n); };
    } else {
        make = [=](int n) {
            return QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}")
                .arg(Player_json(Other_id, QStringLiteral("Bea"), float(x_of(n)), float(y_of(n))));
        };
    }
    TFloodServer flood(Count, make);
    const quint16 port = flood.Start_listening();
    QVERIFY(port != 0);
    Connect_to(port);
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);

    // What the player sees, noted at each change.
    QStringList credits;
    QList<QPointF> positions;
    connect(MainForm, &TMainForm::changed, this, [&] {
        const QString shown = MainForm->mainCreditsText();
        if (shown.startsWith(QStringLiteral("Credit: ")) && (credits.isEmpty() || credits.last() != shown))
            credits << shown;
    });
    TFrameLounge::MakeFrame();
    if (type == QLatin1String("LoungePlayerPosition")) {
        Players->AddPlayerToLounge(*TPlayerData::LoadFromJSON(Player_json(Other_id, QStringLiteral("Bea"), 0, 0)));
        connect(FrameLounge->Avatar_of(Other_id), &TLoungeAvatar::positionChanged, this, [&] {
            const TLoungeAvatar* a = FrameLounge->Avatar_of(Other_id);
            positions << QPointF(a->x(), a->y());
        });
    }

    // Chat lines arrived (the log keeps only the newest).
    QSignalSpy chatLines(FrameChat->Lines_model(), &QAbstractItemModel::rowsInserted);
    TGapMeter meter;
    meter.Start();
    QVERIFY(SendToServer(QStringLiteral("go")));
    const auto handled = [&] {
        if (type == QLatin1String("NewChatMessage"))
            return int(chatLines.size());
        if (type == QLatin1String("UpdateUserCredit"))
            return int(credits.size());
        return int(positions.size());
    };
    QTRY_COMPARE_WITH_TIMEOUT(handled(), Count, 60000);
    meter.Stop();
    MainForm->disconnect(this);
    qInfo("%d messages sent in %lld ms; largest pause of the UI thread %lld ms", flood.sent.load(), flood.sendingMs.load(), meter.largest);

    // Every message handled once, in order.
    if (type == QLatin1String("NewChatMessage")) {
        // The log keeps the newest lines.
        const QStringList lines = Chat_lines();
        const int first = Count - TFrameChat::Max_log_lines + 1;
        QCOMPARE(lines.size(), TFrameChat::Max_log_lines);
        for (int n = first; n <= Count; ++n)
            QCOMPARE(lines[n - first], QStringLiteral("%1 Bea m%2").arg(Chat_time_text(n)).arg(n));
    } else if (type == QLatin1String("UpdateUserCredit")) {
        for (int n = 1; n <= Count; ++n)
            QCOMPARE(credits[n - 1], QStringLiteral("Credit: %1").arg(n));
        QCOMPARE(LoggedIn.Credits, qint64(Count));
    } else {
        for (int n = 1; n <= Count; ++n)
            QCOMPARE(positions[n - 1], QPointF(x_of(n), y_of(n)));
        QCOMPARE(FrameLounge->avatarList().size(), 2); // the own circle and the other player's
        QCOMPARE(Players->GetLoungePlayers().size(), 1);
    }
    QCOMPARE(ErrorReport()->count(), 0);
    // The UI thread stayed responsive: a freeze check, not a speed target.
    QVERIFY2(meter.largest < 1000, qPrintable(QStringLiteral("largest pause %1 ms").arg(meter.largest)));
    Sockets_client_shutdown();
}

// ---- Files the game cannot write -----------------------------------------------------------

void TestFaults::unwritableWorkingFolderAtFirstShow_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("folder without write permission") << "chmod";
    QTest::newRow("a file where the Assets folder goes") << "file";
}

void TestFaults::unwritableWorkingFolderAtFirstShow()
{
    QFETCH(QString, blocker);
    if (blocker == QLatin1String("chmod") && !Permissions_apply())
        QSKIP("running as root: folder permissions do not stop root (the other row covers it)");
    TWorkFolder work;
    // A stored cookie: the sign-in at the end of the first show must not happen.
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Cookie_of(QStringLiteral("DEV-1")));
    if (blocker == QLatin1String("chmod"))
        QVERIFY(QFile::setPermissions(work.Path(), QFileDevice::Permissions(0x5500)));
    else
        Write_file(work.Path(QStringLiteral("Assets")), "not a folder");
    TFrameChat::ReleaseFrame(); // the first show makes it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    MainForm->FormShow();

    // One error report naming the folder below "Assets" it could not make; the remaining
    // steps of the first show are skipped.
    QCOMPARE(ErrorReport()->count(), 1);
    const QString got = ErrorReport()->lastMessage();
    const QString prefix = QStringLiteral("Cannot create the folder ");
    QVERIFY2(got.startsWith(prefix + Native(work.Path(QStringLiteral("Assets")))), qPrintable(got));
    QVERIFY2(!QFileInfo(QDir::fromNativeSeparators(got.mid(prefix.size()))).isDir(), qPrintable(got));
    QVERIFY(AssetsPath.isEmpty());
    QVERIFY(!FrameDialogs);
    QVERIFY(!FrameChat);
    QTest::qWait(200);
    QVERIFY(server_->received.isEmpty());
    if (blocker == QLatin1String("file"))
        QCOMPARE(File_bytes(work.Path(QStringLiteral("Assets"))), QByteArray("not a folder"));
    // The game goes on: a second show does nothing more, closing the window works.
    MainForm->FormShow();
    QCOMPARE(ErrorReport()->count(), 1);
    MainForm->FormDestroy();
    QCOMPARE(ErrorReport()->count(), 1);
}

void TestFaults::readOnlyAssetsAtSecondStart_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("files 0444 and folders 0555") << "chmod";
    QTest::newRow("a folder where an unpacked file was") << "folder";
}

void TestFaults::readOnlyAssetsAtSecondStart()
{
    QFETCH(QString, blocker);
    if (blocker == QLatin1String("chmod") && !Permissions_apply())
        QSKIP("running as root: file permissions do not stop root (the other row covers it)");
    TWorkFolder work;
    // The first start unpacked everything.
    const QString assets = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
    QCOMPARE(assets, work.Path(QStringLiteral("Assets")) + QLatin1Char('/'));
    QStringList files;
    for (QDirIterator it(assets, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    QVERIFY(files.size() > 3);
    QString expected;
    if (blocker == QLatin1String("chmod")) {
        Set_tree_writable(assets, false);
        expected = QStringLiteral("Cannot write the asset file %1").arg(Native(assets));
    } else {
        files.sort();
        const QString victim = files.last();
        QVERIFY(QFile::remove(victim));
        QVERIFY(QDir().mkpath(victim + QStringLiteral("/inside")));
        expected = QStringLiteral("Cannot write the asset file %1").arg(Native(victim));
    }
    TFrameChat::ReleaseFrame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The second start: overwriting fails, the first show stops there.
    MainForm->FormShow();
    QCOMPARE(ErrorReport()->count(), 1);
    const QString got = ErrorReport()->lastMessage();
    if (blocker == QLatin1String("chmod")) {
        QVERIFY2(got.startsWith(expected), qPrintable(got));
        QVERIFY2(files.contains(QDir::fromNativeSeparators(got.mid(QStringLiteral("Cannot write the asset file ").size()))), qPrintable(got));
    } else {
        QCOMPARE(got, expected);
    }
    QVERIFY(AssetsPath.isEmpty());
    QVERIFY(!FrameDialogs);
    QVERIFY(!FrameChat);
    MainForm->FormDestroy();
    QCOMPARE(ErrorReport()->count(), 1);
}

void TestFaults::settingsCannotBeWritten_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("folder without write permission") << "chmod";
    QTest::newRow("settings.ini is a folder") << "folder";
}

void TestFaults::settingsCannotBeWritten()
{
    QFETCH(QString, blocker);
    if (blocker == QLatin1String("chmod") && !Permissions_apply())
        QSKIP("running as root: folder permissions do not stop root (the other row covers it)");
    TWorkFolder work;
    const QString path = work.Path(QStringLiteral("settings.ini"));
    if (blocker == QLatin1String("chmod"))
        QVERIFY(QFile::setPermissions(work.Path(), QFileDevice::Permissions(0x5500)));
    else
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    const QString message = QStringLiteral("Cannot write the settings file %1").arg(Native(path));

    QCOMPARE(Error_of([] { Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QStringLiteral("x")); }), message);
    // Reads see the defaults.
    QCOMPARE(Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(Cookie_device_id(), QString());

    // A confirmed wallet sign-in: the cookie cannot be stored, the error reaches the report
    // and the user data is not requested.
    DeviceUniqueID = New_ident().Text();
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\",\"Wallet\":\"0xW\"}}").arg(DeviceUniqueID));
    QTRY_COMPARE(ErrorReport()->count(), 1);
    QCOMPARE(ErrorReport()->lastMessage(), message);
    QTest::qWait(200);
    QVERIFY(server_->received.isEmpty());
    QVERIFY(!LoggedIn.Status);
    // Later messages are handled.
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":9}}"));
    QTRY_COMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 9"));
    QCOMPARE(ErrorReport()->count(), 1);
    QVERIFY(!QFileInfo(path).isFile());
}

void TestFaults::settingsEditedByHand_data()
{
    QTest::addColumn<QByteArray>("file"); // written by hand while the game runs; "-" deletes it
    QTest::addColumn<QString>("device");  // the device identifier read from it
    const QByteArray b = Cookie_of(QStringLiteral("DEV-B")).toLatin1();
    QTest::newRow("cookie replaced") << QByteArray("[LoginCookie]\nID=" + b + "\n") << "DEV-B";
    QTest::newRow("section removed") << QByteArray("[CurrentPlayer]\nUsername=Ann\n") << "";
    QTest::newRow("file deleted") << QByteArray("-") << "";
    QTest::newRow("cookie emptied") << QByteArray("[LoginCookie]\nID=\n") << "";
    QTest::newRow("cookie of ten characters") << QByteArray("[LoginCookie]\nID=0123456789\n") << "";
    QTest::newRow("CRLF, LF and CR mixed") << QByteArray("[CurrentPlayer]\r\nUsername=Ann\n\r[logincookie]\rid = " + b + " \r\n") << "DEV-B";
    QTest::newRow("byte order mark and quotes") << QByteArray("\xEF\xBB\xBF[LoginCookie]\r\nID=\"" + b + "\"\r\n") << "DEV-B";
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : garbage)
        c = char(gen.bounded(256));
    garbage.replace('[', '(');
    QTest::newRow("binary garbage") << garbage << "";
    QTest::newRow("garbage around the section") << QByteArray(garbage + "\n[LoginCookie]\nID=" + b + "\n") << "DEV-B";
    QByteArray huge;
    huge.reserve(9 * 1024 * 1024);
    huge += "[Junk]\n";
    for (int i = 0; huge.size() < 8 * 1024 * 1024; ++i)
        huge += "key" + QByteArray::number(i) + "=" + QByteArray(60, 'v') + "\n";
    QTest::newRow("8 MiB file, cookie at the end") << QByteArray(huge + "[LoginCookie]\nID=" + b + "\n") << "DEV-B";
}

void TestFaults::settingsEditedByHand()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, device);
    // Signed in with cookie A.
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Cookie_of(QStringLiteral("DEV-A")));
    LoggedIn.Status = true;
    QCOMPARE(Cookie_device_id(), QStringLiteral("DEV-A"));
    TFrameProfile::MakeFrame();

    // Changed behind the game's back; nothing tells the game.
    if (file == "-")
        QVERIFY(QFile::remove(Settings_file_path()));
    else
        Write_file(Settings_file_path(), file);

    // Every read opens the file as it is now.
    QCOMPARE(Cookie_device_id(), device);
    Cookie_login();
    Send_job_completed(7);
    FrameProfile->Set_username_edit(QStringLiteral("Ann"));
    FrameProfile->SaveSpeedButtonClick();
    QVERIFY(SendToServer(QStringLiteral("marker")));
    QTRY_VERIFY(!server_->received.isEmpty() && server_->received.last() == QStringLiteral("marker"));
    QStringList expected;
    if (!device.isEmpty()) {
        expected << QStringLiteral("{\"cmdType\":\"CookieLogin\",\"data\":{\"DeviceID\":\"%1\"}}").arg(device)
                 << QStringLiteral("{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":7,\"DeviceID\":\"%1\"}}").arg(device)
                 << QStringLiteral("{\"cmdType\":\"ChangeUsername\",\"data\":{\"DeviceID\":\"%1\",\"Username\":\"Ann\"}}").arg(device);
    }
    expected << QStringLiteral("marker");
    QCOMPARE(server_->received, expected);
    QCOMPARE(ErrorReport()->count(), 0);
    QVERIFY(Chat_lines().isEmpty());
    // The file was only read.
    if (file == "-")
        QVERIFY(!QFile::exists(Settings_file_path()));
    else
        QCOMPARE(File_bytes(Settings_file_path()), file);
}

void TestFaults::writeAfterHandEditKeepsOtherLines()
{
    const QByteArray edited = "; written by hand\r\n"
                              "[CurrentPlayer]\r\n"
                              "Username=Ann\r\n"
                              "\n"
                              "[Window]\n"
                              "left=10\n"
                              "junk without equals\n"
                              "[LoginCookie]\r\n"
                              "ID=OLDOLDOLDOLD\r\n"
                              "Extra=kept\n";
    Write_file(Settings_file_path(), edited);
    // A confirmed wallet sign-in stores the new cookie.
    DeviceUniqueID = New_ident().Text();
    server_->Send_all(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\",\"Wallet\":\"0xW\"}}").arg(DeviceUniqueID));
    QTRY_COMPARE(server_->received, QStringList{QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"0xW\"}}")});
    QCOMPARE(Cookie_device_id(), DeviceUniqueID);
    const QString cookie = Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QString());
    const QStringList lines = QString::fromUtf8(File_bytes(Settings_file_path())).split(QLatin1Char('\n'));
    QCOMPARE(lines, (QStringList{QStringLiteral("; written by hand"), QStringLiteral("[CurrentPlayer]"), QStringLiteral("Username=Ann"),
                                 QString(), QStringLiteral("[Window]"), QStringLiteral("left=10"), QStringLiteral("junk without equals"),
                                 QStringLiteral("[LoginCookie]"), QStringLiteral("ID=") + cookie, QStringLiteral("Extra=kept"), QString()}));
    QCOMPARE(Read_setting(QStringLiteral("Window"), QStringLiteral("left"), QString()), QStringLiteral("10"));
    QCOMPARE(ErrorReport()->count(), 0);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
