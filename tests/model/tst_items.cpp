// Chemical elements: their state at 20 degrees, the element table and the random cargo.
#include "model/game_items.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "app/startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Declared at global scope on purpose: inside the unnamed namespace below, the same line would
// declare a different function with internal linkage.
void Starfreight_init_assets_resource();

namespace {
// Gives the message of a std::exception thrown by work, or a null QString when nothing was thrown.
// Exceptions of other types pass through to the test framework.
QString Error_of(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return Error_message(e);
    }
    return QString();
}

// Chosen so that at 20 degrees two entries are solid (Fe melts at 1535, U at 1132), two liquid (Br
// and Hg) and two gaseous (H and Uuo). The mass of U is given as text and Uuo has no figures, so
// reading numbers is covered in those forms too.
const char* const Small_table = R"([
 {"Symbol":"H","Name":"Hydrogen","AtomicNumber":1,"AtomicMass":1.00794,"MeltingPoint":-259.14,"BoilingPoint":-252.87,"Radioactive":false},
 {"Symbol":"Fe","Name":"Iron","AtomicNumber":26,"AtomicMass":55.845,"MeltingPoint":1535,"BoilingPoint":2750,"Radioactive":false},
 {"Symbol":"Br","Name":"Bromine","AtomicNumber":35,"AtomicMass":79.904,"MeltingPoint":-7.2,"BoilingPoint":58.78,"Radioactive":false},
 {"Symbol":"Hg","Name":"Mercury","AtomicNumber":80,"AtomicMass":200.59,"MeltingPoint":-38.83,"BoilingPoint":356.73,"Radioactive":false},
 {"Symbol":"U","Name":"Uranium","AtomicNumber":92,"AtomicMass":"238.0289","MeltingPoint":1132,"BoilingPoint":3818,"Radioactive":true},
 {"Symbol":"Uuo","Name":"Ununoctium","AtomicNumber":118,"AtomicMass":"","MeltingPoint":"","BoilingPoint":"","Radioactive":true}
])";
} // namespace

// The framework calls init and cleanup around each test function and each data row. Tests
// therefore start with a new asset folder and no table, although AssetsPath and PeriodicTable are
// globals.
class TestItems : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void stateAt20Degrees_data();
    void stateAt20Degrees();
    void loadsTheTableOnce();
    void loadErrors_data();
    void loadErrors();
    void randomStackIsAlwaysASolid();
    void randomStackOfEmptyOrSolidlessTable();
    void shippedTable();
    void startupTaskLoadsTheTable();

private:
    void Write_table(const QByteArray& text);
    // Owns the folder that AssetsPath points into. Destroying it deletes everything written there,
    // so it has to last until the test has done its loading.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestItems::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The closing slash is needed, because file names are appended straight to this path.
    AssetsPath = dir_->path() + QStringLiteral("/Assets/");
    QVERIFY(QDir().mkpath(AssetsPath + QStringLiteral("json")));
    Set_random_seed(12345);
}

void TestItems::cleanup()
{
    // This also runs after tests that loaded nothing, such as stateAt20Degrees, so freeing has to
    // work without a table.
    Free_periodic_table();
    QVERIFY(!PeriodicTable);
    AssetsPath.clear();
    dir_.reset();
    Release_random_seed();
}

