// The job board: reading job lists into cards and the registry, the subscription, the drawer,
// and accepting a job (the exact request and the mini-game that opens).
#include "jobs_fixture.h"

#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "jobs/Frame_Template.h"
#include "shmup/Frame_ShipDelivery2.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace jobs_fixture;

// Each slot runs between its own Up and Down, so it starts with a new server, an empty registry
// and no board. A slot whose name has a twin ending in _data runs once per row of that twin, with
// init and cleanup around each row. Data flows one way through the tests: a JobList text goes in
// through Handle_message or JsonJobsList, and the cards, ReceivedJobs, AcceptedJob and the
// server's recorded requests are read back.
class TestJobBoard : public QObject {
    Q_OBJECT
    TJobsState state_;

private Q_SLOTS:
    // Runs once before the first test. The delivery row of acceptance() needs the solar system
    // that this loads.
    void initTestCase() { Unpack_assets_once(); }
    // The checks inside Up return from Up alone. Qt Test then skips the test function, because a
    // failed init marks the row as failed.
    void init() { state_.Up(); }
    void cleanup() { state_.Down(); }

    void jobListReading_data();
    void jobListReading();
    void listBeforeBoardIsDropped();
    void duplicateIdsResolveToNewest();
    void oneSubscriptionPerFrame();
    void noSubscriptionWhileDisconnected();
    void drawerHideAndShowRebuilds();
    void acceptance_data();
    void acceptance();
    void acceptUnknownId();
    void listArrivingDuringGameKeepsIt();
    void listDroppingTheAcceptedJob();
    void registryStaysBoundedOverManyLists();
    void findJobAndMakeJob();
};

