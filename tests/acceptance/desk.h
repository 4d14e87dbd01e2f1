// The robot's hands and eyes on the X display: pointer and keys through xdotool (real X input,
// as a person's mouse and keyboard make it), pictures of the screen through the display
// itself. Positions are in the game window's own coordinates.
#pragma once

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <cmath>

// Waits, keeping this process's own events flowing, until the test holds or the time is up.
template <class F>
bool Wait_for(F test, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!test()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

class TDesk {
public:
    QPoint origin; // the game window's top-left corner on the screen
    QSize size{320, 600};

    // Runs xdotool with the given commands; false when it fails.
    static bool Xdotool(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Finds the visible top-level window with this exact title; its position becomes the origin.
    bool Find_window(const QString& title, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QString ids;
            if (Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^%1$").arg(title)},
                        &ids)) {
                for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    QString geometry;
                    if (!Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()}, &geometry))
                        continue;
                    const auto value = [&](const char* key) {
                        const QRegularExpression re(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)));
                        return re.match(geometry).captured(1).toInt();
                    };
                    if (value("WIDTH") == size.width() && value("HEIGHT") == size.height()) {
                        origin = QPoint(value("X"), value("Y"));
                        window = id.trimmed();
                        return true;
                    }
                }
            }
            QTest::qWait(200);
        }
        return false;
    }

    QString window;

    QStringList Move_args(QPoint p) const
    {
        const QPoint s = origin + p;
        return {QStringLiteral("mousemove"), QString::number(s.x()), QString::number(s.y())};
    }

    bool Click(QPoint p)
    {
        const bool ok = Xdotool(Move_args(p) + QStringList{QStringLiteral("sleep"), QStringLiteral("0.05"),
                                                           QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(60);
        return ok;
    }

    bool Press(QPoint p) { return Xdotool(Move_args(p) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}); }
    bool Release() { return Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // Moves the pointer from where it is to p in steps of about 16 ms, as a hand drags.
    bool Glide(QPoint from, QPoint to, int steps = 12)
    {
        QStringList args;
        for (int i = 1; i <= steps; ++i) {
            args += Move_args(from + (to - from) * i / steps);
            args += {QStringLiteral("sleep"), QStringLiteral("0.016")};
        }
        return Xdotool(args);
    }

    // A whole drag: press, glide, release.
    bool Drag(QPoint from, QPoint to, int steps = 12)
    {
        const bool ok = Press(from) && Glide(from, to, steps) && Release();
        QTest::qWait(60);
        return ok;
    }

    bool Type(const QString& text)
    {
        return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), text});
    }
    bool Key(const QString& name) { return Xdotool({QStringLiteral("key"), name}); }

    // What the window shows now, read back from the display.
    QImage Shot() const
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen->grabWindow(0, origin.x(), origin.y(), size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// Colour helpers for reading the pictures.
inline int Brightness(QRgb c)
{
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

inline bool Near(QRgb c, QRgb want, int tolerance = 24)
{
    return std::abs(qRed(c) - qRed(want)) <= tolerance && std::abs(qGreen(c) - qGreen(want)) <= tolerance
           && std::abs(qBlue(c) - qBlue(want)) <= tolerance;
}
