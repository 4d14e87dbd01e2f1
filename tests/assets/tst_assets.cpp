// Unpacks the archive built into the game and checks its content: the pictures (present,
// stored without their first four bytes, decodable as their kind once those are restored, of
// the sizes the screens rely on, sprites transparent, telescope tiles tellable apart) and the
// two data files (chemical elements and celestial catalogue).
#include "base/game_functions.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Checks the shipped assets against what the screens rely on. initTestCase unpacks the archive
// into a temporary directory, points the global AssetsPath at it and parses both data files into
// members. The other tests work from that state, so it has to succeed first; Qt Test runs it
// before them and skips them if it fails. Slots ending in _data supply the rows for the test of
// the same name, which runs once per row. Some checks go through the game's own readers and others
// look at the raw bytes, so both the stored form and the loaded result are covered.
void Starfreight_init_assets_resource();

using ordered_json = nlohmann::ordered_json;

namespace {

// Gives an empty array both for a file that cannot be opened and for one with no content, so
// callers test the bytes and need no separate error path. The file is opened without the Text
// flag, which leaves CR LF pairs as they are for the line-ending counts.
QByteArray File_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double Number_or_zero(const ordered_json& v)
{
    // The game reads an empty string (or any text) in a number member as 0.
    return v.is_number() ? v.get<double>() : 0.0;
}

} // namespace

class TestAssets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void archive_is_small();
    void pictures_data();
    void pictures();
    void telescope_tiles_differ();
    void periodic_table_layout();
    void periodic_table_states();
    void periodic_table_values_data();
    void periodic_table_values();
    void solar_system_encoding();
    void solar_system_catalogue_data();
    void solar_system_catalogue();
    void solar_system_identifiers();

private:
    // Removes its directory when the test object is destroyed, so AssetsPath is usable only during
    // the run.
    QTemporaryDir dir_;
    QByteArray archive_;
    // The ordered variant keeps members in file order; plain nlohmann::json would sort them by
    // key, and the tests that compare key lists would no longer see the order in the file.
    ordered_json table_;
    ordered_json catalogue_;
};

void TestAssets::initTestCase()
{
    Starfreight_init_assets_resource();
    QVERIFY(dir_.isValid());
    archive_ = Resource_stream(QStringLiteral("ASSETS_RESOURCE"));
    QVERIFY(!archive_.isEmpty());
    // AssetsPath is set before the first asset is read below. The directory check stops the run
    // here with one failure if the extraction gave nothing usable.
    AssetsPath = Extract_assets_from(archive_, dir_.path());
    QVERIFY(QFileInfo(AssetsPath).isDir());

    const QString table = Read_asset_text(QStringLiteral("json\\periodic_table.json"));
    table_ = ordered_json::parse(table.toStdString());
    // Read as raw bytes, unlike the table above, so that the byte-order mark can be seen. It takes
    // three bytes in UTF-8, hence mid(3) to start at the JSON itself.
    const QByteArray raw = File_bytes(Asset_file_path(QStringLiteral("json/solar_system.json")));
    QVERIFY(raw.startsWith("\xEF\xBB\xBF"));
    catalogue_ = ordered_json::parse(raw.mid(3).toStdString());
}

void TestAssets::archive_is_small()
{
    // It is unpacked at every start, before anything else happens on the UI thread.
    QVERIFY2(archive_.size() <= 8 * 1024 * 1024, qPrintable(QString::number(archive_.size())));
}

