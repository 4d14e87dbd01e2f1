// A game client for server tests: a real QWebSocket on loopback that keeps every message it
// receives, plus the wallet login page driven over HTTP.
#pragma once

#include "base/json_writer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

#include <memory>

class TTestClient {
public:
    explicit TTestClient(quint16 port, const QString& origin = QString()) : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            received.append(TJson::parse(text.toStdString(), nullptr, false));
            raw.append(text);
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        connected.wait(5000);
    }

    bool Is_open() const { return socket.state() == QAbstractSocket::ConnectedState; }

    void Send(const TJson& message) { socket.sendTextMessage(Json_qstring(message)); }
    void Send_text(const QString& text) { socket.sendTextMessage(text); }

    // Waits for the next message of the type that has not been taken yet, and takes it.
    std::optional<TJson> Take(const std::string& type, int timeoutMs = 3000)
    {
        return Take_if(type, [](const TJson&) { return true; }, timeoutMs);
    }

    // The same, for the first message of the type that also passes the test.
    template <typename TTest>
    std::optional<TJson> Take_if(const std::string& type, TTest test, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (qsizetype i = 0; i < received.size(); ++i) {
                const TJson& m = received[i];
                if (m.is_object() && m.value("cmdType", std::string()) == type && test(m)) {
                    TJson found = m;
                    received.removeAt(i);
                    raw.removeAt(i);
                    return found;
                }
            }
            if (t.elapsed() >= timeoutMs)
                return std::nullopt;
            QTest::qWait(10);
        }
    }

    // True when no message of the type arrives within the time.
    bool None(const std::string& type, int waitMs = 300) { return !Take(type, waitMs).has_value(); }

    int Count(const std::string& type) const
    {
        int n = 0;
        for (const TJson& m : received)
            n += m.is_object() && m.value("cmdType", std::string()) == type;
        return n;
    }

    void Clear()
    {
        received.clear();
        raw.clear();
    }

    QWebSocket socket;
    QList<TJson> received;
    QStringList raw;
    bool closed = false;
};

