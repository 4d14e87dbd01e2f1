// The celestial catalogue and the random journeys through it.
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "shmup/game_locations.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

namespace {

// Checks the loading of the celestial catalogue from JSON, and the journeys that TJourney draws
// from it or builds from a given list. One table of bodies is the source for everything: it is
// written out as a catalogue file, turned straight into objects for short catalogues, and compared
// with what the loader returns. The catalogue is the global SolarSystem, which init loads afresh
// and cleanup frees around each test. Random journeys depend on a seed set just before each one,
// so every run draws the same paths.
struct TBodyRow {
    const char* name;
    // Spelled as in the JSON text, so an escaped name goes into the file unchanged and has to be
    // decoded by the loader.
    QStringList moons;
};

// The shipped catalogue, in order; Haumea's second moon as the file spells it.
const QString Hiiaka_escaped = QStringLiteral("Hi\\u00CA\\u00BBiaka");
// What the two escapes stand for: the single characters U+00CA and U+00BB between Hi and iaka.
const QString Hiiaka_decoded = QStringLiteral("Hi") + QChar(0xCA) + QChar(0xBB) + QStringLiteral("iaka");

// The order is part of the data, because tests address bodies by index: Terra is 3, Jupiter 6,
// Haumea 11 and Gonggong, the last, 17.
QList<TBodyRow> Shipped_bodies()
{
    return {
        {"Sun", {}},
        {"Mercury", {}},
        {"Venus", {}},
        {"Terra", {"Luna"}},
        {"Mars", {"Deimos", "Phobos"}},
        {"Asteroids", {"Ceres", "Pallas", "Vesta", "Hygiea"}},
        {"Jupiter", {"Io", "Europa", "Ganymede", "Callisto"}},
        {"Saturn", {"Mimas", "Enceladus", "Tethys", "Rhea", "Titan", "Hyperion", "Iapetus", "Phoebe"}},
        {"Uranus", {"Miranda", "Ariel", "Umbriel", "Titania", "Oberon"}},
        {"Neptune", {"Proteus", "Triton", "Nereid"}},
        {"Pluto", {"Charon", "Orcus", "Vanth"}},
        {"Haumea", {"Namaka", Hiiaka_escaped}},
        {"Makemake", {}},
        {"Quaoar", {"Weywot"}},
        {"Salacia", {}},
        {"Varuna", {}},
        {"Eris", {"Dysnomia"}},
        {"Gonggong", {"Xiangliu"}},
    };
}

// The catalogue file as the game ships it: byte-order mark, CRLF, "iD"/"name"/"moons".
QByteArray Catalogue_file(const QList<TBodyRow>& bodies)
{
    QByteArray out = "\xEF\xBB\xBF{\r\n  \"ownsObjects\": true,\r\n  \"listHelper\": [\r\n";
    // One counter serves bodies and moons alike, so all IDs differ: Terra gets 4, Luna m5 and Mars
    // 6.
    int id = 0;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        out += "    {\r\n      \"iD\": \"" + QByteArray::number(++id) + "\",\r\n      \"name\": \"" + bodies[i].name + "\",\r\n";
        out += "      \"moons\": [";
        for (qsizetype m = 0; m < bodies[i].moons.size(); ++m) {
            // The comma goes before every moon but the first, while for bodies it follows every
            // one but the last. Either way no trailing comma is left, which JSON does not allow.
            out += m ? "," : "";
            out += "\r\n        { \"iD\": \"m" + QByteArray::number(++id) + "\", \"name\": \"" + bodies[i].moons[m].toUtf8() +
                   "\", \"moons\": [] }";
        }
        out += "]\r\n    }";
        out += i + 1 < bodies.size() ? ",\r\n" : "\r\n";
    }
    out += "  ]\r\n}\r\n";
    return out;
}

void Write_catalogue_file(const QByteArray& bytes)
{
    QDir().mkpath(QDir::current().filePath(QStringLiteral("Assets/json")));
    QFile f(QDir::current().filePath(QStringLiteral("Assets/json/solar_system.json")));
    // On failure QVERIFY returns from this helper only; the test is marked as failed, but its
    // caller still goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A catalogue of the first `count` shipped bodies, straight into SolarSystem.
void Use_catalogue(int count)
{
    Free_solar_system();
    // A negative count leaves no catalogue at all, which is a different case from 0, an empty
    // catalogue.
    if (count < 0)
        return;
    SolarSystem = std::make_unique<TCelestialList>();
    const QList<TBodyRow> rows = Shipped_bodies();
    for (int i = 0; i < count; ++i) {
        auto body = std::make_unique<TCelestialObject>();
        body->Name = QString::fromLatin1(rows[i].name);
        for (const QString& m : rows[i].moons) {
            auto moon = std::make_unique<TCelestialObject>();
            // No JSON is parsed here, so an escaped name would keep its backslashes. The short
            // catalogues used so far end before Haumea.
            moon->Name = m;
            body->Moons.push_back(std::move(moon));
        }
        SolarSystem->Add(std::move(body));
    }
}

QString Bare(const QString& entry)
{
    // An entry without the prefix gives an empty string, so a caller's single check for empty
    // finds both a missing prefix and a missing name.
    return entry.startsWith(QLatin1String(Celestial_prefix)) ? entry.mid(int(qstrlen(Celestial_prefix))) : QString();
}

} // namespace

