// The wallet proof of the login page: hashes and addresses against known values, signatures
// made here with libsecp256k1's signing, the checks of a signed sign-in message one refusal at
// a time, and the page itself: a nonce signs in once, old accounts keep their address, and a
// flood of page loads from one network address leaves other people's open pages alone.
#include "server/game_server.h"
#include "server/login_page.h"
#include "server/server_hub.h"
#include "server/server_protocol.h"
#include "server/wallet_proof.h"
#include "server_test_client.h"
#include "wallet_test_keys.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace sfserver;
using namespace wallet_test;

namespace {

// The host and port the tests sign in to. It goes into the messages, the proof rules and the Host
// of the page requests alike, so a test that leaves it alone never meets a domain refusal.
const QString Domain = QStringLiteral("127.0.0.1:8022");
// 2024-05-01T12:00:00Z
constexpr qint64 Noon_ms = 1714564800000;
// The 64-bit type carries over into products such as 24 * 60 * Minute_ms, which gives 86,400,000.
constexpr qint64 Minute_ms = 60'000;

// Builds a message that meets the rules set up in checkRefusesEachFault, so a test can spoil one
// field and know which refusal belongs to it. The address is derived from the key, so a signature
// by the same key fits the message.
TSignInMessage Message_for(const QByteArray& key, const QString& nonce, qint64 issuedMs, qint64 lifetimeMs = 10 * Minute_ms)
{
    TSignInMessage m;
    m.domain = Domain;
    m.address = Checksum_address(Address_of_key(key));
    m.statement = QString::fromLatin1(Sign_in_statement);
    m.uri = QStringLiteral("http://") + Domain + QLatin1Char('/');
    m.version = QString::fromLatin1(Sign_in_version);
    m.chainId = QString::fromLatin1(Sign_in_chain_id);
    m.nonce = nonce;
    m.issuedAt = Rfc3339_utc(issuedMs);
    m.expirationTime = Rfc3339_utc(issuedMs + lifetimeMs);
    return m;
}

// Drops the first two characters without looking at them, and fromHex skips what is not hex, so
// this is for text known to be good. Broken signature texts have to go to Check_sign_in directly.
QByteArray Signature_bytes(const QString& hex)
{
    return QByteArray::fromHex(hex.mid(2).toLatin1());
}

// The inverse of Signature_bytes: 65 bytes become "0x" and 130 lower-case digits, 132 characters
// in all.
QString Signature_hex(const QByteArray& bytes)
{
    return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
}

// The connections' side of the hub: keeps what was sent to each.
class TRecordingSink : public THubSink {
public:
    // Texts are kept in the order they were sent and are not cleared between steps, so the counts
    // the tests compare cover the fixture's whole life.
    void Send(TConnId id, const QString& text) override { sent.append({id, text}); }
    // Dropped, so a login that went out as a broadcast would not show up in User_logins.
    void Broadcast(const QString&, TConnId, bool, qint64) override {}
    void Close(TConnId) override {}

    // The "UserLogin"s sent, as their data objects.
    QList<TJson> User_logins() const
    {
        // Goes through the kept texts anew at each call. Parsing runs with exceptions off: a text
        // that is not JSON gives a discarded value, which is no object and is passed over.
        QList<TJson> out;
        for (const auto& [id, text] : sent) {
            const TJson m = TJson::parse(text.toStdString(), nullptr, false);
            if (m.is_object() && m.value("cmdType", std::string()) == "UserLogin")
                out.append(m["data"]);
        }
        return out;
    }

    QList<QPair<TConnId, QString>> sent;
};

// The device id travels as base64 of "WINDOWS@" and the id, behind a fixed prefix. Both parts can
// hold '+' and '/', so callers must percent-encode the token before it goes into a query.
QString Token_for(const QString& deviceId)
{
    return QStringLiteral("Ab3+-/*_zZ09xyQ") + QString::fromLatin1(QStringLiteral("WINDOWS@%1").arg(deviceId).toUtf8().toBase64());
}

// A random id for each call, so pages opened in one test belong to different devices. The tests
// compare the id they get back exactly, upper case included.
QString New_device()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// One opened page: its status, its body and the values the page hands its script.
struct TOpenedPage {
    // The text fields stay empty when the page shows no proof element, as on a refusal without a
    // form.
    int status = 0;
    QString body;
    QString nonce, domain, uri, issuedAt, expiry;
};

// The login page on an in-process hub and store, driven through Handle as the HTTP server
// does, with clocks the test moves.
struct TPageFixture {
    // The order of these members matters: the hub is built from the store and the sink, and the
    // page from the hub. Destruction runs the other way, so the folder is removed last, after the
    // store that was opened in it is gone.
    QTemporaryDir dir;
    TServerStore store;
    TRecordingSink sink;
    TServerHub hub{store, sink};
    TLoginPage page{hub};
    // This clock drives the hub and the age of open pages, while the wall clock below drives the
    // times written in messages. Keeping them apart lets a test expire a message while its page is
    // still open.
    qint64 clock = 0;
    qint64 wall = Noon_ms;
    TConnId nextConn = 1;

    // Must succeed before any other call on the fixture. The clock functions capture this object,
    // so it may not be copied or moved afterwards.
    bool Start()
    {
        QString error;
        if (!dir.isValid() || !store.Open(dir.path(), &error) || !hub.Start())
            return false;
        hub.Set_clock([this] { return clock; });
        page.Set_clock([this] { return clock; });
        page.Set_wall_clock([this] { return wall; });
        return true;
    }

    // A game on the network address that waits for a sign-in.
    TConnId Waiting_game(const QHostAddress& peer)
    {
        // The hub has to hear of the connection before its subscription text arrives. Tests give
        // the game the same network address as the browser that will sign in.
        const TConnId id = nextConn++;
        hub.Connected(id, peer);
        hub.Text_received(id, QStringLiteral("{\"cmdType\":\"UserLoginSubscription\"}"));
        return id;
    }

