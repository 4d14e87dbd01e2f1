#include "server/server_protocol.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace sfserver {

namespace {

constexpr int Token_prefix_length = 15;
constexpr int Token_max_length = 256;
const QString Token_alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-/*_");

bool Is_json_number(const TJson& v)
{
    return v.is_number_integer() || v.is_number_unsigned() || v.is_number_float();
}

bool Is_short_string(const TJson& v, size_t maxBytes)
{
    return v.is_string() && v.get_ref<const std::string&>().size() <= maxBytes;
}

} // namespace

// ---- Login token ----------------------------------------------------------------------------

bool Is_device_id(const QString& text)
{
    static const QRegularExpression guid(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return text.size() == 36 && guid.match(text).hasMatch();
}

std::optional<TLoginToken> Decode_login_token(QString token)
{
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
    if (!decoded || decoded.decoded.toBase64() != encodedBytes)
        return std::nullopt; // not canonical standard Base64
    const QString text = QString::fromUtf8(decoded.decoded);
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    TLoginToken result{text.left(at), text.mid(at + 1)};
    if (result.platform != QLatin1String("WINDOWS") && result.platform != QLatin1String("ANDROID"))
        return std::nullopt;
    if (!Is_device_id(result.deviceId))
        return std::nullopt;
    return result;
}

QByteArray Device_key(const QString& deviceId)
{
    return QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// ---- Wallets --------------------------------------------------------------------------------

bool Is_wallet(const QString& text)
{
    if (text.size() < 8 || text.size() > 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!ok)
            return false;
    }
    return true;
}

QString Random_hex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString New_dev_wallet()
{
    return QStringLiteral("0x") + Random_hex(20);
}

// ---- HTTP helpers ---------------------------------------------------------------------------

std::optional<QString> Query_value(const QByteArray& rawQuery, const QByteArray& key)
{
    for (const QByteArray& pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        if (QByteArray::fromPercentEncoding(name) != key)
            continue;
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
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq)));
        const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        if (!result.contains(name))
            result.insert(name, value);
    }
    return result;
}

QString Html_escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default:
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

bool Is_player_object(const TJson& value)
{
    if (!value.is_object())
        return false;
    const auto id = value.find("playerID");
    if (id == value.end() || !Is_short_string(*id, 64) || id->get_ref<const std::string&>().empty())
        return false;
    const auto position = value.find("position");
    if (position == value.end() || !position->is_array() || position->size() != 3)
        return false;
    const TJson& pair = (*position)[0];
    if (!pair.is_array() || pair.size() != 2 || !Is_json_number(pair[0]) || !Is_json_number(pair[1]))
        return false;
    if (!Is_json_number((*position)[1]) || !Is_json_number((*position)[2]))
        return false;
    if (const auto name = value.find("userName"); name != value.end() && !Is_short_string(*name, 64 * 4))
        return false;
    if (const auto avatar = value.find("avatar"); avatar != value.end() && !avatar->is_object() && !avatar->is_null())
        return false;
    if (const auto inv = value.find("inventory"); inv != value.end() && !inv->is_object() && !inv->is_null())
        return false;
    return true;
}

bool Is_area_name(const std::string& name)
{
    return name == "Lounge" || name == "Activity" || name == "Void";
}

bool Is_int32(const TJson& value)
{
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
        if (c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace sfserver
