/*
 * Stores inventory items in a probing hash table and carries the whole table through JSON and
 * back. TInventory guards capacity and ownership, while TItemTable only places raw pointers and
 * finds them by the identifier's text. Once slots exist, lookups, inserts and removals depend on a
 * power-of-two slot count, at least one empty slot, and no empty slot between an entry's home and
 * its place. Loading tests written slots against these rules before adopting them and otherwise
 * adds the entries afresh. The checking functions at the end mirror the loading ones, so a change
 * to one side needs the same change on the other.
 */
#include "model/game_inventory.h"

#include "base/game_errors.h"
#include "base/game_functions.h"

#include <QHashFunctions>
#include <QSet>

#include <algorithm>

namespace {

TGameError Duplicate_error() { return TGameError(QStringLiteral("Duplicates not allowed")); }

// A power of two has a single bit set, which n - 1 clears: 8 & 7 is 0, but 6 & 5 is 4. Zero would
// pass that test too, so it is excluded first.
bool Is_power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

} // namespace

// ---- Item table --------------------------------------------------------------------------

std::int32_t TItemTable::Hash_of(const QString& key)
{
    // Clearing the top bit keeps the hash apart from the -1 of an empty slot. The fixed seed
    // matters as well: hashes are written to JSON and compared with fresh ones on loading.
    return static_cast<std::int32_t>(qHash(QStringView(key), size_t(0)) & 0x7FFFFFFFu);
}

int TItemTable::Slot_of(const QString& key, std::int32_t hash) const
{
    if (slots_.empty())
        return -1;
    // With a power-of-two slot count the mask gives the remainder: for 8 slots, hash 13 has its
    // home at 13 & 7 = 5.
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    // The table always keeps an empty slot, so the walk ends.
    for (;;) {
        const TSlot& s = slots_[i];
        // An insertion would have used this empty slot, so the key cannot lie further on.
        if (!s.item)
            return -1;
        if (s.hash == hash && s.key == key)
            return static_cast<int>(i);
        i = (i + 1) & mask;
    }
}

TInventoryItem* TItemTable::Find(const QString& key) const
{
    const int i = Slot_of(key, Hash_of(key));
    return i < 0 ? nullptr : slots_[static_cast<size_t>(i)].item;
}

// Neither looks for the key nor makes room: the caller must have ruled out a duplicate and left an
// empty slot, or the loop would not end.
void TItemTable::Insert_new(const QString& key, std::int32_t hash, TInventoryItem* item)
{
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].item)
        i = (i + 1) & mask;
    slots_[i] = TSlot{hash, key, item};
    ++count_;
}

void TItemTable::Grow()
{
    const size_t capacity = slots_.empty() ? 4 : slots_.size() * 2;
    std::vector<TSlot> old;
    old.swap(slots_);
    slots_.resize(capacity);
    // Insert_new counts each entry again, so the count has to restart at zero.
    count_ = 0;
    // Gives 3 for 4 slots and 6 for 8, which leaves empty slots to stop the probing.
    grow_threshold_ = static_cast<int>(capacity * 3 / 4);
    // Homes depend on the slot count, so entries are placed anew from their stored hashes: hash 5
    // moves from home 1 of 4 to home 5 of 8.
    for (TSlot& s : old)
        if (s.item)
            Insert_new(s.key, s.hash, s.item);
}

void TItemTable::Add(const QString& key, TInventoryItem* item)
{
    const std::int32_t hash = Hash_of(key);
    // Checked before growing, so that a refused key leaves the slot layout as it was.
    if (Slot_of(key, hash) >= 0)
        throw Duplicate_error();
    // A new table has count 0 and threshold 0, so its first insertion comes through here too. With
    // 4 slots, the fourth insertion grows the table to 8.
    if (count_ >= grow_threshold_)
        Grow();
    Insert_new(key, hash, item);
}

