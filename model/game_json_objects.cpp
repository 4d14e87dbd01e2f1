/*
 * Turns JSON text into a TJson document and converts single values of it into the types the game
 * holds. Parsing runs through TJson_reader, whose methods descend into nested values while sharing
 * one cursor: on success each leaves it just past what it consumed, and a false travels straight
 * up and ends the read. The same reader can also note the raw text of one member named by a dotted
 * path. The Json_read_ functions then take a parsed value leniently, turning null and unusable
 * number text into zero or an empty string, while a value of an unfit kind raises TGameError
 * through Json_conversion_error.
 */
#include "model/game_json_objects.h"

#include "base/game_errors.h"

#include <charconv>
#include <unordered_map>
#include <cmath>
#include <limits>

namespace {

// A strict JSON reader (RFC 8259) that builds the document directly. It reads in one pass,
// keeps member order, keeps integers exact in 64 bits (signed, or unsigned above the signed
// range; larger ones become floating point), rejects numbers beyond double range, invalid
// UTF-8, lone surrogate escapes and nesting deeper than Json_max_depth. A member repeated in
// an object keeps its first place and takes the last value. Large objects are indexed, so a
// message with very many members costs linear time.
class TJson_reader {
public:
    // Holds pointers into the text, not a copy, so the text must outlive the reader and what
    // Watched_text returns.
    explicit TJson_reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Also note where the value at a dotted path is written, for Watched_text after reading.
    void Watch_path(std::string_view path)
    {
        // Splits the path at its dots: "a.b" gives the parts "a" and "b". The parts are views, so
        // the path must stay alive until reading is done. A second call would append to the parts
        // of the first.
        for (;;) {
            const size_t dot = path.find('.');
            watched_parts_.push_back(path.substr(0, dot));
            if (dot == std::string_view::npos)
                break;
            path.remove_prefix(dot + 1);
        }
    }
    // The text of the watched value as written; empty when there was none.
    std::string_view Watched_text() const { return watched_; }

