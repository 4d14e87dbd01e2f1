#include "model/game_playerdata.h"

#include "base/game_errors.h"

namespace {

TGameError Not_an_object() { return TGameError(QStringLiteral("The input value is not a valid Object")); }

} // namespace

TPlayerData::TPlayerData() : Avatar(std::make_unique<TAvatar>()), Inventory(std::make_unique<TInventory>())
{
    Inventory->max_items = 3;
    Inventory->Create_test_item();
}

TPlayerData::~TPlayerData() = default;

std::unique_ptr<TPlayerData> TPlayerData::Clone() const
{
    auto copy = std::make_unique<TPlayerData>();
    copy->PlayerID = PlayerID;
    copy->UserName = UserName;
    copy->Avatar = Avatar ? std::make_unique<TAvatar>(*Avatar) : nullptr;
    copy->Position = Position;
    copy->Inventory = Inventory ? Inventory->Clone() : nullptr;
    return copy;
}

TJson TPlayerData::ToJSONobject() const
{
    TJson o = TJson::object();
    o["playerID"] = Json_from_qstring(PlayerID.Text());
    o["userName"] = Json_from_qstring(UserName);
    o["avatar"] = Avatar ? Avatar->ToJSONobject() : TJson(nullptr);
    // A record lists every view of its storage: V (the pair), then X and Y.
    o["position"] = TJson::array({TJson::array({Json_float(Position.X), Json_float(Position.Y)}),
                                  Json_float(Position.X), Json_float(Position.Y)});
    o["inventory"] = Inventory ? Inventory->ToJSONobject() : TJson(nullptr);
    o["assets"] = nullptr;
    return o;
}

QString TPlayerData::SaveIntoJSON() const
{
    return Json_qstring(ToJSONobject());
}

std::unique_ptr<TPlayerData> TPlayerData::LoadFromJSON(const QString& json)
{
    TJson value;
    if (!Json_parse(json, value)) {
        if (json.trimmed().isEmpty())
            return nullptr;
        throw Not_an_object();
    }
    return LoadFromJSONvalue(value);
}

std::unique_ptr<TPlayerData> TPlayerData::LoadFromJSONvalue(const TJson& value)
{
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        throw Not_an_object();
    auto player = std::make_unique<TPlayerData>();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "PlayerID")) {
            player->PlayerID = TIdent(Json_read_string(v, key));
        } else if (Json_member_matches(key, "UserName")) {
            player->UserName = Json_read_string(v, key);
        } else if (Json_member_matches(key, "Avatar")) {
            if (v.is_null()) {
                player->Avatar.reset();
            } else if (v.is_object()) {
                auto avatar = std::make_unique<TAvatar>();
                avatar->Apply_json(v);
                player->Avatar = std::move(avatar);
            } else {
                Json_conversion_error(key);
            }
        } else if (Json_member_matches(key, "Position")) {
            if (v.is_null()) {
                player->Position = TPointF{};
                continue;
            }
            // [V, X, Y]: V = [X, Y] first, then X and Y again.
            const TJson& record = Json_record_array(v, key, 3);
            if (record[0].is_null()) {
                player->Position = TPointF{};
            } else {
                const TJson& pair = Json_record_array(record[0], key, 2);
                player->Position.X = Json_read_float(pair[0], key);
                player->Position.Y = Json_read_float(pair[1], key);
            }
            player->Position.X = Json_read_float(record[1], key);
            player->Position.Y = Json_read_float(record[2], key);
        } else if (Json_member_matches(key, "Inventory")) {
            if (v.is_null())
                player->Inventory.reset();
            else if (v.is_object())
                player->Inventory = TInventory::FromJSONobject(v);
            else
                Json_conversion_error(key);
        }
        // "assets": the client never fills assets and keeps every record's empty.
    }
    return player;
}
