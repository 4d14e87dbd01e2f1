// Small pure pieces of the dev game server: the login token, wallet addresses, the page's
// query and form decoding, HTML escaping, and the shape checks and envelopes of the messages.
#pragma once

#include "base/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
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

// The most a player object may take once written (the game's own take under a kilobyte).
inline constexpr qsizetype Max_player_bytes = 4096;

// A player object as the lounge sends it, rebuilt from its members as the game writes them:
// a "playerID" text of 1 to 64 bytes and a "position" of [[x,y],x,y] numbers, and, when
// present, a "userName" text, an "avatar" ({"color"} or null), an "inventory" (the item table
// of at most 8 slots, or null) and "assets" (always null). Only these exact member names are
// kept, at every level, so that no other spelling of a member the game reads without regard
// to case reaches anyone. Nothing when a member is of the wrong kind or too long, or when the
// rebuilt object takes more than Max_player_bytes.
std::optional<TJson> Rebuilt_player(const TJson& value);
bool Is_player_object(const TJson& value);

// A name as others are shown it: without the bidirectional controls that reorder text around
// it and without control characters, blanks trimmed, at most `maxLength` characters.
QString Clean_name(const QString& name, qsizetype maxLength = 40);
// The text without those bidirectional controls (U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069, U+061C).
QString Without_bidi_controls(const QString& text);

// A network address as one key, an IPv4 address mapped into IPv6 written as IPv4.
QString Address_key(const QHostAddress& address);

// An area name the client sends as "destination".
bool Is_area_name(const std::string& name);

// A JSON integer that fits in 32 signed bits.
bool Is_int32(const TJson& value);

// A user name the server stores: at most 40 characters, no control characters.
bool Is_user_name(const QString& name);

} // namespace sfserver