    bool Read_document(TJson& out)
    {
        Skip_blanks();
        // 0 says the root is on the watched path with no part used yet; -1 switches watching off
        // for the whole read.
        if (!Read_value(out, 0, watched_parts_.empty() ? -1 : 0))
            return false;
        Skip_blanks();
        // One value is the whole document: leftover text such as the second number in "1 2" makes
        // the read fail.
        return p_ == end_;
    }

private:
    void Skip_blanks()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // A mismatch or the end of the text leaves the cursor in place, so callers can also use this
    // to try for an optional character.
    bool Take(char c)
    {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool Take_word(std::string_view word)
    {
        // The length is compared first so that the view never reaches past the end. What follows
        // the word is not looked at here: in "truex" the caller stops at the "x", where it expects
        // a comma, a closing bracket or the end.
        if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // matched: how many parts of the watched path lead to this value, or -1 when it is off
    // that path.
    bool Read_value(TJson& out, int depth, int matched = -1)
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        // Depth grows here for containers alone; scalars add nothing. Arrays are not given the
        // matched count, so a watched path leads through objects and nothing inside an array can
        // match.
        case '{': return Read_object(out, depth + 1, matched);
        case '[': return Read_array(out, depth + 1);
        case '"': {
            std::string text;
            if (!Read_string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            if (!Take_word("true"))
                return false;
            out = true;
            return true;
        case 'f':
            if (!Take_word("false"))
                return false;
            out = false;
            return true;
        case 'n':
            if (!Take_word("null"))
                return false;
            out = nullptr;
            return true;
        default: return Read_number(out);
        }
    }

    bool Read_object(TJson& out, int depth, int matched)
    {
        // Checked before the members are read, which bounds the recursion and so the stack use.
        // The outermost container has depth 1, so Json_max_depth nested containers still pass.
        if (depth > Json_max_depth)
            return false;
        ++p_; // '{'
        // Members are written straight into the vector behind the object, past the object's own
        // key lookup, so the loop below has to keep the keys unique itself.
        out = TJson::object();
        // The object's storage, a vector of members in order.
        auto& members = static_cast<std::vector<std::pair<const std::string, TJson>>&>(*out.get_ptr<TJson::object_t*>());
        // Stays empty while the object has fewer than 16 members; an empty index also means "not
        // built yet" further down.
        std::unordered_map<std::string_view, size_t> index; // made once the object grows large
        Skip_blanks();
        if (Take('}'))
            return true;
        members.reserve(8);
        for (;;) {
            Skip_blanks();
            // A member must start with a quote even after a comma, so the trailing comma in
            // {"a":1,} is refused.
            if (p_ == end_ || *p_ != '"')
                return false;
            std::string key;
            if (!Read_string(key))
                return false;
            Skip_blanks();
            if (!Take(':'))
                return false;
            Skip_blanks();
            int child = -1;
            // With the path "a.b" the root has matched 0, its member "a" passes on 1, and "b"
            // inside that gets 2. This equals the number of parts, so the text of "b" is the one
            // noted.
            if (matched >= 0 && static_cast<size_t>(matched) < watched_parts_.size() && key == watched_parts_[matched])
                child = matched + 1;
            // Taken after the blanks were skipped, so the noted text begins at the value's first
            // character and ends right behind its last.
            const char* value_start = p_;
            TJson value;
            if (!Read_value(value, depth, child))
                return false;
            // A repeated member takes the new value, so the last text written for the
            // watched path is the one the document keeps.
            if (child == static_cast<int>(watched_parts_.size()))
                watched_ = std::string_view(value_start, static_cast<size_t>(p_ - value_start));
            // A repeated member keeps its first place and takes the new value.
            size_t found = members.size();
            // For a few members a plain scan finds a repeat without the cost of hashing.
            if (members.size() < 16) {
                for (size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) {
                        found = i;
                        break;
                    }
            } else {
                // Built once, when a member is read while 16 are already stored; from then on it
                // is kept in step below.
                if (index.empty())
                    for (size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].first, i);
                const auto it = index.find(key);
                if (it != index.end())
                    found = it->second;
            }
            // found still equal to the member count means the key is new.
            if (found < members.size()) {
                members[found].second = std::move(value);
            } else {
                // The index holds views of the keys: re-index after the storage moves.
                const bool moves = members.size() == members.capacity();
                // Growing the vector puts the keys at new addresses, which would leave the views
                // in the index dangling. That is why the capacity was compared before this line,
                // and why the index takes its view from the stored key and not from the moved-out
                // local.
                members.emplace_back(std::move(key), std::move(value));
                if (!index.empty()) {
                    if (moves) {
                        index.clear();
                        for (size_t i = 0; i < members.size(); ++i)
                            index.emplace(members[i].first, i);
                    } else {
                        // The storage stayed where it was, so the older views still hold and one
                        // entry is enough.
                        index.emplace(members.back().first, members.size() - 1);
                    }
                }
            }
            Skip_blanks();
            if (Take(','))
                continue;
            // Without a comma only the closing brace may follow; the end of the text fails here
            // too.
            return Take('}');
        }
    }

    bool Read_array(TJson& out, int depth)
    {
        if (depth > Json_max_depth)
            return false;
        ++p_; // '['
        out = TJson::array();
        auto& elements = *out.get_ptr<TJson::array_t*>();
        Skip_blanks();
        if (Take(']'))
            return true;
        elements.reserve(4);
        for (;;) {
            Skip_blanks();
            // The element is built in its final place. The nested read touches no other element of
            // this vector, so the reference from back() stays valid. For "[1,]" the read of "]" as
            // a value fails, which refuses the trailing comma.
            elements.emplace_back();
            if (!Read_value(elements.back(), depth))
                return false;
            Skip_blanks();
            if (Take(','))
                continue;
            return Take(']');
        }
    }

    static int Hex_value(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool Read_hex4(unsigned& unit)
    {
        // Fewer than four characters left is a failure, and the cursor moves only after all four
        // proved to be hex digits.
        if (end_ - p_ < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = Hex_value(p_[i]);
            if (v < 0)
                return false;
            // Each digit shifts the earlier ones up by four bits: "20AC" goes through 0x2, 0x20
            // and 0x20A to 0x20AC.
            unit = (unit << 4) | static_cast<unsigned>(v);
        }
        p_ += 4;
        return true;
    }

    static void Append_utf8(std::string& out, char32_t cp)
    {
        // The size of the code point picks one to four bytes: U+20AC takes three, 0xE2 0x82 0xAC.
        // Read_string has already refused lone surrogates, and the largest surrogate pair gives
        // 0x10FFFF, so four bytes are enough.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes at p_ (RFC 3629).
    bool Copy_utf8_sequence(std::string& out)
    {
        // Does no bounds check of its own. b(0) relies on the caller having seen a byte at the
        // cursor; further bytes may be read only after the length test below.
        const auto b = [&](int k) { return static_cast<unsigned char>(p_[k]); };
        const unsigned char b0 = b(0);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        // 0xC0 and 0xC1 are left out because they could only start overlong forms. The narrowed
        // second byte does the same after 0xE0 and 0xF0, keeps surrogates out after 0xED, and
        // keeps values above U+10FFFF out after 0xF4.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0)
                low = 0xA0;
            else if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                low = 0x90;
            else if (b0 == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length test must stand first: it stops the evaluation before b(1) could read past
        // the end.
        if (end_ - p_ < length || b(1) < low || b(1) > high)
            return false;
        for (int k = 2; k < length; ++k)
            if ((b(k) & 0xC0) != 0x80)
                return false;
        out.append(p_, static_cast<size_t>(length));
        p_ += length;
        return true;
    }

    bool Read_string(std::string& out)
    {
        ++p_; // opening quote
        for (;;) {
            // Copy the plain run at once.
            const char* run = p_;
            // Stops at a quote, a backslash, a control character or a non-ASCII byte, the cases
            // that need handling of their own.
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++p_;
            }
            out.append(run, static_cast<size_t>(p_ - run));
            // The text ended before the closing quote.
            if (p_ == end_)
                return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false; // control characters must be escaped
            if (c >= 0x80) {
                if (!Copy_utf8_sequence(out))
                    return false;
                continue;
            }
            // An escape.
            ++p_;
            if (p_ == end_)
                return false;
            const char e = *p_++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned unit = 0;
                if (!Read_hex4(unit))
                    return false;
                char32_t cp = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned second = 0;
                    if (!Take('\\') || !Take('u') || !Read_hex4(second) || second < 0xDC00 || second > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                Append_utf8(out, cp);
                break;
            }
            default: return false;
            }
        }
    }

    // Walks over the number by the JSON grammar first and converts the checked span afterwards,
    // since from_chars alone accepts forms JSON does not. Any character that starts no other value
    // also lands here and fails for want of a digit.
    bool Read_number(TJson& out)
    {
        const char* start = p_;
        const auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
        Take('-');
        if (!digit())
            return false;
        // A leading zero stands alone: in "012" the number ends after "0" and the caller then
        // fails on the "1".
        if (*p_ == '0')
            ++p_;
        else
            while (digit())
                ++p_;
        bool is_integer = true;
        if (Take('.')) {
            is_integer = false;
            if (!digit())
                return false;
            while (digit())
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_integer = false;
            ++p_;
            // At most one sign is taken, so "1e+-5" fails at the digit test.
            if (!Take('+'))
                Take('-');
            if (!digit())
                return false;
            while (digit())
                ++p_;
        }
        if (is_integer) {
            if (*start == '-') {
                std::int64_t v = 0;
                const auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    // Values that fit are stored as signed, so the unsigned kind appears just for
                    // the upper half: 9223372036854775807 is signed, 9223372036854775808 unsigned,
                    // and 18446744073709551616 falls through to double.
                    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        out = static_cast<std::int64_t>(v);
                    else
                        out = v;
                    return true;
                }
            }
            // Too large for 64 bits: read as a floating-point number.
        }
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ptr != p_)
            return false;
        // from_chars reports the same error for too large and too small, so the text itself has to
        // tell them apart: 1e400 has magnitude 401 and is refused, 1e-400 has -399 and becomes
        // zero with its sign kept.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small reads as zero; too large is no number the game can hold.
            if (Decimal_magnitude(start, p_) > 0)
                return false;
            d = *start == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || !std::isfinite(d)) {
            return false;
        }
        out = d;
        return true;
    }

