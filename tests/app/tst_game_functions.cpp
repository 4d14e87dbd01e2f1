// Name tables, identifiers and the small text helpers.
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Checks the free functions of the base by calling them with fixed inputs and comparing exact
// results, with tables of rows where many inputs share one rule. The tests are independent of each
// other. Those that install a fixed random seed or a shell opener change state shared by the whole
// process, so they end by releasing it.
class TestGameFunctions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minigameNames_data()
    {
        QTest::addColumn<int>("game");
        QTest::addColumn<QString>("name");
        QTest::newRow("push") << int(TMG_PushTheButton) << "TMG_PushTheButton";
        QTest::newRow("landing") << int(TMG_ShipLanding) << "TMG_ShipLanding";
        QTest::newRow("telescope") << int(TMG_TelescopeImage) << "TMG_TelescopeImage";
        QTest::newRow("delivery") << int(TMG_Delivery) << "TMG_Delivery";
    }
    void minigameNames()
    {
        QFETCH(int, game);
        QFETCH(QString, name);
        QCOMPARE(Minigame_name(TMiniGame(game)), name);
        // Looks the name up again, so each row checks both directions and the two tables cannot
        // drift apart for these games.
        QCOMPARE(int(Minigame_from_name(name)), game);
    }

    void unknownMinigame_data()
    {
        QTest::addColumn<QString>("name");
        // The lookup is exact. It neither folds case nor trims, so a name that differs by one
        // trailing blank is as unknown as an invented one.
        QTest::newRow("lower case") << "tmg_delivery";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing blank") << "TMG_Delivery ";
        QTest::newRow("other") << "TMG_Chess";
    }
    void unknownMinigame()
    {
        QFETCH(QString, name);
        try {
            Minigame_from_name(name);
            // Reached only when the lookup returns normally, which would mean that an unknown name
            // was silently mapped to some game.
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Unknown minigame"));
        }
    }

    void otherNameTables()
    {
        QCOMPARE(Currency_name(TPayment{TGC_credits, 5}), QStringLiteral("credits"));
        // The name depends on the currency alone: a zero or negative amount gives the same text.
        QCOMPARE(Currency_name(TPayment{TGC_Vexmoor, 0}), QStringLiteral("VEXM"));
        QCOMPARE(Currency_name(TPayment{TGC_Vexmoor, -123456}), QStringLiteral("VEXM"));
        QCOMPARE(Area_name(aLounge), QStringLiteral("Lounge"));
        QCOMPARE(Area_name(aActivity), QStringLiteral("Activity"));
        QCOMPARE(Area_name(aVoid), QStringLiteral("Void"));
        QCOMPARE(Platform_name(1), QStringLiteral("ANDROID"));
        QCOMPARE(Platform_name(2), QStringLiteral("WINDOWS"));
        // Only 1 and 2 are tested as having names; their neighbours 0 and 3 give an empty text and
        // not an error.
        QVERIFY(Platform_name(0).isEmpty());
        QVERIFY(Platform_name(3).isEmpty());
    }

    void newIdent()
    {
        // Groups of 8, 4, 4, 4 and 12 upper-case hex digits make 32, and four dashes bring the
        // length to 36.
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = New_ident().Text();
            QCOMPARE(id.size(), 36);
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            QCOMPARE(id.at(8), QLatin1Char('-'));
            // The last dash: 8 + 1 + 4 + 1 + 4 + 1 + 4 characters come before it, which is index
            // 23.
            QCOMPARE(id.at(23), QLatin1Char('-'));
            seen.insert(id);
        }
        // A set drops duplicates, so 200 entries after 200 rounds mean that no identifier came up
        // twice.
        QCOMPARE(seen.size(), 200);
    }

    void identEquality()
    {
        const TIdent a(QStringLiteral("ABCDEF01-0000-0000-0000-000000000000"));
        QVERIFY(a == TIdent(QStringLiteral("ABCDEF01-0000-0000-0000-000000000000")));
        // Equality is case-sensitive, so an identifier changed to lower case no longer matches.
        QVERIFY(!(a == TIdent(QStringLiteral("abcdef01-0000-0000-0000-000000000000"))));
        // One zero short, 35 characters in all: a text that is merely a prefix of the other is not
        // equal to it.
        QVERIFY(!(a == TIdent(QStringLiteral("ABCDEF01-0000-0000-0000-00000000000"))));
        // Longer texts are cut to the 36 characters an identifier holds.
        QCOMPARE(TIdent(QString(40, QLatin1Char('x'))).Length(), 36);
    }

    void identWithoutDashes()
    {
        QCOMPARE(Ident_without_dashes(TIdent("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")),
                 QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9"));
        // A text without dashes passes through whole, so the function may not cut at the fixed
        // positions of a full identifier.
        QCOMPARE(Ident_without_dashes(TIdent("NODASHES")), QStringLiteral("NODASHES"));
    }

    void replaceAndRemoveText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        // All three pairs match "ab" whatever their case, and removing them leaves just the two
        // dashes.
        QTest::newRow("every case mix") << "Ab-aB-AB" << "ab" << "" << "--";
        QTest::newRow("prefix of a body") << "celestial_Mars" << "CELESTIAL_" << "" << "Mars";
        // The replacement goes in as written. The capital X also becomes a small y, so the case of
        // the match is not carried over.
        QTest::newRow("several") << "xXx" << "x" << "y" << "yyy";
        QTest::newRow("absent") << "Terra" << "moon" << "" << "Terra";
        // An empty search changes nothing. QString::replace would insert the "!" around every
        // character here, so this case needs its own handling.
        QTest::newRow("empty search") << "Terra" << "" << "!" << "Terra";
    }
    void replaceAndRemoveText()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QCOMPARE(Replace_text(text, search, replacement), expected);
        // Remove_text has to agree with replacing by nothing, so the rows with an empty
        // replacement serve both functions.
        if (replacement.isEmpty())
            QCOMPARE(Remove_text(text, search), expected);
    }

    void pathToNative()
    {
        // Both kinds of slash must turn into the platform's separator. Where that is already "/",
        // the json path comes back unchanged.
        const QString sep = QDir::separator();
        QCOMPARE(Path_to_native(QStringLiteral("telescope\\telescope")), QStringLiteral("telescope") + sep + QStringLiteral("telescope"));
        QCOMPARE(Path_to_native(QStringLiteral("json/periodic_table.json")), QStringLiteral("json") + sep + QStringLiteral("periodic_table.json"));
        QCOMPARE(Path_to_native(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    void coinFlipGivesBothSides()
    {
        Set_random_seed(7);
        int heads = 0;
        for (int i = 0; i < 1000; ++i)
            heads += Coin_flip() ? 1 : 0;
        // For 1000 fair flips the standard deviation is about 16, so a band of 100 either side of
        // 500 is more than six deviations wide. The fixed seed also keeps the count the same from
        // run to run.
        QVERIFY2(heads > 400 && heads < 600, qPrintable(QString::number(heads)));
        Release_random_seed();
    }

    void seededGeneratorRepeats()
    {
        Set_random_seed(42);
        QList<int> first;
        for (int i = 0; i < 10; ++i)
            first << Random_int(1000);
        Randomize(); // with a fixed seed this stays repeatable
        // The eleventh draw, taken after Randomize. The replay below repeats the same steps, ten
        // draws, Randomize, one draw, and must end on this value.
        const int afterReseed = Random_int(1000);
        Set_random_seed(42);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(Random_int(1000), first[i]);
        Randomize();
        QCOMPARE(Random_int(1000), afterReseed);
        Release_random_seed();
        // A range of zero has no valid draw and gives 0. This holds with the fixed seed released,
        // so it does not depend on the generator's state.
        QCOMPARE(Random_int(0), 0);
    }

    void shellOpenUsesTheOpener()
    {
        QStringList opened;
        Set_shell_opener([&](const QString& t) { opened << t; });
        Shell_open(QStringLiteral("http://127.0.0.1:8022/?unique_id=abc"));
        // The opener refers to the local list, so it must be taken out before this test returns.
        Set_shell_opener({});
        QCOMPARE(opened, QStringList{QStringLiteral("http://127.0.0.1:8022/?unique_id=abc")});
    }
};

QTEST_GUILESS_MAIN(TestGameFunctions)
#include "tst_game_functions.moc"
