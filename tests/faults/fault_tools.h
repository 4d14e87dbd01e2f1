// Tools that put the game's connection and files through faults: the dev game server as a
// process that can be killed and started again, a loopback proxy that holds back what the
// server says, a proxy that resets connections, a server on its own thread that floods the
// game with messages, a meter of the UI thread's largest pause, and helpers for folders the
// game cannot write.
#pragma once

#include "child_process.h"
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <atomic>
#include <deque>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace faults {

// Whether file permissions stop this process (they do not stop root).
inline bool Permissions_apply()
{
#ifdef Q_OS_UNIX
    return geteuid() != 0;
#else
    return false;
#endif
}

// Folders 0555 and files 0444 below (and including) a folder, or back to writable.
inline void Set_tree_writable(const QString& folder, bool writable)
{
    const QFileDevice::Permissions dir = writable ? QFileDevice::Permissions(0x7700) : QFileDevice::Permissions(0x5500);
    const QFileDevice::Permissions file = writable ? QFileDevice::Permissions(0x6600) : QFileDevice::Permissions(0x4400);
    if (writable)
        QFile::setPermissions(folder, dir);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList dirs;
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir()) {
            if (writable)
                QFile::setPermissions(path, dir);
            else
                dirs << path;
        } else {
            QFile::setPermissions(path, file);
        }
    }
    // Folders last, deepest first, so their files could still be reached.
    for (auto d = dirs.crbegin(); d != dirs.crend(); ++d)
        QFile::setPermissions(*d, dir);
    if (!writable)
        QFile::setPermissions(folder, dir);
}

// Resets a TCP connection: the peer gets RST instead of an orderly close.
inline void Reset_connection(QTcpSocket* socket)
{
#ifdef Q_OS_UNIX
    if (socket->socketDescriptor() >= 0) {
        const linger hard{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
#endif
    socket->abort();
}

// The largest pause of the UI thread: a 10 ms timer notes the longest time between two ticks.
class TGapMeter : public QObject {
public:
    TGapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.elapsed();
            largest = std::max(largest, now - last_);
            last_ = now;
            ++ticks;
        });
    }
    void Start()
    {
        largest = 0;
        ticks = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // Stops and counts the time since the last tick too.
    void Stop()
    {
        timer_.stop();
        largest = std::max(largest, clock_.elapsed() - last_);
    }
    qint64 largest = 0;
    int ticks = 0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

#ifdef STARFREIGHT_SERVER_EXE
// The dev game server as its own process, on loopback.
class TServerProcess {
public:
    ~TServerProcess() { Kill(); }

    // Starts the server with its data in the folder; port 0 picks a free one. The ports it
    // listens on are read from what it prints.
    bool Start(const QString& dataFolder, quint16 wsPort = 0, quint16 httpPort = 0)
    {
        process_.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        process_.setArguments({QStringLiteral("--data"), dataFolder, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"), QString::number(wsPort), QStringLiteral("--http-port"),
                               QString::number(httpPort), QStringLiteral("--dev-wallets")});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(process_);
        process_.start();
        if (!process_.waitForStarted(10000))
            return false;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        const QRegularExpression page(QStringLiteral("login page on http://[^:]+:(\\d+)/"));
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            out += QString::fromUtf8(process_.readAll());
            const auto g = game.match(out), p = page.match(out);
            if (g.hasMatch() && p.hasMatch()) {
                wsPort_ = quint16(g.captured(1).toUInt());
                httpPort_ = quint16(p.captured(1).toUInt());
                return true;
            }
        }
        output = out;
        return false;
    }
    // SIGKILL: no chance to close anything.
    void Kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }
    // SIGSTOP: the server stops reading and answering while its connections stay open; what
    // the game writes then waits unread in the server's sockets (and is lost with a Kill).
    void Pause()
    {
#ifdef Q_OS_UNIX
        if (process_.state() == QProcess::Running)
            ::kill(pid_t(process_.processId()), SIGSTOP);
#endif
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    quint16 Ws_port() const { return wsPort_; }
    quint16 Http_port() const { return httpPort_; }
    QString output;

private:
    QProcess process_;
    quint16 wsPort_ = 0, httpPort_ = 0;
};
#endif

