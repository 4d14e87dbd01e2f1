// Dependencies run one way: app wires everything; the screens, the job board and the delivery
// game sit below it; the protocol below them; the model below the protocol; the base under
// all. The delivery frame is one of the board's games and may lean on the board. The game's
// simulation (shmup/game_*) stands beside the model: it sees no frame and no connection. A
// lower folder that includes a higher one fails here, naming the file and the line.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What the files of a place may include, by the first folder of the included path.
QStringList Allowed_for(const QString& file)
{
    const QString folder = file.section(QLatin1Char('/'), 0, 0);
    const QString name = file.section(QLatin1Char('/'), -1);
    if (folder == QLatin1String("base"))
        return {QStringLiteral("base")};
    if (folder == QLatin1String("model"))
        return {QStringLiteral("base"), QStringLiteral("model")};
    if (folder == QLatin1String("net"))
        return {QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("net")};
    if (folder == QLatin1String("screens"))
        return {QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("net"), QStringLiteral("screens")};
    if (folder == QLatin1String("jobs"))
        return {QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("net"), QStringLiteral("jobs")};
    if (folder == QLatin1String("shmup")) {
        if (name.startsWith(QLatin1String("game_")))
            return {QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("shmup/game_")};
        return {QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("net"), QStringLiteral("jobs"), QStringLiteral("shmup")};
    }
    if (folder == QLatin1String("server"))
        return {QStringLiteral("base"), QStringLiteral("server")};
    return {}; // app, tests and tools may include anything
}

bool Restricted(const QString& file)
{
    static const QStringList places{QStringLiteral("base"), QStringLiteral("model"), QStringLiteral("net"), QStringLiteral("screens"),
                                    QStringLiteral("jobs"), QStringLiteral("shmup"), QStringLiteral("server")};
    return places.contains(file.section(QLatin1Char('/'), 0, 0));
}

// The includes of a file that break the rule, as "file:line: included".
QStringList Breaches(const QString& file, const QString& text)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"]+)\")"));
    QStringList found;
    if (!Restricted(file))
        return found;
    const QStringList allowed = Allowed_for(file);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = include.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const QString path = m.captured(1);
        if (!path.contains(QLatin1Char('/')))
            continue; // a file of its own folder, or generated beside it
        const bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const QString& a) {
            return a.endsWith(QLatin1Char('_')) ? path.startsWith(a) : path.startsWith(a + QLatin1Char('/'));
        });
        if (!ok)
            found << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(path);
    }
    return found;
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule itself, on made-up files.
    void rule_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("included");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("model uses the base") << "model/game_items.cpp" << "base/game_random.h" << true;
        QTest::newRow("model reaches up to a screen") << "model/game_avatar.cpp" << "screens/Frame_Lounge.h" << false;
        QTest::newRow("net reaches up to the board") << "net/Sockets_Data.cpp" << "jobs/Frame_Jobs.h" << false;
        QTest::newRow("net reaches up to the window") << "net/Sockets_Data.cpp" << "app/MainUnit.h" << false;
        QTest::newRow("a screen uses the protocol") << "screens/Frame_Chat.h" << "net/Sockets_Data.h" << true;
        QTest::newRow("the board makes the delivery game") << "jobs/Frame_Jobs.cpp" << "shmup/Frame_ShipDelivery2.h" << false;
        QTest::newRow("the delivery game leans on the board") << "shmup/Frame_ShipDelivery2.h" << "jobs/mini_game_frame.h" << true;
        QTest::newRow("the simulation sees a frame") << "shmup/game_shmup_layers.h" << "shmup/Frame_ShipDelivery2.h" << false;
        QTest::newRow("the simulation sees the protocol") << "shmup/game_shmup.cpp" << "net/Sockets_Data.h" << false;
        QTest::newRow("the simulation uses its own parts") << "shmup/game_shmup.cpp" << "shmup/game_shmup_layers.h" << true;
        QTest::newRow("the base reaches into the model") << "base/game_functions.h" << "model/game_items.h" << false;
        QTest::newRow("the server uses the base") << "server/server_hub.cpp" << "base/json_writer.h" << true;
        QTest::newRow("the server uses the client's protocol") << "server/server_hub.cpp" << "net/Sockets_Data.h" << false;
        QTest::newRow("app wires everything") << "app/startup.cpp" << "shmup/Frame_ShipDelivery2.h" << true;
    }
    void rule()
    {
        QFETCH(QString, file);
        QFETCH(QString, included);
        QFETCH(bool, allowed);
        const QString text = QStringLiteral("// a file\n#include <QString>\n#include \"%1\"\n").arg(included);
        const QStringList breaches = Breaches(file, text);
        QCOMPARE(breaches.isEmpty(), allowed);
        if (!allowed)
            QCOMPARE(breaches, QStringList{QStringLiteral("%1:3: %2").arg(file, included)});
    }

    // Every source file of the game and its server.
    void sourcesKeepTheDirection()
    {
        const QDir root(QStringLiteral(STARFREIGHT_SOURCE_DIR));
        QStringList breaches;
        int read = 0;
        for (const char* place : {"base", "model", "net", "screens", "jobs", "shmup", "server", "app"}) {
            QDirIterator it(root.filePath(QString::fromLatin1(place)), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
                breaches << Breaches(root.relativeFilePath(path), QString::fromUtf8(f.readAll()));
                ++read;
            }
        }
        QVERIFY2(read > 60, "the source tree was not found");
        QVERIFY2(breaches.isEmpty(), qPrintable(QStringLiteral("includes against the direction:\n") + breaches.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
