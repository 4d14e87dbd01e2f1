// The signed-in state of the client: filled by the protocol from the server's "UserData",
// shown by the profile screen, read by the lounge for the own player's name.
#pragma once

#include <QString>

#include <cstdint>

struct TLoggedIn {
    bool Status = false; // true once the user data has arrived
    QString UserName;
    QString Wallet;
    std::int64_t Credits = 0;
    QString DiscordName;
    QString CreatedOn;
    QString AvatarData;
    QString Inventory;
};

extern TLoggedIn LoggedIn;