// An entry that cannot be read stops the list there, but the entries before it stay. The rows
// therefore give both an error and the cards that survive it. An empty error means that nothing
// may be raised.
void TestJobBoard::jobListReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<int>("registryAdded");
    QTest::addColumn<QString>("error");

    const QString push = QStringLiteral("TMG_PushTheButton");
    const QString land = QStringLiteral("TMG_ShipLanding");
    // The first jobID is a bare number and the second a quoted string. Both have to end up as the
    // same kind of card and as findable jobs.
    QTest::newRow("two entries, number and string IDs")
        << Job_list({Entry(QStringLiteral("11"), push, 100), Entry(QStringLiteral("\"12\""), land, 250)})
        << QStringList{QStringLiteral("TMG_PushTheButton 11|Reward: 100 credits"), QStringLiteral("TMG_ShipLanding 12|Reward: 250 credits")}
        << 2 << QString();
    // The keys come in another order, cmdType stands after data, and there is an extra key "x".
    // The reader has to find values by name and ignore what it does not know. A quoted "-5" is
    // read as a number, sign included.
    QTest::newRow("reward as text, negative ID")
        << QStringLiteral("{\"data\":[{\"reward\":\"-5\",\"currency\":1,\"gameType\":\"TMG_Delivery\",\"jobID\":-3,\"x\":[]}],\"cmdType\":\"JobList\"}")
        << QStringList{QStringLiteral("TMG_Delivery -3|Reward: -5 credits")} << 1 << QString();
    QTest::newRow("other currency still credits")
        << Job_list({Entry(QStringLiteral("7"), QStringLiteral("TMG_TelescopeImage"), 9, QStringLiteral("\"TGC_Vexmoor\""))})
        << QStringList{QStringLiteral("TMG_TelescopeImage 7|Reward: 9 credits")} << 1 << QString();
    QTest::newRow("empty data") << Job_list({}) << QStringList() << 0 << QString();
    QTest::newRow("wrong cmdType") << QStringLiteral("{\"cmdType\":\"joblist\",\"data\":[]}") << QStringList() << 0
                                   << QStringLiteral("Wrong json input");
    QTest::newRow("not JSON") << QStringLiteral("JobList") << QStringList() << 0 << QStringLiteral("Wrong json input");
    QTest::newRow("data not an array") << QStringLiteral("{\"cmdType\":\"JobList\",\"data\":{}}") << QStringList() << 0
                                       << QStringLiteral("Conversion error: the value at data is not an array");
    // Job 1 is read, job 2 fails on its missing currency, and job 3 is not reached although it is
    // well formed. That leaves one card and one registry entry.
    QTest::newRow("second entry without currency")
        << Job_list({Entry(QStringLiteral("1"), push, 5), QStringLiteral("{\"jobID\":2,\"gameType\":\"TMG_PushTheButton\",\"reward\":5}"),
                     Entry(QStringLiteral("3"), push, 5)})
        << QStringList{QStringLiteral("TMG_PushTheButton 1|Reward: 5 credits")} << 1 << QStringLiteral("Path not found: currency");
    // Hexadecimal text is refused, so "0x10" does not become 16. The message quotes the text
    // exactly as it was received.
    QTest::newRow("jobID not decimal")
        << Job_list({Entry(QStringLiteral("1"), push, 5), Entry(QStringLiteral("\"0x10\""), push, 5)})
        << QStringList{QStringLiteral("TMG_PushTheButton 1|Reward: 5 credits")} << 1 << QStringLiteral("'0x10' is not a valid integer value");
    // A fraction is an error and is not rounded to 1 or 2. As this is the first entry, no card is
    // left.
    QTest::newRow("jobID fraction") << Job_list({Entry(QStringLiteral("1.5"), push, 5)}) << QStringList() << 0
                                    << QStringLiteral("'1.5' is not a valid integer value");
    // Entry takes the reward as an int, which cannot hold 2147483648, so the number is put into
    // the finished text. The pattern ":5}" matches just the reward, because the jobID is followed
    // by a comma.
    QTest::newRow("reward beyond 32 bits") << Job_list({Entry(QStringLiteral("1"), push, 5).replace(QStringLiteral(":5}"), QStringLiteral(":2147483648}"))})
                                           << QStringList() << 0 << QStringLiteral("'2147483648' is not a valid integer value");
    QTest::newRow("game type in wrong case") << Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_pushthebutton"), 5)})
                                             << QStringList() << 0 << QStringLiteral("Unknown minigame");
    // The empty error here is a placeholder. jobListReading picks this row out by its name and
    // checks the raised text more loosely.
    QTest::newRow("gameType not text") << QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[{\"jobID\":1,\"gameType\":[],\"currency\":0,\"reward\":1}]}")
                                       << QStringList() << 0 << QString(); // message checked below: a conversion error
}

// Starts from a board that already shows job 900, so each row tests a replacement and not just a
// first fill. It then compares the cards, the registry, the raised text and the model's signals.
void TestJobBoard::jobListReading()
{
    QFETCH(QString, text);
    QFETCH(QStringList, cards);
    QFETCH(int, registryAdded);
    QFETCH(QString, error);

    // The board has to exist before the first list arrives, or the message is dropped, as
    // listBeforeBoardIsDropped() shows.
    TFrameJobs::MakeFrame();
    // The tester watches the model for the rest of the test and reports a broken reset or index as
    // a test failure, even where the final cards look right.
    QAbstractItemModelTester tester(FrameJobs->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // An older list is on the board: every new list removes its cards first.
    Handle_message(Job_list({Entry(QStringLiteral("900"), QStringLiteral("TMG_Delivery"), 1)}));
    QCOMPARE(Card_names().size(), 1);
    QCOMPARE(ReceivedJobs->size(), size_t(1));

    // The spies are created after the list with job 900, so they count the signals of the rebuild
    // under test and not those of the setup.
    QSignalSpy resets(FrameJobs->cards(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(FrameJobs->cards(), &QAbstractItemModel::rowsInserted);
    // As the message handler does it: the whole text is stored, then the board unpacks it.
    FrameJobs->JsonJobsList = text;
    // Calling the board directly lets the exception's text come back through Error_of and be
    // compared with the row. For a list that reads without trouble the result is an empty string.
    const QString raised = Error_of([&] { FrameJobs->Unpack_job_list(); });
    if (QByteArray(QTest::currentDataTag()) == "gameType not text")
        QVERIFY2(raised.startsWith(QStringLiteral("Conversion error")) || raised.contains(QStringLiteral("gameType")), qPrintable(raised));
    else
        QCOMPARE(raised, error);
    QCOMPARE(Card_names(), cards);
    // The registry follows the board: the older list's job can no longer be found, the new
    // list's entries read before any failure can.
    QCOMPARE(int(ReceivedJobs->size()), registryAdded);
    // This holds for the failing rows too, even for text that is not JSON. The old jobs are
    // therefore dropped before the new text is judged, and a bad list does not leave the previous
    // offers acceptable.
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(900); }), QStringLiteral("Cannot find job ID900"));
    // The whole rebuild is laid out once, failed or not.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(inserts.size(), 0);
    // The stored text survives a failure unchanged. The board rebuilds from it when the drawer is
    // shown again, so reading must not consume it.
    QCOMPARE(FrameJobs->JsonJobsList, text);
}

