// The in-window dialog frame.
#include "app/Frame_Dialogs.h"
#include "app/MainUnit.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

// Exercises the dialog frame through the global pointers MainForm and FrameDialogs, which are
// rebuilt for each test. Setup publishes a new form in MainForm and then makes the frame; teardown
// releases the frame before deleting the form. A test first acts as the caller, setting type,
// texts and procedure, then as the user, editing the text and pressing save.
class TestDialogs : public QObject {
    Q_OBJECT
    TMainForm* form_ = nullptr;

private Q_SLOTS:
    void init()
    {
        form_ = new TMainForm();
        MainForm = form_;
        TFrameDialogs::MakeFrame();
    }
    void cleanup()
    {
        TFrameDialogs::ReleaseFrame();
        // Delivers pending deleteLater calls now, while the form still exists, instead of leaving
        // them to a later pass of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete form_;
        MainForm = nullptr;
    }

    void madeHidden()
    {
        QVERIFY(FrameDialogs);
        QVERIFY(!MainForm->dialogsLayoutVisible());
        FrameDialogs->ShowDialog();
        QVERIFY(MainForm->dialogsLayoutVisible());
    }

    void saveRunsTheProcedureAndHides_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("text") << "New name";
        // An empty answer counts as an answer: the result must be empty and must not fall back to
        // the proposal set as the body.
        QTest::newRow("empty") << "";
    }
    void saveRunsTheProcedureAndHides()
    {
        QFETCH(QString, typed);
        QString seenInProc;
        int runs = 0;
        FrameDialogs->SetDialogType(dtInputQuery);
        FrameDialogs->SetDialogTitle(QStringLiteral("Rename"));
        FrameDialogs->SetDialogBody(QStringLiteral("proposal"));
        // Reading the result inside the procedure proves that save stores the text before it runs
        // the procedure. The captures refer to locals, so the click has to happen within this
        // test.
        FrameDialogs->SetExecuteProc([&] {
            ++runs;
            seenInProc = FrameDialogs->InputQueryResult();
        });
        FrameDialogs->ShowDialog();
        QCOMPARE(FrameDialogs->inputQueryTitleText(), QStringLiteral("Rename"));
        QCOMPARE(FrameDialogs->inputQueryBodyEdit(), QStringLiteral("proposal"));
        FrameDialogs->setInputQueryBodyEdit(typed);
        FrameDialogs->InputQuerySaveButtonClick();
        QCOMPARE(runs, 1);
        QCOMPARE(seenInProc, typed);
        QCOMPARE(FrameDialogs->InputQueryResult(), typed);
        QVERIFY(!MainForm->dialogsLayoutVisible());
    }

    void saveWithoutProcedure()
    {
        FrameDialogs->ShowDialog();
        FrameDialogs->setInputQueryBodyEdit(QStringLiteral("kept"));
        FrameDialogs->InputQuerySaveButtonClick();
        QCOMPARE(FrameDialogs->InputQueryResult(), QStringLiteral("kept"));
        QVERIFY(!MainForm->dialogsLayoutVisible());
    }

    void textsReachControlsOnlyForInputQuery()
    {
        FrameDialogs->SetDialogType(dtInputQuery);
        FrameDialogs->SetDialogTitle(QStringLiteral("first"));
        FrameDialogs->SetDialogType(dtShowMessage);
        // Created after the switch to dtShowMessage, so only the two setters below can be counted.
        QSignalSpy spy(FrameDialogs, &TFrameDialogs::changed);
        FrameDialogs->SetDialogTitle(QStringLiteral("second"));
        FrameDialogs->SetDialogBody(QStringLiteral("body"));
        QCOMPARE(spy.count(), 0);
        // The title keeps the text it got while the type was dtInputQuery. The body was not set
        // under that type, so it is still empty.
        QCOMPARE(FrameDialogs->inputQueryTitleText(), QStringLiteral("first"));
        QVERIFY(FrameDialogs->inputQueryBodyEdit().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDialogs)
#include "tst_dialogs.moc"
