// Reading side of the object JSON conversion: JSON text is parsed within fixed bounds, and
// plain objects are filled from JSON members matched to their fields by name without regard
// to case. Each class of the game writes and reads its own members with these helpers.
#pragma once

#include "base/json_writer.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// The deepest nesting of arrays and objects accepted in any JSON text the game reads. The
// game's own messages nest five levels at most.
inline constexpr int Json_max_depth = 128;

// Parses JSON text. False (and out untouched) for text that is not well-formed JSON, that is
// not valid UTF-8, or that nests deeper than Json_max_depth.
bool Json_parse(std::string_view utf8, TJson& out);
bool Json_parse(const QString& text, TJson& out);

// Empties a document from the leaves up, so that freeing it costs no more than its nodes: the
// JSON library's own teardown moves every level's children into a list of its own first.
// The document is null afterwards. Documents that Json_parse made are at most
// Json_max_depth deep, which bounds the recursion.
void Json_release(TJson& document);

// The value at a dotted path exactly as it is written in a JSON text: a number keeps its own
// spelling ("1.0", "2e3", "-0.0"), which a parsed document no longer holds. Empty when the
// text is not JSON or nothing is at the path; where a member repeats, the text of the value
// Json_parse keeps.
std::string Json_text_at_path(std::string_view utf8, std::string_view path);

// Text conversions between the JSON library's UTF-8 strings and Qt strings.
inline QString Json_to_qstring(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string Json_from_qstring(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Whether a member name read from JSON names the given field: equal without regard to ASCII
// case, or equal to the field name without its leading "F" ("items" names "FItems").
bool Json_member_matches(std::string_view member, std::string_view field);

// Raises the conversion error for a member whose value cannot be read into its field.
[[noreturn]] void Json_conversion_error(std::string_view member, std::string_view detail = {});

// Field readers. null clears the field (empty text, 0, false). Numbers and strings for a
// number field are parsed as decimal text; text that does not parse gives 0. Any other kind
// of value is a conversion error naming the member.
QString Json_read_string(const TJson& value, std::string_view member);
std::int32_t Json_read_int32(const TJson& value, std::string_view member);
// A 32-bit field written signed but holding unsigned bits (colours): both spellings are read.
std::uint32_t Json_read_uint32_bits(const TJson& value, std::string_view member);
std::int64_t Json_read_int64(const TJson& value, std::string_view member);
float Json_read_float(const TJson& value, std::string_view member);
bool Json_read_bool(const TJson& value, std::string_view member);
// The same readers' checks alone, for a value that is read only to see that it can be: each
// raises what reading the value would raise, and reads nothing.
void Json_check_string(const TJson& value, std::string_view member);
// For the number readers (int32, uint32 bits, int64, float): they accept the same values.
void Json_check_number(const TJson& value, std::string_view member);
// A record or fixed array: the value must be an array of at least `count` elements.
const TJson& Json_record_array(const TJson& value, std::string_view member, size_t count);

// A single-precision float as the writer puts it down (57.35f -> 57.3499984741211).
inline TJson Json_float(float value) { return TJson(static_cast<double>(value)); }
