// The main window: home screen, top bar, the two swipe drawers, the hosts of every screen,
// and the start-up and shutdown of the window.
#pragma once

#include "base/game_shell.h"

#include <QObject>
#include <QString>

class TFrame;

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
    Q_PROPERTY(QObject* frameProfile READ frameProfile NOTIFY framesChanged)
    Q_PROPERTY(QObject* frameLounge READ frameLounge NOTIFY framesChanged)
    Q_PROPERTY(QObject* frameChat READ frameChat NOTIFY framesChanged)
    Q_PROPERTY(QObject* frameDialogs READ frameDialogs NOTIFY framesChanged)
    Q_PROPERTY(QObject* frameJobs READ frameJobs NOTIFY framesChanged)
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
    QObject* frameProfile() const;
    QObject* frameLounge() const;
    QObject* frameChat() const;
    QObject* frameDialogs() const;
    QObject* frameJobs() const;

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

    // The start sequence of the first show, raising its errors (FormShow reports them).
    void Start_sequence();
    // The shutdown sequence of the window (frames released, tables freed).
    void Shutdown_sequence();
    // Releases every screen that exists, in shutdown order.
    void Release_frames();

Q_SIGNALS:
    void changed();
    void framesChanged();

private:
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
};

// Process-wide state of the main window.
extern TMainForm* MainForm;
