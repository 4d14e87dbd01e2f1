// Reading messages and the handlers, driven straight through Handle_message.
#include "game_fixture.h"

#include "model/game_json_objects.h"

#include <QLocale>
#include <QtTest>

#include <limits>

namespace {
// The hex letters are upper case on purpose: tests below pass Other_id.toLower() to show that
// identifiers are compared letter for letter, so the lower-case form names a different player.
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
const QString Third_id = QStringLiteral("ABCDEF01-1111-2222-3333-444455556666");

// Puts `data` in as raw JSON, so the caller passes a complete value such as an object, [] or 5.
// Both markers are filled by one arg call, so a percent marker inside `data` is not filled a
// second time.
QString Envelope(const QString& type, const QString& data)
{
    return QStringLiteral("{\"cmdType\":\"%1\",\"data\":%2}").arg(type, data);
}

// The texts go in unescaped, so a caller can hand over JSON escapes, such as the two halves of a
// surrogate pair, and have the game's parser decode them. A quote or a backslash meant as text has
// to arrive already escaped.
QString Chat(const QString& sender, const QString& name, const QString& msg, qint64 stamp)
{
    // The three texts are filled in one pass and the stamp in a second one. A percent marker with
    // a digit inside a text would be taken for the stamp's place, so the texts must not hold one.
    return Envelope(QStringLiteral("NewChatMessage"),
                    QStringLiteral("{\"senderID\":\"%1\",\"senderName\":\"%2\",\"msg\":\"%3\",\"stamp\":%4}")
                        .arg(sender, name, msg)
                        .arg(stamp));
}
} // namespace

// Lets a TPointF travel through a test data column and QFETCH, which store values as QVariant. It
// has to stand at global scope and before the first addColumn<TPointF>.
Q_DECLARE_METATYPE(TPointF)

class TestProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set once for the whole run, so that code which formats or reads with the default locale
    // behaves the same whatever the machine's own settings are.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Qt Test calls init and cleanup around each data row, not just around each test function. The
    // tests lean on this: several begin by checking that a frame such as FrameProfile or FrameJobs
    // does not exist yet.
    void init() { Game_state_up(); }
    void cleanup() { Game_state_down(); }

    // A slot ending in _data fills the table for the slot of the same name without the ending;
    // renaming one of a pair without the other cuts the rows off from their test. This first group
    // calls the reading functions directly, and the groups below go through Handle_message.
    void packageType_data();
    void packageType();
    void valueAtPath_data();
    void valueAtPath();
    void dataObjectTextKeepsOrderAndContent();
    void chatMessageObject();
    void chatTime_data();
    void chatTime();

    void chatLineAndBubble();
    void chatWithoutChatLogDoesNothing();
    void positionOfOwnPlayerChangesNothing();
    void positionAddsThenMoves();
    void reportAboutListedPlayer_data();
    void reportAboutListedPlayer();
    void movingToArea_data();
    void movingToArea();
    void playersInLounge();
    void userLoginIgnoredUnlessOurs_data();
    void userLoginIgnoredUnlessOurs();
    void userLoginStoresCookie();
    void userDataWithoutProfile();
    void userDataLargestCredit();
    void userDataWithProfileOpen();
    void updateUserCredit();
    void creditWrittenAsInteger_data();
    void creditWrittenAsInteger();
    void jobList();
    void clientOnlyTypesIgnored_data();
    void clientOnlyTypesIgnored();

    // These rows must all leave the game as it was; badInput checks the same untouched state after
    // each of them, whatever the error.
    void badInput_data();
    void badInput();
    void invalidUtf8InsideText();
};

// Pairs message texts with the package number they must give. Whatever keeps the text from being
// parsed shows up as a missing cmdType, while a cmdType that is read but not known gives its own
// error.
void TestProtocol::packageType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");     // 0: an error is expected
    QTest::addColumn<QString>("error");
    // The order matters: the name at index n - 1 must belong to the TPackageType with value n.
    // JobList stands eleventh, which is the 11 the rows below expect, so a type inserted in the
    // middle shifts the numbers here too.
    const char* names[] = {"NewChatMessage", "LoungePlayerPosition", "CookieLogin", "UserLogin", "UserLoginSubscription",
                           "UserData", "ChangeUsername", "UpdateUserCredit", "PlayerMovingToArea", "PlayersInLounge",
                           "JobList", "JobListSubscription", "JobAcceptance", "JobCompleted"};
    for (int n = 1; n <= 14; ++n)
        QTest::addRow("%s", names[n - 1]) << QStringLiteral("{\"cmdType\":\"%1\"}").arg(QLatin1String(names[n - 1])) << n << QString();
    QTest::newRow("spaced, cmdType last") << QStringLiteral(" { \"data\" : 1 ,\n \"cmdType\" : \"JobList\" } ") << 11 << QString();
    QTest::newRow("escaped letters") << QStringLiteral("{\"cmdType\":\"\\u004AobList\"}") << 11 << QString();
    QTest::newRow("lower case") << QStringLiteral("{\"cmdType\":\"joblist\"}") << 0 << QStringLiteral("Unknown package type");
    // 11 is the number of JobList, but a number is read as the text "11" and looked up as a name,
    // so it does not select the type.
    QTest::newRow("number") << QStringLiteral("{\"cmdType\":11}") << 0 << QStringLiteral("Unknown package type");
    QTest::newRow("empty name") << QStringLiteral("{\"cmdType\":\"\"}") << 0 << QStringLiteral("Unknown package type");
    QTest::newRow("not JSON") << QStringLiteral("hello") << 0 << QStringLiteral("Path not found: cmdType");
    QTest::newRow("no cmdType") << QStringLiteral("{\"data\":{}}") << 0 << QStringLiteral("Path not found: cmdType");
    // Only a cmdType at the top level counts; one deeper in the message is not searched for.
    QTest::newRow("nested cmdType only") << QStringLiteral("{\"data\":{\"cmdType\":\"JobList\"}}") << 0 << QStringLiteral("Path not found: cmdType");
    QTest::newRow("array") << QStringLiteral("[{\"cmdType\":\"JobList\"}]") << 0 << QStringLiteral("Path not found: cmdType");
    QTest::newRow("object cmdType") << QStringLiteral("{\"cmdType\":{}}") << 0
                                    << QStringLiteral("Conversion error: the value at cmdType is neither a string nor a number");
}

// `got` starts at 0 and keeps that value when Package_type fails, which is why the error rows
// expect type 0.
void TestProtocol::packageType()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, error);
    int got = 0;
    QCOMPARE(Error_of([&] { got = Package_type(text); }), error);
    QCOMPARE(got, type);
    // The way back: the name of the number found must equal the cmdType in the message. For the
    // escaped row both sides are the decoded "JobList".
    if (type)
        QCOMPARE(Package_type_name(static_cast<TPackageType>(type)), Json_value_at_path(text, QStringLiteral("cmdType")));
}

