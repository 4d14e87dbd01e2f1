/*
 * Turns the program's arguments into checked options, then chooses and enters the folder the game
 * works in. Parse_command_line starts from the build defaults and overwrites them option by
 * option, stopping at the first error; nothing is printed here, as the outcome and its text go
 * back to the caller. Choose_data_folder then picks a path without touching the disk beyond
 * looking, and Enter_data_folder creates it if needed and makes it the working folder. That last
 * step must come before any file of the game is opened by a relative path.
 */
#include "app/command_line.h"

#include "net/Sockets_Client.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

namespace {

// Read, write and enter for the owner alone; a folder needs the Exe bit to be entered.
const QFileDevice::Permissions Owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions Group_and_others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

bool Valid_port(const QString& text, int* port)
{
    bool ok = false;
    const uint n = text.toUInt(&ok);
    // Zero and 65536 are both refused. The plus sign needs its own test, since toUInt would read
    // "+80" as 80. On failure the caller's port is not written.
    if (!ok || n < 1 || n > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    *port = static_cast<int>(n);
    return true;
}

// A host name of letters, digits, dots, hyphens and underscores, or an IPv4 address.
bool Valid_host_name(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        // isLetterOrNumber also accepts letters of other alphabets, so the limit of 128 keeps the
        // name to ASCII: "é" is refused.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// http or https with a host, and nothing the game appends to it would collide with: no query,
// fragment or user name.
bool Valid_login_page(const QString& text)
{
    // Strict mode refuses malformed text that the default tolerant mode would quietly repair.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

} // namespace

bool Parse_server_address(const QString& text, QString* host, int* port)
{
    QString h;
    // Starts from the caller's port, which is what survives when the text names none. Host and
    // port are worked out in locals and written only at the end, so a refused text changes
    // neither.
    int p = *port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // For "[::1]:2022" the bracket closes at index 4, which gives the host "::1" and leaves
        // ":2022" as the rest.
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // After the bracket comes either nothing or a colon with a valid port; "[::1]2022" and
        // "[::1]:" are refused.
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && Valid_port(rest.mid(1), &p)))
            return false;
        QHostAddress address;
        if (!address.setAddress(h) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (text.indexOf(QLatin1Char(':')) != colon)
                return false; // a bare IPv6 address: its port would be ambiguous, so brackets it is
            // A colon promises a port: "localhost:" fails on the empty number, while
            // "localhost:2022" splits at index 9.
            if (!Valid_port(text.mid(colon + 1), &p))
                return false;
            h = text.left(colon);
        } else {
            h = text;
        }
        // Also catches an empty text and ":2022", which both leave an empty host.
        if (!Valid_host_name(h))
            return false;
    }
    *host = h;
    *port = p;
    return true;
}

