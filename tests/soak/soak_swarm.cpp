// The crowd of the soak run: N simulated players on their own WebSocket connections to the dev
// game server, in a process of their own so that the game's process measures only itself.
// Each player enters the lounge, reports its position R times a second while it walks a loop,
// now and then steps out to "Activity" and back, leaves (drops its connection) and comes back
// as a fresh player, and chats. The crowd reads everything the server sends it and counts what
// it saw, in particular the watched player's (the game's) reports and chat lines.
//
// It runs until its standard input closes (the soak test closes it, or the test died) or the
// time limit passes, then prints one line "swarm: key=value ..." and exits. Loopback only,
// Linux only (epoll).
//
//   soak_swarm --port <ws port> [--players 100] [--rate 10] [--seconds 900] [--watch <playerID>]
//              [--chat-marker <text>] [--seed n]
#include "server/raw_websocket.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point Origin = Clock::now();

int64_t Now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Origin).count();
}

struct TOptions {
    int port = 0;
    int players = 100;
    int rate = 10;
    int seconds = 900;
    unsigned seed = 1;
    std::string watch;
    std::string chatMarker = "from the client #";
};

enum class TPlace { Away, Lounge, Activity };

struct TPlayer {
    int index = 0;
    int fd = -1;
    int generation = 0; // how many times this slot has (re)joined
    std::string playerId;
    std::string name;
    std::string out; // bytes not yet written
    std::string in;  // bytes not yet parsed
    TPlace place = TPlace::Away;
    int64_t nextReport = 0;
    int64_t nextChat = 0;
    int64_t nextTurn = 0; // next step out, leave or return
    int64_t step = 0;
    int chats = 0;
};

struct TCounts {
    uint64_t joins = 0, leaves = 0, areaMoves = 0, reportsSent = 0, chatsSent = 0;
    uint64_t received = 0, positions = 0, chats = 0, moves = 0, lounges = 0, jobLists = 0, other = 0;
    uint64_t watchedPositions = 0, watchedMoves = 0, clientChats = 0, closedByServer = 0, connectFailures = 0;
    uint64_t bytesIn = 0;
};

std::mt19937 Rng;

int64_t Between(int64_t lo, int64_t hi)
{
    return std::uniform_int_distribution<int64_t>(lo, hi)(Rng);
}

std::string New_id()
{
    static const char hex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            id.push_back('-');
        int v = static_cast<int>(Between(0, 15));
        if (i == 12)
            v = 4;
        else if (i == 16)
            v = 8 | (v & 3);
        id.push_back(hex[v]);
    }
    return id;
}

// A frame under a fresh random mask, as a browser's client masks them.
std::string Frame(std::string_view text, int opcode = Ws_text)
{
    unsigned char mask[4];
    for (unsigned char& m : mask)
        m = static_cast<unsigned char>(Between(0, 255));
    return Ws_frame(text, mask, opcode);
}

