/*
 * Holds the local player and the list of players in the lounge, and links both to two replaceable
 * partners: a view that draws avatars and a channel that sends reports. Arriving players are first
 * listed, then given an avatar if they lack one, or moved if they have one. The map owns the
 * player data while order_ keeps the order of arrival, so the two must always hold the same IDs.
 */
#include "model/Client_Multiplayer.h"

#include "base/game_functions.h"
#include "base/game_packages.h"
#include "base/game_random.h"
#include "model/game_login.h"

#include <QMutexLocker>
#include <QSet>

std::unique_ptr<TPlayers> Players;

namespace {
TLoungeView No_lounge;
TLoungeView* lounge_view = nullptr;
TReportChannel report_channel;

bool Report_channel_open()
{
    // Both callables are tested before use, since calling an empty std::function throws.
    return report_channel.connected && report_channel.send && report_channel.connected();
}
} // namespace

TLoungeView& Lounge_view()
{
    // With no view set, calls go to the No_lounge object, so callers need no null test.
    return lounge_view ? *lounge_view : No_lounge;
}

void Set_lounge_view(TLoungeView* view)
{
    lounge_view = view;
}

void Set_report_channel(TReportChannel channel)
{
    report_channel = std::move(channel);
}

TPlayers::TPlayers() : CurrentPlayer(std::make_unique<TPlayerData>())
{
    CurrentPlayer->PlayerID = New_ident();
    CurrentPlayer->UserName = Read_setting(QStringLiteral("CurrentPlayer"), QStringLiteral("Username"), QString());
}

TPlayers::~TPlayers() = default;

void TPlayers::PrepareCurrentPlayer()
{
    // Name, avatar and position are set first, because the area report and the new avatar are both
    // made from CurrentPlayer as it stands at that moment.
    CurrentPlayer->UserName = LoggedIn.UserName;
    if (!CurrentPlayer->Avatar)
        CurrentPlayer->Avatar = std::make_unique<TAvatar>();
    CurrentPlayer->Avatar->Set_random_color();
    CurrentPlayer->Position.X = static_cast<float>(Random_int(200));
    CurrentPlayer->Position.Y = static_cast<float>(Random_int(200));
    Push_update_moving_to_area(aLounge);
    Lounge_view().Create_new_avatar(*CurrentPlayer);
    Lounge_view().Start_frame_clock();
}