// Json_value_at_path returns strings decoded and numbers as the characters of the message. The
// credit rules further down depend on that, because 1.0 must still be recognisable as something
// other than an integer when it is converted.
void TestProtocol::valueAtPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    const QString credit_number = QStringLiteral("{\"data\":{\"Credit\":1500}}");
    QTest::newRow("number") << credit_number << "data.Credit" << "1500" << QString();
    QTest::newRow("same credit as string") << QStringLiteral("{\"data\":{\"Credit\":\"1500\"}}") << "data.Credit" << "1500" << QString();
    // A double cannot hold this value exactly, so the row fails if the number passes through
    // floating point on its way to the text.
    QTest::newRow("largest 64-bit") << QStringLiteral("{\"data\":{\"Credit\":9223372036854775807}}") << "data.Credit"
                                    << "9223372036854775807" << QString();
    QTest::newRow("smallest 64-bit") << QStringLiteral("{\"data\":{\"Credit\":-9223372036854775808}}") << "data.Credit"
                                     << "-9223372036854775808" << QString();
    QTest::newRow("fraction") << QStringLiteral("{\"a\":1.5}") << "a" << "1.5" << QString();
    // A number is given as it is written, never rewritten into a form that passes for an integer.
    QTest::newRow("whole number with a point") << QStringLiteral("{\"data\":{\"Credit\":1.0}}") << "data.Credit" << "1.0" << QString();
    QTest::newRow("exponent") << QStringLiteral("{\"data\":{\"Credit\":2e3}}") << "data.Credit" << "2e3" << QString();
    QTest::newRow("signed upper-case exponent") << QStringLiteral("{\"data\":{\"Credit\":1E+3}}") << "data.Credit" << "1E+3" << QString();
    QTest::newRow("negative zero") << QStringLiteral("{\"data\" : { \"Credit\" : -0.0 } }") << "data.Credit" << "-0.0" << QString();
    QTest::newRow("past 64 bits keeps its digits") << QStringLiteral("{\"a\":123456789012345678901234567890}") << "a"
                                                  << "123456789012345678901234567890" << QString();
    // Three credits compete here: 1.0 in the first data, 3.0 in an unrelated array and 2.50 in the
    // second data. The last data member wins, and its text must come back with the trailing zero,
    // so the lookup of the written digits has to follow the same choice as the parser.
    QTest::newRow("repeated member gives the kept value's text")
        << QStringLiteral("{\"data\":{\"Credit\":1.0},\"x\":[{\"Credit\":3.0}],\"data\":{\"Credit\":2.50}}") << "data.Credit"
        << "2.50" << QString();
    QTest::newRow("integer beside a fraction") << QStringLiteral("{\"a\":0.5,\"b\":2000}") << "b" << "2000" << QString();
    QTest::newRow("escaped text") << QStringLiteral("{\"a\":\"caf\\u00e9 \\/ \\\"x\\\"\"}") << "a"
                                  << QStringLiteral("café / \"x\"") << QString();
    // Both members are called destination; a path of one name must find the outer "Lounge", not
    // the "Void" inside data.
    QTest::newRow("top-level destination") << QStringLiteral("{\"destination\":\"Lounge\",\"data\":{\"destination\":\"Void\"}}")
                                           << "destination" << "Lounge" << QString();
    QTest::newRow("missing") << credit_number << "data.Wallet" << QString() << QStringLiteral("Path not found: data.Wallet");
    // A path steps through objects only. An array on the way ends the search, even when its first
    // element holds the wanted member.
    QTest::newRow("through a non-object") << QStringLiteral("{\"data\":[{\"Credit\":1}]}") << "data.Credit" << QString()
                                          << QStringLiteral("Path not found: data.Credit");
    // Paths are strict about letter case, unlike the record readers, which accept "MSG" for msg
    // and "PLAYERid" for playerID.
    QTest::newRow("member names keep their case") << QStringLiteral("{\"data\":{\"credit\":1}}") << "data.Credit" << QString()
                                                  << QStringLiteral("Path not found: data.Credit");
    // A null is found but cannot be turned into text, so it gives the conversion error and not the
    // one for a missing path.
    QTest::newRow("null") << QStringLiteral("{\"a\":null}") << "a" << QString()
                          << QStringLiteral("Conversion error: the value at a is neither a string nor a number");
    QTest::newRow("boolean") << QStringLiteral("{\"a\":true}") << "a" << QString()
                             << QStringLiteral("Conversion error: the value at a is neither a string nor a number");
    QTest::newRow("object") << QStringLiteral("{\"a\":{}}") << "a" << QString()
                            << QStringLiteral("Conversion error: the value at a is neither a string nor a number");
}

// On an error `got` stays an empty string, the value the error rows list, so the two comparisons
// together also show that no partial text is handed out.
void TestProtocol::valueAtPath()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QString got;
    QCOMPARE(Error_of([&] { got = Json_value_at_path(text, path); }), error);
    QCOMPARE(got, value);
}

// The data is written out again without its spaces, but with members in the order they came in (z
// before a, not sorted) and with 64-bit integers digit for digit.
void TestProtocol::dataObjectTextKeepsOrderAndContent()
{
    QCOMPARE(Data_object_text(QStringLiteral("{\"cmdType\":\"X\",\"data\":{\"a\":1}}")), QStringLiteral("{\"a\":1}"));
    QCOMPARE(Data_object_text(QStringLiteral("{ \"data\" : { \"z\" : 1 , \"a\" : [ 2 , {\"m\":null,\"b\":true} ] , \"big\" : "
                                             "9223372036854775807 } }")),
             QStringLiteral("{\"z\":1,\"a\":[2,{\"m\":null,\"b\":true}],\"big\":9223372036854775807}"));
    // Two different failures: an object that lacks data, and a message that is no object at all.
    QCOMPARE(Error_of([] { Data_object_text(QStringLiteral("{\"cmdType\":\"X\"}")); }), QStringLiteral("Path not found: data"));
    QCOMPARE(Error_of([] { Data_object_text(QStringLiteral("[1]")); }), QStringLiteral("The message is not a JSON object"));
    QCOMPARE(Data_array(QStringLiteral("{\"data\":[3,1,2]}")).dump(), std::string("[3,1,2]"));
}