    // Loads the page for a device and reads back what it hands its script. The Host given here is
    // what the page names itself by, so it decides the domain and URI in the result.
    TOpenedPage Open(const QString& deviceId, const QHostAddress& peer, const QString& host = Domain)
    {
        // Without the encoding, a '+' in the token could be read as a blank.
        const QByteArray query = "unique_id=" + QUrl::toPercentEncoding(Token_for(deviceId));
        const THttpReply r = page.Handle("GET", QStringLiteral("/"), query, {}, {peer, host.toLatin1()});
        TOpenedPage p;
        p.status = r.status;
        p.body = QString::fromUtf8(r.body);
        // Looks only inside the tag that has id "proof", since [^>]* cannot cross its end, and
        // expects the id ahead of the wanted attribute. A missing attribute gives an empty string,
        // not an error.
        auto attribute = [&p](const char* name) {
            const QRegularExpression re(QStringLiteral("id=\"proof\"[^>]* %1=\"([^\"]*)\"").arg(QLatin1String(name)));
            const auto m = re.match(p.body);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        p.nonce = attribute("data-nonce");
        p.domain = attribute("data-domain");
        p.uri = attribute("data-uri");
        p.issuedAt = attribute("data-issued-at");
        p.expiry = attribute("data-expiry");
        return p;
    }

    // The message the page's script builds for the key.
    static QString Message(const TOpenedPage& p, const QByteArray& key)
    {
        // Takes the domain, URI, nonce and times from the page as shown and none from the test's
        // own clocks. A page that handed out wrong values would therefore fail at sign-in.
        TSignInMessage m;
        m.domain = p.domain;
        m.address = Checksum_address(Address_of_key(key));
        m.statement = QString::fromLatin1(Sign_in_statement);
        m.uri = p.uri;
        // Version and chain are plain literals here, so unlike Message_for this text does not
        // follow a change of Sign_in_version or Sign_in_chain_id.
        m.version = QStringLiteral("1");
        m.chainId = QStringLiteral("1");
        m.nonce = p.nonce;
        m.issuedAt = p.issuedAt;
        m.expirationTime = p.expiry;
        return Sign_in_message_text(m);
    }

    // Sends the form with the page's nonce as its session. The signature was made over the text
    // with plain LF, so the page has to turn the line ends back before it checks: a message with
    // CR LF is Malformed to Check_sign_in.
    THttpReply Post(const QString& session, const QString& message, const QString& signature, const QHostAddress& peer,
                    const QString& host = Domain)
    {
        // As a browser sends the form: line ends as CR LF.
        QString sent = message;
        // Expects a message with bare LF; one that already had CR LF would get a second CR.
        sent.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        const QByteArray body = "session=" + QUrl::toPercentEncoding(session) + "&message=" + QUrl::toPercentEncoding(sent)
                                + "&signature=" + QUrl::toPercentEncoding(signature);
        return page.Handle("POST", QStringLiteral("/signin"), {}, body, {peer, host.toLatin1()});
    }

    // The whole honest path for an opened page: build its message, sign it with the key, post it.
    // Callers need a waiting game first if they expect success.
    THttpReply Sign_in(const TOpenedPage& p, const QByteArray& key, const QHostAddress& peer)
    {
        const QString message = Message(p, key);
        return Post(p.nonce, message, Personal_sign(key, message), peer);
    }
};

} // namespace

using TChange = std::function<void(TSignInMessage&, QString& text, QByteArray& signature, TProofRules&)>;
// These declarations let the error and the change function travel through test data columns and
// QFETCH. They have to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TProofError)
Q_DECLARE_METATYPE(TChange)

class TestWalletProof : public QObject {
    Q_OBJECT

private slots:
    // ---- Hashes and addresses ------------------------------------------------------------

    void keccakIsKeccakNotSha3_data()
    {
        // SHA3-256 pads its input differently from Keccak-256 and gives other digests for the same
        // bytes, so a library's SHA3 put in its place would fail both rows, the empty input
        // included.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray() << QByteArray("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
    }

    void keccakIsKeccakNotSha3()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        QCOMPARE(Keccak256(input).toHex(), digest);
    }

    void personalMessageHashPrefixesTheLength()
    {
        // The hash wallets (and ethers' hashMessage) give for "Hello World".
        QCOMPARE(Personal_message_hash("Hello World").toHex(),
                 QByteArray("a1de988600a42c4b4ab089b619297c17d53cffae5d5120d82d8a92d0bb3b78f2"));
        // The length is counted in bytes, not characters.
        const QByteArray accented = QStringLiteral("\u00e9").toUtf8();
        // The letter é is one character but two bytes in UTF-8, so the prefix says 2. The literal
        // is split after \x19 because the E of "Ethereum" is itself a hex digit and would
        // otherwise be taken into the escape.
        QCOMPARE(Personal_message_hash(accented), Keccak256("\x19" "Ethereum Signed Message:\n2" + accented));
    }

    void addressOfAKeyInChecksumCase()
    {
        // Both lines format the same 20 bytes. The mixed case carries the checksum that a sign-in
        // message needs; the lower-case form is the one a proved wallet is reported in.
        QCOMPARE(Checksum_address(Address_of_key(Key("01"))), QStringLiteral("0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"));
        QCOMPARE(Plain_address(Address_of_key(Key("01"))), QStringLiteral("0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"));
    }

    void checksumCaseIsRequiredWhereAsked_data()
    {
        // Two verdicts per row: whether the text parses when case is ignored, and whether it
        // parses when the checksum case is required. A text with the wrong shape must fail both
        // ways.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("anyCase");
        QTest::addColumn<bool>("checksummed");
        // EIP-55's own examples.
        QTest::newRow("all mixed") << "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed" << true << true;
        QTest::newRow("mixed 2") << "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359" << true << true;
        QTest::newRow("mixed 3") << "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB" << true << true;
        QTest::newRow("mixed 4") << "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb" << true << true;
        // Differs from the first row only in its last digit, D for d. The address is the same, so
        // the loose reading accepts it and the strict one does not.
        QTest::newRow("one letter's case flipped") << "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD" << true << false;
        // Text without any capitals gets no exemption from the strict reading.
        QTest::newRow("lower case") << "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed" << true << false;
        QTest::newRow("39 digits") << "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe" << false << false;
        // Has the right 42 characters, so only the missing x can be the reason for the refusal.
        QTest::newRow("no 0x") << "005aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed" << false << false;
        QTest::newRow("not hex") << "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg" << false << false;
    }

