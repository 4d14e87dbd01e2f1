/*
 * Maps message types to their wire names and back through one table, and wraps data in the common
 * envelope. An unknown type gives empty text and an unknown name gives 0.
 */
#include "base/game_packages.h"

namespace {
// Indexed by TPackageType, so the order must follow the enum; the null entry fills the unused
// number 0.
const char* const Package_names[] = {
    nullptr,
    "NewChatMessage",
    "LoungePlayerPosition",
    "CookieLogin",
    "UserLogin",
    "UserLoginSubscription",
    "UserData",
    "ChangeUsername",
    "UpdateUserCredit",
    "PlayerMovingToArea",
    "PlayersInLounge",
    "JobList",
    "JobListSubscription",
    "JobAcceptance",
    "JobCompleted",
};
constexpr int Package_count = ptJobCompleted;
} // namespace

const char* Package_name(TPackageType type)
{
    return type >= 1 && type <= Package_count ? Package_names[type] : "";
}

int Package_number(std::string_view name)
{
    // Starts at 1 because comparing a string_view with the null entry is undefined.
    for (int n = 1; n <= Package_count; ++n)
        if (name == Package_names[n])
            return n;
    return 0;
}

TJson Envelope(TPackageType type, TJson data)
{
    TJson message = TJson::object();
    message["cmdType"] = Package_name(type);
    message["data"] = std::move(data);
    return message;
}

TJson Envelope(TPackageType type, const char* member, TJson value, TJson data)
{
    TJson message = TJson::object();
    message["cmdType"] = Package_name(type);
    message[member] = std::move(value);
    message["data"] = std::move(data);
    return message;
}