std::string Json_string(std::string_view s)
{
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\')
            out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Where a player stands at a step of its loop around the floor.
void Position_at(const TPlayer& p, int64_t step, double& x, double& y)
{
    const double phase = (p.index * 37 % 360) * M_PI / 180.0;
    const double a = phase + step * 0.05;
    x = 140 + 110 * std::cos(a) + (p.index % 7);
    y = 250 + 200 * std::sin(a) + (p.index % 5);
}

// The player object as the game writes it.
std::string Player_message(const TPlayer& p, const char* type, const char* destination)
{
    double x = 0, y = 0;
    Position_at(p, p.step, x, y);
    char pos[96];
    std::snprintf(pos, sizeof pos, "[[%.1f,%.1f],%.1f,%.1f]", x, y, x, y);
    const int color = static_cast<int>(0xFF000000u | (static_cast<unsigned>(p.index) * 2654435761u >> 8));
    std::string m = "{\"cmdType\":\"";
    m += type;
    m += "\",";
    if (destination) {
        m += "\"destination\":\"";
        m += destination;
        m += "\",";
    }
    m += "\"data\":{\"playerID\":\"" + p.playerId + "\",\"userName\":" + Json_string(p.name)
         + ",\"avatar\":{\"color\":" + std::to_string(color) + "},\"position\":" + pos
         + ",\"inventory\":{\"inventoryID\":\"\",\"items\":{\"items\":[[-1,\"\",null],[-1,\"\",null],[-1,\"\",null],"
           "[-1,\"\",null]],\"count\":0,\"growThreshold\":3,\"keyCollection\":null,\"valueCollection\":null},"
           "\"max_items\":3},\"assets\":null}}";
    return m;
}

std::string Chat_message(const TPlayer& p)
{
    const long long stamp = static_cast<long long>(std::time(nullptr));
    return "{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"" + p.playerId + "\",\"senderName\":" + Json_string(p.name)
           + ",\"msg\":" + Json_string("crowd line " + std::to_string(p.chats) + " of " + p.name) + ",\"stamp\":"
           + std::to_string(stamp) + "}}";
}

class TSwarm {
public:
    explicit TSwarm(const TOptions& o) : o_(o), players_(static_cast<size_t>(o.players))
    {
        ep_ = ::epoll_create1(0);
        for (int i = 0; i < o.players; ++i)
            players_[static_cast<size_t>(i)].index = i;
    }
    ~TSwarm()
    {
        for (TPlayer& p : players_)
            if (p.fd >= 0)
                ::close(p.fd);
        ::close(ep_);
    }

    void Run()
    {
        const int64_t start = Now_ms();
        const int64_t stopAt = start + int64_t(o_.seconds) * 1000;
        // Everyone joins during the first two seconds.
        for (TPlayer& p : players_)
            p.nextTurn = start + Between(0, 2000);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr; // standard input
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, 0, &ev);
        const int64_t interval = 1000 / std::max(1, o_.rate);
        std::vector<epoll_event> events(256);
        std::vector<char> buffer(1 << 16);
        bool stop = false;
        while (!stop && Now_ms() < stopAt) {
            const int64_t now = Now_ms();
            for (TPlayer& p : players_) {
                if (now >= p.nextTurn)
                    Turn(p, now);
                if (p.fd < 0)
                    continue;
                if (p.place == TPlace::Lounge && now >= p.nextReport) {
                    ++p.step;
                    p.out += Frame(Player_message(p, "LoungePlayerPosition", nullptr));
                    ++counts_.reportsSent;
                    p.nextReport += interval;
                    if (p.nextReport < now)
                        p.nextReport = now + interval; // fell behind: no burst to catch up
                }
                if (p.place == TPlace::Lounge && now >= p.nextChat) {
                    ++p.chats;
                    p.out += Frame(Chat_message(p));
                    ++counts_.chatsSent;
                    p.nextChat = now + Between(10000, 30000);
                }
                if (!Ws_flush(p.fd, p.out))
                    Drop(p, now);
            }
            const int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 5);
            for (int i = 0; i < n; ++i) {
                auto* p = static_cast<TPlayer*>(events[i].data.ptr);
                if (!p) {
                    char b[256];
                    const ssize_t got = ::read(0, b, sizeof b);
                    if (got <= 0)
                        stop = true; // the test closed our input: time to go
                    continue;
                }
                if (p->fd < 0)
                    continue;
                const size_t before = p->in.size();
                const bool connected = Ws_receive(p->fd, p->in, buffer);
                counts_.bytesIn += p->in.size() - before;
                if (!connected)
                    Drop(*p, Now_ms());
                if (p->fd >= 0)
                    Parse(*p);
            }
        }
        for (TPlayer& p : players_) {
            if (p.fd >= 0) {
                p.out += Frame({}, Ws_close);
                Ws_flush(p.fd, p.out);
                ::close(p.fd);
                p.fd = -1;
            }
        }
    }

    void Print() const
    {
        const TCounts& c = counts_;
        std::printf("swarm: players=%d joins=%llu leaves=%llu area_moves=%llu reports_sent=%llu chats_sent=%llu "
                    "received=%llu positions=%llu chats=%llu moves=%llu lounge_lists=%llu job_lists=%llu other=%llu "
                    "watched_positions=%llu watched_moves=%llu client_chats=%llu closed_by_server=%llu "
                    "connect_failures=%llu mib_in=%.1f\n",
                    o_.players, (unsigned long long)c.joins, (unsigned long long)c.leaves, (unsigned long long)c.areaMoves,
                    (unsigned long long)c.reportsSent, (unsigned long long)c.chatsSent, (unsigned long long)c.received,
                    (unsigned long long)c.positions, (unsigned long long)c.chats, (unsigned long long)c.moves,
                    (unsigned long long)c.lounges, (unsigned long long)c.jobLists, (unsigned long long)c.other,
                    (unsigned long long)c.watchedPositions, (unsigned long long)c.watchedMoves,
                    (unsigned long long)c.clientChats, (unsigned long long)c.closedByServer,
                    (unsigned long long)c.connectFailures, double(c.bytesIn) / (1024.0 * 1024.0));
        std::fflush(stdout);
    }