// No board exists when the list arrives, so its text has nowhere to be kept and no job is
// registered. Unpacking an empty text afterwards must do nothing and raise nothing.
void TestJobBoard::listBeforeBoardIsDropped()
{
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_PushTheButton"), 5)}));
    QVERIFY(ReceivedJobs->empty());
    TFrameJobs::MakeFrame();
    FrameJobs->Unpack_job_list();
    QVERIFY(Card_names().isEmpty()); // nothing stored: the board stays empty until a list comes
}

// Two entries share ID 5, with rewards 10 and 20. Both get a card, but a lookup by ID returns the
// later one, so accepting 5 from either card opens the ship landing for 20 credits.
void TestJobBoard::duplicateIdsResolveToNewest()
{
    TFrameJobs::MakeFrame();
    const QString list = Job_list({Entry(QStringLiteral("5"), QStringLiteral("TMG_PushTheButton"), 10),
                                   Entry(QStringLiteral("5"), QStringLiteral("TMG_ShipLanding"), 20)});
    Handle_message(list);
    QCOMPARE(Card_names().size(), 2);
    // Compares addresses, not values: the job found has to be the registry's last element itself.
    QCOMPARE(TFrameJobs::Find_job(5), ReceivedJobs->back().get());
    // The same list again: it replaces the first one, and the newest entry still wins.
    Handle_message(list);
    // Two and not four, because the second list replaces the first instead of adding to it.
    QCOMPARE(ReceivedJobs->size(), size_t(2));
    QCOMPARE(Card_names().size(), 2);
    FrameJobs->Rectangle_accept_jobClick(5);
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(AcceptedJob, ReceivedJobs->back().get());
    QVERIFY(qobject_cast<TFrameShipLand*>(FrameJobs->gameFrame()));
    QCOMPARE(AcceptedJob->reward.value, 20);
}

// Showing the board, receiving a list, hiding, showing again and unpacking by hand all pass
// through places that could subscribe. The board's Subscribed flag has to let just one request
// out, however often these happen.
void TestJobBoard::oneSubscriptionPerFrame()
{
    MainForm->MultiView_jobsShown();
    QVERIFY(FrameJobs->Subscribed);
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_PushTheButton"), 5)}));
    MainForm->MultiView_jobsHidden();
    MainForm->MultiView_jobsShown();
    FrameJobs->Unpack_job_list();
    // Settle also waits a little after the first request, so a second one that arrives late still
    // fails the test.
    state_.Settle(QStringLiteral("JobListSubscription"), 1);
    const QString sub = Received(*state_.server, QStringLiteral("JobListSubscription")).first();
    // The pattern is anchored at both ends, so an added field or a changed key order fails. The
    // stamp varies from run to run and may be negative, so its digits are left open.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"cmdType\":\"JobListSubscription\",\"data\":\\{\"senderID\":\"%1\",\"stamp\":-?[0-9]+\\}\\}$")
                                    .arg(Players->CurrentPlayer->PlayerID.Text()))
                 .match(sub)
                 .hasMatch(),
             qPrintable(sub));
    // A new board (after the old one went) subscribes again, once.
    TFrameJobs::ReleaseFrame();
    // ReleaseFrame leaves the old object to a deferred delete, which runs when events are
    // delivered. Sending those events by hand makes sure the old board is gone before a new one is
    // made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Hiding comes first here, while there is no board at all, and must be harmless. The next call
    // makes the new board.
    MainForm->MultiView_jobsHidden();
    MainForm->MultiView_jobsShown();
    MainForm->MultiView_jobsHidden();
    MainForm->MultiView_jobsShown();
    // The server's record covers the whole test: one request from the first board plus one from
    // the second gives 2.
    state_.Settle(QStringLiteral("JobListSubscription"), 2);
}