// The chat reader is lenient inside an object and strict about being given one. Member names match
// in any letter case, unknown members are skipped, and missing ones leave an empty text or a stamp
// of 0.
void TestProtocol::chatMessageObject()
{
    const TPackedMessage m = Chat_message_from_json(
        QStringLiteral("{\"extra\":[1],\"senderName\":\"Ann\",\"MSG\":\"hi\",\"senderID\":\"X\",\"stamp\":-5}"));
    QCOMPARE(m.senderID, QStringLiteral("X"));
    QCOMPARE(m.senderName, QStringLiteral("Ann"));
    QCOMPARE(m.msg, QStringLiteral("hi"));
    QCOMPARE(m.stamp, qint64(-5));
    const TPackedMessage missing = Chat_message_from_json(QStringLiteral("{\"msg\":\"x\"}"));
    QCOMPARE(missing.stamp, qint64(0));
    QVERIFY(missing.senderName.isEmpty());
    // A stamp may come as text: "12" is read as 12, while "soon" becomes 0 without an error.
    // Credits are stricter, where such a text is refused.
    QCOMPARE(Chat_message_from_json(QStringLiteral("{\"stamp\":\"12\"}")).stamp, qint64(12));
    QCOMPARE(Chat_message_from_json(QStringLiteral("{\"stamp\":\"soon\"}")).stamp, qint64(0));
    // Valid JSON of another kind, an empty text and a cut-off object end in the same error, so a
    // caller cannot tell broken JSON from the wrong kind of value.
    for (const char* bad : {"null", "", "[]", "\"text\"", "{\"msg\":"})
        QCOMPARE(Error_of([&] { Chat_message_from_json(QString::fromLatin1(bad)); }),
                 QStringLiteral("Conversion error: a chat message must be a JSON object"));
}

// The stamp counts seconds and the text is the time of day in UTC: the remainder after whole days
// of 86400 seconds, brought into the range 0 to 86399 for negative stamps too.
void TestProtocol::chatTime_data()
{
    QTest::addColumn<qint64>("stamp");
    QTest::addColumn<QString>("time");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    // 1700000000 is 19675 whole days plus 80000 seconds, and 80000 is 22 hours, 13 minutes and 20
    // seconds.
    QTest::newRow("an afternoon") << qint64(1700000000) << "22:13:20";
    // One second before the epoch is the last second of the day before, so the remainder must wrap
    // to 86399 and not come out as -1.
    QTest::newRow("before 1970") << qint64(-1) << "23:59:59";
    // The two ends of the 64-bit range lie far beyond ordinary calendar years. The remainder is
    // 55807 seconds for the largest stamp and 30592 for the smallest, which a calculation that
    // overflows would miss.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "15:30:07";
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "08:29:52";
}

void TestProtocol::chatTime()
{
    QFETCH(qint64, stamp);
    QFETCH(QString, time);
    QCOMPARE(Chat_time_text(stamp), time);
}

// Follows a chat through its two outputs, the log line and the bubble on the sender's avatar. The
// line is written in each case here; the bubble needs both an open lounge and an avatar with the
// sender's identifier.
void TestProtocol::chatLineAndBubble()
{
    Handle_message(Chat(Other_id, QStringLiteral("Bob"), QStringLiteral("hello there"), 0));
    QCOMPARE(Chat_lines(), QStringList{QStringLiteral("00:00:00 Bob hello there")});
    QVERIFY(!FrameLounge); // a chat while the lounge was never opened adds the line only

    TFrameLounge::MakeFrame();
    Players->AddPlayerToLounge(*TPlayerData::LoadFromJSON(Player_json(Other_id, QStringLiteral("Bob"), 5, 6)));
    // The message carries the two surrogate halves as JSON escapes, and the log and the bubble
    // must show the one character they form. The stamp 3661 is one hour, one minute and one
    // second.
    Handle_message(Chat(Other_id, QStringLiteral("Bob"), QStringLiteral("\\ud83d\\udc4d"), 3661));
    QCOMPARE(Chat_lines().last(), QStringLiteral("01:01:01 Bob \U0001F44D"));
    QCOMPARE(FrameLounge->Avatar_of(Other_id)->bubbleText(), QStringLiteral("\U0001F44D"));
    // A sender without a circle: the line only.
    Handle_message(Chat(Third_id, QStringLiteral("Cy"), QStringLiteral("<b>x</b>"), 60));
    // The tags must appear in the log line as typed, not be taken as formatting. Bob's bubble is
    // checked next, since a chat from someone else must not replace it.
    QCOMPARE(Chat_lines().last(), QStringLiteral("00:01:00 Cy <b>x</b>"));
    QCOMPARE(FrameLounge->Avatar_of(Other_id)->bubbleText(), QStringLiteral("\U0001F44D"));
}

void TestProtocol::chatWithoutChatLogDoesNothing()
{
    // Releasing the chat frame also clears ChatMemo, which is the state this test is about; the
    // chat handler must cope with it being null.
    TFrameChat::ReleaseFrame();
    QVERIFY(!ChatMemo);
    Handle_message(Chat(Other_id, QStringLiteral("Bob"), QStringLiteral("hi"), 0));
    // Nothing is read when there is no log, so even a malformed chat goes unnoticed.
    Handle_message(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":5}"));
    QCOMPARE(ErrorReport()->count(), 0);
}

// The server may report the player's own position back. The report must neither move the own
// avatar nor put the own player in the lounge list.
void TestProtocol::positionOfOwnPlayerChangesNothing()
{
    TFrameLounge::MakeFrame();
    const TPointF own_before = FrameLounge->Avatar_of(Players->CurrentPlayer->PlayerID)->Position();
    Handle_message(Envelope(QStringLiteral("LoungePlayerPosition"),
                            Player_json(Players->CurrentPlayer->PlayerID, QStringLiteral("Me"), 190, 190)));
    // The own player has an avatar in the frame but no entry in this list. Counts in the tests
    // below therefore differ by one: one listed player means two avatars.
    QVERIFY(Players->GetLoungePlayers().isEmpty());
    QCOMPARE(FrameLounge->Avatars.size(), 1);
    QCOMPARE(FrameLounge->Avatar_of(Players->CurrentPlayer->PlayerID)->Position(), own_before);
}

