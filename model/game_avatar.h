// A player's avatar: its colour, the random colour rule, and the click behaviour of the
// avatar circles in the lounge.
#pragma once

#include "model/game_json_objects.h"

#include <QString>

#include <cstdint>

class QObject;

// A 32-bit ARGB colour, alpha in the top byte.
using TAlphaColor = std::uint32_t;

// An avatar's circle on the lounge floor, as the click rule below sees it: the screen's circle
// item is one.
class TAvatarCircle {
public:
    virtual ~TAvatarCircle() = default;
    virtual QString Circle_name() const = 0;
    virtual void Set_color(TAlphaColor color) = 0;
};

class TAvatar {
public:
    TAlphaColor Color = 0; // fully transparent until a colour is chosen

    // The seven colours of the random rule, in draw order.
    static constexpr TAlphaColor Random_colors[7] = {0xFFFF0000, 0xFFFFA500, 0xFFFFFF00, 0xFF008000,
                                                     0xFF0000FF, 0xFF800080, 0xFF00FFFF};

    // Reseeds the random generator from the clock, then takes one of the seven colours.
    void Set_random_color();

    // Click handler of every avatar circle in the lounge: a click on the own circle uses up
    // every colour-change item of the own inventory, each drawing a new colour. Sender must be
    // a lounge avatar circle, anything else is an invalid type-cast error.
    static void AvatarOnClick(QObject* Sender);

    // {"color": the 32 bits read as a signed 32-bit integer}
    TJson ToJSONobject() const;
    // The same object's compact text, appended.
    void Append_json(std::string& out) const;
    void Apply_json(const TJson& object);
    // Raises what Apply_json raises for the object, changing nothing.
    static void Check_json(const TJson& object);
};
