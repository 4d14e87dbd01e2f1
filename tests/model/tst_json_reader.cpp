// The JSON reader: strict RFC 8259 reading, checked case by case against the JSON library's
// own parser, plus the bounds the game adds (nesting depth, objects with very many members).
#include "model/game_json_objects.h"

#include <QtTest>

// The tests share no state: each hands Json_parse its own text and its own target value.
class TestJsonReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameAsLibrary_data();
    void sameAsLibrary();
    void integersStayExact();
    void repeatedMembersKeepFirstPlace();
    void nestingIsBounded();
    void manyMembersReadInOnePass();
};

void TestJsonReader::sameAsLibrary_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // The valid flag is the verdict expected of both parsers. The text is a QByteArray because it
    // carries its own length and may hold bytes that are not valid UTF-8.
    const auto row = [](const char* name, QByteArray text, bool valid) { QTest::newRow(name) << text << valid; };
    row("object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true);
    row("blanks everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", true);
    row("empty containers", R"([{},[],""])", true);
    row("scalar at top", "42", true);
    row("escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude80"])", true);
    row("raw UTF-8", "[\"caf\xC3\xA9 \xF0\x9F\x9A\x80 \xE2\x82\xAC\"]", true);
    // JSON forbids raw control characters only below 0x20, so 0x7F may stand unescaped in a
    // string.
    row("raw DEL", "[\"\x7F\"]", true);
    row("numbers", "[0,-0,1.5,-2.25e3,1E2,1e-2,0.000001,123456789012345678,-9223372036854775808,18446744073709551615]", true);
    // One step past each end of the 64-bit ranges. This is still valid JSON, so the numbers are
    // read as floating point instead of being refused.
    row("beyond 64 bits", "[18446744073709551616,-9223372036854775809]", true);
    // A number too small for a double becomes zero and is accepted, whereas 1e400 further down is
    // too large and is refused.
    row("underflow", "[1e-400,-1e-400]", true);
    row("duplicate member", R"({"a":1,"b":2,"a":3})", true);
    row("overflow", "[1e400]", false);
    row("leading zero", "[01]", false);
    row("bare point", "[1.]", false);
    row("point first", "[.5]", false);
    row("plus sign", "[+1]", false);
    row("lone minus", "[-]", false);
    row("exponent without digits", "[1e]", false);
    row("hex number", "[0x10]", false);
    row("NaN", "[NaN]", false);
    row("trailing comma in array", "[1,]", false);
    row("trailing comma in object", R"({"a":1,})", false);
    row("single quotes", "['a']", false);
    row("unquoted key", "{a:1}", false);
    row("two documents", "{}{}", false);
    row("truncated", R"({"a":[1,2)", false);
    row("raw control character", "[\"a\x01\"]", false);
    row("raw tab", "[\"a\tb\"]", false);
    row("unknown escape", R"(["\x41"])", false);
    row("short unicode escape", R"(["\u12"])", false);
    row("lone high surrogate", R"(["\ud800"])", false);
    row("lone low surrogate", R"(["\udc00x"])", false);
    row("high surrogate then letter", R"(["\ud800\u0041"])", false);
    // C0 AF spells the slash in two bytes where one is enough, which UTF-8 forbids.
    row("overlong slash", "[\"\xC0\xAF\"]", false);
    // These three bytes would decode to U+D800, a surrogate, which has no place in UTF-8.
    row("encoded surrogate", "[\"\xED\xA0\x80\"]", false);
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    row("beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false);
    row("cut sequence", "[\"\xE2\x82\"]", false);
    row("stray continuation byte", "[\"\x80\"]", false);
    row("literal misspelt", "[nul]", false);
    row("comment", "[1]//x", false);
    row("empty text", "", false);
    row("only blanks", "  \n", false);
    row("NUL byte after the document", QByteArray("[1]\0", 4), false); // the library stops reading at a NUL
}