// The first report about an unknown identifier creates the list entry and the avatar; a later one
// only moves them. The second report changes name and colour as well, to show that those are not
// taken over.
void TestProtocol::positionAddsThenMoves()
{
    TFrameLounge::MakeFrame();
    Handle_message(Envelope(QStringLiteral("LoungePlayerPosition"), Player_json(Other_id, QStringLiteral("Bob"), 10, 20)));
    Handle_message(Envelope(QStringLiteral("LoungePlayerPosition"),
                            Player_json(Other_id, QStringLiteral("Robert"), 57.35f, 21, 0xFFFF0000)));
    QCOMPARE(FrameLounge->Avatars.size(), 2);
    TLoungeAvatar* avatar = FrameLounge->Avatar_of(Other_id);
    QVERIFY(avatar);
    QCOMPARE(avatar->Position(), (TPointF{57.35f, 21}));
    // Name and colour are taken when the circle is made; the registry keeps the first data.
    QCOMPARE(avatar->userName(), QStringLiteral("Bob"));
    // This is the colour that came with the first report, which passed none of its own to
    // Player_json, and not the 0xFFFF0000 of the second.
    QCOMPARE(avatar->color(), 0xFF0000FFu);
    QCOMPARE(Players->GetLoungePlayers().size(), 1);
    QCOMPARE(Players->GetLoungePlayers().first()->UserName, QStringLiteral("Bob"));
}

// Reports about a player already listed move the stored player and its avatar; they are
// read by the same rules as any player record, and a record that cannot be read moves nothing.
void TestProtocol::reportAboutListedPlayer_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    QTest::addColumn<TPointF>("position"); // of the listed player afterwards
    // Must stay equal to the position in the first report that reportAboutListedPlayer sends, or
    // the rows expecting no movement would fail.
    const TPointF unmoved{1, 2};
    // The same player record can arrive in two kinds of message. Rows are spread over both
    // wrappers, because each path has to follow the same reading rules.
    const auto position = [](const QString& data) { return Envelope(QStringLiteral("LoungePlayerPosition"), data); };
    const auto lounge_list = [](const QString& data) { return Envelope(QStringLiteral("PlayersInLounge"), QLatin1Char('[') + data + QLatin1Char(']')); };

    QTest::newRow("position report") << position(Player_json(Other_id, QStringLiteral("Robert"), 57.35f, 21, 0xFFFF0000)) << QString()
                                     << TPointF{57.35f, 21};
    QTest::newRow("in the lounge list") << lounge_list(Player_json(Other_id, QStringLiteral("Robert"), 30, 40)) << QString() << TPointF{30, 40};
    // The position is an array of a pair followed by x and y. The pair [0,0] is read but not used,
    // so the player lands at 7, 8.5. The member names are matched in any letter case.
    QTest::newRow("names in other letters") << position(QStringLiteral("{\"PLAYERid\":\"%1\",\"Position\":[[0,0],7,8.5],\"AVATAR\":{\"Color\":1}}").arg(Other_id))
                                            << QString() << TPointF{7, 8.5f};
    // playerID and PLAYERID are the same member to the reader, so the later one replaces "nobody"
    // and the report is about the listed player.
    QTest::newRow("repeated member, last wins") << position(QStringLiteral("{\"playerID\":\"nobody\",\"position\":[[0,0],3,4],\"PLAYERID\":\"%1\"}").arg(Other_id))
                                                << QString() << TPointF{3, 4};
    // Coordinates may be texts: "2.5" is read as 2.5, and the unreadable "x" becomes 0 instead of
    // failing the record. The pair [9,9] must be present but has no effect.
    QTest::newRow("position as text, pair only read first") << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[9,9],\"2.5\",\"x\"]}").arg(Other_id))
                                                            << QString() << TPointF{2.5f, 0};
    // A null or missing position is not "no change": the record reads with 0, 0 and the player is
    // moved there.
    QTest::newRow("position null") << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":null}").arg(Other_id)) << QString() << TPointF{0, 0};
    QTest::newRow("without position") << position(QStringLiteral("{\"playerID\":\"%1\"}").arg(Other_id)) << QString() << TPointF{0, 0};
    // The position here is good and stands before the unreadable member. The player still must not
    // move, so the whole record has to be read before anything of it is applied.
    QTest::newRow("name unreadable after the position")
        << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[5,5],5,5],\"userName\":{}}").arg(Other_id))
        << QStringLiteral("Conversion error: cannot read the JSON member \"userName\"") << unmoved;
    QTest::newRow("unknown item type")
        << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[5,5],5,5],\"inventory\":{\"items\":{\"items\":[[1,\"K\",{\"itemtype\":\"titGold\"}]]}}}")
                        .arg(Other_id))
        << QStringLiteral("Conversion error: cannot read the JSON member \"itemtype\" (unknown enumerator)") << unmoved;
    // The two items differ in number but share the key "K", and a repeated key makes the whole
    // player record fail.
    QTest::newRow("item key held twice")
        << lounge_list(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[5,5],5,5],\"inventory\":{\"items\":{\"items\":[[1,\"K\",{}],[2,\"K\",{}]]}}}")
                           .arg(Other_id))
        << QStringLiteral("Duplicates not allowed") << unmoved;
    QTest::newRow("avatar a text") << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[5,5],5,5],\"avatar\":\"red\"}").arg(Other_id))
                                   << QStringLiteral("Conversion error: cannot read the JSON member \"avatar\"") << unmoved;
    QTest::newRow("position too short") << position(QStringLiteral("{\"playerID\":\"%1\",\"position\":[[5,5],5]}").arg(Other_id))
                                        << QStringLiteral("Conversion error: cannot read the JSON member \"position\" (too few elements)") << unmoved;
    // Member names ignore letter case but identifiers do not. The lower-case identifier adds a
    // second player at 9, 9 and leaves Bob where he was.
    QTest::newRow("identifier in other letters is another player") << position(Player_json(Other_id.toLower(), QStringLiteral("Lower"), 9, 9))
                                                                   << QString() << unmoved;
}

// Lists Bob through a first report, sends the row's message and compares the stored player and the
// avatar with the same expected position, so the two cannot drift apart unnoticed.
void TestProtocol::reportAboutListedPlayer()
{
    QFETCH(QString, message);
    QFETCH(QString, error);
    QFETCH(TPointF, position);
    TFrameLounge::MakeFrame();
    Handle_message(Envelope(QStringLiteral("LoungePlayerPosition"), Player_json(Other_id, QStringLiteral("Bob"), 1, 2)));
    QCOMPARE(Error_of([&] { Handle_message(message); }), error);
    const QList<TPlayerData*> listed = Players->GetLoungePlayers();
    QVERIFY(!listed.isEmpty());
    // Bob was listed first and stays first, even in the row that adds another player behind him.
    QCOMPARE(listed.first()->PlayerID.Text(), Other_id);
    // The stored player keeps the first report's data but follows its position.
    QCOMPARE(listed.first()->UserName, QStringLiteral("Bob"));
    QCOMPARE(listed.first()->Avatar->Color, 0xFF0000FFu);
    QCOMPARE(listed.first()->Position, position);
    QCOMPARE(FrameLounge->Avatar_of(Other_id)->Position(), position);
    QCOMPARE(FrameLounge->Avatar_of(Other_id)->userName(), QStringLiteral("Bob"));
    // Another player only where the report named one.
    const bool other = QByteArray(QTest::currentDataTag()) == "identifier in other letters is another player";
    // The avatar count is one higher than the list because the own player has an avatar but is not
    // listed.
    QCOMPARE(listed.size(), other ? 2 : 1);
    QCOMPARE(FrameLounge->Avatars.size(), other ? 3 : 2);
    if (other)
        QCOMPARE(FrameLounge->Avatar_of(Other_id.toLower())->Position(), (TPointF{9, 9}));
}

