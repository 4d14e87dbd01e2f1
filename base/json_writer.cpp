/*
 * Turns a JSON tree into text by appending to a single std::string that is passed down the
 * recursion. Append_value picks the form by type and calls itself for array elements and object
 * members, while strings and keys go through Append_string, which decodes UTF-8 and escapes each
 * code point. Qt and Latin-1 text can skip the decoding and be escaped unit by unit, with the same
 * result. The byte array and QString forms are conversions of what Json_text returns.
 */
#include "base/json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char Hex_digits[] = "0123456789ABCDEF";

void Append_unit_escape(std::string& out, unsigned unit)
{
    out += "\\u";
    out += Hex_digits[(unit >> 12) & 0xF];
    out += Hex_digits[(unit >> 8) & 0xF];
    out += Hex_digits[(unit >> 4) & 0xF];
    out += Hex_digits[unit & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as U+FFFD, one byte each.
char32_t Next_code_point(const std::string& s, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        // The bounds test comes first, so a sequence cut off by the end of the string is not read
        // past it. Only the lead byte is consumed on failure: in C3 41 the C3 gives U+FFFD and the
        // 41 is then read again as "A".
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Smallest code point that needs each number of extra bytes. It rejects overlong forms: C0 AF
    // would decode to 0x2F, below 0x80, so both bytes end up as U+FFFD.
    static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

void Append_string(std::string& out, const std::string& s)
{
    out += '"';
    // No increment here: Next_code_point moves i forward by at least one byte, even on bad input.
    // The continue in each case below goes on with this loop, past the general escaping after the
    // switch.
    for (size_t i = 0; i < s.size();) {
        const char32_t cp = Next_code_point(s, i);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '/': out += "\\/"; continue;
        case 8: out += "\\b"; continue;
        case 9: out += "\\t"; continue;
        case 10: out += "\\n"; continue;
        case 12: out += "\\f"; continue;
        case 13: out += "\\r"; continue;
        default: break;
        }
        if (cp >= 32 && cp <= 127) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            Append_unit_escape(out, cp);
        } else {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and
            // lower ten bits DE00.
            const char32_t v = cp - 0x10000;
            Append_unit_escape(out, 0xD800 + (v >> 10));
            Append_unit_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

void Append_value(std::string& out, const TJson& v)
{
    switch (v.type()) {
    case TJson::value_t::null: out += "null"; break;
    case TJson::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case TJson::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    // Kept apart from the signed case, so that values above the int64 range keep their sign and
    // digits.
    case TJson::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case TJson::value_t::number_float: out += Json_float_text(v.get<double>()); break;
    case TJson::value_t::string: Append_string(out, v.get_ref<const std::string&>()); break;
    case TJson::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += ',';
            first = false;
            Append_value(out, e);
        }
        out += ']';
        break;
    }
    case TJson::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            Append_string(out, it.key());
            out += ':';
            Append_value(out, it.value());
        }
        out += '}';
        break;
    }
    case TJson::value_t::binary:
    // Neither has a JSON form; null keeps the surrounding text valid.
    case TJson::value_t::discarded: out += "null"; break;
    }
}

} // namespace

std::string Json_float_text(double value)
{
    if (!std::isfinite(value))
        return "0"; // JSON has no spelling for these; they never come from game values
    // Also catches negative zero, which the format below would print as "-0".
    if (value == 0)
        return "0";
    char buf[64];
    // Whole values get no decimal point, so 2.0 is written as 2 and reads back as an integer. From
    // 1E15 upwards the exponent form takes over.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    std::string text = buf;
    // "1.5E-06" -> "1.5E-6"; "1E+20" -> "1E20"
    const size_t e = text.find('E');
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            negative = exponent[0] == '-';
            exponent.erase(0, 1);
        }
        // Stops at the last digit, so the exponent is never left empty.
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    return text;
}

namespace {

// One code point below U+10000 of a string, escaped as Append_string escapes it.
void Append_code_unit(std::string& out, char16_t cp)
{
    // These cases and the range below must stay in step with Append_string, or the same text would
    // come out differently depending on which function wrote it.
    switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '/': out += "\\/"; return;
    case 8: out += "\\b"; return;
    case 9: out += "\\t"; return;
    case 10: out += "\\n"; return;
    case 12: out += "\\f"; return;
    case 13: out += "\\r"; return;
    default: break;
    }
    if (cp >= 32 && cp <= 127)
        out += static_cast<char>(cp);
    else
        Append_unit_escape(out, cp);
}

} // namespace

void Json_append_string(std::string& out, QStringView text)
{
    // A pair of surrogates is written as its two units, as the code point's escape is; text
    // with any surrogate takes the way through UTF-8, which decides what a lone one becomes.
    for (const QChar c : text)
        if (c.isSurrogate()) {
            const QByteArray utf8 = text.toUtf8();
            Append_string(out, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
            return;
        }
    out += '"';
    for (const QChar c : text)
        Append_code_unit(out, c.unicode());
    out += '"';
}

void Json_append_latin1_string(std::string& out, QLatin1String text)
{
    out += '"';
    // Latin-1 bytes equal their code points. Where char is signed, E9 without the cast would widen
    // to FFE9 instead of 00E9.
    for (const char c : text)
        Append_code_unit(out, static_cast<unsigned char>(c));
    out += '"';
}

std::string Json_string_literal(const std::string& utf8)
{
    std::string out;
    Append_string(out, utf8);
    return out;
}

std::string Json_text(const TJson& value)
{
    std::string out;
    Append_value(out, value);
    return out;
}

QByteArray Json_bytes(const TJson& value)
{
    const std::string text = Json_text(value);
    // QByteArray copies the characters, so the local string may go.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString Json_qstring(const TJson& value)
{
    return QString::fromLatin1(Json_bytes(value)); // the text is pure ASCII
}
