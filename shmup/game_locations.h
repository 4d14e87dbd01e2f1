// The celestial catalogue (bodies of the solar system with their moons, read once from
// "json\solar_system.json") and the journey: a random path through the catalogue that a
// delivery job is flown along.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TCelestialObject {
public:
    QString ID;   // a GUID in text form; carried, not used
    QString Name; // "Terra", "Luna", ...
    std::vector<std::unique_ptr<TCelestialObject>> Moons; // in file order, owned

    int Count_moons() const { return static_cast<int>(Moons.size()); }
    bool Has_moons() const { return Count_moons() > 0; }
    // A uniformly drawn moon, or none for a body without moons.
    TCelestialObject* Select_random_moon() const;
};

// The catalogue: bodies in file order, owned. Journeys index it by position.
class TCelestialList {
public:
    int Count() const { return static_cast<int>(bodies_.size()); }
    bool IsEmpty() const { return bodies_.empty(); }
    // Raises "Argument out of range" for an index outside the list.
    TCelestialObject* At(int index) const;
    void Add(std::unique_ptr<TCelestialObject> body);

    // Reads the catalogue's JSON form {"ownsObjects": true, "listHelper": [bodies]} where a
    // body is {"iD": .., "name": .., "moons": [bodies]}; members are matched without regard to
    // case. Empty text (or blanks) and null give no list; text that is not well-formed JSON
    // or not a JSON object raises "The input value is not a valid Object".
    static std::unique_ptr<TCelestialList> FromJSON(const QString& text);

private:
    std::vector<std::unique_ptr<TCelestialObject>> bodies_;
};

// The process-wide catalogue; none until loaded.
extern std::unique_ptr<TCelestialList> SolarSystem;

// Position of the journey's home body (Terra in the shipped catalogue).
inline constexpr int Home_body_index = 3;
// Every journey entry carries this in front of the body's name; it is also the start of the
// body's sprite name.
inline constexpr char Celestial_prefix[] = "celestial_";

// Reads "json\solar_system.json" from the Assets folder into SolarSystem, unless a catalogue
// with at least one body is there already. Runs on the start-up task, after the chemical
// table. Errors propagate to the caller.
void Load_solar_system();
// Frees SolarSystem with every body and moon.
void Free_solar_system();

class TJourney {
public:
    // A new random journey through SolarSystem. Raises "Argument out of range" when the
    // catalogue holds fewer than four bodies.
    TJourney();
    // A journey along the given bare body names, finished as a generated one (stage count,
    // display path, prefix). Used by tests and tools that need a known path.
    explicit TJourney(const QStringList& bodyNames);

    QStringList planet_names; // in flight order; "celestial_" + name after generation
    int stage_count = 0;      // 4 * names - 3
    QString path_as_string;   // "First -> Last", bare names

    void Generate_random_path();
    void Reverse_path();
    void Prepend_celestial_to_names();
    void Calculate_stage_count();
    // Raises "Error - empty journey" when stage_count <= 0.
    void Calculate_display_path();
    int Celestial_object_count() const { return static_cast<int>(planet_names.size()); }

private:
    void Finish_path();
};
