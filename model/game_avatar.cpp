/*
 * Takes an avatar's colour from the random draw through the lounge click to JSON. The click
 * handler first checks that the clicked circle is the own player's, then lets each colour-change
 * item recolour both the stored avatar and the circle on screen before that item is destroyed. The
 * JSON functions carry the colour alone.
 */
#include "model/game_avatar.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "model/Client_Multiplayer.h"
#include "model/game_inventory.h"

#include <QObject>

void TAvatar::Set_random_color()
{
    Randomize();
    Color = Random_colors[Random_int(7)];
}

void TAvatar::AvatarOnClick(QObject* Sender)
{
    auto* circle = dynamic_cast<TAvatarCircle*>(Sender);
    if (!circle)
        throw TGameError(QStringLiteral("Invalid class typecast"));
    if (!Players)
        return;
    TPlayerData* own = Players->CurrentPlayer.get();
    const QString own_name = QStringLiteral("avatar") + Ident_without_dashes(own->PlayerID);
    if (circle->Circle_name() != own_name)
        return;
    if (!own->Avatar || !own->Inventory || own->Inventory->Has_no_items())
        return;
    // The walk needs its own list, because Discard_item closes gaps in the table and so shifts
    // entries while items are being used up.
    const QList<TInventoryItem*> snapshot = own->Inventory->List_items();
    for (TInventoryItem* item : snapshot) {
        if (item->itemtype == titConsumable && item->effect.apply_effect_on == tetSelf
            && item->effect.effect_function == teAvatarColorChange) {
            own->Avatar->Set_random_color();
            circle->Set_color(own->Avatar->Color);
            own->Inventory->Discard_item(item);
        }
    }
}

TJson TAvatar::ToJSONobject() const
{
    TJson o = TJson::object();
    // The signed form makes opaque colours negative: 0xFFFF0000 is written as -65536.
    o["color"] = static_cast<std::int32_t>(Color);
    return o;
}

void TAvatar::Append_json(std::string& out) const
{
    out += "{\"color\":";
    out += std::to_string(static_cast<std::int32_t>(Color));
    out += '}';
}

void TAvatar::Apply_json(const TJson& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (Json_member_matches(it.key(), "FColor"))
            Color = Json_read_uint32_bits(it.value(), it.key());
}

void TAvatar::Check_json(const TJson& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (Json_member_matches(it.key(), "FColor"))
            Json_check_number(it.value(), it.key());
}
