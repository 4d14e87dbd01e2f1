// The installed packages as a player and an operator get them: the installed dev server, and
// the installed game started the way its menu entry starts it, in a home folder of its own.
// It reaches its home screen, keeps its files in the per-user data folder (owner-only) and
// signs in with the cookie kept there. scripts/package-check.sh runs it once the packages are
// installed, with STARFREIGHT_INSTALLED_BIN naming their folder (/usr/bin); without that it
// has nothing to test and skips.
//
// STARFREIGHT_MAPS_OUT, when set, names a folder that gets the files each program had mapped
// while it ran (game.txt, server.txt): the package check finds their packages among the
// declared dependencies.
#include "base/game_functions.h"
#include "desk.h"
#include "server/server_test_client.h"
#include "top_bar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

int Mode_of(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The files a running process has mapped: its program, the libraries and plugins it loaded,
// the fonts and data it reads.
QStringList Mapped_files(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash >= 0)
            files.insert(QString::fromLocal8Bit(line.mid(slash + 1)).trimmed().remove(QStringLiteral(" (deleted)")));
    }
    QStringList sorted = files.values();
    sorted.sort();
    return sorted;
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
}

} // namespace

class TestInstalledGame : public QObject
{
    Q_OBJECT

    QString bin_;
    QTemporaryDir root_;
    QProcess server_;
    QProcess game_;
    quint16 wsPort_ = 0;
    quint16 httpPort_ = 0;
    TDesk desk_;
    TReferenceBar bar_;

    QString Dir(const char* name) const { return root_.filePath(QString::fromLatin1(name)); }
    // Where an installed game keeps its files for a player whose home is Dir("home").
    QString Data_folder() const { return Dir("home") + QStringLiteral("/.local/share/Starfreight"); }

    void Save_maps(const char* name, qint64 pid) const
    {
        const QString out = qEnvironmentVariable("STARFREIGHT_MAPS_OUT");
        if (out.isEmpty())
            return;
        QDir().mkpath(out);
        QFile f(QDir(out).filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(Mapped_files(pid).join(QLatin1Char('\n')).toLocal8Bit() + '\n');
    }

    // The game as its menu entry starts it (only the server's address added), for a player
    // whose home folder is Dir("home"), from a working folder it must leave alone.
    void Start_game()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Dir("home"));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        game_.setProcessEnvironment(env);
        game_.setWorkingDirectory(Dir("elsewhere"));
        game_.setProcessChannelMode(QProcess::MergedChannels);
        game_.start(bin_ + QStringLiteral("/starfreight"),
                    {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(wsPort_), QStringLiteral("--login-page"),
                     QStringLiteral("http://127.0.0.1:%1").arg(httpPort_)});
        QVERIFY(game_.waitForStarted(10000));
        QVERIFY2(desk_.Find_window(QStringLiteral("Starfreight"), 20000), "the installed game's window did not appear");
    }

    // The top bar reads the text, and reads it clearly better than the other one.
    bool Bar_reads(const QString& text, const QString& notText, int timeoutMs)
    {
        const QImage want = bar_.Drawing(text), other = bar_.Drawing(notText);
        int best = INT_MAX;
        const bool seen = Wait_for(
            [&] {
                const QImage shot = desk_.Shot();
                const int d = TReferenceBar::Difference(shot, want);
                best = qMin(best, d);
                return d <= 6 && TReferenceBar::Difference(shot, other) > d + 10;
            },
            timeoutMs);
        if (!seen) {
            desk_.Shot().save(QStringLiteral(STARFREIGHT_GRAB_DIR "/installed-failed.png"));
            qWarning("the top bar does not read \"%s\" (closest: %d pixels differ); game output:\n%s", qPrintable(text), best,
                     game_.readAll().constData());
        }
        return seen;
    }