TInventoryItem* TItemTable::Remove(const QString& key)
{
    int found = Slot_of(key, Hash_of(key));
    if (found < 0)
        return nullptr;
    TInventoryItem* item = slots_[static_cast<size_t>(found)].item;
    const size_t mask = slots_.size() - 1;
    size_t gap = static_cast<size_t>(found);
    slots_[gap] = TSlot{};
    --count_;
    // Close the gap: entries after it whose home slot does not lie between the gap and
    // their own slot move back into it, so every walk from a home slot still finds its key.
    size_t i = gap;
    for (;;) {
        i = (i + 1) & mask;
        if (!slots_[i].item)
            break;
        const size_t home = static_cast<size_t>(slots_[i].hash) & mask;
        // The second form covers a walk that has wrapped round the end. With 8 slots, gap 7 and i
        // 0, an entry with home 0 stays, while one with home 7 moves into slot 7.
        const bool stays = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
        if (!stays) {
            // The move opens a new gap at i, and the entries after that one have to be tested
            // against it in turn.
            slots_[gap] = std::move(slots_[i]);
            slots_[i] = TSlot{};
            gap = i;
        }
    }
    return item;
}

QList<TInventoryItem*> TItemTable::Items() const
{
    QList<TInventoryItem*> list;
    list.reserve(count_);
    for (const TSlot& s : slots_)
        if (s.item)
            list.append(s.item);
    return list;
}

void TItemTable::Clear()
{
    for (TSlot& s : slots_)
        s = TSlot{};
    // The grow threshold is left alone because it belongs to the slot count, which has not
    // changed.
    count_ = 0;
}

TJson TItemTable::ToJSONobject() const
{
    TJson slot_list = TJson::array();
    for (const TSlot& s : slots_) {
        // Empty slots are written too, since an entry's index in the array is its place in the
        // table.
        if (s.item)
            slot_list.push_back(TJson::array({s.hash, Json_from_qstring(s.key), s.item->ToJSONobject()}));
        else
            slot_list.push_back(TJson::array({-1, "", nullptr}));
    }
    TJson o = TJson::object();
    o["items"] = std::move(slot_list);
    o["count"] = count_;
    o["growThreshold"] = grow_threshold_;
    o["keyCollection"] = nullptr;
    o["valueCollection"] = nullptr;
    return o;
}

void TItemTable::Append_json(std::string& out) const
{
    out += "{\"items\":[";
    bool first = true;
    for (const TSlot& s : slots_) {
        if (!first)
            out += ',';
        first = false;
        if (s.item) {
            out += '[';
            out += std::to_string(s.hash);
            out += ',';
            Json_append_string(out, s.key);
            out += ',';
            s.item->Append_json(out);
            out += ']';
        } else {
            out += "[-1,\"\",null]";
        }
    }
    out += "],\"count\":";
    out += std::to_string(count_);
    out += ",\"growThreshold\":";
    out += std::to_string(grow_threshold_);
    out += ",\"keyCollection\":null,\"valueCollection\":null}";
}

// ---- Inventory -----------------------------------------------------------------------------

TInventory::~TInventory()
{
    for (TInventoryItem* item : items.Items())
        delete item;
}

void TInventory::Add_item(TInventoryItem* item)
{
    if (!Can_add_item())
        throw TGameError(QStringLiteral("Inventory full, cannot add item"));
    // The key is the identifier's text at this moment. Changing itemID while the item is held
    // would make later lookups through the item miss its entry.
    items.Add(item->itemID.Text(), item);
}

void TInventory::Remove_item(TInventoryItem* item)
{
    items.Remove(item->itemID.Text());
}

void TInventory::Discard_item(TInventoryItem* item)
{
    // The entry is found by identifier, not by pointer. When it is the item passed in, the
    // caller's pointer is dead afterwards; when nothing is held, deleting null does nothing.
    delete items.Remove(item->itemID.Text());
}

void TInventory::Move_item(TInventoryItem* moved_item, TInventory& source_inventory, TInventory& destination_inventory)
{
    if (!source_inventory.Contains_item(moved_item->itemID))
        throw TGameError(QStringLiteral("Trying to move item not owned by source inventory"));
    if (!destination_inventory.Can_add_item())
        throw TGameError(QStringLiteral("Destination inventory has no more space"));
    // An identifier the destination already holds would fail after the removal and lose
    // the item; refuse it while both inventories are still unchanged.
    if (&source_inventory != &destination_inventory && destination_inventory.Contains_item(moved_item->itemID))
        throw Duplicate_error();
    // Removal comes first so that a move within one inventory does not meet its own entry as a
    // duplicate.
    source_inventory.Remove_item(moved_item);
    destination_inventory.Add_item(moved_item);
}

