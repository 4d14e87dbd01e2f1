// The player record's JSON form both ways, and the avatar's colours and click.
#include "model/Client_Multiplayer.h"

#include "app/game_sinks.h"
#include "model/game_json_objects.h"
#include "model/game_playerdata.h"

#include "base/game_errors.h"
#include "base/game_packages.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "screens/Frame_Lounge.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {
// Lets a test compare errors as text. Null and empty QStrings compare equal, so expecting an empty
// string means expecting no exception.
QString Error_of(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return Error_message(e);
    }
    return QString();
}

bool Is_random_color(TAlphaColor c)
{
    return std::find(std::begin(TAvatar::Random_colors), std::end(TAvatar::Random_colors), c) != std::end(TAvatar::Random_colors);
}
} // namespace

// There is no init or cleanup. Tests that need the Players registry start it and shut it down
// themselves, and the others work on records of their own.
class TestPlayerData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshPlayerForm();
    void numbersAsWritten_data();
    void numbersAsWritten();
    void reading_data();
    void reading();
    void inventoryReading_data();
    void inventoryReading();
    void loadFromJsonWithoutPlayer_data();
    void loadFromJsonWithoutPlayer();
    void roundTrip();
    void writtenStraightAsTheDocument();
    void randomColors();
    void avatarClick();
};

// A new record already owns an avatar of colour 0 and an inventory with one test item. That item
// gets a new identifier each time, so the text is compared only at its fixed start and end, and
// the slots between are searched.
void TestPlayerData::freshPlayerForm()
{
    TPlayerData p;
    p.PlayerID = TIdent("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QString text = p.SaveIntoJSON();
    const TJson o = TJson::parse(text.toStdString());
    // Members, in order.
    std::vector<std::string> names;
    // The parsed object yields its members in the order they were written, so this checks the
    // order as well as the names.
    for (auto it = o.begin(); it != o.end(); ++it)
        names.push_back(it.key());
    QCOMPARE(names, (std::vector<std::string>{"playerID", "userName", "avatar", "position", "inventory", "assets"}));
    QVERIFY(text.startsWith(QStringLiteral("{\"playerID\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"userName\":\"\","
                                           "\"avatar\":{\"color\":0},\"position\":[[0,0],0,0],\"inventory\":{\"inventoryID\":\"\","
                                           "\"items\":{\"items\":[")));
    QVERIFY(text.endsWith(QStringLiteral("],\"count\":1,\"growThreshold\":3,\"keyCollection\":null,\"valueCollection\":null},"
                                         "\"max_items\":3},\"assets\":null}")));
    // The inventory's items are written as a hash table, slot by slot, each slot being hash, key
    // and item. A table of four slots with one item therefore has three empty slots, written as
    // [-1,"",null].
    const TJson& slot_list = o["inventory"]["items"]["items"];
    QCOMPARE(int(slot_list.size()), 4);
    int held = 0;
    for (const TJson& slot : slot_list) {
        if (slot[2].is_null())
            continue;
        ++held;
        // The key repeats the item's own identifier. Its 36 characters are 32 hexadecimal digits
        // and four dashes.
        const std::string id = slot[1].get<std::string>();
        QCOMPARE(id.size(), size_t(36));
        QCOMPARE(Json_text(slot[2]), "{\"itemID\":\"" + id + "\",\"name\":\"Test item\",\"itemtype\":\"titConsumable\","
                                                             "\"effect\":[\"teAvatarColorChange\",\"tetSelf\"]}");
    }
    QCOMPARE(held, 1);
    QVERIFY(text.contains(QStringLiteral("[-1,\"\",null]")));
}

// A position is written as the pair [x,y] followed by x and y again. A colour is written as a
// signed 32-bit number, so values from 0x80000000 up come out negative: 0xFFFF0000 is 65536 short
// of 2^32 and becomes -65536.
void TestPlayerData::numbersAsWritten_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("avatar");
    QTest::newRow("whole and half") << 12.0f << 34.5f << 0xFFFF0000u << "[[12,34.5],12,34.5]" << "{\"color\":-65536}";
    // 57.35 has no exact float, so the 15 digits written show the nearest one. Reading them back
    // gives the same float again.
    QTest::newRow("single nearest 57.35") << 57.35f << -0.1f << 0xFF00FFFFu << "[[57.3499984741211,-0.100000001490116],57.3499984741211,-0.100000001490116]"
                                         << "{\"color\":-16711681}";
    // Very small values switch to an exponent, with a capital E and no padding zeros.
    QTest::newRow("tiny") << 1e-6f << 199.0f << 0xFF008000u << "[[9.99999997475243E-7,199],9.99999997475243E-7,199]" << "{\"color\":-16744448}";
    QTest::newRow("opaque white") << 0.0f << 0.0f << 0xFFFFFFFFu << "[[0,0],0,0]" << "{\"color\":-1}";
    // The top bit is clear, so the signed number is the same as the unsigned one.
    QTest::newRow("positive colour") << 0.0f << 0.0f << 0x7F000000u << "[[0,0],0,0]" << "{\"color\":2130706432}";
}

