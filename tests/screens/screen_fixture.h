// Shared set-up of the screen tests: the game's process-wide state (net/game_fixture.h) plus
// an in-process game server on a free loopback port that records what the client sends.
#pragma once

#include "net/game_fixture.h"
#include "net/test_server.h"

#include "net/Sockets_Client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TScreenFixture {
public:
    // Game state up and a connected client.
    void Up(bool connected = true)
    {
        Game_state_up();
        server = new TTestServer();
        QVERIFY(server->Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server->Port());
        if (connected) {
            Sockets_client_startup();
            QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
        }
    }
    void Down()
    {
        Set_shell_opener({});
        Sockets_client_shutdown();
        delete server;
        server = nullptr;
        Game_state_down();
        ErrorReport()->Clear();
    }

    // Waits until everything sent before this call has reached the server, then returns the
    // messages received since the last call (a marker message closes the batch).
    QStringList Take_received()
    {
        const QString marker = QStringLiteral("{\"cmdType\":\"TestMarker\",\"n\":%1}").arg(++marker_);
        if (Server_connected()) {
            WebsocketsClient->WriteData(marker);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(server->received.contains(marker), 5000); }();
        }
        QStringList out;
        for (const QString& m : std::as_const(server->received))
            if (!m.startsWith(QStringLiteral("{\"cmdType\":\"TestMarker\"")))
                out << m;
        server->received.clear();
        return out;
    }

    // The received messages of one type, parsed.
    static QList<QJsonObject> Of_type(const QStringList& messages, const QString& type)
    {
        QList<QJsonObject> out;
        for (const QString& m : messages) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.value(QStringLiteral("cmdType")).toString() == type)
                out << o;
        }
        return out;
    }

    TTestServer* server = nullptr;

private:
    int marker_ = 0;
};
