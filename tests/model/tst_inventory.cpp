// Inventories: capacity, moves, discards, and the item table with its JSON form.
#include "model/game_inventory.h"
#include "model/game_playerdata.h"

#include "base/game_errors.h"
#include "base/game_functions.h"

#include <QtTest>

#include <functional>

namespace {
// Runs the work and hands back the text of what it threw. A run without an exception gives a null
// QString, which QCOMPARE treats as equal to an empty one, so a test can expect success and
// failure through the same comparison. Only exceptions derived from std::exception are turned into
// text; others pass through.
QString Error_of(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return Error_message(e);
    }
    return QString();
}

// The name follows from the identifier ("A" becomes "item A"), and the effect is left as the
// constructor sets it; the JSON text expected in tableGrowsAtThreeQuarters depends on both.
std::unique_ptr<TInventoryItem> Item(const QString& id, TItemType type = titJunk)
{
    auto item = std::make_unique<TInventoryItem>();
    item->itemID = TIdent(id);
    item->name = QStringLiteral("item ") + id;
    item->itemtype = type;
    return item;
}

// Adds and hands ownership over once the inventory has taken the item.
void Add(TInventory& inventory, std::unique_ptr<TInventoryItem> item)
{
    // The order matters: Add_item may throw, and until release() the unique_ptr still owns the
    // item and frees it. Releasing first would leak a refused item.
    inventory.Add_item(item.get());
    item.release();
}
} // namespace

// Each test builds its own inventories, so none depends on what another left behind. A slot ending
// in _data supplies the rows for the test of the same name, which QtTest runs once per row.
class TestInventory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playerInventoryTakesTwoMore();
    void newInventoryRefusesButTakesTestItem();
    void duplicateIdentifierRefused();
    void moveItem_data();
    void moveItem();
    void removeAndDiscard();
    void tableGrowsAtThreeQuarters();
    void removalKeepsEveryOtherKeyFindable();
    void jsonRoundTripKeepsTheLayout();
    void foreignTableIsRebuilt();
    void readErrors_data();
    void readErrors();
};

// A new player starts with one item and a limit of three, so two adds succeed (1 + 2 = 3) and the
// next one is refused.
void TestInventory::playerInventoryTakesTwoMore()
{
    TPlayerData player;
    TInventory& inventory = *player.Inventory;
    QCOMPARE(inventory.max_items, 3);
    QCOMPARE(inventory.items.Count(), 1);
    TInventoryItem* test_item = inventory.List_items().first();
    QCOMPARE(test_item->name, QStringLiteral("Test item"));
    QVERIFY(test_item->Is_consumable());
    QCOMPARE(test_item->effect.effect_function, teAvatarColorChange);
    QCOMPARE(test_item->effect.apply_effect_on, tetSelf);
    QCOMPARE(test_item->itemID.Length(), 36);
    Add(inventory, Item(QStringLiteral("A")));
    QVERIFY(inventory.Can_add_item());
    Add(inventory, Item(QStringLiteral("B")));
    QVERIFY(!inventory.Can_add_item());
    // Passed to Add_item directly, not through Add, because the refusal is expected: the item
    // stays with this unique_ptr and is freed at the end of the test.
    auto third = Item(QStringLiteral("C"));
    QCOMPARE(Error_of([&] { inventory.Add_item(third.get()); }), QStringLiteral("Inventory full, cannot add item"));
    QCOMPARE(inventory.items.Count(), 3);
    QVERIFY(!inventory.Contains_item(TIdent("C")));
}

// With max_items at 0 even the first Add_item is refused, while Create_test_item is not held to
// that limit: two calls leave two items.
void TestInventory::newInventoryRefusesButTakesTestItem()
{
    TInventory inventory;
    QCOMPARE(inventory.max_items, 0);
    QVERIFY(inventory.Has_no_items());
    QVERIFY(inventory.inventoryID.IsEmpty());
    auto item = Item(QStringLiteral("A"));
    QCOMPARE(Error_of([&] { inventory.Add_item(item.get()); }), QStringLiteral("Inventory full, cannot add item"));
    inventory.Create_test_item();
    inventory.Create_test_item();
    QCOMPARE(inventory.items.Count(), 2);
    QVERIFY(!inventory.Has_no_items());
}