// A loopback TCP proxy in front of a server. What the game sends goes through at once; what
// the server sends is held back for Delay_ms, in order. With Delay_handshake false the
// server's answer to the WebSocket handshake passes at once and only later bytes wait.
// Reset_on_data: the game's connection is reset when its first bytes after the handshake
// arrive (Reset_after bytes later), or, with Reset_handshake, as soon as anything arrives.
// Blackhole: while set, every byte either way is dropped and no close goes through, as on a
// path that silently lost its packets; a side that went meanwhile is found out afterwards,
// when bytes come for it (its peer is then cut off, as a reset would do).
class TProxy : public QObject {
public:
    TProxy(QString upstreamHost, quint16 upstreamPort) : host_(std::move(upstreamHost)), port_(upstreamPort)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* down = server_.nextPendingConnection())
                Pair_up(down);
        });
        clock_.start();
        pump_.setInterval(5);
        connect(&pump_, &QTimer::timeout, this, &TProxy::Pump);
        pump_.start();
    }
    ~TProxy() override { Stop(); }

    bool Listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return server_.serverPort(); }
    void Set_upstream_port(quint16 port) { port_ = port; }
    // Stops listening and drops every connection (orderly close).
    void Stop()
    {
        server_.close();
        for (auto& pair : pairs_) {
            if (pair.down)
                pair.down->abort();
            if (pair.up)
                pair.up->abort();
        }
    }
    // Resets every game connection now, on the calling thread.
    void Reset_all()
    {
        for (auto& pair : pairs_)
            if (pair.down && pair.down->state() == QAbstractSocket::ConnectedState) {
                Reset_connection(pair.down);
                if (pair.up)
                    pair.up->abort();
            }
    }

    int Delay_ms = 0;
    bool Delay_handshake = true;
    bool Blackhole = false;
    int staleClosed = 0; // connections cut off after a blackhole, when bytes came for a gone side
    bool Reset_on_data = false;
    bool Reset_handshake = false;
    qint64 Reset_after = 0; // bytes of the game's message let through before the reset
    int connections = 0;
    int resets = 0;

