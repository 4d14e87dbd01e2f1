// The dev game server's message handler (TServerHub) without sockets: a store in a temporary
// folder, a sink that only notes closes, one connection signed in with a wallet and a second
// one that is not. Each line of the input is one text message; a line starting with "2:" goes
// to the second connection, the others to the first.
#include "fuzz_common.h"

#include "server/server_hub.h"
#include "server/server_store.h"

#include <QCoreApplication>

#include <cstdlib>
#include <exception>
#include <set>

using namespace sfserver;

namespace {

const QString Device = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString Wallet = QStringLiteral("0xFuzzWallet0001");

class TSink : public THubSink {
public:
    std::set<TConnId> closed;
    void Send(TConnId, const QString&) override {}
    void Broadcast(const QString&, TConnId, bool, qint64) override {}
    void Close(TConnId id) override { closed.insert(id); }
};

TServerStore* Store = nullptr;
TSink* Sink = nullptr;
TServerHub* Hub = nullptr;
qint64 Clock = 1'000'000;

void Open_connections()
{
    Hub->Connected(1);
    Hub->Text_received(1, QStringLiteral("{\"cmdType\":\"CookieLogin\",\"data\":{\"DeviceID\":\"%1\"}}").arg(Device));
    Hub->Text_received(1, QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"%1\"}}").arg(Wallet));
    Hub->Connected(2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    Store = new TServerStore();
    QString error;
    if (!Store->Open(QDir::currentPath() + QStringLiteral("/server"), &error)) {
        fprintf(stderr, "cannot open the store: %s\n", qPrintable(error));
        std::abort();
    }
    Sink = new TSink();
    THubLimits limits;
    limits.positionRate = limits.chatRate = limits.otherRate = 1e9;
    limits.positionBurst = limits.chatBurst = limits.otherBurst = 1e9;
    Hub = new TServerHub(*Store, *Sink, limits);
    Hub->Set_clock([] { return Clock; });
    if (!Hub->Start())
        std::abort();
    // The first sign-in ties the device to a wallet; later connections use the cookie.
    Hub->Connected(1);
    Hub->Text_received(1, QStringLiteral("{\"cmdType\":\"UserLoginSubscription\"}"));
    if (Hub->Confirm_sign_in(Device, Wallet) != TSignInResult::Confirmed)
        std::abort();
    Hub->Disconnected(1);
    Open_connections();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Fuzz_text(data, size);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        Clock += 1000;
        try {
            if (line.startsWith(QLatin1String("2:")))
                Hub->Text_received(2, line.mid(2));
            else
                Hub->Text_received(1, line);
        } catch (const std::exception&) {
        }
    }
    Hub->Binary_received(2);
    Clock += 1000;
    // Closed connections (and every other one, so each input starts alike) are opened again.
    Sink->closed.clear();
    Hub->Disconnected(1);
    Hub->Disconnected(2);
    Open_connections();
    return 0;
}