// Subscribed is set even when there is no connection to send over. The board does not ask again
// after the client reconnects, so the server sees no subscription from it.
void TestJobBoard::noSubscriptionWhileDisconnected()
{
    Sockets_client_shutdown();
    TFrameJobs::MakeFrame();
    FrameJobs->Unpack_job_list();
    QVERIFY(FrameJobs->Subscribed);
    Sockets_client_startup();
    QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    FrameJobs->Unpack_job_list();
    // An absent request gives no signal to wait for. The pause gives a wrongly sent one time to
    // arrive before the record is checked.
    QTest::qWait(150);
    QVERIFY(Received(*state_.server, QStringLiteral("JobListSubscription")).isEmpty());
}

// Hiding empties the cards and their templates but keeps the board and its stored text. Showing it
// again unpacks that text, which brings back the same cards without a new message.
void TestJobBoard::drawerHideAndShowRebuilds()
{
    MainForm->MultiView_jobsShown();
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_PushTheButton"), 5),
                             Entry(QStringLiteral("2"), QStringLiteral("TMG_TelescopeImage"), 6)}));
    const QStringList cards = Card_names();
    QCOMPARE(cards.size(), 2);
    MainForm->MultiView_jobsHidden();
    QVERIFY(FrameJobs); // the board stays, its cards go
    QVERIFY(Card_names().isEmpty());
    QVERIFY(JobTemplates->JobTemplatesList.empty());
    MainForm->MultiView_jobsShown();
    QCOMPARE(Card_names(), cards);
    QCOMPARE(ReceivedJobs->size(), size_t(2)); // rebuilt from the stored text, replacing its jobs
}

// The frame class is given as text and compared through the meta-object, so one test body serves
// four unrelated types.
void TestJobBoard::acceptance_data()
{
    QTest::addColumn<QString>("gameType");
    QTest::addColumn<QString>("frameClass");
    QTest::newRow("push the button") << QStringLiteral("TMG_PushTheButton") << QStringLiteral("TFrameTemplate");
    QTest::newRow("ship landing") << QStringLiteral("TMG_ShipLanding") << QStringLiteral("TFrameShipLand");
    QTest::newRow("telescope") << QStringLiteral("TMG_TelescopeImage") << QStringLiteral("TFrameTelescopeImage");
    QTest::newRow("delivery") << QStringLiteral("TMG_Delivery") << QStringLiteral("TFrame_ShipDelivery");
}