    // Roughly the power of ten of a well-formed number's first significant digit: above 0
    // for numbers of magnitude 1 and more.
    static long Decimal_magnitude(const char* p, const char* end)
    {
        // Counts integer digits from the first nonzero one, or takes one off for each zero leading
        // the fraction, then adds the exponent: "123.4e5" gives 3 + 5 = 8 and "0.001" gives -2.
        if (*p == '-')
            ++p;
        long magnitude = 0;
        bool significant = false;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            significant = significant || *p != '0';
            if (significant)
                ++magnitude;
        }
        if (p != end && *p == '.') {
            for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
                if (significant)
                    break;
                if (*p != '0')
                    significant = true;
                else
                    --magnitude;
            }
            // Skips the rest of the fraction so that the exponent, if there is one, is next.
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            long exponent = 0;
            // The cap keeps an exponent of very many digits from overflowing the long.
            for (; p != end && *p >= '0' && *p <= '9'; ++p)
                exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude;
    }

    const char* p_;
    const char* end_;
    // Empty when no path is watched.
    std::vector<std::string_view> watched_parts_;
    // A view into the text being read.
    std::string_view watched_;
};

// Folds A to Z and nothing else, independent of the locale; bytes of non-ASCII characters have to
// match exactly.
char Lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same_without_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower_ascii(a[i]) != Lower_ascii(b[i]))
            return false;
    return true;
}

