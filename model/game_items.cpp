/*
 * Holds the periodic table and the inventory items, both read from and written to JSON by member
 * name. The chemicals are loaded once from an asset into a shared table, from which random stacks
 * of solid ones are drawn. Those stacks only point into the table, so it has to outlive them.
 * Items go through a single reader that either builds or merely checks, which keeps both uses to
 * the same rules. Their enumerators are written as names whose array positions equal the
 * enumerator values.
 */
#include "model/game_items.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "base/game_tables.h"

#include <algorithm>
#include <cstring>

// Null until Load_periodic_table has run and again after Free_periodic_table, so users test it
// first.
std::unique_ptr<TPeriodicTable> PeriodicTable;

// ---- Chemicals ---------------------------------------------------------------------------

TChemicalState TChemical::State_at_20_degrees() const
{
    // Gas has to be tested first, since a gas normally melts below 20 too. Melting at -39 and
    // boiling at 357 gives a liquid; a boiling point of exactly 20 does not count as gas.
    if (static_cast<double>(BoilingPoint) < 20.0)
        return TCS_Gas;
    if (static_cast<double>(MeltingPoint) < 20.0)
        return TCS_Liquid;
    return TCS_Solid;
}

TJson TChemical::ToJSONobject() const
{
    TJson o = TJson::object();
    o["symbol"] = Json_from_qstring(Symbol);
    o["name"] = Json_from_qstring(Name);
    o["atomicNumber"] = AtomicNumber;
    o["atomicMass"] = Json_float(AtomicMass);
    o["meltingPoint"] = Json_float(MeltingPoint);
    o["boilingPoint"] = Json_float(BoilingPoint);
    o["radioactive"] = Radioactive;
    return o;
}

void TChemical::Apply_json(const TJson& object)
{
    // Members that do not appear keep their present values.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "Symbol"))
            Symbol = Json_read_string(v, key);
        else if (Json_member_matches(key, "Name"))
            Name = Json_read_string(v, key);
        else if (Json_member_matches(key, "AtomicNumber"))
            AtomicNumber = Json_read_int32(v, key);
        else if (Json_member_matches(key, "AtomicMass"))
            AtomicMass = Json_read_float(v, key);
        else if (Json_member_matches(key, "MeltingPoint"))
            MeltingPoint = Json_read_float(v, key);
        else if (Json_member_matches(key, "BoilingPoint"))
            BoilingPoint = Json_read_float(v, key);
        else if (Json_member_matches(key, "Radioactive"))
            Radioactive = Json_read_bool(v, key);
    }
}

void TPeriodicTable::Add(std::unique_ptr<TChemical> chemical)
{
    if (index_.contains(chemical->Symbol))
        throw TGameError(QStringLiteral("Duplicates not allowed"));
    // The index borrows the pointer and must be filled before the next line, where the move leaves
    // chemical null.
    index_.insert(chemical->Symbol, chemical.get());
    chemicals_.push_back(std::move(chemical));
}

void Load_periodic_table()
{
    if (!PeriodicTable)
        PeriodicTable = std::make_unique<TPeriodicTable>();
    // A filled table is left as it is; loading again would fail on the first symbol as a
    // duplicate.
    if (!PeriodicTable->IsEmpty())
        return;
    const QString text = Read_asset_text(QStringLiteral("json\\periodic_table.json"));
    TJson doc;
    if (!Json_parse(text, doc) || !doc.is_array())
        throw TGameError(QStringLiteral("The periodic table is not a JSON array"));
    for (const TJson& element : doc) {
        if (!element.is_object())
            throw TGameError(QStringLiteral("The periodic table holds an entry that is not a JSON object"));
        auto chemical = std::make_unique<TChemical>();
        chemical->Apply_json(element);
        PeriodicTable->Add(std::move(chemical));
    }
}

void Free_periodic_table()
{
    PeriodicTable.reset();
}

TItemStack Random_chemical_stack()
{
    // The table is filled by the start-up task; read it only once that has finished.
    Wait_for_loaded_tables();
    TItemStack stack;
    // Without a usable table, or without a solid in it, the caller gets the stack as
    // default-constructed.
    if (!PeriodicTable || PeriodicTable->IsEmpty())
        return stack;
    const int n = PeriodicTable->Count();
    bool any_solid = false;
    for (int i = 0; i < n && !any_solid; ++i)
        any_solid = PeriodicTable->At(i)->State_at_20_degrees() == TCS_Solid;
    if (!any_solid)
        return stack; // the draw below would never end
    TChemical* chemical = nullptr;
    // Drawing again until a solid comes up gives each solid the same chance, wherever it stands in
    // the table.
    do {
        chemical = PeriodicTable->At(Random_int(n));
    } while (chemical->State_at_20_degrees() != TCS_Solid);
    stack.payload.chemical = chemical;
    stack.payload.state = TCS_Solid;
    // The draw starts at 0, so adding 1 gives 1 to 32 units and never an empty stack.
    stack.units = 1 + Random_int(32);
    return stack;
}