void TestPlayerData::numbersAsWritten()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(quint32, color);
    QFETCH(QString, position);
    QFETCH(QString, avatar);
    TPlayerData p;
    p.Position = TPointF{x, y};
    p.Avatar->Color = color;
    const QString text = p.SaveIntoJSON();
    // The comma makes the match cover the whole value, up to the start of the next member. On
    // failure the complete text is printed.
    QVERIFY2(text.contains(QStringLiteral("\"position\":") + position + QLatin1Char(',')), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"avatar\":") + avatar + QLatin1Char(',')), qPrintable(text));
    const std::unique_ptr<TPlayerData> back = TPlayerData::LoadFromJSON(text);
    QCOMPARE(back->Position, (TPointF{x, y}));
    QCOMPARE(back->Avatar->Color, color);
}

void TestPlayerData::reading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected"); // the record written back, test item masked as TEST
    const QString fresh_inventory = QStringLiteral("TEST");
    // The pair and the two single coordinates set the same position. The later ones win, so
    // [[1,2],3,4] reads as 3,4.
    QTest::newRow("position record") << R"({"playerID":"P","position":[[1,2],3,4]})" << QString()
                                     << R"({"playerID":"P","userName":"","avatar":{"color":0},"position":[[3,4],3,4],"inventory":TEST,"assets":null})";
    QTest::newRow("position too short") << R"({"position":[[1,2],3]})"
                                        << "Conversion error: cannot read the JSON member \"position\" (too few elements)" << QString();
    QTest::newRow("pair too short") << R"({"position":[[1],3,4]})"
                                    << "Conversion error: cannot read the JSON member \"position\" (too few elements)" << QString();
    // A null pair sets nothing, a number given as text is read, and text that is no number counts
    // as 0.
    QTest::newRow("position as text") << R"({"position":[null,"1.5","x"]})" << QString()
                                      << R"({"playerID":"","userName":"","avatar":{"color":0},"position":[[1.5,0],1.5,0],"inventory":TEST,"assets":null})";
    QTest::newRow("without avatar or inventory") << R"({"playerID":"P","userName":"Bob","extra":{"a":[1]}})" << QString()
                                                 << R"({"playerID":"P","userName":"Bob","avatar":{"color":0},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    // Member names match without regard to case, and FColor is accepted for color.
    QTest::newRow("names without case") << R"({"PLAYERID":"P","UserName":"Bob","Avatar":{"FColor":-65536},"POSITION":[[0,0],5,6]})" << QString()
                                        << R"({"playerID":"P","userName":"Bob","avatar":{"color":-65536},"position":[[5,6],5,6],"inventory":TEST,"assets":null})";
    // 4294901760 is 0xFFFF0000 unsigned, the same 32 bits as -65536, which is how it is written
    // back.
    QTest::newRow("colour unsigned and as text") << R"({"avatar":{"color":"4294901760"}})" << QString()
                                                 << R"({"playerID":"","userName":"","avatar":{"color":-65536},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    // 4294967296 is 2^32, one more than 32 bits can hold. The colour ends as 0 and no error is
    // raised.
    QTest::newRow("colour out of range") << R"({"avatar":{"color":4294967296}})" << QString()
                                         << R"({"playerID":"","userName":"","avatar":{"color":0},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    // A null is not the same as a missing member. It removes the avatar and the inventory, while
    // leaving them out keeps the ones a new record is made with. The assets given here are ignored
    // and written back as null.
    QTest::newRow("null clears") << R"({"userName":null,"avatar":null,"inventory":null,"position":null,"assets":{"items":[]}})" << QString()
                                 << R"({"playerID":"","userName":"","avatar":null,"position":[[0,0],0,0],"inventory":null,"assets":null})";
    QTest::newRow("empty avatar object") << R"({"avatar":{}})" << QString()
                                         << R"({"playerID":"","userName":"","avatar":{"color":0},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    // An inventory in the text replaces the ready-made one as a whole, so the test item is gone
    // and the new table has no slots.
    QTest::newRow("inventory replaced") << R"({"inventory":{"max_items":2}})" << QString()
                                        << R"({"playerID":"","userName":"","avatar":{"color":0},"position":[[0,0],0,0],"inventory":{"inventoryID":"","items":{"items":[],"count":0,"growThreshold":0,"keyCollection":null,"valueCollection":null},"max_items":2},"assets":null})";
    // Names that differ only in case are the same member, and the last one counts.
    QTest::newRow("last of repeated members") << R"({"userName":"A","USERNAME":"B"})" << QString()
                                              << R"({"playerID":"","userName":"B","avatar":{"color":0},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    // 1e300 and -1e39 lie beyond the float range, which ends near 3.4e38, and they read as 0
    // instead of infinity.
    QTest::newRow("huge position") << R"({"position":[[1e300,-1e39],1e300,-1e39]})" << QString()
                                   << R"({"playerID":"","userName":"","avatar":{"color":0},"position":[[0,0],0,0],"inventory":TEST,"assets":null})";
    QTest::newRow("avatar a number") << R"({"avatar":5})" << "Conversion error: cannot read the JSON member \"avatar\"" << QString();
    QTest::newRow("inventory an array") << R"({"inventory":[]})" << "Conversion error: cannot read the JSON member \"inventory\"" << QString();
    QTest::newRow("position an object") << R"({"position":{"X":1}})" << "Conversion error: cannot read the JSON member \"position\"" << QString();
    // The error names the innermost member that could not be read, here color and not avatar.
    QTest::newRow("colour an array") << R"({"avatar":{"color":[1]}})" << "Conversion error: cannot read the JSON member \"color\"" << QString();
}