// Follows one job from its card to the request, the opened game and the way back. The job under
// test is the second of two, so code that took the first entry or the row number as the ID would
// fail.
void TestJobBoard::acceptance()
{
    QFETCH(QString, gameType);
    QFETCH(QString, frameClass);
    TFrameJobs::MakeFrame();
    Handle_message(Job_list({Entry(QStringLiteral("41"), QStringLiteral("TMG_PushTheButton"), 1),
                             Entry(QStringLiteral("42"), gameType, 375)}));
    QSignalSpy switched(FrameJobs, &TFrameJobs::layoutChanged);
    // The tag of the card in row 1 is the job's ID, 42, and it is what the accept handler expects.
    // A row number would not do.
    const int tag = FrameJobs->cards()->index(1, 0).data(TJobCardsModel::AcceptTagRole).toInt();
    QCOMPARE(tag, 42);
    FrameJobs->Rectangle_accept_jobClick(tag);
    QCOMPARE(ErrorReport()->lastMessage(), QString());
    state_.Settle(QStringLiteral("JobAcceptance"), 1);
    QCOMPARE(Received(*state_.server, QStringLiteral("JobAcceptance")).first(),
             QStringLiteral("{\"cmdType\":\"JobAcceptance\",\"data\":{\"PlayerID\":\"%1\",\"JobID\":42}}")
                 .arg(Players->CurrentPlayer->PlayerID.Text()));
    QVERIFY(AcceptedJob);
    QCOMPARE(AcceptedJob->ID, 42);
    QObject* game = FrameJobs->gameFrame();
    QVERIFY(game);
    QCOMPARE(QString::fromLatin1(game->metaObject()->className()), frameClass);
    // The board is the game's parent, so deleting the board deletes the running game as well.
    QCOMPARE(game->parent(), FrameJobs);
    QVERIFY(FrameJobs->gameLayoutVisible());
    QVERIFY(!FrameJobs->mainLayoutVisible());
    QVERIFY(switched.size() >= 1);
    QVERIFY(!FrameJobs->gameFrameView().isEmpty());
    // The telescope frame has a JobReward of its own. For the other three games the cast gives
    // null and the block is skipped.
    if (auto* telescope = qobject_cast<TFrameTelescopeImage*>(game)) {
        QCOMPARE(telescope->JobReward.value, 375);
        QCOMPARE(telescope->JobReward.currency, TGC_credits);
    }
    // The game ends itself: the list shows at once, the frame goes after the event.
    QPointer<QObject> alive(game);
    qobject_cast<TMiniGameFrame*>(game)->Return_to_job_list();
    QVERIFY(FrameJobs->mainLayoutVisible());
    QVERIFY(!FrameJobs->gameLayoutVisible());
    // The board lets go of the frame at once, but the object lives until the deferred delete. The
    // game can thus finish the method it is still running when it asks to be closed.
    QCOMPARE(FrameJobs->gameFrame(), nullptr);
    QVERIFY(alive);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
}

// The lookup has to fail before anything else happens: no request goes out, AcceptedJob stays null
// and the list stays in front. The failure shows up in the error report.
void TestJobBoard::acceptUnknownId()
{
    TFrameJobs::MakeFrame();
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_PushTheButton"), 5)}));
    FrameJobs->Rectangle_accept_jobClick(99);
    QCOMPARE(ErrorReport()->lastMessage(), QStringLiteral("Cannot find job ID99"));
    QCOMPARE(AcceptedJob, nullptr);
    QCOMPARE(FrameJobs->gameFrame(), nullptr);
    QVERIFY(FrameJobs->mainLayoutVisible());
    QTest::qWait(150);
    QVERIFY(Received(*state_.server, QStringLiteral("JobAcceptance")).isEmpty());
}

