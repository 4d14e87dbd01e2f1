// What a player can own and carry: the chemical elements with their process-wide table, the
// stack of a chemical that cargo packages carry, and the inventory item with its effect.
#pragma once

#include "base/game_classes.h"
#include "model/game_json_objects.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum TChemicalState { TCS_Solid = 0, TCS_Liquid = 1, TCS_Gas = 2 };

class TChemical {
public:
    QString Symbol;
    QString Name;
    std::int32_t AtomicNumber = 0;
    float AtomicMass = 0;   // 0 where the table has no value
    float MeltingPoint = 0; // degrees Celsius; 0 where the table has no value
    float BoilingPoint = 0; // degrees Celsius; 0 where the table has no value
    bool Radioactive = false;

    TChemicalState State_at_20_degrees() const;

    // Object JSON conversion: members "symbol", "name", "atomicNumber", ... in field order.
    TJson ToJSONobject() const;
    // Applies the members of a JSON object by the reading rule (names without case).
    void Apply_json(const TJson& object);
};

struct TChemicalPayload {
    TChemical* chemical = nullptr; // points into PeriodicTable, not owned
    TChemicalState state = TCS_Solid;
};

struct TItemStack {
    TChemicalPayload payload;
    std::int32_t units = 0;
};

// The chemical table: symbol (exact case) -> chemical, owning its chemicals, enumerated in the
// order the chemicals were added.
class TPeriodicTable {
public:
    int Count() const { return static_cast<int>(chemicals_.size()); }
    bool IsEmpty() const { return chemicals_.empty(); }
    TChemical* Find(const QString& symbol) const { return index_.value(symbol, nullptr); }
    TChemical* At(int i) const { return chemicals_[static_cast<size_t>(i)].get(); }
    // Takes the chemical in under its symbol; a symbol already present is an error and the
    // chemical is destroyed.
    void Add(std::unique_ptr<TChemical> chemical);

private:
    std::vector<std::unique_ptr<TChemical>> chemicals_;
    QHash<QString, TChemical*> index_;
};

// The process-wide chemical table; none until the first load.
extern std::unique_ptr<TPeriodicTable> PeriodicTable;

// Fills PeriodicTable from the asset "json\periodic_table.json", once per run. Runs on the
// start-up task's worker thread.
void Load_periodic_table();
// Releases PeriodicTable with its chemicals.
void Free_periodic_table();
// A random solid chemical with 1 to 32 units; the empty stack when the table is missing,
// empty or holds no solid.
TItemStack Random_chemical_stack();

enum TItemType { titConsumable = 0, titJunk = 1, titResource = 2, titCollectible = 3, titVehiclePart = 4 };

class TInventoryItem {
public:
    TIdent itemID;
    QString name;
    TItemType itemtype = titConsumable;
    TConsumableEffect effect;

    bool Is_consumable() const { return itemtype == titConsumable; }

    // Object JSON conversion: {"itemID":..,"name":..,"itemtype":"titConsumable",
    // "effect":["teAvatarColorChange","tetSelf"]}.
    TJson ToJSONobject() const;
    // The same object's compact text, appended.
    void Append_json(std::string& out) const;
    static std::unique_ptr<TInventoryItem> FromJSONobject(const TJson& object);
    // Raises what FromJSONobject raises for the object, building nothing.
    static void Check_json(const TJson& object);
};

// Enumerator names as the object conversion writes them.
QString Item_type_name(TItemType type);
QString Effect_name(TEffect effect);
QString Effect_target_name(TEffectTarget target);