// Only the exact text "Lounge" adds or keeps a player. The other destinations here, "lounge" in
// small letters included, take the player out, and removing someone who is not listed is no error.
void TestProtocol::movingToArea_data()
{
    QTest::addColumn<QString>("destination"); // "-" : member missing
    QTest::addColumn<bool>("listedBefore");
    QTest::addColumn<bool>("listedAfter");
    QTest::addColumn<QString>("error");
    QTest::newRow("Activity removes a listed player") << "Activity" << true << false << QString();
    QTest::newRow("Activity for an unlisted player") << "Activity" << false << false << QString();
    QTest::newRow("Void removes") << "Void" << true << false << QString();
    QTest::newRow("Lounge adds") << "Lounge" << false << true << QString();
    QTest::newRow("Lounge moves a listed player") << "Lounge" << true << true << QString();
    QTest::newRow("lounge in other letters removes") << "lounge" << true << false << QString();
    // Without a destination the message is refused before it changes anything, so the listed
    // player stays.
    QTest::newRow("destination missing") << "-" << true << true << QStringLiteral("Path not found: destination");
}

void TestProtocol::movingToArea()
{
    QFETCH(QString, destination);
    QFETCH(bool, listedBefore);
    QFETCH(bool, listedAfter);
    QFETCH(QString, error);
    TFrameLounge::MakeFrame();
    // Placed at 1, 2 while the message says 30, 40, so a move of an already listed player can be
    // told from no move.
    if (listedBefore)
        Players->AddPlayerToLounge(*TPlayerData::LoadFromJSON(Player_json(Other_id, QStringLiteral("Bob"), 1, 2)));
    // The destination sits beside data at the top level, not inside the player record. The "-" row
    // uses the plain envelope, which has no such member.
    const QString text = destination == QLatin1String("-")
        ? Envelope(QStringLiteral("PlayerMovingToArea"), Player_json(Other_id, QStringLiteral("Bob"), 30, 40))
        : QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"%1\",\"data\":%2}")
              .arg(destination, Player_json(Other_id, QStringLiteral("Bob"), 30, 40));
    QCOMPARE(Error_of([&] { Handle_message(text); }), error);
    // The list and the avatars must agree after each move; a player removed from one but left in
    // the other would leave a stray circle or a hidden entry.
    QCOMPARE(Players->PlayerAlreadyInLounge(Other_id), listedAfter);
    QCOMPARE(FrameLounge->Has_avatar(Other_id), listedAfter);
    // The row with the missing destination also ends with the player listed, but at the old
    // position, so rows with an error are left out of this check.
    if (listedAfter && error.isEmpty())
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->Position(), (TPointF{30, 40}));
    // The own player is never listed, whatever the destination.
    Handle_message(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"data\":%1}")
                       .arg(Player_json(Players->CurrentPlayer->PlayerID, QString(), 0, 0)));
    QVERIFY(!Players->PlayerAlreadyInLounge(Players->CurrentPlayer->PlayerID));
}

// No lounge frame is made in this test, so it also shows that the list of players is kept while
// the lounge is closed.
void TestProtocol::playersInLounge()
{
    Handle_message(Envelope(QStringLiteral("PlayersInLounge"), QStringLiteral("[]")));
    QVERIFY(Players->GetLoungePlayers().isEmpty());
    const QString list = QStringLiteral("[%1,%2,%3]")
                             .arg(Player_json(Other_id, QStringLiteral("Bob"), 1, 2),
                                  Player_json(Players->CurrentPlayer->PlayerID, QStringLiteral("Me"), 3, 4),
                                  Player_json(Third_id, QStringLiteral("Cy"), 5, 6));
    Handle_message(Envelope(QStringLiteral("PlayersInLounge"), list));
    const QList<TPlayerData*> listed = Players->GetLoungePlayers();
    // Three records were sent; the own player in the middle is passed over without stopping the
    // list, and the others keep their order.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0]->UserName, QStringLiteral("Bob"));
    QCOMPARE(listed[1]->UserName, QStringLiteral("Cy"));
    // A bad element stops the list there; the players before it stay.
    const QString bad = QStringLiteral("[%1,7,%2]").arg(Player_json(Third_id, QStringLiteral("Cy"), 50, 60),
                                                         Player_json(QStringLiteral("NEW"), QStringLiteral("Dee"), 1, 1));
    // Elements are applied one at a time. Cy, before the 7, is moved to 50, 60; the 7 raises the
    // error; Dee, after it, is not added, so the count stays at 2.
    QCOMPARE(Error_of([&] { Handle_message(Envelope(QStringLiteral("PlayersInLounge"), bad)); }),
             QStringLiteral("The input value is not a valid Object"));
    QCOMPARE(Players->GetLoungePlayers().size(), 2);
    QCOMPARE(Players->GetLoungePlayers()[1]->Position, (TPointF{50, 60}));
    // Players the list does not name stay listed.
    Handle_message(Envelope(QStringLiteral("PlayersInLounge"), QStringLiteral("[%1]").arg(Player_json(Other_id, "Bob", 9, 9))));
    QCOMPARE(Players->GetLoungePlayers().size(), 2);
}

// A login confirmation counts only when its DeviceID equals DeviceUniqueID exactly. The row with
// two empty identifiers matters most: they are equal, yet no sign-in was started, so equality
// alone must not be enough.
void TestProtocol::userLoginIgnoredUnlessOurs_data()
{
    QTest::addColumn<QString>("ours");  // DeviceUniqueID
    QTest::addColumn<QString>("theirs"); // data.DeviceID
    const QString id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    QTest::newRow("no sign-in started, empty id") << QString() << QString();
    QTest::newRow("no sign-in started") << QString() << id;
    QTest::newRow("other letter case") << id << id.toLower();
    QTest::newRow("another device") << id << QStringLiteral("11111111-8B86-D011-B42D-00C04FC964FF");
}