private:
    // What a player does next: join, step out, come back, or leave.
    void Turn(TPlayer& p, int64_t now)
    {
        if (p.fd < 0) {
            p.fd = Ws_connect_loopback(o_.port);
            if (p.fd < 0) {
                ++counts_.connectFailures;
                p.nextTurn = now + 1000;
                return;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = &p;
            ::epoll_ctl(ep_, EPOLL_CTL_ADD, p.fd, &ev);
            // A fresh game each time: a new player identifier.
            ++p.generation;
            p.playerId = New_id();
            p.name = "Pilot" + std::to_string(p.index) + "." + std::to_string(p.generation);
            p.in.clear();
            p.out.clear();
            p.out += Frame(Player_message(p, "PlayerMovingToArea", "Lounge"));
            p.place = TPlace::Lounge;
            p.nextReport = now + Between(0, 1000 / std::max(1, o_.rate));
            p.nextChat = now + Between(2000, 20000);
            p.nextTurn = now + Between(15000, 45000);
            ++counts_.joins;
            return;
        }
        if (p.place == TPlace::Activity) {
            p.out += Frame(Player_message(p, "PlayerMovingToArea", "Lounge"));
            p.place = TPlace::Lounge;
            ++counts_.areaMoves;
            p.nextTurn = now + Between(15000, 45000);
            return;
        }
        if (Between(0, 1) == 0) {
            p.out += Frame(Player_message(p, "PlayerMovingToArea", "Activity"));
            p.place = TPlace::Activity;
            ++counts_.areaMoves;
            p.nextTurn = now + Between(2000, 6000);
        } else {
            // Leaves without a word: the server tells the others.
            ::close(p.fd);
            p.fd = -1;
            p.place = TPlace::Away;
            ++counts_.leaves;
            p.nextTurn = now + Between(1000, 4000);
        }
    }

    void Drop(TPlayer& p, int64_t now)
    {
        if (p.fd >= 0)
            ::close(p.fd);
        p.fd = -1;
        p.place = TPlace::Away;
        p.nextTurn = now + 2000;
    }

    void Parse(TPlayer& p)
    {
        size_t pos = 0;
        int opcode = 0;
        std::string_view payload;
        while (Ws_next_frame(p.in, pos, opcode, payload)) {
            if (opcode == Ws_close)
                ++counts_.closedByServer;
            else if (opcode == Ws_ping)
                p.out += Frame(payload, Ws_pong);
            else if (opcode == Ws_text)
                Count(payload);
        }
        p.in.erase(0, pos);
    }

    // Counts one message by its type (the server writes "cmdType" first).
    void Count(std::string_view text)
    {
        ++counts_.received;
        const std::string_view head = text.substr(0, 48);
        auto watched = [&] { return !o_.watch.empty() && text.find(watchNeedle_) != std::string_view::npos; };
        if (head.find("\"cmdType\":\"LoungePlayerPosition\"") != std::string_view::npos) {
            ++counts_.positions;
            counts_.watchedPositions += watched();
        } else if (head.find("\"cmdType\":\"NewChatMessage\"") != std::string_view::npos) {
            ++counts_.chats;
            counts_.clientChats += text.find(o_.chatMarker) != std::string_view::npos;
        } else if (head.find("\"cmdType\":\"PlayerMovingToArea\"") != std::string_view::npos) {
            ++counts_.moves;
            counts_.watchedMoves += watched();
        } else if (head.find("\"cmdType\":\"PlayersInLounge\"") != std::string_view::npos) {
            ++counts_.lounges;
        } else if (head.find("\"cmdType\":\"JobList\"") != std::string_view::npos) {
            ++counts_.jobLists;
        } else {
            ++counts_.other;
        }
    }

    TOptions o_;
    const std::string watchNeedle_ = "\"playerID\":\"" + o_.watch + "\"";
    std::vector<TPlayer> players_;
    TCounts counts_;
    int ep_ = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    TOptions o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--port") o.port = std::atoi(v);
        else if (k == "--players") o.players = std::clamp(std::atoi(v), 1, 500);
        else if (k == "--rate") o.rate = std::clamp(std::atoi(v), 1, 30);
        else if (k == "--seconds") o.seconds = std::clamp(std::atoi(v), 1, 7200);
        else if (k == "--watch") o.watch = v;
        else if (k == "--chat-marker") o.chatMarker = v;
        else if (k == "--seed") o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    }
    if (o.port <= 0 || o.port > 65535) {
        std::fprintf(stderr, "usage: soak_swarm --port <ws port> [--players n] [--rate n] [--seconds n] [--watch id]\n");
        return 2;
    }
    Rng.seed(o.seed);
    TSwarm swarm(o);
    swarm.Run();
    swarm.Print();
    return 0;
}