// Messages the game sends, in its own form.
namespace msg {

inline TJson Envelope(const char* type, TJson data)
{
    TJson m = TJson::object();
    m["cmdType"] = type;
    m["data"] = std::move(data);
    return m;
}

inline TJson Login_subscription()
{
    TJson m = TJson::object();
    m["cmdType"] = "UserLoginSubscription";
    return m;
}

inline TJson Cookie_login(const QString& device)
{
    TJson d = TJson::object();
    d["DeviceID"] = device.toStdString();
    return Envelope("CookieLogin", d);
}

inline TJson User_data(const QString& wallet)
{
    TJson d = TJson::object();
    d["Wallet"] = wallet.toStdString();
    return Envelope("UserData", d);
}

inline TJson Job_subscription(const QString& player)
{
    TJson d = TJson::object();
    d["senderID"] = player.toStdString();
    d["stamp"] = 1700000000;
    return Envelope("JobListSubscription", d);
}

inline TJson Job_acceptance(const QString& player, qint64 job)
{
    TJson d = TJson::object();
    d["PlayerID"] = player.toStdString();
    d["JobID"] = job;
    return Envelope("JobAcceptance", d);
}

inline TJson Job_completed(qint64 job, const QString& device)
{
    TJson d = TJson::object();
    d["JobID"] = job;
    d["DeviceID"] = device.toStdString();
    return Envelope("JobCompleted", d);
}

inline TJson Change_username(const QString& device, const QString& name)
{
    TJson d = TJson::object();
    d["DeviceID"] = device.toStdString();
    d["Username"] = name.toStdString();
    return Envelope("ChangeUsername", d);
}

inline TJson Chat(const QString& player, const QString& name, const QString& text, qint64 stamp)
{
    TJson d = TJson::object();
    d["senderID"] = player.toStdString();
    d["senderName"] = name.toStdString();
    d["msg"] = text.toStdString();
    d["stamp"] = stamp;
    return Envelope("NewChatMessage", d);
}

// The player object as the client writes it.
inline TJson Player(const QString& player, const QString& name, double x, double y)
{
    TJson p = TJson::object();
    p["playerID"] = player.toStdString();
    p["userName"] = name.toStdString();
    p["avatar"] = TJson{{"color", -65536}};
    p["position"] = TJson::array({TJson::array({x, y}), x, y});
    TJson table = TJson::object();
    table["items"] = TJson::array({TJson::array({-1, "", nullptr})});
    table["count"] = 0;
    table["growThreshold"] = 3;
    table["keyCollection"] = nullptr;
    table["valueCollection"] = nullptr;
    TJson inv = TJson::object();
    inv["inventoryID"] = "";
    inv["items"] = table;
    inv["max_items"] = 3;
    p["inventory"] = inv;
    p["assets"] = nullptr;
    return p;
}

// A player as large as the server relays one: eight full inventory slots with long names.
inline TJson Heaviest_player(const QString& player, const QString& name, double x, double y)
{
    TJson heavy = Player(player, name, x, y);
    TJson slotList = TJson::array();
    for (int i = 0; i < 8; ++i) {
        const std::string key(64, char('a' + i));
        TJson item = TJson::object();
        item["itemID"] = key;
        item["name"] = std::string(200, 'p');
        item["itemtype"] = "titJunk";
        item["effect"] = TJson::array({"teAvatarColorChange", "tetSelf"});
        slotList.push_back(TJson::array({i, key, item}));
    }
    heavy["inventory"]["items"]["items"] = slotList;
    return heavy;
}

inline TJson Position(const TJson& player)
{
    return Envelope("LoungePlayerPosition", player);
}

inline TJson Moving(const char* destination, const TJson& player)
{
    TJson m = TJson::object();
    m["cmdType"] = "PlayerMovingToArea";
    m["destination"] = destination;
    m["data"] = player;
    return m;
}

} // namespace msg

// The login token the client makes for a device identifier.
inline QString Login_token(const QString& deviceId, const QString& prefix = QStringLiteral("Ab3+-/*_zZ09xyQ"))
{
    return prefix + QString::fromLatin1(QStringLiteral("WINDOWS@%1").arg(deviceId).toUtf8().toBase64());
}

inline QString New_device_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

struct THttpResult {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

class TPageClient {
public:
    explicit TPageClient(quint16 port) : base(QStringLiteral("http://127.0.0.1:%1").arg(port)) {}

    THttpResult Get(const QString& pathAndQuery)
    {
        QNetworkRequest request(QUrl(base + pathAndQuery, QUrl::StrictMode));
        return Wait(nam.get(request));
    }

    THttpResult Post(const QString& path, const QByteArray& form)
    {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        return Wait(nam.post(request, form));
    }

    // Opens the page for the token as the client would (percent-encoded), returns the form's
    // session value (empty when the page shows no form).
    QString Open(const QString& token, THttpResult* page = nullptr)
    {
        const THttpResult r = Get(QStringLiteral("/?unique_id=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
        if (page)
            *page = r;
        static const QRegularExpression session(QStringLiteral("name=\"session\" value=\"([0-9a-f]+)\""));
        const auto m = session.match(QString::fromUtf8(r.body));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    THttpResult Sign_in(const QString& session, const QString& wallet, const QString& action = QStringLiteral("wallet"))
    {
        QByteArray form = "session=" + QUrl::toPercentEncoding(session) + "&wallet=" + QUrl::toPercentEncoding(wallet)
                          + "&action=" + QUrl::toPercentEncoding(action);
        return Post(QStringLiteral("/signin"), form);
    }

private:
    THttpResult Wait(QNetworkReply* reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        THttpResult r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return r;
    }

    QString base;
    QNetworkAccessManager nam;
};
