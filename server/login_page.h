// The wallet login page: "/?unique_id=<token>" shows the sign-in form, "POST /signin" signs in,
// "/style.css" is its look and "/signin.js" its one script. The person proves the wallet by
// signing a sign-in message with the browser's wallet extension (see wallet_proof.h); with dev
// wallets switched on, a typed or a freshly made dev wallet signs in as well. Everything the
// page echoes is escaped. Independent of the HTTP server that carries it.
//
// Each page load opens a session whose nonce the signed message must carry; a nonce is used
// once, whether the sign-in succeeds or not. Open sessions are bounded per network address
// (the oldest of that address gives way) and in all (then new pages are refused, and nobody
// else's open page is dropped).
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
    static constexpr qint64 Session_lifetime_ms = 10 * 60 * 1000; // also the signed message's
    static constexpr int Max_sessions_per_address = 16;
    static constexpr int Max_sessions = 4096;

    THttpReply Handle(const QByteArray& method, const QString& path, const QByteArray& rawQuery,
                      const QByteArray& body, const THttpRequestInfo& info = {});

    // Typed and generated dev wallets, besides the wallet proof. Off unless switched on.
    void Set_dev_wallets(bool on) { devWallets = on; }
    bool Dev_wallets() const { return devWallets; }

    // Replaces the clock (milliseconds, any start); tests move it by hand.
    void Set_clock(std::function<qint64()> clock) { now = std::move(clock); }
    // Replaces the calendar clock (milliseconds since 1970 UTC) the signed messages are dated by.
    void Set_wall_clock(std::function<qint64()> clock) { wallNow = std::move(clock); }

    int Open_sessions() const { return static_cast<int>(sessions.size()); }

private:
    struct TPageSession {
        QString deviceId;
        qint64 created = 0;
        QString address;   // the browser's network address, as counted
        QString host;      // the Host the page was loaded through
        QString issuedAt;  // the signed message's times (RFC 3339)
        QString expiresAt;
    };

    THttpReply Show_form(const QByteArray& rawQuery, const THttpRequestInfo& info);
    THttpReply Sign_in(const QByteArray& body, const THttpRequestInfo& info);
    THttpReply Sign_in_with_proof(const QString& nonce, const TPageSession& session,
                                  const QHash<QString, QString>& form, const THttpRequestInfo& info);
    THttpReply Sign_in_with_dev_wallet(const QString& nonce, const TPageSession& session,
                                       const QHash<QString, QString>& form, const THttpRequestInfo& info);
    THttpReply Confirm(const QString& deviceId, const QString& wallet, const THttpRequestInfo& info,
                       const std::function<THttpReply()>& badWallet);
    // The form again, with a fresh session for the same device, after a refusal.
    THttpReply Form_again(const TPageSession& session, const QString& error, int status);
    THttpReply Form_page(const QString& nonce, const TPageSession& session, const QString& wallet,
                         const QString& error, int status);
    THttpReply Message_page(const QString& title, const QString& text, bool good, int status);
    THttpReply Busy_page();

    // A session for the device from the address (the open one when there is one); empty when
    // the table is full.
    QString Open_session(const QString& deviceId, const QString& address, const QString& host);
    const TPageSession* Find_session(const QString& nonce);
    void Remove_session(const QString& nonce);
    void Drop_expired();

    TServerHub& hub;
    bool devWallets = false;
    std::function<qint64()> now;
    std::function<qint64()> wallNow;
    QHash<QString, TPageSession> sessions;     // nonce -> pending sign-in
    QHash<QString, QStringList> byAddress;     // network address -> its nonces, oldest first
    qint64 lastSweep = 0;
};

} // namespace sfserver
