// Lounge load test of starfreight-server: N simulated clients on loopback enter the lounge and
// each sends R position reports a second; every client measures how long the server took to
// relay the others' reports to it. Reports the relay latency (median, 99th percentile), the
// share of relays that arrived, and the server's CPU use. Bounded in clients, rate and time,
// talks only to 127.0.0.1, and stops by itself. Linux only (epoll, /proc).
//
//   server_load_test --server <starfreight-server> --work <folder> [--clients 200] [--rate 30]
//                    [--seconds 10] [--warmup 2] [--threads 8] [--cluster N --cluster-script <cluster.sh> [--direct 1]]
//
// With --cluster N the clients play against a cluster of N servers that the script starts
// (PostgreSQL, Redis and HAProxy on loopback) and connect through its front; the CPU figure is
// then that of all N servers together, with HAProxy's and Redis's apart. With --direct 1 the
// clients go to the servers in turn, past the front, which shows what the front costs.
#include "child_process.h"
#include "server/raw_websocket.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point Origin = Clock::now();

int64_t Now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - Origin).count();
}

struct TOptions {
    QString server, work, clusterScript;
    int clients = 200, rate = 30, seconds = 10, warmup = 2, threads = 8, cluster = 0;
    bool direct = false; // a cluster's clients go to its servers in turn, past HAProxy
};

