// The client's record of one player and its JSON form, which the client writes for its own
// player and reads for everyone else.
#pragma once

#include "model/game_avatar.h"
#include "base/game_classes.h"
#include "model/game_inventory.h"

#include <QString>

#include <memory>

// Two single-precision floats: the lounge coordinates of the top-left corner of a player's
// 64 by 64 avatar circle.
struct TPointF {
    float X = 0;
    float Y = 0;
    friend bool operator==(const TPointF&, const TPointF&) = default;
};

class TPlayerData {
public:
    // Position (0, 0), an avatar of colour 0, an inventory of capacity 3 holding the test
    // item, empty identifier and name, no assets.
    TPlayerData();
    ~TPlayerData();
    TPlayerData(const TPlayerData&) = delete;
    TPlayerData& operator=(const TPlayerData&) = delete;

    TIdent PlayerID;
    QString UserName;
    std::unique_ptr<TAvatar> Avatar;       // may be none in a record read from JSON
    TPointF Position;
    std::unique_ptr<TInventory> Inventory; // may be none in a record read from JSON
    std::unique_ptr<TAssets> Assets;       // never filled by the client

    // A deep copy (avatar and inventory copied, items included).
    std::unique_ptr<TPlayerData> Clone() const;

    // {"playerID":..,"userName":..,"avatar":{"color":n}|null,"position":[[X,Y],X,Y],
    //  "inventory":{..}|null,"assets":null}
    TJson ToJSONobject() const;
    // The same object as compact JSON text.
    QString SaveIntoJSON() const;
    // That text appended, written straight without building the object first.
    void Append_json(std::string& out) const;
    // A new player from JSON text; none for empty or blank text and for null. Raises "The
    // input value is not a valid Object" for text that is not well-formed JSON or holds
    // neither an object nor null, and a conversion error for a member that cannot be read.
    static std::unique_ptr<TPlayerData> LoadFromJSON(const QString& json);
    // A new player built from an already parsed JSON value (same rules).
    static std::unique_ptr<TPlayerData> LoadFromJSONvalue(const TJson& value);

    // What a report about a player that is already known needs of its object: the identifier
    // and the position, read by the rules of LoadFromJSONvalue, while every other member is
    // only checked. Raises exactly what LoadFromJSONvalue raises for the value, and "The input
    // value is not a valid Object" for null as well; builds nothing.
    struct TPlace {
        TIdent PlayerID;
        TPointF Position;
    };
    static TPlace Read_place(const TJson& value);

private:
    struct TNo_inventory {};
    // A player whose inventory is made later, or not at all.
    explicit TPlayerData(TNo_inventory);
    template <bool Build>
    static void Read_members(const TJson& value, TPlayerData* player, TPlace& place);
};
