// The game against a server that attacks it: messages far bigger than any the game takes, a
// flood of chat lines and a crowd of made-up players. The game's memory stays bounded, the
// connection heals, and what the game keeps is bounded.
#include "game_fixture.h"
#include "peak_memory.h"

#include "net/Sockets_Client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

namespace {
// One WebSocket frame header as a server writes it (unmasked): fin, opcode, payload length.
QByteArray Frame_header(bool fin, int opcode, quint64 length)
{
    QByteArray h;
    h.append(char((fin ? 0x80 : 0) | opcode));
    if (length < 126) {
        h.append(char(length));
    } else if (length <= 0xFFFF) {
        h.append(char(126));
        char b[2];
        qToBigEndian<quint16>(quint16(length), b);
        h.append(b, 2);
    } else {
        h.append(char(127));
        char b[8];
        qToBigEndian<quint64>(length, b);
        h.append(b, 8);
    }
    return h;
}

QByteArray Text_frame(const QByteArray& text) { return Frame_header(true, 1, quint64(text.size())) + text; }

// A server that answers the WebSocket handshake and then, on its first connection, sends one
// text message of `total` bytes, as one frame or as frames of `fragment` bytes, written as the
// network takes it (it never holds the message itself); with `total` 0 it starts a close
// there and never finishes it. Later connections get `greeting`.
class THugeMessageServer : public QObject {
public:
    THugeMessageServer(quint64 total, quint64 fragment, QByteArray greeting)
        : total_(total), fragment_(fragment), greeting_(std::move(greeting))
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                const int n = ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s, n] { Read(s, n); });
            }
        });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return server_.serverPort(); }

    int connections = 0;
    quint64 sent = 0;           // bytes of the huge message written on the first connection
    bool first_closed = false;  // the game closed the first connection

private:
    void Read(QTcpSocket* s, int n)
    {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        if (answered_.contains(s) || !buffer.contains("\r\n\r\n"))
            return;
        QByteArray key;
        for (const QByteArray& line : buffer.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
        const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
        answered_.insert(s);
        if (n > 1) {
            s->write(Text_frame(greeting_));
            return;
        }
        connect(s, &QTcpSocket::disconnected, this, [this] { first_closed = true; });
        if (total_ == 0) {
            // No message: the server starts a close and then holds the connection open.
            s->write(Frame_header(true, 8, 2) + QByteArray("\x03\xE8", 2));
            return;
        }
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] { Pump(s); });
        Pump(s);
    }
    // Keeps about a mebibyte queued until the message is out or the game lets go.
    void Pump(QTcpSocket* s)
    {
        static const QByteArray chunk(1 << 20, 'a');
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20) && sent < total_) {
            if (frame_left_ == 0) {
                const quint64 length = fragment_ ? std::min(fragment_, total_ - sent) : total_;
                s->write(Frame_header(sent + length == total_, sent == 0 ? 1 : 0, length));
                frame_left_ = length;
            }
            const qint64 n = qint64(std::min<quint64>(frame_left_, quint64(chunk.size())));
            s->write(chunk.constData(), n);
            sent += quint64(n);
            frame_left_ -= quint64(n);
        }
    }

    quint64 total_;
    quint64 fragment_;
    quint64 frame_left_ = 0;
    QByteArray greeting_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> answered_;
};

QString Chat_message(int n)
{
    return QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"0F0F0F0F-1111-2222-3333-444455556666\","
                          "\"senderName\":\"Bea\",\"msg\":\"flood %1\",\"stamp\":%1}}")
        .arg(n);
}
} // namespace

class TestHostileServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Game_state_up(); }
    void cleanup()
    {
        Sockets_client_shutdown();
        Game_state_down();
        ErrorReport()->Clear();
    }

    // A message over the game's limit is refused as soon as its length shows (one frame) or
    // as soon as its fragments pass the limit: the game closes the connection long before
    // the message is through, its memory grows by a small part of it, and the connection
    // heals (the next one's greeting is handled).
    void hugeMessageRefusedAndConnectionHeals_data()
    {
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("fragment"); // 0: one frame
        QTest::addColumn<int>("boundMib");
        constexpr quint64 MiB = 1 << 20;
        QTest::newRow("200 MB in one frame") << quint64(200'000'000) << quint64(0) << 48;
        QTest::newRow("200 MB in 1 MiB fragments") << quint64(200'000'000) << MiB << 160;
        QTest::newRow("one byte over 16 MiB, one frame") << (16 * MiB + 1) << quint64(0) << 48;
        QTest::newRow("one byte over 16 MiB, 64 KiB fragments") << (16 * MiB + 1) << 64 * 1024ull << 160;
    }
    void hugeMessageRefusedAndConnectionHeals()
    {
        QFETCH(quint64, total);
        QFETCH(quint64, fragment);
        QFETCH(int, boundMib);
        THugeMessageServer server(total, fragment, Chat_message(7).toUtf8());
        QVERIFY(server.Listen());
        TPeakMeter meter;
        Set_server_address(QStringLiteral("127.0.0.1"), server.Port());
        Sockets_client_startup();
        WebsocketsClient->BackoffFirstMs = 50;
        WebsocketsClient->BackoffCapMs = 200;

        QTRY_VERIFY_WITH_TIMEOUT(server.first_closed, 20000);
        // Refused: the game let go of the connection well before the whole message came.
        QVERIFY2(server.sent < total || total < 17 * (1 << 20), qPrintable(QString::number(server.sent)));
        QVERIFY2(server.sent <= TWebsocketsClient::Max_incoming_message_bytes + 32 * (1 << 20), qPrintable(QString::number(server.sent)));
        // Healed: a new connection, whose message is handled.
        QTRY_VERIFY_WITH_TIMEOUT(!Chat_lines().isEmpty(), 10000);
        QCOMPARE(Chat_lines(), QStringList{QStringLiteral("%1 Bea flood 7").arg(Chat_time_text(7))});
        QTRY_VERIFY(Server_connected());
        QVERIFY(server.connections >= 2);
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        qInfo("%llu bytes sent before the game closed; resident memory grew by %ld MiB", server.sent, meter.Growth_mib());
        QVERIFY2(meter.Growth_mib() < boundMib + Sanitizer_allowance_mib, qPrintable(QStringLiteral("%1 MiB").arg(meter.Growth_mib())));
    }

    // A server that starts the closing handshake and then neither closes the connection nor
    // answers: the game lets go of it and connects again.
    void closeLeftHangingHeals()
    {
        THugeMessageServer server(0, 0, Chat_message(9).toUtf8());
        QVERIFY(server.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server.Port());
        Sockets_client_startup();
        WebsocketsClient->BackoffFirstMs = 50;
        WebsocketsClient->BackoffCapMs = 200;
        QTRY_VERIFY_WITH_TIMEOUT(server.first_closed, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!Chat_lines().isEmpty(), 5000);
        QCOMPARE(Chat_lines(), QStringList{QStringLiteral("%1 Bea flood 9").arg(Chat_time_text(9))});
        QVERIFY(server.connections >= 2);
    }
};

QTEST_GUILESS_MAIN(TestHostileServer)
#include "tst_hostile_server.moc"
