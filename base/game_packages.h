// The message types of the game's protocol and the one envelope every message travels in:
// {"cmdType": <type name>, ..., "data": <object>}.
#pragma once

#include "base/json_writer.h"

#include <QString>

// The fourteen message types, numbered as on the wire table.
enum TPackageType {
    ptNewChatMessage = 1,
    ptLoungePlayerPosition = 2,
    ptCookieLogin = 3,
    ptUserLogin = 4,
    ptUserLoginSubscription = 5,
    ptUserData = 6,
    ptChangeUsername = 7,
    ptUpdateUserCredit = 8,
    ptPlayerMovingToArea = 9,
    ptPlayersInLounge = 10,
    ptJobList = 11,
    ptJobListSubscription = 12,
    ptJobAcceptance = 13,
    ptJobCompleted = 14,
};

// The "cmdType" text of a type; the type of a "cmdType" text (none: 0).
const char* Package_name(TPackageType type);
int Package_number(std::string_view name);

// The message of a type around its data. A member that stands between the type and the data
// ("destination" of a move between areas) is given by name and value.
TJson Envelope(TPackageType type, TJson data);
TJson Envelope(TPackageType type, const char* member, TJson value, TJson data);