class TestGameLocations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The path ends with a slash and points at the same Assets folder that
        // Write_catalogue_file fills below the current directory.
        AssetsPath = QDir::current().filePath(QStringLiteral("Assets")) + QLatin1Char('/');
        Write_catalogue_file(Catalogue_file(Shipped_bodies()));
        // Load_solar_system keeps a catalogue that is already there, so the old one must go first
        // or the file just written would not be read. The file itself is rewritten each time
        // because some tests replace it.
        Free_solar_system();
        Load_solar_system();
    }
    void cleanup()
    {
        Free_solar_system();
        Release_random_seed();
    }

    void loadsTheCatalogueFile()
    {
        QVERIFY(SolarSystem);
        const QList<TBodyRow> rows = Shipped_bodies();
        QCOMPARE(SolarSystem->Count(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const TCelestialObject* body = SolarSystem->At(i);
            QCOMPARE(body->Name, QString::fromLatin1(rows[i].name));
            QCOMPARE(body->Count_moons(), rows[i].moons.size());
            QCOMPARE(body->Has_moons(), !rows[i].moons.isEmpty());
            QVERIFY(!body->ID.isEmpty());
            // Moons are objects of the same type as bodies but carry no moons of their own; the
            // catalogue is two levels deep.
            for (int m = 0; m < body->Count_moons(); ++m)
                QVERIFY(body->Moons[size_t(m)]->Moons.empty());
        }
        QCOMPARE(SolarSystem->At(3)->Name, QStringLiteral("Terra"));
        QCOMPARE(SolarSystem->At(3)->Moons[0]->Name, QStringLiteral("Luna"));
        // The escapes of the file decode to the two characters they name.
        QCOMPARE(SolarSystem->At(11)->Moons[1]->Name, Hiiaka_decoded);
    }

    void secondLoadKeepsTheCatalogue()
    {
        // Kept only to compare addresses: the same object must still be there, not an equal copy.
        TCelestialList* first = SolarSystem.get();
        Write_catalogue_file(Catalogue_file({{"Elsewhere", {}}}));
        Load_solar_system();
        QCOMPARE(SolarSystem.get(), first);
        QCOMPARE(SolarSystem->Count(), Shipped_bodies().size());
    }

    // Three outcomes are told apart: blank text or a JSON null gives no catalogue and no error, a
    // text that is not a valid object raises an error, and an object without a usable list gives
    // an empty catalogue. In rows with an error the bodies column is not looked at.
    void catalogueText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("bodies"); // -1: no catalogue
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << -1 << QString();
        QTest::newRow("blanks") << QByteArray("\xEF\xBB\xBF  \r\n") << -1 << QString();
        QTest::newRow("null") << QByteArray("null") << -1 << QString();
        QTest::newRow("array") << QByteArray("[]") << 0 << QStringLiteral("The input value is not a valid Object");
        QTest::newRow("number") << QByteArray("42") << 0 << QStringLiteral("The input value is not a valid Object");
        QTest::newRow("truncated") << QByteArray("{\"listHelper\": [") << 0 << QStringLiteral("The input value is not a valid Object");
        QTest::newRow("no list") << QByteArray("{\"listHelper\": null}") << 0 << QString();
        // Keys are matched without regard to case, and a moon may come without an ID.
        QTest::newRow("other case") << QByteArray("{\"LISTHELPER\": [{\"ID\":\"a\",\"NAME\":\"Solo\",\"Moons\":[{\"name\":\"M\"}]}]}") << 1
                                    << QString();
    }
    void catalogueText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, bodies);
        QFETCH(QString, error);
        // init has already loaded the full catalogue, and with it in place the text of this row
        // would never be read.
        Free_solar_system();
        Write_catalogue_file(text);
        try {
            Load_solar_system();
            QVERIFY2(error.isEmpty(), "no error raised");
        } catch (const TGameError& e) {
            QCOMPARE(e.Message(), error);
            // A failed load must leave no half-built catalogue behind.
            QVERIFY(!SolarSystem);
            return;
        }
        if (bodies < 0) {
            QVERIFY(!SolarSystem);
            return;
        }
        QVERIFY(SolarSystem);
        QCOMPARE(SolarSystem->Count(), bodies);
        if (bodies == 1) {
            QCOMPARE(SolarSystem->At(0)->Name, QStringLiteral("Solo"));
            QCOMPARE(SolarSystem->At(0)->Moons[0]->Name, QStringLiteral("M"));
        }
    }

    void randomMoon()
    {
        Set_random_seed(7);
        // The Sun has no moons, and the answer is then null, so callers must check before using
        // it.
        QVERIFY(!SolarSystem->At(0)->Select_random_moon());
        QSet<QString> seen;
        const TCelestialObject* jupiter = SolarSystem->At(6);
        // With 400 draws among four moons, missing one is practically impossible for a fair
        // choice, and the fixed seed makes the result repeatable.
        for (int i = 0; i < 400; ++i)
            seen.insert(jupiter->Select_random_moon()->Name);
        QCOMPARE(seen.size(), 4);
    }

    // Many journeys against the rules of a path: contiguous through Terra, moons only at the
    // outer ends next to their own body, the right stage count and display path.
    void journeyRulesOverManySeeds()
    {
        QHash<QString, int> index_of;
        QHash<QString, int> parent_of;
        for (int i = 0; i < SolarSystem->Count(); ++i) {
            index_of.insert(SolarSystem->At(i)->Name, i);
            for (const auto& moon : SolarSystem->At(i)->Moons)
                parent_of.insert(moon->Name, i);
        }
        QSet<int> far_ends;
        int home_first = 0, home_last = 0, moon_first = 0, moon_last = 0;
        int shortest = 100, longest = 0;
        // Each seed gives one journey, checked by itself; the totals gathered along the way show
        // afterwards that the whole range of paths is really drawn.
        for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
            Set_random_seed(seed);
            TJourney journey;
            QStringList names;
            for (const QString& entry : std::as_const(journey.planet_names)) {
                QVERIFY2(!Bare(entry).isEmpty(), qPrintable(entry));
                names.append(Bare(entry));
            }
            const int n = int(names.size());
            QVERIFY(n >= 2);
            QCOMPARE(journey.Celestial_object_count(), n);
            // Two bodies make 5 stages, and each further body adds 4.
            QCOMPARE(journey.stage_count, 4 * n - 3);
            QCOMPARE(journey.path_as_string, names.first() + QStringLiteral(" -> ") + names.last());
            QVERIFY(names.contains(QStringLiteral("Terra")));
            // The first and the last body of the catalogue are never visited, and neither is the
            // moon of the last.
            for (const char* never : {"Sun", "Gonggong", "Xiangliu"})
                QVERIFY(!names.contains(QLatin1String(never)));

            // Moons only at the ends, each beside its own body.
            QStringList inner = names;
            // Stripping the end moons leaves the bare run of bodies: Phobos, Mars, Terra, Luna
            // becomes Mars, Terra. A moon anywhere else stays in the list and fails the lookup in
            // index_of.
            const bool starts_with_moon = parent_of.contains(inner.first());
            const bool ends_with_moon = parent_of.contains(inner.last());
            if (starts_with_moon)
                inner.removeFirst();
            if (ends_with_moon)
                inner.removeLast();
            QVERIFY(inner.size() >= 2);
            for (const QString& name : std::as_const(inner))
                QVERIFY2(index_of.contains(name), qPrintable(names.join(',')));
            if (starts_with_moon)
                QCOMPARE(parent_of.value(names.first()), index_of.value(inner.first()));
            if (ends_with_moon)
                QCOMPARE(parent_of.value(names.last()), index_of.value(inner.last()));

            // Every body between home and the far end, in order one way or the other.
            const int step = index_of.value(inner.last()) > index_of.value(inner.first()) ? 1 : -1;
            // Neighbours differ by exactly one index in the same direction, so a run neither skips
            // a body nor turns back. Venus, Terra, Mars has the indices 2, 3, 4.
            for (qsizetype i = 1; i < inner.size(); ++i)
                QCOMPARE(index_of.value(inner[i]) - index_of.value(inner[i - 1]), step);
            const int a = index_of.value(inner.first()), b = index_of.value(inner.last());
            // Terra is always one end of the run, and the other end is the body that was drawn.
            QVERIFY(a == Home_body_index || b == Home_body_index);
            const int far_end = a == Home_body_index ? b : a;
            far_ends.insert(far_end);
            home_first += a == Home_body_index ? 1 : 0;
            home_last += b == Home_body_index ? 1 : 0;
            moon_first += starts_with_moon ? 1 : 0;
            moon_last += ends_with_moon ? 1 : 0;
            shortest = std::min(shortest, n);
            longest = std::max(longest, n);
        }
        // Every far end 1 .. 16 but the home body is drawn; the home body leads and ends.
        QCOMPARE(far_ends.size(), 15);
        QVERIFY(!far_ends.contains(0) && !far_ends.contains(3) && !far_ends.contains(17));
        // The limits lie low on purpose: a third of the 3000 journeys for each direction and a
        // tenth for a moon at each end. They show that both cases occur often, not an exact share.
        QVERIFY(home_first > 1000 && home_last > 1000);
        QVERIFY(moon_first > 300 && moon_last > 300);
        QCOMPARE(shortest, 2);
        // The longest path runs from Terra, index 3, to Eris, index 16, which is 14 bodies, with
        // Luna and Dysnomia added at the ends.
        QCOMPARE(longest, 16);
    }

    void knownPaths_data()
    {
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<int>("stages");
        QTest::addColumn<QString>("display");
        // The stage counts follow 4 * n - 3: 5 for two bodies, 9 for three and 13 for four. The
        // display names just the two ends, without the prefix that planet_names carries.
        QTest::newRow("two") << QStringList{"Terra", "Mars"} << 5 << "Terra -> Mars";
        QTest::newRow("three") << QStringList{"Venus", "Terra", "Luna"} << 9 << "Venus -> Luna";
        QTest::newRow("four") << QStringList{"Phobos", "Mars", "Terra", "Luna"} << 13 << "Phobos -> Luna";
    }
    void knownPaths()
    {
        QFETCH(QStringList, bodies);
        QFETCH(int, stages);
        QFETCH(QString, display);
        TJourney journey(bodies);
        QCOMPARE(journey.stage_count, stages);
        QCOMPARE(journey.path_as_string, display);
        QCOMPARE(journey.planet_names.size(), bodies.size());
        for (qsizetype i = 0; i < bodies.size(); ++i)
            QCOMPARE(journey.planet_names[i], QStringLiteral("celestial_") + bodies[i]);
    }

    void reverseAndPrefix()
    {
        TJourney journey(QStringList{"Venus", "Terra"});
        journey.Reverse_path();
        QCOMPARE(journey.planet_names, (QStringList{"celestial_Terra", "celestial_Venus"}));
        // Reversing and prefixing must also accept an empty list and leave it empty.
        journey.planet_names.clear();
        journey.Reverse_path();
        journey.Prepend_celestial_to_names();
        QVERIFY(journey.planet_names.isEmpty());
    }

    void emptyJourney()
    {
        TJourney journey(QStringList{"Venus", "Terra"});
        journey.planet_names.clear();
        // The count is plain arithmetic without a check for an empty list: 4 * 0 - 3 = -3. It is
        // the display path that raises the error, since it needs a first and a last name.
        journey.Calculate_stage_count();
        QCOMPARE(journey.stage_count, -3);
        QVERIFY_THROWS_EXCEPTION(TGameError, journey.Calculate_display_path());
        try {
            TJourney none{QStringList{}};
            // Reached only if the constructor did not throw.
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Error - empty journey"));
        }
    }

    // Terra has index 3, so a catalogue needs at least four bodies before a journey can be drawn.
    // Fewer, or none loaded, must raise an error.
    void shortCatalogue_data()
    {
        QTest::addColumn<int>("bodies"); // -1: none loaded
        QTest::addColumn<bool>("fails");
        QTest::newRow("none") << -1 << true;
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("three") << 3 << true;
        QTest::newRow("four") << 4 << false;
    }
    void shortCatalogue()
    {
        QFETCH(int, bodies);
        QFETCH(bool, fails);
        Use_catalogue(bodies);
        // The far end is random, so the error must come for every seed and not just for an unlucky
        // draw.
        for (std::uint64_t seed = 1; seed <= 50; ++seed) {
            Set_random_seed(seed);
            try {
                TJourney journey;
                QVERIFY(!fails);
                // With four bodies the far end is Mercury or Venus.
                QVERIFY(journey.planet_names.contains(QStringLiteral("celestial_Terra")));
                QVERIFY(!journey.planet_names.contains(QStringLiteral("celestial_Sun")));
            } catch (const TGameError& e) {
                QVERIFY(fails);
                QCOMPARE(e.Message(), QStringLiteral("Argument out of range"));
            }
        }
    }
};

// Nothing here needs a window or an image, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(TestGameLocations)
#include "tst_game_locations.moc"
