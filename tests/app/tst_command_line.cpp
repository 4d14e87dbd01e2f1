// The game's command line and the choice of the folder it keeps its files in.
#include "app/command_line.h"
#include "net/Sockets_Client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Gives the permission bits alone, so a private folder compares as 0700 without its file type
// bits. A failed stat gives -1, which no masked mode can equal. Links are followed.
int Mode_of(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

// Takes the start of the game in its order: parse the arguments, choose the data folder from the
// options and the program's place, then make and enter it. Parsing and choosing are checked purely
// by their return values, while entering really changes folder modes and the working folder of the
// process.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds the arguments without the program name and what should come out. Host, port,
    // page and data count only in rows that end in Run; in the others they just fill the columns,
    // because parse returns before it compares them.
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("says"); // part of the help, version or error text

        // The expected defaults come from the same build settings as the game's, so the rows hold
        // for a build with another server or login page.
        const QString defHost = QStringLiteral(STARFREIGHT_SERVER_HOST), defPage = QStringLiteral(STARFREIGHT_LOGIN_PAGE);
        const int defPort = Server_default_port;
        const int run = int(TCommandLineOutcome::Run), help = int(TCommandLineOutcome::Help),
                  version = int(TCommandLineOutcome::Version), error = int(TCommandLineOutcome::Error);
        // The values must be streamed in the order and with the types of the addColumn calls
        // above, and the lambda keeps that order in one place.
        auto row = [](const char* name, QStringList args, int outcome, QString host, int port, QString page, QString data, QString says) {
            QTest::newRow(name) << args << outcome << host << port << page << data << says;
        };
        row("no options: the build settings", {}, run, defHost, defPort, defPage, QString(), QString());
        row("server with port", {"--server", "play.example.org:3022"}, run, "play.example.org", 3022, defPage, QString(), QString());
        row("server, = form", {"--server=10.0.0.7:2100"}, run, "10.0.0.7", 2100, defPage, QString(), QString());
        row("server without port", {"--server", "play.example.org"}, run, "play.example.org", defPort, defPage, QString(), QString());
        // The brackets separate the address from the port and are not part of the host:
        // "[::1]:4000" gives "::1" and 4000.
        row("IPv6 server in brackets", {"--server", "[::1]:4000"}, run, "::1", 4000, defPage, QString(), QString());
        row("IPv6 server without port", {"--server", "[fe80::1]"}, run, "fe80::1", defPort, defPage, QString(), QString());
        row("all three", {"--server", "h:1", "--login-page", "https://login.example.org/sf", "--data", "d"}, run, "h", 1,
            "https://login.example.org/sf", "d", QString());
        row("help", {"--help"}, help, defHost, defPort, defPage, QString(), "--login-page <URL>");
        // Help wins over a bad value: port 0 alone is an error, as a row below shows, but with -h
        // the help text still comes.
        row("-h beside a bad option", {"--server", "x:0", "-h"}, help, defHost, defPort, defPage, QString(), "--data <DIR>");
        row("version", {"--version"}, version, defHost, defPort, defPage, QString(), "starfreight " STARFREIGHT_VERSION);
        // Ports run from 1 to 65535; this row and the next sit just outside both ends.
        row("port 0", {"--server", "h:0"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("port too big", {"--server", "h:65536"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("port not a number", {"--server", "h:abc"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("port with a sign", {"--server", "h:+80"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("empty host", {"--server", ":2022"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("host with a space", {"--server", "a b:1"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("host with a path", {"--server", "h/x:1"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        // Without brackets this could be ::1 with port 2022 or one longer address, so it is
        // refused rather than guessed at.
        row("bare IPv6", {"--server", "::1:2022"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        // Brackets are for IPv6 addresses only.
        row("brackets around IPv4", {"--server", "[127.0.0.1]:1"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("unclosed bracket", {"--server", "[::1:1"}, error, defHost, defPort, defPage, QString(), "--server takes HOST:PORT");
        row("no value", {"--server"}, error, defHost, defPort, defPage, QString(), "Missing value");
        // A repeated option is an error; neither the first nor the last value wins.
        row("server twice", {"--server", "a:1", "--server", "b:2"}, error, defHost, defPort, defPage, QString(), "more than once");
        row("ftp login page", {"--login-page", "ftp://h/"}, error, defHost, defPort, defPage, QString(), "--login-page");
        // The scheme is fine here, so the query alone must cause the refusal; in the next row it
        // is the user name.
        row("login page with a query", {"--login-page", "http://h/?a=1"}, error, defHost, defPort, defPage, QString(), "--login-page");
        row("login page with a user", {"--login-page", "http://me@h/"}, error, defHost, defPort, defPage, QString(), "--login-page");
        row("login page not a URL", {"--login-page", "login"}, error, defHost, defPort, defPage, QString(), "--login-page");
        row("empty data", {"--data", ""}, error, defHost, defPort, defPage, QString(), "--data takes a folder");
        // The message gives the option's name without its dashes.
        row("unknown option", {"--fullscreen"}, error, defHost, defPort, defPage, QString(), "Unknown option 'fullscreen'");
        row("stray argument", {"somewhere"}, error, defHost, defPort, defPage, QString(), "unexpected argument 'somewhere'");
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, outcome);
        // The parser expects the program name as the first argument, as in the list Qt hands out.
        args.prepend(QStringLiteral("starfreight"));
        const TCommandLine line = Parse_command_line(args);
        QCOMPARE(int(line.outcome), outcome);
        QFETCH(QString, says);
        // Checked for every outcome, and the whole text is printed when the expected part is not
        // in it.
        QVERIFY2(line.text.contains(says), qPrintable(line.text));
        if (line.outcome == TCommandLineOutcome::Help)
            QVERIFY(line.text.startsWith(QStringLiteral("Usage: starfreight [options]")));
        // The options are compared only when the game would go on to start.
        if (line.outcome != TCommandLineOutcome::Run)
            return;
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, page);
        QFETCH(QString, data);
        QCOMPARE(line.options.serverHost, host);
        QCOMPARE(line.options.serverPort, port);
        QCOMPARE(line.options.loginPage, page);
        QCOMPARE(line.options.dataFolder, data);
    }

    // Before the application object has taken out Qt's options, what the game does not know
    // passes; a bad value of its own options does not.
    void qtOptionsPassBeforeQtOnly()
    {
        // Qt's application object takes -platform and its value out of the arguments itself, so
        // they are still there in the first stage and would be foreign in the second.
        const QStringList args{"starfreight", "-platform", "offscreen", "--server", "h:9"};
        const TCommandLine before = Parse_command_line(args, TParseStage::BeforeQt);
        QCOMPARE(int(before.outcome), int(TCommandLineOutcome::Run));
        // The server stands behind the unknown option, so this shows that parsing goes on past it.
        QCOMPARE(before.options.serverPort, 9);
        QCOMPARE(int(Parse_command_line(args, TParseStage::AfterQt).outcome), int(TCommandLineOutcome::Error));
        const TCommandLine bad = Parse_command_line({"starfreight", "-platform", "offscreen", "--server", "h:0"}, TParseStage::BeforeQt);
        QCOMPARE(int(bad.outcome), int(TCommandLineOutcome::Error));
        // A missing value for one of the game's own options is an error in the first stage too.
        QCOMPARE(int(Parse_command_line({"starfreight", "--data"}, TParseStage::BeforeQt).outcome), int(TCommandLineOutcome::Error));
    }

    void dataFolderChoice()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString build = tmp.filePath(QStringLiteral("build")), usr = tmp.filePath(QStringLiteral("usr/bin"));
        // Both folders have to exist, because the link in the next line can be matched with the
        // build folder only by resolving real paths.
        QVERIFY(QDir().mkpath(build) && QDir().mkpath(usr));
        QVERIFY(QFile::link(build, tmp.filePath(QStringLiteral("link-to-build"))));
        // These two are never made: the test looks only at which path is chosen.
        const QString appData = tmp.filePath(QStringLiteral("home/.local/share/Starfreight")), work = tmp.filePath(QStringLiteral("work"));

        TGameOptions none;
        TGameOptions given;
        given.dataFolder = QStringLiteral("mine");
        // Here, what names the case in a failure message, program is the folder the game runs
        // from, and path and ownerOnly are the expected choice.
        struct TCase { const char* what; TGameOptions options; QString program; QString path; bool ownerOnly; };
        const TCase cases[] = {
            {"installed: the per-user data folder, owner-only", none, usr, appData, true},
            {"from the build folder: the working folder", none, build, work, false},
            {"the build folder by another path", none, tmp.filePath(QStringLiteral("link-to-build")), work, false},
            {"--data, relative to the working folder", given, usr, work + QStringLiteral("/mine"), false},
            {"--data wins in the build folder too", given, build, work + QStringLiteral("/mine"), false},
        };
        for (const TCase& c : cases) {
            // The build folder, per-user folder and working folder stay the same for all cases;
            // only the options and the program's folder vary. An explicit --data comes first, then
            // the working folder for a program in the build folder, then the per-user folder.
            const TDataFolder f = Choose_data_folder(c.options, c.program, build, appData, work);
            // Both sides are cleaned, so a doubled slash or a dot in the path makes no difference.
            QVERIFY2(QDir::cleanPath(f.path) == QDir::cleanPath(c.path), c.what);
            QVERIFY2(f.ownerOnly == c.ownerOnly, c.what);
        }
    }

    void dataFolderIsMadeOwnerOnlyAndEntered()
    {
        // Kept because each successful Enter_data_folder moves the whole process.
        const QString before = QDir::currentPath();
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QString error;

        // New: made owner-only, whichever way it was chosen, and entered.
        const QString fresh = tmp.filePath(QStringLiteral("a/b/Starfreight"));
        // ownerOnly is false here and two parent folders are missing as well, yet the new folder
        // must still come out as 0700.
        QVERIFY2(Enter_data_folder({fresh, false}, &error), qPrintable(error));
        QCOMPARE(Mode_of(fresh), 0700);
        // The current path is reported with links resolved, so the expected one is resolved too,
        // in case the temporary folder lies behind a link.
        QCOMPARE(QDir::currentPath(), QFileInfo(fresh).canonicalFilePath());

        // An existing per-user folder that others can read is closed; a folder given with
        // --data keeps what its owner chose.
        const QString open1 = tmp.filePath(QStringLiteral("open1")), open2 = tmp.filePath(QStringLiteral("open2"));
        QVERIFY(QDir().mkpath(open1) && QDir().mkpath(open2));
        // Sets the modes outright, so that the starting point does not depend on the umask.
        QVERIFY(::chmod(QFile::encodeName(open1).constData(), 0755) == 0 && ::chmod(QFile::encodeName(open2).constData(), 0755) == 0);
        // With ownerOnly set, an existing folder goes from 0755 to 0700; with it unset, the second
        // folder stays at 0755.
        QVERIFY(Enter_data_folder({open1, true}, &error));
        QCOMPARE(Mode_of(open1), 0700);
        QVERIFY(Enter_data_folder({open2, false}, &error));
        QCOMPARE(Mode_of(open2), 0755);

        // A file in the folder's place: a clear error, and the working folder stays.
        const QString file = tmp.filePath(QStringLiteral("plain-file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // This is open2, the last folder entered with success, and both failing calls below must
        // leave the process there.
        const QString here = QDir::currentPath();
        QVERIFY(!Enter_data_folder({file, true}, &error));
        QVERIFY2(error.contains(QStringLiteral("is not a folder")), qPrintable(error));
        // Nothing can be made below a plain file, so this fails while making the folder, whereas
        // the call before fails because the path exists as something else.
        QVERIFY(!Enter_data_folder({file + QStringLiteral("/below"), false}, &error));
        QVERIFY2(error.contains(QStringLiteral("cannot make the folder")), qPrintable(error));
        QCOMPARE(QDir::currentPath(), here);
        // Leaves the temporary folder before tmp removes it at the end of the function.
        QVERIFY(QDir::setCurrent(before));
    }
};

// A core application is enough, as nothing here opens a window; the -platform arguments are only
// data for the parser.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