void TInventory::Create_test_item()
{
    auto item = std::make_unique<TInventoryItem>();
    item->itemID = New_ident();
    item->name = QStringLiteral("Test item");
    item->itemtype = titConsumable;
    item->effect = TConsumableEffect{teAvatarColorChange, tetSelf};
    items.Add(item->itemID.Text(), item.get());
    // Ownership is given up only after Add has succeeded; if it throws, the unique_ptr still frees
    // the item.
    item.release();
}

std::unique_ptr<TInventory> TInventory::Clone() const
{
    auto copy = std::make_unique<TInventory>();
    copy->inventoryID = inventoryID;
    copy->max_items = max_items;
    // Slots are copied index by index instead of being added again, which keeps the probing order
    // and so the written JSON the same.
    copy->items.slots_.resize(items.slots_.size());
    for (size_t i = 0; i < items.slots_.size(); ++i) {
        const TItemTable::TSlot& s = items.slots_[i];
        if (s.item)
            copy->items.slots_[i] = TItemTable::TSlot{s.hash, s.key, new TInventoryItem(*s.item)};
    }
    copy->items.count_ = items.count_;
    copy->items.grow_threshold_ = items.grow_threshold_;
    return copy;
}

TJson TInventory::ToJSONobject() const
{
    TJson o = TJson::object();
    o["inventoryID"] = Json_from_qstring(inventoryID.Text());
    o["items"] = items.ToJSONobject();
    o["max_items"] = max_items;
    return o;
}

void TInventory::Append_json(std::string& out) const
{
    out += "{\"inventoryID\":";
    Json_append_latin1_string(out, inventoryID.Latin1());
    out += ",\"items\":";
    items.Append_json(out);
    out += ",\"max_items\":";
    out += std::to_string(max_items);
    out += '}';
}

void TInventory::Load_item_table(const TJson& table, std::string_view member)
{
    // The items already held go; the table that arrives replaces them.
    for (TInventoryItem* item : items.Items())
        delete item;
    // The old pointers must be gone before anything below can throw, or the destructor would
    // delete those items a second time.
    items = TItemTable{};
    if (table.is_null())
        return;
    if (!table.is_object())
        Json_conversion_error(member);

    // Each read slot owns its item until the table takes it over, so an error halfway through the
    // list frees what was read.
    struct TReadSlot {
        std::int32_t hash = -1;
        QString key;
        std::unique_ptr<TInventoryItem> item;
    };
    std::vector<TReadSlot> read;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!Json_member_matches(it.key(), "FItems"))
            continue; // count and grow threshold follow from the slot_list; the collections are views
        const TJson& slot_list = it.value();
        // A repeated member replaces the list read before it, and a null one leaves no entries.
        read.clear();
        if (slot_list.is_null())
            continue;
        if (!slot_list.is_array())
            Json_conversion_error(it.key());
        read.reserve(slot_list.size());
        for (const TJson& slot : slot_list) {
            const TJson& record = Json_record_array(slot, it.key(), 3);
            TReadSlot r;
            // The item decides what a slot is: an object makes an entry, null an empty slot whose
            // hash and key are not looked at, and anything else is an error.
            if (record[2].is_object()) {
                r.hash = Json_read_int32(record[0], it.key());
                r.key = Json_read_string(record[1], it.key());
                r.item = TInventoryItem::FromJSONobject(record[2]);
            } else if (!record[2].is_null()) {
                Json_conversion_error(it.key());
            }
            read.push_back(std::move(r));
        }
    }

    // Keep the table as it lies when it is one this program could have made; otherwise
    // rebuild it from its entries in slot order.
    size_t held = 0;
    for (const TReadSlot& r : read)
        held += r.item ? 1 : 0;
    // These limits keep the mask valid and an empty slot present before Slot_of walks the table: 8
    // slots may hold 6 entries, not 7. An empty list passes and gives a table without slots.
    bool as_it_lies = read.empty() || (read.size() >= 4 && Is_power_of_two(read.size()) && held <= read.size() * 3 / 4);
    // A stored hash that differs from the computed one would make its key unfindable.
    for (size_t i = 0; as_it_lies && i < read.size(); ++i)
        if (read[i].item && read[i].hash != TItemTable::Hash_of(read[i].key))
            as_it_lies = false;
    if (as_it_lies) {
        items.slots_.resize(read.size());
        for (size_t i = 0; i < read.size(); ++i)
            if (read[i].item)
                items.slots_[i] = TItemTable::TSlot{read[i].hash, read[i].key, read[i].item.get()};
        items.count_ = static_cast<int>(held);
        items.grow_threshold_ = static_cast<int>(read.size() * 3 / 4);
        // Each key must lead back to its own slot. An entry cut off from its home by an empty slot
        // gives -1, and the second of two equal keys finds the first; both cases force the
        // rebuild.
        for (size_t i = 0; as_it_lies && i < read.size(); ++i)
            if (read[i].item && items.Slot_of(read[i].key, read[i].hash) != static_cast<int>(i))
                as_it_lies = false;
        if (as_it_lies) {
            for (TReadSlot& r : read)
                r.item.release();
            return;
        }
        // Dropping the trial table frees no items, because the read slots still own them.
        items = TItemTable{};
    }
    for (TReadSlot& r : read) {
        if (!r.item)
            continue;
        // If a duplicate throws here, entries already added belong to the inventory, while this
        // item and the later ones are still freed by the read slots.
        items.Add(r.key, r.item.get());
        r.item.release();
    }
}

