// Attacks on the dev game server's rules, each played against an in-process server over real
// loopback sockets: a spy that waits for other people's sign-ins, one connection that speaks
// for many players or for someone else, names that mislead, and credits made without playing.
// Peers on other loopback addresses (127.0.0.2, ...) stand for other machines.
#include "server/game_server.h"
#include "server/raw_websocket.h"
#include "server/server_protocol.h"
#include "server_test_client.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

using namespace sfserver;

namespace {

// A game connection from another loopback address, on a bare socket.
class TPeerAt {
public:
    // The object owns the descriptor and closes it just once, so a TPeerAt must not be copied: the
    // copy's destructor would close the same number again. A negative fd means no connection was
    // made and nothing is closed.
    ~TPeerAt()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // The handshake blocks, and the server answers it on this thread: it runs on another one.
    bool Connect(quint16 port, const char* local)
    {
        // launch::async forces a real thread, where a deferred task would run inside get() and
        // block the server it waits for. qWaitFor keeps this thread's event loop turning
        // meanwhile, so the server can accept and answer. The lambda copies port and the pointer,
        // so the string behind local must outlive the call.
        auto handshake = std::async(std::launch::async, [port, local] { return Ws_connect_loopback_from(int(port), local); });
        (void)QTest::qWaitFor([&] { return handshake.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
        // get() waits for the thread to end, so fd is not read before the handshake has a result.
        // A failed handshake shows as a negative number.
        fd = handshake.get();
        return fd >= 0;
    }

    // Sends one message as a masked text frame, since WebSocket requires frames from a client to
    // be masked; a fixed mask is enough for a test. It returns true only if the flush succeeds and
    // leaves out empty, so a partly written frame counts as a failure.
    bool Send(const TJson& message)
    {
        static const unsigned char mask[4] = {0x21, 0x43, 0x65, 0x07};
        std::string out = Ws_frame(Json_text(message), mask);
        return Ws_flush(fd, out) && out.empty();
    }

    // Removes and returns the oldest message of the given type, leaving the others in their order
    // for later calls. The search comes before the time check, so even a timeout of 0 reads and
    // searches once. nullopt means none came in time.
    std::optional<TJson> Take(const std::string& type, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            Read();
            for (qsizetype i = 0; i < received.size(); ++i) {
                if (received[i].value("cmdType", std::string()) == type) {
                    TJson found = received[i];
                    received.removeAt(i);
                    return found;
                }
            }
            if (t.elapsed() >= timeoutMs)
                return std::nullopt;
            // qWait runs the event loop, which the in-process server needs to handle messages and
            // write its answers. A plain sleep here would stall both sides.
            QTest::qWait(10);
        }
    }

    // A true result costs the whole waitMs, because absence is only known once the time is up. A
    // message that does arrive is removed from received.
    bool None(const std::string& type, int waitMs = 300) { return !Take(type, waitMs).has_value(); }

private:
    // Moves what has arrived from the socket into in, then parses each complete frame into
    // received. Frames other than text are dropped. A frame that has come only in part stays in
    // the buffer until a later call brings the rest.
    void Read()
    {
        std::array<char, 65536> buffer;
        Ws_receive(fd, in, buffer);
        int opcode = 0;
        std::string_view payload;
        while (Ws_next_frame(in, pos, opcode, payload)) {
            if (opcode == Ws_text)
                received.append(TJson::parse(payload, nullptr, false));
        }
    }

    int fd = -1;
    std::string in;
    // The read position within in. Both are kept between calls to Read, because a frame may be
    // spread over several receives; they belong together and must not be reset singly.
    size_t pos = 0;
    QList<TJson> received;
};

// The member names the game's player object has, at every level.
const QSet<QString> Player_member_names = {
    "playerID", "userName", "avatar", "color", "position", "inventory", "inventoryID", "items", "max_items", "count",
    "growThreshold", "keyCollection", "valueCollection", "itemID", "name", "itemtype", "effect", "assets"};

// Every member name of every object within, at any depth.
void Collect_member_names(const TJson& value, QSet<QString>& names)
{
    // Walks the value recursively and adds to names without clearing it, so one set can gather the
    // names of many messages. {"a": {"b": [{"c": 1}]}} adds a, b and c; plain values add nothing.
    // Letter case is kept, so COLOR and color count as two names.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            names.insert(QString::fromStdString(it.key()));
            Collect_member_names(it.value(), names);
        }
    } else if (value.is_array()) {
        for (const TJson& v : value)
            Collect_member_names(v, names);
    }
}

// The identifiers the game would read from a player object: it matches members without regard
// to case, and also with an "F" in front.
QSet<QString> Ids_as_the_game_reads(const TJson& player)
{
    // A set, so that one identifier repeated under several spellings counts once, while a second
    // one hidden under another spelling shows up: {"playerID": "A", "FPlayerID": "B"} gives {A,
    // B}. Only the top level is searched, and values that are not strings are skipped.
    QSet<QString> ids;
    for (auto it = player.begin(); it != player.end(); ++it) {
        const QString key = QString::fromStdString(it.key()).toLower();
        if ((key == QLatin1String("playerid") || key == QLatin1String("fplayerid")) && it->is_string())
            ids.insert(QString::fromStdString(it->get<std::string>()));
    }
    return ids;
}

