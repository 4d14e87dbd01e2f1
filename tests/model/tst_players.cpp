// The lounge registry: the own player, other players listed with or without a lounge, and
// the lounge made from what the registry lists.
#include "model/Client_Multiplayer.h"

#include "app/MainUnit.h"
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

namespace {
const QString Bob_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
const QString Cy_id = QStringLiteral("ABCDEF01-1111-2222-3333-444455556666");

// Builds a record that belongs to no registry. Tests pass it as a temporary that dies at the end
// of the statement, so whatever the registry or lounge needs from it must be copied during the
// call. The write through Avatar relies on a new TPlayerData already having one.
std::unique_ptr<TPlayerData> Player(const QString& id, const QString& name, float x, float y, TAlphaColor color = 0xFF0000FF)
{
    auto p = std::make_unique<TPlayerData>();
    p->PlayerID = TIdent(id);
    p->UserName = name;
    p->Position = TPointF{x, y};
    p->Avatar->Color = color;
    return p;
}

// Stands for leaving and entering the lounge: the frame is replaced while the registry and its
// records live on. It also works when no lounge is up yet, because the release is skipped then.
void Remake_lounge()
{
    if (FrameLounge)
        TFrameLounge::ReleaseFrame();
    TFrameLounge::MakeFrame();
}
} // namespace

// Qt Test calls init before and cleanup after each test slot, so the tests share no registry,
// frame or sign-in and may run in any order or alone.
class TestPlayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void ownPlayer();
    void nameFromSettings();
    void prepareCurrentPlayer();
    void twoReportsOneAvatar();
    void reportsBeforeTheLoungeExists();
    void listedPlayerWithoutAvatarGetsOne();
    void removal();
    void loungePlayersList();
    void reportsWithoutConnection();
};

// Brings up the main form, chat and registry but no lounge, so each test decides whether reports
// arrive before or after the lounge exists.
void TestPlayers::init()
{
    // Must come before Players_startup, which takes the own player's name from this file; a
    // leftover name would break the empty-name check in ownPlayer.
    QFile::remove(Settings_file_path());
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    TFrameChat::MakeFrame();
    Players_startup();
}

void TestPlayers::cleanup()
{
    // Some tests never make a lounge, so its release depends on the frame being there.
    if (FrameLounge)
        TFrameLounge::ReleaseFrame();
    TFrameChat::ReleaseFrame();
    // Runs deletions put off with deleteLater now, while the registry and the main form still
    // exist, instead of letting them reach into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Players_shutdown();
    delete MainForm;
    MainForm = nullptr;
    // The sign-in state is global and outlives the registry; without the reset, the name "Ann"
    // from prepareCurrentPlayer would leak into later tests.
    LoggedIn = TLoggedIn{};
    QFile::remove(Settings_file_path());
}

void TestPlayers::ownPlayer()
{
    TPlayerData* me = Players->CurrentPlayer.get();
    QCOMPARE(me->PlayerID.Length(), 36);
    QCOMPARE(me->PlayerID.Text(), me->PlayerID.Text().toUpper());
    QVERIFY(me->UserName.isEmpty());
    QCOMPARE(me->Inventory->max_items, 3);
    // Kept as a string of its own, because the record behind me belongs to the registry that is
    // shut down next.
    const QString first = me->PlayerID.Text();
    Players_shutdown();
    Players_startup();
    QVERIFY(Players->CurrentPlayer->PlayerID.Text() != first); // a fresh identifier every run
}

void TestPlayers::nameFromSettings()
{
    // init has already started the registry without a settings file, so it is restarted here to
    // read the name written in between.
    Players_shutdown();
    QVERIFY(Write_setting(QStringLiteral("CurrentPlayer"), QStringLiteral("Username"), QStringLiteral("Hand Written")));
    Players_startup();
    QCOMPARE(Players->CurrentPlayer->UserName, QStringLiteral("Hand Written"));
}

