// The main window: home screen, top bar, the two swipe drawers, the hosts of every screen,
// and the start-up and shutdown of the window.
#pragma once

#include "base/game_shell.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <QtQml/qqml.h> // QML_FOREIGN

class QJSEngine;
class QQmlEngine;
class TFrame;
class TFrameChat;
class TFrameDialogs;
class TFrameJobs;
class TFrameLounge;
class TFrameProfile;
// The screen properties are typed for the views; the generated code needs the full classes.
Q_MOC_INCLUDE("app/Frame_Dialogs.h")
Q_MOC_INCLUDE("jobs/Frame_Jobs.h")
Q_MOC_INCLUDE("screens/Frame_Chat.h")
Q_MOC_INCLUDE("screens/Frame_Lounge.h")
Q_MOC_INCLUDE("screens/Frame_Profile.h")

enum TActiveFrame { fChat, fContract, fProfile, fMap };

class TMainForm : public QObject, public TShell {
    Q_OBJECT
    Q_PROPERTY(bool homeLayoutVisible READ homeLayoutVisible NOTIFY changed)
    Q_PROPERTY(bool activityRectangleVisible READ activityRectangleVisible NOTIFY changed)
    Q_PROPERTY(bool mainRectangleVisible READ mainRectangleVisible NOTIFY changed)
    Q_PROPERTY(bool dialogsLayoutVisible READ dialogsLayoutVisible NOTIFY changed)
    Q_PROPERTY(QString mainCreditsText READ mainCreditsText NOTIFY changed)
    Q_PROPERTY(int multiViewJobsWidth READ multiViewJobsWidth NOTIFY changed)
    Q_PROPERTY(int multiViewChatWidth READ multiViewChatWidth NOTIFY changed)
    Q_PROPERTY(bool jobsDrawerOpen READ jobsDrawerOpen NOTIFY changed)
    Q_PROPERTY(bool chatDrawerOpen READ chatDrawerOpen NOTIFY changed)
    Q_PROPERTY(QString drawerTarget READ drawerTarget NOTIFY changed)
    Q_PROPERTY(int chatBottomMargin READ chatBottomMargin NOTIFY changed)
    Q_PROPERTY(TFrameProfile* frameProfile READ frameProfile NOTIFY framesChanged)
    Q_PROPERTY(TFrameLounge* frameLounge READ frameLounge NOTIFY framesChanged)
    Q_PROPERTY(TFrameChat* frameChat READ frameChat NOTIFY framesChanged)
    Q_PROPERTY(TFrameDialogs* frameDialogs READ frameDialogs NOTIFY framesChanged)
    Q_PROPERTY(TFrameJobs* frameJobs READ frameJobs NOTIFY framesChanged)
    // The connection indicator of the top bar: "connected", "connecting" or "offline", and
    // the words the player reads (also its accessible name).
    Q_PROPERTY(QString connectionState READ connectionState NOTIFY connectionChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY connectionChanged)
    // "+N credits" for Credit_receipt_ms after a credit rise; empty otherwise.
    Q_PROPERTY(QString creditReceiptText READ creditReceiptText NOTIFY creditReceiptChanged)
public:
    explicit TMainForm(QObject* parent = nullptr);
    ~TMainForm() override;

    bool homeLayoutVisible() const { return homeLayoutVisible_; }
    bool activityRectangleVisible() const { return activityRectangleVisible_; }
    bool mainRectangleVisible() const { return mainRectangleVisible_; }
    bool dialogsLayoutVisible() const { return dialogsLayoutVisible_; }
    QString mainCreditsText() const { return mainCreditsText_; }
    int multiViewJobsWidth() const { return multiViewJobsWidth_; }
    int multiViewChatWidth() const { return multiViewChatWidth_; }
    bool jobsDrawerOpen() const { return jobsDrawerOpen_; }
    bool chatDrawerOpen() const { return chatDrawerOpen_; }
    QString drawerTarget() const { return drawerTarget_; }
    int chatBottomMargin() const { return chatBottomMargin_; }
    TFrameProfile* frameProfile() const;
    TFrameLounge* frameLounge() const;
    TFrameChat* frameChat() const;
    TFrameDialogs* frameDialogs() const;
    TFrameJobs* frameJobs() const;
    QString connectionState() const { return connectionState_; }
    QString connectionText() const { return connectionText_; }
    QString creditReceiptText() const { return creditReceiptText_; }
    // A credit rise: its receipt shows near the balance, then fades.
    void Show_credit_receipt(std::uint64_t rise);
    static constexpr int Credit_receipt_ms = 4000;

