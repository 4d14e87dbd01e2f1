/*
 * Turns each request for the wallet login page into a complete reply, and holds the short-lived
 * sessions that tie a page to the game device waiting for it. Opening the page with a game's link
 * creates a session under a random nonce; posting the form looks that nonce up, checks a signed
 * message or takes a dev wallet, and hands device and wallet to the hub, which decides the
 * sign-in. Two tables, sessions by nonce and nonces by client address, must always change
 * together. Session ages run on a monotonic clock, while the times inside the signed message come
 * from the wall clock.
 */
#include "server/login_page.h"

#include "server/server_hub.h"
#include "server/server_protocol.h"
#include "server/wallet_proof.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace sfserver {

namespace {

// Full sweeps run at most this often, so a burst of requests does not walk the whole table each
// time. Nothing depends on the sweep being prompt, because Find_session checks the age of the
// session it returns.
constexpr qint64 Sweep_interval_ms = 1000;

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
button:disabled{background:#8a8a8c;color:#e0e0e0;cursor:wait}
h2.or{margin:28px 0 0;padding-top:16px;border-top:1px solid #b8b8b8}
.note{font-size:.9rem;color:#3c3c3d;margin-top:16px}
.error{background:#fde2e1;border:1px solid #d93025;color:#8c1d18;border-radius:10px;padding:10px 12px;margin:0 0 12px}
.good{background:#e3f5e1;border:1px solid #2e7d32;color:#1b5e20;border-radius:10px;padding:10px 12px;margin:0 0 12px}
code{word-break:break-all;font-family:"DejaVu Sans Mono",monospace;background:#fff;padding:2px 4px;border-radius:4px}
)css";

void Add_header(THttpReply& r, const char* name, const char* value)
{
    r.headers.append(QPair<QByteArray, QByteArray>(QByteArray(name), QByteArray(value)));
}

// The policy allows scripts, styles and form posts from this origin alone and blocks inline ones.
// That is why the style sheet and the script have paths of their own; a style or script written
// straight into the markup would be ignored by the browser.
void Add_safety_headers(THttpReply& r)
{
    Add_header(r, "Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; "
               "base-uri 'none'");
    Add_header(r, "X-Content-Type-Options", "nosniff");
    Add_header(r, "X-Frame-Options", "DENY");
    Add_header(r, "Referrer-Policy", "no-referrer");
    Add_header(r, "Cache-Control", "no-store");
}

// The title is escaped here, but the content goes in as markup, so callers must escape outside
// values first. All three values go through one arg() call, which substitutes in a single pass: a
// "%3" typed by a user and present in the content stays as it is.
QString Page(const QString& title, const QString& content, bool script = false)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 - Starfreight</title><link rel=\"stylesheet\" href=\"/style.css\">%3</head>"
                          "<body><main><h1>Starfreight</h1>%2</main></body></html>\n")
        .arg(Html_escape(title), content,
             script ? QStringLiteral("<script src=\"/signin.js\" defer></script>") : QString());
}

QByteArray Sign_in_script()
{
    // The resource is read on the first request and kept for the life of the process. If it cannot
    // be opened, the empty result is kept as well and the script is served empty.
    static const QByteArray script = [] {
        QFile file(QStringLiteral(":/login/signin.js"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return script;
}

// Where a browser's page loads are counted: an IPv4 address, or an IPv6 address's /64
// network, which one household or host usually holds whole.
QString Page_address_key(const QHostAddress& peer)
{
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
        // Clearing the last 8 of the 16 bytes leaves the network half: 2001:db8:1:2:3:4:5:6 gives
        // the key "2001:db8:1:2::/64". A host that changes its address within that network stays
        // under one limit.
        Q_IPV6ADDR ip6 = peer.toIPv6Address();
        for (int i = 8; i < 16; ++i)
            ip6[i] = 0;
        return QHostAddress(ip6).toString() + QStringLiteral("/64");
    }
    // Peers that are neither IPv4 nor IPv6 all get the empty key, and so share one list and one
    // limit in Open_session.
    return QString();
}

// Returns plain text, not markup. It may quote the domain from the submitted message, cut to 80
// characters, and relies on Form_page to escape it. The switch has no default case, so an error
// value without a case of its own would yield an empty text.
QString Proof_error_text(const TProofResult& result)
{
    switch (result.error) {
    case TProofError::None:
        break;
    case TProofError::Malformed:
        return QStringLiteral("The signed message is not in the form this page asks for, so it cannot sign you in.");
    case TProofError::WrongDomain:
        return QStringLiteral("The signed message is for another site (%1), not for this page. Sign only messages "
                              "for the page the game opened.")
            .arg(result.messageDomain.isEmpty() ? QStringLiteral("unknown") : result.messageDomain.left(80));
    case TProofError::WrongUri:
    case TProofError::WrongStatement:
    case TProofError::WrongVersion:
    case TProofError::WrongChain:
        return QStringLiteral("The signed message is not the one this page asked for: it was changed.");
    case TProofError::WrongNonce:
        return QStringLiteral("The signed message belongs to another sign-in page.");
    case TProofError::IssuedInFuture:
        return QStringLiteral("The signed message is dated in the future. Check your computer's clock.");
    case TProofError::Expired:
        return QStringLiteral("The signed message has expired.");
    case TProofError::TooLong:
        return QStringLiteral("The signed message stays valid for longer than this page allows.");
    case TProofError::BadAddress:
        return QStringLiteral("The address in the signed message is not a valid Ethereum address in its checksum form.");
    case TProofError::BadSignature:
    case TProofError::HighS:
        return QStringLiteral("The signature is not valid.");
    case TProofError::WrongSigner:
        return QStringLiteral("The signature was not made by the wallet address in the message.");
    }
    return QString();
}

} // namespace

TLoginPage::TLoginPage(TServerHub& hub) : hub(hub)
{
    // Session ages use a timer that does not jump when the system clock is set; the wall clock
    // serves only for the dates in the signed message. The lambda shares ownership of the timer,
    // which therefore lives as long as any copy of the lambda.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    now = [timer] { return timer->elapsed(); };
    wallNow = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// Chooses the reply by path and method. The style sheet, script and health check return early with
// only the headers they need; the pages fall through to the end, where the safety headers are
// added for all of them. HEAD is handled as GET, so on "/" it opens a session too. A known page
// path with the wrong method gets 405, an unknown path 404, and an oversized form 413 before any
// of it is parsed.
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
    if (path == QLatin1String("/signin.js") && get) {
        reply.contentType = "text/javascript; charset=utf-8";
        reply.body = Sign_in_script();
        Add_header(reply, "X-Content-Type-Options", "nosniff");
        return reply;
    }
    if (path == QLatin1String("/health") && get) {
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "ok\n";
        return reply;
    }
    if (path == QLatin1String("/") && get)
        reply = Show_form(rawQuery, info);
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

// ---- Sessions -------------------------------------------------------------------------------

void TLoginPage::Drop_expired()
{
    const qint64 t = now();
    // With the last sweep at 5000, a call at 5999 returns and one at 6000 sweeps. A reading below
    // the last sweep also sweeps, so a clock that went back cannot hold sweeping off.
    if (t - lastSweep < Sweep_interval_ms && t >= lastSweep)
        return;
    lastSweep = t;
    // Nonces are gathered first and removed afterwards, because Remove_session erases from the
    // table this loop is walking.
    QStringList expired;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (t - it->created > Session_lifetime_ms)
            expired.append(it.key());
    }
    for (const QString& nonce : std::as_const(expired))
        Remove_session(nonce);
}

// Returns null for an empty, unknown or expired nonce, and removes an expired one on the spot. The
// pointer leads into the table, so it must not be used after a session is added or removed. A
// session exactly Session_lifetime_ms old still counts as valid, as it does in the sweep.
const TLoginPage::TPageSession* TLoginPage::Find_session(const QString& nonce)
{
    const auto it = sessions.constFind(nonce);
    if (nonce.isEmpty() || it == sessions.cend())
        return nullptr;
    if (now() - it->created > Session_lifetime_ms) {
        Remove_session(nonce);
        return nullptr;
    }
    return &*it;
}

// Takes the nonce out of both tables; an unknown nonce is ignored. The argument must not refer to
// a string stored in either table, since that string is destroyed midway.
void TLoginPage::Remove_session(const QString& nonce)
{
    const auto it = sessions.find(nonce);
    if (it == sessions.end())
        return;
    const auto list = byAddress.find(it->address);
    if (list != byAddress.end()) {
        list->removeOne(nonce);
        // Without this, every address that ever opened a page would leave an empty list behind.
        if (list->isEmpty())
            byAddress.erase(list);
    }
    sessions.erase(it);
}

// Returns the nonce of a session for this device, address and host, or an empty string when the
// table is full; callers must check for that and answer with the busy page.
QString TLoginPage::Open_session(const QString& deviceId, const QString& address, const QString& host)
{
    Drop_expired();
    // A page loaded again from the same place keeps its session. (A copy: expired sessions
    // leave the list on the way.)
    const QStringList mine = byAddress.value(address);
    for (const QString& nonce : mine) {
        const TPageSession* s = Find_session(nonce);
        // The host has to match as well, because the signed message must name the host its session
        // was opened on. A reused session keeps its creation time and message dates, so reloading
        // the page does not extend its life.
        if (s && s->deviceId == deviceId && s->host == host)
            return nonce;
    }
    // Each address may hold a few open pages; a flood from one address pushes out only its own.
    for (;;) {
        // Nonces are appended as they are opened, so the first is the oldest. The list is looked
        // up anew each round because Remove_session may erase it. Trimming comes before the check
        // of the whole table, so an address at its own cap frees a place and can still get a page
        // when the table is full.
        const auto it = byAddress.constFind(address);
        if (it == byAddress.cend() || it->size() < Max_sessions_per_address)
            break;
        // A copy, because Remove_session deletes the list entry this text comes from.
        const QString oldest = it->first();
        Remove_session(oldest);
    }
    // When the whole table is full, new pages wait: nobody else's open page is dropped.
    if (sessions.size() >= Max_sessions)
        return QString();
    TPageSession s;
    s.deviceId = deviceId;
    s.created = now();
    s.address = address;
    s.host = host;
    const qint64 wall = wallNow();
    s.issuedAt = Rfc3339_utc(wall);
    // Whole seconds in the text, so the message's lifetime is cut to whole seconds as well.
    s.expiresAt = Rfc3339_utc(wall / 1000 * 1000 + Session_lifetime_ms);
    QString nonce;
    // A nonce already in use is drawn again; inserting it would overwrite another page's session.
    do
        nonce = Random_hex(16);
    while (sessions.contains(nonce));
    sessions.insert(nonce, s);
    byAddress[address].append(nonce);
    return nonce;
}

// ---- Pages ----------------------------------------------------------------------------------

THttpReply TLoginPage::Show_form(const QByteArray& rawQuery, const THttpRequestInfo& info)
{
    // The link, the device and the host are all checked before a session is opened, so a bad or
    // used link takes no place in the table.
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
    // The signed message names the page by the address the browser loaded it through.
    const QString host = QString::fromLatin1(info.host);
    // An address that cannot be named in a signed message is accepted only when dev wallets are
    // on. The session then gets an empty host, which makes Form_page leave out the wallet
    // extension form and Sign_in_with_proof refuse.
    const bool namable = Is_page_authority(host);
    if (!namable && !devWallets)
        return Message_page(QStringLiteral("Sign-in page address not valid"),
                            QStringLiteral("This page was opened through an address it cannot sign you in on. "
                                           "Open it from the game's <b>Wallet</b> button."),
                            false, 400);
    const QString nonce = Open_session(token->deviceId, Page_address_key(info.peer), namable ? host : QString());
    if (nonce.isEmpty())
        return Busy_page();
    // The session is read back from the table because the nonce may belong to an earlier load of
    // the page, whose dates the form must repeat.
    return Form_page(nonce, sessions.value(nonce), QString(), QString(), 200);
}

THttpReply TLoginPage::Sign_in(const QByteArray& body, const THttpRequestInfo& info)
{
    const QHash<QString, QString> form = Parse_form(body);
    Drop_expired();
    const QString nonce = form.value(QStringLiteral("session"));
    const TPageSession* found = Find_session(nonce);
    if (!found)
        return Message_page(QStringLiteral("Sign-in page expired"),
                            QStringLiteral("This sign-in page is no longer valid: it was used already, or it waited "
                                           "too long. Go back to the game and press <b>Wallet</b> again to open a new one."),
                            false, 400);
    // Copied because both branches can remove the session, which would leave the pointer dangling.
    const TPageSession session = *found;
    // The mere presence of the message field, even blank, selects the proof, so a form that
    // carries one never falls back to the unproven dev wallet. With dev wallets off, every form
    // goes this way and one without a message is refused there.
    if (form.contains(QStringLiteral("message")) || !devWallets)
        return Sign_in_with_proof(nonce, session, form, info);
    return Sign_in_with_dev_wallet(nonce, session, form, info);
}

THttpReply TLoginPage::Sign_in_with_proof(const QString& nonce, const TPageSession& session,
                                          const QHash<QString, QString>& form, const THttpRequestInfo& info)
{
    // A nonce signs in once, or fails once: whatever follows, this page's session is over.
    Remove_session(nonce);
    if (!form.contains(QStringLiteral("message")))
        return Form_again(session, QStringLiteral("This server signs in only with a message signed by your wallet."), 400);
    // Host names are compared without regard to case. The session's host is the one recorded when
    // the page was opened, so posting the form through another name or port fails here before the
    // signature is looked at.
    if (session.host.isEmpty() || QString::fromLatin1(info.host).compare(session.host, Qt::CaseInsensitive) != 0)
        return Form_again(session, QStringLiteral("The sign-in was sent through another address than the page was "
                                                  "opened on. Open the page from the game's Wallet button."),
                          403);
    TProofRules rules;
    // Domain and nonce come from the server's own session, not from the form, so the message is
    // measured against what this page asked for. The current time is wall time because the message
    // carries calendar dates.
    rules.domain = session.host;
    rules.nonce = nonce;
    rules.nowMs = wallNow();
    rules.maxLifetimeMs = Session_lifetime_ms;
    // A form's line ends reach us as CR LF; the wallet signed the message with LF alone.
    QString message = form.value(QStringLiteral("message"));
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const TProofResult proof = Check_sign_in(message, form.value(QStringLiteral("signature")).trimmed(), rules);
    if (proof.error != TProofError::None)
        return Form_again(session, Proof_error_text(proof), proof.error == TProofError::Malformed ? 400 : 403);
    // The session is already gone at this point, so a wallet the hub rejects gets a form with a
    // new nonce. The dev wallet path instead shows the same nonce again.
    return Confirm(session.deviceId, proof.wallet, info, [&] {
        return Form_again(session, QStringLiteral("This wallet address cannot sign in here."), 400);
    });
}

THttpReply TLoginPage::Sign_in_with_dev_wallet(const QString& nonce, const TPageSession& session,
                                               const QHash<QString, QString>& form, const THttpRequestInfo& info)
{
    const bool generate = form.value(QStringLiteral("action")) == QLatin1String("generate");
    const QString typed = form.value(QStringLiteral("wallet")).trimmed();
    // The pressed button decides: "generate" makes a wallet and ignores whatever was typed.
    const QString wallet = generate ? New_dev_wallet() : typed;
    const THttpReply reply = Confirm(session.deviceId, wallet, info, [&] {
        // The typed text returns both in the field and, cut to 80 characters, in the error;
        // Form_page escapes both.
        return Form_page(nonce, session, typed,
                         typed.isEmpty() ? QStringLiteral("Type a wallet address, or create a dev wallet.")
                                         : QStringLiteral("\u201C%1\u201D is not a wallet address. Use 8 to 64 letters and digits, "
                                                          "for example 0x followed by 40 hex digits.")
                                               .arg(typed.left(80)),
                         400);
    });
    // A typed address that is not one leaves the page open for a second try.
    if (reply.status != 400)
        Remove_session(nonce);
    return reply;
}

// Asks the hub to sign the waiting game in and words its answer as a page. A rejected wallet is
// left to the callback, since the two callers treat their sessions differently.
THttpReply TLoginPage::Confirm(const QString& deviceId, const QString& wallet, const THttpRequestInfo& info,
                               const std::function<THttpReply()>& badWallet)
{
    QString used;
    switch (hub.Confirm_sign_in(deviceId, wallet, info.peer, nullptr, &used)) {
    case TSignInResult::Confirmed:
        return Message_page(QStringLiteral("Signed in"),
                            QStringLiteral("<p class=\"good\">You are signed in with the wallet <code>%1</code>.</p>"
                                           "<p><b>Go back to the game now.</b> It has signed you in; you can close this tab.</p>")
                                .arg(Html_escape(used)),
                            true, 200);
    case TSignInResult::BadWallet:
        return badWallet();
    case TSignInResult::NoGameWaiting:
        return Message_page(QStringLiteral("No game is waiting"),
                            QStringLiteral("No game is waiting for this sign-in (or it waited too long). Go back to the game, "
                                           "press <b>Wallet</b> again and use the new page that opens."),
                            false, 409);
    case TSignInResult::DeviceAlreadyUsed:
        return Message_page(QStringLiteral("Sign-in link already used"),
                            QStringLiteral("This sign-in link has already been used. Go back to the game; if it is not "
                                           "signed in, press <b>Wallet</b> again."),
                            false, 409);
    case TSignInResult::TooManyAccounts:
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

// Shows the form again under a new nonce after a failed proof. The caller must have removed the
// old session first; otherwise Open_session would find it by device and host and hand the spent
// nonce out again.
THttpReply TLoginPage::Form_again(const TPageSession& session, const QString& error, int status)
{
    const QString nonce = Open_session(session.deviceId, session.address, session.host);
    if (nonce.isEmpty())
        return Busy_page();
    return Form_page(nonce, sessions.value(nonce), QString(), error + QStringLiteral(" You can try again."), status);
}

THttpReply TLoginPage::Busy_page()
{
    THttpReply r = Message_page(QStringLiteral("Sign-in page busy"),
                                QStringLiteral("Too many sign-in pages are open on this server right now. Wait a few "
                                               "minutes, then go back to the game and press <b>Wallet</b> again."),
                                false, 503);
    // The value is in seconds, two minutes, in line with the wait the text suggests.
    Add_header(r, "Retry-After", "120");
    return r;
}

// Builds the form from up to two parts: the wallet extension part when the session has a host, and
// the dev wallet part when those are on. Error, typed wallet and session values are passed as
// plain text and escaped here.
THttpReply TLoginPage::Form_page(const QString& nonce, const TPageSession& session, const QString& wallet,
                                 const QString& error, int status)
{
    const bool proof = !session.host.isEmpty();
    QString content = QStringLiteral("<h2>Sign in with your wallet</h2>");
    if (!error.isEmpty())
        content += QStringLiteral("<p class=\"error\" role=\"alert\">") + Html_escape(error) + QStringLiteral("</p>");
    if (proof) {
        content += QStringLiteral(
                       "<p>Your wallet extension shows you a short message to sign. Signing proves that the address is "
                       "yours; it costs nothing and sends no transaction.</p>"
                       "<form id=\"proof\" method=\"post\" action=\"/signin\" autocomplete=\"off\" "
                       "data-domain=\"%1\" data-uri=\"%2\" data-nonce=\"%3\" data-issued-at=\"%4\" data-expiry=\"%5\">"
                       "<input type=\"hidden\" name=\"session\" value=\"%3\">"
                       "<input type=\"hidden\" name=\"message\" value=\"\">"
                       "<input type=\"hidden\" name=\"signature\" value=\"\">"
                       "<button type=\"button\" id=\"wallet-signin\">Sign in with your wallet</button>"
                       "</form>"
                       "<p id=\"status\" class=\"note\" role=\"status\" aria-live=\"polite\" hidden></p>"
                       "<p id=\"no-wallet\" class=\"error\" role=\"alert\" hidden>%6</p>"
                       "<noscript><p class=\"error\">Signing in needs JavaScript and an Ethereum wallet extension "
                       "in this browser.</p></noscript>"
                       "<p class=\"note\">The message is valid for 10 minutes. The same address signs you in to the "
                       "same account next time.</p>")
                       .arg(Html_escape(session.host), Html_escape(QStringLiteral("http://") + session.host + QLatin1Char('/')),
                            Html_escape(nonce), Html_escape(session.issuedAt), Html_escape(session.expiresAt),
                            devWallets ? QStringLiteral("No wallet extension was found in this browser. Install an Ethereum "
                                                        "wallet extension (such as MetaMask) to sign in with it, or use a "
                                                        "dev wallet below.")
                                       : QStringLiteral("No wallet extension was found in this browser. Signing in needs "
                                                        "one: install an Ethereum wallet extension (such as MetaMask), "
                                                        "unlock it, then reload this page."));
    }
    if (devWallets) {
        if (proof)
            content += QStringLiteral("<h2 class=\"or\">Or use a dev wallet</h2>");
        // This form has no message field, which is how Sign_in tells it from the other. "Sign in"
        // stands before "Create", so pressing Enter in the text field submits the typed address
        // instead of generating one.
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
                       "<p class=\"note\">This server takes dev wallets: no proof and no real chain is involved. "
                       "Type any address of 8 to 64 letters and digits, or let the server make one for you. "
                       "The same address signs you in to the same account next time.</p>")
                       .arg(Html_escape(nonce), Html_escape(wallet));
    }
    THttpReply r;
    r.status = status;
    // The script is linked only when the wallet extension form is on the page.
    r.body = Page(QStringLiteral("Sign in"), content, proof).toUtf8();
    return r;
}

THttpReply TLoginPage::Message_page(const QString& title, const QString& text, bool good, int status)
{
    // `text` is fixed markup of this file; anything from outside reaches it escaped.
    QString content = QStringLiteral("<h2>") + Html_escape(title) + QStringLiteral("</h2>");
    // A good text brings its own paragraphs, while any other text is wrapped in one error
    // paragraph and so should hold only inline markup.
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