std::unique_ptr<TInventory> TInventory::FromJSONobject(const TJson& object)
{
    auto inventory = std::make_unique<TInventory>();
    // Members take effect in the order they arrive, so the last of a repeated one counts; unknown
    // names are passed over.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "inventoryID"))
            inventory->inventoryID = TIdent(Json_read_string(v, key));
        else if (Json_member_matches(key, "items"))
            inventory->Load_item_table(v, key);
        else if (Json_member_matches(key, "max_items"))
            inventory->max_items = Json_read_int32(v, key);
    }
    return inventory;
}

namespace {

// The text a slot's key is read as, compared without making it where both are strings.
bool Same_key(const TJson& a, const TJson& b)
{
    if (a.is_string() && b.is_string())
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    return Json_read_string(a, {}) == Json_read_string(b, {});
}

// What reading a written item table raises (Load_item_table): a slot that cannot be read,
// or, once the table's members are read, a key held twice, which its rebuild refuses.
void Check_item_table(const TJson& table, std::string_view member)
{
    if (table.is_null())
        return;
    if (!table.is_object())
        Json_conversion_error(member);
    const TJson* held = nullptr; // the slot list that is kept, the last one read
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!Json_member_matches(it.key(), "FItems"))
            continue;
        const TJson& slot_list = it.value();
        // Forgets an earlier list, as loading does, so duplicates count only within the list that
        // is finally kept.
        held = nullptr;
        if (slot_list.is_null())
            continue;
        if (!slot_list.is_array())
            Json_conversion_error(it.key());
        for (const TJson& slot : slot_list) {
            const TJson& record = Json_record_array(slot, it.key(), 3);
            if (record[2].is_object()) {
                Json_check_number(record[0], it.key());
                Json_check_string(record[1], it.key());
                TInventoryItem::Check_json(record[2]);
            } else if (!record[2].is_null()) {
                Json_conversion_error(it.key());
            }
        }
        held = &slot_list;
    }
    if (!held)
        return;
    const auto holds = [](const TJson& slot) { return slot[2].is_object(); };
    // Up to 32 entries need at most 496 comparisons, and string keys are compared without building
    // a QString. Longer lists use a set, as the number of pairs grows with the square of the
    // entries.
    if (std::count_if(held->begin(), held->end(), holds) <= 32) {
        for (auto i = held->begin(); i != held->end(); ++i)
            if (holds(*i))
                for (auto j = std::next(i); j != held->end(); ++j)
                    if (holds(*j) && Same_key((*i)[1], (*j)[1]))
                        throw Duplicate_error();
        return;
    }
    QSet<QString> seen;
    for (const TJson& slot : *held) {
        if (!holds(slot))
            continue;
        const QString key = Json_read_string(slot[1], {});
        if (seen.contains(key))
            throw Duplicate_error();
        seen.insert(key);
    }
}

} // namespace

void TInventory::Check_json(const TJson& object)
{
    // Goes through the members in the same order as FromJSONobject, so that an object with several
    // faults raises the same error first.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "inventoryID"))
            Json_check_string(v, key);
        else if (Json_member_matches(key, "items"))
            Check_item_table(v, key);
        else if (Json_member_matches(key, "max_items"))
            Json_check_number(v, key);
    }
}
