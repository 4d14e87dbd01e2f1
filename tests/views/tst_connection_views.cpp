// The connection as the player sees it: the top bar's indicator while a game server goes away
// and comes back on the same port, a press on the indicator that tries at once, and the
// wallet sign-in, which needs the connection and can be given up while it waits.
#include "view_harness.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "net/Session.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Profile.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <memory>

using namespace view_harness;

namespace {
const QString Online = QStringLiteral("Online");
const QString Connecting = QString::fromUtf8("Connecting\u2026");
const QRegularExpression Offline_text(QString::fromUtf8("^Offline \u00B7 retry in (\\d+) s$"));

QRectF Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(const QColor& c)
{
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What an assistive technology reads of an item: its role and name.
QString Accessible_name(QQuickItem* item)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}
QAccessible::Role Accessible_role(QQuickItem* item)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->role() : QAccessible::NoRole;
}

QString User_data(qint64 credit)
{
    return QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann\",\"Wallet\":\"0xA11CE\",\"Credit\":%1,"
                          "\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}")
        .arg(credit);
}

// A listener that takes connections and never answers the WebSocket handshake: a try
// against it stays under way.
class THangingServer : public QObject {
public:
    bool Listen(quint16 port)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                s->setParent(this);
        });
        return server_.listen(QHostAddress::LocalHost, port);
    }
    // Stops listening and drops the connections it holds.
    void Stop()
    {
        server_.close();
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
    }
    ~THangingServer() override { Stop(); }

private:
    QTcpServer server_;
};
} // namespace

class TestConnectionViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    QQuickWindow* window_ = nullptr;
    QPointingDevice* touch_ = nullptr;
    std::unique_ptr<TTestServer> server_;
    quint16 port_ = 0;
    QStringList opened_;
    int marker_ = 0;

    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    QQuickItem* Indicator() { return Must_find(QStringLiteral("ConnectionIndicator")); }
    QString Shown() { return Indicator()->property("text").toString(); }
    void Click(QQuickItem* item)
    {
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Scene_rect(item).center().toPoint());
    }

    // The game server back on the same port, as a fresh process would be.
    void Server_up()
    {
        server_ = std::make_unique<TTestServer>();
        QVERIFY(server_->Listen(port_));
    }
    void Server_down()
    {
        server_->Stop();
        QTRY_VERIFY(Connection_state() != TConnectionState::Connected);
    }
    // Offline with the next try planned seconds away; the server is back already, so only a
    // try made now connects soon.
    void Offline_with_server_back()
    {
        Server_down();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());
        Server_up();
        QVERIFY(Connection_ms_to_next_try() > 4000);
    }
    // Everything the server has received once all sent so far has reached it.
    QStringList Received()
    {
        const QString marker = QStringLiteral("{\"cmdType\":\"TestMarker\",\"n\":%1}").arg(++marker_);
        [&] {
            QVERIFY(WebsocketsClient->WriteData(marker));
            QTRY_VERIFY(server_->received.contains(marker));
        }();
        QStringList out;
        for (const QString& m : std::as_const(server_->received))
            if (!m.contains(QLatin1String("TestMarker")))
                out << m;
        return out;
    }

    // The top bar as it stands: the indicator fits between the whole balance text and
    // "Profile", reads well, and shows its state's dot; the picture is kept under that name.
    void Check_bar(const QString& grab, const QColor& dot)
    {
        QQuickItem* bar = Must_find(QStringLiteral("TopRectangle"));
        QQuickItem* indicator = Indicator();
        QQuickItem* credits = Must_find(QStringLiteral("MainCreditsLabel"));
        QQuickItem* profile = Must_find(QStringLiteral("ProfileSpeedButton"));
        QVERIFY(bar && indicator && credits && profile);
        QVERIFY(indicator->isVisible());
        const QRectF ind = Scene_rect(indicator);
        QVERIFY2(Scene_rect(bar).contains(ind), qPrintable(grab));
        QVERIFY2(ind.width() <= 110, qPrintable(QString::number(ind.width())));
        // The balance shows whole, and its text ends before the indicator begins.
        QVERIFY2(!credits->property("truncated").toBool(), qPrintable(credits->property("text").toString()));
        const double creditsEnd = credits->mapToScene(QPointF(credits->property("contentWidth").toReal(), 0)).x();
        QVERIFY2(creditsEnd + 4 <= ind.left(), qPrintable(QStringLiteral("%1 %2").arg(creditsEnd).arg(ind.left())));
        QVERIFY(ind.right() <= Scene_rect(profile).left());
        // Every line of the state is drawn in full.
        QQuickItem* text = Find(indicator, QStringLiteral("ConnectionText"));
        QVERIFY(text);
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY2(Scene_rect(text).right() <= ind.right(), qPrintable(QStringLiteral("%1 %2").arg(Scene_rect(text).right()).arg(ind.right())));

        QTest::qWait(50);
        Save_grab(window_, grab);
        const QImage shot = window_->grabWindow();
        // Ink against the pill's own fill, read from the picture beside the dot.
        const QColor ink = text->property("color").value<QColor>();
        const QColor fill = shot.pixelColor(QPoint(int(ind.left()) + 4, int(ind.center().y())));
        QVERIFY2(Contrast(ink, fill) >= 4.5, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(fill.name()).arg(ind.left()).arg(ind.top()).arg(ind.width()).arg(ind.height())));
        QQuickItem* dotItem = Find(indicator, QStringLiteral("ConnectionDot"));
        QVERIFY(dotItem);
        const QColor drawn = shot.pixelColor(Scene_rect(dotItem).center().toPoint());
        QVERIFY2(qAbs(drawn.red() - dot.red()) < 12 && qAbs(drawn.green() - dot.green()) < 12 && qAbs(drawn.blue() - dot.blue()) < 12,
                 qPrintable(drawn.name()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        touch_ = QTest::createTouchDevice();
        Players_startup();
        Server_up();
        port_ = server_->Port();
        QVERIFY(port_ != 0);
        // As the program: the client starts connecting before the window exists.
        Set_server_address(QStringLiteral("127.0.0.1"), port_);
        Sockets_client_startup();
        // Waits long enough to count down and be pressed before the planned try.
        WebsocketsClient->BackoffFirstMs = 6000;
        WebsocketsClient->BackoffCapMs = 60000;
        QVERIFY(game_.Open());
        window_ = game_.window;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        Set_shell_opener([this](const QString& t) { opened_ << t; });
    }
    void cleanupTestCase()
    {
        Set_shell_opener({});
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        game_.Close();
        Sockets_client_shutdown();
        server_.reset();
        Players_shutdown();
        delete touch_;
        touch_ = nullptr;
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Online, then offline counting down to the planned try, then connecting while that try
    // is under way: the words, the accessible name and the dot of each.
    void indicatorFollowsTheServer()
    {
        // The first connection of the test program: slow in a sanitizer build on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), Online, 20000);
        QCOMPARE(Accessible_role(Indicator()), QAccessible::Button);
        QCOMPARE(Accessible_name(Indicator()), Online);
        QCOMPARE(Must_find(QStringLiteral("MainCreditsLabel"))->property("text").toString(), QStringLiteral("Not logged in"));
        Check_bar(QStringLiteral("bar-online-signed-out"), QColor(0x34, 0xD3, 0x99));

        Server_down();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());
        const int shown = Offline_text.match(Shown()).captured(1).toInt();
        const qint64 ms = Connection_ms_to_next_try();
        // The seconds rounded up (a tick may be on its way).
        const int due = int((ms + 999) / 1000);
        QVERIFY2(shown == due || shown == due + 1, qPrintable(QStringLiteral("%1 s shown, %2 ms due").arg(shown).arg(ms)));
        QVERIFY(shown >= 5 && shown <= 8);
        QCOMPARE(Accessible_name(Indicator()), Shown());
        Check_bar(QStringLiteral("bar-offline-signed-out"), QColor(0xF8, 0x71, 0x71));
        // Each second the count goes down by one, the accessible name with it.
        const QString next = QString::fromUtf8("Offline \u00B7 retry in %1 s").arg(shown - 1);
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), next, 1500);
        QCOMPARE(Accessible_name(Indicator()), next);
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), QString::fromUtf8("Offline \u00B7 retry in %1 s").arg(shown - 2), 1500);

        // The planned try meets a server that never finishes the handshake.
        THangingServer hanging;
        QVERIFY(hanging.Listen(port_));
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), Connecting, 9000);
        QCOMPARE(Accessible_name(Indicator()), Connecting);
        Check_bar(QStringLiteral("bar-connecting-signed-out"), QColor(0xFB, 0xBF, 0x24));
        hanging.Stop();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());

        // Back on the same port; the press on the indicator tries at once, long before the
        // planned try.
        Server_up();
        const qint64 planned = Connection_ms_to_next_try();
        QVERIFY2(planned > 5000, qPrintable(QString::number(planned)));
        QElapsedTimer clock;
        clock.start();
        Click(Indicator());
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), Online, 3000);
        QVERIFY(clock.elapsed() < planned - 2000);
        QVERIFY(Server_connected());
    }

    // Every way a player presses the indicator while offline makes the try at once.
    void pressTriesNow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse click") << "click";
        QTest::newRow("touch tap") << "tap";
        QTest::newRow("Enter when focused") << "enter";
        QTest::newRow("Space when focused") << "space";
    }
    void pressTriesNow()
    {
        QFETCH(QString, how);
        QTRY_COMPARE(Shown(), Online);
        Offline_with_server_back();
        const qint64 planned = Connection_ms_to_next_try();
        QQuickItem* indicator = Indicator();
        const QPoint centre = Scene_rect(indicator).center().toPoint();
        if (how == QLatin1String("enter") || how == QLatin1String("space")) {
            // Reached with Tab, as from the keyboard alone.
            for (int i = 0; i < 20 && !indicator->hasActiveFocus(); ++i)
                QTest::keyClick(window_, Qt::Key_Tab);
            QVERIFY(indicator->hasActiveFocus());
        }
        QElapsedTimer clock;
        clock.start();
        if (how == QLatin1String("click")) {
            QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre);
        } else if (how == QLatin1String("tap")) {
            QTest::touchEvent(window_, touch_).press(0, centre, window_);
            QTest::touchEvent(window_, touch_).release(0, centre, window_);
        } else {
            QTest::keyClick(window_, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Space);
        }
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), Online, 3000);
        QVERIFY2(clock.elapsed() < planned - 2000, qPrintable(QStringLiteral("%1 of %2 ms").arg(clock.elapsed()).arg(planned)));
    }

    // A client made again (as tests and a restart of the connection do) is followed too.
    void indicatorFollowsANewClient()
    {
        Sockets_client_shutdown();
        QTRY_COMPARE(Shown(), QStringLiteral("Offline"));
        Sockets_client_startup();
        WebsocketsClient->BackoffFirstMs = 6000;
        WebsocketsClient->BackoffCapMs = 60000;
        QTRY_COMPARE(Shown(), Online);
        QCOMPARE(Accessible_name(Indicator()), Online);
    }

    // Offline, "Wallet" sends nothing, opens no browser and says why; the note goes when the
    // connection is back, and nothing of the refused sign-in is asked for then.
    void walletRefusedWhileOffline()
    {
        Server_down();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QQuickItem* wallet = nullptr;
        QTRY_VERIFY((wallet = Find(window_, QStringLiteral("WalletRectangle"))) != nullptr && wallet->isVisible());
        QQuickItem* strip = Must_find(QStringLiteral("WalletRefusedStrip"));
        QVERIFY(!strip->isVisible());
        const QString before = DeviceUniqueID;
        Click(wallet);
        QTRY_VERIFY(strip->isVisible());
        QQuickItem* reason = Must_find(QStringLiteral("WalletRefusedText"));
        QVERIFY(reason->property("text").toString().contains(QStringLiteral("game server cannot be reached")));
        QVERIFY(!Must_find(QStringLiteral("LoginIndicatorRectangle"))->isVisible());
        QVERIFY(opened_.isEmpty());
        QVERIFY(!Wallet_sign_in_waiting());
        QCOMPARE(DeviceUniqueID, before);
        // Laid out over the screen, above the sign-in box, and readable.
        const QRectF s = Scene_rect(strip);
        QVERIFY(s.top() >= 49 && s.bottom() <= Scene_rect(Must_find(QStringLiteral("LoginRectangle"))).top());
        QVERIFY(!reason->property("truncated").toBool());
        QVERIFY(reason->height() <= s.height());
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-wallet-refused"));
        const QImage shot = window_->grabWindow();
        QVERIFY(Contrast(reason->property("color").value<QColor>(), shot.pixelColor(s.topLeft().toPoint() + QPoint(4, 4))) >= 4.5);

        Server_up();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 12000);
        QTRY_VERIFY(!strip->isVisible());
        QVERIFY(!Received().join(QLatin1Char('\n')).contains(QLatin1String("UserLoginSubscription")));
    }

    // Online, "Wallet" subscribes and opens the page under the waiting overlay; "Cancel"
    // takes the overlay away and the game stops waiting. A second sign-in that the server
    // confirms ends the overlay too, and the top bar shows the balance beside the indicator.
    void walletWaitingAndCancel()
    {
        QQuickItem* wallet = Must_find(QStringLiteral("WalletRectangle"));
        QVERIFY(wallet && wallet->isVisible());
        server_->received.clear();
        Click(wallet);
        QTRY_COMPARE(opened_.size(), 1);
        QQuickItem* overlay = Must_find(QStringLiteral("LoginIndicatorRectangle"));
        QTRY_VERIFY(overlay->isVisible());
        QCOMPARE(Must_find(QStringLiteral("LoginWaitText"))->property("text").toString(),
                 QString::fromUtf8("Waiting for your wallet sign-in in the browser\u2026"));
        QQuickItem* spinner = Must_find(QStringLiteral("LoginIndicator"));
        QVERIFY(spinner->property("running").toBool());
        QVERIFY(Wallet_sign_in_waiting());
        QTRY_VERIFY(server_->received.contains(QStringLiteral("{\"cmdType\":\"UserLoginSubscription\"}")));

        QTest::qWait(400);
        Save_grab(window_, QStringLiteral("profile-waiting-cancel"));
        const QImage shot = window_->grabWindow();
        // The spinner draws light strokes on the dark card behind it.
        const QRect sr = Scene_rect(spinner).toAlignedRect();
        int lightest = 0;
        for (int y = sr.top(); y <= sr.bottom(); ++y)
            for (int x = sr.left(); x <= sr.right(); ++x)
                lightest = std::max(lightest, qGray(shot.pixel(x, y)));
        QVERIFY2(lightest > 200, qPrintable(QString::number(lightest)));
        const QColor card = shot.pixelColor(Scene_rect(Must_find(QStringLiteral("LoginWaitCard"))).topLeft().toPoint() + QPoint(12, 12));
        QVERIFY(Contrast(Must_find(QStringLiteral("LoginWaitText"))->property("color").value<QColor>(), card) >= 4.5);

        QQuickItem* cancel = Must_find(QStringLiteral("LoginCancelButton"));
        QVERIFY(cancel->isVisible());
        // The card holds the words and "Cancel" and leaves the sign-in box below it in view.
        const QRectF cardRect = Scene_rect(Must_find(QStringLiteral("LoginWaitCard")));
        QVERIFY(cardRect.contains(Scene_rect(cancel)) && cardRect.contains(Scene_rect(Must_find(QStringLiteral("LoginWaitText")))));
        QVERIFY(cardRect.bottom() <= Scene_rect(Must_find(QStringLiteral("LoginRectangle"))).top());
        Click(cancel);
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!spinner->property("running").toBool());
        QVERIFY(!Wallet_sign_in_waiting());
        QVERIFY(wallet->isVisible());

        // Again, and this time the sign-in arrives: the overlay goes by itself.
        Click(wallet);
        QTRY_COMPARE(opened_.size(), 2);
        QTRY_VERIFY(overlay->isVisible());
        server_->Send_all(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\",\"Wallet\":\"0xA11CE\"}}").arg(DeviceUniqueID));
        server_->Send_all(User_data(1234567));
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!spinner->property("running").toBool());
        QVERIFY(!Wallet_sign_in_waiting());
        QTRY_VERIFY(Must_find(QStringLiteral("LoggedInMainRectangle"))->isVisible());
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    // Signed in, the whole balance and the indicator share the bar in every state.
    void barSignedIn()
    {
        QTRY_COMPARE(Must_find(QStringLiteral("MainCreditsLabel"))->property("text").toString(), QStringLiteral("Credit: 1234567"));
        QTRY_COMPARE(Shown(), Online);
        Check_bar(QStringLiteral("bar-online-signed-in"), QColor(0x34, 0xD3, 0x99));
        Server_down();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());
        Check_bar(QStringLiteral("bar-offline-signed-in"), QColor(0xF8, 0x71, 0x71));
        THangingServer hanging;
        QVERIFY(hanging.Listen(port_));
        Click(Indicator());
        QTRY_COMPARE(Shown(), Connecting);
        Check_bar(QStringLiteral("bar-connecting-signed-in"), QColor(0xFB, 0xBF, 0x24));
        hanging.Stop();
        QTRY_VERIFY(Offline_text.match(Shown()).hasMatch());
        Server_up();
        Click(Indicator());
        QTRY_COMPARE(Shown(), Online);
    }
};

int main(int argc, char** argv)
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    TestConnectionViews test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_connection_views.moc"
