// The protocol and the players registry without any screen or window: what the handlers tell
// the screens arrives at a recording sink, what the registry draws at a recording lounge, and
// the own player's reports at a recording channel.
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Data.h"

#include <QFile>
#include <QtTest>

namespace {

// Feeds protocol messages and own-player actions to the game code with no window and compares what
// the screens would have been told. One recorder serves as protocol sink, chat log and lounge view
// together, so calls through the three interfaces land in one list and their relative order can be
// checked. The set-up starts the players registry before registering the recorder, and the
// clean-up unregisters it before the registry goes down. Table rows pass whole messages to
// Handle_message, while a separate test catches outgoing report texts in a channel of its own.
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");

// The ids are kept besides the call log because Has_avatar is a question the recorder must answer:
// after a create it has to say yes for that id, and after a remove no again.
struct TRecorder final : TProtocolSink, TChatLog, TLoungeView {
    QStringList calls;
    QSet<QString> avatars;

    // Everything up to the first space is cut off, so "x Bob hi" is recorded as "Bob hi" and the
    // expected text does not depend on the leading word.
    void Append_line(const QString& line) override { calls << QStringLiteral("chat line: ") + line.section(QLatin1Char(' '), 1); }
    void Avatar_talking(const TPackedMessage& m) override { calls << QStringLiteral("talking: %1 %2").arg(m.senderID, m.msg); }
    // Name and credits are read from LoggedIn at the moment of the call, so the row passes only if
    // the handler filled LoggedIn before it told the sink.
    void Signed_in() override { calls << QStringLiteral("signed in: %1 %2").arg(LoggedIn.UserName).arg(LoggedIn.Credits); }
    void Credits_changed(std::int64_t credits) override { calls << QStringLiteral("credits: %1").arg(credits); }
    void Job_list(const QString& text) override { calls << QStringLiteral("job list: %1").arg(text.size()); }

    void Create_new_avatar(const TPlayerData& p) override
    {
        avatars << p.PlayerID.Text();
        calls << QStringLiteral("avatar: ") + p.UserName;
    }
    bool Has_avatar(const QString& id) const override { return avatars.contains(id); }
    void MovePlayer(const TPlayerData& p) override { calls << QStringLiteral("move: %1 %2,%3").arg(p.UserName).arg(p.Position.X).arg(p.Position.Y); }
    void RemovePlayer(const QString& id) override
    {
        avatars.remove(id);
        calls << QStringLiteral("remove: ") + id;
    }
    void Start_frame_clock() override { calls << QStringLiteral("clock"); }
};

// The position array carries the pair twice, nested and then flat: 10 and 20 give [[10,20],10,20].
// Each arg call replaces every occurrence of its marker, which is why x and y are passed once.
QString Player(const QString& name, int x, int y)
{
    return QStringLiteral("{\"playerID\":\"%1\",\"userName\":\"%2\",\"avatar\":{\"color\":-65536},\"position\":[[%3,%4],%3,%4],"
                          "\"inventory\":null,\"assets\":null}")
        .arg(Other_id, name)
        .arg(x)
        .arg(y);
}

} // namespace

class TestProtocolSinks : public QObject {
    Q_OBJECT
    TRecorder recorder_;

private Q_SLOTS:
    void init()
    {
        // Removed before Players_startup, so that no settings from an earlier run are on disk when
        // the registry starts.
        QFile::remove(Settings_file_path());
        // Assigning a fresh recorder empties the log and the avatar ids together; an id left over
        // would make Has_avatar answer yes for a player this row has not created.
        recorder_ = TRecorder();
        Players_startup();
        Set_protocol_sink(&recorder_);
        Set_lounge_view(&recorder_);
        Set_chat_memo(&recorder_);
    }
    void cleanup()
    {
        Set_chat_memo(nullptr);
        Set_lounge_view(nullptr);
        Set_protocol_sink(nullptr);
        Players_shutdown();
        // LoggedIn is process-wide, so without this the name and credits of the "user data" row
        // would still be set in the rows after it.
        LoggedIn = TLoggedIn{};
    }

