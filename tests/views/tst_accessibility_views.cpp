// The game for keyboards and screen readers: every control that can be pressed or typed in has
// a name in the accessibility tree on every screen; the Tab key walks the controls in order,
// with a ring that can be seen, and Enter or Space press the focused one; chat lines, payments
// and errors are announced.
#include "view_harness.h"

#include "base/announcer.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/Frame_TelescopeImage.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QThreadPool>

using namespace view_harness;

namespace {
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

// Every accessibility event the window posts is kept here instead of going to the platform.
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

// What a player presses or types in.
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

QString Describe(QAccessibleInterface* iface)
{
    QObject* o = iface->object();
    const QRect r = iface->rect();
    return QStringLiteral("%1 role %2 at %3,%4 %5x%6")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName() : QStringLiteral("?"))
        .arg(int(iface->role()))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// The shown controls without a name, below an interface of the accessibility tree; every shown
// interactive control found is counted.
void Walk(QAccessibleInterface* iface, QStringList& unnamed, int& controls)
{
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const bool pressable = Interactive(iface->role())
        || (iface->role() == QAccessible::ListItem && iface->actionInterface()
            && iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    if (pressable) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << Describe(iface);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), unnamed, controls);
}

// A mouse area of the game's pointing-hand kind (what it marks as clickable) that is shown but
// not inside a named control of the accessibility tree.
void Walk_clickables(QQuickItem* root, QStringList& unnamed)
{
    QList<QQuickItem*> all;
    Collect_items(root, all);
    for (QQuickItem* item : std::as_const(all)) {
        if (!item->isVisible() || !item->isEnabled() || !item->inherits("QQuickMouseArea") || item->cursor().shape() != Qt::PointingHandCursor)
            continue;
        bool named = false;
        for (QQuickItem* up = item; up && !named; up = up->parentItem()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up);
            named = iface && Interactive(iface->role()) && !iface->text(QAccessible::Name).trimmed().isEmpty();
        }
        if (!named)
            unnamed << QStringLiteral("mouse area under %1 %2").arg(QString::fromLatin1(item->parentItem()->metaObject()->className()), item->parentItem()->objectName());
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

    QQuickItem* Must_find(const QString& name)
    {
        QQuickItem* item = Find(window_, name);
        if (!item)
            qWarning("no item %s", qPrintable(name));
        return item;
    }
    void Click(QQuickItem* item) { QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Visible_point(window_, item)); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window_, key, modifiers); }

    // The visible controls of the screen shown now that have no name (none, when it passes).
    QStringList Unnamed_controls(int& controls)
    {
        QStringList unnamed;
        controls = 0;
        Walk(QAccessible::queryAccessibleInterface(window_), unnamed, controls);
        Walk_clickables(window_->contentItem(), unnamed);
        return unnamed;
    }
    void Check_names(const char* screen, int atLeast)
    {
        int controls = 0;
        const QStringList unnamed = Unnamed_controls(controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("%1: controls without a name:\n  ").arg(QLatin1String(screen)) + unnamed.join(QStringLiteral("\n  "))));
        QVERIFY2(controls >= atLeast, qPrintable(QStringLiteral("%1: %2 controls found").arg(QLatin1String(screen)).arg(controls)));
    }
    QString Focused() const
    {
        QQuickItem* item = window_->activeFocusItem();
        return item ? item->objectName() : QString();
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
        QTest::qWait(400);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As a screen reader would: the accessibility tree is built and its events come here.
        QAccessible::installUpdateHandler(Record);
        QAccessible::setActive(true);
        Players_startup();
        Job_lists_startup();
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY(Server_connected());
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(Device, true, 10));
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann Lee\",\"Wallet\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
                                      "\"Credit\":1500,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        QTRY_VERIFY(LoggedIn.Status);
    }
    void cleanupTestCase()
    {
        ErrorReport()->Clear();
        QThreadPool::globalInstance()->waitForDone();
        game_.Close();
        Sockets_client_shutdown();
        Job_lists_shutdown();
        Players_shutdown();
        QAccessible::removeUpdateHandler(Record);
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
        QTRY_VERIFY(FrameProfile && FrameProfile->isVisible());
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
        // Home.
        Check_names("home", 3);
        // Profile, signed in, and its rename panel.
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(FrameProfile && FrameProfile->isVisible());
        Check_names("profile", 2);
        Click(Must_find(QStringLiteral("EditProfileButton")));
        QTRY_VERIFY(Must_find(QStringLiteral("EditProfileRectangle"))->isVisible());
        Check_names("rename", 5);
        Click(Must_find(QStringLiteral("CancelSpeedButton")));
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Must_find(QStringLiteral("HomeLayout"))->isVisible());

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

        // Chat drawer.
        Mouse_drag(window_, QPoint(316, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(400);
        Check_names("chat", 2);
        Mouse_drag(window_, QPoint(60, 25), QPoint(300, 25));
        QTRY_VERIFY(!form_->chatDrawerOpen());
        QTest::qWait(400);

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
        Click(Must_find(QStringLiteral("Button_logout")));
        QTRY_VERIFY(Must_find(QStringLiteral("MainRectangle"))->isVisible());
    }

    // Inside the open job board the Tab key stays on the board: it reaches each card's Accept
    // in turn, and Enter on one starts its game.
    void tabWithinJobBoard()
    {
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
        QVERIFY2(reached.toSet() == QSet<QString>{QStringLiteral("Accept")}, qPrintable(reached.join(QLatin1Char(' '))));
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
    // whose name is what is said.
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
        auto alert = [&] {
            for (const TPosted& p : std::as_const(Posted()))
                if (p.type == QAccessible::Alert && p.objectName == QLatin1String("LiveRegion") && p.name.contains(said))
                    return true;
            return false;
        };
        QTRY_VERIFY2(alert(), qPrintable(QStringLiteral("%1 events, none an alert of \"%2\"").arg(Posted().size()).arg(said)));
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