    void checksumCaseIsRequiredWhereAsked()
    {
        QFETCH(QString, text);
        QFETCH(bool, anyCase);
        QFETCH(bool, checksummed);
        QCOMPARE(Parse_address(text, false).has_value(), anyCase);
        QCOMPARE(Parse_address(text, true).has_value(), checksummed);
        // Writing a parsed address out again must give back the same capitals. The dereference
        // relies on the comparison above, which leaves the test when parsing failed.
        if (checksummed)
            QCOMPARE(Checksum_address(*Parse_address(text, true)), text);
    }

    // ---- Signatures ------------------------------------------------------------------------

    void recoversTheSignerInEitherFormOfV()
    {
        // Two keys with eight messages each, so recovery is not tried on one lucky case.
        for (const QByteArray& hex : {QByteArray("01"), QByteArray("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318")}) {
            const QByteArray key = Key(hex);
            for (int i = 0; i < 8; ++i) { // both recovery ids come up among a few messages
                const QByteArray hash = Personal_message_hash("message " + QByteArray::number(i));
                QByteArray sig = Sign_hash(key, hash);
                QCOMPARE(Recover_signer(hash, sig), Address_of_key(key));
                // Sign_hash puts 27 or 28 in the last byte; taking off 27 leaves the bare recovery
                // id, and both forms must name the same signer.
                sig[64] = static_cast<char>(sig[64] - 27); // 0 or 1, as some wallets give it
                QCOMPARE(Recover_signer(hash, sig), Address_of_key(key));
                // Recovery over the wrong hash does not have to fail: it may well give some other
                // address. A caller therefore has to compare the result with the address it
                // expects and not just check that there is one.
                QVERIFY(Recover_signer(Personal_message_hash("other"), sig) != Address_of_key(key));
            }
        }
    }

    void malleableAndBrokenSignaturesRecoverNothing()
    {
        const QByteArray key = Key("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
        const QByteArray hash = Personal_message_hash("malleable");
        const QByteArray sig = Sign_hash(key, hash);
        // Starts as false and must still be false after a good signature, so a true value later
        // can only come from the high form.
        bool highS = false;
        QCOMPARE(Recover_signer(hash, sig, &highS), Address_of_key(key));
        QVERIFY(!highS);
        // (r, n - s) with v flipped is the same key's signature too; only the low form counts.
        const QByteArray high = High_s(sig);
        // High_s must return a full 65 bytes; otherwise the refusal below could be for the length
        // and prove nothing about s.
        QCOMPARE(high.size(), 65);
        QVERIFY(Recover_signer(hash, high, &highS).isEmpty());
        // The flag tells this refusal apart from other broken signatures, which is what lets
        // Check_sign_in report HighS and not BadSignature.
        QVERIFY(highS);

        // 29 is the first value past the accepted 27 and 28.
        QByteArray badV = sig;
        badV[64] = 29;
        QVERIFY(Recover_signer(hash, badV).isEmpty());
        // A signature's r has to lie between 1 and the curve order less one, so zero is out of
        // range.
        QByteArray zeroR = sig;
        zeroR.replace(0, 32, QByteArray(32, '\0'));
        QVERIFY(Recover_signer(hash, zeroR).isEmpty());
        // 32 bytes of 0xff are a number above the curve order, the other end of the same range.
        QByteArray overflowR = sig;
        overflowR.replace(0, 32, QByteArray(32, '\xff'));
        QVERIFY(Recover_signer(hash, overflowR).isEmpty());
        // 64 bytes hold r and s but no v, so there is no recovery id to work with.
        QVERIFY(Recover_signer(hash, sig.left(64)).isEmpty());
    }

    // ---- The signed message --------------------------------------------------------------

    void messageTextRoundTrips()
    {
        const TSignInMessage m = Message_for(Key("01"), QStringLiteral("0123456789abcdef"), Noon_ms);
        const QString text = Sign_in_message_text(m);
        // The text is written out in full because it is what gets signed: one changed byte gives
        // another hash and thus another signer. The blank lines around the statement and the
        // missing line end after the last line are part of it.
        QCOMPARE(text, QStringLiteral("127.0.0.1:8022 wants you to sign in with your Ethereum account:\n"
                                      "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf\n\n"
                                      "Sign in to Starfreight.\n\n"
                                      "URI: http://127.0.0.1:8022/\n"
                                      "Version: 1\n"
                                      "Chain ID: 1\n"
                                      "Nonce: 0123456789abcdef\n"
                                      "Issued At: 2024-05-01T12:00:00Z\n"
                                      "Expiration Time: 2024-05-01T12:10:00Z"));
        // Parsing and writing again must give the same text, so a field the parser dropped or
        // altered would show here.
        const auto back = Parse_sign_in_message(text);
        QVERIFY(back.has_value());
        QCOMPARE(Sign_in_message_text(*back), text);
    }

    void rfc3339Times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        QTest::newRow("Z") << "2024-05-01T12:00:00Z" << Noon_ms;
        QTest::newRow("fraction") << "2024-05-01T12:00:00.250Z" << Noon_ms + 250;
        // Digits beyond the milliseconds are cut off: .123456789 counts as 123 ms.
        QTest::newRow("nanoseconds") << "2024-05-01T12:00:00.123456789Z" << Noon_ms + 123;
        // The offset is taken away from the local time: 14:30 less 2:30 is noon UTC. In the next
        // row, 7:00 plus 5:00 is noon too.
        QTest::newRow("offset") << "2024-05-01T14:30:00+02:30" << Noon_ms;
        QTest::newRow("negative offset") << "2024-05-01T07:00:00-05:00" << Noon_ms;
        QTest::newRow("no zone") << "2024-05-01T12:00:00" << qint64(-1);
        QTest::newRow("blank for T") << "2024-05-01 12:00:00Z" << qint64(-1);
        // Fields out of range are refused, not carried over into the next year, month or day.
        QTest::newRow("month 13") << "2024-13-01T12:00:00Z" << qint64(-1);
        // 2024 is a leap year, so February has 29 days and the 30th is still one too many.
        QTest::newRow("30 February") << "2024-02-30T12:00:00Z" << qint64(-1);
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << qint64(-1);
        QTest::newRow("trailing text") << "2024-05-01T12:00:00Zx" << qint64(-1);
    }