void TestPlayerData::reading()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    std::unique_ptr<TPlayerData> p;
    // When loading throws, the assignment never happens and p stays empty.
    QCOMPARE(Error_of([&] { p = TPlayerData::LoadFromJSON(json); }), error);
    // Reading only the identifier and the position raises the same, and gives the same two.
    TJson value;
    QVERIFY(Json_parse(json, value));
    TPlayerData::TPlace place;
    QCOMPARE(Error_of([&] { place = TPlayerData::Read_place(value); }), error);
    // The remaining checks need a record, and rows with an error have none.
    if (!error.isEmpty())
        return;
    QVERIFY(p);
    QCOMPARE(place.PlayerID.Text(), p->PlayerID.Text());
    QCOMPARE(place.Position, p->Position);
    QString written = p->SaveIntoJSON();
    // Recognises the inventory a new record is made with, as opposed to one read from the text.
    // Its item has a new identifier each time, so the inventory's own JSON is replaced by TEST
    // before the comparison.
    if (p->Inventory && p->Inventory->items.Count() == 1 && p->Inventory->max_items == 3) {
        // A fresh inventory: capacity 3 with a newly made test item.
        TInventoryItem* item = p->Inventory->List_items().first();
        QCOMPARE(item->name, QStringLiteral("Test item"));
        written.replace(Json_qstring(p->Inventory->ToJSONobject()), QStringLiteral("TEST"));
    }
    QCOMPARE(written, expected);
}

