// The server's pure pieces: login token decoding, query and form decoding, HTML escaping and
// the shape checks of incoming player objects.
#include "server/server_protocol.h"

#include <QtTest>

using namespace sfserver;

namespace {

const QString Guid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

QString Token_for(const QString& prefix, const QString& text)
{
    return prefix + QString::fromLatin1(text.toUtf8().toBase64());
}

} // namespace

class TestServerProtocol : public QObject {
    Q_OBJECT

private slots:
    void decodeToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("platform");

        const QString good = Token_for(QStringLiteral("0aZ+-/*_9876543"), QStringLiteral("WINDOWS@") + Guid);
        QTest::newRow("client form, 75 characters") << good << true << "WINDOWS";
        QTest::newRow("android platform") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("ANDROID@") + Guid) << true << "ANDROID";
        QTest::newRow("lower-case guid") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("WINDOWS@") + Guid.toLower()) << true << "WINDOWS";
        QString blanks = good;
        blanks.replace(QLatin1Char('+'), QLatin1Char(' '));
        QTest::newRow("plus arrived as blank") << blanks << true << "WINDOWS";
        QTest::newRow("empty") << QString() << false << "";
        QTest::newRow("prefix only") << QStringLiteral("ABCDEFGHIJKLMNO") << false << "";
        QTest::newRow("prefix char outside alphabet") << Token_for(QStringLiteral("ABCDEFGHIJKLMN!"), QStringLiteral("WINDOWS@") + Guid) << false << "";
        QTest::newRow("short prefix") << Token_for(QStringLiteral("ABCDEFGHIJKLMN"), QStringLiteral("WINDOWS@") + Guid) << false << "";
        QTest::newRow("unknown platform") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("LINUX@") + Guid) << false << "";
        QTest::newRow("no at sign") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("WINDOWS") + Guid) << false << "";
        QTest::newRow("not a guid") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("WINDOWS@not-a-guid")) << false << "";
        QTest::newRow("guid with braces") << Token_for(QStringLiteral("ABCDEFGHIJKLMNO"), QStringLiteral("WINDOWS@{") + Guid + "}") << false << "";
        QTest::newRow("broken base64") << QStringLiteral("ABCDEFGHIJKLMNO") + QStringLiteral("V0lORE9XU0A$$$") << false << "";
        QTest::newRow("padding missing") << good.chopped(1) << false << "";
        QTest::newRow("html in token") << QStringLiteral("<script>alert(1)</script>") << false << "";
        QTest::newRow("very long") << good + QString(300, QLatin1Char('A')) << false << "";
    }

    void decodeToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QFETCH(QString, platform);
        const auto decoded = Decode_login_token(token);
        QCOMPARE(decoded.has_value(), valid);
        if (valid) {
            QCOMPARE(decoded->platform, platform);
            QCOMPARE(decoded->deviceId.toUpper(), Guid);
        }
    }

    void queryValueKeepsPlusAndDecodesPercent()
    {
        QCOMPARE(Query_value("unique_id=a%2Bb%2Fc%3D", "unique_id").value(), QStringLiteral("a+b/c="));
        QCOMPARE(Query_value("x=1&unique_id=a+b/c=", "unique_id").value(), QStringLiteral("a+b/c="));
        QCOMPARE(Query_value("unique_id=", "unique_id").value(), QString());
        QVERIFY(!Query_value("other=1", "unique_id").has_value());
    }

    void formDecodesPlusAsBlank()
    {
        const auto form = Parse_form("session=ab12&wallet=0x%2B1+2&action=generate&wallet=second");
        QCOMPARE(form.value("session"), QStringLiteral("ab12"));
        QCOMPARE(form.value("wallet"), QStringLiteral("0x+1 2")); // the first of a repeated key counts
        QCOMPARE(form.value("action"), QStringLiteral("generate"));
        QVERIFY(Parse_form("").isEmpty());
    }

    void htmlEscape()
    {
        QCOMPARE(Html_escape(QStringLiteral("<a href=\"x\">'&'</a>")),
                 QStringLiteral("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
        QVERIFY(!Html_escape(QStringLiteral("a\x01" "b")).contains(QChar(1)));
    }

    void wallets_data()
    {
        QTest::addColumn<QString>("wallet");
        QTest::addColumn<bool>("valid");
        QTest::newRow("eth-like") << "0x52908400098527886E0F7030069857D2E4169EE7" << true;
        QTest::newRow("short word") << "dev12345" << true;
        QTest::newRow("too short") << "abc1234" << false;
        QTest::newRow("too long") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("blank inside") << "0x1234 5678" << false;
        QTest::newRow("markup") << "<b>0x12345678</b>" << false;
        QTest::newRow("quote") << "0x1234\"5678" << false;
        QTest::newRow("non-ascii letter") << QStringLiteral("0x12345678\u00E9") << false;
    }

    void wallets()
    {
        QFETCH(QString, wallet);
        QFETCH(bool, valid);
        QCOMPARE(Is_wallet(wallet), valid);
    }

    void newDevWalletsAreValidAndDifferent()
    {
        const QString a = New_dev_wallet(), b = New_dev_wallet();
        QVERIFY(Is_wallet(a));
        QCOMPARE(a.size(), 42);
        QVERIFY(a.startsWith("0x"));
        QVERIFY(a != b);
    }

    void deviceKeyIsNotTheIdentifier()
    {
        const QByteArray key = Device_key(Guid);
        QCOMPARE(key.size(), 64);
        QVERIFY(!key.contains(Guid.toLatin1()));
        QCOMPARE(key, Device_key(Guid));
        QVERIFY(key != Device_key(Guid.toLower()));
    }

    void playerObjects_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        const QString inv = QStringLiteral(R"("inventory":{"inventoryID":"","items":{"items":[[-1,"",null]],"count":0,"growThreshold":3,"keyCollection":null,"valueCollection":null},"max_items":3})");
        QTest::newRow("client form") << QStringLiteral(R"({"playerID":"%1","userName":"Ann","avatar":{"color":-65536},"position":[[12,34.5],12,34.5],%2,"assets":null})").arg(Guid, inv) << true;
        QTest::newRow("minimal") << QStringLiteral(R"({"playerID":"p1","position":[[0,0],0,0]})") << true;
        QTest::newRow("null avatar and inventory") << QStringLiteral(R"({"playerID":"p1","avatar":null,"position":[[0,0],0,0],"inventory":null})") << true;
        QTest::newRow("not an object") << QStringLiteral("[1,2]") << false;
        QTest::newRow("no playerID") << QStringLiteral(R"({"position":[[0,0],0,0]})") << false;
        QTest::newRow("empty playerID") << QStringLiteral(R"({"playerID":"","position":[[0,0],0,0]})") << false;
        QTest::newRow("numeric playerID") << QStringLiteral(R"({"playerID":5,"position":[[0,0],0,0]})") << false;
        QTest::newRow("long playerID") << QStringLiteral(R"({"playerID":"%1","position":[[0,0],0,0]})").arg(QString(65, 'x')) << false;
        QTest::newRow("two-element position") << QStringLiteral(R"({"playerID":"p1","position":[[1,2],3]})") << false;
        QTest::newRow("position of text") << QStringLiteral(R"({"playerID":"p1","position":[["1","2"],1,2]})") << false;
        QTest::newRow("name not text") << QStringLiteral(R"({"playerID":"p1","userName":7,"position":[[0,0],0,0]})") << false;
        QTest::newRow("avatar a number") << QStringLiteral(R"({"playerID":"p1","avatar":3,"position":[[0,0],0,0]})") << false;
    }

    void playerObjects()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        const TJson value = TJson::parse(json.toStdString(), nullptr, false);
        QCOMPARE(Is_player_object(value), valid);
    }

    void envelopesAreExactAndAscii()
    {
        TJson data = TJson::object();
        data["Credit"] = 1500;
        QCOMPARE(Envelope("UpdateUserCredit", data), QByteArray(R"({"cmdType":"UpdateUserCredit","data":{"Credit":1500}})"));
        TJson player = TJson::object();
        player["playerID"] = "p";
        player["userName"] = "Zo\xC3\xA9/";
        QCOMPARE(Envelope_with_destination("PlayerMovingToArea", "Void", player),
                 QByteArray(R"({"cmdType":"PlayerMovingToArea","destination":"Void","data":{"playerID":"p","userName":"Zo\u00E9\/"}})"));
    }

    void int32Check()
    {
        QVERIFY(Is_int32(TJson(5)));
        QVERIFY(Is_int32(TJson(-2147483648LL)));
        QVERIFY(!Is_int32(TJson(2147483648LL)));
        QVERIFY(!Is_int32(TJson(18446744073709551615ULL)));
        QVERIFY(!Is_int32(TJson(1.5)));
        QVERIFY(!Is_int32(TJson("5")));
    }

    void userNames()
    {
        QVERIFY(Is_user_name(QStringLiteral("Ann")));
        QVERIFY(Is_user_name(QString()));
        QVERIFY(Is_user_name(QStringLiteral("Zo\u00E9 the pilot")));
        QVERIFY(!Is_user_name(QString(41, QLatin1Char('a'))));
        QVERIFY(!Is_user_name(QStringLiteral("a\nb")));
    }
};

QTEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_server_protocol.moc"
