// The game for keyboards and screen readers: the Tab key walks the controls in order, with a
// ring that can be seen, and Enter or Space press the focused one; every control that can be
// pressed or typed in has a role and a name in the accessibility tree on every screen; chat
// lines, payments and errors are announced.
//
// The tree is the one a screen reader gets: the test runs in a D-Bus session of its own
// (dbus-run-session, see CMakeLists.txt), starts the accessibility bus there and says a screen
// reader is on, as a desktop does, so that the platform's bridge turns accessibility on before
// the window is made.
#include "view_harness.h"

#include "app/startup.h"
#include "base/announcer.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/Frame_TelescopeImage.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QThreadPool>

#include <cmath>

using namespace view_harness;

namespace {
// Starts the accessibility bus of the session and turns its screen reader flag on, as a
// screen reader does when it starts. The bus keeps its socket below runtimeDir (by default it
// would be the user's, shared with any other test run at the same time). An empty string
// when that worked, else what failed.
QString Start_screen_reader_session(const QString& runtimeDir)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session D-Bus (run the test under dbus-run-session): ") + bus.lastError().message();
    const QString service = QStringLiteral("org.a11y.Bus");
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage environment = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    // The bus keeps the reader flag in the desktop's settings: here in memory only, so that the
    // user's own stay as they are.
    environment << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir},
                                                              {QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory")}});
    const QDBusMessage set_environment = bus.call(environment);
    if (set_environment.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("cannot set the session's environment: ") + set_environment.errorMessage();
    if (!bus.interface()->isServiceRegistered(service)) {
        const QDBusReply<void> started = bus.interface()->startService(service);
        if (!started.isValid())
            return QStringLiteral("cannot start the accessibility bus (at-spi2-core): ") + started.error().message();
    }
    QDBusMessage set = QDBusMessage::createMethodCall(service, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus.call(set);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("cannot turn the screen reader flag on: ") + reply.errorMessage();
    return QString();
}

struct TPosted {
    QAccessible::Event type;
    QString name;
    QString objectName;
};

QList<TPosted>& Posted()
{
    static QList<TPosted> list;
    return list;
}

// Every accessibility event the window posts is kept here (Qt's hook for tests: the events go
// to this handler in place of the platform's bridge).
void Record(QAccessibleEvent* event)
{
    QAccessibleInterface* iface = event->accessibleInterface();
    Posted() << TPosted{event->type(), iface ? iface->text(QAccessible::Name) : QString(),
                        event->object() ? event->object()->objectName() : QString()};
}

QString Entry(int id, const char* type, int reward)
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"%2\",\"currency\":\"TGC_credits\",\"reward\":%3}")
        .arg(id)
        .arg(QLatin1String(type))
        .arg(reward);
}

// The roles of what a player presses or types in.
bool Interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Whether a node of the tree can be pressed, toggled or typed in, whatever its role says.
bool Pressable(QAccessibleInterface* iface)
{
    if (Interactive(iface->role()) || iface->state().editable)
        return true;
    QAccessibleActionInterface* actions = iface->actionInterface();
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction()) || names.contains(QAccessibleActionInterface::toggleAction());
}

QString Describe(QObject* o, QRectF r)
{
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?"), o ? o->objectName() : QString())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

QString Describe(QAccessibleInterface* iface)
{
    return Describe(iface->object(), iface->rect()) + QStringLiteral(" (on the screen) role %1").arg(int(iface->role()));
}

// Below a node of the accessibility tree: every shown node that can be pressed or typed in is
// counted, and listed when it has no name or a role that is not a control's.
void Walk(QAccessibleInterface* iface, QStringList& faults, int& controls)
{
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    if (Pressable(iface)) {
        ++controls;
        if (qEnvironmentVariableIsSet("A11Y_LIST"))
            qDebug("%s \"%s\"", qPrintable(Describe(iface)), qPrintable(iface->text(QAccessible::Name)));
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("no name: ") + Describe(iface);
        if (!Interactive(iface->role()))
            faults << QStringLiteral("not a control's role: ") + Describe(iface);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), faults, controls);
}