// A player's inventory as a record reads it, and as a report about a known player only
// checks it: both raise the same.
void TestPlayerData::inventoryReading_data()
{
    QTest::addColumn<QString>("inventory");
    QTest::addColumn<QString>("error");
    // Builds the expected message for a member, with the detail in brackets when there is one.
    const auto member = [](const char* name, const char* detail = nullptr) {
        QString text = QStringLiteral("Conversion error: cannot read the JSON member \"%1\"").arg(QLatin1String(name));
        if (detail)
            text += QStringLiteral(" (%1)").arg(QLatin1String(detail));
        return text;
    };
    const QString duplicates = QStringLiteral("Duplicates not allowed");
    const auto table = [](const QString& list) { return QStringLiteral("{\"items\":{\"items\":[%1]},\"max_items\":3}").arg(list); };
    const QString item = QStringLiteral("{\"itemID\":\"I\",\"name\":\"Test item\",\"itemtype\":\"titConsumable\",\"effect\":[\"teAvatarColorChange\",\"tetSelf\"]}");
    const QString empty_slot = QStringLiteral("[-1,\"\",null]");

    QTest::newRow("as written") << table(QStringLiteral("[5,\"K\",%1],%2,%2,%2").arg(item, empty_slot)) << QString();
    // Case is ignored for enumerators too, FItems stands for items, and the capacity may be given
    // as text.
    QTest::newRow("names without case") << QStringLiteral("{\"ITEMS\":{\"FItems\":[[5,\"K\",{\"ITEMTYPE\":\"TITJUNK\",\"Effect\":[\"TEAVATARCOLORCHANGE\",\"TETWORLD\"]}]]},\"MAX_ITEMS\":\"2\"}")
                                        << QString();
    QTest::newRow("unknown item type") << table(QStringLiteral("[5,\"K\",{\"itemtype\":\"titBogus\"}]")) << member("itemtype", "unknown enumerator");
    QTest::newRow("item type a number") << table(QStringLiteral("[5,\"K\",{\"itemtype\":0}]")) << member("itemtype", "unknown enumerator");
    QTest::newRow("effect too short") << table(QStringLiteral("[5,\"K\",{\"effect\":[\"teAvatarColorChange\"]}]")) << member("effect", "too few elements");
    QTest::newRow("unknown effect target") << table(QStringLiteral("[5,\"K\",{\"effect\":[\"teAvatarColorChange\",\"tetMoon\"]}]"))
                                           << member("effect", "unknown enumerator");
    QTest::newRow("item ID an object") << table(QStringLiteral("[5,\"K\",{\"itemID\":{}}]")) << member("itemID");
    QTest::newRow("item name an array") << table(QStringLiteral("[5,\"K\",{\"name\":[]}]")) << member("name");
    QTest::newRow("slot too short") << table(QStringLiteral("[5,\"K\"]")) << member("items", "too few elements");
    QTest::newRow("slot item a number") << table(QStringLiteral("[5,\"K\",7]")) << member("items");
    QTest::newRow("hash a boolean") << table(QStringLiteral("[true,\"K\",{}]")) << member("items");
    // A slot whose item is null is skipped as a whole. Its hash and key are not read, so their
    // wrong kinds raise nothing, unlike in the rows around this one.
    QTest::newRow("hash of an empty slot not read") << table(QStringLiteral("[true,[],null]")) << QString();
    QTest::newRow("key an array") << table(QStringLiteral("[5,[],{}]")) << member("items");
    QTest::newRow("slots an object") << QStringLiteral("{\"items\":{\"items\":{}}}") << member("items");
    QTest::newRow("table an array") << QStringLiteral("{\"items\":[]}") << member("items");
    QTest::newRow("capacity a boolean") << QStringLiteral("{\"max_items\":true}") << member("max_items");
    QTest::newRow("inventory ID an array") << QStringLiteral("{\"inventoryID\":[]}") << member("inventoryID");
    // The keys decide what counts as a duplicate. The hashes 5 and 6 differ and still do not help.
    QTest::newRow("key held twice") << table(QStringLiteral("[5,\"K\",{}],[6,\"K\",{}]")) << duplicates;
    // The number 7 and the text "7" are the same key, and the empty slot between them changes
    // nothing.
    QTest::newRow("key held twice, as number and text") << table(QStringLiteral("[5,7,{}],%1,[6,\"7\",{}]").arg(empty_slot)) << duplicates;
    // Keys keep their case, although member names and enumerators do not.
    QTest::newRow("keys differing in case") << table(QStringLiteral("[5,\"k\",{}],[6,\"K\",{}]")) << QString();
    // ITEMS and items are one member given twice, so the second list replaces the first.
    // Duplicates may therefore be reported only for the list that remains, not while an earlier
    // one is being read. The next row does the same with a null.
    QTest::newRow("twice in a slot list replaced by the next")
        << QStringLiteral("{\"items\":{\"ITEMS\":[[5,\"K\",{}],[6,\"K\",{}]],\"items\":[[5,\"K\",{}]]}}") << QString();
    QTest::newRow("twice in a slot list cleared by null") << QStringLiteral("{\"items\":{\"items\":[[5,\"K\",{}],[6,\"K\",{}]],\"FItems\":null}}")
                                                          << QString();
    QStringList many;
    // One arg call fills both places, so round 7 adds [7,"K7",{}].
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("[%1,\"K%1\",{}]").arg(i);
    // Forty slots are accepted although the capacity beside them says 3: max_items does not limit
    // what is read.
    QTest::newRow("40 keys") << table(many.join(QLatin1Char(','))) << QString();
    // K17 comes back with another hash and far from its first place, so comparing hashes or
    // neighbours would not find it.
    many << QStringLiteral("[99,\"K17\",{}]");
    QTest::newRow("41 keys, one held twice") << table(many.join(QLatin1Char(','))) << duplicates;
}