// Values must be streamed in the order of the addColumn calls and with the same types, because
// pictures() fetches them by name and type. A default QSize() is -1 x -1 and therefore invalid,
// which is how a row says that no exact size is required.
void TestAssets::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("exact");    // required size, or invalid for "any"
    QTest::addColumn<QSize>("minimum");  // smallest acceptable size
    QTest::addColumn<bool>("sprite");    // drawn over the scene: must have a transparent background
    QTest::addColumn<bool>("equirect");  // wrapped on a sphere: twice as wide as high

    for (const char* body : {"ceres", "eris", "haumea", "jupiter", "luna", "makemake", "mars", "mercury", "neptune",
                             "saturn", "sun", "terra", "terra_atmos", "uranus", "venus", "venus_atmos"}) {
        const QString name = QStringLiteral("planets/celestial_") + body;
        QTest::newRow(qPrintable(name)) << name << int(ikJPEG) << QSize() << QSize(512, 256) << false << true;
    }
    struct Row {
        const char* name;
        QSize exact, minimum;
        bool sprite;
    };
    // Empty braces make an invalid QSize. The minimum of 257 makes the hires sparrow larger than
    // its 256-pixel sibling, and 396 is 4 x 99, the area telescope_tiles_differ cuts up.
    const Row rows[] = {
        {"vexmoor", {}, {48, 48}, true},
        {"shmup/asteroid", {}, {64, 64}, true},
        {"shmup/enemyShip", {}, {64, 64}, true},
        {"shmup/bullet_orange", {}, {8, 8}, true},
        {"shmup/bullet_purple", {}, {8, 8}, true},
        {"shmup/package64", {64, 64}, {64, 64}, true},
        {"starfreight/sparrow_cyan_256", {256, 256}, {256, 256}, true},
        {"starfreight/sparrow_cyan_hires", {}, {257, 257}, true},
        {"starfreight/spaceship", {}, {256, 256}, false},
        {"telescope/telescope", {}, {396, 396}, false},
        {"rocket", {}, {32, 32}, true},
        {"smoke", {}, {32, 32}, true},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << int(ikPNG) << r.exact << r.minimum << r.sprite << false;
}

// Goes from the stored bytes to the decoded image: first the truncated header, then decoding with
// the right and the wrong kind, then size, shape and transparency.
void TestAssets::pictures()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QSize, exact);
    QFETCH(QSize, minimum);
    QFETCH(bool, sprite);
    QFETCH(bool, equirect);

    // Stored without extension and without the first four bytes of the file.
    const QByteArray stored = File_bytes(Asset_file_path(name));
    QVERIFY2(!stored.isEmpty(), qPrintable(name + " is missing"));
    // A PNG file starts with 89 50 4E 47 0D 0A 1A 0A, so the second half is what remains. In the
    // JPEG branch the length 6 is passed explicitly because a QByteArray built from the literal
    // alone would stop at the first zero byte, after "Exif".
    if (kind == ikPNG)
        QVERIFY(stored.startsWith("\x0D\x0A\x1A\x0A")); // the rest of the PNG signature
    else
        QCOMPARE(stored.mid(2, 6), QByteArray("Exif\0\0", 6)); // APP1 length, then the Exif tag

    const QImage image = Load_bitmap_asset(name, TImageKind(kind));
    QVERIFY(!image.isNull());
    // The other kind's signature does not make it decodable: the kind really matters.
    QImage wrong;
    QVERIFY(!wrong.loadFromData(Load_asset_stream(Asset_file_path(name), kind == ikPNG ? ikJPEG : ikPNG),
                                kind == ikPNG ? "JPEG" : "PNG"));

    // Skipped for the invalid size that stands for "any"; the minimum below applies to every row.
    if (exact.isValid())
        QCOMPARE(image.size(), exact);
    QVERIFY2(image.width() >= minimum.width() && image.height() >= minimum.height(),
             qPrintable(QStringLiteral("%1 is %2 x %3").arg(name).arg(image.width()).arg(image.height())));
    if (equirect)
        QCOMPARE(image.width(), 2 * image.height());
    // A format without an alpha channel reports alpha 255 for each pixel, so the corner checks
    // would fail as well; testing the channel first names the cause.
    if (sprite) {
        QVERIFY(image.hasAlphaChannel());
        // Last valid column and row: a 64 x 64 sprite has its far corner at (63, 63).
        const int w = image.width() - 1, h = image.height() - 1;
        for (const QPoint& corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        // ... and something is drawn in the middle.
        QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 128);
    } else if (!equirect) {
        // Reached by the spaceship and telescope rows, which are neither sprites nor sphere
        // textures. Only the top-left pixel is sampled.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
    }
}