// A decimal integer: optional sign, then digits only, within the range of T.
template <class T>
bool Parse_decimal(std::string_view text, T& out)
{
    if (text.empty())
        return false;
    size_t start = 0;
    // from_chars does not accept a leading plus, so it is stepped over here.
    if (text[0] == '+')
        start = 1;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first == last || *first == '+')
        return false;
    T value{};
    const auto result = std::from_chars(first, last, value, 10);
    // Stopping short of the end refuses text such as "12a", and a number outside the range of T
    // fails as well. out is written only on success.
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    out = value;
    return true;
}

bool Parse_float(std::string_view text, double& out)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The text of an integer value as it was received.
std::string Integer_text(const TJson& value)
{
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    return std::to_string(value.get<std::int64_t>());
}

// Sends numbers through their decimal text so that numbers and strings share one range check. Read
// as a 32-bit integer, 42 and "42" both give 42, while 3000000000, "abc" and 1e3 give 0. A
// boolean, array or object raises an error.
template <class T>
T Read_integer(const TJson& value, std::string_view member)
{
    T result = 0;
    switch (value.type()) {
    case TJson::value_t::null: return 0;
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned: return Parse_decimal(Integer_text(value), result) ? result : 0;
    case TJson::value_t::number_float: return 0; // a fraction or exponent is no decimal integer
    case TJson::value_t::string: return Parse_decimal(value.get_ref<const std::string&>(), result) ? result : 0;
    default: Json_conversion_error(member);
    }
}

} // namespace

bool Json_parse(std::string_view utf8, TJson& out)
{
    // Parsed into a local first, so out keeps its old content when the text is refused.
    TJson parsed;
    if (!TJson_reader(utf8).Read_document(parsed))
        return false;
    out = std::move(parsed);
    return true;
}

// Works from the innermost containers outwards: when a container is cleared, the ones inside it
// are already null. The recursion goes as deep as the document is nested. The document itself ends
// up null and can be used again.
void Json_release(TJson& document)
{
    if (document.is_array()) {
        auto& elements = *document.get_ptr<TJson::array_t*>();
        for (TJson& element : elements)
            if (element.is_structured())
                Json_release(element);
        elements.clear();
    } else if (document.is_object()) {
        auto& members = *document.get_ptr<TJson::object_t*>();
        for (auto& member : members)
            if (member.second.is_structured())
                Json_release(member.second);
        members.clear();
    }
    document = nullptr;
}

// Gives a member's exact spelling, which a parsed number would lose: for {"a":{"b":1.50}} and the
// path "a.b" it returns "1.50". The whole text must be valid JSON; an invalid text and an absent
// path both give an empty string.
std::string Json_text_at_path(std::string_view utf8, std::string_view path)
{
    TJson_reader reader(utf8);
    reader.Watch_path(path);
    TJson ignored;
    if (!reader.Read_document(ignored))
        return std::string();
    return std::string(reader.Watched_text());
}

bool Json_parse(const QString& text, TJson& out)
{
    // Needs a name of its own because the view passed on points into it.
    const QByteArray bytes = text.toUtf8();
    return Json_parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), out);
}

bool Json_member_matches(std::string_view member, std::string_view field)
{
    if (Same_without_case(member, field))
        return true;
    // The field may carry one extra leading F: the member "name" matches the field "FName". It
    // does not work the other way round, so the member "FName" does not match the field "name".
    return field.size() == member.size() + 1 && (field[0] == 'F' || field[0] == 'f')
        && Same_without_case(member, field.substr(1));
}