void TestInventory::duplicateIdentifierRefused()
{
    TInventory inventory;
    // Room for five, so that a refusal below can come only from the repeated identifier and not
    // from a full inventory.
    inventory.max_items = 5;
    Add(inventory, Item(QStringLiteral("A")));
    auto again = Item(QStringLiteral("A"));
    QCOMPARE(Error_of([&] { inventory.Add_item(again.get()); }), QStringLiteral("Duplicates not allowed"));
    QCOMPARE(inventory.items.Count(), 1);
    // Compares addresses: the item found must be the first "A", not the refused one put in its
    // place.
    QVERIFY(inventory.items.Find(QStringLiteral("A")) != again.get());
    // Identifiers compare with their case.
    Add(inventory, Item(QStringLiteral("a")));
    QCOMPARE(inventory.items.Count(), 2);
}

void TestInventory::moveItem_data()
{
    QTest::addColumn<bool>("sourceHolds");
    QTest::addColumn<int>("destinationRoom"); // free places in the destination
    QTest::addColumn<bool>("destinationHoldsSameId");
    QTest::addColumn<QString>("error");
    QTest::newRow("moves") << true << 1 << false << QString();
    // Both faults at once: the expected text shows that ownership is checked before space.
    QTest::newRow("not held, destination full") << false << 0 << false << QStringLiteral("Trying to move item not owned by source inventory");
    QTest::newRow("not held") << false << 2 << false << QStringLiteral("Trying to move item not owned by source inventory");
    QTest::newRow("destination full") << true << 0 << false << QStringLiteral("Destination inventory has no more space");
    // Two free places, so the duplicate identifier is the only reason left to refuse the move.
    QTest::newRow("destination holds the same id") << true << 2 << true << QStringLiteral("Duplicates not allowed");
}

void TestInventory::moveItem()
{
    QFETCH(bool, sourceHolds);
    QFETCH(int, destinationRoom);
    QFETCH(bool, destinationHoldsSameId);
    QFETCH(QString, error);
    // Move_item is called on a third inventory to show that it works on the two passed in and
    // leaves its own object alone.
    TInventory source, destination, bystander;
    source.max_items = 2;
    Add(source, Item(QStringLiteral("keep")));
    auto moved_owner = Item(QStringLiteral("M"));
    // Taken before the item may be handed to the source, since moved_owner is null after that. If
    // the source does not get it, moved_owner keeps it alive for the whole test.
    TInventoryItem* moved = moved_owner.get();
    if (sourceHolds)
        Add(source, std::move(moved_owner));
    if (destinationHoldsSameId) {
        // A new inventory has a limit of 0, so it is raised for the setup; the limit under test is
        // set afterwards.
        destination.max_items = 5;
        Add(destination, Item(QStringLiteral("M")));
    }
    // Counts the free places on top of what is already held, so it must come after the setup
    // above. In the duplicate row one item and two places give a limit of 3.
    destination.max_items = destination.items.Count() + destinationRoom;
    const int source_count = source.items.Count();
    const int destination_count = destination.items.Count();

    QCOMPARE(Error_of([&] { bystander.Move_item(moved, source, destination); }), error);
    if (error.isEmpty()) {
        QVERIFY(!source.Contains_item(TIdent("M")));
        QCOMPARE(destination.items.Find(QStringLiteral("M")), moved);
        QCOMPARE(source.items.Count(), source_count - 1);
    } else {
        // A refused move must change nothing: both counts stay, and the source still holds the
        // very same object, even when it is the destination's duplicate check that refuses.
        QCOMPARE(source.items.Count(), source_count);
        QCOMPARE(destination.items.Count(), destination_count);
        QCOMPARE(source.Contains_item(TIdent("M")), sourceHolds);
        if (sourceHolds)
            QCOMPARE(source.items.Find(QStringLiteral("M")), moved);
    }
    QVERIFY(bystander.Has_no_items());
}