void TestAssets::telescope_tiles_differ()
{
    // The puzzle cuts a 4 x 4 grid of 99-pixel tiles from the top-left corner; a player can only
    // solve it when no two tiles look alike.
    const QImage picture = Load_bitmap_asset(QStringLiteral("telescope\\telescope"), ikPNG).convertToFormat(QImage::Format_RGB32);
    // Filled row by row, so the tile at row r and column c has index 4 * r + c. Index 6 is row 1,
    // column 2, cut at x = 198, y = 99, and the messages call it tile 7.
    QVector<QImage> tiles;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            tiles.append(picture.copy(99 * c, 99 * r, 99, 99));
    for (int a = 0; a < tiles.size(); ++a) {
        // Not an empty patch of sky either.
        int lit = 0;
        // Each comparison adds 0 or 1, giving the number of bright pixels among the tile's 9801;
        // at least 10 are required.
        for (int y = 0; y < 99; ++y)
            for (int x = 0; x < 99; ++x)
                lit += qGray(tiles[a].pixel(x, y)) > 128;
        QVERIFY2(lit >= 10, qPrintable(QStringLiteral("tile %1 is nearly empty").arg(a + 1)));
        // Starting at a + 1 compares each pair once and no tile with itself: 120 pairs for 16
        // tiles.
        for (int b = a + 1; b < tiles.size(); ++b) {
            // Becomes the mean absolute grey difference per pixel. A sum of 19602 over 9801 pixels
            // gives 2.0 and fails, while 39204 gives 4.0 and passes. Since only grey is compared,
            // tiles that differ in hue but not in brightness count as alike.
            double diff = 0;
            for (int y = 0; y < 99; ++y)
                for (int x = 0; x < 99; ++x)
                    diff += std::abs(qGray(tiles[a].pixel(x, y)) - qGray(tiles[b].pixel(x, y)));
            diff /= 99.0 * 99.0;
            QVERIFY2(diff > 3.0, qPrintable(QStringLiteral("tiles %1 and %2 look alike (%3)").arg(a + 1).arg(b + 1).arg(diff)));
        }
    }
}

// Fixes the shape of the table that the other periodic table tests build on: member names and
// order, numbering, and where values may be absent.
void TestAssets::periodic_table_layout()
{
    QVERIFY(table_.is_array());
    QCOMPARE(int(table_.size()), 118);
    const std::vector<std::string> members = {"Symbol", "Name", "AtomicNumber", "AtomicMass",
                                              "MeltingPoint", "BoilingPoint", "Radioactive"};
    QSet<QString> symbols;
    int empty_mass = 0, empty_melting = 0, empty_boiling = 0;
    for (size_t i = 0; i < table_.size(); ++i) {
        const ordered_json& e = table_[i];
        std::vector<std::string> keys;
        for (auto it = e.begin(); it != e.end(); ++it)
            keys.push_back(it.key());
        // Compares whole lists, so a missing, extra, renamed or reordered member fails.
        QVERIFY(keys == members);
        // Entry i holds element i + 1, with no gaps; periodic_table_values relies on this when it
        // looks up table_[number - 1].
        QCOMPARE(e["AtomicNumber"].get<int>(), int(i) + 1);
        const QString symbol = QString::fromStdString(e["Symbol"].get<std::string>());
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]{0,2}$")).match(symbol).hasMatch());
        QVERIFY2(!symbols.contains(symbol), qPrintable(symbol));
        symbols.insert(symbol);
        QVERIFY(!e["Name"].get<std::string>().empty());
        QVERIFY(e["Radioactive"].is_boolean());
        // A number, or an empty string where no value is known: only among the heaviest.
        for (const char* m : {"AtomicMass", "MeltingPoint", "BoilingPoint"}) {
            const ordered_json& v = e[m];
            QVERIFY(v.is_number() || v == "");
            // i is zero-based, so i + 1 is the atomic number: an empty value is accepted from
            // element 96 on.
            if (v == "")
                QVERIFY2(i + 1 >= 96, qPrintable(symbol + " has no " + m));
        }
        empty_mass += e["AtomicMass"] == "";
        empty_melting += e["MeltingPoint"] == "";
        empty_boiling += e["BoilingPoint"] == "";
    }
    // Exact counts, so filling in or blanking a single value means updating them. A changed
    // boiling or melting point can also shift the totals in periodic_table_states.
    QCOMPARE(empty_mass, 6);
    QCOMPARE(empty_melting, 19);
    QCOMPARE(empty_boiling, 23);
    const ordered_json& last = table_.back();
    QCOMPARE(QString::fromStdString(last["Symbol"].get<std::string>()), QStringLiteral("Uuo"));
    QVERIFY(last["AtomicMass"] == "" && last["MeltingPoint"] == "" && last["BoilingPoint"] == "");
}