// ---- Inventory items -----------------------------------------------------------------------

namespace {

// The three arrays are indexed by enumerator value when writing, and the index is cast back when
// reading. Their order must therefore follow the enums, and a new enumerator needs its name at the
// same position.
const char* const Item_type_names[] = {"titConsumable", "titJunk", "titResource", "titCollectible", "titVehiclePart"};
const char* const Effect_names[] = {"teAvatarColorChange"};
const char* const Effect_target_names[] = {"tetNone", "tetSelf", "tetWorld"};

// The enumerator whose name the value holds (names compare without case, as enumerator
// names are read); anything else is a conversion error.
template <class E, size_t N>
E Read_enumerator(const TJson& value, std::string_view member, const char* const (&names)[N])
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Text beyond ASCII can still match, because some of its letters fold to ASCII ones, such
        // as the Kelvin sign to k. It therefore takes the slower Unicode comparison.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        for (size_t i = 0; i < N; ++i) {
            // ASCII text against the ASCII names: letters compare without case, as the
            // Unicode comparison below does for them.
            const bool same = ascii ? Json_member_matches(text, names[i]) && text.size() == std::strlen(names[i])
                                    : QString::fromStdString(text).compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0;
            if (same)
                return static_cast<E>(i);
        }
    }
    // Values that are not strings end here as well as unknown names.
    Json_conversion_error(member, "unknown enumerator");
}

// The members of an item, applied to it, or with none only checked.
template <bool Build>
void Read_item(const TJson& object, TInventoryItem* item)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "itemID")) {
            // The choice is made at compile time, so the checking form contains no access to item,
            // which is null there.
            if constexpr (Build)
                item->itemID = TIdent(Json_read_string(v, key));
            else
                Json_check_string(v, key);
        } else if (Json_member_matches(key, "name")) {
            if constexpr (Build)
                item->name = Json_read_string(v, key);
            else
                Json_check_string(v, key);
        } else if (Json_member_matches(key, "itemtype")) {
            // Null stands for the first item type, while an unknown name is an error. The value is
            // read in both forms, so checking raises the same error.
            const TItemType type = v.is_null() ? titConsumable : Read_enumerator<TItemType>(v, key, Item_type_names);
            if constexpr (Build)
                item->itemtype = type;
        } else if (Json_member_matches(key, "effect")) {
            // A null effect resets to these values instead of keeping an earlier one. Otherwise
            // the record holds the function and then the target, as in
            // ["teAvatarColorChange","tetSelf"].
            TConsumableEffect effect{teAvatarColorChange, tetNone};
            if (!v.is_null()) {
                const TJson& record = Json_record_array(v, key, 2);
                effect.effect_function = Read_enumerator<TEffect>(record[0], key, Effect_names);
                effect.apply_effect_on = Read_enumerator<TEffectTarget>(record[1], key, Effect_target_names);
            }
            if constexpr (Build)
                item->effect = effect;
        }
    }
}

} // namespace

// The value is used as an index without a range check, so it must be a real enumerator; the same
// holds for the two functions below.
QString Item_type_name(TItemType type) { return QLatin1String(Item_type_names[type]); }
QString Effect_name(TEffect effect) { return QLatin1String(Effect_names[effect]); }
QString Effect_target_name(TEffectTarget target) { return QLatin1String(Effect_target_names[target]); }

TJson TInventoryItem::ToJSONobject() const
{
    TJson o = TJson::object();
    o["itemID"] = Json_from_qstring(itemID.Text());
    o["name"] = Json_from_qstring(name);
    o["itemtype"] = Item_type_names[itemtype];
    o["effect"] = TJson::array({Effect_names[effect.effect_function], Effect_target_names[effect.apply_effect_on]});
    return o;
}

void TInventoryItem::Append_json(std::string& out) const
{
    out += "{\"itemID\":";
    Json_append_latin1_string(out, itemID.Latin1());
    out += ",\"name\":";
    Json_append_string(out, name);
    out += ",\"itemtype\":\"";
    // Enumerator names go out unescaped because they hold no quotes or backslashes; the free-text
    // name above needs Json_append_string.
    out += Item_type_names[itemtype];
    out += "\",\"effect\":[\"";
    out += Effect_names[effect.effect_function];
    out += "\",\"";
    out += Effect_target_names[effect.apply_effect_on];
    out += "\"]}";
}

std::unique_ptr<TInventoryItem> TInventoryItem::FromJSONobject(const TJson& object)
{
    auto item = std::make_unique<TInventoryItem>();
    // Members the object lacks keep the defaults of the new item. If reading throws, the
    // unique_ptr frees it.
    Read_item<true>(object, item.get());
    return item;
}

void TInventoryItem::Check_json(const TJson& object)
{
    Read_item<false>(object, nullptr);
}
