// The game for keyboards: the Tab key walks the controls in order, with a ring that can be
// seen, and Enter or Space press the focused one.
#include "view_harness.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Profile.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <cmath>

using namespace view_harness;

namespace {
// WCAG relative luminance and contrast ratio.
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

private Q_SLOTS:
    void initTestCase()
    {
        Players_startup();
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
    }
    void cleanupTestCase()
    {
        ErrorReport()->Clear();
        QThreadPool::globalInstance()->waitForDone();
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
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

};

QTEST_MAIN(TestAccessibilityViews)
#include "tst_accessibility_views.moc"
