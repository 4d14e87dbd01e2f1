// The player robot: plays the real game from outside, as a person at the machine would.
//
// It starts the dev game server and the game executable (in a private network namespace when
// one can be made, so that the fixed ports are free), and then uses only what a person has:
// the X display's mouse and keyboard (xdotool), the pixels on the screen, a browser for the
// wallet sign-in, and the server's own records. Nothing inside the game is called.
//
// The robot signs in through the login page in headless Chromium, renames the player, enters
// the lounge and moves with the joystick, chats, and wins one job of each small kind from the
// job board, closing every "Job complete" box with a click and reading the new balance in the
// top bar. It then flies the first stages of a delivery by dragging the ship. A second client
// on its own connection watches the lounge and the chat as another player would.
//
// Twice the server is killed and started again on the same ports with the same records: once
// while the game plays on, which must find its way back by itself, and once with a job won
// while the server is down and the game closed before it could report it, which the game
// started again must report and be paid for once.
//
// Pictures of every step are kept in the build folder (grabs/robot).
#include "child_process.h"
#include "desk.h"
#include "top_bar.h"

#include "model/game_playerdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(Q_OS_LINUX)
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const QString Robot_name = QStringLiteral("Robo Pilot");
const QString Chat_line = QStringLiteral("hello from the robot");
const QRgb Top_bar = qRgb(0x3B, 0xB3, 0xFE);

// A network namespace of the robot's own, with only its loopback: the server can listen on the
// game's fixed ports whatever else runs on the machine, and nothing leaves it. Must run before
// any thread starts. False when the system does not allow it (the robot then uses 127.0.0.1).
bool Enter_private_network()
{
#if defined(Q_OS_LINUX)
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the right to do it directly, a user namespace grants it.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        const auto write = [](const char* path, const QByteArray& text) {
            QFile f(QString::fromLatin1(path));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        write("/proc/self/setgroups", "deny");
        if (!write("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1")
            || !write("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
            return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
#else
    return false;
#endif
}

bool Private_network = false;

QJsonObject Parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject Data_of(const QJsonObject& message)
{
    return message.value(QStringLiteral("data")).toObject();
}

struct TJobOffer {
    int id = 0;
    QString gameType;
    qint64 reward = 0;
};

// Where the player's ship is drawn in a picture of the delivery game: the cyan sprite. The
// engine flame is cyan too but hangs below the ship's centre, so the nose (the topmost cyan
// row of a solid patch) and the mean column of the cyan pixels near it place the ship.
struct TShipSeen {
    bool found = false;
    double x = 0;
    int nose = 0;
};

bool Cyan(QRgb c)
{
    return qGreen(c) > 150 && qBlue(c) > 170 && qRed(c) < 120;
}

// The robot flies low, in the lower part of the view. Packages have cyan centres too, but small
// ones, and a planet's seas are far wider than the ship: the ship is the topmost cyan shape of
// a ship's size there.
TShipSeen Find_ship(const QImage& shot, int fromY = 330)
{
    TShipSeen seen;
    const int w = shot.width(), h = shot.height() - fromY;
    if (h <= 0)
        return seen;
    // The cyan shapes, each pixel marked with its shape's number.
    std::vector<int> blob(size_t(w) * h, -1);
    std::vector<QPoint> stack;
    QSet<int> shipSized;
    int blobs = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (blob[size_t(y) * w + x] >= 0 || !Cyan(shot.pixel(x, y + fromY)))
                continue;
            const int id = blobs++;
            int count = 0;
            QRect box(x, y, 1, 1);
            stack.assign(1, QPoint(x, y));
            blob[size_t(y) * w + x] = id;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++count;
                box |= QRect(p, QSize(1, 1));
                // Neighbours up to two pixels away: the sprite's dark seams do not split it.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const QPoint q = p + QPoint(dx, dy);
                        if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h)
                            continue;
                        int& mark = blob[size_t(q.y()) * w + q.x()];
                        if (mark < 0 && Cyan(shot.pixel(q.x(), q.y() + fromY))) {
                            mark = id;
                            stack.push_back(q);
                        }
                    }
            }
            if (count >= 60 && box.width() <= 80 && box.height() <= 110)
                shipSized.insert(id);
        }
    // The nose: the first row with a cyan pixel of the ship that has cyan below it (a lone
    // pixel may be a star).
    int top = -1, noseX = 0;
    for (int y = 0; y < h && top < 0; ++y)
        for (int x = 0; x < w; ++x) {
            if (!shipSized.contains(blob[size_t(y) * w + x]))
                continue;
            int n = 0;
            for (int dy = 0; dy <= 3 && y + dy < h; ++dy)
                n += Cyan(shot.pixel(x, y + dy + fromY));
            if (n >= 3) {
                top = y;
                noseX = x;
                break;
            }
        }
    if (top < 0)
        return seen;
    // The centre of the nose and wings: the cyan of the ship's first 40 rows.
    const int ship = blob[size_t(top) * w + noseX];
    double sum = 0;
    int count = 0;
    for (int y = top; y < qMin(h, top + 40); ++y)
        for (int x = 0; x < w; ++x)
            if (blob[size_t(y) * w + x] == ship) {
                sum += x;
                ++count;
            }
    if (count < 30)
        return seen;
    seen.found = true;
    seen.x = sum / count;
    seen.nose = top + fromY;
    return seen;
}

// Things the ship should not fly into: lit pixels that are neither the ship nor the black sky,
// counted in a column band above the ship.
int Obstacles(const QImage& shot, int centreX, int fromY, int toY)
{
    int n = 0;
    for (int y = qMax(60, fromY); y < toY; y += 2)
        for (int x = qMax(0, centreX - 28); x < qMin(shot.width(), centreX + 28); x += 2) {
            const QRgb c = shot.pixel(x, y);
            if (Brightness(c) > 70 && !Cyan(c))
                ++n;
        }
    return n;
}

} // namespace

// Waits for what the robot expects to see; when it does not come, the screen as it was is
// kept beside the step pictures, and the test stops with the message.
#define ROBOT_EXPECT(waited, message)                                                                      \
    do {                                                                                                  \
        if (!(waited)) {                                                                                  \
            Save(QStringLiteral("failed"));                                                               \
            Report_game_gone();                                                                           \
            QFAIL(message);                                                                               \
        }                                                                                                 \
    } while (false)

// A step of several checks: the test stops at the first that fails.
#define ROBOT_STEP(call)                                                                                   \
    do {                                                                                                  \
        call;                                                                                             \
        if (QTest::currentTestFailed())                                                                   \
            return;                                                                                       \
    } while (false)

