// The global chat: sending the typed text, Return, and closing the drawer.
#include "screen_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// Drives the chat frame against an in-process server and checks both what goes out and what stays
// in the local log. The set-up connects a client and gives the own player a name, which sending
// requires. The tests put text in the edit, click or press keys, and then read what the server
// received. Another test appends lines directly and follows the row signals of the view's model,
// and the last one checks the drawer and the active frame.
class TestFrameChat : public QObject {
    Q_OBJECT
    TScreenFixture fx_;

    // Take_received empties the server's list, so each call returns only the texts sent since the
    // one before, in sending order. A test that needs the same batch twice has to keep the result.
    QStringList Sent_texts()
    {
        QStringList out;
        for (const QJsonObject& m : TScreenFixture::Of_type(fx_.Take_received(), QStringLiteral("NewChatMessage")))
            out << m.value(QStringLiteral("data")).toObject().value(QStringLiteral("msg")).toString();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        fx_.Up();
        Players->CurrentPlayer->UserName = QStringLiteral("Ann");
    }
    void cleanup() { fx_.Down(); }

    void sendButton()
    {
        FrameChat->Set_chat_message(QStringLiteral("  hello <b>there</b> "));
        FrameChat->SpeedButton1Click();
        QCOMPARE(Sent_texts(), QStringList{QStringLiteral("  hello <b>there</b> ")}); // unchanged
        QCOMPARE(FrameChat->chatMessageText(), QStringLiteral("  hello <b>there</b> ")); // the edit keeps it
        QCOMPARE(Chat_lines(), QStringList()); // the line comes back from the server
    }

    void keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("sends");
        QTest::newRow("Return twice") << QList<int>{Qt::Key_Return, Qt::Key_Return} << 2;
        QTest::newRow("keypad Enter") << QList<int>{Qt::Key_Enter} << 1;
        QTest::newRow("other keys") << QList<int>{Qt::Key_A, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Tab} << 0;
    }
    void keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, sends);
        FrameChat->Set_chat_message(QStringLiteral("again"));
        // The edit keeps its text after a send, so two Returns send "again" twice without typing
        // it a second time.
        for (int key : keys)
            FrameChat->ChatMessageKeyUp(key);
        QCOMPARE(Sent_texts(), QStringList(sends, QStringLiteral("again")));
    }

    void nothingSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("connected");
        QTest::newRow("empty edit") << "" << "Ann" << true;
        QTest::newRow("not signed in") << "hi" << "" << true;
        QTest::newRow("connection down") << "hi" << "Ann" << false;
    }
    void nothingSent()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(bool, connected);
        Players->CurrentPlayer->UserName = name;
        // The clean-up shuts the client down once more, so the shutdown has to bear being called
        // twice.
        if (!connected)
            Sockets_client_shutdown();
        // Counted after the shutdown and before the click, so a reconnection started by either
        // send attempt would show as a higher number.
        const int connections = fx_.server->connections;
        FrameChat->Set_chat_message(text);
        FrameChat->SpeedButton1Click();
        FrameChat->ChatMessageKeyUp(Qt::Key_Return);
        // The server runs in this process and needs the event loop to receive anything. Without
        // the wait, the empty list would prove nothing.
        QTest::qWait(50);
        QCOMPARE(fx_.server->received, QStringList());
        QCOMPARE(fx_.server->connections, connections); // no reconnection attempt
        // A line typed with no connection to wait for is kept in the log, marked as not sent.
        if (connected) {
            QCOMPARE(Chat_lines(), QStringList());
        } else {
            // The click and the Return each tried to send, and each left one line.
            QCOMPARE(Chat_lines().size(), 2);
            for (const QString& line : Chat_lines())
                QVERIFY2(line.endsWith(QStringLiteral(" Ann hi (not sent)")), qPrintable(line));
        }
    }

    // The log and the view's rows keep the newest 1,000 lines, one row in and (once
    // full) one row out per line.
    void viewKeepsNewestLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("rows");
        QTest::newRow("few") << 3 << 3;
        QTest::newRow("full") << 1000 << 1000;
        QTest::newRow("over") << 1205 << 1000;
    }
    void viewKeepsNewestLines()
    {
        QFETCH(int, lines);
        QFETCH(int, rows);
        TChatLinesModel* model = FrameChat->Lines_model();
        // The tester listens to the model's signals and fails the test when they disagree with its
        // rows, at every append and not only at the end.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        for (int i = 0; i < lines; ++i)
            FrameChat->Append_line(QStringLiteral("line %1").arg(i));

        QCOMPARE(Chat_lines().size(), rows); // the log keeps the newest lines too
        QCOMPARE(Chat_lines().first(), QStringLiteral("line %1").arg(lines - rows));
        QCOMPARE(Chat_lines().last(), QStringLiteral("line %1").arg(lines - 1));
        QCOMPARE(model->rowCount(), rows);
        const auto row = [model](int r) { return model->data(model->index(r), TChatLinesModel::LineRole).toString(); };
        QCOMPARE(row(0), QStringLiteral("line %1").arg(lines - rows));
        QCOMPARE(row(rows - 1), QStringLiteral("line %1").arg(lines - 1));
        QCOMPARE(inserted.count(), lines);
        // Every append inserts a row, but only those beyond the limit remove one: 1205 lines give
        // 1205 insertions and 205 removals.
        QCOMPARE(removed.count(), lines - rows);
        for (const QList<QVariant>& r : std::as_const(removed)) {
            QCOMPARE(r.at(1).toInt(), 0); // always the oldest row, one at a time
            QCOMPARE(r.at(2).toInt(), 0);
        }
        // In the full list the last insertion is at row 999 and not 1000, so the oldest row must
        // have gone before the new one came in.
        QCOMPARE(inserted.last().at(1).toInt(), rows - 1);
        QCOMPARE(inserted.last().at(2).toInt(), rows - 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model->roleNames().value(TChatLinesModel::LineRole), QByteArray("line"));
    }

    void closeAndFocus()
    {
        MainForm->MultiView_chatShown();
        QVERIFY(MainForm->chatDrawerOpen());
        FrameChat->CloseChatFrameActionExecute();
        QVERIFY(!MainForm->chatDrawerOpen());
        // Another frame is made active first, so that the mouse press has something to change.
        MainForm->ActiveFrame = fContract;
        FrameChat->ChatMessageMouseDown();
        QCOMPARE(MainForm->ActiveFrame, fChat);
    }
};

QTEST_GUILESS_MAIN(TestFrameChat)
#include "tst_frame_chat.moc"