void TestItems::Write_table(const QByteArray& text)
{
    // Leaving the function closes the file and flushes its buffer, so the caller can load the
    // table at once.
    QFile file(AssetsPath + QStringLiteral("json/periodic_table.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Together the rows fix the rule: gas when the boiling point is below 20, otherwise solid when the
// melting point is 20 or more, otherwise liquid.
void TestItems::stateAt20Degrees_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("state");
    QTest::newRow("hydrogen") << R"({"BoilingPoint":-252.9,"MeltingPoint":-259.1})" << int(TCS_Gas);
    QTest::newRow("mercury") << R"({"MeltingPoint":-38.83,"BoilingPoint":356.73})" << int(TCS_Liquid);
    QTest::newRow("iron") << R"({"MeltingPoint":1535,"BoilingPoint":2750})" << int(TCS_Solid);
    QTest::newRow("boiling point missing") << R"({"MeltingPoint":"","BoilingPoint":""})" << int(TCS_Gas);
    QTest::newRow("melting exactly 20") << R"({"MeltingPoint":20,"BoilingPoint":20.5})" << int(TCS_Solid);
    QTest::newRow("boiling exactly 20") << R"({"MeltingPoint":-5,"BoilingPoint":"20"})" << int(TCS_Liquid);
    // Floats near 20 lie about 0.0000019 apart, so 19.999999 is stored as roughly 19.9999981 and
    // not rounded up to 20. The element has melted and is liquid.
    QTest::newRow("just below 20 in single precision") << R"({"MeltingPoint":19.999999,"BoilingPoint":300})" << int(TCS_Liquid);
    // Both tests would apply here, with boiling at 10 and melting at 25. The boiling point is
    // decided first, so the result is gas.
    QTest::newRow("names without case") << R"({"meltingpoint":25,"BOILINGPOINT":10})" << int(TCS_Gas);
}

void TestItems::stateAt20Degrees()
{
    QFETCH(QString, json);
    QFETCH(int, state);
    TChemical c;
    c.Apply_json(TJson::parse(json.toStdString()));
    QCOMPARE(int(c.State_at_20_degrees()), state);
}

void TestItems::loadsTheTableOnce()
{
    Write_table(Small_table);
    Load_periodic_table();
    QVERIFY(PeriodicTable);
    QCOMPARE(PeriodicTable->Count(), 6);
    const TChemical* u = PeriodicTable->Find(QStringLiteral("U"));
    QVERIFY(u);
    QCOMPARE(u->Name, QStringLiteral("Uranium"));
    QCOMPARE(u->AtomicNumber, 92);
    QCOMPARE(u->AtomicMass, 238.0289f);
    QVERIFY(u->Radioactive);
    const TChemical* uuo = PeriodicTable->Find(QStringLiteral("Uuo"));
    // QCOMPARE allows floats a relative tolerance, but against 0.0f that tolerance is nothing, so
    // these must be exactly zero.
    QCOMPARE(uuo->AtomicMass, 0.0f);
    QCOMPARE(uuo->MeltingPoint, 0.0f);
    QCOMPARE(uuo->BoilingPoint, 0.0f);
    QCOMPARE(uuo->State_at_20_degrees(), TCS_Gas);
    QVERIFY(!PeriodicTable->Find(QStringLiteral("fe"))); // symbols keep their case
    // The floats are written with 15 significant digits, which shows the value really stored:
    // 200.59 becomes 200.589996337891. The order and spelling of the members are checked as well.
    QCOMPARE(Json_text(PeriodicTable->Find(QStringLiteral("Hg"))->ToJSONobject()),
             std::string("{\"symbol\":\"Hg\",\"name\":\"Mercury\",\"atomicNumber\":80,\"atomicMass\":200.589996337891,"
                         "\"meltingPoint\":-38.8300018310547,\"boilingPoint\":356.730010986328,\"radioactive\":false}"));
    // A second load changes nothing, even when the file changed.
    Write_table("[]");
    Load_periodic_table();
    QCOMPARE(PeriodicTable->Count(), 6);
}

// The kept column counts the elements that stay in the table after the error. Reading stops at the
// first bad entry and keeps those before it.
void TestItems::loadErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("kept");
    QTest::newRow("not an array") << QByteArray("{\"Symbol\":\"H\"}") << "The periodic table is not a JSON array" << 0;
    QTest::newRow("not JSON") << QByteArray("[{\"Symbol\":") << "The periodic table is not a JSON array" << 0;
    // H is stored, 7 raises the error and He is never reached, which leaves one element.
    QTest::newRow("entry not an object") << QByteArray("[{\"Symbol\":\"H\"},7,{\"Symbol\":\"He\"}]")
                                         << "The periodic table holds an entry that is not a JSON object" << 1;
    QTest::newRow("repeated symbol") << QByteArray("[{\"Symbol\":\"H\"},{\"Symbol\":\"He\"},{\"Symbol\":\"H\"}]") << "Duplicates not allowed" << 2;
    QTest::newRow("wrong kind of member") << QByteArray("[{\"Symbol\":\"H\"},{\"Symbol\":\"He\",\"Radioactive\":\"no\"}]")
                                          << "Conversion error: cannot read the JSON member \"Radioactive\"" << 1;
    // Empty text means that no file is written, and "-" means that only the beginning of the
    // message is compared.
    QTest::newRow("missing file") << QByteArray() << "-" << 0;
}

void TestItems::loadErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(int, kept);
    if (!text.isEmpty())
        Write_table(text);
    const QString got = Error_of([] { Load_periodic_table(); });
    if (error == QLatin1String("-"))
        QVERIFY(got.startsWith(QStringLiteral("Cannot open the asset file")));
    else
        QCOMPARE(got, error);
    // A failed load still leaves a table object, possibly an empty one.
    QVERIFY(PeriodicTable);
    QCOMPARE(PeriodicTable->Count(), kept);
}

