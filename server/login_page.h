// The wallet login page: "/?unique_id=<token>" shows the sign-in form, "POST /signin" signs in
// with a typed or a freshly made dev wallet, "/style.css" is its look. Plain HTML without any
// script; everything it echoes is escaped. Independent of the HTTP server that carries it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace sfserver {

class TServerHub;

// What the HTTP server knows of a request besides its method, path, query and body.
struct THttpRequestInfo {
    QHostAddress peer;    // the browser's network address
    QByteArray host;      // the Host header as sent
};

struct THttpReply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class TLoginPage {
public:
    explicit TLoginPage(TServerHub& hub);

    static constexpr qsizetype Max_body_bytes = 8 * 1024;

    THttpReply Handle(const QByteArray& method, const QString& path, const QByteArray& rawQuery,
                      const QByteArray& body, const THttpRequestInfo& info = {});

    // Replaces the clock (milliseconds); tests move it by hand.
    void Set_clock(std::function<qint64()> clock) { now = std::move(clock); }

private:
    struct TPageSession {
        QString deviceId;
        qint64 created = 0;
    };

    THttpReply Show_form(const QByteArray& rawQuery);
    THttpReply Sign_in(const QByteArray& body, const THttpRequestInfo& info);
    THttpReply Form_page(const QString& nonce, const QString& wallet, const QString& error, int status);
    THttpReply Message_page(const QString& title, const QString& text, bool good, int status);
    void Drop_expired();

    TServerHub& hub;
    std::function<qint64()> now;
    QHash<QString, TPageSession> sessions; // nonce -> pending sign-in
};

} // namespace sfserver
