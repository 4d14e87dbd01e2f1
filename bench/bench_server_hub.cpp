// The dev game server's rules on one thread, without sockets: one lounge report handled among
// a crowd, with half of the crowd on another server of the cluster. The report either keeps
// its player's name or changes it every time (as a game that shows a counter in its name, or
// the load test's clients, do): a changed name is checked against every name in the lounge.
// Counters: sends and broadcasts the hub asked for.
#include "server/server_hub.h"
#include "server/server_protocol.h"
#include "server/server_store.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

using namespace sfserver;

namespace {

class TCountingSink : public THubSink {
public:
    void Send(TConnId, const QString&) override { ++sends; }
    void Broadcast(const QString&, TConnId, bool, qint64) override { ++broadcasts; }
    void Close(TConnId) override {}
    qint64 sends = 0, broadcasts = 0;
};

class TSilentBus : public THubBus {
public:
    void Publish(const QByteArray&) override { ++published; }
    qint64 published = 0;
};

TJson Player(const std::string& id, const std::string& name, double x, double y)
{
    TJson p = TJson::object();
    p["playerID"] = id;
    p["userName"] = name;
    p["avatar"] = TJson{{"color", -65536}};
    p["position"] = TJson::array({TJson::array({x, y}), x, y});
    TJson table = TJson::object();
    table["items"] = TJson::array({TJson::array({-1, "", nullptr})});
    table["count"] = 0;
    table["growThreshold"] = 3;
    table["keyCollection"] = nullptr;
    table["valueCollection"] = nullptr;
    p["inventory"] = TJson{{"inventoryID", ""}, {"items", table}, {"max_items", 3}};
    p["assets"] = nullptr;
    return p;
}

QString Text(const TJson& message)
{
    return QString::fromStdString(message.dump());
}

std::string New_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// A hub with `local` players of its own and `remote` players heard from another server, all
// in the lounge under names of their own.
struct TCrowd {
    QTemporaryDir folder;
    TServerStore store;
    TCountingSink sink;
    TSilentBus bus;
    std::unique_ptr<TServerHub> hub;
    std::string reporter;

    TCrowd(int local, int remote)
    {
        QString error;
        if (!folder.isValid() || !store.Open(folder.path(), &error))
            qFatal("no store: %s", qPrintable(error));
        THubLimits limits;
        limits.positionRate = limits.positionBurst = 1e9; // the benchmark's own rate
        hub = std::make_unique<TServerHub>(store, sink, limits);
        hub->Start();
        hub->Set_bus(&bus, QStringLiteral("here"));
        for (int i = 1; i <= local; ++i) {
            const std::string id = New_id();
            if (i == 1)
                reporter = id;
            hub->Connected(TConnId(i));
            TJson enter = {{"cmdType", "PlayerMovingToArea"}, {"destination", "Lounge"},
                           {"data", Player(id, "Local" + std::to_string(i), i % 600, i % 800)}};
            hub->Text_received(TConnId(i), Text(enter));
        }
        for (int i = 1; i <= remote; ++i) {
            const std::string id = New_id();
            TJson event = {{"kind", "lounge"}, {"key", QString::fromStdString(id).toCaseFolded().toStdString()}, {"in", true},
                           {"player", Player(id, "Remote" + std::to_string(i), i % 600, i % 800)}, {"to", "Lounge"}};
            hub->Bus_heard(QStringLiteral("there"), QByteArray::fromStdString(event.dump()));
        }
    }
};

void Run(benchmark::State& state, bool renaming)
{
    const int crowd = static_cast<int>(state.range(0));
    TCrowd c(crowd / 2, crowd / 2);
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        const std::string name = renaming ? "Walker t" + std::to_string(n) : std::string("Walker");
        const TJson report = {{"cmdType", "LoungePlayerPosition"}, {"data", Player(c.reporter, name, n % 600, n % 800)}};
        c.hub->Text_received(1, Text(report));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["broadcasts"] = static_cast<double>(c.sink.broadcasts);
}

void BM_HubPositionReport(benchmark::State& state) { Run(state, false); }
void BM_HubPositionReportRenaming(benchmark::State& state) { Run(state, true); }

} // namespace

BENCHMARK(BM_HubPositionReport)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubPositionReportRenaming)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return Run_benchmarks<QCoreApplication>(argc, argv); }