void TestPlayers::prepareCurrentPlayer()
{
    // A name that must vanish: making the lounge overwrites it with the signed-in name, which is
    // empty at this point.
    Players->CurrentPlayer->UserName = QStringLiteral("from settings");
    TFrameLounge::MakeFrame(); // not signed in: the own avatar has an empty name
    TPlayerData* me = Players->CurrentPlayer.get();
    QVERIFY(me->UserName.isEmpty());
    QVERIFY(std::find(std::begin(TAvatar::Random_colors), std::end(TAvatar::Random_colors), me->Avatar->Color)
            != std::end(TAvatar::Random_colors));
    // The start position is a whole number from 0 to 199. The round trip through int proves the
    // whole part: 57.5 would come back as 57 and fail.
    QVERIFY(me->Position.X >= 0 && me->Position.X <= 199 && me->Position.X == float(int(me->Position.X)));
    QVERIFY(me->Position.Y >= 0 && me->Position.Y <= 199 && me->Position.Y == float(int(me->Position.Y)));
    TLoungeAvatar* own = FrameLounge->Avatar_of(me->PlayerID);
    QVERIFY(own);
    QCOMPARE(own->Position(), me->Position);
    QCOMPARE(own->color(), me->Avatar->Color);
    QVERIFY(FrameLounge->TimerLounge.isActive());
    QCOMPARE(FrameLounge->TimerLounge.interval(), 33);
    QVERIFY(MainForm->activityRectangleVisible());
    QVERIFY(!MainForm->mainRectangleVisible());
    // The own player has an avatar in the lounge but is not listed in the registry, which holds
    // the other players.
    QVERIFY(!Players->PlayerAlreadyInLounge(me->PlayerID));
    // Signed in: the lounge takes the signed-in name.
    LoggedIn.UserName = QStringLiteral("Ann");
    Remake_lounge();
    QCOMPARE(Players->CurrentPlayer->UserName, QStringLiteral("Ann"));
    QCOMPARE(FrameLounge->Avatar_of(me->PlayerID)->userName(), QStringLiteral("Ann"));
}

// A second report for a listed ID only moves the player: the position becomes 30, 40, while the
// first name and colour stay, both on the avatar and in the registry's record.
void TestPlayers::twoReportsOneAvatar()
{
    TFrameLounge::MakeFrame();
    // Attached after the lounge is made, so the own avatar is not counted and the single signal
    // expected below is Bob's.
    QSignalSpy made(FrameLounge, &TFrameLounge::avatarsChanged);
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 10, 20));
    TLoungeAvatar* bob = FrameLounge->Avatar_of(Bob_id);
    QVERIFY(bob);
    QSignalSpy moved(bob, &TLoungeAvatar::positionChanged);
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Robert"), 30, 40, 0xFFFF0000));
    QCOMPARE(made.size(), 1);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(FrameLounge->Avatar_of(Bob_id), bob);
    QCOMPARE(bob->Position(), (TPointF{30, 40}));
    QCOMPARE(bob->userName(), QStringLiteral("Bob"));
    QCOMPARE(bob->color(), 0xFF0000FFu);
    const QList<TPlayerData*> listed = Players->GetLoungePlayers();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first()->UserName, QStringLiteral("Bob"));
    QCOMPARE(listed.first()->Avatar->Color, 0xFF0000FFu);
    QCOMPARE(listed.first()->Position, (TPointF{30, 40})); // where it was last seen
}

void TestPlayers::reportsBeforeTheLoungeExists()
{
    QVERIFY(!FrameLounge);
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 10, 20));
    Players->AddPlayerToLounge(*Player(Cy_id, QStringLiteral("Cy"), 1, 2));
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 11, 21));
    Players->RemovePlayerFromLounge(Cy_id);
    QVERIFY(Players->PlayerAlreadyInLounge(Bob_id));
    QVERIFY(!Players->PlayerAlreadyInLounge(Cy_id));
    TFrameLounge::MakeFrame();
    QCOMPARE(FrameLounge->Avatars.size(), 2); // Bob and the own player
    QCOMPARE(FrameLounge->Avatar_of(Bob_id)->Position(), (TPointF{11, 21}));
    QCOMPARE(FrameLounge->Avatar_of(Bob_id)->userName(), QStringLiteral("Bob"));
    // Leaving and entering again: the listed players are back on the new floor.
    Remake_lounge();
    // Still two: Bob comes back from the registry's list and the own player is added anew.
    QCOMPARE(FrameLounge->Avatars.size(), 2);
    QVERIFY(FrameLounge->Has_avatar(Bob_id));
}

