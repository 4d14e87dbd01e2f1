// The server's store on both of its databases: an SQLite file, and PostgreSQL (a private server
// this program starts, see postgres_fixture.h). What the two share runs once per backend, each
// row on a fresh file or database; the concurrent cases use several stores at once, each on a
// thread of its own (a Qt SQL connection belongs to the thread that made it), as several
// servers sharing one database would.
#include "server/server_protocol.h"
#include "server/server_store.h"
#include "postgres_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sfserver;

namespace {

// Where one test row keeps its data: a folder for SQLite, an address for PostgreSQL.
struct TPlace {
    QString folder;
    QString database;

    bool Open(TServerStore& store, QString* error) const { return store.Open(folder, database, error); }
};

// A connection of the test's own to the data, for what the store does not show.
class TRawSql {
public:
    TRawSql(const TPlace& place, const QString& socketFolder)
        : name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        if (place.database.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(place.folder + QStringLiteral("/starfreight.sqlite"));
            db.open();
        } else {
            const auto address = Parse_postgres_address(place.database, nullptr);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(socketFolder);
            db.setDatabaseName(address ? address->database : QString());
            db.setUserName(TPostgresFixture::User());
            db.open();
        }
    }
    TRawSql(const TRawSql&) = delete;
    TRawSql& operator=(const TRawSql&) = delete;
    ~TRawSql()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    bool Begin() { return QSqlDatabase::database(name).transaction(); }
    bool Commit() { return QSqlDatabase::database(name).commit(); }

    bool Run(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(name));
        // Statements without values run as they stand: PostgreSQL prepares only queries.
        bool done = false;
        if (values.isEmpty()) {
            done = q.exec(sql);
        } else {
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            done = q.exec();
        }
        if (!done)
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return done;
    }

    // The first column of each row.
    QVariantList Column(const QString& sql, const QVariantList& values = {})
    {
        QVariantList out;
        QSqlQuery q(QSqlDatabase::database(name));
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return out;
        }
        while (q.next())
            out.append(q.value(0));
        return out;
    }

    qint64 Count(const QString& sql, const QVariantList& values = {})
    {
        const QVariantList c = Column(sql, values);
        return c.size() == 1 ? c[0].toLongLong() : -1;
    }

private:
    QString name;
};

// Runs the work on `count` threads, each with a store of its own opened on the place; all have
// opened their stores before any starts the work, which they then do together.
class TStoreThreads {
public:
    using TWork = std::function<void(int thread, TServerStore& store)>;

    // False with the first error when a store could not be opened.
    bool Run(const TPlace& place, int count, const TWork& work, QString* error)
    {
        std::latch opened(count), ready(count);
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<QString> errors(count);
        for (int i = 0; i < count; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                TServerStore store;
                const bool ok = place.Open(store, &errors[i]);
                if (!ok && errors[i].isEmpty())
                    errors[i] = QStringLiteral("could not open");
                opened.count_down();
                ready.arrive_and_wait();
                if (ok)
                    work(i, store);
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        for (const QString& e : errors) {
            if (!e.isEmpty()) {
                *error = e;
                return false;
            }
        }
        return true;
    }
};

// The schema statements of the files from before the schema had versions, as they made them.
const char* const Old_schema[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " wallet TEXT NOT NULL UNIQUE,"
    " user_name TEXT NOT NULL,"
    " credits INTEGER NOT NULL,"
    " created_on TEXT NOT NULL,"
    " avatar_data TEXT NOT NULL DEFAULT '',"
    " inventory TEXT NOT NULL DEFAULT '',"
    " discord_name TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS devices ("
    " device_key TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " created_on TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " game_type TEXT NOT NULL,"
    " reward INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'offered',"
    " created_on TEXT NOT NULL,"
    " paid_to INTEGER REFERENCES accounts(id),"
    " paid_on TEXT)",
    "CREATE TABLE IF NOT EXISTS acceptances ("
    " job_id INTEGER NOT NULL REFERENCES jobs(id),"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " player_id TEXT NOT NULL,"
    " accepted_on TEXT NOT NULL,"
    " PRIMARY KEY (job_id, account_id))",
};

// The messages logged while it lives, passed on as well.
class TLogCapture {
public:
    TLogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&Handle);
    }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;
    ~TLogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QStringList Lines() const
    {
        std::lock_guard guard(lock);
        return lines;
    }
    int Count(const QString& part) const { return int(Lines().filter(part).size()); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            std::lock_guard guard(current->lock);
            current->lines << text;
        }
        current->previous(type, context, text);
    }

    static inline TLogCapture* current = nullptr;
    QtMessageHandler previous = nullptr;
    mutable std::mutex lock;
    QStringList lines;
};

// A listening socket where the database's was, that closes each connection made to it at once
// and counts them: a database that is away, and how often the store tries to reach it.
class TCountingSocket {
public:
    explicit TCountingSocket(const QString& path) : path(QFile::encodeName(path)) {}
    TCountingSocket(const TCountingSocket&) = delete;
    TCountingSocket& operator=(const TCountingSocket&) = delete;
    ~TCountingSocket() { Stop(); }

    bool Start()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return false;
        std::copy(path.begin(), path.end(), address.sun_path);
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(path.constData());
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
            return false;
        listening = std::thread([this] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int connection = ::accept(fd, nullptr, nullptr);
                if (connection >= 0) {
                    ++accepted;
                    ::close(connection);
                }
            }
        });
        return true;
    }

    // Stops listening and removes the socket; the connections it took.
    int Stop()
    {
        if (listening.joinable()) {
            stop = true;
            listening.join();
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
            ::unlink(path.constData());
        }
        return accepted;
    }

private:
    QByteArray path;
    int fd = -1;
    std::atomic<bool> stop = false;
    std::atomic<int> accepted = 0;
    std::thread listening;
};

// What the store logs when its PostgreSQL connection breaks, and when it has one again.
const QString Lost_line = QStringLiteral("lost the connection to the database postgresql://");
const QString Back_line = QStringLiteral("connected to the database postgresql://");

QString Device(int i)
{
    return QStringLiteral("0F8FAD5B-D9CB-469F-A165-%1").arg(i, 12, 10, QLatin1Char('0'));
}

constexpr qint64 Max_credits = std::numeric_limits<qint64>::max();

} // namespace

class TestServerStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TPostgresFixture> postgres;
    QString postgresError;
    std::unique_ptr<QTemporaryDir> dir;
    TPlace place;

    // A fresh place for the row's backend.
    bool New_place(const QString& backend, QString* error)
    {
        place = {};
        if (backend == QLatin1String("sqlite")) {
            dir = std::make_unique<QTemporaryDir>();
            place.folder = dir->path();
            return dir->isValid();
        }
        if (!postgres) {
            *error = postgresError;
            return false;
        }
        place.database = postgres->New_database(error);
        return !place.database.isEmpty();
    }

    std::unique_ptr<TServerStore> Open_store(QString* error)
    {
        auto store = std::make_unique<TServerStore>();
        if (!place.Open(*store, error))
            return nullptr;
        return store;
    }

    TRawSql Raw() { return TRawSql(place, postgres ? postgres->Socket_folder() : QString()); }

    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // A store on a fresh PostgreSQL database, opened by an address with a password (trust
    // lets in any) that no log line may show.
    std::unique_ptr<TServerStore> Open_postgres_store(QString* error)
    {
        if (!postgres) {
            *error = postgresError;
            return nullptr;
        }
        place = TPlace{QString(), postgres->New_database(error)};
        if (place.database.isEmpty())
            return nullptr;
        auto store = std::make_unique<TServerStore>();
        const QString withPassword
            = QString(place.database).replace(QLatin1String("starfreight@"), QLatin1String("starfreight:s3cret%21pw@"));
        if (!store->Open_postgres(withPassword, error))
            return nullptr;
        return store;
    }

    QString Database_name() const { return Parse_postgres_address(place.database, nullptr)->database; }

    // The store's sessions on the row's database (the server names itself to PostgreSQL).
    QString Store_sessions_sql() const
    {
        return QStringLiteral("FROM pg_stat_activity WHERE datname = '%1' AND application_name = 'starfreight-server'")
            .arg(Database_name());
    }
    // Ends them (found first: PostgreSQL could call the function before it filters the rows);
    // how many were there.
    QString End_store_sessions_sql(const QString& condition = QString()) const
    {
        return QStringLiteral("WITH s AS MATERIALIZED (SELECT pid ") + Store_sessions_sql() + condition
               + QStringLiteral(") SELECT COUNT(*) FROM s WHERE pg_terminate_backend(pid)");
    }

    // Ends the store's connection: "terminated" as an administrator does
    // (pg_terminate_backend), "restarted" by a restart of the database, "crashed" by a crash
    // and a start of the database.
    bool Break_connection(const QString& how, QString* error)
    {
        if (how == QLatin1String("terminated")) {
            TRawSql raw = Raw();
            if (raw.Count(End_store_sessions_sql()) != 1) {
                *error = QStringLiteral("the store's session was not ended");
                return false;
            }
            QElapsedTimer clock;
            clock.start();
            while (raw.Count(QStringLiteral("SELECT COUNT(*) ") + Store_sessions_sql()) != 0) {
                if (clock.elapsed() > 20'000) {
                    *error = QStringLiteral("the store's session did not end");
                    return false;
                }
                QThread::msleep(20);
            }
            return true;
        }
        // An immediate stop loses the commits still in memory (synchronous_commit is off).
        if (how == QLatin1String("crashed") && !Raw().Run(QStringLiteral("CHECKPOINT"))) {
            *error = QStringLiteral("CHECKPOINT failed");
            return false;
        }
        return postgres->Stop_server(how == QLatin1String("crashed") ? QStringLiteral("immediate") : QStringLiteral("fast"), error)
               && postgres->Start_server(error);
    }

    // What is wrong with the log, or nothing: it told of a broken connection `lost` times and
    // of a new one `back` times, each time naming the database, and never showed the password.
    QString Log_problem(const TLogCapture& log, int lost, int back) const
    {
        const QStringList lines = log.Lines();
        if (log.Count(Lost_line) != lost || log.Count(Back_line) != back)
            return QStringLiteral("expected %1 lost and %2 back lines, got: %3").arg(lost).arg(back).arg(lines.join(QLatin1Char('|')));
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("s3cret")))
                return QStringLiteral("the password is shown: ") + line;
            if ((line.contains(Lost_line) || line.contains(Back_line))
                && !line.contains(QLatin1Char('/') + Database_name() + QStringLiteral("?host=")))
                return QStringLiteral("the database is not named: ") + line;
        }
        return {};
    }

// Opens a fresh place for the row and a store on it, named `store`.
#define OPEN_ROW_STORE()                                                                                                         \
    QFETCH(QString, backend);                                                                                                    \
    {                                                                                                                            \
        QString placeError;                                                                                                      \
        QVERIFY2(New_place(backend, &placeError), qPrintable(placeError));                                                       \
    }                                                                                                                            \
    QString openError;                                                                                                           \
    const std::unique_ptr<TServerStore> store = Open_store(&openError);                                                          \
    QVERIFY2(store, qPrintable(openError))