QString TPlayers::Position_report_text() const
{
    // Written straight, without a document: it goes out on every lounge tick that moved.
    std::string text = "{\"cmdType\":" + Json_string_literal(Package_name(ptLoungePlayerPosition)) + ",\"data\":";
    CurrentPlayer->Append_json(text);
    text += '}';
    // Each byte becomes one character here, so the text built above must not contain multi-byte
    // UTF-8 sequences.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString TPlayers::Moving_to_area_report_text(TArea Area) const
{
    return Json_qstring(Envelope(ptPlayerMovingToArea, "destination", Json_from_qstring(Area_name(Area)), CurrentPlayer->ToJSONobject()));
}

void TPlayers::Push_update_position()
{
    if (!Report_channel_open())
        return;
    report_channel.send(Position_report_text());
}

void TPlayers::Push_update_moving_to_area(TArea Area)
{
    if (!Report_channel_open())
        return;
    report_channel.send(Moving_to_area_report_text(Area));
}

// Finds or adds the player and returns the listed copy, or null when the list is full. The lookup
// comes before the limit, so players already listed are still updated in a full lounge. Its
// callers hold CS.
TPlayerData* TPlayers::List_player(const TPlayerData& PlayerData)
{
    const QString id = PlayerData.PlayerID.Text();
    auto it = FLoungePlayers.find(id);
    if (it == FLoungePlayers.end()) {
        if (FLoungePlayers.size() >= size_t(Max_lounge_players))
            return nullptr;
        std::unique_ptr<TPlayerData> copy = PlayerData.Clone();
        // Names are cut to the limit in UTF-16 units. If the last unit kept would be the first
        // half of a surrogate pair, the cut falls one unit earlier: with a limit of 20, such a
        // name keeps 19 units.
        if (copy->UserName.size() > Max_listed_name_length)
            copy->UserName.truncate(copy->UserName[Max_listed_name_length - 1].isHighSurrogate() ? Max_listed_name_length - 1
                                                                                                  : Max_listed_name_length);
        it = FLoungePlayers.emplace(id, std::move(copy)).first;
        order_.append(id);
    }
    // For a player already listed only the position is refreshed; the name and the rest stay as
    // first listed.
    it->second->Position = PlayerData.Position;
    return it->second.get();
}

void TPlayers::AddPlayerToLounge(const TPlayerData& PlayerData)
{
    QMutexLocker lock(&CS);
    TPlayerData* listed = List_player(PlayerData);
    if (!listed)
        return; // the list is full
    // A listed player without an avatar (reported while no lounge was open, or listed from
    // an earlier visit) gets one now.
    TLoungeView& lounge = Lounge_view();
    if (!lounge.Has_avatar(listed->PlayerID.Text()))
        lounge.Create_new_avatar(*listed);
    lounge.MovePlayer(PlayerData);
}

void TPlayers::AddPlayersToLounge(const QList<const TPlayerData*>& players)
{
    QMutexLocker lock(&CS);
    TLoungeView& lounge = Lounge_view();
    QList<const TPlayerData*> arriving;
    QSet<QString> arriving_ids;
    for (const TPlayerData* p : players) {
        TPlayerData* listed = List_player(*p);
        if (!listed)
            continue; // the list is full
        const QString id = listed->PlayerID.Text();
        // For a batch A, B, A of new players, the second A has already updated the listed
        // position, so A is created once, at its latest place.
        if (arriving_ids.contains(id))
            continue; // made below at its last reported position
        if (lounge.Has_avatar(id)) {
            lounge.MovePlayer(*p);
        } else {
            arriving.append(listed);
            arriving_ids.insert(id);
        }
    }
    // The listed copies hold the last reported positions, where the new circles appear.
    lounge.Create_new_avatars(arriving);
}

bool TPlayers::Move_listed_player(const QString& PlayerID, TPointF Position)
{
    QMutexLocker lock(&CS);
    const auto it = FLoungePlayers.find(PlayerID);
    // An unknown ID is refused rather than added, as there is no player data here to list; the
    // result tells the caller.
    if (it == FLoungePlayers.end())
        return false;
    TPlayerData& listed = *it->second;
    listed.Position = Position;
    TLoungeView& lounge = Lounge_view();
    if (!lounge.Has_avatar(PlayerID))
        lounge.Create_new_avatar(listed);
    lounge.MovePlayer(listed);
    return true;
}

bool TPlayers::PlayerAlreadyInLounge(const QString& PlayerID) const
{
    return FLoungePlayers.count(PlayerID) != 0;
}

QList<TPlayerData*> TPlayers::GetLoungePlayers()
{
    QMutexLocker lock(&CS);
    QList<TPlayerData*> list;
    list.reserve(order_.size());
    // The pointers follow the order of arrival and still belong to the map, so each is valid only
    // until its player is removed. An ID found in order_ alone would make at() throw.
    for (const QString& id : std::as_const(order_))
        list.append(FLoungePlayers.at(id).get());
    return list;
}

void TPlayers::RemovePlayerFromLounge(const QString& PlayerID)
{
    // An unknown ID ends here, leaving the order list and the view untouched.
    if (FLoungePlayers.erase(PlayerID) == 0)
        return;
    order_.removeOne(PlayerID);
    Lounge_view().RemovePlayer(PlayerID);
}

void Players_startup()
{
    // A repeated call keeps the existing object and its lounge list.
    if (!Players)
        Players = std::make_unique<TPlayers>();
}

void Players_shutdown()
{
    Players.reset();
}