void TestInventory::removeAndDiscard()
{
    TPlayerData player;
    TInventory& inventory = *player.Inventory;
    TInventoryItem* test_item = inventory.List_items().first();
    // Remove: the item goes back to the caller.
    inventory.Remove_item(test_item);
    QVERIFY(inventory.Has_no_items());
    // Ownership is taken only after Remove_item; before that the inventory still owns the item and
    // there would be two owners.
    std::unique_ptr<TInventoryItem> returned(test_item);
    inventory.Remove_item(returned.get()); // not held: nothing
    QVERIFY(inventory.Has_no_items());
    // Discard: the item is destroyed (the sanitizer build checks it is freed exactly once).
    inventory.Create_test_item();
    inventory.Discard_item(inventory.List_items().first());
    QVERIFY(inventory.Has_no_items());
    // Discarding an item the inventory does not hold leaves it with its owner.
    inventory.Discard_item(returned.get());
    // Reading the name needs a live object, so this also shows that the discard did not destroy an
    // item held elsewhere.
    QCOMPARE(returned->name, QStringLiteral("Test item"));
}

// The capacity doubles when an add would pass three quarters of it: 4 slots take 3 items, the
// fourth item brings 8 slots with a threshold of 6, and the seventh brings 16 with a threshold of
// 12.
void TestInventory::tableGrowsAtThreeQuarters()
{
    TInventory inventory;
    inventory.max_items = 100;
    const auto form = [&] { return Json_text(inventory.items.ToJSONobject()); };
    // No slots exist before the first add, so the list is empty and the threshold is 0.
    QCOMPARE(form(), std::string("{\"items\":[],\"count\":0,\"growThreshold\":0,\"keyCollection\":null,\"valueCollection\":null}"));
    const int expected_capacity[] = {4, 4, 4, 8, 8, 8, 16, 16};
    for (int n = 1; n <= 8; ++n) {
        Add(inventory, Item(QString::number(n)));
        QCOMPARE(inventory.items.Capacity(), expected_capacity[n - 1]);
        QCOMPARE(inventory.items.Grow_threshold(), expected_capacity[n - 1] * 3 / 4);
        QCOMPARE(inventory.items.Count(), n);
        const TJson table = TJson::parse(form());
        QCOMPARE(int(table["items"].size()), expected_capacity[n - 1]);
        QCOMPARE(table["count"].get<int>(), n);
        int held = 0;
        for (const TJson& slot : table["items"]) {
            QCOMPARE(int(slot.size()), 3);
            // A slot is written as hash, key, item. A null item marks an empty slot, which must
            // then carry -1 and an empty key.
            if (slot[2].is_null()) {
                QCOMPARE(Json_text(slot), std::string("[-1,\"\",null]"));
            } else {
                ++held;
                const QString key = QString::fromStdString(slot[1].get<std::string>());
                QCOMPARE(slot[0].get<std::int32_t>(), TItemTable::Hash_of(key));
                // Hashes of held keys are never negative, so none can be mistaken for the -1 of an
                // empty slot.
                QVERIFY(slot[0].get<std::int32_t>() >= 0);
                QCOMPARE(QString::fromStdString(slot[2]["itemID"].get<std::string>()), key);
            }
        }
        // Counting the filled slots shows that growing neither dropped nor doubled an entry, which
        // the stored count alone would not reveal.
        QCOMPARE(held, n);
    }
    QCOMPARE(Json_text(Item(QStringLiteral("X"), titVehiclePart)->ToJSONobject()),
             std::string("{\"itemID\":\"X\",\"name\":\"item X\",\"itemtype\":\"titVehiclePart\",\"effect\":[\"teAvatarColorChange\",\"tetNone\"]}"));
}