// True if the text holds a directional mark (200E, 200F, 061C), an embedding or override (202A to
// 202E) or an isolate (2066 to 2069). These all lie below 0x10000, so looking at single UTF-16
// units misses none of them.
bool Has_bidi_control(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x061C)
            return true;
    }
    return false;
}

// The player object must have a userName that is a string; this helper does not check for it.
QString Name_of(const TJson& player)
{
    return QString::fromStdString(player["userName"].get<std::string>());
}

// The address from which sign-ins for TTestClient games are confirmed. It has to match the address
// those games connect from, or the hub finds no waiting game for them.
const QHostAddress Here(QStringLiteral("127.0.0.1"));

} // namespace

// Each test gets a fresh data folder and a fresh server. Server and clients share the test's
// thread, so a message is handled only while a wait runs the event loop. The hub's time is the
// clock member, which tests move by hand, while the timeouts of Take, None and qWait are real
// time.
class TestServerAbuse : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after dir, so it is destroyed first and the server never outlives its data folder.
    std::unique_ptr<TGameServer> server;
    // Milliseconds as the hub sees them. It moves only where a test adds to it, and it is not set
    // back between tests, so tests may rely on differences but not on absolute values.
    qint64 clock = 1'000'000;

    // Starts a server with the given limits, replacing the one that runs. A test wanting other
    // limits than init's calls this before it makes any client, since the old server's connections
    // and ports go with it.
    void Start_server(const THubLimits& limits = {})
    {
        // The old server has to be gone before the new one opens the same data folder.
        server.reset();
        TServerOptions options;
        options.dataFolder = dir->path();
        // Port 0 lets the system choose a free port, so runs do not collide. The real number is
        // known only after Start, and differs after a restart; Ws() asks the server for it each
        // time.
        options.wsPort = 0;
        options.httpPort = 0;
        options.limits = limits;
        options.devWallets = true; // the page case signs in with a made-up wallet
        server = std::make_unique<TGameServer>(options);
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
        // Each new server has its own hub, so the clock is installed again on every start.
        server->Hub().Set_clock([this] { return clock; });
    }

    quint16 Ws() const { return server->Ws_port(); }
    TServerHub& Hub() { return server->Hub(); }

    // A wallet sign-in of the client's connection, confirmed as the login page does for a
    // browser on the same machine. Returns the device identifier.
    QString Sign_in(TTestClient& client, const QString& wallet, qint64* credits = nullptr)
    {
        // The count is noted first because Confirm_sign_in below is a direct call, not a message:
        // without waiting for the count to rise it could run before the subscription was handled
        // and find no game. The client must not be waiting already, as subscribing again does not
        // raise the count.
        const int waiting = Hub().Waiting_for_login();
        client.Send(msg::Login_subscription());
        if (!QTest::qWaitFor([&] { return Hub().Waiting_for_login() > waiting; }, 3000))
            return {};
        const QString device = New_device_id();
        if (Hub().Confirm_sign_in(device, wallet, Here) != TSignInResult::Confirmed)
            return {};
        const auto login = client.Take("UserLogin");
        if (!login)
            return {};
        // The account data is asked for only after UserLogin has arrived, when the connection
        // belongs to the wallet. Taking UserData here also keeps it from being mistaken for the
        // answer to a later request.
        client.Send(msg::User_data(wallet));
        const auto data = client.Take("UserData");
        if (!data)
            return {};
        // Written only on success. On any failure the result is an empty string and *credits keeps
        // its old value, so callers check the device first.
        if (credits)
            *credits = (*data)["data"]["Credit"].get<qint64>();
        return device;
    }

    // Reads the stored credits by logging in again with the device identifier. It takes the first
    // UserData it finds, so none from an earlier request may be left unread. -1 means no answer
    // came.
    qint64 Balance(TTestClient& client, const QString& device)
    {
        client.Send(msg::Cookie_login(device));
        const auto data = client.Take("UserData");
        return data ? (*data)["data"]["Credit"].get<qint64>() : -1;
    }

    // Waits until the hub has taken in `count` messages in all.
    bool Received(quint64 count) { return QTest::qWaitFor([&] { return Hub().Stats().received >= count; }, 5000); }

    // Returns the first offer of that type, or a default-built one if the board has none; callers
    // tell the two apart by the id.
    static TJobOffer Job_of(const QList<TJobOffer>& jobs, const char* type)
    {
        for (const TJobOffer& j : jobs) {
            if (j.gameType == QLatin1String(type))
                return j;
        }
        return {};
    }

