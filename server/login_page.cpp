#include "server/login_page.h"

#include "server/server_hub.h"
#include "server/server_protocol.h"

#include <QElapsedTimer>

#include <memory>

namespace sfserver {

namespace {

constexpr qint64 Session_lifetime_ms = 15 * 60 * 1000;
constexpr int Max_sessions = 512;

const char Style_sheet[] = R"css(
*{box-sizing:border-box}
html,body{margin:0;padding:0}
body{min-height:100vh;font-family:Roboto,"DejaVu Sans",Arial,sans-serif;color:#111422;
background:linear-gradient(#3bb3fe,#ffffff 70%);display:flex;align-items:flex-start;justify-content:center}
main{width:100%;max-width:420px;margin:48px 16px;background:#e8e8e8;border-radius:12px;padding:24px 20px;
box-shadow:0 4px 16px rgba(0,0,0,.18)}
h1{margin:0 0 4px;font-size:1.6rem;color:#0b5e93;letter-spacing:.02em}
h2{margin:0 0 16px;font-size:1.1rem;font-weight:normal}
p{line-height:1.45;margin:0 0 12px}
label{display:block;font-weight:bold;margin:16px 0 6px}
input[type=text]{width:100%;font-size:1rem;padding:12px;border:2px solid #3bb3fe;border-radius:10px;
background:#fff;color:#111422;font-family:"DejaVu Sans Mono",monospace}
input[type=text]:focus{outline:3px solid #0894ec;outline-offset:1px}
button{display:block;width:100%;min-height:48px;margin:12px 0 0;font-size:1.05rem;border:0;border-radius:17px;
color:#eae3e3;background:#3c3c3d;cursor:pointer;box-shadow:0 2px 6px rgba(0,0,0,.25)}
button:hover,button:focus{background:#3bb3fe;color:#fff}
button.second{background:#5a5a5c}
.note{font-size:.9rem;color:#3c3c3d;margin-top:16px}
.error{background:#fde2e1;border:1px solid #d93025;color:#8c1d18;border-radius:10px;padding:10px 12px;margin:0 0 12px}
.good{background:#e3f5e1;border:1px solid #2e7d32;color:#1b5e20;border-radius:10px;padding:10px 12px;margin:0 0 12px}
code{word-break:break-all;font-family:"DejaVu Sans Mono",monospace;background:#fff;padding:2px 4px;border-radius:4px}
)css";

void Add_header(THttpReply& r, const char* name, const char* value)
{
    r.headers.append(QPair<QByteArray, QByteArray>(QByteArray(name), QByteArray(value)));
}

void Add_safety_headers(THttpReply& r)
{
    Add_header(r, "Content-Security-Policy",
               "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    Add_header(r, "X-Content-Type-Options", "nosniff");
    Add_header(r, "X-Frame-Options", "DENY");
    Add_header(r, "Referrer-Policy", "no-referrer");
    Add_header(r, "Cache-Control", "no-store");
}

QString Page(const QString& title, const QString& content)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 - Starfreight</title><link rel=\"stylesheet\" href=\"/style.css\"></head>"
                          "<body><main><h1>Starfreight</h1>%2</main></body></html>\n")
        .arg(Html_escape(title), content);
}

} // namespace

TLoginPage::TLoginPage(TServerHub& hub) : hub(hub)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    now = [timer] { return timer->elapsed(); };
}

THttpReply TLoginPage::Handle(const QByteArray& method, const QString& path, const QByteArray& rawQuery,
                              const QByteArray& body, const THttpRequestInfo& info)
{
    THttpReply reply;
    const bool get = method == "GET" || method == "HEAD";
    if (path == QLatin1String("/style.css") && get) {
        reply.contentType = "text/css; charset=utf-8";
        reply.body = QByteArray(Style_sheet);
        Add_header(reply, "X-Content-Type-Options", "nosniff");
        return reply;
    }
    if (path == QLatin1String("/health") && get) {
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "ok\n";
        return reply;
    }
    if (path == QLatin1String("/") && get)
        reply = Show_form(rawQuery);
    else if (path == QLatin1String("/signin") && method == "POST")
        reply = body.size() > Max_body_bytes
                    ? Message_page(QStringLiteral("Too much data"), QStringLiteral("The form sent more than this page accepts."), false, 413)
                    : Sign_in(body, info);
    else if (path == QLatin1String("/") || path == QLatin1String("/signin"))
        reply = Message_page(QStringLiteral("Not allowed"), QStringLiteral("This page does not take that kind of request."), false, 405);
    else
        reply = Message_page(QStringLiteral("Not found"),
                             QStringLiteral("There is no page here. Open the sign-in page from the game's Wallet button."), false, 404);
    Add_safety_headers(reply);
    return reply;
}

void TLoginPage::Drop_expired()
{
    const qint64 t = now();
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (t - it->created > Session_lifetime_ms)
            it = sessions.erase(it);
        else
            ++it;
    }
}

THttpReply TLoginPage::Show_form(const QByteArray& rawQuery)
{
    const auto raw = Query_value(rawQuery, "unique_id");
    if (!raw || raw->isEmpty())
        return Message_page(QStringLiteral("Sign-in link missing"),
                            QStringLiteral("This page signs you in to Starfreight. Open it from the game: "
                                           "on the Profile screen press <b>Wallet</b>."),
                            false, 400);
    const auto token = Decode_login_token(*raw);
    if (!token)
        return Message_page(QStringLiteral("Sign-in link not valid"),
                            QStringLiteral("This sign-in link is malformed, so it cannot sign you in. "
                                           "Go back to the game and press <b>Wallet</b> again to open a new one."),
                            false, 400);
    // A device identifier is tied once; a link whose sign-in already happened is used up.
    if (hub.Device_tied(token->deviceId))
        return Message_page(QStringLiteral("Sign-in link already used"),
                            QStringLiteral("This sign-in link has already been used. Go back to the game; if it is not "
                                           "signed in, press <b>Wallet</b> again."),
                            false, 409);
    Drop_expired();
    QString nonce;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (it->deviceId == token->deviceId) {
            nonce = it.key();
            break;
        }
    }
    if (nonce.isEmpty()) {
        if (sessions.size() >= Max_sessions) {
            auto oldest = sessions.begin();
            for (auto it = sessions.begin(); it != sessions.end(); ++it) {
                if (it->created < oldest->created)
                    oldest = it;
            }
            sessions.erase(oldest);
        }
        nonce = Random_hex(16);
        sessions.insert(nonce, {token->deviceId, now()});
    }
    return Form_page(nonce, QString(), QString(), 200);
}

THttpReply TLoginPage::Sign_in(const QByteArray& body, const THttpRequestInfo& info)
{
    const QHash<QString, QString> form = Parse_form(body);
    Drop_expired();
    const QString nonce = form.value(QStringLiteral("session"));
    const auto session = sessions.constFind(nonce);
    if (nonce.isEmpty() || session == sessions.cend())
        return Message_page(QStringLiteral("Sign-in page expired"),
                            QStringLiteral("This sign-in page is no longer valid. Go back to the game and press "
                                           "<b>Wallet</b> again to open a new one."),
                            false, 400);
    const QString deviceId = session->deviceId;
    const bool generate = form.value(QStringLiteral("action")) == QLatin1String("generate");
    const QString typed = form.value(QStringLiteral("wallet")).trimmed();
    const QString wallet = generate ? New_dev_wallet() : typed;

    QString used;
    switch (hub.Confirm_sign_in(deviceId, wallet, info.peer, nullptr, &used)) {
    case TSignInResult::Confirmed:
        sessions.remove(nonce);
        return Message_page(QStringLiteral("Signed in"),
                            QStringLiteral("<p class=\"good\">You are signed in with the wallet <code>%1</code>.</p>"
                                           "<p><b>Go back to the game now.</b> It has signed you in; you can close this tab.</p>")
                                .arg(Html_escape(used)),
                            true, 200);
    case TSignInResult::BadWallet:
        return Form_page(nonce, typed,
                         typed.isEmpty() ? QStringLiteral("Type a wallet address, or create a dev wallet.")
                                         : QStringLiteral("\u201C%1\u201D is not a wallet address. Use 8 to 64 letters and digits, "
                                                          "for example 0x followed by 40 hex digits.")
                                               .arg(typed.left(80)),
                         400);
    case TSignInResult::NoGameWaiting:
        sessions.remove(nonce);
        return Message_page(QStringLiteral("No game is waiting"),
                            QStringLiteral("No game is waiting for this sign-in (or it waited too long). Go back to the game, "
                                           "press <b>Wallet</b> again and use the new page that opens."),
                            false, 409);
    case TSignInResult::DeviceAlreadyUsed:
        sessions.remove(nonce);
        return Message_page(QStringLiteral("Sign-in link already used"),
                            QStringLiteral("This sign-in link has already been used. Go back to the game; if it is not "
                                           "signed in, press <b>Wallet</b> again."),
                            false, 409);
    case TSignInResult::TooManyAccounts:
        sessions.remove(nonce);
        return Message_page(QStringLiteral("Too many new accounts"),
                            QStringLiteral("Too many new accounts were made from your network in the last hour. Sign in "
                                           "with a wallet you used before, or try again later."),
                            false, 429);
    case TSignInResult::BadDevice:
    case TSignInResult::Failed:
        break;
    }
    return Message_page(QStringLiteral("Sign-in failed"),
                        QStringLiteral("The server could not complete the sign-in. Go back to the game and try again."), false, 500);
}

THttpReply TLoginPage::Form_page(const QString& nonce, const QString& wallet, const QString& error, int status)
{
    QString content = QStringLiteral("<h2>Sign in with your wallet</h2>");
    if (!error.isEmpty())
        content += QStringLiteral("<p class=\"error\" role=\"alert\">") + Html_escape(error) + QStringLiteral("</p>");
    content += QStringLiteral(
                   "<form method=\"post\" action=\"/signin\" autocomplete=\"off\">"
                   "<input type=\"hidden\" name=\"session\" value=\"%1\">"
                   "<label for=\"wallet\">Wallet address</label>"
                   "<input type=\"text\" id=\"wallet\" name=\"wallet\" value=\"%2\" maxlength=\"64\" "
                   "placeholder=\"0x...\" spellcheck=\"false\" autocapitalize=\"off\">"
                   "<button type=\"submit\" id=\"signin\" name=\"action\" value=\"wallet\">Sign in</button>"
                   "<button type=\"submit\" id=\"generate\" class=\"second\" name=\"action\" value=\"generate\">"
                   "Create a dev wallet and sign in</button>"
                   "</form>"
                   "<p class=\"note\">This is the dev server's wallet page: no real chain is involved. "
                   "Type any address of 8 to 64 letters and digits, or let the server make one for you. "
                   "The same address signs you in to the same account next time.</p>")
                   .arg(Html_escape(nonce), Html_escape(wallet));
    THttpReply r;
    r.status = status;
    r.body = Page(QStringLiteral("Sign in"), content).toUtf8();
    return r;
}

THttpReply TLoginPage::Message_page(const QString& title, const QString& text, bool good, int status)
{
    // `text` is fixed markup of this file; anything from outside reaches it escaped.
    QString content = QStringLiteral("<h2>") + Html_escape(title) + QStringLiteral("</h2>");
    if (good)
        content += text;
    else
        content += QStringLiteral("<p class=\"error\" role=\"alert\">") + text + QStringLiteral("</p>");
    THttpReply r;
    r.status = status;
    r.body = Page(title, content).toUtf8();
    return r;
}

} // namespace sfserver