void TestAssets::periodic_table_states()
{
    // The game's rule at 20 degrees: boiling point below 20 is a gas, else melting point below
    // 20 a liquid, else a solid; an empty value counts as 0.
    int solids = 0, gases = 0;
    QStringList liquids;
    for (const ordered_json& e : table_) {
        const double boiling = Number_or_zero(e["BoilingPoint"]), melting = Number_or_zero(e["MeltingPoint"]);
        // Boiling point comes first, so an element with no known boiling point counts as a gas
        // whatever its melting point. Bromine, at -7.2 and 58.8, passes this test and is caught by
        // the next as a liquid; gallium, at 29.76 and 2400, ends up a solid.
        if (boiling < 20)
            ++gases;
        else if (melting < 20)
            liquids << QString::fromStdString(e["Symbol"].get<std::string>());
        else
            ++solids;
    }
    // The three groups add up to 118. Of the 34 gases, 23 are the entries with an empty boiling
    // point, which leaves 11 with a real one below 20. The liquids are compared in table order, so
    // Br comes before Hg.
    QCOMPARE(solids, 82);
    QCOMPARE(liquids, QStringList({QStringLiteral("Br"), QStringLiteral("Hg")}));
    QCOMPARE(gases, 34);
}

void TestAssets::periodic_table_values_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("mass");
    QTest::addColumn<double>("melting");
    QTest::addColumn<double>("boiling");
    QTest::addColumn<bool>("radioactive");
    QTest::newRow("hydrogen") << 1 << "H" << 1.008 << -259.16 << -252.88 << false;
    QTest::newRow("iron") << 26 << "Fe" << 55.845 << 1538.0 << 2862.0 << false;
    QTest::newRow("gallium") << 31 << "Ga" << 69.723 << 29.76 << 2400.0 << false;
    QTest::newRow("bromine") << 35 << "Br" << 79.904 << -7.2 << 58.8 << false;
    // Whole numbers are written with a decimal point because the column is declared double and Qt
    // Test rejects an int streamed into it.
    QTest::newRow("technetium") << 43 << "Tc" << 98.0 << 2157.0 << 4265.0 << true;
    QTest::newRow("caesium") << 55 << "Cs" << 132.91 << 28.5 << 671.0 << false;
    QTest::newRow("mercury") << 80 << "Hg" << 200.59 << -38.83 << 356.73 << false;
    QTest::newRow("lead") << 82 << "Pb" << 207.2 << 327.46 << 1749.0 << false;
    QTest::newRow("uranium") << 92 << "U" << 238.03 << 1132.2 << 4131.0 << true;
}

void TestAssets::periodic_table_values()
{
    QFETCH(int, number);
    QFETCH(QString, symbol);
    QFETCH(double, mass);
    QFETCH(double, melting);
    QFETCH(double, boiling);
    QFETCH(bool, radioactive);
    const ordered_json& e = table_[number - 1];
    QCOMPARE(QString::fromStdString(e["Symbol"].get<std::string>()), symbol);
    // The tolerances allow for rounding: 0.01 for the mass, half a degree for the temperatures.
    // get<double>() throws on a string, so rows can only name elements whose three values are all
    // known.
    QVERIFY(std::fabs(e["AtomicMass"].get<double>() - mass) < 0.01);
    QVERIFY(std::fabs(e["MeltingPoint"].get<double>() - melting) < 0.5);
    QVERIFY(std::fabs(e["BoilingPoint"].get<double>() - boiling) < 0.5);
    QCOMPARE(e["Radioactive"].get<bool>(), radioactive);
}

void TestAssets::solar_system_encoding()
{
    const QByteArray raw = File_bytes(Asset_file_path(QStringLiteral("json/solar_system.json")));
    QVERIFY(raw.startsWith("\xEF\xBB\xBF"));
    QVERIFY(raw.count('\n') > 18);
    QCOMPARE(raw.count("\r\n"), raw.count('\n')); // every line ends in CR LF
    // The line above shows that each LF has a CR before it; this one adds that no CR stands alone.
    QCOMPARE(raw.count('\r'), raw.count('\n'));
    // Hi'iaka's okina is written as these escapes, not as raw UTF-8.
    QVERIFY(raw.contains("Hi\\u00CA\\u00BBiaka"));
    // CA BB is the UTF-8 form of the single character U+02BB. The escapes decode to two characters
    // instead, U+00CA and U+00BB, and solar_system_catalogue_data builds its expected name from
    // that same pair.
    QVERIFY(!raw.contains("\xCA\xBB"));
    // The game's reader drops the byte-order mark and gives valid JSON.
    const QString text = Read_asset_text(QStringLiteral("json\\solar_system.json"));
    QVERIFY(!text.startsWith(QChar(0xFEFF)));
    QVERIFY(ordered_json::accept(text.toStdString()));
}