class TestPlayerRobot : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    QProcess server_;
    QProcess game_;
    TDesk desk_;
    QString wallet_;
    QString playerId_;
    int step_ = 0;
    bool failed_ = false; // some step failed

    // The second player: its own connection, in the lounge, subscribed to the job board.
    QWebSocket other_;
    QStringList otherReceived_;
    TPlayerData otherPlayer_;
    // The server closes connections silent for a minute: the second player pings, as the game
    // does. While it watches, a lost connection is opened again, and it enters the lounge and
    // subscribes to the board again, as a player's game would.
    QTimer otherPing_;
    QTimer otherRetry_;
    bool watching_ = false;
    int otherConnections_ = 0;

    // The top bar's text drawn by the same toolkit in a window of the robot's own, to compare
    // with what the game's top bar shows.
    TReferenceBar reference_;

    QString Dir(const char* name) const { return root_.filePath(QString::fromLatin1(name)); }

    // A game that is no longer running explains a screen that shows nothing.
    void Report_game_gone() const
    {
        if (game_.state() != QProcess::NotRunning)
            return;
        if (game_.exitStatus() == QProcess::CrashExit)
            qWarning("the game is gone: it crashed");
        else
            qWarning("the game is gone: it ended with exit code %d", game_.exitCode());
    }

    void Save(const QString& what)
    {
        QDir().mkpath(QStringLiteral(STARFREIGHT_GRAB_DIR "/robot"));
        desk_.Shot().save(QStringLiteral(STARFREIGHT_GRAB_DIR "/robot/%1-%2.png").arg(++step_, 2, 10, QLatin1Char('0')).arg(what));
    }

    QList<QJsonObject> Other_got(const QString& type) const
    {
        QList<QJsonObject> out;
        for (const QString& t : otherReceived_) {
            const QJsonObject o = Parse(t);
            if (o.value(QStringLiteral("cmdType")).toString() == type)
                out << o;
        }
        return out;
    }

    // The second player got this chat line from the robot.
    bool Other_heard(const QString& line) const
    {
        for (const QJsonObject& m : Other_got(QStringLiteral("NewChatMessage")))
            if (Data_of(m).value(QStringLiteral("msg")).toString() == line
                && Data_of(m).value(QStringLiteral("senderName")).toString() == Robot_name)
                return true;
        return false;
    }

    // The job board as the server last sent it.
    QList<TJobOffer> Board() const
    {
        const QList<QJsonObject> lists = Other_got(QStringLiteral("JobList"));
        QList<TJobOffer> jobs;
        if (lists.isEmpty())
            return jobs;
        for (const QJsonValue v : lists.last().value(QStringLiteral("data")).toArray()) {
            const QJsonObject o = v.toObject();
            jobs.append({o.value(QStringLiteral("jobID")).toInt(), o.value(QStringLiteral("gameType")).toString(),
                         o.value(QStringLiteral("reward")).toInteger()});
        }
        return jobs;
    }

    // What the server stored for the robot's account.
    struct TAccountRow {
        bool found = false;
        QString name;
        qint64 credits = 0;
        int paidJobs = 0;
    };
    TAccountRow Account() const
    {
        TAccountRow row;
        const QString connection = QStringLiteral("robot-read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QDir(Dir("server")).filePath(QStringLiteral("starfreight.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT a.user_name, a.credits, (SELECT COUNT(*) FROM jobs j WHERE j.paid_to = a.id)"
                                         " FROM accounts a WHERE a.wallet = ?"));
                q.addBindValue(wallet_);
                if (q.exec() && q.next()) {
                    row.found = true;
                    row.name = q.value(0).toString();
                    row.credits = q.value(1).toLongLong();
                    row.paidJobs = q.value(2).toInt();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return row;
    }

    // ---- Reading the screen ----------------------------------------------------------------

    QImage Reference_bar(const QString& text) { return reference_.Drawing(text); }
    static int Bar_difference(const QImage& shot, const QImage& reference) { return TReferenceBar::Difference(shot, reference); }

    // True once the top bar reads "Credit: " and the amount: it matches that drawing, and
    // matches the drawing of the amount before clearly worse, so the comparison tells them apart.
    bool Bar_shows_credit(qint64 credits, qint64 before, int timeoutMs)
    {
        const QImage want = Reference_bar(QStringLiteral("Credit: %1").arg(credits));
        const QImage old = Reference_bar(QStringLiteral("Credit: %1").arg(before));
        int best = INT_MAX;
        const bool seen = Wait_for(
            [&] {
                const QImage shot = desk_.Shot();
                const int d = Bar_difference(shot, want);
                best = qMin(best, d);
                // Two amounts may differ in one narrow glyph only (180 and 185): a few pixels.
                return d <= 4 && (credits == before || Bar_difference(shot, old) >= d + 3);
            },
            timeoutMs);
        if (!seen) {
            qWarning("top bar does not read \"Credit: %lld\" (closest: %d pixels differ)", credits, best);
            Save(QStringLiteral("failed-credit"));
            want.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/robot/failed-credit-expected.png"));
        }
        return seen;
    }

    // The standard message box: the white panel in the middle of the dimmed window.
    static bool Box_shown(const QImage& shot)
    {
        return Near(shot.pixel(40, 300), qRgb(255, 255, 255), 6) && Near(shot.pixel(280, 300), qRgb(255, 255, 255), 6)
               && Brightness(shot.pixel(8, 300)) < 200 && Brightness(shot.pixel(312, 560)) < 200;
    }

    // The box's OK button, found below the text: a light grey run near the middle.
    static std::optional<QPoint> Box_ok(const QImage& shot)
    {
        int first = -1, last = -1;
        for (int y = 300; y < 480; ++y) {
            // Beside the label: the button's own colour, plain or pressed.
            const QRgb c = shot.pixel(122, y);
            const bool button = Near(c, qRgb(0xE0, 0xE0, 0xE0), 14) || Near(c, qRgb(0xD0, 0xD0, 0xD0), 14);
            if (button && first < 0)
                first = y;
            if (button)
                last = y;
            else if (first >= 0 && y - last > 4)
                break;
        }
        if (first < 0 || last - first < 16)
            return std::nullopt;
        return QPoint(160, (first + last) / 2);
    }

    // Waits for the "Job complete" box and closes it with a click on its OK.
    void Close_box_with_a_click(const QString& what, int timeoutMs)
    {
        ROBOT_EXPECT(Wait_for([&] { return Box_shown(desk_.Shot()); }, timeoutMs), "no message box");
        QTest::qWait(300); // faded in
        Save(what + QStringLiteral("-box"));
        const std::optional<QPoint> ok = Box_ok(desk_.Shot());
        QVERIFY2(ok, "no OK button on the box");
        QVERIFY(desk_.Click(*ok));
        ROBOT_EXPECT(Wait_for([&] { return !Box_shown(desk_.Shot()); }, 5000), "the box stays after a click on its OK");
    }

    bool Board_shown(const QImage& shot) const
    {
        // The first card's Accept button, read at its fill's corner, clear of its word.
        return Near(shot.pixel(160, 5), Top_bar, 10) && Near(shot.pixel(214, 68), Top_bar, 40) && Near(shot.pixel(5, 79), qRgb(255, 255, 255), 4);
    }

    void Open_board()
    {
        QVERIFY(desk_.Drag(QPoint(3, 300), QPoint(290, 300)));
        ROBOT_EXPECT(Wait_for([&] { return Board_shown(desk_.Shot()); }, 5000), "the job board did not open");
        QTest::qWait(300);
    }

    void Close_board()
    {
        // A swipe to the left over the board's title bar.
        QVERIFY(desk_.Drag(QPoint(260, 24), QPoint(40, 24)));
        ROBOT_EXPECT(Wait_for([&] { return !Board_shown(desk_.Shot()); }, 5000), "the job board did not close");
        QTest::qWait(400);
    }

    // Accepts the first job of the kind on the board; the card's row follows the server's list.
    TJobOffer Accept(const QString& gameType)
    {
        TJobOffer job;
        int row = -1;
        Wait_for(
            [&] {
                const QList<TJobOffer> jobs = Board();
                for (int i = 0; i < jobs.size(); ++i)
                    if (jobs[i].gameType == gameType) {
                        row = i;
                        job = jobs[i];
                        return true;
                    }
                return false;
            },
            10000);
        if (row < 0)
            return job;
        desk_.Click(QPoint(249, 79 + 50 * row));
        return job;
    }

    // The board after a paid job: the box is closed, the board is back, the balance has grown
    // by exactly the reward in the server's records and in the top bar.
    void Check_paid(const TJobOffer& job, qint64 before, const QString& what)
    {
        ROBOT_EXPECT(Wait_for([&] { return Board_shown(desk_.Shot()); }, 5000), "the board did not come back");
        ROBOT_EXPECT(Wait_for([&] { return Account().credits == before + job.reward; }, 10000),
                 qPrintable(QStringLiteral("the server paid %1, not %2").arg(Account().credits - before).arg(job.reward)));
        ROBOT_STEP(Close_board());
        QVERIFY(Bar_shows_credit(before + job.reward, before, 10000));
        Save(what + QStringLiteral("-paid"));
    }

    // The game has opened the login page (its `opened`-th): the browser signs in there with
    // the robot's wallet.
    void Sign_in_in_the_browser(int opened)
    {
        QString url;
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         QFile f(Dir("opened.txt"));
                         if (!f.open(QIODevice::ReadOnly))
                             return false;
                         const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                         if (lines.size() <= opened)
                             return false;
                         url = lines.at(opened).trimmed();
                         return true;
                     },
                     10000),
                 "the game opened no login page");
        Save(QStringLiteral("waiting-for-wallet"));
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:8022/?unique_id=")));

        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(browser);
        browser.start(QStringLiteral(STARFREIGHT_PYTHON3),
                      {QStringLiteral(STARFREIGHT_SIGN_IN_SCRIPT), QStringLiteral("--url"), url, QStringLiteral("--wallet"), wallet_});
        QVERIFY(browser.waitForStarted(10000));
        QVERIFY(Wait_for([&] { return browser.state() == QProcess::NotRunning; }, 90000));
        const QString page = QString::fromUtf8(browser.readAll());
        QVERIFY2(browser.exitCode() == 0, qPrintable(page));
    }

    // Keys typed into the game window, one after another, as a hand types them.
    void Keys(const QStringList& keys)
    {
        for (const QString& k : keys) {
            QVERIFY2(desk_.Key(k), qPrintable(k));
            QTest::qWait(150);
        }
    }

    // ---- The processes ---------------------------------------------------------------------

    // The server on the game's fixed ports, with the data folder of the whole run: started
    // again after a kill, it has every account and job it had.
    void Start_server()
    {
        server_.start(QStringLiteral(STARFREIGHT_SERVER_EXE),
                      {QStringLiteral("--data"), Dir("server"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QStringLiteral("2022"), QStringLiteral("--http-port"), QStringLiteral("8022"),
                       QStringLiteral("--dev-wallets")});
        QVERIFY(server_.waitForStarted(10000));
        QString said;
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         said += QString::fromUtf8(server_.readAll());
                         return said.contains(QStringLiteral("login page on")) || server_.state() == QProcess::NotRunning;
                     },
                     20000)
                     && server_.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the server did not start (ports 2022 and 8022 must be free): ") + said));
    }

    // The server dies at once, as on a crash or a pulled plug: no goodbye to anyone.
    void Kill_server()
    {
        server_.kill();
        QVERIFY(server_.waitForFinished(10000));
        server_.readAll();
    }

    // The game in its working folder (the same one every time: its settings and files stay),
    // with the robot's browser stand-in first on the path; its window found on the display.
    void Start_game(const char* folder = "game")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), Dir("bin") + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        game_.setProcessEnvironment(env);
        QVERIFY(QDir(root_.path()).mkpath(QString::fromLatin1(folder)));
        game_.setWorkingDirectory(Dir(folder));
        game_.setProcessChannelMode(QProcess::MergedChannels);
        game_.setStandardOutputFile(Dir("game.log"), QIODevice::Append);
        End_with_test(game_);
        // STARFREIGHT_ROBOT_GDB=1: the game runs under gdb, and a crash's backtraces end up in
        // the game's output (printed with STARFREIGHT_ROBOT_LOG=1 or on a failure).
        if (qEnvironmentVariableIsSet("STARFREIGHT_ROBOT_GDB"))
            game_.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("run"), QStringLiteral("-ex"),
                                                QStringLiteral("thread apply all bt"), QStringLiteral("--args"), QStringLiteral(STARFREIGHT_GAME_EXE)});
        else
            game_.start(QStringLiteral(STARFREIGHT_GAME_EXE), {});
        QVERIFY(game_.waitForStarted(10000));
        QVERIFY2(desk_.Find_window(QStringLiteral("Starfreight"), 20000), "the game window did not appear");
        QTest::qWait(1500); // the home screen is drawn
    }

    // ---- The server's records, written while it is down --------------------------------------

    // Runs one statement on the server's data file; only while the server is not running.
    bool Write_server_records(const QString& statement, const QVariantList& values)
    {
        if (server_.state() != QProcess::NotRunning)
            return false;
        bool done = false;
        const QString connection = QStringLiteral("robot-write");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QDir(Dir("server")).filePath(QStringLiteral("starfreight.sqlite")));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(statement);
                for (const QVariant& v : values)
                    q.addBindValue(v);
                done = q.exec() && q.numRowsAffected() == 1;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return done;
    }

    // One value from the server's records, or an invalid one.
    QVariant Server_record(const QString& query, const QVariantList& values) const
    {
        QVariant out;
        const QString connection = QStringLiteral("robot-read-one");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QDir(Dir("server")).filePath(QStringLiteral("starfreight.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(query);
                for (const QVariant& v : values)
                    q.addBindValue(v);
                if (q.exec() && q.next())
                    out = q.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return out;
    }

    // The server stored the robot's account as the taker of the job.
    bool Acceptance_recorded(int jobId) const
    {
        return Server_record(QStringLiteral("SELECT COUNT(*) FROM acceptances c JOIN accounts a ON a.id = c.account_id"
                                            " WHERE c.job_id = ? AND a.wallet = ?"),
                             {jobId, wallet_})
                   .toInt()
               == 1;
    }

    // The wallet the job was paid to, and its status: "paid <wallet>", or the status alone.
    QString Job_record(int jobId) const
    {
        return Server_record(QStringLiteral("SELECT j.status || COALESCE(' ' || a.wallet, '') FROM jobs j"
                                            " LEFT JOIN accounts a ON a.id = j.paid_to WHERE j.id = ?"),
                             {jobId})
            .toString();
    }

    // ---- The second player's view of the robot ----------------------------------------------

    // Since message `from`, the second player has seen the robot's player in the lounge: it
    // came in, the server listed it there, or it reported a position.
    bool Other_sees_robot_since(qsizetype from) const
    {
        for (qsizetype i = from; i < otherReceived_.size(); ++i) {
            const QJsonObject m = Parse(otherReceived_[i]);
            const QString type = m.value(QStringLiteral("cmdType")).toString();
            if (type == QStringLiteral("PlayersInLounge")) {
                for (const QJsonValue p : m.value(QStringLiteral("data")).toArray())
                    if (p.toObject().value(QStringLiteral("playerID")).toString() == playerId_)
                        return true;
            } else if ((type == QStringLiteral("PlayerMovingToArea") && m.value(QStringLiteral("destination")).toString() == QStringLiteral("Lounge"))
                       || type == QStringLiteral("LoungePlayerPosition")) {
                if (Data_of(m).value(QStringLiteral("playerID")).toString() == playerId_)
                    return true;
            }
        }
        return false;
    }

    // The second player was let back into the lounge since message `from`.
    bool Other_back_in_lounge_since(qsizetype from) const
    {
        for (qsizetype i = from; i < otherReceived_.size(); ++i)
            if (Parse(otherReceived_[i]).value(QStringLiteral("cmdType")).toString() == QStringLiteral("PlayersInLounge"))
                return true;
        return false;
    }

    // The top bar, whole: the balance, and whatever the game shows of its connection there.
    QImage Top_strip(const QImage& shot) const { return shot.copy(0, 0, 320, 49); }

    static int Strip_difference(const QImage& a, const QImage& b)
    {
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 || std::abs(qBlue(p) - qBlue(q)) > 48)
                    ++differ;
            }
        return differ;
    }

    // The game has lost its server: its top bar's connection indicator soon looks different
    // from how it looked connected.
    void Check_bar_shows_offline(const QImage& connected)
    {
        int most = 0;
        Wait_for(
            [&] {
                most = qMax(most, Strip_difference(Top_strip(desk_.Shot()), connected));
                return most > 30;
            },
            8000);
        qInfo("top bar offline: %d pixels differ from the connected bar", most);
        QVERIFY2(most > 30, "the top bar looks the same offline as connected");
    }

    // The robot moves in the lounge with the joystick: the game answers its player's hand
    // whether or not it has a server.
    void Move_with_the_joystick(QPoint by, const QString& what)
    {
        const QImage before = desk_.Shot();
        const QPoint centre(110, 490);
        QVERIFY(desk_.Press(centre));
        QVERIFY(desk_.Glide(centre, centre + by, 8));
        QTest::qWait(900);
        Save(what);
        QVERIFY(desk_.Release());
        QTest::qWait(200);
        // Above the joystick: the floor and the avatars, not the stick itself.
        QVERIFY2(desk_.Shot().copy(0, 60, 320, 360) != before.copy(0, 60, 320, 360), "the lounge did not change");
    }