void TestProtocol::userLoginIgnoredUnlessOurs()
{
    QFETCH(QString, ours);
    QFETCH(QString, theirs);
    // Set directly, without making a login token, so the rows control exactly what the handler
    // compares against.
    DeviceUniqueID = ours;
    Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\",\"Wallet\":\"0xW\"}}").arg(theirs));
    QVERIFY(!QFile::exists(Settings_file_path()));
    QVERIFY(Cookie_device_id().isEmpty());
    QVERIFY(Chat_lines().isEmpty()); // no request was attempted
}

void TestProtocol::userLoginStoresCookie()
{
    const QString login_token = Make_login_token();
    QVERIFY(!login_token.isEmpty());
    // Read after the token is made: an empty identifier means that no sign-in was started, and a
    // confirmation would then be ignored.
    const QString id = DeviceUniqueID;
    Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"Wallet\":\"0xW\",\"DeviceID\":\"%1\"}}").arg(id));
    QCOMPARE(Cookie_device_id(), id);
    const QString cookie = Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QString());
    QCOMPARE(cookie.size(), 58);
    // The UserData request went to SendToServer, which found no server.
    QCOMPARE(Chat_lines(), QStringList{QStringLiteral("Cannot connect to server")});
    // A confirmation without its wallet is an error before anything is stored.
    QFile::remove(Settings_file_path());
    QCOMPARE(Error_of([&] {
                 Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\"}}").arg(id));
             }),
             QStringLiteral("Path not found: data.Wallet"));
    // The settings file was removed before the second confirmation, so an empty result here shows
    // that the failed message stored nothing. With the first cookie still on disk the check would
    // prove nothing.
    QVERIFY(Cookie_device_id().isEmpty());
}

namespace {
// The credit goes in as raw JSON, so a caller chooses between a number and a quoted text by
// passing the quotes along. The name goes in raw between quotes and may hold JSON escapes.
// AvatarData and Inventory are texts that happen to look like JSON and must be kept as texts.
QString User_data(const QString& credit, const QString& name = QStringLiteral("Ann"))
{
    return QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"0xA\\/b\",\"UserName\":\"%2\",\"Credit\":%1,"
                          "\"DiscordName\":\"ann#1\",\"AvatarData\":\"{}\",\"CreatedOn\":\"2023-01-02\",\"Inventory\":\"[]\"}}")
        .arg(credit, name);
}
} // namespace

// User data may arrive before the profile was opened. The handler then has to create the profile
// to fill its labels, but must leave it hidden and the home view in place.
void TestProtocol::userDataWithoutProfile()
{
    QVERIFY(!FrameProfile);
    Handle_message(User_data(QStringLiteral("1500")));
    QVERIFY(FrameProfile);
    QVERIFY(!FrameProfile->visible());
    QVERIFY(MainForm->homeLayoutVisible());
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 1500"));
    QCOMPARE(FrameProfile->creditLabelText(), QStringLiteral("1500"));
    // The message writes the slash in the wallet as an escape, so the label shows the decoded
    // text; LoggedIn.Wallet is checked for the same form below.
    QCOMPARE(FrameProfile->walletAddressLabelText(), QStringLiteral("0xA/b"));
    QCOMPARE(FrameProfile->usernameLabelText(), QStringLiteral("Ann"));
    QCOMPARE(FrameProfile->logoText(), QStringLiteral("A"));
    QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
    QVERIFY(!FrameProfile->loginIndicatorEnabled());
    QVERIFY(FrameProfile->loggedInMainRectangleVisible());
    QVERIFY(!FrameProfile->loggedOutMainRectangleVisible());
    QCOMPARE(Players->CurrentPlayer->UserName, QStringLiteral("Ann"));
    // The user data message is what marks the player as signed in; a credit update alone leaves
    // Status unset, as updateUserCredit checks.
    QVERIFY(LoggedIn.Status);
    QCOMPARE(LoggedIn.Wallet, QStringLiteral("0xA/b"));
    QCOMPARE(LoggedIn.Credits, qint64(1500));
    QCOMPARE(LoggedIn.DiscordName, QStringLiteral("ann#1"));
    QCOMPARE(LoggedIn.AvatarData, QStringLiteral("{}"));
    QCOMPARE(LoggedIn.CreatedOn, QStringLiteral("2023-01-02"));
    QCOMPARE(LoggedIn.Inventory, QStringLiteral("[]"));
}

// Sends the two ends of the 64-bit range, one as text and one as a bare number. Both must arrive
// exactly, so neither path may go through a double.
void TestProtocol::userDataLargestCredit()
{
    Handle_message(User_data(QStringLiteral("\"9223372036854775807\""), QString()));
    QCOMPARE(LoggedIn.Credits, std::numeric_limits<qint64>::max());
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 9223372036854775807"));
    QVERIFY(FrameProfile->logoText().isEmpty()); // an empty name leaves the logo letter alone
    Handle_message(User_data(QStringLiteral("-9223372036854775808")));
    QCOMPARE(LoggedIn.Credits, std::numeric_limits<qint64>::min());
}

// The counterpart of userDataWithoutProfile: with the profile already open it stays in view and
// the home view stays hidden, while the waiting indicator gives way to the signed-in panel.
void TestProtocol::userDataWithProfileOpen()
{
    TFrameProfile::MakeFrame();
    FrameProfile->Set_login_indicator_rectangle_visible(true); // a wallet sign-in is pending
    FrameProfile->Set_login_indicator_enabled(true);
    QVERIFY(FrameProfile->loggedOutMainRectangleVisible());
    // The escape keeps the message itself plain ASCII; the decoded name starts with É, so the logo
    // must take a whole character beyond ASCII.
    Handle_message(User_data(QStringLiteral("7"), QStringLiteral("\\u00C9mile")));
    QVERIFY(FrameProfile->visible());
    QVERIFY(!MainForm->homeLayoutVisible());
    QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
    QVERIFY(FrameProfile->loggedInMainRectangleVisible());
    QCOMPARE(FrameProfile->logoText(), QStringLiteral("É"));
}

// The first update comes while there is no profile frame and the second after one is made, so the
// handler has to update the main form in both cases and the profile label only when it exists.
void TestProtocol::updateUserCredit()
{
    Handle_message(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":-5}}"));
    QCOMPARE(LoggedIn.Credits, qint64(-5));
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: -5"));
    TFrameProfile::MakeFrame();
    // A leading plus is not allowed in a JSON number, so it can arrive only inside a text. The
    // labels show 1500 without it, because they are written from the converted number.
    Handle_message(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":\"+1500\"}}"));
    QCOMPARE(FrameProfile->creditLabelText(), QStringLiteral("1500"));
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: 1500"));
    QVERIFY(!LoggedIn.Status); // credits alone do not sign in
}