void TestPlayerData::inventoryReading()
{
    QFETCH(QString, inventory);
    QFETCH(QString, error);
    // The inventory's error comes after the identifier and position have been read, and stops
    // the reading before the name.
    const QString json = QStringLiteral("{\"playerID\":\"P\",\"position\":[[1,2],1,2],\"inventory\":%1,\"userName\":[]}").arg(inventory);
    // The array given as userName is a probe. If the inventory is acceptable, reading goes on and
    // fails at the name, which proves that it got past the inventory.
    const QString expected = error.isEmpty() ? QStringLiteral("Conversion error: cannot read the JSON member \"userName\"") : error;
    QCOMPARE(Error_of([&] { TPlayerData::LoadFromJSON(json); }), expected);
    TJson value;
    QVERIFY(Json_parse(json, value));
    QCOMPARE(Error_of([&] { TPlayerData::Read_place(value); }), expected);
    if (!error.isEmpty())
        return;
    // Without the bad name both read it.
    const QString good = QString(json).replace(QStringLiteral(",\"userName\":[]"), QString());
    std::unique_ptr<TPlayerData> p;
    QCOMPARE(Error_of([&] { p = TPlayerData::LoadFromJSON(good); }), QString());
    // The inventory must really have been built, not merely have raised no error.
    QVERIFY(p && p->Inventory);
    QVERIFY(Json_parse(good, value));
    QCOMPARE(Error_of([&] { TPlayerData::Read_place(value); }), QString());
}

// Blank text and a JSON null mean that there is no player, and raise nothing. Everything else that
// is not one complete object raises the same message, whether it is broken or just of another
// kind.
void TestPlayerData::loadFromJsonWithoutPlayer_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    const QString not_object = QStringLiteral("The input value is not a valid Object");
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("blanks") << " \t\r\n " << QString();
    QTest::newRow("null") << "null" << QString();
    QTest::newRow("spaced null") << "  null " << QString();
    QTest::newRow("array") << "[]" << not_object;
    QTest::newRow("truncated object") << "{\"playerID\":\"P\"," << not_object;
    QTest::newRow("number") << "5" << not_object;
    QTest::newRow("text") << "\"player\"" << not_object;
    QTest::newRow("two objects") << "{}{}" << not_object;
    // Nesting this deep has to end in the ordinary message and not in an exhausted stack.
    QTest::newRow("deep") << QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')) << not_object;
}

void TestPlayerData::loadFromJsonWithoutPlayer()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    std::unique_ptr<TPlayerData> p;
    QCOMPARE(Error_of([&] { p = TPlayerData::LoadFromJSON(json); }), error);
    // Holds for all rows: with or without an error, no record comes back.
    QVERIFY(!p);
}

void TestPlayerData::roundTrip()
{
    TPlayerData p;
    p.PlayerID = New_ident();
    // Mixes characters that need different treatment: accented letters, quotes, a slash, a symbol
    // beyond 16 bits, a tab and a backslash.
    p.UserName = QStringLiteral("Ünï \"cø/de\" \U0001F680\t\\");
    p.Avatar->Color = 0xFF800080;
    p.Position = TPointF{57.35f, 199.99f};
    // A new inventory has room for 3, too few for the test item and the five added below.
    p.Inventory->max_items = 10;
    for (int n = 0; n < 5; ++n) {
        auto item = std::make_unique<TInventoryItem>();
        item->itemID = New_ident();
        item->name = QStringLiteral("thing %1").arg(n);
        // Runs through the values 0 to 4, while the effect target below repeats after three: item
        // 4 has type 4 and target 1.
        item->itemtype = TItemType(n);
        item->effect = TConsumableEffect{teAvatarColorChange, TEffectTarget(n % 3)};
        // The inventory takes over the raw pointer. The unique_ptr lets go only after the call, so
        // the item is still freed if adding it throws.
        p.Inventory->Add_item(item.get());
        item.release();
    }
    const QString text = p.SaveIntoJSON();
    for (const QChar c : text)
        QVERIFY(c.unicode() >= 32 && c.unicode() < 128); // pure ASCII
    const std::unique_ptr<TPlayerData> back = TPlayerData::LoadFromJSON(text);
    // Comparing the whole text also checks the order of the slots and their hashes, not just the
    // items.
    QCOMPARE(back->SaveIntoJSON(), text);
    QCOMPARE(back->UserName, p.UserName);
    QVERIFY(back->PlayerID == p.PlayerID);
    const std::unique_ptr<TPlayerData> copy = p.Clone();
    QCOMPARE(copy->SaveIntoJSON(), text);
    // Equal text is not enough for a clone: the items must be separate objects, since each record
    // owns its own.
    QVERIFY(copy->Inventory->List_items().first() != p.Inventory->List_items().first());
}