private Q_SLOTS:
    void cleanup() { failed_ = failed_ || QTest::currentTestFailed(); }

    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed (scripts/install-deps.sh)");
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("chromium is not installed (scripts/install-deps.sh)");
        QVERIFY(root_.isValid());
        QDir(QStringLiteral(STARFREIGHT_GRAB_DIR "/robot")).removeRecursively(); // this run's pictures only
        for (const char* d : {"server", "game", "bin"})
            QVERIFY(QDir(root_.path()).mkpath(QString::fromLatin1(d)));
        qInfo("robot: %s", Private_network ? "private network namespace" : "shared network, 127.0.0.1:2022");

        // The server, on the game's fixed ports.
        server_.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(server_);
        ROBOT_STEP(Start_server());

        // The browser the game opens: it hands the address to the robot, which signs in with
        // headless Chromium.
        QFile opener(Dir("bin") + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(Dir("opened.txt")).toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The second player.
        otherPlayer_.PlayerID = TIdent(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        otherPlayer_.UserName = QStringLiteral("Watcher");
        otherPlayer_.Avatar->Color = 0xFF800080;
        otherPlayer_.Position = TPointF{150, 150};
        connect(&other_, &QWebSocket::textMessageReceived, this, [this](const QString& t) { otherReceived_ << t; });
        connect(&other_, &QWebSocket::connected, this, [this] {
            ++otherConnections_;
            other_.sendTextMessage(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":%1}")
                                       .arg(otherPlayer_.SaveIntoJSON()));
            other_.sendTextMessage(QStringLiteral("{\"cmdType\":\"JobListSubscription\",\"data\":{\"senderID\":\"%1\",\"stamp\":1}}")
                                       .arg(otherPlayer_.PlayerID.Text()));
        });
        otherPing_.setInterval(5000);
        connect(&otherPing_, &QTimer::timeout, this, [this] {
            if (other_.state() == QAbstractSocket::ConnectedState)
                other_.ping();
        });
        otherRetry_.setInterval(500);
        connect(&otherRetry_, &QTimer::timeout, this, [this] {
            if (watching_ && other_.state() == QAbstractSocket::UnconnectedState)
                other_.open(QUrl(QStringLiteral("ws://127.0.0.1:2022/")));
        });
        watching_ = true;
        otherPing_.start();
        otherRetry_.start();
        other_.open(QUrl(QStringLiteral("ws://127.0.0.1:2022/")));
        QVERIFY(Wait_for([&] { return other_.state() == QAbstractSocket::ConnectedState; }, 10000));
        ROBOT_EXPECT(Wait_for([&] { return !Board().isEmpty(); }, 10000), "the server sent no job list");

        // The game, in a working folder of its own.
        ROBOT_STEP(Start_game());

        // The reference bar, away from the game window.
        QVERIFY2(reference_.Show(QStringLiteral(STARFREIGHT_REFERENCE_BAR)), "reference bar");
        Save(QStringLiteral("home"));
        // Signed out, the bar says so; the comparison with the drawing tells the two apart.
        const QImage home = desk_.Shot();
        QVERIFY(Bar_difference(home, Reference_bar(QStringLiteral("Not logged in"))) <= 6);
        QVERIFY(Bar_difference(home, Reference_bar(QStringLiteral("Not logged on"))) > 10);
    }

    void cleanupTestCase()
    {
        reference_.Hide();
        watching_ = false;
        otherPing_.stop();
        otherRetry_.stop();
        other_.close();
        if (game_.state() != QProcess::NotRunning) {
            game_.terminate();
            if (!game_.waitForFinished(10000))
                game_.kill();
            game_.waitForFinished();
        }
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(10000))
                server_.kill();
        }
        if (failed_) {
            // The game's and the server's folders stay for a look (a crashed game leaves its core there).
            root_.setAutoRemove(false);
            qWarning("the robot's folders are kept in %s", qPrintable(root_.path()));
        }
        if (failed_ || qEnvironmentVariableIsSet("STARFREIGHT_ROBOT_LOG")) {
            QFile log(Dir("game.log"));
            if (log.open(QIODevice::ReadOnly))
                qInfo("game output:\n%s", log.readAll().constData());
        }
    }

    void signInWithTheWallet()
    {
        QVERIFY(desk_.Click(QPoint(280, 24))); // "Profile"
        ROBOT_EXPECT(Wait_for([&] { return Brightness(desk_.Shot().pixel(160, 378)) < 80; }, 5000), "no wallet button");
        Save(QStringLiteral("profile"));
        QVERIFY(desk_.Click(QPoint(160, 378))); // "Wallet"
        QVERIFY(desk_.Xdotool(desk_.Move_args(QPoint(160, 590)))); // out of the way
        wallet_ = QStringLiteral("0x") + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(40, QLatin1Char('b'));
        ROBOT_STEP(Sign_in_in_the_browser(0));
        // Signed in: the profile shows the account and its "Edit Profile" button.
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         const QImage s = desk_.Shot();
                         return Brightness(s.pixel(30, 397)) < 90 && Brightness(s.pixel(290, 397)) < 90 && Brightness(s.pixel(160, 110)) > 100;
                     },
                     15000),
                 "the profile does not show the signed-in player");
        QVERIFY(Account().found);
        Save(QStringLiteral("signed-in"));
    }

    void rename()
    {
        QVERIFY(desk_.Click(QPoint(160, 397))); // "Edit Profile"
        QTest::qWait(500);
        QVERIFY(desk_.Click(QPoint(160, 291))); // the name field, filled with the current name
        QVERIFY(desk_.Key(QStringLiteral("ctrl+a")));
        QVERIFY(desk_.Type(Robot_name));
        QTest::qWait(300);
        Save(QStringLiteral("rename"));
        QVERIFY(desk_.Click(QPoint(251, 362))); // "Save"
        ROBOT_EXPECT(Wait_for([&] { return Account().name == Robot_name; }, 10000), qPrintable(Account().name));
        QVERIFY(desk_.Click(QPoint(22, 24))); // back
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(100, 300), qRgb(0xE0, 0xE0, 0xE0), 20); }, 5000), "not back home");
        QVERIFY(Bar_shows_credit(Account().credits, Account().credits, 5000));
        Save(QStringLiteral("home-signed-in"));
    }

    void enterTheLoungeAndMove()
    {
        QVERIFY(desk_.Click(QPoint(160, 325))); // "Lounge"
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(300, 200), qRgb(0x87, 0xCE, 0xFA), 8); }, 5000), "no lounge floor");
        // The other player sees the robot come in, under its new name.
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         for (const QJsonObject& m : Other_got(QStringLiteral("PlayerMovingToArea")))
                             if (m.value(QStringLiteral("destination")).toString() == QStringLiteral("Lounge")
                                 && Data_of(m).value(QStringLiteral("userName")).toString() == Robot_name) {
                                 playerId_ = Data_of(m).value(QStringLiteral("playerID")).toString();
                                 return true;
                             }
                         return false;
                     },
                     10000),
                 "the other player did not see the robot enter the lounge");
        Save(QStringLiteral("lounge"));

        // Up and to the right with the joystick, held for a second.
        const QImage before = desk_.Shot();
        const QPoint centre(110, 490);
        QVERIFY(desk_.Press(centre));
        QVERIFY(desk_.Glide(centre, centre + QPoint(40, -40), 8));
        QTest::qWait(1200);
        Save(QStringLiteral("lounge-moving"));
        QVERIFY(desk_.Release());
        const auto reports = [&] {
            QList<QPointF> at;
            for (const QJsonObject& m : Other_got(QStringLiteral("LoungePlayerPosition")))
                if (Data_of(m).value(QStringLiteral("playerID")).toString() == playerId_) {
                    const QJsonArray p = Data_of(m).value(QStringLiteral("position")).toArray();
                    at << QPointF(p.at(1).toDouble(), p.at(2).toDouble());
                }
            return at;
        };
        ROBOT_EXPECT(Wait_for([&] { return reports().size() >= 3; }, 10000), "the other player saw no move");
        const QList<QPointF> seen = reports();
        QVERIFY2(seen.last().x() > seen.first().x() && seen.last().y() < seen.first().y(),
                 qPrintable(QStringLiteral("moved from (%1, %2) to (%3, %4)").arg(seen.first().x()).arg(seen.first().y()).arg(seen.last().x()).arg(seen.last().y())));
        // And the floor shows it: the picture changed.
        QVERIFY(desk_.Shot() != before);

        // An emoji from the corner drawer: the handle, then the thumbs-up.
        QVERIFY(desk_.Click(QPoint(300, 580)));
        QTest::qWait(400);
        Save(QStringLiteral("lounge-emoji"));
        QVERIFY(desk_.Click(QPoint(284, 420)));
        ROBOT_EXPECT(Wait_for([&] { return Other_heard(QString::fromUtf8("\xF0\x9F\x91\x8D")); }, 10000),
                     "the other player did not get the emoji");
    }

    void chat()
    {
        QVERIFY(desk_.Drag(QPoint(317, 300), QPoint(20, 300))); // swipe from the right edge
        ROBOT_EXPECT(Wait_for([&] { const QImage s = desk_.Shot(); return Near(s.pixel(160, 5), Top_bar, 10) && Near(s.pixel(160, 300), qRgb(255, 255, 255), 4); }, 5000),
                 "the chat did not open");
        QTest::qWait(300);
        const auto inked = [&] {
            const QImage s = desk_.Shot();
            int n = 0;
            for (int y = 55; y < 95; ++y)
                for (int x = 20; x < 300; ++x)
                    n += Brightness(s.pixel(x, y)) < 110;
            return n;
        };
        const int blank = inked();
        QVERIFY(desk_.Click(QPoint(130, 575))); // the message field
        QVERIFY(desk_.Type(Chat_line));
        QVERIFY(desk_.Key(QStringLiteral("Return")));
        ROBOT_EXPECT(Wait_for([&] { return Other_heard(Chat_line); }, 10000), "the other player did not get the chat line");
        // The line comes back into the robot's own log.
        ROBOT_EXPECT(Wait_for([&] { return inked() > blank + 80; }, 5000), "no line in the chat log");
        // A second line, sent with the arrow.
        QVERIFY(desk_.Click(QPoint(130, 575)));
        QVERIFY(desk_.Key(QStringLiteral("ctrl+a")));
        QVERIFY(desk_.Type(QStringLiteral("and the arrow")));
        QVERIFY(desk_.Click(QPoint(296, 570)));
        ROBOT_EXPECT(Wait_for([&] { return Other_heard(QStringLiteral("and the arrow")); }, 10000),
                     "the other player did not get the line sent with the arrow");
        Save(QStringLiteral("chat"));
        QVERIFY(desk_.Drag(QPoint(60, 300), QPoint(300, 300))); // swipe it shut
        // The floor shows again; the robot's own circle, moved up and right, may stand on any one
        // of these spots.
        ROBOT_EXPECT(Wait_for(
                         [&] {
                             const QImage s = desk_.Shot();
                             int floor = 0;
                             for (const QPoint p : {QPoint(300, 200), QPoint(20, 300), QPoint(300, 360), QPoint(160, 380)})
                                 floor += Near(s.pixel(p), qRgb(0x87, 0xCE, 0xFA), 8);
                             return floor >= 3;
                         },
                         5000),
                     "the chat did not close");
        QTest::qWait(500); // the drawer has slid out
    }


    // The server dies in the middle of a session and comes back on the same ports with the
    // same records, while the game keeps running. Nobody touches the game after the restart:
    // it connects again, signs in with its cookie and goes back into the lounge by itself.
    void serverRestartWhilePlaying()
    {
        const qint64 before = Account().credits;
        const QImage connected = Top_strip(desk_.Shot());
        const int otherBefore = otherConnections_;
        ROBOT_STEP(Kill_server());
        ROBOT_EXPECT(Wait_for([&] { return other_.state() != QAbstractSocket::ConnectedState; }, 5000),
                     "the second player did not notice the server go");
        // What the second player hears from here on comes from the server started again.
        const qsizetype mark = otherReceived_.size();
        Save(QStringLiteral("server-down"));
        ROBOT_STEP(Check_bar_shows_offline(connected));
        // Without a server the game still answers the hand: back down and to the left.
        ROBOT_STEP(Move_with_the_joystick(QPoint(-40, 40), QStringLiteral("offline-moving")));
        Save(QStringLiteral("offline"));

        // While the server is down, the account is credited from elsewhere: the game can only
        // learn the new balance from the server's answer to its cookie sign-in.
        const qint64 grant = 250;
        QVERIFY2(Write_server_records(QStringLiteral("UPDATE accounts SET credits = credits + ? WHERE wallet = ?"), {grant, wallet_}),
                 "could not credit the account");
        QCOMPARE(Account().credits, before + grant);

        QElapsedTimer down;
        down.start();
        ROBOT_STEP(Start_server());
        // No input from here on.
        ROBOT_EXPECT(Wait_for([&] { return otherConnections_ > otherBefore && Other_back_in_lounge_since(mark); }, 10000),
                     "the second player did not get back into the lounge");
        // The game's next try comes at most a capped wait (15 s, a fifth more with jitter) later.
        ROBOT_EXPECT(Wait_for([&] { return Other_sees_robot_since(mark); }, 30000),
                     "the second player does not see the robot back in the lounge");
        qInfo("the robot was back in the lounge %lld ms after the server started again", down.elapsed());
        QVERIFY(Bar_shows_credit(before + grant, before, 15000));
        Save(QStringLiteral("reconnected"));
        // The floor is the lounge's still.
        QVERIFY(Near(desk_.Shot().pixel(300, 200), qRgb(0x87, 0xCE, 0xFA), 8) || Near(desk_.Shot().pixel(20, 300), qRgb(0x87, 0xCE, 0xFA), 8));
    }

    void pushTheButton()
    {
        const qint64 before = Account().credits;
        ROBOT_STEP(Open_board());
        Save(QStringLiteral("board"));
        const TJobOffer job = Accept(QStringLiteral("TMG_PushTheButton"));
        QVERIFY(job.id);
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(14, 28), qRgb(0xE4, 0x68, 0x68), 20); }, 5000), "no game");
        QVERIFY(desk_.Click(QPoint(160, 300))); // "Push The Button"
        ROBOT_STEP(Close_box_with_a_click(QStringLiteral("push"), 5000));
        ROBOT_STEP(Check_paid(job, before, QStringLiteral("push")));
    }

    void telescope()
    {
        const qint64 before = Account().credits;
        ROBOT_STEP(Open_board());
        const TJobOffer job = Accept(QStringLiteral("TMG_TelescopeImage"));
        QVERIFY(job.id);
        // "Get Job" works once the picture is cut; the grid then shows.
        const auto cell_centre = [](int i) { return QPoint(65 + 60 * (i % 4), 211 + 60 * (i / 4)); };
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         if (Brightness(desk_.Shot().pixel(cell_centre(0))) < 120 && Brightness(desk_.Shot().pixel(cell_centre(15))) < 120)
                             return true;
                         desk_.Click(QPoint(155, 384));
                         QTest::qWait(300);
                         return false;
                     },
                     15000),
                 "the puzzle did not start");
        QTest::qWait(300);
        Save(QStringLiteral("telescope-scrambled"));

        // Which tile each cell shows: the cell's picture against each tile of the telescope
        // picture (the one the game unpacked; its files lack the first four bytes).
        QFile file(Dir("game") + QStringLiteral("/Assets/telescope/telescope"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QImage picture;
        QVERIFY(picture.loadFromData(QByteArray("\x89PNG", 4) + file.readAll(), "PNG"));
        QList<QImage> tiles;
        for (int t = 0; t < 16; ++t)
            tiles << picture.copy(99 * (t % 4), 99 * (t / 4), 99, 99)
                         .scaled(58, 58, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
        const QImage shot = desk_.Shot();
        QList<int> shows(16, -1);
        for (int i = 0; i < 16; ++i) {
            const QPoint c = cell_centre(i);
            double best = 1e300;
            for (int t = 0; t < 16; ++t) {
                double d = 0;
                for (int y = -20; y < 20; ++y)
                    for (int x = -20; x < 20; ++x) {
                        const QRgb a = shot.pixel(c.x() + x, c.y() + y), b = tiles[t].pixel(29 + x, 29 + y);
                        d += std::pow(qRed(a) - qRed(b), 2) + std::pow(qGreen(a) - qGreen(b), 2) + std::pow(qBlue(a) - qBlue(b), 2);
                    }
                if (d < best) {
                    best = d;
                    shows[i] = t;
                }
            }
        }
        QList<int> sorted = shows;
        std::sort(sorted.begin(), sorted.end());
        for (int t = 0; t < 16; ++t)
            QVERIFY2(sorted[t] == t, "the cells do not show the sixteen tiles");

        // Swap each tile home with two clicks.
        for (int i = 0; i < 16; ++i) {
            if (shows[i] == i)
                continue;
            const int j = int(shows.indexOf(i));
            QVERIFY(desk_.Click(cell_centre(i)));
            QVERIFY(desk_.Click(cell_centre(j)));
            std::swap(shows[i], shows[j]);
            QTest::qWait(150);
        }
        ROBOT_STEP(Close_box_with_a_click(QStringLiteral("telescope"), 5000));
        QTest::qWait(600);
        Save(QStringLiteral("telescope-solved"));
        QVERIFY(desk_.Click(QPoint(35, 36))); // back to the board
        ROBOT_STEP(Check_paid(job, before, QStringLiteral("telescope")));
    }

    void shipLanding()
    {
        const qint64 before = Account().credits;
        ROBOT_STEP(Open_board());
        const TJobOffer job = Accept(QStringLiteral("TMG_ShipLanding"));
        QVERIFY(job.id);
        // "Start" works once the scene is set up; the wind then shows above it.
        const auto wind_text = [&] {
            const QImage s = desk_.Shot();
            if (!Near(s.pixel(14, 28), qRgb(0xE4, 0x68, 0x68), 20)) // the game's "X": not the board's title
                return 0;
            int n = 0;
            for (int y = 8; y < 50; ++y)
                for (int x = 60; x < 200; ++x)
                    n += Brightness(s.pixel(x, y)) < 110;
            return n;
        };
        ROBOT_EXPECT(Wait_for(
                     [&] {
                         if (wind_text() > 20)
                             return true;
                         desk_.Click(QPoint(259, 26));
                         QTest::qWait(300);
                         return false;
                     },
                     15000),
                 "the landing did not start");
        Save(QStringLiteral("landing"));
        // The ship sinks for about twenty seconds; the robot lets the wind carry it.
        ROBOT_STEP(Close_box_with_a_click(QStringLiteral("landing"), 60000));
        ROBOT_STEP(Check_paid(job, before, QStringLiteral("landing")));
    }


    // A job won while the server is down, and the game closed before it could report it:
    // started again once the server is back, the game reports it by itself and is paid once.
    void pendingWinAcrossAGameRestart()
    {
        const qint64 before = Account().credits;
        const int paidBefore = Account().paidJobs;
        ROBOT_STEP(Open_board());
        const TJobOffer job = Accept(QStringLiteral("TMG_PushTheButton"));
        QVERIFY(job.id);
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(14, 28), qRgb(0xE4, 0x68, 0x68), 20); }, 5000), "no game");
        ROBOT_EXPECT(Wait_for([&] { return Acceptance_recorded(job.id); }, 10000), "the server did not record the acceptance");

        ROBOT_STEP(Kill_server());
        QTest::qWait(500);
        QVERIFY(desk_.Click(QPoint(160, 300))); // "Push The Button"
        ROBOT_STEP(Close_box_with_a_click(QStringLiteral("pending"), 5000));
        ROBOT_EXPECT(Wait_for([&] { return Board_shown(desk_.Shot()); }, 5000), "the board did not come back");
        Save(QStringLiteral("pending-won-offline"));

        // The win waits on disk, for the player's eyes only.
        const QString pending = Dir("game") + QStringLiteral("/pending_jobs.json");
        QFile file(pending);
        QVERIFY2(file.exists(), "no pending_jobs.json after a win without a server");
        const QFileDevice::Permissions others = QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther;
        QCOMPARE(file.permissions() & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(QByteArray::number(job.id)), "the pending file does not name the won job");
        file.close();

        // The player closes the game.
        game_.terminate();
        QVERIFY2(game_.waitForFinished(10000), "the game did not end");
        QVERIFY2(QFile::exists(pending), "the pending win went with the game");

        ROBOT_STEP(Start_server());
        QCOMPARE(Account().credits, before); // nothing is paid without the game
        ROBOT_STEP(Start_game());
        Save(QStringLiteral("pending-game-again"));
        // No input from here on: the game signs in with its cookie and reports the win.
        ROBOT_EXPECT(Wait_for([&] { return Account().credits != before; }, 20000), "the pending win was not paid");
        QCOMPARE(Account().credits, before + job.reward);
        QCOMPARE(Job_record(job.id), QStringLiteral("paid ") + wallet_);
        ROBOT_EXPECT(Wait_for([&] { return !QFile::exists(pending); }, 10000), "pending_jobs.json stays after the payment");
        QVERIFY(Bar_shows_credit(before + job.reward, before, 15000));
        Save(QStringLiteral("pending-paid"));
        // Paid once: the balance holds after the game has had time to report it again.
        QTest::qWait(1500);
        QCOMPARE(Account().credits, before + job.reward);
        QCOMPARE(Account().paidJobs, paidBefore + 1);
        // The second player's board is the server's again, without the paid job.
        ROBOT_EXPECT(Wait_for(
                         [&] {
                             const QList<TJobOffer> jobs = Board();
                             return !jobs.isEmpty() && std::none_of(jobs.begin(), jobs.end(), [&](const TJobOffer& j) { return j.id == job.id; });
                         },
                         10000),
                     "the board still offers the paid job");
    }

    void flyADelivery()
    {
        ROBOT_STEP(Open_board());
        const TJobOffer job = Accept(QStringLiteral("TMG_Delivery"));
        QVERIFY(job.id);
        TShipSeen ship;
        ROBOT_EXPECT(Wait_for([&] { return (ship = Find_ship(desk_.Shot())).found; }, 20000), "no ship");
        QTest::qWait(500); // the banner has faded in
        ROBOT_EXPECT(Wait_for([&] { return (ship = Find_ship(desk_.Shot())).found; }, 5000), "the ship is gone");
        Save(QStringLiteral("delivery"));

        // The ship's centre sits a fixed distance below its nose; the pointer grabs it there.
        const auto game_over = [&](const QImage& s) { return Near(s.pixel(160, 300), Top_bar, 10) && Near(s.pixel(40, 300), Top_bar, 10); };
        QPoint hand(qRound(ship.x), ship.nose + 28);
        QVERIFY(desk_.Press(hand));
        int followed = 0, samples = 0, longest = 0, regrips = 0;
        QString misses; // how far the ship ended from where the pointer took it, per move
        QElapsedTimer flight;
        flight.start();
        bool lost = false;
        while (flight.elapsed() < 25000) {
            const QImage s = desk_.Shot();
            if (game_over(s)) {
                lost = true;
                break;
            }
            // Dodge: the column with the least in the way above the ship, nearer ones first.
            int bestX = hand.x(), bestScore = INT_MAX;
            for (int x = 40; x <= 280; x += 20) {
                const int score = Obstacles(s, x, hand.y() - 220, hand.y() + 30) * 4 + std::abs(x - hand.x()) / 10;
                if (score < bestScore) {
                    bestScore = score;
                    bestX = x;
                }
            }
            if (std::abs(bestX - hand.x()) < 20)
                bestX = hand.x() + (hand.x() < 160 ? 60 : -60); // keep moving, to see the ship follow
            const QPoint to(bestX, 440 + (samples % 2) * 30);
            const TShipSeen from = Find_ship(s);
            // A hand that slipped off the ship (a tick came late) takes hold of it again.
            if (from.found && (std::abs(from.x - hand.x()) > 10 || std::abs(from.nose + 28 - hand.y()) > 10)) {
                QVERIFY(desk_.Release());
                hand = QPoint(qRound(from.x), from.nose + 28);
                QVERIFY(desk_.Press(hand));
                ++regrips;
            }
            // About 4 pixels every 16 ms: the ship, which jumps to the pointer on each tick
            // while the pointer stays near it, keeps up even when a tick comes late.
            const int steps = qMax(4, (qAbs(to.x() - hand.x()) + qAbs(to.y() - hand.y())) / 4);
            QVERIFY(desk_.Glide(hand, to, steps));
            QTest::qWait(120);
            const QImage after = desk_.Shot();
            const TShipSeen now = Find_ship(after);
            if (game_over(after)) {
                lost = true;
                break;
            }
            if (from.found && now.found) {
                ++samples;
                const double dx = now.x - from.x, dy = now.nose - from.nose;
                const QPoint moved = to - hand;
                const double miss = qMax(std::abs(dx - moved.x()), std::abs(dy - moved.y()));
                misses += QString::number(miss, 'f', 1) + QLatin1Char(' ');
                if (miss <= 2) {
                    ++followed;
                    longest = qMax(longest, qAbs(moved.x()));
                }
            }
            hand = to;
            if (samples % 4 == 0)
                Save(QStringLiteral("delivery-flying"));
        }
        QVERIFY(desk_.Release());
        Save(lost ? QStringLiteral("delivery-lost") : QStringLiteral("delivery-flown"));
        qInfo("delivery: the ship followed the pointer within 2 px %d times out of %d (longest sideways move %d px, %d new grips)%s; "
              "misses: %s",
              followed, samples, longest, regrips, lost ? "; then it was destroyed" : "", qPrintable(misses));
        QVERIFY2(samples >= 3, "too few moves to judge");
        QVERIFY2(followed >= 3 && followed * 10 >= samples * 6, "the ship does not follow the pointer");
        QVERIFY(longest >= 40);
        if (lost) {
            // The end dialog takes the click back to the board.
            QTest::qWait(300);
            QVERIFY(desk_.Click(QPoint(160, 300)));
            ROBOT_EXPECT(Wait_for([&] { return Board_shown(desk_.Shot()); }, 5000), "the end dialog did not lead back to the board");
        }
    }

    // The round again with the keyboard only, in a game started afresh without a cookie: sign
    // in, a chat line, a job won and its box closed. The pointer only rests on an empty spot.
    void keyboardOnly()
    {
        game_.terminate();
        QVERIFY2(game_.waitForFinished(10000), "the game did not end");
        ROBOT_STEP(Start_game("game-keys"));
        QVERIFY(desk_.Xdotool(desk_.Move_args(QPoint(160, 470))));
        // There is no window manager on the robot's desk to give the new window the keys.
        QVERIFY(desk_.Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), desk_.window}));
        QVERIFY(Bar_difference(desk_.Shot(), Reference_bar(QStringLiteral("Not logged in"))) <= 6);
        const qint64 before = Account().credits;

        // "Lounge", the connection indicator, then "Profile".
        ROBOT_STEP(Keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")}));
        Save(QStringLiteral("keys-profile-focused"));
        ROBOT_STEP(Keys({QStringLiteral("Return")}));
        ROBOT_EXPECT(Wait_for([&] { return Brightness(desk_.Shot().pixel(160, 378)) < 80; }, 5000), "Enter on Profile did not open it");
        // The back arrow, then "Wallet".
        ROBOT_STEP(Keys({QStringLiteral("Tab"), QStringLiteral("Tab")}));
        Save(QStringLiteral("keys-wallet-focused"));
        ROBOT_STEP(Keys({QStringLiteral("Return")}));
        ROBOT_STEP(Sign_in_in_the_browser(1));
        ROBOT_EXPECT(Wait_for(
                         [&] {
                             const QImage s = desk_.Shot();
                             return Brightness(s.pixel(30, 397)) < 90 && Brightness(s.pixel(290, 397)) < 90;
                         },
                         15000),
                     "the profile does not show the player signed in by keys");
        Save(QStringLiteral("keys-signed-in"));
        ROBOT_STEP(Keys({QStringLiteral("Escape")}));
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(100, 300), qRgb(0xE0, 0xE0, 0xE0), 20); }, 5000), "Escape did not leave the profile");
        QVERIFY(Bar_shows_credit(before, before, 10000));

        // Ctrl+K opens the chat with its message field ready for the line.
        const QString line = QStringLiteral("typed without a mouse");
        ROBOT_STEP(Keys({QStringLiteral("ctrl+k")}));
        ROBOT_EXPECT(Wait_for([&] { const QImage s = desk_.Shot(); return Near(s.pixel(160, 5), Top_bar, 10) && Near(s.pixel(160, 300), qRgb(255, 255, 255), 4); }, 5000),
                     "Ctrl+K did not open the chat");
        QTest::qWait(300);
        QVERIFY(desk_.Type(line));
        ROBOT_STEP(Keys({QStringLiteral("Return")}));
        ROBOT_EXPECT(Wait_for([&] { return Other_heard(line); }, 10000), "the other player did not get the typed line");
        Save(QStringLiteral("keys-chat"));
        ROBOT_STEP(Keys({QStringLiteral("Escape")}));
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(100, 300), qRgb(0xE0, 0xE0, 0xE0), 20); }, 5000), "Escape did not close the chat");

        // Ctrl+J opens the board; Tab walks its Accept buttons from the top.
        ROBOT_STEP(Keys({QStringLiteral("ctrl+j")}));
        ROBOT_EXPECT(Wait_for([&] { return Board_shown(desk_.Shot()); }, 5000), "Ctrl+J did not open the board");
        QTest::qWait(300);
        TJobOffer job;
        int row = -1;
        const QList<TJobOffer> jobs = Board();
        for (int i = 0; i < jobs.size() && row < 0; ++i)
            if (jobs[i].gameType == QStringLiteral("TMG_PushTheButton")) {
                row = i;
                job = jobs[i];
            }
        QVERIFY2(row >= 0, "no push-the-button job on the board");
        for (int i = 0; i <= row; ++i)
            ROBOT_STEP(Keys({QStringLiteral("Tab")}));
        Save(QStringLiteral("keys-accept-focused"));
        ROBOT_STEP(Keys({QStringLiteral("Return")}));
        ROBOT_EXPECT(Wait_for([&] { return Near(desk_.Shot().pixel(14, 28), qRgb(0xE4, 0x68, 0x68), 20); }, 5000), "Enter on Accept started no game");
        // "Push The Button" comes first in the game; Enter pushes it, and Enter closes the box.
        ROBOT_STEP(Keys({QStringLiteral("Tab"), QStringLiteral("Return")}));
        ROBOT_EXPECT(Wait_for([&] { return Box_shown(desk_.Shot()); }, 5000), "no message box after the push");
        QTest::qWait(300);
        Save(QStringLiteral("keys-box"));
        ROBOT_STEP(Keys({QStringLiteral("Return")}));
        ROBOT_EXPECT(Wait_for([&] { return !Box_shown(desk_.Shot()) && Board_shown(desk_.Shot()); }, 5000), "Enter did not close the box");
        ROBOT_EXPECT(Wait_for([&] { return Account().credits == before + job.reward; }, 10000),
                     qPrintable(QStringLiteral("the server paid %1, not %2").arg(Account().credits - before).arg(job.reward)));
        ROBOT_STEP(Keys({QStringLiteral("Escape")}));
        ROBOT_EXPECT(Wait_for([&] { return !Board_shown(desk_.Shot()); }, 5000), "Escape did not close the board");
        QVERIFY(Bar_shows_credit(before + job.reward, before, 10000));
        Save(QStringLiteral("keys-paid"));
    }
};

int main(int argc, char** argv)
{
    Private_network = Enter_private_network();
    QGuiApplication app(argc, argv);
    TestPlayerRobot test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_robot.moc"