bool Shown(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    return item->isEnabled() && item->width() > 0 && item->height() > 0;
}

// The items a player can press or type in, seen from the items' side: the controls of Qt Quick
// Controls, text fields, what the Tab key reaches, tap handlers, and the mouse areas that take
// clicks, but for drag surfaces (the joysticks, the ship, the swipes: they keep their drags
// from the drawers) and the backdrops that keep clicks from what lies below (a third of the
// window's size or more: the modal boxes, the emoji drawer). Each must
// be, or be inside, a named control of the accessibility tree: one that is not is out of a
// screen reader's reach.
void Walk_items(QQuickItem* root, QStringList& faults)
{
    const QRectF window(QPointF(), root->size());
    QList<QQuickItem*> all;
    Collect_items(root, all);
    for (QQuickItem* item : std::as_const(all)) {
        if (!Shown(item))
            continue;
        bool takesInput = item->inherits("QQuickAbstractButton") || item->activeFocusOnTab()
            || (item->inherits("QQuickTextInput") && !item->property("readOnly").toBool())
            || (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool());
        if (item->inherits("QQuickMouseArea")) {
            const bool backdrop = item->width() * item->height() >= window.width() * window.height() / 3;
            takesInput = item->property("acceptedButtons").toInt() != Qt::NoButton && !item->property("preventStealing").toBool() && !backdrop;
        }
        for (QObject* child : item->children())
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
                takesInput = true;
        if (!takesInput)
            continue;
        bool named = false;
        for (QQuickItem* up = item; up && !named; up = up->parentItem()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up);
            named = iface && Interactive(iface->role()) && !iface->text(QAccessible::Name).trimmed().isEmpty();
        }
        if (!named)
            faults << QStringLiteral("no named control over: ") + Describe(item, QRectF(item->mapToScene(QPointF()), item->size()));
    }
}
double Luminance(QColor c)
{
    auto channel = [](double v) { v /= 255; return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

class TestAccessibilityViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    TTestServer server_;
    QTemporaryDir runtime_{QDir::tempPath() + QStringLiteral("/sf-a11y-XXXXXX")};

    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    void Click(QQuickItem* item) { QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Visible_point(window_, item)); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window_, key, modifiers); }

    // What the screens walked so far have shown out of a screen reader's reach.
    QStringList faults_;

    // The controls of the screen shown now, seen from the accessibility tree of the window and
    // from its items: each fault found is kept in faults_, and so is a screen that shows fewer
    // controls than it has.
    void Check_names(const char* screen, int atLeast)
    {
        QStringList faults;
        int controls = 0;
        Walk(QAccessible::queryAccessibleInterface(window_), faults, controls);
        Walk_items(window_->contentItem(), faults);
        faults.removeDuplicates();
        for (const QString& fault : std::as_const(faults))
            faults_ << QLatin1String(screen) + QStringLiteral(": ") + fault;
        if (controls < atLeast)
            faults_ << QStringLiteral("%1: %2 controls found, %3 expected").arg(QLatin1String(screen)).arg(controls).arg(atLeast);
    }
    // The name of the focused control (a control without one is named by its nearest named
    // parent: the profile's buttons name their frame, not their face).
    QString Focused() const
    {
        for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return QString();
    }
    // The object names the Tab key reaches from the focus it has now, one press each.
    QStringList Tab_walk(int presses, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QStringList names;
        for (int i = 0; i < presses; ++i) {
            Key(Qt::Key_Tab, modifiers);
            names << Focused();
        }
        return names;
    }
    void Open_jobs_board()
    {
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2,%3]}")
                           .arg(Entry(101, "TMG_PushTheButton", 150), Entry(102, "TMG_TelescopeImage", 300),
                                Entry(103, "TMG_ShipLanding", 450)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 3);
        QTest::qWait(400); // the drawer has finished sliding in
    }
    void Close_jobs_board()
    {
        Mouse_drag(window_, QPoint(300, 30), QPoint(100, 30));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_jobs"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As a screen reader would: the accessibility bus runs and says a reader is on; the
        // tree is then built for every item, and its events come to this test.
        QVERIFY(runtime_.isValid());
        const QString session = Start_screen_reader_session(runtime_.path());
        QVERIFY2(session.isEmpty(), qPrintable(session));
        QAccessible::installUpdateHandler(Record);
        QTRY_VERIFY2(QAccessible::isActive(), "the platform's accessibility bridge stays off");
        Players_startup();
        Job_lists_startup();
        Register_mini_games();
        // A known journey for the delivery: the same stages on every run.
        TFrame_ShipDelivery::Set_journey_maker(
            [] { return std::make_unique<TJourney>(QStringList{QStringLiteral("Venus"), QStringLiteral("Mars")}); });
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY(Server_connected());
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(QStringLiteral("DEV-A11Y-1"), true, 10));
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann Lee\",\"Wallet\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
                                      "\"Credit\":1500,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        QTRY_VERIFY(LoggedIn.Status);
        // The controls of Qt Quick Controls take their roles from an active tree: the top
        // bar's "Profile" is a named button.
        QAccessibleInterface* profile = QAccessible::queryAccessibleInterface(Must_find(QStringLiteral("ProfileSpeedButton")));
        QVERIFY(profile);
        QCOMPARE(profile->role(), QAccessible::Button);
        QCOMPARE(profile->text(QAccessible::Name), QStringLiteral("Profile"));
    }
    void cleanupTestCase()
    {
        ErrorReport()->Clear();
        QThreadPool::globalInstance()->waitForDone();
        game_.Close();
        Sockets_client_shutdown();
        Job_lists_shutdown();
        Players_shutdown();
        QAccessible::installUpdateHandler(nullptr);
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // The Tab key from the home screen: the "Lounge" button, the connection pill, "Profile",
    // round again; Shift+Tab the other way. The ring shows on the focused control, and Enter
    // presses it.
    void tabOrderAndEnterOnHome()
    {
        QVERIFY(Must_find(QStringLiteral("HomeLayout"))->isVisible());
        const QStringList home{QStringLiteral("Button_act_lounge"), QStringLiteral("ConnectionIndicator"), QStringLiteral("ProfileSpeedButton")};
        QStringList forward = Tab_walk(3);
        // The first press may start anywhere in the round; the round itself is what counts.
        while (forward.first() != home.first() && home.contains(forward.first()))
            forward = Tab_walk(3);
        QCOMPARE(forward, home);
        QCOMPARE(Tab_walk(1), QStringList{home.first()});
        QCOMPARE(Tab_walk(3, Qt::ShiftModifier), (QStringList{home[2], home[1], home[0]}));

        // "Profile" focused: a ring on its edge, dark on the blue bar (3:1 or better).
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focused(), QStringLiteral("ProfileSpeedButton"));
        QQuickItem* profile = Must_find(QStringLiteral("ProfileSpeedButton"));
        QQuickItem* ring = Find(profile, QStringLiteral("FocusRing"));
        QVERIFY(ring && ring->isVisible());
        QTest::qWait(50);
        Save_grab(window_, QStringLiteral("a11y-focus-ring-profile"));
        const QImage grab = window_->grabWindow();
        const QPoint top = profile->mapToScene(QPointF(profile->width() / 2, 0)).toPoint();
        const QColor edge = grab.pixelColor(top + QPoint(0, 1)), inside = grab.pixelColor(top + QPoint(0, 8));
        QVERIFY2(Contrast(edge, inside) >= 3.0, qPrintable(QStringLiteral("ring %1 on %2").arg(edge.name(), inside.name())));

        // Enter opens the profile: the first Tab there is its back arrow, then "Edit Profile".
        Key(Qt::Key_Return);
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        QTRY_VERIFY(Must_find(QStringLiteral("LoggedInMainRectangle"))->isVisible());
        QCOMPARE(Tab_walk(2), (QStringList{QStringLiteral("SpeedButton1"), QStringLiteral("EditProfileButton")}));
        // Space on the "Edit Profile" face opens the rename panel with the name field focused;
        // Tab goes on to its "Cancel" and "Save", and Enter on "Cancel" closes it.
        Key(Qt::Key_Space);
        QTRY_VERIFY(Must_find(QStringLiteral("EditProfileRectangle"))->isVisible());
        QTRY_COMPARE(Focused(), QStringLiteral("UsernameEdit"));
        QCOMPARE(Tab_walk(2), (QStringList{QStringLiteral("CancelSpeedButton"), QStringLiteral("SaveSpeedButton")}));
        Save_grab(window_, QStringLiteral("a11y-focus-ring-rename-save"));
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        Key(Qt::Key_Enter);
        QTRY_VERIFY(!Must_find(QStringLiteral("EditProfileRectangle"))->isVisible());
        QCOMPARE(LoggedIn.UserName, QStringLiteral("Ann Lee"));
        // The back arrow by keyboard.
        while (Focused() != QStringLiteral("SpeedButton1"))
            Key(Qt::Key_Tab);
        Key(Qt::Key_Return);
        QTRY_VERIFY(Must_find(QStringLiteral("HomeLayout"))->isVisible());
    }

    // Every screen in turn: each shown control has a name.
    void everyControlNamed()
    {
        faults_.clear();
        // Home.
        Check_names("home", 3);
        // Profile, signed in, and its rename panel.
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        Check_names("profile", 2);
        Click(Must_find(QStringLiteral("EditProfileButton")));
        QTRY_VERIFY(Must_find(QStringLiteral("EditProfileRectangle"))->isVisible());
        Check_names("rename", 5);
        Click(Must_find(QStringLiteral("CancelSpeedButton")));
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Must_find(QStringLiteral("HomeLayout"))->isVisible());

        // Chat drawer.
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(400);
        Check_names("chat", 2);
        Mouse_drag(window_, QPoint(60, 300), QPoint(300, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_chat"));

        // Jobs drawer with its cards, and each small mini-game.
        Open_jobs_board();
        Check_names("job board", 3);
        struct TGame {
            int row;
            const char* name;
            const char* shown;
        };
        for (const TGame& game : {TGame{0, "push the button", "Button1"}, TGame{1, "telescope", "StartRectangle"}, TGame{2, "landing", "Viewport3D1"}}) {
            QList<QQuickItem*> all;
            Collect_items(window_->contentItem(), all);
            QList<QQuickItem*> accepts;
            for (QQuickItem* i : std::as_const(all))
                if (i->objectName() == QLatin1String("Accept") && i->isVisible())
                    accepts << i;
            std::sort(accepts.begin(), accepts.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
            QVERIFY(game.row < accepts.size());
            Click(accepts[game.row]);
            QTRY_VERIFY(FrameJobs->gameLayoutVisible());
            QQuickItem* shown = nullptr;
            QTRY_VERIFY((shown = Find(window_, QLatin1String(game.shown))) && shown->isVisible());
            if (auto* t = qobject_cast<TFrameTelescopeImage*>(FrameJobs->gameFrame())) {
                QTRY_VERIFY_WITH_TIMEOUT(t->startEnabled(), 5000);
                Check_names("telescope start", 2);
                Click(Must_find(QStringLiteral("StartRectangle")));
                QTRY_COMPARE(t->tabIndex(), 1);
                QTest::qWait(100);
            }
            QTest::qWait(200);
            Check_names(game.name, 2);
            QQuickItem* close = Find(window_, QStringLiteral("CloseRectangle"));
            if (!close || !close->isVisible())
                close = Must_find(QStringLiteral("BackRectangle"));
            Click(close);
            QTRY_VERIFY(FrameJobs->mainLayoutVisible());
            QTRY_VERIFY(!FrameJobs->gameFrame());
            QTest::qWait(200);
        }

        // The delivery, running and at its end dialog.
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Entry(104, "TMG_Delivery", 250)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 1);
        QTest::qWait(200);
        Click(Must_find(QStringLiteral("Accept")));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* delivery = qobject_cast<TFrame_ShipDelivery*>(FrameJobs->gameFrame());
        QVERIFY(delivery);
        QTRY_VERIFY_WITH_TIMEOUT(delivery->timerEnabled(), 10000);
        delivery->Timer.stop(); // the test steps the game itself
        Check_names("delivery", 1);
        for (int guard = 0; guard < 40000 && delivery->Manager()->game_state == tgsRunning; ++guard)
            delivery->TimerTimer();
        QVERIFY(delivery->Manager()->game_state != tgsRunning);
        delivery->TimerTimer(); // the game's clock shows the end dialog
        QTRY_VERIFY(delivery->gameOverVisible());
        QTest::qWait(50);
        Check_names("delivery end", 1);
        Click(Must_find(QStringLiteral("Game_over_dlg")));
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QTest::qWait(200);

        // A message box over the board.
        Show_message(QStringLiteral("Job complete! Reward: 150 credits"));
        QTRY_VERIFY(Must_find(QStringLiteral("MessageBoxOk"))->isVisible());
        QTest::qWait(250);
        Check_names("message box", 1);
        // Its OK has the focus: Space closes the box.
        QTRY_COMPARE(Focused(), QStringLiteral("MessageBoxOk"));
        Key(Qt::Key_Space);
        QTRY_VERIFY(!MessageBox()->visible());
        Close_jobs_board();

        // Lounge, then its emoji drawer.
        Click(Must_find(QStringLiteral("Button_act_lounge")));
        QTRY_VERIFY(Find(window_, QStringLiteral("Viewport2D")) && Find(window_, QStringLiteral("Viewport2D"))->isVisible());
        FrameLounge->TimerLounge.stop();
        Check_names("lounge", 4);
        QQuickItem* handle = Must_find(QStringLiteral("Emoji_quick_draw"));
        QVERIFY(handle && handle->isVisible());
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, handle->mapToScene(QPointF(50, 45)).toPoint());
        QTRY_VERIFY(Must_find(QStringLiteral("Emoji_drawer"))->isVisible());
        QTest::qWait(100);
        Check_names("emoji drawer", 9);
        Save_grab(window_, QStringLiteral("a11y-emoji-drawer"));
        Click(Must_find(QStringLiteral("emoji_return")));
        QTRY_VERIFY(!Must_find(QStringLiteral("Emoji_drawer"))->isVisible());

        Click(Must_find(QStringLiteral("Button_logout")));
        QTRY_VERIFY(Must_find(QStringLiteral("MainRectangle"))->isVisible());
        Check_names("home after the lounge", 3);

        // Every one is listed here (a failure's message is cut short).
        faults_.removeDuplicates();
        for (const QString& fault : std::as_const(faults_))
            qInfo("out of a screen reader's reach: %s", qPrintable(fault));
        QVERIFY2(faults_.isEmpty(), qPrintable(QStringLiteral("%1 controls out of a screen reader's reach (listed above), the first: %2")
                                                   .arg(faults_.size())
                                                   .arg(faults_.value(0))));
    }

    // Inside the open job board the Tab key stays on the board: it reaches each card's Accept
    // in turn, and Enter on one starts its game.
    void tabWithinJobBoard()
    {
        QTRY_VERIFY(Must_find(QStringLiteral("MainRectangle"))->isVisible());
        Open_jobs_board();
        QStringList reached;
        QList<QQuickItem*> accepts;
        for (int i = 0; i < 8; ++i) {
            Key(Qt::Key_Tab);
            QQuickItem* item = window_->activeFocusItem();
            QVERIFY(item);
            reached << item->objectName();
            if (item->objectName() == QLatin1String("Accept") && !accepts.contains(item))
                accepts << item;
        }
        QVERIFY2(reached.count(QStringLiteral("Accept")) == reached.size(), qPrintable(reached.join(QLatin1Char(' '))));
        QCOMPARE(accepts.size(), 3);
        for (int i = 1; i < accepts.size(); ++i)
            QVERIFY(accepts[i - 1]->mapToScene(QPointF()).y() < accepts[i]->mapToScene(QPointF()).y() || accepts[i] == accepts.first());
        while (window_->activeFocusItem() != accepts.first())
            Key(Qt::Key_Tab);
        Save_grab(window_, QStringLiteral("a11y-focus-ring-accept"));
        Key(Qt::Key_Return);
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QCOMPARE(AcceptedJob->ID, 101);
        QQuickItem* button = nullptr;
        QTRY_VERIFY((button = Find(window_, QStringLiteral("Button1"))) && button->isVisible());
        // In the game: the close button, then "Push The Button"; Enter on it wins.
        QStringList game = Tab_walk(2);
        std::sort(game.begin(), game.end());
        QCOMPARE(game, (QStringList{QStringLiteral("Button1"), QStringLiteral("CloseRectangle")}));
        while (Focused() != QStringLiteral("Button1"))
            Key(Qt::Key_Tab);
        Key(Qt::Key_Enter);
        QTRY_VERIFY(MessageBox()->visible());
        QTRY_COMPARE(Focused(), QStringLiteral("MessageBoxOk"));
        QTest::qWait(250);
        Key(Qt::Key_Return);
        QTRY_VERIFY(!MessageBox()->visible());
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        Close_jobs_board();
    }

    // A chat line, a payment and an error each post an alert on the window's live region
    // whose name is what is said, and a change of its name.
    void announcements_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("said");
        QTest::newRow("chat line") << QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderName\":\"Bo\",\"msg\":\"hello there\",\"stamp\":0}}")
                                   << QStringLiteral("hello there");
        QTest::newRow("payment") << QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1750}}")
                                 << QStringLiteral("+250 credits, balance 1750");
        QTest::newRow("same chat line again") << QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderName\":\"Bo\",\"msg\":\"hello there\",\"stamp\":0}}")
                                              << QStringLiteral("hello there");
        QTest::newRow("error") << QString() << QStringLiteral("Cannot find job ID99");
    }
    void announcements()
    {
        QFETCH(QString, message);
        QFETCH(QString, said);
        Posted().clear();
        if (message.isEmpty())
            Report_error(said);
        else
            Handle_message(message);
        auto posted = [&](QAccessible::Event type) {
            for (const TPosted& p : std::as_const(Posted()))
                if (p.type == type && p.objectName == QLatin1String("LiveRegion") && p.name.contains(said))
                    return true;
            return false;
        };
        QTRY_VERIFY2(posted(QAccessible::Alert), qPrintable(QStringLiteral("%1 events, none an alert of \"%2\"").arg(Posted().size()).arg(said)));
        // The region's new name goes out too (the bridges that pass no alerts on pass that).
        QVERIFY(posted(QAccessible::NameChanged));
        if (message.contains(QLatin1String("NewChatMessage")))
            QCOMPARE(Announcer()->text(), FrameChat->Memo_chat.last());
        // The region is in the tree as an alert, named with what was said.
        QAccessibleInterface* region = QAccessible::queryAccessibleInterface(Find(window_, QStringLiteral("LiveRegion")));
        QVERIFY(region);
        QCOMPARE(region->role(), QAccessible::AlertMessage);
        QVERIFY(region->text(QAccessible::Name).contains(said));
        ErrorReport()->Clear();
    }

    // A balance that falls (a purchase) is not a payment: nothing is said.
    void fallIsNotAnnounced()
    {
        Posted().clear();
        Handle_message(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1000}}"));
        QTRY_VERIFY(form_->mainCreditsText().contains(QLatin1String("1000")));
        QTest::qWait(50);
        for (const TPosted& p : std::as_const(Posted()))
            QVERIFY2(p.type != QAccessible::Alert, qPrintable(p.name));
    }
};

QTEST_MAIN(TestAccessibilityViews)
#include "tst_accessibility_views.moc"
