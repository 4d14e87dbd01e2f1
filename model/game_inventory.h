// A bounded set of items keyed by item identifier, with the operations to add, remove,
// discard and move items between inventories.
#pragma once

#include "model/game_items.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <vector>

// The inventory's item table: an open-addressing hash table with linear probing whose slots
// are written to JSON as they lie. It starts without slots, takes 4 on the first insertion
// and doubles before an insertion that finds the count at three quarters of the slots. It
// owns no items itself; TInventory does.
class TItemTable {
public:
    struct TSlot {
        std::int32_t hash = -1; // -1: empty slot
        QString key;
        TInventoryItem* item = nullptr;
    };

    int Count() const { return count_; }
    int Grow_threshold() const { return grow_threshold_; }
    int Capacity() const { return static_cast<int>(slots_.size()); }
    const std::vector<TSlot>& Slots() const { return slots_; }

    TInventoryItem* Find(const QString& key) const;
    bool Contains(const QString& key) const { return Find(key) != nullptr; }
    // Adds under the key; a key already held raises "Duplicates not allowed".
    void Add(const QString& key, TInventoryItem* item);
    // Takes the entry out; returns its item, or none when the key is not held.
    TInventoryItem* Remove(const QString& key);
    // The items in slot order.
    QList<TInventoryItem*> Items() const;
    // Empties the table (slots kept); the items are not destroyed.
    void Clear();

    // Hash code of a key: deterministic, non-negative, 31 bits.
    static std::int32_t Hash_of(const QString& key);

    // {"items":[[hash,key,item]...],"count":n,"growThreshold":t,"keyCollection":null,
    //  "valueCollection":null}
    TJson ToJSONobject() const;
    // The same object's compact text, appended.
    void Append_json(std::string& out) const;

private:
    friend class TInventory;
    int Slot_of(const QString& key, std::int32_t hash) const; // -1 when not held
    void Grow();
    void Insert_new(const QString& key, std::int32_t hash, TInventoryItem* item);

    std::vector<TSlot> slots_;
    int count_ = 0;
    int grow_threshold_ = 0;
};

class TInventory {
public:
    TInventory() = default;
    ~TInventory(); // destroys every item still held
    TInventory(const TInventory&) = delete;
    TInventory& operator=(const TInventory&) = delete;

    TIdent inventoryID;
    TItemTable items;
    std::int32_t max_items = 0;

    // Takes the item in under its itemID; the inventory then owns it. Raises "Inventory full,
    // cannot add item" when it does not fit, and "Duplicates not allowed" for an identifier
    // already held; in both cases the item stays with the caller.
    void Add_item(TInventoryItem* item);
    // Takes the entry with the item's itemID out without destroying the item, which goes back
    // to the caller; an identifier not held changes nothing.
    void Remove_item(TInventoryItem* item);
    // Takes the entry with the item's itemID out and destroys the item it held.
    void Discard_item(TInventoryItem* item);
    // Moves an item between two inventories; the inventory it is called on plays no part.
    // On failure both inventories are unchanged.
    static void Move_item(TInventoryItem* moved_item, TInventory& source_inventory, TInventory& destination_inventory);
    // Puts the test item in, even when the inventory is full.
    void Create_test_item();
    // A new list of the items held, in the table's order; the items stay the inventory's.
    QList<TInventoryItem*> List_items() const { return items.Items(); }
    bool Contains_item(const TIdent& itemID) const { return items.Contains(itemID.Text()); }
    bool Can_add_item() const { return max_items >= items.Count() + 1; }
    bool Has_no_items() const { return items.Count() == 0; }

    // A deep copy: same identifier, capacity and table layout, copies of the items.
    std::unique_ptr<TInventory> Clone() const;

    // {"inventoryID":..,"items":{item table},"max_items":n}
    TJson ToJSONobject() const;
    // The same object's compact text, appended.
    void Append_json(std::string& out) const;
    // A fresh inventory (capacity 0, no items) with the object's members applied.
    static std::unique_ptr<TInventory> FromJSONobject(const TJson& object);
    // Raises what FromJSONobject raises for the object, building nothing.
    static void Check_json(const TJson& object);

private:
    void Load_item_table(const TJson& table, std::string_view member);
};