// The new list reuses ID 1 for another game. The running game keeps the old job object, a button
// push, while the card already shows the ship landing for 8 credits.
void TestJobBoard::listArrivingDuringGameKeepsIt()
{
    TFrameJobs::MakeFrame();
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_PushTheButton"), 5)}));
    FrameJobs->Rectangle_accept_jobClick(1);
    QObject* game = FrameJobs->gameFrame();
    TJob* accepted = AcceptedJob;
    Handle_message(Job_list({Entry(QStringLiteral("1"), QStringLiteral("TMG_ShipLanding"), 8)}));
    QCOMPARE(FrameJobs->gameFrame(), game);
    // The same address as before the list: the accepted job is kept alive, not looked up again by
    // its ID.
    QCOMPARE(AcceptedJob, accepted);
    QCOMPARE(AcceptedJob->gameType, TMG_PushTheButton);
    QVERIFY(FrameJobs->gameLayoutVisible());
    QCOMPARE(Card_names(), QStringList{QStringLiteral("TMG_ShipLanding 1|Reward: 8 credits")});
    // Releasing the board takes the running game with it.
    QPointer<QObject> alive(game);
    TFrameJobs::ReleaseFrame();
    QCOMPARE(FrameJobs, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
}

// Checks the life of a job that is accepted and then no longer offered. It leaves the lookup but
// is kept aside as long as AcceptedJob points to it, so its game can still read the reward and
// report the win.
void TestJobBoard::listDroppingTheAcceptedJob()
{
    const QString push = QStringLiteral("TMG_PushTheButton");
    const QString land = QStringLiteral("TMG_ShipLanding");
    // Without a stored login a win is not reported, and the JobCompleted check below would wait in
    // vain.
    const QString device = Sign_in();
    TFrameJobs::MakeFrame();
    Handle_message(Job_list({Entry(QStringLiteral("1"), push, 5), Entry(QStringLiteral("2"), land, 6)}));
    FrameJobs->Rectangle_accept_jobClick(1);
    auto* game = qobject_cast<TMiniGameFrame*>(FrameJobs->gameFrame());
    QVERIFY(game);
    TJob* accepted = AcceptedJob;

    // The next list no longer offers job 1: it cannot be accepted again, while the game
    // running for it still has its job.
    Handle_message(Job_list({Entry(QStringLiteral("2"), land, 6), Entry(QStringLiteral("3"), push, 7)}));
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(1); }), QStringLiteral("Cannot find job ID1"));
    QCOMPARE(ReceivedJobs->size(), size_t(2));
    // Job 1 is held outside the list. The registry's size counts just the two jobs on offer, 2 and
    // 3.
    QCOMPARE(ReceivedJobs->Kept_aside(), size_t(1));
    QCOMPARE(AcceptedJob, accepted);
    QCOMPARE(AcceptedJob->ID, 1);
    QCOMPARE(AcceptedJob->gameType, TMG_PushTheButton);
    QCOMPARE(TMiniGameFrame::Accepted_job_reward()->value, 5);
    FrameJobs->Rectangle_accept_jobClick(1); // no card for it any more
    QCOMPARE(ErrorReport()->lastMessage(), QStringLiteral("Cannot find job ID1"));
    // The refused click leaves the running game in place. A failed lookup must not close or
    // replace it.
    QCOMPARE(FrameJobs->gameFrame(), game);
    // Winning it reports job 1.
    game->Complete_job(std::nullopt);
    state_.Settle(QStringLiteral("JobCompleted"), 1);
    QCOMPARE(Received(*state_.server, QStringLiteral("JobCompleted")).first(),
             QStringLiteral("{\"cmdType\":\"JobCompleted\",\"data\":{\"JobID\":1,\"DeviceID\":\"%1\"}}").arg(device));
    game->Return_to_job_list();

    // Once another job is accepted, the one kept aside goes with the next list.
    ErrorReport()->Clear();
    FrameJobs->Rectangle_accept_jobClick(3);
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(AcceptedJob->ID, 3);
    Handle_message(Job_list({Entry(QStringLiteral("4"), push, 8)}));
    // Still 1 and not 2: job 1 was let go once AcceptedJob had moved on to job 3, and job 3 took
    // its place when this list dropped it.
    QCOMPARE(ReceivedJobs->Kept_aside(), size_t(1)); // job 3, whose game runs
    QCOMPARE(AcceptedJob->ID, 3);
    QCOMPARE(AcceptedJob->reward.value, 7);
    QCOMPARE(TFrameJobs::Find_job(4)->reward.value, 8);
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(3); }), QStringLiteral("Cannot find job ID3"));
}

