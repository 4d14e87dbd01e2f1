// Signing in on the dev game server's login page the way a player does it: the profile
// screen's wallet button opens the page with the game's token, the player sends the page's
// form with a wallet, and the server signs the game in over its connection.
#pragma once

#include "base/game_functions.h"
#include "screens/Frame_Profile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace login_page {

// One request to the page, a POST when there is a form; the body of the answer (empty when
// none came within 10 s).
inline QByteArray Http(QNetworkAccessManager& nam, const QUrl& url, const QByteArray* form = nullptr)
{
    QNetworkRequest request(url);
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = nam.post(request, *form);
    } else {
        reply = nam.get(request);
    }
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(10000);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The player presses "Wallet": the game subscribes and opens the page; the token the page is
// opened with. The profile frame stays up. A failed step fails the running test.
inline QString Begin_sign_in()
{
    // Static, because the opener stays installed after this returns.
    static QString opened;
    opened.clear();
    Set_shell_opener([](const QString& url) { opened = url; });
    TFrameProfile::MakeFrame();
    FrameProfile->WalletRectangleClick();
    [&] { QVERIFY(!opened.isEmpty()); }();
    return QUrlQuery(QUrl(opened)).queryItemValue(QStringLiteral("unique_id"), QUrl::FullyDecoded);
}

// The player completes the page opened with the token on 127.0.0.1:httpPort; the page's
// answer to the form.
inline QString Complete_sign_in(quint16 httpPort, const QString& token, const QByteArray& wallet)
{
    QNetworkAccessManager nam;
    QUrl pageUrl(QStringLiteral("http://127.0.0.1:%1/").arg(httpPort));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("unique_id"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    pageUrl.setQuery(q);
    const QString body = QString::fromUtf8(Http(nam, pageUrl));
    const auto session = QRegularExpression(QStringLiteral("name=\"session\" value=\"([0-9a-f]+)\"")).match(body);
    [&] { QVERIFY2(session.hasMatch(), qPrintable(body.left(400))); }();
    if (!session.hasMatch())
        return QString();
    const QByteArray form = "session=" + session.captured(1).toLatin1() + "&wallet=" + wallet + "&action=wallet";
    return QString::fromUtf8(Http(nam, QUrl(QStringLiteral("http://127.0.0.1:%1/signin").arg(httpPort)), &form));
}

// Signs the game in with the wallet through the page on 127.0.0.1:httpPort and waits (up to
// timeoutMs) until the game is signed in and keeps a login cookie. The profile frame stays
// up. A failed step fails the running test: callers check QTest::currentTestFailed().
inline void Sign_in(quint16 httpPort, const QByteArray& wallet, int timeoutMs = 10000)
{
    const QString token = Begin_sign_in();
    QVERIFY(!token.isEmpty());
    QTest::qWait(300); // the subscription reaches the server
    Complete_sign_in(httpPort, token, wallet);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(LoggedIn.Status, timeoutMs);
    QVERIFY(!Cookie_device_id().isEmpty());
}

} // namespace login_page
