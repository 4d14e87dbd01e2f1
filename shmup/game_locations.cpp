/*
 * Loads a tree of celestial bodies from JSON into one process-wide catalogue and builds random
 * journeys through it. The text is parsed into a JSON value, and two mutually recursive readers
 * turn that value into owned bodies and moons. A generated journey takes a run of neighbouring
 * bodies with the home body at one end, may add a moon at either end, and may then be reversed.
 * Both constructors end in the same finishing step, which derives the stage count and display text
 * before the names get their prefix. Generation waits for the start-up task, because that task
 * fills the shared catalogue.
 */
#include "shmup/game_locations.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "base/game_tables.h"
#include "model/game_json_objects.h"

#include <algorithm>

std::unique_ptr<TCelestialList> SolarSystem;

namespace {

TGameError Not_an_object() { return TGameError(QStringLiteral("The input value is not a valid Object")); }

// Declared ahead because the two readers call each other: a moon is read as a body and may carry
// moons of its own.
std::unique_ptr<TCelestialObject> Body_from_json(const TJson& value, std::string_view member);

// An array of body objects; null gives none.
void Read_bodies(const TJson& value, std::string_view member, std::vector<std::unique_ptr<TCelestialObject>>& out)
{
    // Cleared before the null test, so a member that is null or comes again replaces what was read
    // before instead of adding to it.
    out.clear();
    if (value.is_null())
        return;
    if (!value.is_array())
        Json_conversion_error(member);
    out.reserve(value.size());
    for (const TJson& element : value)
        out.push_back(Body_from_json(element, member));
}

std::unique_ptr<TCelestialObject> Body_from_json(const TJson& value, std::string_view member)
{
    if (!value.is_object())
        Json_conversion_error(member);
    auto body = std::make_unique<TCelestialObject>();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if (Json_member_matches(key, "ID"))
            body->ID = Json_read_string(it.value(), key);
        else if (Json_member_matches(key, "Name"))
            body->Name = Json_read_string(it.value(), key);
        else if (Json_member_matches(key, "Moons"))
            Read_bodies(it.value(), key, body->Moons);
    }
    return body;
}

} // namespace

// ---- Catalogue ---------------------------------------------------------------------------

TCelestialObject* TCelestialObject::Select_random_moon() const
{
    if (!Has_moons())
        return nullptr;
    return Moons[static_cast<size_t>(Random_int(Count_moons()))].get();
}

TCelestialObject* TCelestialList::At(int index) const
{
    if (index < 0 || index >= Count())
        throw TGameError(QStringLiteral("Argument out of range"));
    return bodies_[static_cast<size_t>(index)].get();
}

void TCelestialList::Add(std::unique_ptr<TCelestialObject> body)
{
    bodies_.push_back(std::move(body));
}

std::unique_ptr<TCelestialList> TCelestialList::FromJSON(const QString& text)
{
    TJson value;
    if (!Json_parse(text, value)) {
        if (text.trimmed().isEmpty())
            return nullptr;
        throw Not_an_object();
    }
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        throw Not_an_object();
    auto list = std::make_unique<TCelestialList>();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // "ownsObjects" is always true: the list owns its bodies whatever it says.
        if (Json_member_matches(it.key(), "ListHelper"))
            Read_bodies(it.value(), it.key(), list->bodies_);
    }
    return list;
}

void Load_solar_system()
{
    if (SolarSystem && !SolarSystem->IsEmpty())
        return;
    std::unique_ptr<TCelestialList> loaded = TCelestialList::FromJSON(Read_asset_text(QStringLiteral("json\\solar_system.json")));
    if (!loaded)
        return;
    // Assigned only after the whole text has been read, so an error or an empty file leaves
    // SolarSystem as it was.
    SolarSystem = std::move(loaded);
}

void Free_solar_system()
{
    SolarSystem.reset();
}

// ---- Journey -------------------------------------------------------------------------------

TJourney::TJourney()
{
    Generate_random_path();
}

TJourney::TJourney(const QStringList& bodyNames)
{
    planet_names = bodyNames;
    Finish_path();
}

void TJourney::Generate_random_path()
{
    // The catalogue comes from the start-up task; read it only once that has finished.
    Wait_for_loaded_tables();
    static const TCelestialList no_catalogue;
    const TCelestialList& catalogue = SolarSystem ? *SolarSystem : no_catalogue;
    const int n = catalogue.Count();

    // 1. The far end: 1 .. n - 2, never the home body itself.
    int far_end = 0;
    do {
        // With 10 bodies Random_int(8) gives 0 to 7, so far_end is 1 to 8 and a 3 is drawn again.
        far_end = Random_int(n - 2) + 1;
    } while (far_end == Home_body_index);

    // 2. From the lower index up to the higher one.
    const int start = std::min(far_end, Home_body_index);
    // A far_end of 6 gives the run 3 to 6, and a far_end of 1 gives 1 to 3.
    const int end = std::max(far_end, Home_body_index);

    // 3. Every body in between, in catalogue order. Built aside so that a catalogue too short
    // for the path leaves the journey untouched.
    QStringList names;
    for (int i = start; i <= end; ++i)
        names.append(catalogue.At(i)->Name);

    // 4. A moon at either outer end, next to its own body, on heads.
    const TCelestialObject* first = catalogue.At(start);
    if (first->Has_moons() && Coin_flip())
        names.prepend(first->Select_random_moon()->Name);
    const TCelestialObject* last = catalogue.At(end);
    if (last->Has_moons() && Coin_flip())
        names.append(last->Select_random_moon()->Name);

    planet_names = names;

    // 5. The home body is as often the destination as the origin.
    if (Coin_flip())
        Reverse_path();

    // 6.
    Finish_path();
}

void TJourney::Finish_path()
{
    // The order matters: the display path checks stage_count and copies bare names, so the prefix
    // has to come last.
    Calculate_stage_count();
    Calculate_display_path();
    Prepend_celestial_to_names();
}

// Leaves path_as_string alone, so it has to run before Finish_path() for the text to match the
// flight order.
void TJourney::Reverse_path()
{
    if (planet_names.isEmpty())
        return;
    QStringList reversed;
    reversed.reserve(planet_names.size());
    for (qsizetype i = planet_names.size() - 1; i >= 0; --i)
        reversed.append(planet_names[i]);
    planet_names = reversed;
}

void TJourney::Prepend_celestial_to_names()
{
    // Not repeatable: a second call would put the prefix in front twice.
    for (QString& name : planet_names)
        name.prepend(QLatin1String(Celestial_prefix));
}

void TJourney::Calculate_stage_count()
{
    // One stage per name plus three between neighbours: 2 names give 5 and 4 give 13. An empty
    // list gives -3, which Calculate_display_path() rejects.
    stage_count = 4 * Celestial_object_count() - 3;
}

void TJourney::Calculate_display_path()
{
    if (stage_count <= 0 || planet_names.isEmpty())
        throw TGameError(QStringLiteral("Error - empty journey"));
    path_as_string = planet_names.first() + QStringLiteral(" -> ") + planet_names.last();
}
