// A PostgreSQL server of one test program's own: a cluster in a temporary folder (initdb and
// pg_ctl of the newest /usr/lib/postgresql/<version>/bin), reachable only through a Unix socket
// in a folder that only its owner may enter, so trust authentication lets in nobody else; no
// TCP port, fsync off. It is stopped and its folder removed when the fixture ends, and by a
// small watchdog process when the test process ends without that (a crash, a time-out).
//
// initdb refuses to run as root: a test running as root (as in CI) runs the cluster as the
// postgres system user, which owns the folder; root reaches the socket all the same.
#pragma once

#include "child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVersionNumber>

#include <csignal>
#include <memory>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class TPostgresFixture {
public:
    // Where the PostgreSQL versions are installed, one folder per version.
    explicit TPostgresFixture(QString installRoot = QStringLiteral("/usr/lib/postgresql")) : installRoot(std::move(installRoot)) {}
    TPostgresFixture(const TPostgresFixture&) = delete;
    TPostgresFixture& operator=(const TPostgresFixture&) = delete;

    ~TPostgresFixture() { Stop(); }

    // Makes the cluster, starts it and makes the test's database; false with the reason.
    bool Start(QString* error)
    {
        auto refuse = [error](const QString& why) {
            if (error)
                *error = why;
            return false;
        };
        bin = Find_bin();
        if (bin.isEmpty())
            return refuse(QStringLiteral("PostgreSQL is not installed (no initdb and pg_ctl in %1/*/bin): "
                                         "scripts/install-deps.sh installs it (package postgresql)")
                              .arg(installRoot));
        asRoot = ::geteuid() == 0;
        std::optional<uid_t> uid;
        std::optional<gid_t> gid;
        if (asRoot) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw)
                return refuse(QStringLiteral("running as root, the test cluster runs as the postgres system user, which "
                                             "is missing: scripts/install-deps.sh installs postgresql, which makes it"));
            uid = pw->pw_uid;
            gid = pw->pw_gid;
            runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
            if (runuser.isEmpty())
                runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
            if (runuser.isEmpty())
                return refuse(QStringLiteral("running as root, the test cluster needs runuser (util-linux)"));
        }

        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/starfreight-pg-XXXXXX"));
        if (!folder->isValid())
            return refuse(QStringLiteral("cannot make a temporary folder: ") + folder->errorString());
        const QString root = folder->path();
        dataDir = root + QStringLiteral("/data");
        socketDir = root + QStringLiteral("/socket");
        if (socketDir.contains(QLatin1Char('\'')) || socketDir.contains(QLatin1Char('\\')))
            return refuse(QStringLiteral("the temporary folder's path has a quote: ") + socketDir);
        if (QFile::encodeName(socketDir + QStringLiteral("/.s.PGSQL.5432")).size() > 100)
            return refuse(QStringLiteral("the socket's path would be too long (set TMPDIR to a shorter folder): ") + socketDir);
        if (!QDir().mkdir(socketDir) || ::chmod(QFile::encodeName(socketDir).constData(), 0700) != 0)
            return refuse(QStringLiteral("cannot make the socket folder ") + socketDir);
        if (asRoot) {
            for (const QString& path : {root, socketDir}) {
                if (::chown(QFile::encodeName(path).constData(), *uid, *gid) != 0)
                    return refuse(QStringLiteral("cannot give the folder to the postgres user: ") + path);
            }
        }
        Start_watchdog(root);

        QString output;
        if (!Run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dataDir, QStringLiteral("-U"), User(), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                  QStringLiteral("--no-instructions")},
                 &output))
            return refuse(QStringLiteral("initdb failed: ") + output);
        QFile conf(dataDir + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append | QIODevice::Text))
            return refuse(QStringLiteral("cannot write ") + conf.fileName());
        conf.write(QStringLiteral("\n# the test's own\n"
                                  "listen_addresses = ''\n"
                                  "unix_socket_directories = '%1'\n"
                                  "unix_socket_permissions = 0700\n"
                                  "fsync = off\n"
                                  "synchronous_commit = off\n"
                                  "full_page_writes = off\n"
                                  "shared_buffers = 16MB\n"
                                  "max_connections = 100\n")
                       .arg(socketDir)
                       .toUtf8());
        conf.close();
        return Start_server(error) && Make_database(QStringLiteral("starfreight_test"), error);
    }

    // Stops the PostgreSQL server and keeps its data, as a database that goes away: "fast"
    // ends its sessions as a restart does (each is told: admin_shutdown), "immediate" as a crash
    // does (their connections just close). Start_server starts it again on the same socket.
    bool Stop_server(const QString& mode, QString* error)
    {
        QString output;
        if (!running || !Run(bin + QStringLiteral("/pg_ctl"),
                             {QStringLiteral("-D"), dataDir, QStringLiteral("-m"), mode, QStringLiteral("-w"), QStringLiteral("-t"),
                              QStringLiteral("60"), QStringLiteral("-s"), QStringLiteral("stop")},
                             &output)) {
            if (error)
                *error = QStringLiteral("pg_ctl stop failed: ") + (running ? output : QStringLiteral("not running"));
            return false;
        }
        running = false;
        return true;
    }

    bool Start_server(QString* error)
    {
        const QString logFile = folder->path() + QStringLiteral("/server.log");
        QString output;
        if (!Run(bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), dataDir, QStringLiteral("-l"), logFile, QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("60"), QStringLiteral("-s"), QStringLiteral("start")},
                 &output)) {
            QFile log(logFile);
            log.open(QIODevice::ReadOnly);
            if (error)
                *error = QStringLiteral("pg_ctl start failed: ") + output + QString::fromUtf8(log.readAll());
            return false;
        }
        running = true;
        return true;
    }

    // The test's database.
    QString Url() const { return Url(QStringLiteral("starfreight_test")); }
    QString Url(const QString& database) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3").arg(User(), database, QString::fromLatin1(QUrl::toPercentEncoding(socketDir, "/")));
    }

    // Another database, empty, for a test that needs one of its own; its address, or empty.
    QString New_database(QString* error)
    {
        const QString name = QStringLiteral("starfreight_test_%1").arg(++databases);
        return Make_database(name, error) ? Url(name) : QString();
    }

    QString Socket_folder() const { return socketDir; }
    bool Running() const { return running; }
    // The cluster's superuser, as whom the tests connect.
    static QString User() { return QStringLiteral("starfreight"); }

    void Stop()
    {
        if (running) {
            QString output;
            Run(bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), dataDir, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                 QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-s"), QStringLiteral("stop")},
                &output);
            running = false;
        }
        folder.reset(); // removes it
        if (watchdog > 0) {
            ::kill(static_cast<pid_t>(watchdog), SIGTERM);
            watchdog = 0;
        }
    }