// Guards against growth. Every list must free the jobs of the one before it, except for an
// accepted job, or the 220,000 entries would pile up.
void TestJobBoard::registryStaysBoundedOverManyLists()
{
    TFrameJobs::MakeFrame();
    const QString games[] = {QStringLiteral("TMG_PushTheButton"), QStringLiteral("TMG_ShipLanding"),
                             QStringLiteral("TMG_TelescopeImage"), QStringLiteral("TMG_Delivery")};
    // 2,200 lists of 100 jobs each, the IDs moving on by 50 every list, so that each list keeps
    // half of the one before; a job is accepted from the 10th.
    for (int list = 0; list < 2200; ++list) {
        QStringList entries;
        for (int n = 0; n < 100; ++n) {
            // List 0 holds IDs 0 to 99, list 1 holds 50 to 149, and the last one 109950 to 110049.
            // The ID also fixes the game and the reward, so both can be worked out again later.
            const int id = list * 50 + n;
            entries << Entry(QString::number(id), games[id % 4], id % 1000);
        }
        Handle_message(Job_list(entries));
        // List 9 covers 450 to 549 and so contains 453, and 453 % 4 is 1, the ship landing. The
        // next list starts at 500, so from then on the job has to be kept aside.
        if (list == 9)
            FrameJobs->Rectangle_accept_jobClick(9 * 50 + 3); // a ship landing
        QCOMPARE(ReceivedJobs->size(), size_t(100));
        // Checked after every list, so a leak shows at the list that causes it and not just in the
        // final count.
        QVERIFY(ReceivedJobs->Kept_aside() <= 1);
    }
    QCOMPARE(ErrorReport()->count(), 0);
    QCOMPARE(JobTemplates->JobTemplatesList.size(), size_t(100));
    QCOMPARE(AcceptedJob->ID, 453);
    QCOMPARE(AcceptedJob->gameType, TMG_ShipLanding);
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(453); }), QStringLiteral("Cannot find job ID453"));
    // The newest list is there in full, each ID finding its own entry.
    for (int n = 0; n < 100; ++n) {
        const int id = 2199 * 50 + n;
        QCOMPARE(TFrameJobs::Find_job(id)->ID, id);
        // The rewards wrap inside this list: ID 109950 pays 950 and ID 110000 pays 0. A lookup
        // that returned a neighbour would give a different reward.
        QCOMPARE(TFrameJobs::Find_job(id)->reward.value, id % 1000);
    }
}

// Both functions work without a board, so none is made here. Zero and negative IDs have no special
// meaning to the lookup and fail like any other unknown ID.
void TestJobBoard::findJobAndMakeJob()
{
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(0); }), QStringLiteral("Cannot find job ID0"));
    QCOMPARE(Error_of([] { TFrameJobs::Find_job(-12); }), QStringLiteral("Cannot find job ID-12"));
    // Takes the ID and the reward to the two ends of the 32-bit range, which have to be accepted.
    // Any currency text gives credits.
    auto job = TFrameJobs::Make_job(QStringLiteral("2147483647"), QStringLiteral("TMG_TelescopeImage"), QStringLiteral("anything"),
                                    QStringLiteral("-2147483648"));
    QCOMPARE(job->ID, 2147483647);
    QCOMPARE(job->gameType, TMG_TelescopeImage);
    QCOMPARE(job->reward.currency, TGC_credits);
    QCOMPARE(job->reward.value, std::numeric_limits<std::int32_t>::min());
    QVERIFY(job->locked_by_playerID.IsEmpty());
    QVERIFY(!job->active);
    // A leading space is refused and not trimmed, and the message shows it inside the quotes.
    QCOMPARE(Error_of([] { TFrameJobs::Make_job(QStringLiteral(" 1"), QStringLiteral("TMG_Delivery"), {}, QStringLiteral("1")); }),
             QStringLiteral("' 1' is not a valid integer value"));
}

// Supplies main with an application object, which the timers, sockets and posted events need. The
// moc include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestJobBoard)
#include "tst_job_board.moc"