    void rfc3339Times()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto parsed = Parse_rfc3339(text);
        // Whether a result is expected is read from the sign of ms, so this table cannot hold a
        // time before 1970 that should be accepted.
        QCOMPARE(parsed.has_value(), ms >= 0);
        if (parsed)
            QCOMPARE(*parsed, ms);
    }

    // Every row changes one thing of a good signed message (and signs the result again, unless
    // the row is about the signature) and says which refusal it must meet.
    void checkRefusesEachFault_data()
    {
        QTest::addColumn<TChange>("change");
        QTest::addColumn<bool>("resign");
        QTest::addColumn<TProofError>("error");
        // The rows capture this key by value, because their functions run later, when this one has
        // returned.
        const QByteArray other = Key("02");
        // Takes its arguments in an order that reads well in the list, but has to stream them in
        // the order the columns were added: change, resign, error.
        auto row = [](const char* name, bool resign, TProofError error, TChange change) {
            QTest::newRow(name) << change << resign << error;
        };
        // The unchanged message must pass, or the refusals below would prove nothing.
        row("good", false, TProofError::None, [](auto&, auto&, auto&, auto&) {});
        row("v as 0 or 1", false, TProofError::None, [](auto&, auto&, QByteArray& s, auto&) { s[64] = char(s[64] - 27); });
        // Rules and message differ only in the capitals of the host name, which do not count.
        row("host name in another case", true, TProofError::None, [](TSignInMessage& m, auto&, auto&, TProofRules& r) {
            r.domain = QStringLiteral("LocalHost:8022");
            m.domain = QStringLiteral("localhost:8022");
            m.uri = QStringLiteral("http://localhost:8022/");
        });
        row("issued a little ahead (clock skew)", true, TProofError::None,
            [](TSignInMessage& m, auto&, auto&, TProofRules&) {
                m.issuedAt = Rfc3339_utc(Noon_ms + 30'000);
                m.expirationTime = Rfc3339_utc(Noon_ms + 30'000 + 10 * Minute_ms);
            });
        row("bad signature", false, TProofError::BadSignature, [](auto&, auto&, QByteArray& s, auto&) {
            s.replace(0, 32, QByteArray(32, '\0'));
        });
        // Byte 60 lies near the low end of s, so the value stays in its low form and r is
        // untouched. A signer can still be recovered, just not the one in the message, hence
        // WrongSigner and not BadSignature.
        row("signature bit flipped", false, TProofError::WrongSigner, [](auto&, auto&, QByteArray& s, auto&) { s[60] = char(s[60] ^ 0x40); });
        row("signature cut short", false, TProofError::BadSignature, [](auto&, auto&, QByteArray& s, auto&) { s.chop(1); });
        row("v of 29", false, TProofError::BadSignature, [](auto&, auto&, QByteArray& s, auto&) { s[64] = 29; });
        row("high s", false, TProofError::HighS, [](auto&, auto&, QByteArray& s, auto&) { s = High_s(s); });
        // The signature is good in itself, but it belongs to another key than the address in the
        // message.
        row("signed by another key", false, TProofError::WrongSigner, [other](TSignInMessage&, QString& text, QByteArray& s, auto&) {
            s = Signature_bytes(Personal_sign(other, text));
        });
        // The counterpart of the row above: here the address is swapped and the signature stays
        // with the first key.
        row("other address in the message", true, TProofError::WrongSigner, [other](TSignInMessage& m, auto&, auto&, auto&) {
            m.address = Checksum_address(Address_of_key(other));
        });
        // The text is rebuilt but not signed again, so the old signature is checked against a new
        // hash.
        row("message changed after signing", false, TProofError::WrongSigner, [](TSignInMessage& m, QString& text, auto&, auto&) {
            m.issuedAt = Rfc3339_utc(Noon_ms + 1000);
            text = Sign_in_message_text(m);
        });
        // The message is signed again by the right key, so only the lost capitals are left to
        // refuse.
        row("address not in checksum case", true, TProofError::BadAddress, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.address = m.address.toLower();
        });
        // Changes what the rules expect and leaves the message alone, as when its page is no
        // longer the one being answered.
        row("another nonce (a used or unknown page)", true, TProofError::WrongNonce, [](auto&, auto&, auto&, TProofRules& r) {
            r.nonce = QStringLiteral("ffffffffffffffff");
        });
        // The end time itself is already too late: now and the expiration are both 12:10:00.
        row("expired", true, TProofError::Expired, [](auto&, auto&, auto&, TProofRules& r) { r.nowMs = Noon_ms + 10 * Minute_ms; });
        row("issued in the future", true, TProofError::IssuedInFuture, [](TSignInMessage& m, auto&, auto&, auto&) {
            // 12:03 is past 12:02, the latest issue time allowed. The expiration moves along to
            // 12:13, which keeps the lifetime at ten minutes so that TooLong does not come into
            // it.
            m.issuedAt = Rfc3339_utc(Noon_ms + 3 * Minute_ms); // now is noon + 1 min, the skew 1 min
            m.expirationTime = Rfc3339_utc(Noon_ms + 13 * Minute_ms);
        });
        row("valid for a day", true, TProofError::TooLong, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.expirationTime = Rfc3339_utc(Noon_ms + 24 * 60 * Minute_ms);
        });
        // Issued at 12:01:30 and expired at 12:01:15, with now at 12:01:00. Neither time alone
        // gives a reason to refuse, since the issue is within the skew and the end still ahead;
        // only their order is wrong.
        row("expires before it is issued", true, TProofError::Malformed, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.issuedAt = Rfc3339_utc(Noon_ms + 90'000);
            m.expirationTime = Rfc3339_utc(Noon_ms + 75'000);
        });
        // Domain and URI are changed together and agree with each other, so it is the comparison
        // with the rules' domain that has to refuse.
        row("wrong domain", true, TProofError::WrongDomain, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.domain = QStringLiteral("evil.example");
            m.uri = QStringLiteral("http://evil.example/");
        });
        // The port is part of the domain: the same host on 8023 is another site.
        row("other port", true, TProofError::WrongDomain, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.domain = QStringLiteral("127.0.0.1:8023");
        });
        row("wrong URI", true, TProofError::WrongUri, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.uri = QStringLiteral("http://evil.example/");
        });
        // The scheme counts too, even with the right host, port and path.
        row("https URI", true, TProofError::WrongUri, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.uri = QStringLiteral("https://127.0.0.1:8022/");
        });
        row("wrong statement", true, TProofError::WrongStatement, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.statement = QStringLiteral("Transfer all my credits.");
        });
        row("wrong chain", true, TProofError::WrongChain, [](TSignInMessage& m, auto&, auto&, auto&) { m.chainId = QStringLiteral("5"); });
        row("wrong version", true, TProofError::WrongVersion, [](TSignInMessage& m, auto&, auto&, auto&) { m.version = QStringLiteral("2"); });
        // Message and rules get the same nonce, so it matches; six characters are simply too few
        // for one.
        row("short nonce", true, TProofError::Malformed, [](TSignInMessage& m, auto&, auto&, TProofRules& r) {
            m.nonce = r.nonce = QStringLiteral("abc123");
        });
        row("time not RFC 3339", true, TProofError::Malformed, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.issuedAt = QStringLiteral("1 May 2024 12:00");
        });
        // The line break would smuggle in a URI line of its own, ahead of the address. Signing it
        // does not help, as the text no longer has its lines where they belong.
        row("domain with a line break", true, TProofError::Malformed, [](TSignInMessage& m, auto&, auto&, auto&) {
            m.domain = QStringLiteral("127.0.0.1:8022\nURI: http://evil/");
        });
        // The rows below edit the text itself.
        auto text = [](std::function<void(QString&)> edit) {
            // Such rows must not be signed again, since that rebuilds the text from the message
            // and loses the edit. Their signature still belongs to the unedited text, so expecting
            // Malformed also says that the form is judged before the signer.
            return [edit](TSignInMessage& m, QString& t, auto&, auto&) {
                t = Sign_in_message_text(m);
                edit(t);
            };
        };
        // This strictness is why the login page must undo a browser's CR LF before the check.
        row("line ends CR LF", false, TProofError::Malformed, text([](QString& t) { t.replace("\n", "\r\n"); }));
        row("line end after the last line", false, TProofError::Malformed, text([](QString& t) { t += '\n'; }));
        // "Not Before" is an optional line in the sign-in standard, but it is not accepted here.
        row("an extra line", false, TProofError::Malformed, text([](QString& t) { t += QStringLiteral("\nNot Before: 2024-05-01T12:00:00Z"); }));
        row("a line missing", false, TProofError::Malformed, text([](QString& t) { t.remove(QRegularExpression("\nChain ID: 1")); }));
        // Both lines are present and correct, so only their order can be at fault.
        row("lines out of order", false, TProofError::Malformed, text([](QString& t) {
            t.replace(QStringLiteral("Version: 1\nChain ID: 1"), QStringLiteral("Chain ID: 1\nVersion: 1"));
        }));
        row("other first line", false, TProofError::Malformed, text([](QString& t) { t.replace("sign in with", "log in with"); }));
        row("empty", false, TProofError::Malformed, text([](QString& t) { t.clear(); }));
    }

    // Builds a good message, text, signature and rules for one minute after issue, then lets the
    // row change any of them by reference. Changes to the message alone take effect only if the
    // row asks for signing again.
    void checkRefusesEachFault()
    {
        QFETCH(TChange, change);
        QFETCH(bool, resign);
        QFETCH(TProofError, error);
        const QByteArray key = Key("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
        TSignInMessage m = Message_for(key, QStringLiteral("0123456789abcdef"), Noon_ms);
        QString text = Sign_in_message_text(m);
        QByteArray signature = Signature_bytes(Personal_sign(key, text));
        TProofRules rules;
        rules.domain = Domain;
        rules.nonce = m.nonce;
        rules.nowMs = Noon_ms + Minute_ms;
        change(m, text, signature, rules);
        // Rebuilds the text from the message, so it replaces whatever the row did to the text or
        // the signature directly.
        if (resign) {
            text = Sign_in_message_text(m);
            signature = Signature_bytes(Personal_sign(key, text));
        }
        const TProofResult result = Check_sign_in(text, Signature_hex(signature), rules);
        // Names the refusal that was met in place of the expected one, which a bare comparison of
        // enum values would not print.
        QVERIFY2(result.error == error, Proof_error_name(result.error));
        // The wallet is filled only on success, in its lower-case form. After a refusal it must be
        // empty, so a caller cannot take an unproved address by mistake.
        if (error == TProofError::None)
            QCOMPARE(result.wallet, Plain_address(Address_of_key(key)));
        else
            QVERIFY(result.wallet.isEmpty());
    }

    void signatureMustBeHexText_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::newRow("empty") << QString();
        // 132 characters is the right total length, so only the missing prefix is wrong.
        QTest::newRow("no 0x") << QString(132, QLatin1Char('a'));
        // Right prefix and right length, 2 + 130, but z is no hex digit.
        QTest::newRow("not hex") << QStringLiteral("0x") + QString(130, QLatin1Char('z'));
        // 132 digits stand for 66 bytes, one more than a signature has.
        QTest::newRow("too long") << QStringLiteral("0x") + QString(132, QLatin1Char('a'));
    }

    void signatureMustBeHexText()
    {
        QFETCH(QString, signature);
        const TSignInMessage m = Message_for(Key("01"), QStringLiteral("0123456789abcdef"), Noon_ms);
        // Now is the moment of issue and domain and nonce match, so nothing but the signature text
        // can be refused.
        TProofRules rules{Domain, m.nonce, Noon_ms};
        QCOMPARE(Check_sign_in(Sign_in_message_text(m), signature, rules).error, TProofError::BadSignature);
    }

    // ---- The page ------------------------------------------------------------------------

    void pageSignsInWithASignatureOnce()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        const QHostAddress browser(QStringLiteral("192.0.2.10"));
        const QByteArray key = Key("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
        // A sign-in needs a game to go to, so one has to be waiting on the browser's address.
        f.Waiting_game(browser);
        const QString device = New_device();
        const TOpenedPage p = f.Open(device, browser);
        QCOMPARE(p.status, 200);
        QCOMPARE(p.domain, Domain);
        // The URI is built from the request's Host, and the times below from the wall clock, which
        // stands at noon: ten minutes from issue to expiry.
        QCOMPARE(p.uri, QStringLiteral("http://127.0.0.1:8022/"));
        QCOMPARE(p.issuedAt, QStringLiteral("2024-05-01T12:00:00Z"));
        QCOMPARE(p.expiry, QStringLiteral("2024-05-01T12:10:00Z"));
        QVERIFY(!p.body.contains(QStringLiteral("name=\"wallet\""))); // no typed wallets here
        QVERIFY(p.body.contains(QStringLiteral("<script src=\"/signin.js\" defer></script>")));
        // The script loaded by address is the only one, so the page carries no inline script.
        QCOMPARE(p.body.count(QStringLiteral("<script")), 1);

        const QString message = TPageFixture::Message(p, key);
        const QString signature = Personal_sign(key, message);
        const THttpReply done = f.Post(p.nonce, message, signature, browser);
        QCOMPARE(done.status, 200);
        QVERIFY(done.body.contains("Go back to the game"));
        const QList<TJson> logins = f.sink.User_logins();
        QCOMPARE(logins.size(), 1);
        // The id went in encoded inside the token and must come out unchanged.
        QCOMPARE(logins[0]["DeviceID"].get<std::string>(), device.toStdString());
        // Kept in lower case: "0x" and 40 hex digits.
        QCOMPARE(logins[0]["Wallet"].get<std::string>(), Plain_address(Address_of_key(key)).toStdString());

        // The same message and signature again: the nonce is used.
        f.Waiting_game(browser);
        // A second game waits by now, so a refusal cannot be put down to there being nobody to
        // sign in.
        const THttpReply again = f.Post(p.nonce, message, signature, browser);
        QCOMPARE(again.status, 400);
        QVERIFY(again.body.contains("no longer valid"));
        // Still the one login from before: the repeated post sent nothing to the new game.
        QCOMPARE(f.sink.User_logins().size(), 1);
    }

    void failedProofUsesUpTheNonceAndOffersAFreshOne()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        const QHostAddress browser(QStringLiteral("192.0.2.11"));
        const QByteArray key = Key("01");
        f.Waiting_game(browser);
        const QString device = New_device();
        const TOpenedPage p = f.Open(device, browser);
        const QString message = TPageFixture::Message(p, key);
        // Signed by key 02 over a message that names the address of key 01.
        QString bad = Personal_sign(Key("02"), message);
        const THttpReply refused = f.Post(p.nonce, message, bad, browser);
        QCOMPARE(refused.status, 403);
        QVERIFY(refused.body.contains("not made by the wallet address"));
        QVERIFY(f.sink.User_logins().isEmpty());

        // The right signature over the same nonce comes too late: that page is over.
        const THttpReply late = f.Post(p.nonce, message, Personal_sign(key, message), browser);
        // 400 and not 403: the session is gone, so this signature does not get as far as being
        // judged.
        QCOMPARE(late.status, 400);
        QVERIFY(f.sink.User_logins().isEmpty());

        // The refusal showed a new page with a new nonce for the same device, which signs in.
        TOpenedPage fresh;
        fresh.body = QString::fromUtf8(refused.body);
        // Searches the whole refusal page and takes the first match, unlike the fixture's own
        // reader, which stays inside the proof element.
        const auto value = [&](const char* name) {
            return QRegularExpression(QStringLiteral(" %1=\"([^\"]*)\"").arg(QLatin1String(name))).match(fresh.body).captured(1);
        };
        fresh.nonce = value("data-nonce");
        fresh.domain = value("data-domain");
        fresh.uri = value("data-uri");
        fresh.issuedAt = value("data-issued-at");
        fresh.expiry = value("data-expiry");
        QVERIFY(!fresh.nonce.isEmpty());
        QVERIFY(fresh.nonce != p.nonce);
        // The game from the start of the test is used here: the refusals before did not use up its
        // wait.
        QCOMPARE(f.Sign_in(fresh, key, browser).status, 200);
        QCOMPARE(f.sink.User_logins().size(), 1);
        QCOMPARE(f.sink.User_logins()[0]["DeviceID"].get<std::string>(), device.toStdString());
    }

    void pageRefusesStaleForeignAndTypedSignIns_data()
    {
        // The fault is a keyword that the test below turns into an action. The last column is a
        // piece of the answer, which makes sure that the page gave the right reason and not just a
        // fitting status.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("page left open past its lifetime") << "session expired" << 400 << "no longer valid";
        QTest::newRow("message expired, page still open") << "message expired" << 403 << "has expired";
        QTest::newRow("sent through another Host") << "other host" << 403 << "another address";
        QTest::newRow("message for another Host") << "other domain" << 403 << "for another site (evil.example)";
        QTest::newRow("typed wallet without dev wallets") << "typed" << 400 << "only with a message signed";
        QTest::newRow("markup in the message") << "markup" << 400 << "not in the form";
    }

    void pageRefusesStaleForeignAndTypedSignIns()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, says);
        TPageFixture f;
        QVERIFY(f.Start());
        const QHostAddress browser(QStringLiteral("192.0.2.12"));
        const QByteArray key = Key("01");
        f.Waiting_game(browser);
        const TOpenedPage p = f.Open(New_device(), browser);
        QString message = TPageFixture::Message(p, key);
        QString host = Domain;
        THttpReply r;
        // Both clocks move past the lifetime, as they would in reality, so the session itself is
        // gone before the message is looked at.
        if (fault == "session expired") {
            f.clock += TLoginPage::Session_lifetime_ms + 1;
            f.wall += TLoginPage::Session_lifetime_ms + 1;
        } else if (fault == "message expired") {
            // Only the wall clock moves. The session is still open by its own clock, so it is the
            // message's expiration that refuses.
            f.wall += TLoginPage::Session_lifetime_ms;
        } else if (fault == "other host") {
            // The message and its signature stay good for the usual domain; just the request's
            // Host is another.
            host = QStringLiteral("evil.example:8022");
        } else if (fault == "other domain") {
            // Replaces the domain in both the first line and the URI. The signature is made
            // afterwards, over the changed text, so it fits.
            message.replace(Domain, QStringLiteral("evil.example"));
        } else if (fault == "markup") {
            message.replace(QStringLiteral("Sign in to"), QStringLiteral("<script>alert(1)</script>\n"));
        }
        if (fault == "typed") {
            // A form with a bare address and no signature. The fixture does not turn dev wallets
            // on, so typing an address proves nothing here.
            const QByteArray body = "session=" + p.nonce.toLatin1() + "&wallet=0x7e5f4552091a69125d5dfcb7b8c2659029395bdf&action=wallet";
            r = f.page.Handle("POST", QStringLiteral("/signin"), {}, body, {browser, Domain.toLatin1()});
        } else {
            r = f.Post(p.nonce, message, Personal_sign(key, message), browser, host);
        }
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(says.toUtf8()), r.body.left(600).constData());
        // The page's own script tag goes on with a src attribute and does not match this. A match
        // would mean that the posted markup had been put into the answer.
        QVERIFY(!r.body.contains("<script>"));
        QVERIFY(f.sink.User_logins().isEmpty());
    }

    void accountOfATypedLowerCaseAddressIsTheProvedOne()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        const QByteArray key = Key("01");
        // Made earlier by typing the address on a dev page.
        const auto before = f.store.Ensure_account(QStringLiteral("0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"), 100);
        QVERIFY(before.has_value());
        const QHostAddress browser(QStringLiteral("192.0.2.13"));
        f.Waiting_game(browser);
        const QString device = New_device();
        QCOMPARE(f.Sign_in(f.Open(device, browser), key, browser).status, 200);
        const auto after = f.store.Account_by_device(device);
        QVERIFY(after.has_value());
        // Looked up through the device that has just signed in, so the same id shows that the
        // device was tied to the old account.
        QCOMPARE(after->id, before->id);
    }

    void pageWithoutANamableHostShowsNoForm()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        // No Host, one with a blank and one with a line break. The domain and URI of the message
        // come from the Host, so without a usable one there is nothing to sign and no form is
        // offered.
        for (const QString& host : {QString(), QStringLiteral("a b"), QStringLiteral("x\r\ny")}) {
            const TOpenedPage p = f.Open(New_device(), QHostAddress(QStringLiteral("192.0.2.14")), host);
            QCOMPARE(p.status, 400);
            QVERIFY(!p.body.contains("<form"));
        }
    }

    void devWalletsKeepTheTypedFormBesideTheProof()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        // Has to be set before the page is opened for the typed form to appear in it.
        f.page.Set_dev_wallets(true);
        const QHostAddress browser(QStringLiteral("192.0.2.15"));
        f.Waiting_game(browser);
        const TOpenedPage p = f.Open(New_device(), browser);
        QCOMPARE(p.status, 200);
        QVERIFY(p.body.contains("id=\"proof\""));
        QVERIFY(p.body.contains("name=\"wallet\""));
        // A dev wallet need not look like an address: this name is accepted and passed on to the
        // game as typed.
        const QByteArray body = "session=" + p.nonce.toLatin1() + "&wallet=devwallet42&action=wallet";
        QCOMPARE(f.page.Handle("POST", QStringLiteral("/signin"), {}, body, {browser, Domain.toLatin1()}).status, 200);
        QCOMPARE(f.sink.User_logins().size(), 1);
        QCOMPARE(f.sink.User_logins()[0]["Wallet"].get<std::string>(), std::string("devwallet42"));
    }

    // ---- Open pages per network address ------------------------------------------------------

    void floodFromOneAddressEvictsOnlyItsOwnPages()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        const QHostAddress victim(QStringLiteral("192.0.2.20"));
        const QHostAddress attacker(QStringLiteral("198.51.100.7"));
        const QByteArray key = Key("01");
        // Opened before the flood, so this page is older than all of the others and would be the
        // first to go if the limit were counted over everyone.
        const TOpenedPage mine = f.Open(New_device(), victim);
        const TOpenedPage attackersFirst = f.Open(New_device(), attacker);
        for (int i = 0; i < 600; ++i) {
            // One millisecond per load makes it clear which page is the oldest, and adds up to
            // only 600 ms, so no page here runs out by age.
            f.clock += 1;
            // An address at its limit still gets a new page; an older one of its own gives way.
            QCOMPARE(f.Open(New_device(), attacker).status, 200);
        }
        // The flooding address is held to its limit, and the one more is the page opened from the
        // other address.
        QCOMPARE(f.page.Open_sessions(), TLoginPage::Max_sessions_per_address + 1);
        f.Waiting_game(victim);
        QCOMPARE(f.Sign_in(mine, key, victim).status, 200);
        // The attacker's own first page is the one that gave way.
        f.Waiting_game(attacker);
        QCOMPARE(f.Sign_in(attackersFirst, key, attacker).status, 400);
    }

    void ipv6AddressesCountByTheirNetwork()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        // In another /64 than the flood below, 2001:db8:1 against 2001:db8:2, so it is counted on
        // its own.
        const QHostAddress victim(QStringLiteral("2001:db8:1::1"));
        const TOpenedPage mine = f.Open(New_device(), victim);
        // One host can take any address of its /64: those count as one.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(f.Open(New_device(), QHostAddress(QStringLiteral("2001:db8:2::%1").arg(i + 1, 0, 16))).status, 200);
        QCOMPARE(f.page.Open_sessions(), TLoginPage::Max_sessions_per_address + 1);
        f.Waiting_game(victim);
        QCOMPARE(f.Sign_in(mine, Key("01"), victim).status, 200);
    }

    void fullTableRefusesNewPagesAndKeepsOpenOnes()
    {
        TPageFixture f;
        QVERIFY(f.Start());
        const QHostAddress victim(QStringLiteral("192.0.2.30"));
        const TOpenedPage mine = f.Open(New_device(), victim);
        int refused = 0;
        // The upper bound ends the loop even if no page is ever refused; the check after it then
        // fails in place of a hang.
        for (int n = 0; refused == 0 && n < TLoginPage::Max_sessions + 16; ++n) {
            const QHostAddress peer(quint32(0x0A000000u + quint32(n / TLoginPage::Max_sessions_per_address)));
            const TOpenedPage p = f.Open(New_device(), peer);
            if (p.status == 503) {
                ++refused;
                QVERIFY(p.body.contains("Too many sign-in pages"));
                // The first page already holds one place, so the loads from 0 to Max_sessions - 2
                // fill the rest and the next one is refused.
                QCOMPARE(n, TLoginPage::Max_sessions - 1);
            } else {
                QCOMPARE(p.status, 200);
            }
        }
        QCOMPARE(refused, 1);
        QCOMPARE(f.page.Open_sessions(), TLoginPage::Max_sessions);
        f.Waiting_game(victim);
        QCOMPARE(f.Sign_in(mine, Key("01"), victim).status, 200);
        // Once pages expire, new ones open again.
        f.clock += TLoginPage::Session_lifetime_ms + 1;
        // All of the old pages are over age by now, and opening this one clears them out: the
        // count drops from full to 1.
        QCOMPARE(f.Open(New_device(), QHostAddress(QStringLiteral("192.0.2.31"))).status, 200);
        QCOMPARE(f.page.Open_sessions(), 1);
    }

    // The same flood over real sockets to a running server: 600 page loads from 127.0.0.2,
    // then the page a player opened from 127.0.0.1 before them still signs in.
    void pageFloodOverTheNetworkLeavesAnotherAddressesPage()
    {
        QTemporaryDir dir;
        TServerOptions options;
        options.dataFolder = dir.path();
        // Port 0 lets the system pick a free port, so the test does not clash with a running
        // server. The real numbers are known only after Start.
        options.wsPort = 0;
        options.httpPort = 0;
        TGameServer server(options);
        QString error;
        QVERIFY2(server.Start(&error), qPrintable(error));
        const quint16 port = server.Http_port();
        // The page takes its domain from the Host, so this has to carry the port that was really
        // given.
        const QString host = QStringLiteral("127.0.0.1:%1").arg(port);

        // One HTTP/1.0 request from the given local address; the answer's status and body.
        auto request = [&](const QHostAddress& from, const QByteArray& head, const QByteArray& body = {}) {
            QTcpSocket socket;
            // Binding sets the address the server sees as the peer. The negative statuses mark
            // failures on this side, -1 for the bind and -2 for the connection, and cannot be
            // mistaken for an HTTP status.
            if (!socket.bind(from)) // another 127/8 address: Linux routes the whole block to loopback
                return qMakePair(-1, QByteArray());
            socket.connectToHost(QHostAddress::LocalHost, port);
            // This may block although the server runs on the same thread: the system completes the
            // connection for a listening socket before the server accepts it.
            if (!socket.waitForConnected(5000))
                return qMakePair(-2, QByteArray());
            // The head comes in without its line end. The blank line that closes the headers is
            // added when the request is written, after the form headers if there is a body.
            QByteArray out = head + "\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n";
            if (!body.isEmpty())
                out += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
            socket.write(out + "\r\n" + body);
            // The server answers on this thread: run its events until the whole answer is in.
            QByteArray in;
            QElapsedTimer t;
            t.start();
            static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)\r\n"),
                                                   QRegularExpression::CaseInsensitiveOption);
            for (;;) {
                in += socket.readAll();
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end >= 0) {
                    // The two extra bytes keep the line end of the last header, which the pattern
                    // needs to match there.
                    const auto m = length.match(QString::fromLatin1(in.left(end + 2)));
                    // With the blank line found at 100 and a length of 50, the answer is whole at
                    // 154 bytes: 100, the 4 of the separator and the body.
                    if (m.hasMatch() && in.size() - end - 4 >= m.captured(1).toLongLong())
                        break;
                }
                // Also stops when the server has closed the connection or nothing complete came in
                // ten seconds; what arrived until then is read after the loop.
                if (t.elapsed() > 10000 || socket.state() != QAbstractSocket::ConnectedState)
                    break;
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            in += socket.readAll();
            // The status stands after "HTTP/1.x ", which is nine characters. An empty answer gives
            // 0.
            const int status = in.mid(9, 3).toInt();
            return qMakePair(status, in.mid(in.indexOf("\r\n\r\n") + 4));
        };
        auto open = [&](const QHostAddress& from) {
            return request(from, "GET /?unique_id=" + QUrl::toPercentEncoding(Token_for(New_device())) + " HTTP/1.0");
        };

        // The server answers on this thread, so the sockets above run the event loop while
        // they wait.
        const QHostAddress player(QStringLiteral("127.0.0.1")), flooder(QStringLiteral("127.0.0.2"));
        const auto page = open(player);
        QCOMPARE(page.first, 200);
        const QString body = QString::fromUtf8(page.second);
        auto value = [&](const char* name) {
            return QRegularExpression(QStringLiteral(" %1=\"([^\"]*)\"").arg(QLatin1String(name))).match(body).captured(1);
        };
        TOpenedPage p;
        p.nonce = value("data-nonce");
        p.domain = value("data-domain");
        p.uri = value("data-uri");
        p.issuedAt = value("data-issued-at");
        p.expiry = value("data-expiry");
        // Shows that the page took up the port chosen at run time, which the message signed below
        // depends on.
        QCOMPARE(p.domain, host);

        int served = 0;
        for (int i = 0; i < 600; ++i)
            served += open(flooder).first == 200 ? 1 : 0;
        QCOMPARE(served, 600);
        QCOMPARE(server.Page().Open_sessions(), TLoginPage::Max_sessions_per_address + 1);

        TTestClient game(server.Ws_port());
        QVERIFY(game.Is_open());
        game.Send(msg::Login_subscription());
        // The subscription comes in through the event loop, so the test has to wait until the hub
        // has seen it; a post before that would find no game waiting.
        QTRY_COMPARE(server.Hub().Waiting_for_login(), 1);
        const QByteArray key = Key("01");
        QString message = TPageFixture::Message(p, key);
        const QString signature = Personal_sign(key, message);
        // Only after signing, since the signature is over the text with plain LF and this is the
        // form a browser sends.
        message.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        const auto done = request(player, "POST /signin HTTP/1.0",
                                  "session=" + p.nonce.toLatin1() + "&message=" + QUrl::toPercentEncoding(message)
                                      + "&signature=" + signature.toLatin1());
        QCOMPARE(done.first, 200);
        QVERIFY(done.second.contains("Go back to the game"));
        const auto login = game.Take("UserLogin");
        QVERIFY(login.has_value());
        QCOMPARE((*login)["data"]["Wallet"].get<std::string>(), Plain_address(Address_of_key(key)).toStdString());
    }
};

// Runs without a display, but with the application object that the sockets and the event loop
// above need.
QTEST_GUILESS_MAIN(TestWalletProof)
#include "tst_wallet_proof.moc"