private:
    QString Find_bin() const
    {
        QString best;
        QVersionNumber bestVersion;
        const QStringList versions = QDir(installRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& v : versions) {
            const QString dir = installRoot + QLatin1Char('/') + v + QStringLiteral("/bin");
            const QVersionNumber version = QVersionNumber::fromString(v);
            if (version.isNull() || !QFileInfo(dir + QStringLiteral("/initdb")).isExecutable()
                || !QFileInfo(dir + QStringLiteral("/pg_ctl")).isExecutable())
                continue;
            if (best.isEmpty() || version > bestVersion) {
                best = dir;
                bestVersion = version;
            }
        }
        return best;
    }

    // Runs a PostgreSQL program as the cluster's owner; its output goes to *output.
    bool Run(const QString& program, const QStringList& arguments, QString* output) const
    {
        QProcess p;
        End_with_test(p);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(folder ? folder->path() : QDir::tempPath());
        if (asRoot)
            p.start(runuser, QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments);
        else
            p.start(program, arguments);
        const bool done = p.waitForFinished(120'000);
        *output = QString::fromUtf8(p.readAll()).trimmed();
        if (!done) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool Make_database(const QString& name, QString* error) const
    {
        QString output;
        if (!Run(bin + QStringLiteral("/createdb"),
                 {QStringLiteral("-h"), socketDir, QStringLiteral("-U"), User(), name}, &output)) {
            if (error)
                *error = QStringLiteral("createdb %1 failed: %2").arg(name, output);
            return false;
        }
        return true;
    }

    // Once the test process is gone, stops the cluster at once and removes the folder; the
    // fixture ends it when it does that itself.
    void Start_watchdog(const QString& root)
    {
        const QString script = QStringLiteral(
            "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done\n"
            "pid=$(head -n 1 \"$2/postmaster.pid\" 2>/dev/null)\n"
            "if [ -n \"$pid\" ] && kill -QUIT \"$pid\" 2>/dev/null; then\n"
            "  n=0; while kill -0 \"$pid\" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.2; n=$((n+1)); done\n"
            "fi\n"
            "case \"$3\" in /*/starfreight-pg-*) rm -rf -- \"$3\" ;; esac\n");
        QProcess p;
        p.setProgram(QStringLiteral("/bin/sh"));
        p.setArguments({QStringLiteral("-c"), script, QStringLiteral("sh"), QString::number(QCoreApplication::applicationPid()),
                        dataDir, root});
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.startDetached(&watchdog);
    }

    QString installRoot;
    QString bin;
    QString runuser;
    bool asRoot = false;
    std::unique_ptr<QTemporaryDir> folder;
    QString dataDir, socketDir;
    bool running = false;
    int databases = 0;
    qint64 watchdog = 0;
};
