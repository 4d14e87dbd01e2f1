#include "model/Client_Multiplayer.h"

#include "app/game_functions.h"
#include "app/game_random.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QMutexLocker>

TPlayers* Players = nullptr;

TPlayers::TPlayers() : CurrentPlayer(new TPlayerData())
{
    CurrentPlayer->PlayerID = New_ident();
    CurrentPlayer->UserName = Read_setting(QStringLiteral("CurrentPlayer"), QStringLiteral("Username"), QString());
}

TPlayers::~TPlayers()
{
    qDeleteAll(FLoungePlayers);
    FLoungePlayers.clear();
    order_.clear();
    delete CurrentPlayer;
    CurrentPlayer = nullptr;
}

void TPlayers::PrepareCurrentPlayer()
{
    CurrentPlayer->UserName = LoggedIn.UserName;
    if (!CurrentPlayer->Avatar)
        CurrentPlayer->Avatar = std::make_unique<TAvatar>();
    CurrentPlayer->Avatar->Set_random_color();
    CurrentPlayer->Position.X = static_cast<float>(Random_int(200));
    CurrentPlayer->Position.Y = static_cast<float>(Random_int(200));
    Push_update_moving_to_area(aLounge);
    if (FrameLounge) {
        FrameLounge->Create_new_avatar(*CurrentPlayer);
        FrameLounge->TimerLounge.start();
    }
}

QString TPlayers::Position_report_text() const
{
    TJson message = TJson::object();
    message["cmdType"] = "LoungePlayerPosition";
    message["data"] = CurrentPlayer->ToJSONobject();
    return Json_qstring(message);
}

QString TPlayers::Moving_to_area_report_text(TArea Area) const
{
    TJson message = TJson::object();
    message["cmdType"] = "PlayerMovingToArea";
    message["destination"] = Json_from_qstring(Area_name(Area));
    message["data"] = CurrentPlayer->ToJSONobject();
    return Json_qstring(message);
}

void TPlayers::Push_update_position()
{
    if (!Server_connected())
        return;
    SendToServer(Position_report_text());
}

void TPlayers::Push_update_moving_to_area(TArea Area)
{
    if (!Server_connected())
        return;
    SendToServer(Moving_to_area_report_text(Area));
}

void TPlayers::AddPlayerToLounge(const TPlayerData& PlayerData)
{
    QMutexLocker lock(&CS);
    const QString id = PlayerData.PlayerID.Text();
    TPlayerData* listed = FLoungePlayers.value(id, nullptr);
    if (!listed) {
        std::unique_ptr<TPlayerData> copy = PlayerData.Clone();
        listed = copy.get();
        FLoungePlayers.insert(id, copy.release());
        order_.append(id);
    }
    listed->Position = PlayerData.Position;
    if (FrameLounge) {
        // A listed player without an avatar (reported while no lounge was open, or listed
        // from an earlier visit) gets one now.
        if (!FrameLounge->Has_avatar(id))
            FrameLounge->Create_new_avatar(*listed);
        FrameLounge->MovePlayer(PlayerData);
    }
}

bool TPlayers::PlayerAlreadyInLounge(const QString& PlayerID) const
{
    return FLoungePlayers.contains(PlayerID);
}

QList<TPlayerData*> TPlayers::GetLoungePlayers()
{
    QMutexLocker lock(&CS);
    QList<TPlayerData*> list;
    list.reserve(order_.size());
    for (const QString& id : std::as_const(order_))
        list.append(FLoungePlayers.value(id));
    return list;
}

void TPlayers::RemovePlayerFromLounge(const QString& PlayerID)
{
    TPlayerData* listed = FLoungePlayers.take(PlayerID);
    if (!listed)
        return;
    order_.removeOne(PlayerID);
    delete listed;
    if (FrameLounge)
        FrameLounge->RemovePlayer(PlayerID);
}

void Players_startup()
{
    if (!Players)
        Players = new TPlayers();
}

void Players_shutdown()
{
    delete Players;
    Players = nullptr;
}