    // What the screens ask of the window (the shell).
    QObject* Frame_owner() override { return this; }
    void Frames_changed() override { Q_EMIT framesChanged(); }
    void Set_home_layout_visible(bool v) override;
    void Set_activity_rectangle_visible(bool v) override;
    void Set_main_rectangle_visible(bool v) override;
    void Set_main_credits_text(const QString& text) override;
    void Set_drawer_target(const QString& control) override;
    void Hide_jobs_drawer() override;
    void Hide_chat_drawer() override;
    void Chat_edit_touched() override { ActiveFrame = fChat; }
    void Set_dialogs_layout_visible(bool v);

    TActiveFrame ActiveFrame = fChat;

    // Event handlers. Each is an entry point of the event loop: errors go to the error report.
    Q_INVOKABLE void FormCreate(int width, int height);
    Q_INVOKABLE void FormShow();
    Q_INVOKABLE void FormResize(int width, int height);
    Q_INVOKABLE void FormDestroy();
    Q_INVOKABLE void ProfileSpeedButtonClick();
    Q_INVOKABLE void Button_act_loungeClick();
    Q_INVOKABLE void MultiView_jobsShown();
    Q_INVOKABLE void MultiView_jobsHidden();
    Q_INVOKABLE void MultiView_chatShown();
    Q_INVOKABLE void MultiView_chatHidden();
    Q_INVOKABLE void FormVirtualKeyboardShown(int keyboardHeight);
    Q_INVOKABLE void FormVirtualKeyboardHidden();
    Q_INVOKABLE void Restore_multiviews() override;
    // The connection indicator pressed: while offline, the next try is made at once.
    Q_INVOKABLE void ConnectionIndicatorClick();

    // The start sequence of the first show, raising its errors (FormShow reports them).
    void Start_sequence();
    // The shutdown sequence of the window (frames released, tables freed).
    void Shutdown_sequence();
    // Releases every screen that exists, in shutdown order.
    void Release_frames();

Q_SIGNALS:
    void changed();
    void framesChanged();
    void connectionChanged();
    void creditReceiptChanged();

private:
    // Reads the connection's state again; while offline, a second's tick counts down.
    void Show_connection();

    bool homeLayoutVisible_ = true;
    bool activityRectangleVisible_ = false;
    bool mainRectangleVisible_ = true;
    bool dialogsLayoutVisible_ = false;
    QString mainCreditsText_ = QStringLiteral("Not logged in");
    int multiViewJobsWidth_ = 320;
    int multiViewChatWidth_ = 308;
    bool jobsDrawerOpen_ = false;
    bool chatDrawerOpen_ = false;
    QString drawerTarget_ = QStringLiteral("MainRectangle");
    int chatBottomMargin_ = 0;
    int width_ = 320;
    bool shown_ = false;
    bool destroyed_ = false;
    QString connectionState_;
    QString connectionText_;
    QTimer connectionTick_;
    QString creditReceiptText_;
    QTimer creditReceiptTimer_;
};

// QML's singleton MainForm is the program's own main window object, never one an engine makes.
// The wrapper registers it: Qt 6.4 makes a singleton with the default constructor whenever there
// is one, and calls create() only when it is declared by a foreign wrapper like this.
struct TMainFormSingleton {
    Q_GADGET
    QML_FOREIGN(TMainForm)
    QML_NAMED_ELEMENT(MainForm)
    QML_SINGLETON
public:
    static TMainForm* create(QQmlEngine*, QJSEngine*);
};

// Process-wide state of the main window.
extern TMainForm* MainForm;