void TestProtocol::creditWrittenAsInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("credits");
    const auto update = [](const char* credit) {
        return QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(QLatin1String(credit));
    };
    QTest::newRow("update, integer") << update("2000") << qint64(2000);
    // -0 is an integer and becomes 0. Written with a point, as -0.0, the same value is refused;
    // badInput has that row.
    QTest::newRow("update, negative zero integer") << update("-0") << qint64(0);
    QTest::newRow("update, largest") << update("9223372036854775807") << std::numeric_limits<qint64>::max();
    QTest::newRow("user data, integer") << User_data(QStringLiteral("2000")) << qint64(2000);
    QTest::newRow("user data, integer text") << User_data(QStringLiteral("\"2000\"")) << qint64(2000);
    QTest::newRow("user data, smallest") << User_data(QStringLiteral("-9223372036854775808")) << std::numeric_limits<qint64>::min();
}

void TestProtocol::creditWrittenAsInteger()
{
    QFETCH(QString, text);
    QFETCH(qint64, credits);
    // Starts from 100, a value none of the rows ends on, so a message that was silently dropped
    // cannot pass.
    Handle_message(User_data(QStringLiteral("100")));
    QCOMPARE(Error_of([&] { Handle_message(text); }), QString());
    QCOMPARE(LoggedIn.Credits, credits);
    QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: %1").arg(credits));
}

// A job list is kept only once the board exists; one that comes earlier is dropped without
// creating the frame, unlike user data, which creates the profile.
void TestProtocol::jobList()
{
    const QString list = QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[{\"jobID\":\"1\",\"gameType\":\"TMG_Delivery\","
                                        "\"currency\":\"credits\",\"reward\":\"10\"}]}");
    Handle_message(list);
    QVERIFY(!FrameJobs); // dropped before the board was first opened
    TFrameJobs::MakeFrame();
    Handle_message(list);
    // The board stores the whole message, envelope included, and not just the array under data.
    QCOMPARE(FrameJobs->JsonJobsList, list);
    QVERIFY(FrameJobs->Subscribed);
}

// These are known type names, so they must not raise the unknown type error, but a message of such
// a type coming from the server has no effect.
void TestProtocol::clientOnlyTypesIgnored_data()
{
    QTest::addColumn<QString>("type");
    for (const char* t : {"CookieLogin", "UserLoginSubscription", "ChangeUsername", "JobListSubscription", "JobAcceptance", "JobCompleted"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestProtocol::clientOnlyTypesIgnored()
{
    QFETCH(QString, type);
    // The data is a bare 5, which a handler expecting an object would refuse; an empty error shows
    // that it is not looked at.
    QCOMPARE(Error_of([&] { Handle_message(QStringLiteral("{\"cmdType\":\"%1\",\"data\":5}").arg(type)); }), QString());
    QVERIFY(Chat_lines().isEmpty());
}

// Lists messages that must fail with a given error and change nothing. Many carry values that
// differ from the starting state, such as the name "Zed" or a credit of 1, so that a message
// applied halfway would be noticed.
void TestProtocol::badInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString not_object = QStringLiteral("The input value is not a valid Object");
    QTest::newRow("not JSON") << "hello" << "Path not found: cmdType";
    QTest::newRow("truncated") << "{\"cmdType\":\"UserData\",\"data\":{" << "Path not found: cmdType";
    QTest::newRow("bare string") << "\"UserData\"" << "Path not found: cmdType";
    QTest::newRow("unknown type") << "{\"cmdType\":\"Hello\"}" << "Unknown package type";
    QTest::newRow("credit missing") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{}}" << "Path not found: data.Credit";
    QTest::newRow("credit text") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":\"12x\"}}"
                                 << "'12x' is not a valid integer value";
    QTest::newRow("credit fraction") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1.5}}"
                                     << "'1.5' is not a valid integer value";
    // One more than the largest signed 64-bit value. It must be refused, not wrapped round to a
    // negative credit or cut down to the limit.
    QTest::newRow("credit past 64 bits") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":9223372036854775808}}"
                                         << "'9223372036854775808' is not a valid integer value";
    QTest::newRow("credit huge") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":123456789012345678901234567890}}"
                                 << "'123456789012345678901234567890' is not a valid integer value";
    // Numbers with a point or an exponent are no integers, even when their value is whole.
    for (const char* written : {"1.0", "2e3", "1.5", "-0.0"}) {
        const QString literal = QString::fromLatin1(written);
        const QString error = QStringLiteral("'%1' is not a valid integer value").arg(literal);
        QTest::newRow(qPrintable(QStringLiteral("credit update %1").arg(literal)))
            << QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(literal) << error;
        // The same credit inside a full user data message. The name "Zed" would show up in
        // LoggedIn or the player if the fields were stored before the credit was checked.
        QTest::newRow(qPrintable(QStringLiteral("user data credit %1").arg(literal))) << User_data(literal, QStringLiteral("Zed")) << error;
    }
    // 1e999 is too large for a double, so the parser turns down the whole message and the error is
    // about cmdType. The 30-digit integer above parses and fails later, at the conversion of the
    // credit.
    QTest::newRow("credit beyond double") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1e999}}"
                                          << "Path not found: cmdType";
    QTest::newRow("credit boolean") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":true}}"
                                    << "Conversion error: the value at data.Credit is neither a string nor a number";
    QTest::newRow("data array") << "{\"cmdType\":\"UpdateUserCredit\",\"data\":[1]}" << "Path not found: data.Credit";
    // Inventory is the one member left out, and the rest is readable. Nothing of the message may
    // be stored, so the values have to be read completely before the first one is applied.
    QTest::newRow("user data without inventory")
        << "{\"cmdType\":\"UserData\",\"data\":{\"Wallet\":\"w\",\"UserName\":\"Zed\",\"Credit\":1,\"DiscordName\":\"\","
           "\"AvatarData\":\"\",\"CreatedOn\":\"\"}}"
        << "Path not found: data.Inventory";
    QTest::newRow("user data credit not a number") << User_data(QStringLiteral("\"lots\""), QStringLiteral("Zed"))
                                                   << "'lots' is not a valid integer value";
    QTest::newRow("position data array") << "{\"cmdType\":\"LoungePlayerPosition\",\"data\":[]}" << not_object;
    // A null data is present but is not an object; the next row, with no data at all, gives the
    // missing path error instead.
    QTest::newRow("position data null") << "{\"cmdType\":\"LoungePlayerPosition\",\"data\":null}" << not_object;
    QTest::newRow("position data missing") << "{\"cmdType\":\"LoungePlayerPosition\"}" << "Path not found: data";
    QTest::newRow("position too short")
        << "{\"cmdType\":\"LoungePlayerPosition\",\"data\":{\"playerID\":\"P\",\"position\":[[1,2],3]}}"
        << "Conversion error: cannot read the JSON member \"position\" (too few elements)";
    QTest::newRow("avatar not an object") << "{\"cmdType\":\"LoungePlayerPosition\",\"data\":{\"playerID\":\"P\",\"avatar\":\"red\"}}"
                                          << "Conversion error: cannot read the JSON member \"avatar\"";
    QTest::newRow("name an object") << "{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":{\"userName\":{}}}"
                                    << "Conversion error: cannot read the JSON member \"userName\"";
    QTest::newRow("lounge list not an array") << "{\"cmdType\":\"PlayersInLounge\",\"data\":{}}"
                                              << "Conversion error: the value at data is not an array";
    QTest::newRow("lounge list of numbers") << "{\"cmdType\":\"PlayersInLounge\",\"data\":[1]}" << not_object;
    QTest::newRow("chat data text") << "{\"cmdType\":\"NewChatMessage\",\"data\":\"hi\"}"
                                    << "Conversion error: a chat message must be a JSON object";
    QTest::newRow("chat without data") << "{\"cmdType\":\"NewChatMessage\"}" << "Path not found: data";
    QTest::newRow("chat message an array") << "{\"cmdType\":\"NewChatMessage\",\"data\":{\"msg\":[]}}"
                                           << "Conversion error: cannot read the JSON member \"msg\"";
    // A high surrogate without its other half is not valid JSON text, so the message fails as a
    // whole, whereas the complete pair in chatLineAndBubble is accepted.
    QTest::newRow("invalid surrogate escape") << "{\"cmdType\":\"NewChatMessage\",\"data\":{\"msg\":\"\\ud800\"}}"
                                              << "Path not found: cmdType";
    // The brackets are balanced, so the depth is the sole reason to refuse the message. A reader
    // that calls itself for each level without a limit could run out of stack on 100000 of them.
    QString deep = QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":");
    deep += QString(100000, QLatin1Char('['));
    deep += QString(100000, QLatin1Char(']'));
    deep += QLatin1Char('}');
    QTest::newRow("deep nesting") << deep << "Path not found: cmdType";
    // Json_max_depth brackets stand inside the message object, the data array and the player
    // object, which makes Json_max_depth + 3 levels. The limit must count from the top of the
    // message and not start afresh inside a player.
    QString deep_in_player = QStringLiteral("{\"cmdType\":\"PlayersInLounge\",\"data\":[{\"junk\":");
    deep_in_player += QString(Json_max_depth, QLatin1Char('['));
    deep_in_player += QString(Json_max_depth, QLatin1Char(']'));
    deep_in_player += QStringLiteral("}]}");
    QTest::newRow("nesting past the limit inside a player") << deep_in_player << "Path not found: cmdType";
    QTest::newRow("10 MB of text") << QString(10 * 1024 * 1024, QLatin1Char('x')) << "Path not found: cmdType";
    // Size alone is no error: this text is valid JSON, so it is parsed and then refused for its
    // type, unlike the row above, which is not JSON.
    QTest::newRow("10 MB in a string") << QStringLiteral("{\"cmdType\":\"Nope\",\"pad\":\"%1\"}").arg(QString(10 * 1024 * 1024, QLatin1Char('y')))
                                       << "Unknown package type";
    // Each member gets a name of its own, so none replaces another and the parser has to hold all
    // 700000 of them.
    std::string many = "{\"cmdType\":\"Nope\"";
    for (int i = 0; i < 700000; ++i)
        many += ",\"m" + std::to_string(i) + "\":1";
    many += "}";
    QTest::newRow("10 MB of members") << QString::fromStdString(many) << "Unknown package type";
    // The stray bytes turn into replacement characters in front of the object. The object behind
    // them is complete, but the parser must not skip ahead to it.
    QTest::newRow("garbage bytes") << QString::fromUtf8("\xff\xfe\x80{\"cmdType\":\"NewChatMessage\"}") << "Path not found: cmdType";
}