private:
    struct TPair {
        QPointer<QTcpSocket> down; // the game's side
        QPointer<QTcpSocket> up;   // the server's side
        QByteArray upRequest;      // what came from the game before the server side was up
        QByteArray fromServer;     // the server's handshake answer seen so far
        bool handshakeAnswered = false;
        bool handshakeSent = false; // the game's handshake request has been forwarded in full
        QByteArray fromGame;
        qint64 gameBytesAfterHandshake = 0;
    };
    struct THeld {
        qint64 due;
        QPointer<QTcpSocket> to;
        QByteArray bytes;
    };

    void Pair_up(QTcpSocket* down)
    {
        ++connections;
        down->setParent(this);
        auto* up = new QTcpSocket(this);
        pairs_.push_back(TPair{down, up, {}, {}, false, false, {}, 0});
        const size_t index = pairs_.size() - 1;
        connect(down, &QTcpSocket::readyRead, this, [this, index] { From_game(index); });
        connect(up, &QTcpSocket::connected, this, [this, index] {
            TPair& p = pairs_[index];
            if (p.up && !p.upRequest.isEmpty())
                p.up->write(std::exchange(p.upRequest, {}));
        });
        connect(up, &QTcpSocket::readyRead, this, [this, index] { From_server(index); });
        connect(up, &QTcpSocket::disconnected, this, [this, index] {
            if (Blackhole)
                return; // found out when the game next writes
            // Close the game's side once everything held for it has gone out.
            closing_.push_back(pairs_[index].down);
        });
        connect(down, &QTcpSocket::disconnected, this, [this, index] {
            if (Blackhole)
                return; // found out when the server next writes
            if (pairs_[index].up)
                pairs_[index].up->abort();
        });
        up->connectToHost(host_, port_);
    }

    void From_game(size_t index)
    {
        TPair& p = pairs_[index];
        if (!p.down)
            return;
        QByteArray bytes = p.down->readAll();
        if (Blackhole)
            return;
        if (p.handshakeSent && (!p.up || p.up->state() == QAbstractSocket::UnconnectedState)) {
            ++staleClosed;
            Reset_connection(p.down);
            return;
        }
        if (Reset_handshake) {
            ++resets;
            Reset_connection(p.down);
            if (p.up)
                p.up->abort();
            return;
        }
        if (!p.handshakeSent) {
            p.fromGame += bytes;
            const qsizetype end = p.fromGame.indexOf("\r\n\r\n");
            if (end < 0) {
                Forward_up(p, bytes);
                return;
            }
            p.handshakeSent = true;
            const qsizetype tail = p.fromGame.size() - (end + 4); // bytes of this chunk after the handshake
            Forward_up(p, bytes.left(bytes.size() - tail));
            bytes = bytes.right(tail);
            p.fromGame.clear();
            if (bytes.isEmpty())
                return;
        }
        if (Reset_on_data) {
            const qint64 room = Reset_after - p.gameBytesAfterHandshake;
            if (bytes.size() > room) {
                if (room > 0)
                    Forward_up(p, bytes.left(room));
                if (p.up)
                    p.up->flush();
                ++resets;
                Reset_on_data = false; // one reset; later connections pass
                Reset_connection(p.down);
                if (p.up)
                    p.up->abort();
                return;
            }
        }
        p.gameBytesAfterHandshake += bytes.size();
        Forward_up(p, bytes);
    }

    void Forward_up(TPair& p, const QByteArray& bytes)
    {
        if (!p.up || bytes.isEmpty())
            return;
        if (p.up->state() == QAbstractSocket::ConnectedState)
            p.up->write(bytes);
        else
            p.upRequest += bytes;
    }

    void From_server(size_t index)
    {
        TPair& p = pairs_[index];
        if (!p.up)
            return;
        QByteArray bytes = p.up->readAll();
        if (Blackhole)
            return;
        if (!p.down || p.down->state() != QAbstractSocket::ConnectedState) {
            ++staleClosed;
            p.up->abort();
            return;
        }
        if (!Delay_handshake && !p.handshakeAnswered) {
            p.fromServer += bytes;
            const qsizetype end = p.fromServer.indexOf("\r\n\r\n");
            if (end < 0) {
                Send_down(p.down, bytes, 0);
                return;
            }
            p.handshakeAnswered = true;
            const qsizetype tail = p.fromServer.size() - (end + 4);
            Send_down(p.down, bytes.left(bytes.size() - tail), 0);
            bytes = bytes.right(tail);
            if (bytes.isEmpty())
                return;
        }
        Send_down(p.down, bytes, Delay_ms);
    }

    void Send_down(const QPointer<QTcpSocket>& to, const QByteArray& bytes, int delay)
    {
        held_.push_back(THeld{clock_.elapsed() + delay, to, bytes});
        Pump();
    }

    void Pump()
    {
        const qint64 now = clock_.elapsed();
        while (!held_.empty() && held_.front().due <= now) {
            THeld h = std::move(held_.front());
            held_.pop_front();
            if (h.to && h.to->state() == QAbstractSocket::ConnectedState)
                h.to->write(h.bytes);
        }
        // A connection whose server side went is closed once nothing is held for it.
        for (auto it = closing_.begin(); it != closing_.end();) {
            const bool pending = std::any_of(held_.begin(), held_.end(), [&](const THeld& h) { return h.to == *it; });
            if (pending) {
                ++it;
                continue;
            }
            if (*it)
                (*it)->disconnectFromHost();
            it = closing_.erase(it);
        }
    }

    QString host_;
    quint16 port_;
    QTcpServer server_;
    QTimer pump_;
    QElapsedTimer clock_;
    std::deque<TPair> pairs_;
    std::deque<THeld> held_;
    std::vector<QPointer<QTcpSocket>> closing_;
};

// A WebSocket server on a thread of its own: when the game sends it "go", it answers with
// Count messages made by Make(1) ... Make(Count), one every millisecond.
class TFloodServer : public QThread {
public:
    TFloodServer(int count, std::function<QString(int)> make) : count_(count), make_(std::move(make)) {}
    ~TFloodServer() override
    {
        quit();
        wait();
    }
    // Starts the thread and waits until the server listens; the port, or 0.
    quint16 Start_listening()
    {
        start();
        ready_.acquire();
        return port_;
    }
    std::atomic<int> sent{0};
    std::atomic<qint64> sendingMs{0};

protected:
    void run() override
    {
        QWebSocketServer server(QStringLiteral("starfreight-flood"), QWebSocketServer::NonSecureMode);
        if (server.listen(QHostAddress::LocalHost, 0))
            port_ = server.serverPort();
        QList<QWebSocket*> sockets;
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                sockets << socket;
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& t) {
                    if (t == QLatin1String("go"))
                        Flood(socket);
                });
            }
        });
        ready_.release();
        exec();
        qDeleteAll(sockets);
    }

private:
    void Flood(QWebSocket* socket)
    {
        if (sent > 0)
            return;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count_; ++i) {
            socket->sendTextMessage(make_(i));
            socket->flush();
            ++sent;
            // One a millisecond on average, without drifting.
            const qint64 ahead = i - clock.elapsed();
            if (ahead > 0)
                QThread::msleep(static_cast<unsigned long>(ahead));
        }
        sendingMs = clock.elapsed();
    }

    int count_;
    std::function<QString(int)> make_;
    quint16 port_ = 0;
    QSemaphore ready_;
};

} // namespace faults
