// In-process game servers for the connection tests: a real WebSocket server on a free
// loopback port that records what it receives, and a raw TCP server that either never answers
// the handshake or answers it and then never closes.
#pragma once

#include <QCryptographicHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

class TTestServer : public QObject {
public:
    TTestServer() : server_(QStringLiteral("starfreight-test"), QWebSocketServer::NonSecureMode)
    {
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                clients_.append(socket);
                connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& t) { received.append(t); });
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    clients_.removeOne(socket);
                    socket->deleteLater();
                });
                ++connections;
                if (on_connect)
                    on_connect(socket);
            }
        });
    }
    ~TTestServer() override { Stop(); }

    bool Listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return server_.serverPort(); }
    void Send_all(const QString& text)
    {
        for (QWebSocket* c : std::as_const(clients_))
            c->sendTextMessage(text);
    }
    int Client_count() const { return static_cast<int>(clients_.size()); }
    // Stops listening and drops every connection at once.
    void Stop()
    {
        server_.close();
        const auto clients = clients_;
        clients_.clear();
        for (QWebSocket* c : clients) {
            c->disconnect(this);
            c->abort();
            delete c;
        }
    }

    QStringList received;
    int connections = 0;
    std::function<void(QWebSocket*)> on_connect;

private:
    QWebSocketServer server_;
    QList<QWebSocket*> clients_;
};

class TRawServer : public QObject {
public:
    // Never_answer: the handshake gets no reply. Answer_then_stall: the handshake is
    // answered, then the server stops reading, so what the client writes piles up.
    enum TMode { Never_answer, Answer_then_stall };
    explicit TRawServer(TMode mode) : mode_(mode)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return server_.serverPort(); }

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (mode_ == Never_answer || answered_.contains(socket) || !buffer.contains("\r\n\r\n"))
            return;
        QByteArray key;
        for (const QByteArray& line : buffer.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
        const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
        answered_.insert(socket);
        socket->disconnect(this);
        socket->setReadBufferSize(1);
    }

    TMode mode_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> answered_;
};