// The text written straight is the document's text, byte for byte.
void TestPlayerData::writtenStraightAsTheDocument()
{
    std::vector<std::pair<const char*, std::unique_ptr<TPlayerData>>> players;
    // Returns a reference that stays good while more players are added. The vector may move its
    // pairs when it grows, but the records sit on the heap behind unique_ptr.
    const auto add = [&](const char* what) -> TPlayerData& {
        players.emplace_back(what, std::make_unique<TPlayerData>());
        players.back().second->PlayerID = New_ident();
        return *players.back().second;
    };
    add("fresh");
    add("odd name").UserName = QStringLiteral("Zo\u00EB \U0001F680 \"q\" a/b c\\d \t\n\r\b\f \x01 \x7F \u00A0 \uFFFD end");
    {
        TPlayerData& p = add("lone surrogates");
        // Put together from QChar values because a string literal cannot name a surrogate by its
        // code. Both halves stand alone, so neither can be joined into a character.
        p.UserName = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    }
    {
        TPlayerData& p = add("no avatar, no inventory");
        p.Avatar.reset();
        p.Inventory.reset();
    }
    {
        TPlayerData& p = add("identifier bytes beyond ASCII");
        p.PlayerID = TIdent(QStringLiteral("\u00E9\"/\\x\u00FF"));
    }
    // Covers negative zero, values small or large enough to need an exponent, one close to the
    // largest float, and fractions with no exact float.
    const float positions[][2] = {{57.35f, 21}, {-0.0f, 1e-6f}, {3.4e38f, -1e20f}, {0.1f, 12}, {-123456.789f, 199}};
    for (const auto& xy : positions) {
        TPlayerData& p = add("position");
        p.Position = TPointF{xy[0], xy[1]};
        p.Avatar->Color = 0xFF00FFFF;
    }
    {
        TPlayerData& p = add("inventory grown");
        p.Inventory->max_items = 20;
        // Twelve more items make 13 with the test item, far more than the four slots a new table
        // starts with, so the table has to grow on the way. The capacity of 20 set above leaves
        // room for them.
        for (int i = 0; i < 12; ++i) {
            auto* item = new TInventoryItem();
            // One identifier is not in the usual form and has a letter beyond ASCII, both as the
            // item's ID and as its key.
            item->itemID = i == 3 ? TIdent(QStringLiteral("caf\u00E9")) : New_ident();
            item->name = QStringLiteral("item \u00E4 %1").arg(i);
            item->itemtype = static_cast<TItemType>(i % 5);
            item->effect = TConsumableEffect{teAvatarColorChange, static_cast<TEffectTarget>(i % 3)};
            p.Inventory->Add_item(item);
        }
        p.Inventory->inventoryID = New_ident();
    }
    for (const auto& [what, p] : players) {
        const QString document = Json_qstring(p->ToJSONobject());
        QVERIFY2(p->SaveIntoJSON() == document, what);
        std::string appended = "[";
        // Append_json must add to the text already there, so the opening bracket has to survive.
        p->Append_json(appended);
        QVERIFY2(appended == "[" + Json_text(p->ToJSONobject()), what);
    }
    // The own player's report is the envelope's text.
    Players_startup();
    Players->CurrentPlayer->UserName = QStringLiteral("J\u00F6rg");
    Players->CurrentPlayer->Position = TPointF{57.35f, 0.5f};
    // Position_report_text has to give the same text as wrapping the player's document in an
    // envelope. The name and the position are set to values that need escaping and rounding.
    QCOMPARE(Players->Position_report_text(), Json_qstring(Envelope(ptLoungePlayerPosition, Players->CurrentPlayer->ToJSONobject())));
    // The registry is global, so it is shut down here and the next test can start it afresh.
    Players_shutdown();
}