private slots:
    // QTest runs this before each test function and before each data row, so no row sees another's
    // accounts, jobs or message counts. Tests that compare Stats().received with small fixed
    // numbers depend on that.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Start_server();
    }

    // The server goes first, while its folder still exists; resetting dir then deletes the folder.
    void cleanup()
    {
        server.reset();
        dir.reset();
    }

    // ---- Sign-in delivery -------------------------------------------------------------------

    void spyOnAnotherAddressCatchesNoSignIn()
    {
        TPeerAt victim;
        QVERIFY(victim.Connect(Ws(), "127.0.0.2"));
        TTestClient spy(Ws());
        const int rounds = 6;
        int caught = 0;
        QStringList wallets;
        for (int i = 0; i < rounds; ++i) {
            // Both wait; the spy subscribes again before every sign-in.
            const int before = Hub().Waiting_for_login();
            QVERIFY(victim.Send(msg::Login_subscription()));
            spy.Send(msg::Login_subscription());
            // min makes the target 2 in every round: 0 + 2 in the first, and 1 + 2 cut to 2 later,
            // when the spy is still waiting from the round before. Only two games exist, so a
            // target of 3 would never be reached.
            QTRY_VERIFY(Hub().Waiting_for_login() >= std::min(before + 2, 2));
            const QString device = New_device_id();
            const QString wallet = QStringLiteral("victimWallet%1").arg(i);
            wallets << wallet;
            // The victim's browser, on the victim's machine; every other round its address
            // comes as IPv4 mapped into IPv6.
            const QHostAddress browser(i % 2 ? QStringLiteral("::ffff:127.0.0.2") : QStringLiteral("127.0.0.2"));
            int delivered = -1;
            QCOMPARE(Hub().Confirm_sign_in(device, wallet, browser, &delivered), TSignInResult::Confirmed);
            // Exactly one game was told, so the matching was done by address and not by sending
            // the sign-in to everyone waiting.
            QCOMPARE(delivered, 1);
            const auto login = victim.Take("UserLogin");
            QVERIFY(login.has_value());
            QCOMPARE(QString::fromStdString((*login)["data"]["DeviceID"].get<std::string>()), device);
            // Counted rather than failed at once, so the line printed after the loop can give the
            // total over all rounds.
            caught += spy.Take("UserLogin", 100).has_value() ? 1 : 0;
        }
        qInfo("sign-ins of another address caught by a spy that subscribes again after each: %d of %d", caught, rounds);
        QCOMPARE(caught, 0);

        // Without the device identifier the spy cannot be the victim: a wallet address alone
        // gets no account data.
        for (const QString& wallet : std::as_const(wallets))
            spy.Send(msg::User_data(wallet));
        QVERIFY(spy.None("UserData"));
    }

    void strangersSignInLeavesTheVictimWaiting()
    {
        TPeerAt victim;
        QVERIFY(victim.Connect(Ws(), "127.0.0.2"));
        QVERIFY(victim.Send(msg::Login_subscription()));
        QTRY_COMPARE(Hub().Waiting_for_login(), 1);
        // A stranger elsewhere signs in first: no game of the stranger's waits, so it ties
        // nothing and the victim still waits.
        const QString strangerDevice = New_device_id();
        QCOMPARE(Hub().Confirm_sign_in(strangerDevice, QStringLiteral("strangerWallet"), QHostAddress(QStringLiteral("127.0.0.3"))),
                 TSignInResult::NoGameWaiting);
        QVERIFY(!Hub().Device_tied(strangerDevice));
        // A sign-in that matches nothing must not use up the waiting game, or the victim's own
        // sign-in below would find none.
        QCOMPARE(Hub().Waiting_for_login(), 1);
        QVERIFY(victim.None("UserLogin", 100));
        const QString device = New_device_id();
        QCOMPARE(Hub().Confirm_sign_in(device, QStringLiteral("victimWallet"), QHostAddress(QStringLiteral("127.0.0.2"))),
                 TSignInResult::Confirmed);
        QVERIFY(victim.Take("UserLogin").has_value());
    }

    void waitingGamesPerAddressAreCapped()
    {
        // Read from default limits, the same ones init starts the server with, so the test follows
        // if the cap is changed.
        const int cap = THubLimits{}.waitingPerAddress;
        std::vector<std::unique_ptr<TTestClient>> games;
        for (int i = 0; i < cap + 3; ++i) {
            games.push_back(std::make_unique<TTestClient>(Ws()));
            games.back()->Send(msg::Login_subscription());
            // One message is sent per pass and the server is fresh, so i + 1 is the total the hub
            // must have counted. Waiting for it each time keeps the subscriptions 10 ms apart and
            // in index order.
            clock += 10; // each later than the one before
            QVERIFY(Received(quint64(i + 1)));
        }
        QCOMPARE(Hub().Waiting_for_login(), cap);
        // Sign-ins go to the latest waiting first, one each; the oldest gave way.
        for (int i = cap + 2; i >= 3; --i) {
            // The loop runs from cap + 2 down to 3, which is cap sign-ins, and each must reach the
            // game of that very index. With a cap of 4, seven games subscribe, 0 to 2 are dropped,
            // and the order is 6, 5, 4, 3.
            QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletN%1").arg(i), Here), TSignInResult::Confirmed);
            QVERIFY(games[i]->Take("UserLogin").has_value());
        }
        // The places freed by these sign-ins are not given back to the three games dropped
        // earlier, so one sign-in more finds nobody.
        QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletLate"), Here), TSignInResult::NoGameWaiting);
        for (int i = 0; i < 3; ++i)
            QVERIFY(games[i]->None("UserLogin", 50));
    }

    void subscriptionsWithinOneMillisecondGoInTheOrderTheyCame()
    {
        // The clock stands still: the order of arrival alone says which game waited last, and
        // that is not the order in which they connected.
        std::vector<std::unique_ptr<TTestClient>> games;
        for (int i = 0; i < 3; ++i)
            games.push_back(std::make_unique<TTestClient>(Ws()));
        // Subscribes in the order 2, 1, 0, the reverse of connecting, and waits for totals of 1, 2
        // and 3 so that the messages cannot overtake each other on their separate sockets.
        for (int i = 2; i >= 0; --i) {
            games[i]->Send(msg::Login_subscription());
            QVERIFY(Received(quint64(3 - i)));
        }
        // Game 0 subscribed last and is served first, then 1, then 2. Ordering by connection, or
        // by a time stamp that is equal for all three, could not be relied on to give this.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletT%1").arg(i), Here), TSignInResult::Confirmed);
            QVERIFY(games[i]->Take("UserLogin").has_value());
        }
        for (const auto& g : games)
            QVERIFY(g->None("UserLogin", 50));
    }

    // ---- Identity ---------------------------------------------------------------------------

    void fakePlayersFromOneConnectionNeverReachAPeer()
    {
        THubLimits limits;
        // Rate limits are lifted out of the way, so what is refused or missing below comes from
        // the identity rules and not from throttling.
        limits.positionRate = limits.positionBurst = limits.otherRate = limits.otherBurst = 1e9;
        limits.floodStrikes = 1'000'000;
        // Restarts the server, so it has to come before the clients are made.
        Start_server(limits);
        TTestClient watcher(Ws()), attacker(Ws());
        const QString own = New_device_id();
        watcher.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Watcher"), 1, 1)));
        QVERIFY(watcher.Take("PlayersInLounge").has_value());

        // The audit's attack: 726 players from one connection, each behind another spelling of
        // the identifier member the game reads without regard to case.
        const int fakes = 726;
        // Used in turn by i % 4. Each differs from playerID in case or by the leading F, so the
        // JSON object holds it as a further member beside the genuine one, and
        // Ids_as_the_game_reads would pick up both.
        const char* const spellings[] = {"PLAYERID", "PlayerId", "playerid", "FPlayerID"};
        attacker.Send(msg::Moving("Lounge", msg::Player(own, QStringLiteral("Fake"), 0, 0)));
        for (int i = 0; i < fakes; ++i) {
            TJson p = msg::Player(own, QStringLiteral("Fake %1").arg(i), i % 200, i % 150);
            p[spellings[i % 4]] = New_device_id().toStdString();
            // COLOR and InventoryID differ only in case from permitted names. They test that
            // unknown members are removed on inner levels too, which the check against
            // Player_member_names finds because it is case-sensitive.
            p["avatar"]["COLOR"] = 5;
            p["inventory"]["InventoryID"] = "x";
            p["inventory"]["items"]["items"][0][1] = "k";
            // True for i = 0, 3, ... 723, which is 242 of the 726 messages. These change playerID
            // itself and are to be refused outright; the others keep the sender's own and may be
            // relayed without the extra members.
            if (i % 3 == 0)
                p["playerID"] = New_device_id().toStdString(); // another player outright
            attacker.Send(i % 2 ? msg::Position(p) : msg::Moving("Lounge", p));
        }
        attacker.Send(msg::Chat(own, QStringLiteral("Fake"), QStringLiteral("done"), 1));
        QVERIFY(watcher.Take("NewChatMessage", 10000).has_value()); // everything before it was handled

        QSet<QString> ids, names;
        int relayed = 0;
        // Reads the watcher's stored messages directly instead of taking them, as all of them are
        // to be examined. Taking the chat line above left them in place.
        for (const TJson& m : std::as_const(watcher.received)) {
            const std::string type = m.value("cmdType", std::string());
            if (type != "PlayerMovingToArea" && type != "LoungePlayerPosition")
                continue;
            ++relayed;
            ids += Ids_as_the_game_reads(m["data"]);
            Collect_member_names(m["data"], names);
            QVERIFY(Json_bytes(m["data"]).size() <= Max_player_bytes);
        }
        const int fakesSeen = int(ids.size()) - (ids.contains(own) ? 1 : 0);
        qInfo("players a peer was shown from one connection: %d (fakes %d of %d sent, %d reports relayed)", int(ids.size()),
              fakesSeen, fakes, relayed);
        // Guards the checks made inside the loop: had nothing been relayed, they would have passed
        // without looking at a single message.
        QVERIFY(relayed > 0);
        QCOMPARE(ids, QSet<QString>{own});
        // contains with a set asks whether every name seen is permitted. On failure the text lists
        // the names that are not.
        QVERIFY2(Player_member_names.contains(names), qPrintable(QStringList((names - Player_member_names).values()).join(',')));
        // At least the 242 messages with a foreign playerID must have been refused: 726 / 3 = 242.
        QVERIFY(Hub().Stats().refused >= quint64(fakes / 3));

        // A newcomer's list holds the attacker's one player and the watcher.
        TTestClient newcomer(Ws());
        newcomer.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("New"), 0, 0)));
        const auto list = newcomer.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        qInfo("a newcomer's lounge list after the attack: %d players, %lld bytes", int((*list)["data"].size()),
              qint64(Json_bytes(*list).size()));
        QCOMPARE((*list)["data"].size(), size_t(2));
        // Room for two players of the largest permitted size, and 64 bytes for the message around
        // them.
        QVERIFY(Json_bytes(*list).size() <= 2 * Max_player_bytes + 64);
        QSet<QString> listed;
        for (const TJson& p : (*list)["data"])
            listed += Ids_as_the_game_reads(p);
        // Only the sender's identifier is looked for, since the list also holds the watcher's; the
        // size of 2 checked above leaves no room for a third player.
        QVERIFY(listed.contains(own));
    }

    void exitsAndChatForAnotherPlayerAreRefused()
    {
        TTestClient victim(Ws()), watcher(Ws()), attacker(Ws());
        TPeerAt elsewhere;
        QVERIFY(elsewhere.Connect(Ws(), "127.0.0.2"));
        const QString id = New_device_id();
        const TJson player = msg::Player(id, QStringLiteral("Vic"), 3, 4);
        victim.Send(msg::Moving("Lounge", player));
        // Waiting for the relayed entry makes sure the server has tied the identifier to the
        // victim before other connections claim it. Their sockets are separate, so sending order
        // alone would not guarantee that.
        QVERIFY(watcher.Take("PlayerMovingToArea").has_value());
        watcher.Clear();

        // Spoofs of the victim's identifier, in its own and other letter cases, from a fresh
        // connection of the same machine, from another machine, and from a connection that
        // named its own player first.
        attacker.Send(msg::Chat(New_device_id(), QStringLiteral("Att"), QStringLiteral("mine"), 1));
        const QString spellings[] = {id, id.toLower()};
        for (const QString& spelled : spellings) {
            TJson spoof = player;
            spoof["playerID"] = spelled.toStdString();
            attacker.Send(msg::Moving("Void", spoof));
            attacker.Send(msg::Moving("Activity", spoof));
            attacker.Send(msg::Chat(spelled, QStringLiteral("Vic"), QStringLiteral("I quit"), 1));
            QVERIFY(elsewhere.Send(msg::Moving("Void", spoof)));
            QVERIFY(elsewhere.Send(msg::Chat(spelled, QStringLiteral("Vic"), QStringLiteral("I quit"), 1)));
        }
        TTestClient fresh(Ws());
        TJson upper = player;
        upper["playerID"] = id.toLower().toStdString();
        fresh.Send(msg::Moving("Void", upper));
        fresh.Send(msg::Chat(id.toLower(), QStringLiteral("Vic"), QStringLiteral("I quit"), 1));

        // Taken out first, so that the check for NewChatMessage two lines down can only be tripped
        // by a spoofed line.
        QVERIFY(watcher.Take("NewChatMessage").has_value()); // the attacker's own line
        QVERIFY(watcher.None("PlayerMovingToArea"));
        QVERIFY(watcher.None("NewChatMessage", 50));
        // Twelve spoofed messages were sent: five for each of the two spellings and two from the
        // fresh connection. The test asks for no fewer than eight refusals.
        QVERIFY(Hub().Stats().refused >= 8);

        // The victim itself still speaks and leaves.
        victim.Send(msg::Chat(id, QStringLiteral("Vic"), QStringLiteral("bye"), 1));
        // The chat goes before the move to Activity, so it shows that the victim is still known as
        // present after all the spoofed exits.
        QVERIFY(watcher.Take("NewChatMessage").has_value());
        victim.Send(msg::Moving("Activity", player));
        const auto left = watcher.Take("PlayerMovingToArea");
        QVERIFY(left.has_value());
        QCOMPARE((*left)["destination"].get<std::string>(), std::string("Activity"));

        // Gone, its identifier is kept a while for its own machine.
        victim.socket.close();
        // Five connections were open: victim, watcher, attacker, elsewhere and fresh. Waiting for
        // four means the server has noticed the close, so the next entry meets a player who is
        // gone, not one still connected. The clock stands still here, so the time the identifier
        // is kept cannot run out.
        QTRY_COMPARE(Hub().Connection_count(), 4);
        QVERIFY(elsewhere.Send(msg::Moving("Lounge", player)));
        QVERIFY(watcher.None("PlayerMovingToArea"));
        TTestClient back(Ws());
        back.Send(msg::Moving("Lounge", player));
        QVERIFY(watcher.Take("PlayerMovingToArea").has_value());
    }

    // ---- Names ------------------------------------------------------------------------------

    void cleanNames_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Ann") << QStringLiteral("Ann");
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Egnp.exe") << QStringLiteral("gnp.exe");
        // Eleven controls stand between twelve letters; 202E has the row above to itself. Nothing
        // replaces them, so the letters close up.
        QTest::newRow("every bidi control") << QStringLiteral("a\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg\u2066h\u2067i\u2068j\u2069k\u061Cl")
                                         << QStringLiteral("abcdefghijkl");
        QTest::newRow("blanks around") << QStringLiteral("  Bob \t") << QStringLiteral("Bob");
        QTest::newRow("control characters") << QStringLiteral("Cy\n\u0085\u0007") << QStringLiteral("Cy");
        QTest::newRow("too long") << QString(60, QLatin1Char('z')) << QString(40, QLatin1Char('z'));
        // 39 letters and one astral character make 41 UTF-16 units, as the latter takes two. A cut
        // at 40 would leave half a pair, so the whole character goes and 39 units remain.
        QTest::newRow("astral letters kept whole") << QString(39, QLatin1Char('a')) + QStringLiteral("\U0001F680") << QString(39, QLatin1Char('a'));
        // The cleaned name may be empty; Clean_name puts nothing in its place.
        QTest::newRow("only controls") << QStringLiteral("\u202E\u202C ") << QString();
    }

    void cleanNames()
    {
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        QCOMPARE(Clean_name(sent), shown);
    }

    void namesInTheLoungeAreCleanedAndUnique()
    {
        TTestClient watcher(Ws()), a(Ws()), b(Ws()), c(Ws()), talker(Ws());
        struct TEntry {
            TTestClient* client;
            QString id, sent, shown;
        };
        TEntry entries[] = {
            {&a, New_device_id(), QStringLiteral("Ann"), QStringLiteral("Ann")},
            {&b, New_device_id(), QStringLiteral("\u202Eann\u202C "), QStringLiteral("ann (2)")}, // a copy in other case
            {&c, New_device_id(), QStringLiteral("  A\u200Fnn"), QStringLiteral("Ann (3)")},
        };
        // The players enter one at a time, each waiting until the watcher has seen the last,
        // because the number a name gets depends on who came before. Names are compared after
        // cleaning and without regard to case, but shown in the sender's own case: Ann, ann (2),
        // Ann (3).
        for (TEntry& e : entries) {
            e.client->Send(msg::Moving("Lounge", msg::Player(e.id, e.sent, 1, 1)));
            const auto entered = watcher.Take("PlayerMovingToArea");
            QVERIFY(entered.has_value());
            QCOMPARE(Name_of((*entered)["data"]), e.shown);
        }
        // The name stays while the player sends it, in every report.
        b.Send(msg::Position(msg::Player(entries[1].id, entries[1].sent, 2, 2)));
        const auto moved = watcher.Take("LoungePlayerPosition");
        QVERIFY(moved.has_value());
        // The report carried the raw name again. It must resolve to the number already given, not
        // count as a fourth Ann.
        QCOMPARE(Name_of((*moved)["data"]), QStringLiteral("ann (2)"));

        // A newcomer sees them so too; chat lines carry the same names.
        TTestClient newcomer(Ws());
        newcomer.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("ANN"), 0, 0)));
        const auto list = newcomer.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QStringList listed;
        for (const TJson& p : (*list)["data"])
            listed << Name_of(p);
        // Compared as a list, so the order of entry matters too. The newcomer is not in its own
        // list; its name, ANN (4), is seen through the watcher.
        QCOMPARE(listed, (QStringList{"Ann", "ann (2)", "Ann (3)"}));
        const auto newcomerEntered = watcher.Take("PlayerMovingToArea");
        QVERIFY(newcomerEntered.has_value());
        QCOMPARE(Name_of((*newcomerEntered)["data"]), QStringLiteral("ANN (4)"));

        b.Send(msg::Chat(entries[1].id, entries[1].sent, QStringLiteral("hi"), 1));
        const auto line = watcher.Take("NewChatMessage");
        QVERIFY(line.has_value());
        QCOMPARE(QString::fromStdString((*line)["data"]["senderName"].get<std::string>()), QStringLiteral("ann (2)"));
        // Someone outside the lounge cannot chat under a name shown there either.
        talker.Send(msg::Chat(New_device_id(), QStringLiteral("\u2066Ann\u2069"), QStringLiteral("it is me"), 1));
        const auto copy = watcher.Take("NewChatMessage");
        QVERIFY(copy.has_value());
        const QString copyName = QString::fromStdString((*copy)["data"]["senderName"].get<std::string>());
        QVERIFY(!Has_bidi_control(copyName));
        // The exact name is left open. It must only differ from all four names in the lounge, with
        // case ignored, since a difference in case alone would still mislead.
        for (const QString& taken : QStringList{"Ann", "ann (2)", "Ann (3)", "ANN (4)"})
            QVERIFY2(copyName.compare(taken, Qt::CaseInsensitive) != 0, qPrintable(copyName));

        // A stored name is cleaned and told apart as well.
        const QString device = Sign_in(talker, QStringLiteral("walletNamer1"));
        QVERIFY(!device.isEmpty());
        // Both messages go over one connection and are handled in order, so the login that follows
        // reads the changed name back. The lounge already holds four forms of Ann, so the stored
        // one becomes Ann (5).
        talker.Send(msg::Change_username(device, QStringLiteral(" \u202EAnn ")));
        talker.Send(msg::Cookie_login(device));
        const auto data = talker.Take("UserData");
        QVERIFY(data.has_value());
        QCOMPARE(QString::fromStdString((*data)["data"]["UserName"].get<std::string>()), QStringLiteral("Ann (5)"));
    }

    // ---- Credits ----------------------------------------------------------------------------

    void jobsPayOnlyAfterTheirPlayTime_data()
    {
        QTest::addColumn<QString>("gameType");
        QTest::addColumn<qint64>("minimum");
        // The expected times come from the default limits init uses, so changing a limit changes
        // the test with it.
        const THubLimits limits;
        QTest::newRow("push the button") << "TMG_PushTheButton" << limits.minPlayPushMs;
        QTest::newRow("telescope") << "TMG_TelescopeImage" << limits.minPlayTelescopeMs;
        QTest::newRow("landing") << "TMG_ShipLanding" << limits.minPlayLandingMs;
        QTest::newRow("delivery") << "TMG_Delivery" << limits.minPlayDeliveryMs;
    }

    void jobsPayOnlyAfterTheirPlayTime()
    {
        QFETCH(QString, gameType);
        QFETCH(qint64, minimum);
        TTestClient player(Ws());
        qint64 credits = 0;
        const QString device = Sign_in(player, QStringLiteral("walletPlayer"), &credits);
        QVERIFY(!device.isEmpty());
        const TJobOffer job = Job_of(Hub().Offered_jobs(), qPrintable(gameType));
        // A zero id means Job_of found no offer of this type.
        QVERIFY(job.id);
        const QString id = New_device_id();
        player.Send(msg::Job_acceptance(id, job.id));
        // The argument is worked out before the wait runs the event loop, so the acceptance just
        // sent is not in the count yet and + 1 stands for it. Nothing that runs the event loop may
        // be put between the Send and this line.
        QVERIFY(Received(Hub().Stats().received + 1));
        // Reported at once, and again just before the time: held, not paid.
        player.Send(msg::Job_completed(job.id, device));
        QTRY_COMPARE(Hub().Stats().held, quint64(1));
        // Play time starts at the acceptance, and the clock has not moved since. One millisecond
        // short of the minimum nothing is paid; the further 1 added below reaches it exactly, and
        // the held report is then paid without another message from the client.
        clock += minimum - 1;
        QVERIFY(player.None("UpdateUserCredit"));
        QCOMPARE(Hub().Stats().paid, quint64(0));
        clock += 1;
        const auto paid = player.Take("UpdateUserCredit");
        QVERIFY(paid.has_value());
        QCOMPARE((*paid)["data"]["Credit"].get<qint64>(), credits + job.reward);
        QCOMPARE(Hub().Stats().paid, quint64(1));
    }

    void mintingIsHeldToTheCaps()
    {
        // As many messages as the miner likes: the rules for pay hold on their own.
        THubLimits limits;
        limits.otherRate = limits.otherBurst = 1e9;
        limits.floodStrikes = 1'000'000;
        Start_server(limits);
        TTestClient miner(Ws());
        qint64 start = 0;
        const QString device = Sign_in(miner, QStringLiteral("walletMiner"), &start);
        QVERIFY(!device.isEmpty());
        const QString id = New_device_id();

        // The audit's attack: 366 completions within 10 s, each right after its acceptance.
        const int attempts = 366;
        const qint64 window = 10'000;
        for (int i = 0; i < attempts; ++i) {
            // The board is fetched again on each pass because offers may change as jobs are taken.
            // The index wraps round, so the attempts are spread over all offers.
            const QList<TJobOffer> board = Hub().Offered_jobs();
            const TJobOffer job = board[i % board.size()];
            const quint64 sent = Hub().Stats().received;
            miner.Send(msg::Job_acceptance(id, job.id));
            miner.Send(msg::Job_completed(job.id, device));
            QVERIFY(Received(sent + 2));
            // Integer division: 10000 / 366 is 27 ms a step, 9882 ms in all, so the attempts stay
            // just within the window.
            clock += window / attempts;
        }
        // Whatever was held comes due within a further minute of play time.
        clock += limits.minPlayLandingMs;
        // Real time for the hub to notice that its clock has moved and to pay what is due; moving
        // the clock alone runs no code.
        QTest::qWait(300);
        const quint64 paid = Hub().Stats().paid;
        const qint64 minted = Balance(miner, device) - start;
        qInfo("completions paid for %d attempts in %lld ms: %llu, credits %lld", attempts, window, paid, minted);
        QVERIFY(paid >= 1); // the cap lets real play through
        QVERIFY(paid <= quint64(limits.completionsPerMinute));
        QVERIFY(minted <= qint64(limits.completionsPerMinute) * 400);
    }

    void accountsPerAddressAreCapped()
    {
        THubLimits limits;
        limits.otherRate = limits.otherBurst = 1e9;
        limits.floodStrikes = 1'000'000;
        Start_server(limits);
        TTestClient game(Ws());
        // The audit's attack: 268 new accounts within 5 s from one address.
        const int attempts = 268;
        int made = 0, refused = 0;
        for (int i = 0; i < attempts; ++i) {
            game.Send(msg::Login_subscription());
            // Confirm_sign_in is a direct call and adds nothing to the message count, so i + 1
            // subscriptions are the whole total.
            QVERIFY(Received(quint64(i + 1)));
            // One game serves all passes. After a refused sign-in it is still waiting, and
            // subscribing again does not add it a second time.
            QCOMPARE(Hub().Waiting_for_login(), 1);
            const TSignInResult r = Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletMass%1").arg(i), Here);
            made += r == TSignInResult::Confirmed;
            refused += r == TSignInResult::TooManyAccounts;
            // 5000 / 268 is 18 ms a step, 4824 ms in all, far inside the hour over which accounts
            // are counted.
            clock += 5000 / attempts;
        }
        qInfo("accounts made from one address by %d sign-ins within 5 s: %d (refused %d)", attempts, made, refused);
        QCOMPARE(made, limits.accountsPerAddressHour);
        // Every sign-in that made no account was refused for the cap; a NoGameWaiting among them
        // would break this sum.
        QCOMPARE(refused, attempts - made);
        QCOMPARE(Hub().Stats().accountsCapped, quint64(refused));

        // Another address, and an account that exists, are not held back.
        TPeerAt other;
        QVERIFY(other.Connect(Ws(), "127.0.0.2"));
        QVERIFY(other.Send(msg::Login_subscription()));
        QVERIFY(Received(Hub().Stats().received + 1));
        QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletFar01"), QHostAddress(QStringLiteral("127.0.0.2"))),
                 TSignInResult::Confirmed);
        game.Send(msg::Login_subscription());
        QVERIFY(Received(Hub().Stats().received + 1));
        // walletMass0 got its account in the first pass, so this sign-in makes none and the cap
        // does not apply to it.
        QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletMass0"), Here), TSignInResult::Confirmed);

        // The page says so.
        game.Send(msg::Login_subscription());
        QVERIFY(Received(Hub().Stats().received + 1));
        TPageClient page(server->Http_port());
        // The game has subscribed again just before, so the page's refusal is due to the account
        // cap and not to the lack of a waiting game.
        const THttpResult refusedPage = page.Sign_in(page.Open(Login_token(New_device_id())), QString(), QStringLiteral("generate"));
        QVERIFY2(refusedPage.status == 429, refusedPage.body.constData());
        QVERIFY(refusedPage.body.contains("Too many new accounts"));

        // An hour later the address may make accounts again.
        clock += 60 * 60 * 1000;
        game.Send(msg::Login_subscription());
        QVERIFY(Received(Hub().Stats().received + 1));
        QCOMPARE(Hub().Confirm_sign_in(New_device_id(), QStringLiteral("walletLater1"), Here), TSignInResult::Confirmed);
    }

    void acceptedJobCannotBeSniped()
    {
        const THubLimits limits;
        TTestClient owner(Ws()), sniper(Ws()), early(Ws());
        qint64 ownerStart = 0, sniperStart = 0;
        const QString ownerDevice = Sign_in(owner, QStringLiteral("walletOwner"), &ownerStart);
        const QString sniperDevice = Sign_in(sniper, QStringLiteral("walletSniper"), &sniperStart);
        QVERIFY(!ownerDevice.isEmpty() && !sniperDevice.isEmpty());
        const QString ownerId = New_device_id(), sniperId = New_device_id();
        const QList<TJobOffer> board = Hub().Offered_jobs();
        // Copies of three different offers, so they stay usable when the board changes. The test
        // needs at least three jobs on it.
        const TJobOffer job = board[0], other = board[1], third = board[2];

        owner.Send(msg::Job_acceptance(ownerId, job.id));
        QVERIFY(Received(Hub().Stats().received + 1));
        const quint64 refusedBefore = Hub().Stats().refused;
        sniper.Send(msg::Job_acceptance(sniperId, job.id));
        QVERIFY(Received(Hub().Stats().received + 1));
        // The acceptance of a job that is already taken counts as exactly one refusal.
        // refusedBefore is read after the owner's message was handled, so it cannot include
        // anything of the owner's.
        QCOMPARE(Hub().Stats().refused, refusedBefore + 1);
        // The landing time is used for each job here whatever its type, so it has to be no shorter
        // than the minimum play time of any job taken from the board.
        clock += limits.minPlayLandingMs;
        sniper.Send(msg::Job_completed(job.id, sniperDevice));
        const auto answer = sniper.Take("UpdateUserCredit");
        QVERIFY(answer.has_value());
        // A completion by someone who does not hold the job is still answered, but with the
        // balance unchanged.
        QCOMPARE((*answer)["data"]["Credit"].get<qint64>(), sniperStart);
        owner.Send(msg::Job_completed(job.id, ownerDevice));
        const auto paid = owner.Take("UpdateUserCredit");
        QVERIFY(paid.has_value());
        QCOMPARE((*paid)["data"]["Credit"].get<qint64>(), ownerStart + job.reward);

        // A job taken before its taker signed in is the taker's as well.
        early.Send(msg::Job_acceptance(New_device_id(), other.id));
        QVERIFY(Received(Hub().Stats().received + 1));
        sniper.Send(msg::Job_acceptance(sniperId, other.id));
        QVERIFY(Received(Hub().Stats().received + 1));
        clock += limits.minPlayLandingMs;
        sniper.Send(msg::Job_completed(other.id, sniperDevice));
        QVERIFY(sniper.Take("UpdateUserCredit").has_value());
        // The answer is taken first, then the balance is read from the account itself, so the
        // check does not rest on what the answer said.
        QCOMPARE(Balance(sniper, sniperDevice), sniperStart);

        // Released once its taker has been gone longer than the grace.
        owner.Send(msg::Job_acceptance(ownerId, third.id));
        QVERIFY(Received(Hub().Stats().received + 1));
        owner.socket.close();
        // Of owner, sniper and early two remain. The grace runs from when the server notices the
        // close, so the clock must not be moved before that.
        QTRY_COMPARE(Hub().Connection_count(), 2);
        sniper.Send(msg::Job_acceptance(sniperId, third.id));
        clock += limits.claimGraceMs + 1;
        sniper.Send(msg::Job_acceptance(sniperId, third.id));
        QVERIFY(Received(Hub().Stats().received + 2));
        clock += limits.minPlayLandingMs;
        sniper.Send(msg::Job_completed(third.id, sniperDevice));
        // Updates that merely repeat the old balance are passed over; the first one that differs
        // is the payment.
        const auto won = sniper.Take_if("UpdateUserCredit", [&](const TJson& m) { return m["data"]["Credit"] != sniperStart; });
        QVERIFY(won.has_value());
        // The sum holds the third reward alone, which shows once more that the first two jobs
        // brought the sniper nothing.
        QCOMPARE((*won)["data"]["Credit"].get<qint64>(), sniperStart + third.reward);
    }
};

// Supplies main with an application object, whose event loop the sockets need. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestServerAbuse)
#include "tst_server_abuse.moc"
