// The one writer of outgoing JSON: members in insertion order, no whitespace, integers plain,
// floats in general form with at most 15 significant digits, and strings escaped so that the
// text is pure ASCII ("/" as "\/", other characters outside 32..127 as "\uXXXX" with
// upper-case hexadecimal digits, one escape per UTF-16 code unit).
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <string>

using TJson = nlohmann::ordered_json;

// Compact text of a JSON value.
std::string Json_text(const TJson& value);
QByteArray Json_bytes(const TJson& value);
QString Json_qstring(const TJson& value);

// A number as the writer puts it down: 12, -65536, 57.3499984741211, 1E-6.
std::string Json_float_text(double value);
// A string literal, quotes included.
std::string Json_string_literal(const std::string& utf8);

// The same pieces appended to a text, for writers that put a fixed form down without building
// a document first. A string from Qt text or from single-byte (Latin-1) characters is written
// as the UTF-8 of that text would be.
void Json_append_string(std::string& out, QStringView text);
void Json_append_latin1_string(std::string& out, QLatin1String text);
