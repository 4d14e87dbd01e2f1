// Small pure pieces of the dev game server: the login token, wallet addresses, the page's
// query and form decoding, HTML escaping, and the shape checks and envelopes of the messages.
#pragma once

#include "base/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace sfserver {

// The name tables the client uses for its mini-games.
inline constexpr const char* Game_type_names[] = {
    "TMG_PushTheButton", "TMG_ShipLanding", "TMG_TelescopeImage", "TMG_Delivery"};

// ---- Login token and device identifiers -----------------------------------------------------

struct TLoginToken {
    QString platform; // "WINDOWS" or "ANDROID"
    QString deviceId; // 36-character GUID text, as the client made it
};

// Decodes a login token: 15 characters of the client's random alphabet, then the standard
// Base64 form of "<PLATFORM>@<GUID>". A blank stands for a "+" that reached us unencoded.
// Anything else gives nothing.
std::optional<TLoginToken> Decode_login_token(QString token);

// A GUID in text form without braces (36 characters; either letter case).
bool Is_device_id(const QString& text);

// What the store keeps instead of a device identifier: its SHA-256, in hex.
QByteArray Device_key(const QString& deviceId);

// ---- Wallets --------------------------------------------------------------------------------

// A dev wallet address: 8 to 64 letters and digits (an "0x..." address among them).
bool Is_wallet(const QString& text);
// A fresh dev wallet: "0x" and 40 lower-case hex digits from the system's secure generator.
QString New_dev_wallet();
// A random text of hex digits for one-time page nonces (from the secure generator).
QString Random_hex(int bytes);

// ---- HTTP helpers ---------------------------------------------------------------------------

// The value of one key in a raw (still percent-encoded) URL query. "+" is kept as "+".
std::optional<QString> Query_value(const QByteArray& rawQuery, const QByteArray& key);
// An application/x-www-form-urlencoded body ("+" is a blank there). Bad input gives empty.
QHash<QString, QString> Parse_form(const QByteArray& body);
// Text made safe for HTML element content and attribute values.
QString Html_escape(const QString& text);

// ---- Messages -------------------------------------------------------------------------------

// One envelope {"cmdType":..., "data":...} in the game's exact JSON form.
QByteArray Envelope(const char* cmdType, const TJson& data);
QByteArray Envelope_with_destination(const char* cmdType, const std::string& destination, const TJson& data);

// A player object as the lounge sends it: an object with a "playerID" text of at most 64
// characters, a "position" of [[x,y],x,y] numbers, and, when present, a "userName" text of at
// most 64 characters, an "avatar" object or null and an "inventory" object or null.
bool Is_player_object(const TJson& value);

// An area name the client sends as "destination".
bool Is_area_name(const std::string& name);

// A JSON integer that fits in 32 signed bits.
bool Is_int32(const TJson& value);

// A user name the server stores: at most 40 characters, no control characters.
bool Is_user_name(const QString& name);

} // namespace sfserver