void TestAssets::solar_system_catalogue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("moons");
    const QString hiiaka = QStringLiteral("Hi") + QChar(0xCA) + QChar(0xBB) + QStringLiteral("iaka");
    // Order matters twice: a body's position is the index it is looked up by, and its moons are
    // compared as a list.
    const QList<QPair<QString, QStringList>> bodies = {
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
        {"Haumea", {"Namaka", hiiaka}},
        {"Makemake", {}},
        {"Quaoar", {"Weywot"}},
        {"Salacia", {}},
        {"Varuna", {}},
        {"Eris", {"Dysnomia"}},
        {"Gonggong", {"Xiangliu"}},
    };
    for (int i = 0; i < bodies.size(); ++i)
        QTest::newRow(qPrintable(bodies[i].first)) << i << bodies[i].first << bodies[i].second;
}

// Runs once per body, so the checks on the file's outer shape are repeated for each row.
void TestAssets::solar_system_catalogue()
{
    QFETCH(int, index);
    QFETCH(QString, body);
    QFETCH(QStringList, moons);
    QCOMPARE(catalogue_.size(), size_t(2));
    QVERIFY(catalogue_.begin().key() == "ownsObjects");
    QVERIFY(catalogue_["ownsObjects"] == true);
    // operator[] on a non-const object inserts a null member for an absent key, which would alter
    // the shared catalogue_; the member count is therefore taken before this access.
    const ordered_json& list = catalogue_["listHelper"];
    QCOMPARE(int(list.size()), 18);
    // Indexing a const array is not range-checked; the size of 18 verified just above keeps the
    // row indexes 0 to 17 valid.
    const ordered_json& b = list[size_t(index)];
    std::vector<std::string> keys;
    for (auto it = b.begin(); it != b.end(); ++it)
        keys.push_back(it.key());
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    QVERIFY((keys == std::vector<std::string>{"iD", "name", "moons"}));
    QCOMPARE(QString::fromStdString(b["name"].get<std::string>()), body);
    QStringList found;
    for (const ordered_json& m : b["moons"]) {
        // Moons carry a moons array too, but an empty one, so the catalogue is two levels deep and
        // solar_system_identifiers needs no recursion.
        QVERIFY(m["moons"].is_array() && m["moons"].empty());
        found << QString::fromStdString(m["name"].get<std::string>());
    }
    QCOMPARE(found, moons);
}

// Bodies use upper-case identifiers and moons lower-case ones, so each level has its own pattern.
void TestAssets::solar_system_identifiers()
{
    const QRegularExpression upper(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QRegularExpression lower(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // Holds identifiers in upper case, so two that differ only in case collapse into one entry and
    // leave the set smaller than count.
    QSet<QString> seen;
    int count = 0;
    for (const ordered_json& b : catalogue_["listHelper"]) {
        const QString id = QString::fromStdString(b["iD"].get<std::string>());
        QVERIFY2(upper.match(id).hasMatch(), qPrintable(id));
        seen.insert(id.toUpper());
        ++count;
        for (const ordered_json& m : b["moons"]) {
            const QString mid = QString::fromStdString(m["iD"].get<std::string>());
            QVERIFY2(lower.match(mid).hasMatch(), qPrintable(mid));
            seen.insert(mid.toUpper());
            ++count;
        }
    }
    // 18 bodies and 35 moons, the same totals as the list in solar_system_catalogue_data; adding a
    // moon means changing both.
    QCOMPARE(count, 18 + 35);
    QCOMPARE(int(seen.size()), count); // distinct, whatever their case
}

// Creates a QCoreApplication without a GUI, so no display is needed; QImage decodes without one.
// The moc include below is required because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestAssets)
#include "tst_assets.moc"