void TestPlayers::listedPlayerWithoutAvatarGetsOne()
{
    TFrameLounge::MakeFrame();
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 10, 20));
    // Removes the avatar only; the registry still lists Bob. The next report therefore meets a
    // listed player without an avatar and has to create one at 50, 60.
    FrameLounge->RemovePlayer(Bob_id);
    QVERIFY(Players->PlayerAlreadyInLounge(Bob_id));
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 50, 60));
    QVERIFY(FrameLounge->Has_avatar(Bob_id));
    QCOMPARE(FrameLounge->Avatar_of(Bob_id)->Position(), (TPointF{50, 60}));
}

void TestPlayers::removal()
{
    TFrameLounge::MakeFrame();
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 10, 20));
    Players->RemovePlayerFromLounge(Cy_id); // not listed: nothing
    QCOMPARE(FrameLounge->Avatars.size(), 2);
    Players->RemovePlayerFromLounge(Bob_id);
    QVERIFY(!Players->PlayerAlreadyInLounge(Bob_id));
    QVERIFY(!FrameLounge->Has_avatar(Bob_id));
    QCOMPARE(FrameLounge->Avatars.size(), 1);
    // The lounge's own operations on IDs without an avatar.
    FrameLounge->RemovePlayer(Bob_id);
    TPackedMessage m;
    m.senderID = Bob_id;
    m.msg = QStringLiteral("hi");
    FrameLounge->AvatarTalking(m);
    // Removing or talking for an ID without an avatar is silently ignored and creates none,
    // whereas MovePlayer below raises an error.
    QCOMPARE(FrameLounge->Avatars.size(), 1);
    bool raised = false;
    try {
        FrameLounge->MovePlayer(*Player(Bob_id, QString(), 1, 1));
    } catch (const TGameError& e) {
        raised = e.Message() == QLatin1String("Item not found");
    }
    QVERIFY(raised);
    // Cleared so that the second check cannot pass on the first error's result.
    raised = false;
    try {
        // The own player got an avatar when the lounge was made, so a second one for the same ID
        // is refused.
        FrameLounge->Create_new_avatar(*Players->CurrentPlayer);
    } catch (const TGameError& e) {
        raised = e.Message() == QLatin1String("Duplicates not allowed");
    }
    QVERIFY(raised);
}

void TestPlayers::loungePlayersList()
{
    Players->AddPlayerToLounge(*Player(Bob_id, QStringLiteral("Bob"), 1, 1));
    Players->AddPlayerToLounge(*Player(Cy_id, QStringLiteral("Cy"), 2, 2));
    const QList<TPlayerData*> first = Players->GetLoungePlayers();
    const QList<TPlayerData*> second = Players->GetLoungePlayers();
    // Compares pointers, so equality means both calls returned the very same records and not fresh
    // copies.
    QCOMPARE(first, second); // the records stay the registry's
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0]->UserName, QStringLiteral("Bob"));
    QCOMPARE(first[1]->UserName, QStringLiteral("Cy"));
    // The registry keeps copies: the caller's record can go.
    auto p = Player(QStringLiteral("D"), QStringLiteral("Dee"), 3, 3);
    Players->AddPlayerToLounge(*p);
    p.reset();
    QCOMPARE(Players->GetLoungePlayers().last()->UserName, QStringLiteral("Dee"));
}

void TestPlayers::reportsWithoutConnection()
{
    // Holds because init starts no socket client.
    QVERIFY(!Server_connected());
    TFrameLounge::MakeFrame(); // reports "Lounge": skipped
    Players->Push_update_position();
    Players->Push_update_moving_to_area(aActivity);
    // Reports that cannot be sent leave no line in the chat log.
    QVERIFY(FrameChat->Memo_chat.isEmpty());
    // The texts they would send.
    QVERIFY(Players->Position_report_text().startsWith(QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":{\"playerID\":\"")));
    // Only the start of the text is compared, since the player ID that follows differs on every
    // run.
    QVERIFY(Players->Moving_to_area_report_text(aVoid).startsWith(
        QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Void\",\"data\":{\"playerID\":\"")));
}

QTEST_MAIN(TestPlayers)
#include "tst_players.moc"
