// starfreight-server: the dev game server and its wallet login page.
//   starfreight-server [--data <folder> | --database <postgresql://...>] [--host <address>]
//                      [--port <n>] [--http-port <n>] [--idle-timeout <seconds>] [--dev-wallets]
//                      [--max-per-address <n>] [--allow-origin <origin>]... [--page-host <name>]...
//                      [--bus <redis://...>] [--trusted-proxy <address[/prefix]>]... [--help] [--version]
// Port 0 picks a free port; the lines printed at start say which.
#include "server/game_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Written by the signal handler and read by the stopCheck timer in main(). It is an atomic because
// a handler may interrupt the program anywhere and may touch little else than lock-free atomics.
std::atomic<bool> Stop_requested{false};

// Only raises the flag: Qt calls, allocation and printing are not allowed in a signal handler, so
// the actual quit is left to the timer in main().
void On_stop_signal(int)
{
    Stop_requested = true;
}

} // namespace

// Checks the command line, starts the server and runs the event loop until a signal or a lost bus
// ends it. The exit code tells the cases apart: 2 for a refused option value, 1 when Start()
// fails, 3 for a lost bus and 0 after SIGINT or SIGTERM.
int main(int argc, char* argv[])
{
    // The application object has to exist before parser.process(), which reads its arguments, and
    // before the event loop below. Being declared first, it is also destroyed last, after the
    // server.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("starfreight-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(STARFREIGHT_VERSION));
    // The network modules' debug output would show request lines, and with them login tokens.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver*=false\nqt.websockets*=false\nqt.network*.debug=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starfreight dev game server with the wallet login page."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder of the server's data file."),
                                  QStringLiteral("folder"), QStringLiteral("server-data"));
    QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("Keep the data in a PostgreSQL database instead of the SQLite file in --data (which is "
                       "then not used); several servers may share one. The address: "
                       "postgresql://USER@HOST:PORT/DBNAME (or postgres://; port 5432 by default), with only "
                       "these query keys: host (a Unix socket folder, an absolute path), sslmode (disable, "
                       "allow, prefer, require, verify-ca, verify-full) and connect_timeout (seconds, 3 by default). Give the "
                       "password in PGPASSWORD or in ~/.pgpass (PGPASSFILE) rather than in the address, where "
                       "other users may see it in the process list; it is never printed."),
        QStringLiteral("url"));
    QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Game (WebSocket) port; 0 picks a free one."),
                                  QStringLiteral("n"), QStringLiteral("2022"));
    QCommandLineOption httpOption(QStringLiteral("http-port"), QStringLiteral("Login page port; 0 picks a free one."),
                                  QStringLiteral("n"), QStringLiteral("8022"));
    // Number options take their defaults as text, so a default passes through the same toUInt()
    // and range checks as a typed value.
    QCommandLineOption idleOption(QStringLiteral("idle-timeout"),
                                  QStringLiteral("Close a game connection that sends nothing, not even a ping, for this "
                                                 "many seconds; 0 never does."),
                                  QStringLiteral("seconds"), QStringLiteral("60"));
    QCommandLineOption devWalletsOption(QStringLiteral("dev-wallets"),
                                        QStringLiteral("Let the login page also sign in with a typed or a generated dev "
                                                       "wallet, without any proof: for local play only."));
    QCommandLineOption perAddressOption(QStringLiteral("max-per-address"),
                                        QStringLiteral("Game connections one network address may hold at once; 0: no cap."),
                                        QStringLiteral("n"), QStringLiteral("32"));
    QCommandLineOption originOption(QStringLiteral("allow-origin"),
                                    QStringLiteral("An origin (as sent, e.g. app://starfreight) allowed to open a game "
                                                   "connection; may be given again. Others are refused."),
                                    QStringLiteral("origin"));
    QCommandLineOption pageHostOption(QStringLiteral("page-host"),
                                      QStringLiteral("A further host name the login page answers to (name or "
                                                     "name:port); may be given again."),
                                      QStringLiteral("name"));
    // A password inside the address wins over REDISCLI_AUTH; the variable is read only when the
    // address has none (see Parse_bus_address()).
    QCommandLineOption busOption(QStringLiteral("bus"),
                                 QStringLiteral("The cluster's Redis bus, redis://host[:port][/db]; its password comes "
                                                "from REDISCLI_AUTH. Chat, the lounge and job-list changes then reach the "
                                                "games of every server on it."),
                                 QStringLiteral("url"));
    QCommandLineOption trustedProxyOption(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A front (such as HAProxy with send-proxy-v2), by its address or network (ADDRESS/PREFIX), "
                       "whose connections to the game port and the login page begin with a PROXY protocol "
                       "version 2 header naming the client behind it; may be given again. Such a connection "
                       "counts as the client's for the limits per address and the sign-in, and without a "
                       "valid header within 5 seconds it is closed. Connections from other addresses are "
                       "taken as they come, and a header from them is not believed."),
        QStringLiteral("address"));
    parser.addOption(busOption);
    parser.addOption(trustedProxyOption);
    parser.addOptions({dataOption, databaseOption, hostOption, portOption, httpOption, idleOption, devWalletsOption, perAddressOption, originOption, pageHostOption});
    // Ends the process itself for --help, --version, an unknown option or a missing value, so the
    // code below sees only a command line that parsed. Whether a value makes sense is tested
    // further down.
    parser.process(app);

    sfserver::TServerOptions options;
    options.dataFolder = parser.value(dataOption);
    // The service passes --data always; with --database the folder is not used.
    if (parser.isSet(databaseOption)) {
        // The text itself is handed on; the parse here only checks it, so a malformed address
        // stops the program before a server object exists. isSet() looks at presence, so an empty
        // --database value is checked too.
        options.database = parser.value(databaseOption);
        QString error;
        if (!sfserver::Parse_postgres_address(options.database, &error)) {
            std::fprintf(stderr, "starfreight-server: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (!options.host.setAddress(parser.value(hostOption))) {
        std::fprintf(stderr, "starfreight-server: not an address: %s\n", qPrintable(parser.value(hostOption)));
        return 2;
    }
    bool okPort = false, okHttp = false;
    const uint port = parser.value(portOption).toUInt(&okPort);
    const uint httpPort = parser.value(httpOption).toUInt(&okHttp);
    // toUInt() already fails on -1, letters and an empty value. The range test catches the rest:
    // 70000 is a valid uint, but the cast to quint16 further down would turn it into 4464.
    if (!okPort || !okHttp || port > 65535 || httpPort > 65535) {
        std::fprintf(stderr, "starfreight-server: ports are numbers from 0 to 65535\n");
        return 2;
    }
    bool okIdle = false;
    const uint idleSeconds = parser.value(idleOption).toUInt(&okIdle);
    // The upper bound also keeps the conversion to milliseconds inside an int: 86400 s gives
    // 86,400,000, whereas 3,000,000 s would pass the int limit of 2,147,483,647.
    if (!okIdle || idleSeconds > 86'400) {
        std::fprintf(stderr, "starfreight-server: the idle timeout is a number of seconds from 0 to 86400\n");
        return 2;
    }
    options.idleTimeoutMs = static_cast<int>(idleSeconds) * 1000;
    options.devWallets = parser.isSet(devWalletsOption);
    bool okPerAddress = false;
    const uint perAddress = parser.value(perAddressOption).toUInt(&okPerAddress);
    if (!okPerAddress || perAddress > 100'000) {
        std::fprintf(stderr, "starfreight-server: the connections per address are a number from 0 to 100000\n");
        return 2;
    }
    options.maxPerAddress = static_cast<int>(perAddress);
    options.allowOrigins = parser.values(originOption);
    options.pageHosts = parser.values(pageHostOption);
    options.bus = parser.value(busOption);
    // Each entry is parsed into a fresh object and the first bad one ends the program, so the
    // server does not start with only part of the list.
    for (const QString& proxy : parser.values(trustedProxyOption)) {
        sfserver::TTrustedProxy trusted;
        QString error;
        if (!sfserver::Parse_trusted_proxy(proxy, &trusted, &error)) {
            std::fprintf(stderr, "starfreight-server: --trusted-proxy: %s\n", qPrintable(error));
            return 2;
        }
        options.trustedProxies.append(trusted);
    }
    options.wsPort = static_cast<quint16>(port);
    options.httpPort = static_cast<quint16>(httpPort);

    sfserver::TGameServer server(options);
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "starfreight-server: %s\n", qPrintable(error));
        return 1;
    }
    const QString host = options.host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(options.host.toString())
                             : options.host.toString();
    // The port is asked of the server rather than taken from the options, because with --port 0
    // the number is known only after Start().
    std::printf("starfreight-server: game on ws://%s:%u/\n", qPrintable(host), server.Ws_port());
    std::printf("starfreight-server: login page on http://%s:%u/\n", qPrintable(host), server.Http_port());
    std::printf("starfreight-server: data in %s\n", qPrintable(server.Data_file()));
    if (options.devWallets)
        std::printf("starfreight-server: dev wallets on: the login page signs in typed wallets without proof\n");
    if (!options.trustedProxies.isEmpty()) {
        QStringList fronts;
        for (const sfserver::TTrustedProxy& t : std::as_const(options.trustedProxies))
            fronts << QStringLiteral("%1/%2").arg(t.network.toString()).arg(t.prefix);
        std::printf("starfreight-server: connections from %s begin with a PROXY protocol header\n",
                    qPrintable(fronts.join(QStringLiteral(", "))));
    }
    if (server.Bus()) {
        // The address is parsed a second time just to print it: options.bus may hold a password,
        // which Shown() leaves out.
        sfserver::TBusAddress shown;
        QString ignored;
        sfserver::Parse_bus_address(options.bus, &shown, &ignored);
        std::printf("starfreight-server: on the bus %s as %s\n", qPrintable(shown.Shown()), qPrintable(server.Bus()->Server_id()));
    }
    // Without its bus the server would serve a lounge split from the others': it stops, and
    // its games reconnect to another server (a supervisor starts it again).
    QObject::connect(&server, &sfserver::TGameServer::busLost, &app, [](const QString& why) {
        std::fprintf(stderr, "starfreight-server: lost the bus (%s); stopping\n", qPrintable(why));
        // Makes app.exec() below return 3, which sets this end apart from a requested stop.
        QCoreApplication::exit(3);
    });
    // Written to a pipe or a file, stdout is buffered in blocks: without the flush, a script
    // waiting for the port lines could see nothing until the program ends.
    std::fflush(stdout);

    // Installed only now: a signal during Start() still has its default effect and ends the
    // process at once, whereas from here on it leads to an orderly quit.
    std::signal(SIGINT, On_stop_signal);
    std::signal(SIGTERM, On_stop_signal);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
        if (Stop_requested)
            QCoreApplication::quit();
    });
    // The poll bounds the delay: a stop is noticed about 200 ms after the signal at the latest
    // while the loop is idle, at the price of five wakeups a second.
    stopCheck.start(200);
    const int rc = app.exec();
    std::printf("starfreight-server: stopped\n");
    return rc;
}
