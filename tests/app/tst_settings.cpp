// The settings file, the login token and the login cookie.
#include "base/game_errors.h"
#include "base/game_functions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Checks how settings are stored in an ini file and how a device identifier travels through the
// login token and cookie. Make_login_token puts a new identifier in DeviceUniqueID,
// Random_prefixed_base64 wraps it as a cookie, Write_setting stores that and Cookie_device_id
// recovers it. The file and DeviceUniqueID outlive a single test, so both are cleared before each
// one. This helper returns no bytes for a file it cannot open, so a missing file looks like an
// empty one.
QByteArray File_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void Write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed check here returns only from this helper. The calling test is marked as failed but
    // runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString home_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        home_ = QDir::currentPath();
    }
    void init()
    {
        QVERIFY(QDir::setCurrent(dir_.path()));
        QFile::remove(Settings_file_path());
        DeviceUniqueID.clear();
    }
    // Leaves the temporary directory before it is removed along with the test object.
    void cleanupTestCase() { QDir::setCurrent(home_); }

    void missingFileReadsDefaults()
    {
        QCOMPARE(Read_setting("LoginCookie", "ID", ""), QString());
        QCOMPARE(Read_setting("LoginCookie", "ID", "fallback"), QStringLiteral("fallback"));
        // Having no settings file is a normal state: the identifier is empty and no error is
        // raised.
        QVERIFY(Cookie_device_id().isEmpty());
    }

    void writeThenReadIsPlainIni()
    {
        QVERIFY(Write_setting("LoginCookie", "ID", "abc=="));
        QCOMPARE(Read_setting("LoginCookie", "ID", ""), QStringLiteral("abc=="));
        // Compares raw bytes: no blanks around the first equals sign, no quotes and no escapes.
        // The value itself ends in "==", so a line has to be split at its first equals sign only.
        QCOMPARE(File_bytes(Settings_file_path()), QByteArray("[LoginCookie]\nID=abc==\n"));
        QVERIFY(Write_setting("LoginCookie", "ID", "second"));
        // Writing the same key again replaces its line; a second ID line would show up here.
        QCOMPARE(File_bytes(Settings_file_path()), QByteArray("[LoginCookie]\nID=second\n"));
    }

    void settingsFileIsOwnerOnly()
    {
        QVERIFY(Write_setting("LoginCookie", "ID", "secret"));
        const auto perms = QFile::permissions(Settings_file_path());
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(perms & QFileDevice::WriteOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    }

    void sectionsAndKeysIgnoreCase_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << QByteArray("[CurrentPlayer]\nUsername=Ann\n") << "CurrentPlayer" << "Username" << "Ann";
        QTest::newRow("other case") << QByteArray("[currentplayer]\nUSERNAME=Ann\n") << "CurrentPlayer" << "Username" << "Ann";
        // Blanks are dropped around the header, inside its brackets, and around key and value, and
        // the carriage return of a Windows line ending goes too.
        QTest::newRow("blanks around") << QByteArray("  [ CurrentPlayer ]  \r\n  Username =  Ann  \r\n") << "CurrentPlayer" << "Username" << "Ann";
        // The surrounding quotes are removed, while the blank inside them stays.
        QTest::newRow("quoted value") << QByteArray("[CurrentPlayer]\nUsername=\"Ann B\"\n") << "CurrentPlayer" << "Username" << "Ann B";
        // A key belongs to the nearest header above it, so an empty section yields the default
        // even when another section has the key.
        QTest::newRow("key in another section") << QByteArray("[Other]\nUsername=Bob\n[CurrentPlayer]\n") << "CurrentPlayer" << "Username" << "";
        // Lines that are neither header nor key are skipped and do not end the section: Username
        // is found although such a line stands between it and its header.
        QTest::newRow("junk lines around") << QByteArray("\x01\x02garbage\n;comment\n[CurrentPlayer]\nnot a key line\nUsername=Ann\n\xff\xfe\n")
                                           << "CurrentPlayer" << "Username" << "Ann";
        // The explicit length keeps the zero bytes in the data. Without it the array would end at
        // the first of them, after 8 bytes.
        QTest::newRow("not ini at all") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0binary", 18) << "CurrentPlayer" << "Username" << "";
        QTest::newRow("utf-8 name") << QByteArray("[CurrentPlayer]\nUsername=Zo\xC3\xAB\n") << "CurrentPlayer" << "Username" << QString::fromUtf8("Zo\xC3\xAB");
    }
    void sectionsAndKeysIgnoreCase()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        Write_file(Settings_file_path(), file);
        QCOMPARE(Read_setting(section, key, ""), expected);
    }

    void writeKeepsOtherLines()
    {
        Write_file(Settings_file_path(), "; my notes\n[CurrentPlayer]\nUsername=Ann\n\n[logincookie]\nid=old\nOther=1\n[Tail]\nX=2\n");
        // The existing section matches without regard to case, so no second one is added. Its
        // header keeps its spelling, the key line is rewritten as "ID=new", and comments, blank
        // lines and neighbours stay byte for byte.
        QVERIFY(Write_setting("LoginCookie", "ID", "new"));
        QCOMPARE(File_bytes(Settings_file_path()),
                 QByteArray("; my notes\n[CurrentPlayer]\nUsername=Ann\n\n[logincookie]\nID=new\nOther=1\n[Tail]\nX=2\n"));
        QVERIFY(Write_setting("Tail", "Y", "3"));
        // CurrentPlayer is not the last section, so the new key has to be inserted in the middle
        // of the file; appended at the end, it would belong to Tail.
        QVERIFY(Write_setting("CurrentPlayer", "Level", "9"));
        QCOMPARE(Read_setting("tail", "y", ""), QStringLiteral("3"));
        QCOMPARE(Read_setting("CurrentPlayer", "Username", ""), QStringLiteral("Ann"));
        QCOMPARE(Read_setting("CurrentPlayer", "Level", ""), QStringLiteral("9"));
        QCOMPARE(Read_setting("LoginCookie", "Other", ""), QStringLiteral("1"));
    }

    void failedWriteNamesTheFile()
    {
        // A folder in the way of the file makes every write fail.
        QVERIFY(QDir().mkpath(Settings_file_path()));
        try {
            Write_setting("LoginCookie", "ID", "x");
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("settings.ini")), qPrintable(e.Message()));
        }
        // QFile::remove in the setup does not delete a folder, so it has to go here or later
        // writes would fail as well.
        QDir().rmdir(Settings_file_path());
    }

    void randomString()
    {
        const QString alphabet = QString::fromLatin1(Random_alphabet);
        QCOMPARE(alphabet.size(), 67);
        const QString s = Random_string(2000);
        QCOMPARE(s.size(), 2000);
        QSet<QChar> used;
        for (QChar c : s) {
            QVERIFY(alphabet.contains(c));
            used.insert(c);
        }
        // With 2000 draws from 67 characters, each is expected about 30 times. Up to six may be
        // absent, far more than chance would leave out.
        QVERIFY(used.size() > 60); // draws cover the alphabet
        QVERIFY(Random_string(0).isEmpty());
    }

    void loginToken()
    {
        const QString token = Make_login_token();
        // "WINDOWS@" and the 36-character identifier make 44 bytes, which base64 turns into 60
        // characters; a prefix of 15 brings the token to 75.
        QCOMPARE(token.size(), 75);
        QCOMPARE(DeviceUniqueID.size(), 36);
        // 44 bytes are 14 groups of three and two left over, so the padding is exactly one equals
        // sign.
        QVERIFY(token.endsWith(QLatin1Char('=')) && !token.endsWith(QStringLiteral("==")));
        const QString decoded = QString::fromUtf8(QByteArray::fromBase64(token.mid(15).toLatin1()));
        QCOMPARE(decoded, QStringLiteral("WINDOWS@") + DeviceUniqueID);

        const QString firstId = DeviceUniqueID;
        const QString second = Make_login_token();
        QVERIFY(second != token);
        // Every call replaces the identifier, so a token matches DeviceUniqueID only until the
        // next one is made.
        QVERIFY(DeviceUniqueID != firstId);
    }

    void cookieRoundTrip()
    {
        Make_login_token();
        const QString cookie = Random_prefixed_base64(DeviceUniqueID, true, 10);
        // 36 bytes divide evenly by three and give 48 characters without padding, plus the prefix
        // of 10.
        QCOMPARE(cookie.size(), 58);
        QVERIFY(!cookie.contains(QLatin1Char('=')));
        QVERIFY(Write_setting("LoginCookie", "ID", cookie));
        QCOMPARE(Cookie_device_id(), DeviceUniqueID);
        // The prefix carries no meaning: any ten characters give the same identifier.
        QVERIFY(Write_setting("LoginCookie", "ID", QStringLiteral("**********") + cookie.mid(10)));
        QCOMPARE(Cookie_device_id(), DeviceUniqueID);
        // With the flag false no prefix is added, although a length of 10 is passed: the result is
        // the plain base64 of "abc".
        QCOMPARE(Random_prefixed_base64(QStringLiteral("abc"), false, 10), QStringLiteral("YWJj"));
    }

    void shortCookies_data()
    {
        QTest::addColumn<QString>("cookie");
        // The prefix takes up all ten characters, so nothing is left to decode and the identifier
        // is empty.
        QTest::newRow("exactly ten") << "0123456789";
        QTest::newRow("fewer") << "0123";
        // Long enough to have a body, but the body is only padding and decodes to no bytes.
        QTest::newRow("prefix and nothing decodable") << "0123456789====";
    }
    void shortCookies()
    {
        QFETCH(QString, cookie);
        QVERIFY(Write_setting("LoginCookie", "ID", cookie));
        QVERIFY(Cookie_device_id().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
