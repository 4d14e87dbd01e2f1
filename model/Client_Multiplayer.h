// The own player and the registry of the other players present in the lounge, with the own
// player's reports to the game server.
#pragma once

#include "model/game_playerdata.h"

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

// The lounge as the registry sees it: the screen that draws the players. The start-up
// installs it; without one (no lounge screen, or a test of the registry alone) the registry
// only keeps its list.
class TLoungeView {
public:
    virtual ~TLoungeView() = default;
    virtual void Create_new_avatar(const TPlayerData&) {}
    // Several at once (none of them with an avatar yet), in the order given.
    virtual void Create_new_avatars(const QList<const TPlayerData*>& players)
    {
        for (const TPlayerData* p : players)
            Create_new_avatar(*p);
    }
    virtual bool Has_avatar(const QString&) const { return false; }
    virtual void MovePlayer(const TPlayerData&) {}
    virtual void RemovePlayer(const QString&) {}
    // The lounge's frame clock, started when the own player enters.
    virtual void Start_frame_clock() {}
};
TLoungeView& Lounge_view();
void Set_lounge_view(TLoungeView* view); // not owned; none: back to no view

// Where the own player's reports go. The connection installs itself at its start-up; without
// a channel the reports are dropped, as while the connection is down.
struct TReportChannel {
    std::function<bool()> connected;
    std::function<void(const QString&)> send;
};
void Set_report_channel(TReportChannel channel);

class TPlayers {
public:
    // The own player gets a fresh identifier and the name stored under "CurrentPlayer" /
    // "Username" in the settings file.
    TPlayers();
    ~TPlayers();
    TPlayers(const TPlayers&) = delete;
    TPlayers& operator=(const TPlayers&) = delete;

    const std::unique_ptr<TPlayerData> CurrentPlayer;

    // Entering the lounge: signed-in name, a random colour and position, "Lounge" reported,
    // the own avatar made and the lounge clock started.
    void PrepareCurrentPlayer();
    // Report the own player to the server; nothing while the connection is down.
    void Push_update_position();
    void Push_update_moving_to_area(TArea Area);
    // The texts of the two reports.
    QString Position_report_text() const;
    QString Moving_to_area_report_text(TArea Area) const;

    // The most players listed. A server's lounge holds at most its connections (1,000 on the
    // game server), so this is never reached in play; it bounds what a server that makes up
    // players can make the game keep. A player reported while the list is full is not listed
    // (and gets no circle) until a place is free.
    static constexpr int Max_lounge_players = 5000;
    // A listed copy keeps at most this much of the player's name.
    static constexpr int Max_listed_name_length = 256;

    // Adds (a copy of) another player, or moves one already listed. The lounge, when it
    // exists, gets an avatar for a player that has none and moves it to the position.
    void AddPlayerToLounge(const TPlayerData& PlayerData);
    // The same for a whole list, as if one by one, with the new avatars made in one go.
    void AddPlayersToLounge(const QList<const TPlayerData*>& players);
    bool PlayerAlreadyInLounge(const QString& PlayerID) const;
    // A new position for a listed player, as AddPlayerToLounge gives one, without a record of
    // the report: the stored copy takes the position and its avatar is moved (made first when
    // the lounge has none). False, changing nothing, when the player is not listed.
    bool Move_listed_player(const QString& PlayerID, TPointF Position);
    // A new list of the stored records; they stay the registry's.
    QList<TPlayerData*> GetLoungePlayers();
    // Removes a listed player and its avatar; an unlisted ID changes nothing.
    void RemovePlayerFromLounge(const QString& PlayerID);

private:
    QRecursiveMutex CS;
    // The registry: one copy per listed player, keyed by PlayerID text, in the order added.
    // A copy keeps the data of the first report except the position, which follows every
    // report so that a lounge made later shows the player where it was last seen.
    std::unordered_map<QString, std::unique_ptr<TPlayerData>> FLoungePlayers;
    QStringList order_;

    TPlayerData* List_player(const TPlayerData& PlayerData);
};

// The process-wide registry; made at module start-up, freed at module shutdown.
extern std::unique_ptr<TPlayers> Players;

void Players_startup();
void Players_shutdown();