private slots:
    void initTestCase()
    {
        bin_ = qEnvironmentVariable("STARFREIGHT_INSTALLED_BIN");
        if (bin_.isEmpty())
            QSKIP("STARFREIGHT_INSTALLED_BIN is not set: no installed packages to test (scripts/package-check.sh)");
        QVERIFY2(QFileInfo(bin_ + QStringLiteral("/starfreight")).isExecutable(), "the game is not installed");
        QVERIFY2(QFileInfo(bin_ + QStringLiteral("/starfreight-server")).isExecutable(), "the server is not installed");
        QVERIFY(root_.isValid());
        for (const char* d : {"home", "elsewhere", "server"})
            QVERIFY(QDir(root_.path()).mkpath(QString::fromLatin1(d)));

        // The installed server on free ports; it says which.
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(bin_ + QStringLiteral("/starfreight-server"),
                      {QStringLiteral("--data"), Dir("server"), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--dev-wallets")});
        QVERIFY(server_.waitForStarted(10000));
        QString said;
        const QRegularExpression game(QStringLiteral("game on ws://127\\.0\\.0\\.1:(\\d+)/")),
            page(QStringLiteral("login page on http://127\\.0\\.0\\.1:(\\d+)/"));
        QVERIFY2(Wait_for(
                     [&] {
                         said += QString::fromLocal8Bit(server_.readAll());
                         return game.match(said).hasMatch() && page.match(said).hasMatch();
                     },
                     10000),
                 qPrintable(said));
        wsPort_ = quint16(game.match(said).captured(1).toUInt());
        httpPort_ = quint16(page.match(said).captured(1).toUInt());

        QVERIFY2(bar_.Show(QStringLiteral(STARFREIGHT_REFERENCE_BAR)), "reference bar");
    }

    void cleanupTestCase()
    {
        bar_.Hide();
        Stop(game_);
        Stop(server_);
    }

    void firstStartMakesAnOwnerOnlyDataFolder()
    {
        QVERIFY(!QFileInfo::exists(Data_folder()));
        Start_game();
        // The home screen, signed out.
        QVERIFY(Bar_reads(QStringLiteral("Not logged in"), QStringLiteral("Credit: 100"), 20000));
        desk_.Shot().save(QStringLiteral(STARFREIGHT_GRAB_DIR "/installed-home.png"));
        QCOMPARE(Mode_of(Data_folder()), 0700);
        QVERIFY(QFileInfo(Data_folder() + QStringLiteral("/Assets")).isDir());
        QVERIFY2(QDir(Dir("elsewhere")).isEmpty(), "the game wrote into its working folder");
        Save_maps("game.txt", game_.processId());
        Stop(game_);
    }

    void signsInWithItsCookieAgainstTheInstalledServer()
    {
        // An account and a device made through the installed server's own login page, as a
        // game that waits for a sign-in makes them.
        TTestClient waiting(wsPort_);
        QVERIFY(waiting.Is_open());
        waiting.Send(msg::Login_subscription());
        TPageClient page(httpPort_);
        const QString device = New_device_id();
        const QString wallet = QStringLiteral("0x") + QString(40, QLatin1Char('7'));
        int status = 0;
        QVERIFY(Wait_for(
            [&] {
                status = page.Sign_in(page.Open(Login_token(device)), wallet).status;
                return status == 200;
            },
            5000));
        QVERIFY(waiting.Take("UserLogin").has_value());
        // What the account holds, as the server tells the game.
        waiting.Send(msg::User_data(wallet));
        const auto data = waiting.Take("UserData");
        QVERIFY(data.has_value());
        const qint64 credit = (*data)["data"]["Credit"].get<qint64>();

        // The cookie, in the game's own form, where the installed game keeps it; the game
        // signs in with it at start.
        QFile settings(Data_folder() + QStringLiteral("/settings.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[LoginCookie]\nID=" + Random_prefixed_base64(device, true, 10).toLatin1() + "\n");
        settings.close();
        Start_game();
        QVERIFY(Bar_reads(QStringLiteral("Credit: %1").arg(credit), QStringLiteral("Not logged in"), 20000));
        desk_.Shot().save(QStringLiteral(STARFREIGHT_GRAB_DIR "/installed-signed-in.png"));
        QVERIFY2(QDir(Dir("elsewhere")).isEmpty(), "the game wrote into its working folder");
        Save_maps("server.txt", server_.processId());
        Stop(game_);
    }
};

QTEST_MAIN(TestInstalledGame)
#include "tst_installed_game.moc"