// The cluster script, run with the load test's folder and free front ports.
bool Run_cluster_script(const TOptions& o, const QString& dir, const QStringList& args, QByteArray* out, int gamePort)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STARFREIGHT_CLUSTER_DIR"), dir);
    env.insert(QStringLiteral("STARFREIGHT_GAME_PORT"), QString::number(gamePort));
    env.insert(QStringLiteral("STARFREIGHT_PAGE_PORT"), QString::number(gamePort + 1));
    env.insert(QStringLiteral("STARFREIGHT_SERVER"), o.server);
    // Every client comes from 127.0.0.1 (and through the front): no cap per address.
    env.insert(QStringLiteral("STARFREIGHT_SERVER_OPTIONS"), QStringLiteral("--max-per-address 0"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{o.clusterScript} + args);
    const bool done = p.waitForFinished(180'000);
    *out += p.readAll();
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two free neighbouring ports for the cluster's front.
int Free_port_pair()
{
    for (int port = 31000 + static_cast<int>(QCoreApplication::applicationPid() % 1000) * 2; port < 65000; port += 2) {
        bool free = true;
        for (int p : {port, port + 1}) {
            const int fd = Ws_connect_loopback(static_cast<quint16>(p));
            if (fd >= 0) {
                ::close(fd);
                free = false;
            }
        }
        if (free)
            return port;
    }
    return 0;
}

struct TClient {
    int fd = -1;
    int index = 0;
    std::string playerId;
    std::string out;      // bytes not yet written
    std::string in;       // bytes not yet parsed
    int64_t nextSend = 0;
    uint64_t sent = 0;
    bool entered = false;
};

struct TShared {
    int64_t windowStart = 0, windowEnd = 0, stopAt = 0;
    std::atomic<uint64_t> sentInWindow{0};
    std::atomic<uint64_t> relaysInWindow{0};
    std::atomic<uint64_t> otherMessages{0};
    std::atomic<int> closedByServer{0};
};

// Every frame under the same mask: the server unmasks whatever the key.
std::string Frame(const std::string& text)
{
    static const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    return Ws_frame(text, mask);
}

// The player object as the game writes it; the name carries the client number and send time.
std::string Player_message(const TClient& c, const char* type, const char* destination, int64_t stampNs, double x, double y)
{
    char pos[96];
    std::snprintf(pos, sizeof pos, "[[%.0f,%.0f],%.0f,%.0f]", x, y, x, y);
    std::string m = "{\"cmdType\":\"";
    m += type;
    m += "\",";
    if (destination) {
        m += "\"destination\":\"";
        m += destination;
        m += "\",";
    }
    m += "\"data\":{\"playerID\":\"" + c.playerId + "\",\"userName\":\"L" + std::to_string(c.index) + "t"
         + std::to_string(stampNs) + "\",\"avatar\":{\"color\":-65536},\"position\":" + pos
         + ",\"inventory\":{\"inventoryID\":\"\",\"items\":{\"items\":[[-1,\"\",null],[-1,\"\",null],"
           "[1825361101,\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\",{\"itemID\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\","
           "\"name\":\"Paint can\",\"itemtype\":\"titConsumable\",\"effect\":[\"teAvatarColorChange\",\"tetSelf\"]}],"
           "[-1,\"\",null]],\"count\":1,\"growThreshold\":3,\"keyCollection\":null,\"valueCollection\":null},"
           "\"max_items\":3},\"assets\":null}}";
    return m;
}

// Parses whole frames from the client's input; records the latency of each relayed report.
void Parse(TClient& c, TShared& shared, std::vector<uint32_t>& latenciesUs)
{
    size_t pos = 0;
    int opcode = 0;
    std::string_view text;
    while (Ws_next_frame(c.in, pos, opcode, text)) {
        if (opcode == Ws_close) {
            shared.closedByServer.fetch_add(1);
        } else if (opcode == Ws_text) {
            static const char marker[] = "\"cmdType\":\"LoungePlayerPosition\"";
            const size_t name = text.find("\"userName\":\"L");
            if (text.find(marker) != std::string_view::npos && name != std::string_view::npos) {
                const size_t t = text.find('t', name + 13);
                if (t != std::string_view::npos) {
                    const int64_t sentNs = std::strtoll(text.data() + t + 1, nullptr, 10);
                    if (sentNs >= shared.windowStart && sentNs < shared.windowEnd) {
                        const int64_t us = (Now_ns() - sentNs) / 1000;
                        latenciesUs.push_back(static_cast<uint32_t>(std::clamp<int64_t>(us, 0, UINT32_MAX)));
                        shared.relaysInWindow.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            } else {
                shared.otherMessages.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    c.in.erase(0, pos);
}

void Run_thread(std::vector<TClient*> clients, const TOptions& o, TShared& shared, std::vector<uint32_t>& latenciesUs)
{
    const int ep = ::epoll_create1(0);
    for (TClient* c : clients) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = c;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &ev);
    }
    const int64_t interval = 1'000'000'000LL / o.rate;
    std::vector<epoll_event> events(256);
    char buffer[1 << 16];
    while (Now_ns() < shared.stopAt) {
        const int64_t now = Now_ns();
        int64_t nextDue = shared.stopAt;
        for (TClient* c : clients) {
            if (c->fd < 0)
                continue;
            if (now >= c->nextSend) {
                if (!c->entered) {
                    c->out += Frame(Player_message(*c, "PlayerMovingToArea", "Lounge", 0, c->index % 200, c->index / 200));
                    c->entered = true;
                } else if (now < shared.windowEnd) {
                    const double x = (c->sent * 3 + c->index) % 600, y = (c->sent * 2 + c->index * 7) % 800;
                    c->out += Frame(Player_message(*c, "LoungePlayerPosition", nullptr, now, x, y));
                    ++c->sent;
                    if (now >= shared.windowStart)
                        shared.sentInWindow.fetch_add(1, std::memory_order_relaxed);
                }
                c->nextSend += interval;
                if (c->nextSend < now)
                    c->nextSend = now + interval; // fell behind: no burst to catch up
                if (!Ws_flush(c->fd, c->out)) {
                    ::close(c->fd);
                    c->fd = -1;
                    continue;
                }
            }
            nextDue = std::min(nextDue, c->nextSend);
        }
        const int waitMs = static_cast<int>(std::clamp<int64_t>((nextDue - Now_ns()) / 1'000'000, 0, 5));
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), waitMs);
        for (int i = 0; i < n; ++i) {
            TClient* c = static_cast<TClient*>(events[i].data.ptr);
            if (c->fd < 0)
                continue;
            if (!Ws_receive(c->fd, c->in, buffer)) {
                ::close(c->fd);
                c->fd = -1;
            }
            Parse(*c, shared, latenciesUs);
        }
    }
    ::close(ep);
}

struct TCpu {
    double seconds = 0;
    long rssKb = 0;
};

TCpu Process_cpu(qint64 pid)
{
    TCpu cpu;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        std::string field;
        for (size_t i = close + 2; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field.push_back(line[i]);
            }
        }
        // fields[0] is the state (field 3); utime is field 14, stime field 15.
        if (fields.size() > 13)
            cpu.seconds = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            cpu.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return cpu;
}

double Percentile(std::vector<uint32_t>& v, double p)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k] / 1000.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TOptions o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--server") o.server = v;
        else if (k == "--work") o.work = v;
        else if (k == "--clients") o.clients = std::clamp(v.toInt(), 2, 1000);
        else if (k == "--rate") o.rate = std::clamp(v.toInt(), 1, 60);
        else if (k == "--seconds") o.seconds = std::clamp(v.toInt(), 1, 60);
        else if (k == "--warmup") o.warmup = std::clamp(v.toInt(), 0, 10);
        else if (k == "--threads") o.threads = std::clamp(v.toInt(), 1, 16);
        else if (k == "--cluster") o.cluster = std::clamp(v.toInt(), 1, 16);
        else if (k == "--cluster-script") o.clusterScript = v;
        else if (k == "--direct") o.direct = v == QLatin1String("1");
    }
    if (o.server.isEmpty() || o.work.isEmpty()) {
        std::fprintf(stderr, "usage: server_load_test --server <starfreight-server> --work <folder> [--clients n] [--rate n] [--seconds n]\n");
        return 2;
    }
    const QString data = QDir(o.work).filePath(QStringLiteral("data-%1").arg(QCoreApplication::applicationPid()));
    QDir(data).removeRecursively();
    QDir().mkpath(data);

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    End_with_test(server);
    int port = 0;
    QByteArray serverOut;
    std::vector<qint64> serverPids; // every server whose CPU counts
    qint64 frontPid = 0, busPid = 0; // a cluster's HAProxy and Redis, counted apart
    std::vector<int> directPorts;    // with --direct 1: the cluster's servers' own game ports
    const QString clusterDir = QDir(o.work).filePath(QStringLiteral("cluster-%1").arg(QCoreApplication::applicationPid()));
    if (o.cluster > 0) {
        port = Free_port_pair();
        if (o.clusterScript.isEmpty() || port == 0 || !Run_cluster_script(o, clusterDir, {QStringLiteral("up"), QString::number(o.cluster)}, &serverOut, port)) {
            std::fprintf(stderr, "the cluster did not start:\n%s\n", serverOut.constData());
            Run_cluster_script(o, clusterDir, {QStringLiteral("down")}, &serverOut, port);
            return 1;
        }
        // The process numbers the script wrote; 0 for one it did not.
        auto read_pid = [&](const QString& name) {
            QFile pid(QDir(clusterDir).filePath(name));
            return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
        };
        for (int i = 1; i <= o.cluster; ++i) {
            if (const qint64 pid = read_pid(QStringLiteral("server%1.pid").arg(i)); pid > 0)
                serverPids.push_back(pid);
        }
        frontPid = read_pid(QStringLiteral("haproxy.pid"));
        busPid = read_pid(QStringLiteral("redis.pid"));
        if (o.direct) {
            QFile env(QDir(clusterDir).filePath(QStringLiteral("cluster.env")));
            if (env.open(QIODevice::ReadOnly)) {
                const QRegularExpression line(QStringLiteral("^SERVER\\d+_GAME_PORT=(\\d+)$"), QRegularExpression::MultilineOption);
                for (auto m = line.globalMatch(QString::fromUtf8(env.readAll())); m.hasNext();)
                    directPorts.push_back(m.next().captured(1).toInt());
            }
        }
    } else {
        // Hundreds of clients from one address: no cap per address.
        server.start(o.server, {"--data", data, "--host", "127.0.0.1", "--port", "0", "--http-port", "0", "--max-per-address", "0"});
        const int64_t startDeadline = Now_ns() + 20'000'000'000LL;
        while (port == 0 && Now_ns() < startDeadline && server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(200);
            serverOut += server.readAll();
            const auto m = QRegularExpression(QStringLiteral("game on ws://127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromUtf8(serverOut));
            if (m.hasMatch())
                port = m.captured(1).toInt();
        }
        if (port == 0) {
            std::fprintf(stderr, "server did not start:\n%s\n", serverOut.constData());
            server.kill();
            return 1;
        }
        serverPids.push_back(server.processId());
    }
    auto servers_cpu = [&] {
        TCpu sum;
        for (qint64 pid : serverPids) {
            const TCpu one = Process_cpu(pid);
            sum.seconds += one.seconds;
            sum.rssKb += one.rssKb;
        }
        return sum;
    };

    std::vector<TClient> clients(static_cast<size_t>(o.clients));
    int connected = 0;
    for (int i = 0; i < o.clients; ++i) {
        TClient& c = clients[static_cast<size_t>(i)];
        c.index = i;
        c.playerId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        c.fd = Ws_connect_loopback(directPorts.empty() ? port : directPorts[static_cast<size_t>(i) % directPorts.size()]);
        connected += c.fd >= 0;
    }

    TShared shared;
    const int64_t t0 = Now_ns();
    const int64_t interval = 1'000'000'000LL / o.rate;
    for (TClient& c : clients)
        c.nextSend = t0 + (interval * c.index) / o.clients; // spread over one interval
    shared.windowStart = t0 + o.warmup * 1'000'000'000LL;
    shared.windowEnd = shared.windowStart + o.seconds * 1'000'000'000LL;
    shared.stopAt = shared.windowEnd + 2'000'000'000LL; // let the last relays arrive

    std::vector<std::vector<uint32_t>> latencies(static_cast<size_t>(o.threads));
    std::vector<std::thread> threads;
    rusage selfBefore{};
    ::getrusage(RUSAGE_SELF, &selfBefore);
    auto other_cpu = [](qint64 pid) { return pid > 0 ? Process_cpu(pid).seconds : 0.0; };
    TCpu cpuBefore;
    double frontBefore = 0, busBefore = 0;
    std::thread sampler([&] {
        std::this_thread::sleep_for(std::chrono::nanoseconds(shared.windowStart - Now_ns()));
        cpuBefore = servers_cpu();
        frontBefore = other_cpu(frontPid);
        busBefore = other_cpu(busPid);
    });
    for (int t = 0; t < o.threads; ++t) {
        std::vector<TClient*> mine;
        for (size_t i = static_cast<size_t>(t); i < clients.size(); i += static_cast<size_t>(o.threads))
            if (clients[i].fd >= 0)
                mine.push_back(&clients[i]);
        latencies[static_cast<size_t>(t)].reserve(4'000'000);
        threads.emplace_back(Run_thread, mine, std::cref(o), std::ref(shared), std::ref(latencies[static_cast<size_t>(t)]));
    }
    sampler.join();
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, shared.windowEnd - Now_ns())));
    const TCpu cpuAfter = servers_cpu();
    const double frontCpu = other_cpu(frontPid) - frontBefore, busCpu = other_cpu(busPid) - busBefore;
    for (std::thread& t : threads)
        t.join();
    rusage selfAfter{};
    ::getrusage(RUSAGE_SELF, &selfAfter);

    std::vector<uint32_t> all;
    for (auto& v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    const double median = Percentile(all, 0.5), p99 = Percentile(all, 0.99), p999 = Percentile(all, 0.999);
    const double worst = all.empty() ? 0 : *std::max_element(all.begin(), all.end()) / 1000.0;
    const uint64_t sent = shared.sentInWindow.load();
    const double expected = static_cast<double>(sent) * (connected - 1);
    const double delivered = expected > 0 ? shared.relaysInWindow.load() / expected : 0;
    const double window = o.seconds;
    const double serverCpu = 100.0 * (cpuAfter.seconds - cpuBefore.seconds) / window;
    auto secs = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    const double selfCpu = 100.0 * ((secs(selfAfter.ru_utime) + secs(selfAfter.ru_stime)) - (secs(selfBefore.ru_utime) + secs(selfBefore.ru_stime)))
                           / ((shared.stopAt - t0) / 1e9);

    for (TClient& c : clients)
        if (c.fd >= 0)
            ::close(c.fd);
    if (o.cluster > 0) {
        Run_cluster_script(o, clusterDir, {QStringLiteral("down")}, &serverOut, port);
    } else {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        serverOut += server.readAll();
    }
    QDir(data).removeRecursively();

    if (o.cluster > 0)
        std::printf("cluster of %d servers (PostgreSQL, Redis bus, %s)\n", o.cluster,
                    directPorts.empty() ? "HAProxy front" : "clients straight to the servers");
    else
        std::printf("single server (SQLite)\n");
    std::printf("lounge load: %d clients connected of %d, %d reports/s each, %d s measured after %d s warm-up, %u cores\n",
                connected, o.clients, o.rate, o.seconds, o.warmup, std::thread::hardware_concurrency());
    std::printf("  reports sent in the window: %llu (%.0f/s)\n", static_cast<unsigned long long>(sent), sent / window);
    std::printf("  relays received:            %llu (%.0f/s), %.1f%% of the %.0f expected\n",
                static_cast<unsigned long long>(shared.relaysInWindow.load()), shared.relaysInWindow.load() / window,
                100.0 * delivered, expected);
    std::printf("  relay latency: median %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n", median, p99, p999, worst);
    std::printf("  server CPU: %.0f%% of one core (RSS %ld MiB); load generator CPU: %.0f%%\n", serverCpu,
                cpuAfter.rssKb / 1024, selfCpu);
    const double relays = static_cast<double>(shared.relaysInWindow.load());
    std::printf("  server CPU per relayed report: %.2f us\n", relays > 0 ? 1e6 * (cpuAfter.seconds - cpuBefore.seconds) / relays : 0.0);
    if (o.cluster > 0) {
        if (directPorts.empty())
            std::printf("  front (HAProxy) CPU: %.0f%% of one core, %.2f us per relayed report\n", 100.0 * frontCpu / window,
                        relays > 0 ? 1e6 * frontCpu / relays : 0.0);
        std::printf("  bus (Redis) CPU: %.0f%% of one core, %.2f us per report sent\n", 100.0 * busCpu / window,
                    sent > 0 ? 1e6 * busCpu / static_cast<double>(sent) : 0.0);
    }
    std::printf("  connections closed by the server: %d\n", shared.closedByServer.load());

    // Only that the relay works at all; the figures above are the report, not a pass mark.
    const bool ok = connected == o.clients && shared.relaysInWindow.load() > 0;
    std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}