void TestPlayerData::randomColors()
{
    TAvatar a;
    QCOMPARE(a.Color, 0u);
    QSet<TAlphaColor> seen;
    // With seven colours drawn evenly, the chance that 500 draws miss a given one is (6/7)^500,
    // about 1e-33, so all seven can be expected.
    for (int i = 0; i < 500; ++i) {
        a.Set_random_color();
        QVERIFY(Is_random_color(a.Color));
        seen.insert(a.Color);
    }
    QCOMPARE(seen.size(), 7);
}

void TestPlayerData::avatarClick()
{
    // Removes settings left by an earlier run, so that the registry does not start from them.
    QFile::remove(Settings_file_path());
    // The order matters: the own player has to exist before the lounge makes its avatar, and the
    // sinks have to be in place before the registry can draw there.
    Players_startup();
    Install_screen_sinks(); // the registry draws on the lounge screen
    TFrameLounge::MakeFrame(); // the own avatar is made here
    const QString own_id = Players->CurrentPlayer->PlayerID.Text();
    TLoungeAvatar* own = FrameLounge->Avatar_of(own_id);
    QVERIFY(own);
    // The object name is built from the identifier without its dashes.
    QCOMPARE(own->objectName(), QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID));

    // Another player's avatar: nothing changes, whatever the own inventory holds.
    TPlayerData other;
    other.PlayerID = TIdent("0F0F0F0F-1111-2222-3333-444455556666");
    other.Avatar->Color = 0xFF0000FF;
    Players->AddPlayerToLounge(other);
    TAvatar::AvatarOnClick(FrameLounge->Avatar_of(other.PlayerID));
    QCOMPARE(FrameLounge->Avatar_of(other.PlayerID)->color(), 0xFF0000FFu);
    // Clicking another player's avatar must not use up the own test item either.
    QCOMPARE(Players->CurrentPlayer->Inventory->items.Count(), 1);

    // The own avatar with the test item and an item of another kind: the test item is used.
    auto junk = std::make_unique<TInventoryItem>();
    // The same effect as the test item but another item type, so only the type can tell the two
    // apart when the click looks for something to use.
    junk->itemID = TIdent("JUNK");
    junk->itemtype = titJunk;
    junk->effect = TConsumableEffect{teAvatarColorChange, tetSelf};
    Players->CurrentPlayer->Inventory->Add_item(junk.get());
    junk.release();
    own->Set_color(0); // so any draw is a change
    // Created after the colour was reset, so the reset is not counted and exactly one signal is
    // expected from the click.
    QSignalSpy recoloured(own, &TLoungeAvatar::colorChanged);
    own->Click();
    QCOMPARE(recoloured.size(), 1);
    QVERIFY(Is_random_color(Players->CurrentPlayer->Avatar->Color));
    // The click changes the player's record and the circle on the screen, and the two must agree.
    QCOMPARE(own->color(), Players->CurrentPlayer->Avatar->Color);
    // Two items less the one used leaves one, and the next check makes sure that it is the junk.
    QCOMPARE(Players->CurrentPlayer->Inventory->items.Count(), 1);
    QVERIFY(Players->CurrentPlayer->Inventory->Contains_item(TIdent("JUNK")));
    // A second click has nothing left to use.
    const TAlphaColor after = own->color();
    own->Click();
    // With only the junk left, the click changes neither the colour nor the inventory.
    QCOMPARE(own->color(), after);
    QCOMPARE(Players->CurrentPlayer->Inventory->items.Count(), 1);

    // Not a lounge avatar circle.
    QObject stranger;
    // The click handler accepts any QObject but checks its class, and raises an error for one that
    // is not a lounge avatar.
    QCOMPARE(Error_of([&] { TAvatar::AvatarOnClick(&stranger); }), QStringLiteral("Invalid class typecast"));

    // Taken down in reverse order: first the screen, then the sinks, and last the registry they
    // draw from.
    TFrameLounge::ReleaseFrame();
    // Objects marked for later deletion normally wait for the event loop, which is not running
    // here. Delivering the events by hand deletes them while the registry still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Remove_screen_sinks();
    Players_shutdown();
}

QTEST_MAIN(TestPlayerData)
#include "tst_playerdata.moc"