    // Each message, and what the screens are told of it, in order.
    void messagesReachTheSink_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("chat") << QStringList{QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Bob\",\"msg\":\"hi\",\"stamp\":0}}").arg(Other_id)}
                              << QStringList{QStringLiteral("chat line: Bob hi"), QStringLiteral("talking: %1 hi").arg(Other_id)};
        QTest::newRow("user data")
            << QStringList{QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann\",\"Wallet\":\"0xA\",\"Credit\":1500,"
                                          "\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}")}
            << QStringList{QStringLiteral("signed in: Ann 1500")};
        QTest::newRow("credit") << QStringList{QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1650}}")}
                                << QStringList{QStringLiteral("credits: 1650")};
        const QString list = QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[]}");
        // The sink is expected to get text as long as the complete message, envelope included, not
        // just the data array.
        QTest::newRow("job list") << QStringList{list} << QStringList{QStringLiteral("job list: %1").arg(list.size())};
        // The arrival alone causes two calls, a create and then a move to 10,20. The position
        // report for a known player only moves it, and an area other than the lounge removes it.
        QTest::newRow("arrives, moves, leaves")
            << QStringList{QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\",\"data\":%1}").arg(Player(QStringLiteral("Bob"), 10, 20)),
                           QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}").arg(Player(QStringLiteral("Bob"), 30, 40)),
                           QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Activity\",\"data\":%1}").arg(Player(QStringLiteral("Bob"), 30, 40))}
            << QStringList{QStringLiteral("avatar: Bob"), QStringLiteral("move: Bob 10,20"), QStringLiteral("move: Bob 30,40"),
                           QStringLiteral("remove: ") + Other_id};
        // 2e3 is a valid JSON number equal to 2000, yet the exponent form must not reach the
        // screens as a credit.
        QTest::newRow("a bad credit tells nothing") << QStringList{QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":2e3}}")}
                                                    << QStringList{};
    }
    void messagesReachTheSink()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, told);
        // Each message has its own try block, so a rejected one does not keep the later messages
        // of the row from being handled.
        for (const QString& m : messages) {
            try {
                Handle_message(m);
            } catch (const std::exception&) {
                // a rejected message changes nothing; the rows say what must have been told
            }
        }
        QCOMPARE(recorder_.calls, told);
    }

    // Entering the lounge draws the own player and starts the clock; its reports go out on the
    // channel only while the channel is connected.
    void ownPlayerReports()
    {
        QStringList sent;
        bool connected = false;
        // Both lambdas capture by reference, so setting connected to true further down changes the
        // channel's answer without registering it again.
        Set_report_channel({[&] { return connected; }, [&](const QString& text) { sent << text; }});
        LoggedIn.UserName = QStringLiteral("Ann");
        Players->PrepareCurrentPlayer();
        QCOMPARE(recorder_.calls, (QStringList{QStringLiteral("avatar: Ann"), QStringLiteral("clock")}));
        QVERIFY(sent.isEmpty());
        connected = true;
        Players->Push_update_position();
        Players->Push_update_moving_to_area(aActivity);
        QCOMPARE(sent.size(), 2);
        // The player has not moved since the push, so building the report text again must give the
        // same string.
        QCOMPARE(sent[0], Players->Position_report_text());
        QVERIFY(sent[0].startsWith(QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":{\"playerID\":")));
        QVERIFY(sent[1].startsWith(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Activity\",\"data\":{")));
        // The lambdas refer to locals of this test, so the channel is emptied before they go out
        // of scope. A push without a channel must then add nothing to sent.
        Set_report_channel({});
        Players->Push_update_position();
        QCOMPARE(sent.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestProtocolSinks)
#include "tst_protocol_sinks.moc"