void TestJsonReader::sameAsLibrary()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    // Starts with a value that no row produces, so a failed parse that wrote to its target would
    // show.
    TJson ours = TJson::array({"untouched"});
    QCOMPARE(Json_parse(view, ours), valid);
    // The last argument turns exceptions off: invalid text gives a discarded value instead.
    const TJson library = TJson::parse(view.begin(), view.end(), nullptr, false);
    if (QByteArrayView(text).indexOf('\0') < 0)
        QCOMPARE(!library.is_discarded(), valid);
    if (valid) {
        // The text is compared as well as the value, because the library treats 1 and 1.0 as equal
        // while their dumps differ.
        QCOMPARE(ours.dump(), library.dump());
        QCOMPARE(ours, library);
    } else {
        QCOMPARE(ours, TJson::array({"untouched"})); // left as it was
    }
}

// A double could not hold these limits: 9223372036854775807 would round to 9223372036854775808.
// The last number is 2^63, one past the signed maximum, so it has to come out unsigned.
void TestJsonReader::integersStayExact()
{
    TJson v;
    QVERIFY(Json_parse(std::string_view("[9223372036854775807,-9223372036854775808,18446744073709551615,9223372036854775808]"), v));
    QVERIFY(v[0].is_number_integer());
    QCOMPARE(v[0].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    QCOMPARE(v[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    QVERIFY(v[2].is_number_unsigned());
    QCOMPARE(v[2].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    QVERIFY(v[3].is_number_unsigned());
    // The spelling decides the kind of number: 1.0 is a float although its value is whole.
    QVERIFY(Json_parse(std::string_view("1.0"), v));
    QVERIFY(v.is_number_float());
}

void TestJsonReader::repeatedMembersKeepFirstPlace()
{
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The loop has left a trailing comma, so these members continue the list. Of the three only z
    // is new, which makes 40 + 1 = 41. The repeats change the values of k3 and k30 but not their
    // positions.
    text += "\"k3\":\"again\",\"k30\":\"again\",\"z\":1}";
    TJson v;
    QVERIFY(Json_parse(text, v));
    QCOMPARE(int(v.size()), 41);
    QCOMPARE(v.begin().key(), std::string("k0"));
    QCOMPARE(v["k3"], TJson("again"));
    QCOMPARE(v["k30"], TJson("again"));
    QCOMPARE(std::next(v.begin(), 3).key(), std::string("k3"));
    QCOMPARE(std::prev(v.end()).key(), std::string("z"));
    QCOMPARE(v, TJson::parse(text));
}

// Depth is counted over arrays and objects alike. Exactly Json_max_depth levels are accepted and
// one more is refused.
void TestJsonReader::nestingIsBounded()
{
    TJson v;
    const std::string at_limit = std::string(Json_max_depth, '[') + std::string(Json_max_depth, ']');
    QVERIFY(Json_parse(at_limit, v));
    const std::string past = std::string(Json_max_depth + 1, '[') + std::string(Json_max_depth + 1, ']');
    QVERIFY(!Json_parse(past, v));
    const std::string objects = std::string(Json_max_depth + 1, '{');
    QVERIFY(!Json_parse(objects, v));
    std::string mixed;
    // Two million unclosed levels, an object and an array per round. A reader that recursed
    // without a bound would exhaust the stack here instead of returning false.
    for (int i = 0; i < 1000000; ++i)
        mixed += "{\"a\":[";
    QVERIFY(!Json_parse(mixed, v));
}

void TestJsonReader::manyMembersReadInOnePass()
{
    // About 10 MB of members: read in linear time (a hang would end the test by its time-out).
    std::string text = "{\"cmdType\":\"Nope\"";
    for (int i = 0; i < 700000; ++i)
        text += ",\"member" + std::to_string(i) + "\":1";
    text += ",\"member5\":2}";
    TJson v;
    QVERIFY(Json_parse(text, v));
    // cmdType and the 700000 numbered members make 700001. The repeated member5 only replaces its
    // value.
    QCOMPARE(int(v.size()), 700001);
    QCOMPARE(v["member5"].get<int>(), 2);
    QCOMPARE(v["member699999"].get<int>(), 1);
}

QTEST_MAIN(TestJsonReader)
#include "tst_json_reader.moc"