// Always throws. The switches in this code rely on that: their default branches call it and return
// nothing.
void Json_conversion_error(std::string_view member, std::string_view detail)
{
    QString message = QStringLiteral("Conversion error: cannot read the JSON member \"%1\"")
                          .arg(QString::fromUtf8(member.data(), static_cast<qsizetype>(member.size())));
    // Formatted separately and then appended, so a "%1" within the member name is not taken for a
    // placeholder.
    if (!detail.empty())
        message += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size())));
    throw TGameError(message);
}

// Scalars of every kind become text, with null giving a null QString; arrays and objects raise an
// error.
QString Json_read_string(const TJson& value, std::string_view member)
{
    switch (value.type()) {
    case TJson::value_t::null: return QString();
    case TJson::value_t::string: return Json_to_qstring(value.get_ref<const std::string&>());
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned: return QString::fromStdString(Integer_text(value));
    case TJson::value_t::number_float: return QString::fromStdString(Json_float_text(value.get<double>()));
    case TJson::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default: Json_conversion_error(member);
    }
}

std::int32_t Json_read_int32(const TJson& value, std::string_view member)
{
    return Read_integer<std::int32_t>(value, member);
}

std::uint32_t Json_read_uint32_bits(const TJson& value, std::string_view member)
{
    // Read in 64 bits so that both ways of writing the same 32 bits are accepted: -1 and
    // 4294967295 both give 0xFFFFFFFF. 4294967296 fits neither range and gives 0.
    const std::int64_t wide = Read_integer<std::int64_t>(value, member);
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return static_cast<std::uint32_t>(wide);
}

std::int64_t Json_read_int64(const TJson& value, std::string_view member)
{
    // An unsigned value above the signed 64-bit range does not fit and reads as 0.
    return Read_integer<std::int64_t>(value, member);
}

float Json_read_float(const TJson& value, std::string_view member)
{
    double d = 0;
    switch (value.type()) {
    case TJson::value_t::null: return 0;
    case TJson::value_t::number_integer: d = static_cast<double>(value.get<std::int64_t>()); break;
    case TJson::value_t::number_unsigned: d = static_cast<double>(value.get<std::uint64_t>()); break;
    case TJson::value_t::number_float: d = value.get<double>(); break;
    case TJson::value_t::string:
        if (!Parse_float(value.get_ref<const std::string&>(), d))
            return 0;
        break;
    default: Json_conversion_error(member);
    }
    // A value no single-precision float can hold reads as 0, like text that does not parse.
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return 0;
    // The range test has to come before this cast, since converting a double outside the range of
    // float is undefined behaviour.
    return static_cast<float>(d);
}

// Stricter than the other readers: numbers and strings, even "true", raise an error.
bool Json_read_bool(const TJson& value, std::string_view member)
{
    switch (value.type()) {
    case TJson::value_t::null: return false;
    case TJson::value_t::boolean: return value.get<bool>();
    default: Json_conversion_error(member);
    }
}

// Accepts the same kinds as Json_read_string and raises the same error for the rest without
// converting anything. A change to one has to be made in the other.
void Json_check_string(const TJson& value, std::string_view member)
{
    switch (value.type()) {
    case TJson::value_t::null:
    case TJson::value_t::string:
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
    case TJson::value_t::boolean: return;
    default: Json_conversion_error(member);
    }
}

// The counterpart for the integer and float readers. Text passes whatever it says, because those
// readers turn unparsable text into 0 and do not raise; a boolean is refused.
void Json_check_number(const TJson& value, std::string_view member)
{
    switch (value.type()) {
    case TJson::value_t::null:
    case TJson::value_t::string:
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float: return;
    default: Json_conversion_error(member);
    }
}

// Guarantees that indices 0 to count - 1 exist, so callers can index without further tests. Extra
// elements are accepted, and null raises an error like any other non-array. The result is the
// argument itself, not a copy, and lives no longer than it.
const TJson& Json_record_array(const TJson& value, std::string_view member, size_t count)
{
    if (!value.is_array())
        Json_conversion_error(member);
    if (value.size() < count)
        Json_conversion_error(member, "too few elements");
    return value;
}