void TestItems::randomStackIsAlwaysASolid()
{
    Write_table(Small_table);
    Load_periodic_table();
    QSet<QString> seen;
    // Both start values lie outside 1 to 32, so the first draw replaces them.
    int low = 99, high = 0;
    // With an even draw, the chance that 2000 rounds miss one given end of the range is
    // (31/32)^2000, below 1e-27, so both ends can be demanded afterwards.
    for (int i = 0; i < 2000; ++i) {
        const TItemStack stack = Random_chemical_stack();
        QVERIFY(stack.payload.chemical);
        QCOMPARE(stack.payload.state, TCS_Solid);
        QCOMPARE(stack.payload.chemical->State_at_20_degrees(), TCS_Solid);
        QVERIFY(stack.units >= 1 && stack.units <= 32);
        low = std::min(low, stack.units);
        high = std::max(high, stack.units);
        seen.insert(stack.payload.chemical->Symbol);
    }
    QCOMPARE(seen, (QSet<QString>{QStringLiteral("Fe"), QStringLiteral("U")}));
    QCOMPARE(low, 1);
    QCOMPARE(high, 32);
}

// Three cases without a solid: no table, an empty one, and one with only other states. The stack
// then has no element and 0 units. Its state may still say TCS_Solid, so callers must look at the
// element pointer and not at the state.
void TestItems::randomStackOfEmptyOrSolidlessTable()
{
    TItemStack stack = Random_chemical_stack(); // no table at all
    QVERIFY(!stack.payload.chemical);
    QCOMPARE(stack.units, 0);
    QCOMPARE(stack.payload.state, TCS_Solid);
    Write_table("[]");
    Load_periodic_table();
    QVERIFY(!Random_chemical_stack().payload.chemical);
    // Loading does nothing while a table exists, so the empty one has to go before the next file
    // can be read.
    Free_periodic_table();
    // Only gases and liquids: the draw would never meet a solid.
    Write_table(R"([{"Symbol":"H","BoilingPoint":-252.87},{"Symbol":"Hg","MeltingPoint":-38.83,"BoilingPoint":356.73}])");
    Load_periodic_table();
    QCOMPARE(PeriodicTable->Count(), 2);
    stack = Random_chemical_stack();
    QVERIFY(!stack.payload.chemical);
    QCOMPARE(stack.units, 0);
}

void TestItems::shippedTable()
{
    Starfreight_init_assets_resource();
    // Unpacked below the test's temporary folder, so it is deleted along with it.
    const QString assets = Extract_assets_from(Resource_stream(QStringLiteral("ASSETS_RESOURCE")), dir_->path() + QStringLiteral("/shipped"));
    if (!QFile::exists(assets + QStringLiteral("json/periodic_table.json")))
        QSKIP("the asset archive carries no element table yet");
    AssetsPath = assets;
    Load_periodic_table();
    QCOMPARE(PeriodicTable->Count(), 118);
    int solids = 0, liquids = 0, gases = 0;
    for (int i = 0; i < PeriodicTable->Count(); ++i) {
        switch (PeriodicTable->At(i)->State_at_20_degrees()) {
        case TCS_Solid: ++solids; break;
        case TCS_Liquid: ++liquids; break;
        case TCS_Gas: ++gases; break;
        }
    }
    // The three counts add up to the 118 entries. Elements without a boiling point are among the
    // gases, since 0 is below 20.
    QCOMPARE(solids, 82);
    QCOMPARE(liquids, 2);
    QCOMPARE(gases, 34);
    QCOMPARE(PeriodicTable->Find(QStringLiteral("Br"))->State_at_20_degrees(), TCS_Liquid);
    QCOMPARE(PeriodicTable->Find(QStringLiteral("Hg"))->State_at_20_degrees(), TCS_Liquid);
    QCOMPARE(PeriodicTable->Find(QStringLiteral("Fe"))->State_at_20_degrees(), TCS_Solid);
    const TChemical* uuo = PeriodicTable->Find(QStringLiteral("Uuo"));
    QVERIFY(uuo);
    QCOMPARE(uuo->AtomicMass, 0.0f);
    QCOMPARE(uuo->MeltingPoint, 0.0f);
    QCOMPARE(uuo->BoilingPoint, 0.0f);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(Random_chemical_stack().payload.chemical->State_at_20_degrees(), TCS_Solid);
}

void TestItems::startupTaskLoadsTheTable()
{
    Write_table(Small_table);
    Start_loading_task();
    // Readers wait for the task: the first draw sees the whole table.
    const TItemStack stack = Random_chemical_stack();
    QVERIFY(stack.payload.chemical);
    // Looked at only after the draw, which has waited for the loading task to finish.
    QCOMPARE(PeriodicTable->Count(), 6);
    Free_loaded_tables();
    QVERIFY(!PeriodicTable);
}

QTEST_MAIN(TestItems)
#include "tst_items.moc"