// Each slot holds one key, so keys that collide have to share out other slots, and emptying one
// must not cut off a key that is found by way of it. Many random identifiers make such collisions
// likely.
void TestInventory::removalKeepsEveryOtherKeyFindable()
{
    TInventory inventory;
    inventory.max_items = 1000;
    QStringList ids;
    for (int n = 0; n < 300; ++n) {
        ids << New_ident().Text();
        Add(inventory, Item(ids.last()));
    }
    QStringList kept;
    for (int n = 0; n < ids.size(); ++n) {
        // Discards 1, 4, 7 and so on up to 298: 100 of the 300 go and 200 stay.
        if (n % 3 == 1) {
            inventory.Discard_item(inventory.items.Find(ids[n]));
            QVERIFY(!inventory.Contains_item(TIdent(ids[n])));
        } else {
            kept << ids[n];
        }
    }
    QCOMPARE(inventory.items.Count(), kept.size());
    QCOMPARE(inventory.List_items().size(), kept.size());
    // Checked again after the last removal, since a later discard could have hidden a key that was
    // findable earlier.
    for (const QString& id : std::as_const(kept))
        QVERIFY2(inventory.Contains_item(TIdent(id)), qPrintable(id));
}

void TestInventory::jsonRoundTripKeepsTheLayout()
{
    TInventory inventory;
    inventory.inventoryID = TIdent("INV-1");
    inventory.max_items = 40;
    // The types repeat every five items; item-9 gets value 4 (9 % 5), which is the titVehiclePart
    // expected below.
    for (int n = 0; n < 23; ++n)
        Add(inventory, Item(QStringLiteral("item-%1").arg(n), TItemType(n % 5)));
    // Drops items 0, 4, 8, 12, 16 and 20, leaving 17 and a table with gaps, so the round trip
    // covers emptied slots too.
    for (int n = 0; n < 23; n += 4)
        inventory.Discard_item(inventory.items.Find(QStringLiteral("item-%1").arg(n)));
    const std::string written = Json_text(inventory.ToJSONobject());
    const std::unique_ptr<TInventory> read = TInventory::FromJSONobject(TJson::parse(written));
    // Comparing the whole text also covers the slot order, the hashes and the threshold, not just
    // which items are held.
    QCOMPARE(Json_text(read->ToJSONobject()), written);
    QCOMPARE(read->inventoryID.Text(), QStringLiteral("INV-1"));
    QCOMPARE(read->max_items, 40);
    QVERIFY(read->Contains_item(TIdent("item-1")));
    QVERIFY(!read->Contains_item(TIdent("item-4")));
    QCOMPARE(read->items.Find(QStringLiteral("item-9"))->itemtype, titVehiclePart);
    const std::unique_ptr<TInventory> copy = inventory.Clone();
    QCOMPARE(Json_text(copy->ToJSONobject()), written);
}