private slots:
    void initTestCase()
    {
        // A PostgreSQL that cannot start fails the postgresql rows, with the reason.
        postgres = std::make_unique<TPostgresFixture>();
        if (!postgres->Start(&postgresError))
            postgres.reset();
    }

    void cleanupTestCase()
    {
        postgres.reset();
        QVERIFY2(postgresError.isEmpty(), qPrintable(postgresError));
    }

    void cleanup()
    {
        dir.reset();
        place = {};
        // A test that stopped the database and failed before it started it again.
        QString error;
        if (postgres && !postgres->Running())
            QVERIFY2(postgres->Start_server(&error), qPrintable(error));
    }

    // ---- Database addresses -------------------------------------------------------------------

    void postgresAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("parts"); // user, password, host, port, database, socket, sslmode, timeout
        QTest::addColumn<QString>("printable");
        const auto good = [](const char* tag, const QString& url, const QStringList& parts, const QString& printable) {
            QTest::newRow(tag) << url << true << parts << printable;
        };
        const auto bad = [](const char* tag, const QString& url) { QTest::newRow(tag) << url << false << QStringList() << QString(); };

        good("all parts", QStringLiteral("postgresql://alice@db.example:6543/game"),
             {"alice", "", "db.example", "6543", "game", "", "", ""}, QStringLiteral("postgresql://alice@db.example:6543/game"));
        good("postgres scheme, default port", QStringLiteral("postgres://alice@db.example/game"),
             {"alice", "", "db.example", "5432", "game", "", "", ""}, QStringLiteral("postgresql://alice@db.example/game"));
        good("scheme in capitals", QStringLiteral("PostgreSQL://alice@db.example/game"),
             {"alice", "", "db.example", "5432", "game", "", "", ""}, QStringLiteral("postgresql://alice@db.example/game"));
        good("password, not printed", QStringLiteral("postgresql://alice:s3cret@db.example:5433/game"),
             {"alice", "s3cret", "db.example", "5433", "game", "", "", ""}, QStringLiteral("postgresql://alice@db.example:5433/game"));
        good("encoded parts", QStringLiteral("postgresql://al%40ice:s3cret%2F%3A%40@10.0.0.5/my%20game%2Fdb"),
             {"al@ice", "s3cret/:@", "10.0.0.5", "5432", "my game/db", "", "", ""},
             QStringLiteral("postgresql://al%40ice@10.0.0.5/my%20game%2Fdb"));
        good("IPv6 host", QStringLiteral("postgresql://alice@[::1]:5433/game"),
             {"alice", "", "::1", "5433", "game", "", "", ""}, QStringLiteral("postgresql://alice@[::1]:5433/game"));
        good("socket folder", QStringLiteral("postgresql://alice@/game?host=/run/postgresql"),
             {"alice", "", "", "5432", "game", "/run/postgresql", "", ""}, QStringLiteral("postgresql://alice@/game?host=/run/postgresql"));
        good("socket folder encoded", QStringLiteral("postgresql://alice@/game?host=%2Ftmp%2Fpg%20sock"),
             {"alice", "", "", "5432", "game", "/tmp/pg sock", "", ""}, QStringLiteral("postgresql://alice@/game?host=/tmp/pg%20sock"));
        good("ssl and time-out", QStringLiteral("postgresql://alice@db.example/game?sslmode=verify-full&connect_timeout=10"),
             {"alice", "", "db.example", "5432", "game", "", "verify-full", "10"},
             QStringLiteral("postgresql://alice@db.example/game?sslmode=verify-full&connect_timeout=10"));
        good("libpq's defaults", QStringLiteral("postgresql:///game"), {"", "", "", "5432", "game", "", "", ""},
             QStringLiteral("postgresql:///game"));

        bad("empty", QString());
        bad("other scheme", QStringLiteral("mysql://alice:s3cret@db.example/game"));
        bad("sqlite file", QStringLiteral("sqlite:///srv/starfreight.sqlite"));
        bad("no authority", QStringLiteral("postgresql:alice@db.example/game"));
        bad("no database", QStringLiteral("postgresql://alice:s3cret@db.example"));
        bad("empty database", QStringLiteral("postgresql://alice:s3cret@db.example/"));
        bad("two path segments", QStringLiteral("postgresql://alice@db.example/game/more"));
        bad("port 0", QStringLiteral("postgresql://alice@db.example:0/game"));
        bad("port too large", QStringLiteral("postgresql://alice:s3cret@db.example:65536/game"));
        bad("port not a number", QStringLiteral("postgresql://alice:s3cret@db.example:pg/game"));
        bad("fragment", QStringLiteral("postgresql://alice:s3cret@db.example/game#x"));
        bad("control character in the user", QStringLiteral("postgresql://ali%0Ace@db.example/game"));
        bad("NUL in the password", QStringLiteral("postgresql://alice:s3%00cret@db.example/game"));
        bad("unknown key", QStringLiteral("postgresql://alice:s3cret@db.example/game?application_name=x"));
        bad("password key", QStringLiteral("postgresql://alice@db.example/game?password=s3cret"));
        bad("options key", QStringLiteral("postgresql://alice@db.example/game?options=-c%20log_statement%3Dall"));
        bad("dbname key", QStringLiteral("postgresql://alice@db.example/game?dbname=postgres"));
        bad("empty key", QStringLiteral("postgresql://alice@db.example/game?=x"));
        bad("bad sslmode", QStringLiteral("postgresql://alice@db.example/game?sslmode=maybe"));
        bad("sslmode in capitals", QStringLiteral("postgresql://alice@db.example/game?sslmode=REQUIRE"));
        bad("empty sslmode", QStringLiteral("postgresql://alice@db.example/game?sslmode="));
        bad("sslmode twice", QStringLiteral("postgresql://alice@db.example/game?sslmode=require&sslmode=disable"));
        bad("injection after sslmode", QStringLiteral("postgresql://alice@db.example/game?sslmode=disable host=evil"));
        bad("injection after sslmode, encoded", QStringLiteral("postgresql://alice@db.example/game?sslmode=disable%20host%3Devil"));
        bad("injection with a semicolon", QStringLiteral("postgresql://alice@db.example/game?sslmode=require;host=evil"));
        bad("injection after connect_timeout", QStringLiteral("postgresql://alice@db.example/game?connect_timeout=5%20sslmode%3Ddisable"));
        bad("injection with a quote", QStringLiteral("postgresql://alice@db.example/game?sslmode=require'%20host='evil"));
        bad("negative time-out", QStringLiteral("postgresql://alice@db.example/game?connect_timeout=-1"));
        bad("time-out not digits", QStringLiteral("postgresql://alice@db.example/game?connect_timeout=1e3"));
        bad("empty time-out", QStringLiteral("postgresql://alice@db.example/game?connect_timeout="));
        bad("relative socket folder", QStringLiteral("postgresql://alice@/game?host=run/postgresql"));
        bad("host name as socket folder", QStringLiteral("postgresql://alice@/game?host=evil.example"));
        bad("control character in the socket folder", QStringLiteral("postgresql://alice@/game?host=/tmp/a%0Ab"));
    }

    void postgresAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QFETCH(QStringList, parts);
        QFETCH(QString, printable);
        QString error;
        const auto a = Parse_postgres_address(url, &error);
        if (!valid) {
            QVERIFY(!a);
            QVERIFY(error.startsWith(QLatin1String("database address: ")));
            QVERIFY(error.size() > 30);
            QVERIFY2(!error.contains(QLatin1String("s3")), qPrintable(error)); // never the password
            // The store refuses it the same way, before any connection.
            TServerStore store;
            QString openError;
            QVERIFY(!store.Open_postgres(url, &openError));
            QCOMPARE(openError, error);
            return;
        }
        QVERIFY2(a, qPrintable(error));
        QCOMPARE(a->user, parts[0]);
        QCOMPARE(a->password, parts[1]);
        QCOMPARE(a->host, parts[2]);
        QCOMPARE(a->port, parts[3].toInt());
        QCOMPARE(a->database, parts[4]);
        QCOMPARE(a->socketFolder, parts[5]);
        QCOMPARE(a->sslMode, parts[6]);
        QCOMPARE(a->connectTimeout, parts[7]);
        QCOMPARE(a->Printable(), printable);
        // The printed form reads back as the same address, less the password.
        const auto again = Parse_postgres_address(a->Printable(), &error);
        QVERIFY2(again, qPrintable(error));
        QVERIFY(again->password.isEmpty());
        QCOMPARE(QStringList({again->user, again->host, QString::number(again->port), again->database, again->socketFolder,
                              again->sslMode, again->connectTimeout}),
                 QStringList({a->user, a->host, QString::number(a->port), a->database, a->socketFolder, a->sslMode,
                              a->connectTimeout}));
    }

    // The password is used, but where the store says its data is, and why it could not connect,
    // never show it.
    void postgresPasswordIsNeverShown()
    {
        QVERIFY2(postgres, qPrintable(postgresError));
        const QString url = postgres->Url();
        QVERIFY(url.startsWith(QLatin1String("postgresql://starfreight@/")));
        const QString withPassword = QString(url).replace(QLatin1String("starfreight@"), QLatin1String("starfreight:s3cret%21pw@"));
        TServerStore store;
        QString error;
        QVERIFY2(store.Open_postgres(withPassword, &error), qPrintable(error)); // trust: any password passes
        QCOMPARE(store.Backend(), TServerStore::TBackend::Postgres);
        QCOMPARE(store.Location(), url);

        // No server at that socket folder.
        QTemporaryDir empty;
        const QString nowhere = QStringLiteral("postgresql://starfreight:s3cret%21pw@/starfreight_test?host=") + empty.path();
        TServerStore lost;
        QVERIFY(!lost.Open_postgres(nowhere, &error));
        QVERIFY2(error.startsWith(QStringLiteral("cannot connect to postgresql://starfreight@/starfreight_test?host=")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
    }

    // The fixture itself: without PostgreSQL it fails and says how to install it.
    void missingPostgresIsReportedClearly()
    {
        QTemporaryDir emptyRoot;
        TPostgresFixture missing(emptyRoot.path());
        QString error;
        QVERIFY(!missing.Start(&error));
        QVERIFY2(error.contains(QLatin1String("scripts/install-deps.sh")), qPrintable(error));
    }

    // ---- Schema -------------------------------------------------------------------------------

    void schemaIsMadeOnceAlsoByServersStartingTogether_data() { Backends(); }
    void schemaIsMadeOnceAlsoByServersStartingTogether()
    {
        QFETCH(QString, backend);
        QString error;
        QVERIFY2(New_place(backend, &error), qPrintable(error));
        // Six servers start on a fresh database at once: all come up, the schema is made once.
        std::atomic<int> jobsMade = 0;
        TStoreThreads threads;
        QVERIFY2(threads.Run(place, 6,
                             [&](int, TServerStore& s) {
                                 if (s.Add_job(QStringLiteral("Delivery"), 100))
                                     ++jobsMade;
                             },
                             &error),
                 qPrintable(error));
        QCOMPARE(jobsMade.load(), 6);
        // Opened again, nothing is migrated twice.
        {
            TServerStore again;
            QVERIFY2(place.Open(again, &error), qPrintable(error));
            QCOMPARE(again.Offered_jobs().size(), 6);
        }
        TRawSql raw = Raw();
        QCOMPARE(raw.Column(QStringLiteral("SELECT version FROM schema_version")), QVariantList{TServerStore::Schema_version});
        QCOMPARE(raw.Column(QStringLiteral("SELECT MIN(id) FROM jobs")), QVariantList{1001});
    }

    // Data from a newer server is left alone.
    void newerSchemaIsRefused_data() { Backends(); }
    void newerSchemaIsRefused()
    {
        OPEN_ROW_STORE();
        const auto account = store->Ensure_account(QStringLiteral("walletNewer1"), 100);
        QVERIFY(account);
        {
            TRawSql raw = Raw();
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO schema_version (version, applied_on) VALUES (?, ?)"),
                            {TServerStore::Schema_version + 1, QStringLiteral("2030-01-01T00:00:00Z")}));
        }
        TServerStore later;
        QString error;
        QVERIFY(!place.Open(later, &error));
        QVERIFY2(error.contains(QStringLiteral("schema version %1, newer").arg(TServerStore::Schema_version + 1)), qPrintable(error));
        QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM accounts")), qint64(1));
    }

    // ---- Accounts and devices -----------------------------------------------------------------

    void accountIsMadeOncePerWallet_data() { Backends(); }
    void accountIsMadeOncePerWallet()
    {
        OPEN_ROW_STORE();
        const auto made = store->Ensure_account(QStringLiteral("walletOnce01"), 100);
        QVERIFY(made);
        QCOMPARE(made->wallet, QStringLiteral("walletOnce01"));
        QCOMPARE(made->userName, QStringLiteral("Pilot-CE01"));
        QCOMPARE(made->credits, qint64(100));
        QVERIFY(QDateTime::fromString(made->createdOn, Qt::ISODate).isValid());
        const auto again = store->Ensure_account(QStringLiteral("walletOnce01"), 500);
        QVERIFY(again);
        QCOMPARE(again->id, made->id);
        QCOMPARE(again->credits, qint64(100));
        const auto other = store->Ensure_account(QStringLiteral("walletOnce02"), 100);
        QVERIFY(other && other->id != made->id);
        QCOMPARE(store->Account_by_id(made->id)->wallet, made->wallet);
        QVERIFY(!store->Account_by_wallet(QStringLiteral("walletNever1")));

        // Four connections make the same 25 accounts at once, each wallet in another order.
        constexpr int wallets = 25, connections = 4;
        std::vector<std::vector<qint64>> seen(connections, std::vector<qint64>(wallets, -1));
        TStoreThreads threads;
        QString error;
        QVERIFY2(threads.Run(place, connections,
                             [&](int t, TServerStore& s) {
                                 for (int k = 0; k < wallets; ++k) {
                                     const int w = (t % 2) ? wallets - 1 - k : k;
                                     const auto a = s.Ensure_account(QStringLiteral("walletRace%1").arg(w, 2, 10, QLatin1Char('0')), 100);
                                     seen[t][w] = a ? a->id : 0;
                                 }
                             },
                             &error),
                 qPrintable(error));
        for (int w = 0; w < wallets; ++w) {
            QVERIFY2(seen[0][w] > 0, qPrintable(QStringLiteral("no account for wallet %1").arg(w)));
            for (int t = 1; t < connections; ++t)
                QCOMPARE(seen[t][w], seen[0][w]);
        }
        QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM accounts")), qint64(wallets + 2));
    }

    void deviceIsTiedOnceAndKeptHashed_data() { Backends(); }
    void deviceIsTiedOnceAndKeptHashed()
    {
        OPEN_ROW_STORE();
        const auto a = store->Ensure_account(QStringLiteral("walletTieA01"), 100);
        const auto b = store->Ensure_account(QStringLiteral("walletTieB01"), 100);
        QVERIFY(a && b);
        QVERIFY(!store->Device_known(Device(1)));
        QVERIFY(!store->Account_by_device(Device(1)));
        QVERIFY(store->Tie_device(Device(1), a->id));
        QVERIFY(store->Device_known(Device(1)));
        QCOMPARE(store->Account_by_device(Device(1))->id, a->id);
        // Tied once: neither again nor to another account.
        QVERIFY(!store->Tie_device(Device(1), a->id));
        QVERIFY(!store->Tie_device(Device(1), b->id));
        QCOMPARE(store->Account_by_device(Device(1))->id, a->id);
        // Not to an account that does not exist.
        QVERIFY(!store->Tie_device(Device(2), b->id + 1000));
        QVERIFY(!store->Device_known(Device(2)));
        // Kept as its hash only.
        TRawSql raw = Raw();
        QCOMPARE(raw.Count(QStringLiteral("SELECT COUNT(*) FROM devices WHERE device_key = ?"), {Device(1)}), qint64(0));
        QCOMPARE(raw.Count(QStringLiteral("SELECT COUNT(*) FROM devices WHERE device_key = ?"),
                           {QString::fromLatin1(Device_key(Device(1)))}),
                 qint64(1));
    }

    void userNameChangesOnlyItsAccount_data() { Backends(); }
    void userNameChangesOnlyItsAccount()
    {
        OPEN_ROW_STORE();
        const auto a = store->Ensure_account(QStringLiteral("walletName01"), 100);
        const auto b = store->Ensure_account(QStringLiteral("walletName02"), 100);
        QVERIFY(a && b);
        const QString name = QStringLiteral("Zo\u00E9 \U0001F680 O'Hara; --");
        QVERIFY(store->Set_user_name(a->id, name));
        QCOMPARE(store->Account_by_id(a->id)->userName, name);
        QCOMPARE(store->Account_by_id(b->id)->userName, b->userName);
        QVERIFY(!store->Set_user_name(b->id + 1000, QStringLiteral("Ghost")));
    }

    // ---- Jobs ---------------------------------------------------------------------------------

    void jobsAreNumberedFrom1001_data() { Backends(); }
    void jobsAreNumberedFrom1001()
    {
        OPEN_ROW_STORE();
        const auto first = store->Add_job(QStringLiteral("PushTheButton"), 25);
        const auto second = store->Add_job(QStringLiteral("Telescope"), 60);
        const auto third = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(first && second && third);
        QCOMPARE(first->id, 1001);
        QCOMPARE(second->id, 1002);
        QCOMPARE(third->id, 1003);
        const QList<TJobOffer> offered = store->Offered_jobs();
        QCOMPARE(offered.size(), 3);
        for (qsizetype i = 0; i < offered.size(); ++i) {
            const TJobOffer& expected = i == 0 ? *first : i == 1 ? *second : *third;
            QCOMPARE(offered[i].id, expected.id);
            QCOMPARE(offered[i].gameType, expected.gameType);
            QCOMPARE(offered[i].reward, expected.reward);
        }
        QCOMPARE(store->Offered_job(1002)->gameType, QStringLiteral("Telescope"));
        QVERIFY(!store->Offered_job(1000));
        QVERIFY(!store->Offered_job(1004));

        // Paid jobs leave the offer; numbers go on after a restart.
        const auto account = store->Ensure_account(QStringLiteral("walletJobs01"), 100);
        QVERIFY(account);
        QCOMPARE(store->Pay_job(1003, account->id, nullptr), TPayResult::Paid);
        TServerStore restarted;
        QString error;
        QVERIFY2(place.Open(restarted, &error), qPrintable(error));
        QCOMPARE(restarted.Offered_jobs().size(), 2);
        QVERIFY(!restarted.Offered_job(1003));
        QCOMPARE(restarted.Add_job(QStringLiteral("Landing"), 90)->id, 1004);
    }

    void lastAcceptanceIsTheLatestAccepter_data() { Backends(); }
    void lastAcceptanceIsTheLatestAccepter()
    {
        OPEN_ROW_STORE();
        const auto a = store->Ensure_account(QStringLiteral("walletAccA01"), 100);
        const auto b = store->Ensure_account(QStringLiteral("walletAccB01"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 100);
        const auto other = store->Add_job(QStringLiteral("Telescope"), 50);
        QVERIFY(a && b && job && other);
        QVERIFY(!store->Last_acceptance(job->id));
        QVERIFY(store->Record_acceptance(job->id, a->id, QStringLiteral("player-a")));
        QVERIFY(store->Has_acceptance(job->id, a->id));
        QVERIFY(!store->Has_acceptance(job->id, b->id));
        QCOMPARE(store->Last_acceptance(job->id).value_or(-1), a->id);
        QVERIFY(store->Record_acceptance(job->id, b->id, QStringLiteral("player-b")));
        QCOMPARE(store->Last_acceptance(job->id).value_or(-1), b->id);
        // Accepting again is no error and changes nothing: b stays the last.
        QVERIFY(store->Record_acceptance(job->id, a->id, QStringLiteral("player-a2")));
        QCOMPARE(store->Last_acceptance(job->id).value_or(-1), b->id);
        QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM acceptances")), qint64(2));
        QVERIFY(!store->Last_acceptance(other->id));
        // Only jobs and accounts that exist.
        QVERIFY(!store->Record_acceptance(other->id + 1000, a->id, QStringLiteral("player-a")));
        QVERIFY(!store->Record_acceptance(other->id, b->id + 1000, QStringLiteral("player-x")));
        QVERIFY(!store->Last_acceptance(other->id));
    }

    // ---- Payment ------------------------------------------------------------------------------

    void jobIsPaidOnce_data() { Backends(); }
    void jobIsPaidOnce()
    {
        OPEN_ROW_STORE();
        const auto account = store->Ensure_account(QStringLiteral("walletPay001"), 100);
        const auto other = store->Ensure_account(QStringLiteral("walletPay002"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && other && job);
        qint64 credits = -1;
        QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Paid);
        QCOMPARE(credits, qint64(240));
        QCOMPARE(store->Account_by_id(account->id)->credits, qint64(240));
        QVERIFY(!store->Offered_job(job->id));
        credits = -1;
        QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::NotOffered);
        QCOMPARE(store->Pay_job(job->id, other->id, &credits), TPayResult::NotOffered);
        QCOMPARE(credits, qint64(-1));
        QCOMPARE(store->Pay_job(job->id + 1000, account->id, &credits), TPayResult::NotOffered);
        QCOMPARE(store->Account_by_id(account->id)->credits, qint64(240));
        QCOMPARE(store->Account_by_id(other->id)->credits, qint64(100));
        TRawSql raw = Raw();
        QCOMPARE(raw.Column(QStringLiteral("SELECT paid_to FROM jobs WHERE id = ?"), {job->id}), QVariantList{account->id});
    }

    // Nothing changes when the pay cannot be made: the job stays on offer.
    void paymentThatCannotBeMadeChangesNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("case_");
        for (const char* backend : {"sqlite", "postgresql"}) {
            for (const char* c : {"no such account", "would overflow", "reaches the largest balance"})
                QTest::addRow("%s, %s", backend, c) << QString::fromLatin1(backend) << QString::fromLatin1(c);
        }
    }
    void paymentThatCannotBeMadeChangesNothing()
    {
        QFETCH(QString, case_);
        OPEN_ROW_STORE();
        constexpr qint32 reward = 140;
        const auto job = store->Add_job(QStringLiteral("Delivery"), reward);
        QVERIFY(job);
        qint64 credits = -1;
        if (case_ == QLatin1String("no such account")) {
            QCOMPARE(store->Pay_job(job->id, 12345, &credits), TPayResult::Failed);
        } else {
            const bool fits = case_ == QLatin1String("reaches the largest balance");
            const qint64 start = Max_credits - reward + (fits ? 0 : 1);
            const auto rich = store->Ensure_account(QStringLiteral("walletRich01"), start);
            QVERIFY(rich);
            QCOMPARE(rich->credits, start);
            if (fits) {
                QCOMPARE(store->Pay_job(job->id, rich->id, &credits), TPayResult::Paid);
                QCOMPARE(credits, Max_credits);
                QCOMPARE(store->Account_by_id(rich->id)->credits, Max_credits);
                return;
            }
            QCOMPARE(store->Pay_job(job->id, rich->id, &credits), TPayResult::Overflow);
            QCOMPARE(store->Account_by_id(rich->id)->credits, start);
        }
        QCOMPARE(credits, qint64(-1));
        QVERIFY(store->Offered_job(job->id));
        QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE paid_to IS NOT NULL OR status <> 'offered'")), qint64(0));
        // The store goes on working after the rolled back transaction.
        const auto account = store->Ensure_account(QStringLiteral("walletAfter1"), 100);
        QVERIFY(account);
        QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Paid);
        QCOMPARE(credits, qint64(100 + reward));
    }

    // Fifty reports of one job from five connections at once (servers behind one load
    // balancer): it is paid once.
    void jobReportedFromManyConnectionsIsPaidOnce_data() { Backends(); }
    void jobReportedFromManyConnectionsIsPaidOnce()
    {
        OPEN_ROW_STORE();
        const auto account = store->Ensure_account(QStringLiteral("walletOnce50"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && job);
        constexpr int connections = 5, reportsEach = 10;
        std::mutex lock;
        std::map<TPayResult, int> results;
        std::vector<qint64> paidCredits;
        TStoreThreads threads;
        QString error;
        QVERIFY2(threads.Run(place, connections,
                             [&](int, TServerStore& s) {
                                 for (int i = 0; i < reportsEach; ++i) {
                                     qint64 credits = 0;
                                     const TPayResult r = s.Pay_job(job->id, account->id, &credits);
                                     std::lock_guard guard(lock);
                                     ++results[r];
                                     if (r == TPayResult::Paid)
                                         paidCredits.push_back(credits);
                                 }
                             },
                             &error),
                 qPrintable(error));
        QCOMPARE(results[TPayResult::Paid], 1);
        QCOMPARE(results[TPayResult::NotOffered], connections * reportsEach - 1);
        QCOMPARE(paidCredits.size(), size_t(1));
        QCOMPARE(paidCredits[0], qint64(240));
        QCOMPARE(store->Account_by_id(account->id)->credits, qint64(240));
    }

    // Forty jobs paid to one account from four connections at once: every reward counts.
    void jobsPaidToOneAccountAtOnceAllCount_data() { Backends(); }
    void jobsPaidToOneAccountAtOnceAllCount()
    {
        OPEN_ROW_STORE();
        const auto account = store->Ensure_account(QStringLiteral("walletSum040"), 100);
        QVERIFY(account);
        constexpr int connections = 4, jobsEach = 10;
        std::vector<TJobOffer> jobs;
        qint64 expected = account->credits;
        for (int i = 0; i < connections * jobsEach; ++i) {
            const auto job = store->Add_job(QStringLiteral("Delivery"), 100 + 5 * i);
            QVERIFY(job);
            jobs.push_back(*job);
            expected += job->reward;
        }
        std::mutex lock;
        std::map<TPayResult, int> results;
        std::set<qint64> balances;
        TStoreThreads threads;
        QString error;
        QVERIFY2(threads.Run(place, connections,
                             [&](int t, TServerStore& s) {
                                 for (int i = 0; i < jobsEach; ++i) {
                                     qint64 credits = 0;
                                     const TPayResult r = s.Pay_job(jobs[size_t(i * connections + t)].id, account->id, &credits);
                                     std::lock_guard guard(lock);
                                     ++results[r];
                                     balances.insert(credits);
                                 }
                             },
                             &error),
                 qPrintable(error));
        QCOMPARE(results[TPayResult::Paid], connections * jobsEach);
        QCOMPARE(store->Account_by_id(account->id)->credits, expected);
        // Each payment saw the one before it: forty different balances, the last the total.
        QCOMPARE(balances.size(), size_t(connections * jobsEach));
        QCOMPARE(*balances.rbegin(), expected);
        QVERIFY(store->Offered_jobs().isEmpty());
    }

    // PostgreSQL may break off a payment that meets another one (here: a database whose
    // transactions are serializable, and another connection that changes the balance while the
    // payment waits for it): the payment is made again, and counts once.
    void paymentBrokenOffByPostgresIsRetried()
    {
        QVERIFY2(postgres, qPrintable(postgresError));
        QString error;
        place = TPlace{QString(), postgres->New_database(&error)};
        QVERIFY2(!place.database.isEmpty(), qPrintable(error));
        const QString name = Parse_postgres_address(place.database, nullptr)->database;
        QVERIFY(Raw().Run(QStringLiteral("ALTER DATABASE %1 SET default_transaction_isolation TO 'serializable'").arg(name)));
        QString openError;
        const std::unique_ptr<TServerStore> store = Open_store(&openError);
        QVERIFY2(store, qPrintable(openError));
        const auto account = store->Ensure_account(QStringLiteral("walletRetry1"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && job);

        // Another connection holds the account's row until the payment waits for it.
        std::latch holding(1);
        std::atomic<bool> sawWait = false, committed = false;
        std::unique_ptr<QThread> other(QThread::create([&] {
            TRawSql raw = Raw();
            const bool held = raw.Begin()
                              && raw.Run(QStringLiteral("UPDATE accounts SET credits = credits + 1 WHERE id = ?"), {account->id});
            holding.count_down();
            if (!held)
                return;
            TRawSql watch = Raw();
            QElapsedTimer clock;
            clock.start();
            while (!sawWait && clock.elapsed() < 10'000) {
                sawWait = watch.Count(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted")) > 0;
                QThread::msleep(20);
            }
            committed = raw.Commit();
        }));
        other->start();
        holding.wait();
        qint64 credits = 0;
        const TPayResult result = store->Pay_job(job->id, account->id, &credits);
        other->wait();
        QVERIFY(sawWait);
        QVERIFY(committed);
        QCOMPARE(result, TPayResult::Paid);
        QCOMPARE(credits, qint64(100 + 1 + 140));
        QCOMPARE(store->Account_by_id(account->id)->credits, credits);
        QVERIFY(!store->Offered_job(job->id));
    }

    // ---- A PostgreSQL connection that breaks ----------------------------------------------------

    // The store's connection ends under it (an administrator's pg_terminate_backend, a restart
    // of the database, a crash): the next operation connects again and does its work, once.
    void postgresConnectionThatBreaksIsOpenedAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("operation");
        for (const char* how : {"terminated", "restarted", "crashed"}) {
            for (const char* operation : {"Account_by_device", "Ensure_account", "Tie_device", "Add_job", "Pay_job"})
                QTest::addRow("%s, %s", how, operation) << QString::fromLatin1(how) << QString::fromLatin1(operation);
        }
    }
    void postgresConnectionThatBreaksIsOpenedAgain()
    {
        QFETCH(QString, how);
        QFETCH(QString, operation);
        QString error;
        const std::unique_ptr<TServerStore> store = Open_postgres_store(&error);
        QVERIFY2(store, qPrintable(error));
        const auto account = store->Ensure_account(QStringLiteral("walletBreak1"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && job);
        QVERIFY(store->Tie_device(Device(1), account->id));

        TLogCapture log;
        QVERIFY2(Break_connection(how, &error), qPrintable(error));
        if (operation == QLatin1String("Account_by_device")) {
            const auto found = store->Account_by_device(Device(1));
            QVERIFY(found);
            QCOMPARE(found->id, account->id);
            QCOMPARE(found->wallet, QStringLiteral("walletBreak1"));
        } else if (operation == QLatin1String("Ensure_account")) {
            const auto made = store->Ensure_account(QStringLiteral("walletBreak2"), 150);
            QVERIFY(made);
            QVERIFY(made->id != account->id);
            QCOMPARE(made->credits, qint64(150));
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM accounts")), qint64(2));
        } else if (operation == QLatin1String("Tie_device")) {
            QVERIFY(store->Tie_device(Device(2), account->id));
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM devices WHERE account_id = ?"), {account->id}), qint64(2));
            QVERIFY(!store->Tie_device(Device(2), account->id));
        } else if (operation == QLatin1String("Add_job")) {
            const auto added = store->Add_job(QStringLiteral("Telescope"), 60);
            QVERIFY(added);
            QCOMPARE(added->id, job->id + 1);
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM jobs")), qint64(2));
        } else {
            qint64 credits = -1;
            QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Paid);
            QCOMPARE(credits, qint64(240));
            QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::NotOffered);
            TRawSql raw = Raw();
            QCOMPARE(raw.Count(QStringLiteral("SELECT credits FROM accounts WHERE id = ?"), {account->id}), qint64(240));
            QCOMPARE(raw.Column(QStringLiteral("SELECT paid_to FROM jobs WHERE id = ?"), {job->id}), QVariantList{account->id});
        }
        // The new connection goes on working, with no further reconnection.
        QCOMPARE(store->Account_by_id(account->id).value_or(TAccount()).wallet, QStringLiteral("walletBreak1"));
        const QString problem = Log_problem(log, 1, 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // While the database is away, operations fail at once and change nothing (a new connection
    // is tried now and then, not by every call); once it is back, the store works again.
    void postgresAwayFailsUntilItIsBack()
    {
        QString error;
        const std::unique_ptr<TServerStore> store = Open_postgres_store(&error);
        QVERIFY2(store, qPrintable(error));
        const auto account = store->Ensure_account(QStringLiteral("walletAway01"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && job);
        QVERIFY(store->Tie_device(Device(1), account->id));

        TLogCapture log;
        QVERIFY2(postgres->Stop_server(QStringLiteral("fast"), &error), qPrintable(error));
        TCountingSocket away(postgres->Socket_folder() + QStringLiteral("/.s.PGSQL.5432"));
        QVERIFY(away.Start());
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!store->Account_by_device(Device(1)));
            QVERIFY(!store->Ensure_account(QStringLiteral("walletAway02"), 100));
            QVERIFY(!store->Tie_device(Device(2), account->id));
            QVERIFY(!store->Add_job(QStringLiteral("Telescope"), 60));
            QVERIFY(store->Offered_jobs().isEmpty());
            qint64 credits = -1;
            QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Failed);
            QCOMPARE(credits, qint64(-1));
        }
        // Sixty calls: one try to connect again right when the connection was found broken,
        // then no more than about one a second (however long the calls took), not one a call.
        const qint64 elapsedMs = clock.elapsed();
        const int tries = away.Stop();
        QVERIFY2(tries >= 1 && tries <= 2 + elapsedMs / 1000,
                 qPrintable(QStringLiteral("%1 tries to connect in %2 ms").arg(tries).arg(elapsedMs)));
        // One line for the outage, not one for each call.
        QString problem = Log_problem(log, 1, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(log.Lines().size(), 1);

        QVERIFY2(postgres->Start_server(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(store->Account_by_device(Device(1)).has_value(), 20'000);
        qint64 credits = -1;
        QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Paid);
        QCOMPARE(credits, qint64(240));
        QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::NotOffered);
        QCOMPARE(store->Offered_jobs().size(), 0);
        TRawSql raw = Raw();
        QCOMPARE(raw.Count(QStringLiteral("SELECT credits FROM accounts WHERE id = ?"), {account->id}), qint64(240));
        QCOMPARE(raw.Count(QStringLiteral("SELECT COUNT(*) FROM accounts")), qint64(1));
        QCOMPARE(raw.Count(QStringLiteral("SELECT COUNT(*) FROM devices")), qint64(1));
        QCOMPARE(raw.Count(QStringLiteral("SELECT COUNT(*) FROM jobs")), qint64(1));
        problem = Log_problem(log, 1, 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The connection ends while the operation's write runs (a trigger holds it until then):
    // the database rolls it back; the operation is made again on a new connection where that
    // cannot make it twice, and a new job is not (the store cannot tell whether the database
    // had made it), but nothing is made twice or lost.
    void postgresWriteCutOffIsMadeOnce_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"Ensure_account", "Tie_device", "Add_job", "Pay_job"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void postgresWriteCutOffIsMadeOnce()
    {
        QFETCH(QString, operation);
        QString error;
        const std::unique_ptr<TServerStore> store = Open_postgres_store(&error);
        QVERIFY2(store, qPrintable(error));
        const auto account = store->Ensure_account(QStringLiteral("walletCut001"), 100);
        const auto job = store->Add_job(QStringLiteral("Delivery"), 140);
        QVERIFY(account && job);
        const QString table = operation == QLatin1String("Tie_device") ? QStringLiteral("devices")
                              : operation == QLatin1String("Add_job")  ? QStringLiteral("jobs")
                                                                       : QStringLiteral("accounts");
        {
            TRawSql raw = Raw();
            QVERIFY(raw.Run(QStringLiteral("CREATE TABLE hold (n INTEGER)")));
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO hold VALUES (1)")));
            QVERIFY(raw.Run(QStringLiteral("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                           "IF EXISTS (SELECT 1 FROM hold) THEN PERFORM pg_sleep(60); END IF; RETURN NEW; END $$")));
            QVERIFY(raw.Run(
                QStringLiteral("CREATE TRIGGER hold BEFORE INSERT OR UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION hold()").arg(table)));
        }
        // Once the store's session waits in the trigger: the trigger lets the next one pass, and
        // the session is ended.
        TLogCapture log;
        std::atomic<bool> cut = false;
        const QString sessions = Store_sessions_sql();
        const QString endSessions = End_store_sessions_sql(QStringLiteral(" AND wait_event = 'PgSleep'"));
        std::unique_ptr<QThread> other(QThread::create([&] {
            TRawSql raw = Raw();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 20'000) {
                if (raw.Count(QStringLiteral("SELECT COUNT(*) ") + sessions + QStringLiteral(" AND wait_event = 'PgSleep'")) == 1) {
                    cut = raw.Run(QStringLiteral("DELETE FROM hold"))
                          && raw.Count(endSessions) == 1;
                    return;
                }
                QThread::msleep(20);
            }
        }));
        other->start();
        const auto joined = qScopeGuard([&] { other->wait(); });
        if (operation == QLatin1String("Ensure_account")) {
            const auto made = store->Ensure_account(QStringLiteral("walletCut002"), 150);
            QVERIFY(made);
            QCOMPARE(made->credits, qint64(150));
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE wallet = ?"), {QStringLiteral("walletCut002")}),
                     qint64(1));
        } else if (operation == QLatin1String("Tie_device")) {
            QVERIFY(store->Tie_device(Device(2), account->id));
            QCOMPARE(store->Account_by_device(Device(2)).value_or(TAccount()).id, account->id);
            QVERIFY(!store->Tie_device(Device(2), account->id));
        } else if (operation == QLatin1String("Add_job")) {
            QVERIFY(!store->Add_job(QStringLiteral("Telescope"), 60));
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM jobs")), qint64(1));
            // The store works again at once.
            QVERIFY(store->Add_job(QStringLiteral("Telescope"), 60));
            QCOMPARE(Raw().Count(QStringLiteral("SELECT COUNT(*) FROM jobs")), qint64(2));
        } else {
            qint64 credits = -1;
            QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::Paid);
            QCOMPARE(credits, qint64(240));
            QCOMPARE(store->Pay_job(job->id, account->id, &credits), TPayResult::NotOffered);
            TRawSql raw = Raw();
            QCOMPARE(raw.Count(QStringLiteral("SELECT credits FROM accounts WHERE id = ?"), {account->id}), qint64(240));
            QCOMPARE(raw.Column(QStringLiteral("SELECT paid_to FROM jobs WHERE id = ?"), {job->id}), QVariantList{account->id});
        }
        other->wait();
        QVERIFY(cut);
        const QString problem = Log_problem(log, 1, 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // ---- SQLite files from before -------------------------------------------------------------

    // A file made by the schema statements from before schema versions opens, keeps its data
    // and its tables as they were, and goes on working; a new file has the very same tables.
    void sqliteFileFromBeforeOpensAndWorks()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        place = TPlace{dir->path(), QString()};
        const QString tablesSql = QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN "
                                                 "('accounts', 'devices', 'jobs', 'acceptances') ORDER BY name");
        QStringList oldTables;
        {
            TRawSql raw = Raw();
            QVERIFY(raw.Run(QStringLiteral("PRAGMA journal_mode=WAL")));
            for (const char* statement : Old_schema)
                QVERIFY(raw.Run(QString::fromLatin1(statement)));
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {QStringLiteral("jobs"), 1000}));
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO accounts (wallet, user_name, credits, created_on, avatar_data, inventory, "
                                           "discord_name) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            {QStringLiteral("walletOld001"), QStringLiteral("Old Timer"), 700, QStringLiteral("2024-05-01T10:00:00Z"),
                             QStringLiteral("avatar"), QStringLiteral("inv"), QStringLiteral("old#1")}));
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO devices (device_key, account_id, created_on) VALUES (?, ?, ?)"),
                            {QString::fromLatin1(Device_key(Device(7))), 1, QStringLiteral("2024-05-01T10:00:00Z")}));
            for (int i = 0; i < 2; ++i)
                QVERIFY(raw.Run(QStringLiteral("INSERT INTO jobs (game_type, reward, status, created_on) VALUES (?, ?, ?, ?)"),
                                {QStringLiteral("Telescope"), 60, QStringLiteral("offered"), QStringLiteral("2024-05-01T10:00:00Z")}));
            QVERIFY(raw.Run(QStringLiteral("INSERT INTO acceptances (job_id, account_id, player_id, accepted_on) VALUES (?, ?, ?, ?)"),
                            {1001, 1, QStringLiteral("player-old"), QStringLiteral("2024-05-01T10:01:00Z")}));
            const QVariantList rows = raw.Column(tablesSql);
            for (const QVariant& r : rows)
                oldTables << r.toString();
            QCOMPARE(oldTables.size(), 4);
        }

        {
            TServerStore store;
            QString error;
            QVERIFY2(store.Open(dir->path(), &error), qPrintable(error));
            const auto account = store.Account_by_device(Device(7));
            QVERIFY(account);
            QCOMPARE(account->wallet, QStringLiteral("walletOld001"));
            QCOMPARE(account->userName, QStringLiteral("Old Timer"));
            QCOMPARE(account->credits, qint64(700));
            QCOMPARE(account->discordName, QStringLiteral("old#1"));
            QCOMPARE(store.Offered_jobs().size(), 2);
            QCOMPARE(store.Last_acceptance(1001).value_or(-1), qint64(1));
            QVERIFY(!store.Tie_device(Device(7), 1));
            qint64 credits = 0;
            QCOMPARE(store.Pay_job(1001, 1, &credits), TPayResult::Paid);
            QCOMPARE(credits, qint64(760));
            QCOMPARE(store.Add_job(QStringLiteral("Delivery"), 120)->id, 1003);
            QCOMPARE(store.Ensure_account(QStringLiteral("walletOld001"), 100)->id, qint64(1));
            QCOMPARE(store.Ensure_account(QStringLiteral("walletNew001"), 100)->id, qint64(2));
        }
        TRawSql raw = Raw();
        QStringList tablesAfter;
        for (const QVariant& r : raw.Column(tablesSql))
            tablesAfter << r.toString();
        QCOMPARE(tablesAfter, oldTables);
        QCOMPARE(raw.Column(QStringLiteral("SELECT version FROM schema_version")), QVariantList{1});

        // A file made now has the same tables.
        QTemporaryDir fresh;
        {
            TServerStore store;
            QString error;
            QVERIFY2(store.Open(fresh.path(), &error), qPrintable(error));
        }
        TRawSql freshRaw(TPlace{fresh.path(), QString()}, QString());
        QStringList freshTables;
        for (const QVariant& r : freshRaw.Column(tablesSql))
            freshTables << r.toString();
        QCOMPARE(freshTables, oldTables);
        QCOMPARE(freshRaw.Column(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'jobs'")), QVariantList{1000});
    }
};

QTEST_GUILESS_MAIN(TestServerStore)
#include "tst_server_store.moc"
