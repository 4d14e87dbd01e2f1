/*
 * Checks and converts what passes between the game client, the web page and the server, without
 * touching storage. Text from outside is decoded first and then checked, with an empty optional or
 * false as the refusal. Player objects are copied member by member into a new JSON value, each
 * nested part by its own helper, and a refusal in one part refuses the whole player. The functions
 * hold no state between calls, so they can be called in any order.
 */
#include "server/server_protocol.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace sfserver {

namespace {

constexpr int Token_prefix_length = 15;
constexpr int Token_max_length = 256;
const QString Token_alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-/*_");

bool Is_json_number(const TJson& v)
{
    // Text that merely looks like a number, such as "12", is refused, as are booleans and null.
    return v.is_number_integer() || v.is_number_unsigned() || v.is_number_float();
}

bool Is_short_string(const TJson& v, size_t maxBytes)
{
    // The type test must come first, because get_ref throws when the value is not a string. The
    // limit counts bytes, not characters.
    return v.is_string() && v.get_ref<const std::string&>().size() <= maxBytes;
}

} // namespace

// ---- Login token ----------------------------------------------------------------------------

bool Is_device_id(const QString& text)
{
    // \A and \z tie the pattern to the whole text; "$" would also accept a line break at the end.
    // The 36 characters are 32 hex digits and 4 hyphens.
    static const QRegularExpression guid(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return text.size() == 36 && guid.match(text).hasMatch();
}

std::optional<TLoginToken> Decode_login_token(QString token)
{
    // At least one character must follow the prefix, so 16 is the shortest length let through.
    // This also keeps token.at(i) below within range.
    if (token.size() <= Token_prefix_length || token.size() > Token_max_length)
        return std::nullopt;
    // A "+" that travelled unencoded in a query reads back as a blank; neither the alphabet
    // nor Base64 has blanks, so turning them back is safe.
    token.replace(QLatin1Char(' '), QLatin1Char('+'));
    for (int i = 0; i < Token_prefix_length; ++i) {
        if (!Token_alphabet.contains(token.at(i)))
            return std::nullopt;
    }
    const QString encoded = token.mid(Token_prefix_length);
    for (const QChar c : encoded) {
        if (c.unicode() > 127)
            return std::nullopt;
    }
    const QByteArray encodedBytes = encoded.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encodedBytes, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again and comparing leaves one accepted spelling for each content. "QR=="
    // carries the same byte "A" as "QQ==", but encodes back to "QQ==" and is refused; missing
    // padding fails the same way.
    if (!decoded || decoded.decoded.toBase64() != encodedBytes)
        return std::nullopt; // not canonical standard Base64
    const QString text = QString::fromUtf8(decoded.decoded);
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    // The split is at the first "@". A second one would land in deviceId and fail the GUID check
    // below.
    TLoginToken result{text.left(at), text.mid(at + 1)};
    if (result.platform != QLatin1String("WINDOWS") && result.platform != QLatin1String("ANDROID"))
        return std::nullopt;
    // The platform is compared with exact case, while the GUID may use either case and is returned
    // as it was sent.
    if (!Is_device_id(result.deviceId))
        return std::nullopt;
    return result;
}

QByteArray Device_key(const QString& deviceId)
{
    // The text is hashed as it stands, giving 64 hex digits. Letter case therefore counts: the
    // same GUID in upper and lower case yields two keys. Changing this form would orphan the keys
    // already stored.
    return QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// ---- Wallets --------------------------------------------------------------------------------

bool Is_wallet(const QString& text)
{
    if (text.size() < 8 || text.size() > 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The ranges are spelled out so that only ASCII passes; QChar's own letter and digit tests
        // would also accept other scripts.
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!ok)
            return false;
    }
    return true;
}

QString Random_hex(int bytes)
{
    // The array starts uninitialized, so the loop must fill every byte. Each byte becomes two
    // digits, so 20 bytes give 40.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString New_dev_wallet()
{
    // The result has 2 + 40 = 42 characters, all letters and digits, so it passes Is_wallet.
    return QStringLiteral("0x") + Random_hex(20);
}

// ---- HTTP helpers ---------------------------------------------------------------------------

std::optional<QString> Query_value(const QByteArray& rawQuery, const QByteArray& key)
{
    // The query is split before anything is decoded, so a "%26" or "%3D" inside a value stays part
    // of that value. The first match wins: "a=1&a=2" gives "1" for "a".
    for (const QByteArray& pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        if (QByteArray::fromPercentEncoding(name) != key)
            continue;
        // A key without "=" counts as present with an empty value, which differs from the empty
        // optional for a key that is absent.
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return std::nullopt;
}

QHash<QString, QString> Parse_form(const QByteArray& body)
{
    QHash<QString, QString> result;
    for (QByteArray pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Plus signs must turn into blanks before percent-decoding, or an encoded plus would be
        // lost too: "1+2%2B3" becomes "1 2+3".
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq)));
        const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        // The first of several equal names is kept, as in Query_value.
        if (!result.contains(name))
            result.insert(name, value);
    }
    return result;
}

QString Html_escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    // Each source character is handled once, so the "&" of an entity just written is not escaped
    // again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default:
            // Control characters other than line break and tab are shown as the replacement
            // character, so they stay visible instead of vanishing.
            if (c.unicode() < 32 && c.unicode() != '\n' && c.unicode() != '\t')
                out += QChar(0xFFFD);
            else
                out += c;
        }
    }
    return out;
}

// ---- Messages -------------------------------------------------------------------------------

QByteArray Envelope(const char* cmdType, const TJson& data)
{
    TJson envelope = TJson::object();
    envelope["cmdType"] = cmdType;
    envelope["data"] = data;
    return Json_bytes(envelope);
}

QByteArray Envelope_with_destination(const char* cmdType, const std::string& destination, const TJson& data)
{
    TJson envelope = TJson::object();
    envelope["cmdType"] = cmdType;
    envelope["destination"] = destination;
    envelope["data"] = data;
    return Json_bytes(envelope);
}

namespace {

// These limits count bytes of the stored text. 256 bytes hold 256 ASCII characters, but only 64
// that take four bytes each in UTF-8.
constexpr size_t Max_id_bytes = 64;
constexpr size_t Max_text_bytes = 64 * 4;
constexpr size_t Max_item_slots = 8;

const char* const Item_type_names[] = {"titConsumable", "titJunk", "titResource", "titCollectible", "titVehiclePart"};
const char* const Effect_names[] = {"teAvatarColorChange"};
const char* const Effect_target_names[] = {"tetNone", "tetSelf", "tetWorld"};

// N is deduced from the array, so a name added to a table is covered without a count to update.
// The comparison is exact, including case.
template <size_t N>
bool Is_one_of(const TJson& v, const char* const (&names)[N])
{
    if (!v.is_string())
        return false;
    const std::string& text = v.get_ref<const std::string&>();
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return text == name; });
}

// A colour: 32 bits, written signed by the game and read in either spelling.
bool Is_colour(const TJson& v)
{
    // Unsigned values are tested first because is_number_integer holds for them too, and reading a
    // huge one as signed would wrap. -1 and 4294967295 are the same 32 bits and both pass;
    // 4294967296 does not.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= 0xFFFFFFFFull;
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= INT32_MIN && n <= static_cast<std::int64_t>(0xFFFFFFFFll);
    }
    return false;
}

// Each `Rebuilt_` gives the value made anew from the exact members it knows, or nothing.
std::optional<TJson> Rebuilt_avatar(const TJson& v)
{
    // A JSON null is a valid result here and differs from the empty optional, which means refused.
    // The other helpers that accept null do the same.
    if (v.is_null())
        return TJson(nullptr);
    if (!v.is_object())
        return std::nullopt;
    TJson out = TJson::object();
    // Absent members stay absent and unknown ones are dropped without refusing the object, so
    // {"x":1} becomes {}.
    if (const auto colour = v.find("color"); colour != v.end()) {
        if (!Is_colour(*colour))
            return std::nullopt;
        out["color"] = *colour;
    }
    return out;
}

std::optional<TJson> Rebuilt_item(const TJson& v)
{
    if (!v.is_object())
        return std::nullopt;
    TJson out = TJson::object();
    if (const auto id = v.find("itemID"); id != v.end()) {
        if (!Is_short_string(*id, Max_id_bytes))
            return std::nullopt;
        out["itemID"] = *id;
    }
    if (const auto name = v.find("name"); name != v.end()) {
        if (!Is_short_string(*name, Max_text_bytes))
            return std::nullopt;
        out["name"] = *name;
    }
    if (const auto type = v.find("itemtype"); type != v.end()) {
        // Null is let through and copied as null; any other value must be a name from the table.
        if (!type->is_null() && !Is_one_of(*type, Item_type_names))
            return std::nullopt;
        out["itemtype"] = *type;
    }
    if (const auto effect = v.find("effect"); effect != v.end()) {
        if (effect->is_null()) {
            out["effect"] = nullptr;
        } else {
            // The size test guards the two index reads after it. The order is fixed: the effect
            // first, then its target.
            if (!effect->is_array() || effect->size() != 2 || !Is_one_of((*effect)[0], Effect_names)
                || !Is_one_of((*effect)[1], Effect_target_names))
                return std::nullopt;
            out["effect"] = TJson::array({(*effect)[0], (*effect)[1]});
        }
    }
    return out;
}

std::optional<TJson> Rebuilt_item_table(const TJson& v)
{
    if (v.is_null())
        return TJson(nullptr);
    if (!v.is_object())
        return std::nullopt;
    TJson out = TJson::object();
    if (const auto slotList = v.find("items"); slotList != v.end()) {
        if (slotList->is_null()) {
            out["items"] = nullptr;
        } else {
            if (!slotList->is_array() || slotList->size() > Max_item_slots)
                return std::nullopt;
            TJson list = TJson::array();
            for (const TJson& slot : *slotList) {
                // A slot is a triple of a 32-bit integer, a short text and an item or null. One
                // bad slot refuses the whole table instead of being skipped, so the list never
                // comes out shortened.
                if (!slot.is_array() || slot.size() != 3 || !Is_int32(slot[0]) || !Is_short_string(slot[1], Max_id_bytes))
                    return std::nullopt;
                TJson item = nullptr;
                if (!slot[2].is_null()) {
                    auto rebuilt = Rebuilt_item(slot[2]);
                    if (!rebuilt)
                        return std::nullopt;
                    item = std::move(*rebuilt);
                }
                list.push_back(TJson::array({slot[0], slot[1], std::move(item)}));
            }
            out["items"] = std::move(list);
        }
    }
    for (const char* name : {"count", "growThreshold"}) {
        if (const auto n = v.find(name); n != v.end()) {
            if (!Is_int32(*n))
                return std::nullopt;
            out[name] = *n;
        }
    }
    for (const char* name : {"keyCollection", "valueCollection"}) {
        // Whatever these members held is replaced by null; only their presence is carried over.
        if (v.contains(name))
            out[name] = nullptr;
    }
    return out;
}

std::optional<TJson> Rebuilt_inventory(const TJson& v)
{
    if (v.is_null())
        return TJson(nullptr);
    if (!v.is_object())
        return std::nullopt;
    TJson out = TJson::object();
    if (const auto id = v.find("inventoryID"); id != v.end()) {
        if (!Is_short_string(*id, Max_id_bytes))
            return std::nullopt;
        out["inventoryID"] = *id;
    }
    if (const auto table = v.find("items"); table != v.end()) {
        // "items" here is the table object, which has its own "items" list inside, so the two
        // levels share a name but not a shape.
        auto rebuilt = Rebuilt_item_table(*table);
        if (!rebuilt)
            return std::nullopt;
        out["items"] = std::move(*rebuilt);
    }
    if (const auto max = v.find("max_items"); max != v.end()) {
        if (!Is_int32(*max))
            return std::nullopt;
        out["max_items"] = *max;
    }
    return out;
}

bool Is_bidi_control(char16_t u)
{
    // Testing single UTF-16 units is enough, since none of these characters needs a surrogate
    // pair.
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x061C;
}

} // namespace

std::optional<TJson> Rebuilt_player(const TJson& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("playerID");
    // The tests run in this order because get_ref needs a string that is known to exist.
    if (id == value.end() || !Is_short_string(*id, Max_id_bytes) || id->get_ref<const std::string&>().empty())
        return std::nullopt;
    const auto position = value.find("position");
    if (position == value.end() || !position->is_array() || position->size() != 3)
        return std::nullopt;
    // The outer size was checked above, so the index reads here stay inside the array. Numbers are
    // copied as they came, with no range check.
    const TJson& pair = (*position)[0];
    if (!pair.is_array() || pair.size() != 2 || !Is_json_number(pair[0]) || !Is_json_number(pair[1]))
        return std::nullopt;
    if (!Is_json_number((*position)[1]) || !Is_json_number((*position)[2]))
        return std::nullopt;

    // The game's own order: playerID, userName, avatar, position, inventory, assets.
    TJson out = TJson::object();
    out["playerID"] = *id;
    if (const auto name = value.find("userName"); name != value.end()) {
        if (!Is_short_string(*name, Max_text_bytes))
            return std::nullopt;
        out["userName"] = *name;
    }
    if (const auto avatar = value.find("avatar"); avatar != value.end()) {
        auto rebuilt = Rebuilt_avatar(*avatar);
        if (!rebuilt)
            return std::nullopt;
        out["avatar"] = std::move(*rebuilt);
    }
    out["position"] = TJson::array({TJson::array({pair[0], pair[1]}), (*position)[1], (*position)[2]});
    if (const auto inventory = value.find("inventory"); inventory != value.end()) {
        auto rebuilt = Rebuilt_inventory(*inventory);
        if (!rebuilt)
            return std::nullopt;
        out["inventory"] = std::move(*rebuilt);
    }
    if (value.contains("assets"))
        out["assets"] = nullptr;
    // The size is measured last, on the written form, because parts that each pass can be too much
    // together. Eight slots with full texts take 8 * (64 + 64 + 256) = 3072 bytes before the other
    // texts, member names and quotes are counted.
    if (Json_bytes(out).size() > Max_player_bytes)
        return std::nullopt;
    return out;
}

bool Is_player_object(const TJson& value)
{
    // This does the full rebuild and discards it, so it agrees with Rebuilt_player by
    // construction. Code that needs the object should call Rebuilt_player once instead.
    return Rebuilt_player(value).has_value();
}

QString Without_bidi_controls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Other control characters stay in; Clean_name is the stricter of the two.
        if (!Is_bidi_control(c.unicode()))
            out += c;
    }
    return out;
}

QString Clean_name(const QString& name, qsizetype maxLength)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Besides the bidirectional controls this drops the ASCII controls, DEL and the range 128
        // to 159. It runs before trimming, so that blanks behind a dropped character are trimmed
        // as well.
        if (Is_bidi_control(u) || u < 32 || (u >= 127 && u < 160))
            continue;
        out += c;
    }
    out = out.trimmed();
    if (out.size() > maxLength) {
        qsizetype cut = maxLength;
        // Lengths count UTF-16 units. With a limit of 40 and a surrogate pair at indexes 39 and
        // 40, the cut moves back to 39 and the whole pair goes.
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        // Trimmed again, since the cut may leave a blank at the end. The result can be empty.
        out = out.left(cut).trimmed();
    }
    return out;
}

QString Address_key(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    // Writing both forms alike gives a peer the same key whether it is seen through an IPv4 or an
    // IPv6 socket.
    return v4 ? QHostAddress(ip).toString() : address.toString();
}

bool Is_area_name(const std::string& name)
{
    return name == "Lounge" || name == "Activity" || name == "Void";
}

bool Is_int32(const TJson& value)
{
    // Unsigned comes first for the same reason as in Is_colour: 18446744073709551615 read as
    // signed would be -1 and pass. 2147483647 is accepted, 2147483648 is not, and neither is the
    // float 3.0.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX;
    }
    return false;
}

bool Is_user_name(const QString& name)
{
    if (name.size() > 40)
        return false;
    for (const QChar c : name) {
        // Other_Control also covers 128 to 159. The bidirectional controls belong to another
        // category and pass here, as does an empty name; Clean_name is what removes such controls
        // for display.
        if (c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace sfserver