void TestInventory::foreignTableIsRebuilt()
{
    // Another program's hash codes: the entries are kept and can be found and removed.
    const TJson table = TJson::parse(R"({"ITEMS":{"items":[[7,"B",{"itemID":"B","name":"b","itemtype":"TITJUNK","effect":["teAvatarColorChange","tetWorld"]}],
        [-1,"",null],[7,"A",{"itemID":"A","name":"a","itemtype":"titConsumable","effect":["teAvatarColorChange","tetSelf"]}]],
        "count":99,"growThreshold":1},"Max_Items":5,"unknown":[1,2]})");
    // Names match without regard to case ("ITEMS", "Max_Items", "TITJUNK"), and the unknown member
    // is skipped. The count comes from the entries, 2 and not the stated 99.
    const std::unique_ptr<TInventory> inventory = TInventory::FromJSONobject(table);
    QCOMPARE(inventory->items.Count(), 2);
    QCOMPARE(inventory->max_items, 5);
    QVERIFY(inventory->Contains_item(TIdent("A")));
    QCOMPARE(inventory->items.Find(QStringLiteral("B"))->itemtype, titJunk);
    QCOMPARE(inventory->items.Find(QStringLiteral("B"))->effect.apply_effect_on, tetWorld);
    // The stated threshold of 1 is not kept; 3 is what a table of 4 slots gives.
    QCOMPARE(inventory->items.Grow_threshold(), 3);
    // Both keys arrived with the same hash 7, so removing one is a test of whether the other can
    // still be reached.
    inventory->Discard_item(inventory->items.Find(QStringLiteral("A")));
    QVERIFY(inventory->Contains_item(TIdent("B")));
    // A full table as it came would leave no empty slot: rebuilt and grown as needed.
    std::string full = "{\"items\":{\"items\":[";
    // These hashes are the table's own, so only the lack of room calls for rebuilding: 4 entries
    // exceed the threshold of 3 for 4 slots, which leads to 8.
    for (int n = 0; n < 4; ++n) {
        const QString key = QString::number(n);
        full += (n ? "," : "") + Json_text(TJson::array({TItemTable::Hash_of(key), key.toStdString(), Item(key)->ToJSONobject()}));
    }
    full += "]},\"max_items\":9}";
    const std::unique_ptr<TInventory> rebuilt = TInventory::FromJSONobject(TJson::parse(full));
    QCOMPARE(rebuilt->items.Count(), 4);
    QCOMPARE(rebuilt->items.Capacity(), 8);
    for (int n = 0; n < 4; ++n)
        QVERIFY(rebuilt->Contains_item(TIdent(QString::number(n))));
    // A missing key is the case where a full table would matter, as the search has no match to
    // stop at.
    QVERIFY(!rebuilt->Contains_item(TIdent("4")));
}

// An empty error means that the text is accepted and yields an empty inventory with a limit of 0.
void TestInventory::readErrors_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("slot too short") << R"({"items":{"items":[[1,"A"]]}})" << "Conversion error: cannot read the JSON member \"items\" (too few elements)";
    QTest::newRow("slot not an array") << R"({"items":{"items":[5]}})" << "Conversion error: cannot read the JSON member \"items\"";
    QTest::newRow("item not an object") << R"({"items":{"items":[[1,"A",3]]}})" << "Conversion error: cannot read the JSON member \"items\"";
    // The error names the innermost member that failed, here "itemtype" and not the "items" around
    // it.
    QTest::newRow("unknown item type") << R"({"items":{"items":[[1,"A",{"itemtype":"titFood"}]]}})"
                                       << "Conversion error: cannot read the JSON member \"itemtype\" (unknown enumerator)";
    QTest::newRow("short effect") << R"({"items":{"items":[[1,"A",{"effect":["teAvatarColorChange"]}]]}})"
                                  << "Conversion error: cannot read the JSON member \"effect\" (too few elements)";
    // Both entries are well formed; it is the repeated key that is refused, with the same message
    // as Add_item gives.
    QTest::newRow("duplicate keys") << R"({"items":{"items":[[1,"A",{"itemID":"A"}],[1,"A",{"itemID":"A"}]]}})" << "Duplicates not allowed";
    QTest::newRow("table a number") << R"({"items":3})" << "Conversion error: cannot read the JSON member \"items\"";
    // Text that is not a number is no error here: the limit reads as 0.
    QTest::newRow("capacity text") << R"({"max_items":"7x"})" << QString();
    QTest::newRow("null table") << R"({"items":null,"max_items":null})" << QString();
}

void TestInventory::readErrors()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    // Declared outside the lambda so that the result outlives it. After a throw it is still null,
    // which is why it is used only in the branch without an error.
    std::unique_ptr<TInventory> inventory;
    QCOMPARE(Error_of([&] { inventory = TInventory::FromJSONobject(TJson::parse(json.toStdString())); }), error);
    if (error.isEmpty()) {
        QCOMPARE(inventory->max_items, 0);
        QVERIFY(inventory->Has_no_items());
    }
}

QTEST_MAIN(TestInventory)
#include "tst_inventory.moc"