TCommandLine Parse_command_line(const QStringList& arguments, TParseStage stage)
{
    TCommandLine result;
    // The defaults go in first, so an option that is not given needs no handling later.
    result.options.serverHost = QStringLiteral(STARFREIGHT_SERVER_HOST);
    result.options.serverPort = Server_default_port;
    result.options.loginPage = QStringLiteral(STARFREIGHT_LOGIN_PAGE);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starfreight: a multiplayer space game. Sign in with your wallet, meet other pilots in the lounge,\n"
        "chat, and fly jobs from the job board for credits."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and quit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and quit."));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("The game server, as host, host:port or [IPv6 address]:port (default %1:%2).")
                                        .arg(QStringLiteral(STARFREIGHT_SERVER_HOST))
                                        .arg(Server_default_port),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption loginPage(QStringLiteral("login-page"),
                                       QStringLiteral("The wallet login page the game opens in the browser, an http or "
                                                      "https address (default %1).")
                                           .arg(QStringLiteral(STARFREIGHT_LOGIN_PAGE)),
                                       QStringLiteral("URL"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("The folder for the game's files: settings.ini (with the login cookie), "
                                                 "pending_jobs.json and the unpacked Assets. Default: the per-user data "
                                                 "folder (~/.local/share/Starfreight), or the working folder when run "
                                                 "from the build folder."),
                                  QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(server);
    parser.addOption(loginPage);
    parser.addOption(data);

    // parse() only reports, where process() would print and quit by itself. Its result is held
    // back until help and version have been answered.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) {
        result.outcome = TCommandLineOutcome::Help;
        result.text = parser.helpText();
        // Without an application object Qt cannot name the program.
        const qsizetype lineEnd = result.text.indexOf(QLatin1Char('\n'));
        // Replaces the text up to the first line break, and the break itself stays.
        result.text.replace(0, lineEnd, QStringLiteral("Usage: starfreight [options]"));
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = TCommandLineOutcome::Version;
        result.text = QStringLiteral("starfreight " STARFREIGHT_VERSION "\n");
        return result;
    }
    // Options read before the error stay filled in the result: a good --server followed by a bad
    // --login-page still leaves the new host there. Callers must look at the outcome first.
    auto fail = [&](const QString& why) {
        result.outcome = TCommandLineOutcome::Error;
        result.text = why;
        return result;
    };
    const bool strict = stage == TParseStage::AfterQt;
    // Before Qt has had its options, only a failure of another kind (a value missing) counts.
    if (!parsed && (strict || parser.unknownOptionNames().isEmpty()))
        return fail(parser.errorText());
    // Before Qt, the value of one of its options, such as the "xcb" after -platform, may appear
    // here as a loose argument, so only the strict stage refuses them.
    if (strict && !parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // The parser's value() would silently take the last of several, so repeats are refused
    // instead.
    for (const QCommandLineOption* o : {&server, &loginPage, &data}) {
        if (parser.values(*o).size() > 1)
            return fail(QStringLiteral("--%1 is given more than once").arg(o->names().constLast()));
    }
    // The port goes in holding its default, so "--server localhost" changes the host alone.
    if (parser.isSet(server)
        && !Parse_server_address(parser.value(server), &result.options.serverHost, &result.options.serverPort))
        return fail(QStringLiteral("--server takes HOST:PORT (a host name or address, and a port from 1 to 65535), not '%1'")
                        .arg(parser.value(server)));
    if (parser.isSet(loginPage)) {
        if (!Valid_login_page(parser.value(loginPage)))
            return fail(QStringLiteral("--login-page takes an http or https address without a query, not '%1'")
                            .arg(parser.value(loginPage)));
        result.options.loginPage = parser.value(loginPage);
    }
    if (parser.isSet(data)) {
        // An empty folder, as from "--data=", would later read as an option not given, and another
        // folder would be used without a word.
        if (parser.value(data).isEmpty())
            return fail(QStringLiteral("--data takes a folder"));
        result.options.dataFolder = parser.value(data);
    }
    return result;
}

TDataFolder Choose_data_folder(const TGameOptions& options, const QString& programFolder, const QString& buildFolder,
                               const QString& appData, const QString& workingFolder)
{
    // A relative folder is joined to the working folder, so "saves" under "/tmp/run" becomes
    // "/tmp/run/saves"; an absolute one stays as it is. The player chose this folder, so its
    // existing permissions are not tightened.
    if (!options.dataFolder.isEmpty())
        return {QDir(workingFolder).absoluteFilePath(options.dataFolder), false};
    // Canonical paths resolve symbolic links, so two spellings of one folder compare equal. A
    // missing folder gives an empty string, and without the emptiness test two missing folders
    // would match.
    const QString program = QFileInfo(programFolder).canonicalFilePath();
    if (!program.isEmpty() && program == QFileInfo(buildFolder).canonicalFilePath())
        return {workingFolder, false};
    return {appData, true};
}

bool Enter_data_folder(const TDataFolder& folder, QString* error)
{
    const QFileInfo info(folder.path);
    // A file of that name is refused here with a clear reason, before anything is made or changed.
    if (info.exists() && !info.isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(folder.path);
        return false;
    }
    // A new folder is made owner-only whatever ownerOnly says; that flag matters only for one that
    // already exists.
    if (!info.exists()) {
        // Made owner-only from the start: it will hold the login cookie.
        if (!QDir().mkpath(folder.path) || !QFile::setPermissions(folder.path, Owner_only)) {
            *error = QStringLiteral("cannot make the folder %1").arg(folder.path);
            return false;
        }
    } else if (folder.ownerOnly && (QFile::permissions(folder.path) & Group_and_others)) {
        // Reached only when the group or others hold some right: a folder of mode 0755 becomes
        // 0700, and one already at 0700 is not touched.
        if (!QFile::setPermissions(folder.path, Owner_only)) {
            *error = QStringLiteral("cannot make the folder %1 private").arg(folder.path);
            return false;
        }
    }
    // Comes last, because a relative path in folder.path would point elsewhere once the working
    // folder has changed. On failure the process stays where it was.
    if (!QDir::setCurrent(folder.path)) {
        *error = QStringLiteral("cannot work in the folder %1").arg(folder.path);
        return false;
    }
    return true;
}