// Sets up a known state (Bob in the lounge, Ann signed in with 100 credits), sends the bad
// message, compares each part of that state, and then sends a good chat to show that message
// handling still works.
void TestProtocol::badInput()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    TFrameLounge::MakeFrame();
    Players->AddPlayerToLounge(*TPlayerData::LoadFromJSON(Player_json(Other_id, QStringLiteral("Bob"), 1, 2)));
    Handle_message(User_data(QStringLiteral("100")));
    // Taken after the good user data and before the bad message; read later, they could not reveal
    // a change.
    const QString credits_text = MainForm->mainCreditsText();
    const QString name = Players->CurrentPlayer->UserName;

    QCOMPARE(Error_of([&] { Handle_message(text); }), error);

    // Also rules out that a failing message wrote a line to the chat log, which is why the last
    // check can expect exactly one line.
    QVERIFY(Chat_lines().isEmpty());
    QCOMPARE(Players->GetLoungePlayers().size(), 1);
    QCOMPARE(FrameLounge->Avatars.size(), 2);
    QCOMPARE(LoggedIn.Credits, qint64(100));
    QCOMPARE(LoggedIn.UserName, QStringLiteral("Ann"));
    QCOMPARE(Players->CurrentPlayer->UserName, name);
    QCOMPARE(MainForm->mainCreditsText(), credits_text);
    // The next message is handled as usual.
    Handle_message(Chat(Other_id, QStringLiteral("Bob"), QStringLiteral("still here"), 0));
    QCOMPARE(Chat_lines(), QStringList{QStringLiteral("00:00:00 Bob still here")});
}

// The bytes C0 AF are not valid UTF-8. The literal is split after them because a hex escape in C++
// takes in as many hex digits as follow, and the b of the text would become part of the escape.
void TestProtocol::invalidUtf8InsideText()
{
    // Bytes that are not UTF-8 reach the game as replacement characters, shown as text.
    const QByteArray raw = "{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderName\":\"B\\u00f6b\",\"msg\":\"a\xC0\xAF" "b\",\"stamp\":0}}";
    Handle_message(QString::fromUtf8(raw));
    QCOMPARE(Chat_lines().size(), 1);
    // Only the beginning and the end of the line are compared, so the test does not depend on how
    // many replacement characters Qt puts in for the two bad bytes. The name is given as an escape
    // and must come out as Böb.
    QVERIFY(Chat_lines().first().startsWith(QStringLiteral("00:00:00 Böb a")));
    QVERIFY(Chat_lines().first().endsWith(QLatin1Char('b')));
}

// Creates the application object and runs the private slots. The moc include after it is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestProtocol)
#include "tst_protocol.moc"
