#include "model/game_playerdata.h"

#include "base/game_errors.h"

#include <algorithm>

namespace {

TGameError Not_an_object() { return TGameError(QStringLiteral("The input value is not a valid Object")); }

} // namespace

TPlayerData::TPlayerData() : Avatar(std::make_unique<TAvatar>()), Inventory(std::make_unique<TInventory>())
{
    Inventory->max_items = 3;
    Inventory->Create_test_item();
}

TPlayerData::TPlayerData(TNo_inventory) : Avatar(std::make_unique<TAvatar>()) {}

TPlayerData::~TPlayerData() = default;

std::unique_ptr<TPlayerData> TPlayerData::Clone() const
{
    std::unique_ptr<TPlayerData> copy(new TPlayerData(TNo_inventory{}));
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
    std::string text;
    Append_json(text);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); // the text is pure ASCII
}

void TPlayerData::Append_json(std::string& out) const
{
    out += "{\"playerID\":";
    Json_append_latin1_string(out, PlayerID.Latin1());
    out += ",\"userName\":";
    Json_append_string(out, UserName);
    out += ",\"avatar\":";
    if (Avatar)
        Avatar->Append_json(out);
    else
        out += "null";
    // A record lists every view of its storage: V (the pair), then X and Y.
    const std::string x = Json_float_text(static_cast<double>(Position.X));
    const std::string y = Json_float_text(static_cast<double>(Position.Y));
    out += ",\"position\":[[";
    out += x;
    out += ',';
    out += y;
    out += "],";
    out += x;
    out += ',';
    out += y;
    out += "],\"inventory\":";
    if (Inventory)
        Inventory->Append_json(out);
    else
        out += "null";
    out += ",\"assets\":null}";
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

namespace {

// The identifier a member holds, as TIdent takes it from the text Json_read_string gives.
TIdent Ident_member(const TJson& v, std::string_view member)
{
    TIdent id;
    if (v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            id.Assign_latin1(text);
            return id;
        }
    }
    id.Assign(Json_read_string(v, member));
    return id;
}

} // namespace

// The members of a player object in their order, by the reading rule. The identifier and the
// position go to place; the other members are applied to the player, or with none only
// checked. A player is filled with everything but its identifier and position.
template <bool Build>
void TPlayerData::Read_members(const TJson& value, TPlayerData* player, TPlace& place)
{
    bool inventory_read = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "PlayerID")) {
            place.PlayerID = Ident_member(v, key);
        } else if (Json_member_matches(key, "UserName")) {
            if constexpr (Build)
                player->UserName = Json_read_string(v, key);
            else
                Json_check_string(v, key);
        } else if (Json_member_matches(key, "Avatar")) {
            if (v.is_null()) {
                if constexpr (Build)
                    player->Avatar.reset();
            } else if (v.is_object()) {
                if constexpr (Build) {
                    auto avatar = std::make_unique<TAvatar>();
                    avatar->Apply_json(v);
                    player->Avatar = std::move(avatar);
                } else {
                    TAvatar::Check_json(v);
                }
            } else {
                Json_conversion_error(key);
            }
        } else if (Json_member_matches(key, "Position")) {
            if (v.is_null()) {
                place.Position = TPointF{};
                continue;
            }
            // [V, X, Y]: V = [X, Y] first, then X and Y again.
            const TJson& record = Json_record_array(v, key, 3);
            if (record[0].is_null()) {
                place.Position = TPointF{};
            } else {
                const TJson& pair = Json_record_array(record[0], key, 2);
                place.Position.X = Json_read_float(pair[0], key);
                place.Position.Y = Json_read_float(pair[1], key);
            }
            place.Position.X = Json_read_float(record[1], key);
            place.Position.Y = Json_read_float(record[2], key);
        } else if (Json_member_matches(key, "Inventory")) {
            if (v.is_null()) {
                if constexpr (Build)
                    player->Inventory.reset();
            } else if (v.is_object()) {
                if constexpr (Build)
                    player->Inventory = TInventory::FromJSONobject(v);
                else
                    TInventory::Check_json(v);
            } else {
                Json_conversion_error(key);
            }
            inventory_read = true;
        }
        // "assets": the client never fills assets and keeps every record's empty.
    }
    if constexpr (Build) {
        // Without an inventory member the player keeps the one a new player has.
        if (!inventory_read) {
            player->Inventory = std::make_unique<TInventory>();
            player->Inventory->max_items = 3;
            player->Inventory->Create_test_item();
        }
    }
}

std::unique_ptr<TPlayerData> TPlayerData::LoadFromJSONvalue(const TJson& value)
{
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        throw Not_an_object();
    // Made as a new player is, but the inventory only when no member gives one: the test
    // item of a new player's inventory draws a fresh identifier, for nothing if it is replaced.
    std::unique_ptr<TPlayerData> player(new TPlayerData(TNo_inventory{}));
    TPlace place;
    Read_members<true>(value, player.get(), place);
    player->PlayerID = place.PlayerID;
    player->Position = place.Position;
    return player;
}

TPlayerData::TPlace TPlayerData::Read_place(const TJson& value)
{
    if (!value.is_object())
        throw Not_an_object();
    TPlace place;
    Read_members<false>(value, nullptr, place);
    return place;
}
