// The rename panel driven from the keyboard, long names, the hovered "Edit Profile" as the eye
// sees it, and the lounge's names and bubbles near the top of the floor.
#include "view_harness.h"

#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QtMath>

using namespace view_harness;

namespace {
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
const QString Other_circle = QStringLiteral("avatar0F0F0F0F111122223333444455556666");
const QString Device = QStringLiteral("DEV-RENAME-1");

QRectF Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

// Where a one-line text item puts ink: its laid-out text, placed as its alignment puts it.
QRectF Ink_rect(QQuickItem* text)
{
    const qreal w = qMin(text->width(), text->property("contentWidth").toReal());
    const qreal h = text->property("contentHeight").toReal();
    qreal x = 0;
    const int align = text->property("horizontalAlignment").toInt();
    if (align == Qt::AlignHCenter)
        x = (text->width() - w) / 2;
    else if (align == Qt::AlignRight)
        x = text->width() - w;
    return QRectF(text->mapToScene(QPointF(x, 0)), QSizeF(w, h));
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : qPow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}
} // namespace

class TestProfileLoungeViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    QQuickWindow* window_ = nullptr;
    TTestServer server_;

    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    void Click(QQuickItem* item)
    {
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void Type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window_, c.toLatin1());
    }
    // The rename requests the server has received so far.
    QStringList Renames() const
    {
        QStringList out;
        for (const QString& m : server_.received)
            if (m.contains(QLatin1String("\"ChangeUsername\"")))
                out << m;
        return out;
    }
    // Opens the rename panel with a click on "Edit Profile".
    QQuickItem* Open_rename()
    {
        Click(Must_find(QStringLiteral("EditProfileButton")));
        QQuickItem* panel = Must_find(QStringLiteral("EditProfileRectangle"));
        if (!QTest::qWaitFor([panel] { return panel->isVisible(); }))
            qWarning("the rename panel did not open");
        return panel;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Players_startup();
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        window_ = game_.window;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY(Server_connected());
        // Signed in, with the login cookie a rename is sent under.
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(Device, true, 10));
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann Lee\",\"Wallet\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
                                      "\"Credit\":1500,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        QTRY_VERIFY(LoggedIn.Status);
    }
    void cleanupTestCase()
    {
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // The pointer over "Edit Profile": its caption reads at 4.5:1 or better on the hover fill.
    void editProfileHoverContrast()
    {
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QQuickItem* button = nullptr;
        QTRY_VERIFY((button = Find(window_, QStringLiteral("EditProfileButton"))) != nullptr && button->isVisible());
        const QRect r = Scene_rect(button).toRect();
        const QColor normal = window_->grabWindow().pixelColor(r.left() + 25, r.center().y());
        QTest::mouseMove(window_, r.center());
        QTest::qWait(400); // the fade takes 0.2 s
        Save_grab(window_, QStringLiteral("profile-edit-hover"));
        const QImage shot = window_->grabWindow();
        const QColor fill = shot.pixelColor(r.left() + 25, r.center().y());
        QVERIFY2(fill != normal, "the fill did not change under the pointer");
        // The caption's ink: the pixel of the middle band farthest in luminance from the fill.
        QColor ink = fill;
        for (int y = r.center().y() - 8; y <= r.center().y() + 8; ++y)
            for (int x = r.left() + 40; x < r.right() - 40; ++x)
                if (qAbs(Luminance(shot.pixelColor(x, y)) - Luminance(fill)) > qAbs(Luminance(ink) - Luminance(fill)))
                    ink = shot.pixelColor(x, y);
        const double ratio = Contrast(ink, fill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("caption %1 on %2: %3:1").arg(ink.name(), fill.name()).arg(ratio)));
        QTest::mouseMove(window_, QPoint(160, 80));
    }

    // Opened, the edit holds the current name and has the keyboard; typing replaces the name
    // and Enter saves as "Save" does.
    void renameWithEnter()
    {
        QQuickItem* panel = Open_rename();
        QVERIFY(panel->isVisible());
        QQuickItem* edit = Must_find(QStringLiteral("UsernameEdit"));
        QCOMPARE(edit->property("text").toString(), QStringLiteral("Ann Lee"));
        QTRY_VERIFY(edit->hasActiveFocus());
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-rename-prefilled"));
        const qsizetype before = Renames().size();
        Type(QStringLiteral("Zed"));
        QTRY_COMPARE(edit->property("text").toString(), QStringLiteral("Zed"));
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY(!panel->isVisible());
        QTRY_COMPARE(Renames().size(), before + 1);
        QCOMPARE(Renames().last(), TFrameProfile::Change_username_text(Device, QStringLiteral("Zed")));
        QCOMPARE(Must_find(QStringLiteral("UsernameLabel"))->property("text").toString(), QStringLiteral("Zed"));
        QCOMPARE(Must_find(QStringLiteral("LogoText"))->property("text").toString(), QStringLiteral("Z"));
        QVERIFY(Must_find(QStringLiteral("ProfileRectangle"))->isEnabled());
    }

    // Escape leaves the panel as "Cancel" does: nothing is sent and the name stays.
    void renameEscape()
    {
        QQuickItem* panel = Open_rename();
        QQuickItem* edit = Must_find(QStringLiteral("UsernameEdit"));
        QCOMPARE(edit->property("text").toString(), QStringLiteral("Zed"));
        QTRY_VERIFY(edit->hasActiveFocus());
        const qsizetype before = Renames().size();
        Type(QStringLiteral("Quux"));
        QTRY_COMPARE(edit->property("text").toString(), QStringLiteral("Quux"));
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(Must_find(QStringLiteral("ProfileRectangle"))->isEnabled());
        QTest::qWait(300);
        QCOMPARE(Renames().size(), before);
        QCOMPARE(Must_find(QStringLiteral("UsernameLabel"))->property("text").toString(), QStringLiteral("Zed"));
        QCOMPARE(LoggedIn.UserName, QStringLiteral("Zed"));
    }

    // A 40-character name keeps to one line inside its row, in the edit and in the profile.
    void longNameElides()
    {
        const QString name = QStringLiteral("MAXIMILIAN WOLFGANG WANDERWELL-WHITEMORE");
        QCOMPARE(name.size(), 40);
        QQuickItem* panel = Open_rename();
        QQuickItem* edit = Must_find(QStringLiteral("UsernameEdit"));
        QTRY_VERIFY(edit->hasActiveFocus());
        Type(name);
        QTRY_COMPARE(edit->property("text").toString(), name);
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-rename-long"));
        {
            // The panel's side margins beside the edit show only the panel's blue: no letter
            // runs past the edit.
            const QImage shot = window_->grabWindow();
            const QRect p = Scene_rect(panel).toRect();
            const QRect e = Scene_rect(edit).toRect();
            const QColor blue(0x3B, 0xB3, 0xFE);
            for (int y = e.top(); y <= e.bottom(); ++y)
                for (int x : {p.left() + 4, p.left() + 12, e.left() - 2, e.right() + 2, p.right() - 12, p.right() - 4})
                    QVERIFY2(shot.pixelColor(x, y) == blue, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
        }
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY(!panel->isVisible());
        QTRY_COMPARE(Renames().last(), TFrameProfile::Change_username_text(Device, name));
        QQuickItem* label = Must_find(QStringLiteral("UsernameLabel"));
        QQuickItem* row = Must_find(QStringLiteral("UsernameBGRectangle"));
        QCOMPARE(label->property("text").toString(), name);
        QTRY_VERIFY(label->property("truncated").toBool());
        QCOMPARE(label->property("lineCount").toInt(), 1);
        // The ink stays in the row's value area: below the 25-high header, inside the margins.
        const QRectF area = Scene_rect(row).adjusted(10, 25, -10, 0);
        const QRectF ink = Ink_rect(label);
        QVERIFY2(area.contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        QTest::qWait(200);
        Save_grab(window_, QStringLiteral("profile-long-name"));
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    void enterLounge()
    {
        Click(Must_find(QStringLiteral("Button_act_lounge")));
        QQuickItem* floor = nullptr;
        QTRY_VERIFY((floor = Find(window_, QStringLiteral("Viewport2D"))) != nullptr && floor->isVisible());
        FrameLounge->TimerLounge.stop();
        const QString own = QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID);
        QTRY_VERIFY(Find(window_, own) != nullptr);
    }

    // A talking player anywhere near the top or the sides of the floor: its name and its
    // whole bubble are on the part of the floor that can be seen (below the logout bar).
    void nameAndBubbleOnFloor_data()
    {
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QString>("name");
        QTest::newRow("top") << QPointF(128, 0) << QStringLiteral("Bob");
        QTest::newRow("top left") << QPointF(0, 0) << QStringLiteral("Bob");
        QTest::newRow("top right") << QPointF(255, 0) << QStringLiteral("Roberta Longname");
        QTest::newRow("under logout bar") << QPointF(60, 30) << QStringLiteral("Bob");
        QTest::newRow("name fits, bubble not") << QPointF(200, 80) << QStringLiteral("Bob");
        QTest::newRow("left edge, middle") << QPointF(0, 250) << QStringLiteral("Roberta Longname");
        QTest::newRow("right edge, middle") << QPointF(255, 250) << QStringLiteral("Bob");
        QTest::newRow("bottom") << QPointF(120, 486) << QStringLiteral("Bob");
    }
    void nameAndBubbleOnFloor()
    {
        QFETCH(QPointF, position);
        QFETCH(QString, name);
        QVERIFY(FrameLounge);
        // Each row a new player, so that the name is the row's own.
        Players->RemovePlayerFromLounge(Other_id);
        QTRY_COMPARE(Count(window_, Other_circle), 0);
        TPlayerData other;
        other.PlayerID = TIdent(Other_id);
        other.UserName = name;
        other.Position = TPointF{float(position.x()), float(position.y())};
        other.Avatar->Color = 0xFFFFA500;
        Players->AddPlayerToLounge(other);
        TPackedMessage said;
        said.senderID = Other_id;
        said.msg = QStringLiteral("hello from up here");
        FrameLounge->AvatarTalking(said);
        QQuickItem* circle = nullptr;
        QTRY_VERIFY((circle = Find(window_, Other_circle)) != nullptr);
        QTRY_COMPARE(Scene_rect(circle).topLeft(), QPointF(position.x(), 49 + position.y()));
        QQuickItem* floor = Must_find(QStringLiteral("Viewport2D"));
        QQuickItem* logout = Must_find(QStringLiteral("Button_logout"));
        const QRectF seen = Scene_rect(floor).adjusted(0, logout->height(), 0, 0);
        QQuickItem* bubble = nullptr;
        QTRY_VERIFY((bubble = Find(circle, QStringLiteral("BubbleRectangle"))) != nullptr && bubble->isVisible());
        QCOMPARE(bubble->size(), QSizeF(120, 50));
        QQuickItem* label = Find(circle, QStringLiteral("NameLabel"));
        QCOMPARE(label->width(), 100.0);
        QCOMPARE(label->property("text").toString(), name);
        QTRY_VERIFY2(seen.contains(Scene_rect(bubble)), qPrintable(QStringLiteral("bubble at %1,%2").arg(Scene_rect(bubble).x()).arg(Scene_rect(bubble).y())));
        const QRectF ink = Ink_rect(label);
        QVERIFY2(seen.contains(ink), qPrintable(QStringLiteral("name ink at %1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        // The name and the bubble do not cover each other, nor the name the circle.
        QVERIFY(!Scene_rect(bubble).intersects(ink));
        QVERIFY(!Scene_rect(circle).intersects(ink));
        QQuickItem* callout = Find(bubble, QStringLiteral("CalloutRectangle"));
        QVERIFY(seen.contains(Scene_rect(callout)));
        QVERIFY(!Scene_rect(callout).intersects(Scene_rect(circle)));
        // Where the floor has room above, the spot above the circle is kept.
        if (position.y() >= 85 + logout->height()) {
            QCOMPARE(Scene_rect(bubble).y(), 49 + position.y() - 85);
            QCOMPARE(Scene_rect(label).y(), 49 + position.y() - 22);
        }
        if (position.y() < 4) {
            QTest::qWait(200);
            Save_grab(window_, QStringLiteral("lounge-top-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
            // The logout bar is drawn over the circle.
            const QImage shot = window_->grabWindow();
            const QPoint p = Scene_rect(circle).center().toPoint() - QPoint(0, 20);
            QVERIFY(shot.pixelColor(p) != QColor(0xFF, 0xA5, 0x00));
        }
    }

    // A click on the logout bar where a circle lies under it leaves the lounge.
    void logoutOverAvatar()
    {
        QQuickItem* circle = Find(window_, Other_circle);
        QVERIFY(circle);
        QQuickItem* logout = Must_find(QStringLiteral("Button_logout"));
        TPlayerData other;
        other.PlayerID = TIdent(Other_id);
        other.Position = TPointF{128, 0};
        Players->AddPlayerToLounge(other);
        QTRY_COMPARE(Scene_rect(circle).topLeft(), QPointF(128, 49));
        const QPoint p = Scene_rect(circle).center().toPoint() - QPoint(0, 20);
        QVERIFY(Scene_rect(logout).contains(p));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, p);
        QTRY_VERIFY(Find(window_, QStringLiteral("MainRectangle"))->isVisible());
        QVERIFY(!FrameLounge->TimerLounge.isActive());
    }
};

QTEST_MAIN(TestProfileLoungeViews)
#include "tst_profile_lounge_views.moc"
